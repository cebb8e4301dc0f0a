#pragma once
// Builds an imported dictionary: a new dictionary file written as a temporary
// file in the target folder and renamed to its final name only when complete,
// so a failed or cancelled import leaves nothing behind. Entries stream into
// one transaction; headword variants become lookup keys; resources (images,
// sounds) are stored inside the file.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace vdi {

struct TDictMeta
{
    QString Title;
    QString Author;
    QString Description;
    QString Format; // "stardict", "dsl", "dictd", "mdict"
    QString Source; // the file imported
    int Lang1 = 0;  // 0: from the headwords' script
    int Lang2 = 0;  // 0: from the definitions' script
};

class TDictBuilder
{
public:
    // folder: where the dictionary goes (created when missing).
    explicit TDictBuilder(const QString &folder);
    ~TDictBuilder(); // an unfinished build is removed
    TDictBuilder(const TDictBuilder &) = delete;
    TDictBuilder &operator=(const TDictBuilder &) = delete;

    void Begin(const TDictMeta &meta);
    // One entry; html: body is already in the safe subset.
    void AddEntry(const QString &headword, const QString &body, bool html);
    // Another form under which the headword is found.
    void AddVariant(const QString &headword, const QString &variant);
    // Names compare as NormalName gives them.
    void AddResource(const QString &name, const QByteArray &data);
    bool HasResource(const QString &name) const;
    // Commits, completes the lookup keys and moves the file to its final
    // name (from the title; a number added when taken). Returns that path.
    QString Finish();
    // Removes the temporary file.
    void Abort();

    qint64 Entries() const { return FEntries; }
    qint64 Resources() const { return FResourceNames.size(); }
    QString TempPath() const { return FTemp; }

    // Resource names: backslashes as '/', no leading "/" or "./", lower case.
    static QString NormalName(const QString &name);
    // A file name made from a title: no separators or control characters.
    static QString FileNameFor(const QString &title);

private:
    void Detect(const QString &text, int *counts);
    static int LanguageOf(const int *counts);

    QString FFolder;
    QString FTemp;
    TDictMeta FMeta;
    std::unique_ptr<SQLite::Database> FDB;
    std::unique_ptr<SQLite::Statement> FInsEntry;
    std::unique_ptr<SQLite::Statement> FInsVariant;
    std::unique_ptr<SQLite::Statement> FInsResource;
    QSet<QString> FResourceNames;
    qint64 FEntries = 0;
    bool FDone = false;
    // Script counts of sampled headwords and bodies: [cjk, cyrillic, latin, other].
    int FHeadScript[4] = {0, 0, 0, 0};
    int FBodyScript[4] = {0, 0, 0, 0};
};

} // namespace vdi
