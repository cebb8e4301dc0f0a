#pragma once
// Ed25519 detached signatures over update descriptions (libsodium) and SHA-256
// digests of downloaded files.
#include <QByteArray>
#include <QString>

namespace vx::update {

constexpr int kPublicKeyBytes = 32;
constexpr int kSecretKeyBytes = 64;
constexpr int kSignatureBytes = 64;

// The 32-byte key from its standard Base64; empty when it is not one.
QByteArray DecodePublicKey(const QString &base64);
// The 64-byte signature from a .sig file (standard Base64, one line, white
// space around it ignored); empty when it is not one.
QByteArray DecodeSignature(const QByteArray &fileBytes);
bool VerifyDetached(const QByteArray &message, const QByteArray &signature,
                    const QByteArray &publicKey);

// Publisher side.
bool GenerateKeyPair(QByteArray *publicKey, QByteArray *secretKey);
QByteArray SignDetached(const QByteArray &message, const QByteArray &secretKey);

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
QString FileSha256(const QString &path);

} // namespace vx::update
