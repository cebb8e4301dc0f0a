/*
 * Builds the tray icon and its menu, both owned by the window. Show/hide, options and quit are
 * visible from the start and connected here. Login, system messages, user dictionary, help and
 * about start hidden, and the update check is shown. Double-clicking the icon emits DoubleClicked,
 * and the user dictionary entry starts the Lexkeep program from the application folder.
 */
#include "uTrayMenu.h"

#include "uToolButton.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QWidget>

using namespace Qt::StringLiterals;

TTrayMenu::TTrayMenu(const QString &appPath, QWidget *window) : QObject(window), FAppPath(appPath)
{
    pmTrayIcon = new QMenu(window);
    QAction *nShowMain = pmTrayIcon->addAction(u"显示/隐藏主窗口(&S)"_s);
    nShowMain->setObjectName(u"nShowMain"_s);
    // Entries made through this helper start hidden, so the caller chooses which to show.
    auto trayEntry = [this](const char *name, const QString &caption) {
        QAction *a = pmTrayIcon->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setVisible(false);
        return a;
    };
    nLogin = trayEntry("nLogin", u"登录(&L)"_s);
    nMessageBox = trayEntry("nMessageBox", u"系统消息(&I)"_s);
    QAction *nOption = pmTrayIcon->addAction(u"选项(&O)"_s);
    nOption->setObjectName(u"nOption"_s);
    pmTrayIcon->addSeparator();
    nUserDictManage = trayEntry("nUserDictManage", u"用户词典维护(&M)"_s);
    pmTrayIcon->addSeparator();
    nHelp = trayEntry("nHelp", u"帮助(&H)"_s);
    nAbout = trayEntry("nAbout", u"关于(&A)"_s);
    pmTrayIcon->addSeparator();
    nCheckUpdate = trayEntry("nCheckUpdate", u"检查更新(&U)"_s);
    // The update check is the one such entry shown from the start.
    nCheckUpdate->setVisible(true);
    pmTrayIcon->addSeparator();
    QAction *nQuit = pmTrayIcon->addAction(u"退出(&X)"_s);
    nQuit->setObjectName(u"nQuit"_s);
    connect(nShowMain, &QAction::triggered, this, &TTrayMenu::ShowHideChosen);
    connect(nOption, &QAction::triggered, this, &TTrayMenu::OptionsChosen);
    connect(nUserDictManage, &QAction::triggered, this, &TTrayMenu::nUserDictManageClick);
    connect(nQuit, &QAction::triggered, this, &TTrayMenu::QuitChosen);

    TrayIconMain = new QSystemTrayIcon(ProgramIcon(appPath, u"vornilex"_s), window);
    TrayIconMain->setContextMenu(pmTrayIcon);
    connect(TrayIconMain, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    emit DoubleClicked();
            });
}

void TTrayMenu::Show()
{
    TrayIconMain->setToolTip(u"Vornilex"_s);
    TrayIconMain->show();
}

void TTrayMenu::ShowFeatureEntries()
{
    // The system-messages entry stays hidden even here.
    for (QAction *a : {nUserDictManage, nLogin, nHelp, nAbout})
        a->setVisible(true);
}

void TTrayMenu::PopupUnder(QWidget *button)
{
    // Opens the menu at the button's bottom-left corner in screen coordinates.
    pmTrayIcon->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void TTrayMenu::nUserDictManageClick()
{
    // FAppPath is joined without a separator, so it must already end with one. A missing program
    // does nothing, and the program starts with the application folder as its working folder.
    const QString program = FAppPath + u"Lexkeep"_s;
    if (QFile::exists(program))
        QProcess::startDetached(program, {}, FAppPath);
}
