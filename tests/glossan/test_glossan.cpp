// The dictionary engines against a loopback fake: the address each engine
// asks for, what it extracts from each recorded page, when it sends an empty
// list, nothing, or drops the lookup; and the glossan program end to end with
// a listener on the local channel.
#include "FakeService.h"
#include "IEParserEx.h"
#include "LocalChannel.h"
#include "Services.h"
#include "WorkerCommand.h"
#include "uCiXing.h"
#include "uDictShared.h"
#include "uDict_babylon.h"
#include "uDict_baidu.h"
#include "uDict_engkoo.h"
#include "uDict_haici.h"
#include "uDict_hujiang.h"
#include "uDict_qq.h"
#include "uDict_wenguo.h"
#include "uDict_youdao.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using vx::test::TFakeReply;
using vx::test::TFakeService;

namespace {

// Maps an engine code to a new engine, matching case exactly. Any other code gives nullptr, which
// these tests never pass.
std::unique_ptr<TdictLib> NewEngine(const QString &code)
{
    if (code == u"youdao"_s)
        return std::make_unique<TDictyoudao>();
    if (code == u"qq"_s)
        return std::make_unique<TDictQQ>();
    if (code == u"hujiang"_s)
        return std::make_unique<TDicthujiang>();
    if (code == u"haici"_s)
        return std::make_unique<TDicthaici>();
    if (code == u"wenguo"_s)
        return std::make_unique<TDictwenguo>();
    if (code == u"babylon"_s)
        return std::make_unique<TDictbabylon>();
    if (code == u"baidu"_s)
        return std::make_unique<TDictbaidu>();
    if (code == u"engkoo"_s)
        return std::make_unique<TDictengkoo>();
    return nullptr;
}

// Folder of recorded pages under VORN_SOURCE_DIR. initTestCase also makes it the fake's root.
QString fixtureDir()
{
    return qEnvironmentVariable("VORN_SOURCE_DIR") + u"/tests/fixtures/glossan"_s;
}

// services.ini with every dictionary on the fake, each under its own prefix.
QByteArray servicesIni(const QString &base)
{
    // Each engine's address is base + "/" + code, so every request target starts with the engine
    // code, as requestAddress_data expects. The haici and babylon keys reappear in those engines'
    // query strings.
    QByteArray ini = "[services]\n";
    for (const char *code :
         {"youdao", "qq", "hujiang", "haici", "wenguo", "babylon", "baidu", "engkoo"})
        ini += QByteArray("dict.") + code + '=' + base.toUtf8() + '/' + code + '\n';
    ini += "[keys]\ndict.haici.t=testkey\ndict.haici.cid=testcid\ndict.babylon.cid=KT7359+\n";
    return ini;
}

// "cx|tar" per item, items joined by ";".
QString itemsText(const PdictRecList &items)
{
    // Writes "SRC!" before any item with a non-empty src, so expected strings without it also
    // prove src stayed empty. Items with cx "n.", tar "冰" and cx "vt.", tar "冰冻" give
    // "n.|冰;vt.|冰冻".
    QStringList out;
    for (const TdictRec &r : items) {
        if (!r.src.isEmpty())
            out << u"SRC!"_s;
        out << r.Cixing + u"|"_s + r.tar;
    }
    return out.join(u";"_s);
}

} // namespace

// Tests each engine in process against FFake, then runs the built glossan program against the same
// fake and listens for what it sends.
class TestGlossan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void requestAddress_data();
    void requestAddress();
    void extraction_data();
    void extraction();
    void noAddressSendsNothing();
    void partsOfSpeech_data();
    void partsOfSpeech();

    void workerRun_data();
    void workerRun();
    void workerWithoutListener();

private:
    // What one Search produced. result is "raise" when Search threw TEngineException, and message
    // then holds the exception's text.
    struct Outcome
    {
        QString result; // "true", "false" or "raise"
        QString items;
        QString message;
    };
    Outcome Run(TdictLib &engine, int sl, int tl, const QString &query);

    // One fake serves every test. init clears its routes and requests so each row sees only its
    // own.
    TFakeService FFake;
    QTemporaryDir FDir;
    // Held here because SetGlossanServices receives a raw pointer. The object must stay alive
    // until cleanupTestCase clears that pointer.
    std::unique_ptr<vx::TServices> FServices;
};

