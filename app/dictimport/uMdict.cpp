// MDict .mdx (entries) and .mdd (resources), format versions 1.2 and 2.0:
// a UTF-16LE XML header, a keyword section (index and blocks) and a record
// section; blocks stored plain, LZO or zlib, each with an Adler-32 checksum.
// The keyword index may be encrypted with the documented scheme (its key is
// derived from the block's own checksum); files whose keyword header is
// encrypted for one registered user are refused.
#include "uReaders.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <crypto++/ripemd.h>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace vdi {

namespace {

// Upper bound on the header length in bytes; ReadHeader checks the stored length against it before
// reading the header.
constexpr qint64 kMaxHeader = 1 << 20;
// Cap on the key count claimed by the keyword section header and on the record block count,
// checked before any list is reserved for them.
constexpr qint64 kMaxKeys = 50'000'000;
// The most redirect-to-redirect steps followed when a link's target is itself a link; a cycle of
// redirects stops after this many lookups and is dropped.
constexpr int kMaxLinkHops = 8;

// Decimal text of a count or size, for the messages passed to Fail.
QString N(qint64 n)
{
    return QString::number(n);
}

// Parses one .mdx or .mdd in its constructor and then serves records on demand. FPos is a cursor
// into the file that each parsing step leaves where the next section begins. Record blocks are
// read and expanded lazily, one at a time, through a single-block cache.
class TMdictFile
{
public:
    // The order is required: ReadKeys needs FV2, FNum, FUnit, FEncoding and FEncrypted from
    // ReadHeader, and ReadRecordTable needs Count() and KeyOffsets from ReadKeys and continues at
    // the FPos they leave.
    TMdictFile(const QString &path, bool resources) : FName(path), FMdd(resources)
    {
        FSource = OpenSource(path);
        ReadHeader();
        ReadKeys();
        ReadRecordTable();
    }

    // Header attributes by name, with the four entities decoded; when a name appears twice the
    // later value replaces the earlier one.
    QHash<QString, QString> Attrs;
    // False only for an .mdx whose Format attribute is "Text" in any case; an .mdd leaves it true.
    bool Html = true;
    QList<QString> Keys;      // in file order
    // Parallel to Keys. The offsets need not be ascending and may repeat; EndOf copes with both
    // through the sorted copy FSorted.
    QList<qint64> KeyOffsets; // start of each key's record in the expanded records

    qint64 Count() const { return Keys.size(); }

    // The record of key i (its bytes up to the next key's record).
    QByteArray Record(qsizetype i)
    {
        const qint64 start = KeyOffsets[i];
        const qint64 end = EndOf(i);
        // The size limit depends on the kind of file: kMaxResource for .mdd resources,
        // kMaxEntryText for .mdx entry text.
        if (end - start > (FMdd ? kMaxResource : kMaxEntryText))
            Fail(FName, u"the record of \""_s + Keys[i] + u"\" is "_s + N(end - start) +
                            u" bytes (too large)"_s);
        QByteArray out;
        qint64 pos = start;
        while (pos < end) {
            const qsizetype b = BlockAt(pos);
            const QByteArray &block = Block(b);
            const qint64 within = pos - FBlockStart[b];
            const qint64 take = std::min<qint64>(end - pos, block.size() - within);
            out.append(block.constData() + within, take);
            pos += take;
        }
        return out;
    }

    // Strips every trailing all-zero code unit, then decodes. Example in UTF-16LE: bytes 41 00 00
    // 00 lose their last pair and stop at 41 00, because that pair is not all zero.
    QString Text(const QByteArray &bytes, const QString &what) const
    {
        QByteArray b = bytes;
        // Records end with a terminator of one code unit.
        while (b.size() >= FUnit &&
               std::all_of(b.cend() - FUnit, b.cend(), [](char c) { return c == 0; }))
            b.chop(FUnit);
        return DecodeText(b, FEncoding, FName, what);
    }

private:
    // Reads one big-endian section number of FNum bytes (8 from version 2.0 on, 4 before) and
    // advances pos past it. Only the 8-byte form can come out negative, and refusing negatives
    // keeps every later size and offset sum non-negative.
    qint64 Number(const QByteArray &data, qint64 &pos) const
    {
        if (data.size() - pos < FNum)
            Fail(FName, u"a number runs past the end of its section"_s);
        const qint64 v = FNum == 8 ? qint64(BigEndian64(data.constData() + pos))
                                   : qint64(BigEndian32(data.constData() + pos));
        pos += FNum;
        if (v < 0)
            Fail(FName, u"a size or count is out of range"_s);
        return v;
    }

