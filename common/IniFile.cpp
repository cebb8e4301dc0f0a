/*
 * Keeps an INI file as a vector of parsed lines, each with its raw text, so a write changes or
 * inserts single lines and every comment, blank and unknown line is saved as it was. The
 * constructor reads the bytes once; setBytes detects the encoding, drops leading byte-order marks
 * and parses each line. Reads and writes then find the first matching section by a
 * case-insensitive scan. A modified flag tracks changes, and UpdateFile re-encodes all lines with
 * CR LF endings and writes them atomically, refusing when the original file could not be read.
 * ParseIniInteger gives the integer reading that ReadInteger and ReadBool share.
 */
#include "IniFile.h"

#include "TextFile.h"
#include "TextRules.h"

#include <QFile>
#include <climits>

#include <vector>

namespace vx {

namespace {

// How parseLine classified a line; Other covers blank lines and text without '='.
enum class LineKind
{
    Other,
    Comment,
    Section,
    Key
};

// raw is what gets written back; name and value mean something only for Section and Key lines.
struct Line
{
    QString raw;
    LineKind kind = LineKind::Other;
    QString name;  // section name or key, trimmed
    QString value; // key value, trimmed
};

// Checks in order: blank, ';' comment, '[' header, then the first '='. "  Width = 10 " gives key
// "Width" and value "10"; "a=b=c" gives key "a" and value "b=c".
Line parseLine(const QString &raw)
{
    Line l;
    l.raw = raw;
    const QString t = Trim(raw);
    if (t.isEmpty())
        return l;
    if (t.startsWith(u';')) {
        l.kind = LineKind::Comment;
        return l;
    }
    if (t.startsWith(u'[')) {
        qsizetype close = t.indexOf(u']');
        // A header without ']' takes the rest of the line as its name, so "[Main" names section
        // "Main".
        if (close < 0)
            close = t.size();
        l.kind = LineKind::Section;
        l.name = Trim(t.mid(1, close - 1));
        return l;
    }
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return l;
    l.kind = LineKind::Key;
    l.name = Trim(t.left(eq));
    l.value = Trim(t.mid(eq + 1));
    return l;
}

// Used for every section and key match, so "[MAIN]" and "main" are the same.
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break inside a written name or value would turn into new lines of
// the file on the next read.
QString oneLine(const QString &s)
{
    QString out = s;
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

} // namespace

struct TIniFile::Impl
{
    QString fileName;
    std::vector<Line> lines;
    TextEncoding encoding = TextEncoding::Ansi;
    bool modified = false;
    // The file exists but could not be read: saving would destroy it.
    bool loadFailed = false;

    void setBytes(const QByteArray &bytes)
    {
        // The detected encoding is kept so that bytes() writes the file back the same way.
        encoding = DetectEncoding(bytes);
        QString text = DecodeText(bytes);
        // An invisible mark at the start would hide the first section header.
        qsizetype skip = 0;
        // Loops, so several marks in a row are all removed.
        while (skip < text.size() && text.at(skip) == QChar(0xFEFF))
            ++skip;
        text.remove(0, skip);
        lines.clear();
        const QStringList raw = SplitLines(text);
        lines.reserve(size_t(raw.size()));
        for (const QString &r : raw)
            lines.push_back(parseLine(r));
    }

    // Every line, the last one included, gets CR LF, so a file without a final line break gains
    // one when saved.
    QByteArray bytes() const
    {
        QString text;
        for (const Line &l : lines) {
            text += l.raw;
            text += u"\r\n";
        }
        return EncodeText(text, encoding);
    }

    // [begin, end) of the first section with this name: begin is the header.
    bool sectionRange(const QString &section, size_t *begin, size_t *end) const
    {
        size_t i = 0;
        for (; i < lines.size(); ++i) {
            if (lines[i].kind == LineKind::Section && sameName(lines[i].name, section))
                break;
        }
        if (i == lines.size())
            return false;
        *begin = i;
        // The range ends at the next header of any name, or at the end of the file; later sections
        // with the same name lie outside it.
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != LineKind::Section)
            ++j;
        *end = j;
        return true;
    }

