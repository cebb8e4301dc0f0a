/*
 * Reads terms from a file into TTerm lists and writes one language pair of a store back out.
 * ReadTermFile looks at the first 16 bytes to choose the reader. An SQLite file is read through a
 * read-only Qt SQLite connection, with its languages taken from the dt_info header. Anything else
 * is decoded as UTF-8 CSV and parsed by ParseWordCsv, with the languages supplied by the caller.
 * Every term passes CheckTerm, and the first bad one fails the whole read with a message naming
 * its entry id or line number. The exports hand TTermStore::Export a callback that receives
 * batches and either writes CSV lines to a device or appends rows to a freshly created dictionary
 * file.
 */
#include "TermImport.h"

#include "DictSources.h"
#include "TextRules.h"
#include "uSysDict.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

using namespace Qt::StringLiterals;

namespace vornterm {

namespace {

// Qt names database connections process-wide, so each read takes a fresh number and never replaces
// a connection another read still uses. The counter is atomic because reads may run on several
// threads.
std::atomic<int> gReadCount{0};

// Only UTF-16 units below 0x20 and 0x7F count here. For example, "a\tb" is true because the tab is
// 0x09, while 0x80 to 0x9F pass.
bool HasControl(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// Trims every field and says what is wrong with a term, if anything.
bool CheckTerm(TTerm &t, QString &why)
{
    // Trimming comes first, so the length limits and the emptiness check apply to the trimmed
    // text. The trimmed values stay in t for the caller.
    t.Word1 = vx::Trim(t.Word1);
    t.Word2 = vx::Trim(t.Word2);
    t.Nature = vx::Trim(t.Nature);
    t.Trade = vx::Trim(t.Trade);
    // The entries refer to t's members, so the checks see the text as trimmed above. Fields are
    // tried in the order word1, word2, nature, trade, with length checked before control
    // characters, and the first failure is the one reported.
    const struct
    {
        const QString &text;
        QString name;
        int max;
    } fields[] = {{t.Word1, u"word1"_s, TTermStore::MaxWordLength},
                  {t.Word2, u"word2"_s, TTermStore::MaxWordLength},
                  {t.Nature, u"nature"_s, TTermStore::MaxLabelLength},
                  {t.Trade, u"trade"_s, TTermStore::MaxLabelLength}};
    for (const auto &f : fields) {
        if (f.text.size() > f.max) {
            why = f.name + u" is longer than "_s + QString::number(f.max) + u" characters"_s;
            return false;
        }
        if (HasControl(f.text)) {
            why = f.name + u" holds a control character (a line break or tab)"_s;
            return false;
        }
    }
    // Only the two words must be non-empty; nature and trade may be blank. When both words are
    // empty, word1 is the one named.
    if (t.Word1.isEmpty() || t.Word2.isEmpty()) {
        why = t.Word1.isEmpty() ? u"word1 is empty"_s : u"word2 is empty"_s;
        return false;
    }
    return true;
}

// The comparison covers the 16-byte SQLite header, including its final NUL. A file shorter than 16
// bytes, or one that cannot be opened, counts as not SQLite and goes the CSV way.
bool IsSQLiteFile(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArrayView("SQLite format 3\0", 16);
}

bool ReadDictFile(const QString &file, QList<TTerm> &terms, QString *error)
{
    const QString name = u"vornterm-read-"_s + QString::number(++gReadCount);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(file);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        auto fail = [&](const QString &why) {
            if (error)
                *error = file + u": "_s + why;
            return false;
        };
        // The immediately called lambda lets each step return early on failure while still
        // reaching db.close and removeDatabase below.
        ok = [&]() {
            if (!db.open())
                return fail(db.lastError().text());
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(u"select df_word1language, df_word2language from dt_info"_s))
                return fail(u"not a dictionary file ("_s + q.lastError().text() + u')');
            // Only the first header row is read; any further rows are ignored.
            if (!q.next())
                return fail(u"the dictionary has no header row"_s);
            const int lang1 = q.value(0).toInt(), lang2 = q.value(1).toInt();
            // This releases the header's result set before the same query object runs the entry
            // select.
            q.finish();
            // A header with 2052 twice is refused, and so is one with a missing language, which
            // toInt reads as 0.
            if (lang1 <= 0 || lang2 <= 0 || lang1 == lang2)
                return fail(u"the header's languages ("_s + QString::number(lang1) + u", "_s +
                            QString::number(lang2) + u") are not two different languages"_s);
            // The left join keeps entries whose trade id has no match; their trade is null and
            // becomes an empty string below. Ordering by id makes the reported bad entry the
            // lowest-numbered one.
            if (!q.exec(u"select d.df_id, d.df_word1, d.df_word2, d.df_nature, t.df_trade "
                        "from dt_dict d left join dt_trade t on t.df_tradeid = d.df_tradeid "
                        "order by d.df_id"_s))
                return fail(u"not a dictionary file ("_s + q.lastError().text() + u')');
            QString why;
            while (q.next()) {
                TTerm t;
                t.Lang1 = lang1;
                t.Lang2 = lang2;
                t.Word1 = q.value(1).toString();
                t.Word2 = q.value(2).toString();
                t.Nature = q.value(3).toString();
                t.Trade = q.value(4).toString();
                if (!CheckTerm(t, why))
                    return fail(u"entry "_s + q.value(0).toString() + u": "_s + why);
                terms.append(std::move(t));
            }
            // When the loop ends because of a step error, next() returns false just as it does at
            // the normal end, so lastError is what tells the two apart.
            if (q.lastError().isValid())
                return fail(q.lastError().text());
            return true;
        }();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool ReadCsvFile(const QString &file, int lang1, int lang2, QList<TTerm> &terms, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = file + u": "_s + why;
        return false;
    };
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    bool utf8 = false;
    const QString text = vorndict::DecodeUtf8(f.readAll(), &utf8);
    if (!utf8)
        return fail(u"not UTF-8 text"_s);
    TWordList words;
    QString why;
    if (!vorndict::ParseWordCsv(text, words, &why))
        return fail(why);
    // The parser skips blank lines; number the others to name a bad one.
    QList<int> lineOf;
    const QStringList lines = vx::SplitLines(text);
    for (qsizetype n = 0; n < lines.size(); ++n)
        if (!vx::Trim(lines[n]).isEmpty())
            lineOf.append(int(n + 1));
    for (qsizetype i = 0; i < words.size(); ++i) {
        TTerm t;
        t.Lang1 = lang1;
        t.Lang2 = lang2;
        t.Word1 = words[i].Source;
        t.Word2 = words[i].Target;
        t.Nature = words[i].Nature;
        t.Trade = words[i].Trade;
        if (!CheckTerm(t, why))
            return fail(u"line "_s + QString::number(lineOf.value(i)) + u": "_s + why);
        terms.append(std::move(t));
    }
    return true;
}

// Quotes the field only when it holds a comma, a quote or a leading U+FEFF, and doubles inner
// quotes: say "hi" becomes "say ""hi""".
QString CsvField(const QString &s)
{
    // A leading U+FEFF on the file's first line would be read as its
    // byte-order mark and dropped (found by fuzz_csv): quoted, it stays.
    if (!s.contains(u',') && !s.contains(u'"') && !s.startsWith(QChar(0xFEFF)))
        return s;
    QString q = s;
    q.replace(u"\""_s, u"\"\""_s);
    return u'"' + q + u'"';
}

} // namespace

// The list is cleared first. It is then checked in a fixed order: the path must be a regular file,
// its SQLite sniff picks the reader, and each reader has its own language rule.
bool ReadTermFile(const QString &file, int lang1, int lang2, QList<TTerm> &terms, QString *error)
{
    terms.clear();
    if (!QFileInfo(file).isFile()) {
        if (error)
            *error = file + u": no such file"_s;
        return false;
    }
    if (IsSQLiteFile(file)) {
        // Any non-zero language, even a negative one, is refused for a dictionary file.
        if (lang1 || lang2) {
            if (error)
                *error = file + u": a dictionary file names its languages in its header; "
                                "leave out --lang1 and --lang2"_s;
            return false;
        }
        return ReadDictFile(file, terms, error);
    }
    // The CSV languages are checked before the file is opened, so a wrong option is reported even
    // for a file that is not readable.
    if (lang1 <= 0 || lang2 <= 0 || lang1 == lang2) {
        if (error)
            *error = file + u": CSV needs --lang1 and --lang2, two different LCIDs "
                            "(2052 Simplified Chinese, 1033 English, ...)"_s;
        return false;
    }
    return ReadCsvFile(file, lang1, lang2, terms, error);
}

// The fields go in the order word1, word2, nature, trade. ExportCsv adds the line end.
QString CsvLine(const TTerm &t)
{
    return CsvField(t.Word1) + u',' + CsvField(t.Word2) + u',' + CsvField(t.Nature) + u',' +
           CsvField(t.Trade);
}

// written counts terms, not bytes, and grows only by batches that were written whole.
bool ExportCsv(TTermStore &store, int lang1, int lang2, QIODevice &out, qint64 &written,
               QString *error)
{
    written = 0;
    const bool ok = store.Export(lang1, lang2, [&](const QList<TTerm> &batch) {
        QString text;
        for (const TTerm &t : batch)
            text += CsvLine(t) + u'\n';
        const QByteArray bytes = text.toUtf8();
        // A short write makes the callback return false to the store's Export, and this batch is
        // not added to written.
        if (out.write(bytes) != bytes.size())
            return false;
        written += batch.size();
        return true;
    });
    // The device's message is used when it has one other than Qt's default "Unknown error";
    // otherwise the store's last error is used.
    if (!ok && error)
        *error = out.errorString().isEmpty() || out.errorString() == u"Unknown error"_s
                     ? store.LastError()
                     : out.errorString();
    return ok;
}

// Creates the file with a fixed title, author and description for the pair, then appends each
// batch. written sums the rows AppendWordBatch reports, and a batch counts as failed when fewer
// rows went in than it held.
bool ExportDictFile(TTermStore &store, int lang1, int lang2, const QString &file, qint64 &written,
                    QString *error)
{
    written = 0;
    if (!TSysDict::CreateDictFile(file, u"共享词典"_s, u"vornterm"_s,
                                  u"Terms exported from a vornterm store"_s, lang1, lang2, error))
        return false;
    bool ok = false;
    {
        TSysDict dict;
        // If LoadDict fails, && skips the store export entirely.
        ok = dict.LoadDict(file) && store.Export(lang1, lang2, [&](const QList<TTerm> &batch) {
            TWordList words;
            words.reserve(batch.size());
            for (const TTerm &t : batch) {
                TWordInfo w;
                w.Source = t.Word1;
                w.Target = t.Word2;
                w.Nature = t.Nature;
                w.Trade = t.Trade;
                words.append(std::move(w));
            }
            const qint64 n = dict.AppendWordBatch(words);
            written += n;
            return n == batch.size();
        });
        // The dictionary's own error is preferred; the store's is used only when the dictionary
        // reports none.
        if (!ok && error)
            *error = dict.LastError().isEmpty() ? store.LastError() : dict.LastError();
        dict.CloseDict();
    }
    // The dictionary is already closed at this point, so a failed export removes the whole file
    // and leaves no partial dictionary behind.
    if (!ok)
        QFile::remove(file);
    return ok;
}

} // namespace vornterm
