#pragma once
// A private PostgreSQL server for tests and benchmarks: its own cluster in a
// temporary folder, listening on a free loopback port, trusting local logins.
// As root it runs as the unprivileged user "nobody" (PostgreSQL refuses root).
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TTempPostgres
{
public:
    TTempPostgres() = default;
    ~TTempPostgres();
    TTempPostgres(const TTempPostgres &) = delete;
    TTempPostgres &operator=(const TTempPostgres &) = delete;

    // The folder of PostgreSQL's programs (15 preferred); empty when none is installed.
    static QString BinDir();

    // Creates the cluster and a database, starts the server. Empty on
    // success, else what went wrong. extraSettings: more "-c name=value".
    QString Start(const QString &database = QStringLiteral("terms"),
                  const QStringList &extraSettings = {});
    // postgresql://vornterm@127.0.0.1:PORT/DATABASE
    QString Url() const { return FUrl; }
    int Port() const { return FPort; }
    QString Version() const { return FVersion; }
    void Stop();
    // Stops the server (fast shutdown: every connection is cut) and starts it
    // again on the same port and data. Empty on success.
    QString Restart();

private:
    bool WaitReady(int timeoutMs);
    QString Run(const QString &program, const QStringList &args, int timeoutMs = 120000);
    void Prepare(QProcess &p) const;

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<QProcess> FServer;
    QString FBin, FUrl, FVersion;
    QStringList FArgs;
    int FPort = 0;
    unsigned FUid = 0, FGid = 0;
    bool FSwitchUser = false;
};
