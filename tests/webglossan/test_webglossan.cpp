// The term-server worker against a loopback fake: the addresses of its two
// requests, how the replies become terms or a check answer, and the program
// end to end (command line in, result out over the local channel).
#include "FakeService.h"
#include "LocalChannel.h"
#include "WorkerCommand.h"
#include "uDict_web.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using vx::test::TFakeReply;
using vx::test::TFakeService;

namespace {

// Every route in this file answers with a reply built here, so the engine always sees a JSON
// content type with a UTF-8 charset; only the body differs from row to row.
TFakeReply JsonReply(const QByteArray &body)
{
    TFakeReply r;
    r.contentType = "application/json; charset=utf-8";
    r.body = body;
    return r;
}

// "s|t|c|h" per term, terms joined by ";".
QString TermsText(const QList<TWebdictRec> &terms)
{
    // A missing member shows as an empty field, so a term without "h" ends in "|". An empty list
    // gives an empty string, which QCOMPARE treats as equal to the QString() in the data rows.
    QStringList out;
    for (const TWebdictRec &r : terms)
        out << r.src + u'|' + r.tar + u'|' + r.Cixing + u'|' + r.HangYe;
    return out.join(u';');
}

} // namespace

// Runs the term-server engine and the worker program against one fake service that is shared by
// all test functions and stays listening for the whole run.
class TestWebglossan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void searchReply_data();
    void searchReply();
    void searchAddress_data();
    void searchAddress();
    void unreachableServer();

    void programRun_data();
    void programRun();

private:
    TFakeService FFake;
};

void TestWebglossan::initTestCase()
{
    // The fake listens only once, so its base address stays the same for every test and every data
    // row.
    QVERIFY(FFake.Listen());
}

void TestWebglossan::init()
{
    // Runs before each test function and each data row. Without it, routes and recorded requests
    // from earlier rows would remain, and the Requests().size() == 1 checks would fail.
    FFake.ClearRoutes();
    FFake.ClearRequests();
}

void TestWebglossan::searchReply_data()
{
    // Columns: the raw reply body, what Search() must return, and the expected TermsText of the
    // parsed list.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("terms");

    // Member names are unquoted, in JavaScript style. The first row shows the engine still reads
    // them. The second term has no "h", so its trade comes out empty.
    const QByteArray root =
        R"(root:[{s:"ice",t:"冰",c:"n.",h:"FOOD"},{s:"ice cream",t:"冰淇淋",c:"n."}])";
    QTest::newRow("total as number")
        << "{totalProperty:3," + root + "}" << true << u"ice|冰|n.|FOOD;ice cream|冰淇淋|n.|"_s;
    QTest::newRow("total as text, quoted names")
        << R"({"totalProperty":"3","root":[{"s":"a","t":"b","c":"","h":"IT"}]})"_ba << true
        << u"a|b||IT"_s;
    // Terms count only when totalProperty is a positive number or numeric text. A total of 0, a
    // missing total or a non-numeric total gives false even when terms are present. A total with
    // no root still gives true, with an empty list.
    QTest::newRow("total 0 with terms: nothing")
        << "{totalProperty:0," + root + "}" << false << QString();
    QTest::newRow("total missing: nothing") << "{" + root + "}" << false << QString();
    QTest::newRow("total not a number: nothing")
        << "{totalProperty:\"many\"," + root + "}" << false << QString();
    QTest::newRow("reply not JSON") << "<html>Login refused</html>"_ba << false << QString();
    QTest::newRow("total without root: empty list") << "{totalProperty:1}"_ba << true << QString();
}

void TestWebglossan::searchReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, found);
    QFETCH(QString, terms);
    // The "*" route answers whatever path and query the engine builds.
    FFake.AddRoute(u"*"_s, JsonReply(reply));
    TDictweb engine;
    engine.ServerURL = FFake.BaseUrl() + u"/term.php"_s;
    engine.Loginname = u"li"_s;
    engine.Password = u"0123456789abcdef0123456789abcdef"_s;
    engine.SrcLanguage = 1033;
    engine.TarLanguage = 2052;
    engine.Searchdict = u"ice"_s;
    QCOMPARE(engine.Search(), found);
    QCOMPARE(TermsText(engine.WebdictRecList), terms);
    // JsonData is checked only when terms were found. Its prefix is the same dict envelope that
    // the worker sends in programRun.
    if (found)
        QVERIFY(engine.JsonData().startsWith(
            u"{successed:\"true\",datatype:\"dict\",libname:\"Term\",list:["_s));
}