// Listen must come first so that BaseUrl carries the port written into services.ini. The file is
// closed before TServices reads it.
void TestGlossan::initTestCase()
{
    QVERIFY(FDir.isValid());
    QVERIFY(FFake.Listen());
    FFake.SetRoot(fixtureDir());
    QFile ini(FDir.filePath(u"services.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(servicesIni(FFake.BaseUrl()));
    ini.close();
    FServices = std::make_unique<vx::TServices>(ini.fileName());
    // Installs the services from which the engines read their addresses and keys.
    SetGlossanServices(FServices.get());
}

void TestGlossan::cleanupTestCase()
{
    // Clears the global pointer before FServices is destroyed with the test object.
    SetGlossanServices(nullptr);
}

// Runs before each test row, so routes from one row never answer another and request counts start
// at zero.
void TestGlossan::init()
{
    FFake.ClearRoutes();
    FFake.ClearRequests();
}

// Sets the language pair and query, runs Search, and records true, false or raise. dictRecList is
// read afterwards in every case, so a row also checks what the list holds after a throw.
TestGlossan::Outcome TestGlossan::Run(TdictLib &engine, int sl, int tl, const QString &query)
{
    engine.SrcLanguage = sl;
    engine.TarLanguage = tl;
    engine.Searchdict = query;
    Outcome o;
    try {
        o.result = engine.Search() ? u"true"_s : u"false"_s;
    } catch (const TEngineException &e) {
        o.result = u"raise"_s;
        o.message = e.Message();
    }
    o.items = itemsText(engine.dictRecList);
    return o;
}

// target is the request path and query as the fake receives them. An empty target means the engine
// must not send any request for that pair.
void TestGlossan::requestAddress_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("sl");
    QTest::addColumn<int>("tl");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("target"); // as the service receives it; empty: no request

    QTest::newRow("youdao en-zh")
        << u"youdao"_s << 1033 << 2052 << u"ice cream"_s
        << u"/youdao/search?q=ice%20cream&le=eng&tab=chn&keyfrom=dict.topn"_s;
    QTest::newRow("youdao zh-en")
        << u"youdao"_s << 2052 << 1033 << u"冰"_s
        << u"/youdao/search?q=%E5%86%B0&le=eng&tab=chn&keyfrom=dict.topn"_s;
    QTest::newRow("youdao ja-zh")
        << u"youdao"_s << 1041 << 2052 << u"氷"_s
        << u"/youdao/search?q=%E6%B0%B7&le=jap&tab=chn&keyfrom=dict.topn"_s;
    QTest::newRow("youdao zh-ko") << u"youdao"_s << 2052 << 1042 << u"a"_s
                                  << u"/youdao/search?q=a&le=ko&tab=chn&keyfrom=dict.topn"_s;
    // An unmapped source leaves le empty, but the request is still sent.
    QTest::newRow("youdao de-zh") << u"youdao"_s << 1031 << 2052 << u"Eis"_s
                                  << u"/youdao/search?q=Eis&le=&tab=chn&keyfrom=dict.topn"_s;
    // The & is sent as is, not percent-encoded.
    QTest::newRow("youdao query with &")
        << u"youdao"_s << 1033 << 2052 << u"R&D"_s
        << u"/youdao/search?q=R&D&le=eng&tab=chn&keyfrom=dict.topn"_s;
    // An empty query is still sent, with q empty.
    QTest::newRow("youdao empty query") << u"youdao"_s << 1033 << 2052 << QString()
                                        << u"/youdao/search?q=&le=eng&tab=chn&keyfrom=dict.topn"_s;
    QTest::newRow("qq any pair") << u"qq"_s << 1036 << 2052 << u"glace"_s
                                 << u"/qq/dict?q=glace&f=web"_s;
    QTest::newRow("hujiang en-zh")
        << u"hujiang"_s << 1033 << 2052 << u"ice"_s << u"/hujiang/app/w/ice"_s;
    QTest::newRow("hujiang en-ja")
        << u"hujiang"_s << 1033 << 1041 << u"ice"_s << u"/hujiang/app/jp/w/ice"_s;
    QTest::newRow("hujiang zh-ja")
        << u"hujiang"_s << 2052 << 1041 << u"冰"_s << u"/hujiang/app/jp/w/%E5%86%B0"_s;
    // hujiang, haici and baidu send nothing for pairs they do not serve. extraction shows that
    // hujiang and haici then raise.
    QTest::newRow("hujiang fr-zh") << u"hujiang"_s << 1036 << 2052 << u"glace"_s << QString();
    QTest::newRow("haici en-zh")
        << u"haici"_s << 1033 << 2052 << u"ice"_s
        << u"/haici/api.php?q=ice&t=testkey&cid=testcid&whole=1&version=0"_s;
    QTest::newRow("haici ja-zh") << u"haici"_s << 1041 << 2052 << u"氷"_s << QString();
    QTest::newRow("wenguo zh-ja") << u"wenguo"_s << 2052 << 1041 << u"冰"_s
                                  << u"/wenguo/mini/cn_jp/w/%E5%86%B0"_s;
    QTest::newRow("wenguo ja-zh") << u"wenguo"_s << 1041 << 2052 << u"氷"_s
                                  << u"/wenguo/mini/jp/w/%E6%B0%B7"_s;
    QTest::newRow("wenguo zh-en") << u"wenguo"_s << 2052 << 1033 << u"冰"_s
                                  << u"/wenguo/mini/en/w/%E5%86%B0"_s;
    // An unknown source leaves an empty path segment, giving "//".
    QTest::newRow("wenguo unknown source")
        << u"wenguo"_s << 1043 << 2052 << u"ijs"_s << u"/wenguo/mini//w/ijs"_s;
    QTest::newRow("babylon en-zh")
        << u"babylon"_s << 1033 << 2052 << u"ice cream"_s
        << u"/babylon/onlinebox.cgi?uris=&rt=ol&tid=pop&uil=EN&cid=KT7359+&term=ice%20cream&tl=CN&x=18&y=7"_s;
    QTest::newRow("babylon unknown target")
        << u"babylon"_s << 1033 << 1043 << u"ice"_s << QString();
    // The space in the query is sent as %20.
    QTest::newRow("baidu query as typed")
        << u"baidu"_s << 1033 << 2052 << u"ice cream"_s << u"/baidu/s?wd=ice%20cream&tn=dict"_s;
    QTest::newRow("baidu ja-zh") << u"baidu"_s << 1041 << 2052 << u"氷"_s << QString();
    QTest::newRow("engkoo en-zh") << u"engkoo"_s << 1033 << 2052 << u"ice"_s
                                  << u"/engkoo/?view=wap&q=ice"_s;
    QTest::newRow("engkoo language 0") << u"engkoo"_s << 0 << 2052 << u"ice"_s << QString();
}

// Every path answers an empty page, so only the request itself is checked, not what is extracted.
void TestGlossan::requestAddress()
{
    QFETCH(QString, engine);
    QFETCH(int, sl);
    QFETCH(int, tl);
    QFETCH(QString, query);
    QFETCH(QString, target);
    TFakeReply page;
    page.body = "<html><body></body></html>";
    FFake.AddRoute(u"*"_s, page);
    auto e = NewEngine(engine);
    Run(*e, sl, tl, query);
    const auto requests = FFake.Requests();
    // For an empty target, no request may reach the fake at all.
    if (target.isEmpty()) {
        QCOMPARE(requests.size(), 0);
        return;
    }
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).target(), target);
    // LibName must equal the code the engine was created from.
    QCOMPARE(e->LibName, engine);
}

