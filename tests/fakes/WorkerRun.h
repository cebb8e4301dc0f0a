#pragma once
// Runs a built worker program the way the main program does: from a program
// folder of its own (with the services.ini given), with one command argument,
// and with a listener on the local channel standing in for the main window.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace vx {
class TServices;
}

namespace vx::test {

// The services file the engines of this test process use: written to a
// temporary folder and put in place; what was in place before comes back
// when the rig goes.
class TServicesRig
{
public:
    TServicesRig();
    ~TServicesRig();
    TServicesRig(const TServicesRig &) = delete;
    TServicesRig &operator=(const TServicesRig &) = delete;

    bool Use(const QByteArray &servicesIni);

private:
    QTemporaryDir FDir;
    std::unique_ptr<vx::TServices> FServices;
    const vx::TServices *FPrevious = nullptr;
};

class TWorkerRun
{
public:
    // program: the worker's file name under $VORN_BUILD_DIR/workers/<program>/.
    bool Make(const QString &program, const QByteArray &servicesIni);

    // Runs the worker with the command (as BuildEngineCommand gives it) to
    // its end, at most timeoutMs; the texts it sent to the main window.
    // listen false: no main window is there.
    QStringList Run(const QString &command, int timeoutMs = 20000, bool listen = true);

    // Written to the worker's standard input (then closed), as the main
    // program hands over keys.
    QByteArray Input;
    // Called with the worker's process id right after it started.
    std::function<void(qint64 pid)> OnStarted;

    bool Finished() const { return FFinished; }
    int ExitCode() const { return FExitCode; }
    QProcess::ExitStatus ExitStatus() const { return FExitStatus; }
    qint64 ElapsedMs() const { return FElapsedMs; }

private:
    QTemporaryDir FProgramDir;
    QTemporaryDir FRuntimeDir;
    QString FProgram;
    bool FFinished = false;
    int FExitCode = -1;
    QProcess::ExitStatus FExitStatus = QProcess::CrashExit;
    qint64 FElapsedMs = 0;
};

} // namespace vx::test
