/*
 * Keeps a two-sided dictionary in an SQLite file: a header row, a trade list, the entries in
 * dt_dict, and lookup keys and suggestions derived from them. LoadDict opens the file, reads the
 * header and trades, and on a writable file adds missing word indexes and rebuilds the keys when
 * dt_lookupinfo no longer matches the entries; most other calls need that open connection and
 * return empty, zero or false without it. Single writes add the entry's keys and refresh
 * dt_lookupinfo, while batch imports rebuild every key. Trades are cached in FTradeList and
 * resolved in memory, and errors are caught and left as text in FLastError.
 */
#include "uSysDict.h"

#include "TextRules.h"
#include "uLookupKeys.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Text columns hold UTF-8; the byte count keeps embedded NULs and avoids a strlen.
QString ColText(const SQLite::Column &c)
{
    const char *text = c.getText();
    return QString::fromUtf8(text, c.getBytes());
}

// Bound text goes to SQLite as UTF-8, the same form ColText reads back.
std::string Utf8(const QString &s)
{
    return s.toUtf8().toStdString();
}

// QFile::encodeName gives the path in the local file-system encoding, which is what SQLite
// receives as a file name.
std::string FilePath(const QString &fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

// Day zero of OLE dates: the whole part counts days from here and the fraction is the time of day,
// so 1.5 is 1899-12-31 at noon.
const QDate kOleEpoch(1899, 12, 30);

// Raised when the way keys are derived changes, so files get their keys anew.
constexpr int kLookupVersion = 2;
// The language value that switches a side of the dictionary from folded-word keys to pinyin keys
// taken from the entry's reading.
constexpr int kChinese = 2052;

// One row per key and word of each side; the primary key lets a key point to many words but to
// each word once, so a repeated insert keeps the first rank.
const char kCreateLookup[] =
    "create table if not exists dt_lookup(df_field integer not null, df_kind integer not null, "
    "df_key text not null, df_word text not null, df_rank integer not null, "
    "primary key(df_field, df_kind, df_key, df_word)) without rowid";
// The ten commonest suggestions of every one- and two-character beginning:
// short beginnings match too many keys to rank them while the user types.
const char kCreateSuggest[] =
    "create table if not exists dt_suggest(df_field integer not null, df_prefix text not null, "
    "df_rank integer not null, df_key text not null, "
    "primary key(df_field, df_prefix, df_rank, df_key)) without rowid";
// With these, a key gets at most two suggestion rows, one for its first character and one for its
// first two, and each prefix keeps at most ten keys.
constexpr int kTopPrefix = 2;
constexpr int kTopCount = 10;

// Holds one row: the key rule version plus the entry count and highest id the keys were made from,
// compared on every writable open.
const char kCreateLookupInfo[] =
    "create table if not exists dt_lookupinfo(df_version integer, df_count integer, "
    "df_maxid integer)";
constexpr double kMsecsPerDay = 86400000.0;

} // namespace

// Works in local time: 1899-12-31 18:00 local gives 1 day plus 64800000/86400000, that is 1.75.
double DateTimeToOleDate(const QDateTime &dt)
{
    const QDateTime local = dt.toLocalTime();
    return double(kOleEpoch.daysTo(local.date())) +
           local.time().msecsSinceStartOfDay() / kMsecsPerDay;
}

