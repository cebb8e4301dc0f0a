#pragma once
// A program folder, a private work folder and a loopback update server that
// serves releases signed with a key made for the test.
#include "FakeService.h"
#include "uSysConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace vx::test {

struct TZipEntry
{
    QString Name;
    QByteArray Data;
    unsigned Mode = 0100644; // unix mode with its type bits; 0120777 makes a link
    bool Folder = false;
};

// Writes a ZIP archive; an empty list gives a valid empty archive.
QByteArray MakeZip(const QList<TZipEntry> &entries, bool stored = false);
QByteArray ZipOf(const QString &name, const QByteArray &data);

struct TPublishedFile
{
    QString Name;
    QByteArray Bytes;
    QString DestDir;
};

// Every path, kind, mode, link target and content below folder, as one digest.
QByteArray FolderDigest(const QString &folder);

class TUpdateFixture
{
public:
    TUpdateFixture();

    QTemporaryDir Tmp;
    QString Prog, Work, Server;
    TFakeService Service;
    QByteArray PublicKey, SecretKey;

    update::TUpdateSettings Settings() const;
    QString PublicKeyText() const;

    void SetServerVersion(const QString &version,
                          const QString &edition = QStringLiteral("Standard"));
    void SetLocalVersion(const QString &version);
    QString LocalVersion() const;
    // Serves the files and a signed description of version made by the release tool.
    void Publish(const QString &version, const QString &depends, const QList<TPublishedFile> &files,
                 bool installer = false, const QString &notes = QString());
    // Serves description bytes as they are, signed with the test key.
    void PublishRaw(const QString &version, const QByteArray &xml);
    QString DescriptionPath(const QString &version) const;
    QString FilePath(const QString &version, const QString &name) const;
    QString FileUrl(const QString &version) const;
    // Requests for update files (not descriptions or the version file).
    QStringList FileRequests() const;
    void WriteProgFile(const QString &rel, const QByteArray &bytes) const;
    QByteArray ReadProgFile(const QString &rel) const;
};

} // namespace vx::test
