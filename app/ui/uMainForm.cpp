/*
 * The main window, built in a fixed order: the constructor builds the form, the page context menu
 * and the tray, then FormCreate makes the application object, the channel server, the workers, the
 * account control, the interface texts, the history, the hotkeys and the timers. The browsers wait
 * for the window's first expose (eventFilter, then FinishStart) or for TimerWBInit, whose handler
 * also loads the local dictionaries, makes the result pages and runs a lookup asked for too early.
 * A query goes from the box through btnFindClick to DoLookup, which answers dictionary queries
 * locally and starts online workers. FWorkers writes their results into the pages last given by
 * PagesToWindow or by the popup. Closing only hides the window; QuitApp is the path that lets it
 * close, and FormDestroy tears down before AppObject is deleted.
 */
#include "uMainForm.h"
#include "uRenderPath.h"

#include "AddWordfrm.h"
#include "IniFile.h"
#include "LocalChannel.h"
#include "TextRules.h"
#include "uAccountControl.h"
#include "uApplyUITexts.h"
#include "uAudioOutput.h"
#include "uClipboardText.h"
#include "uDamagedFile.h"
#include "uDictSound.h"
#include "uFindBar.h"
#include "uHotKeyManagers.h"
#include "uHtmlModel.h"
#include "uLanguagePanel.h"
#include "uLocalAnswer.h"
#include "uLocalDicts.h"
#include "uLog.h"
#include "uMainStyle.h"
#include "uOptionsLaunch.h"
#include "uPageMenu.h"
#include "uPopupHost.h"
#include "uQueryHistory.h"
#include "uResultPages.h"
#include "uResultTabs.h"
#include "uSpeech.h"
#include "uSuggestList.h"
#include "uToolButton.h"
#include "uTrayMenu.h"
#include "uUI.h"
#include "uUnit.h"
#include "uWebFindBox.h"
#include "uWebView.h"
#include "uWorkerExchange.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// Designed text of the status line until the language file's text is applied.
const QString kHintReady = u"输入单词、词组或句子，按回车查询"_s;

// A one-pixel GL widget painted in the bar's colour.
class TGlAnchor : public QOpenGLWidget
{
public:
    using QOpenGLWidget::QOpenGLWidget;

protected:
    // Clears the whole one-pixel surface to a fixed colour. Each component is written as a 0–255
    // byte and divided by 255.0f to get the 0–1 float range that glClearColor takes.
    void paintGL() override
    {
        // Qt makes the widget's context current before it calls paintGL, so context() is valid
        // here.
        QOpenGLFunctions *f = context()->functions();
        f->glClearColor(0xee / 255.0f, 0xf2 / 255.0f, 0xf5 / 255.0f, 1.0f);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }
};

} // namespace

// FormCreate hands FTray, pnlLanguage and FPageMenu on to others, so BuildForm, BuildMenus and
// BuildTray must all run before it.
TVornfrmMain::TVornfrmMain(const vx::TAppFiles &files, QWidget *parent)
    : QMainWindow(parent), FFiles(files), FAppPath(files.ProgramFolder())
{
    // A portable start registers no user folders with the scheme handler. Cache and Data are added
    // with different flag values.
    if (!FFiles.IsPortable()) {
        // Generated pages and messages live in the user's folders.
        vw::SharedProfile(FAppPath);
        vw::SharedSchemeHandler()->AddUserFolder(FFiles.Folder(vx::TAppFiles::TArea::Cache), true);
        vw::SharedSchemeHandler()->AddUserFolder(FFiles.Folder(vx::TAppFiles::TArea::Data), false);
    }
    setObjectName(u"TVornfrmMain"_s);
    setWindowTitle(u"Vornilex"_s);
    setWindowIcon(ProgramIcon(FAppPath, u"vornilex"_s));
    BuildForm();
    BuildMenus();
    BuildTray();
    FormCreate();
}

TVornfrmMain::~TVornfrmMain()
{
    FormDestroy();
}

