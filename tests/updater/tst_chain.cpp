// The version check, the chain of signed descriptions, downloads and the task record.
#include "fixture.h"
#include "tests.h"
#include "uMainOpt.h"
#include "uSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vx::test;
using namespace vx::update;

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// A description written by hand, for what the release tool refuses to write.
QByteArray HandDescription(const QString &version, const QString &depends, const QString &url,
                           const QString &fileAttributes)
{
    // Builds one release description around a single File element whose attributes are pasted in
    // verbatim, so each caller can drop or bend one attribute. The notes are the single character
    // m, which the oversized case relies on when it swaps "<UpdateMessage>m" for a larger block.
    return (u"<?xml version=\"1.0\"?><R><UpdateInfo><Version Num=\""_s + version +
            u"\"/><UpdateTime Date=\"\"/><Dependence Num=\""_s + depends +
            u"\"/><UpdateHostUrl Url=\""_s + url +
            u"\"/><IsSetupFile Value=\"false\"/></UpdateInfo><UpdateMessage>m</UpdateMessage>"
            u"<UpdateFileList><File "_s +
            fileAttributes + u"/></UpdateFileList></R>"_s)
        .toUtf8();
}

// Lists the version of each description in the loaded chain, in chain order, so a test can compare
// the whole walk with one QStringList.
QStringList ChainVersions(const TMainOpt &opt)
{
    QStringList v;
    for (const auto &cfg : opt.Chain())
        v.append(cfg->VersionNum);
    return v;
}

} // namespace

void ChainTest::compareVersion_data()
{
    QTest::addColumn<QString>("versionFile");
    QTest::addColumn<QString>("local");
    QTest::addColumn<int>("result");
    // The server's version file names only the Standard entry. The expected result is 0 when the
    // server is newer, 1 when equal and 2 when the local version is newer.
    const QString file = u"<CurrVersionInfo><Standard Num=\"2.2.9\"/></CurrVersionInfo>"_s;
    QTest::newRow("server newer") << file << u"2.2.8"_s << 0;
    QTest::newRow("same") << file << u"2.2.9"_s << 1;
    QTest::newRow("local newer") << file << u"2.3"_s << 2;
    // With no local version written, the local side counts as older than 2.2.9.
    QTest::newRow("nothing recorded") << file << QString() << 0;
    QTest::newRow("entry in lower case") << u"<standard num=\"2.2.9\"/>"_s << u"2.2.9"_s << 1;
    // Only a Pro entry is present. The result 1 against local 2 shows its 9.0 is not taken as the
    // server version, since that would have given 0.
    QTest::newRow("other edition only: 2") << u"<Pro Num=\"9.0\"/>"_s << u"2"_s << 1;
}

void ChainTest::compareVersion()
{
    QFETCH(QString, versionFile);
    QFETCH(QString, local);
    QFETCH(int, result);
    TUpdateFixture fx;
    QDir().mkpath(fx.Server + u"/update"_s);
    WriteAll(fx.Server + u"/update/CurrVersionInfo.xml"_s, versionFile.toUtf8());
    // An empty value leaves the local version unset instead of writing an empty one.
    if (!local.isEmpty())
        fx.SetLocalVersion(local);
    TSysConfig config(fx.Settings());
    bool ok = false;
    QCOMPARE(config.CompareVersion(&ok), result);
    // ok must come back true in every row, including the lower-case and the Pro-only files.
    QVERIFY(ok);
}

