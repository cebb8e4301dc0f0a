/*
 * A frameless, always-on-top lookup popup that shows dictionary results for short text and
 * translation for long text in one web view. Two page slots share that view, and each forwards
 * loads only while its mode (FLongText) is active, so both page models can write without
 * overwriting the page on show. LookupHere parses the query, picks the mode, fills the dictionary
 * page from the local answer and asks the services to start online lookups. A selection watcher,
 * when the platform provides one, reports presses, Escape and selection changes. A single-shot
 * timer waits for the selection to settle before SelectionStill reads it and opens the popup at
 * the pointer, and pinning stops outside clicks and Escape from closing the popup.
 */
#include "uLookupPopup.h"

#include "TextRules.h"
#include "uClipboardText.h"
#include "uHtmlModel.h"
#include "uLocalAnswer.h"
#include "uLog.h"
#include "uQueryFlow.h"
#include "uSelectionWatch.h"
#include "uUnit.h"
#include "uWebView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vp {

namespace {

// The rules select by the object names set in the constructor and in BuildForm.
const char *const kStyle = R"(
#TLookupPopup { background: #ffffff; border: 1px solid #9fb0c2; }
#PopupBar { background: #f4f6f8; border-bottom: 1px solid #dde3e8; }
#PopupBar QLineEdit { border: 1px solid #cfd7df; border-radius: 3px; padding: 1px 5px;
                      font-size: 14px; background: #ffffff; }
#PopupBar QToolButton { border: none; border-radius: 3px; padding: 2px; }
#PopupBar QToolButton:hover { background: #e3e9ef; }
#PopupBar QToolButton:checked { background: #d4e7e4; }
)";

// The corner that resizes the popup. A size grip would ask the window
// manager, which does not manage the popup on X11: this one resizes itself.
class TResizeCorner : public QWidget
{
public:
    explicit TResizeCorner(QWidget *parent) : QWidget(parent)
    {
        // Fixed at 12 by 12 pixels; paintEvent draws inside this square.
        setFixedSize(12, 12);
        setCursor(Qt::SizeFDiagCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QColor(0x9f, 0xb0, 0xc2));
        // i takes 3, 7 and 11, so three diagonals end on the right and bottom edges; the last one
        // is a single point in the corner.
        for (int i = 3; i < 12; i += 4)
            p.drawLine(i, 11, 11, i);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // The press records the starting pointer position and window size. Moves resize by the
        // total offset from the press, not by each step.
        FFrom = e->globalPosition().toPoint();
        FSize = window()->size();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        const QPoint d = e->globalPosition().toPoint() - FFrom;
        // expandedTo keeps the window at or above the 240 by 140 minimum set in BuildForm.
        // Dragging 50 px left from a width of 300 gives 250; dragging 100 px left gives 240, not
        // 200.
        window()->resize((FSize + QSize(d.x(), d.y())).expandedTo(window()->minimumSize()));
    }

private:
    QPoint FFrom;
    QSize FSize;
};

} // namespace

bool TPageSlot::HasDocument() const
{
    // Forwards to the shared view whichever slot is active.
    return FView->HasDocument();
}

void TPageSlot::Navigate(const QString &address)
{
    // Navigates only when the view has no document yet, so a slot never replaces a page already
    // shown.
    if (!FView->HasDocument())
        FView->Navigate(address);
}

void TPageSlot::LoadHtml(const QByteArray &page, const QString &anchor)
{
    // Loads are dropped while the other mode is active, which leaves the visible page to the other
    // slot.
    if (FActive())
        FView->LoadHtml(page, anchor);
}

void TPageSlot::LoadEmptyHtml(const QByteArray &page)
{
    if (FActive())
        FView->LoadEmptyHtml(page);
}

bool TPageSlot::IsLoaded() const
{
    // An inactive slot counts as loaded, since it loads nothing.
    return !FActive() || FView->IsLoaded();
}

