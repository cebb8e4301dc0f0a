/*
 * Reports the build's version, turns dotted version strings into comparable numbers, and answers a
 * lone --help or --version argument before the program does anything else.
 */
#include "ProgramInfo.h"

#include <QStringList>

#include <cstdio>
#include <cstring>

#ifndef VORN_VERSION
#error "VORN_VERSION is set by the build"
#endif

namespace vx {

const char *ProgramVersion()
{
    return VORN_VERSION;
}

qint64 VersionToNumber(const QString &version)
{
    // Only the first four parts count, and each part's weight is fixed by its place: "2.2.8" gives
    // 2·1000000 + 2·10000 + 8·100 = 2020800.
    static const qint64 kWeights[] = {1000000, 10000, 100, 1};
    const QStringList parts = version.split(u'.');
    qint64 n = 0;
    for (qsizetype i = 0; i < parts.size() && i < 4; ++i) {
        bool ok = false;
        const int v = parts.at(i).trimmed().toInt(&ok);
        if (ok)
            n += qint64(v) * kWeights[i];
    }
    return n;
}

std::optional<int> AnswerInfoOption(int argc, char **argv, const char *usage)
{
    // Only alone: some programs take --version VALUE.
    if (argc != 2 || !argv[1])
        return std::nullopt;
    const char *arg = argv[1];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
        // The name is the text after argv[0]'s last slash, or the whole argv[0] when it has no
        // slash, or a fixed name when argv[0] is null.
        const char *name = argv[0] ? std::strrchr(argv[0], '/') : nullptr;
        name = name ? name + 1 : (argv[0] ? argv[0] : "vornilex");
        std::printf("%s (Vornilex) %s\n", name, VORN_VERSION);
        return 0;
    }
    return std::nullopt;
}

} // namespace vx
