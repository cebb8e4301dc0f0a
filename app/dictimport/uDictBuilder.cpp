/*
 * Builds a new dictionary database as a hidden ".part" file in the target folder and publishes it
 * under a ".dat" name made from the title only at the end. Begin creates the file through
 * TSysDict, adds the source, format and resource tables, opens one transaction and prepares three
 * insert statements. AddEntry, AddVariant and AddResource then stream rows through those
 * statements, and the first kSample entries also feed the script counts. Finish fills in missing
 * languages from those counts, commits, reopens the file with TSysDict to build its lookup keys,
 * and links or renames it to a free name. Abort, which the destructor also runs while FDone is
 * false, releases the statements before the database and deletes the temporary file.
 */
#include "uDictBuilder.h"

#include "uImportCore.h"
#include "uLookupKeys.h"
#include "uSysDict.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <SQLiteCpp/SQLiteCpp.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vdi {

namespace {

// Language codes written into dt_info; Begin uses English and Chinese as the provisional pair when
// the metadata leaves a language at 0.
constexpr int kChinese = 2052;
constexpr int kEnglish = 1033;
constexpr int kRussian = 1049;
// Only the first 2000 entries are sampled, so detecting the language costs a bounded amount on any
// import size.
constexpr int kSample = 2000;

std::string Utf8(const QString &s)
{
    return s.toUtf8().toStdString();
}

} // namespace

TDictBuilder::TDictBuilder(const QString &folder) : FFolder(folder) {}

// Any exit before Finish or Abort has set FDone ends here, including an exception out of Begin or
// an Add call, so the half-built file is removed.
TDictBuilder::~TDictBuilder()
{
    if (!FDone)
        Abort();
}

// Example: " .\\Img\\A.PNG" is trimmed, gets '/' for '\\', loses the "./" and is lowered to
// "img/a.png".
QString TDictBuilder::NormalName(const QString &name)
{
    QString n = name.trimmed();
    n.replace(u'\\', u'/');
    // Repeated prefixes are all stripped: "/./a" becomes "./a", then "a".
    while (n.startsWith(u'/') || n.startsWith(u"./"_s))
        n.remove(0, n.startsWith(u'/') ? 1 : 2);
    return n.toLower();
}

// Example: "A/B: C?" gives "A_B_ C_". Leading dots are dropped so the name is not hidden, it is
// capped at 80 characters, and an empty result becomes "imported"; Finish appends ".dat".
QString TDictBuilder::FileNameFor(const QString &title)
{
    QString name;
    for (const QChar c : title) {
        if (c.unicode() < 32 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' ||
            c == u'"' || c == u'<' || c == u'>' || c == u'|')
            name += u'_';
        else
            name += c;
    }
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.size() > 80)
        name.truncate(80);
    return name.isEmpty() ? u"imported"_s : name;
}

