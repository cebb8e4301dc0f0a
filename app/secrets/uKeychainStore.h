#pragma once
// The desktop's secret store (the Secret Service) through QtKeychain. Calls
// wait for their answer while letting the event loop run; no value is ever
// written anywhere else when the store is missing.
#include "uSecretStore.h"

class TKeychainStore : public ISecretStore
{
public:
    // service: the name the entries are filed under.
    explicit TKeychainStore(const QString &service);

    std::optional<QString> Read(const QString &key) override;
    void ReadLater(const QString &key, std::function<void(std::optional<QString>)> done) override;
    bool Write(const QString &key, const QString &value) override;
    bool Remove(const QString &key) override;

    // The store's last error text (empty after a success); for the debug log.
    QString LastError() const { return FLastError; }

    // Longest wait for one answer (a locked store may ask the user). The
    // program lowers it before it ends, so a hung store cannot hold up the exit.
    int TimeoutMs = 20000;

private:
    QString FService;
    QString FLastError;
};