QDateTime OleDateToDateTime(double ole)
{
    // NaN or infinity has no date, so an invalid QDateTime comes back.
    if (!std::isfinite(ole))
        return {};
    // The whole part is taken with floor and the rest turned into milliseconds: 2.25 gives
    // 1900-01-01 and 21600000 ms, which is 06:00.
    const double days = std::floor(ole);
    qint64 msecs = qRound64((ole - days) * kMsecsPerDay);
    // Rounding a fraction just below 1 can reach a full day (86400000 ms), which QTime cannot
    // hold; clamping keeps it at 23:59:59.999 of the same day.
    msecs = std::clamp<qint64>(msecs, 0, qint64(kMsecsPerDay) - 1);
    return QDateTime(kOleEpoch.addDays(qint64(days)), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

TSysDict::TSysDict() = default;
TSysDict::~TSysDict() = default;

// Keeps only the message text; the caller decides what to return.
void TSysDict::Fail(const std::exception &e)
{
    FLastError = QString::fromUtf8(e.what());
}

// Makes FileName the current dictionary; true only when the header row and the trade list were
// both read.
bool TSysDict::LoadDict(const QString &FileName, TOpenMode Mode)
{
    // All state is reset before opening, so a failed load leaves no connection and no flags of a
    // previous file.
    FLastError.clear();
    FDB.reset();
    FActive = false;
    FImported = false;
    FDamaged = false;
    FFileName = FileName;
    try {
        // Without OPEN_CREATE a missing file fails instead of becoming a new database;
        // OPEN_READWRITE falls back to read-only when the file is write-protected.
        const int flags =
            Mode == TOpenMode::ReadOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE;
        // The third argument is the busy timeout in milliseconds: a file locked by another
        // connection is retried for up to a second before a call fails.
        FDB = std::make_unique<SQLite::Database>(FilePath(FileName), flags, 1000);
        // FReadOnly, not Mode, decides below whether indexes and keys may be written.
        FReadOnly = sqlite3_db_readonly(FDB->getHandle(), "main") != 0;

        // Only the first row of dt_info is read; a missing table or column throws and ends in the
        // catch below.
        SQLite::Statement q(*FDB, "select * from dt_info");
        if (!q.executeStep()) {
            FLastError = u"the dictionary has no header row"_s;
            return false;
        }
        const QString author = ColText(q.getColumn("df_author"));
        const double modifyTime = q.getColumn("df_modifytime").getDouble();
        const double createTime = q.getColumn("df_createtime").getDouble();
        const QString name = vx::Trim(ColText(q.getColumn("df_dictname")));
        const std::int32_t lang2 = q.getColumn("df_word2language").getInt();
        const std::int32_t lang1 = q.getColumn("df_word1language").getInt();
        const QString description = ColText(q.getColumn("df_description"));
        // Ends the read of dt_info before the trade list is queried on the same connection.
        q.reset();

        // A file without a readable dt_trade table fails to load, and the header values read above
        // are not kept.
        if (!LoadTradeList())
            return false;

        FAuthor = author;
        FModifyTime = modifyTime;
        FCreateTime = createTime;
        FDictName = name;
        // The name also serves as the dictionary code.
        FDictCode = name;
        FWord2Language = lang2;
        FWord1Language = lang1;
        FDescription = description;
        FActive = true;
        // A dt_source table marks an imported file; only those serve resources.
        FImported = FDB->tableExists("dt_source");
        if (!FReadOnly) {
            EnsureLookupIndexes();
            EnsureLookupTable();
        } else {
            // A read-only file cannot be keyed, so lookups use whatever dt_lookup it has, current
            // or not.
            FHasLookup = FDB->tableExists("dt_lookup");
        }
        return true;
    } catch (const std::exception &e) {
        Fail(e);
        if (const auto *se = dynamic_cast<const SQLite::Exception *>(&e)) {
            // Masking the extended code with 0xff leaves the primary result code; only a file that
            // is not a database or is corrupt is marked damaged, unlike a locked or missing one.
            const int code = se->getErrorCode() & 0xff;
            FDamaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
        }
        FDB.reset();
        return false;
    }
}

// Exact lookups must not scan the table. Another index that already starts with
// the column serves as well, so only a column without one gets a new index.
// A failure here (file locked, folder not writable) leaves the file as it was.
void TSysDict::EnsureLookupIndexes()
{
    try {
        // A file without an entry table needs no index.
        if (!FDB->tableExists("dt_dict"))
            return;
        const char *columns[] = {"df_word1", "df_word2"};
        // columns holds two names, so LookupFields() must not exceed two here.
        for (int c = 0; c < LookupFields(); ++c) {
            const char *column = columns[c];
            // Only an index in the exact (binary) collation serves the lookups.
            SQLite::Statement q(*FDB, "select count(*) from pragma_index_list('dt_dict') as l "
                                      "join pragma_index_xinfo(l.name) as i "
                                      "where i.seqno=0 and i.name=? and l.partial=0 "
                                      "and i.coll='BINARY' collate nocase");
            // Counts non-partial indexes whose first column (seqno 0) is this column in binary
            // collation; names and collation are compared without case.
            q.bind(1, column);
            const bool covered = q.executeStep() && q.getColumn(0).getInt() > 0;
            q.reset();
            if (covered)
                continue;
            // column + 3 drops the "df_" prefix, so df_word1 gets the index dt_dict_word1.
            const std::string sql = std::string("create index if not exists dt_dict_") +
                                    (column + 3) + " on dt_dict(" + column + " collate binary)";
            FDB->exec(sql);
        }
    } catch (const std::exception &) {
        // the dictionary still works, only slower
    }
}

// The keys follow the entries: a file changed by another program (other count
// or last identifier) or keyed by an older rule gets its keys anew.
void TSysDict::EnsureLookupTable()
{
    FHasLookup = false;
    try {
        if (!FDB->tableExists("dt_dict"))
            return;
        std::int64_t count = 0, maxId = 0;
        {
            // The entry count and highest id form the fingerprint stored in dt_lookupinfo.
            SQLite::Statement q(*FDB, "select count(*), coalesce(max(df_id),0) from dt_dict");
            if (q.executeStep()) {
                count = q.getColumn(0).getInt64();
                maxId = q.getColumn(1).getInt64();
            }
        }
        bool current = false;
        if (FDB->tableExists("dt_lookup") && FDB->tableExists("dt_lookupinfo")) {
            SQLite::Statement q(*FDB, "select df_version, df_count, df_maxid from dt_lookupinfo");
            // Example: keys made at 5 entries with last id 9 are stale once another program adds
            // an entry (6 entries, id 10) or kLookupVersion rises.
            current = q.executeStep() && q.getColumn(0).getInt() == kLookupVersion &&
                      q.getColumn(1).getInt64() == count && q.getColumn(2).getInt64() == maxId;
        }
        // A current table is kept; otherwise BuildLookupTable remakes it and FHasLookup follows
        // its success.
        FHasLookup = current || BuildLookupTable();
    } catch (const std::exception &) {
        // exact lookups still work
        FHasLookup = FDB->tableExists("dt_lookup");
    }
}

namespace {
// "or ignore": a duplicate key and word keeps the row and rank already there.
const char kInsertKey[] = "insert or ignore into dt_lookup"
                          "(df_field,df_kind,df_key,df_word,df_rank) values(?,?,?,?,?)";
}

void TSysDict::AddEntryKeys(const TWordInfo &AWord, std::int64_t Rank, SQLite::Statement &ins,
                            QStringList *bareKeys)
{
    // Binds all five values and resets, so one prepared statement serves every key of every entry.
    const auto put = [&](int field, TKeyKind kind, const QString &key, const QString &word) {
        ins.bind(1, field);
        ins.bind(2, int(kind));
        ins.bind(3, Utf8(key));
        ins.bind(4, Utf8(word));
        // The rank is the entry id, so lookups ordered by rank list older entries first.
        ins.bind(5, std::int64_t(Rank));
        ins.exec();
        ins.reset();
    };
    // Source is the word1 side and Target the word2 side; field numbers 1 and 2 follow that order.
    const QString *words[] = {&AWord.Source, &AWord.Target};
    const std::int32_t langs[] = {FWord1Language, FWord2Language};
    for (int i = 0; i < LookupFields(); ++i) {
        const QString &word = *words[i];
        if (word.isEmpty())
            continue;
        if (langs[i] == kChinese) {
            // A Chinese side is keyed by the pinyin of its reading, kept in Nature; when the
            // reading does not read the headword syllable by syllable there is no key at all.
            const QString key = vl::ReadingKey(word, AWord.Nature);
            if (!key.isEmpty())
                put(i + 1, TKeyKind::Pinyin, key, word);
        } else {
            // Any other side is stored under every bare key: "(of a machine) to run" under its
            // folded text, the text without the note, and "run".
            const QStringList keys = vl::BareKeys(word);
            for (const QString &key : keys)
                put(i + 1, TKeyKind::Folded, key, word);
            // bareKeys, when given, must hold an element for each field; BuildLookupTable reuses
            // these keys for suggestions.
            if (bareKeys)
                bareKeys[i] = keys;
        }
    }
}

// A single write keeps the keys current; a failure only costs the keys of
// this entry (found again when the file is next opened).
void TSysDict::NoteEntryWritten(const TWordInfo &AWord, std::int64_t Id)
{
    // Without a lookup table there is nothing to keep current.
    if (!FHasLookup)
        return;
    try {
        // Id 0 (a deletion) adds no keys but still refreshes the fingerprint below.
        if (Id > 0) {
            SQLite::Statement ins(*FDB, kInsertKey);
            AddEntryKeys(AWord, Id, ins);
        }
        // Rewriting the count and last id keeps the next open from seeing the table as stale and
        // rebuilding it.
        WriteLookupInfo();
    } catch (const std::exception &) {
    }
}

void TSysDict::WriteLookupInfo()
{
    // Keeps the table at one row: the old one is dropped before the new values go in.
    FDB->exec("delete from dt_lookupinfo");
    // The values are taken from dt_dict at this moment, so they include the write just made.
    FDB->exec(std::string("insert into dt_lookupinfo select ") + std::to_string(kLookupVersion) +
              ", count(*), coalesce(max(df_id),0) from dt_dict");
}

bool TSysDict::BuildLookupTable()
{
    // A read-only file cannot be changed; callers fall back to what the file holds.
    if (!FDB || FReadOnly)
        return false;
    try {
        // The rebuild commits as a whole; a failure rolls back to the previous keys and
        // suggestions.
        SQLite::Transaction tx(*FDB);
        FDB->exec(kCreateLookup);
        FDB->exec(kCreateLookupInfo);
        FDB->exec(kCreateSuggest);
        // Kinds 3 and 4 are not derived from the entries and survive a rebuild; AddTraditional
        // writes kind 3.
        FDB->exec("delete from dt_lookup where df_kind not in (3,4)");
        FDB->exec("delete from dt_suggest");
        // Reading in id order gives the earlier entry of a shared key the lower rank.
        SQLite::Statement q(*FDB, "select df_id, df_word1, df_word2, df_nature from dt_dict "
                                  "order by df_id");
        // Suggestion keys of each column with their first entry, in rank order.
        QList<QPair<QString, std::int64_t>> ranked[2];
        // seen makes a suggestion key belong to the first entry that has it.
        QSet<QString> seen[2];
        const std::int32_t langs[] = {FWord1Language, FWord2Language};
        TWordInfo w;
        SQLite::Statement keyInsert(*FDB, kInsertKey);
        while (q.executeStep()) {
            const std::int64_t id = q.getColumn(0).getInt64();
            w.Source = ColText(q.getColumn(1));
            w.Target = ColText(q.getColumn(2));
            w.Nature = ColText(q.getColumn(3));
            // The folded keys serve the suggestions too.
            QStringList folded[2];
            AddEntryKeys(w, id, keyInsert, folded);
            const QString *words[] = {&w.Source, &w.Target};
            for (int i = 0; i < LookupFields(); ++i) {
                // For a Chinese side the headword itself is the suggestion key; otherwise the
                // first folded key is the whole folded text and the last is the bare word.
                const QStringList keys = langs[i] == kChinese ? QStringList{*words[i]} : folded[i];
                const QString key = keys.value(0);
                const QString bare = keys.isEmpty() ? QString() : keys.constLast();
                for (const QString &k : {key, bare}) {
                    // Keys with a note or a space are left out: for "(of a machine) to run" only
                    // "run" becomes a suggestion, and a word with a single key is taken once.
                    if (k.isEmpty() || k.contains(u'(') || k.contains(u' ') || seen[i].contains(k))
                        continue;
                    seen[i].insert(k);
                    ranked[i].append({k, id});
                }
            }
        }
        SQLite::Statement ins(*FDB, "insert or ignore into dt_suggest"
                                    "(df_field,df_prefix,df_rank,df_key) values(?,?,?,?)");
        for (int i = 0; i < 2; ++i) {
            QHash<QString, int> taken;
            for (const auto &[key, rank] : std::as_const(ranked[i])) {
                // Prefixes count code points, not UTF-16 units, so a character outside the Basic
                // Multilingual Plane is never split.
                const QList<uint> chars = key.toUcs4();
                // Example: "run" from entry 7 gives the rows ("r", 7) and ("ru", 7); a
                // one-character key gives only its own prefix.
                for (qsizetype n = 1; n <= kTopPrefix && n <= chars.size(); ++n) {
                    const QString prefix =
                        QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), n);
                    int &count = taken[prefix];
                    // Keys arrive in rank order, so the ten taken per prefix are those of lowest
                    // rank; later ones are skipped.
                    if (count >= kTopCount)
                        continue;
                    ++count;
                    ins.bind(1, i + 1);
                    ins.bind(2, Utf8(prefix));
                    ins.bind(3, rank);
                    ins.bind(4, Utf8(key));
                    ins.exec();
                    ins.reset();
                }
            }
        }
        // Written inside the transaction, so the fingerprint and the keys commit together.
        WriteLookupInfo();
        tx.commit();
        FHasLookup = true;
        return true;
    } catch (const std::exception &e) {
        Fail(e);
        return false;
    }
}

