#pragma once
// Loopback stand-ins for the translation providers of the user's own keys.
// Each checks a request against its provider's published form (method, path,
// headers, body) and recomputes its signature from the published rule, written
// here apart from the engines; and answers with the provider's documented
// success or error replies.
#include "FakeService.h"

#include <QString>
#include <QStringList>

namespace vx::test {

struct TProviderKeys
{
    QString key;
    QString secret;
    QString appid;
    QString region;
    QString model;
};

struct TProviderRequest
{
    QString text;   // the text to translate as sent
    QString source; // language codes as sent
    QString target;
};

// The providers: deepl microsoft googlecloud baidufanyi youdaoapi tencent libre llm.
QStringList ProviderNames();

// Empty when the request follows the provider's form; else what is wrong.
// path is the request path below the provider's base address.
QString CheckProviderRequest(const QString &provider, const TFakeRequest &req,
                             const TProviderKeys &keys, TProviderRequest *out = nullptr);

// The documented reply of one kind: "ok" (with this translation), "key",
// "quota", "toomany", "toolong", "unavailable", "unreadable". status 0 in the
// reply: the provider documents no such error.
TFakeReply ProviderReply(const QString &provider, const QString &kind,
                         const QString &translation = QString());

} // namespace vx::test
