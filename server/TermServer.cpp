/*
 * Runs the term service over HTTP or TLS. Start opens a store, loads the English base forms,
 * probes the port, and then starts the serving threads. Each thread has its own port-sharing
 * listener, store connection and TTermHttp, bound to a TGuardedServer that limits connections. A
 * request goes from handleRequest to Serve, which looks up the user's hash. A remembered login is
 * answered at once; otherwise the slow check runs on VerifyPool after any per-address delay, and
 * Finish replies on the thread's event loop. Use counts gather in TTermShared and are flushed
 * every two seconds by the main store. Stop must run its steps in order: stop accepting, wait for
 * the pool, drain, then quit.
 */
#include "TermServer.h"

#include "PasswordDigest.h"
#include "uLookupKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMutexLocker>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vornterm {

namespace {

QMutex gLogMutex;

constexpr int kFlushIntervalMs = 2000;

// Any status other than 200 or 404 is labelled Internal Server Error. The body is always sent as
// no-store HTML, and Content-Length is its byte count. The raw reply is written straight to the
// socket.
QByteArray HttpReply(int status, const QByteArray &body)
{
    const char *reason = status == 200   ? "OK"
                         : status == 404 ? "Not Found"
                                         : "Internal Server Error";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A listening socket that other threads of this process may also listen on.
int OpenListener(const QHostAddress &address, quint16 port, bool sharePort, QString *error)
{
    // The socket is built by hand so that its options can be set between socket() and bind().
    sockaddr_storage ss{};
    socklen_t len = 0;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR ip = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, &ip, sizeof ip);
        a->sin6_scope_id = address.scopeId().toUInt();
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        len = sizeof *a;
    }
    // The descriptor is later handed to a QTcpServer through setSocketDescriptor, so it is opened
    // non-blocking; close-on-exec keeps it out of child processes.
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (sharePort)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0 || ::listen(fd, 1024) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns 0 when getsockname fails. Start uses it to learn the port the kernel picked when port 0
// was asked for.
quint16 LocalPort(int fd)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0)
        return 0;
    return ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
}

