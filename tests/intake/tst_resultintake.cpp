// Result intake: worker result texts in, page content out.
#include "fixture.h"
#include "tests.h"
#include "uResultIntake.h"

#include <QTest>

namespace {

// One program folder with an intake tied to its three pages. The current-query callback reads
// Query each time it is called, so changing Query after construction takes effect.
struct TIntakeRig
{
    fx::TProgramFolder Folder;
    TResultIntake Intake{*Folder.App};
    QString Query = u"apple"_s;

    TIntakeRig()
    {
        Intake.SetPages(Folder.Trans.get(), Folder.Dict.get(), Folder.Exam.get());
        Intake.SetCurrentQuery([this] { return Query; });
        // Every page starts as a new query leaves it: head and footer only.
        for (THTMLModel *page : {Folder.Trans.get(), Folder.Dict.get(), Folder.Exam.get()}) {
            page->Clear();
            page->Show();
        }
    }
};

} // namespace

void ResultIntakeTest::routing_data()
{
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("trans");
    QTest::addColumn<QString>("dict");
    QTest::addColumn<QString>("exam");

    // Head and footer with no block, which is what Summary gives for a page with nothing on it.
    const QString empty = u"HF"_s;
    // Items within a block appear newest first, joined by &nbsp;,&nbsp;. A part of speech is shown
    // in brackets followed by <br>, so 苹果 then 苹果树 show as 苹果树 before 苹果.
    QTest::newRow("dict: one block, later items first")
        << QStringList{uR"({successed:"true",datatype:"dict",libname:"youdao",list:[{src:"apple",tar:"苹果",cx:"n."},{src:"apple",tar:"苹果树",cx:"n."}]})"_s}
        << empty << u"H#有道词典#{[n.]<br>苹果树&nbsp;,&nbsp;苹果}F"_s << empty;
    // Each result adds its own heading and block, and both blocks show both items newest first.
    QTest::newRow("dict: two results from one engine give two blocks")
        << QStringList{uR"({successed:"true",datatype:"dict",libname:"youdao",list:[{tar:"甲",cx:""}]})"_s,
                       uR"({successed:"true",datatype:"dict",libname:"youdao",list:[{tar:"乙",cx:""}]})"_s}
        << empty << u"H#有道词典#{乙&nbsp;,&nbsp;甲}#有道词典#{乙&nbsp;,&nbsp;甲}F"_s << empty;
    QTest::newRow("dict: blocks in arrival order, not registry order")
        << QStringList{uR"({successed:"true",datatype:"dict",libname:"haici",list:[{tar:"海"}]})"_s,
                       uR"({successed:"true",datatype:"dict",libname:"youdao",list:[{tar:"有"}]})"_s}
        << empty << u"H#海词词典#{海}#有道词典#{有}F"_s << empty;
    // term maps to 共享词典 even though it is not in the registry.
    QTest::newRow("dict: libname term is the shared dictionary")
        << QStringList{uR"({successed:"true",datatype:"dict",libname:"term",list:[{src:"a",tar:"词",cx:"n",hy:"IT"}]})"_s}
        << empty << u"H#共享词典#{[n]<br>词}F"_s << empty;
    QTest::newRow("dict: engine code found ignoring case")
        << QStringList{uR"({successed:"true",datatype:"dict",libname:"YouDao",list:[{tar:"苹果"}]})"_s}
        << empty << u"H#有道词典#{苹果}F"_s << empty;
    // An unknown code leaves the heading placeholder unfilled, but its items are still shown.
    QTest::newRow("dict: unknown engine has no heading name")
        << QStringList{uR"({successed:"true",datatype:"dict",libname:"nosuch",list:[{tar:"x"}]})"_s}
        << empty << u"H#{>enginename<}#{x}F"_s << empty;
    QTest::newRow("dict: a note makes a block without items")
        << QStringList{uR"({successed:"true",datatype:"dict",libname:"youdao",list:[],note:"没有找到这个词条",setup:"0"})"_s}
        << empty << u"H#有道词典#{<p class=\"note\">没有找到这个词条</p>}F"_s << empty;
    // setup 1 adds a link to the online options page. The note's angle brackets are escaped and
    // the link's ampersands are written as &amp;.
    QTest::newRow("text: a missing key's note links to the options page")
        << QStringList{uR"({successed:"true",datatype:"text",libname:"bing",list:[],note:"未填写<密钥>",setup:"1"})"_s}
        << u"H#必应翻译#{<p class=\"note\">未填写&lt;密钥&gt; <a class=\"act\" href=\"vorn:#appcall&amp;active=options&amp;page=online\">打开在线服务设置</a></p>}F"_s
        << empty << empty;
    QTest::newRow("dict: an empty list gives no block")
        << QStringList{uR"({successed:"true",datatype:"dict",libname:"youdao",list:[]})"_s} << empty
        << empty << empty;
    // A number in the list and missing members read as empty, and markup in tar is escaped.
    QTest::newRow("dict: item members missing read as empty, markup escaped")
        << QStringList{uR"({successed:"true",datatype:"dict",libname:"youdao",list:[{cx:"v",tar:"t"},{tar:"<b>&"},5]})"_s}
        << empty << u"H#有道词典#{[v]<br>t<br><br>&lt;b&gt;&amp;}F"_s << empty;
    // A text result shows only its last item.
    QTest::newRow("text: the last item wins")
        << QStringList{uR"({successed:"true",datatype:"text",libname:"bing",list:[{src:"a",tar:"第一"},{src:"b",tar:"第二"}]})"_s}
        << u"H#必应翻译#{<第二>}F"_s << empty << empty;
    QTest::newRow("text: unknown engine")
        << QStringList{uR"({successed:"true",datatype:"text",libname:"nosuch",list:[{tar:"译文"}]})"_s}
        << u"H#{>enginename<}#{<译文>}F"_s << empty << empty;
    // The search for the query ignores case in the source sentence, and the highlighted word is
    // written as the query, so Apple shows as apple.
    QTest::newRow("exam: sentences numbered, the query highlighted")
        << QStringList{uR"({successed:"true",datatype:"exam",libname:"jukuu",list:[{src:"An Apple a day",tar:"一天一个苹果"},{src:"pie",tar:"派"}]})"_s}
        << empty << empty
        << u"H#句酷例句#{<1.An <font style=\"color:red\">apple</font> a day/一天一个苹果><2.pie/派>}F"_s;
    QTest::newRow("exam: unknown engine shows nothing")
        << QStringList{uR"({successed:"true",datatype:"exam",libname:"nosuch",list:[{src:"a",tar:"b"}]})"_s}
        << empty << empty << empty;
    QTest::newRow("exam: code in other letter case gives a heading without sentences")
        << QStringList{uR"({successed:"true",datatype:"exam",libname:"JUKUU",list:[{src:"a",tar:"b"}]})"_s}
        << empty << empty << u"H#句酷例句#{}F"_s;
    QTest::newRow("successed missing is ignored")
        << QStringList{uR"({datatype:"dict",libname:"youdao",list:[{tar:"x"}]})"_s} << empty
        << empty << empty;
    // A boolean false, an empty string and the number 0 all count as failure; the boolean true
    // used in a later row counts as success.
    QTest::newRow("successed false or empty is ignored")
        << QStringList{uR"({successed:false,datatype:"dict",libname:"youdao",list:[{tar:"x"}]})"_s,
                       uR"({successed:"",datatype:"dict",libname:"youdao",list:[{tar:"x"}]})"_s,
                       uR"({successed:0,datatype:"dict",libname:"youdao",list:[{tar:"x"}]})"_s}
        << empty << empty << empty;
    // Any non-empty string counts as success, including the text false.
    QTest::newRow("successed \"false\" counts as success")
        << QStringList{uR"({successed:"false",datatype:"dict",libname:"youdao",list:[{tar:"x"}]})"_s}
        << empty << u"H#有道词典#{x}F"_s << empty;
    // Keys may be quoted or bare, datatype is matched without regard to case, and text after the
    // closing brace is ignored.
    QTest::newRow("datatype in capitals, quoted names, text after the value")
        << QStringList{uR"({"successed":true,"datatype":"DICT","libname":"qq","list":[{"tar":"q"}]} trailing junk)"_s}
        << empty << u"H#QQ词典#{q}F"_s << empty;
    QTest::newRow("unknown datatype does nothing")
        << QStringList{uR"({successed:"true",datatype:"pic",libname:"youdao",list:[{tar:"x"}]})"_s}
        << empty << empty << empty;
    // An empty string, a cut-off object, a top-level array and a thousand open brackets leave
    // every page as it was.
    QTest::newRow("garbage leaves every page as it was")
        << QStringList{u"not json at all"_s, QString(), u"{successed:\"true\",datatype:"_s,
                       uR"([{successed:"true"}])"_s, QString(1000, u'[')}
        << empty << empty << empty;
    // The list is missing, a string, or an object instead of an array.
    QTest::newRow("a result without its list changes nothing")
        << QStringList{uR"({successed:"true",datatype:"dict",libname:"youdao"})"_s,
                       uR"({successed:"true",datatype:"dict",libname:"youdao",list:"x"})"_s,
                       uR"({successed:"true",datatype:"exam",libname:"jukuu",list:{}})"_s}
        << empty << empty << empty;
    QTest::newRow("each page takes its own kind")
        << QStringList{uR"({successed:"true",datatype:"text",libname:"bing",list:[{tar:"t"}]})"_s,
                       uR"({successed:"true",datatype:"dict",libname:"hujiang",list:[{tar:"d"}]})"_s,
                       uR"({successed:"true",datatype:"exam",libname:"iciba",list:[{src:"s",tar:"e"}]})"_s}
        << u"H#必应翻译#{<t>}F"_s << u"H#沪江词典#{d}F"_s << u"H#爱词霸例句#{<1.s/e>}F"_s;
}