    // Layout: a 4-byte big-endian length, the UTF-16LE header, then its Adler-32 stored
    // little-endian. This leaves FPos at 8 + len, the start of the keyword section.
    void ReadHeader()
    {
        const qint64 len = BigEndian32(FSource->Read(0, 4).constData());
        if (len <= 0 || len > kMaxHeader)
            Fail(FName, u"not an MDict file (header size "_s + N(len) + u')');
        const QByteArray header = FSource->Read(4, len);
        const QByteArray sum = FSource->Read(4 + len, 4);
        const std::uint32_t stored = quint8(sum[0]) | (quint8(sum[1]) << 8) |
                                     (quint8(sum[2]) << 16) | (std::uint32_t(quint8(sum[3])) << 24);
        if (Adler32(header) != stored)
            Fail(FName, u"the header checksum does not match (corrupt file)"_s);
        FPos = 8 + len;
        QString xml = DecodeText(header, "UTF-16LE", FName, u"the header"_s);
        // A trailing UTF-16 terminator decodes as NUL characters and would otherwise break nothing
        // but the tag test below.
        while (xml.endsWith(QChar(0)))
            xml.chop(1);
        if (!xml.startsWith(u"<Dictionary"_s) && !xml.startsWith(u"<Library_Data"_s))
            Fail(FName, u"not an MDict file (header tag)"_s);
        // Collects every name="value" pair anywhere in the header; a value cannot contain a double
        // quote.
        static const QRegularExpression attr(u"(\\w+)=\"([^\"]*)\""_s);
        for (auto it = attr.globalMatch(xml); it.hasNext();) {
            const auto m = it.next();
            QString v = m.captured(2);
            v.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
            // &amp; is decoded last so that "&amp;lt;" becomes the text "&lt;" and not "<".
            v.replace(u"&amp;"_s, u"&"_s);
            Attrs.insert(m.captured(1), v);
        }
        // A missing or non-numeric version parses as 0 and is refused; only versions above 0 and
        // below 3 are accepted, and 2.0 or higher switches to 8-byte numbers and the checksummed
        // keyword header.
        const double version = Attrs.value(u"GeneratedByEngineVersion"_s).toDouble();
        if (version <= 0 || version >= 3.0)
            Fail(FName, u"unsupported MDict format version \""_s +
                            Attrs.value(u"GeneratedByEngineVersion"_s) + u'"');
        FV2 = version >= 2.0;
        FNum = FV2 ? 8 : 4;
        const QString enc = Attrs.value(u"Encrypted"_s).trimmed();
        // "Yes" counts as 1, otherwise the value is read as a number, and non-numeric text gives
        // 0. Bit 1 marks a keyword header encrypted for one user, which is refused; bit 2 marks
        // the keyword index, which ReadKeys decrypts.
        FEncrypted = enc.compare(u"Yes"_s, Qt::CaseInsensitive) == 0 ? 1 : enc.toInt();
        if (FEncrypted & 1)
            Fail(FName, u"is locked to a registered user (its keyword header is encrypted with "
                        "the owner's key) and cannot be imported"_s);
        // Keys and text of an .mdd are always UTF-16LE, whatever its Encoding attribute says.
        if (FMdd) {
            FEncoding = "UTF-16LE";
        } else {
            // Upper-cased with hyphens removed, so "utf-8" matches UTF8. GBK and GB2312 are read
            // as GB18030, which covers both.
            const QString e = Attrs.value(u"Encoding"_s).toUpper().remove(u'-');
            if (e.isEmpty() || e == u"UTF8"_s)
                FEncoding = "UTF-8";
            else if (e == u"UTF16"_s)
                FEncoding = "UTF-16LE";
            else if (e == u"GBK"_s || e == u"GB2312"_s || e == u"GB18030"_s)
                FEncoding = "GB18030";
            else if (e == u"BIG5"_s)
                FEncoding = "Big5";
            else
                Fail(FName, u"unknown text encoding \""_s + Attrs.value(u"Encoding"_s) + u'"');
            Html = Attrs.value(u"Format"_s).compare(u"Text"_s, Qt::CaseInsensitive) != 0;
        }
        // The width of one code unit: it sets terminator widths in Text and ReadKeys and turns key
        // lengths in the keyword index into bytes.
        FUnit = qstrcmp(FEncoding, "UTF-16LE") == 0 ? 2 : 1;
    }