// Keeps one thread's connections within bounds: a cap on how many are open,
// a time limit for each request head and one for idle connections, so that
// clients that connect and say nothing, or send their headers a byte at a
// time, cannot hold the server from others. The HTTP server takes each
// connection through nextPendingConnection, which hands it over watched.
template <class TServer> class TGuardedServer : public TServer
{
public:
    // The cap is at least 1. The sweep interval is a quarter of the shorter timeout, clamped to
    // 50..1000 ms. For example, a head limit of 10000 and an idle limit of 60000 give 2500, which
    // becomes 1000, while a 120 ms head limit gives 30, which becomes 50.
    TGuardedServer(const TServeOptions &options, int cap, QObject *parent)
        : TServer(parent), FCap(std::max(1, cap)), FHeaderMs(options.HeaderTimeoutMs),
          FIdleMs(options.IdleTimeoutMs)
    {
        auto *sweep = new QTimer(this);
        sweep->setInterval(std::clamp(std::min(FHeaderMs, FIdleMs) / 4, 50, 1000));
        QObject::connect(sweep, &QTimer::timeout, this, [this] { Sweep(); });
        sweep->start();
    }

    // Loops so that a refused socket is dropped and the next pending one is tried. It returns
    // nullptr once the queue is empty.
    QTcpSocket *nextPendingConnection() override
    {
        for (;;) {
            QTcpSocket *socket = TServer::nextPendingConnection();
            if (!socket)
                return nullptr;
            if (FConns.size() < size_t(FCap) || EvictOne())
                return Watch(socket);
            // Every open connection has a request in progress: this one must wait.
            socket->abort();
            socket->deleteLater();
        }
    }

private:
    // Held by shared_ptr so that the lambdas connected to the socket keep the record alive after
    // Forget has removed it from FConns.
    struct TConn
    {
        QPointer<QTcpSocket> Socket;
        QElapsedTimer Since;     // last traffic either way
        QElapsedTimer HeadSince; // valid while a request head is awaited or being read
        QByteArray Tail;         // last bytes seen, for a head end split across reads
        bool Busy = false;       // a whole request is in, its answer not yet out
    };

    QTcpSocket *Watch(QTcpSocket *socket)
    {
        auto c = std::make_shared<TConn>();
        c->Socket = socket;
        c->Since.start();
        c->HeadSince.start(); // the first head is due from the start
        FConns.push_back(c);
        TConn *raw = c.get();
        // Connected before the HTTP server's own handler: it sees the bytes first.
        QObject::connect(socket, &QIODevice::readyRead, this, [c] {
            c->Since.restart();
            if (!c->Socket)
                return;
            // After an answer, HeadSince is invalid and Busy is false, so the first new byte
            // starts the head timer for the next request.
            if (!c->HeadSince.isValid() && !c->Busy)
                c->HeadSince.start(); // the next request begins
            if (!c->HeadSince.isValid())
                return; // a body or the next pipelined request: nothing to time
            // peek leaves the bytes for the HTTP server to read. Tail carries the last three bytes
            // seen, so a terminator split as "\r\n\r" plus "\n" is still found.
            const QByteArray seen = c->Tail + c->Socket->peek(c->Socket->bytesAvailable());
            if (seen.contains("\r\n\r\n")) {
                c->HeadSince.invalidate();
                c->Busy = true;
                c->Tail.clear();
            } else {
                c->Tail = seen.right(3);
            }
        });
        // An answer went out: its request was read whole (perhaps before the
        // connection reached this watch); the next head starts with its first byte.
        QObject::connect(socket, &QIODevice::bytesWritten, this, [c] {
            c->Busy = false;
            c->HeadSince.invalidate();
            c->Tail.clear();
            c->Since.restart();
        });
        // Both destroyed and disconnected lead here. Erasing an entry that is already gone changes
        // nothing, so a second call does no harm.
        QObject::connect(socket, &QObject::destroyed, this, [this, raw] { Forget(raw); });
        QObject::connect(socket, &QAbstractSocket::disconnected, this,
                         [this, raw] { Forget(raw); });
        return socket;
    }

    void Forget(TConn *raw)
    {
        std::erase_if(FConns, [raw](const std::shared_ptr<TConn> &x) { return x.get() == raw; });
    }

    // A QPointer to a deleted socket is null, and an unconnected socket is left alone.
    static void Close(TConn &c)
    {
        if (c.Socket && c.Socket->state() != QAbstractSocket::UnconnectedState)
            c.Socket->abort();
    }

    // Closes the connection idle longest; false when every one is busy.
    bool EvictOne()
    {
        // Picks the non-busy connection with the longest time since its last traffic. A busy one
        // is never evicted, because its answer is still being prepared.
        std::shared_ptr<TConn> oldest;
        for (const auto &c : FConns)
            if (!c->Busy && (!oldest || c->Since.elapsed() > oldest->Since.elapsed()))
                oldest = c;
        if (!oldest)
            return false;
        Forget(oldest.get());
        Close(*oldest);
        return true;
    }

    void Sweep()
    {
        // Collected first and closed after the loop, because abort can emit disconnected, and that
        // calls Forget, which erases from FConns while it is being iterated.
        std::vector<std::shared_ptr<TConn>> expired;
        for (const auto &c : FConns) {
            if (!c->Socket) {
                expired.push_back(c);
                continue;
            }
            // A busy connection never expires here, since its login check may still be running or
            // delayed.
            if (c->Busy)
                continue;
            const bool slowHead = c->HeadSince.isValid() && c->HeadSince.elapsed() > FHeaderMs;
            if (slowHead || c->Since.elapsed() > FIdleMs)
                expired.push_back(c);
        }
        for (const auto &c : expired) {
            Forget(c.get());
            Close(*c);
        }
    }

    std::vector<std::shared_ptr<TConn>> FConns;
    const int FCap, FHeaderMs, FIdleMs;
};

} // namespace