// result is "true", "false" or "raise", and items is the itemsText rendering of dictRecList.
// Engines differ on the same outcome: where youdao answers an empty list, qq answers false.
void TestGlossan::extraction_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("sl");
    QTest::addColumn<int>("tl");
    QTest::addColumn<QString>("fixture"); // empty: the service never answers
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("items");

    QTest::newRow("youdao meanings joined by commas")
        << u"youdao"_s << 1033 << 2052 << u"youdao_ec.html"_s << u"true"_s
        << u"|n. 冰；冰块；冷淡,vt. 冰冻；使结冰,vi. 结冰 & 变冷"_s;
    QTest::newRow("youdao fallback element")
        << u"youdao"_s << 2052 << 1033 << u"youdao_ce.html"_s << u"true"_s << u"|ice,icicle"_s;
    QTest::newRow("youdao nothing found: empty list")
        << u"youdao"_s << 1033 << 2052 << u"youdao_none.html"_s << u"true"_s << QString();
    // youdao sends the request for de-zh too and answers true with nothing extracted.
    QTest::newRow("youdao pair it lacks: empty list")
        << u"youdao"_s << 1031 << 2052 << u"youdao_ec.html"_s << u"true"_s << QString();
    // A page whose element lacks the expected second child makes youdao throw, dropping the
    // lookup.
    QTest::newRow("youdao element without second child: dropped")
        << u"youdao"_s << 1033 << 2052 << u"youdao_onechild.html"_s << u"raise"_s << QString();
    // When the service never answers, youdao still succeeds with an empty list. qq answers false
    // in the same case below.
    QTest::newRow("youdao no answer: empty list")
        << u"youdao"_s << 1033 << 2052 << QString() << u"true"_s << QString();

    QTest::newRow("qq eng") << u"qq"_s << 1033 << 2052 << u"qq_eng.json"_s << u"true"_s
                            << u"n.|冰；冰块;vt.|冰冻"_s;
    // Per the row name, the netdes field breaks the JSON, and only "n.|冰" is still extracted.
    QTest::newRow("qq netdes breaks the json")
        << u"qq"_s << 1033 << 2052 << u"qq_netdes.json"_s << u"true"_s << u"n.|冰"_s;
    // Three values are joined by commas, with the third kept as its raw text {d:"frost"}.
    QTest::newRow("qq ch joins three values") << u"qq"_s << 2052 << 1033 << u"qq_ch.json"_s
                                              << u"true"_s << u"|ice,icicle,{d:\"frost\"}"_s;
    QTest::newRow("qq ch without values")
        << u"qq"_s << 2052 << 1033 << u"qq_ch_empty.json"_s << u"false"_s << QString();
    QTest::newRow("qq other lang")
        << u"qq"_s << 1041 << 2052 << u"qq_other.json"_s << u"false"_s << QString();
    QTest::newRow("qq not json") << u"qq"_s << 1033 << 2052 << u"qq_broken.json"_s << u"false"_s
                                 << QString();
    // An eng answer without definitions makes qq throw.
    QTest::newRow("qq eng without definitions: dropped")
        << u"qq"_s << 1033 << 2052 << u"qq_nodes.json"_s << u"raise"_s << QString();
    QTest::newRow("qq no answer") << u"qq"_s << 1033 << 2052 << QString() << u"false"_s
                                  << QString();

    // The element's lines stay in one item, joined by CRLF.
    QTest::newRow("hujiang en") << u"hujiang"_s << 1033 << 2052 << u"hujiang_en.html"_s << u"true"_s
                                << u"|ice\r\nn. 冰\r\nv. 冻结"_s;
    QTest::newRow("hujiang ja") << u"hujiang"_s << 1041 << 1033 << u"hujiang_jp.html"_s << u"true"_s
                                << u"|こおり 【氷】 冰"_s;
    // The youdao page lacks the element hujiang looks for, so hujiang answers false without
    // throwing.
    QTest::newRow("hujiang missing element")
        << u"hujiang"_s << 2052 << 1041 << u"youdao_ec.html"_s << u"false"_s << QString();
    QTest::newRow("hujiang unsupported pair")
        << u"hujiang"_s << 1036 << 2052 << u"hujiang_en.html"_s << u"raise"_s << QString();

    QTest::newRow("haici one DEF")
        << u"haici"_s << 1033 << 2052 << u"haici_def.xml"_s << u"true"_s << u"|中文"_s;
    // Only the first DEF is used, and its escaped markup stays as &lt; and &gt; instead of being
    // decoded.
    QTest::newRow("haici first DEF, markup kept")
        << u"haici"_s << 2052 << 1033 << u"haici_multi.xml"_s << u"true"_s
        << u"|n. 冰\nvt. 冰冻 &lt;冷&gt;"_s;
    QTest::newRow("haici no DEF") << u"haici"_s << 1033 << 2052 << u"haici_nodef.xml"_s
                                  << u"false"_s << QString();
    // haici does not serve this pair and raises.
    QTest::newRow("haici unsupported pair")
        << u"haici"_s << 1033 << 1041 << u"haici_def.xml"_s << u"raise"_s << QString();

    // Each line up to the examples becomes an item, including a trailing empty one: "冰", "n. ice"
    // and "".
    QTest::newRow("wenguo lines until the examples")
        << u"wenguo"_s << 2052 << 1033 << u"wenguo.html"_s << u"true"_s << u"|冰;|n. ice;|"_s;
    QTest::newRow("wenguo missing element")
        << u"wenguo"_s << 2052 << 1033 << u"youdao_ec.html"_s << u"false"_s << QString();

    QTest::newRow("babylon joins lines, skips the download line")
        << u"babylon"_s << 1033 << 2052 << u"babylon.html"_s << u"true"_s
        << u"|ice,冰, 冰块,冻结"_s;
    // An empty element still yields one item, with an empty tar.
    QTest::newRow("babylon empty element: one empty item")
        << u"babylon"_s << 1033 << 2052 << u"babylon_empty.html"_s << u"true"_s << u"|"_s;
    QTest::newRow("babylon missing element")
        << u"babylon"_s << 1033 << 2052 << u"youdao_ec.html"_s << u"false"_s << QString();

    // The first item has no marker, and the next two carry n. and v. 喆 survives from the GBK page.
    QTest::newRow("baidu gbk page, div before span")
        << u"baidu"_s << 1033 << 2052 << u"baidu_gbk.html"_s << u"true"_s
        << u"|冰冷的;n.|冰,冰块;v.|冻结；喆"_s;
    QTest::newRow("baidu second child not explain")
        << u"baidu"_s << 1033 << 2052 << u"baidu_noexplain.html"_s << u"false"_s << QString();
    QTest::newRow("baidu one child")
        << u"baidu"_s << 1033 << 2052 << u"baidu_onechild.html"_s << u"false"_s << QString();

    // Per the row name, reading stops at "1.". Each meaning before it becomes one item with its
    // marker.
    QTest::newRow("engkoo parts of speech until 1.")
        << u"engkoo"_s << 1033 << 2052 << u"engkoo.html"_s << u"true"_s
        << u"N.|冰;N.|冰块;vt.|冰冻"_s;
    // A page with only the title line succeeds with an empty list.
    QTest::newRow("engkoo title line only")
        << u"engkoo"_s << 1033 << 2052 << u"engkoo_title.html"_s << u"true"_s << QString();
    QTest::newRow("engkoo no third child")
        << u"engkoo"_s << 2052 << 1033 << u"engkoo_short.html"_s << u"false"_s << QString();
}

