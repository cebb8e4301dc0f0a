/*
 * Options dialog that edits the application object Avornix. FormShow copies the engine registry,
 * the hotkeys, the popup and autorun settings, and the shared-dictionary login into the tabs.
 * btnSetClick writes them back, saves the online-services page, engine.ini, the autorun entry and
 * the password digest, then accepts. Each engine row carries its index in the registry, so saving
 * updates engines by position; the registry must not change between show and save. Processes,
 * addresses and the limit prompt go through the replaceable members Launcher, OpenAddress and
 * AskLimit. The server check runs as a separate program, and ShowServerCheck and ShowOnlineCheck
 * only display results handed to them.
 */
#include "Optionfrm.h"

#include "PasswordDigest.h"
#include "ProcessLauncher.h"
#include "TextRules.h"
#include "WorkerCommand.h"
#include "uDialogMessage.h"
#include "uHotkeyValue.h"
#include "uLog.h"
#include "uOnlineServicesPage.h"
#include "uSecretStore.h"
#include "uUI.h"
#include "uUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Item data role holding the engine's index in Avornix's registry, read back by btnSetClick.
constexpr int kEngineIndexRole = Qt::UserRole + 1;
// Result limit used whenever the limit text is not a whole number.
constexpr int kDefaultLimit = 10;

// Trims, then parses: " 25 " gives 25, while "abc" or an empty text gives 10. A negative number
// such as "-3" is kept as it is.
int ReadLimit(const QString &text)
{
    bool ok = false;
    const int n = vx::Trim(text).toInt(&ok);
    return ok ? n : kDefaultLimit;
}

QKeySequenceEdit *NewHotkeyEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QKeySequenceEdit(parent);
    edit->setObjectName(name);
    if (auto *line = edit->findChild<QLineEdit *>())
        line->setPlaceholderText(u"无"_s);
    // One key with its modifiers is a hotkey: recording stops after it.
    QObject::connect(edit, &QKeySequenceEdit::keySequenceChanged, edit,
                     [edit](const QKeySequence &seq) {
                         // Pressing Ctrl+A and then B yields a two-key sequence, which is cut back
                         // to Ctrl+A alone.
                         if (seq.count() > 1)
                             edit->setKeySequence(QKeySequence(seq[0]));
                     });
    return edit;
}

// An empty edit gives 0; otherwise only the first key combination is converted to the stored
// integer form.
int HotkeyValueOf(const QKeySequenceEdit *edit)
{
    const QKeySequence seq = edit->keySequence();
    return seq.isEmpty() ? 0 : HotkeyFromKeyCombination(seq[0]);
}

// A value that decodes to Key_unknown clears the edit instead of showing an unknown key.
void SetHotkeyValue(QKeySequenceEdit *edit, int value)
{
    const QKeyCombination key = KeyCombinationFromHotkey(value);
    edit->setKeySequence(key.key() == Qt::Key_unknown ? QKeySequence() : QKeySequence(key));
}

// Source and target language names joined by "<->", shown in the language column of the local
// dictionary list.
QString EngineLanguagePair(const TEngineInfo &engine)
{
    return GetLanguageName(engine.SourceLanguage) + u"<->"_s +
           GetLanguageName(engine.TargetLanguage);
}

} // namespace