void TVornfrmMain::BuildForm()
{
    setStyleSheet(MainWindowStyle());
    setMinimumSize(760, 560);
    resize(756, 532);
    // Centres the window on the primary screen's available area. Without a primary screen it stays
    // where Qt puts it.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = rect();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }

    auto *central = new QWidget(this);
    auto *root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(BuildTopBar(central));
    root->addWidget(BuildTabs(central), 1);
    // Find-in-page bar, shown by the result-page menu.
    FFindBar = new TFindBar(
        FAppPath, [this] { return pcMain->ActiveView(); }, [this] { return pcMain->ResultViews(); },
        central);
    // The find bar's lambdas read pcMain only when they are called. pcMain exists by then, because
    // BuildTabs ran on the line above.
    root->addWidget(FFindBar);
    root->addWidget(BuildBottomBar(central));
    setCentralWidget(central);
    // The interface texts find the controls by these names.
    const std::pair<QObject *, const char16_t *> named[] = {
        {btnFindHistoryPrev, u"btnFindHistoryPrev"},
        {btnFindHistoryNext, u"btnFindHistoryNext"},
        {btnFindHistoryList, u"btnFindHistoryList"},
        {btnMainMenu, u"btnMainMenu"},
        {stHint, u"stHint"},
        {btnHome, u"btnHome"}};
    // ApplyUITexts in FormCreate finds these controls by object name, so renaming any of them
    // leaves it without its interface text.
    for (const auto &[object, name] : named)
        object->setObjectName(QString::fromUtf16(name));

    // History drop-down: floats over the page below the query box.
    FHistory =
        new TQueryHistory({btnFindHistoryPrev, btnFindHistoryNext, btnFindHistoryList, edtFindKey},
                          central, [] { return AppObject->GetFindHistoryList(); });
    // Suggestions while typing: a row of its own under the top bar, never over
    // the page and never moving it, giving way to the history list.
    FSuggest = new TSuggestList(edtFindKey, edtFindKey->parentWidget(), FHistory->List(), central);
    // Index 1 puts the suggestion row between the top bar (index 0) and the tabs, which move to
    // index 2. The page below gets a row of its own rather than being covered.
    root->insertWidget(1, FSuggest);
    // Suggest returns an empty list until LoadDictionaries has run, so no suggestions appear
    // during the first moments of the start.
    FSuggest->SetProvider([this](const QString &typed) { return Suggest(typed); });
    // A chosen suggestion goes through SearchFor: it is written into the box and then looked up
    // like a typed query.
    connect(FSuggest, &TSuggestList::Chosen, this, &TVornfrmMain::SearchFor);

    connect(btnFind, &QPushButton::clicked, this, &TVornfrmMain::btnFindClick);
    // The Enter key and the button share one handler, so both parse, record history and look up
    // the same way.
    connect(edtFindKey, &QLineEdit::returnPressed, this, &TVornfrmMain::btnFindClick);
    connect(edtFindKey, &QLineEdit::textChanged, this, &TVornfrmMain::edtFindKeyChange);
    // The filter lets eventFilter turn a double-click in the box into select-all.
    edtFindKey->installEventFilter(this);
    connect(btnHome, &QToolButton::clicked, pcMain, &TResultTabs::HomeClicked);
    connect(btnMainMenu, &QToolButton::clicked, this, &TVornfrmMain::btnMainMenuClick);
    connect(pcMain, &QTabWidget::currentChanged, this, &TVornfrmMain::pcMainChange);
    // Clicking the tab that is already current emits no currentChanged, so pcMainChange is called
    // here by hand. For example, clicking the forum tab again reloads the forum page.
    connect(pcMain, &QTabWidget::tabBarClicked, this, [this](int index) {
        if (index == pcMain->currentIndex())
            pcMainChange(index);
    });
}

