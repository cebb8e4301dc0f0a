// The whole program with real glossan workers against loopback fakes: a
// dictionary query typed into the running window starts one worker per
// enabled engine, each fake service sees its request, and the page gathers the
// local block and one block per answering engine. The window's channel also
// has to survive peers that send garbage or nothing at all.
#include "LocalChannel.h"
#include "ProgramSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using vx::e2e::Env;

// One loopback service answering every request with one recorded page.
class TFake
{
public:
    QProcess Proc;
    quint16 Port = 0;
    QString LogFile;

    bool Start(const QString &logFile, const QString &page)
    {
        LogFile = logFile;
        Proc.start(QStringLiteral(FAKESERVICE_PATH),
                   {u"--root"_s, Env("VORN_SOURCE_DIR") + u"/tests/fixtures/glossan"_s, u"--log"_s,
                    logFile, u"--route"_s, u"* "_s + page, u"--max-seconds"_s, u"600"_s});
        if (!Proc.waitForStarted(5000))
            return false;
        QByteArray line;
        QElapsedTimer t;
        t.start();
        while (!line.contains('\n') && t.elapsed() < 10000) {
            Proc.waitForReadyRead(200);
            line += Proc.readLine();
        }
        if (!line.startsWith("LISTENING "))
            return false;
        Port = quint16(line.mid(10).trimmed().toUInt());
        return Port != 0;
    }
    // Request targets (path?query) seen so far.
    QStringList Requests() const
    {
        QFile f(LogFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    ~TFake()
    {
        Proc.kill();
        Proc.waitForFinished(3000);
    }
};

// Display, program folder, runtime folder and fakes of one test.
class TWorld : public vx::e2e::TProgramSession
{
public:
    QProcess Vorn;
    std::map<QString, std::unique_ptr<TFake>> Fakes; // by engine code

    TWorld() { StopWaitMs = 8000; }
    ~TWorld() override { vx::e2e::StopProcess(Vorn, StopWaitMs); }

    bool Start(QString *why)
    {
        if (!Prepare(why))
            return false;
        if (!QFile::exists(Prog + u"/glossan"_s))
            return *why = u"the program folder has no glossan"_s, false;
        if (!StartXvfb(why))
            return false;
        WriteFile(u"setup.ini"_s, "[setup]\r\nDebug=1\r\n");
        return true;
    }

    // Starts one fake per engine and points services.ini at them; engine.ini
    // lists the engines in this order with their enabled flags.
    bool Services(const QList<std::tuple<QString, QString, bool>> &engines, QString *why)
    {
        QByteArray services = "[services]\r\n";
        QByteArray engineIni = "[TextTS]\r\n[DictTS]\r\n";
        for (const auto &[code, page, enabled] : engines) {
            auto fake = std::make_unique<TFake>();
            if (!fake->Start(Tmp.filePath(u"fake-"_s + code + u".log"_s), page))
                return *why = u"fake service for "_s + code + u" does not start"_s, false;
            services += "dict." + code.toUtf8() +
                        "=http://127.0.0.1:" + QByteArray::number(fake->Port) + "\r\n";
            engineIni += code.toUtf8() + '=' + code.toUtf8() + u"词典"_s.toUtf8() + '|' +
                         (enabled ? '1' : '0') + "\r\n";
            Fakes[code] = std::move(fake);
        }
        engineIni += "[ExamTS]\r\n";
        WriteFile(u"services.ini"_s, services);
        WriteFile(u"engine.ini"_s, engineIni);
        return true;
    }

    QString SocketPath() const { return Runtime + u"/vornilex/TVornfrmMain"_s; }

    // Starts vorn and waits for its window and its result pages.
    QString StartVorn(QString *why)
    {
        TProgramSession::StartVorn(Vorn, Tmp.filePath(u"vorn.out"_s), Tmp.filePath(u"vorn.err"_s));
        if (!Vorn.waitForStarted(5000))
            return *why = u"vorn does not start"_s, QString();
        const QString window = WaitWindow(
            [this] { return QFile::exists(SocketPath()) ? VornWindows() : QStringList(); }, 60000);
        if (window.isEmpty())
            return *why = u"the main window did not show"_s, QString();
        QThread::msleep(1500); // the result pages come half a second later
        return window;
    }

    void TypeQuery(const QString &window, const QString &text) const
    {
        TProgramSession::TypeQuery(window, text, 20, true);
    }

    // Engine codes of the blocks on the page last written, in page order.
    QStringList PageBlocks() const
    {
        QStringList out;
        static const QRegularExpression re(
            u"<section class=\"card [^\"]*\" id=\"engine-([^\"]*)\""_s);
        for (const auto &m : re.globalMatch(Read(u"index.htm"_s)))
            out.append(m.captured(1));
        return out;
    }
};

QByteArray Frame(quint32 id, quint32 length, const QByteArray &payload)
{
    QByteArray f(8, '\0');
    for (int i = 0; i < 4; ++i) {
        f[i] = char((id >> (8 * i)) & 0xFF);
        f[4 + i] = char((length >> (8 * i)) & 0xFF);
    }
    return f + payload;
}

QByteArray Utf16(const QString &s)
{
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

} // namespace

class TestE2eIntake : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dictionaryQueryStartsOneWorkerPerEnabledEngine();
    void queryReachesServiceAsTyped();
    void channelSurvivesBadPeers();
    void optionsDialogDisablesEngine();
    void sharedTermServerAnswersLookup();
};

void TestE2eIntake::initTestCase()
{
    for (const char *tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(u"%1 is not installed (scripts/setup.sh installs it)"_s.arg(
                QString::fromLatin1(tool))));
}

void TestE2eIntake::dictionaryQueryStartsOneWorkerPerEnabledEngine()
{
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why), qPrintable(why));
    QVERIFY2(w.Services({{u"youdao"_s, u"youdao_ec.html"_s, true},
                         {u"qq"_s, u"qq_eng.json"_s, false},
                         {u"hujiang"_s, u"hujiang_en.html"_s, true},
                         {u"haici"_s, u"haici_def.xml"_s, true}},
                        &why),
             qPrintable(why));
    const QString window = w.StartVorn(&why);
    QVERIFY2(!window.isEmpty(), qPrintable(why));

    w.TypeQuery(window, u"apple"_s);
    // The local block first, then one block per answering engine in any order.
    const bool full = w.WaitFor([&] { return w.PageBlocks().size() >= 4; }, 30000);
    const QStringList blocks = w.PageBlocks();
    QVERIFY2(full, qPrintable(blocks.join(u',') + u"\n"_s + w.Read(u"debug_log.txt"_s)));
    qInfo("blocks: %s", qPrintable(blocks.join(u',')));
    QCOMPARE(blocks.size(), 4);
    const QStringList online{u"youdao"_s, u"hujiang"_s, u"haici"_s};
    QVERIFY2(!online.contains(blocks[0]), qPrintable(blocks.join(u',')));
    QStringList rest = blocks.mid(1);
    rest.sort();
    QCOMPARE(rest, (QStringList{u"haici"_s, u"hujiang"_s, u"youdao"_s}));

    // Every intake finished: its page was loaded, so its last log line is there
    // (a load that never ends would hold the intake inside its Show).
    QVERIFY2(w.WaitFor(
                 [&] {
                     const QString log = w.Read(u"debug_log.txt"_s);
                     return log.contains(u":youdao:\r\n"_s) && log.contains(u":hujiang:\r\n"_s) &&
                            log.contains(u":haici:\r\n"_s);
                 },
                 20000),
             qPrintable(w.Read(u"debug_log.txt"_s).right(3000)));

    // Each enabled service was asked once, the disabled one never.
    QTest::qWait(1000);
    for (const QString &code : online)
        QCOMPARE(w.Fakes[code]->Requests().size(), 1);
    QCOMPARE(w.Fakes[u"qq"_s]->Requests().size(), 0);
    // One worker command per enabled engine in the log, in registry order.
    QStringList commands;
    static const QRegularExpression cmd(u"\"\\{ln:<yInhAo>(\\w+)<yInhAo>"_s);
    for (const auto &m : cmd.globalMatch(w.Read(u"debug_log.txt"_s)))
        commands.append(m.captured(1));
    QCOMPARE(commands, online);
    QCOMPARE(w.Vorn.state(), QProcess::Running);
}

