// Result pages rendered headless: templates and markers, dictionary grouping,
// example highlighting, page commands, escaping and the written page file.
#include "uHtmlModel.h"
#include "uRecordingBrowser.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The three-byte mark that WriteUtf8 puts before template text by default; the page file is
// checked to start with it exactly once, and head and footer templates are read past it with
// mid(3).
const QByteArray kBom("\xEF\xBB\xBF");

// The checkout root is read from the VORN_SOURCE_DIR environment variable, so CopyShippedModel
// finds the shipped templates only when the test is started with that variable set.
QString SourceDir()
{
    return QString::fromLocal8Bit(qgetenv("VORN_SOURCE_DIR"));
}

// Creates the parent folder first, because WriteTemplates writes into model subfolders of a fresh
// temporary directory that do not exist yet. The file is truncated, so rewriting a template
// replaces it entirely, and any non-negative byte count counts as success.
bool WriteUtf8(const QString &path, const QString &text, bool bom = true)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write((bom ? kBom : QByteArray()) + text.toUtf8()) >= 0;
}

// A file that cannot be opened reads as an empty array, so a comparison against a missing page
// file fails instead of throwing.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The relative folder THTMLModel is expected to read for each page kind, with a trailing slash so
// file names can be appended directly. Any kind other than translation or dictionary maps to the
// example folder.
QString ModelFolder(TEngineType kind)
{
    switch (kind) {
    case TEngineType::etTrans:
        return u"model/trans/"_s;
    case TEngineType::etDict:
        return u"model/dict/"_s;
    default:
        return u"model/example/"_s;
    }
}

// A program folder holding the shipped templates.
bool CopyShippedModel(const QString &appPath)
{
    // The whole data/model tree is mirrored under appPath/model, keeping relative paths, so a
    // model built on appPath sees the same layout as the shipped one.
    const QString from = SourceDir() + u"/data/model"_s;
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    int copied = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        const QString to = appPath + u"/model/"_s + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile out(to);
        // Stops at the first file that cannot be created or written, so a partly copied folder
        // reports failure.
        if (!out.open(QIODevice::WriteOnly) || out.write(ReadBytes(file)) < 0)
            return false;
        ++copied;
    }
    // Fails when fewer than 15 files were copied, so an empty or wrong source folder stops the
    // test here instead of surfacing later as a template error.
    return copied >= 15;
}

// The five template texts in the order WriteTemplates writes them; the brace lists in the tests
// fill them positionally as head, engine head, content, item, footer.
struct Templates
{
    QString head, enginehead, content, item, footer;
};

bool WriteTemplates(const QString &appPath, TEngineType kind, const Templates &t)
{
    const QString dir = appPath + u"/"_s + ModelFolder(kind);
    // The && chain stops at the first failed write, so the result is true only when all five files
    // exist.
    return WriteUtf8(dir + u"head.htm"_s, t.head) &&
           WriteUtf8(dir + u"enginehead.htm"_s, t.enginehead) &&
           WriteUtf8(dir + u"content.htm"_s, t.content) && WriteUtf8(dir + u"item.htm"_s, t.item) &&
           WriteUtf8(dir + u"footer.htm"_s, t.footer);
}

// Templates that show every marker, to see which ones each step fills.
Templates ProbeTemplates()
{
    // Each template wraps its markers in a distinct prefix and separates them with bars, so a
    // rendered line shows which template produced it and which markers were replaced (left as
    // text) or filled (possibly with an empty value).
    return {u"HEAD{>enginecode<}"_s,
            u"H[{>enginecode<}|{>enginename<}|{>apppath<}|{>engineshow<}|{>imgengineexp<}|"
            "{>nameengineexp<}|{>ENGINECODE<}]"_s,
            u"C[{>content<}|{>contentitem<}|{>contentitemno<}|{>contentitemid<}|"
            "{>contentitem_source<}|{>contentitem_target<}|{>engineshow<}]"_s,
            u"I[{>contentitemno<}|{>contentitemid<}|{>contentitem<}|{>contentitem_source<}|"
            "{>contentitem_target<}|{>content<}|{>engineshow<}{>nameengineexp<}]"_s,
            u"FOOT{>content<}"_s};
}

// Every engine is built active; tests vary only code, name and kind.
TEngineInfo Engine(const QString &code, const QString &name, TEngineType type)
{
    TEngineInfo e;
    e.EngineCode = code;
    e.EngineName = name;
    e.EngineType = type;
    e.Active = true;
    return e;
}

// Every sentence carries the same engine code, which is how the model ties items to the block of
// that engine.
TSentenceList Sentences(const QString &code, const QList<QPair<QString, QString>> &pairs)
{
    TSentenceList list;
    for (const auto &p : pairs) {
        TSentenceInfo s;
        s.EngineCode = code;
        s.Source = p.first;
        s.Target = p.second;
        list.append(s);
    }
    return list;
}

// Source is left empty; dictionary rendering in these tests uses only Nature, Target and Trade.
TWordInfo Word(const QString &code, const QString &nature, const QString &target,
               const QString &trade = QString())
{
    TWordInfo w;
    w.EngineCode = code;
    w.Nature = nature;
    w.Target = target;
    w.Trade = trade;
    return w;
}

// Source and Target both hold the keyword, so example highlighting can look for it on either side
// of a sentence.
TWordInfo KeyWord(const QString &key)
{
    TWordInfo k;
    k.Source = key;
    k.Target = key;
    return k;
}

