// How a local answer reaches the dictionary page: blocks in the lookup's order
// (best sense first), the line above them ("went → go", nothing found with the
// closest headwords as links that look them up), the reading aid of a cut
// sentence; rendered with the shipped templates.
#include "uHtmlModel.h"
#include "uLocalAnswer.h"
#include "uRecordingBrowser.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using TKind = TLookupAnswer::TKind;
Q_DECLARE_METATYPE(TLookupAnswer::TKind)
Q_DECLARE_METATYPE(TLookupAnswer)

namespace {

bool CopyShippedModel(const QString &appPath)
{
    const QString from = qEnvironmentVariable("VORN_SOURCE_DIR") + u"/data/model"_s;
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    int copied = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        const QString to = appPath + u"/model/"_s + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(file, to))
            return false;
        ++copied;
    }
    return copied > 0;
}

TWordInfo Hit(const QString &dict, const QString &source, const QString &target,
              const QString &nature)
{
    TWordInfo w;
    w.EngineCode = dict;
    w.Source = source;
    w.Target = target;
    w.Nature = nature;
    return w;
}

// The page as the user reads it: tags dropped, entities of the texts kept.
QString PageText(const THTMLModel &model)
{
    QString body = model.HtmlCode().mid(1, model.HtmlCode().size() - 2).join(u'\n');
    static const QRegularExpression tags(u"<[^>]*>"_s);
    return body.remove(tags);
}

} // namespace

class TestLocalAnswer : public QObject
{
    Q_OBJECT
    QTemporaryDir FDir;

private slots:
    void initTestCase() { QVERIFY(CopyShippedModel(FDir.path())); }

    // The page's own sort would put kuài lè before gāo xìng before hāi.
    void bestSenseFirstOnThePage()
    {
        TLookupAnswer a;
        a.Kind = TKind::Exact;
        a.Query = a.Form = u"happy"_s;
        a.Entries = {Hit(u"D"_s, u"happy"_s, u"高兴"_s, u"gāo xìng"_s),
                     Hit(u"D"_s, u"happy"_s, u"快乐"_s, u"kuài lè"_s),
                     Hit(u"D"_s, u"happy"_s, u"咍"_s, u"hāi"_s),
                     Hit(u"E"_s, u"happy"_s, u"幸福"_s, u"adj."_s)};
        TRecordingBrowser browser;
        THTMLModel model(&browser, TEngineType::etDict, FDir.path());
        const QList<vlk::TAnswerBlock> blocks = vlk::AnswerBlocks(a);
        QCOMPARE(blocks.size(), 2);
        for (const vlk::TAnswerBlock &b : blocks)
            model.Add(b.Items, b.Engine);
        model.SetNotice(vlk::AnswerNotice(a));
        model.Show();
        QVERIFY(model.Notice().isEmpty()); // found as typed: nothing to say
        const QString text = PageText(model);
        const qsizetype g = text.indexOf(u"高兴"_s), k = text.indexOf(u"快乐"_s),
                        h = text.indexOf(u"咍"_s), x = text.indexOf(u"幸福"_s);
        QVERIFY(g >= 0 && g < k && k < h && h < x);
    }

    void notices_data()
    {
        QTest::addColumn<TKind>("kind");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("shown");
        QTest::newRow("base form") << TKind::BaseForm << u"went"_s << u"go"_s << u"went → go"_s;
        QTest::newRow("pinyin") << TKind::Pinyin << u"pingguo"_s << u"苹果"_s
                                << u"pingguo → 苹果"_s;
        QTest::newRow("traditional")
            << TKind::Traditional << u"蘋果"_s << u"苹果"_s << u"蘋果 → 苹果"_s;
        QTest::newRow("escaped") << TKind::BaseForm << u"<b>s"_s << u"<b>"_s
                                 << u"&lt;b&gt;s → &lt;b&gt;"_s;
    }
    void notices()
    {
        QFETCH(TKind, kind);
        QFETCH(QString, query);
        QFETCH(QString, form);
        QFETCH(QString, shown);
        TLookupAnswer a;
        a.Kind = kind;
        a.Query = query;
        a.Form = form;
        static const QRegularExpression tags(u"<[^>]*>"_s);
        QCOMPARE(vlk::AnswerNotice(a).remove(tags), shown);
    }

