#include "uWebView.h"
#include "uSchemePath.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

using namespace Qt::StringLiterals;

namespace vw {

void RegisterScheme()
{
    for (const char *name : {SchemeName, PageSchemeName}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        // Local: the pages may not reach remote addresses. Local access lets a
        // page load its own images and styles through the scheme; file: stays
        // closed (the view's settings and the request filter refuse it).
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                        QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

QUrl FileUrl(const QString &absolutePath)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(PageSchemeName));
    url.setPath(QDir::fromNativeSeparators(absolutePath));
    return url;
}

static QByteArray MimeFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"htm"_s || suffix == u"html"_s)
        return "text/html;charset=utf-8";
    if (suffix == u"css"_s)
        return "text/css;charset=utf-8";
    if (suffix == u"png"_s)
        return "image/png";
    if (suffix == u"gif"_s)
        return "image/gif";
    if (suffix == u"jpg"_s || suffix == u"jpeg"_s)
        return "image/jpeg";
    if (suffix == u"svg"_s)
        return "image/svg+xml";
    if (suffix == u"ico"_s)
        return "image/x-icon";
    if (suffix == u"js"_s)
        return "text/javascript;charset=utf-8";
    if (suffix == u"woff"_s || suffix == u"woff2"_s)
        return "font/" + suffix.toLatin1();
    return "application/octet-stream";
}

TSchemeHandler::TSchemeHandler(const QString &programFolder, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
    FFolder = CanonicalFolder(programFolder);
}

QUrl TSchemeHandler::PutPage(const QString &key, const QByteArray &html)
{
    FPages.insert(key, html);
    QUrl url = FileUrl(FFolder + u"index.htm"_s);
    QUrlQuery q;
    q.addQueryItem(u"page"_s, key);
    q.addQueryItem(u"n"_s, QString::number(++FSerial));
    url.setQuery(q);
    return url;
}

void TSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const QUrlQuery query(url);
    if (query.hasQueryItem(u"page"_s)) {
        const auto it = FPages.constFind(query.queryItemValue(u"page"_s));
        if (it == FPages.cend()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(*it);
        job->reply("text/html;charset=utf-8", buffer);
        return;
    }
    // Links written for another platform may carry backslashes.
    const QString canonical = ResolveSchemePath(FFolder, url.path(QUrl::FullyDecoded));
    if (canonical.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *file = new QFile(canonical, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    job->reply(MimeFor(canonical), file);
}

bool SameOrigin(const QUrl &url, const QUrl &origin)
{
    return origin.isValid() && !origin.host().isEmpty() && url.scheme() == origin.scheme() &&
           url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == u"https"_s ? 443 : 80) ==
               origin.port(origin.scheme() == u"https"_s ? 443 : 80);
}

void TLocalOnlyInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QString scheme = info.requestUrl().scheme();
    if (scheme == QLatin1String(SchemeName) || scheme == QLatin1String(PageSchemeName) ||
        scheme == u"data"_s || scheme == u"about"_s)
        return;
    if (SameOrigin(info.requestUrl(), Origin) &&
        (!ImagesOnly || info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage))
        return;
    info.block(true);
}

static QWebEngineProfile *g_profile = nullptr;
static TSchemeHandler *g_handler = nullptr;

QWebEngineProfile *SharedProfile(const QString &programFolder)
{
    if (!g_profile) {
        // No storage name: an in-memory profile that leaves nothing on disk.
        g_profile = new QWebEngineProfile();
        g_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        g_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        g_handler = new TSchemeHandler(programFolder, g_profile);
        g_profile->installUrlSchemeHandler(SchemeName, g_handler);
        g_profile->installUrlSchemeHandler(PageSchemeName, g_handler);
    }
    return g_profile;
}

TSchemeHandler *SharedSchemeHandler()
{
    return g_handler;
}