// &amp; is replaced last so an escaped entity such as "&amp;lt;" turns into "&lt;" rather than
// being unescaped twice into "<".
QString HtmlUnescape(QString s)
{
    s.replace(u"&quot;"_s, u"\""_s);
    s.replace(u"&#39;"_s, u"'"_s);
    s.replace(u"&lt;"_s, u"<"_s);
    s.replace(u"&gt;"_s, u">"_s);
    s.replace(u"&amp;"_s, u"&"_s);
    return s;
}

// The page-command addresses of every link in a page, as a browser reports them.
QStringList CommandLinks(const QString &page)
{
    QStringList out;
    // Only links whose address starts with the page-command prefix are collected; ordinary links
    // in a page are ignored.
    static const QRegularExpression href(u"href=\"(vorn:#appcall[^\"]*)\""_s);
    for (auto it = href.globalMatch(page); it.hasNext();)
        out.append(QUrl(HtmlUnescape(it.next().captured(1))).toString(QUrl::FullyEncoded));
    return out;
}

} // namespace

// Required so TEngineType can be a data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TEngineType)

class TestRender : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot supplies rows for the slot of the same name, which runs once per row.
    void emptyPageIsHeadAndFooter_data();
    void emptyPageIsHeadAndFooter();
    void missingTemplateFailsCreation_data();
    void missingTemplateFailsCreation();
    void markersTranslation();
    void markersExample();
    void markersDictionaryAndBlankValues();
    void blocksFollowArrival();
    void dictionaryGroupingAndOrder_data();
    void dictionaryGroupingAndOrder();
    void richEntriesAmongSenses_data();
    void richEntriesAmongSenses();
    void exampleHighlighting_data();
    void exampleHighlighting();
    void hostileTextIsEscaped_data();
    void hostileTextIsEscaped();
    void expandStateKeptAcrossQueries();
    void expandLinksRoundTrip();
    void copyCommand_data();
    void copyCommand();
    void copyLinksOfShippedTemplates();
    void pageFileIsUtf8WithBom();
    void resultTakenInWhileLoading();
};

void TestRender::emptyPageIsHeadAndFooter_data()
{
    QTest::addColumn<TEngineType>("kind");
    QTest::newRow("translation") << TEngineType::etTrans;
    QTest::newRow("dictionary") << TEngineType::etDict;
    QTest::newRow("examples") << TEngineType::etExample;
}

void TestRender::emptyPageIsHeadAndFooter()
{
    QFETCH(TEngineType, kind);
    QTemporaryDir dir;
    QVERIFY(CopyShippedModel(dir.path()));
    TRecordingBrowser browser;
    // Constructing the model navigates an empty browser to a blank page and installs the
    // navigation hook; neither counts as a rendered page.
    THTMLModel model(&browser, kind, dir.path());
    // A browser without a document gets a blank one first.
    QCOMPARE(browser.Navigations(), QStringList{u"about:blank"_s});
    QVERIFY(browser.HasHook());

    model.Add(Sentences(u"x"_s, {{u"a"_s, u"b"_s}}), Engine(u"x"_s, u"X"_s, kind), KeyWord(u"a"_s));
    model.Add(TWordList{Word(u"x"_s, u"n."_s, u"b"_s)}, Engine(u"x"_s, u"X"_s, kind));
    // Clear drops both the sentence and the word results added above, so Show renders only head
    // and footer.
    model.Clear();
    model.Show();

    const QString folder = dir.path() + u"/"_s + ModelFolder(kind);
    const QString head = QString::fromUtf8(ReadBytes(folder + u"head.htm"_s).mid(3));
    const QString footer = QString::fromUtf8(ReadBytes(folder + u"footer.htm"_s).mid(3));
    QCOMPARE(browser.Pages().size(), 1);
    // Each template line is followed by CRLF: one head line plus one footer line gives
    // "head\r\nfooter\r\n", and the single page shows that the blank navigation is not recorded as
    // a page.
    QCOMPARE(browser.LastPageText(), head + u"\r\n"_s + footer + u"\r\n"_s);
    QVERIFY(head.contains(u"Content-Security-Policy"_s));
    QVERIFY(head.contains(u"default-src 'none'"_s));
    QVERIFY(!head.contains(u"<script"_s, Qt::CaseInsensitive));

    // A browser that already shows something is left on it.
    TRecordingBrowser shown;
    shown.Navigate(u"file:///home.htm"_s);
    // Creating a model on a browser that already has a document adds no navigation.
    THTMLModel second(&shown, kind, dir.path());
    QCOMPARE(shown.Navigations().size(), 1);
}

