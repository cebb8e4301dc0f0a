#include "uKeychainStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Runs a job to its end or the time limit. Answers the job's error, or
// nothing at the limit; a job still running then deletes itself when it ends,
// any other is deleted here.
std::optional<QKeychain::Error> RunJob(QKeychain::Job *job, int timeoutMs, QString *errorText)
{
    job->setAutoDelete(false);
    QEventLoop loop;
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!done)
        loop.exec();
    if (!done) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        *errorText = u"the secret store did not answer"_s;
        return std::nullopt;
    }
    *errorText = job->error() == QKeychain::NoError ? QString() : job->errorString();
    return job->error();
}

// What a finished read answers: the value, an empty text for no entry, or
// nothing when the store failed.
std::optional<QString> Answer(const QKeychain::ReadPasswordJob &job)
{
    if (job.error() == QKeychain::NoError)
        return job.textData();
    if (job.error() == QKeychain::EntryNotFound)
        return QString();
    return std::nullopt;
}

} // namespace

TKeychainStore::TKeychainStore(const QString &service) : FService(service) {}

std::optional<QString> TKeychainStore::Read(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(FService);
    job->setKey(key);
    if (!RunJob(job, TimeoutMs, &FLastError))
        return std::nullopt;
    const std::optional<QString> value = Answer(*job);
    delete job;
    return value;
}

void TKeychainStore::ReadLater(const QString &key, std::function<void(std::optional<QString>)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(FService);
    job->setKey(key);
    // The job deletes itself once it has finished; a store that never answers
    // leaves it waiting, and nobody waits with it.
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [job, done = std::move(done)] { done(Answer(*job)); });
    job->start();
}

bool TKeychainStore::Write(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(FService);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    const std::optional<QKeychain::Error> error = RunJob(job, TimeoutMs, &FLastError);
    if (!error)
        return false;
    delete job;
    return *error == QKeychain::NoError;
}

bool TKeychainStore::Remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(FService);
    job->setKey(key);
    const std::optional<QKeychain::Error> error = RunJob(job, TimeoutMs, &FLastError);
    if (!error)
        return false;
    delete job;
    return *error == QKeychain::NoError || *error == QKeychain::EntryNotFound;
}
