/*
 * Checks the vx text-file helpers: decoding bytes by BOM, UTF-8 or the ANSI code set; encoding
 * text for the ANSI code set with a UTF-8-with-BOM fallback; line files; appends; and atomic
 * writes. init pins the code set to UTF-8 and creates a fresh temporary folder. cleanup resets the
 * code set and deletes that folder, so tests that call SetAnsiCodeSet themselves leave nothing
 * behind. Most decode and encode checks run twice, once on byte arrays and once through a real
 * file, so the in-memory and file paths must agree.
 */
#include "fixtures.h"
#include "tests.h"

#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vx;

static QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A marker instead of an empty array means a missing file can never compare equal to an
    // expected empty result, as in emptyLinesGiveEmptyFile.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

static bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only if the file opened and every byte was written. An empty array writes 0 of 0 bytes,
    // so it succeeds and leaves an empty file.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void TextFileTest::init()
{
    // The runner's locale must not decide the results.
    SetAnsiCodeSet("UTF-8");
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TextFileTest::cleanup()
{
    // Replaces whatever code set init or the test body chose, so the next test starts from init's
    // setting again.
    SetAnsiCodeSet(QByteArray());
    // Destroying the QTemporaryDir removes the folder and everything the test wrote into it.
    delete m_dir;
    m_dir = nullptr;
}

void TextFileTest::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8 bom") << utf8WithBom(u"中文a"_s) << u"中文a"_s;
    QTest::newRow("utf-16le bom") << utf16LeWithBom(u"中文\U0001F600"_s) << u"中文\U0001F600"_s;
    QTest::newRow("utf-16be bom") << utf16BeWithBom(u"中文\r\nb"_s) << u"中文\r\nb"_s;
    // Only the first BOM is stripped; a second U+FEFF right after it is kept as text.
    QTest::newRow("second bom is text") << utf16LeWithBom(u"\uFEFFx"_s) << u"\uFEFFx"_s;
    QTest::newRow("bom only") << QByteArray("\xEF\xBB\xBF") << QString();
    QTest::newRow("plain utf-8") << u"中文 é"_s.toUtf8() << u"中文 é"_s;
    QTest::newRow("ascii") << QByteArray("a=1\r\n") << u"a=1\r\n"_s;
    // These rows hold no BOM and are not valid UTF-8, yet they must decode even though init set
    // UTF-8 as the code set.
    QTest::newRow("gbk without bom")
        << gb18030Bytes(u"[设置]\r\n你好，世界"_s) << u"[设置]\r\n你好，世界"_s;
    // In GBK but not in GB2312: a GB2312 decoder would corrupt it.
    QTest::newRow("gbk beyond gb2312") << gb18030Bytes(u"朱镕基 堃"_s) << u"朱镕基 堃"_s;
    QTest::newRow("gb18030 four-byte") << gb18030Bytes(u"\U00020000中"_s) << u"\U00020000中"_s;
    QTest::newRow("empty") << QByteArray() << QString();
}

void TextFileTest::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(DecodeText(bytes), text);

    const QString p = m_dir->filePath(u"f.txt"_s);
    QVERIFY(writeBytes(p, bytes));
    bool ok = false;
    // The file path must give the same text. ok must be true even for the empty row, because the
    // file exists.
    QCOMPARE(ReadTextFile(p, &ok), text);
    QVERIFY(ok);
}

// Every GB-family label, in either case, is expected to read bytes beyond GB2312, including a
// four-byte GB18030 character.
void TextFileTest::decodeUnderGbkLocale_data()
{
    QTest::addColumn<QByteArray>("codeSet");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString s = u"朱镕基 \U00020000"_s;
    QTest::newRow("gbk") << QByteArray("GBK") << gb18030Bytes(s) << s;
    QTest::newRow("gb2312") << QByteArray("gb2312") << gb18030Bytes(s) << s;
    QTest::newRow("cp936") << QByteArray("CP936") << gb18030Bytes(s) << s;
    QTest::newRow("gb18030") << QByteArray("GB18030") << gb18030Bytes(s) << s;
    // A BOM overrides the code set: UTF-8-with-BOM bytes decode as UTF-8 under GBK.
    QTest::newRow("bom still decides") << QByteArray("GBK") << utf8WithBom(s) << s;
    QTest::newRow("latin-1") << QByteArray("ISO-8859-1") << QByteArray("caf\xE9") << u"café"_s;
}

