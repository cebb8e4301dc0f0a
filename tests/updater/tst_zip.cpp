// Archive installation: checked names, staging, all or nothing.
#include "fixture.h"
#include "tests.h"
#include "uZipInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vx::test;
using namespace vx::update;

namespace {

QString WriteArchive(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(u"in.zip"_s);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// A program folder with a file and a sub-folder, and an outside folder beside it.
struct TFolders
{
    QTemporaryDir Tmp;
    QString Prog = Tmp.filePath(u"prog"_s);
    QString Outside = Tmp.filePath(u"outside"_s);
    TFolders()
    {
        QDir().mkpath(Prog + u"/sub"_s);
        QDir().mkpath(Outside);
        QFile f(Prog + u"/keep.txt"_s);
        f.open(QIODevice::WriteOnly);
        f.write("old");
    }
};

} // namespace

void ZipInstallTest::refusedArchiveWritesNothing_data()
{
    QTest::addColumn<QList<TZipEntry>>("entries");
    const TZipEntry good{u"keep.txt"_s, "new"};
    QTest::newRow("parent part") << QList<TZipEntry>{good, {u"../outside/evil.txt"_s, "x"}};
    QTest::newRow("parent part inside") << QList<TZipEntry>{good, {u"sub/../../evil.txt"_s, "x"}};
    QTest::newRow("absolute") << QList<TZipEntry>{good, {u"/tmp/evil.txt"_s, "x"}};
    QTest::newRow("symbolic link") << QList<TZipEntry>{good, {u"link"_s, "../outside", 0120777}};
    QTest::newRow("backslash") << QList<TZipEntry>{good, {u"..\\evil.txt"_s, "x"}};
    QTest::newRow("drive letter") << QList<TZipEntry>{good, {u"C:/evil.txt"_s, "x"}};
    QTest::newRow("device node") << QList<TZipEntry>{good, {u"dev"_s, "", 0020644}};
}

void ZipInstallTest::refusedArchiveWritesNothing()
{
    QFETCH(QList<TZipEntry>, entries);
    TFolders f;
    const QByteArray before = FolderDigest(f.Tmp.path());
    QTemporaryDir in;
    QString why;
    QCOMPARE(UnZipFile(WriteArchive(in, MakeZip(entries)), f.Prog, &why), 0);
    QVERIFY(!why.isEmpty());
    QCOMPARE(FolderDigest(f.Tmp.path()), before);
}

void ZipInstallTest::subFoldersAndOverwrite()
{
    TFolders f;
    QTemporaryDir in;
    const QByteArray zip = MakeZip({{u"keep.txt"_s, "new"},
                                    {u"sub/deeper/"_s, {}, 040755, true},
                                    {u"sub/deeper/a.txt"_s, "a"},
                                    {u"tool"_s, "#!/bin/sh\n", 0100755},
                                    {u"empty/"_s, {}, 040755, true}});
    QCOMPARE(UnZipFile(WriteArchive(in, zip), f.Prog), 3);
    QFile keep(f.Prog + u"/keep.txt"_s);
    QVERIFY(keep.open(QIODevice::ReadOnly));
    QCOMPARE(keep.readAll(), QByteArray("new"));
    QVERIFY(QFileInfo(f.Prog + u"/sub/deeper/a.txt"_s).isFile());
    QVERIFY(QFileInfo(f.Prog + u"/empty"_s).isDir());
    QVERIFY(QFileInfo(f.Prog + u"/tool"_s).isExecutable());
    QVERIFY(!QFileInfo(f.Prog + u"/keep.txt"_s).isExecutable());
    // No staging folder stays behind.
    QCOMPARE(QDir(f.Prog).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({u"empty"_s, u"keep.txt"_s, u"sub"_s, u"tool"_s}));
}

void ZipInstallTest::emptyArchiveFails()
{
    TFolders f;
    const QByteArray before = FolderDigest(f.Tmp.path());
    QTemporaryDir in;
    QCOMPARE(UnZipFile(WriteArchive(in, MakeZip({})), f.Prog), 0);
    QCOMPARE(UnZipFile(WriteArchive(in, MakeZip({{u"only/"_s, {}, 040755, true}})), f.Prog), 0);
    QCOMPARE(UnZipFile(in.filePath(u"missing.zip"_s), f.Prog), 0);
    QCOMPARE(FolderDigest(f.Tmp.path()), before);
}

void ZipInstallTest::corruptEntryWritesNothing()
{
    // A stored entry whose bytes were changed after the archive was made: the
    // CRC check fails only at the entry's end, after its bytes were written.
    TFolders f;
    const QByteArray before = FolderDigest(f.Tmp.path());
    QByteArray zip = MakeZip({{u"keep.txt"_s, "replacement text"}}, true);
    const qsizetype at = zip.indexOf("replacement text");
    QVERIFY(at > 0);
    zip[at] = 'R';
    QTemporaryDir in;
    QString why;
    QCOMPARE(UnZipFile(WriteArchive(in, zip), f.Prog, &why), 0);
    QCOMPARE(FolderDigest(f.Tmp.path()), before);
}

void ZipInstallTest::failedMoveRollsBack()
{
    // The second file cannot go in (a folder stands where it belongs, or a
    // link leads out): the first, already moved, is put back.
    TFolders f;
    QDir().mkpath(f.Prog + u"/blocked"_s);
    QFile::link(f.Outside, f.Prog + u"/out"_s);
    const QByteArray before = FolderDigest(f.Tmp.path());
    QTemporaryDir in;
    for (const QString &second : {u"blocked"_s, u"out/evil.txt"_s}) {
        const QByteArray zip =
            MakeZip({{u"keep.txt"_s, "new"}, {u"new.txt"_s, "n"}, {second, "x"}});
        QString why;
        QCOMPARE(UnZipFile(WriteArchive(in, zip), f.Prog, &why), 0);
        QVERIFY(!why.isEmpty());
        QCOMPARE(FolderDigest(f.Tmp.path()), before);
    }
}

void ZipInstallTest::gb18030EntryName()
{
    // A name stored in the Chinese Windows code page (no UTF-8 flag).
    TFolders f;
    QTemporaryDir in;
    const QString name = u"词典.txt"_s;
    QStringEncoder gb("GB18030");
    const QByteArray gbName = gb.encode(name);
    // Build with a placeholder of the same length, then put the raw bytes in.
    const QString placeholder = QString(gbName.size(), u'x');
    QByteArray zip = MakeZip({{placeholder, "zh"}});
    zip.replace(placeholder.toLatin1(), gbName);
    // Clear the UTF-8 flag (bit 11) in both headers so the name reads as raw bytes.
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4))
        zip[at + 7] = char(zip[at + 7] & ~0x08);
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4))
        zip[at + 9] = char(zip[at + 9] & ~0x08);
    QCOMPARE(UnZipFile(WriteArchive(in, zip), f.Prog), 1);
    QVERIFY(QFileInfo(f.Prog + u'/' + name).isFile());
}
