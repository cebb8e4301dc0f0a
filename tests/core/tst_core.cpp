// Application object, engine registry, web search sites, toolbox, autorun
// entry and debug log, each against real files in a temporary program folder.
#include "IniFile.h"
#include "TextFile.h"
#include "TextRules.h"
#include "uDamagedFile.h"
#include "uLog.h"
#include "uRegistry.h"
#include "uUnit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A temporary program folder; the debug log goes there too.
struct Folder
{
    // The folder and everything in it is removed when the Folder goes out of scope, so each test
    // starts from an empty program folder.
    QTemporaryDir dir;

    // Points the debug log at this folder, so tests can read debug_log.txt from here; cleanup()
    // sets the log folder back to an empty string.
    Folder() { SetLogFolder(dir.path()); }
    QString path(const QString &rel = QString()) const
    {
        // An empty rel gives the folder path with a trailing slash. Tests compare AppPath() with
        // it and append "vorn" to it to build the expected autostart Exec line.
        return rel.isEmpty() ? dir.path() + u'/' : dir.filePath(rel);
    }
    void write(const QString &rel, const QByteArray &bytes) const
    {
        const QString p = path(rel);
        // Creates the parent folders first, so nested names such as "websearch/websearch.txt" or
        // "vornilex/engine.ini" can be written into an empty folder.
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        // On failure QVERIFY2 returns from this helper, not from the calling test. It records the
        // failure and reports the path.
        QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(p));
        f.write(bytes);
    }
    void writeText(const QString &rel, const QString &text) const { write(rel, text.toUtf8()); }
    QByteArray read(const QString &rel) const
    {
        QFile f(path(rel));
        // A file that cannot be opened reads as an empty array, just like an empty file.
        // historyRules checks exists() as well to tell the two apart.
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }
    // Decodes with the program's own text reader. read() gives the raw bytes for byte-exact
    // comparisons.
    QString readText(const QString &rel) const { return vx::ReadTextFile(path(rel)); }
    bool exists(const QString &rel) const { return QFileInfo::exists(path(rel)); }
};

// Every entry of a folder with its content.
QStringList FolderListing(const Folder &f)
{
    // Produces a sorted snapshot of every file and folder below the Folder, each paired with the
    // hex of its content. installedLayoutRoundTrip compares two snapshots to show that the program
    // folder was left untouched.
    QStringList all;
    QDirIterator it(f.path(), QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        // Strips the folder prefix so read() receives a relative name. A folder cannot be opened,
        // so its hex part is empty.
        all << name + u' ' + QString::fromLatin1(f.read(name.mid(f.path().size())).toHex());
    }
    // Sorting makes the snapshot independent of the order in which QDirIterator visits entries.
    all.sort();
    return all;
}

QString engineTypeName(TEngineType t)
{
    // Uses the enum's integer value. The expected strings show etTrans as 0, etDict as 1,
    // etExample as 2 and etUserDict as 3.
    return QString::number(int(t));
}

// Builds a registry entry with the fields the tests care about. Author, Note and the language
// fields keep their default-constructed values.
TEngineInfo engine(const QString &code, const QString &name, TEngineType type, bool active = true,
                   int maxCount = 10)
{
    TEngineInfo e;
    e.EngineCode = code;
    e.EngineName = name;
    e.EngineType = type;
    e.Active = active;
    e.MaxReturnCount = maxCount;
    return e;
}

// Width and height from a PNG's header, without any image library.
bool pngSize(const QByteArray &png, int *w, int *h)
{
    // Needs 24 bytes: the 8-byte signature, the 4-byte chunk length, "IHDR" at offset 12, then
    // width at 16 and height at 20.
    if (png.size() < 24 || !png.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")) ||
        png.mid(12, 4) != QByteArrayLiteral("IHDR"))
        return false;
    // Reads a big-endian 32-bit value. Each byte goes through uchar so negative char values do not
    // sign-extend into the higher bits.
    auto be32 = [&](int at) {
        return (uchar(png[at]) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8) |
               uchar(png[at + 3]);
    };
    *w = be32(16);
    *h = be32(20);
    // *w and *h are written only on success. On a false return the caller's values stay as they
    // were.
    return true;
}

} // namespace

// Tests the program's application object, engine registry, web search list, toolbox page,
// autostart entry and debug log. Every test uses real files in a fresh temporary folder.
class TestCore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config; // XDG_CONFIG_HOME for every test: never the real one

private slots:
    // QtTest calls initTestCase once. It calls init and cleanup around every test function and
    // around every row of a function that has a _data table.
    void initTestCase();
    void init();
    void cleanup();

    // Settings and state
    void freshFolderRoundTrip();
    void installedLayoutRoundTrip();
    void installedDamagedFileFallsBackToShipped();
    // Each _data function fills a table, and its test function runs once per row, reading the
    // columns with QFETCH.
    void passwordStorage_data();
    void passwordStorage();
    void integerAndBooleanReading();
    void saveKeepsOtherKeysAndRewritesVersion();
    void savedVersionKeepsHigher_data();
    void savedVersionKeepsHigher();
    void textFileDamage_data();
    void textFileDamage();
    void damagedFileSetAside_data();
    void damagedFileSetAside();
    void historyRules();
    void historyFileEncoding_data();
    void historyFileEncoding();
    void legacyGbkHistoryReads();
    void hotkeySection_data();
    void hotkeySection();
    void hotkeysWrittenBack();
    void hotkeyNamedTwiceKeepsTheOneInEffect();
    void saveFailureSkipsLaterFiles();
    void destroyLogsSaveFailure();

    // Engine registry
    void engineValue_data();
    void engineValue();
    void engineIniKindsAndCounts();
    void engineSaveLoadRoundTrip();
    void engineSaveKeepsLinesOfRemovedCodes();
    void initEngineMerge();
    void findEngine();

    // Web search sites and toolbox
    void webSearchSites();
    void webSearchMissingFile();
    void toolsPage_data();
    void toolsPage();
    void toolsFolderMissing();

    // Autorun entry
    void autorunEntry();
    void autorunReading_data();
    void autorunReading();
    void desktopExecArgument_data();
    void desktopExecArgument();

    // Debug log
    void debugSwitch_data();
    void debugSwitch();
    void logLineFormat();
    void logFailureKeepsLastTick();
    void maskSecrets_data();
    void maskSecrets();
    void logNeverHoldsSecrets();

    // Installation data
    void shippedEngineList();
    void shippedWebSearchSites();
    void shippedToolbox();
};

