// StarDict 2.4.2 / 3.0.0: .ifo (metadata), .idx[.gz] (word, offset, size),
// .syn (synonym, entry number), .dict[.dz] (the data) and res/ (resources).
#include "uReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vdi {

namespace {

// Suffixes are tried in order, so earlier ones are preferred, for example .dict.dz over .dict.
QString FirstExisting(const QString &base, const QStringList &suffixes)
{
    for (const QString &s : suffixes) {
        if (QFileInfo::exists(base + s))
            return base + s;
    }
    return {};
}

// XDXF markup to HTML the sanitiser knows.
QString XdxfToHtml(QString x)
{
    static const QList<QPair<QRegularExpression, QString>> rules = {
        {QRegularExpression(u"<kref>([^<]*)</kref>"_s), u"<a href=\"bword://\\1\">\\1</a>"_s},
        {QRegularExpression(u"<k>"_s), u"<b>"_s},
        {QRegularExpression(u"</k>"_s), u"</b><br>"_s},
        {QRegularExpression(u"<c c=\"([^\"]*)\">"_s), u"<font color=\"\\1\">"_s},
        {QRegularExpression(u"<c>"_s), u"<font color=\"green\">"_s},
        {QRegularExpression(u"</c>"_s), u"</font>"_s},
        {QRegularExpression(u"<(abr|abbr)>"_s), u"<i style=\"color: green\">"_s},
        {QRegularExpression(u"</(abr|abbr)>"_s), u"</i>"_s},
        {QRegularExpression(u"<ex>"_s), u"<span style=\"color: gray\">"_s},
        {QRegularExpression(u"<tr>"_s), u"<span class=\"phonetic\">["_s},
        {QRegularExpression(u"</tr>"_s), u"]</span>"_s},
        {QRegularExpression(u"</(ex|dtrn|co)>"_s), u"</span>"_s},
        {QRegularExpression(u"<(dtrn|co)>"_s), u"<span>"_s},
        {QRegularExpression(u"\n"_s), u"<br>"_s},
    };
    for (const auto &[re, to] : rules)
        x.replace(re, to);
    return x;
}

// One field of an entry: its type letter and its raw bytes.
struct TField
{
    char Type;
    QByteArray Data;
};

// Lower-case types are NUL-terminated text; upper-case types carry a 4-byte big-endian length
// followed by the data. With a sametypesequence the type letters are not stored, and the last
// field has neither terminator nor length and runs to the end. Example: sequence "tm" and data
// "fo\0bar" give t="fo" and m="bar". Without a sequence, each field starts with its own type byte.
QList<TField> SplitFields(const QByteArray &data, const QByteArray &sequence, const QString &file,
                          qint64 entry)
{
    QList<TField> fields;
    qint64 pos = 0;
    const qint64 size = data.size();
    const auto bad = [&](const QString &why) {
        Fail(file, u"entry "_s + QString::number(entry) + u": "_s + why);
    };
    const auto take = [&](char type, bool last) {
        if (QChar::fromLatin1(type).isLower()) {
            // A text field with no NUL runs to the end; pos then becomes size + 1, which is what
            // the pos > size check catches.
            qint64 end = last ? size : data.indexOf('\0', pos);
            if (end < 0)
                end = size;
            fields.append({type, data.mid(pos, end - pos)});
            pos = end + 1;
        } else {
            if (last) {
                fields.append({type, data.mid(pos)});
                pos = size;
                return;
            }
            if (size - pos < 4)
                bad(u"a field size runs past the entry"_s);
            const qint64 len = BigEndian32(data.constData() + pos);
            pos += 4;
            if (len > size - pos)
                bad(u"a field of "_s + QString::number(len) + u" bytes runs past the entry"_s);
            fields.append({type, data.mid(pos, len)});
            pos += len;
        }
    };
    if (!sequence.isEmpty()) {
        for (qsizetype i = 0; i < sequence.size(); ++i) {
            if (pos > size)
                bad(u"fewer fields than sametypesequence names"_s);
            take(sequence[i], i + 1 == sequence.size());
        }
    } else {
        while (pos < size) {
            const char type = data[pos++];
            take(type, false);
        }
    }
    return fields;
}

} // namespace

