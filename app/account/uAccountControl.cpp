/*
 * Drives the account through the main window's own actions, timers and panels, handed over in
 * TAccountPieces. The login action's data holds a TLoginTag that decides whether a click logs in
 * or out; a held login shows the user panel and starts the message timer, whose ticks fetch
 * messages and, while the login is held, reload the forum page. New messages blink the tray icon
 * until the message window is opened. An automatic login waits for the password keeper's answer,
 * and help, forum questions, About and the updater are thin calls into TProductServer and
 * StartUpdater.
 */
#include "uAccountControl.h"

#include "ProcessLauncher.h"
#include "uAbout.h"
#include "uLog.h"
#include "uLogin.h"
#include "uMsgBox.h"
#include "uPasswordKeeper.h"
#include "uSecretStore.h"
#include "uUI.h"
#include "uUnit.h"
#include "uWebView.h"

#include <QAction>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <utility>

using namespace Qt::StringLiterals;

namespace va {

namespace {

// Stored in nLogin's data: NoLoginYet at start, LoginHeld after a login, LoggedOut after the user
// logs out; only LoggedOut stops the dialog from logging in automatically.
enum TLoginTag
{
    NoLoginYet = 0,
    LoginHeld = 1,
    LoggedOut = 2,
};

const QString kNoServer = u"未配置产品服务器（services.ini 的 [product] server），无法登录。"_s;

} // namespace

TAccountControl::TAccountControl(TVornix &app, const QString &programFolder,
                                 const TAccountPieces &pieces, QObject *parent)
    : QObject(parent), FApp(app), FFolder(programFolder), P(pieces)
{
    if (!FFolder.endsWith(u'/'))
        FFolder += u'/';
    FServer = TProductServer::FromServicesFile(FApp.Files().ServicesIni());
    FKeeper = std::make_unique<TPasswordKeeper>(FApp, SecretStore());
    // An automatic login asked for before the store answered runs on its answer.
    FKeeper->Restore([this] {
        // std::exchange clears the flag as it reads it, so a second answer cannot start a second
        // automatic login.
        if (std::exchange(FAutoLoginWaiting, false))
            AutoLoginAtStart();
    });

    FIcons[0] = QIcon(FApp.Files().Shipped(u"icons/vornilex.svg"_s));
    FIcons[1] = QIcon(FApp.Files().Shipped(u"icons/vornilex-alert.svg"_s));
    FAnimation = new QTimer(this);
    FAnimation->setInterval(500);
    connect(FAnimation, &QTimer::timeout, this, [this] {
        // Flips between 0 and 1, alternating the normal and alert icons every 500 ms.
        FIconIndex = 1 - FIconIndex;
        if (P.TrayIconMain)
            P.TrayIconMain->setIcon(FIcons[FIconIndex]);
    });

    auto *layout = new QHBoxLayout(P.pnlUserInfo);
    layout->setContentsMargins(0, 0, 0, 0);
    FUserLabel = new QLabel(P.pnlUserInfo);
    FUserLabel->setObjectName(u"lblUserInfo"_s);
    layout->addWidget(FUserLabel);

    P.nLogin->setData(int(NoLoginYet));
    // Queued: the menu has closed and given the keyboard back before a dialog opens.
    connect(P.nLogin, &QAction::triggered, this, &TAccountControl::nLoginClick,
            Qt::QueuedConnection);
    connect(P.nMessageBox, &QAction::triggered, this, &TAccountControl::nMessageBoxClick);
    connect(P.nHelp, &QAction::triggered, this, &TAccountControl::nHelpClick);
    connect(P.nAbout, &QAction::triggered, this, &TAccountControl::nAboutClick);
    connect(P.nCheckUpdate, &QAction::triggered, this, [this] { StartUpdater(true); });
    connect(P.TimerGetMsg, &QTimer::timeout, this, &TAccountControl::TimerGetMsgTimer);
    // Starts with the panel hidden and the poll stopped until a login is held.
    ShowLoginState(false);
}

TAccountControl::~TAccountControl() = default;

// Made when first needed: its browser would otherwise start the web engine
// before the main window is on screen.
TfrmMsgBox &TAccountControl::MsgBox()
{
    if (!FMsgBox)
        FMsgBox = std::make_unique<TfrmMsgBox>(FApp.Files(), FServer.Origin(), P.Window);
    return *FMsgBox;
}

void TAccountControl::AutoLoginAtStart()
{
    if (!FApp.AutoLogin())
        return;
    if (!FServer.IsConfigured()) {
        Log(u"Login: automatic login skipped, no product server configured"_s);
        return;
    }
    if (!FKeeper->Answered()) {
        FAutoLoginWaiting = true;
        return;
    }
    nLoginClick();
}

void TAccountControl::nLoginClick()
{
    const int state = P.nLogin->data().toInt();
    // With a held login a click is a logout: automatic login is switched off and the panel and
    // poll stop; no request goes to the server.
    if (state == LoginHeld) {
        P.nLogin->setData(int(LoggedOut));
        FApp.SetAutoLogin(false);
        P.nLogin->setText(UIText(u"Menu_Caption_nLogin"_s, MainFormName));
        ShowLoginState(false);
        Log(u"Login: logged out"_s);
        return;
    }
    if (!FServer.IsConfigured()) {
        Log(u"Login: no product server configured"_s);
        QMessageBox::information(P.Window, u"提示"_s, kNoServer);
        return;
    }
    // The dialog's exec runs a nested event loop, so a second trigger or the automatic login could
    // arrive while it is open; this flag turns those away.
    if (FLoginOpen)
        return; // the dialog is up already
    FLoginOpen = true;
    TfrmLogin dialog(FApp, FServer, *FKeeper, FFolder, P.Window);
    // The dialog logs in by itself only when the user has not logged out in this session and the
    // setting is on.
    dialog.ShowMe(state != LoggedOut && FApp.AutoLogin());
    FLoginOpen = false;
    // The outcome is read from the user record that Login filled in, not from the dialog's return
    // value.
    if (FApp.User().HaveLogin) {
        P.nLogin->setData(int(LoginHeld));
        P.nLogin->setText(UIText(u"Menu_Caption_nLogOut"_s, MainFormName));
        // ShowLoginState's first poll loads the forum page with the login.
        ShowLoginState(true);
    }
}

void TAccountControl::ShowLoginState(bool value)
{
    P.nMessageBox->setVisible(value);
    FUserLabel->setText(u"用户:"_s + FApp.User().UserName);
    P.pnlUserInfo->setVisible(value);
    // Polls at once instead of waiting a full timer interval for the first messages.
    if (value)
        TimerGetMsgTimer();
    // A failed poll does not end polling: the next one may well succeed.
    if (value)
        P.TimerGetMsg->start();
    else
        P.TimerGetMsg->stop();
}

void TAccountControl::TimerGetMsgTimer()
{
    if (!FServer.IsConfigured())
        return;
    if (P.nLogin->data().toInt() == LoginHeld)
        LoadBBSPage();
    QString error;
    // A count of zero or less leaves the message window untouched, so it is not created just for
    // an empty poll.
    const int n = FMsgList.getmsglist(FServer, FApp.User().UserID, &error);
    if (!error.isEmpty())
        Log(u"Error:"_s + error);
    if (n <= 0)
        return;
    // Only messages AddMsg reports as added start the animation; 0 leaves the tray icon as it is.
    const int added = MsgBox().AddMsg(FMsgList);
    Log(u"Messages: "_s + QString::number(n) + u" received, "_s + QString::number(added) +
        u" new"_s);
    if (added > 0) {
        FHaveNewMsg = true;
        SetTrayAnimation(true);
    }
}

void TAccountControl::SetTrayAnimation(bool on)
{
    // A call that matches the current state does nothing, so repeated polls neither restart the
    // timer nor repeat the log line.
    if (on == FAnimation->isActive())
        return;
    if (on) {
        FAnimation->start();
        Log(u"TrayIcon: animation started"_s);
    } else {
        FAnimation->stop();
        // Stopping always returns to the normal icon, even if the animation stopped on the alert
        // frame.
        FIconIndex = 0;
        if (P.TrayIconMain)
            P.TrayIconMain->setIcon(FIcons[0]);
        Log(u"TrayIcon: animation stopped"_s);
    }
}

void TAccountControl::nMessageBoxClick()
{
    SetTrayAnimation(false);
    MsgBox().show();
    MsgBox().raise();
    FHaveNewMsg = false;
}

bool TAccountControl::OpenNewMessages()
{
    if (!FHaveNewMsg)
        return false;
    nMessageBoxClick();
    return true;
}

void TAccountControl::LoadBBSPage()
{
    // ForumView may be unset, or may return null, and then nothing loads.
    vw::TWebView *const view = P.ForumView ? P.ForumView() : nullptr;
    if (!view)
        return;
    // The origin is allowed before any navigation; with no server Origin is an empty QUrl.
    view->AllowOrigin(FServer.Origin(), false);
    if (!FServer.IsConfigured()) {
        const QString page =
            u"<html><head><meta charset=\"utf-8\"></head><body style=\"font-family:"
            u"sans-serif;color:#5d6d7e;padding:2em\">未配置产品服务器，论坛不可用。"
            u"</body></html>"_s;
        view->LoadHtml("\xEF\xBB\xBF" + page.toUtf8(), QString());
        return;
    }
    // The address carries the password: it is never logged.
    Log(u"Forum: loading the forum page"_s +
        (FApp.User().HaveLogin ? u" with the login"_s : QString()));
    view->NavigateUrl(QUrl(FServer.ForumAddress(FApp.User()), QUrl::StrictMode));
}

void TAccountControl::OpenAddress(const QString &address)
{
    if (address.isEmpty()) {
        Log(u"Open: no product server configured"_s);
        return;
    }
    // The address goes to the desktop's opener as built, escapes and all.
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    // Falls back to Qt's opener when xdg-open is missing or will not start; TolerantMode accepts
    // the address even with characters strict parsing would reject.
    if (opener.isEmpty() || !QProcess::startDetached(opener, {address}))
        QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void TAccountControl::PostHelpToBBS(const QString &findKey, int sourceLcid, int targetLcid)
{
    OpenAddress(FServer.QuestionAddress(findKey, sourceLcid, targetLcid));
}

void TAccountControl::nHelpClick()
{
    OpenAddress(FServer.HelpAddress());
}

void TAccountControl::nAboutClick()
{
    // An empty base means the About box shows no link.
    TfrmAbout about(FFolder, FServer.Base(), P.Window);
    about.exec();
}

void TAccountControl::StartUpdater(bool show)
{
    // Without a server the quiet check is skipped; asked for, the updater
    // itself tells the user that no server is configured (it sends nothing).
    if (!FServer.IsConfigured() && !show) {
        Log(u"StartUpdater: no product server configured, no update check"_s);
        return;
    }
    // The system's package manager updates an installed program.
    if (!FApp.Files().IsPortable() && !show) {
        Log(u"StartUpdater: installed by the package manager, no update check"_s);
        return;
    }
    vx::TDetachedLauncher launcher;
    va::StartUpdater(FFolder, show, launcher);
}

} // namespace va
