// Times whole worker runs: spawn -> result received on the local channel.
// Rows: a program that exits at once (spawn -> exit), the frame alone (an
// engine that fetches nothing), and glossan's youdao engine against the
// loopback fake, and parlon translating a 20,000-character text into a
// 20,000-character translation. Each row: median, min and max of N runs.
#include "FakeService.h"
#include "LocalChannel.h"
#include "WorkerCommand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// One row's figures in milliseconds; failed counts runs that timed out, which add no sample to
// median, min or max.
struct Stats
{
    double median = 0, min = 0, max = 0;
    int failed = 0;
};

// Sorts its own copy; the median is the middle sample for an odd count and the mean of the two
// middle ones for an even count, so {1, 2, 3, 4} gives 2.5. With no successful run all three stay
// 0.
Stats Summarise(QList<double> ms, int failed)
{
    Stats s;
    s.failed = failed;
    if (ms.isEmpty())
        return s;
    std::sort(ms.begin(), ms.end());
    s.median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    s.min = ms.first();
    s.max = ms.last();
    return s;
}

// Spawn -> process finished.
Stats TimeExit(const QString &program, int runs)
{
    QList<double> ms;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        // The timer starts before start(), so process creation is inside the sample; a run not
        // finished within 10 s counts as failed.
        QElapsedTimer t;
        t.start();
        p.start(program, {});
        if (!p.waitForFinished(10000)) {
            ++failed;
            continue;
        }
        ms.append(t.nsecsElapsed() / 1e6);
    }
    return Summarise(ms, failed);
}

// Spawn -> result received on the channel (the worker's exit is awaited
// afterwards, outside the time).
Stats TimeRoundTrip(const QString &program, const QString &argument, vx::TChannelServer &server,
                    QString *lastResult, int runs)
{
    QList<double> ms;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        bool got = false;
        // The handler captures this run's loop and flag by reference and ends the wait only for a
        // kMsgCopyData message; quitting through a zero-delay timer lets the loop leave once the
        // handler has returned.
        server.SetHandler([&](std::uint32_t id, const QString &text) {
            if (id != vx::kMsgCopyData)
                return;
            got = true;
            *lastResult = text;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        });
        QProcess p;
        QElapsedTimer t;
        // The 10 s timer bounds a run whose result never arrives; it then ends the loop with got
        // still false, and the run counts as failed.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        t.start();
        p.start(program, {argument});
        loop.exec();
        const double elapsed = t.nsecsElapsed() / 1e6;
        p.waitForFinished(10000);
        if (got)
            ms.append(elapsed);
        else
            ++failed;
    }
    // Cleared after the last run because the handler refers to this function's locals, which no
    // longer exist once it returns.
    server.SetHandler({});
    return Summarise(ms, failed);
}