void TestRender::missingTemplateFailsCreation_data()
{
    QTest::addColumn<QString>("file");
    for (const char *name : {"head.htm", "enginehead.htm", "content.htm", "item.htm", "footer.htm"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestRender::missingTemplateFailsCreation()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(CopyShippedModel(dir.path()));
    const QString path = dir.path() + u"/model/dict/"_s + file;
    // One template at a time is deleted from the dictionary folder; each row expects creation to
    // throw and name the full missing path.
    QVERIFY(QFile::remove(path));
    TRecordingBrowser browser;
    try {
        THTMLModel model(&browser, TEngineType::etDict, dir.path());
        QFAIL("created without a template");
    } catch (const THtmlModelError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
    }
    // A failed creation leaves no hook on the browser, so page commands are not taken over by a
    // half-built model.
    QVERIFY(!browser.HasHook());
}

void TestRender::markersTranslation()
{
    QTemporaryDir dir;
    QVERIFY(WriteTemplates(dir.path(), TEngineType::etTrans, ProbeTemplates()));
    TRecordingBrowser browser;
    THTMLModel model(&browser, TEngineType::etTrans, dir.path());
    // Translation sentences have no source text; only Target feeds the item markers.
    model.Add(Sentences(u"bing"_s, {{QString(), u"T1"_s}, {QString(), u"T2"_s}}),
              Engine(u"bing"_s, u"必应"_s, TEngineType::etTrans), TWordInfo());
    model.Show();

    const QString path = model.ModelPath();
    // ModelPath joins the program folder and the kind folder, keeping the trailing slash, and is
    // also what fills the apppath marker.
    QCOMPARE(path, dir.path() + u"/model/trans/"_s);
    // Items carry no number and no display state, so that marker stays and
    // the state reads as empty; the content keeps the last item's text and position.
    const QString items =
        u"I[{>contentitemno<}|0|T1|{>contentitem_source<}|{>contentitem_target<}||折叠]\r\n"
        "I[{>contentitemno<}|1|T2|{>contentitem_source<}|{>contentitem_target<}||折叠]\r\n"_s;
    // The engine head fills code, name, program path, display state "1", the expanded class, the
    // collapse label and the upper-case code marker; the head keeps its marker, and the footer
    // keeps content.
    const QStringList expected{
        u"HEAD{>enginecode<}"_s, u"H[bing|必应|"_s + path + u"|1|expanded|折叠|bing]"_s,
        u"C["_s + items +
            u"|T2|{>contentitemno<}|1|{>contentitem_source<}|{>contentitem_target<}|1]"_s,
        u"FOOT{>content<}"_s};
    QCOMPARE(model.HtmlCode(), expected);
    QCOMPARE(browser.LastPageText(), THTMLModel::JoinLines(expected));
}

void TestRender::markersExample()
{
    QTemporaryDir dir;
    QVERIFY(WriteTemplates(dir.path(), TEngineType::etExample, ProbeTemplates()));
    TRecordingBrowser browser;
    THTMLModel model(&browser, TEngineType::etExample, dir.path());
    model.Add(Sentences(u"jk"_s, {{u"s1"_s, u"t1"_s}}),
              Engine(u"jk"_s, u"句酷"_s, TEngineType::etExample), TWordInfo());
    model.Add(Sentences(u"yd"_s, {{u"s2"_s, u"t2"_s}, {u"s3"_s, u"t3"_s}}),
              Engine(u"yd"_s, u"有道"_s, TEngineType::etExample), TWordInfo());
    model.Show();

    // Example items fill the number marker counting from 1 within each block, while the id marker
    // keeps counting across blocks: 0 for the first engine, then 1 and 2 for the second.
    const QString path = model.ModelPath();
    // Numbers restart in each block; the content keeps the last number only.
    const QStringList expected{
        u"HEAD{>enginecode<}"_s,
        u"H[jk|句酷|"_s + path + u"|1|expanded|折叠|jk]"_s,
        u"C[I[1|0||s1|t1||折叠]\r\n||1|{>contentitemid<}|{>contentitem_source<}|{>contentitem_target<}|1]"_s,
        u"H[yd|有道|"_s + path + u"|1|expanded|折叠|yd]"_s,
        u"C[I[1|1||s2|t2||折叠]\r\nI[2|2||s3|t3||折叠]\r\n||2|{>contentitemid<}|{>contentitem_"
        u"source<}|"
        "{>contentitem_target<}|1]"_s,
        u"FOOT{>content<}"_s};
    QCOMPARE(model.HtmlCode(), expected);
}

void TestRender::markersDictionaryAndBlankValues()
{
    QTemporaryDir dir;
    QVERIFY(WriteTemplates(dir.path(), TEngineType::etDict, ProbeTemplates()));
    TRecordingBrowser browser;
    // For dictionary pages the content marker takes each matching word's target plus CRLF, and the
    // item template is not used for it.
    THTMLModel model(&browser, TEngineType::etDict, dir.path());
    // A named engine, then a block without a name and one with a blank code.
    model.Add(TWordList{Word(u"qq"_s, QString(), u"苹果"_s)},
              Engine(u"qq"_s, u"QQ词典"_s, TEngineType::etDict));
    model.Add(TWordList{Word(u"anon"_s, QString(), u"梨"_s)},
              Engine(u"anon"_s, u"  "_s, TEngineType::etDict));
    model.Add(TWordList{Word(u"lost"_s, QString(), u"桃"_s)},
              Engine(u" "_s, u"Lost"_s, TEngineType::etDict));
    model.Show();

    // The name "  " is blank after trimming, so the anon block keeps the name marker, while its
    // code still fills both code markers.
    const QString path = model.ModelPath();
    const QString tail =
        u"||{>contentitemno<}|{>contentitemid<}|{>contentitem_source<}|{>contentitem_target<}|1]"_s;
    const QStringList expected{
        u"HEAD{>enginecode<}"_s, u"H[qq|QQ词典|"_s + path + u"|1|expanded|折叠|qq]"_s,
        u"C[苹果\r\n"_s + tail, u"H[anon|{>enginename<}|"_s + path + u"|1|expanded|折叠|anon]"_s,
        u"C[梨\r\n"_s + tail,
        // A blank code fills neither the code nor the content markers.
        u"H[{>enginecode<}|Lost|"_s + path + u"|1|expanded|折叠|{>ENGINECODE<}]"_s,
        u"C[{>content<}|{>contentitem<}|{>contentitemno<}|{>contentitemid<}|"
        "{>contentitem_source<}|{>contentitem_target<}|1]"_s,
        u"FOOT{>content<}"_s};
    QCOMPARE(model.HtmlCode(), expected);
}

void TestRender::blocksFollowArrival()
{
    QTemporaryDir dir;
    QVERIFY(WriteTemplates(dir.path(), TEngineType::etDict,
                           {u"<"_s, u"[{>enginename<}]"_s, u"{>content<}"_s, u""_s, u">"_s}));
    TRecordingBrowser browser;
    THTMLModel model(&browser, TEngineType::etDict, dir.path());
    // An empty word list returns false and draws no block, yet the engine is still known to the
    // model; it gets no display state, as the EngineState check below shows.
    QVERIFY(!model.Add(TWordList{}, Engine(u"none"_s, u"Empty"_s, TEngineType::etDict)));
    model.Add(TWordList{Word(u"b"_s, QString(), u"b1"_s)},
              Engine(u"b"_s, u"B"_s, TEngineType::etDict));
    model.Add(TWordList{Word(u"a"_s, QString(), u"a1"_s)},
              Engine(u"a"_s, u"A"_s, TEngineType::etDict));
    // A block of another kind is not this page's.
    model.Add(TWordList{Word(u"t"_s, QString(), u"t1"_s)},
              Engine(u"t"_s, u"T"_s, TEngineType::etTrans));
    // The same engine again: a second block, each listing all its items.
    model.Add(TWordList{Word(u"b"_s, QString(), u"b2"_s)},
              Engine(u"b"_s, u"B"_s, TEngineType::etDict));
    model.Show();
    // Blocks appear in arrival order, including a second block for b; words accumulate across
    // Adds, so both b blocks list b2 before b1, and the translation-kind engine gets no block.
    const QStringList expected{u"<"_s,      u"[B]"_s, u"b2&nbsp;,&nbsp;b1\r\n"_s, u"[A]"_s,
                               u"a1\r\n"_s, u"[B]"_s, u"b2&nbsp;,&nbsp;b1\r\n"_s, u">"_s};
    QCOMPARE(model.HtmlCode(), expected);
    QCOMPARE(model.EngineList().size(), 4);
    QCOMPARE(model.EngineState(u"none"_s), QString());
}

void TestRender::dictionaryGroupingAndOrder_data()
{
    QTest::addColumn<TWordList>("words");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QList<int>>("ids");

    // The part-of-speech heading template; groups are separated by a "<br><br>" line and senses
    // within a group by "&nbsp;,&nbsp;".
    const QString pos = u"<span class=\"pos\">[%1]</span><br>"_s;
    // IDs follow input position. Sorting descending gives V first, then N with later items first:
    // B(1), C(2), A(0), so the content is V:B then N:"C, A".
    QTest::newRow("later items first within a part of speech")
        << TWordList{Word(u"d"_s, u"N"_s, u"A"_s), Word(u"d"_s, u"V"_s, u"B"_s),
                     Word(u"d"_s, u"N"_s, u"C"_s)}
        << (pos.arg(u"V"_s) + u"\r\nB\r\n<br><br>\r\n"_s + pos.arg(u"N"_s) +
            u"\r\nC&nbsp;,&nbsp;A\r\n"_s)
        << QList<int>{1, 2, 0};
    // Sorting ignores letter case: "V." comes before "n." (descending).
    QTest::newRow("letter case ignored in the order")
        << TWordList{Word(u"d"_s, u"n."_s, u"x"_s), Word(u"d"_s, u"V."_s, u"y"_s)}
        << (pos.arg(u"V."_s) + u"\r\ny\r\n<br><br>\r\n"_s + pos.arg(u"n."_s) + u"\r\nx\r\n"_s)
        << QList<int>{1, 0};
    // Without a part of speech no heading is written; a word's trade follows its target in
    // brackets.
    QTest::newRow("no part of speech, trade in brackets")
        << TWordList{Word(u"d"_s, QString(), u"apple"_s, u"IT"_s),
                     Word(u"d"_s, QString(), u"pear"_s)}
        << u"pear&nbsp;,&nbsp;apple(IT)\r\n"_s << QList<int>{1, 0};
    // The word of engine "D" stays in WordList and is sorted there, but the content of engine "d"
    // leaves it out, so matching words to this block respects letter case.
    QTest::newRow("items of other engines left out")
        << TWordList{Word(u"d"_s, u"a"_s, u"mine"_s), Word(u"D"_s, u"a"_s, u"other"_s)}
        << (pos.arg(u"a"_s) + u"\r\nmine\r\n"_s) << QList<int>{1, 0};
}

void TestRender::dictionaryGroupingAndOrder()
{
    QFETCH(TWordList, words);
    QFETCH(QString, content);
    QFETCH(QList<int>, ids);
    QTemporaryDir dir;
    QVERIFY(WriteTemplates(dir.path(), TEngineType::etDict,
                           {u""_s, u""_s, u"{>content<}"_s, u""_s, u""_s}));
    TRecordingBrowser browser;
    THTMLModel model(&browser, TEngineType::etDict, dir.path());
    model.Add(words, Engine(u"d"_s, u"D"_s, TEngineType::etDict));
    model.Show();
    QCOMPARE(model.HtmlCode().size(), 4);
    QCOMPARE(model.HtmlCode().at(2), content);
    QList<int> order;
    for (const TWordInfo &w : model.WordList())
        order.append(w.ID);
    QCOMPARE(order, ids);
    // Checks the sort key stored on the last word of WordList: the first input word's Nature
    // followed by "000002".
    QCOMPARE(model.WordList().constLast().NatureForSort, words.at(0).Nature + u"000002"_s);
}

// A rich entry of an imported dictionary keeps its place among plain senses:
// inside its group in the grouped form; in the compact form it ends the line,
// and the senses after it start a new one.
void TestRender::richEntriesAmongSenses_data()
{
    // Rows give the expected content lines, joined with CRLF, for the grouped and the compact form
    // of the same words.
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QStringList>("lines");
    const QString r = u"<div class=\"entry\"><b>r</b></div>"_s;
    const QString s = u"<div class=\"entry\"><i>s</i></div>"_s;
    const QString pos = u"<span class=\"pos\">[%1]</span><br>"_s;
    QTest::newRow("grouped") << false
                             << QStringList{pos.arg(u"A"_s), u"a1"_s + r + u"&nbsp;,&nbsp;a2"_s,
                                            u"<br><br>"_s, pos.arg(u"B"_s),
                                            s + u"&nbsp;,&nbsp;b1"_s};
    // In the compact form each run of plain senses is one headword line with a sense counter of 1,
    // and each rich entry stands alone on its own line between such runs.
    const QString line = u"<p class=\"hw\"><span class=\"hwt\">%1</span> <span "
                         u"class=\"sn\">1</span>%2 </p>"_s;
    QTest::newRow("compact") << true
                             << QStringList{line.arg(u"A"_s, u"a1"_s), r, line.arg(u"A"_s, u"a2"_s),
                                            s, line.arg(u"B"_s, u"b1"_s)};
}

void TestRender::richEntriesAmongSenses()
{
    QFETCH(bool, compact);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    QVERIFY(WriteTemplates(dir.path(), TEngineType::etDict,
                           {u""_s, u""_s, u"{>content<}"_s, u""_s, u""_s}));
    TRecordingBrowser browser;
    THTMLModel model(&browser, TEngineType::etDict, dir.path());
    TWordList words{Word(u"d"_s, u"A"_s, u"a1"_s), Word(u"d"_s, u"A"_s, u"<b>r</b>"_s),
                    Word(u"d"_s, u"A"_s, u"a2"_s), Word(u"d"_s, u"B"_s, u"<i>s</i>"_s),
                    Word(u"d"_s, u"B"_s, u"b1"_s)};
    for (qsizetype i = 0; i < words.size(); ++i) {
        // A target starting with "<" is marked as markup, so it is wrapped in an entry div instead
        // of being escaped.
        words[i].Html = words[i].Target.startsWith(u'<');
        // Descending keys 9, 8, 7, … keep the words in input order after the model's descending
        // sort.
        words[i].NatureForSort = QString::number(9 - i); // the order given
    }
    // The last argument selects the compact form.
    model.Add(words, Engine(u"d"_s, u"D"_s, TEngineType::etDict), compact);
    model.Show();
    QCOMPARE(model.HtmlCode().size(), 4);
    QCOMPARE(model.HtmlCode().at(2), THTMLModel::JoinLines(lines));
}

void TestRender::exampleHighlighting_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");

    // The default highlight formats: red for matches in the source, blue for matches in the
    // target.
    const QString red = u"<font style=\"color:red\">%1</font>"_s;
    const QString blue = u"<font style=\"color:blue\">%1</font>"_s;
    // Matching ignores case and each match is replaced by the keyword's own spelling, so "Apple"
    // and "APPLE" both become red "apple".
    QTest::newRow("query spelling replaces every match")
        << u"apple"_s << u"Apple pie, APPLE juice"_s << u"苹果"_s
        << (red.arg(u"apple"_s) + u" pie, "_s + red.arg(u"apple"_s) + u" juice|苹果"_s);
    QTest::newRow("target highlighted in blue")
        << u"苹果"_s << u"an apple"_s << u"一个苹果，两个苹果"_s
        << (u"an apple|一个"_s + blue.arg(u"苹果"_s) + u"，两个"_s + blue.arg(u"苹果"_s));
    QTest::newRow("empty keyword highlights nothing")
        << QString() << u"a b"_s << u"c"_s << u"a b|c"_s;
    // The text is escaped before matching, and the "amp" inside the entity "&amp;" is left alone
    // while the standalone "amp" is highlighted.
    QTest::newRow("match never cuts into markup")
        << u"amp"_s << u"Tom & amp"_s << u"x"_s << (u"Tom &amp; "_s + red.arg(u"amp"_s) + u"|x"_s);
    // The keyword is escaped the same way, so "a<b" matches the escaped "A&lt;B" and is shown as
    // "a&lt;b".
    QTest::newRow("keyword with markup characters")
        << u"a<b"_s << u"x A<B y"_s << u"z"_s << (u"x "_s + red.arg(u"a&lt;b"_s) + u" y|z"_s);
}

void TestRender::exampleHighlighting()
{
    QFETCH(QString, key);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The item template places source and target around a bar, so each row's expected text is
    // "source|target" plus CRLF.
    QVERIFY(WriteTemplates(dir.path(), TEngineType::etExample,
                           {u""_s, u""_s, u"{>content<}"_s,
                            u"{>contentitem_source<}|{>contentitem_target<}"_s, u""_s}));
    TRecordingBrowser browser;
    THTMLModel model(&browser, TEngineType::etExample, dir.path());
    model.Add(Sentences(u"e"_s, {{source, target}}), Engine(u"e"_s, u"E"_s, TEngineType::etExample),
              KeyWord(key));
    model.Show();
    QCOMPARE(model.HtmlCode().at(2), expected + u"\r\n"_s);

    // Formats can be replaced; an empty result list still sets the keyword.
    model.SetKeyWordCSS({u"<b>%s</b>"_s, u"<i>%s</i>"_s});
    // An empty sentence list adds no items, yet switches the keyword to "pie"; the earlier
    // sentence is still held and is re-rendered with the new keyword and formats.
    model.Add(TSentenceList{}, Engine(u"e"_s, u"E"_s, TEngineType::etExample), KeyWord(u"pie"_s));
    model.Show();
    // None of the rows' targets contain "pie", so the target side is only escaped.
    QCOMPARE(model.HtmlCode().at(2),
             THTMLModel::HtmlEscape(source).replace(u"pie"_s, u"<b>pie</b>"_s) + u"|"_s +
                 THTMLModel::HtmlEscape(target) + u"\r\n"_s);
}

void TestRender::hostileTextIsEscaped_data()
{
    QTest::addColumn<TEngineType>("kind");
    QTest::newRow("translation") << TEngineType::etTrans;
    QTest::newRow("dictionary") << TEngineType::etDict;
    QTest::newRow("examples") << TEngineType::etExample;
}

void TestRender::hostileTextIsEscaped()
{
    QFETCH(TEngineType, kind);
    QTemporaryDir dir;
    QVERIFY(CopyShippedModel(dir.path()));
    TRecordingBrowser browser;
    THTMLModel model(&browser, kind, dir.path());
    // Hostile values go into every field the model renders: text, part of speech, trade, engine
    // code and engine name.
    const QString script = u"<script>alert(1)</script>"_s;
    const QString attr = u"\" onmouseover=\"alert(2)"_s;
    const QString marker = u"{>enginecode<}"_s;
    const TEngineInfo engine = Engine(u"ev\"il"_s, u"<img src=x onerror=alert(3)>"_s, kind);
    // Dictionary pages take words and other kinds take sentences; the keyword "alert" also
    // exercises highlighting over escaped text.
    if (kind == TEngineType::etDict)
        model.Add(TWordList{Word(engine.EngineCode, u"<b>n.</b>"_s, script + marker, attr)},
                  engine);
    else
        model.Add(
            Sentences(engine.EngineCode, {{script + u" & "_s + attr, script + marker + attr}}),
            engine, KeyWord(u"alert"_s));
    model.Show();

    const QString page = browser.LastPageText();
    QVERIFY(!page.contains(u"<script"_s));
    QVERIFY(!page.contains(u"<img"_s));
    // Markup in a part of speech is escaped like any other text, unlike a word marked as Html.
    QVERIFY(!page.contains(u"<b>n.</b>"_s));
    QVERIFY(!page.contains(u"\" onmouseover"_s));
    QVERIFY(page.contains(u"&lt;img src=x onerror=alert(3)&gt;"_s));
    QVERIFY(page.contains(u"&lt;/script&gt;"_s));
    QVERIFY(page.contains(u"&quot; onmouseover=&quot;"_s));
    // Item text never becomes a marker of the page.
    QVERIFY(page.contains(u"{&gt;enginecode&lt;}"_s));
    // The engine code is escaped inside the block's anchor name as well.
    QVERIFY(page.contains(u"engine-ev&quot;il"_s));
}

void TestRender::expandStateKeptAcrossQueries()
{
    QTemporaryDir dir;
    // The engine head shows the code, display state, state class and label, which are the values
    // an expand toggle changes.
    QVERIFY(WriteTemplates(dir.path(), TEngineType::etDict,
                           {u""_s,
                            u"{>enginecode<}:{>engineshow<}/{>imgengineexp<}/{>nameengineexp<}"_s,
                            u""_s, u""_s, u""_s}));
    TRecordingBrowser browser;
    THTMLModel model(&browser, TEngineType::etDict, dir.path());
    // Each query clears and renders an empty page before adding a result, like a fresh lookup; it
    // returns the engine-head line of the second rendering.
    const auto query = [&](const QString &code) {
        model.Clear();
        model.Show();
        model.Add(TWordList{Word(code, QString(), u"w"_s)},
                  Engine(code, code, TEngineType::etDict));
        model.Show();
        return model.HtmlCode().at(1);
    };
    QCOMPARE(query(u"youdao"_s), u"youdao:1/expanded/折叠"_s);

    const int pages = browser.Pages().size();
    // Click returns true when the model refuses the navigation as a page command; expand=none
    // collapses the block.
    QVERIFY(browser.Click(u"vorn:#appcall&active=EngineExpand&enginecode=youdao&expand=none"_s));
    QCOMPARE(model.EngineState(u"youdao"_s), u"none"_s);
    // The new rendering runs after the navigation has been refused, and
    // brings the toggled block into view.
    QCOMPARE(browser.Pages().size(), pages);
    // The re-rendering is queued, so it appears only once the event loop runs, which QTRY_COMPARE
    // lets happen while polling.
    QTRY_COMPARE(browser.Pages().size(), pages + 1);
    // The anchor asked for after rendering is the toggled block's "engine-" name, scrolling it
    // into view.
    QCOMPARE(browser.Anchors().constLast(), u"engine-youdao"_s);
    QCOMPARE(model.HtmlCode().at(1), u"youdao:none/collapsed/展开"_s);

    // The next query keeps the block collapsed; codes match without regard to case.
    QCOMPARE(query(u"YouDao"_s), u"YouDao:none/collapsed/展开"_s);
    QCOMPARE(query(u"qq"_s), u"qq:1/expanded/折叠"_s);

    // An address-encoded code (a dictionary's Chinese name) and a new code.
    QVERIFY(browser.Click(
        u"vorn:#appcall&active=engineexpand&enginecode=%E7%AE%80%E6%98%8E&expand=%20none%20"_s));
    // State can be set for a code that has not been shown yet and applies when it first appears.
    QCOMPARE(model.EngineState(u"简明"_s), u"none"_s);
    QCOMPARE(query(u"简明"_s), u"简明:none/collapsed/展开"_s);

    // expand=1 restores the expanded state stored for the code.
    QVERIFY(browser.Click(u"vorn:#appcall&active=engineexpand&enginecode=youdao&expand=1"_s));
    QCOMPARE(query(u"youdao"_s), u"youdao:1/expanded/折叠"_s);

    // Other addresses are not commands and navigate as usual.
    QVERIFY(!browser.Click(u"https://example.org/#app"_s));
    QCOMPARE(browser.Navigations().constLast(), u"https://example.org/#app"_s);
}

void TestRender::expandLinksRoundTrip()
{
    // The shipped links carry any engine code back intact.
    QTemporaryDir dir;
    QVERIFY(CopyShippedModel(dir.path()));
    TRecordingBrowser browser;
    THTMLModel model(&browser, TEngineType::etDict, dir.path());
    // Codes with a space, an ampersand, a literal "%20" and both quote kinds check that escaping
    // in the link and decoding in the hook are exact inverses.
    const QStringList codes{u"youdao"_s, u"简明 英汉"_s, u"A&B%20"_s, u"Q\"x'"_s};
    for (const QString &code : codes)
        model.Add(TWordList{Word(code, u"n."_s, u"w"_s)}, Engine(code, code, TEngineType::etDict));
    model.Show();

    const QStringList links = CommandLinks(browser.LastPageText());
    // The shipped dictionary templates give each block two command links, collapse first and
    // expand second, which the indices 2*i and 2*i+1 rely on.
    QCOMPARE(links.size(), 2 * codes.size());
    for (int i = 0; i < codes.size(); ++i) {
        QVERIFY(browser.Click(links.at(2 * i)));
        QCOMPARE(model.EngineState(codes.at(i)), u"none"_s);
    }
    // Re-rendering is queued per click, so the page is polled until every card shows the collapsed
    // class.
    QTRY_VERIFY(browser.LastPageText().count(u"class=\"card collapsed\""_s) == codes.size());
    for (int i = 0; i < codes.size(); ++i) {
        QVERIFY(browser.Click(links.at(2 * i + 1)));
        QCOMPARE(model.EngineState(codes.at(i)), u"1"_s);
    }
    QTRY_VERIFY(browser.LastPageText().count(u"class=\"card expanded\""_s) == codes.size());
}

void TestRender::copyCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("copied");
    // itemid is the sentence's position in the list and itemsubid picks its side: 1 for the
    // source, 2 or absent for the target.
    const QString base = u"vorn:#appcall&active=copy&notetype=sentence"_s;
    QTest::newRow("sub 1 is the source")
        << base + u"&itemid=1&itemsubid=1"_s << QStringList{u"s1"_s};
    QTest::newRow("sub 2 is the target")
        << base + u"&itemid=1&itemsubid=2"_s << QStringList{u"t1"_s};
    QTest::newRow("no sub is the target") << base + u"&itemid=0"_s << QStringList{u"t0"_s};
    // Parameter names and the command value ignore case, and the position is trimmed before
    // parsing, so " 0 " selects the first sentence.
    QTest::newRow("names and active ignore case")
        << u"vorn:#appcall&ACTIVE=Copy&NoteType=sentence&ItemID=%200%20&ItemSubID=1"_s
        << QStringList{u"s0"_s};
    // Rows below copy nothing: positions outside 0..1, text that is not a number, a missing
    // position, another note type or another command.
    QTest::newRow("position out of range") << base + u"&itemid=2&itemsubid=1"_s << QStringList{};
    QTest::newRow("negative position") << base + u"&itemid=-1"_s << QStringList{};
    QTest::newRow("position not a number") << base + u"&itemid=x1"_s << QStringList{};
    QTest::newRow("no position") << base + u"&itemsubid=1"_s << QStringList{};
    QTest::newRow("other note type")
        << u"vorn:#appcall&active=copy&notetype=word&itemid=0"_s << QStringList{};
    QTest::newRow("unknown command") << u"vorn:#appcall&active=speak&itemid=0"_s << QStringList{};
}

