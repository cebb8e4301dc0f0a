// The account in the running program against a loopback fake product server:
// the login through the dialog, the first message poll with its page in the
// msg folder and the animated tray icon, the forum tab's page, the updater's
// quiet and asked-for starts, and the automatic login and logout of the next
// start. No password reaches a file.
#include "ProgramSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

using vx::e2e::Env;

const QString kPassword = u"pw&#x 1"_s;

class TWorld : public vx::e2e::TProgramSession
{
public:
    QProcess Vorn, Fake;
    QString FakeLog;
    quint16 Port = 0;

    TWorld() { StopWaitMs = 8000; }
    ~TWorld() override
    {
        vx::e2e::StopProcess(Vorn, StopWaitMs);
        Fake.kill();
        Fake.waitForFinished(3000);
    }

    bool Start(QString *why)
    {
        if (!Prepare(why) || !StartXvfb(why) || !StartTrayer(why))
            return false;
        FakeLog = Tmp.filePath(u"product.log"_s);
        Fake.start(QStringLiteral(FAKESERVICE_PATH),
                   {u"--root"_s, Env("VORN_SOURCE_DIR") + u"/tests/fixtures/account"_s, u"--log"_s,
                    FakeLog, u"--max-seconds"_s, u"600"_s, u"--route"_s,
                    u"/client/i.php login.xml type=text/xml body=active=login"_s, u"--route"_s,
                    u"/client/i.php msglist.xml type=text/xml body=active=getmsglist"_s,
                    u"--route"_s, u"/client/i.php?active=bbs2010 forum.html"_s, u"--route"_s,
                    u"/client/bbslogintop.php banner.html"_s});
        if (!Fake.waitForStarted(5000))
            return *why = u"fakeservice does not start"_s, false;
        QByteArray line;
        QElapsedTimer t;
        t.start();
        while (!line.contains('\n') && t.elapsed() < 10000) {
            Fake.waitForReadyRead(200);
            line += Fake.readLine();
        }
        if (!line.startsWith("LISTENING "))
            return *why = u"fakeservice does not listen"_s, false;
        Port = quint16(line.mid(10).trimmed().toUInt());
        WriteFile(u"services.ini"_s, "[services]\r\n[product]\r\nserver=http://127.0.0.1:" +
                                         QByteArray::number(Port) + "\r\n");
        return true;
    }

    QString StartVorn(QString *why)
    {
        TProgramSession::StartVorn(Vorn, Tmp.filePath(u"vorn.out"_s), Tmp.filePath(u"vorn.err"_s));
        if (!Vorn.waitForStarted(5000))
            return *why = u"vorn does not start"_s, QString();
        const QString window = WaitWindow(
            [this] {
                return QFile::exists(Runtime + u"/vornilex/TVornfrmMain"_s) ? VornWindows()
                                                                            : QStringList();
            },
            60000);
        if (window.isEmpty())
            return *why = u"the main window did not show"_s, QString();
        QThread::msleep(1500);
        return window;
    }

    QStringList Requests() const
    {
        QFile f(FakeLog);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString Log() const { return Read(u"debug_log.txt"_s); }
    // Opens the tray icon's menu and presses an entry's key.
    void MenuKey(const QString &key) const
    {
        const QString icon = TrayIcon();
        Xdo({u"mousemove"_s, u"--window"_s, icon, u"8"_s, u"12"_s});
        Xdo({u"click"_s, u"3"_s});
        QThread::msleep(800);
        Xdo({u"key"_s, key});
    }
    QString LoginDialog() const
    {
        return WaitWindow(
            [this] {
                return Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^登录$"_s})
                    .split(u'\n', Qt::SkipEmptyParts);
            },
            20000);
    }
    // The tray icon's window in trayer's panel.
    QString TrayIcon() const
    {
        QString icon;
        WaitFor(
            [&] {
                for (const QString &w : Xdo({u"search"_s, u"--class"_s, u"trayer"_s})
                                            .split(u'\n', Qt::SkipEmptyParts)) {
                    const QString geometry = Xdo({u"getwindowgeometry"_s, w});
                    if (geometry.contains(u"Geometry: "_s) &&
                        !geometry.contains(u"Geometry: 1x1"_s))
                        icon = w;
                }
                return !icon.isEmpty();
            },
            15000, 200);
        return icon;
    }
    bool LogHas(const QString &text, int timeoutMs) const
    {
        return WaitFor([&] { return Log().contains(text); }, timeoutMs);
    }
};

} // namespace

class TestE2eAccount : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loginMessagesForumAndAutoLogin();
    void emptyServerSendsNothing();
};

