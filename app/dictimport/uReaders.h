#pragma once
// One function per format; ImportDictionary picks among them.
#include "uDictImport.h"
#include "uImportRun.h"

namespace vdi {

TImportResult ImportStarDict(const QString &ifo, const TImportOptions &options);
TImportResult ImportDictd(const QString &index, const TImportOptions &options);
TImportResult ImportDsl(const QString &dsl, const TImportOptions &options);
TImportResult ImportMdict(const QString &mdx, const TImportOptions &options);

} // namespace vdi