// The tab order matters: index 1 is hidden by number below, and FormShow falls back to index 0.
TfrmOption::TfrmOption(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(u"选项"_s);
    auto *root = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(u"PageControl1"_s);
    // Narrow tabs, so all six captions fit the fixed width without scrolling.
    PageControl1->setStyleSheet(u"QTabBar::tab { padding: 6px 9px; margin: 0; }"_s);
    root->addWidget(PageControl1, 1);

    // 常规
    TabSheet5 = new QWidget(PageControl1);
    {
        auto *l = new QVBoxLayout(TabSheet5);
        chAutoRun = new QCheckBox(u"登录到Windows时自动运行"_s, TabSheet5);
        chAutoRun->setObjectName(u"chAutoRun"_s);
        chAutoMin = new QCheckBox(u"启动后自动最小化到系统栏中"_s, TabSheet5);
        chAutoMin->setObjectName(u"chAutoMin"_s);
        l->addWidget(chAutoRun);
        l->addWidget(chAutoMin);
        auto *keys = new QGroupBox(u"快捷键设置"_s, TabSheet5);
        auto *kl = new QFormLayout(keys);
        HotKey1 = NewHotkeyEdit(keys, u"HotKey1"_s);
        HotKey2 = NewHotkeyEdit(keys, u"HotKey2"_s);
        HotKey3 = NewHotkeyEdit(keys, u"HotKey3"_s);
        kl->addRow(u"打开助手快捷键"_s, HotKey1);
        kl->addRow(u"翻译剪贴板快捷键"_s, HotKey2);
        kl->addRow(u"取词快捷键"_s, HotKey3);
        l->addWidget(keys);
        // Off by default: a selection opens the popup by itself (X11 only).
        auto *select = new QGroupBox(u"选中即查"_s, TabSheet5);
        auto *sl = new QHBoxLayout(select);
        chSelectLookup = new QCheckBox(u"选中文字后自动弹出取词小窗，需按住"_s, select);
        chSelectLookup->setObjectName(u"chSelectLookup"_s);
        cbSelectModifier = new QComboBox(select);
        cbSelectModifier->setObjectName(u"cbSelectModifier"_s);
        cbSelectModifier->addItems({u"无需按键"_s, u"Ctrl"_s, u"Alt"_s, u"Shift"_s});
        sl->addWidget(chSelectLookup);
        sl->addWidget(cbSelectModifier);
        sl->addStretch(1);
        l->addWidget(select);
        auto *history = new QGroupBox(u"历史记录"_s, TabSheet5);
        auto *hl = new QHBoxLayout(history);
        btnDeleteHistory = new QPushButton(u"清除历史查询记录"_s, history);
        btnDeleteHistory->setObjectName(u"btnDeleteHistory"_s);
        hl->addWidget(btnDeleteHistory);
        hl->addStretch(1);
        l->addWidget(history);
        l->addStretch(1);
    }
    TabSheet1 = new QWidget(PageControl1); // 系统: hidden and empty
    // 本地词典
    TabSheet2 = new QWidget(PageControl1);
    {
        auto *l = new QVBoxLayout(TabSheet2);
        lvSysDict = new QTreeWidget(TabSheet2);
        lvSysDict->setObjectName(u"lvSysDict"_s);
        lvSysDict->setHeaderLabels({u"词典名称"_s, u"语种"_s, u"作者"_s, u"说明"_s});
        lvSysDict->setRootIsDecorated(false);
        lvSysDict->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lvSysDict->setSelectionBehavior(QAbstractItemView::SelectRows);
        lvSysDict->setStyleSheet(u"QTreeView::item { border: 1px solid #d9d9d9; }"_s);
        // Pixel widths for the name, language, author and note columns.
        const int widths[] = {145, 109, 74, 152};
        for (int i = 0; i < 4; ++i)
            lvSysDict->setColumnWidth(i, widths[i]);
        l->addWidget(lvSysDict);
        btnImportDict = new QPushButton(u"导入词典(&I)…"_s, TabSheet2);
        btnImportDict->setObjectName(u"btnImportDict"_s);
        l->addWidget(btnImportDict, 0, Qt::AlignLeft);
        // Without an ImportDictionaries callback the button does nothing; the lists are refilled
        // only when the import reports success.
        connect(btnImportDict, &QPushButton::clicked, this, [this] {
            if (ImportDictionaries && ImportDictionaries())
                FillEngineLists();
        });
    }
    // 网络词典, 网络翻译
    TabSheet3 = new QWidget(PageControl1);
    clbNetDict = new QListWidget(TabSheet3);
    clbNetDict->setObjectName(u"clbNetDict"_s);
    (new QVBoxLayout(TabSheet3))->addWidget(clbNetDict);
    TabSheet4 = new QWidget(PageControl1);
    clbNetTrans = new QListWidget(TabSheet4);
    clbNetTrans->setObjectName(u"clbNetTrans"_s);
    (new QVBoxLayout(TabSheet4))->addWidget(clbNetTrans);
    // 网络例句
    tsDemoSentence = new QWidget(PageControl1);
    {
        auto *l = new QVBoxLayout(tsDemoSentence);
        lvNetDemoSentence = new QTreeWidget(tsDemoSentence);
        lvNetDemoSentence->setObjectName(u"lvNetDemoSentence"_s);
        lvNetDemoSentence->setHeaderLabels({u"引擎名称"_s, u"查询结果最大显示条数"_s});
        lvNetDemoSentence->setRootIsDecorated(false);
        lvNetDemoSentence->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lvNetDemoSentence->setColumnWidth(0, 320);
        lvNetDemoSentence->setColumnWidth(1, 147);
        l->addWidget(lvNetDemoSentence);
    }
    // 共享词典
    TabSheet6 = new QWidget(PageControl1);
    {
        auto *l = new QVBoxLayout(TabSheet6);
        chUseWebDict = new QCheckBox(u"使用共享词典"_s, TabSheet6);
        chUseWebDict->setObjectName(u"chUseWebDict"_s);
        l->addWidget(chUseWebDict);
        auto *form = new QFormLayout();
        edtServer = new QLineEdit(TabSheet6);
        edtServer->setObjectName(u"edtServer"_s);
        edtLoginName = new QLineEdit(TabSheet6);
        edtLoginName->setObjectName(u"edtLoginName"_s);
        edtPassword = new QLineEdit(TabSheet6);
        edtPassword->setObjectName(u"edtPassword"_s);
        edtPassword->setEchoMode(QLineEdit::Password);
        form->addRow(u"服务器地址:"_s, edtServer);
        form->addRow(u"登录名:"_s, edtLoginName);
        form->addRow(u"密码:"_s, edtPassword);
        l->addLayout(form);
        lblSecretNote = new QLabel(TabSheet6);
        lblSecretNote->setObjectName(u"lblSecretNote"_s);
        lblSecretNote->setWordWrap(true);
        lblSecretNote->setText(u"没有可用的系统密钥环：密码只在本次运行期间保留，不会写入文件。"_s);
        // Hidden until FormShow decides whether the digest can be kept in a secret store.
        lblSecretNote->hide();
        l->addWidget(lblSecretNote);
        auto *row = new QHBoxLayout();
        btnServerCheck = new QPushButton(u"连接测试"_s, TabSheet6);
        btnServerCheck->setObjectName(u"btnServerCheck"_s);
        lblServerState = new QLabel(TabSheet6);
        lblServerState->setObjectName(u"lblServerState"_s);
        QFont bold = lblServerState->font();
        bold.setBold(true);
        lblServerState->setFont(bold);
        Label9 = new QLabel(u"<a href=\"#\">使用说明</a>"_s, TabSheet6);
        Label9->setObjectName(u"Label9"_s);
        row->addWidget(btnServerCheck);
        row->addWidget(lblServerState, 1);
        row->addWidget(Label9);
        l->addLayout(row);
        l->addStretch(1);
    }
    PageControl1->addTab(TabSheet5, u"常规"_s);
    PageControl1->addTab(TabSheet1, u"系统"_s);
    // Hides TabSheet1 by position, so it must stay the second tab added.
    PageControl1->setTabVisible(1, false);
    PageControl1->addTab(TabSheet2, u"本地词典"_s);
    PageControl1->addTab(TabSheet3, u"网络词典"_s);
    PageControl1->addTab(TabSheet4, u"网络翻译"_s);
    PageControl1->addTab(tsDemoSentence, u"网络例句"_s);
    PageControl1->addTab(TabSheet6, u"共享词典"_s);
    // 在线服务: the user's own keys and addresses.
    tsOnline = new TOnlineServicesPage(QCoreApplication::applicationDirPath(), PageControl1);
    tsOnline->setObjectName(u"tsOnline"_s);
    // Reads Launcher at call time, so a launcher set after construction also reaches this page.
    tsOnline->Launcher = [this] { return Launcher; };
    // A null OpenAddress is skipped instead of called.
    tsOnline->OpenAddress = [this](const QString &address) {
        if (OpenAddress)
            OpenAddress(address);
    };
    PageControl1->addTab(tsOnline, u"在线服务"_s);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btnSet = new QPushButton(u"确定"_s, this);
    btnSet->setObjectName(u"btnSet"_s);
    btnClose = new QPushButton(u"关闭"_s, this);
    btnClose->setObjectName(u"btnClose"_s);
    btnSet->setDefault(true);
    buttons->addWidget(btnSet);
    buttons->addWidget(btnClose);
    root->addLayout(buttons);
    setFixedSize(509, 326);

    // The default launcher is owned here; Launcher is a plain pointer that can be pointed
    // elsewhere while this owner keeps the default alive.
    FOwnLauncher = std::make_unique<vx::TDetachedLauncher>();
    Launcher = FOwnLauncher.get();
    OpenAddress = [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); };
    // Returns nothing on Cancel; any other answer is returned unchecked and parsed later by
    // ReadLimit.
    AskLimit = [this](int initial) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, u"提示"_s, u"请输入查询结果最大显示条数"_s,
                                  QLineEdit::Normal, QString::number(initial), &ok);
        if (!ok)
            return std::nullopt;
        return text;
    };

    connect(btnSet, &QPushButton::clicked, this, &TfrmOption::btnSetClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmOption::btnCloseClick);
    connect(btnDeleteHistory, &QPushButton::clicked, this, &TfrmOption::btnDeleteHistoryClick);
    connect(lvNetDemoSentence, &QTreeWidget::itemDoubleClicked, this,
            [this] { lvNetDemoSentenceDblClick(); });
    connect(chUseWebDict, &QCheckBox::clicked, this, &TfrmOption::chUseWebDictClick);
    connect(btnServerCheck, &QPushButton::clicked, this, &TfrmOption::btnServerCheckClick);
    connect(Label9, &QLabel::linkActivated, this, [this] { Label9Click(); });
}