    // A stored block: type, checksum of the expanded data, data.
    QByteArray Expand(const QByteArray &block, qint64 expected, const QString &what) const
    {
        if (block.size() < 8)
            Fail(FName, what + u" is shorter than its header"_s);
        const int type = quint8(block[0]);
        const std::uint32_t sum = BigEndian32(block.constData() + 4);
        const QByteArray data = block.mid(8);
        QByteArray out;
        if (type == 0) {
            out = data;
            if (out.size() != expected)
                Fail(FName, what + u" has the wrong size"_s);
        } else if (type == 1) {
            out = LzoExpand(data, expected, FName);
        } else if (type == 2) {
            out = Inflate(data, expected, FName);
        } else {
            Fail(FName, what + u" uses unknown compression "_s + N(type));
        }
        if (Adler32(out) != sum)
            Fail(FName, what + u": checksum does not match (corrupt data)"_s);
        return out;
    }

    // Header: five numbers (40 bytes) followed by an Adler-32 in version 2.0, four numbers (16
    // bytes) without an expanded index size or checksum in 1.2. The keyword index and then the
    // keyword blocks follow it.
    void ReadKeys()
    {
        const qint64 headLen = FV2 ? 40 : 16;
        const QByteArray head = FSource->Read(FPos, headLen);
        FPos += headLen;
        if (FV2) {
            const QByteArray sum = FSource->Read(FPos, 4);
            FPos += 4;
            if (Adler32(head) != BigEndian32(sum.constData()))
                Fail(FName, u"the keyword section header checksum does not match"_s);
        }
        qint64 p = 0;
        const qint64 numBlocks = Number(head, p);
        const qint64 numEntries = Number(head, p);
        // In 1.2 the keyword index is stored raw, so no expanded size is needed.
        const qint64 infoExpanded = FV2 ? Number(head, p) : 0;
        const qint64 infoLen = Number(head, p);
        const qint64 blocksLen = Number(head, p);
        if (numEntries > kMaxKeys || numBlocks > numEntries + 1)
            Fail(FName, u"claims "_s + N(numEntries) + u" keys in "_s + N(numBlocks) +
                            u" blocks (refused)"_s);
        // Written as subtractions from the file size so that an oversized length cannot overflow
        // FPos + infoLen.
        if (infoLen > FSource->Size() - FPos || blocksLen > FSource->Size() - FPos - infoLen)
            Fail(FName, u"the keyword section runs past the end of the file (truncated?)"_s);
        QByteArray info = FSource->Read(FPos, infoLen);
        FPos += infoLen;
        if (FV2) {
            if (info.size() < 8)
                Fail(FName, u"the keyword index is too short"_s);
            // Decrypt leaves bytes 0 to 7 alone, so the type and checksum that Expand reads stay
            // intact and the checksum verifies the decrypted data.
            if (FEncrypted & 2)
                Decrypt(info);
            info = Expand(info, infoExpanded, u"the keyword index"_s);
        }
        struct TBlock
        {
            qint64 Entries, Packed, Expanded;
        };
        QList<TBlock> blocks;
        qint64 q = 0, total = 0, packedTotal = 0;
        // Each index entry holds the key count, the first and last key (each a length prefix plus
        // text, skipped here), then the packed and expanded block sizes. In 2.0 the prefix is 2
        // bytes and counts code units without the terminator, so 3 units of UTF-16 take (3 + 1) *
        // 2 = 8 bytes; in 1.2 it is 1 byte with no terminator.
        for (qint64 b = 0; b < numBlocks; ++b) {
            TBlock blk;
            blk.Entries = Number(info, q);
            for (int side = 0; side < 2; ++side) {
                qint64 units;
                if (FV2) {
                    if (info.size() - q < 2)
                        Fail(FName, u"the keyword index is cut short"_s);
                    units = (quint8(info[q]) << 8) | quint8(info[q + 1]);
                    q += 2;
                } else {
                    if (info.size() - q < 1)
                        Fail(FName, u"the keyword index is cut short"_s);
                    units = quint8(info[q]);
                    q += 1;
                }
                const qint64 bytes = (units + (FV2 ? 1 : 0)) * FUnit;
                if (bytes > info.size() - q)
                    Fail(FName, u"the keyword index is cut short"_s);
                q += bytes;
            }
            blk.Packed = Number(info, q);
            blk.Expanded = Number(info, q);
            total += blk.Entries;
            packedTotal += blk.Packed;
            // The running totals stop a bad index as soon as it exceeds the header, before more
            // entries are read.
            if (total > numEntries || packedTotal > blocksLen)
                Fail(FName, u"the keyword index does not match its section"_s);
            blocks.append(blk);
        }
        if (total != numEntries || packedTotal != blocksLen)
            Fail(FName, u"the keyword index counts "_s + N(total) + u" keys, the header "_s +
                            N(numEntries));
        Keys.reserve(numEntries);
        KeyOffsets.reserve(numEntries);
        // Each expanded keyword block is a run of records: a Number giving the record offset, the
        // key text, and a one-code-unit zero terminator.
        for (qint64 b = 0; b < numBlocks; ++b) {
            const QString what = u"keyword block "_s + N(b);
            const QByteArray data =
                Expand(FSource->Read(FPos, blocks[b].Packed), blocks[b].Expanded, what);
            FPos += blocks[b].Packed;
            qint64 r = 0, count = 0;
            while (r < data.size()) {
                const qint64 offset = Number(data, r);
                qint64 end = r;
                // The scan steps a whole code unit at a time, so in UTF-16 only a zero pair
                // aligned with the key's start ends it.
                while (end + FUnit <= data.size() &&
                       !(data[end] == 0 && (FUnit == 1 || data[end + 1] == 0)))
                    end += FUnit;
                if (end + FUnit > data.size())
                    Fail(FName, what + u": a key has no terminator"_s);
                Keys.append(DecodeText(data.mid(r, end - r), FEncoding, FName,
                                       what + u", key "_s + N(count)));
                KeyOffsets.append(offset);
                r = end + FUnit;
                ++count;
            }
            // Checked against the key count that the index gave for this block.
            if (count != blocks[b].Entries)
                Fail(FName, what + u" holds "_s + N(count) + u" keys, its index says "_s +
                                N(blocks[b].Entries));
        }
    }

