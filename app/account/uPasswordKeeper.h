#pragma once
// The remembered login password of one program folder: kept in the desktop's
// secret store (the program-wide one, SecretStore()), never in a file of the
// program folder. Without a store it lives for this run only.
#include <QString>

class ISecretStore;
class TVornix;

namespace va {

class TPasswordKeeper
{
public:
    // store: null when the desktop has none.
    TPasswordKeeper(TVornix &app, ISecretStore *store);
    // At start: the remembered password into the user record (from the store,
    // or from setup.ini's old value, which then moves into the store).
    void Restore();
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
};

} // namespace va
