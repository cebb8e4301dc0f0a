// Every program answers --help and --version at once, without a display or
// its files, and exits 0.
#include "tests.h"

#include "ProgramInfo.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// Each program gets a --version row expecting "<last path segment> (Vornilex) <version>". For
// example, "workers/glossan/glossan" must print "glossan (Vornilex) " followed by
// vx::ProgramVersion(). Every program except vornrelease also gets a --help row.
void ProgramInfoTest::answers_data()
{
    QTest::addColumn<QString>("program"); // relative to the build folder
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected"); // in the first line of the output
    const QString version = QString::fromLatin1(vx::ProgramVersion());
    const char *programs[] = {"app/ui/vorn",
                              "workers/glossan/glossan",
                              "workers/sentrix/sentrix",
                              "workers/parlon/parlon",
                              "workers/webglossan/webglossan",
                              "updater/update",
                              "tools/vorndict",
                              "tools/vornrelease",
                              "server/vornterm"};
    for (const char *p : programs) {
        const QString name = QString::fromUtf8(p).section(u'/', -1);
        QTest::addRow("%s --version", p)
            << QString::fromUtf8(p) << u"--version"_s << name + u" (Vornilex) "_s + version;
        // The "sage" needle matches both "Usage" and "usage" in the first help line.
        if (name != u"vornrelease"_s) // its help comes from Qt's parser
            QTest::addRow("%s --help", p) << QString::fromUtf8(p) << u"--help"_s << u"sage"_s;
    }
}

void ProgramInfoTest::answers()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    const QString build = qEnvironmentVariable("VORN_BUILD_DIR");
    // Rows are skipped instead of failed when the build folder is unknown or a program was not
    // built in this configuration.
    if (build.isEmpty())
        QSKIP("VORN_BUILD_DIR is not set");
    const QString path = build + u'/' + program;
    if (!QFileInfo::exists(path))
        QSKIP("not built here");
    QProcess p;
    // The rest of the system environment is kept. Only the display variables are dropped, so no
    // program can reach a real display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"none"_s); // a program that wanted a display would fail
    p.setProcessEnvironment(env);
    p.start(path, {option});
    // Ten seconds bounds a program that blocks waiting for a display or for input; a timeout fails
    // the row.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Only the first stdout line is searched, and the whole output is printed on failure.
    QVERIFY2(out.section(u'\n', 0, 0).contains(expected), qPrintable(out));
}
