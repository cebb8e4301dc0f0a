/*
 * Tests TIniFile and ParseIniInteger against files written byte for byte into a fresh temporary
 * folder. Section and key lookup ignores case, and for duplicate sections or keys the first one
 * wins. A write changes only the lines it touches and appends new keys and sections, and saving
 * with no change writes nothing. A BOM file keeps its encoding; without a BOM, the ANSI code set
 * given to SetAnsiCodeSet decides. A failed save leaves the old file as it was.
 */
#include "fixtures.h"
#include "tests.h"

#include "IniFile.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <climits>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace vx;

// Gives a marker text instead of empty bytes when the file cannot be opened, so a missing file
// never compares equal to expected empty content.
static QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// True only if the file opened and all bytes were written; WriteOnly drops any earlier content.
static bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void IniFileTest::init()
{
    // With UTF-8 as the ANSI code set, each test starts from the same encoding whatever the
    // machine's locale is; tests that need GBK set it themselves, and cleanup resets it.
    SetAnsiCodeSet("UTF-8");
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void IniFileTest::cleanup()
{
    SetAnsiCodeSet(QByteArray());
    // A test may leave the folder read-only, so the owner's write right is given back first;
    // otherwise deleting the QTemporaryDir could not remove its files.
    if (m_dir)
        QFile::setPermissions(m_dir->path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    delete m_dir;
    m_dir = nullptr;
}

QString IniFileTest::path(const QString &name) const
{
    return m_dir->filePath(name);
}

void IniFileTest::writeInPlaceKeepsEverythingElse()
{
    // Mixed line ends and no final break, as hand-edited files have.
    const QByteArray original = "; settings of the program\r\n"
                                "[Setup]\r\n"
                                "Debug=1\n"
                                "MAIL = old@example.org \r\n"
                                "; keep me\r\n"
                                "Foreign=keep\r\n"
                                "\r\n"
                                "[Hotkey]\n"
                                "0=0\r\n"
                                "1=1601\r\n"
                                "\r\n"
                                "[other]\r\n"
                                "x=y";
    const QString p = path(u"setup.ini"_s);
    QVERIFY(writeBytes(p, original));

    TIniFile ini(p);
    QCOMPARE(ini.FileName(), p);
    // Nothing changed: nothing is written, the file keeps its own line ends.
    ini.WriteString(u"setup"_s, u"Foreign"_s, u"keep"_s);
    // The section is named in lower case yet matches [Setup], and the value equals the one in the
    // file, so no change is recorded.
    QVERIFY(!ini.IsModified());
    QVERIFY(ini.UpdateFile());
    QCOMPARE(readBytes(p), original);

    // A changed value is rewritten as key=value without the blanks around it and keeps the key's
    // case from the file, as MAIL shows. A new key goes after its section's last non-blank line,
    // and a new section goes at the end.
    ini.WriteString(u"setup"_s, u"mail"_s, u"new@example.org"_s);
    ini.WriteBool(u"SETUP"_s, u"savepassword"_s, true);
    ini.WriteString(u"ver"_s, u"vorn"_s, u"2.2.8"_s);
    ini.WriteInteger(u"hotkey"_s, u"1"_s, 65);
    QVERIFY(ini.IsModified());
    QVERIFY(ini.UpdateFile());
    // A successful save clears the modified flag.
    QVERIFY(!ini.IsModified());

    // Once anything changed, every line is written with CR LF, including lines that had LF only
    // and the last line, which had no break.
    QCOMPARE(readBytes(p), QByteArray("; settings of the program\r\n"
                                      "[Setup]\r\n"
                                      "Debug=1\r\n"
                                      "MAIL=new@example.org\r\n"
                                      "; keep me\r\n"
                                      "Foreign=keep\r\n"
                                      "savepassword=1\r\n"
                                      "\r\n"
                                      "[Hotkey]\r\n"
                                      "0=0\r\n"
                                      "1=65\r\n"
                                      "\r\n"
                                      "[other]\r\n"
                                      "x=y\r\n"
                                      "[ver]\r\n"
                                      "vorn=2.2.8\r\n"));

    // A second object sees what the first saved.
    TIniFile again(p);
    // The reread file gives mail for MAIL and reads Debug=1 as true.
    QCOMPARE(again.ReadString(u"Setup"_s, u"mail"_s, QString()), u"new@example.org"_s);
    QCOMPARE(again.ReadBool(u"setup"_s, u"Debug"_s, false), true);
    QCOMPARE(again.ReadString(u"ver"_s, u"vorn"_s, QString()), u"2.2.8"_s);
}

void IniFileTest::lookupIgnoresCase()
{
    const QString p = path(u"a.ini"_s);
    // Blanks around and inside the brackets, around the key and around the value are dropped when
    // the file is read.
    QVERIFY(writeBytes(p, "  [ SeTuP ]  \r\n wORKlanguage =  1041  \r\nempty=\r\n"));
    TIniFile ini(p);
    for (const QString &section : {u"setup"_s, u"SETUP"_s, u"SeTuP"_s}) {
        QVERIFY(ini.SectionExists(section));
        QVERIFY(ini.ValueExists(section, u"WorkLanguage"_s));
        QCOMPARE(ini.ReadInteger(section, u"worklanguage"_s, 1033), 1041);
        QCOMPARE(ini.ReadString(section, u"WORKLANGUAGE"_s, QString()), u"1041"_s);
    }
    // Names must match whole, not as a prefix.
    QVERIFY(!ini.SectionExists(u"setu"_s));
    QVERIFY(!ini.ValueExists(u"setup"_s, u"work"_s));
    QCOMPARE(ini.ReadString(u"setup"_s, u"missing"_s, u"def"_s), u"def"_s);
    // A present key with an empty value is the empty text, not the default.
    QVERIFY(ini.ValueExists(u"setup"_s, u"empty"_s));
    QCOMPARE(ini.ReadString(u"setup"_s, u"empty"_s, u"def"_s), QString());
    // Section names come back trimmed but with the case written in the file.
    QCOMPARE(ini.ReadSections(), QStringList{u"SeTuP"_s});
}

void IniFileTest::parseInteger_data()
{
    // Accepted: blanks around, an optional sign, then decimal digits, or hex after $, 0x or 0X.
    // The result must fit 32 bits. Hex is read as an unsigned 32-bit pattern, so $FFFFFFFF gives
    // -1 while $100000000 fails.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << u"1033"_s << true << 1033;
    QTest::newRow("blanks around") << u" \t12 "_s << true << 12;
    QTest::newRow("negative") << u"-5"_s << true << -5;
    QTest::newRow("plus") << u"+7"_s << true << 7;
    QTest::newRow("dollar hex") << u"$1F"_s << true << 31;
    QTest::newRow("0x hex") << u"0x1f"_s << true << 31;
    QTest::newRow("0X hex") << u"0X10"_s << true << 16;
    QTest::newRow("hex takes 32 bits") << u"$FFFFFFFF"_s << true << -1;
    QTest::newRow("int max") << u"2147483647"_s << true << INT_MAX;
    QTest::newRow("int min") << u"-2147483648"_s << true << INT_MIN;
    QTest::newRow("decimal overflow") << u"2147483648"_s << false << 0;
    QTest::newRow("hex overflow") << u"$100000000"_s << false << 0;
    QTest::newRow("letters") << u"abc"_s << false << 0;
    QTest::newRow("trailing letters") << u"12abc"_s << false << 0;
    QTest::newRow("inner blank") << u"1 2"_s << false << 0;
    QTest::newRow("fraction") << u"1.5"_s << false << 0;
    QTest::newRow("bare dollar") << u"$"_s << false << 0;
    QTest::newRow("bare 0x") << u"0x"_s << false << 0;
    QTest::newRow("bare minus") << u"-"_s << false << 0;
    // Only ASCII digits count, so full-width digits are rejected.
    QTest::newRow("full-width digits") << u"１２"_s << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
}

void IniFileTest::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // parsed starts as the opposite of the expected result, so the check catches a ParseIniInteger
    // that never sets the flag.
    bool parsed = !ok;
    const int v = ParseIniInteger(text, &parsed);
    QCOMPARE(parsed, ok);
    // The returned value is checked only on success.
    if (ok)
        QCOMPARE(v, value);
}

void IniFileTest::readIntegerAndBool_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("integer"); // default 77
    QTest::addColumn<bool>("boolDefFalse");
    QTest::addColumn<bool>("boolDefTrue");
    // ReadBool reads any value that parses as a non-zero integer as true, and zero as false. Text
    // that does not parse as an integer, such as true or 1.0, gives the default to both
    // ReadInteger and ReadBool.
    QTest::newRow("1") << u"1"_s << 1 << true << true;
    QTest::newRow("0") << u"0"_s << 0 << false << false;
    QTest::newRow("other non-zero") << u"2"_s << 2 << true << true;
    QTest::newRow("negative") << u"-1"_s << -1 << true << true;
    QTest::newRow("hex zero") << u"0x0"_s << 0 << false << false;
    QTest::newRow("hex") << u"$10"_s << 16 << true << true;
    QTest::newRow("word") << u"true"_s << 77 << false << true;
    QTest::newRow("empty") << QString() << 77 << false << true;
    QTest::newRow("fraction") << u"1.0"_s << 77 << false << true;
}

