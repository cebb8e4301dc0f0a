// Runs every test class of the common code in one executable.
#include "tests.h"

#include <QCoreApplication>
#include <QTest>

// Runs the five QObject test classes in turn under one QCoreApplication, each with the same
// command-line arguments, and adds up the failure counts from QTest::qExec, so any failure gives
// exit status 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    {
        TextRulesTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TextFileTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        IniFileTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        AppFilesTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        ProgramInfoTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed ? 1 : 0;
}