// Lifts the soft limit to the hard one. The value is read again because a failed setrlimit is
// ignored. Returns -1 when getrlimit fails or the limit is unlimited.
long RaiseOpenFileLimit()
{
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return -1;
    if (lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
        ::getrlimit(RLIMIT_NOFILE, &lim);
    }
    return lim.rlim_cur == RLIM_INFINITY ? -1 : long(lim.rlim_cur);
}

// The whole line goes out in one fwrite under the mutex, so lines from different threads do not
// interleave, and each line is flushed at once.
void Log(const QString &line)
{
    const QByteArray text = (QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) +
                             u" vornterm: "_s + line + u'\n')
                                .toUtf8();
    QMutexLocker lock(&gLogMutex);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

// Quotes at most 80 UTF-16 units and adds "..." when the text was longer. Control characters,
// quotes and backslashes become \xNN, so a"b becomes "a\x22b".
QString LogText(const QString &s)
{
    QString out = u"\""_s;
    for (QChar c : s.left(80)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'"' || c == u'\\')
            out += u"\\x"_s + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        else
            out += c;
    }
    if (s.size() > 80)
        out += u"..."_s;
    return out + u'"';
}

bool LoadTls(const QString &certFile, const QString &keyFile, QSslConfiguration &config,
             QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QSslSocket::supportsSsl())
        return fail(u"this Qt has no TLS backend"_s);
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (chain.isEmpty())
        return fail(certFile + u": no PEM certificate"_s);
    QFile f(keyFile);
    if (!f.open(QIODevice::ReadOnly))
        return fail(keyFile + u": "_s + f.errorString());
    const QByteArray pem = f.readAll();
    QSslKey key;
    // The key types are tried in turn and the first that parses is used. No passphrase is given,
    // so an encrypted key loads as none of them.
    for (QSsl::KeyAlgorithm alg : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(pem, alg, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        return fail(keyFile + u": no unencrypted PEM private key"_s);
    config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // Clients are not asked for certificates.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return true;
}

// Counts how often each term id was returned. TakeUses swaps the whole map out under the lock, and
// GiveBackUses adds counts back, so counts added in between are summed rather than lost.
void TTermShared::CountUses(const QList<qint64> &ids)
{
    QMutexLocker lock(&FUsesMutex);
    for (qint64 id : ids)
        ++FUses[id];
}

QHash<qint64, qint64> TTermShared::TakeUses()
{
    QMutexLocker lock(&FUsesMutex);
    return std::exchange(FUses, {});
}

void TTermShared::GiveBackUses(const QHash<qint64, qint64> &uses)
{
    QMutexLocker lock(&FUsesMutex);
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        FUses[it.key()] += it.value();
}

// One request, kept while its login is checked.
struct TTermHttp::TAsk
{
    // Held by shared_ptr so it outlives the delay timer, the pool task and the queued Finish call.
    // Socket is a QPointer because the connection may close meanwhile.
    bool Search = false;
    QString Name, NameKey, Lp, Address, Q;
    int Sl = 0, Tl = 0;
    std::optional<QString> Hash;
    QPointer<QTcpSocket> Socket;
};

TTermHttp::TTermHttp(TTermShared &shared, TTermStore &store, QObject *parent)
    : QAbstractHttpServer(parent), FShared(shared), FStore(store)
{
}

bool TTermHttp::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A false return leaves the request to missingHandler, which answers 404. This covers a
    // non-GET method, an unknown do value, or an sl or tl that is not an integer.
    if (request.method() != QHttpServerRequest::Method::Get)
        return false;
    const QUrlQuery query = request.query();
    auto item = [&](QString key) { return query.queryItemValue(key, QUrl::FullyDecoded); };
    const QString action = item(u"do"_s);
    auto ask = std::make_shared<TAsk>();
    if (action == u"sys_shuyu_search"_s) {
        bool slOk = false, tlOk = false;
        ask->Search = true;
        ask->Sl = item(u"sl"_s).toInt(&slOk);
        ask->Tl = item(u"tl"_s).toInt(&tlOk);
        if (!slOk || !tlOk)
            return false;
        ask->Q = item(u"q"_s);
    } else if (action != u"sys_check_connectserver"_s) {
        return false;
    }
    ask->Name = item(u"ln"_s);
    ask->NameKey = TTermStore::NameKey(ask->Name);
    // Lower-cased so that a digest sent in upper-case hex matches the lower-case form.
    ask->Lp = item(u"lp"_s).toLower();
    ask->Address = request.remoteAddress().toString();
    ask->Socket = socket;
    Serve(ask);
    return true;
}

