/*
 * Decodes and encodes file text by byte-order mark or by the locale's code set, and writes whole
 * files. DetectEncoding picks the BOM branch. For bytes without a BOM, currentCodeSet turns
 * AnsiCodeSetName into a CodeSet that chooses the Qt converters: GB18030 for GB-family names, and
 * UTF-8 for names Qt does not know. Encoding is accepted only after an exact round trip. On
 * failure it falls back to UTF-8 with a BOM for files, or to UTF-8 per character in
 * ToAnsiCodePage. The code set is detected once; SetAnsiCodeSet overrides it under a mutex.
 */
#include "TextFile.h"

#include "TextRules.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace vx {

namespace {

// The caller strips the one byte-order mark; a second one is text.
constexpr auto kDecodeFlags =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

// Guards g_codeSetOverride, which SetAnsiCodeSet writes and AnsiCodeSetName reads, so the two may
// run on different threads.
QMutex g_codeSetMutex;
QByteArray g_codeSetOverride;

// Case and the '_' versus '-' spelling are made uniform: "utf_8" becomes "UTF-8".
QByteArray normalisedName(const QByteArray &raw)
{
    QByteArray n = raw.trimmed().toUpper();
    n.replace('_', '-');
    return n;
}

bool isUtf8Name(const QByteArray &n)
{
    return n == "UTF-8" || n == "UTF8";
}

// Code sets whose characters are all in GB18030: Qt's own GB2312 decoder
// corrupts whatever lies outside GB2312, so these always decode as GB18030.
bool isChineseGbName(const QByteArray &n)
{
    return n == "GB2312" || n == "GBK" || n == "CP936" || n == "EUC-CN" || n == "GB18030" ||
           n == "WINDOWS-936" || n == "MS936" || n == "X-GBK";
}

QByteArray detectCodeSet()
{
    QByteArray name;
    // The environment's locale, whether or not this process called setlocale().
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr))) {
        name = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    } else {
        // When newlocale fails, the name comes from the process's current locale instead.
        name = nl_langinfo(CODESET);
    }
    const QByteArray n = normalisedName(name);
    // The C/POSIX locale claims ASCII; like Qt, take it as UTF-8 so that
    // Chinese text is not pushed into the fallback on every write.
    if (n.isEmpty() || n == "ANSI-X3.4-1968" || n == "ASCII" || n == "US-ASCII")
        return QByteArrayLiteral("UTF-8");
    // Returns the raw name, not the normalised one; currentCodeSet normalises it again.
    return name;
}

// The converter choice for text without a BOM: utf8 true means Qt's UTF-8 routines; otherwise the
// two names pick the decoder and the encoder, which differ for GB names.
struct CodeSet
{
    bool utf8 = true;
    QByteArray decodeName; // for QStringDecoder when !utf8
    QByteArray encodeName; // for QStringEncoder when !utf8
};

CodeSet currentCodeSet()
{
    const QByteArray n = normalisedName(AnsiCodeSetName());
    CodeSet cs;
    if (isUtf8Name(n))
        return cs;
    if (isChineseGbName(n)) {
        cs.utf8 = false;
        cs.decodeName = QByteArrayLiteral("GB18030");
        // Decoding uses GB18030 for every GB name, while encoding uses GBK for all of them except
        // GB18030 itself.
        cs.encodeName = n == "GB18030" ? QByteArrayLiteral("GB18030") : QByteArrayLiteral("GBK");
        return cs;
    }
    // Any other name is used as given when Qt can build a decoder for it.
    QStringDecoder probe(n.constData());
    if (!probe.isValid())
        return cs; // unknown to Qt: UTF-8
    cs.utf8 = false;
    cs.decodeName = n;
    cs.encodeName = n;
    return cs;
}

QString decodeWith(const char *name, QByteArrayView bytes)
{
    QStringDecoder dec(name, kDecodeFlags);
    // A decoder name Qt does not know falls back to UTF-8 decoding.
    if (!dec.isValid())
        return QString::fromUtf8(bytes);
    return dec.decode(bytes);
}

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoded string is thrown away; only the decoder's error flag is used.
    const QString s = dec.decode(bytes);
    return !dec.hasError();
}

// Encodes with the code set; false when a character cannot be represented.
bool encodeStrict(const CodeSet &cs, QStringView text, QByteArray *out)
{
    QStringEncoder enc(cs.encodeName.constData(), QStringConverter::Flag::Stateless);
    if (!enc.isValid())
        return false;
    QByteArray bytes = enc.encode(text);
    if (enc.hasError())
        return false;
    // Some encoders substitute silently: only an exact round trip counts.
    if (decodeWith(cs.decodeName.constData(), bytes) != text)
        return false;
    *out = std::move(bytes);
    return true;
}

} // namespace

QByteArray AnsiCodeSetName()
{
    QMutexLocker lock(&g_codeSetMutex);
    if (!g_codeSetOverride.isEmpty())
        return g_codeSetOverride;
    // Detected on the first call and kept for the life of the process; a later locale change does
    // not alter it.
    static const QByteArray detected = detectCodeSet();
    return detected;
}

