// The engines of the user's own online services against loopback fakes that
// follow each provider's published form: the request (signatures recomputed
// by the fake), the language codes, every documented error as a short
// message, the missing-key note, long texts split and joined in order; the
// keyless dictionaries and the model's dictionary and example entries; and
// the parlon program given its key on standard input, never in its arguments.
#include "FakeService.h"
#include "OnlineEngine.h"
#include "ProviderFakes.h"
#include "Services.h"
#include "WorkerCommand.h"
#include "WorkerRun.h"
#include "uDict_online.h"
#include "uExam_llm.h"
#include "uText_online.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using vx::test::CheckProviderRequest;
using vx::test::ProviderReply;
using vx::test::TFakeReply;
using vx::test::TFakeRequest;
using vx::test::TFakeService;
using vx::test::TProviderKeys;
using vx::test::TProviderRequest;

namespace {

// Maps a provider code to its text engine. A code outside these eight gives nullptr, and callers
// dereference the result without a check.
std::unique_ptr<vx::TOnlineTextLib> MakeEngine(const QString &code)
{
    if (code == u"deepl"_s)
        return std::make_unique<TTextDeepL>();
    if (code == u"microsoft"_s)
        return std::make_unique<TTextMicrosoft>();
    if (code == u"googlecloud"_s)
        return std::make_unique<TTextGoogleCloud>();
    if (code == u"baidufanyi"_s)
        return std::make_unique<TTextBaiduFanyi>();
    if (code == u"youdaoapi"_s)
        return std::make_unique<TTextYoudaoApi>();
    if (code == u"tencent"_s)
        return std::make_unique<TTextTencent>();
    if (code == u"libre"_s)
        return std::make_unique<TTextLibre>();
    if (code == u"llm"_s)
        return std::make_unique<TTextLlm>();
    return nullptr;
}

// A provider's engine ready to translate text between the two work languages.
std::unique_ptr<vx::TOnlineTextLib> NewEngine(const QString &code, const QString &text,
                                              int sl = 1033, int tl = 2052)
{
    // Defaults to 1033 → 2052, the test's own en and zh constants. The text is set before Search()
    // runs, so the engine sends exactly this string.
    auto e = MakeEngine(code);
    e->SrcLanguage = sl;
    e->TarLanguage = tl;
    e->SearchText = text;
    return e;
}

// Fixed credentials shared by the engines and the fake. Answer() checks every request against
// Keys(), so a key, secret or app ID only matches if it reaches the wire unaltered. The key's '+',
// '/' and '=' must survive whatever escaping the provider's request needs.
TProviderKeys Keys()
{
    TProviderKeys k;
    k.key = u"k-Ab3+/=9"_s;
    k.secret = u"s3cr3t-Zx"_s;
    k.appid = u"app-42"_s;
    k.region = u"eastasia"_s;
    k.model = u"qwen2.5:7b"_s;
    return k;
}

// What the main program would write to the worker's input for a provider.
QHash<QString, QString> Input(const QString &provider, const TProviderKeys &k)
{
    // Fills only the fields that the provider's text service lists. The key is left out when
    // empty. Secret and app ID go in even when empty, so a provider that lists them always gets
    // those entries.
    QHash<QString, QString> in;
    const vx::TOnlineService *s = vx::OnlineServiceFor(u"text"_s, provider);
    for (vx::TServiceField f : s->Fields) {
        if (f == vx::TServiceField::Key && !k.key.isEmpty())
            in.insert(u"key"_s, k.key);
        if (f == vx::TServiceField::Secret)
            in.insert(u"secret"_s, k.secret);
        if (f == vx::TServiceField::AppId)
            in.insert(u"appid"_s, k.appid);
    }
    return in;
}

QByteArray ServicesIni(const QString &base, const TProviderKeys &k)
{
    // Points every service at a path under the fake's base URL. With base B, "deepl" gives
    // "text.deepl=B/deepl", but "llm" keeps its bare id: "llm=B/llm". The free DeepL host and the
    // two keyless dictionaries get their own paths. The [options] section supplies the model name
    // and the two regions that the Microsoft and Tencent engines read.
    QByteArray ini = "[services]\n";
    for (const QString &p : vx::test::ProviderNames()) {
        const QString id = p == u"llm"_s ? p : u"text."_s + p;
        ini += id.toUtf8() + '=' + base.toUtf8() + '/' + p.toUtf8() + '\n';
    }
    ini += "text.deepl.free=" + base.toUtf8() + "/deeplfree\n";
    ini += "dict.wiktionary=" + base.toUtf8() + "/wiktionary\n";
    ini += "dict.freedictionary=" + base.toUtf8() + "/freedictionary\n";
    ini += "[options]\nllm.model=" + k.model.toUtf8() +
           "\ntext.microsoft.region=" + k.region.toUtf8() +
           "\ntext.tencent.region=" + k.region.toUtf8() + '\n';
    return ini;
}

QString Translation(const vx::TOnlineTextLib &e)
{
    // Takes only the last record. The long-text test compares this with the whole input, so the
    // joined translation of all pieces has to end up in that final record.
    return e.TextRecList.isEmpty() ? QString() : e.TextRecList.last().tar;
}

} // namespace

