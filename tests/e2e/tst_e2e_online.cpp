// The whole program with a translation service of the user's own key: the
// block first says the key is missing (and nothing is sent), the key is typed
// on the options page 在线服务 and its 测试 answered by the service, the next lookup shows the fake
// service's answer, and the key is never in the worker's arguments, the debug log or any INI file.
#include "IntakeWorld.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using vx::e2e::TWorld;

// Where the tabs are in the 760x560 main window, and the options dialog's
// 在线服务 tab (the last) in its 509x326 layout.
constexpr int kTabY = 81;
constexpr int kTransTabX = 33;
constexpr int kOnlineTabX = 430;

const QByteArray kKey = "e2e-Key-7Qx:9";

class TOnlineWorld : public TWorld
{
public:
    QProcess Fake;
    quint16 Port = 0;
    QString Window;

    ~TOnlineWorld() override
    {
        Fake.kill();
        Fake.waitForFinished(3000);
    }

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
        Fake.start(QStringLiteral(FAKESERVICE_PATH),
                   {u"--root"_s, Tmp.path(), u"--log"_s, log, u"--max-seconds"_s, u"600"_s,
                    u"--route"_s, u"* "_s + refused + u" status=403 type=application/json"_s,
                    u"--route"_s,
                    u"/deepl/v2/translate "_s + ok +
                        u" type=application/json delay=1500 header=authorization:"_s +
                        QString::fromLatin1(kKey).toLower()});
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
        WriteFile(u"services.ini"_s, "[services]\r\ntext.deepl=" + base + "/deepl\r\n" +
                                         "text.deepl.free=" + base + "/deeplfree\r\n");
        WriteFile(u"engine.ini"_s,
                  u"[TextTS]\r\ndeepl=DeepL|1\r\n[DictTS]\r\n[ExamTS]\r\n"_s.toUtf8());
        Window = StartVorn(why);
        return !Window.isEmpty();
    }

    void Translate(const QString &text) const
    {
        Xdo({u"windowactivate"_s, u"--sync"_s, Window});
        Xdo({u"mousemove"_s, u"--window"_s, Window, QString::number(kTransTabX),
             QString::number(kTabY)});
        Xdo({u"click"_s, u"1"_s});
        Wait(300);
        TypeQuery(Window, text);
    }

    // The page's text of one engine's block (up to the next block).
    QString Block(const QString &code) const
    {
        const QString page = Read(u"index.htm"_s);
        const qsizetype at = page.indexOf(u"id=\"engine-"_s + code + u'"');
        if (at < 0)
            return {};
        const qsizetype next = page.indexOf(u"<section class=\"card"_s, at);
        return page.mid(at, next < 0 ? -1 : next - at);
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
};

void TestE2eOnline::initTestCase()
{
    for (const char *tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(u"%1 is not installed (scripts/setup.sh installs it)"_s.arg(
                QString::fromLatin1(tool))));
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
    QVERIFY2(
        w.WaitFor(
            [&] {
                return w.Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^选项$"_s}).isEmpty();
            },
            10000),
        "the options dialog did not close");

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

QTEST_GUILESS_MAIN(TestE2eOnline)
#include "tst_e2e_online.moc"
