// Figures of the running program under a display (Xvfb in run_bench.sh):
//  - start to main window shown (median of 10 starts);
//  - Enter to the dictionary page with the local block shown (median of 20);
//  - resident memory of vorn with its browser processes, after start and
//    after 50 queries (RSS and PSS summed over the process tree).
// Usage: bench_ui <program folder>   (DISPLAY set; xdotool installed)
#include "ProgramSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString Xdo(const QStringList &args)
{
    return vx::e2e::RunCommand(QProcessEnvironment::systemEnvironment(), u"xdotool"_s, args, 10000);
}

QString MainWindow()
{
    for (const QString &w : vx::e2e::VornWindows(QProcessEnvironment::systemEnvironment(), 10000))
        if (Xdo({u"getwindowgeometry"_s, w}).contains(u"Geometry: 760x"_s))
            return w;
    return {};
}

double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty()    ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The process and every descendant (the browser's helper processes).
QList<int> ProcessTree(int root)
{
    QList<int> tree{root};
    for (int i = 0; i < tree.size(); ++i) {
        const QDir proc(u"/proc"_s);
        for (const QString &entry : proc.entryList(QDir::Dirs)) {
            bool ok = false;
            const int pid = entry.toInt(&ok);
            if (!ok)
                continue;
            QFile stat(u"/proc/%1/stat"_s.arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray s = stat.readAll();
            const int close = s.lastIndexOf(')');
            const QList<QByteArray> f = s.mid(close + 2).split(' ');
            if (f.size() > 1 && f[1].toInt() == tree[i] && !tree.contains(pid))
                tree.append(pid);
        }
    }
    return tree;
}

qint64 KbField(const QString &file, const QByteArray &field)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    return 0;
}

void PrintMemory(const char *when, int pid)
{
    const QList<int> tree = ProcessTree(pid);
    qint64 rss = 0, pss = 0;
    for (int p : tree) {
        rss += KbField(u"/proc/%1/status"_s.arg(p), "VmRSS:");
        pss += KbField(u"/proc/%1/smaps_rollup"_s.arg(p), "Pss:");
    }
    std::printf("memory %-22s processes %2lld  RSS %7.1f MB  PSS %7.1f MB\n", when,
                qint64(tree.size()), rss / 1024.0, pss / 1024.0);
}

struct TRun
{
    QProcess Process;
    QTemporaryDir Runtime;
    QElapsedTimer Clock;

    explicit TRun(const QString &folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, Runtime.path());
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        if (::getuid() == 0)
            env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        Clock.start();
        vx::e2e::StartVornProcess(Process, folder, env, QProcess::nullDevice(),
                                  QProcess::nullDevice());
    }
    ~TRun() { vx::e2e::StopProcess(Process, 15000); } // orderly end
};

QImage PageArea(const QString &window)
{
    // The tab page below the tab bar, above the bottom bar.
    return QGuiApplication::primaryScreen()
        ->grabWindow(WId(window.toULongLong()), 0, 80, 760, 440)
        .toImage();
}

QString IndexText(const QString &folder)
{
    return vx::e2e::ReadText(folder + u"/index.htm"_s);
}

// Types a query, then times Enter until the page area shows `expected`
// (or, with an empty expected image, until index.htm names the word and the
// page area settles); returns ms, or -1 on time-out.
double TimedQuery(const QString &window, const QString &word, const QImage &expected,
                  QImage *settled, const QString &folder)
{
    Xdo({u"key"_s, u"ctrl+a"_s, u"BackSpace"_s});
    Xdo({u"type"_s, word});
    QElapsedTimer t;
    t.start();
    Xdo({u"key"_s, u"Return"_s});
    if (!expected.isNull()) {
        while (t.elapsed() < 20000) {
            if (PageArea(window) == expected)
                return t.nsecsElapsed() / 1e6;
        }
        return -1;
    }
    while (t.elapsed() < 20000 && !IndexText(folder).contains(u"CC-CEDICT"_s))
        QThread::msleep(5);
    QImage last = PageArea(window);
    for (int stable = 0; stable < 20 && t.elapsed() < 30000;) {
        QThread::msleep(50);
        const QImage now = PageArea(window);
        stable = now == last ? stable + 1 : 0;
        last = now;
    }
    *settled = last;
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_ui <program folder>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QFile::remove(folder + u"/setup.ini"_s);
    QFile::remove(folder + u"/history.dat"_s);
    // Local dictionaries only: no online engine, so no worker reaches out.
    QFile engines(folder + u"/engine.ini"_s);
    if (!engines.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write engine.ini\n");
        return 2;
    }
    engines.close();

    // 1. Start to main window shown.
    QList<double> starts;
    for (int i = 0; i < 10; ++i) {
        TRun run(folder);
        QString w;
        while (w.isEmpty() && run.Clock.elapsed() < 60000)
            w = MainWindow();
        if (w.isEmpty()) {
            std::fprintf(stderr, "the window did not show\n");
            return 1;
        }
        starts.append(run.Clock.nsecsElapsed() / 1e6);
    }
    std::printf("start to main window shown: median %.0f ms (min %.0f, max %.0f, 10 starts)\n",
                Median(starts), *std::min_element(starts.begin(), starts.end()),
                *std::max_element(starts.begin(), starts.end()));

    // 2. Enter to the local block shown, and memory.
    TRun run(folder);
    QString w;
    while (w.isEmpty() && run.Clock.elapsed() < 60000)
        w = MainWindow();
    QThread::sleep(4); // result pages created, home page shown
    PrintMemory("after start", int(run.Process.processId()));
    Xdo({u"windowfocus"_s, u"--sync"_s, w});

    const QStringList words = {u"apple"_s, u"water"_s};
    QList<QImage> finals;
    for (const QString &word : words) {
        QImage settled;
        TimedQuery(w, word, QImage(), &settled, folder);
        finals.append(settled);
    }
    int queries = int(words.size());
    QList<double> enters;
    for (int i = 0; i < 20; ++i, ++queries) {
        const double ms = TimedQuery(w, words[i % 2], finals[i % 2], nullptr, folder);
        if (ms < 0) {
            std::fprintf(stderr, "query %d: page did not show its block\n", i);
            return 1;
        }
        enters.append(ms);
    }
    std::printf("Enter to local block shown: median %.1f ms (min %.1f, max %.1f, 20 queries)\n",
                Median(enters), *std::min_element(enters.begin(), enters.end()),
                *std::max_element(enters.begin(), enters.end()));
    for (; queries < 50; ++queries)
        TimedQuery(w, words[queries % 2], finals[queries % 2], nullptr, folder);
    QThread::sleep(2);
    PrintMemory("after 50 queries", int(run.Process.processId()));
    return 0;
}