void ChainTest::chain_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("net");
    // version|depends|installer, newest first
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("two steps") << u"2.2.7"_s << u"2.2.9"_s
                               << QStringList{u"2.2.9|2.2.8|0"_s, u"2.2.8|2.2.7|0"_s}
                               << QStringList{u"2.2.9"_s, u"2.2.8"_s};
    // Here 2.2.9 depends on 2.2.7, which is not above the installed 2.2.8, so the walk stops after
    // one description.
    QTest::newRow("older dependency already installed")
        << u"2.2.8"_s << u"2.2.9"_s << QStringList{u"2.2.9|2.2.7|0"_s} << QStringList{u"2.2.9"_s};
    QTest::newRow("no dependency")
        << u"2.2.5"_s << u"2.2.9"_s << QStringList{u"2.2.9||0"_s} << QStringList{u"2.2.9"_s};
    // The newest release is an installer, so its dependency 2.2.8 is not followed even though it
    // is above 2.2.5.
    QTest::newRow("installer cuts the chain")
        << u"2.2.5"_s << u"2.2.9"_s << QStringList{u"2.2.9|2.2.8|1"_s, u"2.2.8|2.2.7|0"_s}
        << QStringList{u"2.2.9"_s};
    // An installer lower in the chain is still taken but ends the walk there, so nothing below
    // 2.2.9 is read.
    QTest::newRow("installer further down")
        << u"2.2.5"_s << u"2.3"_s << QStringList{u"2.3|2.2.9|0"_s, u"2.2.9|2.2.8|1"_s}
        << QStringList{u"2.3"_s, u"2.2.9"_s};
    // When the server version is not above the local one the load still succeeds and yields an
    // empty chain.
    QTest::newRow("not above the local one: empty, no error")
        << u"2.2.9"_s << u"2.2.9"_s << QStringList{u"2.2.9|2.2.8|0"_s} << QStringList{};
}

void ChainTest::chain()
{
    QFETCH(QString, local);
    QFETCH(QString, net);
    QFETCH(QStringList, published);
    QFETCH(QStringList, chain);
    TUpdateFixture fx;
    fx.SetLocalVersion(local);
    fx.SetServerVersion(net);
    // Each published row becomes one release with a single archive named after its version. For
    // example "2.2.8|2.2.7|0" publishes f2.2.8.zip, depending on 2.2.7, not as an installer.
    for (const QString &p : published) {
        const QStringList f = p.split(u'|');
        fx.Publish(f.at(0), f.at(1), {{u"f"_s + f.at(0) + u".zip"_s, ZipOf(u"a"_s, "a")}},
                   f.at(2) == u"1"_s);
    }
    TMainOpt opt(fx.Settings());
    QVERIFY2(opt.LoadUpdateInfoChain(), qPrintable(opt.LastError()));
    QCOMPARE(ChainVersions(opt), chain);
    // Building the chain reads descriptions only, so no published file may be requested.
    QVERIFY(fx.FileRequests().isEmpty());
}

void ChainTest::refusedDescription_data()
{
    QTest::addColumn<QString>("tampering");
    QTest::newRow("description changed after signing") << u"tamper"_s;
    QTest::newRow("dependency's description changed") << u"tamper-dependency"_s;
    QTest::newRow("signature missing") << u"no-sig"_s;
    QTest::newRow("signature of another key") << u"wrong-key"_s;
    QTest::newRow("no key configured") << u"no-key"_s;
    QTest::newRow("signed for another version") << u"other-version"_s;
    QTest::newRow("file without Sha256") << u"no-sha"_s;
    QTest::newRow("DestDir ../x") << u"dest-parent"_s;
    QTest::newRow("DestDir absolute") << u"dest-absolute"_s;
    QTest::newRow("dependency not older") << u"dependency-loop"_s;
    QTest::newRow("description over 1 MB") << u"oversized"_s;
}

