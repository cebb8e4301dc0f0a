#pragma once
// One local dictionary: an SQLite file with the tables dt_info (header),
// dt_trade (subject fields) and dt_dict (entries). Every operation catches
// database errors itself and reports failure through its result; only
// ExportDict lets a failure to write its target reach the caller.
#include "uDataType.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

struct SysDictQueryInfo
{
    std::int32_t PageCount = 0;
    std::int32_t RecordCount = 0;
};

// Progress of ExportDict: Index is the record just written (1-based), AllCount the total.
using TDictExportCallBack = std::function<void(std::int32_t Index, std::int32_t AllCount)>;

// One entry of the trade list: the upper-cased, trimmed name and its df_tradeid.
struct TTradeItem
{
    QString Name;
    std::int32_t ID = 0;
};
using TTradeList = QList<TTradeItem>;

// Raised by ExportDict when the target file cannot be written.
class EDictExportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Date-times are stored as OLE Automation dates (days since 1899-12-30, local time).
double DateTimeToOleDate(const QDateTime &dt);
QDateTime OleDateToDateTime(double ole);

class TSysDict
{
public:
    // Auto opens for writing when the file allows it (and then adds the lookup
    // indexes that are missing), else read-only. ReadOnly never writes.
    enum class TOpenMode
    {
        Auto,
        ReadOnly
    };

    TSysDict();
    ~TSysDict();
    TSysDict(const TSysDict &) = delete;
    TSysDict &operator=(const TSysDict &) = delete;

    bool LoadDict(const QString &FileName, TOpenMode Mode = TOpenMode::Auto);
    bool CloseDict();
    bool SetDictInfo(const QString &sDictName, const QString &sAuthor, const QString &sDescription,
                     double aCreateTime, double aModifyTime, std::int32_t aWord1Language,
                     std::int32_t aWord2Language);

    std::int32_t AppendWord(const TWordInfo &AWord);
    bool UpdateWord(const TWordInfo &AWord);
    bool DeleteWord(std::int32_t WordID);
    bool WordExist(const TWordInfo &AWord);
    TWordList FindWord(const QString &AWord, const QString &Trade, int WordFieldIndex);
    std::int32_t AppendWordBatch(const TWordList &AWordList);

    SysDictQueryInfo GetWordListPageCount(std::int32_t MaxCount, const QString &FindKey,
                                          std::int32_t TradeID);
    TWordList WordList(std::int32_t Page, std::int32_t MaxCount, const QString &FindKey,
                       std::int32_t TradeID);

    // Writes every entry as "word1,word2,nature,TRADE" lines (UTF-8 with BOM, CR LF)
    // to ExportFileName(FileName). Throws EDictExportError when the file cannot be written.
    void ExportDict(const QString &FileName, const TDictExportCallBack &DictExportCallBack = {});
    // The file ExportDict writes for a given name: the file name lower-cased
    // (folders keep their case) and ".csv" appended unless it already ends so.
    static QString ExportFileName(const QString &FileName);

    const TTradeList &GetTradeList() const { return FTradeList; }
    const TTradeList &TradeList() const { return FTradeList; }