QWidget *TVornfrmMain::BuildTopBar(QWidget *central)
{
    auto *top = new QWidget(central);
    top->setObjectName(u"TopBar"_s);
    // 41 px minus the 5 px top and bottom margins leaves 31 px for the row, which fits the 30 px
    // height set below for the find box, the web box and the find button.
    top->setFixedHeight(41);
    auto *tl = new QHBoxLayout(top);
    tl->setContentsMargins(6, 5, 6, 5);
    tl->setSpacing(4);
    btnFindHistoryPrev = ToolButton(ProgramIcon(FAppPath, u"back"_s), u"上一个查询"_s, top);
    btnFindHistoryNext = ToolButton(ProgramIcon(FAppPath, u"forward"_s), u"下一个查询"_s, top);
    tl->addWidget(btnFindHistoryPrev);
    tl->addWidget(btnFindHistoryNext);

    auto *findBox = new QWidget(top);
    findBox->setObjectName(u"FindBox"_s);
    auto *fl = new QHBoxLayout(findBox);
    fl->setContentsMargins(0, 0, 2, 0);
    fl->setSpacing(0);
    edtFindKey = new QLineEdit(findBox);
    edtFindKey->setObjectName(u"edtFindKey"_s);
    edtFindKey->setPlaceholderText(u"查词、查句子，中外文均可"_s);
    btnFindHistoryList = ToolButton(ProgramIcon(FAppPath, u"dropdown"_s), u"查询历史"_s, findBox);
    fl->addWidget(edtFindKey, 1);
    fl->addWidget(btnFindHistoryList);
    tl->addWidget(findBox, 3);

    btnFind = new QPushButton(u"查询"_s, top);
    btnFind->setObjectName(u"btnFind"_s);
    // An empty QIcon removes any icon the button might show, so the button shows its text only.
    btnFind->setIcon(QIcon());
    btnFind->setCursor(Qt::PointingHandCursor);
    btnFind->setFixedHeight(30);
    // With NoFocus, clicking the button leaves the keyboard focus in the query box.
    btnFind->setFocusPolicy(Qt::NoFocus);
    tl->addWidget(btnFind);
    tl->addSpacing(14);

    FWebFind = new TWebFindBox(FFiles, top);
    // Stretch 2 against the find box's 3 shares the bar's spare width 3:2 between the query box
    // and the web search box.
    tl->addWidget(FWebFind, 2);
    tl->addSpacing(4);
    btnMainMenu = ToolButton(ProgramIcon(FAppPath, u"menu"_s), u"主菜单"_s, top);
    tl->addWidget(btnMainMenu);
    for (QWidget *w : {static_cast<QWidget *>(findBox), static_cast<QWidget *>(FWebFind)})
        w->setFixedHeight(30);
    return top;
}

QWidget *TVornfrmMain::BuildTabs(QWidget *central)
{
    TResultTabs::TServices services;
    services.AskForum = [this] {
        // FAccount is made later, in FormCreate, so before then asking the forum does nothing.
        if (FAccount)
            FAccount->PostHelpToBBS(FFindkey, FSourceLanguage, FTargetLanguage);
    };
    // A query of spaces alone counts as empty.
    services.QueryEmpty = [this] { return vx::Trim(edtFindKey->text()).isEmpty(); };
    services.ContextMenu = [this](vw::TWebView *view, const QPoint &pos) {
        // FPageMenu is built by BuildMenus after this, which is fine because the lambda reads it
        // only when a menu is asked for.
        FPageMenu->PopupFor(view, pos);
    };
    // Their browsers are made by FinishStart, once the window is on screen.
    pcMain = new TResultTabs(FAppPath, std::move(services), central);
    return pcMain;
}

// The work language, the status line, the user's panel and the home button.
QWidget *TVornfrmMain::BuildBottomBar(QWidget *central)
{
    auto *bottom = new QWidget(central);
    bottom->setObjectName(u"BottomBar"_s);
    bottom->setFixedHeight(24);
    auto *bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    pnlLanguage = new TLanguagePanel(FAppPath, this, bottom);
    stHint = new QLabel(kHintReady, bottom);
    pnlUserInfo = new QWidget(bottom);
    pnlUserInfo->setFixedWidth(172);
    // It starts hidden and is handed to the account control in FormCreate.
    pnlUserInfo->hide();
    auto *homePanel = new QWidget(bottom);
    homePanel->setFixedWidth(92);
    auto *hl = new QHBoxLayout(homePanel);
    hl->setContentsMargins(0, 0, 0, 0);
    btnHome = new QToolButton(homePanel);
    btnHome->setIcon(ProgramIcon(FAppPath, u"home"_s));
    btnHome->setText(u"首页"_s);
    btnHome->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnHome->setCursor(Qt::PointingHandCursor);
    btnHome->setFocusPolicy(Qt::NoFocus);
    btnHome->setFixedHeight(24);
    hl->addWidget(btnHome, 0, Qt::AlignCenter);
    bl->addWidget(pnlLanguage);
    bl->addWidget(stHint, 1);
    bl->addWidget(pnlUserInfo);
    bl->addWidget(homePanel);
    // When the browsers compose through OpenGL, a GL child present from the
    // first show keeps the window from being recreated (and losing events)
    // when the first page appears.
    if (!vw::SoftwareRendering()) {
        // The anchor is created only when the browsers are not software-rendered.
        auto *glAnchor = new TGlAnchor(bottom);
        glAnchor->setFixedSize(1, 1);
        bl->addWidget(glAnchor);
    }
    return bottom;
}

// What the window's first picture need not wait for: the browsers (the web
// engine's own start is most of it). Runs once, after the first paint, or
// earlier when something needs it.
void TVornfrmMain::FinishStart()
{
    // FinishStart can be reached both from the queued call in eventFilter and from
    // TimerWBInitTimer. Whichever comes second returns here.
    if (Started())
        return;
    pcMain->MakeViews();
    Log(u"FinishStart"_s);
}

