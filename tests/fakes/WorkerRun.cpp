/*
 * Runs engines against a chosen services.ini, either in this process or in a worker process.
 * TServicesRig installs a TServices read from a temporary file and restores the earlier one when
 * it is destroyed. TWorkerRun::Make copies a built worker into a temporary folder next to its
 * services.ini. Run then starts it with one command argument, writes its standard input, pumps
 * events while it runs, and collects the texts it sends over the local channel.
 */
#include "WorkerRun.h"

#include "LocalChannel.h"
#include "Services.h"
#include "WorkerCommand.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace vx::test {

// Captures the services in place at construction; the destructor puts them back.
TServicesRig::TServicesRig() : FPrevious(&vx::EngineServices()) {}

TServicesRig::~TServicesRig()
{
    // Runs before the members are destroyed, so the engines never point at a TServices that has
    // already been freed.
    vx::SetEngineServices(FPrevious);
}

bool TServicesRig::Use(const QByteArray &servicesIni)
{
    if (!FDir.isValid())
        return false;
    QFile ini(FDir.filePath(u"services.ini"_s));
    if (!ini.open(QIODevice::WriteOnly) || ini.write(servicesIni) != servicesIni.size())
        return false;
    ini.close();
    FServices = std::make_unique<vx::TServices>(ini.fileName());
    vx::SetEngineServices(FServices.get());
    return true;
}

bool TWorkerRun::Make(const QString &program, const QByteArray &servicesIni)
{
    if (!FProgramDir.isValid() || !FRuntimeDir.isValid())
        return false;
    // The program reads services.ini beside itself, so it runs from a copy.
    FProgram = FProgramDir.filePath(program);
    const QString built =
        qEnvironmentVariable("VORN_BUILD_DIR") + u"/workers/"_s + program + u'/' + program;
    // QFile::copy does not overwrite, so a second Make for the same program in one TWorkerRun
    // fails.
    if (!QFile::copy(built, FProgram))
        return false;
    QFile ini(FProgramDir.filePath(u"services.ini"_s));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    return ini.write(servicesIni) == servicesIni.size();
}

QStringList TWorkerRun::Run(const QString &command, int timeoutMs, bool listen)
{
    QStringList received;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Set both in this process, before the channel server is created and listens, and in the
    // worker's environment below, so both sides are given the same temporary runtime folder. The
    // old value is restored at the end.
    qputenv("XDG_RUNTIME_DIR", FRuntimeDir.path().toUtf8());
    vx::TChannelServer server;
    // Only kMsgCopyData messages are kept. received is captured by reference and filled while
    // events are processed below.
    server.SetHandler([&](std::uint32_t id, const QString &text) {
        if (id == vx::kMsgCopyData)
            received << text;
    });
    if (listen && !server.Listen())
        return {u"(the test could not listen)"_s};

    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, FRuntimeDir.path());
    worker.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    worker.start(FProgram, {vx::CommandArgument(command)});
    worker.waitForStarted();
    if (!Input.isEmpty())
        worker.write(Input);
    worker.closeWriteChannel();
    if (OnStarted)
        OnStarted(worker.processId());
    // The channel is served from this thread's event loop while the worker runs.
    QDeadlineTimer deadline(timeoutMs);
    // Alternates 20 ms of event processing with 20 ms of waiting, so channel messages are handled
    // while the worker runs.
    while (worker.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        worker.waitForFinished(20);
    }
    FElapsedMs = clock.elapsed();
    FFinished = worker.state() == QProcess::NotRunning;
    if (!FFinished) {
        // A worker still running at the deadline is killed and given up to 3 seconds to end; the
        // exit code and status then describe that kill.
        worker.kill();
        worker.waitForFinished(3000);
    }
    FExitCode = worker.exitCode();
    FExitStatus = worker.exitStatus();
    // One last pass delivers messages that arrived as the worker exited.
    QCoreApplication::processEvents();
    if (oldRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
    return received;
}

} // namespace vx::test
