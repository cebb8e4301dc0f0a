// The updater's window under Xvfb: `update show` leads through its four steps
// (start, download, install, finish) against the loopback update server.
#include "ProgramSession.h"
#include "fixture.h"
#include "uSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace vx::test;

class UpdateWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void fourSteps();
    void noUpdateAndRefusal();
    void closingDuringDownload();
};

namespace {

QStringList Visible(const vx::e2e::TProgramSession &s, const QString &title)
{
    return s.Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u'^' + title + u'$'})
        .split(u'\n', Qt::SkipEmptyParts);
}

void Press(const vx::e2e::TProgramSession &s, const QString &window, const QString &key)
{
    s.Xdo({u"windowfocus"_s, u"--sync"_s, window});
    s.Xdo({u"key"_s, key});
}

void ClickButton(const vx::e2e::TProgramSession &s, const QString &window)
{
    s.Xdo({u"mousemove"_s, u"--window"_s, window, u"273"_s, u"188"_s});
    s.Xdo({u"click"_s, u"1"_s});
}

bool StartDisplay(vx::e2e::TProgramSession &s, QString *why)
{
    s.PumpEvents = true;
    if (!s.StartXvfb(why))
        return false;
    s.Runtime = s.Tmp.filePath(u"run"_s);
    s.Config = s.Tmp.filePath(u"config"_s);
    s.Home = s.Tmp.path();
    QDir().mkpath(s.Runtime);
    QDir().mkpath(s.Config);
    QFile::setPermissions(s.Runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The tray host also keeps a client on the display: Xvfb resets when its last
    // client leaves, and a program starting during the reset cannot connect.
    return s.StartTrayer(why);
}

// update and the stand-in vorn in the program folder, services.ini naming the fake.
QProcessEnvironment PrepareFolder(const vx::e2e::TProgramSession &s, TUpdateFixture &fx,
                                  const QString &publicKey)
{
    QFile::copy(QStringLiteral(UPDATE_PATH), fx.Prog + u"/update"_s);
    QFile::copy(QStringLiteral(FAKEVORN_PATH), fx.Prog + u"/vorn"_s);
    fx.WriteProgFile(u"portable"_s, {}); // the updater works only in the portable layout
    fx.WriteProgFile(u"services.ini"_s, "[product]\r\nserver=" + fx.Service.BaseUrl().toUtf8() +
                                            "\r\n[update]\r\npublickey=" + publicKey.toUtf8() +
                                            "\r\n");
    QDir().mkpath(fx.Work);
    QProcessEnvironment env = s.Environment();
    env.insert(u"TMPDIR"_s, fx.Work);
    return env;
}

void StartUpdate(QProcess &update, const QProcessEnvironment &env, const TUpdateFixture &fx,
                 const QStringList &args)
{
    update.setProcessEnvironment(env);
    update.setWorkingDirectory(fx.Prog);
    update.start(fx.Prog + u"/update"_s, args);
    QVERIFY(update.waitForStarted());
}

// The updater's icon in trayer's panel (the only one there).
QString TrayIcon(const vx::e2e::TProgramSession &s)
{
    QString icon;
    s.WaitFor(
        [&] {
            for (const QString &w :
                 s.Xdo({u"search"_s, u"--class"_s, u"trayer"_s}).split(u'\n', Qt::SkipEmptyParts)) {
                const QString geometry = s.Xdo({u"getwindowgeometry"_s, w});
                if (geometry.contains(u"Geometry: "_s) && !geometry.contains(u"Geometry: 1x1"_s))
                    icon = w;
            }
            return !icon.isEmpty();
        },
        15000, 200);
    return icon;
}

} // namespace

