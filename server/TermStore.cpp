/*
 * Gives the term server its store on SQLite or PostgreSQL through Qt SQL: a location text is
 * parsed, each TTermStore opens its own named connection, creates or checks the schema and
 * prepares the two hot reads (term search and password hash). Open must succeed before any other
 * call, since every query runs on that connection. Writes run in one transaction from Begin to
 * Commit; any failure rolls back and leaves its reason in FLastError. Reads that fail on
 * PostgreSQL are tried once more after a reconnection, which may happen at most once per 500 ms.
 */
#include "TermStore.h"

#include "TextRules.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <atomic>

using namespace Qt::StringLiterals;

namespace vornterm {

namespace {

// Numbers the Qt connection names; it is atomic, so stores built on different threads still get
// distinct names.
std::atomic<int> gConnectionCount{0};

// Rows per insert statement: few statements, well under both databases'
// limits on bound values.
constexpr int kImportBatch = 200;
// Rows per export page; each page is one select bounded by the last id seen.
constexpr int kExportBatch = 5000;
// Ids per "id in (...)" list in AddUses; full groups reuse one prepared statement.
constexpr int kUsesBatch = 500;

// Columns are "not null": an absent text binds as the empty text.
QString Text(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

} // namespace

bool TStoreLocation::Parse(const QString &text, TStoreLocation &location, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Reset first, so that no field survives from an earlier value, even on failure.
    location = TStoreLocation();
    if (text.isEmpty())
        return fail(u"the store is empty: give an SQLite file or a postgresql:// address"_s);
    if (!text.startsWith(u"postgresql://"_s) && !text.startsWith(u"postgres://"_s)) {
        location.Kind = TKind::SQLite;
        location.Path = text;
        return true;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return fail(u"not a valid PostgreSQL address: "_s + url.errorString());
    location.Kind = TKind::PostgreSQL;
    location.Host = url.host(QUrl::FullyDecoded);
    // -1 when the address has no port; Open sets a port only when it is positive.
    location.Port = url.port(-1);
    location.User = url.userName(QUrl::FullyDecoded);
    location.Password = url.password(QUrl::FullyDecoded);
    // The decoded path is "/terms"; mid(1) drops the slash, and an empty or nested name is refused
    // below.
    location.Database = url.path(QUrl::FullyDecoded).mid(1);
    if (location.Database.isEmpty() || location.Database.contains(u'/'))
        return fail(
            u"the PostgreSQL address names no database (postgresql://user@host:port/dbname)"_s);
    QStringList options;
    for (const auto &item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        // Options are later joined with ';' into Qt's connect options, so a key with '=' or a
        // value with ';' or a space would change how they split; such items are refused instead.
        if (item.first.isEmpty() || item.first.contains(u'=') || item.second.contains(u';') ||
            item.second.contains(u' '))
            return fail(u"unsupported PostgreSQL option: "_s + item.first);
        options << item.first + u'=' + item.second;
    }
    location.Options = options.join(u';');
    return true;
}

// Used in error messages; the password is never part of it. Example: "PostgreSQL u@db:5433/terms",
// or "(local socket)" in place of the host when none is given.
QString TStoreLocation::Display() const
{
    if (Kind == TKind::SQLite)
        return u"SQLite "_s + QFileInfo(Path).absoluteFilePath();
    QString s = u"PostgreSQL "_s;
    if (!User.isEmpty())
        s += User + u'@';
    s += Host.isEmpty() ? u"(local socket)"_s : Host;
    if (Port > 0)
        s += u':' + QString::number(Port);
    return s + u'/' + Database;
}

// The name is "vornterm-" plus the counter, so no two stores share a Qt connection.
TTermStore::TTermStore(const TStoreLocation &location)
    : FLocation(location), FConnection(u"vornterm-"_s + QString::number(++gConnectionCount))
{
}

// The prepared queries are dropped and the handle emptied before removeDatabase, because Qt warns
// about a connection that is still in use when it is removed.
TTermStore::~TTermStore()
{
    FSearch.reset();
    FUserHash.reset();
    if (FDb.isValid()) {
        FDb.close();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnection);
    }
}

// UTC in ISO format, so added_at texts sort in time order.
QString TTermStore::Now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// The value of the unique name_key column: names that differ only in case or in surrounding spaces
// are one user.
QString TTermStore::NameKey(const QString &name)
{
    return vx::Trim(name).toLower();
}

// Stored terms keep Lang1 < Lang2; the words swap with their languages, so (5, "Hund", 2, "dog")
// becomes (2, "dog", 5, "Hund"). Equal languages give false.
bool TTermStore::Canonical(TTerm &t)
{
    if (t.Lang1 == t.Lang2)
        return false;
    if (t.Lang1 > t.Lang2) {
        std::swap(t.Lang1, t.Lang2);
        std::swap(t.Word1, t.Word2);
    }
    return true;
}

// Expects a canonical term. The fields are joined with the unit separator 0x1f, so "ab"+"c" and
// "a"+"bc" differ; the first 16 bytes of SHA-256 become 32 hex characters. The unique term_key
// turns a repeated term into an ignored conflict on import.
QString TTermStore::TermKey(const TTerm &t)
{
    const QString text = QString::number(t.Lang1) + u'\x1f' + t.Word1 + u'\x1f' +
                         QString::number(t.Lang2) + u'\x1f' + t.Word2 + u'\x1f' + t.Nature +
                         u'\x1f' + t.Trade;
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
}

// Both overloads record the reason and return false, so callers can write "return Fail(...)".
bool TTermStore::Fail(const QString &what, const QSqlQuery &q)
{
    FLastError = what + u": "_s + q.lastError().text();
    return false;
}

bool TTermStore::Fail(const QString &what)
{
    FLastError = what;
    return false;
}

// The recorded error starts with the first three words of the statement, e.g. "create table if".
bool TTermStore::Exec(QSqlQuery &q, const QString &sql)
{
    if (q.exec(sql))
        return true;
    return Fail(sql.section(u' ', 0, 2), q);
}

bool TTermStore::Begin()
{
    QSqlQuery q(FDb);
    // An SQLite writer takes the write lock at once, so two writers wait for
    // each other (busy time-out) instead of failing half-way.
    return Exec(q, IsPg() ? u"begin"_s : u"begin immediate"_s);
}

// A failed commit is rolled back so that the connection is not left inside a transaction.
bool TTermStore::Commit()
{
    QSqlQuery q(FDb);
    if (Exec(q, u"commit"_s))
        return true;
    Rollback();
    return false;
}

// Errors are ignored here so that FLastError keeps the first cause.
void TTermStore::Rollback()
{
    QSqlQuery q(FDb);
    q.exec(u"rollback"_s);
}

// Picks the driver from the location kind and reports a missing driver, a folder given as the
// file, or a missing parent folder before any open is attempted.
bool TTermStore::Open()
{
    const QString driver = IsPg() ? u"QPSQL"_s : u"QSQLITE"_s;
    if (!QSqlDatabase::isDriverAvailable(driver))
        return Fail(IsPg() ? u"Qt's PostgreSQL driver is missing (Debian package libqt6sql6-psql)"_s
                           : u"Qt's SQLite driver is missing (Debian package libqt6sql6-sqlite)"_s);
    FDb = QSqlDatabase::addDatabase(driver, FConnection);
    if (IsPg()) {
        if (!FLocation.Host.isEmpty())
            FDb.setHostName(FLocation.Host);
        if (FLocation.Port > 0)
            FDb.setPort(FLocation.Port);
        FDb.setUserName(FLocation.User);
        FDb.setPassword(FLocation.Password);
        FDb.setDatabaseName(FLocation.Database);
        // A server that does not answer must not hold a request (or a
        // reconnection) for long.
        QString options = FLocation.Options;
        // A connect_timeout given in the address wins; otherwise 3 seconds is appended.
        if (!options.contains(u"connect_timeout"_s))
            options += (options.isEmpty() ? u""_s : u";"_s) + u"connect_timeout=3"_s;
        FDb.setConnectOptions(options);
    } else {
        const QFileInfo fi(FLocation.Path);
        if (fi.isDir())
            return Fail(FLocation.Path + u" is a folder, not a store file"_s);
        if (!fi.absoluteDir().exists())
            return Fail(u"no folder "_s + fi.absolutePath());
        FDb.setDatabaseName(FLocation.Path);
        // Ten seconds of busy waiting; a writer's "begin immediate" waits here for another
        // writer's lock.
        FDb.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
    }
    return Connect();
}

// Used by both Open and Reconnect: opens the session, sets it up, ensures the schema and prepares
// the lookups again, since prepared queries belong to one session.
bool TTermStore::Connect()
{
    if (!FDb.open())
        return Fail(u"cannot open "_s + FLocation.Display() + u": "_s + FDb.lastError().text());
    if (IsPg()) {
        // Notices ("already exists, skipping") would go to stderr unasked.
        QSqlQuery q(FDb);
        if (!Exec(q, u"set client_min_messages to warning"_s))
            return false;
    } else {
        QSqlQuery q(FDb);
        // WAL: readers never wait for the writer and see each commit at once;
        // a crash or kill leaves the last committed state.
        if (!Exec(q, u"pragma journal_mode=wal"_s) || !Exec(q, u"pragma synchronous=normal"_s))
            return false;
    }
    if (!EnsureSchema())
        return false;
    // Forward-only, as rows are read once. The query binds six values, three for each half; union
    // drops a row found by both halves, then the most used come first, ties by id, at most
    // MaxResults rows.
    FSearch = std::make_unique<QSqlQuery>(FDb);
    FSearch->setForwardOnly(true);
    // One indexed lookup per side; an OR of the two sides makes SQLite scan
    // the whole language pair.
    if (!FSearch->prepare(u"select id, word1, word2, nature, trade, uses from vt_term "
                          "where lang1 = ? and lang2 = ? and word1 = ? "
                          "union "
                          "select id, word1, word2, nature, trade, uses from vt_term "
                          "where lang1 = ? and lang2 = ? and word2 = ? "
                          "order by uses desc, id limit "_s +
                          QString::number(MaxResults)))
        return Fail(u"prepare search"_s, *FSearch);
    FUserHash = std::make_unique<QSqlQuery>(FDb);
    FUserHash->setForwardOnly(true);
    if (!FUserHash->prepare(u"select pwhash from vt_user where name_key = ?"_s))
        return Fail(u"prepare user"_s, *FUserHash);
    return true;
}

// Runs in one transaction: a new store gets its tables and schema 1, a newer schema is refused,
// and on SQLite a file that has tables but no vt_meta is refused rather than written into. An
// empty file counts as new.
bool TTermStore::EnsureSchema()
{
    if (!Begin())
        return false;
    QSqlQuery q(FDb);
    auto fail = [&]() {
        Rollback();
        return false;
    };
    if (IsPg()) {
        // Several server instances may start at once on one database.
        if (!Exec(q, u"select pg_advisory_xact_lock(7262001)"_s))
            return fail();
    } else {
        if (!Exec(q, u"select name from sqlite_master where type = 'table'"_s))
            return fail();
        QStringList tables;
        while (q.next())
            tables << q.value(0).toString();
        if (!tables.isEmpty() && !tables.contains(u"vt_meta"_s)) {
            Rollback();
            return Fail(FLocation.Path + u" is not a term store (it holds other tables)"_s);
        }
    }
    if (!Exec(
            q,
            u"create table if not exists vt_meta(name text primary key, value text not null)"_s) ||
        !Exec(q, u"select value from vt_meta where name = 'schema'"_s))
        return fail();
    // No schema row means a new store (version 0).
    const int version = q.next() ? q.value(0).toInt() : 0;
    // Ends the read before the same query object runs the creation statements.
    q.finish();
    if (version > SchemaVersion) {
        Rollback();
        return Fail(FLocation.Display() + u" was made by a newer vornterm (schema "_s +
                    QString::number(version) + u')');
    }
    // SQLite's "integer primary key" assigns ids by itself; PostgreSQL needs an identity column
    // for the same.
    if (version == 0) {
        const QString id = IsPg() ? u"id bigint generated by default as identity primary key"_s
                                  : u"id integer primary key"_s;
        const QStringList ddl = {
            u"create table vt_user(" % id %
                u", name text not null, name_key text not null unique, pwhash text not null, "
                "added_at text not null)"_s,
            u"create table vt_term(" % id %
                u", term_key text not null unique, lang1 integer not null, word1 text not null, "
                "lang2 integer not null, word2 text not null, nature text not null, "
                "trade text not null, added_by text not null, added_at text not null, "
                "uses bigint not null default 0)"_s,
            u"create index vt_term_word1 on vt_term(lang1, lang2, word1)"_s,
            u"create index vt_term_word2 on vt_term(lang1, lang2, word2)"_s,
            u"insert into vt_meta(name, value) values('schema', '1')"_s,
        };
        for (const QString &sql : ddl)
            if (!Exec(q, sql))
                return fail();
    }
    // Later schema versions upgrade here, step by step, inside this transaction.
    return Commit();
}

// Only PostgreSQL reconnects; a second attempt within 500 ms of the last is refused, so a server
// that is down is not reopened for every failing request.
bool TTermStore::Reconnect()
{
    if (!IsPg() || !FDb.isValid())
        return false;
    if (FLastReconnect.isValid() && FLastReconnect.elapsed() < 500)
        return false;
    FLastReconnect.start();
    const QString why = FLastError;
    // The prepared queries belong to the old session and are dropped before it closes.
    FSearch.reset();
    FUserHash.reset();
    FDb.close();
    if (!Connect())
        return false;
    FLastError = why;
    return true;
}

// A failed read runs once more, and only after a successful reconnection; if that also fails, its
// error is the one kept.
template <class TRead> bool TTermStore::Retried(TRead read)
{
    if (read())
        return true;
    return Reconnect() && read();
}

bool TTermStore::UserHash(const QString &nameKey, std::optional<QString> &hash)
{
    return Retried([&] { return UserHashOnce(nameKey, hash); });
}

bool TTermStore::Search(int sl, int tl, const QString &q, QList<TFoundTerm> &found)
{
    return Retried([&] { return SearchOnce(sl, tl, q, found); });
}

bool TTermStore::TermCount(qint64 &count)
{
    return Retried([&] { return TermCountOnce(count); });
}

// True with an empty hash means no such user; false means the lookup itself failed.
bool TTermStore::UserHashOnce(const QString &nameKey, std::optional<QString> &hash)
{
    if (!FUserHash)
        return Fail(u"not connected to "_s + FLocation.Display());
    hash.reset();
    FUserHash->bindValue(0, nameKey);
    if (!FUserHash->exec())
        return Fail(u"user lookup"_s, *FUserHash);
    if (FUserHash->next())
        hash = FUserHash->value(0).toString();
    FUserHash->finish();
    return true;
}

// Returns 1 when added, 0 when the name key is taken, -1 on error; the check and the insert share
// one transaction.
int TTermStore::AddUser(const QString &name, const QString &hash)
{
    if (!Begin())
        return -1;
    QSqlQuery q(FDb);
    q.prepare(u"select 1 from vt_user where name_key = ?"_s);
    q.addBindValue(NameKey(name));
    if (!q.exec()) {
        Fail(u"user lookup"_s, q);
        Rollback();
        return -1;
    }
    if (q.next()) {
        q.finish();
        Rollback();
        return 0;
    }
    q.finish();
    q.prepare(u"insert into vt_user(name, name_key, pwhash, added_at) values(?, ?, ?, ?)"_s);
    q.addBindValue(vx::Trim(name));
    q.addBindValue(NameKey(name));
    q.addBindValue(hash);
    q.addBindValue(Now());
    if (!q.exec()) {
        Fail(u"add user"_s, q);
        Rollback();
        return -1;
    }
    return Commit() ? 1 : -1;
}

// Returns 1 when a row changed, 0 when no user has that name key, -1 on error.
int TTermStore::SetUserHash(const QString &name, const QString &hash)
{
    QSqlQuery q(FDb);
    q.prepare(u"update vt_user set pwhash = ? where name_key = ?"_s);
    q.addBindValue(hash);
    q.addBindValue(NameKey(name));
    if (!q.exec()) {
        Fail(u"change password"_s, q);
        return -1;
    }
    return q.numRowsAffected() > 0 ? 1 : 0;
}

// Returns 1 when a user was removed, 0 when none matched the name key, -1 on error.
int TTermStore::RemoveUser(const QString &name)
{
    QSqlQuery q(FDb);
    q.prepare(u"delete from vt_user where name_key = ?"_s);
    q.addBindValue(NameKey(name));
    if (!q.exec()) {
        Fail(u"remove user"_s, q);
        return -1;
    }
    return q.numRowsAffected() > 0 ? 1 : 0;
}

// Sorted by name key, so the order ignores case.
bool TTermStore::ListUsers(QList<TUserRow> &users)
{
    users.clear();
    QSqlQuery q(FDb);
    q.setForwardOnly(true);
    if (!Exec(q, u"select name, added_at from vt_user order by name_key"_s))
        return false;
    while (q.next())
        users.append({q.value(0).toString(), q.value(1).toString()});
    return true;
}

// Both halves of the prepared query get the sorted pair and the query word, so q matches either
// stored word. Results turn to the caller's direction: sl=5, tl=2 gives a=2, b=5, slFirst false,
// so Source is word2. sl == tl, or a word longer than any stored one, yields no rows and success.
bool TTermStore::SearchOnce(int sl, int tl, const QString &q, QList<TFoundTerm> &found)
{
    found.clear();
    // No stored word is longer: such a query cannot match, and costs nothing.
    if (sl == tl || q.size() > MaxWordLength)
        return true;
    if (!FSearch)
        return Fail(u"not connected to "_s + FLocation.Display());
    const int a = std::min(sl, tl), b = std::max(sl, tl);
    for (int side = 0; side < 2; ++side) {
        FSearch->bindValue(3 * side, a);
        FSearch->bindValue(3 * side + 1, b);
        // Parameters 0-2 feed the word1 half, 3-5 the word2 half.
        FSearch->bindValue(3 * side + 2, Text(q));
    }
    if (!FSearch->exec())
        return Fail(u"search"_s, *FSearch);
    const bool slFirst = sl == a;
    while (FSearch->next()) {
        TFoundTerm t;
        t.ID = FSearch->value(0).toLongLong();
        const QString w1 = FSearch->value(1).toString(), w2 = FSearch->value(2).toString();
        t.Source = slFirst ? w1 : w2;
        t.Target = slFirst ? w2 : w1;
        t.Nature = FSearch->value(3).toString();
        t.Trade = FSearch->value(4).toString();
        found.append(std::move(t));
    }
    // Ends the read so that the next one sees every later commit.
    FSearch->finish();
    return true;
}

bool TTermStore::TermCountOnce(qint64 &count)
{
    QSqlQuery q(FDb);
    if (!Exec(q, u"select count(*) from vt_term"_s))
        return false;
    // No row is read as zero terms.
    count = q.next() ? q.value(0).toLongLong() : 0;
    return true;
}

// Pairs come as stored, lower language first, the largest pairs first.
bool TTermStore::LangPairs(QList<TLangPair> &pairs)
{
    pairs.clear();
    QSqlQuery q(FDb);
    if (!Exec(q, u"select lang1, lang2, count(*) from vt_term group by lang1, lang2 "
                 "order by count(*) desc, lang1, lang2"_s))
        return false;
    while (q.next())
        pairs.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toLongLong()});
    return true;
}