void TestCore::initTestCase()
{
    // The environment is set before any test runs. AutostartFileName() then resolves below
    // m_config, as autorunEntry checks, and the user's real autostart folder is never touched.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

void TestCore::init()
{
    // DebugMode is a global that tests switch on. Resetting it here, and restoring the real log
    // clock, keeps one test from changing how the next one logs.
    DebugMode = false;
    SetLogClock();
    // Removes any autostart entry left behind, so IsAutoRunSet() starts out false in autorunEntry.
    QFile::remove(AutostartFileName());
}

void TestCore::cleanup()
{
    // Puts back the global state tests change: the debug switch, the log folder, the injected
    // clocks and the code set used to save history.
    DebugMode = false;
    SetLogFolder(QString());
    SetLogClock();
    vx::SetAnsiCodeSet(QByteArray());
}

// ---------------------------------------------------------------- settings

void TestCore::freshFolderRoundTrip()
{
    Folder f;
    {
        // An empty folder gives the defaults checked below. When the scope closes, the object's
        // destructor saves setup.ini, history.dat and engine.ini, as the checks after the block
        // show.
        TVornix app(f.path());
        QCOMPARE(app.AppPath(), f.path());
        QCOMPARE(app.WorkLanguage(), 1033);
        QCOMPARE(app.UILanguage(), 2052);
        QCOMPARE(app.SavePwd(), false);
        QCOMPARE(app.AutoLogin(), false);
        QCOMPARE(app.WindowAutoMin(), false);
        QCOMPARE(app.AutoRun(), false);
        QCOMPARE(DebugMode, false);
        QCOMPARE(app.WebFindSelected(), 0);
        QCOMPARE(app.GetHotkey(0), 0);
        QCOMPARE(app.GetHotkey(1), 0);
        QVERIFY(app.HotkeyList().isEmpty());
        QVERIFY(app.GetFindHistoryList().isEmpty());
        QCOMPARE(app.EngineCount(), 0);
        QCOMPARE(app.RefreshServerMsgTime(), 0);
        QCOMPARE(app.RefreshServerAdTime(), 0);
        QCOMPARE(app.WebDictInfo.Active, false);
        QVERIFY(app.User().Pwd.isEmpty());

        app.SetWorkLanguage(1041);
        app.SetUILanguage(1033);
        app.SetWindowAutoMin(true);
        app.SetAutoLogin(true);
        app.SetWebFindSelected(3);
        app.SetHotkey(1, 327745);
        // The four values of the brace initializer map to Width, Height, SelectLookup and
        // SelectModifier, as the reads after the reload show.
        QCOMPARE(app.PopupSetup().Width, 420);
        QCOMPARE(app.PopupSetup().SelectLookup, false);
        app.SetPopupSetup({500, 260, true, 2});
        // History is kept newest first. After the reload, "你好 世界" comes before "hello", the
        // reverse of the order in which they were added.
        app.SetFindHistory(u"hello"_s, false);
        app.SetFindHistory(u"你好 世界"_s, false);
        app.WebDictInfo.ServerURL = u"http://127.0.0.1:8080/term"_s;
        app.WebDictInfo.LoginName = u"张三"_s;
        app.WebDictInfo.Password = u"0123456789abcdef0123456789abcdef"_s;
        app.WebDictInfo.Active = true;
        // The engine list starts empty, so both entries are appended. The second one carries a
        // non-default MaxReturnCount of 7 and Active false, to test that both survive the save.
        app.InitEngineInEngineList(engine(u"youdao"_s, u"有道词典"_s, TEngineType::etDict));
        app.InitEngineInEngineList(
            engine(u"jukuu"_s, u"句酷例句"_s, TEngineType::etExample, false, 7));
    }
    QVERIFY(f.exists(u"setup.ini"_s));
    QVERIFY(f.exists(u"history.dat"_s));
    QVERIFY(f.exists(u"engine.ini"_s));
    {
        const vx::TIniFile ini(f.path(u"setup.ini"_s));
        // The save stamps the built-in version into [ver] and never writes the Debug switch.
        QCOMPARE(ini.ReadString(u"ver"_s, u"vorn"_s, QString()), u"2.2.8"_s);
        QVERIFY(!ini.ValueExists(u"setup"_s, u"Debug"_s));
    }

    // A second object on the same folder reads back only what the first one saved.
    TVornix app(f.path());
    QCOMPARE(app.WorkLanguage(), 1041);
    QCOMPARE(app.UILanguage(), 1033);
    QCOMPARE(app.WindowAutoMin(), true);
    QCOMPARE(app.AutoLogin(), true);
    QCOMPARE(app.SavePwd(), false);
    QCOMPARE(app.WebFindSelected(), 3);
    QCOMPARE(app.GetHotkey(0), 0);
    QCOMPARE(app.GetHotkey(1), 327745);
    QCOMPARE(app.PopupSetup().Width, 500);
    QCOMPARE(app.PopupSetup().Height, 260);
    QCOMPARE(app.PopupSetup().SelectLookup, true);
    QCOMPARE(app.PopupSetup().SelectModifier, 2);
    QCOMPARE(app.GetFindHistoryList(), (QStringList{u"你好 世界"_s, u"hello"_s}));
    QCOMPARE(app.WebDictInfo.ServerURL, u"http://127.0.0.1:8080/term"_s);
    QCOMPARE(app.WebDictInfo.LoginName, u"张三"_s);
    // Without a secret store the digest lived for that session only.
    QCOMPARE(app.WebDictInfo.Password, QString());
    QCOMPARE(app.WebDictInfo.Active, true);
    QCOMPARE(app.EngineCount(), 2);
    QCOMPARE(app.GetEngine(0).EngineCode, u"youdao"_s);
    QCOMPARE(app.GetEngine(0).Active, true);
    QCOMPARE(app.GetEngine(1).EngineName, u"句酷例句"_s);
    QCOMPARE(app.GetEngine(1).Active, false);
    QCOMPARE(app.GetEngine(1).MaxReturnCount, 7);
}

void TestCore::passwordStorage_data()
{
    QTest::addColumn<bool>("savePwd");
    QTest::newRow("remembered") << true;
    QTest::newRow("not remembered") << false;
}

void TestCore::passwordStorage()
{
    QFETCH(bool, savePwd);
    Folder f;
    const QString pwd = u"pä ss 密码"_s;
    // Writes a setup.ini as an older version would, with CRLF lines and the password hex-encoded
    // by vx::EncodeHexText.
    f.writeText(u"setup.ini"_s, u"[setup]\r\nsavepassword="_s + (savePwd ? u"1"_s : u"0"_s) +
                                    u"\r\nmail=user@example.com\r\npassword="_s +
                                    vx::EncodeHexText(pwd) + u"\r\n"_s);
    {
        TVornix app(f.path());
        QCOMPARE(app.SavePwd(), savePwd);
        // Whatever the switch, a login stored by an older version is read at
        // start, so the account code can move it into the secret store.
        QCOMPARE(app.User().Mail, u"user@example.com"_s);
        QCOMPARE(app.User().Pwd, pwd);
        QVERIFY(app.HasLegacyPassword());
    }
    // The password never stays in the file; the login name only when remembered.
    const vx::TIniFile ini(f.path(u"setup.ini"_s));
    QVERIFY(ini.ValueExists(u"setup"_s, u"password"_s));
    QCOMPARE(ini.ReadString(u"setup"_s, u"password"_s, u"x"_s), QString());
    QCOMPARE(ini.ReadString(u"setup"_s, u"mail"_s, u"x"_s),
             savePwd ? u"user@example.com"_s : QString());
    // The second start no longer finds a stored password, so HasLegacyPassword is false and Pwd is
    // empty.
    TVornix again(f.path());
    QVERIFY(!again.HasLegacyPassword());
    QCOMPARE(again.User().Pwd, QString());
    QCOMPARE(again.User().Mail, savePwd ? u"user@example.com"_s : QString());
}

void TestCore::integerAndBooleanReading()
{
    Folder f;
    // The section is written "[SETUP]" and one key is all lower case. The expected values show
    // that section and key names match regardless of case.
    f.writeText(u"setup.ini"_s, u"[SETUP]\nworklanguage=abc\nUILanguage=$409\n"
                                u"WebFindSelectIndex=0x2\nWindowAutoMin=7\nautologin=yes\n"_s);
    TVornix app(f.path());
    QCOMPARE(app.WorkLanguage(), 1033); // not a number: the default
    // A leading "$" marks hexadecimal: 0x409 = 4*256 + 9 = 1033. "0x2" is accepted the same way
    // and gives 2.
    QCOMPARE(app.UILanguage(), 1033);   // "$409" is hexadecimal
    QCOMPARE(app.WebFindSelected(), 2);
    QCOMPARE(app.WindowAutoMin(), true); // any non-zero integer
    QCOMPARE(app.AutoLogin(), false);    // "yes" is not a number
}

void TestCore::saveKeepsOtherKeysAndRewritesVersion()
{
    Folder f;
    // The file opens with a comment line and holds a section the program does not use, plus an
    // older version number.
    f.writeText(u"setup.ini"_s, u"; user notes\r\n[setup]\r\nDebug=0\r\nWorkLanguage=1036\r\n"
                                u"[ver]\r\nvorn=2.0.1\r\n[other]\r\nx=y\r\n"_s);
    {
        TVornix app(f.path());
    }
    const QString text = f.readText(u"setup.ini"_s);
    // The save keeps the existing lines byte for byte, including the comment and the CRLF endings.
    QVERIFY(text.startsWith(u"; user notes\r\n[setup]\r\nDebug=0\r\nWorkLanguage=1036\r\n"_s));
    const vx::TIniFile ini(f.path(u"setup.ini"_s));
    QCOMPARE(ini.ReadString(u"ver"_s, u"vorn"_s, QString()), u"2.2.8"_s);
    QCOMPARE(ini.ReadString(u"other"_s, u"x"_s, QString()), u"y"_s);
    QCOMPARE(ini.ReadString(u"setup"_s, u"savepassword"_s, QString()), u"0"_s);
    // Sections already in the file keep their order. Sections the program adds, Popup and webdict
    // here, are appended after them.
    QCOMPARE(ini.ReadSections(),
             (QStringList{u"setup"_s, u"ver"_s, u"other"_s, u"Popup"_s, u"webdict"_s}));
}

void TestCore::savedVersionKeepsHigher_data()
{
    // Each row pairs the version found in setup.ini with the one expected after two starts.
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("saved");
    // The built-in version is 2.2.8.
    QTest::newRow("none recorded") << QString() << u"2.2.8"_s;
    QTest::newRow("older recorded") << u"2.2.7"_s << u"2.2.8"_s;
    QTest::newRow("same") << u"2.2.8"_s << u"2.2.8"_s;
    QTest::newRow("update that left vorn alone") << u"2.2.9"_s << u"2.2.9"_s;
    // The parts are compared as numbers: the second part 10 is above 2, so "2.10" counts as newer
    // than 2.2.8 and is kept.
    QTest::newRow("higher by its second part") << u"2.10"_s << u"2.10"_s;
    QTest::newRow("not a version") << u"abc"_s << u"2.2.8"_s;
}

void TestCore::savedVersionKeepsHigher()
{
    QFETCH(QString, recorded);
    QFETCH(QString, saved);
    Folder f;
    // A null "recorded" means no setup.ini at all. This is different from a file with an empty
    // vorn value.
    if (!recorded.isNull())
        f.writeText(u"setup.ini"_s, u"[ver]\r\nvorn="_s + recorded + u"\r\n"_s);
    {
        TVornix app(f.path());
    }
    {
        // The second start and save shows that writing the version is stable: a kept higher
        // version stays, and 2.2.8 is not written twice.
        TVornix app(f.path()); // and again: a second save changes nothing
    }
    const vx::TIniFile ini(f.path(u"setup.ini"_s));
    QCOMPARE(ini.ReadString(u"ver"_s, u"vorn"_s, QString()), saved);
}

void TestCore::textFileDamage_data()
{
    // Each row gives file bytes and whether they should count as damaged. Unusual but decodable
    // text is not damage.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("ascii ini") << QByteArray("[setup]\r\nDebug=1\r\n") << false;
    QTest::newRow("utf-8") << u"[a]\nk=词典\n"_s.toUtf8() << false;
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF[a]\nk=\xE8\xAF\x8D\n") << false;
    QTest::newRow("gbk without a mark") << QByteArray("[a]\r\nk=\xB4\xCA\xB5\xE4\r\n") << false;
    QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFE[\0a\0]\0", 8) << false;
    QTest::newRow("odd lines and unknown keys") << QByteArray("garbage\n=\n[[x\nk\n") << false;
    // A run of zero bytes counts as damage, whether the whole file is zeros or text is followed by
    // zeros.
    QTest::newRow("zero-filled") << QByteArray(4096, '\0') << true;
    QTest::newRow("text then zeros")
        << QByteArray("[setup]\r\nDebug=1") + QByteArray(512, '\0') << true;
    // UTF-16 without a byte-order mark contains NUL bytes and counts as damage. With the mark, the
    // 8-byte row is accepted.
    QTest::newRow("utf-16le without a mark") << QByteArray("[\0a\0]\0", 6) << true;
    // Five bytes: a 2-byte mark plus 3 bytes, an odd count that cannot be whole UTF-16 code units.
    QTest::newRow("utf-16 cut short") << QByteArray("\xFF\xFE[\0a", 5) << true;
    QTest::newRow("utf-8 bom, bad bytes") << QByteArray("\xEF\xBB\xBF[a]\xFF\xFE\xFD") << true;
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\xFF\xFF\x80\x80") << true;
}

void TestCore::textFileDamage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, damaged);
    // TextFileDamage returns an empty string for sound bytes and some non-empty text otherwise.
    // Only emptiness is checked here.
    QCOMPARE(!TextFileDamage(bytes).isEmpty(), damaged);
}