void ChainTest::refusedDescription()
{
    QFETCH(QString, tampering);
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.7"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    // The accepted baseline is two signed releases chained 2.2.9 → 2.2.8 → installed 2.2.7, and
    // each row below breaks exactly one thing.
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s, {{u"b.zip"_s, ZipOf(u"b"_s, "b")}});
    fx.Publish(u"2.2.8"_s, u"2.2.7"_s, {{u"a.zip"_s, ZipOf(u"a"_s, "a")}});
    vx::update::TUpdateSettings settings = fx.Settings();
    const QString top = fx.DescriptionPath(u"2.2.9"_s);
    const QString url = fx.FileUrl(u"2.2.9"_s);
    // This is the real digest of b.zip, so the hand-written descriptions differ from a valid one
    // only in the attribute the row is about.
    const QString sha = u"Sha256=\""_s + FileSha256(fx.FilePath(u"2.2.9"_s, u"b.zip"_s)) + u'"';
    if (tampering == u"tamper"_s) {
        // Edits the signed bytes without re-signing, so the stored signature no longer matches.
        WriteAll(top, ReadAll(top).replace("b.zip", "c.zip"));
    } else if (tampering == u"tamper-dependency"_s) {
        const QString dep = fx.DescriptionPath(u"2.2.8"_s);
        // A change to the older description must refuse the whole task too, not just drop that
        // step.
        WriteAll(dep, ReadAll(dep).replace("a.zip", "c.zip"));
    } else if (tampering == u"no-sig"_s) {
        QFile::remove(top + u".sig"_s);
    } else if (tampering == u"wrong-key"_s) {
        QByteArray pub, sec;
        // A fresh key pair whose public half replaces the configured key, so the genuine
        // signatures then fail to verify against it.
        GenerateKeyPair(&pub, &sec);
        settings.PublicKey = QString::fromLatin1(pub.toBase64());
    } else if (tampering == u"no-key"_s) {
        settings.PublicKey.clear();
    } else if (tampering == u"other-version"_s) {
        // A genuine older description served under the newest version's name.
        QFile::remove(top);
        QFile::remove(top + u".sig"_s);
        // The 2.2.8 description and its signature are valid together, so only the check of the
        // version against the requested name can refuse it.
        QFile::copy(fx.DescriptionPath(u"2.2.8"_s), top);
        QFile::copy(fx.DescriptionPath(u"2.2.8"_s) + u".sig"_s, top + u".sig"_s);
    } else if (tampering == u"no-sha"_s) {
        // The file entry has no Sha256 attribute at all.
        fx.PublishRaw(u"2.2.9"_s, HandDescription(u"2.2.9"_s, u"2.2.8"_s, url,
                                                  u"FileName=\"b.zip\" DestDir=\"\""_s));
    } else if (tampering == u"dest-parent"_s) {
        fx.PublishRaw(u"2.2.9"_s, HandDescription(u"2.2.9"_s, u"2.2.8"_s, url,
                                                  u"FileName=\"b.zip\" DestDir=\"../x\" "_s + sha));
    } else if (tampering == u"dest-absolute"_s) {
        fx.PublishRaw(u"2.2.9"_s, HandDescription(u"2.2.9"_s, u"2.2.8"_s, url,
                                                  u"FileName=\"b.zip\" DestDir=\"/x\" "_s + sha));
    } else if (tampering == u"dependency-loop"_s) {
        // The description depends on its own version, 2.2.9, which is not older than itself.
        fx.PublishRaw(u"2.2.9"_s, HandDescription(u"2.2.9"_s, u"2.2.9"_s, url,
                                                  u"FileName=\"b.zip\" DestDir=\"\" "_s + sha));
    } else if (tampering == u"oversized"_s) {
        // Well formed and signed, but its notes make it larger than 1 MB.
        QByteArray xml = HandDescription(u"2.2.9"_s, u"2.2.8"_s, url,
                                         u"FileName=\"b.zip\" DestDir=\"\" "_s + sha);
        // 1100 * 1024 = 1,126,400 bytes of notes, above the 1,048,576 bytes of 1 MB, while the
        // rest of the description stays valid.
        const QByteArray notes = "<UpdateMessage>" + QByteArray(1100 * 1024, 'm');
        xml.replace(QByteArray("<UpdateMessage>m"), notes);
        fx.PublishRaw(u"2.2.9"_s, xml);
    }
    TMainOpt opt(settings);
    // Every refusal surfaces from MakeDownLoadTask as a failure flagged as a refusal, with a
    // non-empty message.
    QVERIFY(!opt.MakeDownLoadTask());
    QVERIFY(opt.LastErrorIsRefusal());
    QVERIFY(!opt.LastError().isEmpty());
    if (tampering == u"oversized"_s)
        QCOMPARE(opt.LastError(),
                 u"升级信息文件过大（超过 1 MB），拒绝升级：UpdateFileInfo_Standard_2_2_9.xml"_s);
    // A refusal leaves no partial chain or task list behind and happens before any file download
    // is requested.
    QVERIFY(opt.Chain().isEmpty());
    QVERIFY(opt.Manager().List().isEmpty());
    QVERIFY(fx.FileRequests().isEmpty());
}