bool TVornfrmMain::Started() const
{
    return pcMain->ViewsMade();
}

// Local dictionaries join the engine registry. Not before the home page is
// drawn: the browser needs this thread for that.
void TVornfrmMain::LoadDictionaries()
{
    // LoadDictionaries is called from TimerWBInitTimer, AddWord, OpenOptions and the popup's
    // LocalAnswer. Only the first of these calls builds anything.
    if (FLocalDicts)
        return;
    FLocalDicts = std::make_unique<TLocalDicts>(FFiles, *AppObject);
    // Images of imported dictionaries come through the page scheme.
    vw::SetDictResourceProvider(
        [dicts = FLocalDicts.get()](const QString &code, const QString &name) {
            return dicts->Resource(code, name);
        });
    FDictSound = new TDictSound(this);
    FDictSound->Log = [](const QString &line) { Log(line); };
}

void TVornfrmMain::BuildMenus()
{
    TPageMenuServices services;
    services.ActivePage = [this] { return pcMain->ActiveView(); };
    services.Search = [this](const QString &text) { SearchFor(text); };
    services.WebSearch = [this](const QString &text) { FWebFind->SearchFor(text); };
    services.Speak = [this](const QString &text) { Speak(text, FTargetLanguage); };
    // The add-word form lists the local dictionaries, so they are loaded first in case the timer
    // has not run yet.
    services.AddWord = [this](const QString &text) {
        LoadDictionaries();
        TfrmAddWord form(this);
        form.SysDictList = &FLocalDicts->List();
        form.LanguageList = BuildLanguageList(*FUI);
        form.AppendWord(FFindkey, text, FSourceLanguage, FTargetLanguage);
    };
    services.OpenFindBar = [this] { FFindBar->Open(); };
    services.Header = [this] { return Header(); };
    services.ProductAddress = [this] { return FProductAddress; };
    FPageMenu = new TPageMenu(std::move(services), this);
}

void TVornfrmMain::BuildTray()
{
    // The window is passed as owner so that the tray's menu can also serve as the window's main
    // menu (btnMainMenuClick).
    FTray = new TTrayMenu(FAppPath, this);
    connect(FTray, &TTrayMenu::ShowHideChosen, this, &TVornfrmMain::nShowMainClick);
    connect(FTray, &TTrayMenu::OptionsChosen, this, [this] { OpenOptions(); });
    connect(FTray, &TTrayMenu::QuitChosen, this, &TVornfrmMain::QuitApp);
    connect(FTray, &TTrayMenu::DoubleClicked, this, &TVornfrmMain::TrayIconMainDblClick);

    // Used once: TimerWBInitTimer stops it on its first timeout, about 500 ms after FormCreate
    // starts it.
    TimerWBInit = new QTimer(this);
    TimerWBInit->setInterval(500);
    connect(TimerWBInit, &QTimer::timeout, this, &TVornfrmMain::TimerWBInitTimer);
    TimerUpdate = new QTimer(this);
    // Also used once: TimerUpdateTimer stops it and starts the updater about 10 s after the start.
    TimerUpdate->setInterval(10000);
    connect(TimerUpdate, &QTimer::timeout, this, &TVornfrmMain::TimerUpdateTimer);
    TimerGetMsg = new QTimer(this);
    // Not started here; it is passed to the account control in FormCreate.
    TimerGetMsg->setInterval(300000); // runs while a login is held
}

