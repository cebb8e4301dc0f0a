// Page fetch: the document operations the engines use, the text rendering
// rule, character sets, fetching from a loopback fake (time limit, redirects,
// caps, broken replies) and the limits that keep hostile markup cheap.
#include "FakeService.h"
#include "IEParserEx.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using vx::THtmlDocument;
using vx::THtmlElement;
using vx::test::TFakeReply;
using vx::test::TFakeService;

namespace {

// Encodes with GB18030, the name DecodeHtmlBody reports for pages labelled gbk or gb2312 in
// decodeBody_data, so the bytes built here are the ones the decoder is expected to read back.
QByteArray gbk(const QString &s)
{
    QStringEncoder enc("GB18030");
    return enc.encode(s);
}

// Builds the path from VORN_SOURCE_DIR. When that variable is unset, the path begins at
// "/tests/...", the file fails to open and the caller's QVERIFY fails.
QString fixture(const QString &name)
{
    return qEnvironmentVariable("VORN_SOURCE_DIR") + u"/tests/fixtures/glossan/"_s + name;
}

// Concatenates n copies of piece, and n of zero or less gives an empty array. Reserving first
// makes the array grow once for the 100000-copy rows below. repeat("<div>", 3) is 15 bytes.
QByteArray repeat(const QByteArray &piece, int n)
{
    QByteArray out;
    out.reserve(piece.size() * n);
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

} // namespace

// QtTest runs each private slot as a test. A slot named X_data supplies rows that X reads with
// QFETCH, once per row.
class TestFetch : public QObject
{
    Q_OBJECT

private slots:
    void domOperations();
    void nullElementsAnswerEmpty();
    void markupWithoutText();
    void outerText_data();
    void outerText();
    void decodeBody_data();
    void decodeBody();
    void fetchDecodesDeclaredCharset();
    void fetchFollowsRedirectAndSendsBrowserAgent();
    void fetchErrorPageStillParses();
    void fetchTimeOutLeavesEmptyDocument();
    void fetchUnreachableLeavesEmptyDocument();
    void fetchCutReplyParsesWhatArrived();
    void fetchBodyIsCapped();
    void hostileMarkupIsCut_data();
    void hostileMarkupIsCut();
};

// Parses a fixed string and checks the tree queries the engines rely on: lookup by id and tag,
// child and descendant lists, and the markup written back.
void TestFetch::domOperations()
{
    TIEParserEx ie;
    // The markup holds an unknown tag (def) and two elements sharing the id "dup", so both cases
    // are checked below.
    ie.Html = u"<div id=\"top\" class=\"c1 c2\"><span>s1</span><p id=\"p1\">t<b>bold</b></p>"
              "<span>s2</span></div><def>中文</def><span id=\"dup\">x</span>"
              "<span id=\"dup\">y</span>"_s;
    // An empty address makes Parse work on the Html member instead of fetching.
    QVERIFY(ie.Parse(QString()));
    const THtmlDocument &doc = ie.Doc();

    const THtmlElement top = doc.getElementById(u"top");
    QVERIFY(!top.isNull());
    QCOMPARE(top.className(), u"c1 c2"_s);
    QCOMPARE(top.tagName(), u"DIV"_s);
    // children() lists direct children only: span, p and span. The b inside p is not counted.
    QCOMPARE(top.children().length(), 3);
    QCOMPARE(top.children().item(1).id(), u"p1"_s);
    // An index past the end, or a negative one, answers a null element rather than failing.
    QVERIFY(top.children().item(3).isNull());
    QVERIFY(top.children().item(-1).isNull());
    // all() counts descendants at every depth but never the element itself.
    QCOMPARE(top.all().length(), 4); // span, p, b, span
    // Tag filters ignore case, so "SPAN" and "b" match elements that tagName reports in upper
    // case.
    QCOMPARE(top.all().tags(u"SPAN").length(), 2);
    QCOMPARE(top.all().tags(u"b").item(0).outerText(), u"bold"_s);
    QCOMPARE(doc.getElementsByTagName(u"span").length(), 4);
    QCOMPARE(doc.getElementById(u"dup").outerText(), u"x"_s); // first in document order
    QVERIFY(doc.getElementById(u"DUP").isNull());             // ids keep their case

    // Markup is written with upper-case tag names, unknown tags included.
    QCOMPARE(doc.getElementById(u"p1").outerHTML(), u"<P id=\"p1\">t<B>bold</B></P>"_s);
    QVERIFY(doc.body().outerHTML().contains(u"<DEF>中文</DEF>"_s));
    // Index 0 of the body's children is the div, so the unknown def element sits at index 1.
    QCOMPARE(doc.body().children().item(1).tagName(), u"DEF"_s);
    QCOMPARE(doc.body().tagName(), u"BODY"_s);
}

// Null elements and an empty document must answer empty values at every level, so calls can be
// chained without null checks.
void TestFetch::nullElementsAnswerEmpty()
{
    const THtmlDocument empty;
    QVERIFY(empty.body().isNull());
    QCOMPARE(empty.getElementsByTagName(u"div").length(), 0);

    TIEParserEx ie;
    ie.Html = u"<p>x</p>"_s;
    ie.Parse(QString());
    const THtmlElement none = ie.Doc().getElementById(u"missing");
    QVERIFY(none.isNull());
    QCOMPARE(none.outerText(), QString());
    QCOMPARE(none.outerHTML(), QString());
    QCOMPARE(none.className(), QString());
    QCOMPARE(none.tagName(), QString());
    QCOMPARE(none.children().length(), 0);
    QCOMPARE(none.all().length(), 0);
    // item(0) of an empty list is null, and its children are empty again, so the chain keeps
    // answering null.
    QVERIFY(none.children().item(0).children().item(2).isNull());
}

// Markup with only an image, a comment and a script still has a body but no text. This separates
// "no body" from "body with empty text".
void TestFetch::markupWithoutText()
{
    TIEParserEx ie;
    ie.Html = u"<div><img src=\"x.png\"><!-- note --><script>var a = 1;</script></div>"_s;
    QVERIFY(ie.Parse(QString()));
    QVERIFY(!ie.Doc().body().isNull());
    QCOMPARE(ie.Doc().body().outerText(), QString());
}

// Each row pairs markup with the text outerText must give. Line breaks are written as CRLF, runs
// of white space become one space, and blocks start new lines.
void TestFetch::outerText_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("text");
    QTest::newRow("white space collapses") << u"<p>a  \t\n b</p>"_s << u"a b"_s;
    QTest::newRow("paragraphs") << u"<p>one</p><p>two</p>"_s << u"one\r\ntwo"_s;
    QTest::newRow("list items") << u"<ul><li>a</li><li>b</li></ul>"_s << u"a\r\nb"_s;
    QTest::newRow("line break") << u"a<br>b"_s << u"a\r\nb"_s;
    QTest::newRow("two line breaks") << u"a<br><br>b"_s << u"a\r\n\r\nb"_s;
    // A br after a closed block adds a line of its own, leaving an empty line. In the next row,
    // the br ends the block's own line and adds nothing.
    QTest::newRow("break after a block: an empty line")
        << u"<div>a</div><br><div>b</div>"_s << u"a\r\n\r\nb"_s;
    QTest::newRow("break closing a block") << u"<div>a<br></div><div>b</div>"_s << u"a\r\nb"_s;
    // Cells in a row are separated by one space and rows by a line break, giving "a b" then "c".
    QTest::newRow("table rows and cells")
        << u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"_s << u"a b\r\nc"_s;
    // &nbsp; becomes U+00A0, not a plain space, so it is kept after the 中 from &#20013; instead of
    // being collapsed.
    QTest::newRow("character references")
        << u"&lt;x&gt; &amp; &#20013;&nbsp;y&quot;"_s << u"<x> & 中\u00A0y\""_s;
    QTest::newRow("comments scripts styles") << u"a<!-- hidden --><script>var x=1;</script>"
                                                "<style>p{}</style>b"_s
                                             << u"ab"_s;
    QTest::newRow("inline elements") << u"<span>a</span> <b>b</b>c"_s << u"a bc"_s;
    // White space at the edges of blocks is dropped, leaving no leading or trailing spaces.
    QTest::newRow("space at block edges")
        << u"  <div>  a  </div>  <div> b </div> "_s << u"a\r\nb"_s;
    QTest::newRow("nested blocks") << u"<div><div>a</div></div><div>b</div>"_s << u"a\r\nb"_s;
    // Inside pre, spaces stay as written and its own newline is written as CRLF.
    QTest::newRow("preformatted") << u"<pre>a  b\nc</pre>"_s << u"a  b\r\nc"_s;
    QTest::newRow("headings and text") << u"<h2>ice</h2>n. 冰"_s << u"ice\r\nn. 冰"_s;
}

