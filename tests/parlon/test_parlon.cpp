// The text-translation engines against a loopback fake: the request each
// engine sends for the language pairs that matter, what it takes from a small
// reply shaped like the service's, WorldLingo's two requests tied by the
// service's cookie, the send-nothing cases; and the parlon program end to end,
// a 20,000-character text included.
#include "FakeService.h"
#include "IEParserEx.h"
#include "Services.h"
#include "WorkerCommand.h"
#include "WorkerRun.h"
#include "uText_bing.h"
#include "uText_google.h"
#include "uText_worldlingo.h"
#include "uText_youdao.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using vx::test::TFakeReply;
using vx::test::TFakeService;

namespace {

// Maps an engine code to a new engine and gives nullptr for any other code; every test
// dereferences the result directly, so rows must name one of these four codes.
std::unique_ptr<TTextLib> NewEngine(const QString &code)
{
    if (code == u"bing"_s)
        return std::make_unique<TTextBing>();
    if (code == u"google"_s)
        return std::make_unique<TTextgoogle>();
    if (code == u"youdao"_s)
        return std::make_unique<TTextyoudao>();
    if (code == u"worldlingo"_s)
        return std::make_unique<TTextworldlingo>();
    return nullptr;
}

// Fixtures live under the source tree named by VORN_SOURCE_DIR, so the test binary can run from
// any build folder as long as that variable is set.
QString fixtureDir()
{
    return qEnvironmentVariable("VORN_SOURCE_DIR") + u"/tests/fixtures/parlon"_s;
}

QByteArray servicesIni(const QString &base)
{
    QByteArray ini = "[services]\n";
    for (const char *code : {"bing", "google", "youdao", "worldlingo"})
        ini += QByteArray("text.") + code + '=' + base.toUtf8() + '/' + code + '\n';
    ini += "[keys]\ntext.bing.appid=testappid\ntext.worldlingo.token=testtoken\n";
    return ini;
}

// Translations, items joined by ";".
QString itemsText(const PTextRecList &items)
{
    QStringList out;
    for (const TTextRec &r : items)
        out << (r.src.isEmpty() ? r.tar : u"SRC!"_s + r.tar);
    return out.join(u';');
}

} // namespace

class TestParlon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void request_data();
    void request();
    void googleArabic();
    void worldlingoTwoRequestsShareTheCookie();
    void extraction_data();
    void extraction();
    void noAddressSendsNothing();

    void workerRun_data();
    void workerRun();
    void longTextRoundTrip();

private:
    struct Outcome
    {
        QString result; // "true", "false" or "raise"
        QString items;
    };
    // Runs one search and reduces it to comparable strings.
    Outcome Run(TTextLib &engine, int sl, int tl, const QString &text);

    // One fake server shared by every test function. It listens for the whole run, and init clears
    // its routes and recorded requests before each function and each data row.
    TFakeService FFake;
    // Holds the services config loaded in initTestCase for the whole test case.
    vx::test::TServicesRig FServices;
};

void TestParlon::initTestCase()
{
    // The fake must be listening before BaseUrl has its port, so the config is built only after
    // Listen succeeds.
    QVERIFY(FFake.Listen());
    QVERIFY(FServices.Use(servicesIni(FFake.BaseUrl())));
}

void TestParlon::init()
{
    // Without this, routes and request counts from one row would leak into the next row's
    // assertions.
    FFake.ClearRoutes();
    FFake.ClearRequests();
}

// Sets the language pair and text, then calls Search. An exception becomes "raise" instead of
// aborting the test. Items are read even after a false or a raise, so rows can check that a failed
// search left no items.
TestParlon::Outcome TestParlon::Run(TTextLib &engine, int sl, int tl, const QString &text)
{
    engine.SrcLanguage = sl;
    engine.TarLanguage = tl;
    engine.SearchText = text;
    Outcome o;
    try {
        o.result = engine.Search() ? u"true"_s : u"false"_s;
    } catch (const std::exception &) {
        o.result = u"raise"_s;
    }
    o.items = itemsText(engine.TextRecList);
    return o;
}