// Test functions run in declaration order. Each is preceded by init(), which clears the fake's
// routes, recorded requests and worker input.
class TestOnline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void request_data();
    void request();
    void languageCodes_data();
    void languageCodes();
    void errors_data();
    void errors();
    void missingKey_data();
    void missingKey();
    void deeplFreeKeyGoesToTheFreeHost();
    void keyNeverFollowsARedirect();
    void slowReply_data();
    void slowReply();
    void longTextSplitAndJoinedInOrder_data();
    void longTextSplitAndJoinedInOrder();
    void splitPieces();

    void wiktionary();
    void freeDictionary();
    void dictionaryNotFound_data();
    void dictionaryNotFound();
    void modelDictionaryEntry();
    void modelExamples();

    void workerGetsKeyOnStdinOnly();
    void everyEngineAnswersThroughItsWorker_data();
    void everyEngineAnswersThroughItsWorker();

private:
    // Runs the engine with the fake checking every request against its
    // provider and answering with kind; problems go into FProblems.
    void Answer(const QString &provider, const QString &kind);

    // One loopback server for the whole run. It listens once in initTestCase, and its base URL is
    // baked into the services configuration.
    TFakeService FFake;
    // Holds the services configuration written by ServicesIni for every test that does not install
    // its own.
    vx::test::TServicesRig FServices;
    // Mismatches reported by CheckProviderRequest. Tests compare this with an empty list, so any
    // request that strays from the provider's form fails the test with the reason.
    QStringList FProblems;
    // Requests that passed the check, in arrival order. Their count is the number of pieces sent,
    // and their texts rebuild the input.
    QList<TProviderRequest> FSeen;
};

void TestOnline::initTestCase()
{
    // Must listen before BaseUrl() is read, because ServicesIni writes that URL into every service
    // entry.
    QVERIFY(FFake.Listen());
    QVERIFY(FServices.Use(ServicesIni(FFake.BaseUrl(), Keys())));
}

void TestOnline::init()
{
    // Per-test reset. Clearing the worker input matters: missingKey never sets any, and relies on
    // this to start without keys.
    FFake.ClearRoutes();
    FFake.ClearRequests();
    FProblems.clear();
    FSeen.clear();
    vx::SetWorkerInput({});
}

void TestOnline::Answer(const QString &provider, const QString &kind)
{
    // Installs a responder that validates each request against the provider's published form
    // before answering with the requested kind of reply.
    FFake.SetResponder(
        [this, provider, kind](const TFakeRequest &req) -> std::optional<TFakeReply> {
            TProviderRequest seen;
            const QString problem = CheckProviderRequest(provider, req, Keys(), &seen);
            // A malformed request gets a 400 "bad request", so the engine sees a failure, while
            // FProblems keeps the actual reason for the comparison.
            if (!problem.isEmpty()) {
                FProblems << problem;
                TFakeReply bad;
                bad.status = 400;
                bad.body = "bad request";
                return bad;
            }
            // Only requests that passed the check count as seen.
            FSeen << seen;
            // The "translation" marks the piece so joining order shows.
            return ProviderReply(provider, kind, u"«"_s + seen.text + u"»"_s);
        });
}

// One row per provider. The text carries a comma, '&', double quotes and '%' so that the body or
// query encoding must round-trip.
void TestOnline::request_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("text");
    for (const QString &p : vx::test::ProviderNames())
        QTest::newRow(p.toUtf8()) << p << u"Hello, world & \"friends\" 100%"_s;
    // Youdao signs the whole text up to 20 characters, a shortened form beyond.
    QTest::newRow("youdaoapi 20") << u"youdaoapi"_s << u"一二三四五六七八九十abcdefghij"_s;
    // Twenty-one characters, one past the bound in the comment above, so the signature takes the
    // shortened form of the text.
    QTest::newRow("youdaoapi 21") << u"youdaoapi"_s << u"一二三四五六七八九十abcdefghijk"_s;
}

void TestOnline::request()
{
    QFETCH(QString, provider);
    QFETCH(QString, text);
    // The keys go in as worker input before Search(). Without them the engine sends nothing, as
    // missingKey shows.
    vx::SetWorkerInput(Input(provider, Keys()));
    Answer(provider, u"ok"_s);
    auto e = NewEngine(provider, text);
    QVERIFY(e->Search());
    QCOMPARE(FProblems, QStringList());
    QCOMPARE(FSeen.size(), 1);
    // The fake decodes the request text; equality means the encoding lost nothing, including the
    // '&', '%' and quotes of the default row.
    QCOMPARE(FSeen.at(0).text, e->SearchText);
    QCOMPARE(e->Note, QString());
    // The fake wraps the received text in «», so the result proves it came from the reply rather
    // than being echoed.
    QCOMPARE(Translation(*e), u"«"_s + e->SearchText + u"»"_s);
    QCOMPARE(e->LibName, provider);
    // The result the worker sends carries the translation.
    QVERIFY(e->JsonData().contains(u"datatype:\"text\",libname:\""_s + provider));
}

