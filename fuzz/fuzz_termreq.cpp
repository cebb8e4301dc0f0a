// Feeds arbitrary bytes, as they arrive on a connection, to the term server
// (its HTTP request reading, paths, query strings, headers and the login
// fields), in process, on loopback, against a real SQLite store. The server
// must not crash, must answer only well-formed HTTP, and must still answer a
// plain request afterwards.
#include "TermServer.h"
#include "TermStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<QCoreApplication> gApp;
std::unique_ptr<QTemporaryDir> gDir;
std::unique_ptr<vornterm::TTermServer> gServer;
quint16 gPort = 0;

void Check(bool cond, const char *what)
{
    if (!cond) {
        std::fprintf(stderr, "fuzz_termreq: %s\n", what);
        std::abort();
    }
}

// Sends bytes, closes the sending side and collects what comes back.
QByteArray Exchange(const QByteArray &bytes, int limitMs)
{
    QTcpSocket s;
    s.connectToHost(u"127.0.0.1"_s, gPort);
    Check(s.waitForConnected(5000), "the server does not accept");
    s.write(bytes);
    s.waitForBytesWritten(1000);
    ::shutdown(int(s.socketDescriptor()), SHUT_WR);
    QByteArray reply;
    QElapsedTimer t;
    t.start();
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < limitMs) {
        if (s.waitForReadyRead(20))
            reply += s.readAll();
    }
    return reply + s.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    gApp = std::make_unique<QCoreApplication>(*argc, *argv);
    gDir = std::make_unique<QTemporaryDir>();
    vornterm::TStoreLocation where;
    where.Path = gDir->filePath(u"terms.db"_s);
    gServer = std::make_unique<vornterm::TTermServer>(where);
    vornterm::TServeOptions options;
    options.Port = 0;
    options.Threads = 1;
    QString error;
    Check(gServer->Start(options, &error), "the server does not start");
    gPort = gServer->Port();
    // Stopped before Qt's own globals go at exit; the application object is
    // left to the process's end (its destructor needs what has gone by then).
    std::atexit([] {
        gServer.reset();
        [[maybe_unused]] QCoreApplication *app = gApp.release();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    static unsigned runs = 0;
    const QByteArray reply =
        Exchange(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), 200);
    Check(reply.isEmpty() || reply.startsWith("HTTP/1."), "a reply that is not HTTP");
    if (++runs % 256 == 0) {
        const QByteArray plain =
            Exchange("GET /t?ln=a&lp=0&do=sys_check_connectserver HTTP/1.1\r\nHost: x\r\n"
                     "Connection: close\r\n\r\n",
                     5000);
        Check(plain.startsWith("HTTP/1.1 200"), "the server stopped answering");
    }
    return 0;
}