void TextFileTest::decodeUnderGbkLocale()
{
    QFETCH(QByteArray, codeSet);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    SetAnsiCodeSet(codeSet);
    QCOMPARE(DecodeText(bytes), text);
}

// Text that the code set can hold is written in it with no BOM. If any character is missing, the
// whole text is written as UTF-8 with a BOM, never a mix.
void TextFileTest::encodeAnsi_data()
{
    QTest::addColumn<QByteArray>("codeSet");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray bom("\xEF\xBB\xBF");
    QTest::newRow("utf-8") << QByteArray("UTF-8") << u"中文😀"_s << u"中文😀"_s.toUtf8();
    QTest::newRow("gbk") << QByteArray("GBK") << u"中文"_s << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("gbk lacks korean") << QByteArray("GBK") << u"中한"_s << bom + u"中한"_s.toUtf8();
    QTest::newRow("gbk lacks emoji") << QByteArray("GBK") << u"a😀"_s << bom + u"a😀"_s.toUtf8();
    QTest::newRow("gb2312 label writes gbk")
        << QByteArray("GB2312") << u"镕"_s << gb18030Bytes(u"镕"_s);
    QTest::newRow("gb18030 holds everything")
        << QByteArray("GB18030") << u"한😀"_s << gb18030Bytes(u"한😀"_s);
    // As the row name says, these characters' GBK bytes resemble a UTF-8 BOM, so the writer falls
    // back to UTF-8 with a BOM, which reads back unambiguously.
    QTest::newRow("gbk bytes that look like a bom")
        << QByteArray("GBK") << u"锘俊"_s << bom + u"锘俊"_s.toUtf8();
    // Under UTF-8 a leading U+FEFF still gets a BOM added, so the reader strips only the added one
    // and keeps the character.
    QTest::newRow("leading U+FEFF kept")
        << QByteArray("UTF-8") << u"\uFEFFa"_s << bom + u"\uFEFFa"_s.toUtf8();
    QTest::newRow("latin-1") << QByteArray("ISO-8859-1") << u"café"_s << QByteArray("caf\xE9");
    QTest::newRow("latin-1 lacks chinese")
        << QByteArray("ISO-8859-1") << u"é中"_s << bom + u"é中"_s.toUtf8();
}

void TextFileTest::encodeAnsi()
{
    QFETCH(QByteArray, codeSet);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    SetAnsiCodeSet(codeSet);
    QCOMPARE(EncodeAnsiFile(text), bytes);
    // Nothing is lost: the reader under the same code set gets the text back.
    QCOMPARE(DecodeText(bytes), text);

    const QString p = m_dir->filePath(u"ansi.txt"_s);
    // Writing to a file must produce exactly the bytes EncodeAnsiFile returns.
    QVERIFY(WriteAnsiTextFile(p, text));
    QCOMPARE(readBytes(p), bytes);
}

// Unlike EncodeAnsiFile, ToAnsiCodePage decides per character: characters GBK holds become GBK
// bytes, others become their UTF-8 bytes, and no BOM is added.
void TextFileTest::toAnsiCodePageMixed()
{
    SetAnsiCodeSet("GBK");
    QCOMPARE(ToAnsiCodePage(u"中한😀"_s),
             QByteArray("\xD6\xD0") + u"한"_s.toUtf8() + u"😀"_s.toUtf8());
    QCOMPARE(ToAnsiCodePage(u"中文"_s), QByteArray("\xD6\xD0\xCE\xC4"));
    SetAnsiCodeSet("UTF-8");
    QCOMPARE(ToAnsiCodePage(u"中"_s), u"中"_s.toUtf8());
}