bool TSysDict::AddTraditional(int Field, const QList<QPair<QString, QString>> &Pairs)
{
    // Field must be 1 or 2; it only picks one of two fixed column names, never caller text.
    if (!FDB || FReadOnly || (Field != 1 && Field != 2))
        return false;
    try {
        SQLite::Transaction tx(*FDB);
        FDB->exec(kCreateLookup);
        const std::string column = Field == 1 ? "df_word1" : "df_word2";
        // Each pair maps its first text (the key) to its second (a headword); "having count(*)>0"
        // makes the aggregate return no row when no entry has that headword, so only existing
        // headwords get a key, ranked by their first entry id.
        SQLite::Statement ins(*FDB, "insert or ignore into dt_lookup"
                                    "(df_field,df_kind,df_key,df_word,df_rank) "
                                    "select ?,3,?,?,min(df_id) from dt_dict where " +
                                        column + "=? collate binary having count(*)>0");
        for (const auto &pair : Pairs) {
            // A pair mapping a text to itself adds nothing the entries do not already give.
            if (pair.first == pair.second)
                continue;
            ins.bind(1, Field);
            ins.bind(2, Utf8(pair.first));
            ins.bind(3, Utf8(pair.second));
            ins.bind(4, Utf8(pair.second));
            ins.exec();
            ins.reset();
        }
        tx.commit();
        // Setting the flag lets lookups read dt_lookup even in a file whose entries were never
        // keyed.
        FHasLookup = true;
        return true;
    } catch (const std::exception &e) {
        Fail(e);
        return false;
    }
}

