// Times a dictionary lookup in the running program: from Enter in the query
// box until every block (the local one and one per online engine) is in the
// page loaded by the browser, with 1 to 8 glossan engines answering from
// loopback fakes. The times come from the program's own debug log: from the
// line that starts the lookup to the last engine's intake line, which is
// written after its page has finished loading.
//
//   bench_intake [RUNS] [MAXENGINES]     (defaults 20 and 8)
//   bench_intake --tabs [RUNS]           the translation tab with its four
//                                        engines and the example tab with its five
//
// Needs Xvfb and xdotool, a built tree (VORN_BUILD_DIR or the build folder it
// was built in) or an assembled program folder in VORN_DIST.
#include "FakeService.h"
#include "ProgramSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct TEngine
{
    const char *code;
    const char *page;
};
// The order engines are added in as the count grows.
const TEngine kEngines[] = {
    {"youdao", "youdao_ec.html"}, {"qq", "qq_eng.json"},       {"hujiang", "hujiang_en.html"},
    {"haici", "haici_def.xml"},   {"wenguo", "wenguo.html"},   {"engkoo", "engkoo.html"},
    {"baidu", "baidu_gbk.html"},  {"babylon", "babylon.html"},
};

class TBench : public vx::e2e::TProgramSession
{
public:
    QProcess Vorn;
    std::vector<std::unique_ptr<vx::test::TFakeService>> Fakes;
    // The log line that starts a lookup of the kind measured.
    QString StartLine = u"开始查询词典:"_s;

    // The fakes answer on this thread, so every wait keeps the event loop going.
    TBench()
    {
        PumpEvents = true;
        StopWaitMs = 3000;
    }
    ~TBench() override { StopVorn(); }

