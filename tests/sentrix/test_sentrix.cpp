// The example-sentence engines against a loopback fake: the request each
// engine sends (method, address, form body, headers) for the pairs that
// matter, what it extracts from a small reply shaped like the service's, when
// it sends an empty list, nothing, or drops the lookup; and the sentrix
// program end to end with a listener on the local channel.
#include "FakeService.h"
#include "IEParserEx.h"
#include "JsonDialect.h"
#include "Services.h"
#include "WorkerCommand.h"
#include "WorkerRun.h"
#include "uExam_engkoo.h"
#include "uExam_iciba.h"
#include "uExam_jukuu.h"
#include "uExam_qq.h"
#include "uExam_youdao.h"

#include <QDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using vx::test::TFakeReply;
using vx::test::TFakeService;

namespace {

// Maps an engine code to a new engine. An unknown code gives nullptr, which callers here
// dereference without a check, so every data row must use one of these five codes.
std::unique_ptr<TExamLib> NewEngine(const QString &code)
{
    if (code == u"youdao"_s)
        return std::make_unique<TExamyoudao>();
    if (code == u"qq"_s)
        return std::make_unique<TExamQQ>();
    if (code == u"iciba"_s)
        return std::make_unique<TExamiciba>();
    if (code == u"engkoo"_s)
        return std::make_unique<TExamengkoo>();
    if (code == u"jukuu"_s)
        return std::make_unique<TExamjukuu>();
    return nullptr;
}

QString fixtureDir()
{
    // When VORN_SOURCE_DIR is unset, qEnvironmentVariable gives an empty string and the path
    // becomes "/tests/fixtures/sentrix", so rows that read fixture files need the variable set.
    return qEnvironmentVariable("VORN_SOURCE_DIR") + u"/tests/fixtures/sentrix"_s;
}

// services.ini with every example service on the fake, each under its own prefix.
QByteArray servicesIni(const QString &base)
{
    QByteArray ini = "[services]\n";
    // Each key exam.<code> points at base/<code>, so every request target starts with "/<code>/",
    // which is the prefix the expected targets in request_data carry.
    for (const char *code : {"youdao", "qq", "iciba", "engkoo", "jukuu"})
        ini += QByteArray("exam.") + code + '=' + base.toUtf8() + '/' + code + '\n';
    // Only youdao gets a key, and it shows up in its query string as id=testid.
    ini += "[keys]\nexam.youdao.id=testid\n";
    return ini;
}

// "src|tar" per item, items joined by ";".
QString itemsText(const PExamRecList &items)
{
    QStringList out;
    // Items keep the engine's list order. An empty list gives an empty string, which the rows
    // write as QString().
    for (const TExamRec &r : items)
        out << r.src + u'|' + r.tar;
    return out.join(u';');
}

QByteArray contentTypeFor(const QString &fixture)
{
    // "_gbk.json" is tested first because such names also end in ".json". Files ending in .xml get
    // no charset, so youdao_gbk.xml must declare its encoding itself.
    if (fixture.contains(u"_gbk.json"_s))
        return "application/json; charset=GBK";
    if (fixture.endsWith(u".json"_s))
        return "application/json; charset=utf-8";
    if (fixture.endsWith(u".xml"_s))
        return "text/xml";
    return "text/html; charset=utf-8";
}

} // namespace

// Each test builds one engine, gives the shared fake a reply, and checks either the request the
// fake recorded or the items the engine extracted.
class TestSentrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void request_data();
    void request();
    void extraction_data();
    void extraction();
    void noAddressSendsNothing();
    void repairJson_data();
    void repairJson();
    void engkooMarkers_data();
    void engkooMarkers();

    void workerRun_data();
    void workerRun();

private:
    // result is "raise" when Search threw a std::exception. items is itemsText of the engine's
    // list, read whatever Search returned.
    struct Outcome
    {
        QString result; // "true", "false" or "raise"
        QString items;
    };
    Outcome Run(TExamLib &engine, int sl, int tl, const QString &query);

    // One listener serves the whole run. init clears its routes and recorded requests before every
    // test row, so request counts belong to a single row.
    TFakeService FFake;
    // Set up once in initTestCase with servicesIni, so every engine is configured to address the
    // fake.
    vx::test::TServicesRig FServices;
};

void TestSentrix::initTestCase()
{
    // Listen must succeed before BaseUrl is read, because the ini embeds that address.
    QVERIFY(FFake.Listen());
    QVERIFY(FServices.Use(servicesIni(FFake.BaseUrl())));
}

