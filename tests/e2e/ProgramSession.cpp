/*
 * Drives the end-to-end tests of vorn under a private X display, using external tools as
 * processes. It builds a program folder, starts Xvfb and trayer, launches vorn, sends input with
 * xdotool and xclip, and reads back the files vorn writes. The free functions take an explicit
 * environment, and the TProgramSession members wrap them with Environment(). That environment
 * depends on the folders set by Prepare and on the Display set by StartXvfb, so both must run
 * first. Every wait either sleeps or pumps the Qt event loop, depending on PumpEvents.
 */
#include "ProgramSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vx::e2e {

namespace {

// With pumpEvents, events are handled in slices of at most 10 ms with 2 ms sleeps between them, so
// signals and timers of the calling test keep running during the pause. Zero or negative ms
// returns at once either way.
void Pause(int ms, bool pumpEvents)
{
    if (!pumpEvents) {
        QThread::msleep(ms);
        return;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Polls in 10 ms steps with events handled between them, and returns false once timeoutMs has
// passed. A process still running at that point is left running.
bool WaitFinished(QProcess &p, int timeoutMs, bool pumpEvents)
{
    if (!pumpEvents)
        return p.waitForFinished(timeoutMs);
    QElapsedTimer t;
    t.start();
    while (!p.waitForFinished(10)) {
        if (t.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

} // namespace

QString Env(const char *name)
{
    return qEnvironmentVariable(name);
}

QString MissingTool(const QStringList &tools)
{
    for (const QString &tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool + u" is not installed (scripts/setup.sh installs it)"_s;
    return {};
}

// A timeout is not reported separately: whatever stdout was gathered is returned, trimmed.
// exitCode becomes -1 when the process did not exit normally, for example when it crashed.
QString RunCommand(const QProcessEnvironment &env, const QString &program, const QStringList &args,
                   int timeoutMs, int *exitCode, bool pumpEvents)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    WaitFinished(p, timeoutMs, pumpEvents);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// One window id per line of xdotool output, so the result is empty when no visible window is named
// exactly Vornilex.
QStringList VornWindows(const QProcessEnvironment &env, int timeoutMs, bool pumpEvents)
{
    return RunCommand(env, u"xdotool"_s,
                      {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Vornilex$"_s}, timeoutMs,
                      nullptr, pumpEvents)
        .split(u'\n', Qt::SkipEmptyParts);
}

// Only the first matching id is kept, and the result is an empty string when none is visible.
QString PopupWindow(const QProcessEnvironment &env, int timeoutMs, bool pumpEvents)
{
    return RunCommand(env, u"xdotool"_s,
                      {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Vornilex 取词$"_s},
                      timeoutMs, nullptr, pumpEvents)
        .section(u'\n', 0, 0);
}

// The working folder is the program folder, and output goes to files, so no pipe fills up during a
// long run.
void StartVornProcess(QProcess &p, const QString &folder, const QProcessEnvironment &env,
                      const QString &outFile, const QString &errFile)
{
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.setStandardOutputFile(outFile);
    p.setStandardErrorFile(errFile);
    p.start(folder + u"/vorn"_s, {});
}

// Returns true if the process was already stopped or exited within waitMs after terminate. Returns
// false when it had to be killed.
bool StopProcess(QProcess &p, int waitMs, bool pumpEvents)
{
    if (p.state() == QProcess::NotRunning)
        return true;
    p.terminate();
    if (WaitFinished(p, waitMs, pumpEvents))
        return true;
    p.kill();
    p.waitForFinished(3000);
    return false;
}

// A leading UTF-8 byte order mark is dropped. A file that cannot be opened yields the same empty
// string as an empty file.
QString ReadText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray b = f.readAll();
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    return QString::fromUtf8(b);
}

// Does nothing when the file cannot be opened for writing.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Trayer stops before Xvfb, while its display still exists.
TProgramSession::~TProgramSession()
{
    StopProcess(Trayer, StopWaitMs);
    StopProcess(Xvfb, StopWaitMs);
}

// Home is the temporary folder itself unless homeName names a subfolder. The runtime folder gets
// owner-only permissions, as XDG_RUNTIME_DIR requires.
bool TProgramSession::Prepare(QString *why, const QString &homeName, const QString &buildDir)
{
    if (!Tmp.isValid())
        return *why = u"no temporary folder"_s, false;
    Prog = Tmp.filePath(u"prog"_s);
    Runtime = Tmp.filePath(u"run"_s);
    Config = Tmp.filePath(u"config"_s);
    Home = homeName.isEmpty() ? Tmp.path() : Tmp.filePath(homeName);
    for (const QString &d : {Runtime, Config, Home})
        QDir().mkpath(d);
    QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString dist = Env("VORN_DIST");
    QProcess p;
    // A VORN_DIST folder that holds vorn is copied as it is. Otherwise the build in
    // VORN_BUILD_DIR, or buildDir when that is unset, is installed into Prog.
    if (!dist.isEmpty() && QFile::exists(dist + u"/vorn"_s)) {
        p.start(u"cp"_s, {u"-a"_s, dist + u"/."_s, Prog});
    } else {
        const QString build = Env("VORN_BUILD_DIR").isEmpty() ? buildDir : Env("VORN_BUILD_DIR");
        p.start(u"cmake"_s, {u"--install"_s, build, u"--prefix"_s, Prog});
    }
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return *why = u"cannot assemble the program folder: "_s +
                      QString::fromLocal8Bit(p.readAllStandardError()),
               false;
    if (!QFile::exists(Prog + u"/vorn"_s))
        return *why = u"the program folder has no vorn"_s, false;
    return true;
}

// With -displayfd 1, Xvfb picks a free display and writes its number and a newline to stdout. For
// example, "99\n" becomes ":99".
bool TProgramSession::StartXvfb(QString *why)
{
    Xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s,
                           u"-nolisten"_s, u"tcp"_s});
    if (!Xvfb.waitForStarted(5000))
        return *why = u"Xvfb does not start"_s, false;
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (!out.contains('\n') && t.elapsed() < 15000) {
        Xvfb.waitForReadyRead(500);
        out += Xvfb.readAllStandardOutput();
    }
    if (!out.contains('\n'))
        return *why = u"Xvfb reports no display"_s, false;
    Display = u":"_s + QString::fromLatin1(out.trimmed());
    return true;
}

bool TProgramSession::StartTrayer(QString *why)
{
    // Its panel exists once it holds the tray: an icon docked while it is
    // still starting could go astray. Now and then trayer never shows its
    // panel (seen under load, with no message): start it again then.
    QString said;
    // At most three tries. Each try stops a trayer left from the previous one, and the error
    // message gathers the stderr of all tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (Trayer.state() != QProcess::NotRunning)
            StopProcess(Trayer, StopWaitMs);
        Trayer.setProcessEnvironment(Environment());
        Trayer.start(u"trayer"_s,
                     {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s,
                      u"request"_s, u"--height"_s, u"24"_s, u"--SetDockType"_s, u"true"_s});
        if (!Trayer.waitForStarted(5000))
            return *why = u"trayer does not start"_s, false;
        QElapsedTimer waited;
        waited.start();
        // The wait also ends early if trayer exits, which moves on to the next try.
        while (waited.elapsed() < 15000 && Trayer.state() == QProcess::Running) {
            if (!Xdo({u"search"_s, u"--class"_s, u"trayer"_s}).trimmed().isEmpty())
                return true;
            QThread::msleep(50);
        }
        said += QString::fromLocal8Bit(Trayer.readAllStandardError()).trimmed();
    }
    return *why = u"trayer shows no panel: "_s + said, false;
}

QProcessEnvironment TProgramSession::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, Display);
    env.insert(u"XDG_RUNTIME_DIR"_s, Runtime);
    env.insert(u"XDG_CONFIG_HOME"_s, Config);
    env.insert(u"HOME"_s, Home);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // The session is the X display alone, whatever desktop runs the tests.
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"XDG_SESSION_TYPE"_s);
    // ExtraPath goes before the inherited PATH, so programs found there win over system ones.
    if (!ExtraPath.isEmpty())
        env.insert(u"PATH"_s, ExtraPath + u':' + env.value(u"PATH"_s));
    env.remove(u"XAUTHORITY"_s);
    env.remove(u"SESSION_MANAGER"_s);
    // When the tests run as root, the WebEngine sandbox is switched off through its environment
    // variable.
    if (::getuid() == 0)
        env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
    return env;
}

QString TProgramSession::Run(const QString &program, const QStringList &args, int *exitCode) const
{
    return RunCommand(Environment(), program, args, 20000, exitCode, PumpEvents);
}

QString TProgramSession::Xdo(const QStringList &args, int *exitCode) const
{
    return Run(u"xdotool"_s, args, exitCode);
}

QStringList TProgramSession::VornWindows() const
{
    return vx::e2e::VornWindows(Environment(), 20000, PumpEvents);
}

QString TProgramSession::PopupWindow() const
{
    return vx::e2e::PopupWindow(Environment(), 20000, PumpEvents);
}

// Calls list every 200 ms and returns the first id of the first non-empty result. It returns an
// empty string after timeoutMs.
QString TProgramSession::WaitWindow(const std::function<QStringList()> &list, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QStringList w = list();
        if (!w.isEmpty())
            return w.first();
        Wait(200);
    }
    return {};
}