TImportResult ImportStarDict(const QString &ifoPath, const TImportOptions &options)
{
    TImportRun run(options, ifoPath);
    // The .ifo is read whole, at most 1 MiB.
    const QByteArray ifoBytes = ReadWhole(ifoPath, 1 << 20);
    const QString ifo = DecodeText(ifoBytes, "UTF-8", ifoPath, u"the .ifo file"_s);
    QStringList lines = ifo.split(u'\n');
    if (lines.isEmpty() || lines[0].trimmed() != u"StarDict's dict ifo file"_s)
        Fail(ifoPath, u"not a StarDict .ifo file (first line)"_s);
    QHash<QString, QString> info;
    // Each line splits at its first '=', so values may contain '='; a repeated key keeps its last
    // value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype eq = lines[i].indexOf(u'=');
        if (eq > 0)
            info.insert(lines[i].left(eq).trimmed(), lines[i].mid(eq + 1).trimmed());
    }
    const QString version = info.value(u"version"_s);
    if (version != u"2.4.2"_s && version != u"3.0.0"_s)
        Fail(ifoPath, u"unsupported StarDict version \""_s + version + u'"');
    bool ok = false;
    const qint64 wordCount = info.value(u"wordcount"_s).toLongLong(&ok);
    if (!ok || wordCount <= 0)
        Fail(ifoPath, u"wordcount is missing or not a positive number"_s);
    // Missing means 32-bit offsets.
    const int offsetBits = info.value(u"idxoffsetbits"_s, u"32"_s).toInt();
    if (offsetBits != 32 && offsetBits != 64)
        Fail(ifoPath, u"idxoffsetbits must be 32 or 64"_s);
    const QByteArray sequence = info.value(u"sametypesequence"_s).toLatin1();
    for (const char t : sequence) {
        if (!QChar::fromLatin1(t).isLetter())
            Fail(ifoPath, u"sametypesequence holds a character that is no type"_s);
    }

    // Strips the last four characters (".ifo") to form the stem for the sibling files.
    QString base = ifoPath;
    base.chop(4);
    const QString idxPath = FirstExisting(base, {u".idx"_s, u".idx.gz"_s, u".idx.dz"_s});
    const QString dictPath = FirstExisting(base, {u".dict.dz"_s, u".dict"_s});
    if (idxPath.isEmpty())
        Fail(base + u".idx"_s, u"missing (the index beside the .ifo)"_s);
    if (dictPath.isEmpty())
        Fail(base + u".dict"_s, u"missing (the data beside the .ifo)"_s);
    const QByteArray idx = ReadWhole(idxPath);
    // idxfilesize is optional and compared only when it parses as a number.
    const qint64 idxSize = info.value(u"idxfilesize"_s).toLongLong(&ok);
    if (ok && idxSize != idx.size())
        Fail(idxPath, u"is "_s + QString::number(idx.size()) + u" bytes, the .ifo says "_s +
                          QString::number(idxSize) + u" (truncated?)"_s);
    std::unique_ptr<IByteSource> dict = OpenSource(dictPath);

    // Synonyms by entry number.
    QHash<quint32, QStringList> synonyms;
    const QString synPath = FirstExisting(base, {u".syn"_s, u".syn.dz"_s});
    if (!synPath.isEmpty()) {
        const QByteArray syn = ReadWhole(synPath);
        qint64 pos = 0;
        // Each record is a NUL-terminated word and a 4-byte big-endian entry number; end + 5 skips
        // the NUL and the number. One entry may have many synonyms.
        while (pos < syn.size()) {
            const qint64 end = syn.indexOf('\0', pos);
            if (end < 0 || syn.size() - end - 1 < 4)
                Fail(synPath, u"record at byte "_s + QString::number(pos) +
                                  u" runs past the end (truncated?)"_s);
            const QString word = DecodeText(syn.mid(pos, end - pos), "UTF-8", synPath,
                                            u"the synonym at byte "_s + QString::number(pos));
            const quint32 index = BigEndian32(syn.constData() + end + 1);
            if (qint64(index) >= wordCount)
                Fail(synPath, u"synonym \""_s + word + u"\" points at entry "_s +
                                  QString::number(index) + u" of "_s + QString::number(wordCount));
            synonyms[index].append(word);
            pos = end + 5;
        }
    }

    // Canonical paths resolve "..", so a name such as "../x" lands outside res/ and is refused.
    // The trailing '/' in the prefix test keeps a sibling folder like "res2" from matching. The
    // canonical path is empty when res/ does not exist, and then no resource loads.
    const QString resFolder = QFileInfo(ifoPath).absolutePath() + u"/res"_s;
    const QString resCanonical = QFileInfo(resFolder).canonicalFilePath();
    run.LoadResource = [resCanonical](const QString &name) -> std::optional<QByteArray> {
        if (resCanonical.isEmpty())
            return std::nullopt;
        const QFileInfo fi(resCanonical + u'/' + name);
        const QString real = fi.canonicalFilePath();
        // Only files inside res/, whatever the name says.
        if (real.isEmpty() || !real.startsWith(resCanonical + u'/') || !fi.isFile() ||
            fi.size() > kMaxResource)
            return std::nullopt;
        QFile f(real);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    };

    TDictMeta meta;
    meta.Title = info.value(u"bookname"_s).trimmed();
    if (meta.Title.isEmpty())
        meta.Title = QFileInfo(base).fileName();
    meta.Author = info.value(u"author"_s);
    meta.Description = info.value(u"description"_s).replace(u"<br>"_s, u"\n"_s);
    meta.Format = u"stardict"_s;
    run.Begin(meta);

    const int offsetSize = offsetBits / 8;
    qint64 pos = 0, entry = 0;
    // Each index record is a NUL-terminated word, then an offset of 4 or 8 bytes and a 4-byte
    // size, both big-endian. Its position in the file is the entry number that synonyms refer to.
    while (pos < idx.size()) {
        const qint64 end = idx.indexOf('\0', pos);
        if (end < 0 || idx.size() - end - 1 < offsetSize + 4)
            Fail(idxPath,
                 u"entry "_s + QString::number(entry) + u" runs past the end (truncated?)"_s);
        const QString word = DecodeText(idx.mid(pos, end - pos), "UTF-8", idxPath,
                                        u"the headword of entry "_s + QString::number(entry));
        const char *p = idx.constData() + end + 1;
        const qint64 offset = offsetSize == 8 ? qint64(BigEndian64(p)) : qint64(BigEndian32(p));
        const qint64 size = BigEndian32(p + offsetSize);
        // The size, read from 32 bits, is never negative; only an 8-byte offset can be.
        if (offset < 0 || size > kMaxEntryText)
            Fail(idxPath, u"entry "_s + QString::number(entry) + u" has an impossible size"_s);
        const QByteArray data = dict->Read(offset, size);
        const QList<TField> fields = SplitFields(data, sequence, dictPath, entry);
        bool html = false;
        // An entry is HTML as soon as any field has type h, g, x, r or P. Its plain-text fields
        // are then converted with TextToHtml and joined by <br> instead of newlines.
        for (const TField &f : fields)
            html = html || QByteArray("hgxrP").contains(f.Type);
        QString body;
        for (const TField &f : fields) {
            const QString what = u"entry "_s + QString::number(entry);
            switch (f.Type) {
            case 'm':
            case 'l':
            case 'y':
            case 't': {
                QString text = DecodeText(f.Data, "UTF-8", dictPath, what).trimmed();
                // Type t is shown in brackets: a t field "həˈləʊ" followed by an m field
                // "greeting" gives "[həˈləʊ]\ngreeting" in a plain entry.
                if (f.Type == 't')
                    text = u'[' + text + u']';
                if (!body.isEmpty())
                    body += html ? u"<br>"_s : u"\n"_s;
                body += html ? TextToHtml(text) : text;
                break;
            }
            case 'h':
            case 'g':
                body += DecodeText(f.Data, "UTF-8", dictPath, what);
                break;
            case 'x':
                body += XdxfToHtml(DecodeText(f.Data, "UTF-8", dictPath, what));
                break;
            case 'r':
                for (const QString &line :
                     DecodeText(f.Data, "UTF-8", dictPath, what).split(u'\n')) {
                    // Lines of the form "img:name" and "snd:name" become an image or a sound link;
                    // the name is escaped, and all other lines are ignored.
                    const QString name = line.mid(4).trimmed();
                    if (line.startsWith(u"img:"_s))
                        body += u"<img src=\""_s + name.toHtmlEscaped() + u"\"><br>"_s;
                    else if (line.startsWith(u"snd:"_s))
                        body +=
                            u"<a href=\"sound://"_s + name.toHtmlEscaped() + u"\">&#9654;</a> "_s;
                }
                break;
            default:
                break; // sounds and pictures held in the entry, unknown types: left out
            }
        }
        if (html)
            body = run.SafeHtml(body);
        run.Builder().AddEntry(word, body, html);
        // The synonyms listed in .syn for this entry number become variants of its word.
        for (const QString &s : synonyms.value(quint32(entry)))
            run.Builder().AddVariant(word, s);
        run.Tick();
        // Skips the NUL, the offset and the size to reach the next record.
        pos = end + 1 + offsetSize + 4;
        ++entry;
    }
    // The index must hold exactly the number of entries the .ifo announced.
    if (entry != wordCount)
        Fail(idxPath, u"holds "_s + QString::number(entry) + u" entries, the .ifo says "_s +
                          QString::number(wordCount));
    return run.Finish(meta.Title);
}

} // namespace vdi
