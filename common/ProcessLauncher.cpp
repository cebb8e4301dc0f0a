#include "ProcessLauncher.h"

#include <QProcess>

namespace vx {

bool TDetachedLauncher::startDetached(const QString &program, const QStringList &arguments,
                                      const QString &workingFolder)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    // The worker's output has no reader; keep it off the parent's terminal.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace vx
