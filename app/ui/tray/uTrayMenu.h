#pragma once
// TTrayMenu: the tray icon and its menu, which is also the window's main menu.
// Entries of features that come later (login, messages, help, about) start
// hidden; the account control shows and drives them.
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

class TTrayMenu : public QObject
{
    Q_OBJECT
public:
    // window owns the menu, as the window's own menus do.
    TTrayMenu(const QString &appPath, QWidget *window);

    void Show(); // the icon appears in the tray
    // The entries whose features exist.
    void ShowFeatureEntries();
    // The menu under a button of the window.
    void PopupUnder(QWidget *button);

    QMenu *Menu() const { return pmTrayIcon; }
    QSystemTrayIcon *Icon() const { return TrayIconMain; }
    QAction *nLogin = nullptr;
    QAction *nMessageBox = nullptr;
    QAction *nHelp = nullptr;
    QAction *nAbout = nullptr;
    QAction *nCheckUpdate = nullptr;

signals:
    void ShowHideChosen();
    void OptionsChosen();
    void QuitChosen();
    void DoubleClicked();

private:
    void nUserDictManageClick();

    QString FAppPath;
    QMenu *pmTrayIcon = nullptr;
    QAction *nUserDictManage = nullptr;
    QSystemTrayIcon *TrayIconMain = nullptr;
};