void ResultIntakeTest::routing()
{
    QFETCH(QStringList, results);
    QFETCH(QString, trans);
    QFETCH(QString, dict);
    QFETCH(QString, exam);

    // A new rig for each row, so no row sees another row's blocks.
    TIntakeRig rig;
    for (const QString &text : results)
        rig.Intake.AnalyseResult(text);
    QCOMPARE(fx::Summary(rig.Folder.TransWB), trans);
    QCOMPARE(fx::Summary(rig.Folder.DictWB), dict);
    QCOMPARE(fx::Summary(rig.Folder.ExamWB), exam);
}

void ResultIntakeTest::exampleCappedAtEngineCount()
{
    TIntakeRig rig;
    // jukuu may show 10 sentences, iciba 3.
    for (const QString &engine : {u"jukuu"_s, u"iciba"_s}) {
        QString list;
        for (int i = 1; i <= 15; ++i)
            list += (i > 1 ? u","_s : QString()) + u"{src:\"s%1\",tar:\"t%1\"}"_s.arg(i);
        rig.Intake.AnalyseResult(u"{successed:\"true\",datatype:\"exam\",libname:\""_s + engine +
                                 u"\",list:["_s + list + u"]}"_s);
    }
    QString jukuu, iciba;
    for (int i = 1; i <= 10; ++i)
        jukuu += u"<%1.s%1/t%1>"_s.arg(i);
    for (int i = 1; i <= 3; ++i)
        iciba += u"<%1.s%1/t%1>"_s.arg(i);
    QCOMPARE(fx::Summary(rig.Folder.ExamWB),
             u"H#句酷例句#{"_s + jukuu + u"}#爱词霸例句#{"_s + iciba + u"}F"_s);
}

