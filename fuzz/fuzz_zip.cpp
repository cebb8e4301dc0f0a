// Feeds arbitrary bytes as an update archive to the checked extraction and
// the commit behind it. Whatever the archive holds (names, sizes, links,
// broken entries), nothing may appear outside the program folder, no link may
// be made, and a refused archive changes nothing.
#include "uZipInstall.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace vx::update;

namespace {

// Every path below folder, links reported as such.
QStringList Listing(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.append((QFileInfo(p).isSymLink() ? u"link:"_s : QString()) + p);
    }
    out.sort();
    return out;
}

void Check(bool cond, const char *what)
{
    if (!cond) {
        std::fprintf(stderr, "fuzz_zip: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir base(QDir::tempPath() + u"/fuzz-zip-XXXXXX"_s);
    if (!base.isValid())
        std::abort();
    const QString archive = base.filePath(u"a.zip"_s);
    const QString root = base.filePath(u"prog"_s);
    QDir(root).removeRecursively();
    QDir().mkpath(root + u"/keep"_s);
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QStringList before = Listing(base.path());

    int staged = 0;
    bool committed = false;
    {
        TStagedInstall install(root);
        QString why;
        staged = install.StageArchive(archive, u"keep"_s, &why);
        Check((staged > 0) == why.isEmpty(), "a count and an error together");
        if (staged > 0)
            committed = install.Commit(&why);
    }
    const QStringList after = Listing(base.path());
    for (const QString &p : after) {
        Check(!p.startsWith(u"link:"_s), "a link was made");
        Check(p == archive || p == root || p.startsWith(root + u'/'),
              "a path outside the program folder");
        Check(!p.contains(u"/.update-staging-"_s), "staging left behind");
    }
    if (!committed)
        Check(after == before, "a refused archive changed the folder");
    return 0;
}
