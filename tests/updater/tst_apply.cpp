// `update --apply` as administrators run it: a process in its program folder.
#include "fixture.h"
#include "tests.h"
#include "uMainOpt.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace vx::test;

namespace {

// Outcome of one updater run: the exit code, or -1 when the process did not end normally, and its
// standard output and error split into non-empty lines.
struct TRun
{
    int Code = -1;
    QStringList Out, Err;
};

// Copies update into the program folder with a services.ini naming the fake
// server, runs it with --apply while the fake keeps answering.
TRun RunApply(TUpdateFixture &fx, const QString &publicKey, bool portable = true)
{
    // Without UPDATE_PATH nothing runs, and the result keeps Code -1 and no lines.
    TRun r;
#ifdef UPDATE_PATH
    // Removed first because QFile::copy does not overwrite an existing file, and apply writes an
    // empty update file beforehand.
    QFile::remove(fx.Prog + u"/update"_s);
    QFile::copy(QStringLiteral(UPDATE_PATH), fx.Prog + u"/update"_s);
    if (portable) // the updater works only in the portable layout
        fx.WriteProgFile(u"portable"_s, {});
    else
        QFile::remove(fx.Prog + u"/portable"_s);
    // The updater takes its server and public key from this file in its folder, so the fake
    // service's URL and the key passed here decide what it fetches and trusts. An empty key gives
    // the no-key refusal.
    fx.WriteProgFile(u"services.ini"_s, "[product]\r\nserver=" + fx.Service.BaseUrl().toUtf8() +
                                            "\r\n[update]\r\npublickey=" + publicKey.toUtf8() +
                                            "\r\n");
    QDir().mkpath(fx.Work);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TMPDIR keeps the updater's work folder, its lock and its downloads inside the fixture's
    // temporary folder. The display variables are removed so the child sees no display.
    env.insert(u"TMPDIR"_s, fx.Work);
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    p.setProcessEnvironment(env);
    p.start(fx.Prog + u"/update"_s, {u"--apply"_s});
    QElapsedTimer t;
    t.start();
    // Polls in short waits instead of one blocking wait, so this thread keeps handling events and
    // the fake service, which lives here, can answer the child's requests. Gives up after 60 s.
    while (!p.waitForFinished(10) && t.elapsed() < 60000)
        QCoreApplication::processEvents();
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.Err = QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
#endif
    return r;
}

} // namespace

// Without the file "portable" the folder is an installation the package
// manager keeps: the updater says so and changes nothing.
void ApplyTest::installedLayoutIsLeftToThePackageManager()
{
#ifndef UPDATE_PATH
    QSKIP("no update program");
#endif
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.8"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s, {{u"b.zip"_s, MakeZip({{u"b.txt"_s, "9"}})}});
    const TRun r = RunApply(fx, fx.PublicKeyText(), false);
    // The run must fail with exactly one error line and must change neither the version nor the
    // files.
    QCOMPARE(r.Code, 1);
    QCOMPARE(r.Err.size(), 1);
    QVERIFY2(r.Err.first().contains(u"软件包管理器"_s), qPrintable(r.Err.first()));
    QCOMPARE(fx.LocalVersion(), u"2.2.8"_s);
    QCOMPARE(fx.ReadProgFile(u"b.txt"_s), QByteArray("<missing>"));
}