bool TWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    const QString address = url.toString();
    if (BeforeNavigate && BeforeNavigate(address))
        return false;
    // A page command nobody takes is still never a navigation.
    if (address.contains(u"#appcall"_s))
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String(SchemeName) || scheme == QLatin1String(PageSchemeName) ||
        scheme == u"about"_s || scheme == u"data"_s)
        return true;
    if (SameOrigin(url, InsideOrigin))
        return true;
    if (OpenLinksOutside && type == NavigationTypeLinkClicked &&
        (scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s))
        QDesktopServices::openUrl(url);
    return false;
}

int TWebView::FViewCount = 0;

TWebView::TWebView(TKind kind, const QString &programFolder, QWidget *parent)
    : QWebEngineView(parent)
{
    FKey = QString::number(++FViewCount);
    FPage = new TWebPage(SharedProfile(programFolder), this);
    QWebEngineSettings *s = FPage->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, kind == TKind::Tools);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    FInterceptor = new TLocalOnlyInterceptor(FPage);
    FPage->setUrlRequestInterceptor(FInterceptor);
    setPage(FPage);
    connect(FPage, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) {
                if (FActive.isEmpty())
                    return;
                const QUrl url = info.url().adjusted(QUrl::RemoveFragment);
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                    if (url != FActive) // another navigation took over
                        LoadEnded();
                } else if (url == FActive) {
                    LoadEnded();
                }
            });
    connect(FPage, &QWebEnginePage::renderProcessTerminated, this, [this] {
        FQueued.clear();
        LoadEnded();
    });
    FWatchdog = new QTimer(this);
    FWatchdog->setSingleShot(true);
    FWatchdog->setInterval(15000);
    connect(FWatchdog, &QTimer::timeout, this, [this] { LoadEnded(); });
}

void TWebView::StartLoad(const QUrl &url)
{
    FHasDocument = true;
    FPending = url.adjusted(QUrl::RemoveFragment);
    // A load started while another is under way can be dropped by the
    // browser without a word; one at a time, the newest waiting its turn.
    if (!FActive.isEmpty()) {
        FQueued = url;
        return;
    }
    FActive = FPending;
    FWatchdog->start();
    FPage->load(url);
}

void TWebView::LoadEnded()
{
    FWatchdog->stop();
    FActive.clear();
    if (!FQueued.isEmpty()) {
        const QUrl next = FQueued;
        FQueued.clear();
        FActive = next.adjusted(QUrl::RemoveFragment);
        FWatchdog->start();
        // Not from inside the browser's own signal.
        QMetaObject::invokeMethod(
            this, [this, next] { FPage->load(next); }, Qt::QueuedConnection);
        return;
    }
    FPending.clear();
}

void TWebView::Navigate(const QString &address)
{
    if (address.startsWith(u"about:"_s))
        StartLoad(QUrl(address));
    else
        StartLoad(FileUrl(address));
}

void TWebView::LoadHtml(const QByteArray &page, const QString &anchor)
{
    TSchemeHandler *handler = SharedSchemeHandler();
    if (!handler)
        return;
    QUrl url = handler->PutPage(FKey, page);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    StartLoad(url);
}

void TWebView::SetBeforeNavigate(TBeforeNavigate handler)
{
    FPage->BeforeNavigate = std::move(handler);
}

void TWebView::ShowFile(const QString &absolutePath)
{
    StartLoad(FileUrl(absolutePath));
}

void TWebView::AllowOrigin(const QUrl &origin, bool imagesOnly)
{
    FInterceptor->Origin = origin;
    FInterceptor->ImagesOnly = imagesOnly;
    FPage->InsideOrigin = imagesOnly ? QUrl() : origin;
}

void TWebView::NavigateUrl(const QUrl &url)
{
    StartLoad(url);
}

bool TWebView::WaitLoaded(int timeoutMs)
{
    if (IsLoaded())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(FPage, &QWebEnginePage::loadingChanged, &loop, [this, &loop] {
        if (IsLoaded())
            loop.quit();
    });
    connect(FPage, &QWebEnginePage::renderProcessTerminated, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    return IsLoaded();
}

void TWebView::contextMenuEvent(QContextMenuEvent *event)
{
    // The browser's own menu never shows.
    event->accept();
    if (OnContextMenu)
        OnContextMenu(event->globalPos());
}

} // namespace vw
