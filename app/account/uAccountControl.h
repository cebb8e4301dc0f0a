#pragma once
// The account in the running window: the login entry and its state, the user
// panel, the message poll with the tray animation and the message window, the
// forum tab, the forum question, help, About and the updater's launch. The
// main window hands over its pieces and calls in from a few places.
#include "uAccount.h"
#include "uMsg.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class TVornix;
namespace vw {
class TWebView;
}

namespace va {

class TPasswordKeeper;
class TfrmMsgBox;

struct TAccountPieces
{
    QAction *nLogin = nullptr;
    QAction *nMessageBox = nullptr;
    QAction *nHelp = nullptr;
    QAction *nAbout = nullptr;
    QAction *nCheckUpdate = nullptr;
    QSystemTrayIcon *TrayIconMain = nullptr;
    // The forum tab's browser, made on the first call (the tab is rarely opened).
    std::function<vw::TWebView *()> ForumView;
    QWidget *pnlUserInfo = nullptr;
    QTimer *TimerGetMsg = nullptr;
    QWidget *Window = nullptr;
};

class TAccountControl : public QObject
{
    Q_OBJECT
public:
    TAccountControl(TVornix &app, const QString &programFolder, const TAccountPieces &pieces,
                    QObject *parent = nullptr);
    ~TAccountControl() override;

    bool ServerConfigured() const { return FServer.IsConfigured(); }
    // Start-up, once the result pages exist: the automatic login.
    void AutoLoginAtStart();
    void nLoginClick();
    void ShowLoginState(bool value);
    void TimerGetMsgTimer();
    void nMessageBoxClick();
    // The tray icon's double-click: opens the message window first when new
    // messages wait. True when it did.
    bool OpenNewMessages();
    void LoadBBSPage();
    void PostHelpToBBS(const QString &findKey, int sourceLcid, int targetLcid);
    void nHelpClick();
    void nAboutClick();
    void StartUpdater(bool show);

private:
    TfrmMsgBox &MsgBox();
    void SetTrayAnimation(bool on);
    void OpenAddress(const QString &address);

    TVornix &FApp;
    QString FFolder;
    TProductServer FServer;
    TAccountPieces P;
    std::unique_ptr<TPasswordKeeper> FKeeper;
    TMsgList FMsgList;
    std::unique_ptr<TfrmMsgBox> FMsgBox;
    QLabel *FUserLabel = nullptr;
    QTimer *FAnimation = nullptr;
    QIcon FIcons[2];
    int FIconIndex = 0;
    bool FHaveNewMsg = false;
    bool FLoginOpen = false;
    bool FAutoLoginWaiting = false; // until the secret store answers
};

} // namespace va
