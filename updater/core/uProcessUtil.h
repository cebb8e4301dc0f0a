#pragma once
// The main program's processes and running an installer. Only processes of
// this user whose executable is the given file count (the same program in
// another folder, or another user's, is left alone).
#include <QList>
#include <QString>
#include <sys/types.h>

namespace vx::update {

// Processes of this user whose /proc/PID/exe is exePath (also when that file
// has since been replaced).
QList<pid_t> FindProgramProcesses(const QString &exePath);
bool IsProcessRunning(const QString &exePath);
// SIGTERM to each, so it ends in order and writes its settings; SIGKILL to
// those still running after graceMs. Events are processed while waiting.
// True when one was found.
bool KillProcess(const QString &exePath, int graceMs = 10000);
// Makes file executable for its owner and runs it with no shell and no
// arguments in workFolder, processing events until it ends. False with *error
// when it cannot start, crashes or exits with a non-zero code.
bool ShellExecAndWait(const QString &file, const QString &workFolder, QString *error);

} // namespace vx::update
