// Feeds arbitrary bytes as the CSV that `vorndict import` and
// `vornterm import` read. Neither may crash; every term vornterm accepts is
// written back by its own CSV writer and read again unchanged, and vorndict
// keeps no entry without both words.
#include "DictSources.h"
#include "TermImport.h"
#include "TextRules.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Aborts with a message that names the broken promise, so a crash the fuzzer reports says which
// check failed.
void Check(bool cond, const char *what)
{
    if (!cond) {
        std::fprintf(stderr, "fuzz_csv: %s\n", what);
        std::abort();
    }
}

// Truncate matters because the same path is reused on every run: without it, a shorter input would
// keep the tail of a longer earlier one.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Compares in order, field by field, so the same terms in another order count as different.
bool Same(const QList<vornterm::TTerm> &a, const QList<vornterm::TTerm> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto &x = a.at(i), &y = b.at(i);
        if (x.Lang1 != y.Lang1 || x.Lang2 != y.Lang2 || x.Word1 != y.Word1 || x.Word2 != y.Word2 ||
            x.Nature != y.Nature || x.Trade != y.Trade)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Inputs over 262144 bytes (1 << 18) are skipped.
    if (size > 1 << 18)
        return 0;
    // Static, so one folder serves every run and terms.csv is overwritten each time.
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // vorndict import
    bool utf8 = false;
    const QString text = vorndict::DecodeUtf8(bytes, &utf8);
    // Only input that decodes as UTF-8 reaches vorndict's parser; vornterm below reads the raw
    // bytes from the file.
    if (utf8) {
        TWordList words;
        QString error;
        if (vorndict::ParseWordCsv(text, words, &error)) {
            for (const TWordInfo &w : words)
                Check(!vx::Trim(w.Source).isEmpty() && !vx::Trim(w.Target).isEmpty(),
                      "vorndict kept an entry without both words");
        } else {
            Check(!error.isEmpty(), "vorndict refused without saying why");
        }
    }

    // vornterm import, and its own CSV read back
    const QString file = dir.filePath(u"terms.csv"_s);
    if (!WriteFile(file, bytes))
        std::abort();
    QList<vornterm::TTerm> terms;
    QString error;
    // The two language codes are passed in here, and the loop below requires every term to carry
    // exactly them.
    if (!vornterm::ReadTermFile(file, 1033, 2052, terms, &error)) {
        Check(!error.isEmpty(), "vornterm refused without saying why");
        return 0;
    }
    QString written;
    for (const vornterm::TTerm &t : std::as_const(terms)) {
        Check(t.Lang1 == 1033 && t.Lang2 == 2052, "languages");
        // The file rewritten from these lines holds only the writer's own output, one term per
        // line, in read order.
        written += vornterm::CsvLine(t) + u'\n';
    }
    if (!WriteFile(file, written.toUtf8()))
        std::abort();
    QList<vornterm::TTerm> again;
    // The second read must accept its own output and give the same list.
    Check(vornterm::ReadTermFile(file, 1033, 2052, again, &error), "its own CSV refused");
    Check(Same(terms, again), "its own CSV read back differently");
    return 0;
}