void IniFileTest::readIntegerAndBool()
{
    QFETCH(QString, value);
    QFETCH(int, integer);
    QFETCH(bool, boolDefFalse);
    QFETCH(bool, boolDefTrue);
    const QString p = path(u"a.ini"_s);
    // The value is written with blanks around it, so each row also checks that reads trim before
    // parsing; the empty row becomes an empty value.
    QVERIFY(writeBytes(p, "[s]\r\nk = " + value.toUtf8() + " \r\n"));
    TIniFile ini(p);
    QCOMPARE(ini.ReadInteger(u"s"_s, u"k"_s, 77), integer);
    QCOMPARE(ini.ReadBool(u"s"_s, u"k"_s, false), boolDefFalse);
    QCOMPARE(ini.ReadBool(u"s"_s, u"k"_s, true), boolDefTrue);
    // An absent key gives the default as well.
    QCOMPARE(ini.ReadInteger(u"s"_s, u"absent"_s, 77), 77);
    QCOMPARE(ini.ReadBool(u"s"_s, u"absent"_s, true), true);
}

void IniFileTest::sectionLines()
{
    const QString p = path(u"a.ini"_s);
    QVERIFY(writeBytes(p, "[Setup]\r\nDebug=0\r\n"
                          "[Hotkey]\r\n"
                          "0=123\r\n"
                          "; note\r\n"
                          " 1 = abc \r\n"
                          "\r\n"
                          "line without equals\r\n"
                          "shortcut=5\r\n"
                          "[webdict]\r\n"
                          "Active=1\r\n"));
    TIniFile ini(p);
    QCOMPARE(ini.ReadSections(), (QStringList{u"Setup"_s, u"Hotkey"_s, u"webdict"_s}));
    // ReadSectionValues lists trimmed key=value pairs and skips comments, blank lines and lines
    // without an equals sign. ReadSection gives just the keys, in file order.
    QCOMPARE(ini.ReadSectionValues(u"hotkey"_s),
             (QStringList{u"0=123"_s, u"1=abc"_s, u"shortcut=5"_s}));
    QCOMPARE(ini.ReadSection(u"HOTKEY"_s), (QStringList{u"0"_s, u"1"_s, u"shortcut"_s}));
    // An unknown section gives an empty list.
    QCOMPARE(ini.ReadSectionValues(u"missing"_s), QStringList());
    QCOMPARE(ini.ReadSection(u"missing"_s), QStringList());
}