void SetAnsiCodeSet(const QByteArray &name)
{
    QMutexLocker lock(&g_codeSetMutex);
    // Setting an empty name makes AnsiCodeSetName return the detected code set again.
    g_codeSetOverride = name;
}

TextEncoding DetectEncoding(const QByteArray &bytes)
{
    // Only a leading mark is checked; UTF-16 text without one is treated as Ansi.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return TextEncoding::Utf8Bom;
    if (bytes.startsWith("\xFF\xFE"))
        return TextEncoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return TextEncoding::Utf16BE;
    return TextEncoding::Ansi;
}

QString DecodeText(const QByteArray &bytes)
{
    switch (DetectEncoding(bytes)) {
    case TextEncoding::Utf8Bom:
        // Each BOM case strips the mark before decoding: three bytes for UTF-8, two for UTF-16.
        return decodeWith("UTF-8", QByteArrayView(bytes).sliced(3));
    case TextEncoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE, kDecodeFlags)
            .decode(QByteArrayView(bytes).sliced(2));
    case TextEncoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE, kDecodeFlags)
            .decode(QByteArrayView(bytes).sliced(2));
    case TextEncoding::Ansi:
        break;
    }
    // Without a BOM, a non-UTF-8 locale decodes directly; under UTF-8, bytes with invalid
    // sequences are read as GB18030.
    const CodeSet cs = currentCodeSet();
    if (!cs.utf8)
        return decodeWith(cs.decodeName.constData(), bytes);
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return decodeWith("GB18030", bytes);
}

QString ReadTextFile(const QString &path, bool *ok)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok)
            *ok = false;
        return QString();
    }
    const QByteArray bytes = f.readAll();
    // A read error after a successful open still gives an empty string and ok = false.
    const bool readOk = f.error() == QFileDevice::NoError;
    if (ok)
        *ok = readOk;
    return readOk ? DecodeText(bytes) : QString();
}

QStringList ReadTextLines(const QString &path, bool *ok)
{
    return SplitLines(ReadTextFile(path, ok));
}

QByteArray EncodeText(const QString &text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8Bom:
        return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    case TextEncoding::Utf16LE: {
        QStringEncoder enc(QStringConverter::Utf16LE);
        return QByteArrayLiteral("\xFF\xFE") + QByteArray(enc.encode(text));
    }
    case TextEncoding::Utf16BE: {
        QStringEncoder enc(QStringConverter::Utf16BE);
        return QByteArrayLiteral("\xFE\xFF") + QByteArray(enc.encode(text));
    }
    case TextEncoding::Ansi:
        break;
    }
    // The Ansi case goes through EncodeAnsiFile, which may itself return UTF-8 bytes with a BOM.
    return EncodeAnsiFile(text);
}

QByteArray EncodeAnsiFile(const QString &text)
{
    const CodeSet cs = currentCodeSet();
    QByteArray bytes;
    if (cs.utf8)
        bytes = text.toUtf8();
    else if (!encodeStrict(cs, text, &bytes))
        return EncodeText(text, TextEncoding::Utf8Bom);
    // Bytes that begin like a byte-order mark (GBK 锘俊 is EF BB BF A1, or a
    // leading U+FEFF) would be misread: a real BOM makes them unambiguous.
    if (DetectEncoding(bytes) != TextEncoding::Ansi)
        return EncodeText(text, TextEncoding::Utf8Bom);
    return bytes;
}

QByteArray ToAnsiCodePage(const QString &text)
{
    const CodeSet cs = currentCodeSet();
    if (cs.utf8)
        return text.toUtf8();
    QByteArray whole;
    if (encodeStrict(cs, text, &whole))
        return whole;
    // Character by character (a surrogate pair is one): what the code set
    // lacks goes as UTF-8.
    QByteArray out;
    // Example under GBK: "a" plus U+1F600 fails as a whole; 'a' encodes as one GBK byte and the
    // surrogate pair as its four UTF-8 bytes.
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype len = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            len = 2;
        const QStringView ch = QStringView(text).mid(i, len);
        QByteArray bytes;
        if (encodeStrict(cs, ch, &bytes))
            out += bytes;
        else
            out += ch.toUtf8();
        // Steps over the low surrogate of a pair that has just been encoded.
        i += len - 1;
    }
    return out;
}

bool WriteFileAtomic(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // After cancelWriting, commit discards the temporary file, so a short write leaves the target
    // file as it was.
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        f.commit();
        return false;
    }
    // commit renames the temporary file over path; when it fails, the old file stays.
    return f.commit();
}

bool WriteAnsiTextFile(const QString &path, const QString &text)
{
    return WriteFileAtomic(path, EncodeAnsiFile(text));
}

bool WriteAnsiLines(const QString &path, const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += u"\r\n";
    }
    return WriteAnsiTextFile(path, text);
}

bool WriteUtf8BomFile(const QString &path, const QString &text)
{
    return WriteFileAtomic(path, EncodeText(text, TextEncoding::Utf8Bom));
}

bool AppendToFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Success needs a full write, a successful flush and no error left after close.
    const bool wrote = f.write(bytes) == bytes.size();
    const bool flushed = f.flush();
    f.close();
    return wrote && flushed && f.error() == QFileDevice::NoError;
}

} // namespace vx