// All or nothing in one transaction. Full batches of 200 share one prepared statement and a
// shorter last batch gets its own: 450 terms run as 200, 200 and 50. Rows whose term_key exists
// are skipped by "on conflict do nothing", so only inserted rows count as Added.
bool TTermStore::Import(const QList<TTerm> &terms, const QString &addedBy, TImportCount &count)
{
    count = TImportCount();
    const QString at = Now();
    const QString row = u"(?, ?, ?, ?, ?, ?, ?, ?, ?)"_s;
    auto statement = [&](qsizetype rows) -> QString {
        QStringList values(rows, row);
        return u"insert into vt_term(term_key, lang1, word1, lang2, word2, nature, trade, "
               "added_by, added_at) values "_s +
               values.join(u", "_s) + u" on conflict do nothing"_s;
    };
    if (!Begin())
        return false;
    QSqlQuery full(FDb);
    // Prepared only when at least one full batch exists.
    if (terms.size() >= kImportBatch && !full.prepare(statement(kImportBatch))) {
        Fail(u"prepare import"_s, full);
        Rollback();
        return false;
    }
    for (qsizetype start = 0; start < terms.size(); start += kImportBatch) {
        const qsizetype n = std::min<qsizetype>(kImportBatch, terms.size() - start);
        QSqlQuery part(FDb);
        QSqlQuery &q = n == kImportBatch ? full : part;
        if (n != kImportBatch && !q.prepare(statement(n))) {
            Fail(u"prepare import"_s, q);
            Rollback();
            return false;
        }
        int i = 0;
        for (qsizetype k = start; k < start + n; ++k) {
            // A copy, because Canonical may swap its fields.
            TTerm t = terms[k];
            // A single term with equal languages aborts the whole import, earlier batches
            // included.
            if (!Canonical(t)) {
                Rollback();
                return Fail(u"a term needs two different languages"_s);
            }
            q.bindValue(i++, TermKey(t));
            q.bindValue(i++, t.Lang1);
            q.bindValue(i++, Text(t.Word1));
            q.bindValue(i++, t.Lang2);
            q.bindValue(i++, Text(t.Word2));
            q.bindValue(i++, Text(t.Nature));
            q.bindValue(i++, Text(t.Trade));
            q.bindValue(i++, Text(addedBy));
            q.bindValue(i++, at);
        }
        if (!q.exec()) {
            Fail(u"import"_s, q);
            Rollback();
            return false;
        }
        // A driver that cannot tell the affected rows gives -1, counted as 0.
        count.Added += std::max(0, q.numRowsAffected());
    }
    if (!Commit())
        return false;
    // Present covers stored duplicates and repeats within the input: 450 terms with 430 inserted
    // give Present 20.
    count.Present = terms.size() - count.Added;
    return true;
}

