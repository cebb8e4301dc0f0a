// Dictionary files, the dictionary set, the engine glue and the vorndict tool,
// on real SQLite files made in a temporary folder.
#include "DictSources.h"
#include "uSysDict.h"
#include "uSysDictList.h"
#ifdef VORN_HAVE_CORE
#include "uDamagedFile.h"
#include "uSysDictEngines.h"
#include "uUnit.h"
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs SQL through the plain SQLite library, as another program would.
bool Sql(const QString &file, const QString &sql, QString *error = nullptr)
{
    // sqlite3_open creates the file when it is missing, which is how MakeForeign and the other
    // callers build a fresh database from SQL alone. The handle is closed on every path, even when
    // opening failed, because SQLite may hand back a handle in that case too.
    sqlite3 *db = nullptr;
    int rc = sqlite3_open(QFile::encodeName(file).constData(), &db);
    char *message = nullptr;
    // The SQL runs only when the open succeeded, so rc carries whichever step failed first.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    // The message from sqlite3_exec is preferred; when it is null, as after a failed open,
    // sqlite3_errmsg supplies the reason instead.
    if (rc != SQLITE_OK && error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    // sqlite3_free accepts a null pointer, so this needs no check when exec set no message.
    sqlite3_free(message);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// Rows of a query, the columns of each joined by '|'.
QStringList Rows(const QString &file, const QString &sql)
{
    // Rows gives back an empty list both for a query with no rows and for one that failed to
    // prepare, so a caller cannot tell the two apart.
    QStringList rows;
    sqlite3 *db = nullptr;
    // The file is opened read-only, so checking a dictionary never creates it or changes it behind
    // the code under test.
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cols;
            // A NULL column comes back as a null pointer and becomes an empty string, so NULL and
            // '' look the same between the bars.
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                cols << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
            }
            // For example, the dt_trade row (3, ' it ') becomes "3| it ", keeping the blanks that
            // the trade name was stored with.
            rows << cols.join(u'|');
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file yields an empty array, so a before/after comparison on a file
    // that was never there compares two empty arrays.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A dictionary written by another client: its own column types, an extra column
// and table, no lookup indexes, quotes, a backslash, a percent sign, Chinese and
// letter-case variants, a name with blanks around it, a trade id that has no trade.
const char kForeignSql[] = R"sql(
create table dt_info(df_dictname varchar(50), df_author varchar(50), df_description memo,
  df_createtime double, df_modifytime double, df_word1language int, df_word2language int,
  df_extra text);
insert into dt_info values('  外来 Foreign  ', 'O''Brien "Q"', 'back\slash 100%', 45000.5,
  45001.25, 1033, 2052, 'x');
create table dt_trade(df_tradeid integer primary key, df_trade varchar(50));
insert into dt_trade values(3, ' it '), (5, 'Médecine');
create table dt_dict(df_id integer primary key, df_word1 varchar(255), df_word2 varchar(255),
  df_nature varchar(20), df_tradeid int, df_note text);
insert into dt_dict values
  (1, 'apple', '苹果', 'n.', 0, ''),
  (2, 'Apple', '苹果公司', 'n.', 3, ''),
  (3, 'APPLE', '大写的苹果', '', 0, ''),
  (4, 'it''s', '它是', '', 0, ''),
  (5, 'say "hi"', '说"嗨"', 'v.', 5, ''),
  (6, 'back\slash', '反斜杠', '', 0, ''),
  (7, '100%', '百分之百', '', 0, ''),
  (8, ' apple ', ' 带空格的苹果 ', ' adj. ', 9, ''),
  (9, 'apple', '苹果树', 'n.', 3, '');
create table other(x);
)sql";

// Keeps the order of the list, so tests comparing against a QStringList also check result order.
QStringList Targets(const TWordList &words)
{
    QStringList out;
    for (const TWordInfo &w : words)
        out << w.Target;
    return out;
}

// Same as Targets but for the searched word that each result reports back.
QStringList Sources(const TWordList &words)
{
    QStringList out;
    for (const TWordInfo &w : words)
        out << w.Source;
    return out;
}

QString VorndictPath()
{
    // The tool's path is baked in as a UTF-8 macro string and decoded here for QProcess.
    return QString::fromUtf8(VORNDICT_PATH);
}

// code stays -1 when the tool timed out or crashed, a value none of the tests expect, so either
// case fails the comparison.
struct ToolResult
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the tool to completion and collects its exit code and both output streams, decoded as
// UTF-8.
ToolResult RunVorndict(const QStringList &args)
{
    QProcess p;
    p.start(VorndictPath(), args);
    ToolResult r;
    // Allows 60 seconds. On timeout the process is killed and waited for again so it is reaped
    // before returning.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = u"vorndict did not finish"_s;
        return r;
    }
    // A crash counts as -1 rather than whatever exit code Qt reports for it.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// One temporary folder holds every file the tests make. Each test uses its own file or subfolder
// name, so tests do not see one another's data. The helpers remove a file before making it, so
// each data row starts from an empty file.
class TestDict : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    // Resolves a name inside the shared temporary folder.
    QString Path(const QString &name) const { return tmp.filePath(name); }

    // Rebuilds the foreign fixture from scratch by running kForeignSql through plain SQLite. A
    // failure is only warned about; the test then fails at its own LoadDict.
    QString MakeForeign(const QString &name)
    {
        const QString path = Path(name);
        QFile::remove(path);
        QString error;
        if (!Sql(path, QString::fromUtf8(kForeignSql), &error))
            qWarning() << error;
        return path;
    }

    // Builds an empty dictionary through the library's own creator. As in MakeForeign, any earlier
    // file of that name is removed first.
    QString MakeDict(const QString &name, const QString &dictName, int lang1, int lang2)
    {
        const QString path = Path(name);
        QFile::remove(path);
        QString error;
        if (!TSysDict::CreateDictFile(path, dictName, u"a"_s, u"d"_s, lang1, lang2, &error))
            qWarning() << error;
        return path;
    }

private slots:
    // Every Path call depends on this folder existing.
    void initTestCase() { QVERIFY(tmp.isValid()); }

    // Loads the foreign fixture and checks the header fields, the trade list, the indexes added on
    // load, and that SetDictInfo writes through to the file.
    void loadForeignHeaderAndTrades()
    {
        const QString path = MakeForeign(u"foreign.dat"_s);
        // The fixture starts with no indexes at all, so the later index check proves that LoadDict
        // created them.
        QVERIFY(Rows(path, u"select name from sqlite_master where type='index'"_s).isEmpty());
        TSysDict d;
        QVERIFY(d.LoadDict(path));
        QVERIFY(d.Active());
        // The stored name has blanks on both sides. The loaded name is trimmed, with its inner
        // blank kept.
        QCOMPARE(d.DictName(), u"外来 Foreign"_s);
        // Right after loading, the code equals the name; SetDictInfo below shows that the two then
        // part ways.
        QCOMPARE(d.DictCode(), d.DictName());
        QCOMPARE(d.Author(), u"O'Brien \"Q\""_s);
        QCOMPARE(d.Description(), u"back\\slash 100%"_s);
        QCOMPARE(d.CreateTime(), 45000.5);
        QCOMPARE(d.ModifyTime(), 45001.25);
        QCOMPARE(d.Word1Language(), 1033);
        QCOMPARE(d.Word2Language(), 2052);
        // trimmed, upper-cased (Unicode), sorted by name
        QCOMPARE(d.TradeList().size(), 2);
        // ' it ' is trimmed and upper-cased to "IT". It sorts before "MÉDECINE", so it sits at
        // index 0 with its file id 3.
        QCOMPARE(d.TradeList()[0].Name, u"IT"_s);
        QCOMPARE(d.TradeList()[0].ID, 3);
        QCOMPARE(d.TradeList()[1].Name, u"MÉDECINE"_s);
        // a writable file gets the two lookup indexes
        const QStringList indexed =
            Rows(path, u"select i.name from sqlite_master m, pragma_index_info(m.name) i "
                       "where m.type='index' and m.tbl_name='dt_dict' order by i.name"_s);
        QCOMPARE(indexed, (QStringList{u"df_word1"_s, u"df_word2"_s}));

        // Writes every header field at once; the arguments are name, author, description, both
        // times and both language codes.
        QVERIFY(d.SetDictInfo(u"New"_s, u"b"_s, u"c"_s, 1.5, 2.5, 1041, 1033));
        QCOMPARE(d.DictName(), u"New"_s);
        // The code keeps the name read at load, while DictName follows the new value.
        QCOMPARE(d.DictCode(), u"外来 Foreign"_s);
        // df_extra still holds 'x', so the update touches only the header columns it knows and
        // leaves other columns alone.
        QCOMPARE(Rows(path, u"select df_dictname, df_word1language, df_extra from dt_info"_s),
                 QStringList{u"New|1041|x"_s});
        // A fresh object reading the same file proves the new values reached disk and were not
        // only held in memory.
        TSysDict again;
        QVERIFY(again.LoadDict(path));
        QCOMPARE(again.Word1Language(), 1041);
        QCOMPARE(again.CreateTime(), 1.5);
    }

    // An existing index whose leading column is df_word1 is accepted as the word1 lookup index.
    // Only the df_word2 index is added, under the name dt_dict_word2.
    void existingIndexIsReused()
    {
        const QString path = MakeForeign(u"indexed.dat"_s);
        QVERIFY(Sql(path, u"create index mine on dt_dict(df_word1, df_nature)"_s));
        TSysDict d;
        QVERIFY(d.LoadDict(path));
        QCOMPARE(Rows(path, u"select name from sqlite_master where type='index' order by name"_s),
                 (QStringList{u"dt_dict_word2"_s, u"mine"_s}));
    }

    // The word columns are declared nocase here, yet lookups and duplicate checks must still tell
    // letter case apart.
    void exactWhateverColumnCollation()
    {
        // another client declared the word columns case-insensitive, with an index to match
        const QString path = Path(u"nocase.dat"_s);
        QFile::remove(path);
        QVERIFY(Sql(path, u"create table dt_info(df_dictname, df_author, df_description,"
                          " df_createtime, df_modifytime, df_word1language, df_word2language);"
                          "insert into dt_info values('nc','','',0,0,1033,2052);"
                          "create table dt_trade(df_tradeid integer primary key, df_trade);"
                          "create table dt_dict(df_id integer primary key,"
                          " df_word1 text collate nocase, df_word2 text collate nocase,"
                          " df_nature, df_tradeid);"
                          "create index nc1 on dt_dict(df_word1);"
                          "insert into dt_dict values(1,'apple','Fruit','',0);"_s));
        TSysDict d;
        QVERIFY(d.LoadDict(path));
        // "Apple" would match 'apple' under the column's nocase collation; finding nothing shows
        // that the comparison is made in binary.
        QVERIFY(d.FindWord(u"Apple"_s, QString(), 1).isEmpty());
        // The same holds for df_word2, where 'Fruit' is stored and "fruit" is searched.
        QVERIFY(d.FindWord(u"fruit"_s, QString(), 2).isEmpty());
        QCOMPARE(d.FindWord(u"apple"_s, QString(), 1).size(), 1);
        // a letter-case variant is another entry, not a duplicate
        QVERIFY(!d.WordExist(TWordInfo{0, u"APPLE"_s, u"FRUIT"_s, {}, {}, {}, {}}));
        QVERIFY(d.AppendWord(TWordInfo{0, u"APPLE"_s, u"FRUIT"_s, {}, {}, {}, {}}) > 0);
        QCOMPARE(Targets(d.FindWord(u"APPLE"_s, QString(), 1)), QStringList{u"FRUIT"_s});
        // the exact lookups still go through an index
        const QString plan = Rows(path, u"explain query plan select * from dt_dict"
                                        " where df_word1='x' collate binary"_s)
                                 .join(u' ');
        QVERIFY2(plan.contains(u"INDEX"_s), qPrintable(plan));
    }

    // Each row describes a file that LoadDict must reject. damaged is true only when the bytes are
    // not an SQLite database at all; files that are valid SQLite but lack the dictionary tables
    // are rejected without being marked damaged.
    void loadFailures_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("damaged"); // not a sound SQLite file at all
        QTest::newRow("missing file") << QByteArray() << QString() << false;
        QTest::newRow("not a database")
            << QByteArray("plain text, not SQLite\n") << QString() << true;
        // 8192 zero bytes do not carry the SQLite file header, so this file counts as damaged.
        QTest::newRow("zero-filled") << QByteArray(8192, '\0') << QString() << true;
        // A zero-length file is one SQLite opens as an empty database. It fails for lacking
        // tables, not as damaged.
        QTest::newRow("zero length") << QByteArray("") << QString() << false;
        // The header table exists but has no row, so there is no name or languages to read.
        QTest::newRow("empty header")
            << QByteArray()
            << u"create table dt_info(df_dictname text);"
               "create table dt_trade(df_tradeid integer primary key, df_trade);"_s
            << false;
        // The header is complete, but dt_trade is missing.
        QTest::newRow("no trade table")
            << QByteArray()
            << u"create table dt_info(df_dictname, df_author, df_description, df_createtime,"
               " df_modifytime, df_word1language, df_word2language);"
               "insert into dt_info values('x','','',0,0,1033,2052);"_s
            << false;
        // The header row exists but holds only the name column.
        QTest::newRow("header without its columns")
            << QByteArray()
            << u"create table dt_info(df_dictname);insert into dt_info values('x');"
               "create table dt_trade(df_tradeid integer primary key, df_trade);"_s
            << false;
    }

    // Prepares the file for the row, then checks the failed load, the unchanged file, and that
    // searching and appending on the inactive object do nothing.
    void loadFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, sql);
        QFETCH(bool, damaged);
        // The file name includes the row tag, so each row uses its own file.
        const QString path =
            Path(u"bad-"_s + QString::fromUtf8(QTest::currentDataTag()) + u".dat"_s);
        QFile::remove(path);
        const char *tag = QTest::currentDataTag();
        // A row builds its file in one of three ways: with SQL, from raw bytes, or not at all for
        // "missing file".
        if (!sql.isEmpty()) {
            QVERIFY(Sql(path, sql));
        } else if (qstrcmp(tag, "missing file") != 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // The bytes before loading, to prove that a rejected load writes nothing, not even an
        // index.
        const QByteArray before = FileBytes(path);
        TSysDict d;
        QVERIFY(!d.LoadDict(path));
        QVERIFY(!d.LastError().isEmpty());
        QVERIFY(!d.Active());
        // Damaged separates not-SQLite content from a valid database of the wrong shape, using the
        // row's expectation.
        QCOMPARE(d.Damaged(), damaged);
        // a rejected file is left exactly as it was (and a missing one is not created)
        QCOMPARE(QFile::exists(path), qstrcmp(tag, "missing file") != 0);
        QCOMPARE(FileBytes(path), before);
        QVERIFY(d.FindWord(u"x"_s, QString(), 1).isEmpty());
        // AppendWord reports 0 for "nothing written", which is the same result it gives for a
        // duplicate.
        QCOMPARE(d.AppendWord(TWordInfo{0, u"a"_s, u"b"_s, {}, {}, {}, {}}), 0);
    }

    // In ReadOnly mode the file is used exactly as found: no indexes are added, no trades are
    // created, and nothing is appended.
    void readOnlyOpenedAsIs()
    {
        const QString path = MakeForeign(u"readonly.dat"_s);
        const QByteArray before = FileBytes(path);
        TSysDict d;
        QVERIFY(d.LoadDict(path, TSysDict::TOpenMode::ReadOnly));
        QVERIFY(d.ReadOnly());
        // Both entries stored exactly as "apple", with ids 1 and 9, are found in id order. The
        // "Apple", "APPLE" and " apple " entries are not.
        QCOMPARE(Targets(d.FindWord(u"apple"_s, QString(), 1)),
                 (QStringList{u"苹果"_s, u"苹果树"_s}));
        QCOMPARE(d.AppendWord(TWordInfo{0, u"new"_s, u"新"_s, {}, {}, {}, {}}), 0);
        QCOMPARE(d.AppendWordBatch({TWordInfo{0, u"new"_s, u"新"_s, {}, {}, {}, {}}}), 0);
        // a trade that cannot be created here restricts the search to nothing
        QVERIFY(d.FindWord(u"apple"_s, u"unknown"_s, 1).isEmpty());
        // "It" is matched against the trimmed, upper-cased trade IT (id 3). Only entry 9 has trade
        // 3 and the word "apple".
        QCOMPARE(Targets(d.FindWord(u"apple"_s, u"It"_s, 1)), QStringList{u"苹果树"_s});
        d.CloseDict();
        // Even after CloseDict the bytes are unchanged, so closing does not write either.
        QCOMPARE(FileBytes(path), before);
    }

    // A file the process cannot write still loads, but as read-only.
    void writeProtectedFileOpensReadOnly()
    {
        // Permission bits do not stop root, so the file would stay writable and the check below
        // would not hold.
        if (geteuid() == 0)
            QSKIP("root may write any file");
        const QString path = MakeForeign(u"protected.dat"_s);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        TSysDict d;
        QVERIFY(d.LoadDict(path));
        QVERIFY(d.ReadOnly());
        QCOMPARE(d.FindWord(u"apple"_s, QString(), 1).size(), 2);
        // No index was created, because the file could not be written.
        QVERIFY(Rows(path, u"select name from sqlite_master where type='index'"_s).isEmpty());
    }

    // Each row gives the searched word, the field (1 for df_word1, 2 for df_word2) and the
    // expected targets, in id order, from the foreign fixture.
    void findWordExact_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("field");
        QTest::addColumn<QStringList>("targets");
        QTest::newRow("lower") << u"apple"_s << 1 << QStringList{u"苹果"_s, u"苹果树"_s};
        QTest::newRow("capital") << u"Apple"_s << 1 << QStringList{u"苹果公司"_s};
        QTest::newRow("all caps") << u"APPLE"_s << 1 << QStringList{u"大写的苹果"_s};
        // Matching is case-exact: "aPPle" matches none of apple, Apple or APPLE.
        QTest::newRow("other case") << u"aPPle"_s << 1 << QStringList{};
        // " apple " with its blanks finds entry 8, whose stored blanks come back untouched.
        QTest::newRow("blanks kept") << u" apple "_s << 1 << QStringList{u" 带空格的苹果 "_s};
        QTest::newRow("no trimming") << u"apple "_s << 1 << QStringList{};
        // '%' is not a wildcard in exact lookup. "app%" finds nothing, while "100%" below finds
        // its own entry.
        QTest::newRow("no wildcard") << u"app%"_s << 1 << QStringList{};
        QTest::newRow("single quote") << u"it's"_s << 1 << QStringList{u"它是"_s};
        QTest::newRow("double quote") << u"say \"hi\""_s << 1 << QStringList{u"说\"嗨\""_s};
        QTest::newRow("backslash") << u"back\\slash"_s << 1 << QStringList{u"反斜杠"_s};
        QTest::newRow("percent") << u"100%"_s << 1 << QStringList{u"百分之百"_s};
        // The quotes are taken as part of the word, so the text cannot widen the query and matches
        // nothing.
        QTest::newRow("injection") << u"x\" or \"1\"=\"1"_s << 1 << QStringList{};
        QTest::newRow("chinese, field 2") << u"苹果"_s << 2 << QStringList{u"apple"_s};
        QTest::newRow("quote, field 2") << u"说\"嗨\""_s << 2 << QStringList{u"say \"hi\""_s};
        // Field 2 searches df_word2 only, where no entry holds "apple".
        QTest::newRow("english in field 2") << u"apple"_s << 2 << QStringList{};
        // A field other than 1 or 2 gives an empty result rather than choosing a column.
        QTest::newRow("field 0") << u"apple"_s << 0 << QStringList{};
        QTest::newRow("field 3") << u"苹果"_s << 3 << QStringList{};
    }

    // Runs one exact lookup per data row and checks the targets and the fields each result
    // carries.
    void findWordExact()
    {
        QFETCH(QString, word);
        QFETCH(int, field);
        QFETCH(QStringList, targets);
        // The function-static path is made once, on the first row, and shared by all rows. Each
        // row still opens its own TSysDict on it.
        static const QString path = MakeForeign(u"find.dat"_s);
        TSysDict d;
        QVERIFY(d.LoadDict(path));
        const TWordList found = d.FindWord(word, QString(), field);
        QCOMPARE(Targets(found), targets);
        for (const TWordInfo &w : found) {
            // Source is set to the word searched for, so for a field-2 search it holds the
            // df_word2 text.
            QCOMPARE(w.Source, word);
            QCOMPARE(w.EngineCode, d.DictName());
            // NatureForSort is left empty by FindWord.
            QVERIFY(w.NatureForSort.isEmpty());
        }
    }

    // Checks the id, nature and trade that come back with a result, including a trade id that has
    // no trade row.
    void findWordFields()
    {
        TSysDict d;
        QVERIFY(d.LoadDict(MakeForeign(u"fields.dat"_s)));
        const TWordList a = d.FindWord(u"Apple"_s, QString(), 1);
        QCOMPARE(a.size(), 1);
        // ID is the entry's df_id: "Apple" is row 2 of the fixture.
        QCOMPARE(a[0].ID, 2);
        QCOMPARE(a[0].Nature, u"n."_s);
        // Trade 3 is shown by its name from the trade list, which was upper-cased on load to IT.
        QCOMPARE(a[0].Trade, u"IT"_s);
        // A field-2 search: Source is the searched Chinese text and Target is df_word1, both with
        // their blanks.
        const TWordList b = d.FindWord(u" 带空格的苹果 "_s, QString(), 2);
        QCOMPARE(b.size(), 1);
        QCOMPARE(b[0].Source, u" 带空格的苹果 "_s);
        QCOMPARE(b[0].Target, u" apple "_s);
        QCOMPARE(b[0].Nature, u" adj. "_s); // not trimmed
        QCOMPARE(b[0].Trade, QString());    // trade 9 does not exist
    }

    // A trade filter matches after trimming and upper-casing. A blank trade means no filter, and a
    // trade unknown to a writable file is added to it.
    void findWordTrade()
    {
        const QString path = MakeForeign(u"trade.dat"_s);
        TSysDict d;
        QVERIFY(d.LoadDict(path));
        // " it" normalises to IT, so only entry 9 (apple with trade 3) is found, not entry 1 with
        // trade 0.
        QCOMPARE(Targets(d.FindWord(u"apple"_s, u" it"_s, 1)), QStringList{u"苹果树"_s});
        // A trade of blanks only is treated as no filter, giving both "apple" entries.
        QCOMPARE(Targets(d.FindWord(u"apple"_s, u"  "_s, 1)).size(), 2);
        // naming an unknown trade in a search creates it, and finds nothing
        QVERIFY(d.FindWord(u"apple"_s, u"Botany"_s, 1).isEmpty());
        QCOMPARE(Rows(path, u"select df_tradeid, df_trade from dt_trade order by df_tradeid"_s),
                 (QStringList{u"3| it "_s, u"5|Médecine"_s, u"6|Botany"_s}));
        // The in-memory list holds names upper-cased and sorted: BOTANY sorts before IT and
        // MÉDECINE, so it is first.
        QCOMPARE(d.TradeList()[0].Name, u"BOTANY"_s);
        QCOMPARE(d.TradeList()[0].ID, 6);
    }

    // Rows whose words and trade contain quote, backslash, LIKE wildcard, SQL-like and non-BMP
    // characters, all of which must be stored and read back unchanged.
    void metacharactersRoundTrip_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("trade");
        QTest::newRow("double quote") << u"\"quoted\""_s << u"\"引\"号"_s << u"\"T\""_s;
        QTest::newRow("single quotes") << u"o'clock"_s << u"''"_s << u"it's"_s;
        QTest::newRow("backslash") << u"C:\\dir\\"_s << u"\\n"_s << u"\\"_s;
        QTest::newRow("like wildcards") << u"50%_off"_s << u"%"_s << u"_"_s;
        QTest::newRow("sql") << u"'); drop table dt_dict; --"_s << u"\"; delete from dt_info"_s
                             << u"x' or '1'='1"_s;
        QTest::newRow("unicode") << u"naïve 😀"_s << u"天真 𠀋"_s << u"专业"_s;
    }

    void metacharactersRoundTrip()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, trade);
        // MakeDict removes the file first, so every row starts from an empty dictionary. That is
        // why the counts below are 1 trade and 2 entries.
        const QString path = MakeDict(u"meta.dat"_s, u"meta"_s, 1033, 2052);
        TSysDict d;
        QVERIFY(d.LoadDict(path));
        // The nature holds a single quote, a double quote and a percent sign, so the same
        // metacharacters are tested in that column too.
        const TWordInfo w{0, source, target, u"n'\"%"_s, {}, trade, {}};
        const int id = d.AppendWord(w);
        QVERIFY(id > 0);
        QVERIFY(d.WordExist(w));
        // The second append of the same entry is a duplicate and returns 0.
        QCOMPARE(d.AppendWord(w), 0);
        // a batch writes the same text values
        QCOMPARE(d.AppendWordBatch({TWordInfo{0, source + u'2', target + u'2', {}, {}, trade, {}}}),
                 1);

        const TWordList one = d.FindWord(source, QString(), 1);
        QCOMPARE(one.size(), 1);
        QCOMPARE(one[0].ID, id);
        QCOMPARE(one[0].Target, target);
        QCOMPARE(one[0].Nature, u"n'\"%"_s);
        QCOMPARE(one[0].Trade, trade.toUpper());
        // A field-2 search on the target with the trade as filter finds the source.
        QCOMPARE(Targets(d.FindWord(target, trade, 2)), QStringList{source});
        QCOMPARE(Targets(d.FindWord(target + u'2', QString(), 2)), QStringList{source + u'2'});
        // Both entries share one trade row, so the trade was created once and reused.
        QCOMPARE(Rows(path, u"select df_trade from dt_trade"_s), QStringList{trade});
        QCOMPARE(Rows(path, u"select count(*) from dt_info"_s), QStringList{u"1"_s});
        QCOMPARE(Rows(path, u"select count(*) from dt_dict"_s), QStringList{u"2"_s});

        // the page filter takes the key as a LIKE pattern, itself bound as text
        QCOMPARE(d.GetWordListPageCount(10, source, 0).RecordCount, 1);
        TWordInfo changed = w;
        changed.ID = id;
        changed.Target = target + u"\"'"_s;
        // Changing the target is allowed, and the quotes added to it survive the update.
        QVERIFY(d.UpdateWord(changed));
        QCOMPARE(Targets(d.FindWord(source, QString(), 1)), QStringList{changed.Target});
    }

    // Duplicates are judged on both words plus the trade. Nature does not count, and trades
    // compare after trimming and upper-casing.
    void appendDuplicatesRefused()
    {
        TSysDict d;
        QVERIFY(d.LoadDict(MakeDict(u"dup.dat"_s, u"dup"_s, 1033, 2052)));
        const TWordInfo plain{0, u"bank"_s, u"银行"_s, u"n."_s, {}, {}, {}};
        QVERIFY(d.AppendWord(plain) > 0);
        QCOMPARE(d.AppendWord(plain), 0);
        TWordInfo otherNature = plain;
        otherNature.Nature = u"v."_s;
        // A different nature is not enough: bank/银行 with no trade already exists.
        QCOMPARE(d.AppendWord(otherNature), 0);
        TWordInfo traded = plain;
        traded.Trade = u"Finance"_s;
        // The same words with a trade are a new entry.
        const int tradedId = d.AppendWord(traded);
        QVERIFY(tradedId > 0);
        traded.Trade = u" FINANCE "_s; // same trade, other spelling
        // " FINANCE " normalises to the same trade as "Finance", so this is a duplicate.
        QCOMPARE(d.AppendWord(traded), 0);
        // The two stored entries are the untraded one and the Finance one.
        QCOMPARE(d.FindWord(u"bank"_s, QString(), 1).size(), 2);
    }

    // UpdateWord refuses changes that would make a duplicate and reports false for a missing id;
    // DeleteWord removes a row by id.
    void updateAndDelete()
    {
        const QString path = MakeDict(u"update.dat"_s, u"upd"_s, 1033, 2052);
        TSysDict d;
        QVERIFY(d.LoadDict(path));
        const int a = d.AppendWord(TWordInfo{0, u"run"_s, u"跑"_s, u"v."_s, {}, {}, {}});
        const int b = d.AppendWord(TWordInfo{0, u"walk"_s, u"走"_s, u"v."_s, {}, {}, {}});
        QVERIFY(a > 0 && b > a);
        // only the nature changed: refused, nothing written
        QVERIFY(!d.UpdateWord(TWordInfo{a, u"run"_s, u"跑"_s, u"n."_s, {}, {}, {}}));
        // The stored nature is still v., so the refused update wrote nothing.
        QCOMPARE(Rows(path, u"select df_nature from dt_dict where df_id=%1"_s.arg(a)),
                 QStringList{u"v."_s});
        // the words of another entry: refused
        QVERIFY(!d.UpdateWord(TWordInfo{a, u"walk"_s, u"走"_s, u"n."_s, {}, {}, {}}));
        // The target and trade both change, so this is no longer a duplicate. The new trade
        // "Sport" is created along the way.
        QVERIFY(d.UpdateWord(TWordInfo{a, u"run"_s, u"奔跑"_s, u"vi."_s, {}, u"Sport"_s, {}}));
        // The join through df_tradeid shows that the new trade row is stored as typed and linked
        // to the entry.
        QCOMPARE(Rows(path, u"select df_word2, df_nature, t.df_trade from dt_dict d "
                            "join dt_trade t using(df_tradeid) where df_id=%1"_s.arg(a)),
                 QStringList{u"奔跑|vi.|Sport"_s});
        // an entry that is not there is not reported as updated
        QVERIFY(!d.UpdateWord(TWordInfo{999, u"fly"_s, u"飞"_s, {}, {}, {}, {}}));
        QVERIFY(d.DeleteWord(b));
        QVERIFY(d.FindWord(u"walk"_s, QString(), 1).isEmpty());
        QCOMPARE(Rows(path, u"select count(*) from dt_dict"_s), QStringList{u"1"_s});
    }

    // A batch is one transaction: one failing entry undoes every entry and every trade the batch
    // created, both in the file and in the in-memory trade list.
    void batchFailureRollsBackWhole()
    {
        // a unique index set by another client makes the third entry fail
        const QString path = MakeForeign(u"batch.dat"_s);
        // This unique index makes the third entry, apple/苹果, clash with fixture row 1. The insert
        // fails in SQLite instead of in a duplicate check.
        QVERIFY(Sql(path, u"create unique index uq on dt_dict(df_word1, df_word2)"_s));
        // The whole table as text, to compare byte for byte after the failed batch.
        const QByteArray dictBefore =
            Rows(path, u"select * from dt_dict order by df_id"_s).join(u'\n').toUtf8();
        TSysDict d;
        QVERIFY(d.LoadDict(path));
        const TWordList batch{
            TWordInfo{0, u"pear"_s, u"梨"_s, {}, {}, u"Fruit"_s, {}},
            TWordInfo{0, u"plum"_s, u"李子"_s, {}, {}, u"Garden"_s, {}},
            TWordInfo{0, u"apple"_s, u"苹果"_s, {}, {}, {}, {}},
            TWordInfo{0, u"fig"_s, u"无花果"_s, {}, {}, {}, {}},
        };
        // The count is 0, not 2, even though pear and plum were written before the clash.
        QCOMPARE(d.AppendWordBatch(batch), 0);
        QVERIFY(!d.LastError().isEmpty());
        QCOMPARE(Rows(path, u"select * from dt_dict order by df_id"_s).join(u'\n').toUtf8(),
                 dictBefore);
        // the trades the batch created went with it, in the file and in memory
        QCOMPARE(Rows(path, u"select count(*) from dt_trade"_s), QStringList{u"2"_s});
        // The in-memory list is rolled back too. The next step checks that a later write then
        // creates the trade row again instead of linking an id that no longer exists.
        QCOMPARE(d.TradeList().size(), 2);
        // and a later write names such a trade afresh
        const int id = d.AppendWord(TWordInfo{0, u"pear"_s, u"梨"_s, {}, {}, u"Fruit"_s, {}});
        QVERIFY(id > 0);
        // The join finds the trade row, so "Fruit" was inserted afresh for this entry.
        QCOMPARE(Rows(path, u"select t.df_trade from dt_dict d join dt_trade t "
                            "using(df_tradeid) where df_id=%1"_s.arg(id)),
                 QStringList{u"Fruit"_s});
        // the same batch without the clash is written whole
        TWordList good = batch;
        // Removing apple leaves pear, plum and fig. pear now exists, so the batch fails as a
        // duplicate and is rolled back like a constraint failure.
        good.removeAt(2);
        QCOMPARE(d.AppendWordBatch(good), 0); // "pear" is there now: rolled back again
        // plum and fig are new, so both are written.
        good.removeAt(0);
        QCOMPARE(d.AppendWordBatch(good), 2);
        // An empty batch writes nothing and returns 0.
        QCOMPARE(d.AppendWordBatch({}), 0);
    }

    // The page count is the record count divided by the page size, rounded up; for example, 25
    // rows by 10 gives 2 full pages plus 1 of 5, so 3.
    void pageCount_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("maxCount");
        QTest::addColumn<int>("pages");
        QTest::newRow("25 by 10") << 25 << 10 << 3;
        QTest::newRow("20 by 10") << 20 << 10 << 2;
        // No records means 0 pages, not one empty page.
        QTest::newRow("none") << 0 << 10 << 0;
        QTest::newRow("one by 1") << 1 << 1 << 1;
        QTest::newRow("9 by 10") << 9 << 10 << 1;
    }

    // Fills a fresh dictionary with the given number of entries, then checks the record and page
    // counts with no filter.
    void pageCount()
    {
        QFETCH(int, rows);
        QFETCH(int, maxCount);
        QFETCH(int, pages);
        TSysDict d;
        QVERIFY(d.LoadDict(MakeDict(u"pages.dat"_s, u"p"_s, 1033, 2052)));
        TWordList words;
        for (int i = 0; i < rows; ++i)
            words.append(TWordInfo{0, u"w%1"_s.arg(i), u"词%1"_s.arg(i), {}, {}, {}, {}});
        QCOMPARE(d.AppendWordBatch(words), rows);
        // An empty filter with trade 0 counts every entry.
        const SysDictQueryInfo info = d.GetWordListPageCount(maxCount, QString(), 0);
        QCOMPARE(info.RecordCount, rows);
        QCOMPARE(info.PageCount, pages);
    }

    // Filters by LIKE pattern over either word column and by trade id, then pages through the
    // results with 1-based page numbers.
    void pagingWithFilters()
    {
        TSysDict d;
        QVERIFY(d.LoadDict(MakeDict(u"paging.dat"_s, u"p"_s, 1033, 2052)));
        TWordList words;
        for (int i = 1; i <= 25; ++i) {
            // Zero padding gives Word01..Word25, so listing order and text order agree. Every
            // fifth entry (5, 10, 15, 20, 25) gets trade "Five".
            words.append(TWordInfo{0,
                                   u"Word%1"_s.arg(i, 2, 10, QChar(u'0')),
                                   u"词%1"_s.arg(i),
                                   {},
                                   {},
                                   i % 5 == 0 ? u"Five"_s : QString(),
                                   {}});
        }
        // "other" does not match "word%" and serves as the one hit for the df_word2 filter below.
        words.append(TWordInfo{0, u"other"_s, u"其他"_s, {}, {}, {}, {}});
        QCOMPARE(d.AppendWordBatch(words), 26);

        // SQLite's LIKE ignores ASCII case, so "word%" matches the 25 WordNN entries. 25 by 10
        // gives 3 pages.
        SysDictQueryInfo info = d.GetWordListPageCount(10, u"word%"_s, 0); // like ignores case
        QCOMPARE(info.RecordCount, 25);
        QCOMPARE(info.PageCount, 3);
        QCOMPARE(Sources(d.WordList(1, 10, u"word%"_s, 0)).first(), u"Word01"_s);
        // Page 2 starts at the 11th match, so pages count from 1.
        QCOMPARE(Sources(d.WordList(2, 10, u"word%"_s, 0)).first(), u"Word11"_s);
        // The third page holds the remaining 5: Word21 to Word25.
        QCOMPARE(d.WordList(3, 10, u"word%"_s, 0).size(), 5);
        // A page past the last returns an empty list.
        QVERIFY(d.WordList(4, 10, u"word%"_s, 0).isEmpty());
        // The pattern is also tried on df_word2: "%其%" matches only 其他, whose source is "other".
        QCOMPARE(Sources(d.WordList(1, 10, u"%其%"_s, 0)), QStringList{u"other"_s});

        // FIVE is the only trade, so it sits first in the trade list. Checking Word05's trade
        // first makes sure that index 0 is that trade before its id is used; otherwise five is -1.
        const int five = d.FindWord(u"Word05"_s, QString(), 1).value(0).Trade == u"FIVE"_s
                             ? d.TradeList().value(0).ID
                             : -1;
        QVERIFY(five > 0);
        // 5 entries with trade FIVE at 2 per page gives pages of 2, 2 and 1. The last page holds
        // only Word25.
        info = d.GetWordListPageCount(2, QString(), five);
        QCOMPARE(info.RecordCount, 5);
        QCOMPARE(info.PageCount, 3);
        QCOMPARE(Sources(d.WordList(3, 2, QString(), five)), QStringList{u"Word25"_s});
        // Trade id 0 means no trade filter, so all 26 entries come back.
        QCOMPARE(d.WordList(1, 100, QString(), 0).size(), 26); // trade 0: all
        // A page size of 0 yields 0 pages rather than dividing by zero.
        QCOMPARE(d.GetWordListPageCount(0, QString(), 0).PageCount, 0);
    }

    // The file name part is lower-cased while the folder keeps its case. ".csv" is added unless
    // the lower-cased name already ends with it.
    void exportFileName_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("written");
        QTest::newRow("folder keeps case") << u"/Data/My.TXT"_s << u"/Data/my.txt.csv"_s;
        QTest::newRow("upper csv") << u"x.CSV"_s << u"x.csv"_s;
        QTest::newRow("mixed csv in folder") << u"Out/Words.Csv"_s << u"Out/words.csv"_s;
        QTest::newRow("no extension") << u"/tmp/Dict"_s << u"/tmp/dict.csv"_s;
        // ".csv" inside the name does not count; only the ending is checked.
        QTest::newRow("csv inside name") << u"a.csv.bak"_s << u"a.csv.bak.csv"_s;
        QTest::newRow("chinese") << u"/t/词典.TXT"_s << u"/t/词典.txt.csv"_s;
    }

    // A pure function of the path; no file is touched.
    void exportFileName()
    {
        QFETCH(QString, given);
        QFETCH(QString, written);
        QCOMPARE(TSysDict::ExportFileName(given), written);
    }

    // Exports the foreign fixture as CSV and checks the bytes written, the progress reports and
    // the exception for a folder that does not exist.
    void exportForeign()
    {
        TSysDict d;
        QVERIFY(d.LoadDict(MakeForeign(u"export.dat"_s)));
        QDir(tmp.path()).mkpath(u"Out"_s);
        QList<QPair<int, int>> progress;
        // The output name is passed through ExportFileName, so "Foreign.TXT" lands in
        // "Out/foreign.txt.csv".
        d.ExportDict(Path(u"Out/Foreign.TXT"_s), [&](int index, int all) {
            progress.append({index, all});
        });
        const QByteArray bytes = FileBytes(Path(u"Out/foreign.txt.csv"_s));
        // A UTF-8 BOM, then one CRLF-ended line per entry in df_id order: word1, word2, nature,
        // upper-cased trade. Fields are trimmed (entry 8 loses its blanks), inner quotes are
        // written unquoted, and trade 9, which has no row, gives an empty field.
        const QByteArray expected =
            "\xEF\xBB\xBF" + QString::fromUtf8("apple,苹果,n.,\r\n"
                                               "Apple,苹果公司,n.,IT\r\n"
                                               "APPLE,大写的苹果,,\r\n"
                                               "it's,它是,,\r\n"
                                               "say \"hi\",说\"嗨\",v.,MÉDECINE\r\n"
                                               "back\\slash,反斜杠,,\r\n"
                                               "100%,百分之百,,\r\n"
                                               "apple,带空格的苹果,adj.,\r\n"
                                               "apple,苹果树,n.,IT\r\n")
                                 .toUtf8();
        QCOMPARE(bytes, expected);
        // The callback runs once per entry with a 1-based index and the total, from (1, 9) to (9,
        // 9).
        QCOMPARE(progress.size(), 9);
        QCOMPARE(progress.first(), qMakePair(1, 9));
        QCOMPARE(progress.last(), qMakePair(9, 9));
        // a target that cannot be written reaches the caller
        QVERIFY_THROWS_EXCEPTION(EDictExportError, d.ExportDict(Path(u"missing/x.csv"_s)));
    }

    // A folder that is missing or empty is not an error: LoadDict succeeds with no dictionaries,
    // and searches return nothing.
    void setMissingOrEmptyFolder()
    {
        TSysDictList list;
        QVERIFY(list.LoadDict(Path(u"no-such-folder/"_s)));
        QCOMPARE(list.Count(), 0);
        QVERIFY(list.FindWord(u"apple"_s, QString(), 1033, 2052).isEmpty());
        QDir(tmp.path()).mkpath(u"empty"_s);
        QVERIFY(list.LoadDict(Path(u"empty/"_s)));
        QCOMPARE(list.Count(), 0);
        // An index outside the set gives nullptr instead of failing.
        QCOMPARE(list.Items(0), nullptr);
    }

    // Only files ending in .dat, in any letter case, that load as dictionaries join the set. A bad
    // SQLite file is skipped quietly, and a non-SQLite file is reported as damaged.
    void setLoadsDictionariesOnly()
    {
        // A folder named like a dictionary file must be skipped.
        QDir(tmp.path()).mkpath(u"set1/folder.dat"_s);
        const QString dir = Path(u"set1/"_s);
        auto make = [&](const QString &file, const QString &name, int l1, int l2) {
            QString error;
            QVERIFY2(TSysDict::CreateDictFile(dir + file, name, {}, {}, l1, l2, &error),
                     qPrintable(error));
        };
        make(u"b.dat"_s, u"B"_s, 1033, 2052);
        make(u"a.dat"_s, u"A"_s, 2052, 1033);
        make(u"c.DAT"_s, u"C"_s, 1033, 2052);
        // d.txt is a valid dictionary but lacks the .dat ending, so it is not loaded.
        make(u"d.txt"_s, u"D"_s, 1033, 2052);
        QFile junk(dir + u"0junk.dat"_s);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a database at all, just text");
        junk.close();
        // headerless.dat is valid SQLite with an empty header, so it is rejected without counting
        // as damaged.
        QVERIFY(Sql(dir + u"headerless.dat"_s,
                    u"create table dt_info(df_dictname text);"
                    "create table dt_trade(df_tradeid integer primary key, df_trade text);"_s));

        TSysDictList list;
        QVERIFY(list.LoadDict(dir));
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << list.Items(i)->DictName();
        // Files were created in the order b, a, c. The set lists A, B, C, which matches both the
        // file names and the dictionary names.
        QCOMPARE(names, (QStringList{u"A"_s, u"B"_s, u"C"_s}));
        // Only the file that is no SQLite database at all counts as damaged.
        QCOMPARE(list.DamagedFiles().size(), 1);
        // Path is the full file path as built from the folder given to LoadDict.
        QCOMPARE(list.DamagedFiles().at(0).Path, dir + u"0junk.dat"_s);
#ifdef VORN_HAVE_CORE
        // As the main window does at start: set aside, kept whole, not met again.
        for (const TSysDictList::TDamaged &d : list.DamagedFiles())
            QVERIFY(SetAsideDamaged(d.Path, d.Why));
        QFile kept(dir + u"0junk.dat.bad"_s);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The set-aside copy keeps the original bytes.
        QCOMPARE(kept.readAll(), QByteArray("not a database at all, just text"));
        TSysDictList again;
        QVERIFY(again.LoadDict(dir));
        QVERIFY(again.DamagedFiles().isEmpty());
        QCOMPARE(again.Count(), 3);
#endif
    }

    // The set searches every active dictionary whose language pair fits, searching either column
    // depending on which side holds the source language, and returns the hits in set order.
    void setSearch()
    {
        QDir(tmp.path()).mkpath(u"set2"_s);
        const QString dir = Path(u"set2/"_s);
        // Creates a dictionary file and fills it in one batch; the count check makes sure that no
        // entry was refused.
        auto fill = [&](const QString &file, const QString &name, int l1, int l2,
                        const TWordList &words) {
            QString error;
            QVERIFY2(TSysDict::CreateDictFile(dir + file, name, {}, {}, l1, l2, &error),
                     qPrintable(error));
            TSysDict d;
            QVERIFY(d.LoadDict(dir + file));
            QCOMPARE(d.AppendWordBatch(words), int(words.size()));
        };
        // Each entry gets nature n. and an optional trade.
        auto w = [](const QString &a, const QString &b, const QString &trade = {}) {
            return TWordInfo{0, a, b, u"n."_s, {}, trade, {}};
        };
        // The number prefixes in the file names fix the set order: EnZh, ZhEn, JaZh, EnEn.
        fill(u"1-en-zh.dat"_s, u"EnZh"_s, 1033, 2052,
             {w(u"apple"_s, u"苹果"_s), w(u"apple"_s, u"苹果树"_s, u"Botany"_s)});
        fill(u"2-zh-en.dat"_s, u"ZhEn"_s, 2052, 1033, {w(u"苹果"_s, u"apple"_s)});
        fill(u"3-ja-zh.dat"_s, u"JaZh"_s, 1041, 2052, {w(u"apple"_s, u"苹果"_s)});
        fill(u"4-en-en.dat"_s, u"EnEn"_s, 1033, 1033,
             {w(u"apple"_s, u"fruit"_s), w(u"fruit"_s, u"apple"_s)});

        TSysDictList list;
        QVERIFY(list.LoadDict(dir));
        QCOMPARE(list.Count(), 4);

        // English -> Chinese: df_word1 of EnZh, df_word2 of ZhEn, in list order
        TWordList r = list.FindWord(u"apple"_s, QString(), 1033, 2052);
        // EnZh contributes both of its apple entries from df_word1. ZhEn then contributes one
        // entry by finding "apple" in df_word2.
        QCOMPARE(Targets(r), (QStringList{u"苹果"_s, u"苹果树"_s, u"苹果"_s}));
        QCOMPARE(r[0].EngineCode, u"EnZh"_s);
        QCOMPARE(r[1].Trade, u"BOTANY"_s);
        QCOMPARE(r[2].EngineCode, u"ZhEn"_s);
        // For a df_word2 hit, Source is still the searched word, and Target comes from df_word1.
        QCOMPARE(r[2].Source, u"apple"_s);
        // Results carry the entry's id in its own file.
        QVERIFY(r[0].ID > 0);

        // Chinese -> English: df_word2 of EnZh, df_word1 of ZhEn
        r = list.FindWord(u"苹果"_s, QString(), 2052, 1033);
        // The reverse pair searches df_word2 of EnZh and df_word1 of ZhEn. JaZh's source side does
        // not match, so it is skipped.
        QCOMPARE(Targets(r), (QStringList{u"apple"_s, u"apple"_s}));
        QCOMPARE(Sources(r), (QStringList{u"苹果"_s, u"苹果"_s}));

        // a trade narrows every dictionary's search
        QCOMPARE(Targets(list.FindWord(u"apple"_s, u"botany"_s, 1033, 2052)),
                 QStringList{u"苹果树"_s});

        // same language on both sides: the df_word2 search replaces the df_word1 one
        r = list.FindWord(u"apple"_s, QString(), 1033, 1033);
        QCOMPARE(Targets(r), QStringList{u"fruit"_s});
        QCOMPARE(r[0].EngineCode, u"EnEn"_s);

        // no dictionary for the pair
        QVERIFY(list.FindWord(u"apple"_s, QString(), 1036, 2052).isEmpty());

        // a disabled dictionary is not searched
        list.SetUseDict(0, false);
        QCOMPARE(Targets(list.FindWord(u"apple"_s, QString(), 1033, 2052)), QStringList{u"苹果"_s});
        list.SetUseDict(0, true);
        list.SetUseDict(7, false); // outside the set: nothing happens
        // With EnZh re-enabled, all three hits return, showing that the out-of-range index changed
        // nothing.
        QCOMPARE(list.FindWord(u"apple"_s, QString(), 1033, 2052).size(), 3);
    }

    // Engine settings switch dictionaries off by code. Only user-dictionary entries count, codes
    // compare case-sensitively, and only the first dictionary of a repeated name is affected.
    void applySysDictUse()
    {
        QDir(tmp.path()).mkpath(u"set3"_s);
        const QString dir = Path(u"set3/"_s);
        for (const QString &file : {u"a.dat"_s, u"b.dat"_s, u"c.dat"_s}) {
            // a.dat and b.dat share the name "Twin", so the set holds two dictionaries with the
            // same code.
            QVERIFY(TSysDict::CreateDictFile(
                dir + file, file == u"c.dat"_s ? u"Other"_s : u"Twin"_s, {}, {}, 1033, 2052));
        }
        TSysDictList list;
        QVERIFY(list.LoadDict(dir));
        QCOMPARE(list.Count(), 3);
#ifdef VORN_HAVE_CORE
        TEngineList engines;
        // Builds an engine entry with just the three fields ApplySysDictUse reads here.
        auto engine = [](const QString &code, bool active, TEngineType type) {
            TEngineInfo e;
            e.EngineCode = code;
            e.Active = active;
            e.EngineType = type;
            return e;
        };
        engines << engine(u"Twin"_s, false, TEngineType::etUserDict)
                << engine(u"Other"_s, false, TEngineType::etDict)     // another kind: ignored
                << engine(u"other"_s, false, TEngineType::etUserDict) // case counts
                << engine(u"Gone"_s, false, TEngineType::etUserDict);
        ApplySysDictUse(engines, list);
        // the first of two same-named dictionaries only
        QCOMPARE(list.Items(0)->Active(), false);
        QCOMPARE(list.Items(1)->Active(), true);
        QCOMPARE(list.Items(2)->Active(), true);

        // Builds an engine entry from a dictionary: code and name both come from the dictionary
        // name, the languages from the two word columns, and Active from the dictionary.
        const TEngineInfo e = SysDictEngineInfo(*list.Items(2));
        QCOMPARE(e.EngineCode, u"Other"_s);
        QCOMPARE(e.EngineName, u"Other"_s);
        QCOMPARE(e.EngineType, TEngineType::etUserDict);
        QCOMPARE(e.SourceLanguage, 1033);
        QCOMPARE(e.TargetLanguage, 2052);
        QVERIFY(e.Active);
#else
        QSKIP("the application object is not built");
#endif
    }