    // The first matching key in the first matching section wins. The pointer goes into lines and
    // is invalid after any insert or erase.
    const Line *findKey(const QString &section, const QString &key) const
    {
        size_t b, e;
        if (!sectionRange(section, &b, &e))
            return nullptr;
        for (size_t i = b + 1; i < e; ++i) {
            if (lines[i].kind == LineKind::Key && sameName(lines[i].name, key))
                return &lines[i];
        }
        return nullptr;
    }

    void replaceLine(size_t i, const QString &raw)
    {
        // Rewriting identical text leaves modified unset, so UpdateFile has nothing to save.
        if (lines[i].raw == raw)
            return;
        lines[i] = parseLine(raw);
        modified = true;
    }

    void insertLine(size_t i, const QString &raw)
    {
        // The raw text is parsed here, so lookups made right after the insert see the new line.
        lines.insert(lines.begin() + qptrdiff(i), parseLine(raw));
        modified = true;
    }
};

// A missing file is not an error: lines stay empty and loadFailed stays false, so the first
// UpdateFile creates the file. Open or read errors set loadFailed instead.
TIniFile::TIniFile(const QString &fileName) : d(std::make_unique<Impl>())
{
    d->fileName = fileName;
    QFile f(fileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        d->loadFailed = true;
        return;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        d->loadFailed = true;
        return;
    }
    d->setBytes(bytes);
}

TIniFile::~TIniFile() = default;

QString TIniFile::FileName() const
{
    return d->fileName;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Line *l = d->findKey(section, key);
    return l ? l->value : def;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const Line *l = d->findKey(section, key);
    if (!l)
        return def;
    bool ok = false;
    // A value that is not a number, such as "abc", gives def, just like a missing key.
    const int v = ParseIniInteger(l->value, &ok);
    return ok ? v : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    const Line *l = d->findKey(section, key);
    if (!l)
        return def;
    bool ok = false;
    const int v = ParseIniInteger(l->value, &ok);
    // Any nonzero integer is true: "2" and "$FF" are true and "0" is false, while "yes" is not a
    // number and gives def.
    return ok ? v != 0 : def;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    return d->findKey(section, key) != nullptr;
}

bool TIniFile::SectionExists(const QString &section) const
{
    size_t b, e;
    return d->sectionRange(section, &b, &e);
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString k = oneLine(key);
    const QString line = k + u'=' + oneLine(value);
    size_t b, e;
    // An unknown section is added at the end of the file as a new header followed by the key.
    if (!d->sectionRange(section, &b, &e)) {
        d->insertLine(d->lines.size(), u'[' + oneLine(section) + u']');
        d->insertLine(d->lines.size(), line);
        return;
    }
    // lastKey starts at the header, so an empty section gets its first key right after the header.
    // Otherwise the new key goes after the last key, e.g. after "k1=1" in "[A]", "k1=1", ";note",
    // leaving trailing comments below it.
    size_t lastKey = b;
    for (size_t i = b + 1; i < e; ++i) {
        if (d->lines[i].kind != LineKind::Key)
            continue;
        if (sameName(d->lines[i].name, key)) {
            // Keep the key as the file spells it.
            d->replaceLine(i, d->lines[i].name + u'=' + oneLine(value));
            return;
        }
        lastKey = i;
    }
    d->insertLine(lastKey + 1, line);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    size_t b, e;
    if (!d->sectionRange(section, &b, &e))
        return;
    // Every copy goes, so that no later duplicate shows through.
    for (size_t i = e; i-- > b + 1;) {
        // The index runs from e-1 down to b+1, so each erase shifts only lines already visited.
        if (d->lines[i].kind == LineKind::Key && sameName(d->lines[i].name, key)) {
            d->lines.erase(d->lines.begin() + qptrdiff(i));
            d->modified = true;
        }
    }
}

void TIniFile::EraseSection(const QString &section)
{
    size_t b, e;
    // Repeats until no section of that name is left, so duplicate sections and all their keys go
    // too.
    while (d->sectionRange(section, &b, &e)) {
        d->lines.erase(d->lines.begin() + qptrdiff(b), d->lines.begin() + qptrdiff(e));
        d->modified = true;
    }
}

QStringList TIniFile::ReadSections() const
{
    QStringList out;
    for (const Line &l : d->lines) {
        if (l.kind != LineKind::Section)
            continue;
        // A name that repeats is listed once, in the spelling of its first header.
        if (!out.contains(l.name, Qt::CaseInsensitive))
            out.append(l.name);
    }
    return out;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList out;
    size_t b, e;
    if (!d->sectionRange(section, &b, &e))
        return out;
    for (size_t i = b + 1; i < e; ++i) {
        const Line &l = d->lines[i];
        // Duplicate keys are listed once, in their first spelling.
        if (l.kind == LineKind::Key && !out.contains(l.name, Qt::CaseInsensitive))
            out.append(l.name);
    }
    return out;
}

QStringList TIniFile::ReadSectionValues(const QString &section) const
{
    QStringList out;
    size_t b, e;
    if (!d->sectionRange(section, &b, &e))
        return out;
    for (size_t i = b + 1; i < e; ++i) {
        const Line &l = d->lines[i];
        // Duplicates are kept here, rebuilt from the trimmed name and value rather than the raw
        // line.
        if (l.kind == LineKind::Key)
            out.append(l.name + u'=' + l.value);
    }
    return out;
}

bool TIniFile::UpdateFile()
{
    // An unchanged file is never rewritten and counts as saved, even after a failed load.
    if (!d->modified)
        return true;
    // Saving lines parsed from nothing over an unreadable file would replace its contents.
    if (d->loadFailed)
        return false;
    // On failure modified stays set, so a later call tries again.
    if (!WriteFileAtomic(d->fileName, d->bytes()))
        return false;
    d->modified = false;
    return true;
}

bool TIniFile::IsModified() const
{
    return d->modified;
}

void TIniFile::SetFileBytes(const QByteArray &bytes)
{
    d->setBytes(bytes);
    // New bytes clear any earlier load failure and count as saved, so UpdateFile writes nothing
    // until the next change.
    d->loadFailed = false;
    d->modified = false;
}

QByteArray TIniFile::FileBytes() const
{
    return d->bytes();
}

// Reads an optional sign, an optional "$" or "0x" prefix, then digits of that base; any other
// character fails the whole value. " -12 " gives -12 and "$ff" gives 255.
int ParseIniInteger(const QString &text, bool *ok)
{
    const QString t = Trim(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == u'-' || t.at(i) == u'+')) {
        negative = t.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < t.size() && t.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t.at(i) == u'0' &&
               (t.at(i + 1) == u'x' || t.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it fails, e.g. "-" or "0x".
    if (i == t.size()) {
        if (ok)
            *ok = false;
        return 0;
    }
    // Hexadecimal takes up to 32 bits (FFFFFFFF is -1); decimal must fit an int.
    const qint64 limit = base == 16 ? qint64(0xFFFFFFFF) : (negative ? qint64(1) << 31 : INT_MAX);
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            digit = -1;
        // Checked before adding each digit, so v never exceeds limit. "2147483648" fails against
        // INT_MAX, while "-2147483648" fits the limit of 2^31.
        if (digit < 0 || v * base + digit > limit) {
            if (ok)
                *ok = false;
            return 0;
        }
        v = v * base + digit;
    }
    if (ok)
        *ok = true;
    // Keeps the low 32 bits: "$FFFFFFFF" is 4294967295 and becomes -1. For "-2147483648", v is
    // 2^31, which becomes INT_MIN, and the unsigned negation yields INT_MIN again.
    const qint32 asInt = qint32(quint32(v));
    return negative ? qint32(0u - quint32(asInt)) : asInt;
}

} // namespace vx
