#pragma once
// The embedded browser of the main window: a QWebEngineView whose pages come
// through the program's own "vorn" scheme, whose page commands ("#appcall")
// are taken out of navigation, and whose right-click shows the program's menu.
#include <QByteArray>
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

// Registers both schemes; must run before the QApplication exists.
void RegisterScheme();

// The address under which a file of the program folder is served.
QUrl FileUrl(const QString &absolutePath);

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

private:
    QString FFolder; // canonical, ends with '/'
    QHash<QString, QByteArray> FPages;
    quint64 FSerial = 0;
};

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
    // Served through the scheme (any size; setHtml is not used).
    void LoadHtml(const QByteArray &page, const QString &anchor) override;
    bool IsLoaded() const override { return FPending.isEmpty(); }
    void SetBeforeNavigate(TBeforeNavigate handler) override;

    // Shows a file of the program folder.
    void ShowFile(const QString &absolutePath);
    // Lets the view load from one remote origin: pages and everything they
    // need, or (imagesOnly) only images inside local pages.
    void AllowOrigin(const QUrl &origin, bool imagesOnly);
    // Loads a web address of the allowed origin.
    void NavigateUrl(const QUrl &url);
    // Runs the event loop until the current load has ended (or timeoutMs passed).
    bool WaitLoaded(int timeoutMs = 10000);

    // Right-click handler; when unset the view shows no menu at all.
    std::function<void(const QPoint &globalPos)> OnContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void StartLoad(const QUrl &url);
    void LoadEnded();

    TWebPage *FPage = nullptr;
    TLocalOnlyInterceptor *FInterceptor = nullptr;
    QString FKey;
    QUrl FPending; // the newest load asked for, without fragment; empty when all have ended
    QUrl FActive;  // the load the browser is running, without fragment
    QUrl FQueued;  // the load to start when the active one ends
    QTimer *FWatchdog = nullptr; // a load that never reports its end
    bool FHasDocument = false;
    static int FViewCount;
};

} // namespace vw