TLookupPopup::TLookupPopup(const QString &appPath, TVornix &app, TPopupServices services,
                           QWidget *parent)
    : QWidget(parent), FAppPath(appPath), FApp(app), FServices(std::move(services))
{
    setObjectName(u"TLookupPopup"_s);
    setWindowTitle(u"Vornilex 取词"_s);
    // Never activated by showing; on X11 the window manager does not manage
    // it either, so it neither takes the focus nor gets a frame or a task bar entry.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // "xcb" is Qt's X11 platform name; only there is the bypass hint added.
    if (QGuiApplication::platformName() == u"xcb"_s)
        flags |= Qt::X11BypassWindowManagerHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground);
    BuildForm();
    const TVornix::TPopupSetup &setup = FApp.PopupSetup();
    // The size comes from the saved setup, and resizeEvent writes it back.
    resize(setup.Width, setup.Height);

    // Each slot is active in one mode only: the dictionary slot while FLongText is false, the
    // translation slot while it is true.
    FDictSlot = std::make_unique<TPageSlot>(FView, [this] { return !FLongText; });
    FTransSlot = std::make_unique<TPageSlot>(FView, [this] { return FLongText; });
    // Navigation requests go to the handler of the slot for the current mode; with no handler the
    // callback returns false.
    FView->SetBeforeNavigate([this](const QString &address) {
        TPageSlot &slot = FLongText ? *FTransSlot : *FDictSlot;
        return slot.Handler ? slot.Handler(address) : false;
    });
    auto copy = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    // If building the page models fails, the error is logged and FDict or FTrans stays null;
    // LookupHere then returns without showing anything.
    try {
        FDict = std::make_unique<THTMLModel>(FDictSlot.get(), TEngineType::etDict, FAppPath);
        FTrans = std::make_unique<THTMLModel>(FTransSlot.get(), TEngineType::etTrans, FAppPath);
        FDict->SetCopyText(copy);
        FTrans->SetCopyText(copy);
        FDict->SetSearchText([this](const QString &word) { LookupHere(word); });
    } catch (const std::exception &e) {
        Log(u"Error:"_s + QString::fromUtf8(e.what()));
    }

    FWatch = TSelectionWatch::Create();
    if (FWatch) {
        connect(FWatch.get(), &TSelectionWatch::Pressed, this, [this](QPoint pos) {
            // The watcher's position is divided by the device pixel ratio before it is compared
            // with the popup's geometry: (200,100) at ratio 2 becomes (100,50).
            const QPoint at = pos / devicePixelRatioF();
            if (isVisible() && !FPinned && !frameGeometry().contains(at))
                Close("click outside");
        });
        connect(FWatch.get(), &TSelectionWatch::EscapePressed, this, [this] {
            if (isVisible() && !FPinned)
                Close("Escape");
        });
        connect(FWatch.get(), &TSelectionWatch::SelectionChanged, this, [this](quint32 owner) {
            // Recorded now because the owner check is needed later, when the timer fires.
            FSelectionOwn = FWatch->IsOwnWindow(owner);
            FStill->start(); // the selection must stay as it is for a while
        });
    }
    FReader = new TClipboardText(this);
    FStill = new QTimer(this);
    FStill->setSingleShot(true);
    FStill->setInterval(SelectStillMs);
    connect(FStill, &QTimer::timeout, this, &TLookupPopup::SelectionStill);
    ApplySetup();
}

TLookupPopup::~TLookupPopup()
{
    // The pages unhook themselves from their slots, the slots from the view.
    FDict.reset();
    FTrans.reset();
}

