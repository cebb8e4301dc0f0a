/*
 * Checks vx string helpers: trimming, ASCII-only comparison, 1-based search, line splitting,
 * replacement, query and form percent-encoding, hex and %u escapes, and the password digest. Each
 * helper is driven by a data table whose rows pin edge cases such as empty input, surrogate pairs
 * and characters outside the code set. EncodeFormAnsi depends on the ANSI code set, so its rows
 * set one and cleanup resets it after every test.
 */
#include "tests.h"

#include "PasswordDigest.h"
#include "TextFile.h"
#include "TextRules.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vx;

void TextRulesTest::cleanup()
{
    // Resets any code set a row chose, so later tests do not inherit it.
    SetAnsiCodeSet(QByteArray());
}

// Only characters up to code 32 are trimmed, from both ends. Code 33 ("!") and the wide spaces
// U+00A0 and U+3000 stay.
void TextRulesTest::trim_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("blanks and breaks") << u"  a b \t\r\n"_s << u"a b"_s;
    QTest::newRow("control codes") << u"\x01x\x1f"_s << u"x"_s;
    QTest::newRow("code 32 and 33") << u" !x! "_s << u"!x!"_s;
    QTest::newRow("no-break space stays") << u"\u00a0x\u3000"_s << u"\u00a0x\u3000"_s;
    QTest::newRow("only blanks") << u" \t "_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TextRulesTest::trim()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(Trim(in), out);
}

// Case is folded for A-Z only. The rows show é/É and Д/д differ, and "[@" versus "{`" differ even
// though each pair is 0x20 apart like ASCII letters.
void TextRulesTest::sameText_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("ascii case") << u"HeLLo"_s << u"hello"_s << true;
    QTest::newRow("accented letters differ") << u"\u00e9"_s << u"\u00c9"_s << false;
    QTest::newRow("cyrillic differs") << u"\u0414"_s << u"\u0434"_s << false;
    QTest::newRow("bracket is not brace") << u"[@"_s << u"{`"_s << false;
    QTest::newRow("prefix") << u"ab"_s << u"abc"_s << false;
    QTest::newRow("chinese") << u"中文"_s << u"中文"_s << true;
    QTest::newRow("both empty") << QString() << QString() << true;
}

void TextRulesTest::sameText()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(SameText(a, b), same);
    // Both argument orders are checked, so the comparison must be symmetric.
    QCOMPARE(SameText(b, a), same);
}

// Pos returns a 1-based index of the first match, or 0 when there is none. For example, "an" in
// "banana" is found at 2. An empty needle also gives 0, and case counts.
void TextRulesTest::pos_data()
{
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("s");
    QTest::addColumn<int>("pos");
    QTest::newRow("first character") << u"a"_s << u"abc"_s << 1;
    QTest::newRow("first of several") << u"an"_s << u"banana"_s << 2;
    QTest::newRow("case counts") << u"B"_s << u"abc"_s << 0;
    QTest::newRow("longer than text") << u"abcd"_s << u"abc"_s << 0;
    QTest::newRow("empty sub") << QString() << u"abc"_s << 0;
    QTest::newRow("at the end") << u"好"_s << u"你好"_s << 2;
}

void TextRulesTest::pos()
{
    QFETCH(QString, sub);
    QFETCH(QString, s);
    QFETCH(int, pos);
    QCOMPARE(Pos(sub, s), pos);
}

// CR, LF and CRLF each end a line, while LF followed by CR counts as two breaks. A final break
// adds no empty line, so "\r\n" alone gives one empty line and empty input gives none.
void TextRulesTest::splitLines_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QStringList>("out");
    QTest::newRow("crlf") << u"a\r\nb"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("lf and cr") << u"a\nb\rc"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("final break adds nothing") << u"a\r\n"_s << QStringList{u"a"_s};
    QTest::newRow("empty line kept") << u"a\n\nb"_s << QStringList{u"a"_s, QString(), u"b"_s};
    QTest::newRow("cr then crlf") << u"a\r\r\nb"_s << QStringList{u"a"_s, QString(), u"b"_s};
    QTest::newRow("lf cr is two breaks") << u"a\n\rb"_s << QStringList{u"a"_s, QString(), u"b"_s};
    QTest::newRow("only a break") << u"\r\n"_s << QStringList{QString()};
    QTest::newRow("spaces kept") << u" x \n y "_s << QStringList{u" x "_s, u" y "_s};
    QTest::newRow("empty") << QString() << QStringList();
}

