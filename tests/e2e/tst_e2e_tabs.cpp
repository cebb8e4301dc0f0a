// The whole program with real sentrix and parlon workers against a loopback
// fake: a query on the translation tab fills it with one block per
// translation service, and a query on the example tab with one block per
// example service, the query highlighted, each engine held to its limit from
// engine.ini, and an engine whose registry code differs in letter case from
// its worker's answer shown as a heading without sentences.
#include "ProgramSession.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

using vx::e2e::Env;

// Where the tabs are in the 760x560 main window.
constexpr int kTabY = 81;
// X positions of the translation and example tab headers; QueryOnTab and the long-text test click
// them at height kTabY.
constexpr int kTransTabX = 33;
constexpr int kExampleTabX = 165;

// A full session: call Start first, because it launches the fake and writes the ini files that
// need the fake's Port, then call StartVorn. BingReply must be set before Start, because StartFake
// builds its route table from it.
class TWorld : public vx::e2e::TProgramSession
{
public:
    // Vorn is the main program and Fake the loopback service; the destructor stops both.
    QProcess Vorn, Fake;
    // Stays 0 until StartFake reads the port from the fake's first output line.
    quint16 Port = 0;
    QString BingReply = u"parlon/bing.xml"_s; // under tests/fixtures, or absolute

    // Vorn gets up to 8 seconds to stop when the session ends.
    TWorld() { StopWaitMs = 8000; }
    // Vorn is stopped with a wait; the fake is killed outright and given 3 seconds to exit.
    ~TWorld() override
    {
        vx::e2e::StopProcess(Vorn, StopWaitMs);
        Fake.kill();
        Fake.waitForFinished(3000);
    }

    // Returns false with the reason in *why. Every step depends on the one before: Prepare, both
    // worker files present, Xvfb and the fake running, and only then the ini files, since they
    // embed Port.
    bool Start(QString *why)
    {
        if (!Prepare(why))
            return false;
        for (const char *worker : {"sentrix", "parlon"})
            if (!QFile::exists(ProgFile(QString::fromLatin1(worker))))
                return *why = u"the program folder has no "_s + QString::fromLatin1(worker), false;
        if (!StartXvfb(why) || !StartFake(why))
            return false;
        WriteFile(u"setup.ini"_s, "[setup]\r\nDebug=1\r\n");
        // Each service entry points at a path on the fake, and each path has a matching route in
        // StartFake.
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(Port);
        WriteFile(u"services.ini"_s, "[services]\r\n"
                                     "exam.youdao=" +
                                         base + "/youdao\r\nexam.qq=" + base +
                                         "/qq\r\n"
                                         "exam.iciba=" +
                                         base + "/iciba\r\nexam.engkoo=" + base +
                                         "/engkoo\r\n"
                                         "exam.jukuu=" +
                                         base +
                                         "/jukuu\r\n"
                                         "text.bing=" +
                                         base + "/bing\r\ntext.google=" + base +
                                         "/google\r\n"
                                         "text.youdao=" +
                                         base + "/tyoudao\r\ntext.worldlingo=" + base +
                                         "/wl\r\n"
                                         "[keys]\r\nexam.youdao.id=id\r\ntext.bing.appid=app\r\n"
                                         "text.worldlingo.token=tok\r\n");
        // youdao held to 2 sentences; the jukuu entry spelled with a capital.
        WriteFile(u"engine.ini"_s, u"[TextTS]\r\nbing=必应翻译|1\r\ngoogle=谷歌翻译|1\r\n"
                                   "youdao=有道翻译|1\r\nworldlingo=WorldLingo|1\r\n[DictTS]\r\n"
                                   "[ExamTS]\r\nyoudao=有道例句|1\r\nqq=QQ例句|1\r\n"
                                   "iciba=爱词霸例句|1\r\nengkoo=必应例句|1\r\nJukuu=句酷例句|1\r\n"
                                   "[ExamReturnMaxCount]\r\nyoudao=2\r\nqq=10\r\niciba=10\r\n"
                                   "engkoo=10\r\nJukuu=10\r\n"_s.toUtf8());
        return true;
    }

