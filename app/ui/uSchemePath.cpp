/*
 * Maps a path from a scheme address to a real file. CanonicalFolder normalises a folder once. The
 * two-argument ResolveSchemePath checks one path against one folder. The four-argument form tries
 * the overlays first, then the program folder, then each extra folder, and returns the first hit.
 */
#include "uSchemePath.h"

#include <QDir>
#include <QFileInfo>

namespace vw {

QString CanonicalFolder(const QString &folder)
{
    QString f = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist, and cleanPath still gives a
    // usable form.
    if (f.isEmpty())
        f = QDir::cleanPath(folder);
    // The trailing '/' stops the prefix test from accepting a sibling folder, such as /app2 when
    // the folder is /app.
    if (!f.endsWith(u'/'))
        f += u'/';
    return f;
}

QString ResolveSchemePath(const QString &canonicalFolder, const QString &urlPath)
{
    QString path = urlPath;
    path.replace(u'\\', u'/');
    // A relative path is refused outright.
    if (!path.startsWith(u'/'))
        return {};
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath(); // follows links, removes ".."
    if (canonical.isEmpty() || !canonical.startsWith(canonicalFolder) ||
        !QFileInfo(canonical).isFile())
        return {};
    return canonical;
}

QString ResolveSchemePath(const QString &canonicalFolder, const QStringList &overlays,
                          const QStringList &extra, const QString &urlPath)
{
    QString path = urlPath;
    path.replace(u'\\', u'/');
    // Example: folder /app/, overlay /u/ and path /app/a.css try /u/a.css first.
    if (path.startsWith(canonicalFolder)) {
        const QString relative = path.mid(canonicalFolder.size());
        for (const QString &overlay : overlays) {
            const QString found = ResolveSchemePath(overlay, overlay + relative);
            if (!found.isEmpty())
                return found;
        }
    }
    QString found = ResolveSchemePath(canonicalFolder, path);
    for (qsizetype i = 0; found.isEmpty() && i < extra.size(); ++i)
        found = ResolveSchemePath(extra.at(i), path);
    return found;
}

} // namespace vw