void TestCore::damagedFileSetAside_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    // Each row damages one of the three files the application object reads at start. The other two
    // stay sound.
    QTest::newRow("setup.ini zero-filled") << u"setup.ini"_s << QByteArray(2048, '\0');
    QTest::newRow("setup.ini undecodable") << u"setup.ini"_s << QByteArray("[setup]\xFF\xFF\x80");
    QTest::newRow("engine.ini zero-filled") << u"engine.ini"_s << QByteArray(100, '\0');
    QTest::newRow("history.dat with NUL bytes")
        << u"history.dat"_s << QByteArray("apple\r\n\0\0\0pear", 14);
}

void TestCore::damagedFileSetAside()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    Folder f;
    // The other files are sound and keep what they hold.
    f.writeText(u"setup.ini"_s, u"[setup]\r\nDebug=1\r\nWorkLanguage=1036\r\n"_s);
    f.writeText(u"history.dat"_s, u"kept\r\n"_s);
    f.writeText(u"engine.ini"_s, u"[DictTS]\r\nyoudao=有道词典|1\r\n"_s);
    // Overwrites one of the sound files just written with the row's damaged bytes.
    f.write(file, bytes);
    // An earlier ".bad" copy already exists, so setting the damaged file aside must choose the
    // next free name, ".bad.2", and leave the old copy alone.
    f.write(file + u".bad"_s, "an older damaged copy");
    QStringList notes;
    // Collects damage notices. The lambda captures the local list by reference, which is why the
    // listener is cleared before the list leaves scope.
    SetDamageListener([&](const QString &text) { notes.append(text); });
    // With logging on, setting the file aside is also written to debug_log.txt, which is checked
    // after the object is gone.
    DebugMode = true;
    {
        TVornix app(f.path());
        QCOMPARE(notes.size(), 1); // said once
        QVERIFY2(notes.at(0).contains(f.path(file)), qPrintable(notes.at(0)));
        // While the object is alive, the damaged file has already been moved away, not kept in
        // place.
        QVERIFY(!f.exists(file));
        // Defaults for the damaged file only.
        QCOMPARE(app.WorkLanguage(), file == u"setup.ini"_s ? 1033 : 1036);
        QCOMPARE(app.GetFindHistoryList(),
                 file == u"history.dat"_s ? QStringList() : QStringList{u"kept"_s});
        QCOMPARE(app.EngineCount(), file == u"engine.ini"_s ? 0 : 1);
        // Gives history.dat content to save, so the "history.dat" row can check that the new file
        // holds only this entry.
        app.SetFindHistory(u"new"_s, false);
    }
    SetDamageListener({});
    DebugMode = false;
    // The damaged bytes are kept whole, beside an older kept copy.
    QCOMPARE(f.read(file + u".bad.2"_s), bytes);
    QCOMPARE(f.read(file + u".bad"_s), QByteArray("an older damaged copy"));
    QVERIFY(f.readText(u"debug_log.txt"_s).contains(file + u".bad.2"_s));
    // The save wrote a sound new file, not an empty one.
    QVERIFY(TextFileDamage(f.read(file)).isEmpty());
    if (file == u"setup.ini"_s)
        QVERIFY(f.readText(file).contains(u"WorkLanguage=1033"_s));
    if (file == u"history.dat"_s)
        QCOMPARE(f.readText(file), u"new\r\n"_s);
    // The next start finds nothing damaged.
    notes.clear();
    // Listens again around a fresh start: the saved files must raise no notice.
    SetDamageListener([&](const QString &text) { notes.append(text); });
    {
        TVornix again(f.path());
    }
    SetDamageListener({});
    QVERIFY(notes.isEmpty());
}

void TestCore::historyRules()
{
    Folder f;
    {
        TVornix app(f.path());
        // A reference into the application's own list, so every check below sees the list as it is
        // now without fetching it again.
        QStringList &h = app.GetFindHistoryList();
        // A query that is blank after trimming, or null, is ignored when ClearAll is false.
        app.SetFindHistory(u"   "_s, false);
        app.SetFindHistory(QString(), false);
        QVERIFY(h.isEmpty());

        app.SetFindHistory(u"Apple"_s, false);
        app.SetFindHistory(u"banana"_s, false);
        app.SetFindHistory(u" cherry "_s, false); // kept as typed
        // Duplicates are found regardless of case. "Apple" is dropped and the new spelling goes to
        // the front, leaving three entries.
        app.SetFindHistory(u"APPLE"_s, false);
        QCOMPARE(h, (QStringList{u"APPLE"_s, u" cherry "_s, u"banana"_s}));

        // Case is folded beyond ASCII too.
        app.SetFindHistory(u"Ärger"_s, false);
        // Case folding covers non-ASCII letters. "Ärger" is replaced, not kept beside "ärger", so
        // the count stays at 4.
        app.SetFindHistory(u"ärger"_s, false);
        QCOMPARE(h.first(), u"ärger"_s);
        QCOMPARE(h.size(), 4);

        // A blank query with ClearAll still clears.
        app.SetFindHistory(u"  "_s, true);
        QVERIFY(h.isEmpty());
        // ClearAll with a real query empties the list and then adds the query, leaving just that
        // entry.
        app.SetFindHistory(u"one"_s, true);
        QCOMPARE(h, QStringList{u"one"_s});
        app.SetFindHistory(QString(), true);
    }
    QVERIFY(f.exists(u"history.dat"_s));
    // An empty history still saves a file. It exists and holds zero bytes.
    QCOMPARE(f.read(u"history.dat"_s), QByteArray());
}

void TestCore::historyFileEncoding_data()
{
    QTest::addColumn<QByteArray>("codeSet");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("bytes");
    // Each row sets the locale code set used for saving, lists entries newest first, and gives the
    // exact bytes history.dat must then hold, with CRLF line ends.
    QTest::newRow("utf-8 locale") << QByteArray("UTF-8") << QStringList{u"你好"_s, u"word"_s}
                                  << QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD\r\nword\r\n");
    QTest::newRow("gbk locale") << QByteArray("GBK") << QStringList{u"你好"_s, u"word"_s}
                                << QByteArray("\xC4\xE3\xBA\xC3\r\nword\r\n");
    // Korean is not in GBK: the file falls back to UTF-8 with a mark.
    QTest::newRow("gbk locale, foreign script")
        << QByteArray("GBK") << QStringList{u"한국"_s, u"你好"_s}
        << QByteArray("\xEF\xBB\xBF\xED\x95\x9C\xEA\xB5\xAD\r\n\xE4\xBD\xA0\xE5\xA5\xBD\r\n");
}

void TestCore::historyFileEncoding()
{
    QFETCH(QByteArray, codeSet);
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, bytes);
    // Sets the code set the saver encodes with. cleanup() resets it so later tests are not
    // affected.
    vx::SetAnsiCodeSet(codeSet);
    Folder f;
    {
        TVornix app(f.path());
        // Adds the entries from last to first, so the newest-first history ends up in the same
        // order as the row's list.
        for (qsizetype i = entries.size() - 1; i >= 0; --i)
            app.SetFindHistory(entries.at(i), false);
    }
    QCOMPARE(f.read(u"history.dat"_s), bytes);
    TVornix again(f.path());
    // Reading back gives the same list, so the reader handles plain UTF-8, the locale encoding and
    // UTF-8 with a mark.
    QCOMPARE(again.GetFindHistoryList(), entries);
}

void TestCore::legacyGbkHistoryReads()
{
    // A history carried over from a Chinese Windows installation: GBK, no mark.
    vx::SetAnsiCodeSet("UTF-8");
    Folder f;
    // The locale is set to UTF-8, yet the reader still decodes this markless file as GBK, as the
    // expected list shows.
    f.write(u"history.dat"_s, QByteArray("\xC4\xE3\xBA\xC3\r\nword\r\n"));
    TVornix app(f.path());
    QCOMPARE(app.GetFindHistoryList(), (QStringList{u"你好"_s, u"word"_s}));
}