void TestE2eIntake::queryReachesServiceAsTyped()
{
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why), qPrintable(why));
    QVERIFY2(w.Services({{u"youdao"_s, u"youdao_ec.html"_s, true}}, &why), qPrintable(why));
    const QString window = w.StartVorn(&why);
    QVERIFY2(!window.isEmpty(), qPrintable(why));

    const QString typed = u"a,b\\c\"d"_s;
    w.TypeQuery(window, typed);
    TFake &fake = *w.Fakes[u"youdao"_s];
    QVERIFY2(w.WaitFor([&] { return !fake.Requests().isEmpty(); }, 30000),
             qPrintable(w.Read(u"debug_log.txt"_s)));
    const QString target = fake.Requests().first();
    const QUrlQuery query(QUrl(u"http://x"_s + target).query(QUrl::FullyEncoded));
    QCOMPARE(query.queryItemValue(u"q"_s, QUrl::FullyDecoded), typed);
    // And the answer still comes back into the page.
    QVERIFY(w.WaitFor([&] { return w.PageBlocks().contains(u"youdao"_s); }, 30000));
}

void TestE2eIntake::channelSurvivesBadPeers()
{
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why), qPrintable(why));
    QVERIFY2(w.Services({{u"youdao"_s, u"youdao_ec.html"_s, true}}, &why), qPrintable(why));
    const QString window = w.StartVorn(&why);
    QVERIFY2(!window.isEmpty(), qPrintable(why));

    // A peer that connects and says nothing stays connected meanwhile.
    QLocalSocket silent;
    silent.connectToServer(w.SocketPath());
    QVERIFY(silent.waitForConnected(5000));

    const QList<QByteArray> bad{
        "garbage that is no frame at all",
        Frame(0x4A, 0xFFFFFFF0u, QByteArray(64, 'x')),                       // oversized
        Frame(0x4A, 1000, Utf16(u"{successed:\"true\""_s)),                  // cut short
        Frame(0x1234, 4, "abcd"),                                            // unknown message
        Frame(0x4A, 3, "abc"),                                               // odd byte count
        Frame(0x4A, 20, Utf16(u"not json at all!!!!"_s).left(20)),           // not JSON
        Frame(0x4A, 30, Utf16(u"{successed:\"true\",datatype:"_s).left(30)), // broken JSON
    };
    for (const QByteArray &bytes : bad) {
        QLocalSocket peer;
        peer.connectToServer(w.SocketPath());
        QVERIFY(peer.waitForConnected(5000));
        peer.write(bytes);
        peer.flush();
        peer.waitForReadyRead(1000);
        peer.abort();
    }

    // A real result still gets in while the silent peer hangs on.
    const QString result =
        uR"({successed:"true",datatype:"dict",libname:"youdao",list:[{tar:"通道仍然畅通",cx:"n."}]})"_s;
    QVERIFY(vx::SendToMainWindow(vx::kMsgCopyData, result, 10000, w.SocketPath()));
    QVERIFY(w.WaitFor([&] { return w.Read(u"index.htm"_s).contains(u"通道仍然畅通"_s); }, 10000));
    QVERIFY(w.Read(u"debug_log.txt"_s).contains(u"Error:"_s)); // the JSON failures, logged

    // And the window still looks words up with its workers.
    w.TypeQuery(window, u"apple"_s);
    QVERIFY(w.WaitFor([&] { return w.PageBlocks().contains(u"youdao"_s); }, 30000));
    QCOMPARE(w.Vorn.state(), QProcess::Running);
    silent.abort();
}

