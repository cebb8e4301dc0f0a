/*
 * Declares the updater test classes that test_main runs one after another in the order they appear
 * here: version and signature rules, ZIP installation, release chains, installation into the
 * program folder, then the update --apply process. Each private slot is one QtTest case. A slot
 * with a _data partner runs once for each row that partner adds. The classes declare no members,
 * so each case builds its own fixture.
 */
#pragma once
#include <QObject>

class VersionRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void versionToNumber_data();
    void versionToNumber();
    void joinUrl_data();
    void joinUrl();
    void updateUrlHost_data();
    void updateUrlHost();
    void signatureFileForms_data();
    void signatureFileForms();
};

class ZipInstallTest : public QObject
{
    Q_OBJECT
private slots:
    void refusedArchiveWritesNothing_data();
    void refusedArchiveWritesNothing();
    void subFoldersAndOverwrite();
    void emptyArchiveFails();
    void corruptEntryWritesNothing();
    void failedMoveRollsBack();
    void gb18030EntryName();
};

class ChainTest : public QObject
{
    Q_OBJECT
private slots:
    void compareVersion_data();
    void compareVersion();
    void chain_data();
    void chain();
    void refusedDescription_data();
    void refusedDescription();
    void duplicateFileNameKeepsNewest();
    void secondPassFetchesOnlyMissing();
    void digestMismatchIsDeletedAndFetchedAgain();
    void taskRecordFormat();
};

class InstallTest : public QObject
{
    Q_OBJECT
private slots:
    void twoVersionChainInstalls();
    void refusalLeavesFolderUnchanged_data();
    void refusalLeavesFolderUnchanged();
    void installerRunsLastInstallerOnly();
    void failingInstallerIsAFailure();
    void runningMainProgramBlocksInstall();
    void killEndsOnlyThisFoldersProgram();
    void killEscalatesAfterGrace();
};

class ApplyTest : public QObject
{
    Q_OBJECT
private slots:
    void apply_data();
    void apply();
    void applyEndsRunningProgramAndDoesNotRestart();
    void installedLayoutIsLeftToThePackageManager();
    void secondUpdaterSaysOneIsRunning();
    void releaseToolMakesAnInstallableRelease();
};
