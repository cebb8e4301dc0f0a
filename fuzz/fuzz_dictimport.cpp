// One target per dictionary reader (VORN_FUZZ_FORMAT picks it): the input
// becomes the source files, the import runs into a private folder, and every
// refusal must leave that folder empty. Several files come from one input,
// split at "|||": StarDict ifo|||idx|||dict|||syn, dictd index|||dict,
// MDict mdx|||mdd; DSL takes the input whole.
#include "uDictImport.h"
#include "uImportCore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

QList<QByteArray> Parts(const QByteArray &data, int count)
{
    QList<QByteArray> parts;
    qsizetype from = 0;
    while (parts.size() + 1 < count) {
        const qsizetype at = data.indexOf("|||", from);
        if (at < 0)
            break;
        parts.append(data.mid(from, at - from));
        from = at + 3;
    }
    parts.append(data.mid(from));
    while (parts.size() < count)
        parts.append(QByteArray());
    return parts;
}

void Write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const QString base = dir.filePath(u"in"_s);
    const QString folder = dir.filePath(u"out"_s);
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    vdi::TFormat format = vdi::TFormat::VORN_FUZZ_FORMAT;
    QString path;
    switch (format) {
    case vdi::TFormat::StarDict: {
        const QList<QByteArray> p = Parts(data, 4);
        path = base + u".ifo"_s;
        Write(path, p[0]);
        Write(base + u".idx"_s, p[1]);
        // A gzip magic makes the data a dictzip file.
        Write(p[2].startsWith("\x1f\x8b") ? base + u".dict.dz"_s : base + u".dict"_s, p[2]);
        if (!p[3].isEmpty())
            Write(base + u".syn"_s, p[3]);
        break;
    }
    case vdi::TFormat::Dictd: {
        const QList<QByteArray> p = Parts(data, 2);
        path = base + u".index"_s;
        Write(path, p[0]);
        Write(p[1].startsWith("\x1f\x8b") ? base + u".dict.dz"_s : base + u".dict"_s, p[1]);
        break;
    }
    case vdi::TFormat::Dsl:
        path = data.startsWith("\x1f\x8b") ? base + u".dsl.dz"_s : base + u".dsl"_s;
        Write(path, data);
        break;
    case vdi::TFormat::Mdict: {
        const QList<QByteArray> p = Parts(data, 2);
        path = base + u".mdx"_s;
        Write(path, p[0]);
        if (!p[1].isEmpty())
            Write(base + u".mdd"_s, p[1]);
        break;
    }
    }
    vdi::TImportOptions options;
    options.Folder = folder;
    bool imported = false;
    try {
        vdi::ImportDictionary(format, path, options);
        imported = true;
    } catch (const vdi::TImportError &) {
    }
    const QStringList left =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // A refusal leaves nothing; an import leaves exactly its dictionary.
    if (left.size() != (imported ? 1 : 0))
        abort();
    if (imported && !left[0].endsWith(u".dat"_s))
        abort();
    return 0;
}
