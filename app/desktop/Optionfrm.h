#pragma once
// TfrmOption: the settings dialog. Reads the application object when shown;
// only "确定" writes engine states, start-up options and the shared dictionary
// settings back. The hotkey controls are read by the main window after the
// dialog closes, whichever way it closed.
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;
class TVornix;
class TOnlineServicesPage;
namespace vx {
class IProcessLauncher;
}

class TfrmOption : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmOption(QWidget *parent = nullptr);
    ~TfrmOption() override;

    // Set by the caller before the dialog is shown.
    TVornix *Avornix = nullptr;
    // Starts webglossan for the connection test (tests record instead).
    vx::IProcessLauncher *Launcher = nullptr;
    // Opens an address in the user's browser.
    std::function<void(const QString &)> OpenAddress;
    // The product web site (scheme://host[:port]); "使用说明" opens its "/sharelib/".
    QString ProductAddress;

    // The hotkey controls' values (shortcut form; 0 for none).
    int HotKey1Value() const;
    int HotKey2Value() const;
    int HotKey3Value() const; // slot 2: the selection popup

    // A "check" answer from the worker: green when ok, red otherwise.
    void ShowServerCheck(bool ok, const QString &msg);
    // A check answer of an online service's test (engine code from libname).
    void ShowOnlineCheck(const QString &engineCode, bool ok, const QString &msg);
    // "online": the dialog opens on the online services' page.
    QString StartPage;

    void FormShow();
    void FillEngineLists();
    void EnableSharedDictFields(bool enabled);
    void btnSetClick();
    void btnCloseClick();
    void btnDeleteHistoryClick();
    // Asks for the limit of the selected example engine.
    void lvNetDemoSentenceDblClick();
    void chUseWebDictClick();
    void btnServerCheckClick();
    void Label9Click();

    // Imports dictionaries into the dictionary folder ("导入词典…"); true when
    // any was added (their engines are then in the registry).
    std::function<bool()> ImportDictionaries;

    // The limit dialog, replaceable by tests: (initial) -> text, or nothing when cancelled.
    std::function<std::optional<QString>(int initial)> AskLimit;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet5 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QWidget *TabSheet4 = nullptr;
    QWidget *tsDemoSentence = nullptr;
    QWidget *TabSheet6 = nullptr;
    TOnlineServicesPage *tsOnline = nullptr;
    QCheckBox *chAutoRun = nullptr;
    QCheckBox *chAutoMin = nullptr;
    QKeySequenceEdit *HotKey1 = nullptr;
    QKeySequenceEdit *HotKey2 = nullptr;
    QKeySequenceEdit *HotKey3 = nullptr;
    QCheckBox *chSelectLookup = nullptr;
    QComboBox *cbSelectModifier = nullptr;
    QPushButton *btnDeleteHistory = nullptr;
    QTreeWidget *lvSysDict = nullptr;
    QPushButton *btnImportDict = nullptr;
    QListWidget *clbNetDict = nullptr;
    QListWidget *clbNetTrans = nullptr;
    QTreeWidget *lvNetDemoSentence = nullptr;
    QCheckBox *chUseWebDict = nullptr;
    QLineEdit *edtServer = nullptr;
    QLineEdit *edtLoginName = nullptr;
    QLineEdit *edtPassword = nullptr;
    QPushButton *btnServerCheck = nullptr;
    QLabel *lblServerState = nullptr;
    QLabel *lblSecretNote = nullptr;
    QLabel *Label9 = nullptr;
    QPushButton *btnSet = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The digest to send or store: the stored one while the field is untouched.
    QString PasswordDigestOfField() const;

    std::unique_ptr<vx::IProcessLauncher> FOwnLauncher;
};