void ChainTest::duplicateFileNameKeepsNewest()
{
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.7"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    // data.zip in 2.2.9 and DATA.zip in 2.2.8 differ only in letter case.
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s, {{u"data.zip"_s, ZipOf(u"d"_s, "9")}});
    fx.Publish(u"2.2.8"_s, u"2.2.7"_s,
               {{u"DATA.zip"_s, ZipOf(u"d"_s, "8")}, {u"other.zip"_s, ZipOf(u"o"_s, "8")}});
    TMainOpt opt(fx.Settings());
    QVERIFY(opt.MakeDownLoadTask());
    const auto &list = opt.Manager().List();
    // The two names count as one file. The newest version's data.zip is kept, first in the list,
    // and other.zip from 2.2.8 follows.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).FullFileUrl, fx.FileUrl(u"2.2.9"_s) + u"data.zip"_s);
    QCOMPARE(list.at(1).FileName(), u"other.zip"_s);
    // The written task record agrees with the list: it has two entries and no trace of the older
    // DATA.zip.
    const QByteArray record = opt.TaskFile().ToBytes();
    QCOMPARE(record.count("<UpdateFile "), 2);
    QVERIFY(!record.contains("DATA.zip"));
}

void ChainTest::secondPassFetchesOnlyMissing()
{
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.8"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s,
               {{u"a.zip"_s, ZipOf(u"a"_s, "a")},
                {u"b.zip"_s, ZipOf(u"b"_s, "b")},
                {u"c.zip"_s, ZipOf(u"c"_s, "c")}});
    TMainOpt opt(fx.Settings());
    QVERIFY(opt.MakeDownLoadTask());
    QStringList states;
    TEventManager events;
    // Records each progress report as "name state position/total last", with the position counted
    // from 1 over the whole task list.
    events.OnDownLoadProgress = [&](const QString &n, const QString &s, int p, int t, int k) {
        states.append(n + u' ' + s + u' ' + QString::number(p) + u'/' + QString::number(t) + u' ' +
                      QString::number(k));
    };
    opt.SetEvents(&events);
    const QString bPath = u"/files/2.2.9/b.zip"_s;
    // A 404 for b only, while a and c are still served from the published files.
    fx.Service.AddRoute(bPath, TFakeReply{404, "text/plain", "gone"});
    // DownLoadAll reports failure but still goes on to c after b fails, and the failed download
    // leaves no local file.
    QVERIFY(!opt.DownLoadAll());
    QCOMPARE(states, QStringList({u"a.zip 下载成功 1/3 1"_s, u"b.zip 下载失败 2/3 1"_s,
                                  u"c.zip 下载成功 3/3 1"_s}));
    QVERIFY(!QFileInfo::exists(opt.Manager().List().at(1).LocalFilePath));

    // Only b is fetched again; a deleted local copy of c is fetched again too.
    fx.Service.ClearRoutes();
    fx.Service.ClearRequests();
    // Deleting c's local copy shows that a file already marked downloaded is fetched again when
    // its copy is gone.
    QFile::remove(opt.Manager().List().at(2).LocalFilePath);
    states.clear();
    QVERIFY(opt.DownLoadAll());
    // a's local copy is kept and not requested, so only b and c reach the server, in list order.
    QCOMPARE(fx.FileRequests(), QStringList({bPath, u"/files/2.2.9/c.zip"_s}));
    // Progress is still reported for all three files, a included, even though a was not fetched.
    QCOMPARE(states, QStringList({u"a.zip 下载成功 1/3 1"_s, u"b.zip 下载成功 2/3 1"_s,
                                  u"c.zip 下载成功 3/3 1"_s}));
}