void ResultIntakeTest::exampleHighlightsQueryAtArrival()
{
    TIntakeRig rig;
    rig.Query = u"pear"_s; // a newer query is on screen when the old result arrives
    rig.Intake.AnalyseResult(
        uR"({successed:"true",datatype:"exam",libname:"jukuu",list:[{src:"apple pear",tar:"pear"}]})"_s);
    // The query is read when the result is processed, so pear is highlighted: red in the source
    // sentence and blue in the translation.
    QCOMPARE(fx::Summary(rig.Folder.ExamWB),
             u"H#句酷例句#{<1.apple <font style=\"color:red\">pear</font>/"
             u"<font style=\"color:blue\">pear</font>>}F"_s);
}

void ResultIntakeTest::resultJoinsCurrentPage()
{
    TIntakeRig rig;
    rig.Intake.AnalyseResult(
        uR"({successed:"true",datatype:"dict",libname:"youdao",list:[{tar:"旧"}]})"_s);
    // A new dictionary query clears the page; a late answer of the old one joins it.
    rig.Folder.Dict->Clear();
    rig.Folder.Dict->Show();
    rig.Intake.AnalyseResult(
        uR"({successed:"true",datatype:"dict",libname:"haici",list:[{tar:"迟"}]})"_s);
    // Only haici's block remains; youdao's went with the clear.
    QCOMPARE(fx::Summary(rig.Folder.DictWB), u"H#海词词典#{迟}F"_s);
}

