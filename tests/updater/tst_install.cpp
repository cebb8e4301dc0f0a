// Whole updates through the core: install and record, refusals that leave the
// folder as it was, installers, and ending the main program.
#include "fixture.h"
#include "tests.h"
#include "uMainOpt.h"
#include "uProcessUtil.h"
#include "uSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vx::test;
using namespace vx::update;

namespace {

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The full run as the window makes it: task, download, install.
bool RunUpdate(TMainOpt &opt)
{
    // Short-circuits, so a failing step leaves the later ones unrun and the result is true only if
    // all three succeed.
    return opt.MakeDownLoadTask() && opt.DownLoadAll() && opt.Setup();
}

// A copy of the stand-in main program as folder/vorn, started; its pid.
void StartFakeVorn(QProcess &p, const QString &folder, bool ignoreTerm = false)
{
    QFile::remove(folder + u"/vorn"_s);
    QVERIFY(QFile::copy(QStringLiteral(FAKEVORN_PATH), folder + u"/vorn"_s));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (ignoreTerm)
        env.insert(u"FAKEVORN_IGNORE_TERM"_s, u"1"_s);
    p.setProcessEnvironment(env);
    p.start(folder + u"/vorn"_s, {});
    // A failed QVERIFY here returns from this helper only, and the calling test keeps running,
    // already marked as failed.
    QVERIFY(p.waitForStarted(5000));
    QTRY_VERIFY(QFileInfo::exists(folder + u"/vorn-started.txt"_s));
}

} // namespace

void InstallTest::twoVersionChainInstalls()
{
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.7"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    // An existing file that the update must overwrite.
    fx.WriteProgFile(u"sysdict/a.dat"_s, "old a");
    fx.Publish(u"2.2.8"_s, u"2.2.7"_s,
               {{u"dict.zip"_s, MakeZip({{u"a.dat"_s, "a 2.2.8"}, {u"b.dat"_s, "b 2.2.8"}}),
                 u"sysdict"_s}});
    // 2.2.9 depends on 2.2.8, which depends on the installed 2.2.7, so both releases install. Only
    // 2.2.9 carries notes.
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s,
               {{u"dict9.zip"_s, MakeZip({{u"a.dat"_s, "a 2.2.9"}}), u"sysdict"_s},
                {u"ui.zip"_s, MakeZip({{u"ui/index.htm"_s, "<p>new</p>"}})}},
               false, u"第二版\n说明"_s);
    TMainOpt opt(fx.Settings());
    QStringList setup;
    TEventManager events;
    events.OnSetupProgress = [&](const QString &n, const QString &s, int p, int t, int) {
        setup.append(n + u' ' + s + u' ' + QString::number(p) + u'/' + QString::number(t));
    };
    opt.SetEvents(&events);
    QVERIFY2(RunUpdate(opt), qPrintable(opt.LastError()));
    // The newest release's notes come first, then a section for 2.2.8.
    QCOMPARE(opt.GetUpdateMessage(), u"第二版\n说明\n\n版本 2.2.8"_s);
    // Oldest first, so the newest version's copy of a.dat is the one left.
    QCOMPARE(fx.ReadProgFile(u"sysdict/a.dat"_s), QByteArray("a 2.2.9"));
    QCOMPARE(fx.ReadProgFile(u"sysdict/b.dat"_s), QByteArray("b 2.2.8"));
    QCOMPARE(fx.ReadProgFile(u"ui/index.htm"_s), QByteArray("<p>new</p>"));
    // In install order, 2.2.8's archive comes first, then 2.2.9's ui.zip before its dict9.zip,
    // with the position counted over all three archives.
    QCOMPARE(setup, QStringList({u"dict.zip 安装成功 1/3"_s, u"ui.zip 安装成功 2/3"_s,
                                 u"dict9.zip 安装成功 3/3"_s}));
    QCOMPARE(fx.LocalVersion(), u"2.2.9"_s);
    // The per-run temp subfolders are removed after a successful install, while UpdateTemp itself
    // stays.
    for (const QString &sub : {u"UpdateInfo"_s, u"UpdateFile"_s, u"UpdateTask"_s})
        QVERIFY(!QFileInfo::exists(fx.Work + u"/UpdateTemp/"_s + sub));
    QVERIFY(QFileInfo(fx.Work + u"/UpdateTemp"_s).isDir());
    // Hidden entries are listed too, so anything left in the program folder besides these four
    // would show.
    QCOMPARE(QDir(fx.Prog).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({u"setup.ini"_s, u"sysdict"_s, u"ui"_s, u"vorn.txt"_s}));
}

