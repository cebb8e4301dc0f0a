// vornterm: the two requests of the shared dictionary against a real server
// process on loopback, read the way the client reads them (the page's
// rendered text parsed as JSON); accounts; import and export; an orderly
// end. The same suite runs on an SQLite file and, with --pg, on a private
// PostgreSQL server.
#include "IEParserEx.h"
#include "JsonDialect.h"
#include "PasswordDigest.h"
#include "TempPostgres.h"
#include "TermImport.h"
#include "TermServer.h"
#include "TextRules.h"
#include "VorntermProcess.h"
#include "uSysDict.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString Fixture(const QString &name)
{
    return qEnvironmentVariable("VORN_SOURCE_DIR") + u"/tests/fixtures/server/"_s + name;
}

using vx::termtest::kVornterm;
using vx::termtest::TRun;
using vx::termtest::TServer;
using vx::termtest::Vornterm;

// The two request addresses exactly as the client builds them.
QString SearchUrl(const QString &server, const QString &name, const QString &digest, int sl, int tl,
                  const QString &q)
{
    // The server text, the name and the digest are all lower-cased, and the base address is used
    // as given up to the "?", so any path in it reaches the server lower-cased too. For example, a
    // base ending in "/Team/Terms/" is sent as "/team/terms/". The languages are written as
    // decimal numbers, and only the query text goes through vx::EncodeQuery.
    return server.toLower() + u"?ln="_s + name.toLower() + u"&lp="_s + digest.toLower() +
           u"&do=sys_shuyu_search&sl="_s + QString::number(sl) + u"&tl="_s + QString::number(tl) +
           u"&q="_s + vx::EncodeQuery(q);
}

QString CheckUrl(const QString &server, const QString &name, const QString &digest)
{
    // Uses the same prefix as SearchUrl, but there are no language or query parameters, only the
    // check action.
    return server.toLower() + u"?ln="_s + name.toLower() + u"&lp="_s + digest.toLower() +
           u"&do=sys_check_connectserver"_s;
}

// Fetches an address and parses the rendered page text, as the client does.
std::optional<vx::JsonValue> FetchJson(const QString &url)
{
    // The page is fetched and its rendered body text is parsed, not the raw bytes. Entities such
    // as &amp; are decoded back to characters before the JSON reader sees them, which is the form
    // the client works with.
    TIEParserEx fetch;
    // Slow password checks on a loaded machine: wait longer than the client.
    fetch.TimeOut = 30000;
    fetch.Parse(url);
    return vx::ParseJson(fetch.Doc().body().outerText());
}

// Terms of a reply as "s|t|c|h"; nullopt when the reply is no term list.
std::optional<QStringList> Terms(const QString &url)
{
    // A reply that is not parsed at all, or that is not an object, counts as "no term list". An
    // empty list is still a valid answer.
    const auto json = FetchJson(url);
    if (!json || !json->isObject())
        return std::nullopt;
    QStringList out;
    // Each term is flattened as s|t|c|h, and empty fields stay as empty slots. For example, a term
    // with no class or trade reads "苹果|apple|n.|".
    for (const vx::JsonValue &t : json->A(u"root").elements())
        out << t.S(u"s") + u'|' + t.S(u"t") + u'|' + t.S(u"c") + u'|' + t.S(u"h");
    // The count the reply states must match the terms it actually carries. If they differ, the
    // reply is rejected as no term list, so every test using Terms also checks totalProperty.
    if (json->I(u"totalProperty") != out.size())
        return std::nullopt;
    return out;
}

// Status stays 0 when no HTTP answer arrives at all, for example plain HTTP sent to a TLS port,
// because the status attribute is then absent and toInt gives 0.
struct THttp
{
    int Status = 0;
    QByteArray ContentType, Body;
};

// This helper works below the client's parser, so tests can see the raw status, the Content-Type
// header and the body bytes. The verb is sent as given, which lets a test send POST to the same
// address. A local event loop blocks until the reply finishes or the 30 s transfer timeout ends
// it.
THttp Get(const QString &url, const QByteArray &verb = "GET",
          const QList<QSslCertificate> &trust = {})
{
    QNetworkAccessManager nam;
    // Tolerant parsing accepts addresses with raw characters from the test queries, such as quotes
    // or spaces, that strict parsing would reject.
    QNetworkRequest req{QUrl(url, QUrl::TolerantMode)};
    // A non-empty trust list replaces the default CA set, so a certificate from a fixture file can
    // be accepted for this one request.
    if (!trust.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(trust);
        req.setSslConfiguration(tls);
    }
    req.setTransferTimeout(30000);
    QNetworkReply *reply = nam.sendCustomRequest(req, verb);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    THttp r;
    r.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.ContentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    r.Body = reply->readAll();
    delete reply;
    return r;
}

// The list is taken by value and returned sorted, so the caller's list is left as it is. Search
// results compare without depending on the order the server sends them in.
QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

