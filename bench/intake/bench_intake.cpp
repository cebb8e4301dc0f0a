// Times a dictionary lookup in the running program: from Enter in the query
// box until every block (the local one and one per online engine) is in the
// page loaded by the browser, with 1 to 8 glossan engines answering from
// loopback fakes. The times come from the program's own debug log: from the
// line that starts the lookup to the last engine's intake line, which is
// written after its page has finished loading.
//
//   bench_intake [RUNS] [MAXENGINES]     (defaults 20 and 8)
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
        WriteFile(u"services.ini"_s, services);
        return true;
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
        const QString start = u"开始查询词典:"_s + query;
        int n = 0;
        for (const auto &l : LogLines())
            n += l.second == start;
        return n;
    }

    // Presses Enter and waits until n engines have been taken in; the time
    // from the lookup's first log line to the last intake, or -1.
    double OneLookup(const QString &query, int n)
    {
        const QString start = u"开始查询词典:"_s + query;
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

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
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