// Each row pairs numeric source and target languages with the codes that provider expects on the
// wire. For example, with microsoft, zh → 1028 must become "zh-Hans" → "zh-Hant".
void TestOnline::languageCodes_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("sl");
    QTest::addColumn<int>("tl");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    const int zh = 2052, en = 1033;
    struct Row
    {
        const char *provider;
        int sl, tl;
        const char16_t *source, *target;
    };
    // Codes differ per provider for the same pair. For example, zh as target is "ZH-HANS" for
    // deepl, "zh-CN" for googlecloud and "zh-CHS" for youdaoapi.
    const Row rows[] = {
        {"deepl", en, zh, u"EN", u"ZH-HANS"},
        {"deepl", zh, en, u"ZH", u"EN-US"},
        {"deepl", 2070, 1041, u"PT", u"JA"},
        {"deepl", zh, 2070, u"ZH", u"PT-PT"},
        {"microsoft", en, zh, u"en", u"zh-Hans"},
        {"microsoft", zh, 1028, u"zh-Hans", u"zh-Hant"},
        {"microsoft", 1042, 14337, u"ko", u"ar"},
        {"googlecloud", en, zh, u"en", u"zh-CN"},
        {"googlecloud", zh, 1028, u"zh-CN", u"zh-TW"},
        {"googlecloud", 3082, 1049, u"es", u"ru"},
        {"baidufanyi", en, zh, u"en", u"zh"},
        {"baidufanyi", 1041, 1042, u"jp", u"kor"},
        {"baidufanyi", 1036, 1034, u"fra", u"spa"},
        {"baidufanyi", 14337, 1028, u"ara", u"cht"},
        {"youdaoapi", en, zh, u"en", u"zh-CHS"},
        {"youdaoapi", zh, 1028, u"zh-CHS", u"zh-CHT"},
        {"youdaoapi", 1031, 1040, u"de", u"it"},
        {"tencent", en, zh, u"en", u"zh"},
        {"tencent", zh, 1028, u"zh", u"zh-TW"},
        {"tencent", 1041, 2070, u"ja", u"pt"},
        {"libre", en, zh, u"en", u"zh"},
        {"libre", 1036, 1031, u"fr", u"de"},
    };
    // Row names such as "deepl 1033-2052" keep the duplicate provider rows distinct.
    for (const Row &r : rows)
        QTest::addRow("%s %d-%d", r.provider, r.sl, r.tl)
            << QString::fromLatin1(r.provider) << r.sl << r.tl << QString::fromUtf16(r.source)
            << QString::fromUtf16(r.target);
    // The model gets language names in its prompt.
    QTest::newRow("llm en-zh") << u"llm"_s << en << zh << u"English"_s << u"Simplified Chinese"_s;
    // A language a provider lacks: a note, no request.
    QTest::newRow("deepl Thai") << u"deepl"_s << 1054 << zh << QString() << QString();
}

void TestOnline::languageCodes()
{
    QFETCH(QString, provider);
    QFETCH(int, sl);
    QFETCH(int, tl);
    QFETCH(QString, source);
    QFETCH(QString, target);
    vx::SetWorkerInput(Input(provider, Keys()));
    Answer(provider, u"ok"_s);
    auto e = NewEngine(provider, u"text"_s, sl, tl);
    QVERIFY(e->Search());
    QCOMPARE(FProblems, QStringList());
    // An empty expected code marks an unsupported language: the engine must answer with a note and
    // send no request.
    if (source.isEmpty()) {
        QCOMPARE(FSeen.size(), 0);
        QCOMPARE(e->Note, u"服务不支持这一语言"_s);
        return;
    }
    QCOMPARE(FSeen.size(), 1);
    // The model receives language names inside its prompt instead of codes, so only the "from X
    // into Y" phrase is checked.
    if (provider == u"llm"_s) {
        // The system prompt names both languages.
        QVERIFY2(FSeen.at(0).source.contains(u"from "_s + source + u" into "_s + target),
                 qPrintable(FSeen.at(0).source));
        return;
    }
    // The fake extracts the codes from the request in the provider's own format.
    QCOMPARE(FSeen.at(0).source, source);
    QCOMPARE(FSeen.at(0).target, target);
}

// Crosses every provider with every error kind. A kind whose fake reply has status 0 is one the
// provider does not document, so no row is made for it.
void TestOnline::errors_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    const QList<QPair<QString, QString>> kinds{{u"key"_s, u"密钥被拒绝"_s},
                                               {u"quota"_s, u"额度已用完"_s},
                                               {u"toomany"_s, u"请求过于频繁"_s},
                                               {u"toolong"_s, u"文本过长"_s},
                                               {u"unavailable"_s, u"服务暂时不可用"_s},
                                               {u"unreadable"_s, u"服务的回复无法读取"_s}};
    for (const QString &p : vx::test::ProviderNames())
        for (const auto &[kind, message] : kinds)
            if (ProviderReply(p, kind).status != 0) // only what the provider documents
                QTest::addRow("%s %s", qPrintable(p), qPrintable(kind)) << p << kind << message;
}

// An error still counts as a result: Search() returns true and the message goes into Note.
// NoteSetup is set only for a rejected key, which points the user to the settings. The JSON result
// the worker sends carries the same note.
void TestOnline::errors()
{
    QFETCH(QString, provider);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    vx::SetWorkerInput(Input(provider, Keys()));
    Answer(provider, kind);
    auto e = NewEngine(provider, u"Hello."_s);
    // An error is still a result: the block shows the message.
    QVERIFY(e->Search());
    QCOMPARE(FProblems, QStringList());
    QCOMPARE(FSeen.size(), 1);
    QVERIFY2(e->Note.startsWith(message), qPrintable(e->Note));
    QCOMPARE(e->TextRecList.size(), 0);
    QCOMPARE(e->NoteSetup, kind == u"key"_s);
    const std::optional<vx::JsonValue> sent = vx::ParseJson(e->JsonData());
    QVERIFY(sent);
    QCOMPARE(sent->S(u"note"), e->Note);
}

