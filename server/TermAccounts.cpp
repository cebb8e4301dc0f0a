#include "TermAccounts.h"

#include <QDateTime>
#include <QMutexLocker>

#include <sodium.h>

namespace vornterm {

namespace {

// Bounds on what is kept in memory; past them the oldest knowledge is
// dropped (a remembered login only costs one slow check again).
constexpr qsizetype kMaxRemembered = 10000;
constexpr qsizetype kMaxAddresses = 10000;

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

TTermAccounts::TTermAccounts()
{
    if (sodium_init() < 0)
        qFatal("libsodium cannot start");
    randombytes_buf(FKey, sizeof FKey);
    // A random stand-in: no digest matches it, and checking against it costs
    // what a real check costs.
    unsigned char noise[16];
    randombytes_buf(noise, sizeof noise);
    FStandIn = HashDigest(
        QString::fromLatin1(QByteArray(reinterpret_cast<char *>(noise), sizeof noise).toHex()));
}

QString TTermAccounts::HashDigest(const QString &digest)
{
    if (sodium_init() < 0)
        return {};
    const QByteArray bytes = digest.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), quint64(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

QByteArray TTermAccounts::Tag(const QString &nameKey, const QString &lp,
                              const QString &storedHash) const
{
    const QByteArray text = nameKey.toUtf8() + '\0' + lp.toLatin1() + '\0' + storedHash.toLatin1();
    QByteArray tag(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(tag.data()), size_t(tag.size()),
                       reinterpret_cast<const unsigned char *>(text.constData()),
                       quint64(text.size()), FKey, sizeof FKey);
    return tag;
}

bool TTermAccounts::Remembered(const QString &nameKey, const QString &lp,
                               const QString &storedHash) const
{
    // Tags are keyed with a secret of this process, so a set lookup reveals
    // nothing an attacker could use to build a matching digest.
    const QByteArray tag = Tag(nameKey, lp, storedHash);
    QMutexLocker lock(&FMutex);
    return FRemembered.contains(tag);
}

bool TTermAccounts::Verify(const QString &lp, const std::optional<QString> &storedHash) const
{
    const QByteArray digest = lp.toLatin1();
    const QByteArray stored = (storedHash ? *storedHash : FStandIn).toLatin1();
    const bool match = crypto_pwhash_str_verify(stored.constData(), digest.constData(),
                                                quint64(digest.size())) == 0;
    return match && storedHash.has_value();
}

void TTermAccounts::Remember(const QString &nameKey, const QString &lp, const QString &storedHash)
{
    const QByteArray tag = Tag(nameKey, lp, storedHash);
    QMutexLocker lock(&FMutex);
    if (FRemembered.size() >= kMaxRemembered)
        FRemembered.clear();
    FRemembered.insert(tag);
}

int TTermAccounts::DelayFor(const QString &address) const
{
    QMutexLocker lock(&FMutex);
    const auto it = FFailures.constFind(address);
    if (it == FFailures.cend() || it->Count <= FreeFailures)
        return 0;
    const qint64 now = NowMs();
    if (now - it->Last > FailureWindowMs)
        return 0;
    const int steps = std::min(it->Count - FreeFailures - 1, 10);
    const qint64 delay = std::min<qint64>(qint64(500) << steps, MaxDelayMs);
    // The wait counts from the last failure, so waiting clients are not
    // punished twice.
    return int(std::max<qint64>(0, it->Last + delay - now));
}

bool TTermAccounts::Failed(const QString &address)
{
    QMutexLocker lock(&FMutex);
    const qint64 now = NowMs();
    if (FFailures.size() >= kMaxAddresses && !FFailures.contains(address)) {
        for (auto it = FFailures.begin(); it != FFailures.end();)
            it = now - it->Last > FailureWindowMs ? FFailures.erase(it) : std::next(it);
        if (FFailures.size() >= kMaxAddresses)
            FFailures.clear();
    }
    TFailures &f = FFailures[address];
    if (now - f.Last > FailureWindowMs)
        f.Count = 0;
    ++f.Count;
    f.Last = now;
    return f.Count == FreeFailures + 1;
}

} // namespace vornterm
