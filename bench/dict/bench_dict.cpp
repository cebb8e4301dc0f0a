// Exact lookups in local dictionaries: one dictionary of 1,000,000 entries with
// and without the lookup indexes, side by side, and the whole dictionary set
// (the bundled dictionary plus four generated ones).
//   bench_dict [DATA_DIR] [BUNDLED_DAT]
// DATA_DIR keeps the generated files between runs (default: a folder in /tmp).
#include "uSysDict.h"
#include "uSysDictList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Gives the English headword: "word" plus i zero-padded to seven digits, e.g. 42 gives
// "word0000042". Seven digits cover 0 to 999999, so every key below kBig gives a distinct word of
// the same length.
QString Word1(int i)
{
    return u"word%1"_s.arg(i, 7, 10, QChar(u'0'));
}

QString Word2(int i)
{
    // Chinese text of a realistic length, distinct for every entry
    static const QString digits = u"零一二三四五六七八九"_s;
    // Each decimal digit of i is replaced by the Chinese numeral at that index, after the prefix,
    // e.g. 305 gives 词三零五. Decimal numbers have no leading zeros, so different i give different
    // words.
    QString s = u"词"_s;
    for (const QChar c : QString::number(i))
        s += digits[c.unicode() - u'0'];
    return s;
}

// Keeps an existing file when it opens read-only and reports exactly count records; a file with
// any other count is removed and rebuilt. True only when the single batch wrote exactly count
// entries.
bool Generate(const QString &path, const QString &name, int lang1, int lang2, int count)
{
    {
        // The probe lives in its own block, so it is destroyed before the file is removed below.
        TSysDict probe;
        if (probe.LoadDict(path, TSysDict::TOpenMode::ReadOnly) &&
            probe.GetWordListPageCount(1, QString(), 0).RecordCount == count)
            return true;
    }
    QFile::remove(path);
    QString error;
    if (!TSysDict::CreateDictFile(path, name, {}, {}, lang1, lang2, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    TSysDict d;
    if (!d.LoadDict(path))
        return false;
    // All entries are built in memory first, so the timed span covers only the one AppendWordBatch
    // call.
    TWordList words;
    words.reserve(count);
    for (int i = 0; i < count; ++i)
        words.append(TWordInfo{0, Word1(i), Word2(i), u"n."_s, {}, {}, {}});
    QElapsedTimer t;
    t.start();
    const int written = d.AppendWordBatch(words);
    std::printf("generated %s: %d entries in one batch, %.2f s\n", qPrintable(path), written,
                t.elapsed() / 1000.0);
    return written == count;
}

// Runs the SQL statements on the file through sqlite3 directly. The handle is closed even when the
// open failed, and the result is true only if both the open and the statements succeeded.
bool Exec(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open(QFile::encodeName(path).constData(), &db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// Calls f(i) runs times with i as the run index and times each call in microseconds. nth_element
// moves the middle value into place without a full sort: 25 runs give index 12, the true median;
// 4000 runs give index 2000, the upper of the two middle values.
template <typename F> double MedianMicros(int runs, F &&f)
{
    std::vector<double> times;
    times.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f(i);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[size_t(runs / 2)];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString dataDir = args.value(1, QDir::tempPath() + u"/vorn-bench-dict"_s);
    QString bundled = args.value(2);
    if (bundled.isEmpty())
        bundled = QString::fromUtf8(VORN_BUNDLED_DAT);
    QDir().mkpath(dataDir + u"/set"_s);

    constexpr int kBig = 1000000;
    const QString indexed = dataDir + u"/big-indexed.dat"_s;
    const QString plain = dataDir + u"/big-noindex.dat"_s;
    if (!Generate(indexed, u"Big"_s, 1033, 2052, kBig))
        return 1;
    // The plain copy is made only when it is missing. It copies the indexed file and drops its two
    // word indexes.
    if (!QFile::exists(plain)) {
        if (!QFile::copy(indexed, plain) ||
            !Exec(plain, "drop index if exists dt_dict_word1; drop index if exists dt_dict_word2"))
            return 1;
    }

    // Both opened read-only, so nothing adds an index to the plain copy.
    TSysDict withIndex, withoutIndex;
    if (!withIndex.LoadDict(indexed, TSysDict::TOpenMode::ReadOnly) ||
        !withoutIndex.LoadDict(plain, TSysDict::TOpenMode::ReadOnly))
        return 1;

    // The fixed seed gives the same 4000 keys on every run, so results can be compared.
    // bounded(kBig) yields 0 to 999999, and every one of these is a generated entry.
    QRandomGenerator rng(20240301);
    std::vector<int> keys(4000);
    for (int &k : keys)
        k = int(rng.bounded(kBig));
    int found = 0;
    // Returns a closure over d and keys. Run i looks up keys[i % 4000] in field 1 (Word1) or
    // otherwise field 2 (Word2).
    auto lookup = [&](TSysDict &d, int field) {
        return [&, field](int i) {
            const int k = keys[size_t(i) % keys.size()];
            found += int(d.FindWord(field == 1 ? Word1(k) : Word2(k), QString(), field).size());
        };
    };
    const double idx1 = MedianMicros(4000, lookup(withIndex, 1));
    const double idx2 = MedianMicros(4000, lookup(withIndex, 2));
    // The copies without indexes get only 25 lookups each, which keeps this phase short.
    const double scan1 = MedianMicros(25, lookup(withoutIndex, 1));
    const double scan2 = MedianMicros(25, lookup(withoutIndex, 2));
    const double miss = MedianMicros(4000, [&](int) {
        found += int(withIndex.FindWord(u"no such word"_s, QString(), 1).size());
    });
    // Each lookup of a generated word must return exactly one entry and the missing word none:
    // 4000 × 2 + 25 × 2 = 8050.
    if (found != 4000 * 2 + 25 * 2) {
        std::fprintf(stderr, "lookups found %d entries, expected %d\n", found, 4000 * 2 + 50);
        return 1;
    }

    std::printf("\nexact FindWord, %d entries (median per lookup)\n", kBig);
    std::printf("  %-22s %12s %12s %10s\n", "", "with index", "no index", "ratio");
    std::printf("  %-22s %9.1f us %9.1f us %9.0fx\n", "df_word1 (English)", idx1, scan1,
                scan1 / idx1);
    std::printf("  %-22s %9.1f us %9.1f us %9.0fx\n", "df_word2 (Chinese)", idx2, scan2,
                scan2 / idx2);
    std::printf("  %-22s %9.1f us\n", "a word not there", miss);

    // The set: the bundled dictionary and four generated ones (two of each direction).
    if (!QFile::exists(bundled)) {
        std::printf("\nno bundled dictionary at %s: set benchmark skipped\n", qPrintable(bundled));
        return 0;
    }
    const QString setDir = dataDir + u"/set/"_s;
    // QFile::copy does not overwrite an existing file, so the old copy is removed first and the
    // bundled file is copied fresh on each run.
    QFile::remove(setDir + u"0-cedict.dat"_s);
    if (!QFile::copy(bundled, setDir + u"0-cedict.dat"_s))
        return 1;
    constexpr int kSmall = 200000;
    const struct
    {
        const char16_t *file;
        int lang1, lang2;
    } gens[] = {{u"1-en-zh.dat", 1033, 2052},
                {u"2-zh-en.dat", 2052, 1033},
                {u"3-en-zh.dat", 1033, 2052},
                {u"4-zh-en.dat", 2052, 1033}};
    // Generate reuses any of these files whose record count already matches kSmall.
    for (const auto &g : gens) {
        if (!Generate(setDir + QString::fromUtf16(g.file), QString::fromUtf16(g.file), g.lang1,
                      g.lang2, kSmall))
            return 1;
    }
    TSysDictList set;
    set.LoadDict(setDir);
    std::printf("\nTSysDictList.FindWord over %d dictionaries (bundled + 4 x %d entries)\n",
                set.Count(), kSmall);
    int hits = 0;
    const double zh = MedianMicros(
        4000, [&](int) { hits += int(set.FindWord(u"苹果"_s, QString(), 2052, 1033).size()); });
    const double en = MedianMicros(
        4000, [&](int) { hits += int(set.FindWord(u"apple"_s, QString(), 1033, 2052).size()); });
    const double gen = MedianMicros(4000, [&](int i) {
        // Taking the key modulo kSmall keeps it in 0 to 199999, a range of words that exist in
        // each generated dictionary.
        const int k = keys[size_t(i) % keys.size()] % kSmall;
        hits += int(set.FindWord(Word1(k), QString(), 1033, 2052).size());
    });
    std::printf("  %-34s %9.1f us\n", "苹果 (Chinese -> English)", zh);
    std::printf("  %-34s %9.1f us\n", "apple (English -> Chinese)", en);
    std::printf("  %-34s %9.1f us\n", "generated word (English -> Chinese)", gen);
    std::printf("  (%d entries found in all)\n", hits);
    return 0;
}