void TestParlon::request_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("sl");
    QTest::addColumn<int>("tl");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target"); // as the service receives it; empty: no request

    // Languages are Windows LCIDs. The target holds the whole query, so parameter order and the
    // UTF-8 percent-encoding of the text, with a space as %20, are checked exactly.
    QTest::newRow("bing zh-en")
        << u"bing"_s << 2052 << 1033 << u"你好 世界"_s
        << u"/bing/v2/Http.svc/Translate?appId=testappid&text=%E4%BD%A0%E5%A5%BD%20%E4%B8%96%E7%95%8C&from=zh-CHS&to=en"_s;
    QTest::newRow("bing pt-ar")
        << u"bing"_s << 2070 << 14337 << u"ola"_s
        << u"/bing/v2/Http.svc/Translate?appId=testappid&text=ola&from=pt&to=ar"_s;
    // An empty target means the engine has no code for one side of the pair, so it must return
    // false before sending anything.
    QTest::newRow("bing zh-TW: no code") << u"bing"_s << 1028 << 2052 << u"a"_s << QString();
    // google keeps region-qualified codes: 1028 becomes zh-TW, 2070 becomes pt-PT, and 2052
    // becomes zh-CN.
    QTest::newRow("google zh-TW to pt-PT")
        << u"google"_s << 1028 << 2070 << u"a b"_s
        << u"/google/?hl=en/translate_a/t?client=t&text=a%20b&hl=en&sl=zh-TW&tl=pt-PT&multires=1&otf=1&ssel=6&tsel=3&sc=1"_s;
    QTest::newRow("google en-zh")
        << u"google"_s << 1033 << 2052 << u"hi"_s
        << u"/google/?hl=en/translate_a/t?client=t&text=hi&hl=en&sl=en&tl=zh-CN&multires=1&otf=1&ssel=6&tsel=3&sc=1"_s;
    // 1037 is missing from google's table; googleArabic checks the same lookup directly.
    QTest::newRow("google unknown LCID") << u"google"_s << 1037 << 2052 << u"a"_s << QString();
    QTest::newRow("youdao zh-en")
        << u"youdao"_s << 2052 << 1033 << u"苹果"_s
        << u"/youdao/translate?i=%E8%8B%B9%E6%9E%9C&type=CN2EN&ue=UTF-8&doctype=json"_s;
    QTest::newRow("youdao en-zh")
        << u"youdao"_s << 1033 << 2052 << u"apple"_s
        << u"/youdao/translate?i=apple&type=EN2CN&ue=UTF-8&doctype=json"_s;
    QTest::newRow("youdao de-zh: no code") << u"youdao"_s << 1031 << 2052 << u"a"_s << QString();
    QTest::newRow("worldlingo zh-TW: no code")
        << u"worldlingo"_s << 1028 << 2052 << u"a"_s << QString();
}

void TestParlon::request()
{
    QFETCH(QString, engine);
    QFETCH(int, sl);
    QFETCH(int, tl);
    QFETCH(QString, text);
    QFETCH(QString, target);
    // Every path answers with an empty page. That makes the engine send its request whatever it
    // would parse, and only the sent request is checked.
    TFakeReply page;
    page.body = "<html><body></body></html>";
    FFake.AddRoute(u"*"_s, page);
    auto e = NewEngine(engine);
    const Outcome o = Run(*e, sl, tl, text);
    const auto requests = FFake.Requests();
    if (target.isEmpty()) {
        QCOMPARE(o.result, u"false"_s);
        QCOMPARE(requests.size(), 0);
        return;
    }
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(requests.at(0).target(), target);
    // LibName must equal the code the engine was built from; the worker output carries it as
    // libname.
    QCOMPARE(e->LibName, engine);
}

void TestParlon::googleArabic()
{
    // Every Arabic locale maps to the one code; its neighbours do not.
    const TTextgoogle google;
    // primary * 1024 + 1 for primaries 1 to 16 covers the Arabic sublanguages. For example, 14 *
    // 1024 + 1 = 14337 is the pt-ar row's target language, while 17 * 1024 + 1 = 17409 must map to
    // nothing.
    for (int primary = 1; primary <= 16; ++primary)
        QCOMPARE(google.LangCode(primary * 1024 + 1), u"ar"_s);
    QCOMPARE(google.LangCode(17 * 1024 + 1), QString());
    QCOMPARE(google.LangCode(1037), QString()); // Hebrew is not in the table
}

