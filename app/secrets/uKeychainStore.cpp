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

} // namespace

TKeychainStore::TKeychainStore(const QString &service) : FService(service) {}

std::optional<QString> TKeychainStore::Read(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(FService);
    job->setKey(key);
    const std::optional<QKeychain::Error> error = RunJob(job, TimeoutMs, &FLastError);
    if (!error)
        return std::nullopt;
    std::optional<QString> value;
    if (*error == QKeychain::NoError)
        value = job->textData();
    else if (*error == QKeychain::EntryNotFound)
        value = QString();
    delete job;
    return value;
}

void TKeychainStore::ReadLater(const QString &key, std::function<void(std::optional<QString>)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(FService);
    job->setKey(key);
    // The job deletes itself once it has finished; a store that never answers
    // leaves it waiting, and nobody waits with it.
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
        std::optional<QString> value;
        if (job->error() == QKeychain::NoError)
            value = job->textData();
        else if (job->error() == QKeychain::EntryNotFound)
            value = QString();
        done(value);
    });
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
