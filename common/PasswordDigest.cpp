/*
 * Computes a hex MD5 digest over a fixed selection of a password's UTF-16LE bytes, and tells
 * whether a string already has that digest's form.
 */
#include "PasswordDigest.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace vx {

QString PasswordDigest(const QString &password)
{
    const qsizetype n = password.size();
    QByteArray text;
    text.reserve(2 * n);
    // Each code unit becomes two bytes, low byte first, so text holds 2·n bytes while only n of
    // them are hashed.
    for (const QChar c : password) {
        text.append(char(c.unicode() & 0xFF));
        text.append(char(c.unicode() >> 8));
    }
    QByteArray picked;
    if (n < 64) {
        picked = text.left(n);
    } else {
        picked = text.left(64);
        qsizetype blocks = 1;
        // For n = 200: blocks at offsets 128 and 256 are added (blocks = 3), then r = 8 bytes from
        // offset 384, which is 200 bytes in all.
        for (qsizetype k = 1; 64 * k + 63 < n; ++k, ++blocks)
            picked += text.mid(128 * k, 64);
        const qsizetype r = n - 64 * blocks;
        picked += text.mid(2 * (n - r), r);
    }
    return QString::fromLatin1(QCryptographicHash::hash(picked, QCryptographicHash::Md5).toHex());
}

bool IsPasswordDigest(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

} // namespace vx
