#pragma once
// The remembered login password of one program folder: kept in the desktop's
// secret store (the program-wide one, SecretStore()), never in a file of the
// program folder. Without a store it lives for this run only.
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ISecretStore;
class TVornix;

namespace va {

class TPasswordKeeper
{
public:
    // store: null when the desktop has none.
    TPasswordKeeper(TVornix &app, ISecretStore *store);
    // At start: the remembered password into the user record (from the store,
    // or from setup.ini's old value, which then moves into the store). The
    // store is asked in the background; answered runs once it has answered
    // (never, when a hung store never does).
    void Restore(std::function<void()> answered = {});
    // The store has answered Restore's question (or there is no store).
    bool Answered() const { return FAnswered; }
    // After a successful login: remember the user's password or forget it.
    void Remember(bool save);
    // False when no store answers: a remembered password lasts for this run.
    bool Persistent() const { return FPersistent; }
    QString Key() const { return FKey; }

private:
    TVornix &FApp;
    ISecretStore *FStore;
    QString FKey;
    bool FPersistent = false;
    bool FAnswered = false;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);

    void Take(const std::optional<QString> &stored);
};

} // namespace va