void TestSentrix::init()
{
    FFake.ClearRoutes();
    FFake.ClearRequests();
}

// Sets the pair and query the engine reads, then calls Search. Only std::exception is caught; any
// other throw ends the test.
TestSentrix::Outcome TestSentrix::Run(TExamLib &engine, int sl, int tl, const QString &query)
{
    engine.SrcLanguage = sl;
    engine.TarLanguage = tl;
    engine.SearchExam = query;
    Outcome o;
    try {
        o.result = engine.Search() ? u"true"_s : u"false"_s;
    } catch (const std::exception &) {
        o.result = u"raise"_s;
    }
    // Items are collected even after false or a throw, so failing rows can check that the list
    // stayed empty.
    o.items = itemsText(engine.ExamRecList);
    return o;
}

void TestSentrix::request_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("sl");
    QTest::addColumn<int>("tl");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target"); // as the service receives it; empty: no request
    QTest::addColumn<QString>("body");

    // %1 takes the encoded query and %2 the le code. The multi-argument arg substitutes in one
    // pass, so an inserted "%E8%8B%B9..." is not scanned again for markers.
    const QString youdao =
        u"/youdao/search?client=deskdict&keyfrom=deskdict.main&q=lj:%1&xmlDetail=true&doctype=xml"
        "&xmlVersion=5.1&dogVersion=1.0&id=testid&vendor=youdao.fanyiindex"
        "&in=YoudaoDict_youdao.fanyiindex_1_&appVer=3.1.17.9555&le=%2&xslVer=3.0&LTH=78"_s;
    QTest::newRow("youdao en-zh") << u"youdao"_s << 1033 << 2052 << u"apple"_s << u"POST"_s
                                  << youdao.arg(u"apple"_s, u"eng"_s) << QString();
    // le follows the non-Chinese side of the pair: here fr comes from the source, and in the next
    // row ko comes from the target.
    QTest::newRow("youdao fr-zh: le from the source")
        << u"youdao"_s << 1036 << 2052 << u"pomme"_s << u"POST"_s << youdao.arg(u"pomme"_s, u"fr"_s)
        << QString();
    QTest::newRow("youdao zh-ko: le from the target")
        << u"youdao"_s << 2052 << 1042 << u"苹果"_s << u"POST"_s
        << youdao.arg(u"%E8%8B%B9%E6%9E%9C"_s, u"ko"_s) << QString();
    QTest::newRow("youdao ja-zh") << u"youdao"_s << 1041 << 2052 << u"ice cream"_s << u"POST"_s
                                  << youdao.arg(u"ice%20cream"_s, u"jap"_s) << QString();
    // A pair with no youdao code must return false and send nothing, which request checks whenever
    // target is empty.
    QTest::newRow("youdao de-zh: no code")
        << u"youdao"_s << 1031 << 2052 << u"Apfel"_s << QString() << QString() << QString();

    // The expected target keeps "R&D" exactly as typed, unencoded, unlike the other engines'
    // queries.
    QTest::newRow("qq en-zh") << u"qq"_s << 1033 << 2052 << u"R&D"_s << u"GET"_s
                              << u"/qq/dict?q=lj:R&D&f=web"_s << QString();
    QTest::newRow("qq ja-zh: no code")
        << u"qq"_s << 1041 << 2052 << u"a"_s << QString() << QString() << QString();

    QTest::newRow("iciba en-zh") << u"iciba"_s << 1033 << 2052 << u"ice cream"_s << u"GET"_s
                                 << u"/iciba/v5client/djsearchV5.php/s/ice%20cream/num/10"_s
                                 << QString();
    QTest::newRow("iciba ja-zh: no code")
        << u"iciba"_s << 1041 << 2052 << u"a"_s << QString() << QString() << QString();

    // The form body encodes the already percent-encoded query once more. 你 is %E4%BD%A0 in UTF-8,
    // each % then becomes %25, giving q=%25E4%25BD%25A0.
    QTest::newRow("engkoo Chinese query encoded twice")
        << u"engkoo"_s << 2052 << 1033 << u"你"_s << u"POST"_s << u"/engkoo/io.aspx"_s
        << u"q=%25E4%25BD%25A0&t=dict&ut=default"_s;
    QTest::newRow("engkoo plain query unchanged")
        << u"engkoo"_s << 1033 << 2052 << u"apple"_s << u"POST"_s << u"/engkoo/io.aspx"_s
        << u"q=apple&t=dict&ut=default"_s;
    // Traced: "ice cream" becomes ice%20cream, then ice%2520cream in the body.
    QTest::newRow("engkoo space") << u"engkoo"_s << 1033 << 2052 << u"ice cream"_s << u"POST"_s
                                  << u"/engkoo/io.aspx"_s << u"q=ice%2520cream&t=dict&ut=default"_s;
    QTest::newRow("engkoo fr-zh: no code")
        << u"engkoo"_s << 1036 << 2052 << u"a"_s << QString() << QString() << QString();

    QTest::newRow("jukuu en-zh") << u"jukuu"_s << 1033 << 2052 << u"apple"_s << u"GET"_s
                                 << u"/jukuu/search.php?q=apple"_s << QString();
    QTest::newRow("jukuu ja-en") << u"jukuu"_s << 1041 << 1033 << u"a"_s << u"GET"_s
                                 << u"/jukuu/jsearch.php?q=a"_s << QString();
    QTest::newRow("jukuu zh-ja") << u"jukuu"_s << 2052 << 1041 << u"苹"_s << u"GET"_s
                                 << u"/jukuu/jsearch.php?q=%E8%8B%B9"_s << QString();
    // Jukuu's target depends on the pair: search.php for en-zh, jsearch.php when Japanese is on
    // either side, and the root page for this en-en pair.
    QTest::newRow("jukuu en-en: sum not listed, root page")
        << u"jukuu"_s << 1033 << 1033 << u"a"_s << u"GET"_s << u"/jukuu/?q=a"_s << QString();
    QTest::newRow("jukuu ko-zh: no code")
        << u"jukuu"_s << 1042 << 2052 << u"a"_s << QString() << QString() << QString();
    // A zero language code also makes the engine decline without a request.
    QTest::newRow("language 0") << u"jukuu"_s << 0 << 2052 << u"a"_s << QString() << QString()
                                << QString();
}