void Print(const char *name, const Stats &s, int runs)
{
    std::printf("%-44s median %7.2f ms   min %7.2f   max %7.2f   (%d runs, %d failed)\n", name,
                s.median, s.min, s.max, runs, s.failed);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Fifty runs by default; a count below 1, or text that atoi reads as 0, becomes 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 50;

    QTemporaryDir runtime;
    // Set before the channel server starts listening, so it and every worker spawned later, which
    // inherits the environment, see one fresh runtime directory for this run.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    vx::TChannelServer server;
    if (!server.Listen()) {
        std::fprintf(stderr, "cannot listen on the channel\n");
        return 1;
    }

    vx::test::TFakeService fake;
    if (!fake.Listen()) {
        std::fprintf(stderr, "cannot start the fake service\n");
        return 1;
    }
    vx::test::TFakeReply page;
    page.contentType = "text/html; charset=utf-8";
    page.body = QByteArrayLiteral("<html><head><title>ice cream</title></head><body>"
                                  "<div id=\"ecTrans\"><h3>ice cream</h3><ul><li>n. "
                                  "\xe5\x86\xb0\xe6\xb7\x87\xe6\xb7\x8b</li></ul></div>"
                                  "</body></html>");
    fake.AddRoute(u"/search"_s, page);

    // glossan reads services.ini beside itself: run a copy in a program folder.
    QTemporaryDir folder;
    const QString glossan = folder.path() + u"/glossan"_s;
    if (!QFile::copy(QString::fromUtf8(GLOSSAN_PATH), glossan)) {
        std::fprintf(stderr, "cannot copy glossan\n");
        return 1;
    }
    QFile ini(folder.path() + u"/services.ini"_s);
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    // Both service entries point at the fake's base URL, so requests from glossan, and from parlon
    // once it is copied into the same folder, go to loopback.
    ini.write("[services]\ndict.youdao=" + fake.BaseUrl().toUtf8() +
              "\ntext.bing=" + fake.BaseUrl().toUtf8() + "\n");
    ini.close();

    // Both arguments carry the same query and the same pair of codes and differ only in the engine
    // name, so the echo row measures the frame without a fetch.
    const QString lookup =
        vx::CommandArgument(vx::BuildEngineCommand(u"youdao"_s, u"ice cream"_s, 1033, 2052));
    const QString echo =
        vx::CommandArgument(vx::BuildEngineCommand(u"echo"_s, u"ice cream"_s, 1033, 2052));

    QString result;
    // One untimed run each so the page cache holds the programs.
    TimeExit(u"/bin/true"_s, 1);
    TimeRoundTrip(QString::fromUtf8(ECHO_WORKER_PATH), echo, server, &result, 1);
    TimeRoundTrip(glossan, lookup, server, &result, 1);

    Print("/bin/true: spawn -> exit", TimeExit(u"/bin/true"_s, runs), runs);
    Print("frame only (no fetch): spawn -> result",
          TimeRoundTrip(QString::fromUtf8(ECHO_WORKER_PATH), echo, server, &result, runs), runs);
    Print("glossan youdao vs fake: spawn -> result",
          TimeRoundTrip(glossan, lookup, server, &result, runs), runs);
    // The result shown is from the final timed run, so the engine's output for the fake page can
    // be checked by eye.
    std::printf("last glossan result: %s\n", result.toUtf8().constData());
#ifdef PARLON_PATH
    // The whole text goes out in one request and the whole translation comes back.
    QString text, translation;
    // Both strings repeat a mixed phrase and are cut to exactly 20,000 QString units.
    while (text.size() < 20000)
        text += u"第一段：苹果, 梨和香蕉。Apples, pears and bananas. "_s;
    text.truncate(20000);
    while (translation.size() < 20000)
        translation += u"Apples, pears and bananas; 苹果、梨和香蕉。"_s;
    translation.truncate(20000);
    vx::test::TFakeReply translated;
    translated.contentType = "text/xml; charset=utf-8";
    translated.body = "<string>" + translation.toUtf8() + "</string>";
    // The translation comes back as one XML string element under the route registered here.
    fake.AddRoute(u"/v2/Http.svc/Translate"_s, translated);
    const QString parlon = folder.path() + u"/parlon"_s;
    if (!QFile::copy(QString::fromUtf8(PARLON_PATH), parlon)) {
        std::fprintf(stderr, "cannot copy parlon\n");
        return 1;
    }
    const QString translate =
        vx::CommandArgument(vx::BuildEngineCommand(u"bing"_s, text, 2052, 1033));
    TimeRoundTrip(parlon, translate, server, &result, 1);
    Print("parlon bing, 20,000 characters: spawn -> result",
          TimeRoundTrip(parlon, translate, server, &result, runs), runs);
    std::printf("last parlon result text: %lld characters\n",
                static_cast<long long>(result.size()));
#endif
    // The count includes the warm-up runs; the echo worker adds no requests.
    std::printf("requests served by the fake: %d\n", int(fake.Requests().size()));
    return 0;
}