void TDictBuilder::Begin(const TDictMeta &meta)
{
    FMeta = meta;
    if (!QDir().mkpath(FFolder))
        Fail(FFolder, u"the dictionary folder cannot be made"_s);
    // Not *.dat: the set of dictionaries never loads a half-built file.
    FTemp = FFolder + u"/.import-"_s +
            QString::number(QRandomGenerator::global()->generate64(), 36) + u".part"_s;
    QString error;
    // The languages set here are provisional; Finish overwrites dt_info with the ones it settles
    // on.
    if (!TSysDict::CreateDictFile(FTemp, meta.Title, meta.Author, meta.Description,
                                  meta.Lang1 ? meta.Lang1 : kEnglish,
                                  meta.Lang2 ? meta.Lang2 : kChinese, &error))
        Fail(FFolder, u"cannot create the dictionary file ("_s + error + u')');
    try {
        FDB = std::make_unique<SQLite::Database>(QFile::encodeName(FTemp).toStdString(),
                                                 SQLite::OPEN_READWRITE);
        // A temporary file: a crash leaves it to be thrown away, so no journal.
        FDB->exec("pragma journal_mode=off");
        // Durability is not needed for a file that is deleted whenever the build does not finish.
        FDB->exec("pragma synchronous=off");
        // The bulk inserts below run without this index.
        FDB->exec("drop index if exists dt_dict_word2");
        // df_format records the body kind per entry: AddEntry binds 1 for HTML and 0 for plain
        // text.
        FDB->exec("alter table dt_dict add column df_format integer not null default 0");
        // dt_source holds a single row: the format name and the imported file's name without its
        // folder.
        FDB->exec("create table dt_source(df_format text, df_file text)");
        // The primary key is the normalized name, so a second resource of the same name replaces
        // the first through "insert or replace".
        FDB->exec("create table dt_resource(df_name text primary key, df_data blob not null)");
        SQLite::Statement src(*FDB, "insert into dt_source values(?,?)");
        src.bind(1, Utf8(meta.Format));
        src.bind(2, Utf8(QFileInfo(meta.Source).fileName()));
        src.exec();
        // Every insert up to Finish's commit runs inside this one transaction.
        FDB->exec("begin");
        FInsEntry = std::make_unique<SQLite::Statement>(
            *FDB, "insert into dt_dict(df_word1,df_word2,df_nature,df_tradeid,df_format) "
                  "values(?,?,'',0,?)");
        // Duplicate lookup rows are silently skipped by "insert or ignore".
        FInsVariant = std::make_unique<SQLite::Statement>(
            *FDB, "insert or ignore into dt_lookup(df_field,df_kind,df_key,df_word,df_rank) "
                  "values(1,4,?,?,?)");
        FInsResource = std::make_unique<SQLite::Statement>(
            *FDB, "insert or replace into dt_resource(df_name,df_data) values(?,?)");
    } catch (const std::exception &e) {
        Fail(FTemp, QString::fromUtf8(e.what()));
    }
}

// Counts UTF-16 code units: CJK ideographs and extension A go to [0], the Cyrillic block to [1],
// and ASCII letters plus U+00C0 to U+024F to [2]. Nothing is added to [3], and surrogates are not
// counted.
void TDictBuilder::Detect(const QString &text, int *counts)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF)) {
            ++counts[0];
        } else if (u >= 0x0400 && u <= 0x04FF) {
            ++counts[1];
        } else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= 0xC0 && u < 0x250)) {
            ++counts[2];
        }
    }
}

// Example: {10, 0, 30} gives Chinese because 40 >= 30; {10, 0, 50} fails that test and, with no
// Cyrillic, gives English. A tie between Cyrillic and Latin also gives English.
int TDictBuilder::LanguageOf(const int *counts)
{
    if (counts[0] > 0 && counts[0] * 4 >= counts[2])
        return kChinese;
    if (counts[1] > counts[2])
        return kRussian;
    return kEnglish;
}

void TDictBuilder::AddEntry(const QString &headword, const QString &body, bool html)
{
    // A blank headword stores nothing and is not counted.
    if (headword.trimmed().isEmpty())
        return;
    if (FEntries < kSample) {
        Detect(headword, FHeadScript);
        // Only the first 400 characters of a body are sampled.
        Detect(body.left(400), FBodyScript);
    }
    try {
        FInsEntry->bind(1, Utf8(headword));
        FInsEntry->bind(2, Utf8(body));
        FInsEntry->bind(3, html ? 1 : 0);
        FInsEntry->exec();
        // The reset lets the prepared statement be bound again for the next row.
        FInsEntry->reset();
    } catch (const std::exception &e) {
        Fail(FTemp, QString::fromUtf8(e.what()));
    }
    // After the first entry FEntries is 1; AddVariant uses the current count as the rank.
    ++FEntries;
}

void TDictBuilder::AddVariant(const QString &headword, const QString &variant)
{
    // A variant equal to its headword, or an empty one, would add no new way of finding the entry.
    if (variant.isEmpty() || headword.isEmpty() || variant == headword)
        return;
    try {
        // The variant as written (exact lookups) and folded (as typed).
        QStringList keys{variant};
        const QString folded = vl::FoldText(variant);
        if (!folded.isEmpty() && folded != variant)
            keys.append(folded);
        for (const QString &key : keys) {
            FInsVariant->bind(1, Utf8(key));
            FInsVariant->bind(2, Utf8(headword));
            // The rank is the number of entries stored so far, so a variant added right after its
            // entry gets that entry's position, counted from 1.
            FInsVariant->bind(3, std::int64_t(FEntries));
            FInsVariant->exec();
            FInsVariant->reset();
        }
    } catch (const std::exception &e) {
        Fail(FTemp, QString::fromUtf8(e.what()));
    }
}

