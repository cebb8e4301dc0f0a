// fakeservice: the loopback HTTP fake as a program, for whole-program tests.
//
//   fakeservice --root DIR [--port N] [--log FILE] [--route LINE]...
//
// Prints "LISTENING <port>" on the first line of standard output once it
// listens, then "REQUEST <path?query>" for every request (also appended to
// the log file when given). Runs until killed or, with --max-seconds, until
// that time has passed.
#include "FakeService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Loopback HTTP fake serving recorded pages."_s);
    parser.addHelpOption();
    const QCommandLineOption root(u"root"_s, u"Folder of pages keyed by request path."_s, u"dir"_s);
    const QCommandLineOption port(u"port"_s, u"Port to listen on (0: any free one)."_s, u"port"_s,
                                  u"0"_s);
    const QCommandLineOption log(u"log"_s, u"Append each request target to this file."_s,
                                 u"file"_s);
    const QCommandLineOption route(
        u"route"_s,
        u"\"PATH[?QUERY] FILE|- [status=N] [type=T] [delay=MS] [hang] [cut=N] [location=URL] [body=TEXT]\"; repeatable."_s,
        u"line"_s);
    const QCommandLineOption maxSeconds(u"max-seconds"_s, u"Stop after this many seconds."_s,
                                        u"s"_s, u"0"_s);
    parser.addOptions({root, port, log, route, maxSeconds});
    parser.process(app);

    vx::test::TFakeService service;
    service.SetRoot(parser.value(root));
    for (const QString &line : parser.values(route)) {
        QString error;
        if (!service.AddRouteLine(line, &error)) {
            std::fprintf(stderr, "fakeservice: %s\n", error.toLocal8Bit().constData());
            return 2;
        }
    }
    bool ok = false;
    const uint p = parser.value(port).toUInt(&ok);
    if (!ok || p > 65535 || !service.Listen(quint16(p))) {
        std::fprintf(stderr, "fakeservice: cannot listen on port %s\n",
                     parser.value(port).toLocal8Bit().constData());
        return 2;
    }
    const QString logFile = parser.value(log);
    QObject::connect(&service, &vx::test::TFakeService::RequestReceived, &app,
                     [logFile](const QString &target) {
                         const QByteArray line = "REQUEST " + target.toUtf8() + '\n';
                         std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
                         std::fflush(stdout);
                         if (!logFile.isEmpty()) {
                             QFile f(logFile);
                             if (f.open(QIODevice::Append))
                                 f.write(line.mid(8));
                         }
                     });
    std::printf("LISTENING %u\n", unsigned(service.Port()));
    std::fflush(stdout);
    const int limit = parser.value(maxSeconds).toInt();
    if (limit > 0)
        QTimer::singleShot(limit * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
