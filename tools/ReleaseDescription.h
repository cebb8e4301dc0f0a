#pragma once
// The publisher's side of an update: key pairs, signed update descriptions
// and the version file, as the updater reads them.
#include <QByteArray>
#include <QList>
#include <QString>

namespace vx::release {

struct TReleaseFile
{
    QString Path;    // the local file; its name is the FileName
    QString DestDir; // relative to the program folder; empty: the folder itself
};

struct TReleaseInput
{
    QString AppName = QStringLiteral("Standard");
    QString Version;
    QString Dependence; // empty: none
    QString BaseUrl;    // where the files are served; a "/" is added when missing
    QString Notes;
    QString Date; // empty: today
    bool Installer = false;
    QList<TReleaseFile> Files;
};

// "UpdateFileInfo_Standard_2_2_9.xml"
QString DescriptionFileName(const QString &appName, const QString &version);
// The description's bytes with each file's Sha256; empty with *error set when
// a file cannot be read or the input is incomplete.
QByteArray BuildDescription(const TReleaseInput &input, QString *error);
// The text of a .sig file: standard Base64 of the signature and a line feed.
QByteArray SignatureFileText(const QByteArray &message, const QByteArray &secretKey);
// "CurrVersionInfo.xml" naming version as the newest of the edition.
QByteArray VersionFileText(const QString &appName, const QString &version);

// Writes a new secret key (standard Base64, mode 0600, never over an existing
// file) and its public key beside it (path + ".pub"). The public key's Base64.
QString WriteKeyPair(const QString &secretPath, QString *error);
// The 64-byte secret key from its file; empty with *error set.
QByteArray ReadSecretKey(const QString &path, QString *error);

// Writes the description and its .sig into outDir. The description's path.
QString WriteSignedDescription(const TReleaseInput &input, const QByteArray &secretKey,
                               const QString &outDir, QString *error);

} // namespace vx::release
