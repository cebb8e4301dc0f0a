/*
 * Builds MDict .mdx and .mdd images in memory for the import tests, and provides dictd base64
 * numbers and a dictzip wrapper. MakeMdict writes a UTF-16 header, then the keyword section
 * (header, index and key blocks), then the record section. Each block goes through Compress, which
 * frames it with a type and checksum. PutBig writes every big-endian number.
 */
#include "MakeFiles.h"

#include <QProcess>
#include <algorithm>
#include <crypto++/ripemd.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

namespace mk {

namespace {

// Appends the low `bytes` bytes of v, most significant first, and drops higher bytes. Example: v =
// 0x0102, bytes = 4 -> 00 00 01 02.
void PutBig(QByteArray &out, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
}

quint32 Adler(const QByteArray &d)
{
    return quint32(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(d.constData()),
                           uInt(d.size())));
}

// Frames a block as one type byte, three zero bytes, the big-endian Adler-32 of the uncompressed
// data, then the payload. Type 0 stores the data raw, 2 uses zlib, and any other value uses
// LZO1X-1.
QByteArray Compress(const QByteArray &raw, int type)
{
    QByteArray out;
    out.append(char(type));
    out.append(3, '\0');
    PutBig(out, Adler(raw), 4);
    if (type == 0) {
        out += raw;
    } else if (type == 2) {
        uLongf len = compressBound(uLong(raw.size()));
        QByteArray z(qsizetype(len), '\0');
        compress(reinterpret_cast<Bytef *>(z.data()), &len,
                 reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()));
        z.resize(qsizetype(len));
        out += z;
    } else {
        lzo_init();
        QByteArray wrk(LZO1X_1_MEM_COMPRESS, '\0');
        // Output room for LZO's worst-case growth on data that does not compress.
        QByteArray z(raw.size() + raw.size() / 16 + 64 + 3, '\0');
        lzo_uint len = 0;
        lzo1x_1_compress(reinterpret_cast<const lzo_bytep>(raw.constData()), lzo_uint(raw.size()),
                         reinterpret_cast<lzo_bytep>(z.data()), &len, wrk.data());
        z.resize(qsizetype(len));
        out += z;
    }
    return out;
}

// The UTF-16 path copies the QString's code units as they sit in memory, two bytes each, in host
// byte order.
QByteArray Encode(const QString &s, bool utf16)
{
    if (!utf16)
        return s.toUtf8();
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

} // namespace