void InstallTest::refusalLeavesFolderUnchanged_data()
{
    QTest::addColumn<QString>("case_");
    for (const char *c :
         {"tampered description", "missing signature", "wrong key", "digest differs",
          "archive with ../", "archive with absolute entry", "archive with symbolic link",
          "DestDir ../x", "second archive bad after a good one"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void InstallTest::refusalLeavesFolderUnchanged()
{
    QFETCH(QString, case_);
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.7"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    fx.WriteProgFile(u"sysdict/a.dat"_s, "old a");
    // The 2.2.9 archive. The archive rows replace it with a bad one while 2.2.8 stays valid.
    QByteArray second = MakeZip({{u"a.dat"_s, "a 2.2.9"}});
    if (case_ == u"archive with ../"_s)
        second = MakeZip({{u"a.dat"_s, "x"}, {u"../../evil.txt"_s, "evil"}});
    else if (case_ == u"archive with absolute entry"_s)
        second = MakeZip({{u"a.dat"_s, "x"}, {u"/tmp/evil.txt"_s, "evil"}});
    else if (case_ == u"archive with symbolic link"_s)
        second = MakeZip({{u"a.dat"_s, "x"}, {u"lib"_s, "/usr/lib", 0120777}});
    else if (case_ == u"second archive bad after a good one"_s)
        second = MakeZip({});
    fx.Publish(u"2.2.8"_s, u"2.2.7"_s,
               {{u"dict.zip"_s, MakeZip({{u"a.dat"_s, "a 2.2.8"}}), u"sysdict"_s}});
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s, {{u"dict9.zip"_s, second, u"sysdict"_s}});
    TUpdateSettings settings = fx.Settings();
    const QString top = fx.DescriptionPath(u"2.2.9"_s);
    if (case_ == u"tampered description"_s) {
        // Edits the signed description in place, without re-signing.
        WriteAll(top, ReadAll(top).replace("sysdict", "sysdicx"));
    } else if (case_ == u"missing signature"_s) {
        QFile::remove(top + u".sig"_s);
    } else if (case_ == u"wrong key"_s) {
        QByteArray pub, sec;
        GenerateKeyPair(&pub, &sec);
        settings.PublicKey = QString::fromLatin1(pub.toBase64());
    } else if (case_ == u"digest differs"_s) {
        WriteAll(fx.FilePath(u"2.2.9"_s, u"dict9.zip"_s), MakeZip({{u"a.dat"_s, "evil"}}));
    } else if (case_ == u"DestDir ../x"_s) {
        // Re-publishes the description with the DestDir rewritten, unlike the in-place edit above.
        fx.PublishRaw(u"2.2.9"_s, ReadAll(top).replace("DestDir=\"sysdict\"", "DestDir=\"../x\""));
    }
    // Takes a digest of the whole program folder before the run. Every row must leave it
    // identical, even where 2.2.8's valid archive would come first.
    const QByteArray before = FolderDigest(fx.Prog);
    TMainOpt opt(settings);
    QVERIFY(!RunUpdate(opt));
    QVERIFY(!opt.LastError().isEmpty());
    QCOMPARE(FolderDigest(fx.Prog), before);
    QCOMPARE(fx.LocalVersion(), u"2.2.7"_s);
    // Covers the absolute-entry row: nothing may be written at that path outside the program
    // folder.
    QVERIFY(!QFileInfo::exists(u"/tmp/evil.txt"_s));
}

void InstallTest::installerRunsLastInstallerOnly()
{
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.5"_s);
    fx.SetServerVersion(u"2.3"_s);
    // An installer release (two installer files: only the last runs), then an archive on top.
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s,
               {{u"first.sh"_s, "#!/bin/sh\necho first >> installer-ran.txt\n"},
                {u"second.sh"_s, "#!/bin/sh\necho second \"$@\" >> installer-ran.txt\n"}},
               true);
    // From 2.2.5 the chain is 2.3, then the installer release 2.2.9, where the walk stops.
    fx.Publish(u"2.3"_s, u"2.2.9"_s, {{u"patch.zip"_s, MakeZip({{u"p.txt"_s, "patched"}})}});
    TMainOpt opt(fx.Settings());
    QVERIFY2(RunUpdate(opt), qPrintable(opt.LastError()));
    // Only second.sh ran, with no arguments (the "$@" adds nothing). Its relative file landed in
    // the program folder.
    QCOMPARE(fx.ReadProgFile(u"installer-ran.txt"_s), QByteArray("second\n"));
    // The 2.3 archive is installed after the installer, and the version becomes 2.3.
    QCOMPARE(fx.ReadProgFile(u"p.txt"_s), QByteArray("patched"));
    QCOMPARE(fx.LocalVersion(), u"2.3"_s);
}

void InstallTest::failingInstallerIsAFailure()
{
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.5"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    // An installer with no dependency that exits with status 3.
    fx.Publish(u"2.2.9"_s, QString(), {{u"setup.sh"_s, "#!/bin/sh\nexit 3\n"}}, true);
    TMainOpt opt(fx.Settings());
    QStringList messages;
    TEventManager events;
    events.OnMessage = [&](const QString &text, int) { messages.append(text); };
    opt.SetEvents(&events);
    QVERIFY(!RunUpdate(opt));
    // A nonzero exit is a failure reported through exactly one message naming the script, and the
    // recorded version stays 2.2.5.
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.at(0).contains(u"setup.sh"_s));
    QCOMPARE(fx.LocalVersion(), u"2.2.5"_s);
}