// xclip with -i -quiet stays in the foreground and owns the selection for as long as it runs. The
// function returns only after a TARGETS query on the selection succeeds, so the selection is owned
// when it returns. Any earlier owner is stopped first.
bool TProgramSession::OwnSelection(std::unique_ptr<QProcess> &owner, const QString &selection,
                                   const QByteArray &bytes, const QString &type) const
{
    StopOwner(owner);
    owner = std::make_unique<QProcess>();
    owner->setProcessEnvironment(Environment());
    QStringList args{u"-selection"_s, selection, u"-quiet"_s, u"-i"_s};
    if (!type.isEmpty())
        args << u"-t"_s << type;
    owner->start(u"xclip"_s, args);
    if (!owner->waitForStarted(5000))
        return false;
    owner->write(bytes);
    owner->waitForBytesWritten(5000);
    owner->closeWriteChannel();
    return WaitFor(
        [&] {
            int rc = -1;
            Run(u"xclip"_s, {u"-selection"_s, selection, u"-o"_s, u"-t"_s, u"TARGETS"_s}, &rc);
            return rc == 0;
        },
        10000, 100);
}

void TProgramSession::StopOwner(std::unique_ptr<QProcess> &owner)
{
    if (!owner)
        return;
    ::kill(pid_t(owner->processId()), SIGCONT);
    owner->kill();
    owner->waitForFinished(5000);
    owner.reset();
}

