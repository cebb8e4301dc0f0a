/*
 * Opens dictionary input files as byte sources that check every offset and size, expands zlib,
 * gzip, raw deflate and LZO data under fixed output caps, and decodes text strictly. OpenSource
 * chooses the source from the file name and the gzip header. A plain file is read in place. A
 * dictzip file has its chunk table parsed, and each chunk is inflated on its own and cached one at
 * a time. Any other gzip file is expanded whole into memory. Expand is the single inflate loop
 * behind Inflate, Gunzip and the dictzip chunks, and every fault goes through Fail, which throws
 * TImportError naming the file.
 */
#include "uImportCore.h"

#include <QFile>
#include <QStringDecoder>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace vdi {

// The what() text is "file: fault", and both parts are also kept apart for callers.
TImportError::TImportError(const QString &file, const QString &fault)
    : std::runtime_error(QString(file + u": "_s + fault).toStdString()), File(file), Fault(fault)
{
}

void Fail(const QString &file, const QString &fault)
{
    throw TImportError(file, fault);
}

std::uint32_t BigEndian32(const char *p)
{
    // Casting to unsigned char keeps bytes above 0x7F from sign-extending; bytes 00 00 01 02 give
    // 258, most significant first.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) |
           std::uint32_t(u[3]);
}

std::uint64_t BigEndian64(const char *p)
{
    // The first four bytes form the high word.
    return (std::uint64_t(BigEndian32(p)) << 32) | BigEndian32(p + 4);
}

std::uint32_t Adler32(const QByteArray &data)
{
    // adler32(0, nullptr, 0) yields zlib's starting value, so the checksum covers exactly the
    // bytes of data.
    return std::uint32_t(adler32(adler32(0, nullptr, 0),
                                 reinterpret_cast<const Bytef *>(data.constData()),
                                 uInt(data.size())));
}

namespace {

QString Sized(qint64 n)
{
    return QString::number(n);
}

// Expands a zlib (windowBits 15), raw deflate (-15) or gzip (31) stream into
// at most cap bytes; more output is a bomb.
QByteArray Expand(const char *data, qint64 size, int windowBits, qint64 cap, const QString &file,
                  bool allMembers, bool *overCap = nullptr)
{
    QByteArray out;
    // Zero-initialised so the allocator fields are null and zlib uses its default allocator.
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK)
        Fail(file, u"cannot start the decompressor"_s);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);
    // A 64 KiB window: each pass appends at most this many bytes to out.
    std::vector<char> buf(1 << 16);
    int rc = Z_OK;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(buf.data());
        z.avail_out = uInt(buf.size());
        rc = inflate(&z, Z_NO_FLUSH);
        const qint64 got = qint64(buf.size()) - z.avail_out;
        // Checked before appending, so out never grows past cap: with cap 100, 90 bytes held and
        // 20 new, this fails. A caller passing overCap gets an empty array and the flag instead of
        // an exception.
        if (out.size() + got > cap) {
            inflateEnd(&z);
            if (overCap) {
                *overCap = true;
                return {};
            }
            Fail(file, u"compressed data expands beyond "_s + Sized(cap) +
                           u" bytes (refused as a decompression bomb)"_s);
        }
        out.append(buf.data(), got);
        if (rc == Z_STREAM_END) {
            // With allMembers on gzip input, bytes left after one member are taken as the next
            // member: inflateReset keeps the settings and output keeps appending.
            if (allMembers && z.avail_in > 0 && windowBits == 31) {
                inflateReset(&z);
                continue;
            }
            break;
        }
        // Z_BUF_ERROR with no input left means no further progress is possible, so the loop stops
        // and the check after it decides.
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
        if (rc != Z_OK) {
            inflateEnd(&z);
            Fail(file,
                 u"corrupt compressed data ("_s + QString::fromLatin1(z.msg ? z.msg : "") + u')');
        }
    }
    inflateEnd(&z);
    // A raw deflate chunk is accepted without reaching stream end; zlib and gzip input must end
    // its stream.
    if (rc != Z_STREAM_END && windowBits != -15)
        Fail(file, u"compressed data ends early (truncated file)"_s);
    return out;
}

