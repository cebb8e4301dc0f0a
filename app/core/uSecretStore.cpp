#include "uSecretStore.h"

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
