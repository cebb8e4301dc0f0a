/*
 * Builds the on-disk setup the updater tests run against: ZIP archives made with libzip, one
 * digest of a whole folder for before-and-after comparisons, and TUpdateFixture. The fixture
 * places a program folder, a work folder and a server root under one temporary folder and serves
 * that root through the fake service. Publish writes each release's files under files/<version>/
 * and has the release code write a description signed with the key pair made in the constructor.
 * Settings hands the updater the same folders, server URL and public key, so the code under test
 * sees exactly what was published.
 */
#include "fixture.h"

#include "IniFile.h"
#include "ReleaseDescription.h"
#include "uSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace vx::test {

namespace {

// Creates missing parent folders first, so callers can name files deep under the server root. A
// failed open marks the test failed but returns from this helper only, so the caller carries on.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

} // namespace

// Builds the archive in a throwaway temporary folder and returns its bytes. stored=true turns
// compression off for file entries. Returns an empty array if libzip cannot create the file.
QByteArray MakeZip(const QList<TZipEntry> &entries, bool stored)
{
    if (entries.isEmpty()) // libzip removes an archive with no entries; write the bare end record
        return QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(u"a.zip"_s));
    int err = 0;
    zip_t *za = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return {};
    for (const TZipEntry &e : entries) {
        const QByteArray name = e.Name.toUtf8();
        zip_int64_t idx;
        if (e.Folder) {
            idx = zip_dir_add(za, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // The buffer source takes this heap copy (last argument 1), so it stays alive until
            // zip_close writes the archive. The extra byte keeps the allocation size above zero
            // for an empty entry.
            char *copy = static_cast<char *>(malloc(size_t(e.Data.size()) + 1));
            memcpy(copy, e.Data.constData(), size_t(e.Data.size()));
            zip_source_t *src = zip_source_buffer(za, copy, zip_uint64_t(e.Data.size()), 1);
            // ZIP_FL_OVERWRITE lets a later entry with the same name replace an earlier one
            // instead of failing.
            idx = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (stored)
                zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_STORE, 0);
        }
        // The unix mode goes in the upper 16 bits of the external attributes, so the default
        // 0100644 becomes 0x81A40000. Folders keep libzip's default attributes.
        if (idx >= 0 && !e.Folder)
            zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(e.Mode) << 16);
    }
    // Closing is what writes the archive to disk; only then can the file be read back.
    zip_close(za);
    QFile f(QFile::decodeName(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QByteArray ZipOf(const QString &name, const QByteArray &data)
{
    return MakeZip({{name, data}});
}

// Sorts the paths first so the digest does not depend on listing order. Each entry adds its
// relative path and its mode, each followed by a NUL byte. A symlink then adds its target and a
// regular file its bytes; a folder adds nothing more. lstat makes links count as links, not as
// what they point to.
QByteArray FolderDigest(const QString &folder)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    for (const QString &p : paths) {
        struct stat st;
        ::lstat(QFile::encodeName(p).constData(), &st);
        h.addData(QByteArray(QDir(folder).relativeFilePath(p).toUtf8() + '\0' +
                             QByteArray::number(uint(st.st_mode)) + '\0'));
        if (S_ISLNK(st.st_mode)) {
            h.addData(QFile::symLinkTarget(p).toUtf8());
        } else if (S_ISREG(st.st_mode)) {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            h.addData(f.readAll());
        }
    }
    // Hex text, so two digests compare as plain byte arrays in QCOMPARE.
    return h.result().toHex();
}

// The server root must exist before the service is given it and starts listening, and the key pair
// must exist before Settings or Publish use it. Work is only named here; it is created by whoever
// runs the updater. The program folder always starts with vorn.txt.
TUpdateFixture::TUpdateFixture()
{
    Prog = Tmp.filePath(u"prog"_s);
    Work = Tmp.filePath(u"work"_s);
    Server = Tmp.filePath(u"server"_s);
    QDir().mkpath(Prog);
    QDir().mkpath(Server);
    Service.SetRoot(Server);
    Service.Listen();
    update::GenerateKeyPair(&PublicKey, &SecretKey);
    WriteProgFile(u"vorn.txt"_s, "the installed program\n");
}

update::TUpdateSettings TUpdateFixture::Settings() const
{
    update::TUpdateSettings s;
    s.ProgramFolder = Prog;
    s.ProductServer = Service.BaseUrl();
    s.PublicKey = PublicKeyText();
    s.WorkRoot = Work;
    return s;
}

QString TUpdateFixture::PublicKeyText() const
{
    return QString::fromLatin1(PublicKey.toBase64());
}

// Writes the file the updater reads to learn the server's newest version, in the text form the
// release code produces.
void TUpdateFixture::SetServerVersion(const QString &version, const QString &edition)
{
    WriteFile(Server + u"/update/CurrVersionInfo.xml"_s,
              release::VersionFileText(edition, version));
}

// Writes the installed version into setup.ini in the program folder; LocalVersion reads it back
// and gives an empty string when it is absent.
void TUpdateFixture::SetLocalVersion(const QString &version)
{
    TIniFile ini(Prog + u"/setup.ini"_s);
    ini.WriteString(u"ver"_s, u"vorn"_s, version);
    ini.UpdateFile();
}

QString TUpdateFixture::LocalVersion() const
{
    TIniFile ini(Prog + u"/setup.ini"_s);
    return ini.ReadString(u"ver"_s, u"vorn"_s, QString());
}

// Names the description of the Standard edition only, using the release code's file name so the
// tests and the updater agree on it.
QString TUpdateFixture::DescriptionPath(const QString &version) const
{
    return Server + u"/update/Standard/UpdateInfo/"_s +
           release::DescriptionFileName(u"Standard"_s, version);
}

QString TUpdateFixture::FilePath(const QString &version, const QString &name) const
{
    return Server + u"/files/"_s + version + u'/' + name;
}

QString TUpdateFixture::FileUrl(const QString &version) const
{
    return Service.BaseUrl() + u"/files/"_s + version + u'/';
}

// Each file is written under files/<version>/ and listed with its destination folder. The
// description's base URL points the updater at that same folder through the service. Empty notes
// become a text naming the version. An empty returned path means the release code refused, and the
// test fails with its error text.
void TUpdateFixture::Publish(const QString &version, const QString &depends,
                             const QList<TPublishedFile> &files, bool installer,
                             const QString &notes)
{
    release::TReleaseInput input;
    input.Version = version;
    input.Dependence = depends;
    input.BaseUrl = FileUrl(version);
    input.Notes = notes.isEmpty() ? u"版本 "_s + version : notes;
    input.Date = u"2026-12-01"_s;
    input.Installer = installer;
    for (const TPublishedFile &f : files) {
        WriteFile(FilePath(version, f.Name), f.Bytes);
        input.Files.append({FilePath(version, f.Name), f.DestDir});
    }
    QString error;
    const QString path = release::WriteSignedDescription(
        input, SecretKey, QFileInfo(DescriptionPath(version)).absolutePath(), &error);
    QVERIFY2(!path.isEmpty(), qPrintable(error));
}

// Signs the bytes exactly as given, so a test can serve malformed XML whose signature still checks
// out. The description checks are then tested apart from the signature check.
void TUpdateFixture::PublishRaw(const QString &version, const QByteArray &xml)
{
    WriteFile(DescriptionPath(version), xml);
    WriteFile(DescriptionPath(version) + u".sig"_s, release::SignatureFileText(xml, SecretKey));
}

// Keeps each matching request, so a file fetched twice appears twice.
QStringList TUpdateFixture::FileRequests() const
{
    QStringList r;
    for (const TFakeRequest &req : Service.Requests()) {
        if (req.path.startsWith(u"/files/"_s))
            r.append(req.path);
    }
    return r;
}

void TUpdateFixture::WriteProgFile(const QString &rel, const QByteArray &bytes) const
{
    WriteFile(Prog + u'/' + rel, bytes);
}

QByteArray TUpdateFixture::ReadProgFile(const QString &rel) const
{
    QFile f(Prog + u'/' + rel);
    // A missing file reads as the marker <missing>, so tests can check for absence with QCOMPARE
    // like any other content.
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

} // namespace vx::test