#ifdef VORN_HAVE_CORE
    // Registers the folder's dictionaries with an application object that reads engine.ini from
    // its folder. Known engines keep their saved switch, and new ones are appended as active.
    void registerWithApplicationObject()
    {
        // engine.ini keeps a disabled "Twin"; "Other" is new
        QTemporaryDir app;
        QFile ini(app.filePath(u"engine.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The [SysDict] section saves Twin under an older name with its switch at 0.
        ini.write("[DictTS]\nyoudao=Youdao|1\n[SysDict]\nTwin=Old name|0\n");
        ini.close();
        QDir(app.path()).mkpath(u"sysdict"_s);
        for (const QString &name : {u"Twin"_s, u"Other"_s}) {
            QVERIFY(TSysDict::CreateDictFile(app.filePath(u"sysdict/"_s + name + u".dat"_s), name,
                                             u"au"_s, u"note"_s, 2052, 1033));
        }
        TSysDictList list;
        {
            TVornix vornix(app.path() + u'/');
            list.LoadDict(app.filePath(u"sysdict/"_s));
            QCOMPARE(list.Count(), 2);
            const int before = vornix.EngineCount();
            // Twin is already listed from engine.ini, so only Other is added.
            RegisterSysDictEngines(vornix, list);
            QCOMPARE(vornix.EngineCount(), before + 1);
            TEngineInfo twin;
            QVERIFY(vornix.FindEngine(u"Twin"_s, TEngineType::etUserDict, twin));
            // The stored name "Old name" is replaced by the dictionary's own name, and the author
            // and languages are refreshed too, while the saved inactive state is kept.
            QCOMPARE(twin.EngineName, u"Twin"_s);
            QCOMPARE(twin.Author, u"au"_s);
            QCOMPARE(twin.SourceLanguage, 2052);
            QVERIFY(!twin.Active);
            // The new engine is appended at the end and starts active.
            const TEngineInfo last = vornix.GetEngine(vornix.EngineCount() - 1);
            QCOMPARE(last.EngineCode, u"Other"_s);
            QVERIFY(last.Active);
            // Feeding the switches back to the set turns Twin off. Items(0) is Other, as the set
            // orders Other.dat before Twin.dat.
            ApplySysDictUse(vornix, list);
            QCOMPARE(list.Items(0)->DictCode(), u"Other"_s);
            QVERIFY(list.Items(0)->Active());
            QVERIFY(!list.Items(1)->Active());
        }
    }
#endif

    // Uses the dictionary built with the project, found under VORN_BUILD_DIR, and is skipped when
    // the build did not make it.
    void bundledDictionary()
    {
        const QString dir = qEnvironmentVariable("VORN_BUILD_DIR") + u"/sysdict/"_s;
        if (!QFile::exists(dir + u"cedict.dat"_s))
            QSKIP("the bundled dictionary is not built (VORN_BUNDLED_DICT=OFF)");
        TSysDict d;
        // It is opened read-only so the bundled file is never modified.
        QVERIFY(d.LoadDict(dir + u"cedict.dat"_s, TSysDict::TOpenMode::ReadOnly));
        QCOMPARE(d.DictName(), u"CC-CEDICT 汉英词典"_s);
        QCOMPARE(d.Word1Language(), 2052);
        QCOMPARE(d.Word2Language(), 1033);
        QVERIFY(d.Description().contains(u"CC BY-SA 4.0"_s));

        TSysDictList list;
        QVERIFY(list.LoadDict(dir));
        TWordList r = list.FindWord(u"苹果"_s, QString(), 2052, 1033);
        QCOMPARE(Targets(r), QStringList{u"apple"_s});
        // For this dictionary, the nature column holds the pinyin with tone marks.
        QCOMPARE(r[0].Nature, u"píng guǒ"_s);
        r = list.FindWord(u"apple"_s, QString(), 1033, 2052);
        QVERIFY(Targets(r).contains(u"苹果"_s));
        // classifier notes are not entries
        QCOMPARE(d.GetWordListPageCount(10, u"CL:%"_s, 0).RecordCount, 0);
    }

    // Tone marks go on a or e when present, on the o of "ou", and otherwise on the last vowel.
    // "u:" and "v" become ü, tone 5 gets no mark, letter case is kept, and tokens that are not
    // syllables pass through unchanged.
    void pinyin_data()
    {
        QTest::addColumn<QString>("numbered");
        QTest::addColumn<QString>("marked");
        QTest::newRow("two syllables") << u"ping2 guo3"_s << u"píng guǒ"_s;
        QTest::newRow("a before i") << u"hao3 kuai4"_s << u"hǎo kuài"_s;
        QTest::newRow("e before i") << u"mei2 xie4"_s << u"méi xiè"_s;
        QTest::newRow("ou on o") << u"dou1 liu2"_s << u"dōu liú"_s;
        QTest::newRow("last vowel") << u"gui4 duo1"_s << u"guì duō"_s;
        // "lu:e4" puts the mark on the e, since e takes it before ü.
        QTest::newRow("u colon") << u"lu:4 nu:3 lu:e4"_s << u"lǜ nǚ lüè"_s;
        QTest::newRow("v") << u"lv3"_s << u"lǚ"_s;
        QTest::newRow("neutral tone") << u"ma5 Lu:5"_s << u"ma Lü"_s;
        QTest::newRow("capital") << u"Bei3 jing1"_s << u"Běi jīng"_s;
        QTest::newRow("capital vowel") << u"A1 E4 Ou1"_s << u"Ā È Ōu"_s;
        QTest::newRow("erhua") << u"nar4 r5"_s << u"nàr r"_s;
        // Syllables with no vowel carry the mark on the m or n: m2 → ḿ, n3 → ň, ng4 → ǹg.
        QTest::newRow("syllabic m n") << u"m2 n3 ng4"_s << u"ḿ ň ǹg"_s;
        QTest::newRow("letters and marks kept") << u"san1 C , · xx"_s << u"sān C , · xx"_s;
    }

    void pinyin()
    {
        QFETCH(QString, numbered);
        QFETCH(QString, marked);
        // A pure conversion with no file involved.
        QCOMPARE(vorndict::PinyinWithToneMarks(numbered), marked);
    }

    // Comment and blank lines are skipped, and the simplified headword becomes the source. Each
    // slash-separated sense becomes its own entry, "CL:" senses are dropped, a repeated line adds
    // nothing, and CRLF endings are accepted.
    void cedictLines()
    {
        const QString text =
            QString::fromUtf8("# comment\n"
                              "蘋果 苹果 [ping2 guo3] /apple/CL:個|个[ge4],顆|颗[ke1]/\n"
                              "\n"
                              "綠 绿 [lu:4] /green/\n"
                              "綠 绿 [lu:4] /green/\n"
                              "個 个 [ge4] /individual/this/\r\n");
        TWordList words;
        QString error;
        QVERIFY(vorndict::ParseCedict(text, words, &error));
        // The two 绿 lines give one entry; 个 gives two, one for each of its senses.
        QCOMPARE(Sources(words), (QStringList{u"苹果"_s, u"绿"_s, u"个"_s, u"个"_s}));
        QCOMPARE(Targets(words), (QStringList{u"apple"_s, u"green"_s, u"individual"_s, u"this"_s}));
        // The bracketed pinyin lu:4 is stored as the nature with tone marks: lǜ.
        QCOMPARE(words[1].Nature, u"lǜ"_s);

        words.clear();
        // A line with no brackets around the pinyin fails. The error starts with its line number.
        QVERIFY(!vorndict::ParseCedict(u"好 好 hao3 /good/\n"_s, words, &error));
        QVERIFY(error.startsWith(u"line 1"_s));
    }

    // Each row is either the expected entries, as word1|word2|nature|trade, or the start of the
    // expected error message.
    void csvLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows"); // word1|word2|nature|trade, or the error's start
        QTest::addColumn<bool>("ok");
        // Two to four fields are accepted. Missing trailing fields come back empty, and a blank
        // line is skipped.
        QTest::newRow("plain") << u"a,b,n.,T\nc,d\n\n"_s << QStringList{u"a|b|n.|T"_s, u"c|d||"_s}
                               << true;
        // Quoted fields may hold commas and doubled quotes. "" is an empty field, and CRLF ends
        // the line.
        QTest::newRow("quoted") << u"\"x,y\",\"say \"\"hi\"\"\",,\"\"\r\n"_s
                                << QStringList{u"x,y|say \"hi\"||"_s} << true;
        QTest::newRow("too many fields")
            << u"a,b\na,b,c,d,e\n"_s << QStringList{u"line 2"_s} << false;
        QTest::newRow("one field") << u"only\n"_s << QStringList{u"line 1"_s} << false;
        QTest::newRow("open quote") << u"\"a,b\n"_s << QStringList{u"line 1"_s} << false;
        QTest::newRow("word2 empty")
            << u"a,b\nc,\n"_s << QStringList{u"line 2: word2 is empty"_s} << false;
        // A field made only of blanks counts as empty, so it is trimmed before the emptiness
        // check.
        QTest::newRow("word1 only blanks")
            << u" \t,b\n"_s << QStringList{u"line 1: word1 is empty"_s} << false;
    }

    // On failure only the error's start is checked. On success each entry is joined in the same
    // bar form as the expected rows.
    void csvLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QFETCH(bool, ok);
        TWordList words;
        QString error;
        QCOMPARE(vorndict::ParseWordCsv(text, words, &error), ok);
        if (!ok) {
            QVERIFY2(error.startsWith(rows[0]), qPrintable(error));
            return;
        }
        QStringList got;
        for (const TWordInfo &w : words)
            got << QStringList{w.Source, w.Target, w.Nature, w.Trade}.join(u'|');
        QCOMPARE(got, rows);
    }

    // Runs the command-line tool through create, import, list and export on one file, then checks
    // that a bad import leaves the file untouched.
    void vorndictTool()
    {
        QDir(tmp.path()).mkpath(u"tool"_s);
        const QString file = Path(u"tool/my.dat"_s);
        // The name holds a space and double quotes, which must arrive as one argument and be
        // stored as given.
        ToolResult r =
            RunVorndict({u"create"_s, file, u"--name"_s, u"我的 \"词典\""_s, u"--lang1"_s,
                         u"1033"_s, u"--lang2"_s, u"2052"_s, u"--author"_s, u"me"_s});
        QCOMPARE(r.code, 0);
        // The tool's create adds the word1 lookup index.
        QVERIFY(
            !Rows(file, u"select name from sqlite_master where name='dt_dict_word1'"_s).isEmpty());

        QFile csv(Path(u"tool/words.csv"_s));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // A BOM at the start, a quoted source with a comma, and a single quote in a source.
        csv.write("\xEF\xBB\xBF"
                  "apple,苹果,n.,Fruit\n"
                  "\"to go, to leave\",走,v.,\n"
                  "it's,它是,,\n");
        csv.close();
        r = RunVorndict({u"import"_s, file, csv.fileName()});
        QCOMPARE(r.code, 0);
        // The tool reports the number of entries it imported.
        QVERIFY2(r.out.contains(u"3 entries"_s), qPrintable(r.out));

        TSysDict d;
        QVERIFY(d.LoadDict(file));
        QCOMPARE(d.DictName(), u"我的 \"词典\""_s);
        QCOMPARE(Targets(d.FindWord(u"走"_s, QString(), 2)), QStringList{u"to go, to leave"_s});
        // The import updates the modify time, which is never before the create time.
        QVERIFY(d.ModifyTime() >= d.CreateTime());
        d.CloseDict();

        // With 2 entries per page, page 2 holds only the third entry. The format is a "page n/m, k
        // records" line, then tab-separated id, word1, word2, nature and trade.
        r = RunVorndict({u"list"_s, file, u"--size"_s, u"2"_s, u"--page"_s, u"2"_s});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, u"page 2/2, 3 records\n3\tit's\t它是\t\t\n"_s);
        // The filter matches like the page filter, ignoring ASCII case, and the trade prints
        // upper-cased.
        r = RunVorndict({u"list"_s, file, u"--filter"_s, u"APP%"_s});
        QCOMPARE(r.out, u"page 1/1, 1 records\n1\tapple\t苹果\tn.\tFRUIT\n"_s);

        // Export uses the same name rule as ExportFileName, so "Out.TXT" becomes "out.txt.csv".
        // Progress goes to stderr, so stdout stays empty.
        r = RunVorndict({u"export"_s, file, Path(u"tool/Out.TXT"_s)});
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.contains(u"3/3"_s));
        QCOMPARE(FileBytes(Path(u"tool/out.txt.csv"_s)),
                 "\xEF\xBB\xBF" + QString::fromUtf8("apple,苹果,n.,FRUIT\r\n"
                                                    "to go, to leave,走,v.,\r\n"
                                                    "it's,它是,,\r\n")
                                      .toUtf8());

        // a bad line anywhere: nothing is written
        const QByteArray before = FileBytes(file);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("pear,梨\nbad line without comma\n");
        csv.close();
        r = RunVorndict({u"import"_s, file, csv.fileName()});
        // A bad input file gives exit code 1, and the message names the failing line.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"line 2"_s), qPrintable(r.err));
        QCOMPARE(FileBytes(file), before);
    }

    // Exit code 2 marks a wrong command line, and 1 a failure while running. message is text the
    // stderr output must contain.
    void vorndictErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // This folder and its junk.dat and ok.dat are made on the first row by vorndictErrors.
        const QString dir = tmp.path() + u"/errors/"_s;
        QTest::newRow("no command") << QStringList{} << 2 << u"usage"_s;
        QTest::newRow("unknown command")
            << QStringList{u"frobnicate"_s} << 2 << u"unknown command"_s;
        QTest::newRow("missing file")
            << QStringList{u"list"_s, dir + u"none.dat"_s} << 1 << u"no such file"_s;
        QTest::newRow("not a dictionary")
            << QStringList{u"list"_s, dir + u"junk.dat"_s} << 1 << u"is not a dictionary"_s;
        // create refuses a path that already exists, even when the file is junk, rather than
        // overwriting it.
        QTest::newRow("create exists")
            << QStringList{u"create"_s,  dir + u"junk.dat"_s, u"--name"_s,  u"x"_s,
                           u"--lang1"_s, u"1033"_s,           u"--lang2"_s, u"2052"_s}
            << 1 << u"already exists"_s;
        QTest::newRow("create without name")
            << QStringList{u"create"_s, dir + u"n.dat"_s, u"--lang1"_s,
                           u"1033"_s,   u"--lang2"_s,     u"2052"_s}
            << 2 << u"--name"_s;
        QTest::newRow("bad lcid") << QStringList{u"create"_s,  dir + u"n.dat"_s, u"--name"_s,
                                                 u"x"_s,       u"--lang1"_s,     u"english"_s,
                                                 u"--lang2"_s, u"2052"_s}
                                  << 2 << u"LCID"_s;
        // Page numbers start at 1, so 0 is a usage error.
        QTest::newRow("bad page") << QStringList{u"list"_s, dir + u"junk.dat"_s, u"--page"_s,
                                                 u"0"_s}
                                  << 2 << u"--page"_s;
        QTest::newRow("unknown option")
            << QStringList{u"list"_s, dir + u"junk.dat"_s, u"--x"_s, u"1"_s} << 2
            << u"unknown option"_s;
        QTest::newRow("import missing csv")
            << QStringList{u"import"_s, dir + u"junk.dat"_s, dir + u"none.csv"_s} << 1
            << u"none.csv"_s;
        // ok.dat is a valid dictionary, so the failure comes from the missing output folder alone.
        QTest::newRow("export into missing folder")
            << QStringList{u"export"_s, dir + u"ok.dat"_s, dir + u"nofolder/x.csv"_s} << 1
            << u"cannot write"_s;
    }

    // Runs each bad command and checks the exit code, the message, the empty stdout, and that no
    // file was created or changed.
    void vorndictErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString dir = tmp.path() + u"/errors/"_s;
        // The fixtures are made only when absent, so they are created on the first row and reused
        // by the later ones.
        if (!QFile::exists(dir + u"junk.dat"_s)) {
            QDir().mkpath(dir);
            QFile junk(dir + u"junk.dat"_s);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("junk");
            junk.close();
            QVERIFY(TSysDict::CreateDictFile(dir + u"ok.dat"_s, u"ok"_s, {}, {}, 1033, 2052));
        }
        const ToolResult r = RunVorndict(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Every message starts with "vorndict: ", except the usage text printed when no command is
        // given.
        QVERIFY2(r.err.startsWith(u"vorndict: "_s) || args.isEmpty(), qPrintable(r.err));
        // No failing row may leave n.dat behind, including the create rows that name it.
        QVERIFY(!QFile::exists(dir + u"n.dat"_s));
        QVERIFY(r.out.isEmpty());
        // Not even the rows that open junk.dat may change it.
        QCOMPARE(FileBytes(dir + u"junk.dat"_s), QByteArray("junk"));
    }

    // OLE dates count days from 1899-12-30, with the time as a fraction of a day. 2024-03-01 is
    // 45352 days after that date, and 18:00 is 0.75 of a day, giving 45352.75.
    void oleDates()
    {
        const QDateTime dt(QDate(2024, 3, 1), QTime(18, 0));
        QCOMPARE(DateTimeToOleDate(dt), 45352.75);
        QCOMPARE(OleDateToDateTime(45352.75), dt);
        // Day 0 is the epoch itself.
        QCOMPARE(OleDateToDateTime(0).date(), QDate(1899, 12, 30));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDict)
#include "tst_dict.moc"
