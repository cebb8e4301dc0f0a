#include "uWebView.h"
#include "uSchemePath.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

using namespace Qt::StringLiterals;

namespace vw {

void RegisterScheme()
{
    for (const char *name : {SchemeName, PageSchemeName}) {
        QWebEngineUrlScheme scheme(name);
        // Pages have a host so that they all form one site: a page without
        // one is a site of its own, and the browser started a new renderer
        // process for every page loaded whole (the first answer after the
        // home page, any page whose head differs from the one shown).
        scheme.setSyntax(qstrcmp(name, PageSchemeName) == 0 ? QWebEngineUrlScheme::Syntax::Host
                                                            : QWebEngineUrlScheme::Syntax::Path);
        // Local: the pages may not reach remote addresses. Local access lets a
        // page load its own images and styles through the scheme; file: stays
        // closed (the view's settings and the request filter refuse it).
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                        QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

void SetBrowserFlags()
{
    // Updates in place leave garbage (the parsed page, the script with the
    // page inside it) that the renderer's collector let pile up for some
    // 8 MB over the first few hundred answers; the program asks for a
    // collection when a result page is still (TWebView).
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--js-flags"))
        flags += " --js-flags=--expose-gc";
    // One renderer for every view of a profile: without a limit each view
    // (three result tabs, the selection popup, the forum and toolbox once
    // opened) keeps a renderer of its own, some 30 MB each, for pages of
    // which one is seen at a time. The views that run scripts have a profile
    // of their own (ScriptProfile), so they never share the result pages' one.
    if (!flags.contains("--renderer-process-limit"))
        flags += " --renderer-process-limit=1";
    // The engine starts a second zygote for helper processes that run
    // without a sandbox; with the drawing and the network in this process it
    // never forks one, and holds some 8 MB of its own for nothing. A helper
    // that is ever needed is started directly instead.
    if (!flags.contains("--no-unsandboxed-zygote"))
        flags += " --no-unsandboxed-zygote";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

QUrl FileUrl(const QString &absolutePath)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(PageSchemeName));
    url.setHost(QString::fromLatin1(PageHost));
    url.setPath(QDir::fromNativeSeparators(absolutePath));
    return url;
}

namespace {

// Brings the live body to equal the parsed one: equal nodes at both ends stay,
// the nodes between are changed in place where they have the same name and
// replaced otherwise. Nothing in the parsed page runs: a parsed document is
// inert, and the page's own scripts are off anyway.
const char kPageUpdate[] = R"JS((function (html, top, anchor) {
  var next = new DOMParser().parseFromString(html, 'text/html');
  var doctype = function (d) { return d.doctype ? d.doctype.name : ''; };
  // What only a load can apply (the policy, the base, the encoding): all of
  // the head but its styles and title.
  var fixedHead = function (d) {
    var out = [];
    for (var c = d.head.firstChild; c; c = c.nextSibling)
      if (c.nodeType === 1 && c.localName !== 'style' && c.localName !== 'title')
        out.push(c.outerHTML);
    return out.join('\n');
  };
  if (!document.head || !document.body || doctype(document) !== doctype(next) ||
      document.compatMode !== next.compatMode || fixedHead(document) !== fixedHead(next))
    return false;
  var attributes = function (live, want) {
    var i, a;
    for (i = live.attributes.length - 1; i >= 0; i--) {
      a = live.attributes[i];
      if (!want.hasAttribute(a.name)) live.removeAttribute(a.name);
    }
    for (i = 0; i < want.attributes.length; i++) {
      a = want.attributes[i];
      if (live.getAttribute(a.name) !== a.value) live.setAttribute(a.name, a.value);
    }
  };
  var morph = function (live, want) {
    attributes(live, want);
    var a = Array.prototype.slice.call(live.childNodes);
    var b = Array.prototype.slice.call(want.childNodes);
    var p = 0, s = 0, i;
    while (p < a.length && p < b.length && a[p].isEqualNode(b[p])) p++;
    while (s < a.length - p && s < b.length - p &&
           a[a.length - 1 - s].isEqualNode(b[b.length - 1 - s])) s++;
    var before = s > 0 ? a[a.length - s] : null;
    var olds = a.slice(p, a.length - s), news = b.slice(p, b.length - s);
    var n = Math.min(olds.length, news.length);
    for (i = 0; i < n; i++) {
      var o = olds[i], w = news[i];
      if (o.nodeType === 1 && w.nodeType === 1 && o.nodeName === w.nodeName)
        morph(o, w);
      else if (o.nodeType === w.nodeType && (o.nodeType === 3 || o.nodeType === 8))
        o.nodeValue = w.nodeValue;
      else
        live.replaceChild(document.importNode(w, true), o);
    }
    for (i = n; i < olds.length; i++) live.removeChild(olds[i]);
    for (i = n; i < news.length; i++) live.insertBefore(document.importNode(news[i], true), before);
  };
  attributes(document.documentElement, next.documentElement);
  morph(document.head, next.head);
  morph(document.body, next.body);
  if (top) window.scrollTo(0, 0);
  if (anchor) {
    var e = document.getElementById(anchor);
    if (e) e.scrollIntoView();
  }
  return true;
}))JS";

