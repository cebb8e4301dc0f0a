#pragma once
// What every dictionary reader shares: the one error that names the file and
// the fault, byte sources with every offset and size checked against the file,
// decompression with capped output, and strict text decoding.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace vdi {

// A file that cannot be imported; the message names the file and the fault.
class TImportError : public std::runtime_error
{
public:
    TImportError(const QString &file, const QString &fault);
    QString File;
    QString Fault;
    QString Message() const { return QString::fromUtf8(what()); }
};

// The user cancelled: nothing is left behind.
class TImportCancelled : public std::runtime_error
{
public:
    TImportCancelled() : std::runtime_error("import cancelled") {}
};

[[noreturn]] void Fail(const QString &file, const QString &fault);

// Caps: no single expansion (a block, a decompressed index or resource) may
// produce more, whatever its header claims; a bomb is refused.
inline constexpr qint64 kMaxBlock = 64LL << 20;
inline constexpr qint64 kMaxWholeFile = 256LL << 20;
inline constexpr qint64 kMaxResource = 16LL << 20;
inline constexpr qint64 kMaxEntryText = 4LL << 20;

// Random access to a file's (possibly compressed) content.
class IByteSource
{
public:
    virtual ~IByteSource() = default;
    virtual qint64 Size() const = 0;
    // Exactly len bytes from offset, or Fail when they are not all there.
    virtual QByteArray Read(qint64 offset, qint64 len) = 0;
    QString Name;
};

// A plain file, or (name ending in .dz/.gz) a dictzip file read chunk by
// chunk; a gzip file without the dictzip index is expanded whole (capped).
std::unique_ptr<IByteSource> OpenSource(const QString &path);
// The whole content of a file, gunzipped when its name ends in .gz/.dz (capped).
QByteArray ReadWhole(const QString &path, qint64 cap = kMaxWholeFile);

// zlib stream (with header) expanded to exactly expected bytes.
QByteArray Inflate(const QByteArray &data, qint64 expected, const QString &file);
// gzip member(s) expanded, at most cap bytes.
QByteArray Gunzip(const QByteArray &data, qint64 cap, const QString &file);
// LZO1X block expanded to exactly expected bytes.
QByteArray LzoExpand(const QByteArray &data, qint64 expected, const QString &file);
std::uint32_t Adler32(const QByteArray &data);

// Strict decoding: Fail names what (e.g. "entry 12") when the bytes are not
// valid in the encoding. Encodings: "UTF-8", "UTF-16LE", "GB18030", "Big5".
QString DecodeText(const QByteArray &bytes, const char *encoding, const QString &file,
                   const QString &what);

// No lone or reversed surrogate (a decoder may let them through).
bool ValidUtf16(QStringView text);

std::uint32_t BigEndian32(const char *p);
std::uint64_t BigEndian64(const char *p);

} // namespace vdi
