// The lookup layer's measures on the bundled dictionary:
//  - coverage: of the 1,000 most frequent spoken-English words (letters only,
//    three or more letters, SUBTLEX-US order, letter case folded), how many get
//    a Chinese answer, by the exact lookup alone and through the layer;
//  - suggestions: time per keystroke over 1,000 typed prefixes (median, p99);
//  - the layer's cost on a hit found as typed (median added per query).
//   bench_lookup [SYSDICT_DIR] [WORD_LIST_JSON]
#include "uDictLookup.h"
#include "uSysDictList.h"
#include "uWordForms.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Fractional microseconds keep resolution below one microsecond for the short per-call timings.
double Micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString sysdict = args.value(1, QStringLiteral(VORN_SYSDICT_DIR));
    const QString listFile = args.value(2, QStringLiteral(VORN_WORD_LIST));

    QFile f(listFile);
    if (listFile.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_lookup: cannot read the word list %s\n", qPrintable(listFile));
        return 1;
    }
    QStringList words;
    QSet<QString> seen;
    static const QRegularExpression letters(u"^[A-Za-z]{3,}$"_s);
    // A document that is not a JSON array yields no entries. Only words of three or more ASCII
    // letters count, and a word already seen in another letter case is skipped, so the first
    // spelling in list order is kept.
    for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array()) {
        const QString w = v.toObject().value(u"word"_s).toString();
        if (!letters.match(w).hasMatch() || seen.contains(w.toLower()))
            continue;
        seen.insert(w.toLower());
        words.append(w);
        if (words.size() == 1000)
            break;
    }

    TSysDictList dicts;
    dicts.LoadDict(sysdict);
    if (dicts.Count() == 0) {
        std::fprintf(stderr, "bench_lookup: no dictionary in %s\n", qPrintable(sysdict));
        return 1;
    }
    TWordForms forms;
    forms.Load({QStringLiteral(VORN_WORDNET_DIR)});
    // The layer wraps the same dictionary list that the exact lookups below search directly.
    TDictLookup lookup(dicts, &forms);

    // Coverage.
    int exact = 0, layered = 0;
    QStringList misses;
    for (const QString &w : std::as_const(words)) {
        // Both counts run over the same words with the same pair of codes; only the layer's
        // failures are listed, so a word can count as exact yet still be missed by the layer.
        if (!dicts.FindWord(w, QString(), 1033, 2052).isEmpty())
            ++exact;
        if (!lookup.Lookup(w, 1033, 2052).Entries.isEmpty())
            ++layered;
        else
            misses.append(w);
    }
    std::printf("coverage of the %lld most frequent spoken-English words (SUBTLEX-US, "
                "letters only, 3+ letters)\n",
                static_cast<long long>(words.size()));
    std::printf("  exact lookup as typed : %d\n", exact);
    std::printf("  lookup layer          : %d\n", layered);
    std::printf("  not found (%lld): %s\n", static_cast<long long>(misses.size()),
                qPrintable(misses.join(u' ')));

    // Suggestions per keystroke: each word typed letter by letter.
    std::vector<double> times;
    for (const QString &w : std::as_const(words)) {
        // The cap is on prefixes, not words, so only the most frequent words are typed: at five
        // letters a word, about 200 of them. The inner condition stops partway through a word and
        // the outer break then ends the word loop.
        for (qsizetype n = 1; n <= w.size() && times.size() < 1000; ++n) {
            const QString prefix = w.left(n);
            const auto t0 = Clock::now();
            const QStringList s = lookup.Suggest(prefix, 1033, 2052);
            times.push_back(Micros(Clock::now() - t0));
            // Exit code 2 marks a suggestion list longer than ten entries and ends the benchmark.
            if (s.size() > 10)
                return 2;
        }
        if (times.size() >= 1000)
            break;
    }
    std::printf("suggestions, %zu English prefixes: median %.1f us, p99 %.1f us, max %.1f us\n",
                times.size(), Percentile(times, 0.5), Percentile(times, 0.99),
                Percentile(times, 1.0));
    // Chinese: the headwords of the answers typed character by character.
    std::vector<double> zh;
    for (const QString &w : std::as_const(words)) {
        // The Chinese prefixes come from the first target of each word's exact hit, searched with
        // the pair reversed; words with no exact hit add nothing, and the suggestions are
        // discarded.
        const TWordList hits = dicts.FindWord(w, QString(), 1033, 2052);
        if (hits.isEmpty())
            continue;
        const QString head = hits.first().Target;
        for (qsizetype n = 1; n <= head.size() && zh.size() < 1000; ++n) {
            const auto t0 = Clock::now();
            lookup.Suggest(head.left(n), 2052, 1033);
            zh.push_back(Micros(Clock::now() - t0));
        }
        if (zh.size() >= 1000)
            break;
    }
    std::printf("suggestions, %zu Chinese prefixes: median %.1f us, p99 %.1f us, max %.1f us\n",
                zh.size(), Percentile(zh, 0.5), Percentile(zh, 0.99), Percentile(zh, 1.0));

    // Cost on a hit found as typed: the layer against the exact lookup it wraps.
    QStringList hits;
    for (const QString &w : std::as_const(words)) {
        // Only words the exact lookup finds are timed, so both paths measure hits.
        if (!dicts.FindWord(w, QString(), 1033, 2052).isEmpty())
            hits.append(w);
    }
    std::vector<double> plain, layer;
    // Each word goes through both paths back to back in each of five rounds, giving five samples
    // per word per path; exit code 3 marks a word that hit during selection but returns nothing
    // now.
    for (int round = 0; round < 5; ++round) {
        for (const QString &w : std::as_const(hits)) {
            auto t0 = Clock::now();
            const TWordList a = dicts.FindWord(w, QString(), 1033, 2052);
            plain.push_back(Micros(Clock::now() - t0));
            t0 = Clock::now();
            const TLookupAnswer b = lookup.Lookup(w, 1033, 2052);
            layer.push_back(Micros(Clock::now() - t0));
            if (a.isEmpty() || b.Entries.isEmpty())
                return 3;
        }
    }
    // The added cost is the difference of the two medians, not the median of per-word differences,
    // so it can come out negative.
    std::printf("hit found as typed, %lld words x 5: exact lookup median %.1f us, "
                "lookup layer median %.1f us (p99 %.1f us), added %.1f us\n",
                static_cast<long long>(hits.size()), Percentile(plain, 0.5), Percentile(layer, 0.5),
                Percentile(layer, 0.99), Percentile(layer, 0.5) - Percentile(plain, 0.5));
    return 0;
}