void TestCore::hotkeySection_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("slot0");
    QTest::addColumn<int>("slot1");
    QTest::addColumn<int>("slot2");
    QTest::addColumn<int>("lines");
    constexpr int AltD = 0x8044; // slot 2 without a line of its own
    // The columns are the values of slots 0, 1 and 2 and the number of lines in the Hotkey
    // section. A line that is not a number gives 0.
    QTest::newRow("show/hide off, lookup on") << u"0=0\n1=327745\n"_s << 0 << 327745 << AltD << 2;
    // An explicit "2=x" gives 0, not the slot-2 default. The default applies only when slot 2 has
    // no line.
    QTest::newRow("letters read as none") << u"0=abc\n1=65\n2=x\n"_s << 0 << 65 << 0 << 3;
    QTest::newRow("no section") << QString() << 0 << 0 << AltD << 0;
    // Unknown keys such as foo count as lines of the section, so three lines here.
    QTest::newRow("other keys are kept") << u"1=66\nfoo=bar\n0=12\n"_s << 12 << 66 << AltD << 3;
    QTest::newRow("selection popup off") << u"2=0\n"_s << 0 << 0 << 0 << 1;
    QTest::newRow("selection popup moved") << u"2=49221\n"_s << 0 << 0 << 49221 << 1;
}

void TestCore::hotkeySection()
{
    QFETCH(QString, section);
    QFETCH(int, slot0);
    QFETCH(int, slot1);
    QFETCH(int, slot2);
    QFETCH(int, lines);
    Folder f;
    // The "no section" row writes no setup.ini at all.
    if (!section.isEmpty())
        f.writeText(u"setup.ini"_s, u"[Hotkey]\n"_s + section);
    TVornix app(f.path());
    QCOMPARE(app.GetHotkey(0), slot0);
    QCOMPARE(app.GetHotkey(1), slot1);
    QCOMPARE(app.GetHotkey(2), slot2);
    QCOMPARE(app.HotkeyList().size(), lines);
}

void TestCore::hotkeysWrittenBack()
{
    Folder f;
    f.writeText(u"setup.ini"_s, u"[Hotkey]\r\n0=1\r\nfoo=bar\r\n1=2\r\n"_s);
    {
        TVornix app(f.path());
        // Changing slot 0 rewrites its line in place. Slot 5 has no line, so one is appended.
        // foo=bar keeps its position.
        app.SetHotkey(0, 123);
        app.SetHotkey(5, 7);
        QCOMPARE(app.GetHotkey(5), 7);
        QCOMPARE(app.HotkeyList(), (QStringList{u"0=123"_s, u"foo=bar"_s, u"1=2"_s, u"5=7"_s}));
    }
    const vx::TIniFile ini(f.path(u"setup.ini"_s));
    // The saved section holds exactly the lines of HotkeyList(), in the same order.
    QCOMPARE(ini.ReadSectionValues(u"Hotkey"_s),
             (QStringList{u"0=123"_s, u"foo=bar"_s, u"1=2"_s, u"5=7"_s}));
}

void TestCore::hotkeyNamedTwiceKeepsTheOneInEffect()
{
    // Found by fuzz_hotkey: the value in effect is the first; the save must not
    // let the second one take over at the next start.
    Folder f;
    // Slot 1 is named twice. The first line wins, and the spaces around 16384 are trimmed. The
    // second line holds text that would read as 0.
    f.writeText(u"setup.ini"_s, u"[Hotkey]\r\n1= 16384 \r\n1=abc\r\n0=32833\r\n"_s);
    // The second pass runs on the file the first one saved, so the checks show the save kept the
    // first value in effect.
    for (int run = 0; run < 2; ++run) {
        TVornix app(f.path());
        QCOMPARE(app.GetHotkey(1), 16384);
        QCOMPARE(app.GetHotkey(0), 32833);
    }
}

void TestCore::saveFailureSkipsLaterFiles()
{
    {
        // history.dat cannot be replaced: nothing after it is written.
        Folder f;
        // A folder with that name, holding a child, cannot be replaced by a file, so saving it
        // fails.
        QVERIFY(QDir().mkpath(f.path(u"history.dat/x"_s)));
        TVornix app(f.path());
        app.InitEngineInEngineList(engine(u"qq"_s, u"QQ词典"_s, TEngineType::etDict));
        // SaveSetup throws std::runtime_error at the first file it cannot write. Neither later
        // file appears, so history.dat is written before setup.ini and engine.ini.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, app.SaveSetup());
        QVERIFY(!f.exists(u"setup.ini"_s));
        QVERIFY(!f.exists(u"engine.ini"_s));
    }
    {
        // setup.ini cannot be replaced: history written, engine.ini not.
        Folder f;
        QVERIFY(QDir().mkpath(f.path(u"setup.ini/x"_s)));
        TVornix app(f.path());
        app.SetFindHistory(u"kept"_s, false);
        app.InitEngineInEngineList(engine(u"qq"_s, u"QQ词典"_s, TEngineType::etDict));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, app.SaveSetup());
        // history.dat was saved before the failure on setup.ini, and engine.ini, which comes after
        // it, was not.
        QCOMPARE(f.read(u"history.dat"_s), QByteArray("kept\r\n"));
        QVERIFY(!f.exists(u"engine.ini"_s));
    }
}

void TestCore::destroyLogsSaveFailure()
{
    Folder f;
    f.writeText(u"setup.ini"_s, u"[setup]\nDebug=1\n"_s);
    // Creating appe lets the toolbox page be written, so its error does not add a line to the log.
    // toolsFolderMissing shows that a missing appe is logged.
    QVERIFY(QDir().mkpath(f.path(u"appe"_s)));
    QVERIFY(QDir().mkpath(f.path(u"history.dat/x"_s)));
    {
        TVornix app(f.path());
        QVERIFY(DebugMode);
    } // must not throw out of the destructor
    const QStringList log = vx::SplitLines(f.readText(u"debug_log.txt"_s));
    // Exactly one line: the first failed write stops the save, and nothing else was logged.
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.at(0).contains(u":Error:Cannot write "_s), qPrintable(log.at(0)));
    QVERIFY(log.at(0).endsWith(u"history.dat"_s));
}

// ---------------------------------------------------------------- registry

void TestCore::engineValue_data()
{
    // Each row is the value stored after "youdao=" and the name and flag read from it.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("active");
    QTest::newRow("flag 0") << u"有道|0"_s << u"有道"_s << false;
    QTest::newRow("flag 1") << u"有道|1"_s << u"有道"_s << true;
    // With no bar, an engine counts as active.
    QTest::newRow("no bar") << u"有道"_s << u"有道"_s << true;
    QTest::newRow("1 then more") << u"有道|1|x"_s << u"有道"_s << true;
    // Only the exact text "1" counts as on. "true", "01" and an empty flag all read as off, and
    // anything after a second bar is ignored.
    QTest::newRow("true") << u"有道|true"_s << u"有道"_s << false;
    QTest::newRow("01") << u"有道|01"_s << u"有道"_s << false;
    QTest::newRow("empty flag") << u"有道|"_s << u"有道"_s << false;
    QTest::newRow("empty name") << u"|1"_s << QString() << true;
}

void TestCore::engineValue()
{
    QFETCH(QString, value);
    QFETCH(QString, name);
    QFETCH(bool, active);
    Folder f;
    // A line in DictTS gives an etDict engine. With no ExamReturnMaxCount line, the count falls
    // back to 10.
    f.writeText(u"engine.ini"_s, u"[DictTS]\nyoudao="_s + value + u'\n');
    TVornix app(f.path());
    QCOMPARE(app.EngineCount(), 1);
    const TEngineInfo e = app.GetEngine(0);
    QCOMPARE(e.EngineCode, u"youdao"_s);
    QCOMPARE(e.EngineName, name);
    QCOMPARE(e.Active, active);
    QCOMPARE(e.EngineType, TEngineType::etDict);
    QCOMPARE(e.MaxReturnCount, 10);
}

void TestCore::engineIniKindsAndCounts()
{
    Folder f;
    // Sections in an order of their own; the registry is ordered by kind.
    f.writeText(u"engine.ini"_s, u"[SysDict]\nmydict=我的词库|1\n"
                                 u"[ExamTS]\njukuu=句酷\niciba=爱词霸|1\nqq=QQ|0\n"
                                 u"[DictTS]\nhaici=海词|0\n"
                                 u"[ExamReturnMaxCount]\niciba=25\nqq=many\n"
                                 u"[TextTS]\nbing=必应|1\n"_s);
    TVornix app(f.path());
    QStringList order;
    for (int i = 0; i < app.EngineCount(); ++i) {
        const TEngineInfo e = app.GetEngine(i);
        order << e.EngineCode + u':' + engineTypeName(e.EngineType) + u':' +
                     (e.Active ? u"1"_s : u"0"_s) + u':' + QString::number(e.MaxReturnCount);
        QVERIFY(e.Author.isEmpty() && e.Note.isEmpty());
        QCOMPARE(e.SourceLanguage, 0);
        QCOMPARE(e.TargetLanguage, 0);
    }
    // Each string is code:kind number:active:max count. jukuu has no bar and so is active.
    QCOMPARE(order, (QStringList{u"bing:0:1:10"_s, u"haici:1:0:10"_s, u"jukuu:2:1:10"_s,
                                 u"iciba:2:1:25"_s, u"qq:2:0:10"_s, u"mydict:3:1:10"_s}));
}

