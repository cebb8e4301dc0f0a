// A vornterm process for tests: one command run to its end, or a running
// `vornterm serve` on a free loopback port. The including target defines
// VORNTERM_PATH.
#pragma once

#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <functional>

namespace vx::termtest {

using namespace Qt::StringLiterals;

inline const QString kVornterm = QStringLiteral(VORNTERM_PATH);

struct TRun
{
    int Code = -1;
    QString Out, Err;
};

inline TRun Vornterm(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(kVornterm, args);
    p.write(input);
    p.closeWriteChannel();
    TRun r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
    }
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A running `vornterm serve`.
class TServer
{
public:
    bool Start(const QString &store, const QStringList &extra = {})
    {
        FProc.setProcessChannelMode(QProcess::SeparateChannels);
        if (ChildSetup)
            FProc.setChildProcessModifier(ChildSetup);
        FProc.start(kVornterm,
                    QStringList{u"serve"_s, u"--db"_s, store, u"--listen"_s, u"127.0.0.1:0"_s} +
                        extra);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && FProc.state() != QProcess::NotRunning) {
            FProc.waitForReadyRead(200);
            FOut += QString::fromUtf8(FProc.readAllStandardOutput());
            const qsizetype at = FOut.indexOf(u"LISTENING "_s);
            if (at >= 0 && FOut.indexOf(u'\n', at) > at) {
                Port = FOut.mid(at + 10).section(u'\n', 0, 0).toInt();
                return Port > 0;
            }
        }
        qWarning().noquote() << "vornterm serve did not start:" << Log();
        return false;
    }
    // Ends it with SIGTERM; the exit code, or -1 when it crashed or hung.
    int Stop()
    {
        if (FProc.state() == QProcess::NotRunning)
            return FProc.exitStatus() == QProcess::NormalExit ? FProc.exitCode() : -1;
        ::kill(pid_t(FProc.processId()), SIGTERM);
        if (!FProc.waitForFinished(30000)) {
            FProc.kill();
            FProc.waitForFinished();
            return -1;
        }
        return FProc.exitStatus() == QProcess::NormalExit ? FProc.exitCode() : -1;
    }
    QString Log()
    {
        FErr += QString::fromUtf8(FProc.readAllStandardError());
        return FErr;
    }
    QString Base(const QString &path = u"/"_s) const
    {
        return u"http://127.0.0.1:"_s + QString::number(Port) + path;
    }
    ~TServer() { Stop(); }

    int Port = 0;
    // Runs in the child before vornterm starts (limits, for one).
    std::function<void()> ChildSetup;
    qint64 Pid() const { return FProc.processId(); }

private:
    QProcess FProc;
    QString FOut, FErr;
};

} // namespace vx::termtest