void TestSentrix::request()
{
    QFETCH(QString, engine);
    QFETCH(int, sl);
    QFETCH(int, tl);
    QFETCH(QString, query);
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QString, body);
    // The same empty page answers here, because this test checks only what the engine sends, not
    // what it extracts.
    TFakeReply page;
    page.body = "<html><body></body></html>";
    FFake.AddRoute(u"*"_s, page);
    auto e = NewEngine(engine);
    const Outcome o = Run(*e, sl, tl, query);
    const auto requests = FFake.Requests();
    // An empty target means the engine must decline: false and no traffic at all.
    if (target.isEmpty()) {
        QCOMPARE(o.result, u"false"_s);
        QCOMPARE(requests.size(), 0);
        return;
    }
    // Exactly one request per search, so a retry or a second fetch would fail the row.
    QCOMPARE(requests.size(), 1);
    const vx::test::TFakeRequest &r = requests.at(0);
    QCOMPARE(QString::fromLatin1(r.method), method);
    QCOMPARE(r.target(), target);
    QCOMPARE(QString::fromUtf8(r.body), body);
    // Only engkoo posts a form. The comparison is exact, so a charset parameter on the header
    // would not match.
    if (engine == u"engkoo"_s)
        QCOMPARE(r.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // LibName must equal the code the engine was built from.
    QCOMPARE(e->LibName, engine);
}