void TVornfrmMain::FormCreate()
{
    // 1.
    FTray->Show();
    // A file found damaged at start is named on the status line.
    SetDamageListener([this](const QString &text) {
        // Notes are joined with a full-width semicolon. For example, notes "A" then "B" give
        // "A；B". The text also becomes the tooltip, since a long note may not fit the status line.
        FDamageNote = FDamageNote.isEmpty() ? text : FDamageNote + u"；"_s + text;
        stHint->setText(FDamageNote);
        stHint->setToolTip(FDamageNote);
    });
    // 2. The application object reads setup.ini, history.dat and engine.ini.
    AppObject = new TVornix(FFiles);
    {
        // The inner scope ends the ini reader's life once the server address is read. A missing
        // key gives an empty address.
        vx::TIniFile services(FFiles.ServicesIni());
        FProductAddress = services.ReadString(u"product"_s, u"server"_s, QString());
    }
    // The window listens from its creation: a second start may ask for it at once.
    FChannel = new vx::TChannelServer(this);
    FWorkers = std::make_unique<TWorkerExchange>(*AppObject, FAppPath);
    FWorkers->Intake().SetCurrentQuery([this] { return FFindkey; });
    // A show-window message brings the window up. Any other id counts as a worker's result, and it
    // is dropped once FWorkers is gone.
    FChannel->SetHandler([this](std::uint32_t msgId, const QString &text) {
        if (msgId == vx::kMsgShowWindow)
            WMShowMain();
        else if (FWorkers)
            FWorkers->HandleMessage(msgId, text); // a worker's result
    });
    // A failed Listen is only logged, and the start goes on without the channel.
    if (!FChannel->Listen())
        Log(u"Channel: cannot listen"_s);
    FAccount = std::make_unique<va::TAccountControl>(
        *AppObject, FAppPath,
        va::TAccountPieces{FTray->nLogin, FTray->nMessageBox, FTray->nHelp, FTray->nAbout,
                           FTray->nCheckUpdate, FTray->Icon(),
                           [this] { return pcMain->ForumView(); }, pnlUserInfo, TimerGetMsg, this});
    // 4. The local dictionaries load once the home page is drawn (LoadDictionaries).
    Log(u"FormCreate 4"_s);
    // FUI must exist and be made the shared UI object before the language is set and the texts are
    // applied.
    FUI = std::make_unique<TUI>(FAppPath);
    SetUIObject(FUI.get());
    Log(u"FormCreate 5"_s);
    Log(u"UILanguage="_s + QString::number(AppObject->UILanguage()));
    FUI->SetLanguage(AppObject->UILanguage());
    Log(u"UILanguage="_s + QString::number(AppObject->UILanguage()));
    // Applying the language's texts replaces the status line's designed hint, which is why a
    // damage note found earlier is written back on the next line.
    ApplyUITexts(this, *FUI, {FTray->Menu(), pnlLanguage->Menu(), FPageMenu->Menu()});
    if (!FDamageNote.isEmpty())
        stHint->setText(FDamageNote);
    // 6. and 7.
    FWebFind->Load(*AppObject);
    Log(u"UILanguage="_s + QString::number(AppObject->UILanguage()));
    Log(u"FormCreate 6"_s);
    Log(u"FormCreate 7"_s);
    // 8.
    FHistory->Fill();
    pnlLanguage->Attach(*AppObject);
    Log(u"FormCreate 8"_s);
    // 9. The dictionaries' use is applied when they load (LoadDictionaries).
    Log(u"FormCreate 9"_s);
    // 10.
    FClipboardText = new TClipboardText(this);
    MakePopupHost();
    FHotkeys = std::make_unique<THotkeys>(*AppObject, CreateHotKeyManager());
    // The callbacks are set before RegisterHotkeys, so no hotkey can fire into an unset handler.
    FHotkeys->OnShowHide = [this] { nShowMainClick(); };
    FHotkeys->OnTranslateClipboard = [this] { TranslateClipboard(); };
    FHotkeys->OnLookupSelection = [this] { FPopupHost->LookupSelection(); };
    FHotkeys->RegisterHotkeys();
    Log(u"FormCreate 10"_s);
    // 11.
    TimerUpdate->start();
    TimerWBInit->start();
    Log(u"FormCreate Out"_s);
    // 13. Speech starts with its first use.
    // 14. Entries whose features exist.
    FTray->ShowFeatureEntries();
    pcMain->ShowFeatureTabs();
}

void TVornfrmMain::FormDestroy()
{
    // The listener captures this and stHint, so it is cleared before anything else goes.
    SetDamageListener({});
    // A null AppObject means FormCreate never made it, and nothing after that point exists to tear
    // down.
    if (!AppObject)
        return;
    SetUIObject(nullptr);
    FUI.reset();
    // The workers are pointed back at the window's pages before the popup, whose pages they may be
    // holding, is destroyed.
    if (FWorkers) // no result may reach the popup's pages once it is gone
        PagesToWindow();
    FPopupHost.reset();
    if (FHotkeys) {
        FHotkeys->RemoveShowHide();
        FHotkeys.reset();
    }
    TimerWBInit->stop();
    TimerUpdate->stop();
    TimerGetMsg->stop();
    // The channel closes before FWorkers is reset so that no message arrives for workers being
    // torn down.
    if (FChannel)
        FChannel->Close();
    FWorkers.reset();
    FAccount.reset();
    // Writes history.dat, setup.ini and engine.ini.
    delete AppObject;
    AppObject = nullptr;
    FLocalDicts.reset();
    FPages.Clear();
    FSpeech.reset();
}