    // Pinyin answers name the headword in each heading: the page shows no Source.
    void pinyinHeadings()
    {
        TLookupAnswer a;
        a.Kind = TKind::Pinyin;
        a.Entries = {Hit(u"D"_s, u"苹果"_s, u"apple"_s, u"píng guǒ"_s)};
        QCOMPARE(vlk::AnswerBlocks(a).first().Items.first().Nature, u"苹果  píng guǒ"_s);
    }

    // A miss says so and offers the closest headwords; a link looks its word up.
    void noResultPage()
    {
        TLookupAnswer a;
        a.Kind = TKind::None;
        a.Query = u"aple"_s;
        a.Suggestions = {u"apple"_s, u"ample & co"_s};
        TRecordingBrowser browser;
        THTMLModel model(&browser, TEngineType::etDict, FDir.path());
        QStringList searched;
        model.SetSearchText([&searched](const QString &w) { searched.append(w); });
        model.Clear();
        vlk::PutAnswer(model, a);
        model.Show();
        // The notice follows the head, so the start hint is no longer the last item.
        QCOMPARE(model.HtmlCode().size(), 3);
        const QString notice = model.HtmlCode().at(1);
        QVERIFY(PageText(model).contains(
            u"本地词典中没有找到“aple”。您要找的是不是 apple、ample &amp; co？"_s));
        static const QRegularExpression href(u"href=\"([^\"]*)\""_s);
        QStringList links;
        for (auto it = href.globalMatch(notice); it.hasNext();)
            links.append(it.next().captured(1).replace(u"&amp;"_s, u"&"_s));
        QCOMPARE(links.size(), 2);
        for (const QString &link : links)
            QVERIFY(model.WBBeforeNavigate2(link)); // a command: the navigation is cancelled
        QTRY_COMPARE(searched, QStringList({u"apple"_s, u"ample & co"_s}));
        // The next query starts without the line.
        model.Clear();
        model.Show();
        QCOMPARE(model.HtmlCode().size(), 2);
    }

