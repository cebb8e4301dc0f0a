#pragma once
// The embedded browser of the main window: a QWebEngineView whose pages come
// through the program's own "vorn" scheme, whose page commands ("#appcall")
// are taken out of navigation, and whose right-click shows the program's menu.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <functional>

#include "uResultBrowser.h"

class QTimer;
class QWebEngineProfile;

namespace vw {

// Page commands: links "vorn:#appcall&…". Pages themselves come through a
// second scheme, so such a link is never read as a jump inside the page
// (a fragment-only link of the page's own scheme would be).
inline constexpr char SchemeName[] = "vorn";
inline constexpr char PageSchemeName[] = "vornpage";
inline constexpr char PageHost[] = "app";

// Registers both schemes; must run before the QApplication exists.
void RegisterScheme();
// The browser's own settings that must be given before it starts.
void SetBrowserFlags();

// The address under which a file of the program folder is served.
QUrl FileUrl(const QString &absolutePath);

// Resources of imported dictionaries (dictionary code, resource name) -> bytes;
// addresses "vornpage://app/?dictres=CODE&name=NAME" are served from it.
void SetDictResourceProvider(std::function<QByteArray(const QString &, const QString &)> p);

// Serves files of the program folder and pages held in memory. Nothing
// outside the program folder is ever read.
class TSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    explicit TSchemeHandler(const QString &programFolder, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // Holds a page's bytes under a key; its address is returned. The address
    // lies in the program folder so the page's relative links resolve there.
    QUrl PutPage(const QString &key, const QByteArray &html);

    // A user folder whose files are served too (the installed layout keeps
    // messages and generated pages there). With overlay, its file shadows
    // the program folder's file of the same relative name.
    void AddUserFolder(const QString &folder, bool overlay);
    // The file a request path names, canonical; empty when none may be served.
    QString ResolvePath(const QString &urlPath) const;

private:
    QString FFolder;               // canonical, ends with '/'
    QStringList FOverlays, FExtra; // canonical, end with '/'
    QHash<QString, QByteArray> FPages;
    quint64 FSerial = 0;
};

// The script that puts a result page into the document shown, in place of
// reloading it: run by the program in the browser's application world, so it
// works while the page's own scripts stay off. The page (UTF-8, a leading
// byte-order mark allowed) is parsed inert and the document brought to equal
// it, node by node, leaving the nodes that did not change. It yields false,
// and changes nothing, when the page's head differs from the document's in
// more than its styles and title (a whole load is needed). top scrolls to
// the top; anchor, when given, brings that element into view, as a load with
// that fragment would.
QString PageUpdateScript(const QByteArray &page, const QString &anchor, bool top);

// Lets only the program's own scheme (and inline data) load into result views.
class TLocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    // One remote origin (scheme, host, port) let through as well; with
    // imagesOnly only its images.
    QUrl Origin;
    bool ImagesOnly = false;
};

// True when url lies on origin (same scheme, host and port).
bool SameOrigin(const QUrl &url, const QUrl &origin);

// The profile every view of the main window shares: in memory only, with the
// scheme handler installed.
QWebEngineProfile *SharedProfile(const QString &programFolder);
// The same for the views that run scripts (toolbox, the remote forum): a
// profile of their own, so that they never share a renderer process with the
// result pages, which all share one.
QWebEngineProfile *ScriptProfile(const QString &programFolder);
TSchemeHandler *SharedSchemeHandler();

class TWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;
    // Sees every navigation first; true cancels it.
    IResultBrowser::TBeforeNavigate BeforeNavigate;
    // Links to web addresses open in the user's browser instead.
    bool OpenLinksOutside = true;
    // Pages of this origin open inside the view (the product server's forum).
    QUrl InsideOrigin;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};

class TWebView : public QWebEngineView, public IResultBrowser
{
    Q_OBJECT
public:
    enum class TKind
    {
        Result, // no scripts, nothing remote, no file reads
        Tools   // installation pages (toolbox, forum): scripts allowed
    };
    TWebView(TKind kind, const QString &programFolder, QWidget *parent = nullptr);

    TWebPage *Page() const { return FPage; }

