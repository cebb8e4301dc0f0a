// Import speed and memory for a made 1,000,000-entry StarDict dictionary
// (vorndict import-stardict run as its own process: entries per second and
// peak RSS), and what a lookup costs more once that dictionary is in the set.
// Usage: bench_import [WORK_DIR] [ENTRIES]
#include "uDictLookup.h"
#include "uSysDictList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Writes n = i × 7919 + 104729 in base 26, lowest digit first, and pads with 'a' to six letters.
// For example, i = 0 gives n = 104729 and so "byyf", padded to "byyfaa". The map from i to n is
// one-to-one, so the words are distinct.
QString Word(qint64 i)
{
    // Distinct, letter-only headwords of 6-9 letters.
    QString w;
    qint64 n = i * 7919 + 104729;
    do {
        w += QChar(u'a' + int(n % 26));
        n /= 26;
    } while (n > 0 || w.size() < 6);
    return w;
}

// Writes the StarDict triple. Each .idx record is the word, a NUL, then the big-endian offset and
// size of its text in .dict. Words are sorted by bytes before the index is built.
void Make(const QString &base, qint64 count)
{
    QFile idx(base + u".idx"_s), dict(base + u".dict"_s);
    if (!idx.open(QIODevice::WriteOnly) || !dict.open(QIODevice::WriteOnly))
        qFatal("cannot write the source");
    QList<QByteArray> words;
    words.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        words.append(Word(i).toUtf8());
    std::sort(words.begin(), words.end());
    quint32 offset = 0;
    QByteArray ib, db;
    for (const QByteArray &w : std::as_const(words)) {
        const QByteArray body = "n. the meaning of " + w + ", an entry made for the benchmark";
        ib += w + '\0';
        char be[8];
        qToBigEndian(offset, be);
        qToBigEndian(quint32(body.size()), be + 4);
        ib.append(be, 8);
        db += body;
        offset += quint32(body.size());
        // Once the .dict buffer passes 1 MiB, both buffers are written out and cleared, which
        // bounds memory for large counts.
        if (db.size() > (1 << 20)) {
            idx.write(ib);
            dict.write(db);
            ib.clear();
            db.clear();
        }
    }
    idx.write(ib);
    dict.write(db);
    // The index size is read before closing because the .ifo must state it as idxfilesize.
    const qint64 idxSize = idx.size();
    idx.close();
    dict.close();
    QFile ifo(base + u".ifo"_s);
    ifo.open(QIODevice::WriteOnly);
    ifo.write("StarDict's dict ifo file\nversion=2.4.2\nbookname=Bench " +
              QByteArray::number(count) + "\nwordcount=" + QByteArray::number(count) +
              "\nidxfilesize=" + QByteArray::number(idxSize) + "\nsametypesequence=m\n");
}

// Returns the mean time per query in milliseconds, not the median. The found count is printed so
// the lookups' results are used.
double LookupMs(const TSysDictList &list, const QStringList &queries)
{
    TDictLookup lookup(list, nullptr);
    QElapsedTimer t;
    t.start();
    qint64 found = 0;
    for (const QString &q : queries)
        found += lookup.Lookup(q, 1033, 2052).Entries.size();
    const double ms = double(t.nsecsElapsed()) / 1e6 / double(queries.size());
    std::printf("    (%lld entries found)\n", static_cast<long long>(found));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"bench-import"_s;
    const qint64 count = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1000000;
    // The work folder is wiped first, so every run imports into an empty sysdict folder.
    QDir(work).removeRecursively();
    QDir().mkpath(work + u"/sysdict"_s);
    const QString base = work + u"/bench"_s;
    QElapsedTimer t;
    t.start();
    Make(base, count);
    std::printf("made a %lld-entry StarDict in %.1f s\n", static_cast<long long>(count),
                double(t.elapsed()) / 1000.0);

    const QByteArray tool =
        (QCoreApplication::applicationDirPath() + u"/../../tools/vorndict"_s).toLocal8Bit();
    const QByteArray ifo = (base + u".ifo"_s).toLocal8Bit();
    const QByteArray folder = (work + u"/sysdict"_s).toLocal8Bit();
    t.restart();
    // The import runs in a forked child, so wait4's rusage reports the child's own peak RSS.
    // ru_maxrss is in kilobytes on Linux, hence the division by 1024 for MB. If execl fails, the
    // child exits with 127 and this counts as a failed import.
    const pid_t pid = fork();
    if (pid == 0) {
        execl(tool.constData(), "vorndict", "import-stardict", ifo.constData(), "--sysdict",
              folder.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = double(t.elapsed()) / 1000.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("import failed (status %d)\n", status);
        return 1;
    }
    std::printf(
        "import: %.1f s, %.0f entries/s, peak RSS %.1f MB, file %.1f MB\n", seconds,
        double(count) / seconds, double(usage.ru_maxrss) / 1024.0,
        double(QFileInfo(work + u"/sysdict/Bench "_s + QString::number(count) + u".dat"_s).size()) /
            1048576.0);

    // Lookups: the same queries with and without the imported dictionary;
    // headwords it has, and words it lacks (which also look for the closest
    // headwords to offer).
    QStringList found, missing;
    for (int i = 0; i < 2000; ++i) {
        found.append(Word(QRandomGenerator::global()->bounded(count)));
        // Indexes at or above count were never generated, and the extra "q" also keeps these words
        // out of the dictionary.
        missing.append(Word(count + i) + u"q"_s);
    }
    const QString other = work + u"/other"_s;
    QDir().mkpath(other);
    // "other" is a fresh empty folder, so this list holds no dictionaries from the work folder.
    TSysDictList without;
    without.LoadDict(other);
    TSysDictList with;
    with.LoadDict(work + u"/sysdict"_s);
    // Runs 200 lookups whose time is discarded, to warm the file cache.
    LookupMs(with, found.mid(0, 200)); // warm the file cache
    for (const auto &[name, queries] : {std::pair{"found", found}, std::pair{"missing", missing}}) {
        const double a = LookupMs(without, queries);
        const double b = LookupMs(with, queries);
        std::printf(
            "lookup (%s): %.3f ms without, %.3f ms with the imported dictionary: +%.3f ms\n", name,
            a, b, b - a);
    }
    return 0;
}