// Gives the words stored under exactly this key, oldest entry first, at most Limit; an empty key
// or a missing table gives none, and a failure sets FLastError and returns what was read so far.
QStringList TSysDict::LookupTexts(int Field, TKeyKind Kind, const QString &Key, int Limit)
{
    QStringList texts;
    if (!FDB || !FHasLookup || Key.isEmpty())
        return texts;
    try {
        SQLite::Statement q(*FDB, "select df_word from dt_lookup where df_field=? and df_kind=? "
                                  "and df_key=? order by df_rank limit ?");
        q.bind(1, Field);
        q.bind(2, int(Kind));
        q.bind(3, Utf8(Key));
        q.bind(4, Limit);
        while (q.executeStep())
            texts.append(ColText(q.getColumn(0)));
    } catch (const std::exception &e) {
        Fail(e);
    }
    return texts;
}

namespace {
// Every text starting with a prefix sorts below prefix + the highest code point.
std::string PrefixEnd(const std::string &prefix)
{
    // Used as the exclusive upper bound of a range, so prefix searches walk the index order
    // instead of using LIKE.
    return prefix + "\xF4\x8F\xBF\xBF";
}
} // namespace

// Gives distinct keys starting with Prefix, compared as given, in byte order of their UTF-8: "ru"
// finds "rule" before "run"; distinct because one key can map to several words.
QStringList TSysDict::KeysWithPrefix(int Field, TKeyKind Kind, const QString &Prefix, int Limit)
{
    QStringList keys;
    if (!FDB || !FHasLookup || Prefix.isEmpty())
        return keys;
    try {
        SQLite::Statement q(*FDB, "select distinct df_key from dt_lookup where df_field=? and "
                                  "df_kind=? and df_key>=? and df_key<? order by df_key limit ?");
        const std::string prefix = Utf8(Prefix);
        q.bind(1, Field);
        q.bind(2, int(Kind));
        q.bind(3, prefix);
        q.bind(4, PrefixEnd(prefix));
        q.bind(5, Limit);
        while (q.executeStep())
            keys.append(ColText(q.getColumn(0)));
    } catch (const std::exception &e) {
        Fail(e);
    }
    return keys;
}

// Three ways, cheapest first: the precomputed table for a short prefix, the word index for a
// Chinese side or a file without keys, and a ranked scan of folded keys otherwise.
QStringList TSysDict::SuggestWords(int Field, const QString &Prefix, int Limit)
{
    QStringList words;
    if (!FDB || Prefix.isEmpty() || Field < 1 || Field > LookupFields())
        return words;
    const bool chinese = (Field == 1 ? FWord1Language : FWord2Language) == kChinese;
    try {
        // The table holds only ten keys per prefix of one or two code points, so a longer prefix
        // or larger limit goes to the other paths; the table's answer is returned even when empty.
        if (FHasLookup && Prefix.toUcs4().size() <= kTopPrefix && Limit <= kTopCount &&
            FDB->tableExists("dt_suggest")) {
            SQLite::Statement q(*FDB, "select df_key from dt_suggest where df_field=? and "
                                      "df_prefix=? order by df_rank, df_key limit ?");
            q.bind(1, Field);
            q.bind(2, Utf8(Prefix));
            q.bind(3, Limit);
            while (q.executeStep())
                words.append(ColText(q.getColumn(0)));
            return words;
        }
        // A Chinese side has no folded keys to scan, and without dt_lookup only the entries
        // themselves are left.
        if (chinese || !FHasLookup)
            return WordsWithPrefix(Field, Prefix, Limit);
        // Longer beginnings match few keys: rank them here. Phrases only when a
        // space is typed; notes in parentheses never (their bare form is there).
        SQLite::Statement q(
            *FDB, "select k from (select df_key as k, df_rank as r from dt_lookup where "
                  "df_field=? and df_kind=1 and df_key>=? and df_key<? and instr(df_key,'(')=0 "
                  "and (? or instr(df_key,' ')=0) limit 800) group by k order by min(r), k "
                  "limit ?");
        // The inner limit of 800 rows in key order bounds the work: only keys among them are
        // ranked, by lowest rank (entry id), then alphabetically.
        const std::string prefix = Utf8(Prefix);
        q.bind(1, Field);
        q.bind(2, prefix);
        q.bind(3, PrefixEnd(prefix));
        // 1 makes the OR true, so keys containing a space are allowed once the user has typed one.
        q.bind(4, Prefix.contains(u' ') ? 1 : 0);
        q.bind(5, Limit);
        while (q.executeStep())
            words.append(ColText(q.getColumn(0)));
    } catch (const std::exception &e) {
        Fail(e);
    }
    return words;
}

