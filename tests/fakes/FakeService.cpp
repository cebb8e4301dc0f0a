/*
 * A loopback HTTP/1.1 fake server for tests: each accepted socket gathers bytes in a dynamic
 * property until the header and the Content-Length body have arrived, then the request is parsed,
 * recorded under FLock, signalled and answered once. Resolve picks the reply: the responder
 * callback first, then the routes with the newest checked first, then a static file under FRoot,
 * else a 404. Answer writes one response with Connection: close, which may be delayed, cut short,
 * or never sent for a hanging route. Any bytes that arrive after a request has been answered are
 * read and thrown away.
 */
#include "FakeService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace vx::test {

namespace {

// Requests larger than this are not ours; the connection is dropped.
constexpr qsizetype kMaxRequestBytes = 1024 * 1024;

// Chooses the type from the suffix, ignoring case: "a.JSON" gives JSON. Any unknown suffix falls
// back to HTML.
QByteArray typeForFile(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == u"json"_s)
        return "application/json; charset=utf-8";
    if (suffix == u"txt"_s)
        return "text/plain";
    if (suffix == u"xml"_s)
        return "text/xml";
    return "text/html";
}

// Any status not listed gets the generic phrase "Status".
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// Stored names are lowercased when the request is parsed, so lowercasing the name here makes the
// lookup case-insensitive. The first match wins, and a missing header gives an empty array.
QByteArray TFakeRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first == name.toLower())
            return h.second;
    }
    return {};
}

TFakeService::TFakeService(QObject *parent) : QObject(parent)
{
    connect(&FServer, &QTcpServer::newConnection, this, &TFakeService::OnNewConnection);
}

// Hanging sockets are never answered, so they are aborted here; the QPointer skips sockets that
// are already deleted.
TFakeService::~TFakeService()
{
    for (const QPointer<QTcpSocket> &s : std::as_const(FHung)) {
        if (s)
            s->abort();
    }
}

// Binds to loopback only; with port 0, QTcpServer picks a free port, which Port() then reports.
bool TFakeService::Listen(quint16 port)
{
    return FServer.listen(QHostAddress::LocalHost, port);
}

quint16 TFakeService::Port() const
{
    return FServer.serverPort();
}

QString TFakeService::BaseUrl() const
{
    return u"http://127.0.0.1:"_s + QString::number(Port());
}

void TFakeService::AddRoute(const QString &path, const TFakeReply &reply,
                            const QString &querySubstring, const QByteArray &bodySubstring,
                            const QByteArray &headerMatch)
{
    // Prepended, so a later route takes precedence over an earlier one with the same match. The
    // header condition is lowercased because Resolve compares it against a lowercased value.
    FRoutes.prepend(Route{path, querySubstring, reply, bodySubstring, headerMatch.toLower()});
}

void TFakeService::ClearRoutes()
{
    // Also drops the responder, so only static files are served afterwards.
    FRoutes.clear();
    FResponder = nullptr;
}

// Parses "path[?query] file|- [options]" split on spaces, so no option can contain a space. A "-"
// means no file. Note that body= and header= set conditions on the request, not on the reply. For
// example, "/wl/tok/texttranslate parlon/bing.xml cookie=wl=1" serves the XML file as text/xml
// with Set-Cookie: wl=1.
bool TFakeService::AddRouteLine(const QString &line, QString *error)
{
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        if (error)
            *error = u"route needs a path and a file: "_s + line;
        return false;
    }
    QString path = parts.at(0);
    QString query;
    const qsizetype q = path.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        query = path.mid(q + 1);
        path = path.left(q);
    }
    TFakeReply reply;
    QByteArray body;
    QByteArray header;
    if (parts.at(1) != u"-"_s) {
        reply.file = parts.at(1);
        reply.contentType = typeForFile(reply.file);
    }
    for (qsizetype i = 2; i < parts.size(); ++i) {
        const QString &opt = parts.at(i);
        bool ok = true;
        if (opt == u"hang"_s)
            reply.hang = true;
        else if (opt.startsWith(u"status="_s))
            reply.status = opt.mid(7).toInt(&ok);
        else if (opt.startsWith(u"delay="_s))
            reply.delayMs = opt.mid(6).toInt(&ok);
        else if (opt.startsWith(u"cut="_s))
            reply.cutAfter = opt.mid(4).toInt(&ok);
        else if (opt.startsWith(u"location="_s))
            reply.location = opt.mid(9).toUtf8();
        else if (opt.startsWith(u"cookie="_s))
            reply.setCookie = opt.mid(7).toUtf8();
        else if (opt.startsWith(u"type="_s))
            reply.contentType = opt.mid(5).toUtf8();
        else if (opt.startsWith(u"body="_s))
            body = opt.mid(5).toUtf8();
        else if (opt.startsWith(u"header="_s) && opt.contains(u':'))
            header = opt.mid(7).toUtf8();
        else
            ok = false;
        // An unknown option, or a number that does not parse, rejects the whole line and adds no
        // route.
        if (!ok) {
            if (error)
                *error = u"bad route option: "_s + opt;
            return false;
        }
    }
    AddRoute(path, reply, query, body, header);
    return true;
}

QList<TFakeRequest> TFakeService::Requests() const
{
    // Returns a copy taken under FLock.
    QMutexLocker lock(&FLock);
    return FRequests;
}

void TFakeService::ClearRequests()
{
    QMutexLocker lock(&FLock);
    FRequests.clear();
}

