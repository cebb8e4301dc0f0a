// The main window's query-flow decisions, driven without a window.
#include "uQueryFlow.h"
#include <QTest>

using namespace Qt::StringLiterals;

class TestQueryFlow : public QObject
{
    Q_OBJECT
private slots:
    void parseQuery_data();
    void parseQuery();
    void blankQueryIsRefused();
    void lookupForPage_data();
    void lookupForPage();
    void historyMoves();
    void webSearchAddress_data();
    void webSearchAddress();
    void saveFileName_data();
    void saveFileName();
    void copyAndSaveTexts();
    void pageBody_data();
    void pageBody();
    void localHitsGroupInRuns();
    void workLanguageEntry_data();
    void workLanguageEntry();
};

// Rules shown by the rows: the text is trimmed first; a c or C prefix with an ASCII or full-width
// colon makes the source 2052 and the target the work language, while a t or T prefix does the
// reverse. Without a prefix, the first character decides: for "苹果 apple pie" it lies in the
// counted range, giving source 2052 and target work; for "a苹果" it does not, giving source work and
// target 2052.
void TestQueryFlow::parseQuery_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("work");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");

    QTest::newRow("english") << u"apple"_s << 1033 << u"apple"_s << 1033 << 2052;
    QTest::newRow("chinese") << u"苹果"_s << 1033 << u"苹果"_s << 2052 << 1033;
    QTest::newRow("trimmed") << u"\t 苹果 \r\n"_s << 1041 << u"苹果"_s << 2052 << 1041;
    // Trimming happens before the prefix is removed, so the space after the colon stays in the
    // key.
    QTest::newRow("capital C full-width colon keeps leading space")
        << u"C： apple"_s << 1033 << u" apple"_s << 2052 << 1033;
    QTest::newRow("t prefix") << u"t:苹果"_s << 1036 << u"苹果"_s << 1036 << 2052;
    QTest::newRow("T full-width") << u"T：apple"_s << 1033 << u"apple"_s << 1033 << 2052;
    // A prefix needs text after it; "c:" on its own is an ordinary key.
    QTest::newRow("c: alone has no prefix") << u"c:"_s << 1033 << u"c:"_s << 1033 << 2052;
    QTest::newRow("chinese then foreign words")
        << u"苹果 apple pie"_s << 1033 << u"苹果 apple pie"_s << 2052 << 1033;
    QTest::newRow("latin first then chinese") << u"a苹果"_s << 1033 << u"a苹果"_s << 1033 << 2052;
    // The counted range is U+4E01 to U+9FBE; both ends outside it, U+4E00 and U+9FBF, are taken as
    // non-Chinese.
    QTest::newRow("U+4E00 is not counted") << u"一"_s << 1033 << u"一"_s << 1033 << 2052;
    QTest::newRow("U+4E01 counts") << u"丁"_s << 1033 << u"丁"_s << 2052 << 1033;
    QTest::newRow("U+9FBE counts")
        << QString(QChar(0x9FBE)) << 1033 << QString(QChar(0x9FBE)) << 2052 << 1033;
    QTest::newRow("U+9FBF does not")
        << QString(QChar(0x9FBF)) << 1033 << QString(QChar(0x9FBF)) << 1033 << 2052;
    QTest::newRow("other prefix stays") << u"x:apple"_s << 1033 << u"x:apple"_s << 1033 << 2052;
}

void TestQueryFlow::parseQuery()
{
    QFETCH(QString, typed);
    QFETCH(int, work);
    vq::TQuery q;
    // Every row parses; only the fields it fills are compared.
    QVERIFY(vq::ParseQuery(typed, work, q));
    QTEST(q.FindKey, "key");
    QTEST(q.SourceLanguage, "source");
    QTEST(q.TargetLanguage, "target");
}

void TestQueryFlow::blankQueryIsRefused()
{
    vq::TQuery q;
    q.FindKey = u"before"_s;
    QVERIFY(!vq::ParseQuery(QString(), 1033, q));
    QVERIFY(!vq::ParseQuery(u" \t\r\n"_s, 1033, q));
    // A refused query leaves the earlier contents of q unchanged.
    QCOMPARE(q.FindKey, u"before"_s);
}

void TestQueryFlow::lookupForPage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("switchToTrans");
    // Page 3 is recorded but looks nothing up, and page 4 looks up a translation and asks to
    // switch to that page.
    QTest::newRow("translation") << 0 << int(vq::TLookupKind::Trans) << false;
    QTest::newRow("dictionary") << 1 << int(vq::TLookupKind::Dict) << false;
    QTest::newRow("examples") << 2 << int(vq::TLookupKind::Example) << false;
    QTest::newRow("forum: recorded, no lookup") << 3 << int(vq::TLookupKind::None) << false;
    QTest::newRow("toolbox goes to translation") << 4 << int(vq::TLookupKind::Trans) << true;
}

