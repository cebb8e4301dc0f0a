/*
 * Sends one HTTP or HTTPS request synchronously and gathers the reply, whose body can later be
 * decoded to text. Send builds the request, runs a local event loop until the reply finishes, the
 * body limit is reached or the deadline fires, and then fills a THttpReply. The network manager is
 * created on first use and reused, and the proxy is set on it anew for each request.
 */
#include "HttpClient.h"

#include "IEParserEx.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace vx {

QString THttpReply::Text(QString *usedCharset) const
{
    return DecodeHtmlBody(Body, ContentType, usedCharset);
}

THttpClient::THttpClient() = default;

THttpClient::~THttpClient()
{
    delete FManager;
}

QNetworkAccessManager *THttpClient::manager()
{
    // System proxy configuration is switched on once, before the first manager exists.
    if (!FManager) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        FManager = new QNetworkAccessManager();
        FManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return FManager;
}

THttpReply THttpClient::Send(const QByteArray &method, const QString &url,
                             const THttpHeaders &headers, const QByteArray &body)
{
    THttpReply out;
    const QUrl address(url, QUrl::TolerantMode);
    // Invalid URLs and schemes other than http and https return a default reply without any
    // network traffic.
    if (!address.isValid() || (address.scheme() != u"http"_s && address.scheme() != u"https"_s))
        return out;

    // The system's proxy settings apply, except to this machine itself.
    const QHostAddress host(address.host());
    if (address.host() == u"localhost"_s || (!host.isNull() && host.isLoopback()))
        manager()->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    else
        manager()->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));

    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, TIEParserEx::UserAgent());
    request.setRawHeader("Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8");
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setMaximumRedirectsAllowed(10);
    if (!FollowRedirects)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
    // A non-positive TimeOut becomes 0, which leaves the transfer timeout off.
    request.setTransferTimeout(TimeOut > 0 ? TimeOut : 0);

    // The body is copied into a buffer the reply owns.
    QNetworkReply *reply = method == "GET" && body.isEmpty()
                               ? manager()->get(request)
                               : manager()->sendCustomRequest(request, method, body);

    bool overLimit = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // Only the remaining room is read, and reaching MaxBodyBytes aborts the reply. For
        // example, with a limit of 100, 90 bytes held and a 30-byte chunk, 10 bytes are read, the
        // size reaches 100 and the reply is aborted.
        const qsizetype room = MaxBodyBytes - out.Body.size();
        if (room > 0)
            out.Body += reply->read(room);
        if (out.Body.size() >= MaxBodyBytes) {
            overLimit = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        out.TimedOut = true;
        reply->abort();
    });
    if (TimeOut > 0)
        deadline.start(TimeOut);
    // A reply that has already finished would leave the loop waiting for a signal that will not
    // come again.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    // Data still unread when the loop ends is taken as well, within the same limit.
    if (!overLimit && reply->isOpen()) {
        const qsizetype room = MaxBodyBytes - out.Body.size();
        if (room > 0)
            out.Body += reply->read(room);
    }
    out.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.ContentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QNetworkReply::NetworkError error = reply->error();
    reply->deleteLater();

    if (error == QNetworkReply::TimeoutError)
        out.TimedOut = true;
    // A timeout discards the partial body, but a reply cut at the size limit keeps its truncated
    // body.
    if (out.TimedOut && !overLimit) {
        out.Body.clear();
        return out;
    }
    // A failed connection gives status 0 and an empty body, so it counts as not received.
    out.Received = out.Status != 0 || !out.Body.isEmpty();
    return out;
}

} // namespace vx