void TVornfrmMain::TimerWBInitTimer()
{
    // Stopped first so that the rest of this handler runs only once.
    TimerWBInit->stop();
    FinishStart();
    LoadDictionaries();
    // The forum's view gets its renderer only when the forum is first opened.
    TResultPages::TServices services;
    services.OpenOnlineOptions = [this] { OpenOptions(u"online"_s); };
    services.SearchFor = [this](const QString &word) { SearchFor(word); };
    services.PlaySound = [this](const QString &code, const QString &name) {
        if (FDictSound)
            FDictSound->Play(FLocalDicts->Resource(code, name), name);
    };
    // The pages are bound to the Trans, Dict and Sentence browsers, which FinishStart has just
    // made if they did not exist.
    FPages.Make(FFiles,
                {pcMain->View(TResultTabs::Trans), pcMain->View(TResultTabs::Dict),
                 pcMain->View(TResultTabs::Sentence)},
                services);
    PagesToWindow();
    // FPagesReady is set only after the workers know the pages. From here on btnFindClick looks up
    // at once instead of leaving a pending lookup.
    FPagesReady = true;
    // Select-to-look-up watches from the start: its popup comes with the pages.
    if (AppObject->PopupSetup().SelectLookup)
        FPopupHost->Popup();
    vw::TWebView *trans = pcMain->View(TResultTabs::Trans);
    pcMain->ShowHome(trans, false);
    // The window may open on another result tab; it gets its home page too
    // unless it shows one since the window's creation.
    if (vw::TWebView *active = pcMain->ActiveView();
        active && active != trans && !active->HasDocument())
        pcMain->ShowHome(active, false);
    // std::exchange passes the pending kind and resets it to None. Only the latest query asked for
    // before this point is run, since btnFindClick overwrites both the kind and FFindkey.
    if (FPendingLookup != vq::TLookupKind::None)
        DoLookup(std::exchange(FPendingLookup, vq::TLookupKind::None));
    FAccount->AutoLoginAtStart();
}

void TVornfrmMain::TimerUpdateTimer()
{
    TimerUpdate->stop();
    // The updater starts once, about 10 s after the start, with false as its argument.
    FAccount->StartUpdater(false);
}

// ---- Query flow ---------------------------------------------------------

void TVornfrmMain::btnFindClick()
{
    FSuggest->Close();
    vq::TQuery q;
    // Text that does not parse does nothing: no history, no change of page, and the stored query
    // stays as it was.
    if (!vq::ParseQuery(edtFindKey->text(), AppObject->WorkLanguage(), q))
        return;
    ShowSubmitPanels(true);
    // History keeps the trimmed text as typed, while the lookup uses the parsed FindKey.
    AppObject->SetFindHistory(vx::Trim(edtFindKey->text()), false);
    FFindkey = q.FindKey;
    FSourceLanguage = q.SourceLanguage;
    FTargetLanguage = q.TargetLanguage;
    // The current tab picks the kind of lookup, and it may ask for a switch to the translation tab
    // first. The kind None stops after that switch.
    const vq::TLookupChoice choice = vq::LookupForPage(pcMain->currentIndex());
    if (choice.SwitchToTrans)
        pcMain->setCurrentIndex(TResultTabs::Trans);
    if (choice.Kind == vq::TLookupKind::None)
        return;
    if (!FPagesReady) {
        // The parsed query is already stored, so TimerWBInitTimer runs this lookup with it.
        FPendingLookup = choice.Kind; // runs once the pages exist
        return;
    }
    DoLookup(choice.Kind);
}

void TVornfrmMain::SearchFor(const QString &text)
{
    edtFindKey->setText(text);
    btnFindClick();
}