    // Each route is "path file [options]". Files are relative to the fixtures root given by
    // --root, and an absolute BingReply bypasses that root. The worldlingo translate route also
    // sets a cookie.
    bool StartFake(QString *why)
    {
        const QStringList routes{
            u"/youdao/search sentrix/youdao.xml"_s,
            u"/qq/dict sentrix/qq.json"_s,
            u"/iciba/v5client/djsearchV5.php/s/apple/num/10 sentrix/iciba.html"_s,
            u"/engkoo/io.aspx sentrix/engkoo.json"_s,
            u"/jukuu/search.php sentrix/jukuu.html"_s,
            u"/bing/v2/Http.svc/Translate "_s + BingReply,
            u"/google/ parlon/google.html"_s,
            u"/tyoudao/translate parlon/youdao.json"_s,
            u"/wl/tok/texttranslate parlon/bing.xml cookie=wl=1"_s,
            u"/wl/tok/object parlon/worldlingo.js"_s,
        };
        // fake.log is later searched for the requests that reached the service.
        QStringList args{u"--root"_s,        Env("VORN_SOURCE_DIR") + u"/tests/fixtures"_s,
                         u"--log"_s,         Tmp.filePath(u"fake.log"_s),
                         u"--max-seconds"_s, u"600"_s};
        for (const QString &r : routes)
            args << u"--route"_s << r;
        // Its output names every request: into a file, so that a long one
        // never fills a pipe nobody reads.
        const QString out = Tmp.filePath(u"fake.out"_s);
        // The output file has to be set before start for the redirection to apply.
        Fake.setStandardOutputFile(out);
        Fake.start(QStringLiteral(FAKESERVICE_PATH), args);
        if (!Fake.waitForStarted(5000))
            return *why = u"the fake service does not start"_s, false;
        QByteArray line;
        // Polls for up to 10 seconds until the first output line is the LISTENING announcement.
        WaitFor(
            [&] {
                line = vx::e2e::ReadText(out).section(u'\n', 0, 0).toUtf8();
                return line.startsWith("LISTENING ");
            },
            10000);
        // WaitFor's result is ignored above, so the line is checked again here.
        if (!line.startsWith("LISTENING "))
            return *why = u"the fake service does not listen"_s, false;
        // "LISTENING " is 10 characters, so "LISTENING 40213" gives port 40213. A line that does
        // not parse gives 0, and Start then fails.
        Port = quint16(line.mid(10).trimmed().toUInt());
        return Port != 0;
    }

    // Returns the main window's id, or an empty string with the reason in *why.
    QString StartVorn(QString *why)
    {
        TProgramSession::StartVorn(Vorn, Tmp.filePath(u"vorn.out"_s), Tmp.filePath(u"vorn.err"_s));
        if (!Vorn.waitForStarted(5000))
            return *why = u"vorn does not start"_s, QString();
        // Polls for up to 60 seconds and looks for windows only after the runtime file
        // vornilex/TVornfrmMain exists.
        const QString window = WaitWindow(
            [this] {
                return QFile::exists(Runtime + u"/vornilex/TVornfrmMain"_s) ? VornWindows()
                                                                            : QStringList();
            },
            60000);
        if (window.isEmpty())
            return *why = u"the main window did not show"_s, QString();
        QThread::msleep(1500); // the result pages come half a second later
        return window;
    }

    // Brings the window forward, clicks the tab header, pauses 300 ms so the tab can switch, then
    // types the query.
    void QueryOnTab(const QString &window, int tabX, const QString &text) const
    {
        Xdo({u"windowactivate"_s, u"--sync"_s, window});
        Xdo({u"mousemove"_s, u"--window"_s, window, QString::number(tabX), QString::number(kTabY)});
        Xdo({u"click"_s, u"1"_s});
        Wait(300);
        TypeQuery(window, text, 20, true);
    }
};

