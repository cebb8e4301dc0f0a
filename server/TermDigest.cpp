#include "TermDigest.h"

#include <QCryptographicHash>

namespace vornterm {

QByteArray PasswordDigestBytes(const QString &password)
{
    const qsizetype n = password.size();
    QByteArray text(n * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = password.at(i).unicode();
        text[2 * i] = char(u & 0xFF);
        text[2 * i + 1] = char(u >> 8);
    }
    if (n < 64)
        return text.left(n);
    // First 64 bytes, then 64 bytes from every 128-byte step while a whole
    // block still fits in n, then the rest from the end of the n-th 2-byte unit.
    QByteArray out = text.left(64);
    qsizetype taken = 1;
    for (qsizetype k = 1; 64 * k + 63 < n; ++k, ++taken)
        out += text.mid(128 * k, 64);
    const qsizetype rest = n - 64 * taken;
    out += text.mid(2 * (n - rest), rest);
    return out;
}

QString PasswordDigest(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(PasswordDigestBytes(password), QCryptographicHash::Md5).toHex());
}

} // namespace vornterm