void TestParlon::worldlingoTwoRequestsShareTheCookie()
{
    // The first reply sets a session cookie. The second route serves the translation, and the
    // engine must present that cookie when fetching it.
    TFakeReply first;
    first.body = "<html>accepted</html>";
    first.setCookie = "wlsession=s3cr3t; Path=/";
    FFake.AddRoute(u"/worldlingo/testtoken/texttranslate"_s, first);
    TFakeReply second;
    second.file = QDir(fixtureDir()).filePath(u"worldlingo.js"_s);
    second.contentType = "application/x-javascript; charset=utf-8";
    FFake.AddRoute(u"/worldlingo/testtoken/object"_s, second);

    TTextworldlingo e;
    const Outcome o = Run(e, 2052, 1033, u"你好 世界"_s);
    QCOMPARE(o.result, u"true"_s);
    // The item keeps the backslash-escaped quotes from the script reply, so the engine takes the
    // text as it stands without unescaping it.
    QCOMPARE(o.items, u"你好，\\\"世界\\\""_s);

    const auto requests = FFake.Requests();
    QCOMPARE(requests.size(), 2);
    const vx::test::TFakeRequest &post = requests.at(0);
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.target(), u"/worldlingo/testtoken/texttranslate"_s);
    QCOMPARE(post.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // wl_url names a page on the fake's own base, so its encoded form depends on the port. The
    // startsWith check then pins the loopback prefix independently of that port.
    const QString page = FFake.BaseUrl() + u"/worldlingo/zh/microsoft/computer_translation.html"_s;
    QCOMPARE(QString::fromUtf8(post.body),
             u"wl_url="_s + QString::fromLatin1(QUrl::toPercentEncoding(page)) +
                 u"&wl_srcenc=utf-8&wl_text=%E4%BD%A0%E5%A5%BD%20%E4%B8%96%E7%95%8C"
                 "&wl_srclang=ZH_CN&wl_trglang=EN&Submit=%E7%BF%BB%E8%AF%91&wl_glossary=gl1"_s);
    QVERIFY(post.body.startsWith("wl_url=http%3A%2F%2F127.0.0.1%3A"));

    const vx::test::TFakeRequest &get = requests.at(1);
    QCOMPARE(get.method, QByteArray("GET"));
    QCOMPARE(get.target(), u"/worldlingo/testtoken/object"_s);
    // This is the content type the engine sends on its GET, written without the space after ";".
    QCOMPARE(get.header("content-type"), QByteArray("application/x-javascript;charset=utf-8"));
    QVERIFY2(get.header("cookie").contains("wlsession=s3cr3t"), get.header("cookie").constData());
}

void TestParlon::extraction_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("fixture"); // a file, "inline:" + the body, or "hang"
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("items");

    // Each row swaps in one reply for every path, so the outcome depends only on how the engine
    // parses that reply.
    QTest::newRow("bing: the page's text, trimmed")
        << u"bing"_s << u"bing.xml"_s << u"true"_s << u"你好，世界。"_s;
    QTest::newRow("bing error page is the answer")
        << u"bing"_s << u"inline:<html><body><h1>Bad appId</h1></body></html>"_s << u"true"_s
        << u"Bad appId"_s;
    QTest::newRow("bing never answers: empty translation")
        << u"bing"_s << u"hang"_s << u"true"_s << QString();
    QTest::newRow("google: result_box untrimmed")
        << u"google"_s << u"google.html"_s << u"true"_s << u"  Hello\r\nworld  "_s;
    QTest::newRow("google without result_box")
        << u"google"_s << u"inline:<div id=\"other\">x</div>"_s << u"false"_s << QString();
    QTest::newRow("youdao: one item per part")
        << u"youdao"_s << u"youdao.json"_s << u"true"_s << u"one;two;three"_s;
    QTest::newRow("youdao not JSON")
        << u"youdao"_s << u"inline:<html>busy</html>"_s << u"false"_s << QString();
    QTest::newRow("youdao without translateResult")
        << u"youdao"_s << u"inline:{\"errorCode\":50}"_s << u"false"_s << QString();
    QTest::newRow("worldlingo: between the markers, trimmed")
        << u"worldlingo"_s << u"worldlingo.js"_s << u"true"_s << u"你好，\\\"世界\\\""_s;
    // The inline body has 21 digits, then "Z", then "ab ". Reading from index 22 skips the "Z" and
    // starts at "a", and trimming "ab " before the closing marker leaves "ab".
    QTest::newRow("worldlingo no opening marker: from the 23rd character")
        << u"worldlingo"_s << u"inline:012345678901234567890Zab <\\/textarea>\");"_s << u"true"_s
        << u"ab"_s;
    // Here the body ends in a plain </textarea> instead of the escaped closing text of the
    // fixture. The search still returns true, but with an empty item.
    QTest::newRow("worldlingo no closing marker: empty")
        << u"worldlingo"_s << u"inline:x readonly=\\\"readonly\\\" >text</textarea>"_s << u"true"_s
        << QString();
}

