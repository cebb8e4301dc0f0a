/*
 * Runs a throwaway PostgreSQL cluster for tests. Start picks installed binaries with 15 first,
 * runs initdb in a temporary folder, then tries up to five free loopback ports for postgres, and
 * finally creates the database and records its URL. Prepare is applied to initdb, createdb and
 * every server process so that, under root, each runs as nobody after the folder has been handed
 * to that user. Restart starts postgres again with the saved arguments, so the port and data stay
 * the same. Stop, which the destructor also calls, shuts down with SIGINT, falls back to kill
 * after 15 s, and deletes the folder.
 */
#include "TempPostgres.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

TTempPostgres::~TTempPostgres()
{
    Stop();
}

QString TTempPostgres::BinDir()
{
    const QDir base(u"/usr/lib/postgresql"_s);
    QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Names sort by numeric value, highest first, and names that are not numbers count as 0 and go
    // last. 15 is then put in front, so it may appear twice, which only repeats one check.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toDouble() > b.toDouble(); });
    if (versions.contains(u"15"_s))
        versions.prepend(u"15"_s);
    for (const QString &v : versions) {
        const QString bin = base.filePath(v + u"/bin"_s);
        // A version folder counts only when both initdb and postgres are present.
        if (QFile::exists(bin + u"/initdb"_s) && QFile::exists(bin + u"/postgres"_s))
            return bin;
    }
    return {};
}

void TTempPostgres::Prepare(QProcess &p) const
{
    // The working directory is the temporary folder, which nobody owns when running as root.
    p.setWorkingDirectory(FDir->path());
    if (FSwitchUser) {
        const uid_t uid = FUid;
        const gid_t gid = FGid;
        // This runs in the child between fork and exec. Groups are dropped before gid and uid,
        // because after setuid the process may no longer change them. Any failure exits with 126
        // before the program starts.
        p.setChildProcessModifier([uid, gid]() {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }
}

QString TTempPostgres::Run(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess p;
    Prepare(p);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Output and errors are merged so that a failure message carries both.
    p.start(FBin + u'/' + program, args);
    // A timeout, a crash and a nonzero exit all count as failure. kill is harmless when the
    // process has already ended, and the text returned reads, for example, "initdb failed: ...".
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return program + u" failed: "_s + QString::fromLocal8Bit(p.readAll()).trimmed();
    }
    return {};
}

QString TTempPostgres::Start(const QString &database, const QStringList &extraSettings)
{
    FBin = BinDir();
    if (FBin.isEmpty())
        return u"PostgreSQL is not installed (Debian package postgresql)"_s;
    // Traced: /usr/lib/postgresql/15/bin gives "15".
    FVersion = QFileInfo(QDir::cleanPath(FBin + u"/.."_s)).fileName();
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/vorn-pg-XXXXXX"_s);
    if (!FDir->isValid())
        return u"no temporary folder"_s;
    if (::geteuid() == 0) {
        const passwd *pw = ::getpwnam("nobody");
        if (!pw)
            return u"running as root and there is no user nobody to run PostgreSQL as"_s;
        FSwitchUser = true;
        FUid = pw->pw_uid;
        FGid = pw->pw_gid;
        // The folder is handed to nobody so that initdb and postgres, running as that user, can
        // write in it.
        if (::chown(QFile::encodeName(FDir->path()).constData(), FUid, FGid) != 0)
            return u"cannot hand the temporary folder to nobody"_s;
    }
    const QString data = FDir->filePath(u"data"_s);
    // The user vornterm with trust authentication lets createdb and tests connect without a
    // password. --no-sync, like fsync=off later, trades durability for speed.
    QString why = Run(u"initdb"_s, {u"-D"_s, data, u"-U"_s, u"vornterm"_s, u"-A"_s, u"trust"_s,
                                    u"-E"_s, u"UTF8"_s, u"--no-locale"_s, u"--no-sync"_s});
    if (!why.isEmpty())
        return why;
    // A free port now may be taken by the time the server binds: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            // The probe closes when this block ends, freeing the port just before postgres binds
            // it.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return u"no free loopback port"_s;
            FPort = probe.serverPort();
        }
        FServer = std::make_unique<QProcess>();
        Prepare(*FServer);
        FServer->setStandardOutputFile(FDir->filePath(u"postgres.log"_s), QIODevice::Append);
        FServer->setStandardErrorFile(FDir->filePath(u"postgres.log"_s), QIODevice::Append);
        // -k puts the Unix socket in the temporary folder rather than the system socket directory.
        QStringList args = {u"-D"_s, data,           u"-p"_s, QString::number(FPort),
                            u"-k"_s, FDir->path(),   u"-c"_s, u"listen_addresses=127.0.0.1"_s,
                            u"-c"_s, u"fsync=off"_s, u"-c"_s, u"full_page_writes=off"_s};
        for (const QString &s : extraSettings)
            args << u"-c"_s << s;
        FServer->start(FBin + u"/postgres"_s, args);
        // Saved so that Restart brings the server back with the same port and data.
        FArgs = args;
        if (!FServer->waitForStarted(10000))
            return u"postgres did not start: "_s + FServer->errorString();
        // If postgres exits early, for example because the port was taken, WaitReady returns false
        // at once and the next attempt probes a new port.
        if (WaitReady(60000)) {
            why = Run(u"createdb"_s, {u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(FPort),
                                      u"-U"_s, u"vornterm"_s, database});
            if (!why.isEmpty())
                return why;
            FUrl = u"postgresql://vornterm@127.0.0.1:"_s + QString::number(FPort) + u'/' + database;
            return {};
        }
        FServer->kill();
        FServer->waitForFinished();
        FServer.reset();
    }
    // After five failed attempts the last 2000 bytes of the shared log, where every attempt
    // appended its output, explain the failure.
    QFile log(FDir->filePath(u"postgres.log"_s));
    log.open(QIODevice::ReadOnly);
    return u"postgres did not become ready: "_s + QString::fromLocal8Bit(log.readAll().right(2000));
}

