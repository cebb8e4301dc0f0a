#pragma once
// TWebFindBox: the web search box of the top bar. The text goes to the chosen
// site (websearch/websearch.txt) in the user's browser; the arrow's menu picks
// the site or adds one. While the box is empty it shows the site's name in
// grey italics.
#include "AppFiles.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QToolButton;
class TVornix;

class TWebFindBox : public QWidget
{
    Q_OBJECT
public:
    TWebFindBox(const vx::TAppFiles &files, QWidget *parent);

    // Fills the site menu from the application object and selects its stored site.
    void Load(TVornix &app);
    // Searches the chosen site for text, as typed into the box.
    void SearchFor(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LoadMenu();
    void SelectStoredSite();
    void AddSite();
    void SetSite(QAction *entry);
    void SetPlaceholder(bool on);
    void Search();

    vx::TAppFiles FFiles;
    TVornix *FApp = nullptr;
    QLineEdit *edtWebFindKey = nullptr;
    QToolButton *btnWebFind = nullptr;
    QToolButton *btnWebFindSiteList = nullptr;
    QMenu *PopupMenubtnWebFindSiteList = nullptr;
    QPointer<QAction> FSelectFindWebSite;
};

// Opens an address in the user's browser exactly as built.
void OpenInBrowser(const QString &address);