    // IResultBrowser
    bool HasDocument() const override { return FHasDocument; }
    // "about:…" addresses as they are; anything else is a path in the program folder.
    void Navigate(const QString &address) override;
    // A result page: while the view shows a result page with the same head,
    // the new page is put into it in place (PageUpdateScript); otherwise it
    // is served through the scheme (any size; setHtml is not used).
    void LoadHtml(const QByteArray &page, const QString &anchor) override;
    // Held for HoldEmptyMs while the view shows a page, so that the next
    // answer replaces the previous one directly.
    void LoadEmptyHtml(const QByteArray &page) override;
    // An update in place is no load: the document stays loaded, and later
    // pages follow the update in order, so nobody need wait for it.
    bool IsLoaded() const override { return FPending.isEmpty(); }
    void SetBeforeNavigate(TBeforeNavigate handler) override;

    // Shows a file of the program folder.
    void ShowFile(const QString &absolutePath);
    // Shows a page of the program folder as result pages come: from the top,
    // in place when the document shown has the same head but for its styles
    // (so the first answer after the home page needs no load). Its relative
    // links resolve in the program folder, as a result page's do.
    void ShowPage(const QString &absolutePath);
    // Lets the view load from one remote origin: pages and everything they
    // need, or (imagesOnly) only images inside local pages.
    void AllowOrigin(const QUrl &origin, bool imagesOnly);
    // Loads a web address of the allowed origin.
    void NavigateUrl(const QUrl &url);
    // Runs the event loop until the current load has ended (or timeoutMs passed).
    bool WaitLoaded(int timeoutMs = 10000);

    // Loaded, and every page asked for is in the document.
    bool IsIdle() const { return IsLoaded() && !FUpdating && !FWantUpdate; }
    // How result pages reached the document: whole loads and updates in place.
    int WholeLoads() const { return FWholeLoads; }
    int InPlaceUpdates() const { return FInPlaceUpdates; }
    // How long an empty page waits for the next answer before it is shown.
    static constexpr int HoldEmptyMs = 150;
    // Updates in place start at most once a frame: pages arriving within one
    // frame go in together, the newest only.
    static constexpr int FrameMs = 16;
    void SetFrameMs(int ms) { FFrameMs = ms; }
    // A result page still this long after its last update in place has the
    // renderer collect its garbage (in steps between its other work); once
    // CollectEvery updates went in since the last collection, the first pause
    // of CollectSoonMs is enough, so answers in quick succession leave no more
    // garbage than a few. How many collections were asked for.
    static constexpr int CollectAfterMs = 1000;
    static constexpr int CollectEvery = 2;
    static constexpr int CollectSoonMs = 50;
    int Collections() const { return FCollections; }

    // Right-click handler; when unset the view shows no menu at all.
    std::function<void(const QPoint &globalPos)> OnContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void StartLoad(const QUrl &url, const QByteArray *resultPage = nullptr);
    void LoadEnded(bool succeeded = false);
    void LoadWhole(const QByteArray &page, const QString &anchor);
    void ApplySoon();
    void ApplyInPlace();
    void InPlaceDone(quint64 document, bool applied);

    TWebPage *FPage = nullptr;
    TLocalOnlyInterceptor *FInterceptor = nullptr;
    QString FKey;
    QUrl FPending; // the newest load asked for, without fragment; empty when all have ended
    QUrl FActive;  // the load the browser is running, without fragment
    QUrl FQueued;  // the load to start when the active one ends
    QTimer *FWatchdog = nullptr; // a load or an update that never reports its end
    bool FHasDocument = false;

    // Result pages. The newest load, when it is a result page, and its text.
    bool FPendingIsResult = false;
    QByteArray FPendingPage;
    // The document is a result page loaded whole, holding FResultPage (or
    // about to, once the update under way has landed).
    bool FResultDoc = false;
    QByteArray FResultPage;
    quint64 FDocument = 0;    // counts documents; an update of an older one is void
    bool FUpdating = false;   // an update in place is under way
    bool FWantUpdate = false; // the newest page still to put in place
    QByteArray FWantPage;
    QString FWantAnchor;
    bool FWantTop = false;
    QTimer *FCollect = nullptr;
    int FCollections = 0;
    int FUncollected = 0;      // updates in place since the last collection
    QTimer *FFrame = nullptr;  // the next update's turn, FrameMs after the last one
    QElapsedTimer FSinceApply; // since the last update in place started
    int FFrameMs = FrameMs;
    bool FNewAnswer = false; // the next page starts an answer: scrolled to the top
    QByteArray FHeldPage;    // an empty page waiting for the next answer
    QTimer *FHold = nullptr;
    int FWholeLoads = 0;
    int FInPlaceUpdates = 0;
    static int FViewCount;
};

} // namespace vw
