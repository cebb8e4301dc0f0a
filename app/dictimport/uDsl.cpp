// DSL: a text file (UTF-16LE or UTF-8, optionally dictzipped) of "#HEADER"
// lines and cards: one or more headword lines at the start of a line, then
// indented body lines with [tag] markup. Resources come in FILE.files.zip.
#include "uReaders.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <zip.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace vdi {

namespace {

// Bytes read per block.
constexpr qint64 kBlock = 1 << 20;
// Caps both the forms taken from one headword line and the headword lines kept per card.
constexpr int kMaxVariants = 16;
// Caps a single line and a card's HTML body, counted in UTF-16 code units.
constexpr qint64 kMaxCardChars = 1 << 20;

// Lines of a byte source decoded as they are read, the encoding checked.
class TLineReader
{
public:
    // Sniffs the byte order mark. FF FE means UTF-16LE and EF BB BF means UTF-8, and each mark is
    // skipped. With no mark, a zero second byte after a non-zero first, as "#N" gives in UTF-16LE,
    // is read as UTF-16LE from byte 0. FE FF is refused, and anything else is read as UTF-8.
    TLineReader(IByteSource &source) : FSource(source)
    {
        const QByteArray head = source.Read(0, std::min<qint64>(source.Size(), 4));
        const auto *h = reinterpret_cast<const unsigned char *>(head.constData());
        if (head.size() >= 2 && h[0] == 0xFF && h[1] == 0xFE) {
            FEncoding = "UTF-16LE";
            FPos = 2;
        } else if (head.size() >= 3 && h[0] == 0xEF && h[1] == 0xBB && h[2] == 0xBF) {
            FEncoding = "UTF-8";
            FPos = 3;
        } else if (head.size() >= 2 && h[1] == 0 && h[0] != 0) {
            FEncoding = "UTF-16LE"; // no mark, but ASCII in UTF-16LE
        } else if (head.size() >= 2 && h[0] == 0xFE && h[1] == 0xFF) {
            Fail(source.Name, u"UTF-16 big-endian is not a DSL encoding"_s);
        } else {
            FEncoding = "UTF-8";
        }
        FDecoder = QStringDecoder(FEncoding, QStringConverter::Flag::Default);
    }
    const char *Encoding() const { return FEncoding; }

