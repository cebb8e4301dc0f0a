// Times a dictionary lookup in the running program with 1, 4 and 8 glossan
// engines answering at once from loopback fakes, two ways:
//  - inside, from the program's own debug log, counted from the line that
//    starts the lookup: the local block handed to its page, the first and the
//    last engine's intake line (written once its page has taken the block);
//  - outside, from the page area's pixels, counted from the Enter key: the
//    first drawing into it and the last before it settles (nothing drawn for
//    300 ms after the last engine's intake). The X server's damage events say
//    when pixels are drawn (polled every 1 ms, the figures' resolution); with
//    --grab the area is read back every 2 ms and compared instead, as before,
//    and the grab's own median cost is printed.
// Also the CPU time per lookup of vorn and its browser processes, of vorn
// alone, and of the workers (ended children).
//
//   bench_intake [--grab] [RUNS] [ENGINE COUNTS]   (defaults 20 and 1,4,8)
//   bench_intake --tabs [RUNS]              the translation tab with its four
//                                           engines and the example tab with its five
//   BENCH_INTAKE_LOG=1 prints the last lookup's debug-log lines of each row.
//
// Needs Xvfb and xdotool, a built tree (VORN_BUILD_DIR or the build folder it
// was built in) or an assembled program folder in VORN_DIST.
#include "BenchStats.h"
#include "FakeService.h"
#include "ProgramSession.h"
#include "XDamageWatch.h"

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

// The tab page below the tab bar, above the bottom bar (window coordinates).
const QRect kPageArea(0, 80, 760, 440);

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
        Xdo({u"mousemove"_s, u"--window"_s, window, QString::number(x), u"81"_s});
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

    struct TLookup
    {
        double Local = -1, First = -1, Last = -1; // from the debug log
        double FirstChange = -1, Settled = -1;    // from the pixels
    };

    // Where the lookup's lines start in the log (the lookupNo-th start of the
    // query), and the times of its local block, first and last intake.
    bool ReadLog(const QString &query, int lookupNo, int n, TLookup &out) const
    {
        const QString start = StartLine + query;
        const auto lines = LogLines();
        int seen = 0, from = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].second == start && ++seen == lookupNo)
                from = i;
        if (from < 0)
            return false;
        int taken = 0;
        qint64 ms = 0;
        for (int i = from + 1; i < lines.size(); ++i) {
            if (lines[i].second == start)
                break;
            ms += lines[i].first;
            if (lines[i].second == u"有查询结果返回。:1"_s && out.Local < 0)
                out.Local = double(ms);
            // An intake ends with the engine's code and a colon.
            if (lines[i].second.endsWith(u':') && !lines[i].second.contains(u"json"_s)) {
                if (++taken == 1)
                    out.First = double(ms);
                out.Last = double(ms);
            }
        }
        return taken >= n;
    }

    // Presses Enter and waits until n engines have been taken in and the page
    // area has settled; false on time-out.
    bool OneLookup(const QString &query, int n, TLookup &out)
    {
        out = TLookup();
        const int lookupNo = Started(query) + 1;
        QByteArray last = Pixels ? Grab() : QByteArray();
        if (Damage)
            Damage->Drawn(kPageArea); // what was drawn before Enter
        Xdo({u"key"_s, u"Return"_s});
        QElapsedTimer t;
        t.start();
        qint64 lastLogCheck = 0;
        bool taken = false;
        while (t.elapsed() < 10000) {
            QCoreApplication::processEvents(); // the fakes answer on this thread
            bool changed = false;
            if (Pixels) {
                QThread::usleep(2000); // leave the CPU to the program
                const QByteArray now = Grab();
                changed = now != last;
                last = now;
            } else {
                QThread::usleep(1000);
                changed = Damage->Drawn(kPageArea);
            }
            const double at = t.nsecsElapsed() / 1e6;
            if (changed) {
                if (out.FirstChange < 0)
                    out.FirstChange = at;
                out.Settled = at;
            }
            if (!taken && t.elapsed() - lastLogCheck >= 50) {
                lastLogCheck = t.elapsed();
                TLookup log;
                taken = ReadLog(query, lookupNo, n, log);
                if (taken) {
                    log.FirstChange = out.FirstChange;
                    log.Settled = out.Settled;
                    out = log;
                }
            }
            // The same answer again may change no pixel at all.
            if (taken && at - std::max(out.Settled, out.Last) >= 300)
                return true;
        }
        return false;
    }

    QByteArray Grab()
    {
        QElapsedTimer t;
        t.start();
        // The tab page below the tab bar, above the bottom bar.
        QByteArray img = Pixels ? Pixels->Grab(Window, kPageArea.x(), kPageArea.y(),
                                               kPageArea.width(), kPageArea.height())
                                : QByteArray();
        GrabMs.append(t.nsecsElapsed() / 1e6);
        return img;
    }

    // The page area is watched either way: damage events (the default) or
    // pixel grabs (--grab).
    std::unique_ptr<vx::bench::TXGrab> Pixels;
    std::unique_ptr<vx::bench::TXDamage> Damage;
    QString Window;
    QList<double> GrabMs;

    // Types the query (again, when a key press went astray) and runs one
    // unmeasured lookup.
    bool WarmUp(const QString &window, const QString &query, int n)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Xdo({u"windowfocus"_s, u"--sync"_s, window});
            Xdo({u"key"_s, u"ctrl+a"_s, u"BackSpace"_s});
            Xdo({u"type"_s, u"--delay"_s, u"20"_s, query});
            Wait(300);
            TLookup ignored;
            if (OneLookup(query, n, ignored))
                return true;
        }
        return false;
    }
};

} // namespace

