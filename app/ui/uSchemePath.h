#pragma once
// Which file an address of the program's "vorn" scheme may read: only an
// existing file inside the program folder, whatever the address says.
#include <QString>
#include <QStringList>

namespace vw {

// The folder in canonical form, ending with '/'.
QString CanonicalFolder(const QString &folder);
// The canonical path of the file urlPath names (backslashes read as '/'),
// or empty when it is missing, not a file, or outside canonicalFolder
// (".." steps and symbolic links included).
QString ResolveSchemePath(const QString &canonicalFolder, const QString &urlPath);

// The same over several folders (all canonical, ending in '/'): a file of an
// overlay folder shadows the program folder's file of the same relative
// name; the extra folders' own files are served too.
QString ResolveSchemePath(const QString &canonicalFolder, const QStringList &overlays,
                          const QStringList &extra, const QString &urlPath);

} // namespace vw