// The port is read from the first output line, in the form "LISTENING <port>". On failure the
// result is 0 and why is set.
quint16 TProgramSession::StartFakeService(QProcess &fake, const QString &program,
                                          const QStringList &args, QString *why) const
{
    // Into a file, so that a long request line never fills a pipe nobody reads.
    const QString out = Tmp.filePath(u"fake.out"_s);
    fake.setStandardOutputFile(out);
    fake.start(program, args);
    if (!fake.waitForStarted(5000))
        return *why = u"the fake service does not start"_s, 0;
    QByteArray line;
    WaitFor(
        [&] {
            line = ReadText(out).section(u'\n', 0, 0).toUtf8();
            return line.startsWith("LISTENING ");
        },
        10000);
    const quint16 port =
        line.startsWith("LISTENING ") ? quint16(line.mid(10).trimmed().toUInt()) : 0;
    if (!port)
        *why = u"the fake service does not listen"_s;
    return port;
}

// done is checked once more after the timeout, so a condition that became true during the last
// wait still counts.
bool TProgramSession::WaitFor(const std::function<bool()> &done, int timeoutMs, int stepMs) const
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (done())
            return true;
        Wait(stepMs);
    }
    return done();
}

void TProgramSession::Wait(int ms) const
{
    Pause(ms, PumpEvents);
}

void TProgramSession::StartVorn(QProcess &p, const QString &outFile, const QString &errFile) const
{
    StartVornProcess(p, Prog, Environment(), outFile, errFile);
}

// ctrl+a then BackSpace empties the field before typing. Each character waits delayMs, and Return
// submits the query.
void TProgramSession::TypeQuery(const QString &window, const QString &text, int delayMs,
                                bool activate) const
{
    if (activate)
        Xdo({u"windowactivate"_s, u"--sync"_s, window});
    Xdo({u"windowfocus"_s, u"--sync"_s, window});
    Xdo({u"key"_s, u"ctrl+a"_s, u"BackSpace"_s});
    Xdo({u"type"_s, u"--delay"_s, QString::number(delayMs), text});
    Xdo({u"key"_s, u"Return"_s});
}

void TProgramSession::WriteFile(const QString &name, const QByteArray &bytes) const
{
    WriteBytes(ProgFile(name), bytes);
}

QString TProgramSession::Read(const QString &name) const
{
    return ReadText(ProgFile(name));
}

// Collects the engine codes from the id of each card section in index.htm, in page order.
QStringList TProgramSession::PageBlocks() const
{
    QStringList out;
    static const QRegularExpression re(u"<section class=\"card [^\"]*\" id=\"engine-([^\"]*)\""_s);
    for (const auto &m : re.globalMatch(Read(u"index.htm"_s)))
        out.append(m.captured(1));
    return out;
}

// The closing quote in the search makes code "ab" match only id="engine-ab", never
// id="engine-abc". The block runs from that id to the next card section, or to the end of the page
// for the last one.
QString TProgramSession::Block(const QString &code) const
{
    const QString page = Read(u"index.htm"_s);
    const qsizetype at = page.indexOf(u"id=\"engine-"_s + code + u'"');
    if (at < 0)
        return {};
    const qsizetype next = page.indexOf(u"<section class=\"card"_s, at);
    return page.mid(at, next < 0 ? -1 : next - at);
}

} // namespace vx::e2e
