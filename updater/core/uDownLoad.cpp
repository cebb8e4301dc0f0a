/*
 * Fetches single files on a worker thread and keeps the download list of one update. DownLoadFile
 * checks the address scheme, starts a TFetchThread and runs a local event loop until the thread
 * finishes, so the caller keeps processing events; the thread's Result string is returned.
 * TDownLoadManager::DownLoadAll walks its list and skips files already present with the expected
 * SHA-256. It fetches the rest through DownLoadFile, checks each hash, records the file in the
 * task file and reports progress through TEventManager.
 */
#include "uDownLoad.h"

#include "uSetupTaskFile.h"
#include "uSignature.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace vx::update {

const QString kDownloadOk = u"下载成功"_s;
const QString kDownloadFailed = u"下载失败"_s;
const QString kSetupOk = u"安装成功"_s;
const QString kSetupFailed = u"安装失败"_s;

namespace {

// run() performs one HTTP GET with a network manager and event loop created on the worker thread;
// Result and TooLarge are read only after the thread has ended.
class TFetchThread : public QThread
{
    Q_OBJECT
public:
    TFetchThread(const QString &address, const QString &local, const TDownLoadOptions &options)
        : FAddress(address), FLocal(local), FOptions(options)
    {
    }
    QString Result;
    bool TooLarge = false;

signals:
    void Progress(qint64 received, qint64 total);

protected:
    void run() override
    {
        // Result stays "0" unless the save file cannot be opened (cleared to "") or the commit
        // succeeds (set to "1").
        Result = u"0"_s;
        // QSaveFile writes to a temporary file, so FLocal is only replaced by commit.
        QSaveFile file(FLocal);
        if (!file.open(QIODevice::WriteOnly)) {
            Result.clear();
            return;
        }
        QNetworkAccessManager client;
        QNetworkRequest request{QUrl(FAddress)};
        request.setTransferTimeout(FOptions.StallTimeoutMs);
        QNetworkReply *reply = client.get(request);
        bool writeFailed = false;
        qint64 received = 0;
        QEventLoop loop;
        // Returns true once bytes exceed MaxBytes, and aborts only the first time. For example,
        // with MaxBytes 1048576, a Content-Length of 2000000 aborts before any body is read.
        auto overLimit = [&](qint64 bytes) {
            if (FOptions.MaxBytes < 0 || bytes <= FOptions.MaxBytes)
                return false;
            if (!TooLarge) {
                TooLarge = true;
                reply->abort();
            }
            return true;
        };
        // Checking the announced length lets an oversized answer fail early; a missing header
        // converts to 0 and passes.
        connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            overLimit(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        });
        connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            const QByteArray chunk = reply->readAll();
            received += chunk.size();
            // Counting every chunk keeps the limit even when no length, or a wrong length, was
            // announced.
            if (TooLarge || overLimit(received))
                return;
            // writeFailed ensures the abort for a short write is issued only once.
            if (file.write(chunk) != chunk.size() && !writeFailed) {
                writeFailed = true;
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::downloadProgress, &loop,
                [this](qint64 r, qint64 t) { emit Progress(r, t); });
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The cancel flag is polled every 100 ms on this thread; a set flag aborts the reply,
        // whose finished signal then ends the loop.
        QTimer cancelPoll;
        if (FOptions.Cancel) {
            connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
                if (FOptions.Cancel->load())
                    reply->abort();
            });
            cancelPoll.start(100);
        }
        // A reply that has already finished will not emit finished again, and exec would block.
        if (!reply->isFinished())
            loop.exec();
        // Data still buffered after finished goes through the same limit check and is then
        // written.
        const QByteArray rest = TooLarge ? QByteArray() : reply->readAll();
        received += rest.size();
        if (!TooLarge && !overLimit(received) && file.write(rest) != rest.size())
            writeFailed = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Success needs no network error, a 2xx status, no write failure and no size abort; all
        // four must hold.
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 &&
                        !writeFailed && !TooLarge;
        delete reply;
        if (ok && file.commit()) {
            Result = u"1"_s;
            return;
        }
        // On any failure the temporary file is discarded and an older file at FLocal is removed,
        // so no partial or stale file remains.
        file.cancelWriting();
        QFile::remove(FLocal);
    }

private:
    QString FAddress, FLocal;
    TDownLoadOptions FOptions;
};

} // namespace

QString DownLoadFile(const QString &address, const QString &localPath,
                     const TDownLoadOptions &options)
{
    const QUrl url(address);
    // Only http and https are fetched; any other or invalid address removes localPath and returns
    // "0" without starting a thread.
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
        QFile::remove(localPath);
        return u"0"_s;
    }
    TFetchThread thread(address, localPath, options);
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    if (options.OnProgress)
        QObject::connect(&thread, &TFetchThread::Progress, &loop, options.OnProgress);
    thread.start();
    // The loop quits on the thread's finished signal, and wait then makes sure run() has returned
    // before Result and TooLarge are read.
    loop.exec();
    thread.wait();
    if (options.TooLarge)
        *options.TooLarge = thread.TooLarge;
    return thread.Result;
}

void TDownLoadManager::AddFile(const TOneFileInfo &info)
{
    // For duplicate names, the first entry added is kept and later ones are dropped.
    if (IndexOf(info.FileName()) < 0)
        FList.append(info);
}

int TDownLoadManager::IndexOf(const QString &fileName) const
{
    for (int i = 0; i < FList.size(); ++i) {
        if (FList.at(i).FileName().compare(fileName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TDownLoadManager::DownLoadAll()
{
    bool ok = true;
    const int total = int(FList.size());
    for (int i = 0; i < total; ++i) {
        TOneFileInfo &f = FList[i];
        const QString name = f.FileName();
        // Only a file that is marked downloaded, exists and matches the hash is skipped, so a
        // rerun resumes with the missing or damaged files.
        const bool present = f.IsDownLoad && QFileInfo::exists(f.LocalFilePath) &&
                             FileSha256(f.LocalFilePath) == f.Sha256;
        if (!present) {
            f.Error.clear();
            TDownLoadOptions opt;
            opt.Cancel = FCancel;
            if (FEvents && FEvents->OnFileProgress) {
                const TEventManager *events = FEvents;
                opt.OnProgress = [events, name](qint64 r, qint64 t) {
                    events->OnFileProgress(name, r, t);
                };
            }
            f.IsDownLoad = DownLoadFile(f.FullFileUrl, f.LocalFilePath, opt) == u"1"_s;
            if (!f.IsDownLoad) {
                f.Error = u"无法下载 "_s + f.FullFileUrl;
            } else if (FileSha256(f.LocalFilePath) != f.Sha256) {
                // Not what the publisher signed: drop it so the next pass fetches it again.
                QFile::remove(f.LocalFilePath);
                f.IsDownLoad = false;
                f.Error = u"SHA-256 校验值不符"_s;
            }
            if (FTask)
                FTask->UpdateTaskItem(f);
            // A failure clears ok, but the loop goes on, so every file is tried in one pass.
            ok = ok && f.IsDownLoad;
        }
        // Progress is reported for every file, including skipped ones, with a 1-based position.
        if (FEvents && FEvents->OnDownLoadProgress)
            FEvents->OnDownLoadProgress(name, f.IsDownLoad ? kDownloadOk : kDownloadFailed, i + 1,
                                        total, 1);
    }
    return ok;
}

} // namespace vx::update

#include "uDownLoad.moc"