// tampering chooses what goes wrong. sig puts 2.2.8's signature on 2.2.9's description, nokey runs
// with an empty public key, and 404 deletes a file the chain needs. apply replaces %1 in lastLine
// with the service's URL.
void ApplyTest::apply_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("tampering");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<QString>("versionAfter");
    QTest::newRow("up to date") << u"2.2.9"_s << QString() << 0 << u"当前已是最新版本 2.2.9"_s
                                << u"2.2.9"_s;
    QTest::newRow("newer than the server")
        << u"3.0"_s << QString() << 0 << u"本地版本 3.0 比服务器版本 2.2.9 新，无需升级"_s
        << u"3.0"_s;
    // From 2.2.7 the updater has to pass through 2.2.8 to reach 2.2.9, because each release names
    // the one it depends on.
    QTest::newRow("updated through the chain")
        << u"2.2.7"_s << QString() << 0 << u"已升级到 2.2.9"_s << u"2.2.9"_s;
    QTest::newRow("bad signature") << u"2.2.7"_s << u"sig"_s << 1
                                   << u"update: 升级信息文件的签名无效，拒绝升级："
                                      "UpdateFileInfo_Standard_2_2_9.xml"_s
                                   << u"2.2.7"_s;
    QTest::newRow("no key")
        << u"2.2.7"_s << u"nokey"_s << 1
        << u"update: 没有配置升级公钥（services.ini [update] publickey），拒绝升级"_s << u"2.2.7"_s;
    // a.zip belongs to 2.2.8, so this download fails before anything is installed.
    QTest::newRow("file not served")
        << u"2.2.7"_s << u"404"_s << 1
        << u"update: 有些文件没有下载完成：a.zip（无法下载 %1/files/2.2.8/a.zip）"_s << u"2.2.7"_s;
}

void ApplyTest::apply()
{
#ifndef UPDATE_PATH
    QSKIP("update is not built");
#endif
    QFETCH(QString, local);
    QFETCH(QString, tampering);
    QFETCH(int, code);
    QFETCH(QString, lastLine);
    QFETCH(QString, versionAfter);
    TUpdateFixture fx;
    fx.SetLocalVersion(local);
    fx.SetServerVersion(u"2.2.9"_s);
    // Two releases form the chain: 2.2.8 depends on 2.2.7 and brings a.txt, and 2.2.9 depends on
    // 2.2.8 and brings b.txt. The version file names 2.2.9 as the newest.
    fx.Publish(u"2.2.8"_s, u"2.2.7"_s, {{u"a.zip"_s, MakeZip({{u"a.txt"_s, "8"}})}});
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s, {{u"b.zip"_s, MakeZip({{u"b.txt"_s, "9"}})}});
    // 2.2.8's signature is valid, but for other bytes. The copy goes to a side name, then the
    // original is removed and the copy renamed, because neither copy nor rename replaces an
    // existing file.
    if (tampering == u"sig"_s)
        QFile::copy(fx.DescriptionPath(u"2.2.8"_s) + u".sig"_s,
                    fx.DescriptionPath(u"2.2.9"_s) + u".sig2"_s),
            QFile::remove(fx.DescriptionPath(u"2.2.9"_s) + u".sig"_s),
            QFile::rename(fx.DescriptionPath(u"2.2.9"_s) + u".sig2"_s,
                          fx.DescriptionPath(u"2.2.9"_s) + u".sig"_s);
    if (tampering == u"404"_s)
        QFile::remove(fx.FilePath(u"2.2.8"_s, u"a.zip"_s));
    fx.WriteProgFile(u"update"_s, {}); // so the digest below covers the copied program
    fx.WriteProgFile(u"portable"_s, {});
    const TRun r = RunApply(fx, tampering == u"nokey"_s ? QString() : fx.PublicKeyText());
    lastLine.replace(u"%1"_s, fx.Service.BaseUrl());
    QCOMPARE(r.Code, code);
    // Success reports on standard output and failure on standard error. A failure must print
    // exactly one line.
    const QStringList &lines = code == 0 ? r.Out : r.Err;
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.last(), lastLine);
    if (code != 0)
        QCOMPARE(r.Err.size(), 1);
    QCOMPARE(fx.LocalVersion(), versionAfter);
    // Only the run from 2.2.7 installs anything. The up-to-date and newer rows never had b.txt, so
    // it stays missing.
    const bool updated = versionAfter == u"2.2.9"_s && local == u"2.2.7"_s;
    QCOMPARE(fx.ReadProgFile(u"b.txt"_s), updated ? QByteArray("9") : QByteArray("<missing>"));
    // The first four output lines name b.zip and then a.zip, then a.zip and then b.zip, each
    // numbered out of the two files in the chain.
    if (updated)
        QCOMPARE(r.Out.mid(0, 4),
                 QStringList({u"下载成功 b.zip (1/2)"_s, u"下载成功 a.zip (2/2)"_s,
                              u"安装成功 a.zip (1/2)"_s, u"安装成功 b.zip (2/2)"_s}));
}

