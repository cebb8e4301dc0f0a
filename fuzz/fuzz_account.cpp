// Feeds arbitrary bytes to the product server's reply readers: the login
// reply, the message list and the percent-encoded server texts. None may
// crash; what they accept must keep their promises.
#include "uAccount.h"
#include "uMsg.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 18)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    const va::TLoginReply login = va::ParseLoginReply(text);
    if (login.Accepted && (login.RefreshTime < 10 || login.RefreshAdTime < 300))
        std::abort();

    va::TMsgList list;
    QString error;
    const int n = list.ParseReply(text, &error);
    if (n > 0 && n != list.count())
        std::abort();
    for (int i = 0; i < list.count(); ++i)
        if (!list.Item(i))
            std::abort();
    if (list.Item(list.count()) || list.Item(-1))
        std::abort();
    [[maybe_unused]] const QDateTime t = va::TMsgList::ParseSendTime(text.left(64));

    // A decoded text encodes nothing it did not get: "%" escapes only.
    const std::optional<QString> decoded = va::DecodeServerText(text);
    if (decoded && !text.contains(u'%') && !text.contains(u'+') && *decoded != text)
        std::abort();
    return 0;
}
