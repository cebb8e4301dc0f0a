/*
 * Produces what a publisher hands to the updater: an XML release description listing each file
 * with its SHA-256, a detached signature of those exact bytes, a version file, and the key pair
 * that signs. WriteSignedDescription chains BuildDescription and SignatureFileText and writes both
 * results to disk. Keys are made by WriteKeyPair and read back by ReadSecretKey. Functions that
 * take error return an empty value and set *error on failure, so error must not be null.
 */
#include "ReleaseDescription.h"

#include "TextFile.h"
#include "uSignature.h"
#include "uSysConfig.h"
#include "uXmlCfgOpt.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vx::release {

QString DescriptionFileName(const QString &appName, const QString &version)
{
    return u"UpdateFileInfo_"_s + appName + u'_' + update::VersionForFileName(version) + u".xml"_s;
}

// Writes the root, an UpdateInfo block, the notes and an UpdateFileList. Each writeEmptyElement is
// followed by the attributes that QXmlStreamWriter attaches to that element. The first bad file
// stops the build, and the partial XML is dropped.
QByteArray BuildDescription(const TReleaseInput &input, QString *error)
{
    if (input.Version.trimmed().isEmpty() || input.BaseUrl.trimmed().isEmpty()) {
        *error = u"a version and a base address are needed"_s;
        return {};
    }
    QString base = input.BaseUrl.trimmed();
    // A base of "files" becomes "files/", so a file name can follow it directly.
    if (!base.endsWith(u'/'))
        base += u'/';
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(u"UpdateFileInfo"_s);
    w.writeStartElement(u"UpdateInfo"_s);
    w.writeEmptyElement(u"Version"_s);
    w.writeAttribute(u"Num"_s, input.Version.trimmed());
    w.writeEmptyElement(u"UpdateTime"_s);
    w.writeAttribute(u"Date"_s, input.Date.isEmpty() ? QDate::currentDate().toString(Qt::ISODate)
                                                     : input.Date);
    w.writeEmptyElement(u"Dependence"_s);
    w.writeAttribute(u"Num"_s, input.Dependence.trimmed());
    w.writeEmptyElement(u"UpdateHostUrl"_s);
    w.writeAttribute(u"Url"_s, base);
    w.writeEmptyElement(u"IsSetupFile"_s);
    w.writeAttribute(u"Value"_s, input.Installer ? u"true"_s : u"false"_s);
    // Closes UpdateInfo; the message and the file list are its siblings under the root.
    w.writeEndElement();
    w.writeTextElement(u"UpdateMessage"_s, input.Notes);
    w.writeStartElement(u"UpdateFileList"_s);
    for (const TReleaseFile &f : input.Files) {
        bool safe = false;
        // Only the safe flag is used; DestDir goes into the XML as given.
        update::CleanDestDir(f.DestDir, &safe);
        if (!safe) {
            *error = u"the destination folder leaves the program folder: "_s + f.DestDir;
            return {};
        }
        // An empty digest is taken to mean the file could not be read.
        const QString digest = update::FileSha256(f.Path);
        if (digest.isEmpty()) {
            *error = u"cannot read "_s + f.Path;
            return {};
        }
        w.writeEmptyElement(u"File"_s);
        w.writeAttribute(u"FileName"_s, QFileInfo(f.Path).fileName());
        w.writeAttribute(u"DestDir"_s, f.DestDir);
        w.writeAttribute(u"Sha256"_s, digest);
    }
    // Closes UpdateFileList, then the root element.
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray SignatureFileText(const QByteArray &message, const QByteArray &secretKey)
{
    // An empty signature gives an empty text, which WriteSignedDescription reports as "cannot
    // sign".
    const QByteArray sig = update::SignDetached(message, secretKey);
    if (sig.isEmpty())
        return {};
    return sig.toBase64() + '\n';
}

QByteArray VersionFileText(const QString &appName, const QString &version)
{
    // appName becomes the element name and version its Num attribute, concatenated as raw UTF-8
    // without an XML writer.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CurrVersionInfo>\n  <" + appName.toUtf8() +
           " Num=\"" + version.toUtf8() + "\"/>\n</CurrVersionInfo>\n";
}

QString WriteKeyPair(const QString &secretPath, QString *error)
{
    QByteArray pub, sec;
    if (!update::GenerateKeyPair(&pub, &sec)) {
        *error = u"cannot make a key pair"_s;
        return {};
    }
    // O_EXCL fails if the path exists and O_NOFOLLOW fails if it is a symbolic link, so no
    // existing file is written over.
    const int fd = ::open(QFile::encodeName(secretPath).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = u"cannot create "_s + secretPath + u" (it must not exist yet)"_s;
        return {};
    }
    const QByteArray text = sec.toBase64() + '\n';
    // fchmod sets exactly 0600 whatever the umask took away. A short write counts as failure.
    const bool ok = ::fchmod(fd, 0600) == 0 &&
                    ::write(fd, text.constData(), size_t(text.size())) == text.size();
    // close is checked too, since a write error can be reported there. On any failure the partial
    // secret file is removed.
    if (::close(fd) != 0 || !ok) {
        ::unlink(QFile::encodeName(secretPath).constData());
        *error = u"cannot write "_s + secretPath;
        return {};
    }
    const QString pubText = QString::fromLatin1(pub.toBase64());
    // The public key is written only once the secret key file is complete.
    if (!WriteFileAtomic(secretPath + u".pub"_s, pubText.toLatin1() + '\n')) {
        *error = u"cannot write "_s + secretPath + u".pub"_s;
        return {};
    }
    return pubText;
}

QByteArray ReadSecretKey(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = u"cannot read "_s + path;
        return {};
    }
    // AbortOnBase64DecodingErrors makes any stray character fail instead of being skipped. The
    // decoded length must equal kSecretKeyBytes exactly.
    const auto r = QByteArray::fromBase64Encoding(f.readAll().trimmed(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.size() != update::kSecretKeyBytes) {
        *error = path + u" is not a secret key"_s;
        return {};
    }
    return r.decoded;
}

QString WriteSignedDescription(const TReleaseInput &input, const QByteArray &secretKey,
                               const QString &outDir, QString *error)
{
    const QByteArray xml = BuildDescription(input, error);
    if (xml.isEmpty())
        return {};
    const QByteArray sig = SignatureFileText(xml, secretKey);
    if (sig.isEmpty()) {
        *error = u"cannot sign"_s;
        return {};
    }
    const QString path = QDir(outDir).filePath(DescriptionFileName(input.AppName, input.Version));
    // The folder is made first, and the description is written before its .sig. The signature
    // covers the very bytes written to path.
    if (!QDir().mkpath(outDir) || !WriteFileAtomic(path, xml) ||
        !WriteFileAtomic(path + u".sig"_s, sig)) {
        *error = u"cannot write "_s + path;
        return {};
    }
    return path;
}

} // namespace vx::release