void TestRender::copyCommand()
{
    QFETCH(QString, command);
    QFETCH(QStringList, copied);
    QTemporaryDir dir;
    QVERIFY(CopyShippedModel(dir.path()));
    TRecordingBrowser browser;
    THTMLModel model(&browser, TEngineType::etExample, dir.path());
    QStringList clipboard;
    // The copy callback replaces the clipboard; the list records every text passed to it.
    model.SetCopyText([&clipboard](const QString &text) { clipboard.append(text); });
    model.Add(Sentences(u"e"_s, {{u"s0"_s, u"t0"_s}, {u"s1"_s, u"t1"_s}}),
              Engine(u"e"_s, u"E"_s, TEngineType::etExample), TWordInfo());
    model.Show();
    const int pages = browser.Pages().size();
    // Every command is refused as a navigation, whether it did anything or not.
    QVERIFY(browser.Click(command));
    QCOMPARE(clipboard, copied);
    // Running queued events proves a copy command, unlike an expand toggle, schedules no
    // re-rendering and causes no navigation beyond the initial blank page.
    QCoreApplication::processEvents();
    QCOMPARE(browser.Pages().size(), pages);
    QCOMPARE(browser.Navigations().size(), 1);
}

void TestRender::copyLinksOfShippedTemplates()
{
    QTemporaryDir dir;
    QVERIFY(CopyShippedModel(dir.path()));
    QStringList clipboard;
    const auto copy = [&clipboard](const QString &text) { clipboard.append(text); };

    TRecordingBrowser examples;
    THTMLModel exam(&examples, TEngineType::etExample, dir.path());
    exam.SetCopyText(copy);
    exam.Add(Sentences(u"e"_s, {{u"I eat an apple."_s, u"我吃一个苹果。"_s}}),
             Engine(u"e"_s, u"E"_s, TEngineType::etExample), KeyWord(u"apple"_s));
    exam.Add(Sentences(u"f"_s, {{u"Apples & pears"_s, u"苹果和梨"_s}}),
             Engine(u"f"_s, u"F"_s, TEngineType::etExample), KeyWord(u"apple"_s));
    exam.Show();
    // Copy links are clicked in page order; each sentence gives source then target.
    for (const QString &link : CommandLinks(examples.LastPageText())) {
        if (link.contains(u"active=copy"_s))
            QVERIFY(examples.Click(link));
    }
    // Copied text is the raw sentence, without highlight markup or entities, even for "Apples &
    // pears", which holds both the keyword and an ampersand.
    QCOMPARE(clipboard, (QStringList{u"I eat an apple."_s, u"我吃一个苹果。"_s, u"Apples & pears"_s,
                                     u"苹果和梨"_s}));

    clipboard.clear();
    TRecordingBrowser translations;
    THTMLModel trans(&translations, TEngineType::etTrans, dir.path());
    trans.SetCopyText(copy);
    trans.Add(Sentences(u"g"_s, {{QString(), u"你好，世界"_s}}),
              Engine(u"g"_s, u"G"_s, TEngineType::etTrans), TWordInfo());
    trans.Show();
    for (const QString &link : CommandLinks(translations.LastPageText())) {
        if (link.contains(u"active=copy"_s))
            QVERIFY(translations.Click(link));
    }
    // A translation has no source text, so only the target is copied.
    QCOMPARE(clipboard, QStringList{u"你好，世界"_s});
}

