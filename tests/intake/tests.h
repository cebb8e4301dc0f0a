/*
 * Declares the three Qt Test classes that test_main runs one after another: result intake, which
 * turns worker result texts into page content, log lines and server-check callbacks; worker
 * launch, which covers the programs started and their argument and standard input; and the process
 * thread that frees itself. A slot ending in _data supplies the rows for the slot of the same name
 * without that suffix.
 */
#pragma once
#include <QObject>

class ResultIntakeTest : public QObject
{
    Q_OBJECT
private slots:
    void routing_data();
    void routing();
    void exampleCappedAtEngineCount();
    void exampleHighlightsQueryAtArrival();
    void resultJoinsCurrentPage();
    void nestedIntakeDuringShow();
    void logLines();
    void failuresAreLoggedOnly_data();
    void failuresAreLoggedOnly();
    void resultBeforePagesExist();
    void serverCheck_data();
    void serverCheck();
    void resultReadyShowsPage();
};

class LauncherTest : public QObject
{
    Q_OBJECT
private slots:
    void oneWorkerPerEnabledEngine_data();
    void oneWorkerPerEnabledEngine();
    void commandArgument_data();
    void commandArgument();
    void dictionaryLookup();
    void otherKindsClearOnlyTheirPage();
    void nothingEnabled();
    void realProcessGetsArgvIntact();
    void keysGoOnStandardInput();
    void lookupNeverWaitsForTheSecretStore();
    void modelBlockWorksUntilItsAnswer();
    void missingWorkerIsSilent();
};

class ProcessThdTest : public QObject
{
    Q_OBJECT
private slots:
    void runsOnItsOwnThreadAndFreesItself();
    void failureInsideIsSwallowed();
};
