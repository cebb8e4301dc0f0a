// The whole program under Xvfb: its own display, tray host, program folder,
// runtime folder and configuration folder per test; driven with xdotool and
// judged by the files it leaves.
#include "ProgramSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

using vx::e2e::Env;

// Helper modes of this executable, run as a child with DISPLAY set.
int GrabWindow(const QString &windowId, const QString &file)
{
    int argc = 1;
    char arg0[] = "grab";
    char *argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 2;
    const QPixmap shot = screen->grabWindow(WId(windowId.toULongLong()));
    return shot.isNull() || !shot.save(file) ? 3 : 0;
}

// The window's close button: a WM_DELETE_WINDOW request, as a window manager sends it.
int CloseWindow(const QString &windowId)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    };
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(windowId.toULong());
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_generic_error_t *error =
        xcb_request_check(c, xcb_send_event_checked(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT,
                                                    reinterpret_cast<const char *>(&ev)));
    const int rc = error ? 4 : 0;
    if (error)
        fprintf(stderr, "send_event error %d\n", int(error->error_code));
    free(error);
    xcb_disconnect(c);
    return rc;
}

// One test's world: display, tray host, program folder, runtime and config folders.
class TSession : public vx::e2e::TProgramSession
{
public:
    // The user's browser becomes a script that writes down each address it is
    // given; OpenedAddresses reads them back once there are count of them.
    bool InstallFakeBrowser()
    {
        const QString bin = Tmp.filePath(u"bin"_s);
        QDir().mkpath(bin);
        QFile script(bin + u"/xdg-open"_s);
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                     Tmp.filePath(u"opened.txt"_s).toLocal8Bit() + "'\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        ExtraPath = bin;
        return true;
    }
    QStringList OpenedAddresses(int count) const
    {
        QElapsedTimer t;
        t.start();
        QStringList addresses;
        while (addresses.size() < count && t.elapsed() < 20000) {
            QFile f(Tmp.filePath(u"opened.txt"_s));
            if (f.open(QIODevice::ReadOnly))
                addresses = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
            QThread::msleep(100);
        }
        return addresses;
    }
    std::vector<std::unique_ptr<QProcess>> Vorns;

    ~TSession() override
    {
        for (auto &p : Vorns)
            vx::e2e::StopProcess(*p, StopWaitMs);
    }

    bool Start(QString *why)
    {
        if (!Prepare(why, u"home"_s) || !StartXvfb(why) || !StartTrayer(why))
            return false;
        // The debug log tells the tests where the program is.
        WriteFile(u"setup.ini"_s, "[setup]\r\nDebug=1\r\n");
        // Local dictionaries only: no online engine and no service address,
        // so no worker ever reaches out of this machine.
        WriteFile(u"engine.ini"_s, "");
        WriteFile(u"services.ini"_s, "[services]\r\n[keys]\r\n[product]\r\n");
        return true;
    }

    QProcess *StartVorn()
    {
        auto p = std::make_unique<QProcess>();
        TProgramSession::StartVorn(*p, Tmp.filePath(u"vorn-%1.out"_s.arg(Vorns.size())),
                                   Tmp.filePath(u"vorn-%1.err"_s.arg(Vorns.size())));
        p->waitForStarted(5000);
        Vorns.push_back(std::move(p));
        return Vorns.back().get();
    }