void TestSentrix::extraction_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("fixture"); // a file, or "inline:" + the body
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("items");

    // Three pairs are expected out of the fixture. Markup is turned into text, so "&" arrives
    // decoded, and sentences with empty or missing translations leave no item.
    QTest::newRow("youdao: markup to text, empty and missing translations skipped")
        << u"youdao"_s << u"youdao.xml"_s << u"true"_s
        << u"An apple a day keeps the doctor away.|一天一苹果，医生远离我。;"
           "The apple & the pear.|苹果和梨。;Translation first.|先有译文。"_s;
    QTest::newRow("youdao reply declared GBK in the XML")
        << u"youdao"_s << u"youdao_gbk.xml"_s << u"true"_s << u"Apple pie.|苹果派，喆。"_s;
    // An empty document element gives false, while a document with no example section (two rows
    // down) gives true with an empty list.
    QTest::newRow("youdao document element without children")
        << u"youdao"_s << u"inline:<yodaodict/>"_s << u"false"_s << QString();
    QTest::newRow("youdao broken XML")
        << u"youdao"_s << u"inline:<yodaodict><example-sentences><sentence-pair>"_s << u"false"_s
        << QString();
    QTest::newRow("youdao no example section: empty list")
        << u"youdao"_s << u"inline:<yodaodict><phrases/></yodaodict>"_s << u"true"_s << QString();

    QTest::newRow("qq") << u"qq"_s << u"qq.json"_s << u"true"_s
                        << u"I ate an apple.|我吃了一个苹果。;Apples are red.|苹果是红的。"_s;
    QTest::newRow("qq bare quotes repaired")
        << u"qq"_s << u"qq_quotes.json"_s << u"true"_s
        << u"He said \"apple\" twice.|他说了两遍\"苹果\"。;Plain.|平常。"_s;
    // With lang "ch" the fields map the same way: cs still goes to src and es to tar.
    QTest::newRow("qq lang ch read the same way")
        << u"qq"_s
        << u"inline:{\"netsen\":[{\"cs\":\"苹果\",\"es\":\"apple\"}], \"lang\": \"ch\"}"_s
        << u"true"_s << u"苹果|apple"_s;
    QTest::newRow("qq without netsen: empty list")
        << u"qq"_s << u"inline:{\"lang\": \"eng\"}"_s << u"true"_s << QString();
    // Truncated JSON that repair cannot mend gives false.
    QTest::newRow("qq beyond repair")
        << u"qq"_s << u"inline:{\"netsen\":[{"_s << u"false"_s << QString();

    QTest::newRow("iciba: blocks of the class in any case")
        << u"iciba"_s << u"iciba.html"_s << u"true"_s
        << u"I like apples.|我喜欢苹果。;An apple tree.|一棵苹果树。"_s;
    // A block of the class without its inner div makes Search throw; Run records "raise" and the
    // list stays empty.
    QTest::newRow("iciba block without inner div: dropped")
        << u"iciba"_s << u"inline:<div class=\"mContentLi\">text</div>"_s << u"raise"_s
        << QString();
    QTest::newRow("iciba no blocks: empty list")
        << u"iciba"_s << u"inline:<div>nothing</div>"_s << u"true"_s << QString();

    // The expected items show marker 12, above $WA, kept as written, and the third sentence with
    // its markers and %27 still in place.
    QTest::newRow("engkoo markers removed up to $WA")
        << u"engkoo"_s << u"engkoo.json"_s << u"true"_s
        << u"An apple a day, it's said.|一天一个苹果。;Red apples and {12#pears$12}.|红苹果。;"
           "Kept {1#apple$1} don%27t.|保留{1#苹果$1}。"_s;
    QTest::newRow("engkoo reply in the charset its header names")
        << u"engkoo"_s << u"engkoo_gbk.json"_s << u"true"_s << u"Apple pie.|苹果派，喆。"_s;
    // A $LANG other than CN, or no SEN list, gives false rather than an empty list.
    QTest::newRow("engkoo other language")
        << u"engkoo"_s << u"inline:{\"ROOT\":{\"$LANG\":\"jp\",\"SENTS\":{\"SEN\":[{}]}}}"_s
        << u"false"_s << QString();
    QTest::newRow("engkoo no sentences")
        << u"engkoo"_s << u"inline:{\"ROOT\":{\"$LANG\":\"CN\",\"SENTS\":{}}}"_s << u"false"_s
        << QString();
    QTest::newRow("engkoo not JSON")
        << u"engkoo"_s << u"inline:<html>error</html>"_s << u"false"_s << QString();

    // Source text starts after the first stop, so the leading space of " The apple is red." is
    // kept. Two c rows under one e row give two items with the same source.
    QTest::newRow("jukuu: text after the first stop, two c rows share the e row")
        << u"jukuu"_s << u"jukuu.html"_s << u"true"_s
        << u" The apple is red.|苹果是红的。;No full stop here|这里没有句号;"
           "No full stop here|第二个译文"_s;
    QTest::newRow("jukuu without Table1")
        << u"jukuu"_s << u"inline:<table id=\"t\"></table>"_s << u"false"_s << QString();
}