// The digest a client sends in place of the password.
class TestDigest : public QObject
{
    Q_OBJECT
private slots:
    void digest_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("digest");
        // Expected values computed independently from the byte-selection rule.
        const QString pat = u"Pass密码1234"_s.repeated(40);
        QTest::newRow("3 units: bytes a, 0, b")
            << u"abc"_s << u"70350f6027bce3713f6b76473084309b"_s;
        QTest::newRow("63") << pat.left(63) << u"abff653a92a486697cd54838651fff83"_s;
        QTest::newRow("64") << pat.left(64) << u"f151ce544724b50a49cdad60bdf60e70"_s;
        QTest::newRow("127") << pat.left(127) << u"85045a2c65afaf27f59eeebbb3b88f2c"_s;
        QTest::newRow("128") << pat.left(128) << u"0a63e690ecfe84e8a04d52389c1a45e9"_s;
        QTest::newRow("200") << pat.left(200) << u"dbf39a5f487e6762eec9c9a7a9b1bb6a"_s;
    }
    void digest()
    {
        QFETCH(QString, password);
        QFETCH(QString, digest);
        // The expected digests are lower-case hex, and the comparison is exact, so letter case
        // counts here.
        QCOMPARE(vx::PasswordDigest(password), digest);
    }
};

class TestTermServer : public QObject
{
    Q_OBJECT
public:
    // pg is decided in main from the --pg option. It selects both the store kind and the
    // PostgreSQL-only tests.
    explicit TestTermServer(bool pg) : FPg(pg) {}

private:
    // A fresh, empty store of this suite's kind.
    QString NewStore(const QString &name)
    {
        // For SQLite, only a path inside the temporary directory is returned, and the file is
        // created by the first vornterm command that uses it.
        if (!FPg)
            return FDir.filePath(name + u".db"_s);
        // The last path segment of the server's address is replaced by the new database name. For
        // example, "a/b/postgres" becomes "a/b/name". Each name can be created once on the private
        // server, which is why callers pass distinct names.
        const QString url = FPostgres.Url().section(u'/', 0, -2) + u'/' + name;
        QProcess p;
        p.start(TTempPostgres::BinDir() + u"/createdb"_s,
                {u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(FPostgres.Port()), u"-U"_s,
                 u"vornterm"_s, name});
        // createdb's exit status is not checked here. A failure shows up in the first command run
        // against the store.
        p.waitForFinished();
        return url;
    }
    TRun Cmd(const QString &store, QStringList args, const QByteArray &input = {})
    {
        // Every command of this suite targets an explicit store, and --db is appended after the
        // caller's own arguments.
        args << u"--db"_s << store;
        return Vornterm(args, input);
    }
    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        // Opening write-only truncates the file, so a reused name such as bad.csv is overwritten
        // for each data row. The full path inside the temporary directory is returned.
        QFile f(FDir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
    qint64 Count(const QString &store)
    {
        // Every pair's count as export reports it.
        const TRun r = Cmd(store, {u"export"_s, u"--lang1"_s, u"1033"_s, u"--lang2"_s, u"2052"_s,
                                   FDir.filePath(u"count.csv"_s)});
        const auto m = QRegularExpression(u"exported (\\d+) terms"_s).match(r.Err);
        // Returns -1 when the export fails or its message is missing. A test expecting a count
        // then fails instead of silently matching.
        return r.Code == 0 && m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    QString Search(int sl, int tl, const QString &q)
    {
        const auto t = Terms(SearchUrl(FServer.Base(), u"alice"_s, FAlice, sl, tl, q));
        // A missing or malformed reply gives a marker text that no expected value equals. An empty
        // term list joins to an empty string, which compares equal to the rows' QString().
        return t ? Sorted(*t).join(u'\n') : u"<no reply>"_s;
    }

    bool FPg;
    QTemporaryDir FDir;
    // This server is started only in the PostgreSQL run. In the SQLite run it stays untouched.
    TTempPostgres FPostgres;
    QString FStore;
    // The shared server is started at the end of initTestCase and stopped in the last test slot.
    // Every slot in between can query it.
    TServer FServer;
    // This digest is of the trimmed password. initTestCase adds Alice with surrounding spaces and
    // a newline on stdin and still expects this digest to log in.
    const QString FAlice = vx::PasswordDigest(u"correct horse"_s);
    // Every digest any test sends is collected here. The last test checks that none of them
    // appears in the server's log.
    QStringList FDigestsSent;
    // This counter gives each bad-input row a store of its own, since PostgreSQL database names
    // cannot be created twice.
    int FBadStores = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // A QSKIP in initTestCase skips every test of the suite, so a machine without PostgreSQL
        // passes the --pg run as skipped.
        if (FPg) {
            if (TTempPostgres::BinDir().isEmpty())
                QSKIP("PostgreSQL is not installed here (Debian package postgresql): the "
                      "PostgreSQL suite is skipped");
            const QString why = FPostgres.Start();
            QVERIFY2(why.isEmpty(), qPrintable(why));
            qInfo().noquote() << "PostgreSQL" << FPostgres.Version() << "at" << FPostgres.Url();
        }
        FStore = NewStore(u"main"_s);
        // The main store gets the ten fixture terms for the pair 1033 and 2052, and the count in
        // the message is checked exactly.
        TRun r = Cmd(FStore, {u"import"_s, Fixture(u"terms.csv"_s), u"--lang1"_s, u"1033"_s,
                              u"--lang2"_s, u"2052"_s});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        QVERIFY2(r.Err.contains(u"imported 10 terms"_s), qPrintable(r.Err));
        // Same Chinese word in another language pair: never mixed in.
        const QString ja = WriteFile(u"ja.csv"_s, u"銀行,银行,n.,finance\n"_s.toUtf8());
        r = Cmd(FStore, {u"import"_s, ja, u"--lang1"_s, u"1041"_s, u"--lang2"_s, u"2052"_s});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        // Base forms of English queries: an irregular verb from the exception lists.
        const QString forms = WriteFile(u"forms.csv"_s, u"go,去,v.,\n"_s.toUtf8());
        r = Cmd(FStore, {u"import"_s, forms, u"--lang1"_s, u"1033"_s, u"--lang2"_s, u"2052"_s});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        // More hits for one word than a reply carries.
        QByteArray many;
        // Sixty different Chinese words all translate to "common". Because lang1 is 2052 here, the
        // English word sits on the second side, and atMostFiftyTerms searches it from 1033.
        for (int i = 0; i < 60; ++i)
            many += "常见" + QByteArray::number(i) + ",common,adj.,\n";
        r = Cmd(FStore, {u"import"_s, WriteFile(u"many.csv"_s, many), u"--lang1"_s, u"2052"_s,
                         u"--lang2"_s, u"1033"_s});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        // Names compare without letter case: the client sends "alice".
        r = Cmd(FStore, {u"user"_s, u"add"_s, u"Alice"_s, u"--password-stdin"_s},
                "  correct horse \n");
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        FDigestsSent << FAlice;
        // Only the word-net data from the fixture directory is passed. The store path comes from
        // FStore.
        QVERIFY(FServer.Start(FStore, {u"--wordnet"_s, Fixture(u"wordnet"_s)}));
    }

    void search_data()
    {
        QTest::addColumn<int>("sl");
        QTest::addColumn<int>("tl");
        QTest::addColumn<QString>("q");
        QTest::addColumn<QString>("expected");
        // Expected text is the reply's terms, sorted and joined by newlines. QString() means the
        // reply must be a valid, empty term list.
        QTest::newRow("English into Chinese")
            << 1033 << 2052 << u"bank"_s << u"bank|河岸|n.|geography\nbank|银行|n.|finance"_s;
        QTest::newRow("Chinese into English")
            << 2052 << 1033 << u"银行"_s << u"银行|bank|n.|finance"_s;
        QTest::newRow("query matches the side in tl")
            << 2052 << 1033 << u"apple"_s << u"苹果|apple|n.|"_s;
        QTest::newRow("space in the query")
            << 1033 << 2052 << u"ice cream"_s << u"ice cream|冰淇淋|n.|food"_s;
        QTest::newRow("two spaces kept whole") << 2052 << 1033 << u"双空格"_s << u"双空格|a  b||"_s;
        QTest::newRow("& < > in a term reach the client whole")
            << 2052 << 1033 << u"研发实验室"_s << u"研发实验室|R&D <lab>|n.|<b>IT</b>"_s;
        QTest::newRow("quotes, %, ; and -- are text")
            << 1033 << 2052 << u"50% \"off\" 'sale'; --"_s
            << u"50% \"off\" 'sale'; --|半价|phrase|retail"_s;
        QTest::newRow("% is no wildcard") << 1033 << 2052 << u"%"_s << QString();
        QTest::newRow("injection attempt finds nothing")
            << 1033 << 2052 << u"x' or '1'='1"_s << QString();
        QTest::newRow("exact: letter case counts") << 1033 << 2052 << u"Bank"_s << QString();
        QTest::newRow("exact: no prefix match") << 1033 << 2052 << u"ban"_s << QString();
        QTest::newRow("other language pair not mixed in")
            << 2052 << 1041 << u"银行"_s << u"银行|銀行|n.|finance"_s;
        QTest::newRow("unknown pair") << 1036 << 2052 << u"bank"_s << QString();
        // After an exact miss, the client's base-form rules.
        QTest::newRow("base form: irregular verb") << 1033 << 2052 << u"went"_s << u"go|去|v.|"_s;
        QTest::newRow("base form: plural") << 1033 << 2052 << u"apples"_s << u"apple|苹果|n.|"_s;
        QTest::newRow("base form: every sense of it")
            << 1033 << 2052 << u"Banks"_s << u"bank|河岸|n.|geography\nbank|银行|n.|finance"_s;
        QTest::newRow("base form: only for an English query")
            << 2052 << 1033 << u"apples"_s << QString();
        QTest::newRow("base form: none fits") << 1033 << 2052 << u"goes away"_s << QString();
    }
    // Search sorts the reply, so these rows test which terms come back, not their order.
    void search()
    {
        QFETCH(int, sl);
        QFETCH(int, tl);
        QFETCH(QString, q);
        QFETCH(QString, expected);
        QCOMPARE(Search(sl, tl, q), expected);
    }

    void atMostFiftyTerms()
    {
        // All sixty imported words match "common", and this query uses the English side.
        const auto terms =
            Terms(SearchUrl(FServer.Base(), u"alice"_s, FAlice, 1033, 2052, u"common"_s));
        QVERIFY(terms);
        // Only 50 terms come back. Since Terms also checks totalProperty, the stated total must be
        // 50 as well, not the sixty matches.
        QCOMPARE(terms->size(), 50);
        // With sl 1033, the English word comes first in each term.
        QVERIFY(terms->first().startsWith(u"common|常见"_s));
    }

    void mostUsedFirst()
    {
        // Imported as 春天, 弹簧, 泉; 弹簧 is then looked up three times, 泉 once.
        for (const QString &q : {u"弹簧"_s, u"弹簧"_s, u"弹簧"_s, u"泉"_s})
            QVERIFY(Terms(SearchUrl(FServer.Base(), u"alice"_s, FAlice, 2052, 1033, q)));
        // The result is not sorted here, so the reply's own order is what the comparison checks.
        auto order = [&]() {
            const auto t =
                Terms(SearchUrl(FServer.Base(), u"alice"_s, FAlice, 1033, 2052, u"spring"_s));
            return t ? t->join(u' ') : QString();
        };
        // Use counts reach the store every few seconds.
        QTRY_COMPARE_WITH_TIMEOUT(order(),
                                  u"spring|弹簧|n.|mechanics spring|泉|n.|geography "
                                  "spring|春天|n.|season"_s,
                                  20000);
    }

    void anyPathAndTheReplyForm()
    {
        // The member types the server's base address; any path under it answers.
        const THttp r = Get(SearchUrl(FServer.Base(u"/Team/Terms/"_s), u"alice"_s, FAlice, 2052,
                                      1033, u"研发实验室"_s));
        QCOMPARE(r.Status, 200);
        QCOMPARE(r.ContentType, QByteArray("text/html; charset=utf-8"));
        // The raw body carries the markup characters as entities, and no '<' may appear anywhere.
        // Only after rendering, as in FetchJson, do they become R&D <lab> again.
        QVERIFY2(r.Body.contains("R&amp;D &lt;lab&gt;"), r.Body.constData());
        QVERIFY(!r.Body.contains('<'));
        const THttp c = Get(CheckUrl(FServer.Base(u"/Team/Terms/"_s), u"alice"_s, FAlice));
        QCOMPARE(c.Status, 200);
        // state is a JSON Boolean, not a text.
        QVERIFY2(c.Body.startsWith("{state:true,msg:"), c.Body.constData());
    }

    void tls()
    {
        // This is a second server on the same store, serving HTTPS with the fixture certificate.
        // It is stopped at the end of this slot, and the shared server keeps running.
        TServer server;
        QVERIFY(server.Start(FStore, {u"--cert"_s, Fixture(u"tls-cert.pem"_s), u"--key"_s,
                                      Fixture(u"tls-key.pem"_s)}));
        // The fixture certificate itself is the only trusted CA for these requests.
        const auto trust = QSslCertificate::fromPath(Fixture(u"tls-cert.pem"_s));
        const QString base = u"https://127.0.0.1:"_s + QString::number(server.Port) + u'/';
        const THttp r =
            Get(SearchUrl(base, u"alice"_s, FAlice, 2052, 1033, u"银行"_s), "GET", trust);
        QCOMPARE(r.Status, 200);
        QVERIFY2(r.Body.startsWith("{totalProperty:1,"), r.Body.constData());
        // No plain HTTP on a TLS port.
        QCOMPARE(Get(SearchUrl(server.Base(), u"alice"_s, FAlice, 2052, 1033, u"银行"_s)).Status,
                 0);
        // Stop returns the server's exit status, and an orderly stop must end with 0.
        QCOMPARE(server.Stop(), 0);
    }

    void otherRequestsAreNotFound_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("query");
        // The lp values are not real digests. Each row must still get 404, so the request's shape
        // alone decides the answer.
        QTest::newRow("unknown do") << QByteArray("GET") << u"?ln=alice&lp=x&do=sys_delete_all"_s;
        QTest::newRow("no do") << QByteArray("GET") << u"?ln=alice&lp=x"_s;
        QTest::newRow("no query") << QByteArray("GET") << QString();
        QTest::newRow("search without languages")
            << QByteArray("GET") << u"?ln=alice&lp=x&do=sys_shuyu_search&q=bank"_s;
        // The check action is valid, but a POST of it must still be refused.
        QTest::newRow("POST") << QByteArray("POST")
                              << u"?ln=alice&lp=x&do=sys_check_connectserver"_s;
    }
    void otherRequestsAreNotFound()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, query);
        // The query is appended straight to the base address, without the URL builders, so it
        // reaches the server as written.
        QCOMPARE(Get(FServer.Base() + query, verb).Status, 404);
    }

    void logins_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("accepted");
        // CheckUrl and SearchUrl lower-case the name and the digest, so this row reaches the
        // server as "alice" with a lower-case digest. That is matched against the account added as
        // "Alice".
        QTest::newRow("name as added, any letter case") << u"ALICE"_s << FAlice.toUpper() << true;
        QTest::newRow("wrong password")
            << u"alice"_s << vx::PasswordDigest(u"correct horse!"_s) << false;
        QTest::newRow("unknown user") << u"mallory"_s << FAlice << false;
        QTest::newRow("no digest") << u"alice"_s << QString() << false;
    }
    void logins()
    {
        QFETCH(QString, name);
        QFETCH(QString, digest);
        QFETCH(bool, accepted);
        // The digest is recorded lower-cased, as the builders send it. An empty digest is recorded
        // too, but the last test skips it.
        FDigestsSent << digest.toLower();
        const auto check = FetchJson(CheckUrl(FServer.Base(), name, digest));
        QVERIFY(check);
        // Even a refused login must answer with a Boolean state and a non-empty message.
        QCOMPARE(check->O(u"state").type(), vx::JsonValue::Type::Boolean);
        QCOMPARE(check->B(u"state"), accepted);
        QVERIFY(!check->S(u"msg").isEmpty());
        // A refused login still gets a well-formed, empty term list, not a missing reply. An
        // accepted one gets both senses of "bank".
        const auto terms = Terms(SearchUrl(FServer.Base(), name, digest, 1033, 2052, u"bank"_s));
        QVERIFY(terms);
        QCOMPARE(terms->size(), accepted ? 2 : 0);
    }

    void accountChangesTakeEffectAtOnce()
    {
        const QString old = vx::PasswordDigest(u"first"_s);
        const QString next = vx::PasswordDigest(u"second"_s);
        FDigestsSent << old << next;
        QCOMPARE(
            Cmd(FStore, {u"user"_s, u"add"_s, u"carol"_s, u"--password-stdin"_s}, "first\n").Code,
            0);
        // The server is still the one started in initTestCase. Each change made by the command
        // line must show in the very next check.
        QVERIFY(FetchJson(CheckUrl(FServer.Base(), u"carol"_s, old))->B(u"state"));
        QCOMPARE(
            Cmd(FStore, {u"user"_s, u"passwd"_s, u"Carol"_s, u"--password-stdin"_s}, "second\n")
                .Code,
            0);
        QVERIFY(!FetchJson(CheckUrl(FServer.Base(), u"carol"_s, old))->B(u"state"));
        QVERIFY(FetchJson(CheckUrl(FServer.Base(), u"carol"_s, next))->B(u"state"));
        const TRun list = Cmd(FStore, {u"user"_s, u"list"_s});
        // The list shows each name with the letter case it was added in, followed by a tab.
        QVERIFY2(list.Out.contains(u"carol\t"_s) && list.Out.contains(u"Alice\t"_s),
                 qPrintable(list.Out));
        QCOMPARE(Cmd(FStore, {u"user"_s, u"remove"_s, u"CAROL"_s}).Code, 0);
        QVERIFY(!FetchJson(CheckUrl(FServer.Base(), u"carol"_s, next))->B(u"state"));
        QVERIFY(!Cmd(FStore, {u"user"_s, u"list"_s}).Out.contains(u"carol"_s));
        // Removing an account that no longer exists fails with exit status 1.
        QCOMPARE(Cmd(FStore, {u"user"_s, u"remove"_s, u"carol"_s}).Code, 1);
        // Adding "alice" clashes with the existing "Alice" because names compare without letter
        // case, so the add fails.
        QCOMPARE(Cmd(FStore, {u"user"_s, u"add"_s, u"alice"_s, u"--password-stdin"_s}, "x\n").Code,
                 1);
        // A password that is only blanks is refused.
        QCOMPARE(Cmd(FStore, {u"user"_s, u"add"_s, u"dave"_s, u"--password-stdin"_s}, "  \n").Code,
                 1);
    }

    void importWhileServing()
    {
        const QString file = WriteFile(u"late.csv"_s, "kernel,内核,n.,IT\n");
        // A term is imported into the store while the shared server is serving it, with an
        // importer name given by --by.
        const TRun r = Cmd(FStore, {u"import"_s, file, u"--lang1"_s, u"1033"_s, u"--lang2"_s,
                                    u"2052"_s, u"--by"_s, u"bob"_s});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        // The new term is expected on the first search, with no wait or retry.
        QCOMPARE(Search(2052, 1033, u"内核"_s), u"内核|kernel|n.|IT"_s);
    }

    void csvRoundTrip()
    {
        // A fresh store is used, so the export below holds only the ten fixture terms.
        const QString store = NewStore(u"roundtrip"_s);
        TRun r = Cmd(store, {u"import"_s, Fixture(u"terms.csv"_s), u"--lang1"_s, u"1033"_s,
                             u"--lang2"_s, u"2052"_s});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        // A second import adds nothing.
        r = Cmd(store, {u"import"_s, Fixture(u"terms.csv"_s), u"--lang1"_s, u"1033"_s, u"--lang2"_s,
                        u"2052"_s});
        // Terms already present are counted but not added again, and the run still succeeds.
        QVERIFY2(r.Err.contains(u"imported 0 terms (10 already present)"_s), qPrintable(r.Err));
        QFile in(Fixture(u"terms.csv"_s));
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Export writes fields trimmed and quotes only where a field needs it.
        const QString expected =
            QString::fromUtf8(in.readAll()).replace(u" apple ,"_s, u"apple,"_s);
        // With no file named, the export goes to standard output, which the test compares with the
        // fixture text.
        r = Cmd(store, {u"export"_s});
        QCOMPARE(r.Code, 0);
        QCOMPARE(r.Out, expected);
        // The other orientation swaps the columns; it imports back as the same terms.
        const QString swapped = FDir.filePath(u"swapped.csv"_s);
        r = Cmd(store, {u"export"_s, swapped, u"--lang1"_s, u"2052"_s, u"--lang2"_s, u"1033"_s});
        QCOMPARE(r.Code, 0);
        // Importing the reversed export adds nothing, so a pair stored in one orientation is
        // recognised in the other.
        r = Cmd(store, {u"import"_s, swapped, u"--lang1"_s, u"2052"_s, u"--lang2"_s, u"1033"_s});
        QVERIFY2(r.Err.contains(u"imported 0 terms (10 already present)"_s), qPrintable(r.Err));
    }

    void csvLinesReadBack_data()
    {
        QTest::addColumn<QString>("word1");
        QTest::addColumn<QString>("word2");
        QTest::newRow("plain") << u"bank"_s << u"银行"_s;
        QTest::newRow("comma and quotes") << u"a, \"b\""_s << u"引号"_s;
        // Found by fuzz_csv: first on the first line it looked like a byte-order mark.
        QTest::newRow("starts with U+FEFF") << u"\uFEFFord"_s << u"词"_s;
    }
    void csvLinesReadBack()
    {
        QFETCH(QString, word1);
        QFETCH(QString, word2);
        // A term is written with CsvLine and read back with ReadTermFile for the same pair. Both
        // words must come back unchanged.
        const vornterm::TTerm term{1033, word1, 2052, word2, u"n."_s, u"t"_s};
        const QString file = WriteFile(u"own.csv"_s, (vornterm::CsvLine(term) + u'\n').toUtf8());
        QList<vornterm::TTerm> terms;
        QString error;
        // Reading must succeed and give exactly one term. The error text is shown only when it
        // fails.
        QVERIFY2(vornterm::ReadTermFile(file, 1033, 2052, terms, &error), qPrintable(error));
        QCOMPARE(terms.size(), 1);
        QCOMPARE(terms.at(0).Word1, word1);
        QCOMPARE(terms.at(0).Word2, word2);
    }

    void dictFileRoundTrip()
    {
        const QString source = FDir.filePath(u"source.dat"_s);
        QString why;
        // The dictionary file is created for the pair 2052 to 1033, so the Chinese words are
        // Source.
        QVERIFY2(TSysDict::CreateDictFile(source, u"测试"_s, {}, {}, 2052, 1033, &why),
                 qPrintable(why));
        TWordList words;
        for (const auto &[w1, w2, nature, trade] :
             {std::tuple{u"数据库"_s, u"database"_s, u"n."_s, u"IT"_s},
              std::tuple{u"引号"_s, u"\"quote\", 'apostrophe'"_s, QString(), QString()},
              std::tuple{u"银行"_s, u"bank"_s, u"n."_s, u"Finance"_s}}) {
            TWordInfo w;
            w.Source = w1;
            w.Target = w2;
            w.Nature = nature;
            w.Trade = trade;
            words << w;
        }
        {
            TSysDict dict;
            QVERIFY(dict.LoadDict(source));
            // The AppendWordBatch call must report all three words as added.
            QCOMPARE(dict.AppendWordBatch(words), 3);
        }
        const QString store = NewStore(u"dictfile"_s);
        // Languages come from the file's header only.
        TRun r =
            Cmd(store, {u"import"_s, source, u"--lang1"_s, u"1033"_s, u"--lang2"_s, u"2052"_s});
        // Passing --lang1 or --lang2 with a dictionary file is an error, and the import fails with
        // exit status 1.
        QCOMPARE(r.Code, 1);
        r = Cmd(store, {u"import"_s, source});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        const QString out = FDir.filePath(u"out.dat"_s);
        r = Cmd(store, {u"export"_s, out, u"--lang1"_s, u"2052"_s, u"--lang2"_s, u"1033"_s});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        TSysDict back;
        QVERIFY(back.LoadDict(out));
        QCOMPARE(back.Word1Language(), 2052);
        QCOMPARE(back.Word2Language(), 1033);
        // The words are compared position by position, so the exported file must list them in the
        // order they were appended.
        const TWordList got = back.WordList(1, 10, {}, 0);
        QCOMPARE(got.size(), words.size());
        for (int i = 0; i < words.size(); ++i) {
            QCOMPARE(got[i].Source, words[i].Source);
            QCOMPARE(got[i].Target, words[i].Target);
            QCOMPARE(got[i].Nature, words[i].Nature);
            // The dictionary lists trade names upper-cased.
            QCOMPARE(got[i].Trade, words[i].Trade.toUpper());
        }
        // A served search finds a term imported from a dictionary file.
        const TRun add =
            Cmd(store, {u"user"_s, u"add"_s, u"alice"_s, u"--password-stdin"_s}, "correct horse\n");
        QCOMPARE(add.Code, 0);
        TServer server;
        // This separate server on the dictionary store uses one thread and is stopped at the end
        // of the slot.
        QVERIFY(server.Start(store, {u"--threads"_s, u"1"_s}));
        const auto t = Terms(
            SearchUrl(server.Base(), u"alice"_s, FAlice, 1033, 2052, u"\"quote\", 'apostrophe'"_s));
        QVERIFY(t);
        // The quoted entry had no word class or trade, so both of its last two slots are empty.
        QCOMPARE(*t, QStringList{u"\"quote\", 'apostrophe'|引号||"_s});
        QCOMPARE(server.Stop(), 0);
    }

    void badInputChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        const QStringList langs = {u"--lang1"_s, u"1033"_s, u"--lang2"_s, u"2052"_s};
        QTest::newRow("empty word2 on line 3")
            << QByteArray("one,一,,\ntwo,二,,\nthree,,,\n") << langs << u"line 3: word2 is empty"_s;
        QTest::newRow("unclosed quote")
            << QByteArray("one,一,,\n\n\"two,二,,\n") << langs << u"line 3"_s;
        QTest::newRow("too many fields")
            << QByteArray("one,一,n.,IT,extra\n") << langs << u"line 1"_s;
        // A word of 401 characters is one over the limit the message names.
        QTest::newRow("word too long")
            << QByteArray("one,一,,\n" + QByteArray(401, 'x') + ",长,,\n") << langs
            << u"line 2: word1 is longer than 400"_s;
        QTest::newRow("not UTF-8") << QByteArray("one,\xc4\xe3\xba\xc3,,\n") << langs << u"UTF-8"_s;
        // A CSV import with no language options must fail with a message naming --lang1.
        QTest::newRow("CSV without languages")
            << QByteArray("one,一,,\n") << QStringList() << u"--lang1"_s;
        QTest::newRow("same language twice")
            << QByteArray("one,一,,\n")
            << QStringList{u"--lang1"_s, u"2052"_s, u"--lang2"_s, u"2052"_s} << u"--lang1"_s;
    }
    void badInputChangesNothing()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        // Each row gets a new store seeded with the ten fixture terms.
        const QString store = NewStore(u"bad"_s + QString::number(++FBadStores));
        QCOMPARE(Cmd(store, {u"import"_s, Fixture(u"terms.csv"_s), u"--lang1"_s, u"1033"_s,
                             u"--lang2"_s, u"2052"_s})
                     .Code,
                 0);
        const TRun r = Cmd(store, QStringList{u"import"_s, WriteFile(u"bad.csv"_s, csv)} + options);
        QVERIFY(r.Code != 0);
        QVERIFY2(r.Err.contains(message) && r.Err.contains(u"nothing imported"_s),
                 qPrintable(r.Err));
        // The count must still be 10. A refused file adds none of its lines, not even the valid
        // ones before the bad line.
        QCOMPARE(Count(store), 10);
    }

    void killDuringImportLeavesWholeState()
    {
        const QString store = NewStore(u"killed"_s);
        // The store exists before the import, so its write-ahead log can be watched.
        QCOMPARE(
            Cmd(store, {u"user"_s, u"add"_s, u"alice"_s, u"--password-stdin"_s}, "correct horse\n")
                .Code,
            0);
        QByteArray big;
        // Two hundred thousand lines make the import long enough for the kill to land partway.
        for (int i = 0; i < 200000; ++i)
            big += "term" + QByteArray::number(i) + ",术语" + QByteArray::number(i) + ",n.,\n";
        const QString file = WriteFile(u"big.csv"_s, big);
        QProcess p;
        p.start(kVornterm, {u"import"_s, file, u"--lang1"_s, u"1033"_s, u"--lang2"_s, u"2052"_s,
                            u"--db"_s, store});
        QVERIFY(p.waitForStarted());
        if (FPg) {
            // A fixed 700 ms wait is used here, so the kill may fall before, during or after the
            // transaction. The checks below accept both outcomes for PostgreSQL.
            QTest::qWait(700);
        } else {
            // SIGKILL once rows are being written, inside the import's transaction.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(store + u"-wal"_s).size() > 1 << 20 ||
                                         p.state() == QProcess::NotRunning,
                                     60000);
            QVERIFY2(p.state() != QProcess::NotRunning, "the import ended before the kill");
        }
        p.kill();
        p.waitForFinished();
        // Killed before, during or after its transaction: all or nothing.
        const qint64 n = Count(store);
        QVERIFY2(n == 0 || n == 200000, qPrintable(QString::number(n)));
        if (!FPg)
            QCOMPARE(n, 0); // it was killed during the transaction
        {
            // A server on the store after the kill opens it and answers rightly.
            TServer after;
            QVERIFY(after.Start(store));
            const auto t =
                Terms(SearchUrl(after.Base(), u"alice"_s, FAlice, 1033, 2052, u"term7"_s));
            QVERIFY(t);
            // The term is found only if the killed import had fully committed.
            QCOMPARE(t->join(u'\n'), n == 0 ? QString() : u"term7|术语7|n.|"_s);
            QCOMPARE(after.Stop(), 0);
        }
        const TRun again =
            Cmd(store, {u"import"_s, file, u"--lang1"_s, u"1033"_s, u"--lang2"_s, u"2052"_s});
        QVERIFY2(again.Code == 0, qPrintable(again.Err));
        // Importing the same file again after the kill must bring the store to all 200000 terms.
        QCOMPARE(Count(store), 200000);
        if (!FPg) {
            // A separate, named connection is used so the check does not touch any default
            // connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
            db.setDatabaseName(store);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(u"pragma integrity_check"_s) && q.next());
            QCOMPARE(q.value(0).toString(), u"ok"_s);
        }
        // The connection is removed after the block has destroyed db and q, so no handle to it is
        // still alive. In the PostgreSQL run, the name was never added.
        QSqlDatabase::removeDatabase(u"check"_s);
    }

    void idleAndSlowClientsDoNotStopOthers()
    {
        if (FPg)
            QSKIP("connection handling is the same on both stores");
        // This test holds over a thousand sockets itself.
        vornterm::RaiseOpenFileLimit();
        TServer server;
        // Fewer descriptors than idle connections: the cap must make room.
        server.ChildSetup = [] {
            rlimit limit{256, 256};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        };
        QVERIFY(server.Start(FStore, {u"--threads"_s, u"2"_s, u"--header-timeout"_s, u"2"_s,
                                      u"--idle-timeout"_s, u"600"_s}));
        // The server must report a connection cap of 192 under this limit.
        QVERIFY2(server.Log().contains(u"at most 192 connections"_s), qPrintable(server.Log()));
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 1000; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            // The 1000 connections are only started here. They progress while the event loop runs
            // in qWait and the QTRY macros below.
            idle.back()->connectToHost(u"127.0.0.1"_s, quint16(server.Port));
        }
        // Clients that send a request head a byte at a time, and never finish it.
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 20; ++i) {
            slow.push_back(std::make_unique<QTcpSocket>());
            slow.back()->connectToHost(u"127.0.0.1"_s, quint16(server.Port));
            // Each slow client sends an unfinished request head and never the blank line that
            // would end it.
            slow.back()->write("GET /t?ln=alice");
        }
        QTimer drip;
        // Every 300 ms, each slow socket that is still connected gets one more byte, so the header
        // timeout must end them while bytes keep coming.
        QObject::connect(&drip, &QTimer::timeout, [&] {
            for (auto &s : slow)
                if (s->state() == QAbstractSocket::ConnectedState)
                    s->write("x");
        });
        drip.start(300);
        QTest::qWait(1000);
        // Others are answered all the same.
        for (int i = 0; i < 3; ++i) {
            // The searches go through a fresh connection each time and must be answered despite
            // the idle and slow sockets.
            const auto t =
                Terms(SearchUrl(server.Base(), u"alice"_s, FAlice, 2052, 1033, u"银行"_s));
            QVERIFY(t);
            QCOMPARE(t->join(u'\n'), u"银行|bank|n.|finance"_s);
        }
        // The slow heads are cut off although bytes keep coming.
        auto open = [](const std::vector<std::unique_ptr<QTcpSocket>> &list) {
            // Counts the sockets in a list that are still connected.
            return std::count_if(list.begin(), list.end(), [](const auto &s) {
                return s->state() == QAbstractSocket::ConnectedState;
            });
        };
        // count_if returns a signed type, which is long on the Linux targets this file uses
        // through sys/resource.h, hence the 0L. The test waits up to 30 s for every slow socket to
        // be cut.
        QTRY_COMPARE_WITH_TIMEOUT(open(slow), 0L, 30000);
        // Idle connections beyond the cap were closed to make room.
        QVERIFY2(open(idle) <= 192, qPrintable(QString::number(open(idle))));
        QCOMPARE(server.Stop(), 0);
    }

    void postgresRestartWhileServing()
    {
        if (!FPg)
            QSKIP("PostgreSQL only");
        const QString bank = u"银行|bank|n.|finance"_s;
        // This search works before the restart and gives the reference answer.
        QCOMPARE(Search(2052, 1033, u"银行"_s), bank);
        // Every connection of the server is cut; the server reconnects by itself,
        // so the very next requests are answered, on every thread.
        QVERIFY(FPostgres.Restart().isEmpty());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(Search(2052, 1033, u"银行"_s), bank);
        // The login check, which reaches the store, must also work after the restart.
        const THttp c = Get(CheckUrl(FServer.Base(), u"alice"_s, FAlice));
        QCOMPARE(c.Status, 200);
    }

    void refusedLoginsAreSlowedAndLogsHoldNoDigest()
    {
        // Every refused login so far came from this address; the server says
        // it slows the address down and logs refusals by name only.
        const QString log = FServer.Log();
        QVERIFY2(
            log.contains(u"login refused for user \"mallory\" from 127.0.0.1 (no such user)"_s),
            qPrintable(log));
        QVERIFY2(log.contains(u"from 127.0.0.1; its login checks are slowed down"_s),
                 qPrintable(log));
        // This stops the shared server, so this slot must stay last among the slots that use it.
        QCOMPARE(FServer.Stop(), 0);
        const QString all = FServer.Log();
        QVERIFY2(all.contains(u"vornterm: stopped"_s), qPrintable(all));
        // No non-empty digest sent by any test may appear in the full log, in any letter case.
        for (const QString &d : std::as_const(FDigestsSent))
            if (!d.isEmpty())
                QVERIFY2(!all.contains(d, Qt::CaseInsensitive), qPrintable(d));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // --pg is removed before the arguments reach QTest, so QTest never sees it as an option of its
    // own.
    const bool pg = args.removeAll(u"--pg"_s) > 0;
    int status = 0;
    // The digest suite does not depend on the store, so it runs only in the SQLite run.
    if (!pg) {
        TestDigest digest;
        // qExec returns the number of failures, and OR-ing the results makes status non-zero if
        // either suite failed, but it is not a count.
        status |= QTest::qExec(&digest, args);
    }
    TestTermServer server(pg);
    status |= QTest::qExec(&server, args);
    return status;
}

#include "tst_termserver.moc"
