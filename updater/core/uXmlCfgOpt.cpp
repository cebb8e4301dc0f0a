/*
 * Parses one update description into its version fields, file list, registry entries and the
 * program to run. The whole description is refused when any listed file would land outside the
 * program folder, has an unusable name or lacks a SHA-256 digest. CleanDestDir turns each DestDir
 * into a path relative to the program folder, and each file's local download path is fileFolder
 * plus the last part of its URL. FError holds the reason after a failed load and is empty after a
 * successful one.
 */
#include "uXmlCfgOpt.h"

#include "uSysConfig.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vx::update {

namespace {

const QString kUnreadable = u"下载升级信息文件失败！"_s;

QDomElement Child(const QDomElement &parent, const QString &name)
{
    // On a null parent this yields a null element, so a missing UpdateInfo makes all its children
    // null and the check below refuses.
    return parent.firstChildElement(name);
}

} // namespace

QString TOneFileInfo::FileName() const
{
    return LastUrlPart(FullFileUrl);
}

QString CleanDestDir(const QString &destDir, bool *ok)
{
    *ok = false;
    QString d = destDir.trimmed();
    // Backslashes become slashes first, so Windows-style paths are checked the same way.
    d.replace(u'\\', u'/');
    // Absolute paths and drive letters such as "C:" are refused.
    if (d.startsWith(u'/') || QRegularExpression(u"^[A-Za-z]:"_s).match(d).hasMatch())
        return {};
    QStringList clean;
    // Empty parts and "." are dropped and any ".." refuses: "bin\.\plugins\" gives "bin/plugins",
    // and "" gives "" with ok true, meaning the program folder itself.
    for (const QString &part : d.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".."_s)
            return {};
        if (part != u"."_s)
            clean.append(part);
    }
    *ok = true;
    return clean.join(u'/');
}

TXmlCfgOpt::TXmlCfgOpt(const QString &path, const QString &programFolder, const QString &fileFolder)
{
    // A missing file leaves every field at its default and no error set.
    if (QFile::exists(path))
        LoadFromFile(path, programFolder, fileFolder);
}

bool TXmlCfgOpt::LoadFromFile(const QString &path, const QString &programFolder,
                              const QString &fileFolder)
{
    // Path is recorded even when the file then cannot be read.
    Path = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        FError = kUnreadable;
        return false;
    }
    return LoadFromBytes(f.readAll(), programFolder, fileFolder);
}

bool TXmlCfgOpt::LoadFromBytes(const QByteArray &bytes, const QString &programFolder,
                               const QString &fileFolder)
{
    // Set first so every early return reports it; cleared only at the end of a successful parse.
    FError = kUnreadable;
    QDomDocument doc;
    if (!doc.setContent(bytes))
        return false;
    const QDomElement root = doc.documentElement();
    const QDomElement info = Child(root, u"UpdateInfo"_s);
    const QDomElement version = Child(info, u"Version"_s);
    const QDomElement time = Child(info, u"UpdateTime"_s);
    const QDomElement dependence = Child(info, u"Dependence"_s);
    const QDomElement host = Child(info, u"UpdateHostUrl"_s);
    const QDomElement setup = Child(info, u"IsSetupFile"_s);
    const QDomElement message = Child(root, u"UpdateMessage"_s);
    const QDomElement list = Child(root, u"UpdateFileList"_s);
    if (info.isNull() || version.isNull() || time.isNull() || dependence.isNull() ||
        host.isNull() || setup.isNull() || message.isNull() || list.isNull())
        return false;
    VersionNum = version.attribute(u"Num"_s);
    UpdateTime = time.attribute(u"Date"_s);
    DependenceNum = dependence.attribute(u"Num"_s);
    UpdateHostUrl = host.attribute(u"Url"_s);
    IsSetupFile = setup.attribute(u"Value"_s);
    UpdateMessage = message.text();

    static const QRegularExpression hex64(u"^[0-9A-Fa-f]{64}$"_s);
    QString folder = programFolder;
    while (folder.endsWith(u'/'))
        folder.chop(1);
    // The list is cleared before parsing, so a refusal partway leaves only the entries read so
    // far.
    FileList.clear();
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        TOneFileInfo fi;
        const QString name = e.attribute(u"FileName"_s);
        // The name is appended to UpdateHostUrl as it stands, with no "/" inserted between them.
        fi.FullFileUrl = UpdateHostUrl + name;
        bool safe = false;
        fi.RelDest = CleanDestDir(e.attribute(u"DestDir"_s), &safe);
        if (!safe) {
            FError = u"升级信息文件中 "_s + name + u" 的目标文件夹不在程序文件夹内（"_s +
                     e.attribute(u"DestDir"_s) + u"），拒绝升级"_s;
            return false;
        }
        // An empty relative path puts the file directly in the program folder.
        fi.DestDir = fi.RelDest.isEmpty() ? folder : folder + u'/' + fi.RelDest;
        const QString last = LastUrlPart(fi.FullFileUrl);
        // The last URL part becomes the local file name, so an empty part, "." or ".." would name
        // a folder instead of a file.
        if (last.isEmpty() || last == u"."_s || last == u".."_s) {
            FError = u"升级信息文件中的文件名无效："_s + name;
            return false;
        }
        fi.LocalFilePath = fileFolder + last;
        fi.TheVer = VersionNum;
        // The description's single IsSetupFile value applies to every file it lists.
        fi.IsSetupFile = IsSetupFile.compare(u"true"_s, Qt::CaseInsensitive) == 0;
        const QString digest = e.attribute(u"Sha256"_s).trimmed();
        if (!hex64.match(digest).hasMatch()) {
            FError = u"升级信息文件中 "_s + name + u" 没有有效的 SHA-256 校验值，拒绝升级"_s;
            return false;
        }
        // Stored in lower case to match FileSha256's hex output.
        fi.Sha256 = digest.toLower();
        FileList.append(fi);
    }
    const QDomElement reg = Child(root, u"Registy"_s);
    RegistryList.clear();
    // Root is read with toInt, which gives 0 when it is not a number.
    for (QDomElement e = reg.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        RegistryList.append({e.attribute(u"Root"_s).toInt(), e.attribute(u"SubKey"_s),
                             e.attribute(u"Key"_s), e.attribute(u"Value"_s)});
    // Only the first child of RunAppFile is read; without one the run fields keep their earlier
    // values.
    const QDomElement run = Child(root, u"RunAppFile"_s).firstChildElement();
    if (!run.isNull()) {
        RunAppName = run.attribute(u"Name"_s);
        RunAppParam = run.attribute(u"Param"_s);
        RunAppDir = run.attribute(u"RunDir"_s);
    }
    FError.clear();
    return true;
}

} // namespace vx::update