void TFakeService::OnNewConnection()
{
    // Drains every pending connection, not just one.
    while (QTcpSocket *s = FServer.nextPendingConnection()) {
        // Disables Nagle's delay so that small responses go out at once.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        s->setProperty("vx_buffer", QByteArray());
        connect(s, &QTcpSocket::readyRead, this, [this, s] { OnReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}

void TFakeService::OnReadyRead(QTcpSocket *socket)
{
    // Once a socket has been answered, any further bytes are discarded.
    if (socket->property("vx_done").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buf = socket->property("vx_buffer").toByteArray() + socket->readAll();
    // Anything over 1 MiB, whether header or body, aborts the connection.
    if (buf.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    // Until the blank line arrives, the partial bytes are stored and parsing waits for more.
    const qsizetype headEnd = buf.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        socket->setProperty("vx_buffer", buf);
        return;
    }
    // Splitting on '\n' and trimming each line also removes the '\r'.
    const QList<QByteArray> lines = buf.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // "content-length:" is 15 characters long; a value that does not parse becomes 0.
        if (line.toLower().startsWith("content-length:"))
            contentLength = line.mid(15).trimmed().toLongLong();
    }
    if (contentLength < 0 || contentLength > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    // With headEnd at 100 and a Content-Length of 20, at least 124 bytes are needed before the
    // request is handled.
    if (buf.size() < headEnd + 4 + contentLength) {
        socket->setProperty("vx_buffer", buf);
        return;
    }
    // Marked as done before answering, so bytes that arrive during a delayed reply are dropped.
    socket->setProperty("vx_done", true);
    socket->setProperty("vx_buffer", QByteArray());

    TFakeRequest req;
    req.method = first.value(0);
    const QString target = QString::fromLatin1(first.value(1));
    const qsizetype q = target.indexOf(QLatin1Char('?'));
    req.path = q >= 0 ? target.left(q) : target;
    req.query = q >= 0 ? target.mid(q + 1) : QString();
    req.body = buf.mid(headEnd + 4, contentLength);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Names are lowercased here, which header() relies on.
        if (colon > 0)
            req.headers.append(
                {line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    {
        QMutexLocker lock(&FLock);
        FRequests.append(req);
    }
    // The request is recorded and signalled before it is answered, so observers see it even if the
    // reply hangs.
    emit RequestReceived(req.target());
    Answer(socket, req);
}

TFakeReply TFakeService::Resolve(const TFakeRequest &req) const
{
    if (FResponder)
        if (std::optional<TFakeReply> reply = FResponder(req))
            return *reply;
    for (const Route &r : FRoutes) {
        // A route matches when its path is equal or is "*", and when every condition it sets
        // holds. A header condition "name:text" is matched against the lowercased value of that
        // header.
        if ((r.path == req.path || r.path == u"*"_s) &&
            (r.query.isEmpty() || req.query.contains(r.query)) &&
            (r.body.isEmpty() || req.body.contains(r.body)) &&
            (r.header.isEmpty() || req.header(r.header.left(r.header.indexOf(':')))
                                       .toLower()
                                       .contains(r.header.mid(r.header.indexOf(':') + 1))))
            return r.reply;
    }
    TFakeReply reply;
    // Fallback to static files: the path is percent-decoded, and any "." or ".." segment, any
    // backslash, or an empty root leads to a 404.
    const QString decoded = QUrl::fromPercentEncoding(req.path.toLatin1());
    const QStringList parts = decoded.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool safe = !FRoot.isEmpty();
    for (const QString &p : parts) {
        if (p == u".."_s || p == u"."_s || p.contains(QLatin1Char('\\')))
            safe = false;
    }
    if (safe) {
        QString file = QDir(FRoot).filePath(parts.join(QLatin1Char('/')));
        // A directory is served through its index.html.
        if (QFileInfo(file).isDir())
            file = QDir(file).filePath(u"index.html"_s);
        if (QFileInfo(file).isFile()) {
            reply.file = QFileInfo(file).absoluteFilePath(); // a relative root is not joined twice
            reply.contentType = typeForFile(file);
            return reply;
        }
    }
    reply.status = 404;
    reply.body = "<html><body>not found</body></html>";
    return reply;
}

void TFakeService::Answer(QTcpSocket *socket, const TFakeRequest &req)
{
    const TFakeReply reply = Resolve(req);
    // No reply is sent; the socket stays open until the service is destroyed.
    if (reply.hang) {
        FHung.append(socket);
        return;
    }
    QByteArray body = reply.body;
    // The file is read when the request is answered, relative to FRoot unless absolute. If it
    // cannot be opened, the route's own body, usually empty, is sent instead.
    if (!reply.file.isEmpty()) {
        const QString path =
            QFileInfo(reply.file).isAbsolute() ? reply.file : QDir(FRoot).filePath(reply.file);
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            body = f.readAll();
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonFor(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    if (!reply.location.isEmpty())
        head += "Location: " + reply.location + "\r\n";
    if (!reply.setCookie.isEmpty())
        head += "Set-Cookie: " + reply.setCookie + "\r\n";
    // Content-Length always gives the full body size, so a cut reply looks truncated to the
    // client.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";

    // The send may run after a delay, when the socket could already be gone.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, head, body, cut = reply.cutAfter] {
        if (!guard)
            return;
        guard->write(head);
        // A non-negative cut sends only that many body bytes and then aborts the connection.
        if (cut >= 0) {
            guard->write(body.left(cut));
            guard->flush();
            guard->abort();
            return;
        }
        guard->write(body);
        guard->disconnectFromHost();
    };
    // The timer uses the socket as its context, so a delayed send is dropped if the socket is
    // destroyed first.
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, socket, send);
    else
        send();
}

} // namespace vx::test