class TFileSource : public IByteSource
{
public:
    // The file is opened here and Fail is thrown on error, so a constructed source can be read.
    explicit TFileSource(const QString &path) : FFile(path)
    {
        Name = path;
        if (!FFile.open(QIODevice::ReadOnly))
            Fail(path, u"cannot be read ("_s + FFile.errorString() + u')');
    }
    qint64 Size() const override { return FFile.size(); }
    QByteArray Read(qint64 offset, qint64 len) override
    {
        // Written as len > Size() - offset so offset + len cannot overflow: with size 100, offset
        // 90 and len 20, 20 > 10 fails.
        if (offset < 0 || len < 0 || offset > Size() || len > Size() - offset)
            Fail(Name, u"data at offset "_s + Sized(offset) + u" size "_s + Sized(len) +
                           u" lies past the end of the file ("_s + Sized(Size()) +
                           u" bytes; truncated?)"_s);
        if (!FFile.seek(offset))
            Fail(Name, u"cannot seek"_s);
        // A read that returns fewer bytes than asked is a fault, keeping Read's exact-length
        // promise.
        QByteArray out = FFile.read(len);
        if (out.size() != len)
            Fail(Name, u"short read"_s);
        return out;
    }

private:
    QFile FFile;
};

class TMemorySource : public IByteSource
{
public:
    TMemorySource(const QString &name, QByteArray data) : FData(std::move(data)) { Name = name; }
    qint64 Size() const override { return FData.size(); }
    QByteArray Read(qint64 offset, qint64 len) override
    {
        if (offset < 0 || len < 0 || offset > Size() || len > Size() - offset)
            Fail(Name, u"data at offset "_s + Sized(offset) + u" size "_s + Sized(len) +
                           u" lies past the end of the data ("_s + Sized(Size()) + u" bytes)"_s);
        // After the range check, mid returns exactly len bytes.
        return FData.mid(offset, len);
    }

private:
    QByteArray FData;
};

// dictzip: a gzip file whose "RA" extra field lists the compressed size of
// every chunk; each chunk inflates on its own to chunkLen bytes.
class TDictzipSource : public IByteSource
{
public:
    TDictzipSource(const QString &path, std::unique_ptr<TFileSource> file, qint64 dataStart,
                   int chunkLen, std::vector<qint64> chunkOffsets)
        : FFile(std::move(file)), FChunkLen(chunkLen), FOffsets(std::move(chunkOffsets))
    {
        Name = path;
        // FOffsets holds one more entry than there are chunks; this upper bound treats every chunk
        // as full.
        FSize = qint64(FOffsets.size() - 1) * FChunkLen; // upper bound until the last chunk
        (void)dataStart;
        if (FOffsets.size() > 1) {
            // The last chunk is expanded to learn its true length. With three chunks of 1000 bytes
            // and a last one of 300, FSize becomes 2*1000 + 300 = 2300. This also leaves that
            // chunk cached.
            const QByteArray last = Chunk(qint64(FOffsets.size()) - 2);
            FSize = qint64(FOffsets.size() - 2) * FChunkLen + last.size();
        }
    }
    qint64 Size() const override { return FSize; }
    QByteArray Read(qint64 offset, qint64 len) override
    {
        if (offset < 0 || len < 0 || offset > FSize || len > FSize - offset)
            Fail(Name, u"data at offset "_s + Sized(offset) + u" size "_s + Sized(len) +
                           u" lies past the end of the expanded data ("_s + Sized(FSize) +
                           u" bytes)"_s);
        // A single read is capped at kMaxEntryText, whatever the expanded size.
        if (len > kMaxEntryText)
            Fail(Name, u"an entry of "_s + Sized(len) + u" bytes is too large"_s);
        QByteArray out;
        out.reserve(len);
        qint64 pos = offset;
        while (out.size() < len) {
            // Position to chunk: with FChunkLen 1000 and pos 2500, index is 2 and within is 500.
            const qint64 index = pos / FChunkLen;
            const QByteArray &chunk = Chunk(index);
            const qint64 within = pos - index * FChunkLen;
            const qint64 take = std::min<qint64>(len - out.size(), chunk.size() - within);
            // Stops the loop from spinning when a chunk yields fewer bytes than its place implies.
            if (take <= 0)
                Fail(Name, u"chunk "_s + Sized(index) + u" is shorter than its place says"_s);
            out.append(chunk.constData() + within, take);
            pos += take;
        }
        return out;
    }

private:
    // A one-chunk cache; the returned reference lasts only until Chunk is called with another
    // index.
    const QByteArray &Chunk(qint64 index)
    {
        if (index == FCachedIndex)
            return FCached;
        const qint64 begin = FOffsets[size_t(index)];
        const qint64 end = FOffsets[size_t(index) + 1];
        const QByteArray packed = FFile->Read(begin, end - begin);
        // The cap is the nominal chunk length, so no chunk can expand past it.
        FCached = Expand(packed.constData(), packed.size(), -15, FChunkLen, Name, false);
        // Every chunk but the last must expand to exactly FChunkLen; the last may be shorter.
        if (FCached.size() != FChunkLen && index + 2 != qint64(FOffsets.size()))
            Fail(Name, u"chunk "_s + Sized(index) + u" expands to the wrong size"_s);
        FCachedIndex = index;
        return FCached;
    }