    // Hands out lines from FText starting at FAt and reads another block whenever no newline is
    // left. At the end of the source, the remaining text is returned once as a last line without a
    // newline, and then false.
    bool Next(QString &line)
    {
        for (;;) {
            const qsizetype nl = FText.indexOf(u'\n', FAt);
            if (nl >= 0) {
                line = FText.mid(FAt, nl - FAt);
                FAt = nl + 1;
                if (line.endsWith(u'\r'))
                    line.chop(1);
                ++FLine;
                return true;
            }
            if (FPos >= FSource.Size()) {
                if (FAt >= FText.size())
                    return false;
                line = FText.mid(FAt);
                FAt = FText.size();
                ++FLine;
                return true;
            }
            const qint64 take = std::min(kBlock, FSource.Size() - FPos);
            const QByteArray bytes = FSource.Read(FPos, take);
            FPos += take;
            const QString decoded = FDecoder.decode(bytes);
            // Only the unread tail is kept, so the buffer holds at most one partial line plus one
            // block.
            FText = FText.mid(FAt) + decoded;
            FAt = 0;
            // A surrogate pair split between two reads is whole once joined.
            QStringView check(FText);
            // A trailing high surrogate is left out of the check only while more bytes remain to
            // complete it.
            if (FPos < FSource.Size() && !check.isEmpty() && check.back().isHighSurrogate())
                check.chop(1);
            if (FDecoder.hasError() || !ValidUtf16(check))
                Fail(FSource.Name, u"text near line "_s + QString::number(FLine + 1) +
                                       u" is not valid "_s + QString::fromLatin1(FEncoding));
            if (FPos >= FSource.Size()) {
                // An incomplete last character is an error too.
                FText += QString(FDecoder.decode(QByteArray()));
                if (FDecoder.hasError() || !ValidUtf16(FText))
                    Fail(FSource.Name, u"the file ends inside a character (not valid "_s +
                                           QString::fromLatin1(FEncoding) + u')');
            }
            // A line longer than kMaxCardChars that still has no newline fails here instead of
            // growing the buffer without limit.
            if (FText.size() - FAt > kMaxCardChars && FText.indexOf(u'\n', FAt) < 0)
                Fail(FSource.Name, u"line "_s + QString::number(FLine + 1) + u" is too long"_s);
        }
    }
    qint64 LineNo() const { return FLine; }

private:
    IByteSource &FSource;
    const char *FEncoding = "UTF-8";
    QStringDecoder FDecoder;
    qint64 FPos = 0;
    QString FText;
    qsizetype FAt = 0;
    qint64 FLine = 0;
};

// A header value: the text between the quotes.
QString HeaderValue(const QString &line)
{
    // Example: `#NAME "My Dict"` gives "My Dict". Without a pair of quotes, the value is the text
    // after the first space, so `#NAME Foo` gives "Foo", and a line with no space gives an empty
    // value.
    const qsizetype a = line.indexOf(u'"');
    const qsizetype b = line.lastIndexOf(u'"');
    if (a >= 0 && b > a)
        return line.mid(a + 1, b - a - 1).trimmed();
    const qsizetype sp = line.indexOf(u' ');
    return sp > 0 ? line.mid(sp + 1).trimmed() : QString();
}

// Backslash escapes: the next character stands for itself.
QString Unescape(const QString &s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A lone backslash at the end is kept as itself.
        if (s[i] == u'\\' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

// The forms a headword line stands for: {…} is shown but not part of the
// word; (…) is optional, so "colo(u)r" gives colour and color.
QStringList HeadwordForms(const QString &line, QString *shown)
{
    // Example: "colo(u)r {1}" gives the forms "color" then "colour", and shown becomes "colour 1".
    // The form without the optional part always comes first, so ImportDsl takes "color" as the
    // headword.
    QString noBraces;
    QString display;
    int depth = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Outside braces the backslash pair is kept whole, so the second pass reads an escaped '('
        // as a literal character; the display gets the character alone.
        if (c == u'\\' && i + 1 < line.size()) {
            if (depth == 0)
                noBraces += line.mid(i, 2);
            display += line[i + 1];
            ++i;
            continue;
        }
        if (c == u'{') {
            ++depth;
            continue;
        }
        if (c == u'}') {
            // An unmatched '}' is ignored instead of making the depth negative.
            depth = std::max(0, depth - 1);
            continue;
        }
        if (depth == 0)
            noBraces += c;
        display += c;
    }
    // Expand optional parts.
    QStringList forms{QString()};
    for (qsizetype i = 0; i < noBraces.size(); ++i) {
        const QChar c = noBraces[i];
        if (c == u'\\' && i + 1 < noBraces.size()) {
            for (QString &f : forms)
                f += noBraces[i + 1];
            ++i;
            continue;
        }
        if (c == u'(') {
            const qsizetype close = noBraces.indexOf(u')', i + 1);
            // A '(' with no ')' after it falls through and is copied as a literal.
            if (close > i) {
                const QString part = noBraces.mid(i + 1, close - i - 1);
                QStringList more;
                for (const QString &f : std::as_const(forms)) {
                    more.append(f);
                    // Every old form is kept, but its extended copy is added only while the old
                    // and new lists together stay under 32, which bounds the growth from many
                    // optional parts.
                    if (forms.size() + more.size() < kMaxVariants * 2)
                        more.append(f + part);
                }
                forms = more;
                i = close;
                continue;
            }
        }
        for (QString &f : forms)
            f += c;
    }
    QStringList out;
    for (QString f : forms) {
        f = f.simplified();
        // Forms are simplified, empties and duplicates dropped, and at most 16 are kept.
        if (!f.isEmpty() && !out.contains(f) && out.size() < kMaxVariants)
            out.append(f);
    }
    if (shown) {
        // The display keeps the text of optional parts and drops only the parentheses.
        display.remove(u'(');
        display.remove(u')');
        *shown = display.simplified();
    }
    return out;
}

bool IsImageName(const QString &name)
{
    const QString n = name.toLower();
    return n.endsWith(u".png"_s) || n.endsWith(u".jpg"_s) || n.endsWith(u".jpeg"_s) ||
           n.endsWith(u".gif"_s) || n.endsWith(u".bmp"_s) || n.endsWith(u".webp"_s);
}

// Tags whose markup is always the same, openings and closings.
const QHash<QString, QString> &FixedTags()
{
    // Built once on first use. [c] is not here because its opening takes a colour argument; only
    // its closing is fixed.
    static const QHash<QString, QString> tags = [] {
        QHash<QString, QString> t;
        for (const QString &n : {u"b"_s, u"i"_s, u"u"_s, u"sub"_s, u"sup"_s}) {
            t.insert(n, u'<' + n + u'>');
            t.insert(u'/' + n, u"</"_s + n + u'>');
        }
        const QList<QPair<QString, QString>> spans = {
            {u"ex"_s, u"<span style=\"color: gray\">"_s},
            {u"com"_s, u"<span style=\"color: #555555\">"_s},
            {u"t"_s, u"<span class=\"phonetic\">"_s},
            {u"trn"_s, u"<span>"_s},
            {u"trn1"_s, u"<span>"_s},
            {u"!trs"_s, u"<span>"_s},
            {u"*"_s, u"<span>"_s},
            {u"'"_s, u"<span>"_s},
            {u"lang"_s, u"<span>"_s}};
        for (const auto &[n, open] : spans) {
            t.insert(n, open);
            t.insert(u'/' + n, u"</span>"_s);
        }
        t.insert(u"p"_s, u"<i style=\"color: green\">"_s);
        t.insert(u"/p"_s, u"</i>"_s);
        t.insert(u"/c"_s, u"</font>"_s);
        return t;
    }();
    return tags;
}

// One body line of DSL markup as HTML for the sanitiser.
QString BodyLineToHtml(const QString &line, const QString &headword)
{
    QString out;
    // Text waiting to be escaped; written out before each piece of markup.
    QString text;
    bool margin = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\\' && i + 1 < line.size()) {
            text += line[++i];
            continue;
        }
        if (c == u'{' && line.mid(i, 2) == u"{{"_s) {
            const qsizetype end = line.indexOf(u"}}"_s, i + 2);
            // An unclosed "{{" drops the rest of the line.
            i = end < 0 ? line.size() : end + 1;
            continue;
        }
        if (c == u'~') {
            text += headword;
            continue;
        }
        const qsizetype close = c == u'[' ? line.indexOf(u']', i + 1) : -1;
        if (close < 0) {
            text += c;
            continue;
        }
        const QString tag = line.mid(i + 1, close - i - 1);
        i = close;
        out += std::exchange(text, QString()).toHtmlEscaped();
        const QString name = tag.section(u' ', 0, 0);
        const QString arg = tag.section(u' ', 1).trimmed();
        if (const auto it = FixedTags().constFind(name); it != FixedTags().cend()) {
            out += *it;
        } else if (name == u"c"_s) {
            // A [c] without an argument is green; an argument is escaped before it goes into the
            // attribute.
            out +=
                u"<font color=\""_s + (arg.isEmpty() ? u"green"_s : arg.toHtmlEscaped()) + u"\">"_s;
        } else if (name.size() == 2 && name[0] == u'm' && name[1].isDigit()) {
            if (!margin)
                out += u"<div style=\"margin-left: "_s + name.mid(1) + u"em\">"_s;
            margin = true;
        } else if (name == u"m"_s) {
            if (!margin)
                out += u"<div>"_s;
            margin = true;
        } else if (name == u"/m"_s) {
            if (margin)
                out += u"</div>"_s;
            margin = false;
        } else if (name == u"ref"_s || name == u"url"_s || name == u"s"_s) {
            // The content up to the matching closing tag is taken whole: unescaped and not parsed
            // for markup. With no closing tag, the rest of the line is used.
            const QString endTag = u"[/"_s + name + u']';
            const qsizetype end = line.indexOf(endTag, i + 1);
            const QString inner = Unescape(line.mid(i + 1, (end < 0 ? line.size() : end) - i - 1));
            i = end < 0 ? line.size() : end + endTag.size() - 1;
            if (name == u"ref"_s)
                out += u"<a href=\""_s + vsh::EntryRef(inner).toHtmlEscaped() + u"\">"_s +
                       inner.toHtmlEscaped() + u"</a>"_s;
            else if (name == u"url"_s)
                out += inner.toHtmlEscaped(); // no remote addresses: the text only
            else if (IsImageName(inner))
                out += u"<img src=\""_s + inner.toHtmlEscaped() + u"\">"_s;
            else
                out += u"<a href=\"sound://"_s + inner.toHtmlEscaped() + u"\">&#9654;</a>"_s;
        }
        // any other tag is dropped
    }
    // Text after the last tag, or a line without tags, is written here.
    out += text.toHtmlEscaped();
    if (margin)
        out += u"</div>"_s;
    else
        out += u"<br>"_s;
    return out;
}

