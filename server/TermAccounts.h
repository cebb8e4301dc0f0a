#pragma once
// Logins: the store keeps only a slow hash (libsodium crypto_pwhash_str) of
// the digest a client sends. A login that passed the slow check is
// remembered as a keyed hash of (name, digest, stored hash), so later
// requests of the same member cost microseconds and a changed or removed
// account is refused at once. Failures from one address slow that address
// down. Thread-safe: the server threads share one object.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <optional>

namespace vornterm {

class TTermAccounts
{
public:
    TTermAccounts();

    // The stored form of a digest; empty when hashing failed (out of memory).
    static QString HashDigest(const QString &digest);

    // True when this (name, digest) passed the slow check against this very
    // stored hash before.
    bool Remembered(const QString &nameKey, const QString &lp, const QString &storedHash) const;
    // The slow check, in constant time; an unknown user (no stored hash) is
    // checked against a stand-in hash so that it takes as long. Call it off
    // the request threads.
    bool Verify(const QString &lp, const std::optional<QString> &storedHash) const;
    void Remember(const QString &nameKey, const QString &lp, const QString &storedHash);

    // Milliseconds a slow check from this address waits first.
    int DelayFor(const QString &address) const;
    // Records a failure; true when this failure starts slowing the address down.
    // A success does not wipe the record: one good account must not buy
    // unslowed guesses at another.
    bool Failed(const QString &address);

    // Failures within this window count; three of them start the slowing.
    static constexpr qint64 FailureWindowMs = 15 * 60 * 1000;
    static constexpr int FreeFailures = 2;
    // Below the client's 5 s fetch limit, so a member who mistyped a few
    // times still gets an answer once the password is right.
    static constexpr int MaxDelayMs = 3000;

private:
    QByteArray Tag(const QString &nameKey, const QString &lp, const QString &storedHash) const;

    struct TFailures
    {
        int Count = 0;
        qint64 Last = 0;
    };

    unsigned char FKey[32];
    QString FStandIn;
    mutable QMutex FMutex;
    QSet<QByteArray> FRemembered;
    QHash<QString, TFailures> FFailures;
};

} // namespace vornterm