    bool Start()
    {
        QString why;
        if (!Prepare(&why, {}, QStringLiteral(VORN_BUILD_TREE)) || !StartXvfb(&why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return false;
        }

        QByteArray services = "[services]\r\n";
        for (const TEngine &e : kEngines) {
            auto fake = std::make_unique<vx::test::TFakeService>();
            fake->SetRoot(QStringLiteral(FIXTURES_DIR));
            vx::test::TFakeReply reply;
            reply.file = QString::fromLatin1(e.page);
            reply.contentType = reply.file.endsWith(u".json"_s)  ? "application/json"
                                : reply.file.endsWith(u".xml"_s) ? "text/xml"
                                                                 : "text/html";
            fake->AddRoute(u"*"_s, reply);
            if (!fake->Listen()) {
                std::fprintf(stderr, "fake service does not listen\n");
                return false;
            }
            services += "dict." + QByteArray(e.code) + '=' + fake->BaseUrl().toUtf8() + "\r\n";
            Fakes.push_back(std::move(fake));
        }
        // One more fake answers every translation and example service by path.
        auto fake = std::make_unique<vx::test::TFakeService>();
        fake->SetRoot(QStringLiteral(FIXTURES_DIR) + u"/.."_s);
        const QList<QPair<QString, QString>> routes{
            {u"/exam/youdao/search"_s, u"sentrix/youdao.xml"_s},
            {u"/exam/qq/dict"_s, u"sentrix/qq.json"_s},
            {u"/exam/iciba/v5client/djsearchV5.php/s/apple/num/10"_s, u"sentrix/iciba.html"_s},
            {u"/exam/engkoo/io.aspx"_s, u"sentrix/engkoo.json"_s},
            {u"/exam/jukuu/search.php"_s, u"sentrix/jukuu.html"_s},
            {u"/text/bing/v2/Http.svc/Translate"_s, u"parlon/bing.xml"_s},
            {u"/text/google/"_s, u"parlon/google.html"_s},
            {u"/text/youdao/translate"_s, u"parlon/youdao.json"_s},
            {u"/text/worldlingo/tok/texttranslate"_s, u"parlon/bing.xml"_s},
            {u"/text/worldlingo/tok/object"_s, u"parlon/worldlingo.js"_s},
        };
        for (const auto &[path, file] : routes) {
            vx::test::TFakeReply reply;
            reply.file = file;
            reply.contentType = "text/html; charset=utf-8";
            fake->AddRoute(path, reply);
        }
        if (!fake->Listen())
            return false;
        for (const char *kind : {"exam", "text"})
            for (const char *code :
                 {"youdao", "qq", "iciba", "engkoo", "jukuu", "bing", "google", "worldlingo"})
                services += QByteArray(kind) + '.' + code + '=' + fake->BaseUrl().toUtf8() + '/' +
                            kind + '/' + code + "\r\n";
        services += "[keys]\r\ntext.worldlingo.token=tok\r\n";
        Fakes.push_back(std::move(fake));
        WriteFile(u"services.ini"_s, services);
        return true;
    }

    // Starts vorn with the four translation and five example engines.
    QString StartVornTabs()
    {
        WriteFile(u"engine.ini"_s, "[TextTS]\r\nbing=b|1\r\ngoogle=g|1\r\nyoudao=y|1\r\n"
                                   "worldlingo=w|1\r\n[DictTS]\r\n[ExamTS]\r\nyoudao=y|1\r\n"
                                   "qq=q|1\r\niciba=i|1\r\nengkoo=e|1\r\njukuu=j|1\r\n"
                                   "[ExamReturnMaxCount]\r\nyoudao=10\r\nqq=10\r\niciba=10\r\n"
                                   "engkoo=10\r\njukuu=10\r\n");
        WriteFile(u"setup.ini"_s, "[setup]\r\nDebug=1\r\n");
        QFile::remove(Prog + u"/debug_log.txt"_s);
        TProgramSession::StartVorn(Vorn, QProcess::nullDevice(), QProcess::nullDevice());
        const QString window = WaitWindow([this] { return VornWindows(); }, 60000);
        if (!window.isEmpty())
            Wait(2000);
        return window;
    }

    // Clicks a tab of the main window (x in window coordinates).
    void ClickTab(const QString &window, int x) const
    {
        Xdo({u"windowactivate"_s, u"--sync"_s, window});
        Xdo({u"mousemove"_s, u"--window"_s, window, QString::number(x), u"55"_s});
        Xdo({u"click"_s, u"1"_s});
        Wait(300);
    }

    // Starts vorn with the first n engines enabled; its window id.
    QString StartVorn(int n)
    {
        QByteArray ini = "[TextTS]\r\n[DictTS]\r\n";
        for (int i = 0; i < 8; ++i)
            ini += QByteArray(kEngines[i].code) + '=' + kEngines[i].code + '|' +
                   (i < n ? '1' : '0') + "\r\n";
        ini += "[ExamTS]\r\n";
        WriteFile(u"engine.ini"_s, ini);
        WriteFile(u"setup.ini"_s, "[setup]\r\nDebug=1\r\n");
        QFile::remove(Prog + u"/debug_log.txt"_s);
        TProgramSession::StartVorn(Vorn, QProcess::nullDevice(), QProcess::nullDevice());
        const QString window = WaitWindow([this] { return VornWindows(); }, 60000);
        if (!window.isEmpty())
            Wait(2000); // result pages and the browser settle
        return window;
    }
    void StopVorn()
    {
        if (!vx::e2e::StopProcess(Vorn, 15000, true))
            std::fprintf(stderr, "vorn did not end on SIGTERM; killed\n");
    }

    // Log messages with the milliseconds since the line before.
    QList<QPair<qint64, QString>> LogLines() const
    {
        QList<QPair<qint64, QString>> out;
        static const QRegularExpression re(u",用时:(\\d+):(.*)$"_s);
        for (const QString &line : Read(u"debug_log.txt"_s).split(u"\r\n"_s)) {
            const auto m = re.match(line);
            if (m.hasMatch())
                out.append({m.captured(1).toLongLong(), m.captured(2)});
        }
        return out;
    }

    // How many lookups of the query the log has started so far.
    int Started(const QString &query) const
    {
        const QString start = StartLine + query;
        int n = 0;
        for (const auto &l : LogLines())
            n += l.second == start;
        return n;
    }

    // Presses Enter and waits until n engines have been taken in; the time
    // from the lookup's first log line to the last intake, or -1.
    double OneLookup(const QString &query, int n)
    {
        const QString start = StartLine + query;
        const int lookupNo = Started(query) + 1;
        Xdo({u"key"_s, u"Return"_s});
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            Wait(20);
            const auto lines = LogLines();
            int seen = 0, from = -1;
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].second == start && ++seen == lookupNo)
                    from = i;
            if (from < 0) {
                if (t.elapsed() > 5000)
                    return -1; // the key press did not reach the query box
                continue;
            }
            int taken = 0;
            qint64 ms = 0, atLast = -1;
            for (int i = from + 1; i < lines.size(); ++i) {
                if (lines[i].second == start)
                    break;
                ms += lines[i].first;
                // An intake ends with the engine's code and a colon.
                if (lines[i].second.endsWith(u':') && !lines[i].second.contains(u"json"_s)) {
                    ++taken;
                    atLast = ms;
                }
            }
            if (taken >= n)
                return double(atLast);
        }
        return -1;
    }

    // Types the query (again, when a key press went astray) and runs one
    // unmeasured lookup.
    bool WarmUp(const QString &window, const QString &query, int n)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Xdo({u"windowfocus"_s, u"--sync"_s, window});
            Xdo({u"key"_s, u"ctrl+a"_s, u"BackSpace"_s});
            Xdo({u"type"_s, u"--delay"_s, u"20"_s, query});
            Wait(300);
            if (OneLookup(query, n) >= 0)
                return true;
        }
        return false;
    }
};