TfrmOption::~TfrmOption() = default;

void TfrmOption::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when the window is
    // restored. Skipping them keeps unsaved edits; only a show from the program reloads the form.
    if (!event->spontaneous())
        FormShow();
}

// 0 when the edit is empty, meaning no hotkey.
int TfrmOption::HotKey1Value() const
{
    return HotkeyValueOf(HotKey1);
}

int TfrmOption::HotKey2Value() const
{
    return HotkeyValueOf(HotKey2);
}

int TfrmOption::HotKey3Value() const
{
    return HotkeyValueOf(HotKey3);
}

void TfrmOption::FormShow()
{
    // Without an application object the form keeps its built-in defaults.
    if (!Avornix)
        return;
    chAutoRun->setChecked(Avornix->AutoRun());
    FillEngineLists();
    // Every showing starts on the first tab unless StartPage asks for the online page at the end.
    PageControl1->setCurrentIndex(0);
    const TWebDictInfo &info = Avornix->WebDictInfo;
    chUseWebDict->setChecked(info.Active);
    edtServer->setText(info.ServerURL);
    edtLoginName->setText(info.LoginName);
    // The stored digest, masked; an untouched field keeps it as it is.
    edtPassword->setText(info.Password);
    // PasswordDigestOfField treats an unmodified field as the stored digest, so the digest shown
    // here is never digested a second time.
    edtPassword->setModified(false);
    // The note shows when there is no secret store at all, or when a digest exists that the store
    // does not hold and so lasts only this session.
    lblSecretNote->setVisible(!SecretStore() ||
                              (!info.Password.isEmpty() && !Avornix->WebDictPasswordStored()));
    lblServerState->clear();
    EnableSharedDictFields(chUseWebDict->isChecked());
    // The page needs its file locations before Load reads them.
    tsOnline->SetFiles(Avornix->Files());
    tsOnline->Load();
    if (StartPage == u"online"_s)
        PageControl1->setCurrentWidget(tsOnline);
}

