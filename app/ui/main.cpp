// vorn: the main program. One instance per user; a second start asks the
// first to show its window and ends.
#include "LocalChannel.h"
#include "ProgramInfo.h"
#include "uKeychainStore.h"
#include "uLog.h"
#include "uMainForm.h"
#include "uRenderPath.h"
#include "uUnit.h"
#include "uWebView.h"

#include <QApplication>
#include <QLockFile>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Failures that reach the event loop are logged and the program goes on.
class TVornApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            Log(u"Error:"_s + QString::fromUtf8(e.what()));
        } catch (...) {
            Log(u"Error:unknown failure"_s);
        }
        return false;
    }
};

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    if (const auto rc = vx::AnswerInfoOption(
            argc, argv,
            "Usage: vornilex [--help | --version]\n"
            "Vornilex, a dictionary and translation assistant: starts the main window, or\n"
            "shows the running one.\n"
            "Files: beside the program when its folder holds a file \"portable\"; else\n"
            "$XDG_CONFIG_HOME/vornilex, $XDG_DATA_HOME/vornilex, $XDG_CACHE_HOME/vornilex\n"
            "and $XDG_STATE_HOME/vornilex.\n"))
        return *rc;
    vw::RegisterScheme();
    vw::SetBrowserFlags();
    vw::ChooseRenderPath();
    if (!vw::SoftwareRendering()) // the browsers compose through OpenGL
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TVornApplication app(argc, argv);
    vw::DisplayOpened();
    app.setApplicationName(u"Vornilex"_s);
    app.setQuitOnLastWindowClosed(false);

    // Single instance: the lock file decides who is first.
    const QString runtime = vx::RuntimeFolder(true);
    QLockFile lock(runtime + u"/Vornilex.lock"_s);
    lock.setStaleLockTime(0); // only a dead owner makes the lock stale
    if (!runtime.isEmpty() && !lock.tryLock(0)) {
        vx::SendToMainWindow(vx::kMsgShowWindow, QString(), 10000);
        return 0;
    }

    // The desktop's secret store, when this session has a bus to reach it.
    TKeychainStore secrets(u"Vornilex"_s);
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        SetSecretStore(&secrets);

    auto *window = new TVornfrmMain(vx::TAppFiles::Current());

    // The end of the session and a termination signal end the program in order.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window,
                     [window](QSessionManager &) { window->QuitApp(); });
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window);
        QObject::connect(notifier, &QSocketNotifier::activated, window, [window, notifier] {
            char c;
            [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
            notifier->setEnabled(false);
            window->QuitApp();
        });
        struct sigaction sa = {};
        sa.sa_handler = OnTerminate;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }

    if (!AppObject->WindowAutoMin())
        window->show();
    const int rc = app.exec();
    // A hung secret store may hold up the exit by this much at most.
    secrets.TimeoutMs = 2000;
    delete window; // writes the settings
    SetSecretStore(nullptr);
    if (lock.isLocked())
        lock.unlock();
    return rc;
}