void ResultIntakeTest::nestedIntakeDuringShow()
{
    TIntakeRig rig;
    // A second result arrives while the first one's page is being loaded.
    bool nested = false;
    // The load hook feeds a second result while the first page is loading. The nested flag stops
    // the nested show from starting yet another result.
    rig.Folder.DictWB.SetOnLoad([&] {
        if (nested)
            return;
        nested = true;
        rig.Intake.AnalyseResult(
            uR"({successed:"true",datatype:"dict",libname:"haici",list:[{tar:"二"}]})"_s);
    });
    rig.Intake.AnalyseResult(
        uR"({successed:"true",datatype:"dict",libname:"youdao",list:[{tar:"一"}]})"_s);
    QVERIFY(nested);
    // Both blocks end up on the page in arrival order, the first result before the nested one.
    QCOMPARE(fx::Summary(rig.Folder.DictWB), u"H#有道词典#{一}#海词词典#{二}F"_s);
}

void ResultIntakeTest::logLines()
{
    TIntakeRig rig;
    // libname is logged as given, YouDao, not in the registry's case.
    const QString text =
        uR"({successed:"true",datatype:"dict",libname:"YouDao",list:[{tar:"x"}]})"_s;
    rig.Intake.AnalyseResult(text);
    // An unknown datatype logs up to extraction done, then a colon with no name, because the
    // result has no libname.
    rig.Intake.AnalyseResult(u"{successed:\"true\",datatype:\"pic\"}"_s);
    // Without successed the intake stops right after reading.
    rig.Intake.AnalyseResult(u"{datatype:\"dict\"}"_s);
    // Each ready message logs its number.
    rig.Intake.WMResultReady(1);
    rig.Intake.WMResultReady(7);
    const QStringList expected{
        u"进入AnalyseResult，准备读取Json数据"_s + text,
        u"读取Json数据完成"_s,
        u"准备提取json数据"_s,
        u"提取json数据完成，准备放入FTransHtmlModel"_s,
        u"提取json数据完成"_s,
        u"YouDao:"_s,
        u"进入AnalyseResult，准备读取Json数据{successed:\"true\",datatype:\"pic\"}"_s,
        u"读取Json数据完成"_s,
        u"准备提取json数据"_s,
        u"提取json数据完成"_s,
        u":"_s,
        u"进入AnalyseResult，准备读取Json数据{datatype:\"dict\"}"_s,
        u"读取Json数据完成"_s,
        u"有查询结果返回。:1"_s,
        u"有查询结果返回。:7"_s,
    };
    QCOMPARE(rig.Folder.LogMessages(), expected);
}

