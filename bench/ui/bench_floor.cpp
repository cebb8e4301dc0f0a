// The memory floor of the embedded browser on this machine: the smallest
// program that shows one short HTML page in a QWebEngineView, with the same
// browser settings as vorn (one renderer, software drawing, no unused zygote).
// It prints the memory of its own process tree once the page has loaded and
// stayed still for 4 s, in the same figures as bench_ui; then, as vorn shows
// an answer, it replaces the page's body by a script in the application's
// world (page scripts off) 20 times and prints the median time from the call
// to the new pixels on the X server (a thread of its own grabs the view every
// 1 ms): the engine's part of "Enter to local block shown".
// "starts" times 10 starts of the same program, from before it is started to
// its page painted (the last change of its pixels before 2 s still).
// Usage: bench_floor [defaults | starts]   ("defaults": the engine's own settings)
#include "BenchStats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

// Grabs the view on its own connection until the pixels differ from the
// ones it was armed with, and keeps the time that took.
class TWatch : public QThread
{
public:
    explicit TWatch(QString window) : FWindow(std::move(window)) {}
    void Arm(const QByteArray &before)
    {
        FBefore = before;
        FClock.start();
        FMs = -1;
        FArmed = true;
    }
    double WaitMs()
    {
        while (FArmed && FClock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        FArmed = false;
        return FMs;
    }
    std::atomic_bool Stop{false};

protected:
    void run() override
    {
        vx::bench::TXGrab grab(qEnvironmentVariable("DISPLAY"));
        while (!Stop) {
            if (FArmed && grab.Grab(FWindow, 0, 0, 760, 520) != FBefore) {
                FMs = FClock.nsecsElapsed() / 1e6;
                FArmed = false;
            }
            QThread::usleep(1000);
        }
    }

private:
    QString FWindow;
    QByteArray FBefore;
    QElapsedTimer FClock;
    std::atomic<double> FMs{-1};
    std::atomic_bool FArmed{false};
};

} // namespace

// Start to page painted of this program started anew, as bench_ui times vorn.
int Starts(const char *self)
{
    vx::bench::TXGrab grab(qEnvironmentVariable("DISPLAY"));
    QList<double> shown, painted;
    for (int i = 0; i < 10; ++i) {
        QProcess child;
        QElapsedTimer clock;
        clock.start();
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("shown")});
        if (!child.waitForReadyRead(30000))
            return 1;
        const QString window = QString::fromLatin1(child.readLine().trimmed());
        shown.append(clock.nsecsElapsed() / 1e6);
        QByteArray last = grab.Grab(window, 0, 0, 760, 520);
        double changed = shown.last();
        for (QElapsedTimer still; !still.isValid() || still.elapsed() < 2000;) {
            if (!still.isValid())
                still.start();
            QThread::usleep(2000);
            const QByteArray now = grab.Grab(window, 0, 0, 760, 520);
            if (now != last) {
                changed = clock.nsecsElapsed() / 1e6;
                last = now;
                still.restart();
            }
        }
        painted.append(changed);
        child.kill();
        child.waitForFinished();
    }
    std::printf("floor start to window shown: median %.1f ms\nfloor start to page painted: median "
                "%.1f ms (10 starts)\n",
                vx::bench::Median(shown), vx::bench::Median(painted));
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "starts") == 0) {
        QCoreApplication app(argc, argv);
        return Starts(argv[0]);
    }
    const bool shownOnly = argc > 1 && qstrcmp(argv[1], "shown") == 0;
    const bool defaults = argc > 1 && qstrcmp(argv[1], "defaults") == 0;
    if (!defaults) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--renderer-process-limit=1 --disable-gpu --no-unsandboxed-zygote");
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QApplication app(argc, argv);
    QWebEngineView view;
    view.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    view.resize(760, 520);
    view.setHtml(
        QStringLiteral("<html><body><h1>happy</h1><p>adj. 快乐的；幸福的</p></body></html>"));
    view.show();
    if (shownOnly) {
        std::printf("%llu\n", static_cast<unsigned long long>(view.winId()));
        std::fflush(stdout);
        return app.exec();
    }
    QObject::connect(&view, &QWebEngineView::loadFinished, [&] {
        QTimer::singleShot(4000, [&] {
            const vx::bench::TMemory m = vx::bench::Memory(int(::getpid()));
            std::printf("floor (%s) procs %d  RSS %6.1f MB  PSS %6.1f MB  anon %6.1f MB  PSS alone "
                        "%6.1f MB\n",
                        defaults ? "engine defaults" : "vorn's settings", m.Processes, m.RssMb,
                        m.PssMb, m.AnonMb, m.AloneMb);
            std::fflush(stdout);
            const QString window = QString::number(view.winId());
            vx::bench::TXGrab grab(qEnvironmentVariable("DISPLAY"));
            TWatch watch(window);
            watch.start();
            QList<double> shown;
            for (int i = 0; i < 20; ++i) {
                watch.Arm(grab.Grab(window, 0, 0, 760, 520));
                view.page()->runJavaScript(
                    QStringLiteral("document.body.innerHTML = '<h1>water %1</h1><p>n. 水</p>'")
                        .arg(i),
                    QWebEngineScript::ApplicationWorld);
                shown.append(watch.WaitMs());
                QThread::msleep(100);
                QCoreApplication::processEvents();
            }
            watch.Stop = true;
            watch.wait();
            std::printf("floor (%s) page update to pixels shown: median %.1f ms (min %.1f, max "
                        "%.1f)\n",
                        defaults ? "engine defaults" : "vorn's settings", vx::bench::Median(shown),
                        *std::min_element(shown.begin(), shown.end()),
                        *std::max_element(shown.begin(), shown.end()));
            app.quit();
        });
    });
    return app.exec();
}
