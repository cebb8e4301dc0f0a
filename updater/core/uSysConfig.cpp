/*
 * Turns the settings into concrete paths and URLs: the program folder, the server's update folder,
 * each version's description URL and a private work root under the temp folder. ReadNetVersion
 * fetches the version file into the UpdateInfo work folder and keeps the newest version in
 * LastNetVer, which SaveLocalVersion later writes to setup.ini. Every work folder goes through
 * WorkTemp, which checks the private root again on each call; failures land in FLastError, mutable
 * so the const folder methods can set it.
 */
#include "uSysConfig.h"

#include "IniFile.h"
#include "TextFile.h"
#include "uDownLoad.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vx::update {

namespace {

const QString kUpdateTemp = u"UpdateTemp"_s;

// The private work root must be a real folder of this user that nobody else can write.
bool EnsurePrivateFolder(const QString &path, QString *why)
{
    const QByteArray p = QFile::encodeName(path);
    // Mode 0700 keeps a new folder to its owner; an existing one is accepted here and checked
    // below.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        *why = u"无法创建升级工作文件夹："_s + path;
        return false;
    }
    struct stat st;
    // lstat does not follow links, so a symbolic link at this path fails S_ISDIR; the folder must
    // also belong to the real user and carry no group or other write bit.
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0022) != 0) {
        *why = u"升级工作文件夹不属于当前用户或可被他人写入："_s + path;
        return false;
    }
    return true;
}

} // namespace

TUpdateSettings TUpdateSettings::FromProgramFolder(const QString &folder)
{
    TUpdateSettings s;
    s.ProgramFolder = folder;
    TIniFile ini(QDir(folder).filePath(u"services.ini"_s));
    s.ProductServer = ini.ReadString(u"product"_s, u"server"_s, QString()).trimmed();
    s.PublicKey = ini.ReadString(u"update"_s, u"publickey"_s, QString()).trimmed();
    s.WorkRoot = DefaultWorkRoot();
    return s;
}

QString TUpdateSettings::DefaultWorkRoot()
{
    // For example /tmp/vornilex-update-1000 for user id 1000.
    return QDir::tempPath() + u"/vornilex-update-"_s + QString::number(::getuid());
}

QString JoinUrl(const QString &base, const QString &name)
{
    QString s = base + u'/' + name;
    QString prefix;
    // Only the first "://" is taken as the scheme's; every doubled slash after it is collapsed.
    const qsizetype scheme = s.indexOf(u"://"_s);
    if (scheme >= 0) {
        prefix = s.left(scheme + 3);
        s = s.mid(scheme + 3);
    }
    while (s.contains(u"//"_s))
        s.replace(u"//"_s, u"/"_s);
    return prefix + s;
}

QString VersionForFileName(const QString &version)
{
    return QString(version).replace(u'.', u'_');
}

QString LastUrlPart(const QString &url)
{
    // With no "/" the whole string is returned; with a trailing "/" the result is empty.
    return url.mid(url.lastIndexOf(u'/') + 1);
}

TSysConfig::TSysConfig(const TUpdateSettings &settings, const QString &appName)
    : CurrAppName(appName), FSettings(settings)
{
    QString folder = QFileInfo(settings.ProgramFolder).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist, so the cleaned absolute path is
    // used then.
    if (folder.isEmpty())
        folder = QDir::cleanPath(QDir(settings.ProgramFolder).absolutePath());
    FSetupPath = folder.endsWith(u'/') ? folder : folder + u'/';
}

QString TSysConfig::UpdateUrlHost() const
{
    QString server = FSettings.ProductServer.trimmed();
    while (server.endsWith(u'/'))
        server.chop(1);
    if (server.isEmpty())
        return {};
    if (!server.contains(u"://"_s))
        server.prepend(u"http://"_s);
    return server + u"/update/"_s;
}

QString TSysConfig::LocalVer() const
{
    TIniFile ini(FSetupPath + u"setup.ini"_s);
    const QString v = ini.ReadString(u"ver"_s, u"vorn"_s, QString()).trimmed();
    return v.isEmpty() ? u"0"_s : v;
}