// Pages by id with a bound "id > last" rather than an offset. Words are turned back to the
// caller's order: lang1=5, lang2=2 gives a=2, b=5 and swap, so Word1 comes from word2. A sink that
// returns false ends the export with an error.
bool TTermStore::Export(int lang1, int lang2, const std::function<bool(const QList<TTerm> &)> &sink)
{
    const int a = std::min(lang1, lang2), b = std::max(lang1, lang2);
    const bool swap = lang1 > lang2;
    QSqlQuery q(FDb);
    q.setForwardOnly(true);
    if (!q.prepare(u"select id, word1, word2, nature, trade from vt_term "
                   "where lang1 = ? and lang2 = ? and id > ? order by id limit "_s +
                   QString::number(kExportBatch)))
        return Fail(u"prepare export"_s, q);
    // 0 starts the first page; afterwards it holds the last id of the page just read.
    qint64 last = 0;
    QList<TTerm> batch;
    // Pages by id keep memory flat and never hold a read open for long.
    for (;;) {
        q.bindValue(0, a);
        q.bindValue(1, b);
        q.bindValue(2, last);
        if (!q.exec())
            return Fail(u"export"_s, q);
        batch.clear();
        while (q.next()) {
            last = q.value(0).toLongLong();
            TTerm t;
            t.Lang1 = lang1;
            t.Lang2 = lang2;
            t.Word1 = q.value(swap ? 2 : 1).toString();
            t.Word2 = q.value(swap ? 1 : 2).toString();
            t.Nature = q.value(3).toString();
            t.Trade = q.value(4).toString();
            batch.append(std::move(t));
        }
        q.finish();
        if (batch.isEmpty())
            return true;
        if (!sink(batch))
            return Fail(u"export stopped"_s);
        // A short page is the last one; when the count is an exact multiple of 5000, one extra
        // empty page ends the loop.
        if (batch.size() < kExportBatch)
            return true;
    }
}