// Prefix search over the headwords themselves, used where no keys serve; each word comes once,
// ordered by its first entry.
QStringList TSysDict::WordsWithPrefix(int Field, const QString &Prefix, int Limit)
{
    QStringList words;
    if (!FDB || Prefix.isEmpty() || Field < 1 || Field > LookupFields())
        return words;
    try {
        // A bounded scan of the index keeps a one-character prefix cheap.
        const std::string column = Field == 1 ? "df_word1" : "df_word2";
        // The column name is one of two fixed strings; comparing in binary collation lets the
        // range use the index EnsureLookupIndexes made sure of, and 4000 rows cap the scan before
        // grouping.
        SQLite::Statement q(*FDB, "select w from (select " + column +
                                      " as w, df_id from dt_dict "
                                      "where " +
                                      column + ">=? collate binary and " + column +
                                      "<? collate binary limit 4000) group by w "
                                      "order by min(df_id) limit ?");
        const std::string prefix = Utf8(Prefix);
        q.bind(1, prefix);
        q.bind(2, PrefixEnd(prefix));
        q.bind(3, Limit);
        while (q.executeStep())
            words.append(ColText(q.getColumn(0)));
    } catch (const std::exception &e) {
        Fail(e);
    }
    return words;
}

bool TSysDict::CloseDict()
{
    // Only the connection is released; later calls find FDB empty and return empty results.
    FDB.reset();
    return true;
}

bool TSysDict::LoadTradeList()
{
    FTradeList.clear();
    if (!FDB)
        return false;
    try {
        // Columns are found by name; a missing one throws and the list is left empty.
        SQLite::Statement q(*FDB, "select * from dt_trade");
        const int idCol = q.getColumnIndex("df_tradeid");
        const int nameCol = q.getColumnIndex("df_trade");
        while (q.executeStep()) {
            // Names are trimmed and upper-cased once here, so GetTradeID and GetTradeName compare
            // and return that form.
            FTradeList.append(TTradeItem{vx::Trim(ColText(q.getColumn(nameCol))).toUpper(),
                                         q.getColumn(idCol).getInt()});
        }
    } catch (const std::exception &e) {
        Fail(e);
        FTradeList.clear();
        return false;
    }
    // Stable sort by name without case: trades with equal names keep their table order, so the
    // first of them is the one GetTradeID finds.
    std::stable_sort(FTradeList.begin(), FTradeList.end(),
                     [](const TTradeItem &a, const TTradeItem &b) {
                         return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
                     });
    return true;
}

std::int32_t TSysDict::GetTradeID(const QString &Name, bool Create)
{
    // A blank name means no trade: -1, which callers turn into 0.
    const QString trimmed = vx::Trim(Name);
    if (trimmed.isEmpty())
        return -1;
    const QString upper = trimmed.toUpper();
    for (const TTradeItem &item : std::as_const(FTradeList)) {
        if (item.Name.compare(upper, Qt::CaseInsensitive) == 0)
            return item.ID;
    }
    // Creating needs Create and a connection; on a read-only file the insert throws and -1 comes
    // back with the error set.
    if (!Create || !FDB)
        return -1;
    try {
        SQLite::Statement ins(*FDB, "insert into dt_trade(df_trade) values(?)");
        // The name is stored as given; the reload below trims and upper-cases it for the cached
        // list.
        ins.bind(1, Utf8(Name));
        ins.exec();
        // df_tradeid is the row id of dt_trade, so the new row id is the new trade id.
        const auto id = std::int32_t(FDB->getLastInsertRowid());
        // Reloading keeps the cache sorted and holding the new trade for the next call.
        LoadTradeList();
        return id;
    } catch (const std::exception &e) {
        Fail(e);
        return -1;
    }
}

QString TSysDict::GetTradeName(std::int32_t TradeID) const
{
    // An id not in the list gives an empty name.
    for (const TTradeItem &item : FTradeList) {
        if (item.ID == TradeID)
            return item.Name;
    }
    return {};
}

bool TSysDict::SetDictInfo(const QString &sDictName, const QString &sAuthor,
                           const QString &sDescription, double aCreateTime, double aModifyTime,
                           std::int32_t aWord1Language, std::int32_t aWord2Language)
{
    FLastError.clear();
    if (!FDB)
        return false;
    try {
        // No where clause: every row of dt_info gets these values, and the members change only
        // after the update succeeds.
        SQLite::Statement upd(*FDB, "update dt_info set df_dictname=?,df_author=?,"
                                    "df_description=?,df_createtime=?,df_modifytime=?,"
                                    "df_word1language=?,df_word2language=?");
        upd.bind(1, Utf8(sDictName));
        upd.bind(2, Utf8(sAuthor));
        upd.bind(3, Utf8(sDescription));
        upd.bind(4, aCreateTime);
        upd.bind(5, aModifyTime);
        upd.bind(6, aWord1Language);
        upd.bind(7, aWord2Language);
        upd.exec();
    } catch (const std::exception &e) {
        Fail(e);
        return false;
    }
    FDictName = sDictName;
    FAuthor = sAuthor;
    FDescription = sDescription;
    FCreateTime = aCreateTime;
    FModifyTime = aModifyTime;
    FWord1Language = aWord1Language;
    FWord2Language = aWord2Language;
    return true;
}

