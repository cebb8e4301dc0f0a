/*
 * Holds the program-wide secret store pointer, and gives ReadLater its default: a zero-delay timer
 * that calls Read on the next event-loop turn.
 */
#include "uSecretStore.h"

#include <QTimer>

namespace {
ISecretStore *GStore = nullptr;
}

ISecretStore *SecretStore()
{
    return GStore;
}

void SetSecretStore(ISecretStore *store)
{
    GStore = store;
}

void ISecretStore::ReadLater(const QString &key, std::function<void(std::optional<QString>)> done)
{
    QTimer::singleShot(0, [this, key, done = std::move(done)] { done(Read(key)); });
}