void TestQueryFlow::lookupForPage()
{
    QFETCH(int, page);
    const vq::TLookupChoice c = vq::LookupForPage(page);
    QTEST(int(c.Kind), "kind");
    QTEST(c.SwitchToTrans, "switchToTrans");
}

void TestQueryFlow::historyMoves()
{
    // First "previous" after start-up shows the newest entry; next stays disabled.
    vq::THistoryMove m = vq::MoveHistory(-1, +1, 3);
    QVERIFY(m.Moved);
    QCOMPARE(m.Index, 0);
    QVERIFY(!m.NextEnabled);
    QVERIFY(m.PrevEnabled);

    // With one entry, previous disables itself too.
    m = vq::MoveHistory(-1, +1, 1);
    QCOMPARE(m.Index, 0);
    QVERIFY(!m.PrevEnabled);
    QVERIFY(!m.NextEnabled);

    // Walking past the oldest entry clamps.
    int index = -1;
    // From -1 with 3 entries, the steps are 0, 1, 2, 2, 2; the index stops at count - 1.
    for (int i = 0; i < 5; ++i)
        index = vq::MoveHistory(index, +1, 3).Index;
    QCOMPARE(index, 2);
    m = vq::MoveHistory(index, +1, 3);
    QCOMPARE(m.Index, 2);
    QVERIFY(!m.PrevEnabled);
    QVERIFY(m.NextEnabled);

    // Back towards newer entries, clamping at 0.
    m = vq::MoveHistory(1, -1, 3);
    QCOMPARE(m.Index, 0);
    m = vq::MoveHistory(0, -1, 3);
    QCOMPARE(m.Index, 0);
    QVERIFY(!m.NextEnabled);

    // An index beyond a list that shrank is clamped into it.
    m = vq::MoveHistory(7, +1, 2);
    // With count 2, index 7 becomes 1, the last valid index.
    QCOMPARE(m.Index, 1);

    // No entries: nothing happens.
    m = vq::MoveHistory(4, +1, 0);
    // With count 0 the move is refused and the index given comes back unchanged.
    QVERIFY(!m.Moved);
    QCOMPARE(m.Index, 4);
}

void TestQueryFlow::webSearchAddress_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("encode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");

    // Encoding 2 puts the text in as UTF-8 percent escapes wherever the marker appears, in any
    // letter case; the space becomes %20.
    QTest::newRow("utf-8, marker in any case, every occurrence")
        << u"http://s.test/?q=[$KEY]&again=[$key]"_s << 2 << u"中 a"_s
        << u"http://s.test/?q=%E4%B8%AD%20a&again=%E4%B8%AD%20a"_s;
    QTest::newRow("utf-8 keeps safe ascii, escapes *#%<>[]")
        << u"x:[$key]"_s << 2 << u"a+b*#%<>[]~"_s << u"x:a+b%2A%23%25%3C%3E%5B%5D~"_s;
    // Encoding 1 turns the space into +, escapes + and / with lower-case hex, and keeps @*._-$!'()
    // as they are.
    QTest::newRow("form ascii") << u"http://s.test/s?wd=[$key]"_s << 1 << u"a b@*._-$!'()+/"_s
                                << u"http://s.test/s?wd=a+b@*._-$!'()%2b%2f"_s;
    // Encoding 3 writes each UTF-16 unit as %u and four hex digits, with a space before the first
    // one.
    QTest::newRow("unicode escape")
        << u"http://s.test/[$key]"_s << 3 << u"中"_s << u"http://s.test/ %u4E2D"_s;
    QTest::newRow("unicode escape two units") << u"[$key]"_s << 3 << u"a中"_s << u" %u0061%u4E2D"_s;
    // Encodings outside those shown give an empty address, so no page is opened.
    QTest::newRow("unknown encoding opens nothing")
        << u"http://s.test/[$key]"_s << 0 << u"a"_s << QString();
    QTest::newRow("encoding 4 opens nothing")
        << u"http://s.test/[$key]"_s << 4 << u"a"_s << QString();
    // Empty text just removes the marker.
    QTest::newRow("empty text") << u"http://s.test/?q=[$key]"_s << 2 << QString()
                                << u"http://s.test/?q="_s;
}

void TestQueryFlow::webSearchAddress()
{
    QFETCH(QString, pattern);
    QFETCH(int, encode);
    QFETCH(QString, text);
    QTEST(vq::WebSearchAddress(pattern, encode, text), "address");
}

void TestQueryFlow::saveFileName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");
    QTest::newRow("plain") << u"/tmp/a"_s << u"/tmp/a.htm"_s;
    // ".htm" is appended unless the name already ends in lower-case ".htm"; ".HTM" and ".html"
    // both gain another suffix.
    QTest::newRow("already htm") << u"/tmp/a.htm"_s << u"/tmp/a.htm"_s;
    QTest::newRow("upper-case HTM") << u"/tmp/a.HTM"_s << u"/tmp/a.HTM.htm"_s;
    QTest::newRow("html") << u"/tmp/a.html"_s << u"/tmp/a.html.htm"_s;
}