void IniFileTest::duplicatesFirstWins()
{
    const QString p = path(u"a.ini"_s);
    QVERIFY(writeBytes(p, "[a]\r\nk=1\r\nk=2\r\n[b]\r\nk=b\r\n[A]\r\nk=3\r\nj=4\r\n"));
    TIniFile ini(p);
    // Of the two k lines, the first is read.
    QCOMPARE(ini.ReadString(u"a"_s, u"k"_s, QString()), u"1"_s);
    // Only the first section of a name is read.
    QVERIFY(!ini.ValueExists(u"a"_s, u"j"_s));
    // The later [A] has the same name once case is ignored, so a is listed only once.
    QCOMPARE(ini.ReadSections(), (QStringList{u"a"_s, u"b"_s}));
    // ReadSectionValues still lists both k lines, while ReadSection gives k only once.
    QCOMPARE(ini.ReadSectionValues(u"a"_s), (QStringList{u"k=1"_s, u"k=2"_s}));
    QCOMPARE(ini.ReadSection(u"a"_s), QStringList{u"k"_s});

    // Writing K changes the first k line of the first [a] and keeps its lower-case key. The absent
    // j is appended to that first section, and the later [A] is left as it was.
    ini.WriteString(u"a"_s, u"K"_s, u"9"_s);
    ini.WriteString(u"a"_s, u"j"_s, u"5"_s);
    QCOMPARE(ini.ReadString(u"a"_s, u"k"_s, QString()), u"9"_s);
    QCOMPARE(ini.ReadString(u"a"_s, u"j"_s, QString()), u"5"_s);
    // The layout is checked through FileBytes, without calling UpdateFile.
    QCOMPARE(ini.FileBytes(),
             QByteArray("[a]\r\nk=9\r\nk=2\r\nj=5\r\n[b]\r\nk=b\r\n[A]\r\nk=3\r\nj=4\r\n"));
}

