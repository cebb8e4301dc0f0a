#pragma once
// The online services that take the user's own key or address: which engine
// codes they serve, which fields the user fills in, which of those are
// secrets (kept in the secret store and handed to the worker on its standard
// input) and where a user signs up. Shared by the main program (options page,
// worker start) and the workers.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace vx {

enum class TServiceField
{
    Key,     // secret: API key or access key
    Secret,  // secret: the second half of a key pair (app secret, SecretKey)
    AppId,   // secret: app id / SecretId (kept with the key it belongs to)
    Region,  // services.ini [options] <service>.region
    Address, // services.ini [services] <service>
    Model    // services.ini [options] <service>.model
};

struct TOnlineService
{
    QString Id;          // "text.deepl", "llm", "dict.wiktionary"
    QString Name;        // shown on the options page
    QStringList Engines; // "text:deepl", "dict:llm", ... (kind:code)
    QList<TServiceField> Fields;
    QList<TServiceField> Required; // what must be filled in before anything is sent
    QString SignUp;                // where a user gets a key; empty for keyless services
};

// Every service of the table, in the order the options page lists them.
const QList<TOnlineService> &OnlineServices();
// The service behind an engine ("text", "deepl"); null for the older engines.
const TOnlineService *OnlineServiceFor(const QString &kind, const QString &engineCode);
const TOnlineService *OnlineServiceById(const QString &id);
// The worker program that runs engines of a kind ("text", "dict", "exam");
// empty for any other.
QString WorkerProgramFor(const QString &kind);

bool IsSecretField(TServiceField field);
// The name a field travels under on the worker's input and in the store.
QString FieldName(TServiceField field);
// Chinese label of a field on the options page.
QString FieldLabel(TServiceField field);
// Where a secret lives in the secret store: "online/<service>/<field>".
QString SecretStoreKey(const QString &serviceId, TServiceField field);

// The worker's input: one "name=value" line per entry, UTF-8. Names are
// lower-case ASCII letters, digits, '.' and '_'; a value with a line break
// or a bad name is left out rather than sent garbled.
QByteArray EncodeWorkerInput(const QHash<QString, QString> &values);
QHash<QString, QString> DecodeWorkerInput(const QByteArray &bytes);

} // namespace vx