void ChainTest::digestMismatchIsDeletedAndFetchedAgain()
{
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.8"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    const QByteArray good = ZipOf(u"a"_s, "a");
    fx.Publish(u"2.2.9"_s, u"2.2.8"_s, {{u"a.zip"_s, good}});
    // Overwrites the served archive after publishing, so it no longer matches the Sha256 in the
    // signed description.
    WriteAll(fx.FilePath(u"2.2.9"_s, u"a.zip"_s), ZipOf(u"a"_s, "evil"));
    TMainOpt opt(fx.Settings());
    QVERIFY(opt.MakeDownLoadTask());
    QVERIFY(!opt.DownLoadAll());
    const TOneFileInfo &f = opt.Manager().List().at(0);
    // A mismatch leaves the entry marked not downloaded, with an error naming SHA-256. It also
    // deletes the local copy and blocks Setup.
    QVERIFY(!f.IsDownLoad);
    QVERIFY(f.Error.contains(u"SHA-256"_s));
    QVERIFY(!QFileInfo::exists(f.LocalFilePath));
    QVERIFY(!opt.Setup());

    // With the served bytes restored, the same TMainOpt downloads again and keeps the good copy.
    WriteAll(fx.FilePath(u"2.2.9"_s, u"a.zip"_s), good);
    QVERIFY(opt.DownLoadAll());
    QCOMPARE(ReadAll(opt.Manager().List().at(0).LocalFilePath), good);
}

void ChainTest::taskRecordFormat()
{
    TUpdateFixture fx;
    fx.SetLocalVersion(u"2.2.8"_s);
    fx.SetServerVersion(u"2.2.9"_s);
    fx.Publish(
        u"2.2.9"_s, u"2.2.8"_s,
        {{u"词典.zip"_s, ZipOf(u"a"_s, "a"), u"sysdict"_s}, {u"b.zip"_s, ZipOf(u"b"_s, "b")}});
    TMainOpt opt(fx.Settings());
    QVERIFY(opt.MakeDownLoadTask());
    // Fails b, so the record holds one downloaded and one not-downloaded entry.
    fx.Service.AddRoute(u"/files/2.2.9/b.zip"_s, TFakeReply{404, "text/plain", "gone"});
    QVERIFY(!opt.DownLoadAll());

    // The record for 2.2.9 is written under the work folder even when DownLoadAll fails.
    const QString path = fx.Work + u"/UpdateTemp/UpdateTask/UpDateTask2_2_9.xml"_s;
    const QByteArray bytes = ReadAll(path);
    // The header declares gb2312 while the bytes are checked as GB18030, which covers gb2312. The
    // raw bytes must hold the GB18030 encoding of the Chinese name, not UTF-8.
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"gb2312\"?>"));
    QStringEncoder gb("GB18030");
    QVERIFY(bytes.contains(QByteArray(gb.encode(u"词典.zip"_s))));
    QStringDecoder dec("GB18030");
    const QString text = dec.decode(bytes);
    // Captures 1 to 6 are the file URL, DestDir, local path and the IsDownLoad, IsUpdated and
    // IsSetupFile flags, each written as -1 or 0. CRC stays empty and TheVer is the release.
    const QRegularExpression shape(
        u"<UpdateFile FullFileUrl=\"([^\"]*)\" DestDir=\"([^\"]*)\" LocalFilePath=\"([^\"]*)\" "
        "IsDownLoad=\"(-1|0)\" IsUpdated=\"(-1|0)\" CRC=\"\" IsSetupFile=\"(-1|0)\" "
        "TheVer=\"2.2.9\"/>"_s);
    auto it = shape.globalMatch(text);
    QStringList rows;
    while (it.hasNext()) {
        const auto m = it.next();
        rows.append(QFileInfo(m.captured(1)).fileName() + u' ' + m.captured(4) + u' ' +
                    m.captured(5) + u' ' + m.captured(6));
        // For the archive published with DestDir sysdict, the recorded DestDir and local path are
        // full paths ending in the expected parts.
        if (m.captured(1).endsWith(u"词典.zip"_s)) {
            QVERIFY(m.captured(2).endsWith(u"/sysdict"_s));
            QVERIFY(m.captured(3).endsWith(u"/UpdateFile/词典.zip"_s));
        }
    }
    // Rows come in list order. The downloaded 词典.zip carries -1 for IsDownLoad and the failed
    // b.zip 0, and neither is marked updated or as an installer.
    QCOMPARE(rows, QStringList({u"词典.zip -1 0 0"_s, u"b.zip 0 0 0"_s}));
}