// Serves the fixture for every path, with a JSON content type for .json files. Then runs the
// engine on "ice" and compares result and items.
void TestGlossan::extraction()
{
    QFETCH(QString, engine);
    QFETCH(int, sl);
    QFETCH(int, tl);
    QFETCH(QString, fixture);
    QFETCH(QString, result);
    QFETCH(QString, items);
    TFakeReply reply;
    if (fixture.isEmpty()) {
        // An empty fixture means the fake never replies.
        reply.hang = true;
    } else {
        reply.file = QDir(fixtureDir()).filePath(fixture);
        reply.contentType = fixture.endsWith(u".json"_s) ? "application/json" : "text/html";
    }
    FFake.AddRoute(u"*"_s, reply);
    auto e = NewEngine(engine);
    // Shortens the fetch limit from its 5000 ms default so that rows without an answer end after
    // 300 ms.
    if (fixture.isEmpty())
        e->FIE->TimeOut = 300;
    const Outcome o = Run(*e, sl, tl, u"ice"_s);
    QCOMPARE(o.result, result);
    QCOMPARE(o.items, items);
    // Raise rows for the other engines must carry the message they give for an unsupported pair.
    // youdao and qq raise here for page content instead, so their text is not checked.
    if (result == u"raise"_s && engine != u"youdao"_s && engine != u"qq"_s)
        QCOMPARE(o.message, u"翻译方向不支持！"_s);
}