QString TSysConfig::ReadNetVersion(bool *ok)
{
    if (ok)
        *ok = false;
    // "2" is also what every failure returns; callers tell the cases apart through ok and
    // LastError.
    QString result = u"2"_s;
    const QString host = UpdateUrlHost();
    if (host.isEmpty()) {
        FLastError = u"没有配置产品服务器地址（services.ini [product] server）"_s;
        return result;
    }
    const QString folder = WorkFolder(u"UpdateInfo"_s);
    if (folder.isEmpty())
        return result;
    const QString local = folder + u"CurrVersionInfo.xml"_s;
    bool tooLarge = false;
    TDownLoadOptions capped;
    capped.MaxBytes = kMaxDescriptionBytes;
    capped.TooLarge = &tooLarge;
    if (DownLoadFile(host + u"CurrVersionInfo.xml"_s, local, capped) != u"1"_s) {
        FLastError = (tooLarge ? u"服务器的版本信息过大（超过 1 MB）："_s
                               : u"无法获取服务器的版本信息："_s) +
                     host + u"CurrVersionInfo.xml"_s;
        return result;
    }
    const QString text = ReadTextFile(local);
    // The app name is escaped so it matches literally, and the lazy capture stops at the first
    // closing quote: <Standard Num="2.2.9" gives "2.2.9".
    const QRegularExpression re(u'<' + QRegularExpression::escape(CurrAppName) +
                                    u" Num=\"(.*?)\""_s,
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (m.hasMatch()) {
        result = m.captured(1);
        // LastNetVer changes only on a match, so a file that names no version leaves the earlier
        // value.
        LastNetVer = result;
    }
    if (ok)
        *ok = true;
    return result;
}

bool TSysConfig::SaveLocalVersion()
{
    // With no version read from the server there is nothing to record, which counts as success.
    if (LastNetVer.isEmpty())
        return true;
    TIniFile ini(FSetupPath + u"setup.ini"_s);
    ini.WriteString(u"ver"_s, u"vorn"_s, LastNetVer);
    return ini.UpdateFile();
}

int TSysConfig::CompareVersion(bool *ok)
{
    // The two versions are compared as the numbers VersionToNumber gives, not as text.
    const qint64 local = VersionToNumber(LocalVer());
    const qint64 net = VersionToNumber(ReadNetVersion(ok));
    if (local == net)
        return 1;
    return local < net ? 0 : 2;
}

QString TSysConfig::GetUpdateInfoUrl(const QString &version) const
{
    return JoinUrl(UpdateUrlHost() + u'/' + CurrAppName + u"/UpdateInfo/"_s,
                   u"UpdateFileInfo_"_s + CurrAppName + u'_' + VersionForFileName(version) +
                       u".xml"_s);
}

QString TSysConfig::WorkTemp() const
{
    // The root is checked on every call, so a change to it between calls is caught.
    if (!EnsurePrivateFolder(FSettings.WorkRoot, &FLastError))
        return {};
    const QString temp = FSettings.WorkRoot + u'/' + kUpdateTemp;
    if (!QDir().mkpath(temp)) {
        FLastError = u"无法创建升级工作文件夹："_s + temp;
        return {};
    }
    return temp + u'/';
}

QString TSysConfig::WorkFolder(const QString &name) const
{
    const QString temp = WorkTemp();
    if (temp.isEmpty())
        return {};
    const QString folder = temp + name;
    if (!QDir().mkpath(folder)) {
        FLastError = u"无法创建升级工作文件夹："_s + folder;
        return {};
    }
    return folder + u'/';
}

bool TSysConfig::RemoveWorkFolders() const
{
    const QString temp = FSettings.WorkRoot + u'/' + kUpdateTemp + u'/';
    bool ok = true;
    for (const QString &name : {u"UpdateInfo"_s, u"UpdateFile"_s, u"UpdateTask"_s}) {
        QDir dir(temp + name);
        if (dir.exists())
            ok = dir.removeRecursively() && ok;
    }
    return ok;
}

} // namespace vx::update