    // The keyword index's documented scrambling, keyed from its own checksum.
    void Decrypt(QByteArray &info) const
    {
        unsigned char key[16];
        QByteArray seed = info.mid(4, 4);
        seed.append("\x95\x36\x00\x00", 4);
        CryptoPP::RIPEMD128().CalculateDigest(
            key, reinterpret_cast<const CryptoPP::byte *>(seed.constData()), size_t(seed.size()));
        unsigned char previous = 0x36;
        for (qsizetype i = 8; i < info.size(); ++i) {
            const auto c = static_cast<unsigned char>(info[i]);
            const unsigned char swapped = static_cast<unsigned char>((c >> 4) | (c << 4));
            info[i] = char(swapped ^ previous ^ static_cast<unsigned char>((i - 8) & 0xff) ^
                           key[(i - 8) % 16]);
            // The chain uses the byte as stored, not the decrypted one.
            previous = c;
        }
    }

    // Header: four numbers (record blocks, records, index length, blocks length). The index is a
    // (packed, expanded) pair per block. This builds each block's file position and its start in
    // the concatenated expanded records; for example, expanded sizes 100 and 50 give starts 0 and
    // 100 and an FTotal of 150.
    void ReadRecordTable()
    {
        const QByteArray head = FSource->Read(FPos, 4 * FNum);
        FPos += 4 * FNum;
        qint64 p = 0;
        const qint64 numBlocks = Number(head, p);
        const qint64 numEntries = Number(head, p);
        const qint64 infoLen = Number(head, p);
        const qint64 blocksLen = Number(head, p);
        if (numEntries != Count())
            Fail(FName, u"the record section counts "_s + N(numEntries) + u" records for "_s +
                            N(Count()) + u" keys"_s);
        // The index must hold exactly one pair of FNum-byte numbers per block.
        if (numBlocks > kMaxKeys || infoLen != numBlocks * 2 * FNum)
            Fail(FName, u"the record index has the wrong size"_s);
        if (infoLen > FSource->Size() - FPos || blocksLen > FSource->Size() - FPos - infoLen)
            Fail(FName, u"the record section runs past the end of the file (truncated?)"_s);
        const QByteArray info = FSource->Read(FPos, infoLen);
        FPos += infoLen;
        qint64 q = 0, fileAt = FPos, expandedAt = 0;
        for (qint64 b = 0; b < numBlocks; ++b) {
            const qint64 packed = Number(info, q);
            const qint64 expanded = Number(info, q);
            if (expanded > kMaxBlock)
                Fail(FName, u"record block "_s + N(b) + u" claims "_s + N(expanded) +
                                u" bytes (refused)"_s);
            FBlockFile.append(fileAt);
            FBlockPacked.append(packed);
            FBlockStart.append(expandedAt);
            FBlockExpanded.append(expanded);
            fileAt += packed;
            expandedAt += expanded;
        }
        // The packed sizes must sum to the section's stated length.
        if (fileAt - FPos != blocksLen)
            Fail(FName, u"the record blocks do not add up to their section"_s);
        FTotal = expandedAt;
        // Each record runs to the next higher offset.
        FSorted = KeyOffsets;
        std::sort(FSorted.begin(), FSorted.end());
        for (qint64 off : std::as_const(KeyOffsets)) {
            // An offset equal to FTotal passes and gives an empty record.
            if (off > FTotal)
                Fail(FName, u"a key points past the end of the records"_s);
        }
    }

