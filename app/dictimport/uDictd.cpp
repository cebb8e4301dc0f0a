// dictd: FILE.index lines "headword<TAB>offset<TAB>length" (numbers in
// dictd's base64, most significant digit first) and FILE.dict[.dz].
#include "uReaders.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace vdi {

namespace {

// dictd's base64 number; -1 when not one (or too large).
qint64 Base64Number(const QByteArray &text)
{
    // Ten digits at most keep n below 64^10 = 2^60, so n * 64 + v cannot overflow a qint64.
    // Example: "Bd" is 1 * 64 + 29 = 93.
    if (text.isEmpty() || text.size() > 10)
        return -1;
    qint64 n = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            return -1;
        n = n * 64 + v;
    }
    return n;
}

} // namespace

// Each distinct (offset, length) pair in the index becomes one entry, with text read from .dict or
// .dict.dz. A repeated pair becomes a variant of the first headword that had it. Headwords
// beginning with 00-database- or 00database supply the title and description and are never stored.
TImportResult ImportDictd(const QString &indexPath, const TImportOptions &options)
{
    TImportRun run(options, indexPath);
    QString base = indexPath;
    if (base.endsWith(u".index"_s))
        base.chop(6);
    // .dict.dz is preferred when both files exist; the missing-file error names the plain .dict.
    const QString dictPath =
        QFileInfo::exists(base + u".dict.dz"_s) ? base + u".dict.dz"_s : base + u".dict"_s;
    if (!QFileInfo::exists(dictPath))
        Fail(base + u".dict"_s, u"missing (the data beside the .index)"_s);
    std::unique_ptr<IByteSource> dict = OpenSource(dictPath);
    QFile index(indexPath);
    if (!index.open(QIODevice::ReadOnly))
        Fail(indexPath, u"cannot be read ("_s + index.errorString() + u')');

    struct TLine
    {
        QString Word;
        qint64 Offset, Length;
    };
    QString title, description;
    // Headwords that share one definition: the first is the entry, the rest variants.
    QHash<QPair<qint64, qint64>, QString> seen;
    TDictMeta meta;
    meta.Format = u"dictd"_s;
    bool begun = false;
    qint64 lineNo = 0;
    // Lengths above kMaxEntryText are refused before reading. The text is decoded as UTF-8, and
    // lineNo, captured by reference, names the current line in errors.
    const auto read = [&](qint64 offset, qint64 length) {
        if (length > kMaxEntryText)
            Fail(indexPath, u"line "_s + QString::number(lineNo) + u": an entry of "_s +
                                QString::number(length) + u" bytes is too large"_s);
        return DecodeText(dict->Read(offset, length), "UTF-8", dictPath,
                          u"the entry of line "_s + QString::number(lineNo) + u" of the index"_s);
    };
    // Up to 64 entry lines wait here, so a header entry found among the early lines still sets the
    // title before Begin. From the 65th entry line on, the dictionary has begun and later header
    // entries no longer reach meta.
    QList<TLine> pending; // lines read before the header entries were seen
    const auto add = [&](const TLine &l) {
        const auto key = qMakePair(l.Offset, l.Length);
        const auto it = seen.constFind(key);
        if (it != seen.cend()) {
            run.Builder().AddVariant(*it, l.Word);
            return;
        }
        seen.insert(key, l.Word);
        run.Builder().AddEntry(l.Word, read(l.Offset, l.Length).trimmed(), false);
        run.Tick();
    };
    // The dictionary starts once its header entries had their chance to come.
    const auto begin = [&] {
        meta.Title = title.isEmpty() ? QFileInfo(base).fileName() : title;
        meta.Description = description;
        run.Begin(meta);
        begun = true;
        for (const TLine &l : std::as_const(pending))
            add(l);
        pending.clear();
    };
    while (!index.atEnd()) {
        // Reads at most one 64 KiB buffer, so a longer line arrives cut off without its newline.
        QByteArray line = index.readLine(64 * 1024);
        ++lineNo;
        // A last line without a newline is accepted only at the end of the file.
        if (!line.endsWith('\n') && !index.atEnd())
            Fail(indexPath, u"line "_s + QString::number(lineNo) + u" is too long"_s);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() < 3)
            Fail(indexPath, u"line "_s + QString::number(lineNo) +
                                u" is not \"headword<TAB>offset<TAB>length\""_s);
        const qint64 offset = Base64Number(parts[1]);
        const qint64 length = Base64Number(parts[2]);
        if (offset < 0 || length < 0)
            Fail(indexPath, u"line "_s + QString::number(lineNo) + u": bad base64 number"_s);
        const QString word = DecodeText(parts[0], "UTF-8", indexPath,
                                        u"the headword of line "_s + QString::number(lineNo));
        if (word.startsWith(u"00-database-"_s) || word.startsWith(u"00database"_s)) {
            QString text = read(offset, length);
            // The entry repeats its own name on the first line.
            const qsizetype nl = text.indexOf(u'\n');
            // The first line is dropped only when it contains "00", so a text that does not repeat
            // its name is kept whole.
            if (nl >= 0 && text.left(nl).contains(u"00"_s))
                text = text.mid(nl + 1);
            // "short" gives the title; "info" gives the description, capped at 2000 characters.
            if (word.endsWith(u"short"_s))
                title = text.trimmed();
            else if (word.endsWith(u"info"_s))
                description = text.trimmed().left(2000);
            continue;
        }
        if (!begun && pending.size() < 64) {
            pending.append({word, offset, length});
            continue;
        }
        if (!begun)
            begin();
        add({word, offset, length});
    }
    // Covers an index with fewer than 65 entry lines, or none; Finish then fails on an empty
    // dictionary.
    if (!begun)
        begin();
    return run.Finish(meta.Title);
}

} // namespace vdi