void TestE2eIntake::optionsDialogDisablesEngine()
{
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why), qPrintable(why));
    QVERIFY2(
        w.Services({{u"youdao"_s, u"youdao_ec.html"_s, true}, {u"qq"_s, u"qq_eng.json"_s, true}},
                   &why),
        qPrintable(why));
    const QString window = w.StartVorn(&why);
    QVERIFY2(!window.isEmpty(), qPrintable(why));

    // The menu button (top right) opens the tray menu; its accelerator O the options.
    const QString geometry = w.Xdo({u"getwindowgeometry"_s, window});
    static const QRegularExpression size(u"Geometry: (\\d+)x(\\d+)"_s);
    const QRegularExpressionMatch m = size.match(geometry);
    QVERIFY2(m.hasMatch(), qPrintable(geometry));
    const int width = m.captured(1).toInt();
    w.Xdo({u"mousemove"_s, u"--window"_s, window, QString::number(width - 23), u"20"_s, u"click"_s,
           u"1"_s});
    w.Wait(800);
    w.Xdo({u"key"_s, u"o"_s});
    const QString dialog = w.WaitWindow(
        [&] {
            return w.Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^选项$"_s})
                .split(u'\n', Qt::SkipEmptyParts);
        },
        20000);
    QVERIFY2(!dialog.isEmpty(), "the options dialog did not open");
    // Fixed layout of the dialog (509 x 326): the 网络词典 tab, the check box of
    // its second row (qq), then 确定.
    const auto click = [&](int x, int y) {
        w.Xdo({u"mousemove"_s, u"--window"_s, dialog, QString::number(x), QString::number(y),
               u"click"_s, u"1"_s});
        w.Wait(400);
    };
    click(157, 25);
    click(31, 73);
    click(372, 303);
    QVERIFY2(w.WaitFor([&] { return w.Read(u"engine.ini"_s).contains(u"qq=qq词典|0"_s); }, 10000),
             qPrintable(w.Read(u"engine.ini"_s)));

    w.TypeQuery(window, u"apple"_s);
    QVERIFY2(w.WaitFor([&] { return w.PageBlocks().contains(u"youdao"_s); }, 30000),
             qPrintable(w.Read(u"debug_log.txt"_s).right(3000)));
    QTest::qWait(1000);
    QCOMPARE(w.Fakes[u"youdao"_s]->Requests().size(), 1);
    QCOMPARE(w.Fakes[u"qq"_s]->Requests().size(), 0);
    QVERIFY(!w.Read(u"debug_log.txt"_s).contains(u"{ln:<yInhAo>qq<yInhAo>"_s));
}