// The services file's only entry is an empty youdao address. youdao, qq, wenguo and engkoo must
// all answer false and send nothing.
void TestGlossan::noAddressSendsNothing()
{
    QFile ini(FDir.filePath(u"empty.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[services]\ndict.youdao=\n");
    ini.close();
    vx::TServices none(ini.fileName());
    // The temporary services replace FServices only inside this test.
    SetGlossanServices(&none);
    for (const QString &code : {u"youdao"_s, u"qq"_s, u"wenguo"_s, u"engkoo"_s}) {
        auto e = NewEngine(code);
        QCOMPARE(Run(*e, 1033, 2052, u"ice"_s).result, u"false"_s);
    }
    // Restored before none is destroyed, so the global never points at a dead object and later
    // tests see the fake again.
    SetGlossanServices(FServices.get());
    QCOMPARE(FFake.Requests().size(), 0);
}

// marker says whether isCiXing accepts the text. Dotted forms in either case, bracketed forms and
// "u" are accepted. Bare "n", "noun" and empty text are not.
void TestGlossan::partsOfSpeech_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("marker");
    QTest::newRow("n.") << u"n."_s << true;
    QTest::newRow("N.") << u"N."_s << true;
    QTest::newRow("[vp]") << u"[vp]"_s << true;
    QTest::newRow("u") << u"u"_s << true;
    QTest::newRow("WEB.") << u"WEB."_s << true;
    QTest::newRow("n") << u"n"_s << false;
    QTest::newRow("noun") << u"noun"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestGlossan::partsOfSpeech()
{
    QFETCH(QString, text);
    QFETCH(bool, marker);
    const TCiXing cx;
    QCOMPARE(cx.isCiXing(text), marker);
}

// ---- The program end to end ------------------------------------------------

namespace {

// Prepares a copy of the built glossan program with its own services.ini pointing at the fake,
// plus a private runtime folder for the local channel.
struct WorkerSetup
{
    QTemporaryDir programDir;
    QTemporaryDir runtimeDir;
    QString program;

    // Returns false on any failure: an invalid temporary folder, the built program missing under
    // VORN_BUILD_DIR, or an ini that cannot be written.
    bool Make(const QString &fakeBase)
    {
        if (!programDir.isValid() || !runtimeDir.isValid())
            return false;
        // The program reads services.ini beside itself, so it runs from a copy.
        program = programDir.filePath(u"glossan"_s);
        const QString built =
            qEnvironmentVariable("VORN_BUILD_DIR") + u"/workers/glossan/glossan"_s;
        if (!QFile::copy(built, program))
            return false;
        QFile ini(programDir.filePath(u"services.ini"_s));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        // The file is closed when ini goes out of scope at return, before the program starts.
        ini.write(servicesIni(fakeBase));
        return true;
    }

    // Gives the worker XDG_RUNTIME_DIR set to the private folder, so its local channel is looked
    // up there.
    QProcessEnvironment Env() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir.path());
        return env;
    }
};

} // namespace

