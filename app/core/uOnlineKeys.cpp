#include "uOnlineKeys.h"

#include "uSecretStore.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace OnlineKeys {

namespace {

struct TWaiter
{
    QStringList Keys;
    std::function<void()> Ready;
};

// The store is asked once per key and session, in the background where it
// can be: a lookup must never wait on it.
struct TState
{
    QHash<QString, QString> Known; // answered or written this session, by store key
    QSet<QString> Asking;          // background reads on their way
    QSet<QString> Overdue;         // unanswered past a lookup's wait: not waited for again
    QList<std::shared_ptr<TWaiter>> Waiters;
    int Generation = 0; // answers asked before ResetForTests are dropped
};

TState &State()
{
    static TState state;
    return state;
}

QStringList SecretKeys(TEngineType kind, const QString &engineCode)
{
    QStringList keys;
    if (const vx::TOnlineService *service = vx::OnlineServiceFor(KindName(kind), engineCode))
        for (vx::TServiceField field : service->Fields)
            if (vx::IsSecretField(field))
                keys << vx::SecretStoreKey(service->Id, field);
    return keys;
}

// True when no key is worth waiting for: each is known or already overdue.
bool Settled(const QStringList &keys)
{
    for (const QString &key : keys)
        if (!State().Known.contains(key) && !State().Overdue.contains(key))
            return false;
    return true;
}

void RunReadyWaiters()
{
    QList<std::shared_ptr<TWaiter>> ready;
    QList<std::shared_ptr<TWaiter>> &waiters = State().Waiters;
    for (auto it = waiters.begin(); it != waiters.end();) {
        if (Settled((*it)->Keys)) {
            ready << *it;
            it = waiters.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::shared_ptr<TWaiter> &w : ready)
        w->Ready();
}

void Know(const QString &key, const QString &value)
{
    State().Known.insert(key, value);
    RunReadyWaiters();
}

void Take(const QString &key, const std::optional<QString> &value, int generation)
{
    TState &s = State();
    if (generation != s.Generation)
        return;
    s.Asking.remove(key);
    // A value written or read meanwhile wins. An unreachable store counts as
    // empty for the session: asking it again at every lookup would not help.
    if (!s.Known.contains(key))
        Know(key, value.value_or(QString()));
}

void Ask(const QString &key)
{
    TState &s = State();
    if (s.Known.contains(key) || s.Asking.contains(key))
        return;
    ISecretStore *store = SecretStore();
    if (!store) {
        Know(key, QString());
        return;
    }
    s.Asking.insert(key);
    const int generation = s.Generation;
    store->ReadLater(
        key, [key, generation](std::optional<QString> value) { Take(key, value, generation); });
}

} // namespace

QString Read(const QString &serviceId, vx::TServiceField field)
{
    const QString key = vx::SecretStoreKey(serviceId, field);
    const auto it = State().Known.constFind(key);
    if (it != State().Known.constEnd())
        return *it;
    QString value;
    if (ISecretStore *store = SecretStore())
        value = store->Read(key).value_or(QString());
    Know(key, value);
    return value;
}

bool Write(const QString &serviceId, vx::TServiceField field, const QString &value)
{
    const QString key = vx::SecretStoreKey(serviceId, field);
    Know(key, value);
    ISecretStore *store = SecretStore();
    if (!store)
        return false;
    return value.isEmpty() ? store->Remove(key) : store->Write(key, value);
}

bool Persistent()
{
    return SecretStore() != nullptr;
}

void Prefetch(TEngineType kind, const QString &engineCode)
{
    for (const QString &key : SecretKeys(kind, engineCode))
        Ask(key);
}

void WhenKnown(TEngineType kind, const QString &engineCode, std::function<void()> ready, int waitMs)
{
    const QStringList keys = SecretKeys(kind, engineCode);
    for (const QString &key : keys)
        Ask(key);
    if (Settled(keys)) {
        ready();
        return;
    }
    auto waiter = std::make_shared<TWaiter>(TWaiter{keys, std::move(ready)});
    State().Waiters << waiter;
    // Only the list holds a waiter: once it has run (or a reset dropped it)
    // the time limit finds nothing to do. A hung store holds each key's first
    // lookup only: later lookups go at once with what is known.
    QTimer::singleShot(waitMs, [weak = std::weak_ptr<TWaiter>(waiter)] {
        const std::shared_ptr<TWaiter> w = weak.lock();
        if (!w)
            return;
        for (const QString &key : w->Keys)
            if (!State().Known.contains(key))
                State().Overdue.insert(key);
        RunReadyWaiters(); // w and any other waiter held up by the same keys
    });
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
        const QString value = State().Known.value(vx::SecretStoreKey(service->Id, field));
        if (!value.isEmpty())
            values.insert(vx::FieldName(field), value);
    }
    if (kind == TEngineType::etExample && maxCount > 0)
        values.insert(u"count"_s, QString::number(maxCount));
    return vx::EncodeWorkerInput(values);
}

void ResetForTests()
{
    TState &s = State();
    s.Known.clear();
    s.Asking.clear();
    s.Overdue.clear();
    s.Waiters.clear();
    ++s.Generation;
}

} // namespace OnlineKeys