bool TSysDict::WordExist(const TWordInfo &AWord)
{
    if (!FDB)
        return false;
    // A trade not yet known is created here on a writable file; a blank or uncreatable trade
    // counts as 0, the value of entries without one.
    const std::int32_t tradeId = std::max(GetTradeID(AWord.Trade, true), 0);
    try {
        // Exact, case-sensitive match of both words and the trade; any matching id above 0 counts
        // as present.
        SQLite::Statement q(*FDB, "select df_id from dt_dict where df_word1=? collate binary and "
                                  "df_word2=? collate binary and df_tradeid=?");
        q.bind(1, Utf8(AWord.Source));
        q.bind(2, Utf8(AWord.Target));
        q.bind(3, tradeId);
        return q.executeStep() && q.getColumn(0).getInt64() > 0;
    } catch (const std::exception &e) {
        Fail(e);
        return false;
    }
}

std::int32_t TSysDict::AppendWord(const TWordInfo &AWord)
{
    FLastError.clear();
    // A duplicate of both words and trade is not added: 0 comes back, as on failure.
    if (!FDB || WordExist(AWord))
        return 0;
    // Resolved again after WordExist, which may have just created the trade.
    const std::int32_t tradeId = std::max(GetTradeID(AWord.Trade, true), 0);
    try {
        SQLite::Statement ins(*FDB, "insert into dt_dict(df_word1,df_word2,df_nature,df_tradeid) "
                                    "values(?,?,?,?)");
        ins.bind(1, Utf8(AWord.Source));
        ins.bind(2, Utf8(AWord.Target));
        ins.bind(3, Utf8(AWord.Nature));
        ins.bind(4, tradeId);
        ins.exec();
        // The row id is the new entry's df_id, cut to 32 bits like the other ids here.
        const auto id = std::int32_t(FDB->getLastInsertRowid());
        NoteEntryWritten(AWord, id);
        return id;
    } catch (const std::exception &e) {
        Fail(e);
        return 0;
    }
}

bool TSysDict::UpdateWord(const TWordInfo &AWord)
{
    FLastError.clear();
    // An update that would equal an existing entry (same two words and trade) is refused, with no
    // error text.
    if (!FDB || WordExist(AWord))
        return false;
    const std::int32_t tradeId = std::max(GetTradeID(AWord.Trade, true), 0);
    try {
        SQLite::Statement upd(*FDB, "update dt_dict set df_word1=?,df_word2=?,df_nature=?,"
                                    "df_tradeid=? where df_id=?");
        upd.bind(1, Utf8(AWord.Source));
        upd.bind(2, Utf8(AWord.Target));
        upd.bind(3, Utf8(AWord.Nature));
        upd.bind(4, tradeId);
        // AWord.ID chooses the row; exec returns the number of changed rows.
        upd.bind(5, AWord.ID);
        // An entry that is no longer there was not updated.
        if (upd.exec() == 0) {
            FLastError = u"no entry has this identifier"_s;
            return false;
        }
        NoteEntryWritten(AWord, AWord.ID);
        return true;
    } catch (const std::exception &e) {
        Fail(e);
        return false;
    }
}

bool TSysDict::DeleteWord(std::int32_t WordID)
{
    FLastError.clear();
    if (!FDB)
        return false;
    try {
        SQLite::Statement del(*FDB, "delete from dt_dict where df_id=?");
        del.bind(1, WordID);
        // Deleting an id that does not exist still succeeds: no row changes and the method returns
        // true.
        del.exec();
        // An empty word with id 0 adds no keys and only refreshes dt_lookupinfo, so the stored
        // count follows the deletion.
        NoteEntryWritten(TWordInfo(), 0);
        return true;
    } catch (const std::exception &e) {
        Fail(e);
        return false;
    }
}

// Turns every row of a select * on dt_dict into a word with the searched side as Source: for
// WordFieldIndex 2, df_word2 becomes Source and df_word1 Target.
TWordList TSysDict::ReadWords(SQLite::Statement &q, int WordFieldIndex) const
{
    TWordList result;
    const int idCol = q.getColumnIndex("df_id");
    const int w1Col = q.getColumnIndex("df_word1");
    const int w2Col = q.getColumnIndex("df_word2");
    const int natureCol = q.getColumnIndex("df_nature");
    const int tradeCol = q.getColumnIndex("df_tradeid");
    // df_format is optional, so it is found by scanning names instead of getColumnIndex, which
    // throws for an unknown name.
    int formatCol = -1;
    for (int c = 0; c < q.getColumnCount(); ++c) {
        if (std::string(q.getColumnName(c)) == "df_format")
            formatCol = c;
    }
    const int sourceCol = WordFieldIndex == 1 ? w1Col : w2Col;
    const int targetCol = WordFieldIndex == 1 ? w2Col : w1Col;
    while (q.executeStep()) {
        TWordInfo w;
        w.ID = q.getColumn(idCol).getInt();
        w.Source = ColText(q.getColumn(sourceCol));
        w.Target = ColText(q.getColumn(targetCol));
        w.Nature = ColText(q.getColumn(natureCol));
        w.EngineCode = FDictName;
        // Trade names come from the cached list; an unknown id gives an empty name.
        w.Trade = GetTradeName(q.getColumn(tradeCol).getInt());
        // Only a df_format of 1 marks the entry as HTML.
        w.Html = formatCol >= 0 && q.getColumn(formatCol).getInt() == 1;
        result.append(std::move(w));
    }
    return result;
}