void TestSentrix::extraction()
{
    QFETCH(QString, engine);
    QFETCH(QString, fixture);
    QFETCH(QString, result);
    QFETCH(QString, items);
    TFakeReply reply;
    if (fixture.startsWith(u"inline:"_s)) {
        // mid(7) drops the seven characters of "inline:". Inline bodies are always served as UTF-8
        // HTML, whatever format the engine expects.
        reply.body = fixture.mid(7).toUtf8();
        reply.contentType = "text/html; charset=utf-8";
    } else {
        reply.file = QDir(fixtureDir()).filePath(fixture);
        reply.contentType = contentTypeFor(fixture);
    }
    FFake.AddRoute(u"*"_s, reply);
    auto e = NewEngine(engine);
    // Language pair every engine offers; Jukuu's gives its search page.
    const Outcome o = Run(*e, 1033, 2052, u"apple"_s);
    QCOMPARE(o.result, result);
    QCOMPARE(o.items, items);
}

void TestSentrix::noAddressSendsNothing()
{
    // This rig's services.ini lists no addresses at all. Each engine must then return false, and
    // the fake, cleared by init, must record no request.
    vx::test::TServicesRig none;
    QVERIFY(none.Use("[services]\n"));
    for (const QString &code : {u"youdao"_s, u"qq"_s, u"iciba"_s, u"engkoo"_s, u"jukuu"_s}) {
        auto e = NewEngine(code);
        QCOMPARE(Run(*e, 1033, 2052, u"apple"_s).result, u"false"_s);
    }
    QCOMPARE(FFake.Requests().size(), 0);
}

void TestSentrix::repairJson_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // The quote inside a value is escaped, while the quotes that delimit keys and values stay as
    // they are.
    QTest::newRow("quote inside a sentence")
        << uR"({"netsen":[{"cs":"a "b" c","es":"x","url":"u"}], "lang": "eng" })"_s
        << uR"({"netsen":[{"cs":"a \"b\" c","es":"x","url":"u"}], "lang": "eng" })"_s;
    // In the expected output the quotes of the member after lang "ch" come out escaped as \"n\";
    // the row records that output as it is.
    QTest::newRow("lang ch kept, other members escaped")
        << uR"({"netsen":[], "lang": "ch", "n": 1})"_s
        << uR"({"netsen":[], "lang": "ch", \"n\": 1})"_s;
}

void TestSentrix::repairJson()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    // RepairJson is static, so it is tested on strings directly, with no engine or reply.
    QCOMPARE(TExamQQ::RepairJson(in), out);
}

void TestSentrix::engkooMarkers_data()
{
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("tar");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("outSrc");
    QTest::addColumn<QString>("outTar");
    // A count n removes each marker {k#...$k} with k from 1 to n from both texts and keeps the
    // content between the delimiters.
    QTest::newRow("$WA 1") << u"{1#apple$1}"_s << u"{1#苹果$1}"_s << qint64(1) << u"apple"_s
                           << u"苹果"_s;
    // With n at 0 nothing is removed: not the numbered markers, not the fixed ones, and not %27.
    QTest::newRow("$WA 0 leaves everything")
        << u"{1#apple$1} {#*}%27"_s << u"{1#x$1}"_s << qint64(0) << u"{1#apple$1} {#*}%27"_s
        << u"{1#x$1}"_s;
    // With n at 2, marker 1 in src and marker 2 in tar go, but {3#b$3} stays.
    QTest::newRow("numbers above $WA stay")
        << u"{1#a$1} {3#b$3}"_s << u"{2#c$2}"_s << qint64(2) << u"a {3#b$3}"_s << u"c"_s;
    // %27 turns into an apostrophe in src only; tar keeps it as written.
    QTest::newRow("%27 only in the sentence")
        << u"it%27s"_s << u"%27"_s << qint64(1) << u"it's"_s << u"%27"_s;
    // The fixed forms {#*...*$} and {##*...*$$} go whenever n is at least 1.
    QTest::newRow("fixed markers")
        << u"{#*a*$} {##*b*$$}"_s << u"{##*c*$$}"_s << qint64(1) << u"a b"_s << u"c"_s;
    // An n far beyond int range still reaches marker 1000000007, so the count must stay 64-bit all
    // the way through.
    QTest::newRow("huge $WA reaches far markers")
        << u"{1000000007#x$1000000007}"_s << QString() << qint64(9000000000000000000LL) << u"x"_s
        << QString();
    // Removing "{1#" from "{{1#2#y" leaves "{2#y", which the pass for 2 then removes. So numbers
    // are handled in rising order over the text as it stands after each pass.
    QTest::newRow("marker made by an earlier removal waits its turn")
        << u"{{1#2#y"_s << QString() << qint64(2) << u"y"_s << QString();
}