void TTermHttp::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Q_UNUSED(request);
    socket->write(HttpReply(404, QByteArray()));
    socket->flush();
}

void TTermHttp::Serve(const std::shared_ptr<TAsk> &ask)
{
    // A false return means the store failed. An unknown user is not a failure here; it leaves Hash
    // empty.
    if (!FStore.UserHash(ask->NameKey, ask->Hash)) {
        Log(u"store error: "_s + FStore.LastError());
        if (ask->Socket) {
            ask->Socket->write(
                HttpReply(500, ask->Search ? SearchReply({}) : CheckReply(false, u"服务器出错"_s)));
            ask->Socket->flush();
        }
        return;
    }
    // Malformed credentials skip the slow check and the delay but still go through Finish, so they
    // are logged and counted as failures.
    const bool wellFormed = !ask->NameKey.isEmpty() && vx::IsPasswordDigest(ask->Lp);
    if (wellFormed && ask->Hash && FShared.Accounts.Remembered(ask->NameKey, ask->Lp, *ask->Hash)) {
        Finish(ask, true);
        return;
    }
    if (!wellFormed) {
        Finish(ask, false);
        return;
    }
    // This runs on the serving thread, Verify runs on the pool, and the result is queued back so
    // that Finish runs on this object's thread. Stopping is checked here so that a check whose
    // delay ends during shutdown starts nothing on the pool.
    auto check = [this, ask]() {
        if (FShared.Stopping)
            return;
        FShared.VerifyPool.start([this, ask]() {
            const bool ok = FShared.Accounts.Verify(ask->Lp, ask->Hash);
            QMetaObject::invokeMethod(
                this, [this, ask, ok]() { Finish(ask, ok); }, Qt::QueuedConnection);
        });
    };
    // The delay depends only on the address, so known and unknown users from one address wait
    // alike.
    const int delay = FShared.Accounts.DelayFor(ask->Address);
    if (delay > 0)
        QTimer::singleShot(delay, this, check);
    else
        check();
}

// Only for English queries that found nothing: the folded query's base forms are tried in turn,
// and the first one that yields terms ends the loop. A store failure on any try returns false.
bool TTermHttp::SearchTerms(int sl, int tl, const QString &q, QList<TFoundTerm> &found)
{
    constexpr int kEnglish = 1033;
    if (!FStore.Search(sl, tl, q, found))
        return false;
    if (!found.isEmpty() || sl != kEnglish)
        return true;
    const QString folded = vl::FoldText(q);
    if (folded.isEmpty())
        return true;
    for (const QString &base : FShared.Forms.BaseForms(folded)) {
        if (!FStore.Search(sl, tl, base, found))
            return false;
        if (!found.isEmpty())
            break;
    }
    return true;
}

