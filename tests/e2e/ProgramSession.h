// The harness shared by the whole-program tests and benchmarks: a private
// Xvfb display (and tray host), a temporary program folder with its runtime,
// configuration and home folders, the environment vorn runs in, xdotool on
// that display, and the files vorn reads and writes in its folder.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace vx::e2e {

QString Env(const char *name);
// "<tool> is not installed …" for the first of the tools not on the PATH;
// empty when all are there (a test skips with the text).
QString MissingTool(const QStringList &tools);

// Runs a command to its end (at most timeoutMs) and returns its standard
// output, trimmed. With pumpEvents the caller's event loop keeps running while
// it waits, so in-process fakes go on answering.
QString RunCommand(const QProcessEnvironment &env, const QString &program, const QStringList &args,
                   int timeoutMs = 20000, int *exitCode = nullptr, bool pumpEvents = false);

// Visible windows titled "Vornilex": the main window, and the tray icon's
// window when a tray host runs.
QStringList VornWindows(const QProcessEnvironment &env, int timeoutMs = 20000,
                        bool pumpEvents = false);

// The selection popup's window (titled "Vornilex 取词") while it shows; empty otherwise.
QString PopupWindow(const QProcessEnvironment &env, int timeoutMs = 20000, bool pumpEvents = false);

// Starts folder/vorn in folder with its output going to the given files.
void StartVornProcess(QProcess &p, const QString &folder, const QProcessEnvironment &env,
                      const QString &outFile, const QString &errFile);

// Asks a process to end, waits waitMs, then kills it. False when it had to be
// killed.
bool StopProcess(QProcess &p, int waitMs, bool pumpEvents = false);

// A file's text as UTF-8 with a leading byte order mark dropped; empty when unreadable.
QString ReadText(const QString &path);
void WriteBytes(const QString &path, const QByteArray &bytes);

class TProgramSession
{
public:
    QTemporaryDir Tmp;
    QString Prog, Runtime, Config, Home, Display;
    QString ExtraPath;       // put before PATH for the program
    QProcess Xvfb, Trayer;   // stopped last, trayer first
    bool PumpEvents = false; // keep the event loop running while waiting
    int StopWaitMs = 5000;   // grace for SIGTERM before a kill

    TProgramSession() = default;
    TProgramSession(const TProgramSession &) = delete;
    TProgramSession &operator=(const TProgramSession &) = delete;
    virtual ~TProgramSession();

    // Makes the folders and fills prog from $VORN_DIST when it holds a
    // program folder, else by installing the build tree ($VORN_BUILD_DIR, or
    // buildDir when that is unset). homeName empty: HOME is the temporary
    // folder itself.
    bool Prepare(QString *why, const QString &homeName = {}, const QString &buildDir = {});
    // -displayfd picks a free display number and reports it on stdout.
    bool StartXvfb(QString *why);
    bool StartTrayer(QString *why);

    QProcessEnvironment Environment() const;
    // Runs a command on the session's display; its standard output.
    QString Run(const QString &program, const QStringList &args, int *exitCode = nullptr) const;
    QString Xdo(const QStringList &args, int *exitCode = nullptr) const;
    QStringList VornWindows() const;
    QString PopupWindow() const;
    // Polls list every 200 ms; the first window it gives, or empty after timeoutMs.
    QString WaitWindow(const std::function<QStringList()> &list, int timeoutMs) const;
    bool WaitFor(const std::function<bool()> &done, int timeoutMs, int stepMs = 100) const;
    void Wait(int ms) const;

    void StartVorn(QProcess &p, const QString &outFile, const QString &errFile) const;
    // Types text into the window's focused box and presses Enter.
    void TypeQuery(const QString &window, const QString &text, int delayMs,
                   bool activate = false) const;

    // Bytes on an X selection ("clipboard" or "primary"), of a type when
    // given (else text), owned by an xclip kept in owner (a previous one is
    // stopped first); true once a reader gets an answer from it.
    bool OwnSelection(std::unique_ptr<QProcess> &owner, const QString &selection,
                      const QByteArray &bytes, const QString &type = QString()) const;
    // Ends such an owner, also a stopped one.
    static void StopOwner(std::unique_ptr<QProcess> &owner);

    // Starts the loopback fake service (tests/fakes) at program with args, its
    // output (a line per request) going to fake.out in Tmp; the port it
    // listens on, or 0 with why set.
    quint16 StartFakeService(QProcess &fake, const QString &program, const QStringList &args,
                             QString *why) const;

    QString ProgFile(const QString &name) const { return Prog + u'/' + name; }
    void WriteFile(const QString &name, const QByteArray &bytes) const;
    QString Read(const QString &name) const;
    // Engine codes of the blocks on the page last written (index.htm), in page order.
    QStringList PageBlocks() const;
    // The page's text of one engine's block (up to the next block).
    QString Block(const QString &code) const;
};

} // namespace vx::e2e