// Names the first credential the note must ask for. Providers signing with an app ID ask for that
// instead of the key.
void TestOnline::missingKey_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("missing");
    QTest::newRow("deepl") << u"deepl"_s << u"密钥 (Key)"_s;
    QTest::newRow("microsoft") << u"microsoft"_s << u"密钥 (Key)"_s;
    QTest::newRow("googlecloud") << u"googlecloud"_s << u"密钥 (Key)"_s;
    QTest::newRow("baidufanyi") << u"baidufanyi"_s << u"应用 ID"_s;
    QTest::newRow("youdaoapi") << u"youdaoapi"_s << u"应用 ID"_s;
    QTest::newRow("tencent") << u"tencent"_s << u"应用 ID"_s;
}

// No worker input is set, so the key is absent. The engine must stop before any request reaches
// the fake and point to the options page.
void TestOnline::missingKey()
{
    QFETCH(QString, provider);
    QFETCH(QString, missing);
    Answer(provider, u"ok"_s);
    auto e = NewEngine(provider, u"Hello"_s);
    QVERIFY(e->Search());
    QCOMPARE(FFake.Requests().size(), 0); // nothing is sent without the key
    QVERIFY2(e->Note.contains(missing) && e->Note.contains(u"选项 › 在线服务"_s),
             qPrintable(e->Note));
    QVERIFY(e->NoteSetup);
    QVERIFY(e->JsonData().contains(u"setup:\"1\""_s));
}

// A key ending in ":fx" must go to the path configured as text.deepl.free, not the regular one.
// The route answers directly because no responder is installed.
void TestOnline::deeplFreeKeyGoesToTheFreeHost()
{
    vx::SetWorkerInput({{u"key"_s, u"abc:fx"_s}});
    TFakeReply ok = ProviderReply(u"deepl"_s, u"ok"_s, u"你好"_s);
    FFake.AddRoute(u"/deeplfree/v2/translate"_s, ok);
    TTextDeepL e;
    e.SrcLanguage = 1033;
    e.TarLanguage = 2052;
    e.SearchText = u"hello"_s;
    QVERIFY(e.Search());
    QCOMPARE(Translation(e), u"你好"_s);
    QCOMPARE(FFake.Requests().size(), 1);
    QCOMPARE(FFake.Requests().at(0).header("authorization"), QByteArray("DeepL-Auth-Key abc:fx"));
}

// The regular path answers 307 to another path on the same fake. Exactly one recorded request
// shows the redirect was not followed with the key attached. The engine reports it as a service
// error instead.
void TestOnline::keyNeverFollowsARedirect()
{
    vx::SetWorkerInput(Input(u"deepl"_s, Keys()));
    TFakeReply moved;
    moved.status = 307;
    moved.location = FFake.BaseUrl().toUtf8() + "/elsewhere/v2/translate";
    FFake.AddRoute(u"/deepl/v2/translate"_s, moved);
    FFake.AddRoute(u"/elsewhere/v2/translate"_s, ProviderReply(u"deepl"_s, u"ok"_s, u"x"_s));
    TTextDeepL e;
    e.SrcLanguage = 1033;
    e.TarLanguage = 2052;
    e.SearchText = u"hello"_s;
    QVERIFY(e.Search());
    QCOMPARE(FFake.Requests().size(), 1);
    QVERIFY2(e.Note.startsWith(u"服务返回了错误"_s), qPrintable(e.Note));
}

void TestOnline::slowReply_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("answered");
    // A reply after 6 s: past the 5 s limit of a translation service, well
    // within the model's 60 s.
    QTest::newRow("deepl cut off") << u"deepl"_s << false;
    QTest::newRow("llm waited for") << u"llm"_s << true;
}

// The "*" route is used so that one delayed reply answers whatever path the engine requests. This
// test takes at least the engine's timeout to run.
void TestOnline::slowReply()
{
    QFETCH(QString, provider);
    QFETCH(bool, answered);
    vx::SetWorkerInput(Input(provider, Keys()));
    TFakeReply late = ProviderReply(provider, u"ok"_s, u"迟到的译文"_s);
    late.delayMs = 6000;
    FFake.AddRoute(u"*"_s, late);
    auto e = NewEngine(provider, u"hello"_s);
    QVERIFY(e->Search());
    if (answered) {
        QCOMPARE(Translation(*e), u"迟到的译文"_s);
        QCOMPARE(e->Note, QString());
    } else {
        QCOMPARE(e->TextRecList.size(), 0);
        QCOMPARE(e->Note, u"无法连接服务（超时或网络不通）"_s);
    }
}

void TestOnline::longTextSplitAndJoinedInOrder_data()
{
    QTest::addColumn<QString>("provider");
    for (const QString &p : vx::test::ProviderNames())
        QTest::newRow(p.toUtf8()) << p;
}