void TTermHttp::Finish(const std::shared_ptr<TAsk> &ask, bool loginOk)
{
    // Verify returns false when there is no hash, and this check keeps Remember from ever getting
    // an empty hash.
    if (loginOk && ask->Hash) {
        FShared.Accounts.Remember(ask->NameKey, ask->Lp, *ask->Hash);
    } else {
        loginOk = false;
        Log(u"login refused for user "_s + LogText(ask->Name) + u" from "_s + ask->Address +
            (ask->Hash ? u""_s : u" (no such user)"_s));
        if (FShared.Accounts.Failed(ask->Address))
            Log(u"repeated failed logins from "_s + ask->Address +
                u"; its login checks are slowed down"_s);
    }
    // The failure above is recorded even when the client has already gone.
    if (!ask->Socket || !ask->Socket->isOpen())
        return;
    int status = 200;
    QByteArray body;
    if (ask->Search) {
        QList<TFoundTerm> found;
        // A refused search still gets status 200 with an empty list. Use counts cover only the
        // terms actually returned.
        if (loginOk && !SearchTerms(ask->Sl, ask->Tl, ask->Q, found)) {
            Log(u"store error: "_s + FStore.LastError());
            status = 500;
        }
        body = SearchReply(found);
        if (!found.isEmpty()) {
            QList<qint64> ids;
            ids.reserve(found.size());
            for (const TFoundTerm &t : found)
                ids.append(t.ID);
            FShared.CountUses(ids);
        }
    } else if (loginOk) {
        qint64 count = 0;
        if (FStore.TermCount(count)) {
            body = CheckReply(true,
                              u"连接成功！术语库共有 "_s + QString::number(count) + u" 条术语。"_s);
        } else {
            Log(u"store error: "_s + FStore.LastError());
            status = 500;
            body = CheckReply(false, u"服务器出错"_s);
        }
    } else {
        body = CheckReply(false, u"用户名或密码错误"_s);
    }
    ask->Socket->write(HttpReply(status, body));
    ask->Socket->flush();
}

// One serving thread: its own store connection, TCP server and HTTP server.
class TServeThread : public QThread
{
public:
    TServeThread(TTermShared &shared, int fd, const TServeOptions &options, int cap)
        : FShared(shared), FFd(fd), FOptions(options), FCap(cap)
    {
    }

    // Waits until the thread serves; false with the reason when it cannot.
    bool WaitReady(QString *error)
    {
        // Blocks until run() sets the promise, which happens exactly once on every path through
        // it.
        const QString why = FReady.get_future().get();
        if (why.isEmpty())
            return true;
        if (error)
            *error = why;
        return false;
    }

    void StopAccepting()
    {
        // The close runs on the serving thread, which owns FTcp, and the caller blocks until it is
        // done. A blocking queued call like this must not come from that thread itself.
        if (FHttp)
            QMetaObject::invokeMethod(
                FHttp, [this]() { FTcp->close(); }, Qt::BlockingQueuedConnection);
    }

    // Runs what is queued for this thread (replies of finished login checks).
    void Drain()
    {
        // The empty functor is queued behind any pending Finish calls, so when this returns they
        // have all run.
        if (FHttp)
            QMetaObject::invokeMethod(
                FHttp, []() {}, Qt::BlockingQueuedConnection);
    }

protected:
    void run() override
    {
        TTermStore store(FShared.Location);
        // The descriptor belongs to nobody else, so each failure path closes it.
        if (!store.Open()) {
            ::close(FFd);
            FReady.set_value(store.LastError());
            return;
        }
        TTermHttp http(FShared, store);
        QTcpServer *tcp = nullptr;
        if (FOptions.Tls) {
            // The server is parented to http and is deleted with it when run() returns.
            auto *ssl = new TGuardedServer<QSslServer>(FOptions, FCap, &http);
            ssl->setSslConfiguration(FOptions.TlsConfig);
            tcp = ssl;
        } else {
            tcp = new TGuardedServer<QTcpServer>(FOptions, FCap, &http);
        }
        if (!tcp->setSocketDescriptor(FFd)) {
            ::close(FFd);
            FReady.set_value(u"cannot listen: "_s + tcp->errorString());
            return;
        }
        http.bind(tcp);
        FTcp = tcp;
        // These are set only once setup has succeeded. Until then, StopAccepting and Drain do
        // nothing.
        FHttp = &http;
        FReady.set_value(QString());
        exec();
        // Login checks still running deliver to http: let them end first.
        FShared.VerifyPool.waitForDone();
        // Cleared because http is destroyed when run() returns, and a later StopAccepting or Drain
        // must not reach it.
        FHttp = nullptr;
    }

private:
    TTermShared &FShared;
    int FFd;
    TServeOptions FOptions;
    int FCap; // this thread's share of the connection limit
    std::promise<QString> FReady;
    TTermHttp *FHttp = nullptr;
    QTcpServer *FTcp = nullptr;
};