void IniFileTest::deleteAndErase()
{
    const QString p = path(u"a.ini"_s);
    QVERIFY(writeBytes(
        p, "[a]\r\nk=1\r\n; c\r\nK=2\r\nm=3\r\n[b]\r\nx=1\r\n[c]\r\ny=1\r\n[B]\r\nz=1\r\n"));
    TIniFile ini(p);
    // DeleteKey removes every k of section a whatever its case, both k=1 and K=2, but keeps the
    // comment between them.
    ini.DeleteKey(u"A"_s, u"k"_s);
    // No later copy of the key shows through.
    QVERIFY(!ini.ValueExists(u"a"_s, u"k"_s));
    // EraseSection drops the header and all lines of each section named b, the later [B] included.
    ini.EraseSection(u"b"_s);
    QVERIFY(!ini.SectionExists(u"b"_s));
    // Deleting from, or erasing, a section that does not exist changes nothing, and the save below
    // still succeeds.
    ini.DeleteKey(u"none"_s, u"k"_s);
    ini.EraseSection(u"none"_s);
    QVERIFY(ini.UpdateFile());
    QCOMPARE(readBytes(p), QByteArray("[a]\r\n; c\r\nm=3\r\n[c]\r\ny=1\r\n"));
}

void IniFileTest::lineBreakInValueStaysOneLine()
{
    // The file does not exist yet; these writes only change the object, since no save is called.
    TIniFile ini(path(u"a.ini"_s));
    // Each CR and LF inside a value becomes a blank, and the value stays on one line, so it cannot
    // start a new section or key.
    ini.WriteString(u"webdict"_s, u"ServerURL"_s, u"http://h/\r\n[setup]\r\nDebug=1"_s);
    ini.WriteString(u"webdict"_s, u"LoginName"_s, u"  padded  "_s);
    QCOMPARE(ini.ReadSections(), QStringList{u"webdict"_s});
    QVERIFY(!ini.ValueExists(u"setup"_s, u"Debug"_s));
    QCOMPARE(ini.ReadString(u"webdict"_s, u"ServerURL"_s, QString()),
             u"http://h/  [setup]  Debug=1"_s);
    // Values are read trimmed, as written ones too.
    QCOMPARE(ini.ReadString(u"webdict"_s, u"LoginName"_s, QString()), u"padded"_s);
}

void IniFileTest::missingFile()
{
    const QString p = path(u"setup.ini"_s);
    {
        TIniFile ini(p);
        QCOMPARE(ini.ReadSections(), QStringList());
        QCOMPARE(ini.ReadInteger(u"setup"_s, u"WorkLanguage"_s, 1033), 1033);
        QCOMPARE(ini.ReadBool(u"setup"_s, u"Debug"_s, false), false);
        // With nothing changed, saving a missing file succeeds without creating it.
        QVERIFY(ini.UpdateFile());
        QVERIFY(!QFile::exists(p));
        ini.WriteString(u"ver"_s, u"vorn"_s, u"2.2.8"_s);
        ini.WriteBool(u"setup"_s, u"autologin"_s, false);
        // The new file gets its sections in the order they were first written, with a false bool
        // stored as 0 and CR LF line ends.
        QVERIFY(ini.UpdateFile());
    }
    QCOMPARE(readBytes(p), QByteArray("[ver]\r\nvorn=2.2.8\r\n[setup]\r\nautologin=0\r\n"));
}

void IniFileTest::gbkFileWithoutBom()
{
    const QString text = u"[setup]\r\n; 镕 注释\r\nmail=张三@例子.中国\r\n"_s;
    const QString p = path(u"setup.ini"_s);
    // Though the ANSI code set is UTF-8 and there is no BOM, these GB18030 bytes still decode to
    // the right value.
    QVERIFY(writeBytes(p, gb18030Bytes(text)));
    TIniFile ini(p);
    QCOMPARE(ini.ReadString(u"setup"_s, u"mail"_s, QString()), u"张三@例子.中国"_s);
    ini.WriteString(u"setup"_s, u"UILanguage"_s, u"2052"_s);
    QVERIFY(ini.UpdateFile());
    // Saved in the ANSI code page, here UTF-8, with every other line intact.
    QCOMPARE(readBytes(p), (text + u"UILanguage=2052\r\n"_s).toUtf8());
    // Rereading the file, now in UTF-8, gives the same value.
    TIniFile again(p);
    QCOMPARE(again.ReadString(u"setup"_s, u"mail"_s, QString()), u"张三@例子.中国"_s);
}

