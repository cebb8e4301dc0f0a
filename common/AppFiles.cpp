/*
 * Resolves every path the programs use from one TAppFiles value, which is built in one of two
 * layouts. In the portable layout, all folders equal the program folder. In the installed layout,
 * config, data, cache and state each sit in a program subfolder under an XDG base folder. Detect
 * picks the layout by whether a file named portable exists in the program folder, and Current
 * caches one detected value in a function-local slot that SetCurrent can replace. A relative name
 * is mapped through Area to a folder; Read falls back to the shipped file when the user has none,
 * and Write creates the user's folder and seeds it from the shipped file first.
 */
#include "AppFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

using namespace Qt::StringLiterals;

namespace vx {

namespace {

// Turns separators into '/' and adds one trailing slash, so paths are built by plain
// concatenation: "C:\app" becomes "C:/app/", and "/opt/x/" is left as it is.
QString WithSlash(QString folder)
{
    folder = QDir::fromNativeSeparators(folder);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// Holds the process-wide value behind Current and SetCurrent; it stays empty until one of them
// fills it.
std::optional<TAppFiles> &CurrentSlot()
{
    static std::optional<TAppFiles> current;
    return current;
}

// Creates folder and the missing folders above it, each new one private to the user.
bool MakePrivateFolder(const QString &folder)
{
    // cleanPath drops a trailing slash, so QFileInfo::path gives the real parent. Recursion stops
    // at the root, where the parent of "/" is "/" again.
    const QString clean = QDir::cleanPath(folder);
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    // Parents are created first, from the top down, so each mkdir finds its parent in place.
    if (parent != clean && !MakePrivateFolder(parent))
        return false;
    if (!QDir().mkdir(clean))
        return QFileInfo(clean).isDir(); // made by someone else meanwhile
    // Only folders created here get owner-only mode 0700; folders that already existed keep
    // theirs, and a failed setPermissions still returns true.
    QFile::setPermissions(clean, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

} // namespace

// HOME must be absolute as well, else QDir::homePath() is used. For example, XDG_DATA_HOME unset
// and HOME=/home/u give "/home/u/.local/share", with no trailing slash.
QString XdgBaseFolder(const QProcessEnvironment &env, const QString &variable,
                      const QString &fallback)
{
    // The base directory rules: an unset, empty or relative value is ignored.
    const QString value = env.value(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    QString home = env.value(u"HOME"_s);
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath();
    return QDir::cleanPath(home + u'/' + fallback);
}

TAppFiles TAppFiles::Detect(const QString &programFolder, const QProcessEnvironment &env)
{
    // Starting from the portable layout sets FProgram in both cases; the installed branch only
    // replaces the four user folders. Only the marker's existence matters, never its contents.
    TAppFiles f = PortableAt(programFolder);
    if (QFileInfo::exists(f.FProgram + u"portable"_s))
        return f;
    f.FLayout = TLayout::Installed;
    // Slashes on both sides give each area folder the trailing '/' that Folder promises, e.g.
    // "/home/u/.config" + sub.
    const QString sub = u"/vornilex/"_s;
    f.FConfig = XdgBaseFolder(env, u"XDG_CONFIG_HOME"_s, u".config"_s) + sub;
    f.FData = XdgBaseFolder(env, u"XDG_DATA_HOME"_s, u".local/share"_s) + sub;
    f.FCache = XdgBaseFolder(env, u"XDG_CACHE_HOME"_s, u".cache"_s) + sub;
    f.FState = XdgBaseFolder(env, u"XDG_STATE_HOME"_s, u".local/state"_s) + sub;
    return f;
}

TAppFiles TAppFiles::PortableAt(const QString &folder)
{
    TAppFiles f;
    f.FLayout = TLayout::Portable;
    f.FProgram = WithSlash(folder);
    // All four areas share the program folder, so UserFile and Shipped give the same path in this
    // layout.
    f.FConfig = f.FData = f.FCache = f.FState = f.FProgram;
    return f;
}

const TAppFiles &TAppFiles::Current()
{
    std::optional<TAppFiles> &slot = CurrentSlot();
    if (!slot)
        slot = Detect(QCoreApplication::applicationDirPath());
    return *slot;
}

void TAppFiles::SetCurrent(const TAppFiles &files)
{
    CurrentSlot() = files;
}

QString TAppFiles::Folder(TArea area) const
{
    switch (area) {
    case TArea::Config:
        return FConfig;
    case TArea::Data:
        return FData;
    case TArea::Cache:
        return FCache;
    case TArea::State:
        return FState;
    }
    // Reached only for a value outside the four enumerators; Data matches the default Area gives
    // unknown names.
    return FData;
}

TAppFiles::TArea TAppFiles::Area(const QString &relative)
{
    // Only the first path component counts, lowered, after backslashes become '/':
    // "WebSearch\x.ini" gives "websearch" (Config), and "appe/index.html" gives "appe" (Cache).
    const QString first = QDir::fromNativeSeparators(relative).section(u'/', 0, 0).toLower();
    static const QStringList config = {u"setup.ini"_s, u"engine.ini"_s, u"services.ini"_s,
                                       u"websearch"_s};
    static const QStringList cache = {u"index.htm"_s, u"appe"_s};
    if (config.contains(first))
        return TArea::Config;
    if (cache.contains(first))
        return TArea::Cache;
    if (first == u"debug_log.txt"_s)
        return TArea::State;
    return TArea::Data;
}

QString TAppFiles::UserFile(const QString &relative) const
{
    // relative is appended unchanged; for example, installed "setup.ini" becomes FConfig +
    // "setup.ini".
    return Folder(Area(relative)) + relative;
}

QString TAppFiles::Read(const QString &relative) const
{
    const QString user = UserFile(relative);
    // When portable, the user file and the shipped file are one path, so no existence check is
    // needed.
    if (IsPortable() || QFileInfo::exists(user))
        return user;
    return Shipped(relative);
}

QString TAppFiles::Write(const QString &relative) const
{
    const QString user = UserFile(relative);
    if (IsPortable())
        return user;
    // The folder is made before the copy because QFile::copy does not create folders; its result
    // is not checked, and the path is returned anyway.
    MakePrivateFolder(QFileInfo(user).path());
    const QString shipped = Shipped(relative);
    // Copies only when the user has no file yet and the shipped one is a regular file, so existing
    // user edits are never overwritten and folders are never copied.
    if (!QFileInfo::exists(user) && QFileInfo(shipped).isFile()) {
        // A copy the user owns and may change, not one that keeps the shipped mode.
        if (QFile::copy(shipped, user))
            QFile::setPermissions(user, QFile::ReadOwner | QFile::WriteOwner);
    }
    return user;
}

QStringList TAppFiles::DictFolders() const
{
    // Shipped folder first, then the user's. chopped(1) drops the trailing '/' of UserDictFolder
    // so both entries have the same form as Shipped("sysdict").
    QStringList folders{Shipped(u"sysdict"_s)};
    if (!IsPortable())
        folders.append(UserDictFolder().chopped(1));
    return folders;
}

bool TAppFiles::IsShippedReadOnly(const QString &file) const
{
    if (IsPortable())
        return false;
    const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    // FProgram ends in '/', so a sibling such as "/opt/appx/f.dat" does not match a program folder
    // "/opt/app/".
    return path.startsWith(FProgram);
}

QString TAppFiles::AutostartProgram() const
{
    if (IsPortable())
        return FProgram + u"vorn"_s;
    // With FProgram "/usr/lib/vornilex/", this gives "/usr/bin/vornilex".
    const QString launcher = QDir::cleanPath(FProgram + u"../../bin/vornilex"_s);
    if (QFileInfo(launcher).isExecutable())
        return launcher;
    return u"vornilex"_s;
}

} // namespace vx
