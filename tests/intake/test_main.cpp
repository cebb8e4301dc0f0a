// Runs every test class of the worker launch and result intake in one executable.
#include "tests.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    {
        ResultIntakeTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        LauncherTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        ProcessThdTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed ? 1 : 0;
}
