#pragma once
// TVornfrmMain: the main window. Query box and web search box on top, the five
// tabs with their browsers in the middle, the status bar below, and the tray
// icon that keeps the program running while the window is hidden. It builds
// the form, keeps the start order and wires the parts (app/ui/<part>) together.
#include "uQueryFlow.h"

#include "AppFiles.h"
#include "uResultPages.h"

#include <QMainWindow>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;
class THTMLModel;
class TClipboardText;
class TDictSound;
class TFindBar;
class THotkeys;
class TSpeech;
class TLocalDicts;
class TLanguagePanel;
class TPageMenu;
class TPopupHost;
class TResultTabs;
class TSuggestList;
class TTrayMenu;
class TQueryHistory;
class TUI;
class TWebFindBox;
struct TLookupAnswer;
class TWorkerExchange;
namespace vw {
class TWebView;
}
namespace vx {
class TChannelServer;
}
namespace va {
class TAccountControl;
}

class TVornfrmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TVornfrmMain(const vx::TAppFiles &files, QWidget *parent = nullptr);
    ~TVornfrmMain() override;

    // Message 0x401: show the window (a second start asks for it).
    void WMShowMain();
    // A real end: the tray's quit entry, the end of the session, a termination signal.
    void QuitApp();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Creation and destruction, in the designed order.
    void BuildForm();
    QWidget *BuildTopBar(QWidget *central);
    QWidget *BuildTabs(QWidget *central);
    QWidget *BuildBottomBar(QWidget *central);
    void BuildTray();
    void BuildMenus();
    void FormCreate();
    void FinishStart();
    bool Started() const; // FinishStart ran
    void LoadDictionaries();
    void FormDestroy();
    void TimerWBInitTimer();
    void TimerUpdateTimer();

    // Query flow.
    void btnFindClick();
    void SearchFor(const QString &text); // into the query box, then looked up
    void DoLookup(vq::TLookupKind kind);
    // Online results go to the window's pages (not the popup's).
    void PagesToWindow();
    void ShowLocalResult(const TLookupAnswer &answer);
    QStringList Suggest(const QString &typed) const;
    void edtFindKeyChange();
    void pcMainChange(int index);
    void ShowSubmitPanels(bool visible);
    void TranslateClipboard();
    void MakePopupHost(); // the popup itself comes at its first use
    void Speak(const QString &text, int language);
    QString Header() const;

    // Tray and window.
    void BringForward(); // shown, raised and given the focus
    void nShowMainClick();
    void TrayIconMainDblClick();
    // Modal; startPage "online" opens it on the online services' page.
    void OpenOptions(const QString &startPage = {});
    void btnMainMenuClick();

    vx::TAppFiles FFiles;
    QString FAppPath; // the program folder
    bool FQuitApp = false;
    bool FPagesReady = false;
    vq::TLookupKind FPendingLookup = vq::TLookupKind::None; // asked for before the pages existed
    QString FDamageNote; // damaged files found at start, for the status line
    QString FFindkey;
    int FSourceLanguage = 0;
    int FTargetLanguage = 0;
    QString FProductAddress;

    std::unique_ptr<TUI> FUI; // interface texts
    std::unique_ptr<THotkeys> FHotkeys;
    TClipboardText *FClipboardText = nullptr;
    std::unique_ptr<TSpeech> FSpeech;
    std::unique_ptr<TLocalDicts> FLocalDicts; // made by LoadDictionaries
    TDictSound *FDictSound = nullptr;         // plays sounds of imported dictionaries
    TResultPages FPages;                      // made with the result browsers (TimerWBInitTimer)
    vx::TChannelServer *FChannel = nullptr;
    std::unique_ptr<TWorkerExchange> FWorkers;     // worker launch and result intake
    std::unique_ptr<va::TAccountControl> FAccount; // login, messages, forum, help, update
    std::unique_ptr<TPopupHost> FPopupHost;        // the selection popup

    // Controls, named as in the designed form.
    QToolButton *btnFindHistoryPrev = nullptr;
    QToolButton *btnFindHistoryNext = nullptr;
    QLineEdit *edtFindKey = nullptr;
    QToolButton *btnFindHistoryList = nullptr;
    QPushButton *btnFind = nullptr;
    TWebFindBox *FWebFind = nullptr; // the web search box
    QToolButton *btnMainMenu = nullptr;
    TResultTabs *pcMain = nullptr;         // the result pages, the forum and the toolbox
    TLanguagePanel *pnlLanguage = nullptr; // the work language
    QLabel *stHint = nullptr;
    QWidget *pnlUserInfo = nullptr;
    QToolButton *btnHome = nullptr;
    TQueryHistory *FHistory = nullptr; // the drop-down and the back/forward buttons
    TSuggestList *FSuggest = nullptr;
    TFindBar *FFindBar = nullptr; // find in page

    TPageMenu *FPageMenu = nullptr; // the result pages' context menu
    TTrayMenu *FTray = nullptr;     // the tray icon and the main menu

    QTimer *TimerWBInit = nullptr;
    QTimer *TimerUpdate = nullptr;
    QTimer *TimerGetMsg = nullptr;
};