void TestCore::engineSaveLoadRoundTrip()
{
    Folder f;
    TVornix app(f.path());
    TEngineInfo dict = engine(u"mydict"_s, u"我的词库"_s, TEngineType::etUserDict);
    dict.Author = u"作者"_s;
    dict.SourceLanguage = 1033;
    dict.TargetLanguage = 2052;
    app.InitEngineInEngineList(dict);
    app.InitEngineInEngineList(
        engine(u"iciba"_s, u"爱词霸例句"_s, TEngineType::etExample, true, 3));
    app.InitEngineInEngineList(engine(u"bing"_s, u"必应翻译"_s, TEngineType::etTrans));
    app.InitEngineInEngineList(engine(u"haici"_s, u"海词"_s, TEngineType::etDict, false));
    app.InitEngineInEngineList(engine(u"jukuu"_s, u"句酷"_s, TEngineType::etExample, false, 10));
    app.InitEngineInEngineList(engine(u"google"_s, u"谷歌"_s, TEngineType::etTrans, false));
    // The argument is ignored. The registry always goes to engine.ini in the program folder.
    QVERIFY(app.SaveEngineSetup(u"ignored.ini"_s));
    QVERIFY(!f.exists(u"ignored.ini"_s));

    const vx::TIniFile ini(f.path(u"engine.ini"_s));
    QCOMPARE(ini.ReadSectionValues(u"TextTS"_s),
             (QStringList{u"bing=必应翻译|1"_s, u"google=谷歌|0"_s}));
    QCOMPARE(ini.ReadSectionValues(u"DictTS"_s), QStringList{u"haici=海词|0"_s});
    QCOMPARE(ini.ReadSectionValues(u"ExamTS"_s),
             (QStringList{u"iciba=爱词霸例句|1"_s, u"jukuu=句酷|0"_s}));
    QCOMPARE(ini.ReadSectionValues(u"SysDict"_s), QStringList{u"mydict=我的词库|1"_s});
    // Only example engines get a line in ExamReturnMaxCount.
    QCOMPARE(ini.ReadSectionValues(u"ExamReturnMaxCount"_s),
             (QStringList{u"iciba=3"_s, u"jukuu=10"_s}));

    // Loading again replaces the list instead of adding to it, so the count stays at 6. It is now
    // ordered by kind, with insertion order kept within each kind.
    app.LoadEngineSetup();
    QStringList order;
    for (int i = 0; i < app.EngineCount(); ++i) {
        const TEngineInfo e = app.GetEngine(i);
        order << e.EngineCode + u':' + e.EngineName + u':' + engineTypeName(e.EngineType) + u':' +
                     (e.Active ? u"1"_s : u"0"_s) + u':' + QString::number(e.MaxReturnCount);
    }
    QCOMPARE(order, (QStringList{u"bing:必应翻译:0:1:10"_s, u"google:谷歌:0:0:10"_s,
                                 u"haici:海词:1:0:10"_s, u"iciba:爱词霸例句:2:1:3"_s,
                                 u"jukuu:句酷:2:0:10"_s, u"mydict:我的词库:3:1:10"_s}));
}

void TestCore::engineSaveKeepsLinesOfRemovedCodes()
{
    Folder f;
    f.writeText(u"engine.ini"_s, u"; engines\r\n[DictTS]\r\nold=旧|1\r\n"_s);
    TVornix app(f.path());
    QCOMPARE(app.EngineCount(), 1);
    // Replaces entry 0 under a new code. The name contains a bar and is written out as it is.
    app.SetEngine(0, engine(u"new"_s, u"新|x"_s, TEngineType::etDict, false));
    QCOMPARE(app.GetEngine(0).EngineCode, u"new"_s);
    QVERIFY(app.SaveEngineSetup());
    // The save updates or appends lines for codes in the list. The line of the code that left the
    // list stays, and the comment line is kept.
    QCOMPARE(f.readText(u"engine.ini"_s), u"; engines\r\n[DictTS]\r\nold=旧|1\r\nnew=新|x|0\r\n"_s);
}

void TestCore::initEngineMerge()
{
    Folder f;
    f.writeText(u"engine.ini"_s,
                u"[DictTS]\nyoudao=有道|1\n[SysDict]\nmydict=旧名|0\nlost=丢失|1\n"_s);
    TVornix app(f.path());
    QCOMPARE(app.EngineCount(), 3);

    // Merging onto an existing code and kind takes the new name, author, note, languages and
    // count, but keeps the stored Active flag.
    TEngineInfo dict = engine(u"mydict"_s, u"新名"_s, TEngineType::etUserDict, true, 0);
    dict.Author = u"作者"_s;
    dict.Note = u"说明"_s;
    dict.SourceLanguage = 1033;
    dict.TargetLanguage = 2052;
    app.InitEngineInEngineList(dict);
    QCOMPARE(app.EngineCount(), 3);
    const TEngineInfo merged = app.GetEngine(1);
    QCOMPARE(merged.EngineName, u"新名"_s);
    QCOMPARE(merged.Active, false); // the stored choice wins
    QCOMPARE(merged.Author, u"作者"_s);
    QCOMPARE(merged.Note, u"说明"_s);
    QCOMPARE(merged.SourceLanguage, 1033);
    QCOMPARE(merged.TargetLanguage, 2052);
    QCOMPARE(merged.MaxReturnCount, 0);

    // Not listed, another case of the code, another kind: each joins at the end.
    app.InitEngineInEngineList(engine(u"fresh"_s, u"新词库"_s, TEngineType::etUserDict));
    app.InitEngineInEngineList(engine(u"MyDict"_s, u"大写"_s, TEngineType::etUserDict));
    app.InitEngineInEngineList(engine(u"youdao"_s, u"有道例句"_s, TEngineType::etExample));
    QCOMPARE(app.EngineCount(), 6);
    QCOMPARE(app.GetEngine(3).EngineCode, u"fresh"_s);
    QCOMPARE(app.GetEngine(3).Active, true);
    QCOMPARE(app.GetEngine(4).EngineCode, u"MyDict"_s);
    QCOMPARE(app.GetEngine(5).EngineType, TEngineType::etExample);
    // A stored dictionary that is gone stays listed.
    QCOMPARE(app.GetEngine(2).EngineCode, u"lost"_s);
}

void TestCore::findEngine()
{
    Folder f;
    f.writeText(u"engine.ini"_s,
                u"[TextTS]\nbing=必应翻译|1\n[DictTS]\nyoudao=有道词典|1\n"
                u"[ExamTS]\nyoudao=有道例句|0\n[ExamReturnMaxCount]\nyoudao=4\n"_s);
    TVornix app(f.path());
    TEngineInfo found;
    // FindEngine matches the code regardless of case but needs the kind to match too. It fills the
    // whole entry, including the count from ExamReturnMaxCount.
    QVERIFY(app.FindEngine(u"YOUDAO"_s, TEngineType::etExample, found));
    QCOMPARE(found.EngineName, u"有道例句"_s);
    QCOMPARE(found.MaxReturnCount, 4);
    QVERIFY(app.FindEngine(u"YouDao"_s, TEngineType::etDict, found));
    QCOMPARE(found.EngineName, u"有道词典"_s);

    TEngineInfo untouched;
    untouched.EngineName = u"caller's"_s;
    untouched.MaxReturnCount = 0;
    // bing exists only as a text engine, so the lookup fails, and the output parameter keeps the
    // caller's values.
    QVERIFY(!app.FindEngine(u"BING"_s, TEngineType::etDict, untouched));
    QCOMPARE(untouched.EngineName, u"caller's"_s);
    QCOMPARE(untouched.MaxReturnCount, 0);
}

// ---------------------------------------------------------- sites, toolbox

void TestCore::webSearchSites()
{
    Folder f;
    // Each line is name,address,encoding. The file begins with a UTF-8 mark and is padded with
    // spaces that are trimmed. "--" is a separator, and blank lines are skipped.
    f.write(u"websearch/websearch.txt"_s,
            QByteArray("\xEF\xBB\xBF") +
                u"  百度,https://www.baidu.com/s?wd=[$key],2  \r\n--\r\nHalf,http://half\r\n"
                u"\r\n   \r\nBing,https://bing/?q=[$key],x\r\nFour,u,3,extra\r\n"_s.toUtf8());
    TVornix app(f.path());
    QCOMPARE(app.WebFindCount(), 0); // loaded by the main window, not at creation

    // Builds the site list and returns the menu. Construction did not load it.
    const TWebFindMenu menu = app.LoadWebFindData();
    QCOMPARE(app.WebFindCount(), 4);
    TWebFindInfo s;
    QVERIFY(app.GetWebFind(0, s));
    QCOMPARE(s.WebName, u"百度"_s);
    QCOMPARE(s.WebURL, u"https://www.baidu.com/s?wd=[$key]"_s);
    QCOMPARE(s.Encode, 2);
    QVERIFY(app.GetWebFind(1, s));
    QCOMPARE(s.WebName, u"Half"_s);
    QCOMPARE(s.WebURL, u"http://half"_s);
    QCOMPARE(s.Encode, 0);
    QVERIFY(app.GetWebFind(2, s));
    QCOMPARE(s.Encode, 0); // not a number
    QVERIFY(app.GetWebFind(3, s));
    QCOMPARE(s.Encode, 3);

    QStringList captions;
    for (const TWebFindMenuEntry &e : menu)
        captions << e.Caption + u'#' + QString::number(e.Tag);
    // A menu Tag is the site's index, and -1 marks the separator. "Half" has only two fields, so
    // it is site 1 but gets no menu entry, which puts Bing at 2.
    QCOMPARE(captions, (QStringList{u"百度#0"_s, u"-#-1"_s, u"Bing#2"_s, u"Four#3"_s}));

    TWebFindInfo keep;
    keep.WebName = u"keep"_s;
    // An index outside 0..count-1 returns false and leaves the output untouched.
    QVERIFY(!app.GetWebFind(4, keep));
    QVERIFY(!app.GetWebFind(-1, keep));
    QCOMPARE(keep.WebName, u"keep"_s);

    // Reloading starts over.
    f.writeText(u"websearch/websearch.txt"_s, u"Only,http://o/[$key],1\n"_s);
    QCOMPARE(app.LoadWebFindData().size(), 1);
    QCOMPARE(app.WebFindCount(), 1);
}