void IniFileTest::gbkFileUnderGbkLocaleKeepsBytes()
{
    // With GBK as the ANSI code set, a GB18030 file without a BOM is saved back in the same
    // encoding as long as every value fits.
    SetAnsiCodeSet("GBK");
    const QString text = u"[setup]\r\nmail=张三\r\n"_s;
    const QString p = path(u"setup.ini"_s);
    QVERIFY(writeBytes(p, gb18030Bytes(text)));
    {
        TIniFile ini(p);
        ini.WriteString(u"setup"_s, u"name"_s, u"朱镕基"_s);
        QVERIFY(ini.UpdateFile());
        QCOMPARE(readBytes(p), gb18030Bytes(text + u"name=朱镕基\r\n"_s));
        // A value GBK cannot hold turns the file into UTF-8 with a BOM.
        ini.WriteString(u"setup"_s, u"name"_s, u"김"_s);
        QVERIFY(ini.UpdateFile());
        QCOMPARE(readBytes(p), utf8WithBom(text + u"name=김\r\n"_s));
    }
    // The file read back with its BOM gives both the new value and the old one.
    TIniFile again(p);
    QCOMPARE(again.ReadString(u"setup"_s, u"name"_s, QString()), u"김"_s);
    QCOMPARE(again.ReadString(u"setup"_s, u"mail"_s, QString()), u"张三"_s);
}

void IniFileTest::bomFilesKeepTheirEncoding_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("utf-8 bom") << 0;
    QTest::newRow("utf-16le bom") << 1;
    QTest::newRow("utf-16be bom") << 2;
}

void IniFileTest::bomFilesKeepTheirEncoding()
{
    QFETCH(int, kind);
    const auto make = [kind](const QString &s) {
        // kind picks the BOM and encoding: 0 is UTF-8, 1 is UTF-16 LE, 2 is UTF-16 BE.
        return kind == 0 ? utf8WithBom(s) : kind == 1 ? utf16LeWithBom(s) : utf16BeWithBom(s);
    };
    // The ANSI rule would give GBK bytes here: the BOM encoding must win.
    SetAnsiCodeSet("GBK");
    const QString text = u"[setup]\r\nmail=张三\r\n[Hotkey]\r\n0=1\r\n"_s;
    const QString p = path(u"setup.ini"_s);
    QVERIFY(writeBytes(p, make(text)));
    TIniFile ini(p);
    QCOMPARE(ini.ReadSections(), (QStringList{u"setup"_s, u"Hotkey"_s}));
    QCOMPARE(ini.ReadString(u"setup"_s, u"mail"_s, QString()), u"张三"_s);
    ini.WriteString(u"setup"_s, u"mail"_s, u"李四"_s);
    QVERIFY(ini.UpdateFile());
    // Only the changed line differs, and the save keeps the original BOM and encoding.
    QCOMPARE(readBytes(p), make(u"[setup]\r\nmail=李四\r\n[Hotkey]\r\n0=1\r\n"_s));
}

void IniFileTest::failedSaveKeepsOldFile()
{
    const QString p = path(u"setup.ini"_s);
    const QByteArray original = "[setup]\r\nmail=old\r\n";
    QVERIFY(writeBytes(p, original));
    TIniFile ini(p);
    // 128 KiB of text is far beyond the 16 KiB file size limit set below, so writing it must fail.
    ini.WriteString(u"setup"_s, u"mail"_s, QString(128 * 1024, u'n'));

    bool saved = true;
    {
        // The limit lasts only for this block, so the later saves run under the normal limit
        // again.
        FileSizeLimit limit(16 * 1024);
        QVERIFY(limit.ok());
        saved = ini.UpdateFile();
    }
    // After the failed save the object stays modified, the file keeps its old bytes, and the
    // folder holds no other file, hidden ones included.
    QVERIFY(!saved);
    QVERIFY(ini.IsModified());
    QCOMPARE(readBytes(p), original);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"setup.ini"_s});

    // A folder the user may not write to (root may write anywhere, so only
    // for other users).
    if (geteuid() != 0) {
        // Without write rights on the folder the save fails too, and the old file remains
        // unchanged.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(!ini.UpdateFile());
        QCOMPARE(readBytes(p), original);
        QVERIFY(QFile::setPermissions(m_dir->path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // With the limit gone and the rights back, the same pending changes are saved and the flag
    // clears.
    QVERIFY(ini.UpdateFile());
    QVERIFY(!ini.IsModified());
    TIniFile again(p);
    // The full value reached the file; only its length is compared.
    QCOMPARE(again.ReadString(u"setup"_s, u"mail"_s, QString()).size(), 128 * 1024);
}
