#pragma once
// Imports several files one after another on a worker thread, for a window:
// progress is read by polling (entries of the current file, entries per
// second), Cancel stops the file under way (nothing of it is left), and
// Finished comes on the owner's thread when all is done.
#include "uDictImport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>

class QThread;

namespace vdi {

class TImportJob : public QObject
{
    Q_OBJECT
public:
    // Files whose format FormatOfFile does not know are reported as failures.
    TImportJob(const QStringList &files, const QString &folder, QObject *parent = nullptr);
    ~TImportJob() override; // cancels and waits for the thread

    void Start();
    void Cancel();

    int FileCount() const { return int(FFiles.size()); }
    // 0-based file under way.
    int CurrentFile() const { return FCurrent.load(); }
    qint64 Entries() const { return FEntries.load(); }
    // Entries per second of the file under way.
    double Rate() const;
    bool Running() const { return FRunning; }

    // Valid after Finished.
    QList<TImportResult> Results;
    QStringList Errors; // one line per failed file
    bool Cancelled = false;
    // What the user is told at the end: cancelled, the dictionaries and
    // entries imported, the files that failed.
    QString Summary() const;

signals:
    void Finished();

private:
    void Run();

    QStringList FFiles;
    QString FFolder;
    std::atomic_bool FCancel{false};
    std::atomic_int FCurrent{0};
    std::atomic<qint64> FEntries{0};
    std::atomic<qint64> FStartMs{0};
    QElapsedTimer FClock;
    QThread *FThread = nullptr;
    bool FRunning = false;
};

} // namespace vdi
