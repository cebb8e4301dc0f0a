#pragma once
// One update description (the XML file of one version) and the files it lists.
#include <QList>
#include <QString>

namespace vx::update {

struct TOneFileInfo
{
    QString FullFileUrl;   // UpdateHostUrl followed directly by FileName
    QString DestDir;       // program folder + "/" + the checked DestDir
    QString LocalFilePath; // UpdateFile work folder + last part of FullFileUrl
    bool IsDownLoad = false;
    bool IsUpdated = false;
    QString CRC; // kept for the task record's format; nothing fills it
    QString TheVer;
    bool IsSetupFile = false;
    QString Sha256;  // lower-case hex digest the publisher signed
    QString RelDest; // DestDir relative to the program folder, cleaned ("" = the folder)
    QString Error;   // why the last fetch or check of this file failed

    QString FileName() const;
};

struct TRegistryEntry
{
    int Root = 0;
    QString SubKey, Key, Value;
};

class TXmlCfgOpt
{
public:
    TXmlCfgOpt() = default;
    // Loads the file when it exists; otherwise the object stays empty.
    TXmlCfgOpt(const QString &path, const QString &programFolder, const QString &fileFolder);

    // False with Error() set when the document is not well-formed, lacks a required
    // element, or lists a file without a valid Sha256 or with a DestDir outside
    // the program folder.
    bool LoadFromFile(const QString &path, const QString &programFolder, const QString &fileFolder);
    // The same from the file's bytes (already verified).
    bool LoadFromBytes(const QByteArray &bytes, const QString &programFolder,
                       const QString &fileFolder);

    QString Path;
    QList<TOneFileInfo> FileList;
    QList<TRegistryEntry> RegistryList;
    QString UpdateMessage;
    QString UpdateHostUrl;
    QString VersionNum;
    QString UpdateTime;
    QString DependenceNum;
    QString IsSetupFile;
    QString RunAppName, RunAppParam, RunAppDir; // read, not acted on

    QString Error() const { return FError; }

private:
    QString FError;
};

// A DestDir made safe: "\" read as "/", "." parts dropped; empty result = the
// program folder. ok=false for an absolute path, a drive letter or a ".." part.
QString CleanDestDir(const QString &destDir, bool *ok);

} // namespace vx::update
