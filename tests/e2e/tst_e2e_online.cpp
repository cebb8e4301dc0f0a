// The whole program with a translation service of the user's own key: the
// block first says the key is missing (and nothing is sent), the key is typed
// on the options page 在线服务 and its 测试 answered by the service, the next lookup shows the fake
// service's answer, and the key is never in the worker's arguments, the debug log or any INI file.
#include "IntakeWorld.h"

#include <QDir>
#include <QDirIterator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using vx::e2e::TWorld;

// Where the tabs are in the 760x560 main window, and the options dialog's
// 在线服务 tab (the last) in its 509x326 layout.
constexpr int kTabY = 81;
constexpr int kTransTabX = 33;
constexpr int kOnlineTabX = 430;
constexpr int kDictTabX = 99;
constexpr int kExampleTabX = 165;

const QByteArray kKey = "e2e-Key-7Qx:9";

class TOnlineWorld : public TWorld
{
public:
    QProcess Fake;
    quint16 Port = 0;
    QByteArray Base;
    QString Window;

    ~TOnlineWorld() override
    {
        Fake.kill();
        Fake.waitForFinished(3000);
    }

    // Extra fake routes, services.ini lines and the engine list; empty: the
    // DeepL-only world.
    QStringList ExtraRoutes;
    QByteArray ExtraServices;
    QByteArray Engines;

    bool Begin(QString *why)
    {
        if (!Start(why))
            return false;
        if (!QFile::exists(Prog + u"/parlon"_s))
            return *why = u"the program folder has no parlon"_s, false;
        // DeepL's documented answers: the translation for the right key,
        // 403 for any other; the reply waits a little so the worker can be seen.
        const QString ok = Tmp.filePath(u"ok.json"_s);
        vx::e2e::WriteBytes(ok, u"{\"translations\":[{\"detected_source_language\":\"EN\","
                                "\"text\":\"来自假服务的译文\"}]}"_s.toUtf8());
        const QString refused = Tmp.filePath(u"refused.json"_s);
        vx::e2e::WriteBytes(refused, "{\"message\":\"Authorization failure\"}");
        const QString log = Tmp.filePath(u"fake.log"_s);
        Fake.setStandardOutputFile(Tmp.filePath(u"fake.out"_s));
        QStringList args{u"--root"_s,
                         Tmp.path(),
                         u"--log"_s,
                         log,
                         u"--max-seconds"_s,
                         u"600"_s,
                         u"--route"_s,
                         u"* "_s + refused + u" status=403 type=application/json"_s,
                         u"--route"_s,
                         u"/deepl/v2/translate "_s + ok +
                             u" type=application/json delay=1500 header=authorization:"_s +
                             QString::fromLatin1(kKey).toLower()};
        for (const QString &r : ExtraRoutes)
            args << u"--route"_s << r;
        Fake.start(QStringLiteral(FAKESERVICE_PATH), args);
        if (!Fake.waitForStarted(5000))
            return *why = u"the fake service does not start"_s, false;
        QByteArray line;
        WaitFor(
            [&] {
                line = vx::e2e::ReadText(Tmp.filePath(u"fake.out"_s)).section(u'\n', 0, 0).toUtf8();
                return line.startsWith("LISTENING ");
            },
            10000);
        Port = quint16(line.mid(10).trimmed().toUInt());
        if (!Port)
            return *why = u"the fake service does not listen"_s, false;
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(Port);
        Base = base;
        QByteArray extra = ExtraServices;
        extra.replace("BASE", base);
        WriteFile(u"services.ini"_s, "[services]\r\ntext.deepl=" + base + "/deepl\r\n" +
                                         "text.deepl.free=" + base + "/deeplfree\r\n" + extra);
        WriteFile(u"engine.ini"_s,
                  Engines.isEmpty()
                      ? u"[TextTS]\r\ndeepl=DeepL|1\r\n[DictTS]\r\n[ExamTS]\r\n"_s.toUtf8()
                      : Engines);
        Window = StartVorn(why);
        return !Window.isEmpty();
    }

    void Translate(const QString &text, int tabX = kTransTabX) const
    {
        Xdo({u"windowactivate"_s, u"--sync"_s, Window});
        Xdo({u"mousemove"_s, u"--window"_s, Window, QString::number(tabX), QString::number(kTabY)});
        Xdo({u"click"_s, u"1"_s});
        Wait(300);
        TypeQuery(Window, text);
    }

