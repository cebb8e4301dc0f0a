#pragma once
// A secret store in memory, as the desktop's would answer. Down makes every
// call fail like a desktop without a Secret Service.
#include "uSecretStore.h"

#include <QHash>
#include <QString>

namespace fx {

class TMemorySecretStore : public ISecretStore
{
public:
    QHash<QString, QString> Values;
    bool Down = false;

    std::optional<QString> Read(const QString &key) override
    {
        if (Down)
            return std::nullopt;
        return Values.value(key);
    }
    bool Write(const QString &key, const QString &value) override
    {
        if (Down)
            return false;
        Values.insert(key, value);
        return true;
    }
    bool Remove(const QString &key) override
    {
        if (Down)
            return false;
        Values.remove(key);
        return true;
    }
};

} // namespace fx