// fakevorn, copied in as the folder's vorn, records each start and a SIGTERM end. A successful
// apply must have ended it (the end record), not started it again (a single start line), installed
// b.txt, and printed a line naming the program's canonical path.
void ApplyTest::applyEndsRunningProgramAndDoesNotRestart()
{
#ifndef UPDATE_PATH
    QSKIP("update is not built");
#endif
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.8"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s, {{u"b.zip"_s, MakeZip({{u"b.txt"_s, "9"}})}});
    QVERIFY(QFile::copy(QStringLiteral(FAKEVORN_PATH), fx.Prog + u"/vorn"_s));
    QProcess vorn;
    vorn.start(fx.Prog + u"/vorn"_s, {});
    QVERIFY(vorn.waitForStarted());
    // The start record shows the copy is running from the program folder before the updater looks
    // for it.
    QTRY_VERIFY(QFileInfo::exists(fx.Prog + u"/vorn-started.txt"_s));
    const TRun r = RunApply(fx, fx.PublicKeyText());
    QCOMPARE(r.Code, 0);
    // The program may already be gone when the updater returns; otherwise it gets five seconds to
    // finish.
    QVERIFY(vorn.state() == QProcess::NotRunning || vorn.waitForFinished(5000));
    QCOMPARE(fx.ReadProgFile(u"vorn-ended.txt"_s), QByteArray("terminated\n"));
    QCOMPARE(fx.ReadProgFile(u"vorn-started.txt"_s).count("started"), 1);
    QCOMPARE(fx.ReadProgFile(u"b.txt"_s), QByteArray("9"));
    // Compared with the canonical path because the updater's line carries that path, which can
    // differ from Prog when the temporary folder is reached through a link.
    QVERIFY(r.Out.contains(u"正在结束 "_s + QFileInfo(fx.Prog).canonicalFilePath() + u"/vorn"_s));
}

void ApplyTest::secondUpdaterSaysOneIsRunning()
{
#ifndef UPDATE_PATH
    QSKIP("update is not built");
#endif
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.8"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s, {{u"b.zip"_s, MakeZip({{u"b.txt"_s, "9"}})}});
    // The first updater, here in the test, holds the work folder the process uses.
    vx::update::TUpdateSettings first = fx.Settings();
    QDir().mkpath(fx.Work);
    // Built the same way as the child's folder under TMPDIR=Work, so the lock taken here is the
    // one the child process checks.
    first.WorkRoot = fx.Work + u"/vornilex-update-"_s + QString::number(::getuid());
    auto holder = std::make_unique<vx::update::TMainOpt>(first);
    // A second object with the same settings is refused with kUpdateRunning even within one
    // process, before the external run is tried.
    QVERIFY(holder->Lock());
    vx::update::TMainOpt second(first);
    QVERIFY(!second.Lock());
    QCOMPARE(second.LastError(), vx::update::kUpdateRunning);

    TRun r = RunApply(fx, fx.PublicKeyText());
    QCOMPARE(r.Code, 1);
    QCOMPARE(r.Err, QStringList{u"update: 已有一个升级正在进行"_s});
    QCOMPARE(fx.LocalVersion(), u"2.2.8"_s);
    QCOMPARE(fx.ReadProgFile(u"b.txt"_s), QByteArray("<missing>"));

    holder.reset(); // the first one ends: the next run goes ahead
    r = RunApply(fx, fx.PublicKeyText());
    QCOMPARE(r.Code, 0);
    QCOMPARE(fx.ReadProgFile(u"b.txt"_s), QByteArray("9"));
}