// Rebuilds all four engine lists from the registry by type; engines of any other type get no row,
// so btnSetClick leaves them untouched. It also reloads the auto-minimize box, hotkeys and popup
// controls, so calling it after an import puts those back to their saved values. Avornix must be
// set.
void TfrmOption::FillEngineLists()
{
    clbNetTrans->clear();
    clbNetDict->clear();
    lvNetDemoSentence->clear();
    lvSysDict->clear();
    const auto check = [](bool on) { return on ? Qt::Checked : Qt::Unchecked; };
    for (int i = 0; i < Avornix->EngineCount(); ++i) {
        const TEngineInfo e = Avornix->GetEngine(i);
        switch (e.EngineType) {
        case TEngineType::etTrans:
        case TEngineType::etDict: {
            // Web dictionaries and web translators share the same checkable list form and differ
            // only in their target list.
            QListWidget *list = e.EngineType == TEngineType::etTrans ? clbNetTrans : clbNetDict;
            auto *item = new QListWidgetItem(e.EngineName, list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(check(e.Active));
            // The row remembers its registry position for btnSetClick.
            item->setData(kEngineIndexRole, i);
            break;
        }
        case TEngineType::etExample: {
            auto *item = new QTreeWidgetItem(lvNetDemoSentence,
                                             {e.EngineName, QString::number(e.MaxReturnCount)});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, check(e.Active));
            item->setData(0, kEngineIndexRole, i);
            break;
        }
        case TEngineType::etUserDict: {
            auto *item = new QTreeWidgetItem(
                lvSysDict, {e.EngineName, EngineLanguagePair(e), e.Author, e.Note});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, check(e.Active));
            item->setData(0, kEngineIndexRole, i);
            break;
        }
        }
    }
    chAutoMin->setChecked(Avornix->WindowAutoMin());
    SetHotkeyValue(HotKey1, Avornix->GetHotkey(0));
    SetHotkeyValue(HotKey2, Avornix->GetHotkey(1));
    SetHotkeyValue(HotKey3, Avornix->GetHotkey(2));
    chSelectLookup->setChecked(Avornix->PopupSetup().SelectLookup);
    // The combo entries are in the order none, Ctrl, Alt, Shift, matching the stored values 0 to
    // 3.
    cbSelectModifier->setCurrentIndex(Avornix->PopupSetup().SelectModifier);
}

