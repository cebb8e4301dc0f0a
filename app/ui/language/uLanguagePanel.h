#pragma once
// TLanguagePanel: the work-language button at the bottom left and its menu.
// The chosen language is stored in the application object and named on the button.
#include <QToolButton>

class QAction;
class QMenu;
class TVornix;

class TLanguagePanel : public QToolButton
{
    Q_OBJECT
public:
    // window owns the menu, as the window's own menus do.
    TLanguagePanel(const QString &appPath, QWidget *window, QWidget *parent);

    QMenu *Menu() const { return pmLanguage; }
    // Shows the stored work language and stores every later choice in app.
    void Attach(TVornix &app);

private:
    void Choose(QAction *entry);

    TVornix *FApp = nullptr;
    QMenu *pmLanguage = nullptr;
};
