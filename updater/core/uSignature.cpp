/*
 * Wraps libsodium's Ed25519 detached signing and verifying, and Qt's SHA-256 hashing. Keys and
 * signatures are decoded from Base64 only when the decoded length is exactly right, and each entry
 * point checks sizes before passing raw pointers to libsodium, which reads fixed lengths.
 */
#include "uSignature.h"

#include <QCryptographicHash>
#include <QFile>

#include <sodium.h>

namespace vx::update {

namespace {

bool SodiumReady()
{
    // A function-local static runs sodium_init once, even across threads; a failed init makes
    // every later call fail.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray StrictBase64(const QByteArray &text, int size)
{
    // Decoding stops at any invalid character, and a result of the wrong length is treated the
    // same way, so an empty array always means rejected.
    const auto r =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.size() != size)
        return {};
    return r.decoded;
}

} // namespace

QByteArray DecodePublicKey(const QString &base64)
{
    return StrictBase64(base64.toLatin1(), kPublicKeyBytes);
}

QByteArray DecodeSignature(const QByteArray &fileBytes)
{
    const QByteArray t = fileBytes.trimmed();
    // After trimming, a line break can only be inside the text, so a file with more than one line
    // is refused.
    if (t.contains('\n') || t.contains('\r'))
        return {};
    return StrictBase64(t, kSignatureBytes);
}

bool VerifyDetached(const QByteArray &message, const QByteArray &signature,
                    const QByteArray &publicKey)
{
    if (!SodiumReady() || signature.size() != kSignatureBytes ||
        publicKey.size() != kPublicKeyBytes)
        return false;
    // libsodium returns 0 only when the signature matches this message under this key.
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

bool GenerateKeyPair(QByteArray *publicKey, QByteArray *secretKey)
{
    if (!SodiumReady())
        return false;
    publicKey->resize(kPublicKeyBytes);
    secretKey->resize(kSecretKeyBytes);
    return crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey->data()),
                               reinterpret_cast<unsigned char *>(secretKey->data())) == 0;
}

QByteArray SignDetached(const QByteArray &message, const QByteArray &secretKey)
{
    if (!SodiumReady() || secretKey.size() != kSecretKeyBytes)
        return {};
    QByteArray sig(kSignatureBytes, '\0');
    // The length output is not needed, since an Ed25519 signature is always 64 bytes.
    if (crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData())) != 0)
        return {};
    return sig;
}

QString FileSha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    // addData reads the whole file and fails on a read error; toHex yields lower case, matching
    // the lower-cased digests TXmlCfgOpt stores.
    if (!h.addData(&f))
        return {};
    return QString::fromLatin1(h.result().toHex());
}

} // namespace vx::update