QString JsString(const QString &text)
{
    // JSON is JavaScript; the two line separators are escaped for older parsers.
    QString json =
        QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    json.replace(QChar(0x2028), u"\\u2028"_s);
    json.replace(QChar(0x2029), u"\\u2029"_s);
    return json + u"[0]"_s;
}

} // namespace

QString PageUpdateScript(const QByteArray &page, const QString &anchor, bool top)
{
    QByteArrayView bytes(page);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    return QString::fromUtf8(kPageUpdate) + u'(' + JsString(QString::fromUtf8(bytes)) + u',' +
           (top ? u"true"_s : u"false"_s) + u',' + JsString(anchor) + u')';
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

static std::function<QByteArray(const QString &, const QString &)> g_dictResources;

void SetDictResourceProvider(std::function<QByteArray(const QString &, const QString &)> p)
{
    g_dictResources = std::move(p);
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
    if (query.hasQueryItem(u"dictres"_s)) {
        const QString name = query.queryItemValue(u"name"_s, QUrl::FullyDecoded);
        const QByteArray data =
            g_dictResources
                ? g_dictResources(query.queryItemValue(u"dictres"_s, QUrl::FullyDecoded), name)
                : QByteArray();
        if (data.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(data);
        // Only images are shown from here; anything else is plain bytes.
        const QByteArray mime = MimeFor(name);
        job->reply(mime.startsWith("image/") ? mime : QByteArray("application/octet-stream"),
                   buffer);
        return;
    }
    const QString canonical = ResolvePath(url.path(QUrl::FullyDecoded));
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

void TSchemeHandler::AddUserFolder(const QString &folder, bool overlay)
{
    const QString canonical = CanonicalFolder(folder);
    if (canonical == FFolder)
        return;
    (overlay ? FOverlays : FExtra).append(canonical);
}

QString TSchemeHandler::ResolvePath(const QString &urlPath) const
{
    return ResolveSchemePath(FFolder, FOverlays, FExtra, urlPath);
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
static QWebEngineProfile *g_scriptProfile = nullptr;
static TSchemeHandler *g_handler = nullptr;

namespace {
// No storage name: an in-memory profile that leaves nothing on disk.
QWebEngineProfile *MakeProfile(TSchemeHandler *handler)
{
    auto *profile = new QWebEngineProfile();
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->installUrlSchemeHandler(SchemeName, handler);
    profile->installUrlSchemeHandler(PageSchemeName, handler);
    return profile;
}
} // namespace

QWebEngineProfile *SharedProfile(const QString &programFolder)
{
    if (!g_profile) {
        g_handler = new TSchemeHandler(programFolder, nullptr);
        g_profile = MakeProfile(g_handler);
        g_handler->setParent(g_profile);
    }
    return g_profile;
}

QWebEngineProfile *ScriptProfile(const QString &programFolder)
{
    // One renderer serves every view of a profile (the renderer limit), and
    // none is ever shared between profiles.
    if (!g_scriptProfile) {
        SharedProfile(programFolder); // makes the one scheme handler
        g_scriptProfile = MakeProfile(g_handler);
    }
    return g_scriptProfile;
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
    FPage = new TWebPage(
        kind == TKind::Tools ? ScriptProfile(programFolder) : SharedProfile(programFolder), this);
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
                const QUrl url = info.url().adjusted(QUrl::RemoveFragment);
                const bool started = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
                // Any other document coming in ends the result page shown.
                if (started && (FActive.isEmpty() || url != FActive))
                    FResultDoc = false;
                if (FActive.isEmpty())
                    return;
                if (started) {
                    if (url != FActive) // another navigation took over
                        LoadEnded();
                } else if (url == FActive) {
                    LoadEnded(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
                }
            });
    connect(FPage, &QWebEnginePage::renderProcessTerminated, this, [this] {
        FQueued.clear();
        FResultDoc = false;
        ++FDocument;
        FUpdating = false;
        const bool want = std::exchange(FWantUpdate, false);
        LoadEnded();
        if (want) // the newest page comes whole, in a new renderer
            LoadWhole(FWantPage, FWantAnchor);
    });
    FWatchdog = new QTimer(this);
    FWatchdog->setSingleShot(true);
    FWatchdog->setInterval(15000);
    connect(FWatchdog, &QTimer::timeout, this, [this] {
        if (FUpdating)
            InPlaceDone(FDocument, false);
        else
            LoadEnded();
    });
    FCollect = new QTimer(this);
    FCollect->setSingleShot(true);
    FCollect->setInterval(CollectAfterMs);
    connect(FCollect, &QTimer::timeout, this, [this] {
        if (FUpdating || FWantUpdate || !FResultDoc)
            return;
        const QPointer<TWebView> self(this);
        FPage->runJavaScript(
            u"typeof gc === 'function' && (gc({type: 'major', execution: 'async'}), true)"_s,
            QWebEngineScript::ApplicationWorld, [self](const QVariant &done) {
                if (self && done.toBool()) {
                    ++self->FCollections;
                    self->FUncollected = 0;
                }
            });
    });
    FFrame = new QTimer(this);
    FFrame->setSingleShot(true);
    connect(FFrame, &QTimer::timeout, this, [this] {
        if (FWantUpdate && !FUpdating)
            ApplyInPlace();
    });
    FHold = new QTimer(this);
    FHold->setSingleShot(true);
    FHold->setInterval(HoldEmptyMs);
    connect(FHold, &QTimer::timeout, this, [this] {
        const QByteArray page = std::exchange(FHeldPage, QByteArray()); // LoadHtml clears it
        LoadHtml(page, QString());
    });
}

void TWebView::StartLoad(const QUrl &url, const QByteArray *resultPage)
{
    FHasDocument = true;
    FHold->stop();
    FHeldPage.clear();
    // A whole load replaces the document: updates meant for it are void.
    ++FDocument;
    FResultDoc = false;
    FUpdating = false;
    FWantUpdate = false;
    FWantTop = false;
    FPending = url.adjusted(QUrl::RemoveFragment);
    FPendingIsResult = resultPage != nullptr;
    FPendingPage = resultPage ? *resultPage : QByteArray();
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

void TWebView::LoadEnded(bool succeeded)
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
    // The newest load has ended: a result page that came in whole can take
    // the next pages in place.
    FResultDoc = succeeded && FPendingIsResult;
    FResultPage = FResultDoc ? FPendingPage : QByteArray();
    FPendingPage.clear();
}

void TWebView::Navigate(const QString &address)
{
    if (address.startsWith(u"about:"_s))
        StartLoad(QUrl(address));
    else
        StartLoad(FileUrl(address));
}

void TWebView::LoadWhole(const QByteArray &page, const QString &anchor)
{
    TSchemeHandler *handler = SharedSchemeHandler();
    if (!handler)
        return;
    QUrl url = handler->PutPage(FKey, page);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    ++FWholeLoads;
    StartLoad(url, &page);
}

void TWebView::LoadHtml(const QByteArray &page, const QString &anchor)
{
    FHold->stop();
    FHeldPage.clear();
    const bool top = std::exchange(FNewAnswer, false);
    if (!FResultDoc || !FActive.isEmpty()) {
        LoadWhole(page, anchor);
        return;
    }
    // The same page again changes nothing on screen.
    if (!FUpdating && !FWantUpdate && !top && anchor.isEmpty() && page == FResultPage)
        return;
    // Pages asked for while an update is under way: only the newest goes in.
    FWantPage = page;
    FWantAnchor = anchor;
    FWantTop = FWantTop || top;
    FWantUpdate = true;
    if (!FUpdating)
        ApplySoon();
}

void TWebView::ApplySoon()
{
    if (FFrame->isActive())
        return; // the newest page goes in at the frame's turn
    const qint64 since = FSinceApply.isValid() ? FSinceApply.elapsed() : FFrameMs;
    if (since >= FFrameMs)
        ApplyInPlace();
    else
        FFrame->start(int(FFrameMs - since));
}

void TWebView::LoadEmptyHtml(const QByteArray &page)
{
    if (!FHasDocument) {
        LoadHtml(page, QString());
        return;
    }
    // The answer shown stays until the next one replaces it, or the hold ends.
    FNewAnswer = true;
    FHeldPage = page;
    FHold->start();
}

void TWebView::ApplyInPlace()
{
    FFrame->stop();
    FSinceApply.start();
    FWantUpdate = false;
    FUpdating = true;
    const bool top = std::exchange(FWantTop, false);
    const QByteArray page = FWantPage;
    const QString script = PageUpdateScript(page, FWantAnchor, top);
    FResultPage = page;
    const quint64 document = FDocument;
    const QPointer<TWebView> self(this);
    FWatchdog->start();
    FPage->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                         [self, document](const QVariant &applied) {
                             if (self)
                                 self->InPlaceDone(document, applied.toBool());
                         });
}

void TWebView::InPlaceDone(quint64 document, bool applied)
{
    if (document != FDocument || !FUpdating)
        return; // a whole load took over meanwhile
    FUpdating = false;
    FWatchdog->stop();
    if (!applied) {
        // Another head, or the document went away: the newest page comes whole.
        const QByteArray page = FWantUpdate ? FWantPage : FResultPage;
        const QString anchor = FWantUpdate ? FWantAnchor : QString();
        LoadWhole(page, anchor);
        return;
    }
    ++FInPlaceUpdates;
    // Again: the page is still only after the last update.
    ++FUncollected;
    FCollect->start(FUncollected >= CollectEvery ? CollectSoonMs : CollectAfterMs);
    if (FWantUpdate)
        ApplySoon();
}

void TWebView::SetBeforeNavigate(TBeforeNavigate handler)
{
    FPage->BeforeNavigate = std::move(handler);
}

void TWebView::ShowFile(const QString &absolutePath)
{
    StartLoad(FileUrl(absolutePath));
}

void TWebView::ShowPage(const QString &absolutePath)
{
    QFile file(absolutePath);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowFile(absolutePath); // fails as any missing page does
        return;
    }
    FNewAnswer = true; // from the top
    LoadHtml(file.readAll(), QString());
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
