#pragma once
// A loopback HTTP service for tests: serves recorded pages and records every
// request. Replies come from routes added in code (or on the command line of
// the fakeservice program) and, failing those, from files under a fixture
// folder keyed by the request path. A route can delay its reply, hang (never
// answer), or cut the connection after part of the body.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace vx::test {

struct TFakeReply
{
    int status = 200;
    QByteArray contentType = "text/html";
    QByteArray body;
    QString file;         // served instead of body when set (relative to the root)
    int delayMs = 0;      // wait before answering
    bool hang = false;    // read the request, answer nothing, keep the connection
    int cutAfter = -1;    // close after this many body bytes (>= 0)
    QByteArray location;  // sent as a Location header (redirects)
    QByteArray setCookie; // sent as a Set-Cookie header
};

struct TFakeRequest
{
    QByteArray method;
    QString path;  // as sent, still percent-encoded
    QString query; // after "?", as sent; empty when none
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased
    QByteArray header(const QByteArray &name) const;
    QString target() const { return query.isEmpty() ? path : path + QLatin1Char('?') + query; }
};

class TFakeService : public QObject
{
    Q_OBJECT
public:
    explicit TFakeService(QObject *parent = nullptr);
    ~TFakeService() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool Listen(quint16 port = 0);
    quint16 Port() const;
    // "http://127.0.0.1:<port>"
    QString BaseUrl() const;

    // Files under this folder answer requests whose path names them.
    void SetRoot(const QString &folder) { FRoot = folder; }
    QString Root() const { return FRoot; }

    // A route for a path ("*" for any path); with querySubstring it matches only requests whose
    // query contains that text, with bodySubstring only those whose body does (form POSTs).
    // Later routes are tried first.
    // With headerMatch "name:text" only those with that header holding that text.
    void AddRoute(const QString &path, const TFakeReply &reply,
                  const QString &querySubstring = QString(),
                  const QByteArray &bodySubstring = QByteArray(),
                  const QByteArray &headerMatch = QByteArray());
    void ClearRoutes();
    // Computes the reply from the request (a service that signs or echoes);
    // it answers before any route. Nothing: the routes decide.
    using TResponder = std::function<std::optional<TFakeReply>(const TFakeRequest &)>;
    void SetResponder(TResponder responder) { FResponder = std::move(responder); }
    // Parses "PATH[?QUERY] FILE [status=N] [type=T] [delay=MS] [hang] [cut=N] [location=URL]
    // [cookie=NAME=VALUE] [body=TEXT] [header=NAME:TEXT]".
    bool AddRouteLine(const QString &line, QString *error = nullptr);

    QList<TFakeRequest> Requests() const;
    void ClearRequests();

signals:
    void RequestReceived(const QString &target);

private:
    struct Route
    {
        QString path;
        QString query;
        TFakeReply reply;
        QByteArray body;
        QByteArray header; // "name:text", empty: any
    };
    void OnNewConnection();
    void OnReadyRead(QTcpSocket *socket);
    void Answer(QTcpSocket *socket, const TFakeRequest &req);
    TFakeReply Resolve(const TFakeRequest &req) const;

    QTcpServer FServer;
    QString FRoot;
    QList<Route> FRoutes;
    TResponder FResponder;
    mutable QMutex FLock;
    QList<TFakeRequest> FRequests;
    QList<QPointer<QTcpSocket>> FHung;
};

} // namespace vx::test