void TestE2eIntake::sharedTermServerAnswersLookup()
{
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why), qPrintable(why));
    QVERIFY2(w.Services({{u"youdao"_s, u"youdao_ec.html"_s, false}}, &why), qPrintable(why));
    TFake server;
    QVERIFY(server.Start(w.Tmp.filePath(u"fake-term.log"_s), u"../webglossan/terms.json"_s));
    // No secret store in this session: the digest of an older setup.ini is
    // used for the session.
    const QByteArray digest = "5f4dcc3b5aa765d61d8327deb882cf99";
    w.WriteFile(u"setup.ini"_s, "[setup]\r\nDebug=1\r\n[webdict]\r\nServerURL=http://127.0.0.1:" +
                                    QByteArray::number(server.Port) +
                                    "/Term\r\nLoginName=Li\r\nPassword=" + digest +
                                    "\r\nActive=1\r\n");
    const QString window = w.StartVorn(&why);
    QVERIFY2(!window.isEmpty(), qPrintable(why));

    w.TypeQuery(window, u"apple"_s);
    QVERIFY2(w.WaitFor([&] { return w.PageBlocks().contains(u"Term"_s); }, 30000),
             qPrintable(w.Read(u"debug_log.txt"_s).right(3000)));
    const QString page = w.Read(u"index.htm"_s);
    QVERIFY(page.contains(u"共享词典"_s));
    QVERIFY(page.contains(u"苹果树"_s));
    QCOMPARE(server.Requests().size(), 1);
    QVERIFY2(server.Requests().at(0).contains(u"/term?ln=li&lp="_s + QString::fromLatin1(digest) +
                                              u"&do=sys_shuyu_search&sl=1033&tl=2052&q=apple"_s),
             qPrintable(server.Requests().at(0)));
    // The log shows the command with the digest masked.
    const QString log = w.Read(u"debug_log.txt"_s);
    QVERIFY(log.contains(u"sp:<yInhAo>***<yInhAo>"_s));
    QVERIFY(!log.contains(QString::fromLatin1(digest)));
}

QTEST_GUILESS_MAIN(TestE2eIntake)
#include "tst_e2e_intake.moc"