// The markup is wrapped in body so that doc.body() holds exactly the row's markup.
void TestFetch::outerText()
{
    QFETCH(QString, markup);
    QFETCH(QString, text);
    const THtmlDocument doc = THtmlDocument::FromHtml(u"<body>"_s + markup + u"</body>"_s);
    QCOMPARE(doc.body().outerText(), text);
}

// The rows fix the order in which a charset is chosen: a byte-order mark, then the Content-Type
// header, then a meta tag, then valid UTF-8, else GB18030. The charset column is the name
// DecodeHtmlBody reports.
void TestFetch::decodeBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("charset");

    // 喆 is in GBK but not in GB2312: a GB2312 decoder would lose it.
    QTest::newRow("header gbk") << gbk(u"中文喆"_s) << QByteArray("text/html; charset=gbk")
                                << u"中文喆"_s << u"GB18030"_s;
    // A gb2312 label is still decoded as GB18030, so 喆, which lies outside GB2312, survives.
    QTest::newRow("meta gb2312") << QByteArray("<meta charset=\"gb2312\">") + gbk(u"喆"_s)
                                 << QByteArray("text/html") << u"喆"_s << u"GB18030"_s;
    QTest::newRow("meta http-equiv")
        << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">") +
               gbk(u"冰"_s)
        << QByteArray() << u"冰"_s << u"GB18030"_s;
    QTest::newRow("header wins over meta")
        << QByteArray("<meta charset=\"gbk\">") + u"冰"_s.toUtf8()
        << QByteArray("text/html; charset=UTF-8") << u"冰"_s << u"UTF-8"_s;
    // The mark EF BB BF overrides a header naming gbk, and decodeBody checks that it is stripped
    // from the text.
    QTest::newRow("byte-order mark wins")
        << QByteArray("\xEF\xBB\xBF") + u"冰"_s.toUtf8() << QByteArray("text/html; charset=gbk")
        << u"冰"_s << u"UTF-8"_s;
    // A UTF-16 little-endian byte-order mark followed by one code unit, with no header.
    QTest::newRow("utf-16 mark") << QByteArray("\xFF\xFE\xB0\x51", 4) << QByteArray() << u"冰"_s
                                 << u"UTF-16LE"_s;
    QTest::newRow("undeclared utf-8") << u"冰"_s.toUtf8() << QByteArray() << u"冰"_s << u"UTF-8"_s;
    // Bytes that are not valid UTF-8 and carry no declaration fall back to GB18030.
    QTest::newRow("undeclared, not utf-8")
        << gbk(u"冰块"_s) << QByteArray() << u"冰块"_s << u"GB18030"_s;
    // An unrecognised label is ignored, and detection goes on as if none were given, here finding
    // valid UTF-8.
    QTest::newRow("unknown label")
        << u"冰"_s.toUtf8() << QByteArray("text/html; charset=x-no-such-set") << u"冰"_s
        << u"UTF-8"_s;
}