    // Visible windows titled "Vornilex" of a main window's size (the tray
    // icon's window in the tray host carries the same title).
    QStringList MainWindows() const
    {
        QStringList windows;
        static const QRegularExpression size(u"Geometry: (\\d+)x(\\d+)"_s);
        for (const QString &w : VornWindows()) {
            const QRegularExpressionMatch m = size.match(Xdo({u"getwindowgeometry"_s, w}));
            if (m.hasMatch() && m.captured(1).toInt() >= 700 && m.captured(2).toInt() >= 500)
                windows.append(w);
        }
        return windows;
    }
    QString WaitMainWindow(int timeoutMs = 60000) const
    {
        return WaitWindow([this] { return MainWindows(); }, timeoutMs);
    }
    bool WaitNoMainWindow(int timeoutMs = 10000) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (MainWindows().isEmpty())
                return true;
            QThread::msleep(200);
        }
        return false;
    }

    // Waits until a file of the program folder holds every given text.
    bool WaitFileHolds(const QString &name, const QStringList &texts, int timeoutMs) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const QString content = Read(name);
            bool all = !content.isEmpty();
            for (const QString &s : texts)
                all = all && content.contains(s);
            if (all)
                return true;
            QThread::msleep(200);
        }
        return false;
    }

    // Types a query into the focused query box and presses Enter.
    void TypeQuery(const QString &window, const QString &text) const
    {
        TProgramSession::TypeQuery(window, text, 30);
    }

    bool Grab(const QString &window, const QString &file) const
    {
        int rc = -1;
        Run(QCoreApplication::applicationFilePath(), {u"--grab"_s, window, file}, &rc);
        return rc == 0;
    }
};

} // namespace

class TestE2e : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void queryShowsLocalBlock();
    void secondStartShowsFirstWindow();
    void trayQuitWritesSettings();
    void missingTemplateCostsOnlyItsPage();
    void webSearchOpensAddress();
    void webSearchKeepsUnicodeEscapes();
    void resultPageReachesNothingOutside();

private:
    QString FWhyNot;
    QString FQuery;    // a headword of the bundled dictionary
    QString FExpected; // text its block must hold
};

void TestE2e::initTestCase()
{
    if (const QString missing = vx::e2e::MissingTool({u"Xvfb"_s, u"trayer"_s, u"xdotool"_s});
        !missing.isEmpty())
        QSKIP(qPrintable(missing));
    FQuery = u"apple"_s;
    FExpected = u"苹果"_s;
}

void TestE2e::queryShowsLocalBlock()
{
    TSession s;
    QString why;
    QVERIFY2(s.Start(&why), qPrintable(why));
    QVERIFY2(QFile::exists(s.ProgFile(u"sysdict/cedict.dat"_s)), "no bundled dictionary");
    QProcess *vorn = s.StartVorn();
    const QString window = s.WaitMainWindow();
    QVERIFY2(!window.isEmpty(), "the main window did not show");

    s.TypeQuery(window, FQuery);
    // The dictionary page shows the bundled dictionary's block for the query.
    QVERIFY2(s.WaitFileHolds(u"index.htm"_s, {FExpected, u"CC-CEDICT"_s}, 60000),
             qPrintable(s.Read(u"index.htm"_s).left(2000)));
    QVERIFY(s.WaitFileHolds(u"debug_log.txt"_s, {u"有查询结果返回。:1"_s}, 10000));
    QCOMPARE(vorn->state(), QProcess::Running);

    // Screenshot of the window with its result, kept in the build folder.
    QTest::qWait(1500); // let the browser paint the page it has loaded
    const QString dir = Env("VORN_BUILD_DIR").isEmpty()
                            ? QDir::tempPath()
                            : Env("VORN_BUILD_DIR") + u"/e2e-artifacts"_s;
    QDir().mkpath(dir);
    const QString shot = dir + u"/main-window-result.png"_s;
    QFile::remove(shot);
    QVERIFY(s.Grab(window, shot));
    const QImage image(shot);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 760 && image.height() >= 560);
    qInfo("screenshot: %s", qPrintable(shot));

    // The block's fold link is a page command: the page renders again with
    // the block collapsed.
    QVERIFY(!s.Read(u"index.htm"_s).contains(u"class=\"card collapsed\""_s));
    s.Xdo({u"mousemove"_s, u"--window"_s, window, u"708"_s, u"132"_s});
    s.Xdo({u"click"_s, u"1"_s});
    QVERIFY2(s.WaitFileHolds(u"index.htm"_s, {u"class=\"card collapsed\""_s, FExpected}, 20000),
             "the fold command did not collapse the block");
}