void TestCore::webSearchMissingFile()
{
    Folder f;
    TVornix app(f.path());
    // Without websearch.txt, both the menu and the site list are empty, with no error.
    QVERIFY(app.LoadWebFindData().isEmpty());
    QCOMPARE(app.WebFindCount(), 0);
}

void TestCore::toolsPage_data()
{
    QTest::addColumn<bool>("withMod");
    QTest::newRow("without index.mod") << false;
    QTest::newRow("with index.mod") << true;
}

void TestCore::toolsPage()
{
    QFETCH(bool, withMod);
    Folder f;
    // toolstype=1 gives a web tool, and no toolstype gives an app tool. The order of the sections
    // is kept.
    f.writeText(u"appe/applist.ini"_s, u"[first]\nname=拼音表\npath=pinyin\ntoolstype=1\n"
                                       u"[second]\nname=Units\npath=units\n"_s);
    if (withMod)
        f.writeText(u"appe/index.mod"_s, u"<html>\n<body>\n"_s);
    TVornix app(f.path());
    QCOMPARE(app.ToolsList().size(), 2);
    QCOMPARE(app.ToolsList().at(0).ToolsType, TToolsType::ttWeb);
    QCOMPARE(app.ToolsList().at(1).ToolsType, TToolsType::ttApp);
    QCOMPARE(app.ToolsList().at(1).Name, u"Units"_s);

    const QString a = u"<a href=\"pinyin/index.html\"><img src=\"pinyin/logo24.png\" border=\"0\" "
                      u"title=\"拼音表\">拼音表</a>"_s;
    const QString b = u"<a href=\"units/index.html\"><img src=\"units/logo24.png\" border=\"0\" "
                      u"title=\"Units\">Units</a>"_s;
    // With a template, the anchors are wrapped in list items inside a centered list. Without one,
    // the page holds only the anchor lines. Every line ends in CRLF.
    const QString expected =
        withMod ? QString(u"<html>\r\n<body>\r\n<center><ul id=\"biaoge\">\r\n<li>"_s + a +
                          u"</li>\r\n<li>"_s + b + u"</li>\r\n</ul></center>\r\n"_s)
                : QString(a + u"\r\n"_s + b + u"\r\n"_s);
    QCOMPARE(f.readText(u"appe/index.html"_s), expected);
}

void TestCore::toolsFolderMissing()
{
    Folder f;
    // Debug=1 makes the failed page write show up in the log, and the WorkLanguage line proves the
    // rest of setup.ini was still read.
    f.writeText(u"setup.ini"_s, u"[setup]\nDebug=1\nWorkLanguage=1041\n"_s);
    // No appe folder at all: the page cannot be written, the object still works.
    TVornix app(f.path());
    QVERIFY(app.ToolsList().isEmpty());
    // The page writer does not create the appe folder.
    QVERIFY(!f.exists(u"appe"_s));
    QCOMPARE(app.WorkLanguage(), 1041);
    QVERIFY(f.readText(u"debug_log.txt"_s).contains(u":Error:Cannot write "_s));

    // An appe folder without a list gives a page without entries.
    Folder g;
    QVERIFY(QDir().mkpath(g.path(u"appe"_s)));
    TVornix withFolder(g.path());
    QVERIFY(g.exists(u"appe/index.html"_s));
    // An appe folder with no applist.ini gets an empty index.html, not a missing one.
    QCOMPARE(g.read(u"appe/index.html"_s), QByteArray());
}

// ------------------------------------------------------------------ autorun

// The installed layout: the shipped files are read, every write goes to the
// user's XDG folders, the program folder stays as it was, and the next start
// reads the user's files (engine flags included) over the shipped ones.
void TestCore::installedLayoutRoundTrip()
{
    Folder prog;
    QTemporaryDir home;
    // The program folder holds shipped copies of engine.ini, the web search list and the toolbox
    // list.
    prog.writeText(u"engine.ini"_s,
                   u"[DictTS]\nyoudao=有道词典|1\n[SysDict]\ncedict=CC-CEDICT|1\n"_s);
    prog.writeText(u"websearch/websearch.txt"_s,
                   u"必应,https://www.bing.com/search?q=[$key],0\n"_s);
    prog.write(u"appe/applist.ini"_s, "[1]\nname=pinyin\npath=pinyin\ntoolstype=1\n");
    const QStringList listing = FolderListing(prog);
    QProcessEnvironment env;
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"conf"_s));
    // Detect takes the paths from the environment given, not the process environment. With these
    // files it chooses the installed layout.
    const vx::TAppFiles files = vx::TAppFiles::Detect(prog.path(), env);
    QVERIFY(!files.IsPortable());
    // Where the expected user files go: settings below XDG_CONFIG_HOME, history below HOME's
    // .local/share, and the toolbox page below HOME's .cache.
    const QString config = home.filePath(u"conf/vornilex/"_s);
    const QString data = home.filePath(u".local/share/vornilex/"_s);
    {
        TVornix app(files);
        TEngineInfo e;
        QVERIFY(app.FindEngine(u"youdao"_s, TEngineType::etDict, e));
        QVERIFY(e.Active);
        QCOMPARE(app.LoadWebFindData().size(), 1);
        app.SetFindHistory(u"apple"_s, false);
        app.SetWorkLanguage(1041);
        QVERIFY(app.FindEngine(u"cedict"_s, TEngineType::etUserDict, e));
        // Finds the index of the local dictionary by scanning for its code, since SetEngine works
        // by position.
        for (int i = 0; i < app.EngineCount(); ++i)
            if (app.GetEngine(i).EngineCode == u"cedict"_s) {
                e.Active = false;
                app.SetEngine(i, e);
            }
    }
    QVERIFY(QFileInfo::exists(config + u"setup.ini"_s));
    QVERIFY(QFileInfo::exists(config + u"engine.ini"_s));
    QVERIFY(QFileInfo::exists(data + u"history.dat"_s));
    QVERIFY(QFileInfo::exists(home.filePath(u".cache/vornilex/appe/index.html"_s)));
    // Not changed, so not copied.
    QVERIFY(!QFileInfo::exists(config + u"websearch/websearch.txt"_s));
    QVERIFY(vx::ReadTextFile(config + u"engine.ini"_s).contains(u"cedict=CC-CEDICT|0"_s));
    // The program folder is byte-for-byte the same as before the run.
    QCOMPARE(FolderListing(prog), listing);
    {
        TVornix app(files);
        QCOMPARE(app.WorkLanguage(), 1041);
        QCOMPARE(app.GetFindHistoryList(), QStringList{u"apple"_s});
        TEngineInfo e;
        QVERIFY(app.FindEngine(u"cedict"_s, TEngineType::etUserDict, e));
        QVERIFY(!e.Active); // the user's flag over the shipped one
    }
    // The autostart entry of an installation starts the launcher, not the program folder's vorn.
    TVornix(files).WriteAutoRun(true);
    QVERIFY(vx::ReadTextFile(AutostartFileName()).contains(u"\nExec=vornilex\n"_s));
    TVornix(files).WriteAutoRun(false);
}

// A damaged copy of the user's is set aside; the shipped default takes its place.
void TestCore::installedDamagedFileFallsBackToShipped()
{
    Folder prog;
    Folder config;
    prog.writeText(u"engine.ini"_s, u"[DictTS]\nyoudao=有道词典|1\n"_s);
    // The user's engine.ini is zero-filled. Both HOME and XDG_CONFIG_HOME point at the same
    // temporary folder.
    config.write(u"vornilex/engine.ini"_s, QByteArray(64, '\0'));
    QProcessEnvironment env;
    env.insert(u"HOME"_s, config.path());
    env.insert(u"XDG_CONFIG_HOME"_s, config.path());
    QStringList notes;
    SetDamageListener([&](const QString &text) { notes.append(text); });
    {
        TVornix app(vx::TAppFiles::Detect(prog.path(), env));
        TEngineInfo e;
        QVERIFY(app.FindEngine(u"youdao"_s, TEngineType::etDict, e));
        QVERIFY(e.Active);
    }
    SetDamageListener({});
    QCOMPARE(notes.size(), 1);
    // There was no earlier copy, so the damaged file goes to plain ".bad".
    QCOMPARE(config.read(u"vornilex/engine.ini.bad"_s), QByteArray(64, '\0'));
    // The user's engine.ini now holds the shipped engines in place of the damaged file.
    QVERIFY(config.readText(u"vornilex/engine.ini"_s).contains(u"youdao=有道词典|1"_s));
}