// Version "2.0" writes 8-byte numbers and anything else 4-byte ones. An .mdd uses UTF-16 keys,
// adds no terminator to records and leaves Encoding and Format empty.
QByteArray MakeMdict(const TMdictFile &file)
{
    const bool v2 = file.Version == QStringLiteral("2.0");
    const int n = v2 ? 8 : 4;
    const bool utf16 = file.Mdd;
    const int unit = utf16 ? 2 : 1;
    const QByteArray term(unit, '\0');

    const QString tag = file.Mdd ? QStringLiteral("Library_Data") : QStringLiteral("Dictionary");
    const QString header = QStringLiteral("<%1 GeneratedByEngineVersion=\"%2\" "
                                          "RequiredEngineVersion=\"%2\" Encrypted=\"%3\" "
                                          "Encoding=\"%4\" Format=\"%5\" Title=\"%6\" "
                                          "Description=\"made by the tests\"/>\r\n")
                               .arg(tag, file.Version, QString::number(file.Encrypted),
                                    file.Mdd ? QString() : QStringLiteral("UTF-8"),
                                    file.Mdd ? QString() : file.Format, file.Title);
    // The header is always UTF-16. Its length prefix is big-endian, but the loop below writes its
    // Adler-32 low byte first.
    const QByteArray head16 = Encode(header, true);
    QByteArray out;
    PutBig(out, quint64(head16.size()), 4);
    out += head16;
    const quint32 ha = Adler(head16);
    for (int i = 0; i < 4; ++i)
        out.append(char((ha >> (8 * i)) & 0xff));

    // Keys are sorted by QString order. The stable sort keeps duplicate keys in the order given.
    TEntries entries = file.Entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Records and their offsets.
    QList<QByteArray> records;
    QList<quint64> offsets;
    quint64 at = 0;
    for (const auto &[key, rec] : entries) {
        QByteArray r = rec;
        if (!file.Mdd)
            r += term;
        offsets.append(at);
        at += quint64(r.size());
        records.append(r);
    }
    // Keyword blocks and their index.
    QByteArray index, blocks;
    int numBlocks = 0;
    // Cuts the sorted keys into blocks of KeysPerBlock; 4 keys at 2 per block give 2 blocks. Each
    // raw block holds, per key, its record offset followed by the key and a terminator.
    for (qsizetype b = 0; b < entries.size(); b += file.KeysPerBlock) {
        const qsizetype e = std::min<qsizetype>(entries.size(), b + file.KeysPerBlock);
        QByteArray raw;
        for (qsizetype i = b; i < e; ++i) {
            PutBig(raw, offsets[i], n);
            raw += Encode(entries[i].first, utf16) + term;
        }
        const QByteArray packed = Compress(raw, file.Compression);
        blocks += packed;
        // Per block, the index holds the key count, the first and last key, each with its length
        // in code units (2 bytes in v2, 1 in v1) and a terminator only in v2, then the packed and
        // raw sizes.
        PutBig(index, quint64(e - b), n);
        for (const QString &word : {entries[b].first, entries[e - 1].first}) {
            const QByteArray w = Encode(word, utf16);
            PutBig(index, quint64(w.size() / unit), v2 ? 2 : 1);
            index += w;
            if (v2)
                index += term;
        }
        PutBig(index, quint64(packed.size()), n);
        PutBig(index, quint64(raw.size()), n);
        ++numBlocks;
    }
    QByteArray storedIndex = index;
    if (v2) {
        storedIndex = Compress(index, 2);
        // Bit 1 leaves the first 8 bytes (type and checksum) plain. The key is the RIPEMD-128
        // digest of that checksum followed by four fixed bytes. Every later byte is XORed with its
        // position, a key byte and the previous output byte, then its nibbles are swapped.
        if (file.Encrypted & 2) {
            QByteArray seed = storedIndex.mid(4, 4);
            seed.append("\x95\x36\x00\x00", 4);
            unsigned char key[16];
            CryptoPP::RIPEMD128().CalculateDigest(
                key, reinterpret_cast<const CryptoPP::byte *>(seed.constData()), 8);
            unsigned char previous = 0x36;
            for (qsizetype i = 8; i < storedIndex.size(); ++i) {
                const unsigned char plain = static_cast<unsigned char>(storedIndex[i]);
                const unsigned char x = plain ^ static_cast<unsigned char>((i - 8) & 0xff) ^
                                        key[(i - 8) % 16] ^ previous;
                const auto c = static_cast<unsigned char>((x >> 4) | (x << 4));
                storedIndex[i] = char(c);
                previous = c;
            }
        }
    }
    // Block count, entry count, the raw index size (v2 only), the stored index size and the total
    // size of the key blocks. Only v2 follows this header with its Adler-32.
    QByteArray keyHead;
    PutBig(keyHead, quint64(numBlocks), n);
    PutBig(keyHead, quint64(entries.size()), n);
    if (v2)
        PutBig(keyHead, quint64(index.size()), n);
    PutBig(keyHead, quint64(storedIndex.size()), n);
    PutBig(keyHead, quint64(blocks.size()), n);
    out += keyHead;
    if (v2)
        PutBig(out, Adler(keyHead), 4);
    out += storedIndex;
    out += blocks;
    // Record section.
    QByteArray recIndex, recBlocks;
    int recNum = 0;
    for (qsizetype b = 0; b < records.size(); b += file.RecordsPerBlock) {
        QByteArray raw;
        for (qsizetype i = b; i < std::min<qsizetype>(records.size(), b + file.RecordsPerBlock);
             ++i)
            raw += records[i];
        const QByteArray packed = Compress(raw, file.Compression);
        PutBig(recIndex, quint64(packed.size()), n);
        // A non-negative RecordIndexExpanded replaces the first block's true expanded size, which
        // lets a test build a file whose index misstates it.
        PutBig(recIndex,
               quint64(recNum == 0 && file.RecordIndexExpanded >= 0 ? file.RecordIndexExpanded
                                                                    : raw.size()),
               n);
        recBlocks += packed;
        ++recNum;
    }
    PutBig(out, quint64(recNum), n);
    PutBig(out, quint64(records.size()), n);
    PutBig(out, quint64(recIndex.size()), n);
    PutBig(out, quint64(recBlocks.size()), n);
    out += recIndex;
    out += recBlocks;
    return out;
}

// Writes v in base 64 with dictd's digits, most significant first; 0 gives "A" and 65 = 1*64 + 1
// gives "BB".
QByteArray Base64Number(qint64 v)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray out;
    do {
        out.prepend(digits[v % 64]);
        v /= 64;
    } while (v > 0);
    return out;
}

// Runs the external dictzip program. It returns false on a non-zero exit, and also when QProcess
// cannot start the program or it crashes.
bool Dictzip(const QString &path)
{
    return QProcess::execute(QStringLiteral("dictzip"), {path}) == 0;
}

} // namespace mk
