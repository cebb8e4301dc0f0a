/*
 * String helpers with fixed rules that ignore the locale: trimming by code value, ASCII-only case
 * folding, 1-based search, line splitting, replacement, and several request encodings built on the
 * shared hex tables and appendPercent. EncodeFormAnsi goes through ToAnsiCodePage, so its bytes
 * follow the current code set.
 */
#include "TextRules.h"

#include "TextFile.h"

namespace vx {

QString Trim(const QString &s)
{
    qsizetype b = 0, e = s.size();
    // Trimming goes by code value only: tab, CR, LF, space and the other control codes up to 32
    // are removed, while non-ASCII spaces stay.
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

static inline char16_t foldAscii(char16_t c)
{
    // Only A–Z fold, so accented letters must match exactly.
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

bool SameText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a.at(i).unicode()) != foldAscii(b.at(i).unicode()))
            return false;
    }
    return true;
}

int Pos(const QString &sub, const QString &s)
{
    if (sub.isEmpty())
        return 0;
    // indexOf gives -1 when sub is absent, so adding 1 yields 0; a hit at index 0 is position 1.
    return int(s.indexOf(sub, 0, Qt::CaseSensitive) + 1);
}

QStringList SplitLines(const QString &s)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s.at(i);
        if (c == u'\r' || c == u'\n') {
            out.append(s.mid(start, i - start));
            // CR LF counts as one break: "a\r\nb\r" gives "a", "b", and "a\n\nb" gives "a", "",
            // "b".
            if (c == u'\r' && i + 1 < n && s.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // Text after the last break becomes the final line; there is none when the text ends in a
    // break.
    if (start < n)
        out.append(s.mid(start));
    return out;
}

QString ReplaceAll(const QString &s, const QString &from, const QString &to)
{
    if (from.isEmpty())
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype pos = 0;
    for (;;) {
        const qsizetype hit = s.indexOf(from, pos, Qt::CaseSensitive);
        if (hit < 0)
            break;
        out += QStringView(s).mid(pos, hit - pos);
        out += to;
        // Searching resumes after each match, so inserted text is never rescanned: "aaa" with "aa"
        // → "b" gives "ba".
        pos = hit + from.size();
    }
    out += QStringView(s).mid(pos);
    return out;
}

static const char kUpperHex[] = "0123456789ABCDEF";
static const char kLowerHex[] = "0123456789abcdef";

static void appendPercent(QString &out, unsigned char b, const char *digits)
{
    out += u'%';
    out += QLatin1Char(digits[b >> 4]);
    out += QLatin1Char(digits[b & 15]);
}

QString EncodeQuery(const QString &s)
{
    QString out;
    out.reserve(s.size() * 3);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        // Code 128 is kept although it is outside ASCII; space (32) and control codes are encoded.
        if (c >= 33 && c <= 128 && c != u'*' && c != u'#' && c != u'%' && c != u'<' && c != u'>' &&
            c != u'[' && c != u']') {
            out += QChar(c);
            continue;
        }
        // A surrogate pair is one character: its four UTF-8 bytes.
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            len = 2;
        // Example: 'é' (U+00E9) becomes %C3%A9; a surrogate pair becomes four %XX groups.
        const QByteArray utf8 = QStringView(s).mid(i, len).toUtf8();
        for (char b : utf8)
            appendPercent(out, static_cast<unsigned char>(b), kUpperHex);
        i += len - 1;
    }
    return out;
}

QString EncodeQueryValue(const QString &s)
{
    QString out = EncodeQuery(s);
    // These three characters are replaced after EncodeQuery, which leaves them as they are.
    out.replace(u'&', QStringLiteral("%26"))
        .replace(u'=', QStringLiteral("%3D"))
        .replace(u'+', QStringLiteral("%2B"));
    return out;
}

QString EncodeHexText(const QString &s)
{
    QString out;
    out.reserve(s.size() * 4);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Shifts of 12, 8, 4 and 0 give the digits from high to low: 'A' (0x41) becomes 0041.
        for (int shift = 12; shift >= 0; shift -= 4)
            out += QLatin1Char(kUpperHex[(u >> shift) & 15]);
    }
    return out;
}

QString DecodeHexText(const QString &s)
{
    QString out;
    // A short trailing group is still read: "004" gives U+0004.
    for (qsizetype i = 0; i < s.size(); i += 4) {
        const QString group = Trim(s.mid(i, 4));
        bool ok = false;
        const uint v = group.toUInt(&ok, 16);
        // A group that does not read as hex adds U+0000 instead of being skipped.
        out += QChar(char16_t(ok ? (v & 0xFFFF) : 0));
    }
    return out;
}

QString EncodeFormAnsi(const QString &s)
{
    const QByteArray bytes = ToAnsiCodePage(s);
    QString out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '@' || b == '*' || b == '.' || b == '_' || b == '-' || b == '$' || b == '!' ||
            b == '\'' || b == '(' || b == ')') {
            out += QLatin1Char(char(b));
        } else if (b == ' ') {
            out += u'+';
        } else {
            appendPercent(out, b, kLowerHex);
        }
    }
    return out;
}

QString EncodeUnicodeEscape(const QString &s)
{
    // The output always starts with one space, even for empty input.
    QString out = QStringLiteral(" ");
    for (QChar c : s) {
        out += u"%u";
        const char16_t u = c.unicode();
        for (int shift = 12; shift >= 0; shift -= 4)
            out += QLatin1Char(kUpperHex[(u >> shift) & 15]);
    }
    return out;
}

} // namespace vx
