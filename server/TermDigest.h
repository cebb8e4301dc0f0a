#pragma once
// The digest a shared-dictionary client sends as its password (lp): MD5 over
// a selection of the password's UTF-16LE bytes, 32 lower-case hex digits.
// The server hashes it again at once; it never keeps it.
#include <QByteArray>
#include <QString>

namespace vornterm {

// The bytes the digest covers: as many bytes as the password has UTF-16 code
// units, taken block-wise from its UTF-16LE text.
QByteArray PasswordDigestBytes(const QString &password);
QString PasswordDigest(const QString &password);

} // namespace vornterm