void TLookupPopup::BuildForm()
{
    setStyleSheet(QString::fromUtf8(kStyle));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(1, 1, 1, 1);
    root->setSpacing(0);
    pnlBar = new QWidget(this);
    pnlBar->setObjectName(u"PopupBar"_s);
    pnlBar->setFixedHeight(32);
    pnlBar->setCursor(Qt::SizeAllCursor);
    // The filter lets the bar drag the popup.
    pnlBar->installEventFilter(this);
    auto *bar = new QHBoxLayout(pnlBar);
    bar->setContentsMargins(4, 3, 3, 3);
    bar->setSpacing(2);
    edtText = new QLineEdit(pnlBar);
    edtText->setObjectName(u"edtPopupText"_s);
    edtText->setCursor(Qt::IBeamCursor);
    // Click focus only, so neither showing the popup nor tabbing puts the cursor in the box.
    edtText->setFocusPolicy(Qt::ClickFocus);
    edtText->installEventFilter(this);
    bar->addWidget(edtText, 1);
    auto button = [this, bar](const QString &icon, const QString &tip) {
        auto *b = new QToolButton(pnlBar);
        b->setIcon(QIcon(FAppPath + u"icons/"_s + icon + u".svg"_s));
        b->setToolTip(tip);
        // The buttons take no focus, so clicking one leaves focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        b->setIconSize(QSize(16, 16));
        bar->addWidget(b);
        return b;
    };
    btnSpeak = button(u"speak"_s, u"朗读"_s);
    btnPin = button(u"pin"_s, u"固定：点击别处或按 Esc 时不关闭"_s);
    btnPin->setCheckable(true);
    btnOpen = button(u"open"_s, u"在主窗口中查询"_s);
    btnClose = button(u"close"_s, u"关闭"_s);
    root->addWidget(pnlBar);

    FView = new vw::TWebView(vw::TWebView::TKind::Result, FAppPath, this);
    root->addWidget(FView, 1);
    setMinimumSize(240, 140);
    root->addWidget(new TResizeCorner(this), 0, Qt::AlignRight | Qt::AlignBottom);
    // Item 1 is the view, which is stretched; the bar and the corner keep their fixed heights.
    root->setStretch(1, 1);

    connect(edtText, &QLineEdit::returnPressed, this, [this] { LookupHere(edtText->text()); });
    connect(btnSpeak, &QToolButton::clicked, this, [this] {
        if (FServices.Speak && !FKey.isEmpty())
            FServices.Speak(FKey, FSourceLanguage);
    });
    connect(btnPin, &QToolButton::toggled, this, &TLookupPopup::SetPinned);
    connect(btnOpen, &QToolButton::clicked, this, [this] {
        // Trimmed first; blank text or a missing OpenInMain service does nothing.
        const QString text = vx::Trim(edtText->text());
        if (text.isEmpty() || !FServices.OpenInMain)
            return;
        FServices.OpenInMain(text, IsLongText(text));
        if (!FPinned)
            Close("opened in the main window");
    });
    connect(btnClose, &QToolButton::clicked, this, [this] { Close("close button"); });
}

void TLookupPopup::Lookup(const QString &text, QPoint pointer)
{
    // A visible, pinned popup stays where it is; otherwise it is moved next to the pointer.
    if (!isVisible() || !FPinned) {
        const QScreen *screen = QGuiApplication::screenAt(pointer);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // With no screen at all, a 1024 by 768 area is assumed.
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        setGeometry(PopupPlace(pointer, size(), area));
    }
    LookupHere(text);
}

void TLookupPopup::LookupHere(const QString &typed)
{
    // One line: a selection across lines is one text.
    QString text = typed;
    // Newlines, carriage returns and tabs each become a space, so "a\nb" is looked up as "a b".
    text.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
    vq::TQuery q;
    // A query that does not parse, or missing page models, leaves the popup as it was.
    if (!vq::ParseQuery(text, FApp.WorkLanguage(), q) || !FDict || !FTrans)
        return;
    FKey = q.FindKey;
    FSourceLanguage = q.SourceLanguage;
    // The mode is decided from the parsed key, not from the raw text.
    FLongText = IsLongText(q.FindKey);
    edtText->setText(vx::Trim(text));
    // The cursor goes to the start, so a long text shows its beginning.
    edtText->setCursorPosition(0);
    show();
    raise();
    Log(u"取词小窗:%1 (%2) %3,%4 %5x%6"_s.arg(q.FindKey, FLongText ? u"翻译"_s : u"词典"_s)
            .arg(x())
            .arg(y())
            .arg(width())
            .arg(height()));
    if (!FLongText) {
        FDict->Clear();
        // The local answer is put on the page first; online engines are then started for the same
        // query.
        if (const vlk::TLocalAnswer *local =
                FServices.LocalAnswer ? FServices.LocalAnswer() : nullptr)
            vlk::PutAnswer(*FDict,
                           local->Lookup().Lookup(q.FindKey, q.SourceLanguage, q.TargetLanguage));
        FDict->Show();
        if (FServices.StartOnline)
            FServices.StartOnline(TEngineType::etDict, q.FindKey, q.SourceLanguage,
                                  q.TargetLanguage);
    } else {
        FTrans->Clear();
        const int started = FServices.StartOnline
                                ? FServices.StartOnline(TEngineType::etTrans, q.FindKey,
                                                        q.SourceLanguage, q.TargetLanguage)
                                : 0;
        // When no translation engine started, the page shows only this notice.
        if (started == 0)
            FTrans->SetNotice(u"<p class=\"notice\">没有启用的翻译服务：请在“选项”中启用。</p>"_s);
        FTrans->Show();
    }
    Log(u"取词小窗页面:整页载入%1次,就地更新%2次"_s.arg(FView->WholeLoads())
            .arg(FView->InPlaceUpdates()));
}