void TextRulesTest::splitLines()
{
    QFETCH(QString, in);
    QFETCH(QStringList, out);
    QCOMPARE(SplitLines(in), out);
}

// Matching runs left to right and resumes after each match. For "aaa" with "aa" to "b", the match
// at 0 is replaced, scanning resumes at 2, and the lone "a" is kept, giving "ba". An empty pattern
// leaves the text unchanged.
void TextRulesTest::replaceAll_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("out");
    QTest::newRow("left to right, no overlap") << u"aaa"_s << u"aa"_s << u"b"_s << u"ba"_s;
    QTest::newRow("every occurrence") << u"abXabXab"_s << u"ab"_s << u"c"_s << u"cXcXc"_s;
    QTest::newRow("replacement not rescanned") << u"aa"_s << u"a"_s << u"aa"_s << u"aaaa"_s;
    QTest::newRow("case counts") << u"aXa"_s << u"x"_s << u"y"_s << u"aXa"_s;
    QTest::newRow("removal") << u"a<br>b<br>"_s << u"<br>"_s << QString() << u"ab"_s;
    QTest::newRow("empty pattern") << u"abc"_s << QString() << u"x"_s << u"abc"_s;
}

void TextRulesTest::replaceAll()
{
    QFETCH(QString, s);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, out);
    QCOMPARE(ReplaceAll(s, from, to), out);
}

// Text is encoded as UTF-8 with upper-case %XX. Codes 33 to 128 pass through except the seven
// specials. Space and control codes are escaped, and a surrogate pair becomes the four bytes of
// one code point.
void TextRulesTest::encodeQuery_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("chinese") << u"你好"_s << u"%E4%BD%A0%E5%A5%BD"_s;
    QTest::newRow("space") << u"ice cream"_s << u"ice%20cream"_s;
    QTest::newRow("punctuation passes") << u"R&D=1+2?a/b~!'"_s << u"R&D=1+2?a/b~!'"_s;
    QTest::newRow("the seven specials") << u"*#%<>[]"_s << u"%2A%23%25%3C%3E%5B%5D"_s;
    QTest::newRow("controls") << u"a\tb\r\n"_s << u"a%09b%0D%0A"_s;
    // 33..128 pass as characters, so code 127 and 128 are copied too.
    QTest::newRow("codes 127 and 128 pass") << u"\x7f\u0080"_s << u"\x7f\u0080"_s;
    // Code 129 is the first escaped non-ASCII code, and it is escaped as its two UTF-8 bytes.
    QTest::newRow("code 129") << u"\u0081"_s << u"%C2%81"_s;
    QTest::newRow("outside the BMP") << u"\U0001F600"_s << u"%F0%9F%98%80"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TextRulesTest::encodeQuery()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(EncodeQuery(in), out);
}

// Each UTF-16 unit becomes four upper-case hex digits, for example "abc" becomes "0061" "0062"
// "0063". Decoding the hex must give the text back.
void TextRulesTest::hexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    QTest::newRow("ascii") << u"abc"_s << u"006100620063"_s;
    QTest::newRow("chinese upper-case digits") << u"中文"_s << u"4E2D6587"_s;
    QTest::newRow("surrogate pair is two units") << u"\U0001F600"_s << u"D83DDE00"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TextRulesTest::hexText()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    QCOMPARE(EncodeHexText(text), hex);
    QCOMPARE(DecodeHexText(hex), text);
}

// The decoder reads four-character groups, trims each and parses it as hex in either case. An
// unparsable or blank group becomes U+0000, and a short last group such as "41" is still read
// ("A"). In " 61 0062", the group " 61 " trims to "61".
void TextRulesTest::decodeHexMalformed_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");
    QTest::newRow("bad group reads 0") << u"0061zz620063"_s << u"a\u0000c"_s;
    QTest::newRow("group trimmed") << u" 61 0062"_s << u"ab"_s;
    QTest::newRow("lower-case digits") << u"4e2d"_s << u"中"_s;
    QTest::newRow("short last group") << u"006141"_s << u"aA"_s;
    QTest::newRow("blank group reads 0") << u"0061    "_s << u"a\u0000"_s;
}