// Takes the list by value, so the caller's list keeps its order; the tests use it to compare
// blocks regardless of order.
QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

class TestE2eTabs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void translationAndExampleTabsFill();
    void longTextTranslatesWhole();
};

// Without Xvfb or xdotool, every test in the class is skipped rather than failed.
void TestE2eTabs::initTestCase()
{
    if (const QString missing = vx::e2e::MissingTool({u"Xvfb"_s, u"xdotool"_s}); !missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestE2eTabs::translationAndExampleTabsFill()
{
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why), qPrintable(why));
    const QString window = w.StartVorn(&why);
    QVERIFY2(!window.isEmpty(), qPrintable(why));

    // Translation tab: four services, one block each, in any order.
    w.QueryOnTab(window, kTransTabX, u"apple"_s);
    // Kept in sorted order so it can be compared with Sorted(PageBlocks()).
    const QStringList trans{u"bing"_s, u"google"_s, u"worldlingo"_s, u"youdao"_s};
    // On a timeout, the message shows the blocks found and the whole debug log.
    QVERIFY2(w.WaitFor([&] { return Sorted(w.PageBlocks()) == trans; }, 30000),
             qPrintable(w.PageBlocks().join(u',') + u"\n"_s + w.Read(u"debug_log.txt"_s)));
    QVERIFY(w.Block(u"bing"_s).contains(u"你好，世界。"_s));
    QVERIFY(w.Block(u"google"_s).contains(u"Hello"_s));
    // Youdao sent three parts; the page shows the last.
    QVERIFY(w.Block(u"youdao"_s).contains(u"three"_s));
    // Of Youdao's parts, "two" must not appear.
    QVERIFY(!w.Block(u"youdao"_s).contains(u"two"_s));
    QVERIFY(w.Block(u"worldlingo"_s).contains(u"你好，"_s));
    QVERIFY(w.Block(u"bing"_s).contains(u"复制译文"_s));

    // Example tab: five services; jukuu's answer finds no engine spelled
    // "jukuu" in the registry, so its block has a heading and no sentences.
    w.QueryOnTab(window, kExampleTabX, u"apple"_s);
    // Only four codes are listed, because jukuu's block appears under a code that is not "jukuu".
    const QStringList exam{u"engkoo"_s, u"iciba"_s, u"qq"_s, u"youdao"_s};
    QVERIFY2(w.WaitFor(
                 [&] {
                     const QString page = w.Read(u"index.htm"_s);
                     // Requires five blocks whose sorted tail of four equals exam, so the fifth
                     // code must sort before "engkoo". A capitalised "Jukuu" does, because the
                     // sort is case-sensitive: the sorted list [Jukuu, engkoo, iciba, qq, youdao]
                     // has mid(1) equal to exam.
                     return Sorted(w.PageBlocks()).mid(w.PageBlocks().size() - 4) == exam &&
                            w.PageBlocks().size() == 5;
                 },
                 30000),
             qPrintable(w.PageBlocks().join(u',') + u"\n"_s + w.Read(u"debug_log.txt"_s)));
    const QString youdao = w.Block(u"youdao"_s);
    QCOMPARE(youdao.count(u"class=\"ex\""_s), 2); // held to its limit of 2
    QVERIFY(youdao.contains(u"<font style=\"color:red\">apple</font>"_s));
    QVERIFY(youdao.contains(u"复制原句"_s) && youdao.contains(u"复制译句"_s));
    // These engines have a limit of 10 in engine.ini, so these counts stay below their cap.
    QCOMPARE(w.Block(u"qq"_s).count(u"class=\"ex\""_s), 2);
    QCOMPARE(w.Block(u"iciba"_s).count(u"class=\"ex\""_s), 2);
    QCOMPARE(w.Block(u"engkoo"_s).count(u"class=\"ex\""_s), 3);
    const QStringList all = w.PageBlocks();
    QString jukuu;
    // Picks the one code outside exam; if there were several, the last one would win.
    for (const QString &code : all)
        if (!exam.contains(code))
            jukuu = code;
    // jukuu's block has a heading but no sentences.
    QCOMPARE(w.Block(jukuu).count(u"class=\"ex\""_s), 0);
    // The program must still be running after both queries.
    QCOMPARE(w.Vorn.state(), QProcess::Running);
}