    // A record ends at the next strictly higher offset among all keys, or at FTotal. Example:
    // offsets {0, 40, 40, 90} and FTotal 120: both keys at 40 end at 90, and the key at 90 ends at
    // 120.
    qint64 EndOf(qsizetype i) const
    {
        const qint64 start = KeyOffsets[i];
        const auto it = std::upper_bound(FSorted.cbegin(), FSorted.cend(), start);
        return it == FSorted.cend() ? FTotal : *it;
    }

    // Finds the last block whose start is at or below pos. With starts {0, 100}, pos 100 gives
    // upper_bound at the end, so index 2 - 1 = 1; blocks of zero length share a start and are
    // skipped this way.
    qsizetype BlockAt(qint64 pos) const
    {
        const auto it = std::upper_bound(FBlockStart.cbegin(), FBlockStart.cend(), pos);
        return qsizetype(it - FBlockStart.cbegin()) - 1;
    }

    // Holds a single expanded block; the returned reference stays valid only until Block is called
    // with another index.
    const QByteArray &Block(qsizetype b)
    {
        if (b != FCached) {
            FCachedData = Expand(FSource->Read(FBlockFile[b], FBlockPacked[b]), FBlockExpanded[b],
                                 u"record block "_s + N(b));
            FCached = b;
        }
        return FCachedData;
    }

