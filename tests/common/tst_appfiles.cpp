// Where each file lives: the portable and installed layouts, with and
// without the XDG variables, and a read-only program folder.
#include "tests.h"

#include "AppFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using vx::TAppFiles;

namespace {

void Put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray Get(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file name, mode and content of a folder.
QByteArray FolderDigest(const QString &folder)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next());
    names.sort();
    for (const QString &n : std::as_const(names)) {
        h.addData(n.toUtf8());
        h.addData(QByteArray::number(int(QFileInfo(n).permissions())));
        h.addData(Get(n));
    }
    return h.result();
}

} // namespace

void AppFilesTest::placement_data()
{
    QTest::addColumn<bool>("portable");
    QTest::addColumn<bool>("xdgSet");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("relative");
    // Where the file lies, relative to the program folder (portable), to the
    // XDG variable's folder or to HOME (installed).
    QTest::addColumn<QString>("expected");

    const struct
    {
        const char *rel;
        const char *xdg;     // with the variables set: <var>/vornilex/<rel>
        const char *defHome; // without: HOME/<default>/vornilex/<rel>
    } files[] = {
        {"setup.ini", "config", ".config"},
        {"engine.ini", "config", ".config"},
        {"services.ini", "config", ".config"},
        {"websearch/websearch.txt", "config", ".config"},
        {"history.dat", "data", ".local/share"},
        {"msg/msg.ini", "data", ".local/share"},
        {"sysdict/mine.dat", "data", ".local/share"},
        {"index.htm", "cache", ".cache"},
        {"appe/index.html", "cache", ".cache"},
        {"debug_log.txt", "state", ".local/state"},
    };
    for (const auto &f : files) {
        const QString rel = QString::fromUtf8(f.rel);
        for (bool readOnly : {false, true}) {
            const char *ro = readOnly ? " read-only" : "";
            QTest::addRow("portable %s%s", f.rel, ro)
                << true << true << readOnly << rel << u"prog/"_s + rel;
            QTest::addRow("installed xdg %s%s", f.rel, ro)
                << false << true << readOnly << rel
                << QString::fromUtf8(f.xdg) + u"/vornilex/"_s + rel;
            QTest::addRow("installed default %s%s", f.rel, ro)
                << false << false << readOnly << rel
                << u"home/"_s + QString::fromUtf8(f.defHome) + u"/vornilex/"_s + rel;
        }
    }
}

// A file's place, what is read before and after the user has a copy, that a
// write never touches the program folder of the installed layout, and that a
// shipped default is copied before the user's copy is changed.
void AppFilesTest::placement()
{
    QFETCH(bool, portable);
    QFETCH(bool, xdgSet);
    QFETCH(bool, readOnly);
    QFETCH(QString, relative);
    QFETCH(QString, expected);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path() + u'/';
    const QString prog = root + u"prog/"_s;
    Put(prog + u"vorn"_s, "program");
    Put(prog + relative, "shipped");
    if (portable)
        Put(prog + u"portable"_s, QByteArray());

    QProcessEnvironment env;
    env.insert(u"HOME"_s, root + u"home"_s);
    if (xdgSet) {
        env.insert(u"XDG_CONFIG_HOME"_s, root + u"config"_s);
        env.insert(u"XDG_DATA_HOME"_s, root + u"data"_s);
        env.insert(u"XDG_CACHE_HOME"_s, root + u"cache"_s);
        env.insert(u"XDG_STATE_HOME"_s, root + u"state"_s);
    }
    if (readOnly)
        QVERIFY(QFile::setPermissions(prog, QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray before = FolderDigest(prog);

    const TAppFiles files = TAppFiles::Detect(prog, env);
    QCOMPARE(files.IsPortable(), portable);
    QCOMPARE(files.ProgramFolder(), prog);
    QCOMPARE(files.UserFile(relative), root + expected);
    // Nothing of the user's yet: the shipped file is read.
    QCOMPARE(files.Read(relative), prog + relative);

    const QString target = files.Write(relative);
    QCOMPARE(target, root + expected);
    if (!portable) {
        // The shipped default was copied into a private folder the user owns.
        QCOMPARE(Get(target), QByteArray("shipped"));
        QCOMPARE(QFileInfo(QFileInfo(target).path()).permissions() & 0x0077, 0);
        Put(target, "mine");
        QCOMPARE(files.Read(relative), target);
        QCOMPARE(Get(files.Read(relative)), QByteArray("mine"));
        QCOMPARE(FolderDigest(prog), before);
    }
    if (readOnly)
        QVERIFY(
            QFile::setPermissions(prog, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The XDG rules: a relative or empty value is ignored; HOME from the environment.
void AppFilesTest::xdgBase_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absolute") << u"/x/conf"_s << u"/x/conf"_s;
    QTest::newRow("trailing slash") << u"/x/conf/"_s << u"/x/conf"_s;
    QTest::newRow("relative ignored") << u"conf"_s << u"/h/.config"_s;
    QTest::newRow("empty ignored") << QString() << u"/h/.config"_s;
}

void AppFilesTest::xdgBase()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QProcessEnvironment env;
    env.insert(u"HOME"_s, u"/h"_s);
    if (!value.isNull())
        env.insert(u"XDG_CONFIG_HOME"_s, value);
    QCOMPARE(vx::XdgBaseFolder(env, u"XDG_CONFIG_HOME"_s, u".config"_s), expected);
}

// Dictionaries: the shipped folder alone when portable; the user's folder
// after it when installed, the shipped one opened read-only.
void AppFilesTest::dictionariesAndAutostart()
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + u'/';
    const QString prog = root + u"usr/lib/vornilex/"_s;
    Put(prog + u"vorn"_s, "program");
    QProcessEnvironment env;
    env.insert(u"HOME"_s, root + u"home"_s);

    const TAppFiles installed = TAppFiles::Detect(prog, env);
    QCOMPARE(installed.DictFolders(),
             QStringList({prog + u"sysdict"_s, root + u"home/.local/share/vornilex/sysdict"_s}));
    QVERIFY(installed.IsShippedReadOnly(prog + u"sysdict/cedict.dat"_s));
    QVERIFY(!installed.IsShippedReadOnly(installed.UserDictFolder() + u"user.dat"_s));
    // No launcher beside the installation: the name on PATH; with one, that launcher.
    QCOMPARE(installed.AutostartProgram(), u"vornilex"_s);
    Put(root + u"usr/bin/vornilex"_s, "#!/bin/sh\n");
    QFile::setPermissions(root + u"usr/bin/vornilex"_s, QFile::ReadOwner | QFile::ExeOwner);
    QCOMPARE(installed.AutostartProgram(), root + u"usr/bin/vornilex"_s);

    Put(prog + u"portable"_s, QByteArray());
    const TAppFiles portable = TAppFiles::Detect(prog, env);
    QCOMPARE(portable.DictFolders(), QStringList({prog + u"sysdict"_s}));
    QVERIFY(!portable.IsShippedReadOnly(prog + u"sysdict/cedict.dat"_s));
    QCOMPARE(portable.AutostartProgram(), prog + u"vorn"_s);
}
