#include "uOnlineKeys.h"

#include "uSecretStore.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace OnlineKeys {

namespace {

// Values read or written this session, by store key; the store is asked
// once per key, not at every worker start.
QHash<QString, QString> &Cache()
{
    static QHash<QString, QString> cache;
    return cache;
}

} // namespace

QString Read(const QString &serviceId, vx::TServiceField field)
{
    const QString key = vx::SecretStoreKey(serviceId, field);
    const auto it = Cache().constFind(key);
    if (it != Cache().constEnd())
        return *it;
    QString value;
    if (ISecretStore *store = SecretStore()) {
        // An unreachable store counts as empty for the session: asking it
        // again at every lookup could hold the window each time.
        value = store->Read(key).value_or(QString());
    }
    Cache().insert(key, value);
    return value;
}

bool Write(const QString &serviceId, vx::TServiceField field, const QString &value)
{
    const QString key = vx::SecretStoreKey(serviceId, field);
    Cache().insert(key, value);
    ISecretStore *store = SecretStore();
    if (!store)
        return false;
    return value.isEmpty() ? store->Remove(key) : store->Write(key, value);
}

bool Persistent()
{
    return SecretStore() != nullptr;
}

QString KindName(TEngineType kind)
{
    switch (kind) {
    case TEngineType::etTrans:
        return u"text"_s;
    case TEngineType::etDict:
        return u"dict"_s;
    case TEngineType::etExample:
        return u"exam"_s;
    default:
        return {};
    }
}

QByteArray WorkerInput(TEngineType kind, const QString &engineCode, int maxCount)
{
    const vx::TOnlineService *service = vx::OnlineServiceFor(KindName(kind), engineCode);
    if (!service)
        return {};
    QHash<QString, QString> values;
    for (vx::TServiceField field : service->Fields) {
        if (!vx::IsSecretField(field))
            continue;
        const QString value = Read(service->Id, field);
        if (!value.isEmpty())
            values.insert(vx::FieldName(field), value);
    }
    if (kind == TEngineType::etExample && maxCount > 0)
        values.insert(u"count"_s, QString::number(maxCount));
    return vx::EncodeWorkerInput(values);
}

void ResetForTests()
{
    Cache().clear();
}

} // namespace OnlineKeys