void TestE2eAccount::initTestCase()
{
    if (const QString missing = vx::e2e::MissingTool({u"Xvfb"_s, u"xdotool"_s, u"trayer"_s});
        !missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestE2eAccount::loginMessagesForumAndAutoLogin()
{
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why), qPrintable(why));
    w.WriteFile(u"setup.ini"_s, "[setup]\r\nDebug=1\r\n");
    // An updater that only notes how it was started.
    w.WriteFile(u"update"_s, "#!/bin/sh\necho \"run:$*\" >> update-calls.txt\n");
    QFile::setPermissions(w.ProgFile(u"update"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString window = w.StartVorn(&why);
    QVERIFY2(!window.isEmpty(), qPrintable(why));
    QVERIFY(w.Requests().isEmpty()); // nothing goes out before a login

    // The main menu button (top right) opens the tray menu; "L" is the login entry.
    w.MenuKey(u"l"_s);
    const QString dialog = w.LoginDialog();
    QVERIFY2(!dialog.isEmpty(), qPrintable(w.Log()));
    // The banner comes from the product server half a second after the dialog.
    QVERIFY(w.WaitFor([&] { return w.Requests().contains(u"/client/bbslogintop.php"_s); }, 10000));
    QThread::msleep(800);
    // No window manager here: the dialog gets the keyboard from the test.
    w.Xdo({u"windowfocus"_s, u"--sync"_s, dialog});
    QThread::msleep(300);
    // Enter in the name moves to the password; Enter there logs in.
    w.Xdo({u"type"_s, u"--delay"_s, u"30"_s, u"  me@example.com "_s});
    w.Xdo({u"key"_s, u"Return"_s});
    w.Xdo({u"type"_s, u"--delay"_s, u"30"_s, kPassword});
    w.Xdo({u"key"_s, u"Return"_s});

    QVERIFY2(w.LogHas(u"Login: accepted, user id 4711"_s, 20000), qPrintable(w.Log().right(1500)));
    // The first poll at once: the message lands in the msg folder and the tray animates.
    QVERIFY2(w.LogHas(u"TrayIcon: animation started"_s, 20000), qPrintable(w.Log()));
    QVERIFY(w.Log().contains(u"Messages: 1 received, 1 new"_s));
    QVERIFY(w.Read(u"msg/msg.ini"_s).contains(u"msg_901=欢迎 welcome"_s));
    QVERIFY(w.Read(u"msg/msg_901.htm"_s).contains(u"<p>新版本已发布</p>"_s));
    // A double-click on the tray icon opens the message window and stops the animation.
    const QString icon = w.TrayIcon();
    QVERIFY2(!icon.isEmpty(), "no visible tray window");
    w.Xdo({u"mousemove"_s, u"--window"_s, icon, u"8"_s, u"12"_s});
    w.Xdo({u"click"_s, u"--repeat"_s, u"2"_s, u"--delay"_s, u"80"_s, u"1"_s});
    QVERIFY2(w.LogHas(u"TrayIcon: animation stopped"_s, 10000), qPrintable(w.Log()));
    QVERIFY(!w.WaitWindow(
                  [&] {
                      return w.Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^系统消息$"_s})
                          .split(u'\n', Qt::SkipEmptyParts);
                  },
                  10000)
                 .isEmpty());
    // The forum tab's page, with the login, was loaded and rendered: its image was fetched.
    QVERIFY2(w.WaitFor(
                 [&] {
                     const QStringList r = w.Requests();
                     return r.contains(u"/client/i.php?active=bbs2010&mail=me%40example.com"
                                       u"&pwd=pw%26%23x%201"_s) &&
                            r.contains(u"/img/forum.png"_s);
                 },
                 20000),
             qPrintable(w.Requests().join(u'\n')));
    // Loaded once after the login, not a second time by the first message poll.
    QCOMPARE(w.Log().count(u"Forum: loading the forum page with the login"_s), 1);

    // Ten seconds after start the updater ran quietly; the menu's check adds "show".
    QVERIFY2(w.WaitFor([&] { return w.Read(u"update-calls.txt"_s) == u"run:\n"_s; }, 20000),
             qPrintable(w.Read(u"update-calls.txt"_s) + w.Log().right(800)));
    w.MenuKey(u"u"_s);
    QVERIFY2(
        w.WaitFor([&] { return w.Read(u"update-calls.txt"_s) == u"run:\nrun:show\n"_s; }, 10000),
        qPrintable(w.Read(u"update-calls.txt"_s)));

    QVERIFY(vx::e2e::StopProcess(w.Vorn, w.StopWaitMs));
    const QString setup = w.Read(u"setup.ini"_s);
    QVERIFY2(setup.contains(u"password=\r\n"_s), qPrintable(setup));
    // "Remember" was off: neither the name nor the password is kept.
    QVERIFY2(setup.contains(u"mail=\r\n"_s), qPrintable(setup));
    for (const QString &file : {u"setup.ini"_s, u"debug_log.txt"_s, u"msg/msg.ini"_s})
        QVERIFY2(!w.Read(file).contains(kPassword) && !w.Read(file).contains(u"pw%26"_s),
                 qPrintable(file));

    // The next start logs in by itself one second after the dialog shows.
    w.WriteFile(u"setup.ini"_s,
                "[setup]\r\nDebug=1\r\nsavepassword=1\r\nautologin=1\r\nmail=me@example.com\r\n");
    QFile::remove(w.ProgFile(u"debug_log.txt"_s));
    const QString again = w.StartVorn(&why);
    QVERIFY2(!again.isEmpty(), qPrintable(why));
    QVERIFY2(w.LogHas(u"Login: accepted, user id 4711"_s, 30000), qPrintable(w.Log()));
    // The message is known already: nothing new, no animation.
    QVERIFY2(w.LogHas(u"Messages: 1 received, 0 new"_s, 20000), qPrintable(w.Log()));
    QVERIFY(!w.Log().contains(u"TrayIcon: animation started"_s));

    // Logging out (the same entry, "L") sends nothing; the login entry then opens the dialog
    // without logging in by itself.
    QThread::msleep(500);
    const int requests = int(w.Requests().size());
    w.MenuKey(u"l"_s);
    QVERIFY2(w.LogHas(u"Login: logged out"_s, 10000), qPrintable(w.Log()));
    w.MenuKey(u"l"_s);
    const QString dialog2 = w.LoginDialog();
    QVERIFY2(!dialog2.isEmpty(), qPrintable(w.Log()));
    QThread::msleep(2500);
    QCOMPARE(w.Log().count(u"Login: accepted"_s), 1);
    QVERIFY(w.Requests().size() <= requests + 1); // the dialog's banner at most
    w.Xdo({u"windowfocus"_s, u"--sync"_s, dialog2});
    w.Xdo({u"key"_s, u"Escape"_s});
    QVERIFY(vx::e2e::StopProcess(w.Vorn, w.StopWaitMs));
    QVERIFY(w.Read(u"setup.ini"_s).contains(u"autologin=0"_s));
    for (const QString &line : w.Log().split(u"\r\n"_s))
        if (line.contains(u"Login"_s) || line.contains(u"Secret"_s) || line.contains(u"Forum"_s))
            qInfo("%s", qPrintable(line));
}

void TestE2eAccount::emptyServerSendsNothing()
{
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why), qPrintable(why));
    // The fake runs, but the program is not told about it; an automatic login
    // and a saved name are set, and an updater is there.
    w.WriteFile(u"services.ini"_s, "[services]\r\n[product]\r\nserver=\r\n");
    w.WriteFile(u"setup.ini"_s,
                "[setup]\r\nDebug=1\r\nsavepassword=1\r\nautologin=1\r\nmail=me@example.com\r\n");
    w.WriteFile(u"update"_s, "#!/bin/sh\necho \"run:$*\" >> update-calls.txt\n");
    QFile::setPermissions(w.ProgFile(u"update"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(!w.StartVorn(&why).isEmpty(), qPrintable(why));
    QVERIFY2(w.LogHas(u"Login: automatic login skipped, no product server configured"_s, 10000),
             qPrintable(w.Log()));
    // No quiet update check ten seconds after start.
    QVERIFY2(w.LogHas(u"StartUpdater: no product server configured"_s, 20000), qPrintable(w.Log()));
    QVERIFY(!QFile::exists(w.ProgFile(u"update-calls.txt"_s)));
    // Asked for, the updater starts and says itself that no server is configured.
    w.MenuKey(u"u"_s);
    QVERIFY2(w.WaitFor([&] { return w.Read(u"update-calls.txt"_s) == u"run:show\n"_s; }, 10000),
             qPrintable(w.Read(u"update-calls.txt"_s)));
    // The login entry says so instead of opening the dialog.
    w.MenuKey(u"l"_s);
    QVERIFY2(!w.WaitWindow(
                   [&] {
                       return w.Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^提示$"_s})
                           .split(u'\n', Qt::SkipEmptyParts);
                   },
                   10000)
                  .isEmpty(),
             qPrintable(w.Log()));
    QVERIFY(w.Log().contains(u"Login: no product server configured"_s));
    QVERIFY(w.Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^登录$"_s}).isEmpty());
    QVERIFY(w.Requests().isEmpty());
}

QTEST_GUILESS_MAIN(TestE2eAccount)
#include "tst_e2e_account.moc"
