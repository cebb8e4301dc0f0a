#pragma once
// Fetching update files: one fetch at a time on a worker thread while the
// caller's event loop keeps running, and the download list of one update.
#include "uXmlCfgOpt.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

namespace vx::update {

class TSetupTaskFile;

// Progress and problems, for the window or the command line. Each is optional.
struct TEventManager
{
    // file name, status text, position (1-based), total, kind (1 download, 2 setup)
    std::function<void(const QString &, const QString &, int, int, int)> OnDownLoadProgress;
    std::function<void(const QString &, const QString &, int, int, int)> OnSetupProgress;
    std::function<void(const QString &, int)> OnMessage;
    // file name, bytes received, bytes expected (-1 unknown), while a file is fetched
    std::function<void(const QString &, qint64, qint64)> OnFileProgress;
};

struct TDownLoadOptions
{
    std::function<void(qint64, qint64)> OnProgress;
    const std::atomic_bool *Cancel = nullptr;
    int StallTimeoutMs = 60000; // a connection silent this long fails the fetch
    qint64 MaxBytes = -1;       // a longer answer fails the fetch; -1: no limit
    bool *TooLarge = nullptr;   // set when MaxBytes ended the fetch
};

// The longest update description (and version file or signature) accepted.
constexpr qint64 kMaxDescriptionBytes = 1024 * 1024;

// Fetches address into localPath on a worker thread with its own HTTP client,
// processing the caller's events meanwhile. "1" on success (a 2xx answer,
// written whole); "0" otherwise, and then no local file is left; "" when the
// local file cannot even be created.
QString DownLoadFile(const QString &address, const QString &localPath,
                     const TDownLoadOptions &options = {});

class TDownLoadManager
{
public:
    // Appends a copy unless a file of the same name (case ignored) is listed.
    void AddFile(const TOneFileInfo &info);
    void Clear() { FList.clear(); }
    // Fetches every file not yet present and verified; true when all are.
    bool DownLoadAll();

    QList<TOneFileInfo> &List() { return FList; }
    const QList<TOneFileInfo> &List() const { return FList; }
    int IndexOf(const QString &fileName) const;

    void SetTaskFile(TSetupTaskFile *task) { FTask = task; }
    void SetEvents(const TEventManager *events) { FEvents = events; }
    void SetCancelFlag(const std::atomic_bool *cancel) { FCancel = cancel; }

private:
    QList<TOneFileInfo> FList;
    TSetupTaskFile *FTask = nullptr;
    const TEventManager *FEvents = nullptr;
    const std::atomic_bool *FCancel = nullptr;
};

extern const QString kDownloadOk;     // "下载成功"
extern const QString kDownloadFailed; // "下载失败"
extern const QString kSetupOk;        // "安装成功"
extern const QString kSetupFailed;    // "安装失败"

} // namespace vx::update