    QString FName;
    bool FMdd;
    std::unique_ptr<IByteSource> FSource;
    // Read cursor into the file, advanced by each parsing step.
    qint64 FPos = 0;
    bool FV2 = true;
    int FNum = 8;
    int FEncrypted = 0;
    const char *FEncoding = "UTF-8";
    int FUnit = 1;
    QList<qint64> FBlockFile, FBlockPacked, FBlockStart, FBlockExpanded;
    qint64 FTotal = 0;
    QList<qint64> FSorted;
    // -1 means no block has been cached yet.
    qsizetype FCached = -1;
    QByteArray FCachedData;
};

} // namespace

// Without an explicit resources path, the .mdd beside the .mdx is used when it exists: the last
// four characters of the .mdx path are replaced by ".mdd".
TImportResult ImportMdict(const QString &mdxPath, const TImportOptions &options)
{
    TImportRun run(options, mdxPath);
    TMdictFile mdx(mdxPath, false);
    QString mddPath = options.Resources;
    if (mddPath.isEmpty()) {
        QString candidate = mdxPath;
        candidate.chop(4);
        candidate += u".mdd"_s;
        if (QFileInfo::exists(candidate))
            mddPath = candidate;
    }
    std::unique_ptr<TMdictFile> mdd;
    QHash<QString, qsizetype> resources;
    if (!mddPath.isEmpty()) {
        mdd = std::make_unique<TMdictFile>(mddPath, true);
        // Resource names are keyed by NormalName; when two keys normalise alike, the later index
        // wins.
        for (qsizetype i = 0; i < mdd->Count(); ++i)
            resources.insert(TDictBuilder::NormalName(mdd->Keys[i]), i);
        // Captures mdd and resources by reference, so it can only serve while this function is
        // running.
        run.LoadResource = [&mdd, &resources](const QString &name) -> std::optional<QByteArray> {
            const auto it = resources.constFind(name);
            if (it == resources.cend())
                return std::nullopt;
            return mdd->Record(*it);
        };
    }

    TDictMeta meta;
    meta.Title = mdx.Attrs.value(u"Title"_s).trimmed();
    // An empty title, or one starting with "Title (No HTML", is replaced by the .mdx file's base
    // name.
    if (meta.Title.isEmpty() || meta.Title.startsWith(u"Title (No HTML"_s))
        meta.Title = QFileInfo(mdxPath).completeBaseName();
    meta.Description = mdx.Attrs.value(u"Description"_s).left(4000);
    meta.Format = u"mdict"_s;
    run.Begin(meta);

    // Redirects become variants of the entry they lead to.
    QHash<QString, QString> links;
    QSet<QString> headwords;
    for (qsizetype i = 0; i < mdx.Count(); ++i) {
        const QString what = u"the record of key \""_s + mdx.Keys[i] + u'"';
        const QString text = mdx.Text(mdx.Record(i), what);
        if (text.startsWith(u"@@@LINK="_s)) {
            // The target is the first line after the 8-character "@@@LINK=" marker, trimmed.
            links.insert(mdx.Keys[i], text.mid(8).section(u'\n', 0, 0).trimmed());
            run.Tick();
            continue;
        }
        headwords.insert(mdx.Keys[i]);
        if (mdx.Html)
            run.Builder().AddEntry(mdx.Keys[i], run.SafeHtml(text), true);
        else
            run.Builder().AddEntry(mdx.Keys[i], text.trimmed(), false);
        run.Tick();
    }
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        QString target = it.value();
        // Follows a chain of redirects. Example: a→b and b→c, where c is a headword: b is not a
        // headword and links maps it to c, so the loop stops with target c, and a becomes a
        // variant of c.
        for (int hop = 0; hop < kMaxLinkHops && !headwords.contains(target); ++hop) {
            const auto next = links.constFind(target);
            if (next == links.cend())
                break;
            target = next.value();
        }
        // A redirect whose chain ends outside the headwords, whether missing or cyclic, is
        // dropped.
        if (headwords.contains(target))
            run.Builder().AddVariant(target, it.key());
    }
    return run.Finish(meta.Title);
}

} // namespace vdi
