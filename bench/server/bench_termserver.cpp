// Term searches per second and their latency with many concurrent loopback
// clients, on a store of a million terms, SQLite and PostgreSQL side by side.
//   bench_termserver [--terms N] [--clients C] [--seconds S] [--data DIR]
//                    [--new-connection] [--rate R] [--only sqlite|pg]
// Each client sends the term search exactly as the shared-dictionary client
// shapes it (half English, half Chinese queries for existing terms, every
// reply checked), over one kept-alive connection, or a new connection per
// search with --new-connection (as the worker processes do). Without --rate
// every client sends its next search as soon as the last one is answered (the
// most the server can do); with --rate R the clients together send R searches
// a second on a fixed schedule, and latency is what a member sees at that load.
#include "PasswordDigest.h"
#include "TempPostgres.h"
#include "TextRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString kVornterm = QStringLiteral(VORNTERM_PATH);
const QString kPassword = u"bench password"_s;

struct TOptions
{
    int Terms = 1000000;
    int Clients = 32;
    int Seconds = 10;
    QString Data;
    bool NewConnection = false;
    int Rate = 0;
    QString Only;
};

struct TResult
{
    QString Store;
    double ImportSeconds = -1; // -1: store reused
    qint64 Searches = 0, Errors = 0;
    double Seconds = 0;
    double P50 = 0, P99 = 0, Max = 0; // milliseconds
};

// Writes the input, then closes stdin so a program reading to end of file stops waiting, and waits
// with no time limit. The result is the exit code, or -1 when the program crashed; standard error
// is returned on request.
int RunVornterm(const QStringList &args, const QByteArray &input = {}, QString *err = nullptr)
{
    QProcess p;
    p.start(kVornterm, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// N terms: English "w<k>" (two Chinese terms each) and Chinese "术语<i>".
QString MakeCsv(const QString &dir, int n)
{
    // The file is named by its term count and reused when present, so a later run with the same
    // --terms skips generation.
    const QString path = dir + u"/terms-"_s + QString::number(n) + u".csv"_s;
    if (QFile::exists(path))
        return path;
    static const char *trades[] = {"IT",        "finance",   "law",    "medicine",
                                   "mechanics", "chemistry", "retail", "geography"};
    // Rows go to a .part file renamed only once complete, so an interrupted run never leaves a
    // partial file under the reused name.
    QFile f(path + u".part"_s);
    f.open(QIODevice::WriteOnly);
    QByteArray chunk;
    for (int i = 0; i < n; ++i) {
        // Row i pairs w<i/2> with 术语<i>, so rows 0 and 1 both carry w0 and every English term has
        // two Chinese ones; row 5, for instance, is w2,术语5,n.,chemistry. Output is flushed in
        // chunks above 1 MiB.
        chunk += "w" + QByteArray::number(i / 2) + ",术语" + QByteArray::number(i) + ",n.," +
                 trades[i % 8] + '\n';
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    f.close();
    QFile::rename(f.fileName(), path);
    return path;
}

bool PrepareStore(const QString &store, const QString &csv, double &importSeconds)
{
    // Only the import is timed; the search user is added afterwards with its password on stdin.
    // The store is either a database file or the temporary PostgreSQL server's URL, both passed as
    // --db.
    QElapsedTimer t;
    t.start();
    QString err;
    if (RunVornterm(
            {u"import"_s, csv, u"--lang1"_s, u"1033"_s, u"--lang2"_s, u"2052"_s, u"--db"_s, store},
            {}, &err) != 0) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(err));
        return false;
    }
    importSeconds = double(t.elapsed()) / 1000.0;
    RunVornterm({u"user"_s, u"add"_s, u"bench"_s, u"--password-stdin"_s, u"--db"_s, store},
                kPassword.toUtf8() + '\n');
    return true;
}

// Nagle's algorithm is turned off so each small request leaves at once; the result is the socket
// or -1.
int Connect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request and its whole reply; false on any transport or HTTP failure or
// a reply without terms.
bool Exchange(int fd, const QByteArray &request)
{
    // A short send counts as failure; MSG_NOSIGNAL keeps a peer that has closed from raising
    // SIGPIPE.
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return false;
    QByteArray in;
    char buf[8192];
    qsizetype headerEnd = -1, length = -1;
    // Reads until the blank line ending the headers, takes the length from a Content-Length header
    // spelled exactly so and lying within the headers, then reads until the body is in: headers
    // ending at 100 with length 50 need 154 bytes.
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        in.append(buf, n);
        if (headerEnd < 0) {
            headerEnd = in.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                continue;
            const qsizetype cl = in.indexOf("Content-Length: ");
            if (cl < 0 || cl > headerEnd)
                return false;
            length = in.mid(cl + 16, in.indexOf("\r\n", cl) - cl - 16).toLongLong();
        }
        if (in.size() >= headerEnd + 4 + length)
            break;
    }
    // A reply counts only with status 200 and a body not reporting zero results.
    return in.startsWith("HTTP/1.1 200") && !in.contains("{totalProperty:0,");
}