    // True once the options dialog has gone (within ten seconds).
    bool OptionsClosed() const
    {
        return WaitFor(
            [this] {
                return Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^选项$"_s}).isEmpty();
            },
            10000);
    }

    // Command lines of this folder's running parlon workers.
    QList<QByteArray> WorkerCommandLines() const
    {
        QList<QByteArray> out;
        const QString parlon = QFileInfo(Prog + u"/parlon"_s).canonicalFilePath();
        for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            if (pid.toInt() <= 0)
                continue;
            if (QFileInfo(u"/proc/"_s + pid + u"/exe"_s).canonicalFilePath() != parlon)
                continue;
            QFile f(u"/proc/"_s + pid + u"/cmdline"_s);
            if (f.open(QIODevice::ReadOnly))
                out << f.readAll();
        }
        return out;
    }
};

} // namespace

class TestE2eOnline : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keyEnteredInOptionsAnswersLookup();
    void everyEngineAnswersInTheWindow();
};

void TestE2eOnline::initTestCase()
{
    if (const QString missing = vx::e2e::MissingTool({u"Xvfb"_s, u"xdotool"_s}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestE2eOnline::keyEnteredInOptionsAnswersLookup()
{
    TOnlineWorld w;
    QString why;
    QVERIFY2(w.Begin(&why), qPrintable(why));

    // No key yet: the block says what is missing, links to the options page,
    // and nothing reaches the service.
    w.Translate(u"Hello world"_s);
    QVERIFY2(
        w.WaitFor([&] { return w.Block(u"deepl"_s).contains(u"未填写"_s); }, 30000),
        qPrintable(w.Read(u"index.htm"_s).right(2000) + w.Read(u"debug_log.txt"_s).right(2000)));
    QVERIFY(w.Block(u"deepl"_s).contains(u"active=options&amp;page=online"_s));
    QCOMPARE(vx::e2e::ReadText(w.Tmp.filePath(u"fake.log"_s)), QString());

    // The key typed on 在线服务 (its first field takes the typing), 确定 by Enter.
    const QString dialog = w.OpenOptions(w.Window);
    QVERIFY2(!dialog.isEmpty(), "the options dialog did not open");
    w.ClickIn(dialog, kOnlineTabX, 25);
    w.Xdo({u"type"_s, u"--delay"_s, u"20"_s, QString::fromLatin1(kKey)});
    // 测试 (after the address field) asks the service once with the typed key;
    // its answer comes back as a check result while the dialog is open.
    w.Xdo({u"key"_s, u"Tab"_s, u"Tab"_s, u"space"_s});
    const auto checked = [&] {
        return w.Read(u"debug_log.txt"_s)
            .contains(
                u"datatype:\"check\",libname:\"deepl\",state:\"True\",msg:\"来自假服务的译文\""_s);
    };
    QVERIFY2(w.WaitFor(checked, 30000), qPrintable(w.Read(u"debug_log.txt"_s).right(2000)));
    w.Xdo({u"key"_s, u"shift+Tab"_s, u"shift+Tab"_s, u"Return"_s});
    QVERIFY2(w.OptionsClosed(), "the options dialog did not close");

    // The lookup now sends the key and shows the service's answer; while the
    // service holds its reply, the worker's arguments are looked at.
    w.Translate(u"Hello world"_s);
    QList<QByteArray> cmdlines;
    w.WaitFor(
        [&] {
            cmdlines = w.WorkerCommandLines();
            return !cmdlines.isEmpty();
        },
        10000, 20);
    QVERIFY2(
        w.WaitFor([&] { return w.Block(u"deepl"_s).contains(u"来自假服务的译文"_s); }, 30000),
        qPrintable(w.Read(u"index.htm"_s).right(2000) + w.Read(u"debug_log.txt"_s).right(2000)));
    QVERIFY(!cmdlines.isEmpty());
    for (const QByteArray &c : cmdlines) {
        QVERIFY(c.contains("deepl"));
        QVERIFY2(!c.contains(kKey), c.constData());
    }
    QVERIFY(!w.Read(u"debug_log.txt"_s).isEmpty());
    QVERIFY(!w.Read(u"debug_log.txt"_s).contains(QString::fromLatin1(kKey)));
    // No INI file anywhere in the session's folders holds it, nor any other file.
    vx::e2e::StopProcess(w.Vorn, 8000); // settings are written at the end
    QDirIterator it(w.Tmp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int inis = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u"fake.out"_s) || path.endsWith(u"fake.log"_s))
            continue;
        QFile f(path);
        if (f.size() > 50 * 1024 * 1024 || !f.open(QIODevice::ReadOnly))
            continue;
        inis += path.endsWith(u".ini"_s);
        QVERIFY2(!f.readAll().contains(kKey), qPrintable(path));
    }
    QVERIFY(inis >= 3); // setup.ini, engine.ini, services.ini at least
}

void TestE2eOnline::everyEngineAnswersInTheWindow()
{
    TOnlineWorld w;
    QVERIFY(w.Tmp.isValid());
    // One reply per service, each route taken only with that service's key
    // (the signatures themselves are checked by the in-process fakes).
    const auto reply = [&](const QString &name, const QByteArray &body) {
        const QString file = w.Tmp.filePath(name);
        vx::e2e::WriteBytes(file, body);
        return file;
    };
    const auto translated = [](const char *engine) -> QByteArray {
        return QByteArray("\"译文-") + engine + '"';
    };
    w.ExtraRoutes = {
        u"/microsoft/translate "_s +
            reply(u"ms.json"_s, "[{\"translations\":[{\"text\":" + translated("microsoft") +
                                    ",\"to\":\"zh-Hans\"}]}]") +
            u" type=application/json header=ocp-apim-subscription-key:ms-key"_s,
        u"/googlecloud/language/translate/v2 "_s +
            reply(u"g.json"_s, "{\"data\":{\"translations\":[{\"translatedText\":" +
                                   translated("googlecloud") + "}]}}") +
            u" type=application/json header=x-goog-api-key:g-key"_s,
        u"/baidufanyi/api/trans/vip/translate "_s +
            reply(u"b.json"_s, "{\"from\":\"en\",\"to\":\"zh\",\"trans_result\":[{\"src\":"
                               "\"hello\",\"dst\":" +
                                   translated("baidufanyi") + "}]}") +
            u" type=application/json body=appid=b-app"_s,
        u"/youdaoapi/api "_s +
            reply(u"y.json"_s,
                  "{\"errorCode\":\"0\",\"translation\":[" + translated("youdaoapi") + "]}") +
            u" type=application/json body=appKey=y-app"_s,
        u"/tencent/ "_s +
            reply(u"t.json"_s, "{\"Response\":{\"TargetText\":" + translated("tencent") +
                                   ",\"RequestId\":\"r\"}}") +
            u" type=application/json header=authorization:credential=t-id/"_s,
        u"/libre/translate "_s +
            reply(u"l.json"_s, "{\"translatedText\":" + translated("libre") + "}") +
            u" type=application/json"_s,
        u"/llm/chat/completions "_s +
            reply(u"m.json"_s, "{\"choices\":[{\"message\":{\"role\":\"assistant\","
                               "\"content\":" +
                                   translated("llm") + "}}]}") +
            u" type=application/json"_s,
        u"/llm/chat/completions "_s +
            reply(
                u"md.json"_s,
                u"{\"choices\":[{\"message\":{\"content\":\"{\\\"reading\\\":\\\"həˈləʊ\\\","
                "\\\"senses\\\":[{\\\"pos\\\":\\\"int.\\\",\\\"meaning\\\":\\\"模型释义\\\"}]}\"}}]}"_s
                    .toUtf8()) +
            u" type=application/json body=bilingual"_s,
        u"/llm/chat/completions "_s +
            reply(u"me.json"_s,
                  u"{\"choices\":[{\"message\":{\"content\":\"{\\\"examples\\\":[{\\\"src\\\":"
                  "\\\"Hello there.\\\",\\\"tar\\\":\\\"模型例句\\\"}]}\"}}]}"_s.toUtf8()) +
            u" type=application/json body=learners"_s,
        u"/wiktionary/api/rest_v1/page/definition/hello "_s +
            reply(u"w.json"_s, u"{\"en\":[{\"partOfSpeech\":\"Interjection\",\"definitions\":"
                               "[{\"definition\":\"维基释义\"}]}]}"_s.toUtf8()) +
            u" type=application/json"_s,
        u"/freedictionary/api/v2/entries/en/hello "_s +
            reply(u"f.json"_s,
                  u"[{\"word\":\"hello\",\"meanings\":[{\"partOfSpeech\":"
                  "\"noun\",\"definitions\":[{\"definition\":\"自由释义\"}]}]}]"_s.toUtf8()) +
            u" type=application/json"_s,
    };
    w.ExtraServices =
        "text.microsoft=BASE/microsoft\r\ntext.googlecloud=BASE/googlecloud\r\n"
        "text.baidufanyi=BASE/baidufanyi\r\ntext.youdaoapi=BASE/youdaoapi\r\n"
        "text.tencent=BASE/tencent\r\ntext.libre=BASE/libre\r\nllm=BASE/llm\r\n"
        "dict.wiktionary=BASE/wiktionary\r\ndict.freedictionary=BASE/freedictionary\r\n"
        "[options]\r\nllm.model=test-model\r\n";
    w.Engines =
        u"[TextTS]\r\ndeepl=DeepL|1\r\nmicrosoft=微软翻译|1\r\ngooglecloud=谷歌云翻译|1\r\n"
        "baidufanyi=百度翻译|1\r\nyoudaoapi=有道智云翻译|1\r\ntencent=腾讯翻译|1\r\n"
        "libre=LibreTranslate翻译|1\r\nllm=大模型翻译|1\r\n[DictTS]\r\nwiktionary=维基词典|1\r\n"
        "freedictionary=Free Dictionary英语词典|1\r\nllm=大模型词典|1\r\n[ExamTS]\r\n"
        "llm=大模型例句|1\r\n[ExamReturnMaxCount]\r\nllm=5\r\n"_s.toUtf8();
    QString why;
    QVERIFY2(w.Begin(&why), qPrintable(why));

    // Every key typed on 在线服务, field after field as Tab leads (an
    // address is passed over, a 测试 button too).
    const QString dialog = w.OpenOptions(w.Window);
    QVERIFY2(!dialog.isEmpty(), "the options dialog did not open");
    w.ClickIn(dialog, kOnlineTabX, 25);
    const QStringList steps{QString::fromLatin1(kKey),
                            u"\t"_s,
                            u"\t"_s,
                            u"\t"_s, // deepl: key, address, 测试
                            u"ms-key"_s,
                            u"\t"_s,
                            u"\t"_s,
                            u"\t"_s,
                            u"\t"_s, // microsoft: key, region, address, 测试
                            u"g-key"_s,
                            u"\t"_s,
                            u"\t"_s,
                            u"\t"_s, // googlecloud
                            u"b-app"_s,
                            u"\t"_s,
                            u"b-secret"_s,
                            u"\t"_s,
                            u"\t"_s,
                            u"\t"_s, // baidufanyi
                            u"y-app"_s,
                            u"\t"_s,
                            u"y-secret"_s,
                            u"\t"_s,
                            u"\t"_s,
                            u"\t"_s, // youdaoapi
                            u"t-id"_s,
                            u"\t"_s,
                            u"t-secret"_s}; // tencent
    for (const QString &step : steps) {
        if (step == u"\t"_s)
            w.Xdo({u"key"_s, u"Tab"_s});
        else
            w.Xdo({u"type"_s, u"--delay"_s, u"15"_s, step});
    }
    w.Xdo({u"key"_s, u"Return"_s});
    QVERIFY2(w.OptionsClosed(), "the options dialog did not close");

    w.Translate(u"hello"_s);
    const QStringList text{u"deepl"_s,     u"microsoft"_s, u"googlecloud"_s, u"baidufanyi"_s,
                           u"youdaoapi"_s, u"tencent"_s,   u"libre"_s,       u"llm"_s};
    const auto answered = [&](const QStringList &codes, const QString &mark) {
        for (const QString &c : codes)
            if (!w.Block(c).contains(mark.arg(c)))
                return false;
        return true;
    };
    QVERIFY2(w.WaitFor(
                 [&] {
                     return w.Block(u"deepl"_s).contains(u"来自假服务的译文"_s) &&
                            answered(text.mid(1), u"译文-%1"_s);
                 },
                 60000),
             qPrintable(w.Read(u"index.htm"_s).right(4000)));
    w.Translate(u"hello"_s, kDictTabX);
    QVERIFY2(w.WaitFor(
                 [&] {
                     return w.Block(u"wiktionary"_s).contains(u"维基释义"_s) &&
                            w.Block(u"freedictionary"_s).contains(u"自由释义"_s) &&
                            w.Block(u"llm"_s).contains(u"模型释义"_s);
                 },
                 60000),
             qPrintable(w.Read(u"index.htm"_s).right(4000)));
    w.Translate(u"hello"_s, kExampleTabX);
    QVERIFY2(w.WaitFor([&] { return w.Block(u"llm"_s).contains(u"模型例句"_s); }, 60000),
             qPrintable(w.Read(u"index.htm"_s).right(4000)));
}

QTEST_GUILESS_MAIN(TestE2eOnline)
#include "tst_e2e_online.moc"