// result is the exact text the worker must send over the channel. Empty means nothing may be sent.
void TestGlossan::workerRun_data()
{
    QTest::addColumn<QString>("ln");
    QTest::addColumn<QString>("fixture"); // "hang": never answers; "hostile": generated
    QTest::addColumn<QString>("result");  // empty: nothing is sent

    QTest::newRow("youdao")
        << u"youdao"_s << u"youdao_ec.html"_s
        << u"{successed:\"true\",datatype:\"dict\",libname:\"youdao\",list:[{src:"
           "\"\",tar:\"n. 冰；冰块；冷淡,vt. 冰冻；使结冰,vi. 结冰 & 变冷\",cx:\"\"}]}"_s;
    // The program accepts the engine code in any case and reports it as "youdao".
    QTest::newRow("engine code in mixed case") << u"YouDao"_s << u"youdao_ce.html"_s
                                               << u"{successed:\"true\",datatype:\"dict\",libname:"
                                                  "\"youdao\",list:[{src:\"\",tar:\"ice,icicle\","
                                                  "cx:\"\"}]}"_s;
    QTest::newRow("qq with parts of speech")
        << u"qq"_s << u"qq_eng.json"_s
        << u"{successed:\"true\",datatype:\"dict\",libname:\"qq\",list:[{src:\"\",tar:\"冰；冰块\","
           "cx:\"n.\"},{src:\"\",tar:\"冰冻\",cx:\"vt.\"}]}"_s;
    // A youdao fetch that never answers still sends an empty list, while qq in the same case sends
    // nothing.
    QTest::newRow("youdao never answers: empty list")
        << u"youdao"_s << u"hang"_s
        << u"{successed:\"true\",datatype:\"dict\",libname:\"youdao\",list:[]}"_s;
    QTest::newRow("qq never answers: nothing") << u"qq"_s << u"hang"_s << QString();
    // A baidu page without its result element sends nothing.
    QTest::newRow("baidu page without result: nothing")
        << u"baidu"_s << u"youdao_ec.html"_s << QString();
    // A hostile page still ends the run normally and sends an empty list.
    QTest::newRow("hostile page: ends, empty list")
        << u"youdao"_s << u"hostile"_s
        << u"{successed:\"true\",datatype:\"dict\",libname:\"youdao\",list:[]}"_s;
    QTest::newRow("unknown engine: nothing") << u"nosuch"_s << u"youdao_ec.html"_s << QString();
}