// Each client thread loops until done, but its samples count only while measuring is set, so the
// warm-up goes unrecorded. Latencies and errors go to per-client vectors, so threads share no
// written data until they are joined.
TResult Load(const QString &name, quint16 port, const TOptions &o, int terms)
{
    const QString digest = vx::PasswordDigest(kPassword);
    std::atomic<bool> measuring{false}, done{false};
    std::vector<std::vector<float>> latencies(size_t(o.Clients));
    std::vector<qint64> errors(size_t(o.Clients), 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < o.Clients; ++c) {
        threads.emplace_back([&, c]() {
            // Each client's seed is fixed by its index, so repeated runs search the same sequence
            // of terms in every client.
            std::mt19937 rng(quint32(c) * 7919u + 1u);
            std::uniform_int_distribution<int> pick(0, terms - 1);
            int fd = -1;
            // With a rate R each client sends once every Clients/R seconds, offset by its share of
            // that interval: 32 clients at 1,000 a second each send every 32 ms, 1 ms apart. A
            // send behind schedule goes out at once, as sleep_until a past time returns
            // immediately.
            const auto interval =
                std::chrono::nanoseconds(o.Rate > 0 ? qint64(1e9 * o.Clients / o.Rate) : 0);
            auto next = std::chrono::steady_clock::now() + interval * c / o.Clients;
            while (!done) {
                if (o.Rate > 0) {
                    std::this_thread::sleep_until(next);
                    next += interval;
                }
                const int i = pick(rng);
                QString q;
                int sl = 1033, tl = 2052;
                // Odd i asks for w<i/2> and even i for 术语<i> with the pair swapped; both come from
                // row i, so every query names an existing term: i = 7 gives w3, i = 6 gives 术语6.
                if (i % 2) {
                    q = u"w"_s + QString::number(i / 2);
                } else {
                    q = u"术语"_s + QString::number(i);
                    std::swap(sl, tl);
                }
                const QByteArray request =
                    "GET /?ln=bench&lp=" + digest.toLatin1() +
                    "&do=sys_shuyu_search&sl=" + QByteArray::number(sl) +
                    "&tl=" + QByteArray::number(tl) + "&q=" + vx::EncodeQuery(q).toLatin1() +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\n" +
                    (o.NewConnection ? "Connection: close\r\n" : "") + "\r\n";
                // The timer starts before any connect, so with --new-connection each sample
                // includes setting up TCP.
                QElapsedTimer t;
                t.start();
                if (fd < 0)
                    fd = Connect(port);
                const bool ok = fd >= 0 && Exchange(fd, request);
                const qint64 ns = t.nsecsElapsed();
                // After a failure, or after every search in per-search mode, the socket is closed
                // and the next search connects afresh.
                if (!ok || o.NewConnection) {
                    if (fd >= 0)
                        ::close(fd);
                    fd = -1;
                }
                // A search finishing after done is dropped even if it started inside the window,
                // so the count matches the measured seconds.
                if (measuring && !done) {
                    if (ok)
                        latencies[size_t(c)].push_back(float(double(ns) / 1e6));
                    else
                        ++errors[size_t(c)];
                }
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    // Two seconds to warm caches and connections, then the measured run.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    QElapsedTimer clock;
    clock.start();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(o.Seconds));
    done = true;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    for (auto &t : threads)
        t.join();
    std::vector<float> all;
    TResult r;
    r.Store = name;
    r.Seconds = seconds;
    for (int c = 0; c < o.Clients; ++c) {
        all.insert(all.end(), latencies[size_t(c)].begin(), latencies[size_t(c)].end());
        r.Errors += errors[size_t(c)];
    }
    r.Searches = qint64(all.size());
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        // P50 is the upper middle sample; P99 takes index floor(0.99 × n), capped at n − 1, so
        // 1,000 samples give index 990.
        r.P50 = all[all.size() / 2];
        r.P99 = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
        r.Max = all.back();
    }
    return r;
}

bool Serve(const QString &store, QProcess &server, quint16 &port)
{
    // Port 0 lets the system pick; output is read until a LISTENING line gives the port, with up
    // to 60 s between reads, and the line counts only once its newline has arrived.
    server.start(kVornterm, {u"serve"_s, u"--db"_s, store, u"--listen"_s, u"127.0.0.1:0"_s});
    QByteArray out;
    while (server.waitForReadyRead(60000)) {
        out += server.readAllStandardOutput();
        const qsizetype at = out.indexOf("LISTENING ");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            port = quint16(out.mid(at + 10, out.indexOf('\n', at) - at - 10).toUInt());
            // One login check first: the slow password hash is paid once.
            const int fd = Connect(port);
            const QByteArray check =
                "GET /?ln=bench&lp=" + vx::PasswordDigest(kPassword).toLatin1() +
                "&do=sys_check_connectserver HTTP/1.1\r\nHost: x\r\n\r\n";
            // Any bytes received count as an answer; the reply's status is not examined.
            const bool ok = fd >= 0 && ::send(fd, check.constData(), size_t(check.size()), 0) > 0;
            char buf[512];
            const bool answered = ok && ::recv(fd, buf, sizeof buf, 0) > 0;
            if (fd >= 0)
                ::close(fd);
            return answered;
        }
    }
    return false;
}

// Sends SIGTERM, then waits up to 30 s for the process to end.
void Stop(QProcess &server)
{
    ::kill(pid_t(server.processId()), SIGTERM);
    server.waitForFinished(30000);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TOptions o;
    // Data defaults to bench-data/termserver under VORN_BUILD_DIR, or under build when that
    // variable is unset.
    o.Data = qEnvironmentVariable("VORN_BUILD_DIR", u"build"_s) + u"/bench-data/termserver"_s;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // A value option reads the next argument and skips it; a missing value is empty text,
        // which toInt reads as 0 and the check below rejects for terms, clients and seconds.
        const QString v = args.value(i + 1);
        if (a == u"--terms"_s)
            o.Terms = v.toInt(), ++i;
        else if (a == u"--clients"_s)
            o.Clients = v.toInt(), ++i;
        else if (a == u"--seconds"_s)
            o.Seconds = v.toInt(), ++i;
        else if (a == u"--data"_s)
            o.Data = v, ++i;
        else if (a == u"--rate"_s)
            o.Rate = v.toInt(), ++i;
        else if (a == u"--only"_s)
            o.Only = v, ++i;
        else if (a == u"--new-connection"_s)
            o.NewConnection = true;
        else {
            std::fprintf(stderr, "usage: bench_termserver [--terms N] [--clients C] [--seconds S] "
                                 "[--data DIR] [--new-connection] [--rate R] [--only sqlite|pg]\n");
            return 2;
        }
    }
    if (o.Terms < 2 || o.Clients < 1 || o.Seconds < 1)
        return 2;
    QDir().mkpath(o.Data);
    std::printf("vornterm term search: %d terms, %d clients, %d s per store, %s, %s, %d "
                "processors\n",
                o.Terms, o.Clients, o.Seconds,
                o.NewConnection ? "a new connection per search" : "kept-alive connections",
                o.Rate > 0 ? qPrintable(QString::number(o.Rate) + u" searches/s offered"_s)
                           : "as fast as answered",
                QThread::idealThreadCount());
    std::fflush(stdout);
    const QString csv = MakeCsv(o.Data, o.Terms);
    QList<TResult> results;

    if (o.Only.isEmpty() || o.Only == u"sqlite"_s) {
        // The SQLite store is kept between runs (its import is timed the first time).
        const QString db = o.Data + u"/terms-"_s + QString::number(o.Terms) + u".db"_s;
        // importSeconds stays -1 for a kept store, printed as (kept). A failed import removes the
        // file, since an existing file would be reused without import next time.
        double importSeconds = -1;
        if (!QFile::exists(db) && !PrepareStore(db, csv, importSeconds)) {
            QFile::remove(db);
            return 1;
        }
        QProcess server;
        quint16 port = 0;
        if (!Serve(db, server, port))
            return 1;
        TResult r = Load(u"SQLite"_s, port, o, o.Terms);
        r.ImportSeconds = importSeconds;
        Stop(server);
        results << r;
    }
    if (o.Only.isEmpty() || o.Only == u"pg"_s) {
        TTempPostgres pg;
        // Start returns an empty string on success and a reason otherwise; a missing PostgreSQL
        // skips its row without failing the run. The temporary server is new each time, so its
        // import is always done and timed.
        const QString why = pg.Start(u"terms"_s, {u"shared_buffers=256MB"_s});
        if (!why.isEmpty()) {
            std::printf("PostgreSQL: not measured (%s)\n", qPrintable(why));
        } else {
            double importSeconds = -1;
            if (!PrepareStore(pg.Url(), csv, importSeconds))
                return 1;
            QProcess server;
            quint16 port = 0;
            if (!Serve(pg.Url(), server, port))
                return 1;
            TResult r = Load(u"PostgreSQL "_s + pg.Version(), port, o, o.Terms);
            r.ImportSeconds = importSeconds;
            Stop(server);
            results << r;
        }
    }
    std::printf("\n%-16s %12s %10s %10s %10s %8s %12s\n", "store", "searches/s", "p50 ms", "p99 ms",
                "max ms", "errors", "import s");
    for (const TResult &r : results) {
        const QString import =
            r.ImportSeconds < 0 ? u"(kept)"_s : QString::number(r.ImportSeconds, 'f', 1);
        std::printf("%-16s %12.0f %10.2f %10.2f %10.2f %8lld %12s\n", qPrintable(r.Store),
                    double(r.Searches) / r.Seconds, r.P50, r.P99, r.Max, r.Errors,
                    qPrintable(import));
    }
    return 0;
}