// Disabled fields also get the button background color, so they look greyed out and not just
// read-only.
void TfrmOption::EnableSharedDictFields(bool enabled)
{
    for (QLineEdit *edit : {edtServer, edtLoginName, edtPassword}) {
        edit->setEnabled(enabled);
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, palette().color(enabled ? QPalette::Base : QPalette::Button));
        edit->setPalette(p);
    }
}

void TfrmOption::chUseWebDictClick()
{
    EnableSharedDictFields(chUseWebDict->isChecked());
}

// Cancelling keeps the current limit, and an answer that is not a number becomes 10. A cell
// reading "abc" opens the prompt at 10.
void TfrmOption::lvNetDemoSentenceDblClick()
{
    QTreeWidgetItem *item = lvNetDemoSentence->currentItem();
    if (!item)
        return;
    const int initial = ReadLimit(item->text(1));
    const std::optional<QString> answer = AskLimit(initial);
    item->setText(1, QString::number(answer ? ReadLimit(*answer) : initial));
}

void TfrmOption::btnDeleteHistoryClick()
{
    // Only an explicit Yes goes on; any other answer leaves the history alone.
    if (ShowHint(this, QMessageBox::Question, u"确定要清除历史查询记录吗？"_s, true) !=
        QMessageBox::Yes)
        return;
    if (Avornix)
        Avornix->SetFindHistory(QString(), true);
}

// An untouched field returns the stored digest unchanged; a typed password is trimmed first, so "
// pass " and "pass" give the same digest.
QString TfrmOption::PasswordDigestOfField() const
{
    if (!edtPassword->isModified() && Avornix)
        return Avornix->WebDictInfo.Password;
    return vx::PasswordDigest(vx::Trim(edtPassword->text()));
}

void TfrmOption::btnServerCheckClick()
{
    lblServerState->clear();
    // Lets the cleared status label repaint before the external program starts.
    QCoreApplication::processEvents();
    if (!Avornix || !Launcher)
        return;
    const QString command = vx::BuildWebDictCheckCommand(
        vx::Trim(edtServer->text()), vx::Trim(edtLoginName->text()), PasswordDigestOfField());
    // The logged copy has "***" in place of the digest, so the log never holds it.
    Log(vx::BuildWebDictCheckCommand(vx::Trim(edtServer->text()), vx::Trim(edtLoginName->text()),
                                     u"***"_s));
    // Starts the checker from the program folder, with the whole command as a single argument;
    // this method neither waits for it nor reads its result.
    Launcher->startDetached(Avornix->AppPath() + u"webglossan"_s, {vx::CommandArgument(command)},
                            Avornix->AppPath());
}