void TestWebglossan::searchAddress_data()
{
    QTest::addColumn<QString>("path"); // appended to the fake's base address
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("target"); // as the server receives it

    // The password goes out as lp unchanged, and the space in the query arrives as %20, not "+".
    QTest::newRow("plain") << u"/term.php"_s << u"li"_s << u"ice cream"_s
                           << u"/term.php?ln=li&lp=d1&do=sys_shuyu_search&sl=1033&tl=2052"
                              "&q=ice%20cream"_s;
    // The engine does not look at an existing query. It adds its items after a further "?", and
    // the server receives both question marks.
    QTest::newRow("address already holding ?")
        << u"/t.php?db=x"_s << u"li"_s << u"冰"_s
        << u"/t.php?db=x?ln=li&lp=d1&do=sys_shuyu_search&sl=1033&tl=2052&q=%E5%86%B0"_s;
    // Characters that would end or split the q item reach the server encoded.
    QTest::newRow("query item separators")
        << u"/term.php"_s << u"li"_s << u"R&D a=b c++ #1"_s
        << u"/term.php?ln=li&lp=d1&do=sys_shuyu_search&sl=1033&tl=2052"
           "&q=R%26D%20a%3Db%20c%2B%2B%20%231"_s;
    // So do they in the login name: raw, "&do=" in a name added an item.
    QTest::newRow("login name with item separators")
        << u"/term.php"_s << u"li&do=x+1 #李"_s << u"ice"_s
        << u"/term.php?ln=li%26do%3Dx%2B1%20%23%E6%9D%8E&lp=d1&do=sys_shuyu_search&sl=1033"
           "&tl=2052&q=ice"_s;
}

void TestWebglossan::searchAddress()
{
    QFETCH(QString, path);
    QFETCH(QString, login);
    QFETCH(QString, query);
    QFETCH(QString, target);
    // A total of 0 makes Search() return false, so these rows check only the address that was
    // requested.
    FFake.AddRoute(u"*"_s, JsonReply("{totalProperty:0}"));
    TDictweb engine;
    engine.ServerURL = FFake.BaseUrl() + path;
    engine.Loginname = login;
    engine.Password = u"d1"_s;
    engine.SrcLanguage = 1033;
    engine.TarLanguage = 2052;
    engine.Searchdict = query;
    QVERIFY(!engine.Search());
    // Each search sends exactly one request; the items are compared with the full target string
    // below.
    QCOMPARE(FFake.Requests().size(), 1);
    QCOMPARE(FFake.Requests().at(0).target(), target);
}

void TestWebglossan::unreachableServer()
{
    // A closed port: the search finds nothing and raises nothing.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    TDictweb engine;
    // Login name, password and languages keep their default values; only the address and the query
    // are set.
    engine.ServerURL = u"http://127.0.0.1:"_s + QString::number(port) + u"/t"_s;
    engine.Searchdict = u"ice"_s;
    // A refused connection must show up as a false return with an empty list.
    QVERIFY(!engine.Search());
    QVERIFY(engine.WebdictRecList.isEmpty());
}

// ---- The program end to end ------------------------------------------------