    std::unique_ptr<TFileSource> FFile;
    int FChunkLen;
    std::vector<qint64> FOffsets; // chunk i spans [FOffsets[i], FOffsets[i+1])
    qint64 FSize = 0;
    // -1 means no chunk is cached yet.
    qint64 FCachedIndex = -1;
    QByteArray FCached;
};

// Decided by suffix alone, case-insensitively.
bool IsCompressedName(const QString &path)
{
    return path.endsWith(u".dz"_s, Qt::CaseInsensitive) ||
           path.endsWith(u".gz"_s, Qt::CaseInsensitive);
}

} // namespace

std::unique_ptr<IByteSource> OpenSource(const QString &path)
{
    // The file is opened before anything else; a name without a compressed suffix is returned as a
    // plain source.
    auto file = std::make_unique<TFileSource>(path);
    if (!IsCompressedName(path))
        return file;
    const qint64 size = file->Size();
    // 18 is the fixed gzip header of 10 bytes plus the 8-byte trailer.
    if (size < 18)
        Fail(path, u"too short for a gzip file"_s);
    const QByteArray head = file->Read(0, std::min<qint64>(size, 12));
    const auto *h = reinterpret_cast<const unsigned char *>(head.constData());
    // The gzip magic bytes and compression method 8 (deflate).
    if (h[0] != 0x1f || h[1] != 0x8b || h[2] != 8)
        Fail(path, u"not a gzip file"_s);
    // Gzip flag bits: 4 is an extra field, 8 a file name, 16 a comment, 2 a header CRC.
    const int flags = h[3];
    qint64 pos = 10;
    int chunkLen = 0;
    std::vector<qint64> sizes;
    if (flags & 4) {
        const QByteArray xlenBytes = file->Read(pos, 2);
        // The extra-field length is little-endian.
        const int xlen = quint8(xlenBytes[0]) | (quint8(xlenBytes[1]) << 8);
        pos += 2;
        const QByteArray extra = file->Read(pos, xlen);
        pos += xlen;
        int at = 0;
        // Each subfield has two id bytes and a little-endian length, followed by that many bytes.
        while (at + 4 <= xlen) {
            const int sublen = quint8(extra[at + 2]) | (quint8(extra[at + 3]) << 8);
            if (at + 4 + sublen > xlen)
                Fail(path, u"gzip extra field overruns its length"_s);
            // An RA subfield holds version, chunk length and chunk count, then count 16-bit
            // compressed chunk sizes.
            if (extra[at] == 'R' && extra[at + 1] == 'A' && sublen >= 6) {
                const auto *p = reinterpret_cast<const unsigned char *>(extra.constData()) + at + 4;
                const int version = p[0] | (p[1] << 8);
                chunkLen = p[2] | (p[3] << 8);
                const int count = p[4] | (p[5] << 8);
                // 6 + 2*count > sublen means the size table would overrun its subfield.
                if (version != 1 || chunkLen == 0 || 6 + 2 * count > sublen)
                    Fail(path, u"dictzip chunk table is malformed"_s);
                for (int i = 0; i < count; ++i)
                    sizes.push_back(p[6 + 2 * i] | (p[7 + 2 * i] << 8));
            }
            at += 4 + sublen;
        }
    }
    // Reads one byte at a time up to and including the NUL, failing at end of file.
    const auto skipString = [&] {
        for (;;) {
            if (pos >= size)
                Fail(path, u"gzip header runs past the end"_s);
            if (file->Read(pos++, 1)[0] == '\0')
                return;
        }
    };
    if (flags & 8)
        skipString();
    if (flags & 16)
        skipString();
    // The header CRC is skipped, not checked.
    if (flags & 2)
        pos += 2;
    if (chunkLen > 0 && !sizes.empty()) {
        // Compressed data starts at pos: with pos 40 and sizes 100 and 120, offsets are 40, 140,
        // 260.
        std::vector<qint64> offsets{pos};
        for (qint64 s : sizes)
            offsets.push_back(offsets.back() + s);
        // Only the last offset is checked against the file size; the others are smaller.
        if (offsets.back() > size)
            Fail(path, u"dictzip chunks run past the end of the file (truncated?)"_s);
        return std::make_unique<TDictzipSource>(path, std::move(file), pos, chunkLen,
                                                std::move(offsets));
    }
    // Plain gzip: expanded whole, capped.
    const QByteArray all = file->Read(0, size);
    return std::make_unique<TMemorySource>(path, Gunzip(all, kMaxWholeFile, path));
}