void TestParlon::extraction()
{
    QFETCH(QString, engine);
    QFETCH(QString, fixture);
    QFETCH(QString, result);
    QFETCH(QString, items);
    TFakeReply reply;
    if (fixture == u"hang"_s) {
        reply.hang = true;
    } else if (fixture.startsWith(u"inline:"_s)) {
        // mid(7) drops the seven characters of "inline:".
        reply.body = fixture.mid(7).toUtf8();
        reply.contentType = "text/html; charset=utf-8";
    } else {
        reply.file = QDir(fixtureDir()).filePath(fixture);
        reply.contentType = "text/html; charset=utf-8";
    }
    FFake.AddRoute(u"*"_s, reply);
    auto e = NewEngine(engine);
    // Bounds how long the hang rows wait before the engine gives up.
    e->FIE->TimeOut = 300;
    // Every row uses en to zh, which all four engines support, so only the reply decides the
    // result.
    const Outcome o = Run(*e, 1033, 2052, u"apple"_s);
    QCOMPARE(o.result, result);
    QCOMPARE(o.items, items);
}

void TestParlon::noAddressSendsNothing()
{
    // A rig whose config has an empty [services] section, used only for this test. With no
    // address, each engine must return false, and the fake must record no request at all.
    vx::test::TServicesRig none;
    QVERIFY(none.Use("[services]\n"));
    for (const QString &code : {u"bing"_s, u"google"_s, u"youdao"_s, u"worldlingo"_s}) {
        auto e = NewEngine(code);
        QCOMPARE(Run(*e, 1033, 2052, u"apple"_s).result, u"false"_s);
    }
    QCOMPARE(FFake.Requests().size(), 0);
}

// ---- The program end to end ------------------------------------------------

void TestParlon::workerRun_data()
{
    QTest::addColumn<QString>("ln");
    QTest::addColumn<QString>("fixture"); // "hang", "huge", or a file
    QTest::addColumn<QString>("result");  // empty: nothing is sent
    QTest::addColumn<int>("requests");

    // The expected string is the worker's whole output record; all three parts of the reply appear
    // in its list.
    QTest::newRow("youdao: every part travels, the page shows the last")
        << u"youdao"_s << u"youdao.json"_s
        << u"{successed:\"true\",datatype:\"text\",libname:\"youdao\",list:[{src:\"\",tar:\"one\"},"
           "{src:\"\",tar:\"two\"},{src:\"\",tar:\"three\"}]}"_s
        << 1;
    // A hung google reply leaves the worker printing nothing. A hung worldlingo still prints one
    // empty item, after both its POST and its GET were sent.
    QTest::newRow("google never answers: nothing") << u"google"_s << u"hang"_s << QString() << 1;
    QTest::newRow("worldlingo never answers: empty translation")
        << u"worldlingo"_s << u"hang"_s
        << u"{successed:\"true\",datatype:\"text\",libname:\"worldlingo\",list:[{src:\"\",tar:"
           "\"\"}]}"_s
        << 2;
    // The body is an unterminated JSON of 5 * 1024 * 1024 = 5,242,880 letters. The worker must
    // still finish normally with code 0 and print nothing.
    QTest::newRow("youdao 4 MB reply: ends, nothing") << u"youdao"_s << u"huge"_s << QString() << 1;
}