// Groups ids by their increment, so {7:1, 9:1, 12:3} runs "uses + 1" for 7 and 9 and "uses + 3"
// for 12, in chunks of at most 500 ids, all in one transaction. Ids of terms no longer present
// change nothing.
bool TTermStore::AddUses(const QHash<qint64, qint64> &uses)
{
    if (uses.isEmpty())
        return true;
    // Few statements: one per group of terms with the same added count
    // (mostly 1), a few hundred terms each.
    QMap<qint64, QList<qint64>> byCount;
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        byCount[it.value()].append(it.key());
    auto statement = [](qsizetype n) -> QString {
        return u"update vt_term set uses = uses + ? where id in ("_s +
               QStringList(n, u"?"_s).join(u", "_s) + u')';
    };
    if (!Begin())
        return false;
    QSqlQuery full(FDb);
    // Prepared even when no group reaches 500 ids.
    if (!full.prepare(statement(kUsesBatch))) {
        Fail(u"prepare uses"_s, full);
        Rollback();
        return false;
    }
    for (auto group = byCount.cbegin(); group != byCount.cend(); ++group) {
        const QList<qint64> &ids = group.value();
        for (qsizetype start = 0; start < ids.size(); start += kUsesBatch) {
            const qsizetype n = std::min<qsizetype>(kUsesBatch, ids.size() - start);
            QSqlQuery part(FDb);
            QSqlQuery &q = n == kUsesBatch ? full : part;
            if (n != kUsesBatch && !q.prepare(statement(n))) {
                Fail(u"prepare uses"_s, q);
                Rollback();
                return false;
            }
            // Parameter 0 is the increment; the ids follow from 1.
            q.bindValue(0, group.key());
            for (qsizetype i = 0; i < n; ++i)
                q.bindValue(int(i + 1), ids[start + i]);
            if (!q.exec()) {
                Fail(u"uses"_s, q);
                Rollback();
                return false;
            }
        }
    }
    return Commit();
}

} // namespace vornterm
