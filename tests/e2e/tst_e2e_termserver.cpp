// The shared dictionary end to end: a real vornterm on loopback with an SQLite
// store, one member and a few imported terms, and the whole program pointed at
// it. The options dialog's connection test is answered by the server, and a
// lookup in the running window shows the server's terms in the 共享词典 block.
#include "IntakeWorld.h"
#include "PasswordDigest.h"
#include "VorntermProcess.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using vx::e2e::TWorld;

// The options dialog's fixed layout (509 x 326): the 共享词典 tab and the
// 连接测试 button on it, below the note shown when no secret store runs (none
// does in these sessions).
constexpr int kSharedTabX = 360;
constexpr int kCheckButtonX = 60;
constexpr int kCheckButtonY = 194;

// The 共享词典 block of a result page.
QString TermBlock(const QString &page)
{
    const qsizetype at = page.indexOf(u"id=\"engine-Term\""_s);
    return at < 0 ? QString() : page.mid(at, page.indexOf(u"</section>"_s, at) - at);
}
using vx::termtest::TServer;
using vx::termtest::Vornterm;

// A session whose setup.ini points the shared dictionary at a running vornterm.
class TTermWorld : public TWorld
{
public:
    TServer Server;
    QString Window;

    bool Begin(const QString &password, QString *why)
    {
        if (!Start(why))
            return false;
        // No online engine: the page holds only the local and the shared block.
        if (!Services({{u"youdao"_s, u"youdao_ec.html"_s, false}}, why))
            return false;
        const QString store = Tmp.filePath(u"terms.db"_s);
        auto run = [&](const QStringList &args, const QByteArray &input = {}) {
            const vx::termtest::TRun r = Vornterm(args + QStringList{u"--db"_s, store}, input);
            if (r.Code != 0)
                *why = u"vornterm "_s + args.join(u' ') + u": "_s + r.Err;
            return r.Code == 0;
        };
        vx::e2e::WriteBytes(Tmp.filePath(u"terms.csv"_s), "apple,苹果,n.,IT\n"
                                                          "apple pie,苹果派,n.,FOOD\n"
                                                          "pear,梨,n.,FOOD\n");
        if (!run({u"user"_s, u"add"_s, u"Li"_s, u"--password-stdin"_s}, "s3cret pass\n") ||
            !run({u"import"_s, Tmp.filePath(u"terms.csv"_s), u"--lang1"_s, u"1033"_s, u"--lang2"_s,
                  u"2052"_s}))
            return false;
        if (!Server.Start(store))
            return *why = u"vornterm serve does not start: "_s + Server.Log(), false;
        // No secret store in this session: setup.ini's digest serves the session.
        WriteFile(u"setup.ini"_s, "[setup]\r\nDebug=1\r\n[webdict]\r\nServerURL=" +
                                      Server.Base(u"/team/"_s).toUtf8() +
                                      "\r\nLoginName=Li\r\nPassword=" +
                                      vx::PasswordDigest(password).toLatin1() + "\r\nActive=1\r\n");
        Window = StartVorn(why);
        return !Window.isEmpty();
    }
};

} // namespace

class TestE2eTermServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectionTestAnsweredByServer_data();
    void connectionTestAnsweredByServer();
    void lookupShowsServerTerms();
};

void TestE2eTermServer::initTestCase()
{
    if (const QString missing = vx::e2e::MissingTool({u"Xvfb"_s, u"xdotool"_s}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestE2eTermServer::connectionTestAnsweredByServer_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("answer"); // as the window receives it from webglossan
    QTest::newRow("member") << u"s3cret pass"_s
                            << uR"(state:"True",msg:"连接成功！术语库共有 3 条术语。")"_s;
    QTest::newRow("wrong password") << u"guess"_s << uR"(state:"False",msg:")"_s;
}

void TestE2eTermServer::connectionTestAnsweredByServer()
{
    QFETCH(QString, password);
    QFETCH(QString, answer);
    TTermWorld w;
    QString why;
    QVERIFY2(w.Begin(password, &why), qPrintable(why));

    const QString dialog = w.OpenOptions(w.Window);
    QVERIFY2(!dialog.isEmpty(), "the options dialog did not open");
    // The 共享词典 tab, then 连接测试 with the stored address, name and password.
    w.ClickIn(dialog, kSharedTabX, 25);
    w.ClickIn(dialog, kCheckButtonX, kCheckButtonY);
    // webglossan's answer reaches the window while the dialog is open (the
    // intake hands check answers to it); the message is the server's own.
    const auto received = [&] {
        const QString log = w.Read(u"debug_log.txt"_s);
        return log.contains(u"datatype:\"check\""_s) && log.contains(answer);
    };
    QVERIFY2(w.WaitFor(received, 30000),
             qPrintable(w.Read(u"debug_log.txt"_s).right(3000) + w.Server.Log()));
    const QString log = w.Read(u"debug_log.txt"_s);
    // The dialog's command is logged with the digest masked.
    QVERIFY(log.contains(u"checkconnect:<yInhAo>True<yInhAo>"_s));
    QVERIFY(log.contains(u"sp:<yInhAo>***<yInhAo>"_s));
    QVERIFY(!log.contains(vx::PasswordDigest(password)));
    QVERIFY(!w.Server.Log().contains(vx::PasswordDigest(password)));
}

void TestE2eTermServer::lookupShowsServerTerms()
{
    TTermWorld w;
    QString why;
    QVERIFY2(w.Begin(u"s3cret pass"_s, &why), qPrintable(why));

    w.TypeQuery(w.Window, u"apple"_s);
    QVERIFY2(w.WaitFor([&] { return w.PageBlocks().contains(u"Term"_s); }, 30000),
             qPrintable(w.Read(u"debug_log.txt"_s).right(3000) + w.Server.Log()));
    const QString block = TermBlock(w.Read(u"index.htm"_s));
    QVERIFY2(block.contains(u"共享词典"_s), qPrintable(w.Read(u"index.htm"_s)));
    QVERIFY2(block.contains(u"苹果"_s) && block.contains(u"[n.]"_s), qPrintable(block));
    // Exact matches only: neither the longer term nor an unrelated one.
    QVERIFY2(!block.contains(u"苹果派"_s) && !block.contains(u"梨"_s), qPrintable(block));
    QCOMPARE(w.Vorn.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestE2eTermServer)
#include "tst_e2e_termserver.moc"