void TestFetch::decodeBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    QFETCH(QString, charset);
    QString used;
    const QString text = vx::DecodeHtmlBody(body, contentType, &used);
    // Uses contains rather than equality because rows with a meta tag keep that markup in the
    // decoded text.
    QVERIFY2(text.contains(expected), qPrintable(text));
    QVERIFY(!text.startsWith(QChar(0xFEFF)));
    QCOMPARE(used, charset);
}

// Fetches two pages over the fake: one whose charset comes only from the header, and a recorded
// page declaring it in a meta tag.
void TestFetch::fetchDecodesDeclaredCharset()
{
    TFakeService fake;
    QVERIFY(fake.Listen());
    TFakeReply headerGbk;
    headerGbk.contentType = "text/html; charset=gbk";
    headerGbk.body = "<html><body><div id=\"w\">" + gbk(u"中文喆"_s) + "</div></body></html>";
    fake.AddRoute(u"/header"_s, headerGbk);
    TFakeReply metaGbk;
    QFile f(fixture(u"baidu_gbk.html"_s));
    QVERIFY(f.open(QIODevice::ReadOnly));
    metaGbk.body = f.readAll();
    fake.AddRoute(u"/meta"_s, metaGbk);

    TIEParserEx ie;
    QVERIFY(ie.Parse(fake.BaseUrl() + u"/header"_s));
    QCOMPARE(ie.Doc().getElementById(u"w").outerText(), u"中文喆"_s);
    QVERIFY(ie.Parse(fake.BaseUrl() + u"/meta"_s));
    // LastCharset reports the decoder used for the latest fetch.
    QCOMPARE(ie.LastCharset(), u"GB18030"_s);
    QVERIFY(ie.Doc().getElementById(u"enc").outerText().contains(u"冻结；喆"_s));
}

