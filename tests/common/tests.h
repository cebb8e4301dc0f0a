/*
 * Declares the test classes of the common code as QObjects whose private slots QTest runs as test
 * functions. A slot ending in _data fills the table of rows for the slot of the same name. When
 * present, init runs before each test function and cleanup after it. IniFileTest uses these to
 * give each test function a fresh temporary folder, reached through path.
 */
#pragma once
#include <QObject>
#include <QTemporaryDir>

class TextRulesTest : public QObject
{
    Q_OBJECT
private slots:
    void trim_data();
    void trim();
    void sameText_data();
    void sameText();
    void pos_data();
    void pos();
    void splitLines_data();
    void splitLines();
    void replaceAll_data();
    void replaceAll();
    void encodeQuery_data();
    void encodeQuery();
    void hexText_data();
    void hexText();
    void decodeHexMalformed_data();
    void decodeHexMalformed();
    void encodeFormAnsi_data();
    void encodeFormAnsi();
    void encodeUnicodeEscape_data();
    void encodeUnicodeEscape();
    void passwordDigest_data();
    void passwordDigest();
    void cleanup();
};

class TextFileTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void decode_data();
    void decode();
    void decodeUnderGbkLocale_data();
    void decodeUnderGbkLocale();
    void encodeAnsi_data();
    void encodeAnsi();
    void toAnsiCodePageMixed();
    void linesRoundTrip();
    void emptyLinesGiveEmptyFile();
    void readMissingFile();
    void writeUtf8Bom();
    void appendCreatesAndAppends();
    void failedWriteKeepsOldFile();
    void writeIntoMissingFolderFails();

private:
    QTemporaryDir *m_dir = nullptr;
};

class IniFileTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writeInPlaceKeepsEverythingElse();
    void lookupIgnoresCase();
    void parseInteger_data();
    void parseInteger();
    void readIntegerAndBool_data();
    void readIntegerAndBool();
    void sectionLines();
    void duplicatesFirstWins();
    void deleteAndErase();
    void lineBreakInValueStaysOneLine();
    void missingFile();
    void gbkFileWithoutBom();
    void gbkFileUnderGbkLocaleKeepsBytes();
    void bomFilesKeepTheirEncoding_data();
    void bomFilesKeepTheirEncoding();
    void failedSaveKeepsOldFile();

private:
    /* Joins a file name onto the current temporary folder. It only works between init and cleanup,
       because m_dir is null outside them. */
    QString path(const QString &name) const;
    /* Created in init and deleted in cleanup, so files left by one test function never reach the
       next. */
    QTemporaryDir *m_dir = nullptr;
};

class AppFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void xdgBase_data();
    void xdgBase();
    void dictionariesAndAutostart();
};

class ProgramInfoTest : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
};