void TestE2e::secondStartShowsFirstWindow()
{
    TSession s;
    QString why;
    QVERIFY2(s.Start(&why), qPrintable(why));
    QProcess *first = s.StartVorn();
    const QString window = s.WaitMainWindow();
    QVERIFY2(!window.isEmpty(), "the main window did not show");
    QVERIFY(s.WaitFileHolds(u"debug_log.txt"_s, {u"FormCreate Out"_s}, 10000));
    // The creation checkpoints come once each, in the order of the steps.
    {
        static const QRegularExpression checkpoint(u":(FormCreate (?:\\d+|Out))$"_s);
        QStringList seen;
        for (const QString &line : s.Read(u"debug_log.txt"_s).split(u"\r\n"_s)) {
            const QRegularExpressionMatch m = checkpoint.match(line);
            if (m.hasMatch())
                seen.append(m.captured(1));
        }
        QCOMPARE(seen, QStringList({u"FormCreate 4"_s, u"FormCreate 5"_s, u"FormCreate 6"_s,
                                    u"FormCreate 7"_s, u"FormCreate 8"_s, u"FormCreate 9"_s,
                                    u"FormCreate 10"_s, u"FormCreate Out"_s}));
    }

    // The close button hides the window; the program stays in the tray.
    int rc = -1;
    s.Run(QCoreApplication::applicationFilePath(), {u"--close"_s, window}, &rc);
    QCOMPARE(rc, 0);
    QVERIFY2(s.WaitNoMainWindow(),
             qPrintable(u"closing did not hide the window "_s + window + u" now: "_s +
                        s.MainWindows().join(u' ') + u"; log:\n"_s +
                        s.Read(u"debug_log.txt"_s).right(1500)));
    QTest::qWait(500);
    QCOMPARE(first->state(), QProcess::Running);

    // A second start shows the first window and ends without one of its own.
    QProcess *second = s.StartVorn();
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    const QString shown = s.WaitMainWindow(10000);
    QCOMPARE(shown, window);
    QCOMPARE(s.MainWindows().size(), 1);
    QCOMPARE(first->state(), QProcess::Running);

    // The end of the session (a termination signal) is an orderly end too.
    QVERIFY(!QFile::exists(s.ProgFile(u"history.dat"_s)));
    first->terminate();
    QVERIFY(first->waitForFinished(30000));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    QVERIFY(s.Read(u"setup.ini"_s).contains(u"vorn=2.2.8"_s));
    QVERIFY(QFile::exists(s.ProgFile(u"history.dat"_s)));
}

void TestE2e::trayQuitWritesSettings()
{
    TSession s;
    QString why;
    QVERIFY2(s.Start(&why), qPrintable(why));
    s.WriteFile(u"history.dat"_s, "older\r\n");
    QProcess *vorn = s.StartVorn();
    const QString window = s.WaitMainWindow();
    QVERIFY2(!window.isEmpty(), "the main window did not show");
    // The previous-query button brings back the newest entry; Enter looks it up.
    s.Xdo({u"windowfocus"_s, u"--sync"_s, window});
    s.Xdo({u"mousemove"_s, u"--window"_s, window, u"18"_s, u"20"_s});
    s.Xdo({u"click"_s, u"1"_s});
    QVERIFY(s.WaitFileHolds(u"debug_log.txt"_s,
                            {u"FFindHistoryIndex=0,lvFindHistoryList.Items.Count=1"_s}, 10000));
    s.Xdo({u"key"_s, u"Return"_s});
    QVERIFY(s.WaitFileHolds(u"debug_log.txt"_s, {u"开始查询词典:older"_s}, 30000));

    s.TypeQuery(window, FQuery);
    QVERIFY2(s.WaitFileHolds(u"debug_log.txt"_s, {u"开始查询本地词典:"_s + FQuery}, 60000),
             qPrintable(s.Read(u"debug_log.txt"_s).right(1200)));

    // The tray icon sits in trayer's panel: its menu's last entry quits.
    QString icon;
    QElapsedTimer waited;
    waited.start();
    while (icon.isEmpty() && waited.elapsed() < 15000) {
        for (const QString &w :
             s.Xdo({u"search"_s, u"--class"_s, u"trayer"_s}).split(u'\n', Qt::SkipEmptyParts)) {
            const QString geometry = s.Xdo({u"getwindowgeometry"_s, w});
            if (geometry.contains(u"Geometry: "_s) && !geometry.contains(u"Geometry: 1x1"_s))
                icon = w;
        }
        if (icon.isEmpty())
            QThread::msleep(200);
    }
    QVERIFY2(!icon.isEmpty(), "no visible tray window");
    s.Xdo({u"mousemove"_s, u"--window"_s, icon, u"8"_s, u"12"_s});
    s.Xdo({u"click"_s, u"3"_s});
    QTest::qWait(800);
    s.Xdo({u"key"_s, u"Up"_s});
    s.Xdo({u"key"_s, u"Return"_s});

    QVERIFY2(vorn->waitForFinished(30000), "quit from the tray did not end the program");
    QCOMPARE(vorn->exitStatus(), QProcess::NormalExit);
    QCOMPARE(vorn->exitCode(), 0);

    const QString setup = s.Read(u"setup.ini"_s);
    QVERIFY2(QRegularExpression(u"\\[ver\\]\\s*\\r?\\nvorn=2\\.2\\.8"_s).match(setup).hasMatch(),
             qPrintable(setup));
    QVERIFY(setup.contains(u"Debug=1"_s)); // keys the program does not write stay
    const QStringList history = s.Read(u"history.dat"_s).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(history, QStringList({FQuery, u"older"_s}));
    QVERIFY(QFile::exists(s.ProgFile(u"engine.ini"_s)));
}

