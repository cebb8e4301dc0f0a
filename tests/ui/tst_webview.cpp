// The result view with a real browser on a private Xvfb display: a page that
// changes while shown is put into the document in place, and must look and
// read exactly as a whole load of the same page would; text from a service
// never runs, whichever way the page arrives; an empty page waits for the
// next answer instead of flashing between two answers.
#include "uHtmlModel.h"
#include "uWebView.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

TEngineInfo Engine(const QString &code, const QString &name)
{
    TEngineInfo e;
    e.EngineCode = code;
    e.EngineName = name;
    e.EngineType = TEngineType::etDict;
    e.Active = true;
    return e;
}

TWordList Words(const QString &code, const QList<QPair<QString, QString>> &natureTarget)
{
    TWordList list;
    for (const auto &[nature, target] : natureTarget) {
        TWordInfo w;
        w.EngineCode = code;
        w.Nature = nature;
        w.Target = target;
        list.append(w);
    }
    return list;
}

// Runs a script in the application world and returns its value.
QVariant Eval(vw::TWebView &view, const QString &script,
              quint32 world = QWebEngineScript::ApplicationWorld)
{
    QVariant out;
    bool done = false;
    QEventLoop loop;
    view.page()->runJavaScript(script, world, [&](const QVariant &v) {
        out = v;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return out;
}

// The view's pixels once they have stopped changing.
QImage Settled(vw::TWebView &view)
{
    QImage last;
    for (int stable = 0, i = 0; stable < 4 && i < 100; ++i) {
        QTest::qWait(60);
        const QImage now =
            QGuiApplication::primaryScreen()->grabWindow(view.window()->winId()).toImage();
        stable = now == last ? stable + 1 : 0;
        last = now;
    }
    return last;
}

QString Dom(vw::TWebView &view)
{
    return Eval(view, u"document.documentElement.outerHTML"_s).toString();
}

} // namespace

class TestWebView : public QObject
{
    Q_OBJECT
    QTemporaryDir FDir; // a program folder holding the shipped templates
    std::unique_ptr<vw::TWebView> FView, FRef;

    // Loads text whole into the reference view (away from it first, so it
    // cannot take the page in place).
    void LoadWhole(const QByteArray &page, const QString &anchor)
    {
        FRef->Navigate(u"about:blank"_s);
        QVERIFY(FRef->WaitLoaded());
        const int whole = FRef->WholeLoads();
        FRef->LoadHtml(page, anchor);
        QTRY_VERIFY(FRef->IsIdle());
        QCOMPARE(FRef->WholeLoads(), whole + 1);
    }

    // The view equals a whole load of the page it shows: same document, same pixels.
    void CompareWithWholeLoad(const THTMLModel &model, const QString &anchor)
    {
        QTRY_VERIFY(FView->IsIdle());
        const QByteArray page =
            QByteArray("\xEF\xBB\xBF") + THTMLModel::JoinLines(model.HtmlCode()).toUtf8();
        LoadWhole(page, anchor);
        QCOMPARE(Dom(*FView), Dom(*FRef));
        const QImage shown = Settled(*FView);
        const QImage whole = Settled(*FRef);
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.size(), whole.size());
        QVERIFY2(shown == whole, "the page put in place looks different from a whole load");
    }

    // An answer with one local block, in the document.
    void ShowLocalAnswer(THTMLModel &model)
    {
        model.Clear();
        model.Add(Words(u"local"_s, {{u"n."_s, u"苹果"_s}}), Engine(u"local"_s, u"本地词典"_s));
        model.Show();
        QTRY_VERIFY(FView->IsIdle());
    }

private slots:
    void initTestCase()
    {
        const QString from = QString::fromLocal8Bit(qgetenv("VORN_SOURCE_DIR")) + u"/data/model"_s;
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        int copied = 0;
        while (it.hasNext()) {
            const QString file = it.next();
            const QString to = FDir.path() + u"/model/"_s + QDir(from).relativeFilePath(file);
            QDir().mkpath(QFileInfo(to).absolutePath());
            QVERIFY(QFile::copy(file, to));
            ++copied;
        }
        QVERIFY(copied > 0);
        QVERIFY(QDir(FDir.path()).mkpath(u"ui"_s));
        QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("VORN_SOURCE_DIR")) +
                                u"/data/ui/index.htm"_s,
                            FDir.path() + u"/ui/index.htm"_s));
        // Two views of one size, apart on the screen.
        FView = std::make_unique<vw::TWebView>(vw::TWebView::TKind::Result, FDir.path());
        FRef = std::make_unique<vw::TWebView>(vw::TWebView::TKind::Result, FDir.path());
        FView->setGeometry(0, 0, 600, 380);
        FRef->setGeometry(620, 0, 600, 380);
        FView->show();
        FRef->show();
        QVERIFY(QTest::qWaitForWindowExposed(FView.get()));
        QVERIFY(QTest::qWaitForWindowExposed(FRef.get()));
    }

    void inPlaceLooksLikeWholeLoad()
    {
        THTMLModel model(FView.get(), TEngineType::etDict, FDir.path());
        model.Clear();
        model.Show();
        model.Add(Words(u"local"_s, {{u"n."_s, u"苹果"_s}, {u"v."_s, u"摘苹果"_s}}),
                  Engine(u"local"_s, u"本地词典"_s));
        model.Show();
        QTRY_VERIFY(FView->IsIdle());
        const int whole = FView->WholeLoads();
        const int inPlace = FView->InPlaceUpdates();

        // A block joins the page shown.
        model.Add(Words(u"youdao"_s, {{u"n."_s, u"苹果树"_s}}), Engine(u"youdao"_s, u"有道"_s));
        model.Show();
        CompareWithWholeLoad(model, QString());
        // The same engine again: the earlier block changes too (it lists every item of its code).
        model.Add(Words(u"local"_s, {{u"adj."_s, u"苹果色的"_s}}),
                  Engine(u"local"_s, u"本地词典"_s));
        model.Show();
        CompareWithWholeLoad(model, QString());
        // A fold command renders the page again with the block collapsed.
        QVERIFY(model.WBBeforeNavigate2(
            u"vorn:#appcall&active=engineexpand&enginecode=youdao&expand=none"_s));
        QTRY_VERIFY(Dom(*FView).contains(u"card collapsed"_s));
        CompareWithWholeLoad(model, u"engine-youdao"_s);
        // A new query: the next answer replaces the old one in place.
        model.Clear();
        model.Show();
        model.Add(Words(u"qq"_s, {{u"v."_s, u"喝水"_s}}), Engine(u"qq"_s, u"QQ"_s));
        model.Show();
        CompareWithWholeLoad(model, QString());

        QCOMPARE(FView->WholeLoads(), whole);
        QCOMPARE(FView->InPlaceUpdates(), inPlace + 4);
    }

    void burstGoesInTogether()
    {
        THTMLModel model(FView.get(), TEngineType::etDict, FDir.path());
        ShowLocalAnswer(model);
        // A long frame, so that the rule shows whatever the machine's speed.
        FView->SetFrameMs(400);
        const int inPlace = FView->InPlaceUpdates();
        // The first result after a pause goes in at once.
        model.Add(Words(u"e0"_s, {{u"n."_s, u"词e0"_s}}), Engine(u"e0"_s, u"e0"_s));
        model.Show();
        QTRY_COMPARE(FView->InPlaceUpdates(), inPlace + 1);
        // Seven more arriving within the frame, each after the one before has
        // landed: they wait for the frame's turn and go in together.
        for (int i = 1; i < 8; ++i) {
            const QString code = u"e%1"_s.arg(i);
            model.Add(Words(code, {{u"n."_s, u"词"_s + code}}), Engine(code, code));
            model.Show();
            QTest::qWait(10);
        }
        QCOMPARE(FView->InPlaceUpdates(), inPlace + 1);
        QTRY_VERIFY(FView->IsIdle());
        FView->SetFrameMs(vw::TWebView::FrameMs);
        QCOMPARE(FView->InPlaceUpdates(), inPlace + 2);
        CompareWithWholeLoad(model, QString());
    }

    // The first answer after the home page goes into it in place when the
    // home page differs from result pages only in styles and title, and
    // looks as if loaded whole; another head still brings a whole load.
    void homePageTakesTheFirstAnswer_data()
    {
        QTest::addColumn<bool>("otherPolicy");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("shipped home page") << false << true;
        QTest::newRow("home page with its own policy") << true << false;
    }

    void homePageTakesTheFirstAnswer()
    {
        QFETCH(bool, otherPolicy);
        QFETCH(bool, inPlace);
        QFile shipped(FDir.path() + u"/ui/index.htm"_s);
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QByteArray home = shipped.readAll();
        QVERIFY(home.contains("Content-Security-Policy"));
        if (otherPolicy)
            home.replace("img-src vorn: data:", "img-src data:");
        const QString path = FDir.path() + u"/home.htm"_s;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(home);
        file.close();

        THTMLModel model(FView.get(), TEngineType::etDict, FDir.path());
        FView->Navigate(u"about:blank"_s);
        QVERIFY(FView->WaitLoaded());
        FView->ShowPage(path);
        QTRY_VERIFY(FView->IsIdle());
        QVERIFY(Dom(*FView).contains(u"class=\"hero\""_s));
        const int whole = FView->WholeLoads();
        const int inPlace0 = FView->InPlaceUpdates();
        model.Clear();
        model.Show();
        model.Add(Words(u"local"_s, {{u"n."_s, u"苹果"_s}}), Engine(u"local"_s, u"本地词典"_s));
        model.Show();
        CompareWithWholeLoad(model, QString());
        QCOMPARE(FView->WholeLoads(), whole + (inPlace ? 0 : 1));
        QCOMPARE(FView->InPlaceUpdates() > inPlace0, inPlace);
    }

    // Pages loaded whole stay in the renderer that showed the home page:
    // a new process for each would cost its start and its memory.
    void wholeLoadsKeepTheRenderer()
    {
        THTMLModel model(FView.get(), TEngineType::etDict, FDir.path());
        FView->ShowFile(FDir.path() + u"/model/dict/footer.htm"_s);
        QVERIFY(FView->WaitLoaded());
        const qint64 renderer = FView->page()->renderProcessPid();
        QVERIFY(renderer > 0);
        const int whole = FView->WholeLoads();
        ShowLocalAnswer(model);
        QCOMPARE(FView->WholeLoads(), whole + 1);
        QCOMPARE(FView->page()->renderProcessPid(), renderer);
        FView->ShowFile(FDir.path() + u"/model/dict/footer.htm"_s);
        QVERIFY(FView->WaitLoaded());
        ShowLocalAnswer(model);
        QCOMPARE(FView->WholeLoads(), whole + 2);
        QCOMPARE(FView->page()->renderProcessPid(), renderer);
    }

    // A second result view (the selection popup's) starts no renderer of its
    // own: its pages go to the process that shows the first view's.
    void viewsShareOneRenderer()
    {
        THTMLModel model(FView.get(), TEngineType::etDict, FDir.path());
        ShowLocalAnswer(model);
        const qint64 renderer = FView->page()->renderProcessPid();
        QVERIFY(renderer > 0);
        vw::TWebView second(vw::TWebView::TKind::Result, FDir.path());
        second.resize(420, 288);
        second.show();
        THTMLModel popupPage(&second, TEngineType::etDict, FDir.path());
        popupPage.Add(Words(u"local"_s, {{u"adj."_s, u"高兴"_s}}),
                      Engine(u"local"_s, u"本地词典"_s));
        popupPage.Show();
        QVERIFY(second.WaitLoaded());
        QTRY_VERIFY(second.page()->renderProcessPid() > 0);
        QCOMPARE(second.page()->renderProcessPid(), renderer);

        // Pages that run scripts (the toolbox, the remote forum) never share it.
        QFile page(FDir.path() + u"/tools.html"_s);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body><p>tools</p></body></html>");
        page.close();
        vw::TWebView tools(vw::TWebView::TKind::Tools, FDir.path());
        tools.resize(420, 288);
        tools.show();
        tools.ShowFile(page.fileName());
        QVERIFY(tools.WaitLoaded());
        QTRY_VERIFY(tools.page()->renderProcessPid() > 0);
        QVERIFY(tools.page()->renderProcessPid() != renderer);
        QCOMPARE(FView->page()->renderProcessPid(), renderer);

        // No zygote waits for helpers that run without a sandbox: nothing
        // here starts one, and it held memory of its own.
        QStringList helpers;
        for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            QFile cmdline(u"/proc/%1/cmdline"_s.arg(entry));
            if (entry.toInt() > 0 && cmdline.open(QIODevice::ReadOnly)) {
                const QByteArray args = cmdline.readAll();
                QFile stat(u"/proc/%1/stat"_s.arg(entry));
                if (args.contains("--type=") && stat.open(QIODevice::ReadOnly) &&
                    stat.readAll().split(' ').value(3).toLongLong() ==
                        QCoreApplication::applicationPid())
                    helpers.append(QString::fromLatin1(args).replace(QChar(0), u' '));
            }
        }
        QVERIFY2(helpers.filter(u"--type=zygote"_s).size() == 1, qPrintable(helpers.join(u'\n')));
        QVERIFY2(helpers.filter(u"--no-zygote-sandbox"_s).isEmpty(),
                 qPrintable(helpers.join(u'\n')));
    }

    void stillPageCollectsGarbage()
    {
        THTMLModel model(FView.get(), TEngineType::etDict, FDir.path());
        auto update = [&](int i) {
            model.Add(Words(u"qq"_s, {{u"v."_s, u"喝水"_s + QString::number(i)}}),
                      Engine(u"qq"_s, u"QQ"_s));
            model.Show();
            QTRY_VERIFY(FView->IsIdle());
        };
        // From a collection on, whatever came before.
        ShowLocalAnswer(model);
        int collections = FView->Collections();
        update(-1);
        QTRY_VERIFY_WITH_TIMEOUT(FView->Collections() > collections,
                                 vw::TWebView::CollectAfterMs * 5);
        QTest::qWait(200);
        collections = FView->Collections();
        // One update: the page must stay still a while first.
        update(0);
        QTest::qWait(vw::TWebView::CollectAfterMs / 2);
        QCOMPARE(FView->Collections(), collections);
        QTRY_COMPARE_WITH_TIMEOUT(FView->Collections(), collections + 1,
                                  vw::TWebView::CollectAfterMs * 5);
        // A run of updates: collected at the first short pause, once.
        collections = FView->Collections();
        for (int i = 1; i <= vw::TWebView::CollectEvery; ++i)
            update(i);
        QTRY_COMPARE_WITH_TIMEOUT(FView->Collections(), collections + 1,
                                  vw::TWebView::CollectAfterMs / 2);
        QTest::qWait(vw::TWebView::CollectAfterMs + 300);
        QCOMPARE(FView->Collections(), collections + 1);
        // The page's own world still runs nothing.
        QVERIFY(!Eval(*FView, u"typeof gc"_s, QWebEngineScript::MainWorld).isValid());
    }

    void hostileTextNeverRuns_data()
    {
        QTest::addColumn<QString>("text");
        // Markup, and ways out of the script's own string literal.
        QTest::newRow("img onerror")
            << u"<img src=x onerror=\"document.body.setAttribute('data-ran','1')\">"_s;
        QTest::newRow("script") << u"</div></section><script>document.body.setAttribute("
                                   "'data-ran','1')</script>"_s;
        QTest::newRow("svg onload")
            << u"<svg onload=\"document.body.setAttribute('data-ran','1')\"></svg>"_s;
        QTest::newRow("string literal") << u"\"]);document.body.setAttribute('data-ran','1');//"_s;
        QTest::newRow("backslash and separators")
            << u"\\\"\u2028document.body.setAttribute('data-ran','1')\u2029\\u0022)//"_s;
    }

    void hostileTextNeverRuns()
    {
        QFETCH(QString, text);
        THTMLModel model(FView.get(), TEngineType::etDict, FDir.path());
        ShowLocalAnswer(model);
        const int inPlace = FView->InPlaceUpdates();

        // Through the page model: escaped, shown as text.
        model.Add(Words(u"evil"_s, {{text, text}}), Engine(u"evil"_s, text));
        model.Show();
        QTRY_VERIFY(FView->IsIdle());
        QCOMPARE(FView->InPlaceUpdates(), inPlace + 1);
        QVERIFY(Eval(*FView, u"document.body.textContent"_s).toString().contains(text));

        // Even markup that escaped nobody's hands stays inert when put in place.
        const QString head = model.HtmlCode().constFirst();
        FView->LoadHtml(QByteArray("\xEF\xBB\xBF") +
                            (head + u"\r\n<section>"_s + text + u"</section>\r\n"_s).toUtf8(),
                        QString());
        QTRY_VERIFY(FView->IsIdle());
        QCOMPARE(FView->InPlaceUpdates(), inPlace + 2);
        QTest::qWait(300);
        QCOMPARE(Eval(*FView, u"document.body.hasAttribute('data-ran')"_s).toBool(), false);
        // The page's own world runs nothing at all, and its policy is still there.
        QVERIFY(!Eval(*FView, u"1+1"_s, QWebEngineScript::MainWorld).isValid());
        QVERIFY(
            Eval(*FView, u"!!document.querySelector('meta[http-equiv=Content-Security-Policy]')"_s)
                .toBool());
    }

    void emptyPageWaitsForNextAnswer()
    {
        THTMLModel model(FView.get(), TEngineType::etDict, FDir.path());
        ShowLocalAnswer(model);
        const int inPlace = FView->InPlaceUpdates();
        const QString hasBlock = u"!!document.querySelector('section.card')"_s;

        // A new query starts: the old answer stays until the new one replaces it.
        model.Clear();
        model.Show();
        QVERIFY(FView->IsLoaded()); // Show does not wait for the held page
        QTest::qWait(vw::TWebView::HoldEmptyMs / 3);
        QVERIFY(Eval(*FView, hasBlock).toBool());
        model.Add(Words(u"qq"_s, {{u"v."_s, u"喝水"_s}}), Engine(u"qq"_s, u"QQ"_s));
        model.Show();
        QTRY_VERIFY(FView->IsIdle());
        QVERIFY(Dom(*FView).contains(u"喝水"_s));
        QCOMPARE(FView->InPlaceUpdates(), inPlace + 1); // the empty page never went in

        // No answer comes: the empty page shows once the hold is over.
        model.Clear();
        model.Show();
        QTRY_VERIFY_WITH_TIMEOUT(!Eval(*FView, hasBlock).toBool(), 5000);
        QTRY_COMPARE(FView->InPlaceUpdates(), inPlace + 2);
    }
};

// A private X display for the browser; gone when the test ends.
int main(int argc, char *argv[])
{
    int fds[2];
    if (::pipe(fds) != 0)
        return 2;
    const pid_t xvfb = ::fork();
    if (xvfb == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                 "-nolisten", "tcp", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {};
    ssize_t got = 0;
    while (got < ssize_t(sizeof buf) - 1) {
        const ssize_t n = ::read(fds[0], buf + got, sizeof buf - 1 - got);
        if (n <= 0)
            break;
        got += n;
        if (std::memchr(buf, '\n', size_t(got)))
            break;
    }
    ::close(fds[0]);
    const QByteArray display = ":" + QByteArray(buf).trimmed();
    if (display.size() < 2) {
        std::fprintf(stderr, "SKIP: Xvfb does not start\n");
        return 0;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (::getuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    vw::RegisterScheme();
    vw::SetBrowserFlags();
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestWebView test;
        rc = QTest::qExec(&test, argc, argv);
    }
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    return rc;
}

#include "tst_webview.moc"