// Builds a mixed text long enough to force splitting for any provider whose piece limit is below
// 20,000.
void TestOnline::longTextSplitAndJoinedInOrder()
{
    QFETCH(QString, provider);
    // 20,000 characters of numbered sentences, English and Chinese mixed.
    QString text;
    // Every third sentence is Chinese. For example, i = 0 gives "Sentence 0 ends here! " and i = 2
    // gives "第2句话到这里结束。".
    for (int i = 0; text.size() < 20000; ++i)
        text += i % 3 == 2 ? u"第%1句话到这里结束。"_s.arg(i) : u"Sentence %1 ends here! "_s.arg(i);
    // Truncating can cut the last sentence, so only the pieces before the last are required to end
    // at a sentence end.
    text.truncate(20000);
    vx::SetWorkerInput(Input(provider, Keys()));
    Answer(provider, u"ok"_s);
    auto e = NewEngine(provider, text);
    QVERIFY(e->Search());
    QCOMPARE(FProblems, QStringList());
    QCOMPARE(e->Note, QString());
    // The expected count comes from the same splitter with the engine's own limit, so the engine
    // must send exactly those pieces, one request each.
    const int expected = int(vx::SplitAtSentenceEnds(text, e->PieceLimit()).size());
    QCOMPARE(FSeen.size(), expected);
    if (e->PieceLimit() < 20000)
        QVERIFY(FSeen.size() > 1);
    QString back;
    for (const TProviderRequest &r : FSeen) {
        QVERIFY(r.text.size() <= e->PieceLimit());
        // Each piece but the last ends at a sentence end.
        if (&r != &FSeen.last()) {
            const QChar last = r.text.back();
            QVERIFY2(last == u'!' || last == u'。', qPrintable(r.text.right(20)));
        }
        back += r.text;
    }
    // Joined in order: without the markers, the text comes back whole.
    QString joined = Translation(*e);
    // One « per request means each piece produced exactly one translated fragment in the final
    // result.
    QCOMPARE(joined.count(u'«'), FSeen.size());
    // With the markers removed, the original text comes back, so pieces were joined in sending
    // order with nothing inserted between them.
    joined.remove(u'«').remove(u'»');
    QCOMPARE(joined, text);
}

// With no sentence end in "abcdefgh", a limit of 3 forces hard cuts every three characters.
void TestOnline::splitPieces()
{
    // A word longer than the limit is cut hard; white space stays with its piece.
    QCOMPARE(vx::SplitAtSentenceEnds(u"abcdefgh"_s, 3), QStringList({u"abc"_s, u"def"_s, u"gh"_s}));
    // "Hi there. " is 10 characters. Adding "Yo! " would make 14, past the limit of 11, so the cut
    // falls after the first sentence's trailing space.
    QCOMPARE(vx::SplitAtSentenceEnds(u"Hi there. Yo! Ok"_s, 11),
             QStringList({u"Hi there. "_s, u"Yo! Ok"_s}));
    // Without a sentence end, the cut falls after the last space that fits: "one two " is 8 of the
    // 9 allowed.
    QCOMPARE(vx::SplitAtSentenceEnds(u"one two three"_s, 9),
             QStringList({u"one two "_s, u"three"_s}));
    // A surrogate pair is never cut in two.
    const QString emoji = QString::fromUcs4(U"ab\U0001F600cd");
    // "ab😀cd" is six UTF-16 units. A cut after three would split the emoji, so no piece may begin
    // with its low surrogate, and joining the pieces must restore the text.
    const QStringList pieces = vx::SplitAtSentenceEnds(emoji, 3);
    QCOMPARE(pieces.join(QString()), emoji);
    for (const QString &p : pieces)
        QVERIFY(!p.front().isLowSurrogate());
    // Empty input gives no pieces, not one empty piece.
    QCOMPARE(vx::SplitAtSentenceEnds(QString(), 5), QStringList());
}

void TestOnline::wiktionary()
{
    TFakeReply reply;
    reply.contentType = "application/json";
    reply.body = R"({"en":[{"partOfSpeech":"Noun","language":"English","definitions":[
        {"definition":"A common, round fruit produced by the <a href=\"/wiki/tree\">tree</a> &amp; its kin.",
         "parsedExamples":[{"example":"She ate an <b>apple</b>."}]},
        {"definition":""}]},
      {"partOfSpeech":"Verb","language":"English","definitions":[{"definition":"To bob for apples.","examples":["We <i>appled</i> all day."]}]}],
      "fr":[{"partOfSpeech":"Noun","language":"French","definitions":[{"definition":"pomme"}]}]})";
    // The space in the headword must arrive percent-encoded in the path, or the route does not
    // match.
    FFake.AddRoute(u"/wiktionary/api/rest_v1/page/definition/apple%20pie"_s, reply);
    TDictWiktionary e;
    e.SrcLanguage = 1033;
    e.TarLanguage = 2052;
    e.Searchdict = u"apple pie"_s;
    QVERIFY(e.Search());
    QCOMPARE(e.Note, QString());
    QCOMPARE(e.dictRecList.size(), 2);
    QCOMPARE(e.dictRecList.at(0).Cixing, u"Noun"_s);
    QCOMPARE(e.dictRecList.at(0).tar,
             u"A common, round fruit produced by the tree & its kin.　例：She ate an apple."_s);
    QCOMPARE(e.dictRecList.at(1).Cixing, u"Verb"_s);
    QCOMPARE(e.dictRecList.at(1).tar, u"To bob for apples.　例：We appled all day."_s);
    QCOMPARE(FFake.Requests().at(0).method, QByteArray("GET"));

    // A Chinese headword reads the "zh" entries.
    FFake.ClearRoutes();
    reply.body =
        R"({"zh":[{"partOfSpeech":"Noun","definitions":[{"definition":"apple"}]}],"en":[]})";
    // The Chinese headword is percent-encoded in the path, and only the "zh" section is read.
    FFake.AddRoute(u"/wiktionary/api/rest_v1/page/definition/%E8%8B%B9%E6%9E%9C"_s, reply);
    TDictWiktionary zh;
    zh.SrcLanguage = 2052;
    zh.TarLanguage = 1033;
    zh.Searchdict = u"苹果"_s;
    QVERIFY(zh.Search());
    QCOMPARE(zh.dictRecList.size(), 1);
    QCOMPARE(zh.dictRecList.at(0).tar, u"apple"_s);
}