void InstallTest::runningMainProgramBlocksInstall()
{
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.8"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s, {{u"a.zip"_s, MakeZip({{u"a.txt"_s, "a"}})}});
    QProcess vorn;
    StartFakeVorn(vorn, fx.Prog);
    TMainOpt opt(fx.Settings());
    QStringList messages;
    TEventManager events;
    events.OnMessage = [&](const QString &text, int) { messages.append(text); };
    opt.SetEvents(&events);
    // Task and download go ahead while the main program runs; only Setup is refused.
    QVERIFY(opt.MakeDownLoadTask() && opt.DownLoadAll());
    QVERIFY(!opt.IsMainAppClosed());
    QVERIFY(!opt.Setup());
    // Exactly one message is shown, and nothing from the archive reaches the folder.
    QCOMPARE(messages, QStringList{u"请先退出《Vornilex》工具"_s});
    QVERIFY(!QFileInfo::exists(fx.Prog + u"/a.txt"_s));
    vorn.kill();
    vorn.waitForFinished();
    // Once the process is gone, the same TMainOpt installs without being rebuilt.
    QVERIFY(opt.IsMainAppClosed());
    QVERIFY(opt.Setup());
    QCOMPARE(fx.ReadProgFile(u"a.txt"_s), QByteArray("a"));
}

void InstallTest::killEndsOnlyThisFoldersProgram()
{
    QTemporaryDir tmp;
    const QString mine = tmp.filePath(u"mine"_s), other = tmp.filePath(u"other"_s);
    QDir().mkpath(mine);
    QDir().mkpath(other);
    QProcess a, b;
    StartFakeVorn(a, mine);
    StartFakeVorn(b, other);
    // Processes are matched by executable path, so the copy in the other folder is not found.
    QCOMPARE(FindProgramProcesses(mine + u"/vorn"_s), QList<pid_t>{pid_t(a.processId())});
    // KillProcess returns true when it ended a matching process, with the grace time given in
    // milliseconds.
    QVERIFY(KillProcess(mine + u"/vorn"_s, 5000));
    QVERIFY(a.waitForFinished(5000));
    // Ended with SIGTERM, so it could write its settings.
    QCOMPARE(ReadAll(mine + u"/vorn-ended.txt"_s), QByteArray("terminated\n"));
    // The other folder's copy keeps running.
    QCOMPARE(b.state(), QProcess::Running);
    // With no matching process left, KillProcess returns false.
    QVERIFY(!KillProcess(mine + u"/vorn"_s, 5000));
    b.kill();
    b.waitForFinished();
}

void InstallTest::killEscalatesAfterGrace()
{
    QTemporaryDir tmp;
    QProcess a;
    StartFakeVorn(a, tmp.path(), true);
    // After the 300 ms grace KillProcess still succeeds by a forced kill. The exit then counts as
    // a crash and no end marker is written.
    QVERIFY(KillProcess(tmp.filePath(u"vorn"_s), 300));
    QVERIFY(a.waitForFinished(5000));
    QCOMPARE(a.exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFileInfo::exists(tmp.filePath(u"vorn-ended.txt"_s)));
}