bool TTempPostgres::WaitReady(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Polls pg_isready every 100 ms and stops early once the server process has ended, so a dead
    // server does not use up the whole timeout.
    while (clock.elapsed() < timeoutMs && FServer->state() == QProcess::Running) {
        QProcess check;
        check.start(FBin + u"/pg_isready"_s,
                    {u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(FPort), u"-q"_s});
        check.waitForFinished(10000);
        if (check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

QString TTempPostgres::Restart()
{
    if (!FServer || !FDir)
        return u"not running"_s;
    ::kill(pid_t(FServer->processId()), SIGINT);
    if (!FServer->waitForFinished(15000)) {
        FServer->kill();
        FServer->waitForFinished();
    }
    // A new QProcess is built with the same preparation and log files, and FArgs keeps the port
    // unchanged.
    FServer = std::make_unique<QProcess>();
    Prepare(*FServer);
    FServer->setStandardOutputFile(FDir->filePath(u"postgres.log"_s), QIODevice::Append);
    FServer->setStandardErrorFile(FDir->filePath(u"postgres.log"_s), QIODevice::Append);
    FServer->start(FBin + u"/postgres"_s, FArgs);
    if (!FServer->waitForStarted(10000) || !WaitReady(60000))
        return u"postgres did not start again"_s;
    return {};
}

void TTempPostgres::Stop()
{
    if (FServer && FServer->state() != QProcess::NotRunning) {
        // SIGINT: PostgreSQL's fast shutdown.
        ::kill(pid_t(FServer->processId()), SIGINT);
        if (!FServer->waitForFinished(15000)) {
            FServer->kill();
            FServer->waitForFinished();
        }
    }
    FServer.reset();
    // The server is stopped before the folder is reset, so the cluster is deleted only once
    // postgres no longer uses it.
    FDir.reset();
}