// /old answers 302 with a relative Location carrying its own query. Parse must follow it to /new
// and parse that page.
void TestFetch::fetchFollowsRedirectAndSendsBrowserAgent()
{
    TFakeService fake;
    QVERIFY(fake.Listen());
    TFakeReply moved;
    moved.status = 302;
    moved.location = "/new?x=1";
    fake.AddRoute(u"/old"_s, moved);
    TFakeReply page;
    page.body = "<p id=\"n\">new page</p>";
    fake.AddRoute(u"/new"_s, page);

    TIEParserEx ie;
    QVERIFY(ie.Parse(fake.BaseUrl() + u"/old?q=ice%20cream"_s));
    // LastStatus is the final reply's status after redirects, not the 302.
    QCOMPARE(ie.LastStatus(), 200);
    QCOMPARE(ie.Doc().getElementById(u"n").outerText(), u"new page"_s);
    const auto requests = fake.Requests();
    // Exactly two requests are made. The first keeps the query as given, with %20 unchanged. The
    // second uses the query from Location.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).target(), u"/old?q=ice%20cream"_s);
    QCOMPARE(requests.at(1).target(), u"/new?x=1"_s);
    // Header lookup uses the lower-case name. The fetch must send a browser-style agent string.
    QVERIFY(requests.at(0).header("user-agent").startsWith("Mozilla/5.0"));
}

// The "*" route answers every path. A 404 that carries a body is still parsed, and Parse returns
// true.
void TestFetch::fetchErrorPageStillParses()
{
    TFakeService fake;
    QVERIFY(fake.Listen());
    TFakeReply missing;
    missing.status = 404;
    missing.body = "<div id=\"e\">gone</div>";
    fake.AddRoute(u"*"_s, missing);
    TIEParserEx ie;
    QVERIFY(ie.Parse(fake.BaseUrl() + u"/anything"_s));
    QCOMPARE(ie.LastStatus(), 404);
    QCOMPARE(ie.Doc().getElementById(u"e").outerText(), u"gone"_s);
}

// TimeOut is in milliseconds. A 100 ms delay passes under 2000 ms. A reply that never comes fails
// after 300 ms and clears the document. The same fetcher then works again.
void TestFetch::fetchTimeOutLeavesEmptyDocument()
{
    TFakeService fake;
    QVERIFY(fake.Listen());
    TFakeReply good;
    good.body = "<p id=\"a\">a</p>";
    fake.AddRoute(u"/good"_s, good);
    TFakeReply slow = good;
    slow.delayMs = 100;
    fake.AddRoute(u"/slow"_s, slow);
    TFakeReply hang;
    hang.hang = true;
    fake.AddRoute(u"/hang"_s, hang);

    TIEParserEx ie;
    // The default limit is 5000 ms.
    QCOMPARE(ie.TimeOut, 5000);
    ie.TimeOut = 2000;
    QVERIFY(ie.Parse(fake.BaseUrl() + u"/slow"_s)); // within the limit
    QVERIFY(!ie.Doc().getElementById(u"a").isNull());

    ie.TimeOut = 300;
    // /hang never replies, so Parse returns false once 300 ms pass.
    QVERIFY(!ie.Parse(fake.BaseUrl() + u"/hang"_s));
    QVERIFY(ie.LastTimedOut());
    QVERIFY(ie.Doc().isEmpty()); // the earlier document is gone
    QVERIFY(ie.Doc().body().isNull());

    // The fetcher stays usable after a cut-off fetch.
    QVERIFY(ie.Parse(fake.BaseUrl() + u"/good"_s));
    QVERIFY(!ie.LastTimedOut());
    QCOMPARE(ie.Doc().getElementById(u"a").outerText(), u"a"_s);
}