void TestE2e::missingTemplateCostsOnlyItsPage()
{
    TSession s;
    QString why;
    QVERIFY2(s.Start(&why), qPrintable(why));
    QVERIFY(QFile::remove(s.ProgFile(u"model/trans/head.htm"_s)));
    QProcess *vorn = s.StartVorn();
    const QString window = s.WaitMainWindow();
    QVERIFY2(!window.isEmpty(), "the main window did not show");
    // The failure is written to the debug log and the program goes on.
    QVERIFY(s.WaitFileHolds(u"debug_log.txt"_s, {u"Error:"_s, u"head.htm"_s}, 30000));
    s.TypeQuery(window, FQuery);
    QVERIFY(s.WaitFileHolds(u"index.htm"_s, {FExpected, u"CC-CEDICT"_s}, 60000));
    QCOMPARE(vorn->state(), QProcess::Running);
}

void TestE2e::webSearchKeepsUnicodeEscapes()
{
    TSession s;
    QString why;
    QVERIFY2(s.Start(&why), qPrintable(why));
    s.WriteFile(u"websearch/websearch.txt"_s, "Escapes,http://127.0.0.1:9/s?Q=[$key],3\r\n");
    QVERIFY(s.InstallFakeBrowser());
    s.StartVorn();
    const QString window = s.WaitMainWindow();
    QVERIFY2(!window.isEmpty(), "the main window did not show");
    s.Xdo({u"windowfocus"_s, u"--sync"_s, window});
    s.Xdo({u"mousemove"_s, u"--window"_s, window, u"560"_s, u"20"_s});
    s.Xdo({u"click"_s, u"1"_s});
    s.Xdo({u"type"_s, u"--delay"_s, u"30"_s, u"ab"_s});
    s.Xdo({u"key"_s, u"Return"_s});
    // The site gets the "%u" escapes as built, not re-encoded.
    QCOMPARE(s.OpenedAddresses(1).value(0), u"http://127.0.0.1:9/s?Q= %u0061%u0062"_s);
}

