#pragma once
// The keys of the user's own online services. They live in the secret
// store (held in memory for the session when there is none), never in an INI
// file or the log, and reach a worker only on its standard input.
#include "OnlineServices.h"
#include "uDataType.h"

#include <QByteArray>
#include <QString>

namespace OnlineKeys {

// A secret field's value; empty when none is kept.
QString Read(const QString &serviceId, vx::TServiceField field);
// Keeps the value (an empty value removes it). False when the secret store
// refused it; the value is then kept for this session only.
bool Write(const QString &serviceId, vx::TServiceField field, const QString &value);
// True when the values survive the session (a secret store is reachable).
bool Persistent();

// What a worker for this engine gets on its standard input: the secrets of
// its service, and for example engines the number of sentences wanted.
// Empty for engines of no such service.
QByteArray WorkerInput(TEngineType kind, const QString &engineCode, int maxCount);
// The kind's name in the service table ("text", "dict", "exam").
QString KindName(TEngineType kind);

// Forgets the session's values (tests).
void ResetForTests();

} // namespace OnlineKeys