    // The compact answer: one line per headword with its senses numbered. The
    // Chinese words answering an English word share the word's line, each
    // followed by its reading; a Chinese headword's line carries its reading.
    // Blocks keep their heads with the fold links.
    void compactLines_data()
    {
        QTest::addColumn<TLookupAnswer>("answer");
        QTest::addColumn<QStringList>("lines");
        TLookupAnswer happy;
        happy.Kind = TKind::Exact;
        happy.Query = happy.Form = u"happy"_s;
        const QStringList zh{u"高兴"_s, u"快乐"_s, u"幸福"_s, u"愉快"_s, u"开心"_s, u"欢乐"_s,
                             u"喜悦"_s, u"乐意"_s, u"欣喜"_s, u"美满"_s, u"咍"_s};
        for (const QString &w : zh)
            happy.Entries.append(Hit(u"D"_s, u"happy"_s, w, u"pīn yīn"_s + w));
        happy.Entries.append(Hit(u"E"_s, u"happy"_s, u"幸福的"_s, u"adj."_s));
        happy.Entries.append(Hit(u"E"_s, u"happy"_s, u"快乐的"_s, u"adj."_s));
        QString senses;
        for (int i = 0; i < zh.size(); ++i)
            senses += u"%1.%2 pīn yīn%2 "_s.arg(i + 1).arg(zh.at(i));
        QTest::newRow("an English word")
            << happy << QStringList{u"happy "_s + senses, u"happy  adj. 1.幸福的 2.快乐的 "_s};

        TLookupAnswer bare;
        bare.Kind = TKind::Exact;
        bare.Query = bare.Form = u"happy"_s;
        bare.Entries = {Hit(u"D"_s, u"happy"_s, u"高兴"_s, u"gāo xìng"_s),
                        Hit(u"D"_s, u"to be happy"_s, u"喜"_s, u"xǐ"_s),
                        Hit(u"D"_s, u"happy"_s, u"乐"_s, u"lè"_s)};
        QTest::newRow("a headword's senses together")
            << bare << QStringList{u"happy 1.高兴 gāo xìng 2.乐 lè "_s, u"to be happy 1.喜 xǐ "_s};

        TLookupAnswer apple;
        apple.Kind = TKind::Exact;
        apple.Query = apple.Form = u"苹果"_s;
        apple.Entries = {Hit(u"D"_s, u"苹果"_s, u"apple"_s, u"píng guǒ"_s),
                         Hit(u"D"_s, u"苹果"_s, u"apple tree"_s, u"píng guǒ"_s),
                         Hit(u"D"_s, u"行"_s, u"to walk"_s, u"xíng"_s),
                         Hit(u"D"_s, u"行"_s, u"row"_s, u"háng"_s)};
        QTest::newRow("Chinese headwords with readings")
            << apple
            << QStringList{u"苹果  píng guǒ 1.apple 2.apple tree "_s, u"行  xíng 1.to walk "_s,
                           u"行  háng 1.row "_s};
    }
    void compactLines()
    {
        QFETCH(TLookupAnswer, answer);
        QFETCH(QStringList, lines);
        TRecordingBrowser browser;
        THTMLModel model(&browser, TEngineType::etDict, FDir.path());
        vlk::PutAnswer(model, answer); // compact, as a result page gets it
        model.Show();
        const QString html = model.HtmlCode().join(u'\n');
        static const QRegularExpression line(u"<p class=\"hw\">(.*?)</p>"_s);
        static const QRegularExpression tags(u"<[^>]*>"_s);
        QStringList shown;
        for (auto it = line.globalMatch(html); it.hasNext();) {
            QString text = it.next().captured(1).remove(tags);
            // The number's dot comes from the page's style sheet.
            static const QRegularExpression number(u"(\\d+)(?=\\S)"_s);
            shown.append(text.replace(number, u"\\1."_s));
        }
        QCOMPARE(shown, lines);
        QVERIFY(html.contains(u"active=engineexpand"_s)); // blocks still fold
        // The same blocks added plainly keep the grouped form.
        THTMLModel plain(&browser, TEngineType::etDict, FDir.path());
        for (const vlk::TAnswerBlock &b : vlk::AnswerBlocks(answer))
            plain.Add(b.Items, b.Engine);
        plain.Show();
        QVERIFY(!plain.HtmlCode().join(u'\n').contains(u"class=\"hw\""_s));
    }

    void cutSentence()
    {
        TLookupAnswer a;
        a.Kind = TKind::Cut;
        a.Query = u"我吃苹果。"_s;
        a.Words = {
            {u"我"_s,
             {Hit(u"D"_s, u"我"_s, u"I"_s, u"wǒ"_s), Hit(u"D"_s, u"我"_s, u"me"_s, u"wǒ"_s)}},
            {u"吃"_s, {Hit(u"D"_s, u"吃"_s, u"to eat"_s, u"chī"_s)}},
            {u"苹果"_s, {Hit(u"D"_s, u"苹果"_s, u"apple"_s, u"píng guǒ"_s)}},
            {u"。"_s, {}}};
        const QList<vlk::TAnswerBlock> blocks = vlk::AnswerBlocks(a);
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks[0].Engine.EngineCode, vlk::CutBlockName());
        TRecordingBrowser browser;
        THTMLModel model(&browser, TEngineType::etDict, FDir.path());
        model.Add(blocks[0].Items, blocks[0].Engine);
        model.SetNotice(vlk::AnswerNotice(a));
        model.Show();
        const QString text = PageText(model);
        const qsizetype i = text.indexOf(u"[我  wǒ]"_s), e = text.indexOf(u"[吃  chī]"_s),
                        p = text.indexOf(u"[苹果  píng guǒ]"_s);
        QVERIFY(i >= 0 && i < e && e < p);
        QVERIFY(text.contains(u"I&nbsp;,&nbsp;me"_s));
        QVERIFY(text.contains(u"按词分开"_s));
    }
};

QTEST_GUILESS_MAIN(TestLocalAnswer)
#include "tst_localanswer.moc"