void UpdateWindowTest::noUpdateAndRefusal()
{
    vx::e2e::TProgramSession s;
    QString why;
    if (!StartDisplay(s, &why))
        QSKIP(qPrintable(why));
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.9"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    QProcessEnvironment env = PrepareFolder(s, fx, fx.PublicKeyText());

    // Same version, quiet: nothing is shown and it ends by itself.
    QProcess quiet;
    StartUpdate(quiet, env, fx, {});
    QVERIFY(s.WaitFor([&] { return quiet.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(quiet.exitCode(), 0);

    // Same version with "show": only the box that says so.
    QProcess shown;
    StartUpdate(shown, env, fx, {u"show"_s});
    const QString box = s.WaitWindow([&] { return Visible(s, u"提示"_s); }, 20000);
    QVERIFY(!box.isEmpty());
    QVERIFY(Visible(s, u"升级程序"_s).isEmpty());
    Press(s, box, u"Return"_s);
    QVERIFY(s.WaitFor([&] { return shown.state() == QProcess::NotRunning; }, 20000));

    // A newer version signed by another key: even the quiet check says it refuses.
    fx.SetServerVersion(u"3.0"_s);
    fx.Publish(u"3.0"_s, u"2.2.9"_s, {{u"a.zip"_s, MakeZip({{u"a.txt"_s, "3"}})}});
    QByteArray otherPub, otherSec;
    vx::update::GenerateKeyPair(&otherPub, &otherSec);
    env = PrepareFolder(s, fx, QString::fromLatin1(otherPub.toBase64()));
    QProcess refused;
    StartUpdate(refused, env, fx, {});
    const QString error = s.WaitWindow([&] { return Visible(s, u"错误"_s); }, 20000);
    QVERIFY2(!error.isEmpty(), qPrintable(u"state "_s + QString::number(refused.state()) +
                                          u" exit "_s + QString::number(refused.exitCode()) + u' ' +
                                          QString::fromLocal8Bit(refused.readAllStandardError())));
    QVERIFY(Visible(s, u"升级程序"_s).isEmpty());
    Press(s, error, u"Return"_s);
    QVERIFY(s.WaitFor([&] { return refused.state() == QProcess::NotRunning; }, 20000));
    QVERIFY(fx.FileRequests().isEmpty());
    QCOMPARE(fx.LocalVersion(), u"2.2.9"_s);
}

void UpdateWindowTest::closingDuringDownload()
{
    // A file that never arrives: closing the window stops the fetch and ends the updater.
    vx::e2e::TProgramSession s;
    QString why;
    if (!StartDisplay(s, &why))
        QSKIP(qPrintable(why));
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.8"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s, {{u"a.zip"_s, MakeZip({{u"a.txt"_s, "9"}})}});
    TFakeReply hang;
    hang.hang = true;
    fx.Service.AddRoute(u"/files/2.2.9/a.zip"_s, hang);
    const QProcessEnvironment env = PrepareFolder(s, fx, fx.PublicKeyText());
    const QByteArray before = FolderDigest(fx.Prog);
    QProcess update;
    StartUpdate(update, env, fx, {u"show"_s});
    const QString window = s.WaitWindow([&] { return Visible(s, u"升级程序"_s); }, 30000);
    QVERIFY(!window.isEmpty());
    ClickButton(s, window);
    QVERIFY(s.WaitFor([&] { return fx.FileRequests().size() == 1; }, 20000));
    Press(s, window, u"Escape"_s);
    QVERIFY(s.WaitFor([&] { return update.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(update.exitStatus(), QProcess::NormalExit);
    QCOMPARE(FolderDigest(fx.Prog), before);
}

void UpdateWindowTest::fourSteps()
{
    vx::e2e::TProgramSession s;
    QString why;
    if (!StartDisplay(s, &why))
        QSKIP(qPrintable(why));
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.7"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    fx.Publish(u"2.2.8"_s, u"2.2.7"_s, {{u"a.zip"_s, MakeZip({{u"a.txt"_s, "8"}})}});
    fx.Publish(
        u"2.2.9"_s, u"2.2.8"_s,
        {{u"b.zip"_s, MakeZip({{u"b.txt"_s, "9"}})}, {u"c.zip"_s, MakeZip({{u"c/c.txt"_s, "9"}})}},
        false, u"新版本说明"_s);
    const QProcessEnvironment env = PrepareFolder(s, fx, fx.PublicKeyText());

    // The main program runs; installing must end it.
    QProcess vorn;
    vorn.setProcessEnvironment(env);
    vorn.start(fx.Prog + u"/vorn"_s, {});
    QVERIFY(vorn.waitForStarted());
    QVERIFY(s.WaitFor([&] { return QFileInfo::exists(fx.Prog + u"/vorn-started.txt"_s); }, 5000));

    // The tray host's panel is up before the updater looks for a tray.
    QVERIFY(s.WaitFor(
        [&] {
            return !s.Xdo({u"search"_s, u"--class"_s, u"trayer"_s}).isEmpty();
        },
        15000));
    QProcess update;
    StartUpdate(update, env, fx, {u"show"_s});

    // Step 0: the release notes and "开始升级"; nothing is fetched before the click.
    const QString window = s.WaitWindow([&] { return Visible(s, u"升级程序"_s); }, 30000);
    QVERIFY2(!window.isEmpty(), update.readAllStandardError().constData());
    // The tray icon hides the window and shows it again; the updater goes on.
    const QString icon = TrayIcon(s);
    QVERIFY2(!icon.isEmpty(), "no tray icon");
    s.Xdo({u"mousemove"_s, u"--window"_s, icon, u"8"_s, u"12"_s});
    s.Xdo({u"click"_s, u"1"_s});
    QVERIFY(s.WaitFor([&] { return Visible(s, u"升级程序"_s).isEmpty(); }, 10000));
    s.Xdo({u"click"_s, u"1"_s});
    QVERIFY(s.WaitFor([&] { return !Visible(s, u"升级程序"_s).isEmpty(); }, 10000));
    QCOMPARE(update.state(), QProcess::Running);
    s.Wait(500);
    QVERIFY(fx.FileRequests().isEmpty());
    ClickButton(s, window);

    // Step 1: the download starts a second later; then the question. Cancel it.
    QString box = s.WaitWindow([&] { return Visible(s, u"提示"_s); }, 30000);
    QVERIFY(!box.isEmpty());
    QCOMPARE(fx.FileRequests().size(), 3);
    Press(s, box, u"Escape"_s);
    s.Wait(500);
    QCOMPARE(fx.ReadProgFile(u"b.txt"_s), QByteArray("<missing>"));

    // Step 2: the button installs without asking again; the running main
    // program is announced and ended.
    ClickButton(s, window);
    box = s.WaitWindow([&] { return Visible(s, u"提示"_s); }, 30000);
    QVERIFY(!box.isEmpty());
    Press(s, box, u"Return"_s);
    QVERIFY(s.WaitFor([&] { return fx.LocalVersion() == u"2.2.9"_s; }, 30000));
    QCOMPARE(fx.ReadProgFile(u"vorn-ended.txt"_s), QByteArray("terminated\n"));
    QCOMPARE(fx.ReadProgFile(u"a.txt"_s), QByteArray("8"));
    QCOMPARE(fx.ReadProgFile(u"b.txt"_s), QByteArray("9"));
    QCOMPARE(fx.ReadProgFile(u"c/c.txt"_s), QByteArray("9"));

    // Step 3: "完成" closes the window and starts the main program, no arguments.
    s.Wait(500);
    ClickButton(s, window);
    QVERIFY(s.WaitFor([&] { return fx.ReadProgFile(u"vorn-started.txt"_s).count("started") == 2; },
                      15000));
    const QList<QByteArray> starts = fx.ReadProgFile(u"vorn-started.txt"_s).trimmed().split('\n');
    QVERIFY(starts.last().startsWith("started ") && starts.last().count(' ') == 1);

    // Started with "show", it says the version is now the newest.
    box = s.WaitWindow([&] { return Visible(s, u"提示"_s); }, 30000);
    QVERIFY(!box.isEmpty());
    Press(s, box, u"Return"_s);
    QVERIFY(s.WaitFor([&] { return update.state() == QProcess::NotRunning; }, 15000));
    QCOMPARE(update.exitCode(), 0);

    const pid_t restarted = pid_t(starts.last().mid(8).toInt());
    if (restarted > 0)
        ::kill(restarted, SIGTERM);
    vorn.waitForFinished(2000);
}

QTEST_MAIN(UpdateWindowTest)
#include "tst_update_window.moc"
