#pragma once
// The term store: one schema in an SQLite file or a PostgreSQL database,
// reached through Qt SQL with bound values only. One object per thread (a
// Qt SQL connection belongs to the thread that opened it).
#include "TermReply.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vornterm {

// Where the terms live: an SQLite file path, or postgresql://user[:pw]@host[:port]/db[?opts].
struct TStoreLocation
{
    enum class TKind
    {
        SQLite,
        PostgreSQL
    };
    TKind Kind = TKind::SQLite;
    QString Path; // SQLite
    QString Host, User, Password, Database, Options;
    int Port = -1;

    // False with a message when the text names no usable store.
    static bool Parse(const QString &text, TStoreLocation &location, QString *error);
    // For messages and logs: never carries the password.
    QString Display() const;
};

// One term. Stored with lang1 < lang2 (the sides swapped if need be).
struct TTerm
{
    int Lang1 = 0;
    QString Word1;
    int Lang2 = 0;
    QString Word2;
    QString Nature;
    QString Trade;
};

struct TUserRow
{
    QString Name;
    QString AddedAt;
};

struct TLangPair
{
    int Lang1 = 0;
    int Lang2 = 0;
    qint64 Count = 0;
};

struct TImportCount
{
    qint64 Added = 0;
    qint64 Present = 0; // already in the store (or repeated in the input)
};

class TTermStore
{
public:
    // Longest word, nature and trade accepted (keeps index entries within
    // what both databases can index).
    static constexpr int MaxWordLength = 400;
    static constexpr int MaxLabelLength = 100;
    static constexpr int MaxResults = 50;
    static constexpr int SchemaVersion = 1;

    explicit TTermStore(const TStoreLocation &location);
    ~TTermStore();
    TTermStore(const TTermStore &) = delete;
    TTermStore &operator=(const TTermStore &) = delete;

    // Opens the store, creating or upgrading its schema. False with LastError().
    bool Open();
    QString LastError() const { return FLastError; }
    const TStoreLocation &Location() const { return FLocation; }

    // Users. Names are kept as given; NameKey is the lower-cased name.
    static QString NameKey(const QString &name);
    // The stored hash of a user; nullopt when no such user; false on failure.
    bool UserHash(const QString &nameKey, std::optional<QString> &hash);
    // 1 added, 0 the name exists, -1 failure.
    int AddUser(const QString &name, const QString &hash);
    // 1 changed, 0 no such user, -1 failure.
    int SetUserHash(const QString &name, const QString &hash);
    int RemoveUser(const QString &name);
    bool ListUsers(QList<TUserRow> &users);

    // Terms of the pair {sl, tl} whose side in sl or in tl is exactly q; most
    // used first, at most MaxResults. Source is the side in sl.
    bool Search(int sl, int tl, const QString &q, QList<TFoundTerm> &found);
    bool TermCount(qint64 &count);
    // After a failure on PostgreSQL: the connection opened again (the server
    // may have restarted), at most once per half second. True when it is.
    bool Reconnect();
    bool LangPairs(QList<TLangPair> &pairs);
    // All of it in one transaction: on any failure nothing is written.
    bool Import(const QList<TTerm> &terms, const QString &addedBy, TImportCount &count);
    // Terms of one pair in the order they were added, lang1's side first;
    // the callback gets batches. False on failure.
    bool Export(int lang1, int lang2, const std::function<bool(const QList<TTerm> &)> &sink);
    // Adds search hits to the terms' use counts, in one transaction.
    bool AddUses(const QHash<qint64, qint64> &uses);

    // "2026-01-31T12:00:00Z"
    static QString Now();
    // Term with lang1 < lang2; false when both languages are the same.
    static bool Canonical(TTerm &term);

private:
    bool Fail(const QString &what, const QSqlQuery &q);
    bool Fail(const QString &what);
    bool Exec(QSqlQuery &q, const QString &sql);
    bool Begin();
    bool Commit();
    void Rollback();
    bool EnsureSchema();
    // Opens FDb and prepares the statements kept for the whole run.
    bool Connect();
    // Runs one read; on PostgreSQL a failure reconnects and runs it once more.
    template <class TRead> bool Retried(TRead read);
    bool SearchOnce(int sl, int tl, const QString &q, QList<TFoundTerm> &found);
    bool UserHashOnce(const QString &nameKey, std::optional<QString> &hash);
    bool TermCountOnce(qint64 &count);
    bool IsPg() const { return FLocation.Kind == TStoreLocation::TKind::PostgreSQL; }
    static QString TermKey(const TTerm &t);

    TStoreLocation FLocation;
    QString FConnection;
    QSqlDatabase FDb;
    QString FLastError;
    std::unique_ptr<QSqlQuery> FSearch, FUserHash;
    QElapsedTimer FLastReconnect;
};

} // namespace vornterm