void TLookupPopup::SetPinned(bool pinned)
{
    if (pinned != FPinned)
        Log(pinned ? u"取词小窗固定"_s : u"取词小窗取消固定"_s);
    FPinned = pinned;
    // setChecked emits toggled, which calls SetPinned again; this check makes that second call
    // change nothing.
    if (btnPin->isChecked() != pinned)
        btnPin->setChecked(pinned);
    if (FWatch)
        FWatch->GrabEscape(isVisible() && !FPinned);
}

void TLookupPopup::ApplySetup()
{
    const bool on = FApp.PopupSetup().SelectLookup;
    if (FWatch)
        FWatch->WatchSelection(on);
    // Logs off, on, or unsupported when there is no watcher.
    Log(u"选中即查:"_s + (!on ? u"关"_s : FWatch ? u"开"_s : u"此桌面不支持"_s));
}

void TLookupPopup::Close(const char *why)
{
    Log(u"取词小窗关闭:"_s + QString::fromLatin1(why));
    hide();
}

void TLookupPopup::SelectionStill()
{
    // The setting is checked again, since it may have been turned off after the timer started.
    if (!FWatch || !FApp.PopupSetup().SelectLookup)
        return;
    const TSelectionWatch::TPointer pointer = FWatch->QueryPointer();
    if (pointer.Button) { // still selecting
        // The timer is restarted to check again once the button is released.
        FStill->start();
        return;
    }
    TSelectState state;
    state.Enabled = true;
    state.Modifier = TSelectModifier(FApp.PopupSetup().SelectModifier);
    state.CtrlHeld = pointer.Ctrl;
    state.AltHeld = pointer.Alt;
    state.ShiftHeld = pointer.Shift;
    state.OwnWindow = FSelectionOwn;
    // SelectionWanted judges the modifier keys and whether the selection lies in one of this
    // program's windows.
    if (!SelectionWanted(state)) {
        Log(state.OwnWindow ? u"选中即查：本程序窗口中的选择，不查"_s
                            : u"选中即查：未按下所选的键"_s);
        return;
    }
    // The selection is read asynchronously. The callback keeps the state and the pointer position
    // from the moment the timer fired.
    FReader->Read(
        [this, state, at = pointer.Pos](const QString &text, TClipboardText::TOutcome) {
            if (!SelectionOpensPopup(state, text)) {
                Log(u"选中即查：选中的文字为空或超过 %1 个字符"_s.arg(MaxSelectLookupChars));
                return;
            }
            Log(u"选中即查:"_s + text);
            // The pointer position is scaled the same way as in the press handler.
            Lookup(text, at / devicePixelRatioF());
        },
        TClipboardText::TSource::Selection);
}

void TLookupPopup::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (FWatch) {
        // Outside presses are watched only while the popup is shown; hideEvent turns this off.
        FWatch->WatchPresses(true);
        FWatch->GrabEscape(!FPinned);
    }
}

void TLookupPopup::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (FWatch) {
        FWatch->WatchPresses(false);
        FWatch->GrabEscape(false);
    }
}

void TLookupPopup::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Resizes while hidden, such as the constructor's resize from the setup, are not saved back.
    if (!isVisible())
        return;
    TVornix::TPopupSetup setup = FApp.PopupSetup();
    setup.Width = width();
    setup.Height = height();
    FApp.SetPopupSetup(setup);
}

void TLookupPopup::keyPressEvent(QKeyEvent *event)
{
    // Handles an Escape that reaches the popup itself, for example with focus in the text box.
    if (event->key() == Qt::Key_Escape && !FPinned) {
        Close("Escape");
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TLookupPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtText && event->type() == QEvent::MouseButtonPress) {
        // Typing needs the keyboard: taken only when the user clicks the box.
        activateWindow();
        edtText->setFocus(Qt::MouseFocusReason);
    } else if (watched == pnlBar) {
        // The bar moves the popup (it has no frame to drag).
        auto *m = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
            // The offset from the popup's corner to the pointer is kept, so the popup follows the
            // pointer without jumping.
            FDragFrom = m->globalPosition().toPoint() - pos();
            // Returning true keeps the bar from handling the press itself.
            return true;
        }
        if (event->type() == QEvent::MouseMove && (m->buttons() & Qt::LeftButton)) {
            move(m->globalPosition().toPoint() - FDragFrom);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vp