TTermServer::TTermServer(const TStoreLocation &location, QObject *parent)
    : QObject(parent), FShared(location)
{
}

TTermServer::~TTermServer()
{
    Stop();
}

bool TTermServer::Start(const TServeOptions &options, QString *error)
{
    // This main-thread store is used only to flush use counts.
    FStore = std::make_unique<TTermStore>(FShared.Location);
    if (!FStore->Open()) {
        *error = FStore->LastError();
        return false;
    }
    if (FShared.Forms.Load(options.WordFormFolders))
        Log(u"English base forms: "_s + QString::number(FShared.Forms.ExceptionCount()) +
            u" irregular forms from the WordNet lists"_s);
    else
        Log(u"no WordNet exception lists in "_s + options.WordFormFolders.join(u", "_s) +
            u"; English base forms by the regular rules only"_s);
    const QString where = options.Address.toString() + u':' + QString::number(options.Port);
    // A probe without port sharing fails when anyone else listens there, even
    // another server that shares its own port.
    QString why;
    const int probe = OpenListener(options.Address, options.Port, false, &why);
    if (probe < 0) {
        *error = u"cannot listen on "_s + where + u": "_s + why;
        return false;
    }
    // With port 0, the kernel-chosen port of the probe is reused by every thread.
    FPort = options.Port ? options.Port : LocalPort(probe);
    ::close(probe);
    // An explicit thread count is capped at 64; otherwise the ideal thread count is used, and at
    // least 1.
    const int threads = options.Threads > 0 ? std::min(options.Threads, 64)
                                            : std::max(1, QThread::idealThreadCount());
    for (int i = 0; i < threads; ++i) {
        const int fd = OpenListener(options.Address, FPort, true, &why);
        if (fd < 0) {
            *error = u"cannot listen on "_s + where + u": "_s + why;
            Stop();
            return false;
        }
        // The kernel spreads connections evenly over the threads' listeners.
        const int cap = (std::max(1, options.MaxConnections) + threads - 1) / threads;
        auto thread = std::make_unique<TServeThread>(FShared, fd, options, cap);
        thread->start();
        // The threads start one at a time. A thread that failed is still stored, so Stop waits for
        // it to end.
        const bool ready = thread->WaitReady(error);
        FThreads.push_back(std::move(thread));
        if (!ready) {
            Stop();
            return false;
        }
    }
    FFlushTimer = new QTimer(this);
    connect(FFlushTimer, &QTimer::timeout, this, &TTermServer::FlushUses);
    FFlushTimer->start(kFlushIntervalMs);
    return true;
}

void TTermServer::FlushUses()
{
    if (!FStore)
        return;
    const QHash<qint64, qint64> uses = FShared.TakeUses();
    // The counts were taken out before the write, so on failure they are added back together with
    // any counted since. The reconnect readies the store for the next tick.
    if (!FStore->AddUses(uses)) {
        // Kept for the next round: a busy store loses no counts.
        FShared.GiveBackUses(uses);
        Log(u"use counts not written yet: "_s + FStore->LastError());
        FStore->Reconnect();
    }
}

void TTermServer::Stop()
{
    // Runs once; the destructor calls it again.
    if (FStopped)
        return;
    FStopped = true;
    if (FFlushTimer)
        FFlushTimer->stop();
    // Set before accepting stops, so delay timers that fire later start no new checks.
    FShared.Stopping = true;
    for (auto &t : FThreads)
        if (t->isRunning())
            t->StopAccepting();
    // Waits for running checks. Their queued Finish calls are then run by Drain before each thread
    // quits.
    FShared.VerifyPool.waitForDone();
    for (auto &t : FThreads) {
        if (t->isRunning())
            t->Drain();
        t->quit();
        t->wait();
    }
    FThreads.clear();
    // The final flush comes after every thread has ended, so the last counts are written too.
    FlushUses();
    FStore.reset();
}

} // namespace vornterm
