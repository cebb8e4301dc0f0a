#pragma once
// Where the login password is kept: the desktop's secret store, never a file
// of the program folder. Without a store the password lives for this run only.
#include <QString>
#include <memory>

class TVornix;

namespace va {

class ISecretStore
{
public:
    virtual ~ISecretStore() = default;
    // True when the store answered; a missing entry reads as the empty text.
    virtual bool Read(const QString &key, QString *value) = 0;
    virtual bool Write(const QString &key, const QString &value) = 0;
    virtual bool Remove(const QString &key) = 0;
};

// The Secret Service through QtKeychain, with no clear-text fallback. Every
// call waits for the store, at most timeoutMs, with the event loop running.
class TKeychainStore final : public ISecretStore
{
public:
    explicit TKeychainStore(int timeoutMs = 5000) : FTimeoutMs(timeoutMs) {}
    bool Read(const QString &key, QString *value) override;
    bool Write(const QString &key, const QString &value) override;
    bool Remove(const QString &key) override;

private:
    int FTimeoutMs;
};

// Keeps the remembered login password of one program folder in the store and
// moves a password left in setup.ini by an older version there.
class TPasswordKeeper
{
public:
    TPasswordKeeper(TVornix &app, ISecretStore &store);
    // At start: the remembered password into the user record (from the store,
    // or from setup.ini's old value, which then moves into the store).
    void Restore();
    // After a successful login: remember the user's password or forget it.
    void Remember(bool save);
    // False once the store failed to keep a password: it lasts for this run only.
    bool Persistent() const { return FPersistent; }
    QString Key() const { return FKey; }

private:
    TVornix &FApp;
    ISecretStore &FStore;
    QString FKey;
    bool FPersistent = true;
};

} // namespace va
