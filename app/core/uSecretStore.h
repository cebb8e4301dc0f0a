#pragma once
// Where secrets (the term server's password digest) are kept: the desktop's
// secret store when the program has one, otherwise nowhere but memory. The
// main program installs its store before creating the application object;
// without one every secret lives for the running session only.
#include <QString>

#include <functional>
#include <optional>

class ISecretStore
{
public:
    virtual ~ISecretStore() = default;
    // The stored value; an empty text when there is no entry; nothing when
    // the store cannot be reached.
    virtual std::optional<QString> Read(const QString &key) = 0;
    // Asks without waiting: done runs later, on this thread's event loop, with
    // what Read would answer, or never when the store never answers. The
    // default asks Read on the next turn of the event loop.
    virtual void ReadLater(const QString &key, std::function<void(std::optional<QString>)> done);
    // False when the store cannot be reached or refused the value.
    virtual bool Write(const QString &key, const QString &value) = 0;
    // True when the entry is gone afterwards (also when there was none).
    virtual bool Remove(const QString &key) = 0;
};

// The program-wide store, or null. Not owned.
ISecretStore *SecretStore();
void SetSecretStore(ISecretStore *store);