void TestParlon::workerRun()
{
    QFETCH(QString, ln);
    QFETCH(QString, fixture);
    QFETCH(QString, result);
    QFETCH(int, requests);
    TFakeReply reply;
    if (fixture == u"hang"_s) {
        reply.hang = true;
    } else if (fixture == u"huge"_s) {
        reply.body = "{\"translateResult\":[{\"tgt\":\"" + QByteArray(5 * 1024 * 1024, 'a');
    } else {
        reply.file = QDir(fixtureDir()).filePath(fixture);
        reply.contentType = "application/json; charset=utf-8";
    }
    FFake.AddRoute(u"*"_s, reply);
    vx::test::TWorkerRun run;
    // Make prepares the program under test with the same services config. Run sends one engine
    // command and returns the lines the program printed.
    QVERIFY(run.Make(u"parlon"_s, servicesIni(FFake.BaseUrl())));
    const QStringList received = run.Run(vx::BuildEngineCommand(ln, u"apple"_s, 1033, 2052));
    // Every row, including the hang and oversized ones, must end in a normal exit with code 0.
    QVERIFY(run.Finished());
    QCOMPARE(run.ExitStatus(), QProcess::NormalExit);
    QCOMPARE(run.ExitCode(), 0);
    if (result.isEmpty())
        QCOMPARE(received, QStringList());
    else
        QCOMPARE(received, QStringList{result});
    QCOMPARE(FFake.Requests().size(), requests);
}

void TestParlon::longTextRoundTrip()
{
    // 20,000 characters out (with commas, backslashes and line breaks, which
    // the command escapes or carries) and
    // 20,000 back, each way in one piece.
    QString text;
    // Repeating the paragraph and then truncating gives exactly 20,000 UTF-16 units. Each piece
    // contains a comma, a backslash and a line break, which the command must carry through intact.
    while (text.size() < 20000)
        text += u"第一段：苹果, 梨\\香蕉。Apples, pears and bananas.\n"_s;
    text.truncate(20000);
    QString translation;
    while (translation.size() < 20000)
        translation += u"First paragraph: apples, pears and bananas. 苹果。"_s;
    // Cutting to 19,999 and appending "。" makes the last character non-blank, so bing's trimming
    // cannot change the translation compared below.
    translation.truncate(19999);
    translation += u'。'; // this engine trims; the text ends in no space

    TFakeReply reply;
    // The body is escaped as XML text, so the engine must unescape it to get back the exact
    // translation.
    reply.body = "<string>" + translation.toHtmlEscaped().toUtf8() + "</string>";
    reply.contentType = "text/xml; charset=utf-8";
    FFake.AddRoute(u"*"_s, reply);
    vx::test::TWorkerRun run;
    QVERIFY(run.Make(u"parlon"_s, servicesIni(FFake.BaseUrl())));
    const QStringList received = run.Run(vx::BuildEngineCommand(u"bing"_s, text, 2052, 1033));
    QVERIFY(run.Finished());

    // The service got the whole text in one request.
    const auto requests = FFake.Requests();
    QCOMPARE(requests.size(), 1);
    // Fully decoding the query lets the comparison cover every line break and backslash exactly as
    // it was sent.
    const QUrlQuery query(requests.at(0).query);
    QCOMPARE(query.queryItemValue(u"text"_s, QUrl::FullyDecoded), text);

    QCOMPARE(received.size(), 1);
    // ParseWorkerResult yields nothing for an unreadable record, hence the QVERIFY before
    // dereferencing.
    const std::optional<vx::TWorkerResult> result = vx::ParseWorkerResult(received.at(0));
    QVERIFY(result);
    QCOMPARE(result->list.size(), 1);
    QCOMPARE(result->list.at(0).tar, translation);
}

QTEST_GUILESS_MAIN(TestParlon)
#include "test_parlon.moc"
