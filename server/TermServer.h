#pragma once
// The HTTP side: the two requests of the shared dictionary at any path, on
// several threads that share one listening port (SO_REUSEPORT, one Qt HTTP
// server and one store connection per thread). Slow password checks run on a
// small pool of their own so that they never hold up other members' searches.
#include "TermAccounts.h"
#include "TermStore.h"
#include "uWordForms.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

namespace vornterm {

// Log lines on stderr, one at a time across threads; never holds a digest.
void Log(const QString &line);
// A name or other outside text made safe for one log line.
QString LogText(const QString &s);

struct TServeOptions
{
    QHostAddress Address = QHostAddress::LocalHost;
    quint16 Port = 8780;
    int Threads = 0; // 0: one per processor
    bool Tls = false;
    QSslConfiguration TlsConfig;
    // Where the WordNet exception lists for English base forms are looked for.
    QStringList WordFormFolders;
    // Open connections at most, over all threads. At the limit the connection
    // idle longest (no request in progress) makes room for a new one.
    int MaxConnections = 1024;
    // A request head (request line and headers) must arrive whole within this
    // time of its first byte, or of the connection's start.
    int HeaderTimeoutMs = 10000;
    // A connection with nothing in progress and no traffic for this long is closed.
    int IdleTimeoutMs = 60000;
};

// The open-file limit raised to what the system allows (connections need
// descriptors); the new soft limit.
long RaiseOpenFileLimit();

// Loads a PEM certificate (chain) and private key into a server configuration.
bool LoadTls(const QString &certFile, const QString &keyFile, QSslConfiguration &config,
             QString *error);

// What the server threads share.
class TTermShared
{
public:
    explicit TTermShared(const TStoreLocation &location) : Location(location)
    {
        VerifyPool.setMaxThreadCount(2);
    }

    const TStoreLocation Location;
    TTermAccounts Accounts;
    // Loaded before the threads start, read-only afterwards.
    TWordForms Forms;
    // At most two slow checks at once: each takes 64 MiB for a moment.
    QThreadPool VerifyPool;
    std::atomic<bool> Stopping{false};

    void CountUses(const QList<qint64> &ids);
    QHash<qint64, qint64> TakeUses();
    void GiveBackUses(const QHash<qint64, qint64> &uses);

private:
    QMutex FUsesMutex;
    QHash<qint64, qint64> FUses;
};

class TTermHttp : public QAbstractHttpServer
{
    Q_OBJECT
public:
    TTermHttp(TTermShared &shared, TTermStore &store, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct TAsk;
    void Serve(const std::shared_ptr<TAsk> &ask);
    void Finish(const std::shared_ptr<TAsk> &ask, bool loginOk);
    // Exact matches; after a miss on an English query, those of the first
    // base form that has any (went -> go), as the client's own lookup does.
    bool SearchTerms(int sl, int tl, const QString &q, QList<TFoundTerm> &found);

    TTermShared &FShared;
    TTermStore &FStore;
};

class TServeThread;

class TTermServer : public QObject
{
    Q_OBJECT
public:
    TTermServer(const TStoreLocation &location, QObject *parent = nullptr);
    ~TTermServer() override;

    // Opens the store (creating its schema), listens and starts the threads.
    bool Start(const TServeOptions &options, QString *error);
    quint16 Port() const { return FPort; }
    int Threads() const { return int(FThreads.size()); }
    // Stops accepting, lets requests in progress finish, writes the use
    // counts and closes the store.
    void Stop();

private:
    void FlushUses();

    TTermShared FShared;
    std::unique_ptr<TTermStore> FStore; // the main thread's own connection
    std::vector<std::unique_ptr<TServeThread>> FThreads;
    quint16 FPort = 0;
    QTimer *FFlushTimer = nullptr;
    bool FStopped = false;
};

} // namespace vornterm