void ResultIntakeTest::failuresAreLoggedOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not json") << u"<html>"_s;
    QTest::newRow("cut short") << u"{successed:\"true\",datatype:\"dict\",list:[{tar:\"x"_s;
    QTest::newRow("no list") << u"{successed:\"true\",datatype:\"text\",libname:\"bing\"}"_s;
}

void ResultIntakeTest::failuresAreLoggedOnly()
{
    QFETCH(QString, text);
    TIntakeRig rig;
    // Page counts are taken first, so a failed result that reloaded either page would show as a
    // change.
    const qsizetype pagesBefore =
        rig.Folder.DictWB.Pages().size() + rig.Folder.TransWB.Pages().size();
    rig.Intake.AnalyseResult(text);
    const QStringList log = rig.Folder.LogMessages();
    QVERIFY2(!log.isEmpty() && log.constLast().startsWith(u"Error:"_s),
             qPrintable(log.join(u'\n')));
    // Longer than the six characters of Error: alone.
    QVERIFY(log.constLast().size() > 6); // says what went wrong
    QCOMPARE(rig.Folder.DictWB.Pages().size() + rig.Folder.TransWB.Pages().size(), pagesBefore);
}

void ResultIntakeTest::resultBeforePagesExist()
{
    fx::TProgramFolder folder;
    TResultIntake intake(*folder.App); // no pages yet
    intake.AnalyseResult(uR"({successed:"true",datatype:"dict",libname:"youdao",list:[]})"_s);
    intake.WMResultReady(1);
    // The missing pages are reported in the log rather than used.
    QVERIFY(folder.LogMessages().contains(u"Error:the result page does not exist yet"_s));
}

void ResultIntakeTest::serverCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("msg");
    QTest::newRow("true")
        << uR"({successed:"true",datatype:"check",libname:"a",state:"True",msg:"连接成功!"})"_s
        << true << u"连接成功!"_s;
    QTest::newRow("state in small letters is a failure")
        << uR"({successed:"true",datatype:"check",libname:"a",state:"true",msg:"m"})"_s << false
        << u"m"_s;
    QTest::newRow("no list needed, no state")
        << uR"({successed:"true",datatype:"CHECK",msg:"x"})"_s << false << u"x"_s;
}

void ResultIntakeTest::serverCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, msg);
    TIntakeRig rig;
    rig.Intake.AnalyseResult(text); // dialog closed: dropped without harm
    int calls = 0;
    // Once a callback is set, the same text reaches it exactly once.
    rig.Intake.SetServerCheck([&](bool gotOk, const QString &gotMsg) {
        ++calls;
        QCOMPARE(gotOk, ok);
        QCOMPARE(gotMsg, msg);
    });
    rig.Intake.AnalyseResult(text);
    QCOMPARE(calls, 1);
    // A check result never touches the dictionary page.
    QCOMPARE(fx::Summary(rig.Folder.DictWB), u"HF"_s);
}

void ResultIntakeTest::resultReadyShowsPage()
{
    TIntakeRig rig;
    // The item is added to the model without showing it; only WMResultReady puts it on the page.
    rig.Folder.Dict->Add(TWordList{TWordInfo{0, {}, u"本地"_s, {}, {}, {}, u"简明"_s}},
                         TEngineInfo{u"简明"_s, u"简明"_s, true, TEngineType::etDict});
    const qsizetype before = rig.Folder.DictWB.Pages().size();
    // A ready message of 1 shows the page, adding exactly one page load.
    rig.Intake.WMResultReady(1);
    QCOMPARE(rig.Folder.DictWB.Pages().size(), before + 1);
    QCOMPARE(fx::Summary(rig.Folder.DictWB), u"H#简明#{本地}F"_s);
    // A ready message of 3 leaves the browser alone.
    rig.Intake.WMResultReady(3);
    QCOMPARE(rig.Folder.DictWB.Pages().size(), before + 1);
}
