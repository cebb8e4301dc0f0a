// The world of the whole-program intake tests: a session whose program
// folder has the glossan workers, loopback fakes pointed at by services.ini,
// and the running vorn with its window, result page and options dialog.
#pragma once

#include "ProgramSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <map>
#include <memory>

namespace vx::e2e {

using namespace Qt::StringLiterals;

// One loopback service answering every request with one recorded page.
class TFake
{
public:
    QProcess Proc;
    quint16 Port = 0;
    QString LogFile;

    bool Start(const QString &logFile, const QString &page)
    {
        LogFile = logFile;
        Proc.start(QStringLiteral(FAKESERVICE_PATH),
                   {u"--root"_s, Env("VORN_SOURCE_DIR") + u"/tests/fixtures/glossan"_s, u"--log"_s,
                    logFile, u"--route"_s, u"* "_s + page, u"--max-seconds"_s, u"600"_s});
        if (!Proc.waitForStarted(5000))
            return false;
        QByteArray line;
        QElapsedTimer t;
        t.start();
        while (!line.contains('\n') && t.elapsed() < 10000) {
            Proc.waitForReadyRead(200);
            line += Proc.readLine();
        }
        if (!line.startsWith("LISTENING "))
            return false;
        Port = quint16(line.mid(10).trimmed().toUInt());
        return Port != 0;
    }
    // Request targets (path?query) seen so far.
    QStringList Requests() const
    {
        QFile f(LogFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    ~TFake()
    {
        Proc.kill();
        Proc.waitForFinished(3000);
    }
};

// Display, program folder, runtime folder and fakes of one test.
class TWorld : public vx::e2e::TProgramSession
{
public:
    QProcess Vorn;
    std::map<QString, std::unique_ptr<TFake>> Fakes; // by engine code

    TWorld() { StopWaitMs = 8000; }
    ~TWorld() override { vx::e2e::StopProcess(Vorn, StopWaitMs); }

    bool Start(QString *why)
    {
        if (!Prepare(why))
            return false;
        if (!QFile::exists(Prog + u"/glossan"_s))
            return *why = u"the program folder has no glossan"_s, false;
        if (!StartXvfb(why))
            return false;
        WriteFile(u"setup.ini"_s, "[setup]\r\nDebug=1\r\n");
        return true;
    }

    // Starts one fake per engine and points services.ini at them; engine.ini
    // lists the engines in this order with their enabled flags.
    bool Services(const QList<std::tuple<QString, QString, bool>> &engines, QString *why)
    {
        QByteArray services = "[services]\r\n";
        QByteArray engineIni = "[TextTS]\r\n[DictTS]\r\n";
        for (const auto &[code, page, enabled] : engines) {
            auto fake = std::make_unique<TFake>();
            if (!fake->Start(Tmp.filePath(u"fake-"_s + code + u".log"_s), page))
                return *why = u"fake service for "_s + code + u" does not start"_s, false;
            services += "dict." + code.toUtf8() +
                        "=http://127.0.0.1:" + QByteArray::number(fake->Port) + "\r\n";
            engineIni += code.toUtf8() + '=' + code.toUtf8() + u"词典"_s.toUtf8() + '|' +
                         (enabled ? '1' : '0') + "\r\n";
            Fakes[code] = std::move(fake);
        }
        engineIni += "[ExamTS]\r\n";
        WriteFile(u"services.ini"_s, services);
        WriteFile(u"engine.ini"_s, engineIni);
        return true;
    }

    QString SocketPath() const { return Runtime + u"/vornilex/TVornfrmMain"_s; }

    // Starts vorn and waits for its window and its result pages.
    QString StartVorn(QString *why)
    {
        TProgramSession::StartVorn(Vorn, Tmp.filePath(u"vorn.out"_s), Tmp.filePath(u"vorn.err"_s));
        if (!Vorn.waitForStarted(5000))
            return *why = u"vorn does not start"_s, QString();
        const QString window = WaitWindow(
            [this] { return QFile::exists(SocketPath()) ? VornWindows() : QStringList(); }, 60000);
        if (window.isEmpty())
            return *why = u"the main window did not show"_s, QString();
        QThread::msleep(1500); // the result pages come half a second later
        return window;
    }

    void TypeQuery(const QString &window, const QString &text) const
    {
        TProgramSession::TypeQuery(window, text, 20, true);
    }

    // Opens the options dialog the way a user does: the menu button (top
    // right) opens the tray menu, its accelerator O the options. The dialog's
    // window, or empty.
    QString OpenOptions(const QString &window) const
    {
        const QString geometry = Xdo({u"getwindowgeometry"_s, window});
        static const QRegularExpression size(u"Geometry: (\\d+)x(\\d+)"_s);
        const QRegularExpressionMatch m = size.match(geometry);
        if (!m.hasMatch())
            return {};
        const int width = m.captured(1).toInt();
        Xdo({u"mousemove"_s, u"--window"_s, window, QString::number(width - 23), u"20"_s,
             u"click"_s, u"1"_s});
        Wait(800);
        Xdo({u"key"_s, u"o"_s});
        return WaitWindow(
            [&] {
                return Xdo({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^选项$"_s})
                    .split(u'\n', Qt::SkipEmptyParts);
            },
            20000);
    }
    // A click in the dialog at its fixed layout (509 x 326).
    void ClickIn(const QString &dialog, int x, int y) const
    {
        Xdo({u"mousemove"_s, u"--window"_s, dialog, QString::number(x), QString::number(y),
             u"click"_s, u"1"_s});
        Wait(400);
    }
};

} // namespace vx::e2e