void TestSentrix::engkooMarkers()
{
    QFETCH(QString, src);
    QFETCH(QString, tar);
    QFETCH(qint64, n);
    QFETCH(QString, outSrc);
    QFETCH(QString, outTar);
    // StripMarkers edits both strings in place.
    TExamengkoo::StripMarkers(src, tar, n);
    QCOMPARE(src, outSrc);
    QCOMPARE(tar, outTar);
}

// ---- The program end to end ------------------------------------------------

void TestSentrix::workerRun_data()
{
    QTest::addColumn<QString>("ln");
    QTest::addColumn<QString>("fixture"); // "hang", "huge", or a file
    QTest::addColumn<QString>("result");  // empty: nothing is sent

    // ln is passed as given: mixed-case "YouDao" still reaches youdao, as libname in the output
    // shows.
    QTest::newRow("youdao")
        << u"YouDao"_s << u"youdao.xml"_s
        << u"{successed:\"true\",datatype:\"exam\",libname:\"youdao\",list:[{src:\"An apple a day "
           "keeps the doctor away.\",tar:\"一天一苹果，医生远离我。\"},{src:\"The apple & the "
           "pear.\",tar:\"苹果和梨。\"},{src:\"Translation first.\",tar:\"先有译文。\"}]}"_s;
    // The inner quotes arrive escaped as \" inside the printed line.
    QTest::newRow("qq quotes travel escaped")
        << u"qq"_s << u"qq_quotes.json"_s
        << u"{successed:\"true\",datatype:\"exam\",libname:\"qq\",list:[{src:\"He said "
           "\\\"apple\\\" twice.\",tar:\"他说了两遍\\\"苹果\\\"。\"},{src:\"Plain.\",tar:\"平常。\"}]}"_s;
    // A service that never answers makes the worker print nothing and still exit with 0.
    QTest::newRow("youdao never answers: nothing") << u"youdao"_s << u"hang"_s << QString();
    QTest::newRow("engkoo never answers: nothing") << u"engkoo"_s << u"hang"_s << QString();
    QTest::newRow("jukuu never answers: nothing") << u"jukuu"_s << u"hang"_s << QString();
    // A reply cut at the read limit prints nothing for youdao, but iciba prints a success with an
    // empty list.
    QTest::newRow("youdao 4 MB reply: ends, nothing") << u"youdao"_s << u"huge"_s << QString();
    QTest::newRow("iciba 4 MB reply: ends, empty list")
        << u"iciba"_s << u"huge"_s
        << u"{successed:\"true\",datatype:\"exam\",libname:\"iciba\",list:[]}"_s;
    // An unknown engine prints nothing and sends no request, as the final check expects.
    QTest::newRow("unknown engine: nothing") << u"nosuch"_s << u"qq.json"_s << QString();
}

void TestSentrix::workerRun()
{
    QFETCH(QString, ln);
    QFETCH(QString, fixture);
    QFETCH(QString, result);
    TFakeReply reply;
    if (fixture == u"hang"_s) {
        // hang leaves the request unanswered, so only the fetch limit ends the worker.
        reply.hang = true;
    } else if (fixture == u"huge"_s) {
        // More than the 4 MB a worker reads: an unclosed element, then filler.
        reply.body = "<yodaodict><example-sentences><sentence-pair><sentence>" +
                     QByteArray(5 * 1024 * 1024, 'a');
    } else {
        reply.file = QDir(fixtureDir()).filePath(fixture);
        reply.contentType = contentTypeFor(fixture);
    }
    FFake.AddRoute(u"*"_s, reply);

    vx::test::TWorkerRun run;
    QVERIFY(run.Make(u"sentrix"_s, servicesIni(FFake.BaseUrl())));
    // The engine command carries ln, the query and the en-zh pair used throughout. The returned
    // list holds what the listener received.
    const QStringList received = run.Run(vx::BuildEngineCommand(ln, u"apple"_s, 1033, 2052));
    // The fetch limit is 5 s; the run ends soon after it whatever the service does.
    QVERIFY(run.Finished());
    // Every row must end normally with code 0, including hangs, cut replies and unknown engines.
    QCOMPARE(run.ExitStatus(), QProcess::NormalExit);
    QCOMPARE(run.ExitCode(), 0);
    if (result.isEmpty())
        QCOMPARE(received, QStringList());
    else
        QCOMPARE(received, QStringList{result});
    // Each known engine sends exactly one request, even when the service hangs or the reply is
    // cut.
    QCOMPARE(FFake.Requests().size(), ln == u"nosuch"_s ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestSentrix)
#include "test_sentrix.moc"
