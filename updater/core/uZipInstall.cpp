/*
 * Extracts ZIP archives with libzip into a staging folder inside a root folder, then moves the
 * results into place in one step. SafeEntryPath and the first pass of StageArchive check every
 * entry's name and kind before any byte is written. The second pass writes each file under a fresh
 * temporary name and renames it into the staged tree, recording relative files and folders in
 * Impl. Commit creates the recorded folders, moves any existing file aside into the staging backup
 * folder, and renames each staged file into place, undoing its steps in reverse when one fails.
 * Several StageArchive calls may precede one Commit; UnZipFile pairs one of each.
 */
#include "uZipInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace vx::update {

namespace {

// Gives the path in the local 8-bit file name encoding that the POSIX calls below take.
QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

// Entry names are read raw: UTF-8 when they are valid UTF-8, else GB18030
// (archives made on a Chinese Windows system).
QString DecodeEntryName(const char *raw)
{
    const QByteArray bytes(raw);
    // A stateless decoder keeps nothing between calls, so hasError below reports on this name
    // alone.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError())
        return s;
    // Reached only for bytes that are not valid UTF-8; its errors are not checked, and the result
    // still goes through SafeEntryPath like any other name.
    QStringDecoder gb("GB18030");
    return gb.decode(bytes);
}

struct ZipCloser
{
    // zip_discard closes the archive without writing anything back, which fits the read-only open.
    void operator()(zip_t *z) const { zip_discard(z); }
};

// Makes every folder of rel under base, refusing to pass through anything but
// a real folder. Folders it made are appended to created.
bool MakeFolders(const QString &base, const QStringList &parts, QStringList *created)
{
    // The path grows one part at a time: base "/p" with parts ["a","b"] checks "/p/a", then
    // "/p/a/b". lstat does not follow links, so a symbolic link standing in for a folder makes the
    // walk fail instead of leading somewhere else.
    QString path = base;
    for (const QString &p : parts) {
        path += u'/' + p;
        struct stat st;
        const QByteArray n = Native(path);
        if (::lstat(n.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        // Any lstat error other than "no such entry", or a failed mkdir, stops the walk. Folders
        // made before that point stay on disk and are known only through created.
        if (errno != ENOENT || ::mkdir(n.constData(), 0755) != 0)
            return false;
        if (created)
            created->append(path);
    }
    return true;
}

} // namespace

QString SafeEntryPath(const QString &name, QString *why)
{
    if (name.isEmpty())
        return *why = u"空的文件名"_s, QString();
    if (name.startsWith(u'/'))
        return *why = u"绝对路径 "_s + name, QString();
    if (name.contains(u'\\'))
        return *why = u"含反斜杠的路径 "_s + name, QString();
    // Only a letter and colon at the very start count, as in "C:tool.exe".
    if (QRegularExpression(u"^[A-Za-z]:"_s).match(name).hasMatch())
        return *why = u"带盘符的路径 "_s + name, QString();
    QString n = name;
    // One trailing slash marks a folder entry and is dropped so the split has no empty last part.
    // "a//" keeps one slash, which leaves an empty part, and is refused.
    if (n.endsWith(u'/'))
        n.chop(1);
    const QStringList parts = n.split(u'/');
    for (const QString &p : parts) {
        if (p.isEmpty() || p == u"."_s || p == u".."_s)
            return *why = u"路径超出目标文件夹 "_s + name, QString();
    }
    return n;
}

// Files and Folders are relative paths that name the same place under root and under the staging
// "files" tree. Serial numbers the temporary part files so that names never repeat across
// archives.
struct TStagedInstall::Impl
{
    QString Root;
    std::unique_ptr<QTemporaryDir> Staging;
    QStringList Files;   // relative paths staged, first staging order
    QStringList Folders; // relative folders stored in archives
    int Serial = 0;

    // Valid only once Staging exists, which the first StageArchive call sets up.
    QString StagedPath(const QString &rel) const { return Staging->path() + u"/files/"_s + rel; }
};

TStagedInstall::TStagedInstall(const QString &root) : d(std::make_unique<Impl>())
{
    // A cleaned root keeps the paths built from it free of doubled or trailing slashes.
    d->Root = QDir::cleanPath(root);
}

TStagedInstall::~TStagedInstall() = default;

int TStagedInstall::StageArchive(const QString &archive, const QString &relDest, QString *error)
{
    const QString archiveName = QFileInfo(archive).fileName();
    // Every failure returns 0 and puts the archive's file name in front of the reason.
    auto fail = [&](const QString &why) {
        *error = archiveName + u"："_s + why;
        return 0;
    };
    if (!QFileInfo(archive).isFile())
        return fail(u"文件不存在"_s);
    int zerr = 0;
    std::unique_ptr<zip_t, ZipCloser> za(
        zip_open(Native(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!za)
        return fail(u"不是有效的 ZIP 文件"_s);
    // The staging folder is made by the first archive, inside root, so the renames in Commit stay
    // under root. QTemporaryDir removes the folder and everything in it when destroyed.
    if (!d->Staging) {
        if (!QDir().mkpath(d->Root))
            return fail(u"无法创建目标文件夹"_s);
        d->Staging = std::make_unique<QTemporaryDir>(d->Root + u"/.update-staging-XXXXXX"_s);
        if (!d->Staging->isValid() || !QDir().mkpath(d->Staging->path() + u"/files"_s) ||
            !QDir().mkpath(d->Staging->path() + u"/backup"_s))
            return fail(u"无法创建暂存文件夹"_s);
    }

    // First pass: every name and kind is checked before anything is written.
    struct Entry
    {
        zip_uint64_t Index;
        QString Rel;
        bool Folder;
        mode_t Mode;
    };
    QList<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // ZIP_FL_ENC_RAW returns the name bytes as stored, so DecodeEntryName can choose the
        // encoding itself.
        if (zip_stat_index(za.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME))
            return fail(u"无法读取条目"_s);
        const QString name = DecodeEntryName(st.name);
        QString why;
        const QString rel = SafeEntryPath(name, &why);
        if (rel.isEmpty())
            return fail(u"拒绝不安全的条目："_s + why);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return fail(u"条目已加密："_s + name);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        mode_t mode = 0644;
        bool folder = name.endsWith(u'/');
        // Only Unix-made entries carry a file mode, kept in the upper 16 bits of the external
        // attributes.
        if (zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &opsys, &attributes) ==
                0 &&
            opsys == ZIP_OPSYS_UNIX) {
            // For example, attributes 0x81ED0000 give m = 0x81ED, which is octal 0100755: a
            // regular file with execute bits, so it is staged with mode 0755.
            const mode_t m = mode_t(attributes >> 16);
            const mode_t type = m & S_IFMT;
            if (type == S_IFLNK)
                return fail(u"拒绝符号链接条目："_s + name);
            // A type of 0 means no type was stored; the entry is then a file unless its name ends
            // in "/".
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return fail(u"拒绝特殊文件条目："_s + name);
            if (type == S_IFDIR)
                folder = true;
            // Any execute bit gives 0755 and none gives 0644; the archive's other permission bits
            // are not kept.
            if (m & 0111)
                mode = 0755;
        }
        // With relDest "plugins", an entry "bin/x" is staged as "plugins/bin/x".
        const QString full = relDest.isEmpty() ? rel : relDest + u'/' + rel;
        entries.append({zip_uint64_t(i), full, folder, mode});
    }

    int files = 0;
    const QString base = d->Staging->path() + u"/files"_s;
    for (const Entry &e : entries) {
        QStringList parts = e.Rel.split(u'/');
        if (e.Folder) {
            if (!MakeFolders(base, parts, nullptr))
                return fail(u"无法创建文件夹 "_s + e.Rel);
            if (!d->Folders.contains(e.Rel))
                d->Folders.append(e.Rel);
            continue;
        }
        // The last part is the file's own name; only its parent folders are made.
        parts.removeLast();
        if (!MakeFolders(base, parts, nullptr))
            return fail(u"无法创建文件夹 "_s + e.Rel);
        const QString target = d->StagedPath(e.Rel);
        const QString temp = d->Staging->path() + u"/part-"_s + QString::number(++d->Serial);
        // O_EXCL and O_NOFOLLOW make the open fail when the name already exists or is a link. The
        // mode given here is reduced by the umask.
        const int fd = ::open(Native(temp).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, e.Mode);
        if (fd < 0)
            return fail(u"无法写入暂存文件"_s);
        zip_file_t *zf = zip_fopen_index(za.get(), e.Index, 0);
        bool ok = zf != nullptr;
        char buf[65536];
        while (ok) {
            const zip_int64_t n = zip_fread(zf, buf, sizeof buf);
            if (n < 0) {
                ok = false; // includes a CRC error at the entry's end
                break;
            }
            if (n == 0)
                break;
            // A short write counts as a failure just like a failed one.
            ok = ::write(fd, buf, size_t(n)) == n;
        }
        if (zf)
            zip_fclose(zf);
        // fchmod sets the exact mode whatever the umask was; fchmod and close still run after a
        // failed copy, and an earlier failure is kept.
        ok = ::fchmod(fd, e.Mode) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        // rename replaces a file staged earlier under the same name, which is how a later
        // archive's file wins.
        if (!ok || ::rename(Native(temp).constData(), Native(target).constData()) != 0) {
            ::unlink(Native(temp).constData());
            return fail(u"解压失败：条目 "_s + e.Rel + u" 已损坏"_s);
        }
        // A name staged again keeps its first position in Files.
        if (!d->Files.contains(e.Rel))
            d->Files.append(e.Rel);
        ++files;
    }
    // An archive with no entries, or only folder entries, counts as a failure.
    if (files == 0)
        return fail(u"压缩包中没有文件"_s);
    return files;
}

bool TStagedInstall::Commit(QString *error)
{
    // Nothing was ever staged, so there is nothing to move.
    if (!d->Staging)
        return true;
    struct Replaced
    {
        QString Dest, Backup;
    };
    QList<Replaced> backups;
    QStringList installed, created;
    // Undoes in reverse order: installed files are removed, replaced files are renamed back, and
    // created folders are removed newest first so children go before parents; rmdir removes only
    // empty folders.
    auto rollback = [&] {
        for (auto it = installed.crbegin(); it != installed.crend(); ++it)
            ::unlink(Native(*it).constData());
        for (auto it = backups.crbegin(); it != backups.crend(); ++it)
            ::rename(Native(it->Backup).constData(), Native(it->Dest).constData());
        for (auto it = created.crbegin(); it != created.crend(); ++it)
            ::rmdir(Native(*it).constData());
    };
    // Folders stored in the archives are made first, including empty ones that hold no staged
    // file.
    for (const QString &folder : std::as_const(d->Folders)) {
        if (!MakeFolders(d->Root, folder.split(u'/'), &created)) {
            rollback();
            *error = u"无法创建文件夹 "_s + folder;
            return false;
        }
    }
    int serial = 0;
    for (const QString &rel : std::as_const(d->Files)) {
        QStringList parts = rel.split(u'/');
        parts.removeLast();
        const QString dest = d->Root + u'/' + rel;
        if (!MakeFolders(d->Root, parts, &created)) {
            rollback();
            *error = u"无法创建文件夹（路径中有文件或链接）："_s + rel;
            return false;
        }
        struct stat st;
        const QByteArray n = Native(dest);
        // An existing directory at the target is refused; a file or link there is renamed into the
        // backup folder so rollback can put it back.
        if (::lstat(n.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                rollback();
                *error = u"目标位置是文件夹："_s + rel;
                return false;
            }
            const QString backup = d->Staging->path() + u"/backup/"_s + QString::number(++serial);
            if (::rename(n.constData(), Native(backup).constData()) != 0) {
                rollback();
                *error = u"无法替换文件："_s + rel;
                return false;
            }
            backups.append({dest, backup});
        }
        if (::rename(Native(d->StagedPath(rel)).constData(), n.constData()) != 0) {
            rollback();
            *error = u"无法写入文件："_s + rel;
            return false;
        }
        installed.append(dest);
    }
    // Resetting Staging deletes the staging folder together with the backups of replaced files.
    // Clearing the lists makes a second Commit do nothing.
    d->Staging.reset();
    d->Files.clear();
    d->Folders.clear();
    return true;
}

// A staged install of one archive with an empty relDest, so its entries land directly in
// destFolder. The reason is copied out only when error is not null.
int UnZipFile(const QString &archive, const QString &destFolder, QString *error)
{
    QString why;
    TStagedInstall install(destFolder);
    const int n = install.StageArchive(archive, QString(), &why);
    // Commit is skipped when staging fails; the TStagedInstall destructor then removes the staging
    // folder.
    if (n <= 0 || !install.Commit(&why)) {
        if (error)
            *error = why;
        return 0;
    }
    return n;
}

} // namespace vx::update