void TextRulesTest::decodeHexMalformed()
{
    QFETCH(QString, hex);
    QFETCH(QString, text);
    QCOMPARE(DecodeHexText(hex), text);
}

// Letters, digits and @*._-$!'() pass through and space becomes "+". Every other byte of the
// code-set encoding becomes lower-case %xx, so "~", which EncodeQuery passes, is escaped here.
void TextRulesTest::encodeFormAnsi_data()
{
    QTest::addColumn<QByteArray>("codeSet");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("kept characters")
        << QByteArray("UTF-8") << u"Az09@*._-$!'()"_s << u"Az09@*._-$!'()"_s;
    QTest::newRow("space and others")
        << QByteArray("UTF-8") << u"a b+c&d~/"_s << u"a+b%2bc%26d%7e%2f"_s;
    QTest::newRow("utf-8 code set") << QByteArray("UTF-8") << u"你好"_s << u"%e4%bd%a0%e5%a5%bd"_s;
    QTest::newRow("gbk code set") << QByteArray("GBK") << u"你好"_s << u"%c4%e3%ba%c3"_s;
    // A character GBK lacks goes as its UTF-8 bytes, the rest stays GBK.
    QTest::newRow("gbk with korean") << QByteArray("GBK") << u"中한"_s << u"%d6%d0%ed%95%9c"_s;
}

void TextRulesTest::encodeFormAnsi()
{
    QFETCH(QByteArray, codeSet);
    QFETCH(QString, in);
    QFETCH(QString, out);
    SetAnsiCodeSet(codeSet);
    QCOMPARE(EncodeFormAnsi(in), out);
}

// The result always starts with one space, followed by "%u" and four upper-case hex digits per
// UTF-16 unit, so empty input gives just the space.
void TextRulesTest::encodeUnicodeEscape_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("one character") << u"\u4e2d"_s << u" %u4E2D"_s;
    QTest::newRow("ascii") << u"a "_s << u" %u0061%u0020"_s;
    QTest::newRow("surrogate pair") << u"\U0001F600"_s << u" %uD83D%uDE00"_s;
    QTest::newRow("empty is one space") << QString() << u" "_s;
}

void TextRulesTest::encodeUnicodeEscape()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(EncodeUnicodeEscape(in), out);
}

// Passwords made by repeating a pattern to the given length.
static QString Repeated(const QString &pattern, int length)
{
    QString s;
    // Whole copies are appended until the length is reached and the excess is cut. For example,
    // the 36-character pattern at length 63 is built to 72 characters and cut to 63.
    while (s.size() < length)
        s += pattern;
    return s.left(length);
}

void TextRulesTest::passwordDigest_data()
{
    // Expected digests computed independently from the byte-selection rule;
    // the lengths sit on both sides of each block boundary.
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("digest");
    // Digests are compared as 32 lower-case hex characters, and the lengths 63/64 and 127/128
    // straddle 64-character steps.
    QTest::newRow("3: bytes a, 0, b") << u"abc"_s << u"70350f6027bce3713f6b76473084309b"_s;
    QTest::newRow("63 ascii") << Repeated(u"0123456789abcdefghijklmnopqrstuvwxyz"_s, 63)
                              << u"788ff645e850d02bfdde9424d0d6fb80"_s;
    QTest::newRow("64 chinese") << Repeated(u"共享词典密码"_s, 64)
                                << u"82644d293c967b115776b8c87881ab3f"_s;
    QTest::newRow("127 mixed") << Repeated(u"pass词典"_s, 127)
                               << u"c08bdaf27c2a260d9ce61b179ea791a0"_s;
    QTest::newRow("128 ascii") << Repeated(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"_s, 128)
                               << u"78b7d6544b8d6455693bf4939545f5f9"_s;
    QTest::newRow("200 mixed") << Repeated(u"密码xyz9"_s, 200)
                               << u"4e4b4bc1e6f5f4fe7bd2290eedf8471e"_s;
    QTest::newRow("empty") << QString() << u"d41d8cd98f00b204e9800998ecf8427e"_s;
}

void TextRulesTest::passwordDigest()
{
    QFETCH(QString, password);
    QFETCH(QString, digest);
    QCOMPARE(PasswordDigest(password), digest);
    // Every digest PasswordDigest produces, including the one for an empty password, must also
    // pass IsPasswordDigest.
    QVERIFY(IsPasswordDigest(digest));
}
