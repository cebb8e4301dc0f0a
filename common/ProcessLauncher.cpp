#include "ProcessLauncher.h"

#include <QFile>
#include <QList>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vx {

namespace {

// Children whose end nobody watches: reaped at the next start.
QList<pid_t> g_unwatched;

void ReapEnded()
{
    for (qsizetype i = g_unwatched.size() - 1; i >= 0; --i)
        if (::waitpid(g_unwatched.at(i), nullptr, WNOHANG) != 0)
            g_unwatched.removeAt(i);
}

// A started program is our child: it is reaped as soon as it ends, so no
// finished worker lingers as a zombie.
void ReapWhenEnded(pid_t pid)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        g_unwatched.append(pid);
        return;
    }
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, pid] {
        ::waitpid(pid, nullptr, WNOHANG);
        notifier->setEnabled(false);
        ::close(fd);
        notifier->deleteLater();
    });
}

} // namespace

bool TDetachedLauncher::startDetached(const QString &program, const QStringList &arguments,
                                      const QString &workingFolder)
{
    return startDetachedWithInput(program, arguments, workingFolder, QByteArray());
}

bool TDetachedLauncher::startDetachedWithInput(const QString &program, const QStringList &arguments,
                                               const QString &workingFolder,
                                               const QByteArray &input)
{
    ReapEnded();
    // posix_spawn, not fork: the main program is large, and copying its page
    // tables for every worker cost tens of milliseconds per start.
    QList<QByteArray> args{QFile::encodeName(program)};
    for (const QString &a : arguments)
        args.append(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Input goes whole into a pipe before the start, so nothing waits on the
    // child; the child reads it and then sees the end.
    int pipeFds[2] = {-1, -1};
    if (!input.isEmpty()) {
        if (input.size() > 65536 || ::pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        const ssize_t written = ::write(pipeFds[1], input.constData(), size_t(input.size()));
        ::close(pipeFds[1]);
        if (written != ssize_t(input.size())) {
            ::close(pipeFds[0]);
            return false;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The worker's output has no reader; keep it off the parent's terminal.
    if (pipeFds[0] >= 0)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray folder = QFile::encodeName(workingFolder);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session, default signal handling and no blocked signals, as a
    // detached start gives.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv.front(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[0] >= 0)
        ::close(pipeFds[0]);
    if (rc != 0)
        return false;
    ReapWhenEnded(pid);
    return true;
}

} // namespace vx
