/*
 * Implements the secret store with QtKeychain jobs and adds a password keeper that reads
 * synchronously through ISecretStore. Read, Write and Remove each build one job for the key under
 * a single service name. runJob runs that job until it finishes or the timeout passes, inside a
 * local event loop, and the caller judges the outcome.
 */
#include "uSecretStore.h"

#include "uLog.h"
#include "uUnit.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace va {

namespace {

const QString kService = u"Vornilex"_s;

struct TJobResult
{
    bool Done = false;
    QKeychain::Error Error = QKeychain::OtherError;
    QString Text;
};

// Runs a job to its end or until the time is up; a job left running deletes
// itself when it ends and then touches nothing of ours.
std::shared_ptr<TJobResult> runJob(QKeychain::Job *job, int timeoutMs)
{
    auto result = std::make_shared<TJobResult>();
    QEventLoop loop;
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [result, &loop, job](QKeychain::Job *) {
        result->Done = true;
        result->Error = job->error();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            result->Text = read->textData();
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    // The single-shot timer ends the wait when the store does not answer in time.
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    job->start();
    // A job that finished inside start() has already set Done, so the loop is not entered.
    if (!result->Done)
        loop.exec();
    if (!result->Done) {
        // Too late now: the job must not reach this finished loop.
        QObject::disconnect(job, &QKeychain::Job::finished, job, nullptr);
        Log(u"Secret store: no answer"_s);
    }
    return result;
}

} // namespace

bool TKeychainStore::Read(const QString &key, QString *value)
{
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    const auto r = runJob(job, FTimeoutMs);
    if (!r->Done)
        return false;
    // A missing entry is an answered read: the value is cleared and true is returned.
    if (r->Error == QKeychain::EntryNotFound) {
        value->clear();
        return true;
    }
    if (r->Error != QKeychain::NoError) {
        Log(u"Secret store: cannot read ("_s + QString::number(int(r->Error)) + u')');
        return false;
    }
    *value = r->Text;
    return true;
}

bool TKeychainStore::Write(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setKey(key);
    job->setTextData(value);
    const auto r = runJob(job, FTimeoutMs);
    if (!r->Done || r->Error != QKeychain::NoError) {
        Log(u"Secret store: cannot write"_s);
        return false;
    }
    return true;
}

bool TKeychainStore::Remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(key);
    const auto r = runJob(job, FTimeoutMs);
    // Deleting an entry that is not there counts as success.
    return r->Done && (r->Error == QKeychain::NoError || r->Error == QKeychain::EntryNotFound);
}

TPasswordKeeper::TPasswordKeeper(TVornix &app, ISecretStore &store)
    : FApp(app), FStore(store), FKey(u"product-login "_s + app.AppPath())
{
}

void TPasswordKeeper::Restore()
{
    // One read tells whether a store answers, so the dialog can say so early.
    QString pwd;
    // FPersistent records only whether the store answered. A missing entry reads as empty text,
    // which then replaces the user's password below.
    FPersistent = FStore.Read(FKey, &pwd);
    if (!FApp.SavePwd())
        return;
    UserInfoRec user = FApp.User();
    if (FApp.HasLegacyPassword()) {
        // setup.ini loses it at the next save; the store keeps it.
        FPersistent = FPersistent && FStore.Write(FKey, user.Pwd);
        Log(FPersistent ? u"Login: the stored password moved into the secret store"_s
                        : u"Login: no secret store; the stored password lasts for this run"_s);
        return;
    }
    if (!FPersistent)
        return;
    user.Pwd = pwd;
    FApp.SetUser(user);
}

void TPasswordKeeper::Remember(bool save)
{
    if (save) {
        FPersistent = FStore.Write(FKey, FApp.User().Pwd);
        if (!FPersistent)
            Log(u"Login: no secret store; the password lasts for this run"_s);
    } else {
        FStore.Remove(FKey);
    }
}

} // namespace va
