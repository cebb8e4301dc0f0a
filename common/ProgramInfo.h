#pragma once
// --help and --version for every program: answered before anything else
// starts (no display, no files), so they work anywhere.
#include <QString>

#include <optional>

namespace vx {

// The version of this build ("2.2.8").
const char *ProgramVersion();
// a.b.c.d -> a*1000000 + b*10000 + c*100 + d, the updater's numbering; parts
// that are not numbers count 0.
qint64 VersionToNumber(const QString &version);

// When the only argument is --help (or -h) or --version: prints usage, or the
// program's name (argv[0]'s file name) and version, to stdout and gives the
// exit code 0. Nothing otherwise.
std::optional<int> AnswerInfoOption(int argc, char **argv, const char *usage);

} // namespace vx