void TestCore::autorunEntry()
{
    Folder f;
    QVERIFY(!IsAutoRunSet());
    // XDG_CONFIG_HOME was set in initTestCase, so the entry lives in its autostart folder.
    QCOMPARE(AutostartFileName(), m_config.filePath(u"autostart/vornix.desktop"_s));
    {
        TVornix app(f.path());
        QCOMPARE(app.AutoRun(), false);
        // Writes the desktop entry at once. IsAutoRunSet reads it back from disk.
        app.WriteAutoRun(true);
        QVERIFY(app.IsAutoRunSet());
        // AutoRun only mirrors what was read at start until the setter runs.
        QCOMPARE(app.AutoRun(), false);
    }
    QFile entry(AutostartFileName());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY(text.startsWith(u"[Desktop Entry]\n"_s));
    QVERIFY(text.contains(u"\nType=Application\n"_s));
    QVERIFY(text.contains(u"\nName=Vornilex\n"_s));
    const QString folder = f.path();
    // Temporary paths usually have no space. When one does, the expected Exec value is quoted, as
    // desktopExecArgument shows.
    const bool needsQuotes = folder.contains(u' ');
    QVERIFY(text.contains(u"\nExec="_s + (needsQuotes ? u"\""_s : QString()) + folder + u"vorn"_s +
                          (needsQuotes ? u"\""_s : QString()) + u'\n'));

    {
        TVornix app(f.path());
        // A new object reads the entry written by the first one, so AutoRun is now true.
        QCOMPARE(app.AutoRun(), true);
        app.WriteAutoRun(false);
        QVERIFY(!app.IsAutoRunSet());
        app.WriteAutoRun(false); // removing twice is harmless
    }
    QVERIFY(!QFileInfo::exists(AutostartFileName()));
}

void TestCore::autorunReading_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("on");
    // The entry counts as set only when the Desktop Entry group has a non-blank Exec and no
    // Hidden=true. An Exec in another group does not count.
    QTest::newRow("program") << u"[Desktop Entry]\nType=Application\nExec=/opt/v/vorn\n"_s << true;
    QTest::newRow("blank Exec") << u"[Desktop Entry]\nType=Application\nExec=   \n"_s << false;
    QTest::newRow("no Exec") << u"[Desktop Entry]\nType=Application\n"_s << false;
    QTest::newRow("hidden") << u"[Desktop Entry]\nExec=/opt/v/vorn\nHidden=true\n"_s << false;
    QTest::newRow("Exec of another group")
        << u"[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/opt/v/vorn\n"_s << false;
    QTest::newRow("empty file") << QString() << false;
}

void TestCore::autorunReading()
{
    QFETCH(QString, entry);
    QFETCH(bool, on);
    // Creates the autostart folder, since init() removes only the file.
    QDir().mkpath(AutostartFolder());
    QFile file(AutostartFileName());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(entry.toUtf8());
    file.close();
    QCOMPARE(IsAutoRunSet(), on);
}

void TestCore::desktopExecArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    // A path is quoted when it holds a space or a character that needs escaping. A percent sign is
    // doubled.
    QTest::newRow("plain") << u"/opt/vornilex/vorn"_s << u"/opt/vornilex/vorn"_s;
    QTest::newRow("spaces") << u"/home/a b/vorn"_s << u"\"/home/a b/vorn\""_s;
    QTest::newRow("percent") << u"/opt/100%/vorn"_s << u"/opt/100%%/vorn"_s;
    // Inside quotes, the quote and dollar each get a backslash, and every backslash is then
    // doubled again. So a single quote character becomes two backslashes followed by the quote.
    QTest::newRow("quote and dollar") << u"/x/\"$y/vorn"_s << u"\"/x/\\\\\"\\\\$y/vorn\""_s;
    // One backslash becomes four: first escaped inside the quotes, then escaped again as text in
    // the file.
    QTest::newRow("backslash") << u"/x\\y/vorn"_s << u"\"/x\\\\\\\\y/vorn\""_s;
}

void TestCore::desktopExecArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(DesktopExecArgument(path), exec);
}

// ---------------------------------------------------------------- debug log

void TestCore::debugSwitch_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("logged");
    // The log is written only when setup.ini holds Debug=1. A missing file, a missing key and 0
    // all leave it off.
    QTest::newRow("no setup.ini") << QString() << false;
    QTest::newRow("Debug absent") << u"[setup]\nWorkLanguage=1033\n"_s << false;
    QTest::newRow("Debug=0") << u"[setup]\nDebug=0\n"_s << false;
    QTest::newRow("Debug=1") << u"[setup]\nDebug=1\n"_s << true;
}

void TestCore::debugSwitch()
{
    QFETCH(QString, setup);
    QFETCH(bool, logged);
    Folder f;
    if (!setup.isEmpty())
        f.writeText(u"setup.ini"_s, setup);
    {
        TVornix app(f.path());
        QCOMPARE(DebugMode, logged);
        // With the switch off, Log writes nothing and creates no file.
        Log(u"FormCreate 4"_s);
    }
    QCOMPARE(f.exists(u"debug_log.txt"_s), logged);
    // The switch is read, never written.
    QCOMPARE(vx::TIniFile(f.path(u"setup.ini"_s)).ValueExists(u"setup"_s, u"Debug"_s),
             !setup.isEmpty() && setup.contains(u"Debug"_s));
}

void TestCore::logLineFormat()
{
    Folder f;
    qint64 tick = 5000;
    const QDateTime at(QDate(2024, 3, 9), QTime(7, 5, 4));
    // Injects a fixed millisecond tick and a fixed wall-clock time, so the log lines can be
    // compared exactly.
    SetLogClock({[&] { return tick; }, [&] { return at; }});
    DebugMode = true;
    const QLocale loc = QLocale::system();
    // The locale's long time, but without a time-zone name: the stamp is the
    // wall-clock time alone.
    const QString zone = at.timeZoneAbbreviation();
    // The zone name must be non-empty for the remove() step below to prove anything.
    QVERIFY(!zone.isEmpty());
    const QString stamp = loc.toString(at.date(), QLocale::ShortFormat) + u' ' +
                          loc.toString(at.time(), QLocale::LongFormat).remove(zone).simplified();
    QVERIFY(stamp.contains(u"5:04"_s));
    QVERIFY(!FormatLogLine(at, 1, u"x"_s).contains(zone));

    // Each line is stamp,用时:elapsed:text with CRLF. Elapsed is the tick minus the previous one, so
    // the lines give 5000-0=5000, 5250-5000=250 and 5250-5250=0.
    Log(u"FormCreate 4"_s);
    tick = 5250;
    Log(u"开始查询词典:hello"_s);
    tick = 5250;
    Log(QString());
    QCOMPARE(f.readText(u"debug_log.txt"_s), stamp + u",用时:5000:FormCreate 4\r\n"_s + stamp +
                                                 u",用时:250:开始查询词典:hello\r\n"_s + stamp +
                                                 u",用时:0:\r\n"_s);
    // FormatLogLine takes the elapsed value as given.
    QCOMPARE(FormatLogLine(at, 17, u"x"_s), stamp + u",用时:17:x"_s);

    // Appended across runs, never truncated.
    SetLogClock({[&] { return tick; }, [&] { return at; }});
    Log(u"next run"_s);
    QVERIFY(f.readText(u"debug_log.txt"_s).endsWith(stamp + u",用时:5250:next run\r\n"_s));
    QCOMPARE(vx::SplitLines(f.readText(u"debug_log.txt"_s)).size(), 4);

    // The real clock counts from boot: positive, and never backwards.
    const qint64 a = MonotonicMs();
    const qint64 b = MonotonicMs();
    QVERIFY(a > 0);
    QVERIFY(b >= a);
}

void TestCore::logFailureKeepsLastTick()
{
    Folder f;
    qint64 tick = 1000;
    SetLogClock({[&] { return tick; }, {}});
    DebugMode = true;
    // Logging to a folder that does not exist fails without an error and does not create the
    // folder.
    SetLogFolder(f.path(u"missing/folder"_s));
    Log(u"lost"_s); // swallowed
    QVERIFY(!f.exists(u"missing"_s));

    SetLogFolder(f.path());
    tick = 1600;
    Log(u"first"_s);
    tick = 1700;
    Log(u"second"_s);
    const QStringList lines = vx::SplitLines(f.readText(u"debug_log.txt"_s));
    QCOMPARE(lines.size(), 2);
    // The lost line did not advance the remembered tick, so the first line shows 1600-0, not
    // 1600-1000. The next one shows 1700-1600=100.
    QVERIFY(lines.at(0).endsWith(u",用时:1600:first"_s));
    QVERIFY(lines.at(1).endsWith(u",用时:100:second"_s));
}

void TestCore::maskSecrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    // The keys sp, pwd and password, in any case, followed by ":" or "=" with optional spaces,
    // have their value replaced by ***. Matching quotes stay around the masked value, and the
    // <yInhAo> markers act as such quotes.
    QTest::newRow("worker command")
        << u"\"{ln:<yInhAo>a<yInhAo>,sa:<yInhAo>http://h<yInhAo>,sn:<yInhAo>bob<yInhAo>,"
           u"sp:<yInhAo>0123456789abcdef0123456789abcdef<yInhAo>,sl:<yInhAo>1033<yInhAo>}\""_s
        << u"\"{ln:<yInhAo>a<yInhAo>,sa:<yInhAo>http://h<yInhAo>,sn:<yInhAo>bob<yInhAo>,"
           u"sp:<yInhAo>***<yInhAo>,sl:<yInhAo>1033<yInhAo>}\""_s;
    QTest::newRow("json") << u"{\"sp\":\"abc\",\"s\":\"x\"}"_s << u"{\"sp\":\"***\",\"s\":\"x\"}"_s;
    // An escaped quote inside the value is part of the value, so it is masked whole.
    QTest::newRow("bare json") << u"{sp:\"a\\\"b\",s:\"x\"}"_s << u"{sp:\"***\",s:\"x\"}"_s;
    QTest::newRow("form body") << u"active=login&mail=a%40b&pwd=secret&x=1"_s
                               << u"active=login&mail=a%40b&pwd=***&x=1"_s;
    QTest::newRow("address") << u"http://h/bbs?u=1&PassWord=abc"_s
                             << u"http://h/bbs?u=1&PassWord=***"_s;
    QTest::newRow("ini line") << u"Password = 0123abcd"_s << u"Password = ***"_s;
    QTest::newRow("two fields") << u"pwd=a;sp='b'"_s << u"pwd=***;sp='***'"_s;
    // A value whose closing quote is missing is masked to the end of the text.
    QTest::newRow("unterminated") << u"sp:\"abc"_s << u"sp:\"***"_s;
    // Keys only count as whole words: wasp, spx and speed are left alone, as is a bare sp with no
    // value.
    QTest::newRow("other words") << u"wasp:1,spx:\"a\",speed=3,sp"_s
                                 << u"wasp:1,spx:\"a\",speed=3,sp"_s;
    // An empty value stays empty. A key with no separator after it, as in the plain-text row, is
    // not a field.
    QTest::newRow("empty value") << u"pwd=&a=1"_s << u"pwd=&a=1"_s;
    QTest::newRow("plain text") << u"开始查询词典:password"_s << u"开始查询词典:password"_s;
}