void TestQueryFlow::saveFileName()
{
    QFETCH(QString, chosen);
    QTEST(vq::SaveFileName(chosen), "saved");
}

void TestQueryFlow::copyAndSaveTexts()
{
    QCOMPARE(
        vq::CopyText(u"原文:apple"_s, u"苹果"_s, u"http://p.test"_s),
        u"原文:apple\r\n\r\n苹果\r\n----由Vornilex从互联网中收集整理，请核对使用！(http://p.test)----"_s);
    QCOMPARE(vq::SavedPageText(u"原文:apple"_s, u"<body>x</body>"_s),
             u"原文:apple<br><br>\r\n<body>x</body>"_s);
}

void TestQueryFlow::pageBody_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("body");

    QTest::newRow("page")
        << u"<html><head><title>t</title></head><body class=\"a\">x</body></html>"_s
        << u"<body class=\"a\">x</body>"_s;
    // The body runs from the opening body tag to the end of the last closing one, matched in any
    // letter case, with line breaks kept.
    QTest::newRow("letter case and lines")
        << u"<HTML><BODY>\n<p>一</p>\r\n<p>二</p>\n</Body></HTML>"_s
        << u"<BODY>\n<p>一</p>\r\n<p>二</p>\n</Body>"_s;
    QTest::newRow("up to the last end tag")
        << u"<body>a</body><body>b</body>"_s << u"<body>a</body><body>b</body>"_s;
    // With no body tag, or no closing tag, the whole text comes back unchanged.
    QTest::newRow("no body") << u"<p>bare</p>"_s << u"<p>bare</p>"_s;
    QTest::newRow("unclosed body") << u"<body>open"_s << u"<body>open"_s;
}

void TestQueryFlow::pageBody()
{
    QFETCH(QString, html);
    QFETCH(QString, body);
    QCOMPARE(vq::PageBody(html), body);
}

void TestQueryFlow::localHitsGroupInRuns()
{
    auto hit = [](const QString &dict, const QString &target, const QString &nature) {
        TWordInfo w;
        w.EngineCode = dict;
        w.Source = u"apple"_s;
        w.Target = target;
        w.Nature = nature;
        w.Trade = u"t"_s;
        return w;
    };
    const TWordList hits = {hit(u"A"_s, u"1"_s, u"n"_s), hit(u"A"_s, u"2"_s, u"v"_s),
                            hit(u"B"_s, u"3"_s, u"n"_s), hit(u"A"_s, u"4"_s, QString())};
    const QList<vq::TLocalBlock> blocks = vq::GroupLocalHits(hits);
    // Only neighbouring hits with the same EngineCode share a block, so A, B, A gives three
    // blocks, not two.
    QCOMPARE(blocks.size(), 3); // A, B, then A again: runs, not groups
    QCOMPARE(blocks[0].Engine.EngineCode, u"A"_s);
    QCOMPARE(blocks[0].Engine.EngineName, u"A"_s);
    // Each block's engine takes the code as its name as well and is typed etDict.
    QCOMPARE(blocks[0].Engine.EngineType, TEngineType::etDict);
    QCOMPARE(blocks[0].Items.size(), 2);
    QCOMPARE(blocks[0].Items[1].Target, u"2"_s);
    QCOMPARE(blocks[0].Items[1].Nature, u"v"_s);
    // Items keep Target and Nature only; Source and Trade are cleared.
    QVERIFY(blocks[0].Items[1].Source.isEmpty());
    QVERIFY(blocks[0].Items[1].Trade.isEmpty());
    QCOMPARE(blocks[1].Engine.EngineCode, u"B"_s);
    QCOMPARE(blocks[2].Items.size(), 1);
    QCOMPARE(blocks[2].Items[0].Target, u"4"_s);
    QVERIFY(vq::GroupLocalHits({}).isEmpty());
}

void TestQueryFlow::workLanguageEntry_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("lcid");
    QTest::newRow("russian") << 1049 << 1049;
    // 14337 is the last menu entry, so the lookup reaches the end of the list.
    QTest::newRow("arabic, last entry") << 14337 << 14337;
    // A value not in the menu, 0 included, falls back to the entry whose Lcid is 1033.
    QTest::newRow("3082 is not in the menu") << 3082 << 1033;
    QTest::newRow("zero") << 0 << 1033;
}

void TestQueryFlow::workLanguageEntry()
{
    QFETCH(int, stored);
    // WorkLanguageEntry returns an index into WorkLanguages, and the Lcid at that index is
    // compared.
    QTEST(vq::WorkLanguages().at(vq::WorkLanguageEntry(stored)).Lcid, "lcid");
}

QTEST_GUILESS_MAIN(TestQueryFlow)
#include "tst_queryflow.moc"