void TfrmOption::ShowServerCheck(bool ok, const QString &msg)
{
    lblServerState->setText(msg);
    // Green for success, red for failure.
    lblServerState->setStyleSheet(ok ? u"color: green;"_s : u"color: red;"_s);
}

void TfrmOption::ShowOnlineCheck(const QString &engineCode, bool ok, const QString &msg)
{
    tsOnline->ShowCheck(engineCode, ok, msg);
}

void TfrmOption::Label9Click()
{
    // Opens the address with "/sharelib/" added, only when a product address is set and an opener
    // exists.
    if (!ProductAddress.isEmpty() && OpenAddress)
        OpenAddress(ProductAddress + u"/sharelib/"_s);
}

// Writes every control back into Avornix, then saves. Each file write below runs even if an
// earlier one failed, and the dialog accepts either way.
void TfrmOption::btnSetClick()
{
    if (!Avornix)
        return;
    // Each entry carries its engine's place in the registry.
    const auto store = [this](int index, bool active, const QString *limit) {
        TEngineInfo e = Avornix->GetEngine(index);
        e.Active = active;
        if (limit)
            e.MaxReturnCount = ReadLimit(*limit);
        Avornix->SetEngine(index, e);
    };
    // Dictionary and translation rows carry only the Active flag.
    for (QListWidget *list : {clbNetDict, clbNetTrans})
        for (int row = 0; row < list->count(); ++row)
            store(list->item(row)->data(kEngineIndexRole).toInt(),
                  list->item(row)->checkState() == Qt::Checked, nullptr);
    for (QTreeWidget *tree : {lvNetDemoSentence, lvSysDict}) {
        for (int row = 0; row < tree->topLevelItemCount(); ++row) {
            const QTreeWidgetItem *item = tree->topLevelItem(row);
            const QString limit = item->text(1);
            // Only example-sentence rows pass a limit; column 1 of a local dictionary row is the
            // language pair, which ReadLimit would turn into 10.
            store(item->data(0, kEngineIndexRole).toInt(), item->checkState(0) == Qt::Checked,
                  tree == lvNetDemoSentence ? &limit : nullptr);
        }
    }
    Avornix->SetAutoRun(chAutoRun->isChecked());
    Avornix->SetWindowAutoMin(chAutoMin->isChecked());
    // Starts from the stored setup, so the popup's width and height are kept.
    TVornix::TPopupSetup popup = Avornix->PopupSetup();
    popup.SelectLookup = chSelectLookup->isChecked();
    popup.SelectModifier = cbSelectModifier->currentIndex();
    Avornix->SetPopupSetup(popup);
    TWebDictInfo &info = Avornix->WebDictInfo;
    info.ServerURL = vx::Trim(edtServer->text());
    info.LoginName = vx::Trim(edtLoginName->text());
    // Must be set before StoreWebDictPassword, which stores whatever digest WebDictInfo holds.
    info.Password = PasswordDigestOfField();
    info.Active = chUseWebDict->isChecked();
    tsOnline->Save();
    // A failed write is only logged; the settings stay changed in memory.
    if (!Avornix->SaveEngineSetup())
        Log(u"Error:Cannot write engine.ini"_s);
    // Brings the system autorun entry in line with the flag just set.
    Avornix->WriteAutoRun(Avornix->AutoRun());
    // The digest goes to the secret store now; without one it is kept for
    // this session only, and the user is told so.
    if (!info.Password.isEmpty() && !Avornix->StoreWebDictPassword() && edtPassword->isModified())
        ShowHint(this, QMessageBox::Information, lblSecretNote->text());
    // Accepts even when a write above failed.
    accept();
}

void TfrmOption::btnCloseClick()
{
    // Nothing edited in the form reaches Avornix, but a history clear already confirmed stays
    // done.
    reject();
}