TWordList TSysDict::FindWord(const QString &AWord, const QString &Trade, int WordFieldIndex)
{
    TWordList result;
    if (!FDB || WordFieldIndex < 1 || WordFieldIndex > LookupFields())
        return result;
    std::int32_t tradeId = -1;
    if (!vx::Trim(Trade).isEmpty()) {
        // Create is true, so a trade new to a writable file is added before the search finds it
        // has no entries.
        tradeId = GetTradeID(Trade, true);
        // A trade that cannot be named here (read-only file) has no entries:
        // searching without the restriction would return other trades' entries.
        if (tradeId < 0)
            return result;
    }
    try {
        // Exact whatever collation the file declares for the column.
        std::string sql = WordFieldIndex == 1
                              ? "select * from dt_dict where df_word1=? collate binary"
                              : "select * from dt_dict where df_word2=? collate binary";
        // The trade placeholder exists only with a trade, matching the binds below.
        if (tradeId >= 0)
            sql += " and df_tradeid=?";
        SQLite::Statement q(*FDB, sql);
        q.bind(1, Utf8(AWord));
        if (tradeId >= 0)
            q.bind(2, tradeId);
        result = ReadWords(q, WordFieldIndex);
    } catch (const std::exception &e) {
        Fail(e);
        result.clear();
    }
    return result;
}

std::int32_t TSysDict::AppendWordBatch(const TWordList &AWordList)
{
    FLastError.clear();
    if (!FDB)
        return 0;
    try {
        // The batch commits as a whole; one failed insert rolls all of it back and returns 0.
        SQLite::Transaction tx(*FDB);
        SQLite::Statement ins(*FDB, "insert into dt_dict(df_word1,df_word2,df_nature,df_tradeid) "
                                    "values(?,?,?,?)");
        for (const TWordInfo &w : AWordList) {
            // Trades are created inside the same transaction, so a rollback removes them too.
            const std::int32_t tradeId = std::max(GetTradeID(w.Trade, true), 0);
            ins.bind(1, Utf8(w.Source));
            ins.bind(2, Utf8(w.Target));
            ins.bind(3, Utf8(w.Nature));
            ins.bind(4, tradeId);
            ins.exec();
            ins.reset();
        }
        tx.commit();
        // A batch (an import) gets its keys and suggestions made anew; should that
        // fail, the next writable open sees the count differ and makes them.
        if (FHasLookup)
            BuildLookupTable();
        // The list size, which is the number of rows inserted once the commit succeeded, whether
        // or not the key rebuild did.
        return std::int32_t(AWordList.size());
    } catch (const std::exception &e) {
        Fail(e);
        // The rollback took back the trades this batch created: forget their ids too.
        const QString reason = FLastError;
        LoadTradeList();
        FLastError = reason;
        return 0;
    }
}

namespace {

// The filter shared by the page count and the page: a trade, and a LIKE key
// (with the caller's own wildcards) on either word.
std::string PageFilter(std::int32_t TradeID, const QString &FindKey)
{
    // Empty with neither trade nor key, leaving only "where 1=1"; a TradeID of 0 or less applies
    // no trade filter.
    std::string sql;
    if (TradeID > 0)
        sql += " and df_tradeid=?";
    if (!FindKey.isEmpty())
        sql += " and (df_word1 like ? or df_word2 like ?)";
    return sql;
}

int BindPageFilter(SQLite::Statement &q, std::int32_t TradeID, const QString &FindKey)
{
    // Binds in the order PageFilter appends placeholders and returns the next free index: with a
    // trade and a key it binds 1, 2 and 3 and returns 4.
    int n = 1;
    if (TradeID > 0)
        q.bind(n++, TradeID);
    if (!FindKey.isEmpty()) {
        const std::string key = Utf8(FindKey);
        q.bind(n++, key);
        q.bind(n++, key);
    }
    return n;
}

} // namespace

SysDictQueryInfo TSysDict::GetWordListPageCount(std::int32_t MaxCount, const QString &FindKey,
                                                std::int32_t TradeID)
{
    SysDictQueryInfo info;
    FLastError.clear();
    // A page size of 0 or less would divide by zero, so zero counts come back.
    if (!FDB || MaxCount <= 0)
        return info;
    try {
        SQLite::Statement q(*FDB, "select count(df_id) as df_count from dt_dict where 1=1" +
                                      PageFilter(TradeID, FindKey));
        BindPageFilter(q, TradeID, FindKey);
        if (q.executeStep()) {
            const std::int64_t count = q.getColumn(0).getInt64();
            info.RecordCount = std::int32_t(count);
            // Rounds up: 25 entries in pages of 10 give 2 + 1 = 3 pages; 0 entries give 0 pages.
            info.PageCount = std::int32_t(count / MaxCount + (count % MaxCount ? 1 : 0));
        }
    } catch (const std::exception &e) {
        Fail(e);
        // Any failure returns zero counts, with the error in FLastError.
        return {};
    }
    return info;
}

TWordList TSysDict::WordList(std::int32_t Page, std::int32_t MaxCount, const QString &FindKey,
                             std::int32_t TradeID)
{
    TWordList result;
    FLastError.clear();
    if (!FDB || MaxCount <= 0)
        return result;
    try {
        // "limit ?,?" takes the offset first, then the count.
        SQLite::Statement q(*FDB, "select * from dt_dict where 1=1" + PageFilter(TradeID, FindKey) +
                                      " limit ?,?");
        const int n = BindPageFilter(q, TradeID, FindKey);
        // Pages are numbered from 1: page 3 of 10 starts at offset 20; 64-bit arithmetic keeps a
        // large page number from overflowing.
        q.bind(n, std::int64_t(MaxCount) * (std::int64_t(Page) - 1));
        q.bind(n + 1, MaxCount);
        // Word1 is the Source side in the listing.
        result = ReadWords(q, 1);
    } catch (const std::exception &e) {
        Fail(e);
        result.clear();
    }
    return result;
}

