// The memory floor of the embedded browser on this machine: the smallest
// program that shows one short HTML page in a QWebEngineView, with the same
// browser settings as vorn (one renderer, software drawing, no unused zygote).
// It prints the memory of its own process tree once the page has loaded and
// stayed still for 4 s, in the same figures as bench_ui.
// Usage: bench_floor [defaults]   ("defaults": the engine's own settings)
#include "BenchStats.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    const bool defaults = argc > 1 && qstrcmp(argv[1], "defaults") == 0;
    if (!defaults) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--renderer-process-limit=1 --disable-gpu --no-unsandboxed-zygote");
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(760, 520);
    view.setHtml(
        QStringLiteral("<html><body><h1>happy</h1><p>adj. 快乐的；幸福的</p></body></html>"));
    view.show();
    QObject::connect(&view, &QWebEngineView::loadFinished, [&] {
        QTimer::singleShot(4000, [&] {
            const QList<int> tree = vx::bench::ProcessTree(int(::getpid()));
            const vx::bench::TMemory m = vx::bench::Memory(int(::getpid()));
            const QList<double> alone = vx::bench::TreePssMb(tree);
            double sum = 0;
            for (double v : alone)
                sum += v;
            std::printf("floor (%s) procs %d  RSS %6.1f MB  PSS %6.1f MB  anon %6.1f MB  PSS alone "
                        "%6.1f MB\n",
                        defaults ? "engine defaults" : "vorn's settings", m.Processes, m.RssMb,
                        m.PssMb, m.AnonMb, sum);
            std::fflush(stdout);
            app.quit();
        });
    });
    return app.exec();
}