double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.isEmpty())
        return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

// Enter -> every block of the translation tab, then of the example tab.
int RunTabs(TBench &b, int runs)
{
    const QString query = u"apple"_s;
    const QString window = b.StartVornTabs();
    if (window.isEmpty())
        return 1;
    std::printf("Enter -> every block in the loaded page (ms), %d lookups per row\n", runs);
    std::printf("%-10s %8s %8s %8s %8s %8s\n", "tab", "engines", "median", "min", "max", "failed");
    const struct
    {
        const char *name;
        int x, engines;
        QString start;
    } tabs[] = {{"翻译", 33, 4, u"开始查询翻译:"_s}, {"例句", 165, 5, u"开始查询例句:"_s}};
    for (const auto &tab : tabs) {
        b.ClickTab(window, tab.x);
        b.StartLine = tab.start;
        QList<double> ms;
        int failed = 0;
        if (!b.WarmUp(window, query, tab.engines)) {
            failed = runs;
        } else {
            for (int i = 0; i < runs; ++i) {
                const double t = b.OneLookup(query, tab.engines);
                if (t < 0)
                    ++failed;
                else
                    ms.append(t);
            }
        }
        std::printf("%-10s %8d %8.0f %8.0f %8.0f %8d\n", tab.name, tab.engines, Median(ms),
                    ms.isEmpty() ? 0.0 : *std::min_element(ms.begin(), ms.end()),
                    ms.isEmpty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), failed);
        std::fflush(stdout);
    }
    b.StopVorn();
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--tabs") {
        TBench b;
        b.Tmp.setAutoRemove(vx::e2e::Env("VORN_BENCH_KEEP").isEmpty());
        if (!b.Tmp.autoRemove())
            std::printf("program folder: %s/prog\n", qPrintable(b.Tmp.path()));
        if (!b.Start())
            return 1;
        return RunTabs(b, argc > 2 ? std::max(1, atoi(argv[2])) : 20);
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int maxEngines = argc > 2 ? std::clamp(atoi(argv[2]), 1, 8) : 8;
    TBench b;
    // VORN_BENCH_KEEP=1 keeps the program folder (and its debug log) for a look.
    b.Tmp.setAutoRemove(vx::e2e::Env("VORN_BENCH_KEEP").isEmpty());
    if (!b.Tmp.autoRemove())
        std::printf("program folder: %s/prog\n", qPrintable(b.Tmp.path()));
    if (!b.Start())
        return 1;
    const QString query = u"apple"_s;
    std::printf("Enter -> every block in the loaded page (ms), %d lookups per row\n", runs);
    std::printf("%8s %8s %8s %8s %8s %12s\n", "engines", "median", "min", "max", "failed",
                "blocks");
    for (int n = 1; n <= maxEngines; ++n) {
        const QString window = b.StartVorn(n);
        if (window.isEmpty()) {
            std::fprintf(stderr, "the main window did not show\n");
            return 1;
        }
        QList<double> ms;
        int failed = 0;
        if (!b.WarmUp(window, query, n)) {
            failed = runs;
        } else {
            for (int i = 0; i < runs; ++i) {
                const double t = b.OneLookup(query, n);
                if (t < 0)
                    ++failed;
                else
                    ms.append(t);
            }
        }
        static const QRegularExpression block(u"<section class=\"card "_s);
        const qsizetype blocks = b.Read(u"index.htm"_s).count(block);
        std::printf("%8d %8.0f %8.0f %8.0f %8d %12lld\n", n, Median(ms),
                    ms.isEmpty() ? 0.0 : *std::min_element(ms.begin(), ms.end()),
                    ms.isEmpty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), failed,
                    static_cast<long long>(blocks));
        std::fflush(stdout);
        b.StopVorn();
    }
    return 0;
}
