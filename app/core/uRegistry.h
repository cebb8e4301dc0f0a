#pragma once
// Start with the session: the XDG autostart entry vornix.desktop.
#include <QString>

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is unset or relative.
QString AutostartFolder();
QString AutostartFileName();

// True when the entry exists, is not hidden and its Exec= is not blank.
// Any failure reads as off.
bool IsAutoRunSet();
// Writes the entry starting program (a launcher on PATH or a full path), or
// removes it. Failures are ignored.
void WriteAutoRunProgram(bool enable, const QString &program);

// A program path as one Exec= argument: quoted and escaped when it needs it.
QString DesktopExecArgument(const QString &path);