void TDictBuilder::AddResource(const QString &name, const QByteArray &data)
{
    const QString key = NormalName(name);
    // For example "./" normalizes to an empty name and is skipped.
    if (key.isEmpty())
        return;
    try {
        FInsResource->bind(1, Utf8(key));
        FInsResource->bind(2, data.constData(), int(data.size()));
        FInsResource->exec();
        FInsResource->reset();
    } catch (const std::exception &e) {
        Fail(FTemp, QString::fromUtf8(e.what()));
    }
    // The name is recorded only after its row has been written.
    FResourceNames.insert(key);
}

bool TDictBuilder::HasResource(const QString &name) const
{
    // Both sides are normalized, so "Img\\A.PNG" matches a resource added as "img/a.png".
    return FResourceNames.contains(NormalName(name));
}

QString TDictBuilder::Finish()
{
    // FDB is null when Begin never reached the point of opening the database.
    if (!FDB)
        Fail(FFolder, u"nothing was imported"_s);
    if (FEntries == 0)
        Fail(FMeta.Source, u"holds no entries"_s);
    // Languages given by the source or the caller win; 0 falls back to the sampled script counts.
    const int lang1 = FMeta.Lang1 ? FMeta.Lang1 : LanguageOf(FHeadScript);
    int lang2 = FMeta.Lang2 ? FMeta.Lang2 : LanguageOf(FBodyScript);
    // One side of every lookup is Chinese: a dictionary that explains foreign
    // words in their own language still answers queries into Chinese.
    if (!FMeta.Lang2 && lang2 == lang1)
        lang2 = lang1 == kChinese ? kEnglish : kChinese;
    try {
        // The prepared statements are finalized before the database closes.
        FInsEntry.reset();
        FInsVariant.reset();
        FInsResource.reset();
        {
            SQLite::Statement upd(*FDB,
                                  "update dt_info set df_word1language=?, df_word2language=?");
            upd.bind(1, lang1);
            upd.bind(2, lang2);
            upd.exec();
        }
        FDB->exec("commit");
        // Closing the database here lets TSysDict open the committed file below.
        FDB.reset();
    } catch (const std::exception &e) {
        Fail(FTemp, QString::fromUtf8(e.what()));
    }
    {
        // Folded keys and suggestions of the headwords.
        TSysDict dict;
        // The block scope closes dict before the file is linked or renamed.
        if (!dict.LoadDict(FTemp) || !dict.HasLookupTable())
            Fail(FTemp, u"cannot build the lookup keys ("_s + dict.LastError() + u')');
    }
    const QString base = FileNameFor(FMeta.Title);
    // Tries "Title.dat", then "Title (2).dat" and so on up to "Title (999).dat".
    for (int n = 1; n < 1000; ++n) {
        const QString target = FFolder + u'/' + base +
                               (n == 1 ? QString() : u" ("_s + QString::number(n) + u')') +
                               u".dat"_s;
        if (QFileInfo::exists(target))
            continue;
        // link() refuses an existing name, so a file made meanwhile is kept.
        if (::link(QFile::encodeName(FTemp).constData(), QFile::encodeName(target).constData()) ==
            0) {
            // The hard link made the final name appear with complete contents at once, so only the
            // temporary name is left to remove.
            QFile::remove(FTemp);
            FDone = true;
            return target;
        }
        // Another file took this name between the check and the link, so the next number is tried.
        if (errno == EEXIST)
            continue;
        // A file system without hard links: a plain rename, the name checked just before.
        if ((errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) &&
            !QFileInfo::exists(target) && QFile::rename(FTemp, target)) {
            FDone = true;
            return target;
        }
        // Any other error stops the import at this name.
        Fail(target, u"cannot be written ("_s + QString::fromLocal8Bit(strerror(errno)) + u')');
    }
    Fail(FFolder, u"no free file name for "_s + base);
}

void TDictBuilder::Abort()
{
    FInsEntry.reset();
    FInsVariant.reset();
    FInsResource.reset();
    FDB.reset();
    if (!FTemp.isEmpty())
        QFile::remove(FTemp);
    // Abort can run more than once; FDone also keeps the destructor from repeating it.
    FDone = true;
}

} // namespace vdi
