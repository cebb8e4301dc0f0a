// Runs every updater test class in one executable.
#include "tests.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Adds up each class's failure count. Each test object lives in its own block, so it is
    // destroyed before the next class runs. Any failure makes the exit code 1.
    int failed = 0;
    {
        VersionRulesTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        ZipInstallTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        ChainTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        InstallTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        ApplyTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed ? 1 : 0;
}