void TestRender::pageFileIsUtf8WithBom()
{
    QTemporaryDir dir;
    QVERIFY(CopyShippedModel(dir.path()));
    // Every model writes its page to index.htm directly in the program folder, whatever its kind.
    const QString file = dir.path() + u"/index.htm"_s;
    TRecordingBrowser dictBrowser;
    TRecordingBrowser transBrowser;
    THTMLModel dict(&dictBrowser, TEngineType::etDict, dir.path());
    THTMLModel trans(&transBrowser, TEngineType::etTrans, dir.path());

    dict.Add(TWordList{Word(u"d"_s, u"n."_s, u"苹果；苹果树"_s)},
             Engine(u"d"_s, u"简明英汉"_s, TEngineType::etDict));
    dict.Show();
    const QByteArray written = ReadBytes(file);
    QVERIFY(written.startsWith(kBom));
    // The file holds exactly the bytes handed to the browser for the last page.
    QCOMPARE(written, dictBrowser.Pages().constLast());
    QVERIFY(QString::fromUtf8(written.mid(3)).contains(u"苹果；苹果树"_s));
    // The head template carries its own mark, which is not repeated after the page's leading mark.
    QVERIFY(!written.mid(3).startsWith(kBom));

    // Every page writes the same file: it holds the page shown last.
    trans.Add(Sentences(u"t"_s, {{QString(), u"你好"_s}}),
              Engine(u"t"_s, u"T"_s, TEngineType::etTrans), TWordInfo());
    trans.Show();
    // The translation model overwrites the file written by the dictionary model.
    QCOMPARE(ReadBytes(file), transBrowser.Pages().constLast());

    // A folder that cannot take the file still gets its page shown.
    QVERIFY(QFile::remove(file));
    // A folder in place of the file makes writing fail; Show still hands the page to the browser,
    // now its second page.
    QVERIFY(QDir().mkdir(file));
    dict.Show();
    QCOMPARE(dictBrowser.Pages().size(), 2);
    QVERIFY(dictBrowser.LastPageText().contains(u"苹果；苹果树"_s));
}

