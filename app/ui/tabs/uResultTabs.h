#pragma once
// TResultTabs: the window's tabs. Three result pages (translation,
// dictionary, examples), each over a strip with the forum question link, then
// the forum and the toolbox, whose browsers are made when first opened. The
// result pages' browsers come after the window's first picture (MakeViews).
#include <QList>
#include <QTabWidget>

#include <array>
#include <functional>

class QPoint;
namespace vw {
class TWebView;
}

class TResultTabs : public QTabWidget
{
    Q_OBJECT
public:
    enum TPage
    {
        Trans,
        Dict,
        Sentence,
        Forum,
        Tools
    };
    struct TServices
    {
        std::function<void()> AskForum;   // a strip's link
        std::function<bool()> QueryEmpty; // a home page never replaces a query's results
        std::function<void(vw::TWebView *, const QPoint &)> ContextMenu; // of a result page
    };
    TResultTabs(const QString &appPath, TServices services, QWidget *parent);

    // Makes the result pages' browsers, the one on screen first with its home page
    // asked for at once (the renderer comes up while the rest are made). Once.
    void MakeViews();
    bool ViewsMade() const { return FViews[Trans] && FViews[Dict] && FViews[Sentence]; }
    // A result page's browser (Trans, Dict, Sentence); null before MakeViews.
    vw::TWebView *View(TPage page) const { return FViews[page]; }
    QList<vw::TWebView *> ResultViews() const { return {FViews[0], FViews[1], FViews[2]}; }
    // The browser of the result page on screen; null on the forum and the toolbox.
    vw::TWebView *ActiveView() const;
    vw::TWebView *ForumView(); // made at its first use

    // The home page, unless the query box holds a query (force shows it anyway).
    void ShowHome(vw::TWebView *view, bool force);
    // A tab came on screen: its home page, or the toolbox's page.
    void PageShown(int index);
    // The home button: the result page on screen, else the translation tab.
    void HomeClicked();
    void ShowStrips(bool visible);
    void ShowFeatureTabs(); // the forum and the toolbox

private:
    void MakeResultView(TPage page);
    // The forum's and the toolbox's browsers: each costs start-up time and memory,
    // and most sessions never open these tabs.
    vw::TWebView *PlainView(TPage page);

    QString FAppPath;
    TServices FServices;
    std::array<QWidget *, 5> FPages{};
    std::array<vw::TWebView *, 5> FViews{};
    std::array<QWidget *, 3> FStrips{};
};