// Serves the row's page and starts a channel server in a private runtime folder. Runs the program
// with one command argument, waits for it to exit, then compares what arrived with result.
void TestGlossan::workerRun()
{
    QFETCH(QString, ln);
    QFETCH(QString, fixture);
    QFETCH(QString, result);
    TFakeReply reply;
    if (fixture == u"hang"_s) {
        reply.hang = true;
    } else if (fixture == u"hostile"_s) {
        // 100,000 nested and unclosed tags: parsing must stay cheap.
        for (int i = 0; i < 100000; ++i)
            reply.body += "<div><b x=" + QByteArray::number(i) + ">";
    } else {
        reply.file = QDir(fixtureDir()).filePath(fixture);
        reply.contentType = fixture.endsWith(u".json"_s) ? "application/json" : "text/html";
    }
    FFake.AddRoute(u"*"_s, reply);

    WorkerSetup setup;
    QVERIFY(setup.Make(FFake.BaseUrl()));
    // Set in this process too, before Listen, so the server opens its channel where the worker
    // looks for it.
    qputenv("XDG_RUNTIME_DIR", setup.runtimeDir.path().toUtf8());
    vx::TChannelServer server;
    QStringList received;
    // Every message must use kMsgCopyData. Texts are collected and checked after the worker exits.
    server.SetHandler([&](std::uint32_t id, const QString &text) {
        QCOMPARE(id, vx::kMsgCopyData);
        received << text;
    });
    QVERIFY(server.Listen());

    const QString command = vx::BuildEngineCommand(ln, u"ice"_s, 1033, 2052);
    QProcess worker;
    worker.setProcessEnvironment(setup.Env());
    // The whole command goes in one argument built by CommandArgument.
    worker.start(setup.program, {vx::CommandArgument(command)});
    QVERIFY(worker.waitForStarted());
    // The fetch limit is 5 s; the run ends soon after it whatever the service does.
    QTRY_VERIFY_WITH_TIMEOUT(worker.state() == QProcess::NotRunning, 20000);
    QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
    QCOMPARE(worker.exitCode(), 0);
    // Delivers any channel messages still queued after the process ended, before received is
    // counted.
    QCoreApplication::processEvents();
    if (result.isEmpty()) {
        QCOMPARE(received.size(), 0);
    } else {
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0), result);
    }
    // Each known engine makes exactly one request, and the unknown code makes none.
    if (ln != u"nosuch"_s)
        QCOMPARE(FFake.Requests().size(), 1);
    else
        QCOMPARE(FFake.Requests().size(), 0);
    // Clears the variable so that later tests do not inherit this row's folder.
    qunsetenv("XDG_RUNTIME_DIR");
}

// With no server listening in its runtime folder, the program still does its lookup, exits
// normally with code 0 and writes nothing to standard output.
void TestGlossan::workerWithoutListener()
{
    TFakeReply reply;
    reply.file = QDir(fixtureDir()).filePath(u"youdao_ec.html"_s);
    FFake.AddRoute(u"*"_s, reply);
    WorkerSetup setup;
    QVERIFY(setup.Make(FFake.BaseUrl()));
    QProcess worker;
    worker.setProcessEnvironment(setup.Env());
    worker.start(setup.program,
                 {vx::CommandArgument(vx::BuildEngineCommand(u"youdao"_s, u"ice"_s, 1033, 2052))});
    QVERIFY(worker.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(worker.state() == QProcess::NotRunning, 20000);
    QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
    QCOMPARE(worker.exitCode(), 0);
    QCOMPARE(FFake.Requests().size(), 1); // it did its lookup, then found nobody to tell
    QVERIFY(worker.readAllStandardOutput().isEmpty());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestGlossan)
#include "test_glossan.moc"