void TestCore::maskSecrets()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(MaskSecrets(text), masked);
}

void TestCore::logNeverHoldsSecrets()
{
    Folder f;
    DebugMode = true;
    const QString digest = u"0123456789abcdef0123456789abcdef"_s;
    // Log masks the text before writing it, so the digest never reaches the file.
    Log(u"\"{ln:<yInhAo>a<yInhAo>,sp:<yInhAo>"_s + digest + u"<yInhAo>,s:<yInhAo>x<yInhAo>}\""_s);
    const QString log = f.readText(u"debug_log.txt"_s);
    QVERIFY(log.contains(u"sp:<yInhAo>***<yInhAo>"_s));
    QVERIFY(!log.contains(digest));
}

// ---------------------------------------------------------- installation data

namespace {

QString dataDir()
{
    // The folder with the shipped data comes from this environment variable. Without it, the
    // installation-data tests skip.
    const QByteArray src = qgetenv("VORN_SOURCE_DIR");
    return src.isEmpty() ? QString() : QString::fromLocal8Bit(src) + u"/data"_s;
}

bool copyTree(const QString &from, const QString &to)
{
    const QFileInfo fi(from);
    if (fi.isDir()) {
        QDir().mkpath(to);
        // Copies folders recursively and stops at the first file QFile::copy refuses. QFile::copy
        // does not overwrite an existing target.
        for (const QString &name : QDir(from).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
            if (!copyTree(from + u'/' + name, to + u'/' + name))
                return false;
        }
        return true;
    }
    return QFile::copy(from, to);
}

} // namespace

void TestCore::shippedEngineList()
{
    if (dataDir().isEmpty())
        QSKIP("VORN_SOURCE_DIR is not set");
    Folder f;
    // Reads the shipped engine.ini as an application in a portable folder would.
    QVERIFY(QFile::copy(dataDir() + u"/engine.ini"_s, f.path(u"engine.ini"_s)));
    TVornix app(f.path());

    // The codes each worker program answers to.
    const QSet<QString> text{u"bing"_s,      u"youdao"_s,    u"worldlingo"_s,  u"google"_s,
                             u"deepl"_s,     u"microsoft"_s, u"googlecloud"_s, u"baidufanyi"_s,
                             u"youdaoapi"_s, u"tencent"_s,   u"libre"_s,       u"llm"_s};
    const QSet<QString> dict{u"qq"_s,         u"youdao"_s,         u"hujiang"_s, u"haici"_s,
                             u"wenguo"_s,     u"engkoo"_s,         u"baidu"_s,   u"babylon"_s,
                             u"wiktionary"_s, u"freedictionary"_s, u"llm"_s};
    const QSet<QString> exam{u"qq"_s, u"youdao"_s, u"iciba"_s, u"jukuu"_s, u"engkoo"_s, u"llm"_s};
    // Services that need the user's key, address or model start off.
    const QSet<QString> offText{u"deepl"_s,     u"microsoft"_s, u"googlecloud"_s, u"baidufanyi"_s,
                                u"youdaoapi"_s, u"tencent"_s,   u"libre"_s,       u"llm"_s};
    QSet<QString> seenText, seenDict, seenExam;
    static const QRegularExpression han(u"\\p{Han}"_s);
    for (int i = 0; i < app.EngineCount(); ++i) {
        const TEngineInfo e = app.GetEngine(i);
        // llm starts off in every kind. The other codes in offText start off only as text engines,
        // so youdao stays on as a text engine.
        const bool off = e.EngineCode == u"llm"_s ||
                         (e.EngineType == TEngineType::etTrans && offText.contains(e.EngineCode));
        QVERIFY2(e.Active != off, qPrintable(e.EngineCode));
        QVERIFY2(e.EngineName.contains(han), qPrintable(e.EngineName));
        // Example results match their engine by exact code: lower case only.
        QCOMPARE(e.EngineCode, e.EngineCode.toLower());
        switch (e.EngineType) {
        case TEngineType::etTrans:
            QVERIFY(text.contains(e.EngineCode));
            seenText << e.EngineCode;
            break;
        case TEngineType::etDict:
            QVERIFY(dict.contains(e.EngineCode));
            seenDict << e.EngineCode;
            break;
        case TEngineType::etExample:
            QVERIFY(exam.contains(e.EngineCode));
            // Example engines return 10 results, except llm with 5.
            QCOMPARE(e.MaxReturnCount, e.EngineCode == u"llm"_s ? 5 : 10);
            seenExam << e.EngineCode;
            break;
        case TEngineType::etUserDict:
            QFAIL("no local dictionary belongs in the shipped list");
        }
    }
    // Equal sets mean every expected code appears and, given the checks above, no unknown one
    // does.
    QCOMPARE(seenText, text);
    QCOMPARE(seenDict, dict);
    QCOMPARE(seenExam, exam);
    const vx::TIniFile ini(f.path(u"engine.ini"_s));
    // Each example engine has its own count line, and nothing else does.
    QCOMPARE(ini.ReadSection(u"ExamReturnMaxCount"_s).size(), exam.size());
}

void TestCore::shippedWebSearchSites()
{
    if (dataDir().isEmpty())
        QSKIP("VORN_SOURCE_DIR is not set");
    Folder f;
    QVERIFY(copyTree(dataDir() + u"/websearch"_s, f.path(u"websearch"_s)));
    TVornix app(f.path());
    const TWebFindMenu menu = app.LoadWebFindData();
    QVERIFY(app.WebFindCount() >= 5);
    int separators = 0;
    for (const TWebFindMenuEntry &e : menu)
        separators += e.Tag == -1 ? 1 : 0;
    QVERIFY(separators >= 1);
    // Menu entries minus separators equals the site count, so every site has the full three fields
    // that earn it a menu entry.
    QCOMPARE(menu.size() - separators, app.WebFindCount()); // every site is complete
    QSet<int> encodings;
    for (int i = 0; i < app.WebFindCount(); ++i) {
        TWebFindInfo s;
        QVERIFY(app.GetWebFind(i, s));
        QVERIFY2(s.WebURL.startsWith(u"https://"_s), qPrintable(s.WebURL));
        QVERIFY2(s.WebURL.contains(u"[$key]"_s, Qt::CaseInsensitive), qPrintable(s.WebURL));
        // Shipped sites always name an encoding from 1 to 3, and at least two different encodings
        // are used.
        QVERIFY2(s.Encode >= 1 && s.Encode <= 3, qPrintable(s.WebName));
        encodings << s.Encode;
    }
    QVERIFY(encodings.size() >= 2);
}

void TestCore::shippedToolbox()
{
    if (dataDir().isEmpty())
        QSKIP("VORN_SOURCE_DIR is not set");
    Folder f;
    // The page is generated from the shipped applist.ini and index.mod at construction.
    QVERIFY(copyTree(dataDir() + u"/appe"_s, f.path(u"appe"_s)));
    TVornix app(f.path());
    QVERIFY(app.ToolsList().size() >= 2);
    const QString page = f.readText(u"appe/index.html"_s);
    QVERIFY(page.contains(u"<center><ul id=\"biaoge\">"_s));
    static const QRegularExpression remote(u"(src|href)\\s*=\\s*\"(https?:)?//"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    for (const TToolsInfo &t : app.ToolsList()) {
        QVERIFY(!t.Name.isEmpty());
        QVERIFY2(page.contains(u"<li><a href=\""_s + t.Path + u"/index.html\">"_s),
                 qPrintable(t.Path));
        const QString html = f.readText(u"appe/"_s + t.Path + u"/index.html"_s);
        QVERIFY2(!html.isEmpty(), qPrintable(t.Path));
        // Offline pages: nothing fetched from outside, no scripts.
        QVERIFY2(!html.contains(remote), qPrintable(t.Path));
        QVERIFY2(!html.contains(u"<script"_s, Qt::CaseInsensitive), qPrintable(t.Path));
        int w = 0, h = 0;
        // Each tool's logo must be a PNG whose header says 24 by 24.
        QVERIFY2(pngSize(f.read(u"appe/"_s + t.Path + u"/logo24.png"_s), &w, &h),
                 qPrintable(t.Path));
        QCOMPARE(w, 24);
        QCOMPARE(h, 24);
    }
}

// Runs the tests with a non-GUI application object. The moc include that follows is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
