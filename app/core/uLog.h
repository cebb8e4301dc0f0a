#pragma once
// Debug log of the main program: one timestamped line per event, appended to
// debug_log.txt beside the program file while DebugMode is on.
#include <QDateTime>
#include <QString>
#include <functional>

// True when setup.ini asks for the debug log (section setup, key Debug).
extern bool DebugMode;

// Where the log takes its times from. Tests give fixed values; an empty
// member falls back to the system clock.
struct TLogClock
{
    std::function<qint64()> TickMs; // monotonic milliseconds
    std::function<QDateTime()> Now; // local date and time of the stamp
};

// Replaces the clock and forgets the last tick (the next line counts from 0).
void SetLogClock(const TLogClock &clock = {});
// Folder of debug_log.txt; empty means where the running program's files put it.
void SetLogFolder(const QString &folder);
QString LogFileName();

// Appends one line when DebugMode is on. Secrets in the message are masked.
// A failed write is swallowed and does not advance the last tick.
void Log(const QString &message);

// stamp + ",用时:" + elapsed + ":" + message, the stamp in the system locale's
// short date and long time formats.
QString FormatLogLine(const QDateTime &now, qint64 elapsedMs, const QString &message);

// Replaces the values of password-like fields (sp, pwd, password, passwd)
// with ***, in the shapes worker commands and form bodies take:
// sp:"…", "sp":"…", sp:<yInhAo>…<yInhAo>, pwd=…&
QString MaskSecrets(const QString &text);

// Appends line + CR LF to the file in the ANSI code page, or starts the file
// anew when it is missing or rewrite is set. False on failure.
bool AppendLine(const QString &line, const QString &fileName, bool rewrite);

// Milliseconds of the system's monotonic clock (time since boot).
qint64 MonotonicMs();