void TVornfrmMain::DoLookup(vq::TLookupKind kind)
{
    // A popup lookup may have redirected the workers, so every window lookup points them back at
    // its own pages first.
    PagesToWindow(); // the popup may have had them
    THTMLModel *page = nullptr;
    TEngineType engines = TEngineType::etTrans;
    switch (kind) {
    case vq::TLookupKind::Trans:
        Log(u"开始查询翻译:"_s + FFindkey);
        page = FPages.Trans();
        break;
    case vq::TLookupKind::Dict:
        Log(u"开始查询词典:"_s + FFindkey);
        page = FPages.Dict();
        engines = TEngineType::etDict;
        break;
    case vq::TLookupKind::Example:
        Log(u"开始查询例句:"_s + FFindkey);
        page = FPages.Exam();
        engines = TEngineType::etExample;
        break;
    case vq::TLookupKind::None:
        return;
    }
    // A null page is skipped, but the workers still start.
    if (page) {
        page->Clear();
        page->Show();
    }
    const TLookupQuery query{FFindkey, FSourceLanguage, FTargetLanguage};
    // A dictionary query is answered from the local dictionaries first. It then starts both the
    // web dictionary lookup and the etDict engine workers.
    if (kind == vq::TLookupKind::Dict) {
        Log(u"开始查询本地词典:"_s + FFindkey);
        ShowLocalResult(
            FLocalDicts->Answer().Lookup().Lookup(FFindkey, FSourceLanguage, FTargetLanguage));
        Log(u"本地词典查询完成，开始查询网络词典:"_s + FFindkey);
        FWorkers->Launcher().StartWebDictLookup(query);
    }
    // One worker per enabled online engine of the kind.
    FWorkers->Launcher().StartEngineWorkers(engines, query);
}

void TVornfrmMain::PagesToWindow()
{
    FWorkers->SetPages(FPages.Trans(), FPages.Dict(), FPages.Exam());
}

void TVornfrmMain::ShowLocalResult(const TLookupAnswer &answer)
{
    // The notice and each answer block go into the dictionary page. The page is shown only later,
    // in the posted call below.
    if (THTMLModel *page = FPages.Dict()) {
        page->SetNotice(vlk::AnswerNotice(answer));
        for (const vlk::TAnswerBlock &block : vlk::AnswerBlocks(answer))
            page->Add(block.Items, block.Engine, true);
    }
    // Posted, not called: the page is rendered when the event loop comes round.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Log(u"有查询结果返回。:1"_s);
            if (THTMLModel *page = FPages.Dict())
                page->Show();
        },
        Qt::QueuedConnection);
}

QStringList TVornfrmMain::Suggest(const QString &typed) const
{
    vq::TQuery q;
    // An empty list comes back while the dictionaries are not loaded or when the typed text does
    // not parse.
    if (!FLocalDicts || !vq::ParseQuery(typed, AppObject->WorkLanguage(), q))
        return {};
    return FLocalDicts->Answer().Lookup().Suggest(q.FindKey, q.SourceLanguage, q.TargetLanguage);
}

void TVornfrmMain::edtFindKeyChange()
{
    // Only emptying the box hides the strips. Typing does not show them; a submitted query does
    // (btnFindClick).
    if (vx::Trim(edtFindKey->text()).isEmpty())
        ShowSubmitPanels(false);
}

void TVornfrmMain::OpenOptions(const QString &startPage)
{
    // The dialog's lists include the dictionaries' engines, so they are loaded before it opens.
    LoadDictionaries(); // their engines belong in its lists
    const TOptionsHotkeys keys = RunOptions(
        {this, AppObject, &FWorkers->Intake(), FProductAddress, FFiles.UserDictFolder(), startPage,
         [this](const QStringList &files) { return FLocalDicts->AddImported(files); }});
    // Hotkeys change whichever button closed the dialog.
    if (FHotkeys)
        FHotkeys->ChangeHotkeys(keys.HotKey1, keys.HotKey2, keys.HotKey3);
    // The popup's settings and the dictionaries' use are re-applied after every run of the dialog.
    FPopupHost->ApplySetup();
    FLocalDicts->ApplyUse();
}

void TVornfrmMain::pcMainChange(int index)
{
    // The forum tab loads its page through the account control, if one exists. Every other tab is
    // told it is shown.
    if (index == TResultTabs::Forum) {
        if (FAccount)
            FAccount->LoadBBSPage();
    } else {
        pcMain->PageShown(index);
    }
    // After any tab change the focus goes back to the query box, with the cursor at its end and no
    // selection.
    edtFindKey->setFocus();
    edtFindKey->end(false);
}

void TVornfrmMain::ShowSubmitPanels(bool visible)
{
    // The strips carry the forum question link: only with a product server.
    const bool forumAvailable = FAccount && FAccount->ServerConfigured();
    // The strips show only when both are true: they were asked for, and an account control with a
    // configured server exists.
    pcMain->ShowStrips(visible && forumAvailable);
}