// The file size is checked against cap before reading, for both plain and compressed names.
QByteArray ReadWhole(const QString &path, qint64 cap)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Fail(path, u"cannot be read ("_s + f.errorString() + u')');
    if (!IsCompressedName(path)) {
        if (f.size() > cap)
            Fail(path, u"larger than "_s + Sized(cap) + u" bytes"_s);
        return f.readAll();
    }
    if (f.size() > cap)
        Fail(path, u"larger than "_s + Sized(cap) + u" bytes"_s);
    // A compressed file's expansion is also capped at cap by Gunzip.
    return Gunzip(f.readAll(), cap, path);
}

QByteArray Inflate(const QByteArray &data, qint64 expected, const QString &file)
{
    // expected is rejected outside 0..kMaxBlock before any work.
    if (expected < 0 || expected > kMaxBlock)
        Fail(file, u"a block claims "_s + Sized(expected) + u" bytes (limit "_s + Sized(kMaxBlock) +
                       u')');
    // expected is the cap, so more output fails inside Expand and less fails below.
    QByteArray out = Expand(data.constData(), data.size(), 15, expected, file, false);
    if (out.size() != expected)
        Fail(file, u"a block expands to "_s + Sized(out.size()) + u" bytes, not the "_s +
                       Sized(expected) + u" its index gives"_s);
    return out;
}

QByteArray Gunzip(const QByteArray &data, qint64 cap, const QString &file)
{
    return Expand(data.constData(), data.size(), 31, cap, file, true);
}

QByteArray LzoExpand(const QByteArray &data, qint64 expected, const QString &file)
{
    // lzo_init runs once, on the first call, through static local initialisation.
    static const bool ready = lzo_init() == LZO_E_OK;
    if (!ready)
        Fail(file, u"cannot start the LZO decompressor"_s);
    if (expected < 0 || expected > kMaxBlock)
        Fail(file, u"a block claims "_s + Sized(expected) + u" bytes (limit "_s + Sized(kMaxBlock) +
                       u')');
    // The buffer is exactly expected bytes, and the safe decompressor writes no further than
    // outLen.
    QByteArray out(qsizetype(expected), Qt::Uninitialized);
    lzo_uint outLen = lzo_uint(expected);
    const int rc = lzo1x_decompress_safe(reinterpret_cast<const lzo_bytep>(data.constData()),
                                         lzo_uint(data.size()),
                                         reinterpret_cast<lzo_bytep>(out.data()), &outLen, nullptr);
    // Any error code or a result shorter than expected fails.
    if (rc != LZO_E_OK || qint64(outLen) != expected)
        Fail(file, u"corrupt LZO block (code "_s + QString::number(rc) + u')');
    return out;
}

bool ValidUtf16(QStringView text)
{
    const qsizetype n = text.size();
    // A high surrogate must be followed by a low one and the pair is skipped together. D83D DE00
    // passes; DE00 alone, or D83D at the end, fails.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

QString DecodeText(const QByteArray &bytes, const char *encoding, const QString &file,
                   const QString &what)
{
    // Stateless: each call decodes the bytes on their own, with no state carried from earlier
    // calls.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        Fail(file, u"unknown text encoding "_s + QString::fromLatin1(encoding));
    QString text = decoder.decode(bytes);
    // A decoder error or a lone surrogate in the result both count as invalid.
    if (decoder.hasError() || !ValidUtf16(text))
        Fail(file, what + u" is not valid "_s + QString::fromLatin1(encoding));
    return text;
}

} // namespace vdi
