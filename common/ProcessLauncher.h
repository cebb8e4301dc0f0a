#pragma once
// Starting a program without waiting for it, behind a small interface so
// callers can be tested with a recorder instead of real processes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vx {

class IProcessLauncher
{
public:
    virtual ~IProcessLauncher() = default;
    // Starts program with exactly these argv elements (no shell) in workingFolder.
    // Returns false when it could not be started; nothing is waited for.
    virtual bool startDetached(const QString &program, const QStringList &arguments,
                               const QString &workingFolder) = 0;
    // The same, with input given to the program on its standard input (keys
    // travel this way: a process's arguments are readable by every local
    // user). The input must fit a pipe's buffer (64 KiB); larger input fails.
    virtual bool startDetachedWithInput(const QString &program, const QStringList &arguments,
                                        const QString &workingFolder, const QByteArray &input)
    {
        return input.isEmpty() && startDetached(program, arguments, workingFolder);
    }
};

// The real launcher: a detached process, no handle kept.
class TDetachedLauncher final : public IProcessLauncher
{
public:
    bool startDetached(const QString &program, const QStringList &arguments,
                       const QString &workingFolder) override;
    bool startDetachedWithInput(const QString &program, const QStringList &arguments,
                                const QString &workingFolder, const QByteArray &input) override;
};

struct TProcessStart
{
    QString Program;
    QStringList Arguments;
    QString WorkingFolder;
    QByteArray Input; // what the program got on its standard input
};

// Remembers every start instead of starting anything.
class TRecordingLauncher final : public IProcessLauncher
{
public:
    QList<TProcessStart> Starts;
    bool Result = true; // what every start reports

    bool startDetached(const QString &program, const QStringList &arguments,
                       const QString &workingFolder) override
    {
        Starts.append({program, arguments, workingFolder, {}});
        return Result;
    }
    bool startDetachedWithInput(const QString &program, const QStringList &arguments,
                                const QString &workingFolder, const QByteArray &input) override
    {
        Starts.append({program, arguments, workingFolder, input});
        return Result;
    }
};

} // namespace vx
