/*
 * Checks that the path is a regular file and sends the import to the reader for its format. It
 * also maps file names to formats and language names to LCIDs for the readers and callers.
 */
#include "uDictImport.h"

#include "uReaders.h"

#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace vdi {

TImportResult ImportDictionary(TFormat format, const QString &path, const TImportOptions &options)
{
    if (!QFileInfo(path).isFile())
        Fail(path, u"no such file"_s);
    switch (format) {
    case TFormat::StarDict:
        return ImportStarDict(path, options);
    case TFormat::Dsl:
        return ImportDsl(path, options);
    case TFormat::Dictd:
        return ImportDictd(path, options);
    case TFormat::Mdict:
        return ImportMdict(path, options);
    }
    // Reached only for a value outside the four enumerators.
    Fail(path, u"unknown format"_s);
}

bool FormatOfFile(const QString &path, TFormat *format)
{
    // Suffixes are compared in lower case, so "Foo.DSL.DZ" is DSL, while any other ".dz" name is
    // refused. format may be null to test a name only.
    const QString n = path.toLower();
    TFormat f;
    if (n.endsWith(u".ifo"_s))
        f = TFormat::StarDict;
    else if (n.endsWith(u".dsl"_s) || n.endsWith(u".dsl.dz"_s))
        f = TFormat::Dsl;
    else if (n.endsWith(u".index"_s))
        f = TFormat::Dictd;
    else if (n.endsWith(u".mdx"_s))
        f = TFormat::Mdict;
    else
        return false;
    if (format)
        *format = f;
    return true;
}

QString FileDialogFilter()
{
    return u"词典文件 (*.ifo *.dsl *.dsl.dz *.index *.mdx);;StarDict (*.ifo);;DSL (*.dsl "
           u"*.dsl.dz);;"
           "dictd (*.index);;MDict (*.mdx)"_s;
}

int LanguageByName(const QString &name)
{
    static const QHash<QString, int> lcids = {
        {u"english"_s, 1033}, {u"chinese"_s, 2052},    {u"russian"_s, 1049}, {u"german"_s, 1031},
        {u"french"_s, 1036},  {u"japanese"_s, 1041},   {u"korean"_s, 1042},  {u"italian"_s, 1040},
        {u"spanish"_s, 3082}, {u"portuguese"_s, 2070}, {u"arabic"_s, 14337}, {u"en"_s, 1033},
        {u"zh"_s, 2052},      {u"ru"_s, 1049},         {u"de"_s, 1031},      {u"fr"_s, 1036},
        {u"ja"_s, 1041},      {u"ko"_s, 1042},         {u"it"_s, 1040},      {u"es"_s, 3082},
        {u"pt"_s, 2070},      {u"ar"_s, 14337}};
    // Trimmed and lower-cased first, so " English " and "EN" both give 1033; full names and
    // two-letter codes share each LCID.
    return lcids.value(name.trimmed().toLower(), 0);
}

} // namespace vdi