// Phonetic texts join into one 音标 record separated by two spaces. Synonyms from the definition and
// from the meaning merge into one 同义词 record following that meaning. A meaning with an empty
// synonym list adds none.
void TestOnline::freeDictionary()
{
    TFakeReply reply;
    reply.contentType = "application/json";
    reply.body =
        R"([{"word":"hello","phonetic":"/həˈləʊ/","phonetics":[{"text":"/həˈləʊ/","audio":""},{"text":"/hɛˈloʊ/"}],
      "meanings":[{"partOfSpeech":"noun","definitions":[{"definition":"\"Hello!\" or an equivalent greeting.","example":"She gave me a cheery hello.","synonyms":["greeting"]}],"synonyms":["hi"]},
                  {"partOfSpeech":"verb","definitions":[{"definition":"To greet with \"hello\"."}],"synonyms":[]}]}])";
    FFake.AddRoute(u"/freedictionary/api/v2/entries/en/hello"_s, reply);
    TDictFreeDictionary e;
    e.SrcLanguage = 1033;
    e.TarLanguage = 2052;
    e.Searchdict = u"hello"_s;
    QVERIFY(e.Search());
    QStringList got;
    for (const TdictRec &r : e.dictRecList)
        got << r.Cixing + u'|' + r.tar;
    QCOMPARE(got,
             QStringList(
                 {u"音标|/həˈləʊ/  /hɛˈloʊ/"_s,
                  u"noun|\"Hello!\" or an equivalent greeting.　例：She gave me a cheery hello."_s,
                  u"同义词|greeting, hi"_s, u"verb|To greet with \"hello\"."_s}));

    // English only: a Chinese headword asks nothing.
    TDictFreeDictionary zh;
    // For a non-English source, Search() returns false. The request count stays at the one made
    // for "hello".
    zh.SrcLanguage = 2052;
    zh.TarLanguage = 1033;
    zh.Searchdict = u"你好"_s;
    QVERIFY(!zh.Search());
    QCOMPARE(FFake.Requests().size(), 1);
}

// Maps each dictionary failure to its message. A 404 means no entry, 429 means too many requests,
// and a 200 whose body is not JSON is unreadable.
void TestOnline::dictionaryNotFound_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("wiktionary 404")
        << u"wiktionary"_s << 404 << QByteArray(R"({"type":"Not found.","title":"Not found."})")
        << u"没有找到这个词条"_s;
    QTest::newRow("freedictionary 404")
        << u"freedictionary"_s << 404
        << QByteArray(R"({"title":"No Definitions Found","message":"Sorry pal","resolution":"x"})")
        << u"没有找到这个词条"_s;
    QTest::newRow("freedictionary 429")
        << u"freedictionary"_s << 429 << QByteArray() << u"请求过于频繁"_s;
    QTest::newRow("wiktionary not JSON")
        << u"wiktionary"_s << 200 << QByteArray("<html>") << u"服务的回复无法读取"_s;
}

void TestOnline::dictionaryNotFound()
{
    QFETCH(QString, engine);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    TFakeReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = body;
    // One reply for any path, so each engine's own URL scheme does not matter here.
    FFake.AddRoute(u"*"_s, reply);
    std::unique_ptr<TdictLib> e;
    if (engine == u"wiktionary"_s)
        e = std::make_unique<TDictWiktionary>();
    else
        e = std::make_unique<TDictFreeDictionary>();
    e->SrcLanguage = 1033;
    e->TarLanguage = 2052;
    e->Searchdict = u"qwxz"_s;
    // Failures still return true, leave the message in Note and produce no records.
    QVERIFY(e->Search());
    QVERIFY2(e->Note.startsWith(message), qPrintable(e->Note));
    QCOMPARE(e->dictRecList.size(), 0);
}