void TestE2e::webSearchOpensAddress()
{
    TSession s;
    QString why;
    QVERIFY2(s.Start(&why), qPrintable(why));
    s.WriteFile(u"websearch/websearch.txt"_s,
                "\xEF\xBB\xBF"
                "Test,http://127.0.0.1:9/s?Q=[$KEY]&again=[$key],2\r\n");
    QVERIFY(s.InstallFakeBrowser());
    s.StartVorn();
    const QString window = s.WaitMainWindow();
    QVERIFY2(!window.isEmpty(), "the main window did not show");
    // A click into the box takes its placeholder away; Enter searches.
    s.Xdo({u"windowfocus"_s, u"--sync"_s, window});
    s.Xdo({u"mousemove"_s, u"--window"_s, window, u"560"_s, u"20"_s});
    s.Xdo({u"click"_s, u"1"_s});
    s.Xdo({u"type"_s, u"--delay"_s, u"30"_s, u"apple pie"_s});
    s.Xdo({u"key"_s, u"Return"_s});
    QStringList addresses = s.OpenedAddresses(1);
    QCOMPARE(addresses.value(0), u"http://127.0.0.1:9/s?Q=apple%20pie&again=apple%20pie"_s);

    // Emptied and left, the box shows its placeholder again.
    s.Xdo({u"key"_s, u"ctrl+a"_s, u"BackSpace"_s});
    s.Xdo({u"mousemove"_s, u"--window"_s, window, u"200"_s, u"20"_s});
    s.Xdo({u"click"_s, u"1"_s});
    s.TypeQuery(window, FQuery);
    QVERIFY(s.WaitFileHolds(u"index.htm"_s, {FExpected}, 60000));
    QTest::qWait(1000);
    // The result page's web search entry searches for the page's selected text...
    s.Xdo({u"mousemove"_s, u"--window"_s, window, u"380"_s, u"420"_s});
    s.Xdo({u"click"_s, u"1"_s});
    s.Xdo({u"key"_s, u"ctrl+a"_s});
    s.Xdo({u"click"_s, u"3"_s});
    QTest::qWait(800);
    s.Xdo({u"key"_s, u"Down"_s, u"Down"_s, u"Return"_s});
    addresses = s.OpenedAddresses(2);
    QVERIFY2(addresses.value(1).startsWith(u"http://127.0.0.1:9/s?Q="_s) &&
                 addresses.value(1).contains(u"%E8%8B%B9%E6%9E%9C"_s), // 苹果
             qPrintable(addresses.join(u'\n')));
    // ...and leaves the box in its placeholder style: entering it empties it,
    // so Enter then searches for the empty text.
    s.Xdo({u"mousemove"_s, u"--window"_s, window, u"560"_s, u"20"_s});
    s.Xdo({u"click"_s, u"1"_s});
    s.Xdo({u"key"_s, u"Return"_s});
    addresses = s.OpenedAddresses(3);
    QCOMPARE(addresses.value(2), u"http://127.0.0.1:9/s?Q=&again="_s);
}

void TestE2e::resultPageReachesNothingOutside()
{
    // A page head that tries every way out: remote style, script, image,
    // frame, a script-made request, a redirect and a file: read.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *c = server.nextPendingConnection()) {
            ++connections;
            c->deleteLater();
        }
    });
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    TSession s;
    QString why;
    QVERIFY2(s.Start(&why), qPrintable(why));
    s.WriteFile(u"model/dict/head.htm"_s,
                "<html><head><meta charset=\"utf-8\">"
                "<link rel=\"stylesheet\" href=\"" +
                    base +
                    "/css\">"
                    "<script src=\"" +
                    base +
                    "/js\"></script>"
                    "<script>new Image().src='" +
                    base +
                    "/inline';</script>"
                    "<meta http-equiv=\"refresh\" content=\"0;url=" +
                    base +
                    "/refresh\">"
                    "</head><body><img src=\"" +
                    base +
                    "/img\">"
                    "<iframe src=\"" +
                    base +
                    "/frame\"></iframe>"
                    "<img src=\"file:///etc/hostname\" onerror=\"new Image().src='" +
                    base + "/onerror'\">\r\n");
    s.StartVorn();
    const QString window = s.WaitMainWindow();
    QVERIFY2(!window.isEmpty(), "the main window did not show");
    s.TypeQuery(window, FQuery);
    QVERIFY(
        s.WaitFileHolds(u"index.htm"_s, {FExpected, QString::fromLatin1(base) + u"/img"_s}, 60000));
    QTest::qWait(3000);
    QCOMPARE(connections, 0);
}

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--grab") == 0)
        return GrabWindow(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && qstrcmp(argv[1], "--close") == 0)
        return CloseWindow(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestE2e test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e.moc"