void TestWebglossan::programRun_data()
{
    // Columns: the command line to pass, the fake's reply, the request target the fake must
    // record, and the text expected over the local channel.
    QTest::addColumn<QString>("command"); // %1: the fake's base address
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("target"); // as the server receives it
    QTest::addColumn<QString>("result"); // empty: nothing is sent

    // Passed as the password. The rows show it reaching the server in lower case as lp.
    const QString digest = u"5F4DCC3B5AA765D61D8327DEB882CF99"_s;
    // The command's path "Term.PHP" and login "Li Ming" reach the server as "/term.php" and
    // "li%20ming". The query's space arrives as %20.
    QTest::newRow("search: spaces travel as <kOnGe>, settings lower-cased")
        << vx::BuildWebDictSearchCommand(u"%1/Term.PHP"_s, u"Li Ming"_s, digest, 1033, 2052,
                                         u"ice cream"_s)
        << R"({totalProperty:"1",root:[{s:"ice cream",t:"冰淇淋",c:"n."}]})"_ba
        << u"/term.php?ln=li%20ming&lp=5f4dcc3b5aa765d61d8327deb882cf99&do=sys_shuyu_search"
           "&sl=1033&tl=2052&q=ice%20cream"_s
        << u"{successed:\"true\",datatype:\"dict\",libname:\"Term\",list:[{src:\"ice cream\","
           "tar:\"冰淇淋\",cx:\"n.\",hy:\"\"}]}"_s;
    // A total of 0 means the worker sends nothing back, so the expected result is empty.
    QTest::newRow("search: no terms, nothing sent")
        << vx::BuildWebDictSearchCommand(u"%1/t"_s, u"li"_s, digest, 2052, 1033, u"冰"_s)
        << "{totalProperty:0,root:[]}"_ba
        << u"/t?ln=li&lp=5f4dcc3b5aa765d61d8327deb882cf99&do=sys_shuyu_search&sl=2052&tl=1033"
           "&q=%E5%86%B0"_s
        << QString();
    // The check rows map state to "True" or "False". The msg text from the server is kept, and a
    // default message is used when msg is absent.
    QTest::newRow("check: true without msg")
        << vx::BuildWebDictCheckCommand(u"%1/t"_s, u"li"_s, digest) << "{state:true}"_ba
        << u"/t?ln=li&lp=5f4dcc3b5aa765d61d8327deb882cf99&do=sys_check_connectserver"_s
        << u"{successed:\"true\",datatype:\"check\",libname:\"a\",state:\"True\","
           "msg:\"连接成功!\"}"_s;
    QTest::newRow("check: false with msg")
        << vx::BuildWebDictCheckCommand(u"%1/t"_s, u"li"_s, digest)
        << R"({state:false,msg:"密码错误"})"_ba
        << u"/t?ln=li&lp=5f4dcc3b5aa765d61d8327deb882cf99&do=sys_check_connectserver"_s
        << u"{successed:\"true\",datatype:\"check\",libname:\"a\",state:\"False\","
           "msg:\"密码错误\"}"_s;
    QTest::newRow("check: false without msg")
        << vx::BuildWebDictCheckCommand(u"%1/t"_s, u"li"_s, digest) << "{state:0}"_ba
        << u"/t?ln=li&lp=5f4dcc3b5aa765d61d8327deb882cf99&do=sys_check_connectserver"_s
        << u"{successed:\"true\",datatype:\"check\",libname:\"a\",state:\"False\","
           "msg:\"连接失败!\"}"_s;
    // A non-empty string state counts as true here, even when the text reads "false".
    QTest::newRow("check: state as the text false counts as true")
        << vx::BuildWebDictCheckCommand(u"%1/t"_s, u"li"_s, digest) << R"({state:"false"})"_ba
        << u"/t?ln=li&lp=5f4dcc3b5aa765d61d8327deb882cf99&do=sys_check_connectserver"_s
        << u"{successed:\"true\",datatype:\"check\",libname:\"a\",state:\"True\","
           "msg:\"连接成功!\"}"_s;
    QTest::newRow("check: reply not JSON")
        << vx::BuildWebDictCheckCommand(u"%1/t"_s, u"li"_s, digest) << "Not Found"_ba
        << u"/t?ln=li&lp=5f4dcc3b5aa765d61d8327deb882cf99&do=sys_check_connectserver"_s
        << u"{successed:\"true\",datatype:\"check\",libname:\"a\",state:\"False\","
           "msg:\"连接失败!\"}"_s;
    // When the check flag is not spelled "True", the worker runs a search instead. Languages and
    // query are absent from the command, so the server gets sl=0, tl=0 and an empty q.
    QTest::newRow("check only when checkconnect is exactly True")
        << QString(vx::BuildWebDictCheckCommand(u"%1/t"_s, u"li"_s, digest))
               .replace(u"True"_s, u"true"_s)
        << "{totalProperty:0}"_ba
        << u"/t?ln=li&lp=5f4dcc3b5aa765d61d8327deb882cf99&do=sys_shuyu_search&sl=0&tl=0&q="_s
        << QString();
}

void TestWebglossan::programRun()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, target);
    QFETCH(QString, result);
    FFake.AddRoute(u"*"_s, JsonReply(reply));

    QTemporaryDir runtimeDir;
    QVERIFY(runtimeDir.isValid());
    // The channel server creates its socket under XDG_RUNTIME_DIR. It is set before Listen, and
    // the same folder is passed to the worker so that both ends find the same socket.
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    vx::TChannelServer server;
    QStringList received;
    // Each received text is recorded; the first handler argument is ignored.
    server.SetHandler([&](std::uint32_t, const QString &text) { received << text; });
    QVERIFY(server.Listen());

    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir.path());
    worker.setProcessEnvironment(env);
    // The worker is found through VORN_BUILD_DIR. %1 in the command becomes the fake's base
    // address before the command is wrapped as one argument.
    worker.start(qEnvironmentVariable("VORN_BUILD_DIR") + u"/workers/webglossan/webglossan"_s,
                 {vx::CommandArgument(command.arg(FFake.BaseUrl()))});
    QVERIFY(worker.waitForStarted());
    // The fake runs in this process, so it can answer only while events are processed.
    // QTRY_VERIFY_WITH_TIMEOUT keeps the event loop turning while it waits for the worker to exit.
    QTRY_VERIFY_WITH_TIMEOUT(worker.state() == QProcess::NotRunning, 20000);
    QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
    QCOMPARE(worker.exitCode(), 0);
    // Delivers channel data that arrived just before the worker exited, so that "received" is
    // complete before the comparison.
    QCoreApplication::processEvents();
    // Removed so that other tests do not inherit a runtime folder that is deleted at the end of
    // this row.
    qunsetenv("XDG_RUNTIME_DIR");

    QCOMPARE(FFake.Requests().size(), 1);
    QCOMPARE(FFake.Requests().at(0).target(), target);
    // An empty result column means no message may arrive at all.
    if (result.isEmpty())
        QCOMPARE(received, QStringList());
    else
        QCOMPARE(received, QStringList{result});
}

// Uses a QCoreApplication; this test needs no display.
QTEST_GUILESS_MAIN(TestWebglossan)
#include "test_webglossan.moc"
