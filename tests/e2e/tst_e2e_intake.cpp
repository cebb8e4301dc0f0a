// The whole program with real glossan workers against loopback fakes: a
// dictionary query typed into the running window starts one worker per
// enabled engine, each fake service sees its request, and the page gathers the
// local block and one block per answering engine. The window's channel also
// has to survive peers that send garbage or nothing at all.
#include "IntakeWorld.h"
#include "LocalChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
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
using vx::e2e::TFake;
using vx::e2e::TWorld;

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
    if (const QString missing = vx::e2e::MissingTool({u"Xvfb"_s, u"xdotool"_s}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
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

    const QString dialog = w.OpenOptions(window);
    QVERIFY2(!dialog.isEmpty(), "the options dialog did not open");
    // The 网络词典 tab, the check box of its second row (qq), then 确定.
    const auto click = [&](int x, int y) { w.ClickIn(dialog, x, y); };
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
