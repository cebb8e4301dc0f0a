/*
 * Loads the remembered password from the secret store into the user record in the background, and
 * writes or removes it after a login.
 */
#include "uPasswordKeeper.h"

#include "uLog.h"
#include "uSecretStore.h"
#include "uUnit.h"

using namespace Qt::StringLiterals;

namespace va {

TPasswordKeeper::TPasswordKeeper(TVornix &app, ISecretStore *store)
    : FApp(app), FStore(store), FKey(u"product-login "_s + app.AppPath())
{
}

void TPasswordKeeper::Restore(std::function<void()> answered)
{
    FAnswered = false;
    // take records the result and sets FAnswered before calling answered, so Answered() is already
    // true inside the callback.
    const auto take = [this, answered](const std::optional<QString> &stored) {
        Take(stored);
        FAnswered = true;
        if (answered)
            answered();
    };
    if (!FStore) {
        take(std::nullopt);
        return;
    }
    // One read tells whether a store answers, so the dialog can say so early.
    const std::weak_ptr<int> alive = FAlive;
    FStore->ReadLater(FKey, [alive, take](std::optional<QString> stored) {
        if (!alive.expired())
            take(stored);
    });
}

void TPasswordKeeper::Take(const std::optional<QString> &stored)
{
    FPersistent = stored.has_value();
    if (!FApp.SavePwd())
        return;
    UserInfoRec user = FApp.User();
    if (FApp.HasLegacyPassword()) {
        // setup.ini loses it at the next save; the store keeps it.
        FPersistent = FPersistent && FStore->Write(FKey, user.Pwd);
        Log(FPersistent ? u"Login: the stored password moved into the secret store"_s
                        : u"Login: no secret store; the stored password lasts for this run"_s);
        return;
    }
    // With no stored value, the user's password stays as it was.
    if (!stored)
        return;
    user.Pwd = *stored;
    FApp.SetUser(user);
}

void TPasswordKeeper::Remember(bool save)
{
    if (!FStore) {
        FPersistent = false;
        if (save)
            Log(u"Login: no secret store; the password lasts for this run"_s);
        return;
    }
    if (save) {
        FPersistent = FStore->Write(FKey, FApp.User().Pwd);
        if (!FPersistent)
            Log(u"Login: no secret store; the password lasts for this run"_s);
    } else {
        FStore->Remove(FKey);
    }
}

} // namespace va
