/*
 * Runs the import of each listed file in turn on a low-priority worker thread. The owner's thread
 * polls atomic counters for progress, and the importers read a shared cancel flag. Run on the
 * worker writes Results, Errors and Cancelled. The thread's finished signal is queued to the job's
 * thread, where it clears FRunning and emits Finished.
 */
#include "uImportJob.h"

#include "uImportCore.h"

#include <QFileInfo>
#include <QThread>

using namespace Qt::StringLiterals;

namespace vdi {

TImportJob::TImportJob(const QStringList &files, const QString &folder, QObject *parent)
    : QObject(parent), FFiles(files), FFolder(folder)
{
    FClock.start();
}

TImportJob::~TImportJob()
{
    // Cancel is set before waiting, so a running import stops at its next check rather than
    // running to the end.
    FCancel = true;
    if (FThread) {
        FThread->wait();
        delete FThread;
    }
}

void TImportJob::Start()
{
    // A job starts only once.
    if (FThread)
        return;
    FRunning = true;
    FThread = QThread::create([this] { Run(); });
    connect(
        FThread, &QThread::finished, this,
        [this] {
            FRunning = false;
            emit Finished();
        },
        Qt::QueuedConnection);
    FThread->start(QThread::LowPriority);
}

void TImportJob::Cancel()
{
    FCancel = true;
}

double TImportJob::Rate() const
{
    // Entries of the current file per second since it began: 5000 entries in 2500 ms give 2000.
    const qint64 ms = FClock.elapsed() - FStartMs.load();
    return ms > 0 ? double(FEntries.load()) * 1000.0 / double(ms) : 0.0;
}

QString TImportJob::Summary() const
{
    qint64 entries = 0;
    for (const TImportResult &r : Results)
        entries += r.Entries;
    QString message;
    if (Cancelled)
        message = u"已取消导入。"_s;
    if (!Results.isEmpty())
        message += u"已导入 %1 部词典，共 %2 条词条。"_s.arg(Results.size()).arg(entries);
    if (!Errors.isEmpty())
        message += u"\n以下文件未能导入：\n"_s + Errors.join(u'\n');
    if (message.isEmpty())
        message = u"没有导入任何词典。"_s;
    return message;
}

void TImportJob::Run()
{
    for (int i = 0; i < FFiles.size(); ++i) {
        // Cancellation is checked before each file as well as inside the importer.
        if (FCancel) {
            Cancelled = true;
            return;
        }
        FCurrent = i;
        FEntries = 0;
        FStartMs = FClock.elapsed();
        const QString &file = FFiles[i];
        TFormat format;
        if (!FormatOfFile(file, &format)) {
            Errors.append(file + u": not a dictionary file this program reads"_s);
            continue;
        }
        TImportOptions options;
        options.Folder = FFolder;
        options.Cancel = &FCancel;
        options.Progress = [this](qint64 n) { FEntries = n; };
        // A failure is recorded for its file and the loop moves on; only cancellation ends it.
        try {
            Results.append(ImportDictionary(format, file, options));
        } catch (const TImportError &e) {
            Errors.append(e.Message());
        } catch (const TImportCancelled &) {
            Cancelled = true;
            return;
        } catch (const std::exception &e) {
            Errors.append(file + u": "_s + QString::fromUtf8(e.what()));
        }
    }
}

} // namespace vdi