    // The lookup layer's extra table dt_lookup (other readers ignore it): keys
    // under which a column's stored texts are found. Folded: lower-cased and bare
    // forms of a non-Chinese column; Pinyin: toneless readings of a Chinese
    // column; Traditional: traditional spellings of simplified headwords.
    enum class TKeyKind
    {
        Folded = 1,
        Pinyin = 2,
        Traditional = 3,
        // Other headword forms of an imported dictionary (synonyms, variants).
        Variant = 4
    };
    bool HasLookupTable() const { return FHasLookup; }
    // Derives the folded and pinyin keys of every entry anew (traditional keys
    // come from the source and stay). Needs a writable file.
    bool BuildLookupTable();
    // Records traditional spellings (traditional, simplified) of column Field.
    bool AddTraditional(int Field, const QList<QPair<QString, QString>> &Pairs);
    // Stored texts of column Field found under Key, best first (the file's own
    // order: the earliest entry of a text ranks it). Empty without the table.
    QStringList LookupTexts(int Field, TKeyKind Kind, const QString &Key, int Limit);
    // Distinct keys starting with Prefix, in key order.
    QStringList KeysWithPrefix(int Field, TKeyKind Kind, const QString &Prefix, int Limit);
    // Headwords of column Field starting with Prefix (folded for a non-Chinese
    // column) to offer while typing, the commonest first: single words unless the
    // prefix holds a space, no notes in parentheses.
    QStringList SuggestWords(int Field, const QString &Prefix, int Limit);
    // Distinct texts of column Field starting with Prefix, earliest entry first.
    QStringList WordsWithPrefix(int Field, const QString &Prefix, int Limit);

    // Creates a new, empty dictionary file with the three tables, the header row
    // and the lookup indexes. Fails when the file exists. error gets the reason.
    static bool CreateDictFile(const QString &FileName, const QString &DictName,
                               const QString &Author, const QString &Description,
                               std::int32_t Word1Language, std::int32_t Word2Language,
                               QString *error = nullptr);

    QString DictName() const { return FDictName; }
    QString DictCode() const { return FDictCode; }
    QString Author() const { return FAuthor; }
    QString Description() const { return FDescription; }
    double CreateTime() const { return FCreateTime; }
    double ModifyTime() const { return FModifyTime; }
    std::int32_t Word1Language() const { return FWord1Language; }
    std::int32_t Word2Language() const { return FWord2Language; }
    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }

    // An imported dictionary: column 2 holds definitions (no keys, no reverse
    // lookups) and the file may hold resources.
    bool Imported() const { return FImported; }
    // A resource (image, sound) stored in an imported dictionary; empty when absent.
    QByteArray Resource(const QString &Name);

    // Where the dictionary was loaded from; whether it was opened read-only.
    QString FileName() const { return FFileName; }
    bool ReadOnly() const { return FReadOnly; }
    // The database's message for the last failed operation (empty after success).
    QString LastError() const { return FLastError; }
    // The last LoadDict failed because the file is not a sound SQLite
    // database (not one at all, or corrupt), not because it lacks our tables.
    bool Damaged() const { return FDamaged; }

private:
    bool LoadTradeList();
    std::int32_t GetTradeID(const QString &Name, bool Create);
    QString GetTradeName(std::int32_t TradeID) const;
    // Rows of dt_dict as entries; WordFieldIndex 1 reads df_word1 as the source.
    TWordList ReadWords(SQLite::Statement &q, int WordFieldIndex) const;
    void EnsureLookupIndexes();
    void EnsureLookupTable();
    // ins: the prepared insert into dt_lookup; bareKeys (two, may be null)
    // receives the folded keys of each non-Chinese column.
    void AddEntryKeys(const TWordInfo &AWord, std::int64_t Rank, SQLite::Statement &ins,
                      QStringList *bareKeys = nullptr);
    // Columns looked up by their words (1 or 2): an imported dictionary's
    // second column holds definitions, never looked up whole.
    int LookupFields() const { return FImported ? 1 : 2; }
    void WriteLookupInfo();
    void NoteEntryWritten(const TWordInfo &AWord, std::int64_t Id);
    void Fail(const std::exception &e);

    QString FAuthor;
    double FModifyTime = 0;
    double FCreateTime = 0;
    std::int32_t FWord2Language = 0;
    std::int32_t FWord1Language = 0;
    bool FActive = false;
    std::unique_ptr<SQLite::Database> FDB;
    TTradeList FTradeList;
    QString FDescription;
    QString FDictCode;
    QString FDictName;
    QString FFileName;
    bool FReadOnly = false;
    bool FHasLookup = false;
    bool FImported = false;
    bool FDamaged = false;
    QString FLastError;
};