void TestOnline::modelDictionaryEntry()
{
    vx::SetWorkerInput({{u"key"_s, Keys().key}});
    // The model wraps its JSON in a Markdown code fence, which the engine must strip before
    // parsing.
    const QString entry = uR"(```json
{"reading":"/ˈæp.əl/","senses":[{"pos":"n.","meaning":"苹果"},{"pos":"n.","meaning":"苹果树"}],
 "examples":[{"sentence":"An apple a day.","translation":"一天一苹果。"},{"sentence":"Apples are red.","translation":"苹果是红的。"}]}
```)"_s;
    Answer(u"llm"_s, u"ok"_s);
    // Beyond the provider form, each request must ask for a JSON response through
    // "response_format".
    FFake.SetResponder([&](const TFakeRequest &req) -> std::optional<TFakeReply> {
        const QString problem = CheckProviderRequest(u"llm"_s, req, Keys());
        if (!problem.isEmpty())
            FProblems << problem;
        if (!QJsonDocument::fromJson(req.body).object().contains(u"response_format"_s))
            FProblems << u"no JSON answer asked for"_s;
        return ProviderReply(u"llm"_s, u"ok"_s, entry);
    });
    TDictLlm e;
    e.SrcLanguage = 1033;
    e.TarLanguage = 2052;
    e.Searchdict = u"apple"_s;
    QVERIFY(e.Search());
    QCOMPARE(FProblems, QStringList());
    QCOMPARE(e.Note, QString());
    QStringList got;
    for (const TdictRec &r : e.dictRecList)
        got << r.Cixing + u'|' + r.tar;
    // Record order is the reading first, then each sense by part of speech, then each example as
    // sentence and translation joined by an ideographic space.
    QCOMPARE(got, QStringList({u"读音|/ˈæp.əl/"_s, u"n.|苹果"_s, u"n.|苹果树"_s,
                               u"例句|An apple a day.　一天一苹果。"_s,
                               u"例句|Apples are red.　苹果是红的。"_s}));

    // No model chosen: the block says so and nothing is sent.
    vx::test::TServicesRig noModel;
    // A configuration with the llm endpoint but no [options] section, so no model name is set.
    QVERIFY(noModel.Use("[services]\nllm=" + FFake.BaseUrl().toUtf8() + "/llm\n"));
    // Requests are cleared so the final count covers only the modelless search.
    FFake.ClearRequests();
    TDictLlm none;
    none.SrcLanguage = 1033;
    none.TarLanguage = 2052;
    none.Searchdict = u"apple"_s;
    QVERIFY(none.Search());
    QVERIFY2(none.Note.contains(u"模型"_s), qPrintable(none.Note));
    QVERIFY(none.NoteSetup);
    QCOMPARE(FFake.Requests().size(), 0);
}

void TestOnline::modelExamples()
{
    // No key: a local model server takes none, and no Authorization is sent.
    TProviderKeys keys = Keys();
    // With an empty key, the check expects no Authorization header.
    keys.key.clear();
    // Builds six examples, with a comma before every object but the first: {"src":"Sentence
    // 0.","tar":"第0句。"},{"src":"Sentence 1.",…}.
    QString examples = u"{\"examples\":["_s;
    for (int i = 0; i < 6; ++i)
        examples +=
            u"%1{\"src\":\"Sentence %2.\",\"tar\":\"第%2句。\"}"_s.arg(i ? u","_s : QString())
                .arg(i);
    examples += u"]}"_s;
    QString prompt;
    FFake.SetResponder([&](const TFakeRequest &req) -> std::optional<TFakeReply> {
        TProviderRequest seen;
        const QString problem = CheckProviderRequest(u"llm"_s, req, keys, &seen);
        if (!problem.isEmpty())
            FProblems << problem;
        prompt = seen.source;
        return ProviderReply(u"llm"_s, u"ok"_s, examples);
    });
    // The worker input holds only the requested count, 4, and no key. The prompt must ask for that
    // many objects.
    vx::SetWorkerInput({{u"count"_s, u"4"_s}});
    TExamLlm e;
    e.SrcLanguage = 1033;
    e.TarLanguage = 2052;
    e.SearchExam = u"sentence"_s;
    QVERIFY(e.Search());
    QCOMPARE(FProblems, QStringList());
    QVERIFY2(prompt.contains(u"4 objects"_s), qPrintable(prompt));
    QCOMPARE(e.ExamRecList.size(), 4); // ExamReturnMaxCount
    // The fourth kept entry is the reply's fourth object, so trimming keeps the first ones in
    // order.
    QCOMPARE(e.ExamRecList.at(3).src, u"Sentence 3."_s);
    QCOMPARE(e.ExamRecList.at(3).tar, u"第3句。"_s);

    // An answer that is not the JSON asked for.
    FFake.SetResponder([&](const TFakeRequest &) -> std::optional<TFakeReply> {
        // Plain prose instead of the JSON asked for.
        return ProviderReply(u"llm"_s, u"ok"_s, u"Sorry, I cannot help."_s);
    });
    TExamLlm bad;
    bad.SrcLanguage = 1033;
    bad.TarLanguage = 2052;
    bad.SearchExam = u"x"_s;
    QVERIFY(bad.Search());
    // Search() still returns true, with the unreadable-reply message as its note.
    QCOMPARE(bad.Note, u"服务的回复无法读取"_s);
}

void TestOnline::workerGetsKeyOnStdinOnly()
{
    const TProviderKeys keys = Keys();
    // Set by OnStarted before the worker makes its request. The responder reads the process's
    // Linux /proc command line while the worker is blocked waiting.
    qint64 pid = 0;
    QByteArray cmdline;
    // Starts as a non-empty text, so a run where the fake is never called still fails the
    // comparison below.
    QString problem = u"no request"_s;
    FFake.SetResponder([&](const TFakeRequest &req) -> std::optional<TFakeReply> {
        problem = CheckProviderRequest(u"tencent"_s, req, keys);
        // The worker is waiting for this reply: look at its arguments now.
        QFile f(u"/proc/%1/cmdline"_s.arg(pid));
        if (f.open(QIODevice::ReadOnly))
            cmdline = f.readAll();
        return ProviderReply(u"tencent"_s, u"ok"_s, u"你好，世界"_s);
    });
    vx::test::TWorkerRun run;
    QVERIFY(run.Make(u"parlon"_s, ServicesIni(FFake.BaseUrl(), keys)));
    // These reach the worker only as encoded standard input.
    QHash<QString, QString> input{{u"appid"_s, keys.appid}, {u"secret"_s, keys.secret}};
    run.Input = vx::EncodeWorkerInput(input);
    run.OnStarted = [&](qint64 p) { pid = p; };
    const QStringList sent =
        run.Run(vx::BuildEngineCommand(u"tencent"_s, u"Hello, world"_s, 1033, 2052));
    QVERIFY(run.Finished());
    QCOMPARE(run.ExitCode(), 0);
    QCOMPARE(problem, QString());
    // A non-empty read proves the command line was captured while the process was alive. It must
    // name the engine but carry neither the secret nor the app ID.
    QVERIFY(!cmdline.isEmpty());
    QVERIFY(cmdline.contains("tencent"));
    QVERIFY(!cmdline.contains(keys.secret.toUtf8()));
    QVERIFY(!cmdline.contains(keys.appid.toUtf8()));
    // The worker writes exactly one result line on its channel, which parses as JSON with the
    // translation in the first list entry.
    QCOMPARE(sent.size(), 1);
    const std::optional<vx::JsonValue> result = vx::ParseJson(sent.at(0));
    QVERIFY(result);
    QCOMPARE(result->S(u"libname"), u"tencent"_s);
    QCOMPARE(result->A(u"list").at(0).S(u"tar"), u"你好，世界"_s);
}

// Covers each worker program with the engines it hosts: parlon for every text provider, glossan
// for the three dictionaries, sentrix for model examples.
void TestOnline::everyEngineAnswersThroughItsWorker_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected"); // in the sent result
    for (const QString &p : vx::test::ProviderNames())
        QTest::addRow("parlon %s", qPrintable(p)) << u"parlon"_s << p << u"«Good morning.»"_s;
    QTest::newRow("glossan wiktionary") << u"glossan"_s << u"wiktionary"_s << u"greeting"_s;
    QTest::newRow("glossan freedictionary") << u"glossan"_s << u"freedictionary"_s << u"greeting"_s;
    QTest::newRow("glossan llm") << u"glossan"_s << u"llm"_s << u"早上好"_s;
    QTest::newRow("sentrix llm") << u"sentrix"_s << u"llm"_s << u"早上好，老师。"_s;
}

void TestOnline::everyEngineAnswersThroughItsWorker()
{
    // The worker programs as the main program starts them: the command as
    // their argument, the keys on standard input, the result on the channel.
    QFETCH(QString, program);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    const TProviderKeys keys = Keys();
    QString problem;
    // Text providers are checked against their form and answer with the marked text. The two
    // keyless dictionaries answer with fixed JSON. The model answers with a dictionary entry for
    // glossan or an example list for sentrix.
    FFake.SetResponder([&](const TFakeRequest &req) -> std::optional<TFakeReply> {
        TFakeReply r;
        r.contentType = "application/json";
        if (program == u"parlon"_s) {
            TProviderRequest seen;
            problem = CheckProviderRequest(code, req, keys, &seen);
            return ProviderReply(code, u"ok"_s, u"«"_s + seen.text + u"»"_s);
        }
        if (code == u"wiktionary"_s)
            r.body =
                R"({"en":[{"partOfSpeech":"Noun","definitions":[{"definition":"A greeting."}]}]})";
        else if (code == u"freedictionary"_s)
            r.body =
                R"([{"word":"x","meanings":[{"partOfSpeech":"noun","definitions":[{"definition":"A greeting."}]}]}])";
        else if (program == u"glossan"_s)
            return ProviderReply(
                u"llm"_s, u"ok"_s,
                uR"({"reading":"x","senses":[{"pos":"int.","meaning":"早上好"}],"examples":[]})"_s);
        else
            return ProviderReply(
                u"llm"_s, u"ok"_s,
                uR"({"examples":[{"src":"Good morning, teacher.","tar":"早上好，老师。"}]})"_s);
        return r;
    });
    vx::test::TWorkerRun run;
    QVERIFY(run.Make(program, ServicesIni(FFake.BaseUrl(), keys)));
    QHash<QString, QString> input;
    // Only parlon's providers and the model get keys; the keyless dictionaries start with empty
    // input.
    if (program == u"parlon"_s)
        input = Input(code, keys);
    else if (code == u"llm"_s)
        input.insert(u"key"_s, keys.key);
    run.Input = vx::EncodeWorkerInput(input);
    const QStringList sent = run.Run(vx::BuildEngineCommand(code, u"Good morning."_s, 1033, 2052));
    QVERIFY(run.Finished());
    QCOMPARE(run.ExitCode(), 0);
    QCOMPARE(problem, QString());
    QCOMPARE(sent.size(), 1);
    QVERIFY2(sent.at(0).contains(expected), qPrintable(sent.at(0)));
    // A result carrying a note would mean the engine hit an error even though the expected text
    // was present.
    QVERIFY(!sent.at(0).contains(u"note:"_s));
}

// Runs without a GUI application object; every engine and worker here works over the network and
// processes only.
QTEST_GUILESS_MAIN(TestOnline)
#include "test_online.moc"