void TestE2eTabs::longTextTranslatesWhole()
{
    // 20,000 characters pasted into the query box go to the service in one
    // request, and a 20,000-character translation comes back into the page.
    QString text;
    // The phrase is repeated and then cut to exactly 20,000 characters.
    while (text.size() < 20000)
        text += u"苹果和梨, apples and pears; 香蕉\\橙子。"_s;
    text.truncate(20000);
    QString translation;
    while (translation.size() < 20000)
        translation += u"Apples and pears, bananas and oranges. "_s;
    // Cut to 19,999 characters and closed with a period, so the translation is exactly 20,000
    // characters and ends with a period rather than at an arbitrary cut.
    translation.truncate(19999);
    translation += u'.';

    TWorld w;
    QString why;
    // Tmp is used here before Start, so it must already exist.
    QVERIFY(w.Tmp.isValid());
    // An absolute path, set before Start, so StartFake's bing route serves this file.
    w.BingReply = w.Tmp.filePath(u"long.xml"_s);
    vx::e2e::WriteBytes(w.BingReply, "<string>" + translation.toUtf8() + "</string>");
    QVERIFY2(w.Start(&why), qPrintable(why));
    // Rewritten after Start with bing as the only engine, so a single translation block and a
    // single service request are expected.
    w.WriteFile(u"engine.ini"_s, "[TextTS]\r\nbing=bing|1\r\n[DictTS]\r\n[ExamTS]\r\n");
    const QString window = w.StartVorn(&why);
    QVERIFY2(!window.isEmpty(), qPrintable(why));

    const QString clip = w.Tmp.filePath(u"clip.txt"_s);
    vx::e2e::WriteBytes(clip, text.toUtf8());
    // The text goes through the clipboard and is pasted, instead of being typed 20,000 keys long.
    w.Run(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-i"_s, clip});
    w.Xdo({u"windowactivate"_s, u"--sync"_s, window});
    w.Xdo({u"mousemove"_s, u"--window"_s, window, QString::number(kTransTabX),
           QString::number(kTabY)});
    w.Xdo({u"click"_s, u"1"_s});
    w.Wait(300);
    w.Xdo({u"windowfocus"_s, u"--sync"_s, window});
    // Clears the query box, pastes the long text and submits it.
    w.Xdo({u"key"_s, u"ctrl+a"_s, u"BackSpace"_s, u"ctrl+v"_s, u"Return"_s});

    // On a timeout, shows the start of the fake's log and the end of the debug log.
    QVERIFY2(w.WaitFor([&] { return w.Block(u"bing"_s).contains(translation); }, 30000),
             qPrintable(vx::e2e::ReadText(w.Tmp.filePath(u"fake.log"_s)).left(300) + u"\n"_s +
                        w.Read(u"debug_log.txt"_s).right(300)));
    QStringList requests;
    for (const QString &line : vx::e2e::ReadText(w.Tmp.filePath(u"fake.log"_s)).split(u'\n'))
        if (line.contains(u"/bing/"_s))
            requests << line;
    // Exactly one logged request to /bing/ shows the text was not split into several requests.
    QCOMPARE(requests.size(), 1);
    // The logged line is treated as the path and query of a URL on a placeholder host so that
    // QUrlQuery can parse it.
    const QUrlQuery query(QUrl(u"http://x"_s + requests.at(0)).query());
    // Fully decoded, the text parameter must equal the whole pasted text.
    QCOMPARE(query.queryItemValue(u"text"_s, QUrl::FullyDecoded), text);
}

QTEST_GUILESS_MAIN(TestE2eTabs)
#include "tst_e2e_tabs.moc"