// Enter -> every block of the translation tab, then of the example tab.
int RunTabs(TBench &b, int runs)
{
    using vx::bench::Median;
    const QString query = u"apple"_s;
    const QString window = b.StartVornTabs();
    if (window.isEmpty())
        return 1;
    b.Window = window;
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
                TBench::TLookup l;
                if (!b.OneLookup(query, tab.engines, l))
                    ++failed;
                else
                    ms.append(l.Last);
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
    using vx::bench::Median;
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--tabs") {
        TBench b;
        b.Tmp.setAutoRemove(vx::e2e::Env("VORN_BENCH_KEEP").isEmpty());
        if (!b.Tmp.autoRemove())
            std::printf("program folder: %s/prog\n", qPrintable(b.Tmp.path()));
        if (!b.Start())
            return 1;
        b.Pixels = std::make_unique<vx::bench::TXGrab>(b.Display);
        return RunTabs(b, argc > 2 ? std::max(1, atoi(argv[2])) : 20);
    }
    QStringList args = app.arguments().mid(1);
    const bool grabs = args.removeAll(u"--grab"_s) > 0;
    const int runs = !args.isEmpty() ? std::max(1, args[0].toInt()) : 20;
    QList<int> counts;
    for (const QString &c : (args.size() > 1 ? args[1] : u"1,4,8"_s).split(u','))
        counts.append(std::clamp(c.toInt(), 1, 8));
    TBench b;
    // VORN_BENCH_KEEP=1 keeps the program folder (and its debug log) for a look.
    b.Tmp.setAutoRemove(vx::e2e::Env("VORN_BENCH_KEEP").isEmpty());
    if (!b.Tmp.autoRemove())
        std::printf("program folder: %s/prog\n", qPrintable(b.Tmp.path()));
    if (!b.Start())
        return 1;
    if (grabs)
        b.Pixels = std::make_unique<vx::bench::TXGrab>(b.Display);
    else
        b.Damage = std::make_unique<vx::bench::TXDamage>(b.Display);
    if (grabs ? !b.Pixels->Ok() : !b.Damage->Ok()) {
        std::fprintf(stderr, "cannot reach the display %s (or its damage extension)\n",
                     qPrintable(b.Display));
        return 1;
    }
    // Two queries in turn, so every lookup changes the page: the local block
    // differs between them (the fakes answer both with the same pages).
    const QStringList queries = {u"apple"_s, u"water"_s};
    std::printf("Dictionary lookup, medians of %d lookups per row (ms; log: from the lookup's "
                "first line, pixels: from Enter)\n",
                runs);
    std::printf("%7s | %7s %7s %7s | %7s %7s %7s %7s | %8s %6s %7s | %6s %6s\n", "engines", "local",
                "first", "last", "change", "settled", "min", "max", "cpu/look", "vorn", "workers",
                "failed", "blocks");
    for (const int n : counts) {
        b.Window = b.StartVorn(n);
        if (b.Window.isEmpty()) {
            std::fprintf(stderr, "the main window did not show\n");
            return 1;
        }
        if (b.Damage)
            b.Damage->Watch(b.Window);
        QList<double> local, first, last, change, settled;
        int failed = 0;
        double cpu = 0, vornCpu = 0, workerCpu = 0;
        if (!b.WarmUp(b.Window, queries[0], n) || !b.WarmUp(b.Window, queries[1], n)) {
            failed = runs;
        } else {
            const double cpu0 = vx::bench::CpuMs(int(b.Vorn.processId()));
            const auto [vorn0, workers0] =
                vx::bench::OwnAndEndedChildrenCpuMs(int(b.Vorn.processId()));
            for (int i = 0; i < runs; ++i) {
                // The box keeps the text: select it, type the other query over it.
                b.Xdo({u"key"_s, u"ctrl+a"_s});
                b.Xdo({u"type"_s, queries[i % 2]});
                TBench::TLookup l;
                if (!b.OneLookup(queries[i % 2], n, l)) {
                    ++failed;
                    continue;
                }
                local.append(l.Local);
                first.append(l.First);
                last.append(l.Last);
                change.append(l.FirstChange);
                settled.append(l.Settled);
            }
            cpu = (vx::bench::CpuMs(int(b.Vorn.processId())) - cpu0) / runs;
            const auto [vorn1, workers1] =
                vx::bench::OwnAndEndedChildrenCpuMs(int(b.Vorn.processId()));
            vornCpu = (vorn1 - vorn0) / runs;
            workerCpu = (workers1 - workers0) / runs;
        }
        if (qEnvironmentVariableIntValue("BENCH_INTAKE_LOG") != 0) {
            // The last lookup's log lines, with the ms since the line before.
            const auto lines = b.LogLines();
            qsizetype from = lines.size();
            while (from > 0 && !lines[from - 1].second.startsWith(b.StartLine))
                --from;
            for (qsizetype i = std::max<qsizetype>(from - 1, 0); i < lines.size(); ++i)
                std::fprintf(stderr, "%5lld %s\n", static_cast<long long>(lines[i].first),
                             qPrintable(lines[i].second.left(100)));
        }
        static const QRegularExpression block(u"<section class=\"card "_s);
        const qsizetype blocks = b.Read(u"index.htm"_s).count(block);
        std::printf("%7d | %7.0f %7.0f %7.0f | %7.0f %7.0f %7.0f %7.0f | %8.0f %6.0f %7.0f | %6d "
                    "%6lld\n",
                    n, Median(local), Median(first), Median(last), Median(change), Median(settled),
                    settled.isEmpty() ? 0.0 : *std::min_element(settled.begin(), settled.end()),
                    settled.isEmpty() ? 0.0 : *std::max_element(settled.begin(), settled.end()),
                    cpu, vornCpu, workerCpu, failed, static_cast<long long>(blocks));
        std::fflush(stdout);
        b.StopVorn();
    }
    if (grabs)
        std::printf("page area grabbed every 2 ms; one grab (760x440): median %.1f ms over %lld "
                    "grabs\n",
                    Median(b.GrabMs), static_cast<long long>(b.GrabMs.size()));
    else
        std::printf("page area watched through the X server's damage events (no pixel grabs; "
                    "--grab grabs it every 2 ms instead)\n");
    return 0;
}
