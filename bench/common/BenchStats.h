// Figures of a running program for the benchmarks: its process tree (the
// browser's helper processes are its descendants), their memory and CPU time,
// and a fast grab of a window's pixels straight from the X server.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <xcb/xcb.h>

namespace vx::bench {

inline double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.isEmpty())
        return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Fields after the command name of /proc/<pid>/stat (field 3 is index 0).
inline QList<QByteArray> StatFields(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray s = stat.readAll();
    return s.mid(s.lastIndexOf(')') + 2).split(' ');
}

// The process and every descendant.
inline QList<int> ProcessTree(int root)
{
    QList<int> tree{root};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (int i = 0; i < tree.size(); ++i) {
        for (const QString &entry : entries) {
            bool ok = false;
            const int pid = entry.toInt(&ok);
            if (!ok || tree.contains(pid))
                continue;
            const QList<QByteArray> f = StatFields(pid);
            if (f.size() > 1 && f[1].toInt() == tree[i])
                tree.append(pid);
        }
    }
    return tree;
}

inline qint64 KbField(const QString &file, const QByteArray &field)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    return 0;
}

struct TMemory
{
    int Processes = 0;
    double RssMb = 0;
    double PssMb = 0;
    double UssMb = 0;    // private pages: fewer when other programs map the same files
    double AnonMb = 0;   // anonymous memory (heaps, stacks): the program's own alone
    double AloneMb = 0;  // PSS as if nothing else mapped the pages (TreePssMb); 0 unless root
    QList<int> Tree;     // the processes, the root first
    QList<double> Alone; // AloneMb of each process of Tree; empty unless root
};

// PSS of each process of the tree as if no other program mapped the same
// pages: every resident page of the tree counted once and shared between the
// tree's processes alone. Plain PSS falls while other programs (a test run, a
// second copy of the browser library's users) map the same libraries; this
// does not. Reads page frame numbers, so it needs root; empty otherwise.
inline QList<double> TreePssMb(const QList<int> &tree)
{
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    QList<QList<quint64>> frames(tree.size());
    QHash<quint64, int> users;
    for (int i = 0; i < tree.size(); ++i) {
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(tree[i]));
        const int map = ::open(QStringLiteral("/proc/%1/pagemap").arg(tree[i]).toLocal8Bit(),
                               O_RDONLY | O_CLOEXEC);
        if (map < 0 || !smaps.open(QIODevice::ReadOnly)) {
            if (map >= 0)
                ::close(map);
            return {};
        }
        quint64 from = 0, to = 0;
        for (const QByteArray &line : smaps.readAll().split('\n')) {
            const int dash = line.indexOf('-');
            if (dash > 0 && dash < line.indexOf(' ') && !line.startsWith("Rss")) {
                from = line.left(dash).toULongLong(nullptr, 16);
                to = line.mid(dash + 1, line.indexOf(' ') - dash - 1).toULongLong(nullptr, 16);
                continue;
            }
            // Only mappings with resident pages: the engine reserves
            // gigabytes of address space it never touches.
            if (!line.startsWith("Rss:") || line.mid(4).trimmed().startsWith("0 ") || from >= to)
                continue;
            QList<quint64> entries((to - from) / page);
            if (::pread(map, entries.data(), entries.size() * 8, qint64(from / page) * 8) !=
                qint64(entries.size()) * 8)
                continue;
            for (quint64 e : entries) {
                const quint64 frame = e & ((1ull << 55) - 1);
                if (!(e >> 63) || frame == 0) // not present, or no frame number shown
                    continue;
                frames[i].append(frame);
                ++users[frame];
            }
        }
        ::close(map);
        if (frames[i].isEmpty())
            return {}; // frame numbers hidden: not root
    }
    QList<double> mb;
    for (const QList<quint64> &own : frames) {
        double pages = 0;
        for (quint64 f : own)
            pages += 1.0 / users.value(f);
        mb.append(pages * page / 1048576.0);
    }
    return mb;
}

inline TMemory Memory(int root)
{
    TMemory m;
    m.Tree = ProcessTree(root);
    m.Alone = TreePssMb(m.Tree);
    for (double mb : m.Alone)
        m.AloneMb += mb;
    for (int p : m.Tree) {
        ++m.Processes;
        m.RssMb += KbField(QStringLiteral("/proc/%1/status").arg(p), "VmRSS:") / 1024.0;
        const QString rollup = QStringLiteral("/proc/%1/smaps_rollup").arg(p);
        m.PssMb += KbField(rollup, "Pss:") / 1024.0;
        m.UssMb += (KbField(rollup, "Private_Clean:") + KbField(rollup, "Private_Dirty:")) / 1024.0;
        m.AnonMb += KbField(rollup, "Anonymous:") / 1024.0;
    }
    return m;
}

// User and system CPU time of the process tree so far, in ms.
inline double CpuMs(int root)
{
    const double tick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    double ms = 0;
    for (int p : ProcessTree(root)) {
        const QList<QByteArray> f = StatFields(p);
        if (f.size() > 12)
            ms += (f[11].toLongLong() + f[12].toLongLong()) * tick;
    }
    return ms;
}

// CPU time of the process alone (index 0), and of its children that have
// ended and been reaped (index 1: the short-lived workers), in ms.
inline std::pair<double, double> OwnAndEndedChildrenCpuMs(int pid)
{
    const double tick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    const QList<QByteArray> f = StatFields(pid);
    if (f.size() <= 14)
        return {0, 0};
    return {(f[11].toLongLong() + f[12].toLongLong()) * tick,
            (f[13].toLongLong() + f[14].toLongLong()) * tick};
}

// Pixels of a window's rectangle, read with one GetImage request.
class TXGrab
{
public:
    explicit TXGrab(const QString &display)
    {
        FConn = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    }
    ~TXGrab() { xcb_disconnect(FConn); }
    TXGrab(const TXGrab &) = delete;
    TXGrab &operator=(const TXGrab &) = delete;

    bool Ok() const { return !xcb_connection_has_error(FConn); }

    // Empty when the window is gone or the rectangle lies outside it.
    QByteArray Grab(const QString &window, int x, int y, int w, int h) const
    {
        xcb_get_image_reply_t *r = xcb_get_image_reply(
            FConn,
            xcb_get_image(FConn, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window.toULong()),
                          int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u),
            nullptr);
        if (!r)
            return {};
        const QByteArray out(reinterpret_cast<const char *>(xcb_get_image_data(r)),
                             xcb_get_image_data_length(r));
        free(r);
        return out;
    }

private:
    xcb_connection_t *FConn = nullptr;
};

} // namespace vx::bench
