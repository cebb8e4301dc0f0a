#pragma once
// TPageMenu: the result pages' context menu. Its entries work on the text
// selected in the page on screen (or the whole page): look it up, search the
// web, read it aloud, add it to the user dictionary, copy, find, save.
#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QPoint;
class QWidget;
namespace vw {
class TWebView;
}

struct TPageMenuServices
{
    std::function<vw::TWebView *()> ActivePage; // the result page on screen, or none
    std::function<void(const QString &)> Search;
    std::function<void(const QString &)> WebSearch;
    std::function<void(const QString &)> Speak;
    std::function<void(const QString &)> AddWord;
    std::function<void()> OpenFindBar;
    std::function<QString()> Header;         // first line of copied and saved text
    std::function<QString()> ProductAddress; // named at the end of copied text
};

class TPageMenu : public QObject
{
    Q_OBJECT
public:
    // window owns the menu and the save dialog.
    TPageMenu(TPageMenuServices services, QWidget *window);

    QMenu *Menu() const { return pmHTMLRightMenu; }
    // Opens the menu at pos when view is the page on screen.
    void PopupFor(vw::TWebView *view, const QPoint &pos);

private:
    void CopyAll(vw::TWebView *browser);
    void SavePage(vw::TWebView *browser);

    TPageMenuServices FServices;
    QWidget *FWindow = nullptr;
    QMenu *pmHTMLRightMenu = nullptr;
};