// The slot-1 hotkey: the window comes forward and looks up the clipboard's text.
void TVornfrmMain::TranslateClipboard()
{
    BringForward();
    // The box is cleared first, so after the insert it holds only the clipboard's text. The
    // outcome reported by Read is ignored: whatever text comes back is looked up.
    edtFindKey->clear();
    FClipboardText->Read([this](const QString &text, TClipboardText::TOutcome) {
        Log(u"TranslateClipboard:"_s + text);
        edtFindKey->insert(text); // as the box's own paste does
        btnFindClick();
    });
}

void TVornfrmMain::Speak(const QString &text, int language)
{
    // Speech and its audio output are made on the first call only.
    if (!FSpeech) {
        FSpeech = std::make_unique<TSpeech>();
        FSpeech->SetOutput(std::make_unique<TAudioSinkOutput>());
    }
    FSpeech->SetLanguage(language, 0);
    FSpeech->Speak(text);
}

void TVornfrmMain::MakePopupHost()
{
    vp::TPopupServices services;
    services.LocalAnswer = [this] {
        LoadDictionaries();
        return &FLocalDicts->Answer();
    };
    // From here until the window's next lookup (DoLookup calls PagesToWindow), online results land
    // in the popup's pages. The example page stays the window's.
    services.StartOnline = [this](TEngineType kind, const QString &key, int source, int target) {
        // Results of the popup's lookup go to its pages until the window looks up again.
        vp::TLookupPopup *popup = FPopupHost->Made();
        FWorkers->SetPages(popup->TransPage(), popup->DictPage(), FPages.Exam());
        if (kind == TEngineType::etDict)
            FWorkers->Launcher().StartWebDictLookup({key, source, target});
        return FWorkers->Launcher().StartEngineWorkers(kind, {key, source, target});
    };
    services.Speak = [this](const QString &text, int language) { Speak(text, language); };
    services.OpenInMain = [this](const QString &text, bool longText) {
        BringForward();
        // Long text opens on the translation tab, short text on the dictionary tab. SearchFor's
        // lookup then picks its kind from that tab.
        pcMain->setCurrentIndex(longText ? TResultTabs::Trans : TResultTabs::Dict);
        SearchFor(text);
    };
    FPopupHost =
        std::make_unique<TPopupHost>(FAppPath, *AppObject, *FClipboardText, std::move(services));
}

QString TVornfrmMain::Header() const
{
    // For example, a source name "English" and the key "apple" give "English:apple".
    return UIVar.Language_SourceName + u":"_s + FFindkey;
}

// ---- Window and tray ----------------------------------------------------

void TVornfrmMain::WMShowMain()
{
    // Only the minimized bit is cleared, so a maximized state is kept.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
}

void TVornfrmMain::BringForward()
{
    WMShowMain();
    raise();
    activateWindow();
}

void TVornfrmMain::QuitApp()
{
    // The flag must be set before close(), or closeEvent would only hide the window.
    FQuitApp = true;
    close();
    QCoreApplication::quit();
}

void TVornfrmMain::nShowMainClick()
{
    // The hide-or-show toggle used by the tray entry and the show/hide hotkey.
    if (isVisible()) {
        hide();
        return;
    }
    BringForward();
}

void TVornfrmMain::TrayIconMainDblClick()
{
    // The account control is asked to open new messages before the window is shown.
    FAccount->OpenNewMessages();
    WMShowMain();
}

void TVornfrmMain::btnMainMenuClick()
{
    FTray->PopupUnder(btnMainMenu);
}

void TVornfrmMain::closeEvent(QCloseEvent *event)
{
    // Without FQuitApp, a close only hides the window and the program stays in the tray.
    if (FQuitApp) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}

void TVornfrmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

void TVornfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Until the browsers exist, the native window is watched for its first expose.
    if (!Started() && windowHandle())
        windowHandle()->installEventFilter(this);
    edtFindKey->setFocus();
}

void TVornfrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // FHistory may still be null: it is made after BuildForm's first resize.
    if (FHistory)
        FHistory->KeepPlace();
}

bool TVornfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // The first expose paints the window; the rest of the start follows it.
    if (!Started() && event->type() == QEvent::Expose && watched == windowHandle()) {
        // Removed at once, so the first expose alone starts FinishStart.
        watched->removeEventFilter(this);
        // Queued, so the exposed frame is painted before FinishStart makes the browsers.
        QTimer::singleShot(0, this, &TVornfrmMain::FinishStart);
    }
    // Returning true replaces the line edit's own double-click handling with selecting the whole
    // text.
    if (watched == edtFindKey && event->type() == QEvent::MouseButtonDblClick) {
        edtFindKey->selectAll();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