void ApplyTest::releaseToolMakesAnInstallableRelease()
{
    // The publisher's steps from the README, with the tool itself.
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.8"_s);
    const QString tool = QStringLiteral(VORNRELEASE_PATH);
    const QString key = fx.Tmp.filePath(u"release.key"_s);
    // Runs the release tool and returns its exit code, or -1 if it did not end normally. Output is
    // read only when out is given.
    auto run = [&](const QStringList &args, QString *out = nullptr) {
        QProcess p;
        p.start(tool, args);
        p.waitForFinished(20000);
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QString out;
    QCOMPARE(run({u"keygen"_s, key}, &out), 0);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(key).constData(), &st), 0);
    // The secret key file must be readable and writable by its owner only.
    QCOMPARE(st.st_mode & 0777, 0600u);
    // The public half sits beside the key with a .pub suffix. It is reached through .. because
    // Prog and the key share the fixture's temporary folder.
    const QString pub = QString::fromLatin1(fx.ReadProgFile(u"../release.key.pub"_s)).trimmed();
    QVERIFY(out.contains(u"publickey="_s + pub));
    const QByteArray secretBefore = [&] {
        QFile f(key);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QVERIFY(run({u"keygen"_s, key}) != 0); // never over an existing key
    QFile keyFile(key);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    // The refused keygen left the secret key unchanged.
    QCOMPARE(keyFile.readAll(), secretBefore);

    const QString files = fx.Server + u"/files/2.2.9"_s;
    QDir().mkpath(files);
    QFile zip(files + u"/dict.zip"_s);
    QVERIFY(zip.open(QIODevice::WriteOnly));
    zip.write(MakeZip({{u"d.dat"_s, "dict 2.2.9"}}));
    zip.close();
    QFile notes(fx.Tmp.filePath(u"notes.txt"_s));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("修正了词典查询\n");
    notes.close();
    const QString info = fx.Server + u"/update/Standard/UpdateInfo"_s;
    // describe signs a description of 2.2.9 that depends on 2.2.8. The last argument gives the
    // file and, after =, the folder in the program folder where its contents go, which the check
    // of sysdict/d.dat below relies on.
    QCOMPARE(run({u"describe"_s, u"--key"_s, key, u"--version"_s, u"2.2.9"_s, u"--depends"_s,
                  u"2.2.8"_s, u"--url"_s, fx.FileUrl(u"2.2.9"_s), u"--notes"_s, notes.fileName(),
                  u"--out"_s, info, files + u"/dict.zip=sysdict"_s}),
             0);
    // current writes the version file under update/, naming 2.2.9 as the newest.
    QCOMPARE(run({u"current"_s, u"--version"_s, u"2.2.9"_s, u"--out"_s, fx.Server + u"/update"_s}),
             0);

    // The updater runs in this process with the tool's public key in place of the fixture's, so a
    // successful install shows that the tool's signatures verify.
    vx::update::TUpdateSettings settings = fx.Settings();
    settings.PublicKey = pub;
    vx::update::TMainOpt opt(settings);
    // The steps run in this order: build the task from the descriptions, download every file, then
    // install. && stops at the first failure, and LastError explains it.
    QVERIFY2(opt.MakeDownLoadTask() && opt.DownLoadAll() && opt.Setup(),
             qPrintable(opt.LastError()));
    // The update message is the notes file's text unchanged, trailing newline included.
    QCOMPARE(opt.GetUpdateMessage(), u"修正了词典查询\n"_s);
    QCOMPARE(fx.ReadProgFile(u"sysdict/d.dat"_s), QByteArray("dict 2.2.9"));
    QCOMPARE(fx.LocalVersion(), u"2.2.9"_s);
}