void TestRender::resultTakenInWhileLoading()
{
    QTemporaryDir dir;
    QVERIFY(WriteTemplates(dir.path(), TEngineType::etDict,
                           {u"<"_s, u"{>enginecode<}"_s, u"{>content<}"_s, u""_s, u">"_s}));
    TRecordingBrowser browser;
    // With deferred loads, a navigation stays pending until the event loop runs, so a result can
    // arrive mid-load.
    browser.DeferLoads(true);
    THTMLModel model(&browser, TEngineType::etDict, dir.path());
    // The blank navigation made during creation is already complete when the constructor returns.
    QVERIFY(browser.IsLoaded());

    // A second result arrives while the first rendering is still loading.
    bool taken = false;
    // The load callback clears itself so it fires only once, then queues a second Add and Show to
    // run from the event loop during the first load.
    browser.SetOnLoad([&] {
        browser.SetOnLoad({});
        QMetaObject::invokeMethod(
            &browser,
            [&] {
                model.Add(TWordList{Word(u"b"_s, QString(), u"second"_s)},
                          Engine(u"b"_s, u"B"_s, TEngineType::etDict));
                model.Show();
                taken = true;
            },
            Qt::QueuedConnection);
    });
    model.Add(TWordList{Word(u"a"_s, QString(), u"first"_s)},
              Engine(u"a"_s, u"A"_s, TEngineType::etDict));
    // Show waits for the load and processes events while waiting, so the queued second result is
    // added and shown before this call returns.
    model.Show();

    // Show returns once the browser has loaded, and the page loaded last has both.
    QVERIFY(taken);
    QVERIFY(browser.IsLoaded());
    QCOMPARE(browser.Pages().size(), 2);
    // The content line "first\r\n" gets another CRLF when lines are joined, hence the doubled line
    // breaks after each word.
    QCOMPARE(browser.LastPageText(), u"<\r\na\r\nfirst\r\n\r\nb\r\nsecond\r\n\r\n>\r\n"_s);
}

// Runs the tests with a core application only; its event loop still serves the queued
// re-renderings and QTRY polling.
QTEST_GUILESS_MAIN(TestRender)
#include "test_render.moc"
