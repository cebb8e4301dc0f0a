/*
 * Finds this user's processes of one executable by scanning /proc, asks them to end with SIGTERM
 * and forces the rest with SIGKILL, and runs an installer while the caller's event loop keeps
 * turning. IsProcessRunning and KillProcess rebuild the list through FindProgramProcesses on each
 * call, so processes that end or start in the meantime are seen.
 */
#include "uProcessUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vx::update {

QList<pid_t> FindProgramProcesses(const QString &exePath)
{
    QList<pid_t> result;
    // The canonical path is what the kernel shows in /proc/PID/exe; when the file no longer exists
    // canonicalFilePath is empty and the cleaned path is used instead.
    QString target = QFileInfo(exePath).canonicalFilePath();
    if (target.isEmpty())
        target = QDir::cleanPath(exePath);
    // Linux appends " (deleted)" to the exe link once the running file has been removed or
    // replaced, so such a process still counts.
    const QString deleted = target + u" (deleted)"_s;
    const uid_t me = ::getuid();
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const int pid = e.toInt(&ok);
        // Entries whose names are not positive numbers are not processes, and the updater itself
        // is skipped.
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        struct stat st;
        // The /proc/PID folder belongs to the process's user, so only processes of the real user
        // running the updater are kept.
        if (::stat(QFile::encodeName(u"/proc/"_s + e).constData(), &st) != 0 || st.st_uid != me)
            continue;
        const QString exe = QFile::symLinkTarget(u"/proc/"_s + e + u"/exe"_s);
        if (exe == target || exe == deleted)
            result.append(pid_t(pid));
    }
    return result;
}

bool IsProcessRunning(const QString &exePath)
{
    return !FindProgramProcesses(exePath).isEmpty();
}

bool KillProcess(const QString &exePath, int graceMs)
{
    const QList<pid_t> pids = FindProgramProcesses(exePath);
    if (pids.isEmpty())
        return false;
    for (pid_t pid : pids)
        ::kill(pid, SIGTERM);
    QElapsedTimer t;
    t.start();
    // Polls about every 50 ms until all are gone or graceMs has passed; with graceMs 0 it goes
    // straight to SIGKILL.
    while (IsProcessRunning(exePath) && t.elapsed() < graceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    // The list is taken again so only processes still alive get SIGKILL.
    for (pid_t pid : FindProgramProcesses(exePath))
        ::kill(pid, SIGKILL);
    return true;
}

bool ShellExecAndWait(const QString &file, const QString &workFolder, QString *error)
{
    QFile f(file);
    if (!f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOwner)) {
        *error = u"无法设置安装程序为可执行："_s + file;
        return false;
    }
    QProcess p;
    p.setProgram(file);
    p.setWorkingDirectory(workFolder);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    p.start();
    // When start fails at once, the error is already FailedToStart and the state NotRunning, and
    // no signal would quit the loop, so it is skipped.
    if (p.state() != QProcess::NotRunning || p.error() != QProcess::FailedToStart)
        loop.exec();
    if (p.error() == QProcess::FailedToStart) {
        *error = u"安装程序无法启动："_s + QFileInfo(file).fileName();
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = u"安装程序未成功结束（退出码 "_s + QString::number(p.exitCode()) + u"）："_s +
                 QFileInfo(file).fileName();
        return false;
    }
    return true;
}

} // namespace vx::update