// The resources of FILE.files.zip, stored as they are named.
void LoadZip(const QString &path, TImportRun &run)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        Fail(path, u"not a readable ZIP archive (error "_s + QString::number(err) + u')');
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        // Checked per entry, so a large archive can still be cancelled.
        run.CheckCancel();
        zip_stat_t st;
        if (zip_stat_index(z, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0 || !st.name)
            continue;
        const QString name = QString::fromUtf8(st.name);
        if (name.endsWith(u'/'))
            continue;
        if (st.size > zip_uint64_t(kMaxResource))
            continue; // too large for a page: left out
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!f) {
            zip_close(z);
            Fail(path, u"entry "_s + name + u" cannot be read"_s);
        }
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        if (got != zip_int64_t(st.size)) {
            zip_close(z);
            Fail(path, u"entry "_s + name + u" is corrupt"_s);
        }
        run.Builder().AddResource(name, data);
    }
    zip_close(z);
}

} // namespace

// Reads the "#" header lines for the title and languages until the first non-blank line, which is
// kept in pendingHead. Begin and the resource archive come next, then the cards. Unindented lines
// are a card's headwords, and indented lines its body, converted to HTML one line at a time.
TImportResult ImportDsl(const QString &dslPath, const TImportOptions &options)
{
    TImportRun run(options, dslPath);
    std::unique_ptr<IByteSource> source = OpenSource(dslPath);
    TLineReader reader(*source);

    TDictMeta meta;
    meta.Format = u"dsl"_s;
    QString line;
    QString pendingHead; // a headword line read while looking for the end of the header
    bool havePending = false;
    while (reader.Next(line)) {
        if (line.startsWith(u'#')) {
            // The key is compared in upper case, so "#name" also sets the title.
            const QString key = line.section(u' ', 0, 0).toUpper();
            const QString value = HeaderValue(line);
            if (key == u"#NAME"_s)
                meta.Title = value;
            else if (key == u"#INDEX_LANGUAGE"_s)
                meta.Lang1 = LanguageByName(value);
            else if (key == u"#CONTENTS_LANGUAGE"_s)
                meta.Lang2 = LanguageByName(value);
            continue;
        }
        if (line.trimmed().isEmpty())
            continue;
        pendingHead = line;
        havePending = true;
        break;
    }
    QString base = dslPath;
    // Example: "d/En.dsl.dz" gives base "d/En.dsl", and the archives tried are
    // "d/En.dsl.files.zip", then "d/En.files.zip". Only the first one found is loaded.
    if (base.endsWith(u".dz"_s))
        base.chop(3);
    if (meta.Title.isEmpty())
        meta.Title = QFileInfo(base).completeBaseName();
    // Begin must come before any resource or entry, because the builder's insert statements exist
    // only after it.
    run.Begin(meta);
    QString zipBase = base;
    zipBase.chop(4); // ".dsl"
    for (const QString &zip :
         {QString(base + u".files.zip"_s), QString(zipBase + u".files.zip"_s)}) {
        if (QFileInfo::exists(zip)) {
            LoadZip(zip, run);
            break;
        }
    }

    QStringList heads;
    QString body;
    // The first form of the first headword line becomes the entry. Its other forms, and all forms
    // of the card's later headword lines, become variants. A card whose first line yields no forms
    // is dropped with its body. The body goes through run.SafeHtml before it is stored.
    const auto flush = [&] {
        if (heads.isEmpty())
            return;
        QString shown;
        QStringList forms = HeadwordForms(heads.first(), &shown);
        if (!forms.isEmpty()) {
            const QString headword = forms.first();
            const QString html = run.SafeHtml(body);
            run.Builder().AddEntry(headword, html, true);
            for (qsizetype i = 1; i < forms.size(); ++i)
                run.Builder().AddVariant(headword, forms[i]);
            for (qsizetype h = 1; h < heads.size(); ++h) {
                for (const QString &f : HeadwordForms(heads[h], nullptr))
                    run.Builder().AddVariant(headword, f);
            }
            run.Tick();
        }
        heads.clear();
        body.clear();
    };
    bool inBody = false;
    QString tilde; // what ~ stands for in the current card
    while (havePending || reader.Next(line)) {
        // The headword line held back by the header loop is handled before any new line is read.
        if (havePending) {
            line = pendingHead;
            havePending = false;
        }
        if (line.trimmed().isEmpty())
            continue;
        // Indentation alone marks a body line.
        if (line[0] == u' ' || line[0] == u'\t') {
            if (heads.isEmpty())
                Fail(dslPath, u"line "_s + QString::number(reader.LineNo()) +
                                  u": a definition line before any headword"_s);
            // The size is checked before the line is added, so a body can end up one line over the
            // limit.
            if (body.size() > kMaxCardChars)
                Fail(dslPath, u"the card of \""_s + heads.first() + u"\" is too large"_s);
            // ~ is resolved once, at the card's first body line, to the first form of its first
            // headword.
            if (!inBody)
                tilde = HeadwordForms(heads.first(), nullptr).value(0);
            body += BodyLineToHtml(line.trimmed(), tilde);
            inBody = true;
            continue;
        }
        // An unindented line after a body starts a new card; unindented lines in a row are
        // headwords of the same card.
        if (inBody) {
            flush();
            inBody = false;
        }
        // Headword lines past the 16th are dropped.
        if (heads.size() < kMaxVariants)
            heads.append(line.trimmed());
    }
    // The last card has no following headword to flush it.
    flush();
    return run.Finish(meta.Title);
}

} // namespace vdi