QByteArray TSysDict::Resource(const QString &Name)
{
    // Resources come only from imported files, recognised by LoadDict through dt_source.
    if (!FDB || !FImported)
        return {};
    try {
        SQLite::Statement q(*FDB, "select df_data from dt_resource where df_name=?");
        q.bind(1, Utf8(Name));
        if (q.executeStep()) {
            const SQLite::Column c = q.getColumn(0);
            // The blob bytes are copied into the QByteArray before the statement ends.
            return QByteArray(static_cast<const char *>(c.getBlob()), c.getBytes());
        }
    } catch (const std::exception &e) {
        Fail(e);
    }
    return {};
}

QString TSysDict::ExportFileName(const QString &FileName)
{
    // Folders are case-sensitive here: only the file name is lower-cased.
    const qsizetype slash = FileName.lastIndexOf(u'/');
    // "/Data/MyDict.CSV" gives "/Data/mydict.csv" and "/Data/Words" gives "/Data/words.csv";
    // without a slash lastIndexOf returns -1, so "Words.txt" gives "words.txt.csv".
    const QString name = FileName.mid(slash + 1).toLower();
    QString path = FileName.left(slash + 1) + name;
    if (!name.endsWith(u".csv"_s))
        path += u".csv"_s;
    return path;
}

void TSysDict::ExportDict(const QString &FileName, const TDictExportCallBack &DictExportCallBack)
{
    FLastError.clear();
    // The output starts with the UTF-8 byte order mark.
    QByteArray out("\xEF\xBB\xBF");
    if (FDB) {
        try {
            std::int32_t total = 0;
            {
                // Counted first so the callback can report progress as rows done out of the total.
                SQLite::Statement count(*FDB, "select count(*) from dt_dict");
                if (count.executeStep())
                    total = count.getColumn(0).getInt();
            }
            SQLite::Statement q(*FDB, "select * from dt_dict");
            const int w1Col = q.getColumnIndex("df_word1");
            const int w2Col = q.getColumnIndex("df_word2");
            const int natureCol = q.getColumnIndex("df_nature");
            const int tradeCol = q.getColumnIndex("df_tradeid");
            std::int32_t index = 0;
            while (q.executeStep()) {
                // One line per entry: word1, word2 and nature trimmed, then the trade name, joined
                // by commas and ended by CRLF.
                const QString line = vx::Trim(ColText(q.getColumn(w1Col))) + u',' +
                                     vx::Trim(ColText(q.getColumn(w2Col))) + u',' +
                                     vx::Trim(ColText(q.getColumn(natureCol))) + u',' +
                                     GetTradeName(q.getColumn(tradeCol).getInt());
                out += line.toUtf8();
                out += "\r\n";
                ++index;
                if (DictExportCallBack)
                    DictExportCallBack(index, total);
            }
        } catch (const SQLite::Exception &e) {
            // a read failure ends the export; what was read is still written
            Fail(e);
        }
    }
    const QString target = ExportFileName(FileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing export as it was.
    QSaveFile file(target);
    // A file is written even without a connection, holding only the byte order mark; a write
    // failure throws instead of returning.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        throw EDictExportError(
            QString(u"cannot write "_s + target + u": "_s + file.errorString()).toStdString());
    }
}

bool TSysDict::CreateDictFile(const QString &FileName, const QString &DictName,
                              const QString &Author, const QString &Description,
                              std::int32_t Word1Language, std::int32_t Word2Language,
                              QString *error)
{
    auto setError = [error](const QString &text) {
        if (error)
            *error = text;
    };
    // NewOnly refuses an existing file, so nobody's data is overwritten.
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        setError(QFileInfo::exists(FileName) ? QString(FileName + u" already exists"_s)
                                             : QString(FileName + u": "_s + file.errorString()));
        return false;
    }
    // The empty file is closed and handed to SQLite, which treats a zero-length file as a new
    // database.
    file.close();
    try {
        SQLite::Database db(FilePath(FileName), SQLite::OPEN_READWRITE);
        // Tables, fingerprint and header commit together.
        SQLite::Transaction tx(db);
        db.exec("create table dt_info(df_dictname text, df_author text, df_description text, "
                "df_createtime real, df_modifytime real, df_word1language integer, "
                "df_word2language integer)");
        db.exec("create table dt_trade(df_tradeid integer primary key, df_trade text)");
        db.exec("create table dt_dict(df_id integer primary key, df_word1 text, df_word2 text, "
                "df_nature text, df_tradeid integer not null default 0)");
        // Columns without a declared collation compare in binary, so these are the indexes
        // EnsureLookupIndexes looks for and a new file needs no extra one.
        db.exec("create index dt_dict_word1 on dt_dict(df_word1)");
        db.exec("create index dt_dict_word2 on dt_dict(df_word2)");
        db.exec(kCreateLookup);
        db.exec(kCreateLookupInfo);
        db.exec(kCreateSuggest);
        // The fingerprint of an empty dictionary (0 entries, last id 0) matches at the first open,
        // so no rebuild runs.
        db.exec("insert into dt_lookupinfo values(" + std::to_string(kLookupVersion) + ",0,0)");
        SQLite::Statement ins(db, "insert into dt_info values(?,?,?,?,?,?,?)");
        // Creation and modification times both start as now, in OLE days.
        const double now = DateTimeToOleDate(QDateTime::currentDateTime());
        ins.bind(1, Utf8(DictName));
        ins.bind(2, Utf8(Author));
        ins.bind(3, Utf8(Description));
        ins.bind(4, now);
        ins.bind(5, now);
        ins.bind(6, Word1Language);
        ins.bind(7, Word2Language);
        ins.exec();
        tx.commit();
    } catch (const std::exception &e) {
        // A failed setup removes the file created above, so a retry with NewOnly can succeed.
        QFile::remove(FileName);
        setError(FileName + u": "_s + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}