// Unreachable, malformed and non-HTTP addresses all make Parse return false and leave an empty
// document.
void TestFetch::fetchUnreachableLeavesEmptyDocument()
{
    quint16 port = 0;
    {
        // The probe takes a free local port and is destroyed at the end of its block, leaving that
        // port with no listener for the fetch below.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    TIEParserEx ie;
    QVERIFY(!ie.Parse(u"http://127.0.0.1:"_s + QString::number(port) + u"/x"_s));
    QVERIFY(ie.Doc().isEmpty());
    QVERIFY(!ie.Parse(u"not a url"_s));
    QVERIFY(!ie.Parse(u"file:///etc/passwd"_s));
    QVERIFY(ie.Doc().isEmpty());
}

// cutAfter makes the fake drop the connection after head.size() bytes. Only the document built
// from those bytes is checked.
void TestFetch::fetchCutReplyParsesWhatArrived()
{
    TFakeService fake;
    QVERIFY(fake.Listen());
    const QByteArray head = "<html><body><div id=\"a\">first</div>";
    TFakeReply cut;
    cut.body = head + repeat("<div>more</div>", 1000) + "<div id=\"z\">last</div>";
    cut.cutAfter = int(head.size());
    fake.AddRoute(u"*"_s, cut);
    TIEParserEx ie;
    // The return value is not checked; only what was parsed from the partial body matters.
    ie.Parse(fake.BaseUrl() + u"/"_s);
    // LastBodyBytes counts the body bytes that arrived, which is at most the length of head.
    QVERIFY(ie.LastBodyBytes() <= head.size());
    QCOMPARE(ie.Doc().getElementById(u"a").outerText(), u"first"_s);
    QVERIFY(ie.Doc().getElementById(u"z").isNull());
}

// The body is MaxBodyBytes plus 1 MiB. Reading stops at the cap, the fetch still succeeds and the
// start of the page is parsed.
void TestFetch::fetchBodyIsCapped()
{
    TFakeService fake;
    QVERIFY(fake.Listen());
    TFakeReply big;
    big.body = "<p id=\"a\">a</p>" + QByteArray(TIEParserEx::MaxBodyBytes + 1024 * 1024, 'x');
    fake.AddRoute(u"*"_s, big);
    TIEParserEx ie;
    QVERIFY(ie.Parse(fake.BaseUrl() + u"/"_s));
    QCOMPARE(ie.LastBodyBytes(), TIEParserEx::MaxBodyBytes);
    QCOMPARE(ie.Doc().getElementById(u"a").outerText(), u"a"_s);
}

// cut says whether the parser must stop before the end of the input. The true rows build deep
// nesting or repeated work. The false rows are large or deep-but-balanced pages that must parse in
// full.
void TestFetch::hostileMarkupIsCut_data()
{
    QTest::addColumn<QByteArray>("markup");
    QTest::addColumn<bool>("cut");

    QTest::newRow("100000 nested div") << repeat("<div>", 100000) << true;
    QTest::newRow("100000 unclosed b") << repeat("<b>", 100000) << true;
    // Opens 500 distinct b elements inside a p, closes the div, then adds 200000 divs. The row
    // name says each div re-creates those formatting elements.
    QByteArray recreate = "<div><p>";
    for (int i = 0; i < 500; ++i)
        recreate += "<b x=" + QByteArray::number(i) + ">";
    recreate += "</div>" + repeat("<div>x</div>", 200000);
    QTest::newRow("formatting elements re-created per block") << recreate << true;
    // This row and the next three hide 3000 end tags where they are text (comment, script, escaped
    // script, attribute value), then open 3000 divs. The cut is still expected, as with plain
    // nesting.
    QTest::newRow("end tags in a comment do not close")
        << "<!--" + repeat("</div>", 3000) + "-->" + repeat("<div>", 3000) << true;
    QTest::newRow("end tags in a script do not close")
        << "<script>" + repeat("</div>", 3000) + "</script>" + repeat("<div>", 3000) << true;
    QTest::newRow("end tags in a double-escaped script do not close")
        << "<script><!--<script></script>" + repeat("</div>", 3000) + "--></script>" +
               repeat("<div>", 3000)
        << true;
    QTest::newRow("end tags in a quoted attribute do not close")
        << "<p title=\"" + repeat("</div>", 3000) + "\">" + repeat("<div>", 3000) << true;

    // Tags inside a script are text, so the 5000 '<div>' pieces add no elements, and the div after
    // the script is parsed.
    QTest::newRow("tags inside a script are text")
        << "<script>" + repeat("'<div>'", 5000) + "</script><div id=\"end\">e</div>" << false;
    QTest::newRow("large flat page")
        << repeat("<p>x</p><div>y</div><span>z</span>", 20000) << false;
    // Two runs of 500 levels, each closed again: depth of this size alone causes no cut.
    QTest::newRow("deep but closed") << repeat("<div>", 500) + repeat("</div>", 500) +
                                            repeat("<div>", 500) + repeat("</div>", 500)
                                     << false;
}

// Parses each row from UTF-8 bytes, then checks whether parsing was cut and that the kept tree
// stays bounded.
void TestFetch::hostileMarkupIsCut()
{
    QFETCH(QByteArray, markup);
    QFETCH(bool, cut);
    const THtmlDocument doc = THtmlDocument::FromUtf8(markup);
    QVERIFY(!doc.isEmpty());
    // parsedBytes below the input size means parsing stopped early.
    QCOMPARE(doc.parsedBytes() < markup.size(), cut);
    // Whatever was kept stays within the tree limits.
    QVERIFY(doc.all().length() <= 2 * THtmlDocument::MaxCloneWork);
    if (cut) {
        // The rendering walks stay bounded on what was kept.
        doc.body().outerText();
        doc.body().outerHTML();
    }
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFetch)
#include "test_fetch.moc"
