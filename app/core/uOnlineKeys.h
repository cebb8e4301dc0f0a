#pragma once
// The keys of the user's own online services. They live in the secret
// store (held in memory for the session when there is none), never in an INI
// file or the log, and reach a worker only on its standard input.
#include "OnlineServices.h"
#include "uDataType.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace OnlineKeys {

// A secret field's value; empty when none is kept. Asks the store and waits
// for it only when the value is not known yet this session (the options page).
QString Read(const QString &serviceId, vx::TServiceField field);
// Keeps the value (an empty value removes it). False when the secret store
// refused it; the value is then kept for this session only.
bool Write(const QString &serviceId, vx::TServiceField field, const QString &value);
// True when the values survive the session (a secret store is reachable).
bool Persistent();

// Asks the store in the background for the engine's secrets not known yet;
// nothing for engines of no such service.
void Prefetch(TEngineType kind, const QString &engineCode);
// Runs ready once the engine's secrets are known: at once when they are,
// else when the store has answered, or after waitMs with what is known then
// (a hung store holds nobody; keys it left unanswered past a wait are not
// waited for again; its late answer still counts afterwards).
void WhenKnown(TEngineType kind, const QString &engineCode, std::function<void()> ready,
               int waitMs = 2000);

// What a worker for this engine gets on its standard input: the secrets of
// its service known this session, and for example engines the number of
// sentences wanted. Empty for engines of no such service. Never asks the store.
QByteArray WorkerInput(TEngineType kind, const QString &engineCode, int maxCount);
// The kind's name in the service table ("text", "dict", "exam").
QString KindName(TEngineType kind);

// Forgets the session's values and drops answers still on their way (tests).
void ResetForTests();

} // namespace OnlineKeys