// Every line, including the last, ends with CRLF and keeps its spaces. The UTF-8 code set writes
// no BOM, and after switching to GBK the same lines are written in GBK.
void TextFileTest::linesRoundTrip()
{
    const QString p = m_dir->filePath(u"history.dat"_s);
    const QStringList lines{u"中文"_s, u" spaced "_s, u"last"_s};
    QVERIFY(WriteAnsiLines(p, lines));
    QCOMPARE(readBytes(p), u"中文\r\n spaced \r\nlast\r\n"_s.toUtf8());
    bool ok = false;
    QCOMPARE(ReadTextLines(p, &ok), lines);
    QVERIFY(ok);

    SetAnsiCodeSet("GBK");
    QVERIFY(WriteAnsiLines(p, lines));
    QCOMPARE(readBytes(p), gb18030Bytes(u"中文\r\n spaced \r\nlast\r\n"_s));
    QCOMPARE(ReadTextLines(p), lines);
}

void TextFileTest::emptyLinesGiveEmptyFile()
{
    const QString p = m_dir->filePath(u"history.dat"_s);
    QVERIFY(writeBytes(p, "old\r\n"));
    // An empty list truncates an existing file to zero bytes instead of leaving it or deleting it.
    QVERIFY(WriteAnsiLines(p, QStringList()));
    QVERIFY(QFile::exists(p));
    QCOMPARE(readBytes(p), QByteArray());
}

void TextFileTest::readMissingFile()
{
    // ok starts true, so the check proves the reader sets it false for a missing file.
    bool ok = true;
    QCOMPARE(ReadTextFile(m_dir->filePath(u"none.txt"_s), &ok), QString());
    QVERIFY(!ok);
    QCOMPARE(ReadTextLines(m_dir->filePath(u"none.txt"_s), &ok), QStringList());
    QVERIFY(!ok);

    const QString empty = m_dir->filePath(u"empty.txt"_s);
    QVERIFY(writeBytes(empty, QByteArray()));
    // An existing empty file gives the same empty text as a missing one; only ok tells them apart.
    QCOMPARE(ReadTextFile(empty, &ok), QString());
    QVERIFY(ok);
}

void TextFileTest::writeUtf8Bom()
{
    // The UTF-8 BOM writer ignores the GBK code set.
    SetAnsiCodeSet("GBK");
    const QString p = m_dir->filePath(u"index.htm"_s);
    QVERIFY(WriteUtf8BomFile(p, u"<p>中</p>"_s));
    QCOMPARE(readBytes(p), utf8WithBom(u"<p>中</p>"_s));
    QCOMPARE(ReadTextFile(p), u"<p>中</p>"_s);
}

void TextFileTest::appendCreatesAndAppends()
{
    const QString p = m_dir->filePath(u"log.txt"_s);
    // The first call creates the file, and later calls add raw bytes at its end.
    QVERIFY(AppendToFile(p, "one\r\n"));
    QVERIFY(AppendToFile(p, "two\r\n"));
    QCOMPARE(readBytes(p), QByteArray("one\r\ntwo\r\n"));
    // A missing folder is not created; the append reports false.
    QVERIFY(!AppendToFile(m_dir->filePath(u"no/such/folder/log.txt"_s), "x"));
}

void TextFileTest::failedWriteKeepsOldFile()
{
    const QString p = m_dir->filePath(u"setup.ini"_s);
    QVERIFY(WriteAnsiTextFile(p, u"[setup]\r\nmail=old\r\n"_s));
    const QByteArray before = readBytes(p);

    const QByteArray big(256 * 1024, 'x');
    bool wrote = true;
    {
        // The limit lives only inside this block, so the 256 KiB write is capped at 16 KiB and
        // must fail, while the write after the block runs unlimited.
        FileSizeLimit limit(16 * 1024);
        QVERIFY(limit.ok());
        wrote = WriteFileAtomic(p, big);
    }
    QVERIFY(!wrote);
    QCOMPARE(readBytes(p), before);
    // The temporary file is gone too.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"setup.ini"_s});

    // Without the limit the same write succeeds.
    QVERIFY(WriteFileAtomic(p, big));
    QCOMPARE(readBytes(p), big);
}

void TextFileTest::writeIntoMissingFolderFails()
{
    const QString p = m_dir->filePath(u"missing/f.txt"_s);
    // The writer does not create missing folders, and it leaves no file behind.
    QVERIFY(!WriteAnsiTextFile(p, u"x"_s));
    QVERIFY(!QFile::exists(p));
}
