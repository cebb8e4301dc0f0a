/*
 * Checks the requests that translation engines send to loopback fakes, and builds the replies
 * those fakes give back. CheckProviderRequest strips the "/<provider>" prefix from the path, then
 * applies that provider's rules for method, path, headers and body. For baidufanyi, youdaoapi and
 * tencent it also recomputes the signature from the TProviderKeys values and compares it with the
 * one sent. On success it returns an empty string and fills the optional TProviderRequest with the
 * text and language codes it found. ProviderReply maps a provider and a reply kind to a canned
 * TFakeReply, mostly JSON built by Json() with the translation spliced in through Quoted().
 */
#include "ProviderFakes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace vx::test {

namespace {

// Returns the message unchanged, so every rejection in CheckProviderRequest goes through this one
// place.
QString Fail(const QString &what)
{
    return what;
}

// Parses the body as JSON. When it is not an object, problem gets a message quoting the first 80
// bytes of the body and the returned object is empty, so callers test problem before trusting any
// field.
QJsonObject JsonBody(const TFakeRequest &req, QString &problem)
{
    const QJsonDocument doc = QJsonDocument::fromJson(req.body);
    if (!doc.isObject())
        problem = u"body is not a JSON object: "_s + QString::fromUtf8(req.body.left(80));
    return doc.object();
}

// Form fields, decoded ('+' is a space in form bodies).
QHash<QString, QString> FormBody(const QByteArray &body)
{
    QHash<QString, QString> out;
    // Splits on '&' and then on the first '='. A pair without '=' is skipped, and a repeated name
    // keeps its last value because insert replaces. Example: "q=hello+world&salt=1&x" gives q
    // "hello world" and salt "1", with nothing for x. Only values are decoded; names are kept as
    // sent.
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            continue;
        QByteArray value = pair.mid(eq + 1);
        // '+' becomes a space before percent-decoding, so an encoded "%2B" still comes out as a
        // literal '+'.
        value.replace('+', ' ');
        out.insert(QString::fromUtf8(pair.left(eq)),
                   QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return out;
}

// Takes the key first and the message second, and returns raw bytes rather than hex, so each
// result can serve as the key of the next step in Tencent's key chain.
QByteArray Hmac256(const QByteArray &key, const QByteArray &msg)
{
    return QMessageAuthenticationCode::hash(msg, key, QCryptographicHash::Sha256);
}

// Lower-case hex SHA-256 digest; the canonical request and the string to sign both embed it in
// this form.
QByteArray Hex256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// A JSON reply with the given status; every other field keeps its TFakeReply default, so there is
// no delay, hang or cut.
TFakeReply Json(int status, const QByteArray &body)
{
    TFakeReply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = body;
    return r;
}

QByteArray Quoted(const QString &s)
{
    // A JSON string literal.
    QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    // toJson of a one-element array yields ["..."] with escapes applied, and dropping the first
    // and last byte leaves just the quoted string literal. Example: s = hi gives ["hi"], then "hi"
    // with its quotes, ready to splice into a template. An empty s gives "".
    return a.mid(1, a.size() - 2);
}

} // namespace

// The eight names that CheckProviderRequest and ProviderReply recognise.
QStringList ProviderNames()
{
    return {u"deepl"_s,     u"microsoft"_s, u"googlecloud"_s, u"baidufanyi"_s,
            u"youdaoapi"_s, u"tencent"_s,   u"libre"_s,       u"llm"_s};
}

// Returns an empty QString when the request passes, otherwise a short description of the first
// failed check. *out is written only on success. The checks run in a fixed order for each
// provider, so a test always sees the earliest mismatch.
QString CheckProviderRequest(const QString &provider, const TFakeRequest &req,
                             const TProviderKeys &keys, TProviderRequest *out)
{
    TProviderRequest got;
    QString problem;
    const QString prefix = u'/' + provider;
    if (!req.path.startsWith(prefix))
        return Fail(u"request went to "_s + req.path);
    // Example: provider deepl with path "/deepl/v2/translate" leaves "/v2/translate" to compare
    // against that provider's endpoint.
    const QString path = req.path.mid(prefix.size());
    // Every provider here is reached by POST, so any other method fails before the
    // provider-specific checks run.
    if (req.method != "POST")
        return Fail(u"method "_s + QString::fromLatin1(req.method));
    const QByteArray type = req.header("content-type");

    if (provider == u"deepl"_s) {
        if (path != u"/v2/translate"_s)
            return Fail(u"path "_s + path);
        // Header values are compared byte for byte, so the key must follow the "DeepL-Auth-Key "
        // prefix exactly.
        if (req.header("authorization") != "DeepL-Auth-Key " + keys.key.toUtf8())
            return Fail(u"authorization header"_s);
        if (!type.startsWith("application/json"))
            return Fail(u"content type"_s);
        const QJsonObject o = JsonBody(req, problem);
        const QJsonArray text = o.value(u"text"_s).toArray();
        // Exactly one text is accepted, so a batch of two fails. target_lang must be present,
        // while source_lang is optional and reads as empty when absent.
        if (!problem.isEmpty() || text.size() != 1 || !o.contains(u"target_lang"_s))
            return problem.isEmpty() ? u"body fields"_s : problem;
        got = {text.at(0).toString(), o.value(u"source_lang"_s).toString(),
               o.value(u"target_lang"_s).toString()};
    } else if (provider == u"microsoft"_s) {
        // This provider carries api-version and the language codes in the query rather than the
        // body. A missing from item reads as empty.
        const QUrlQuery q(req.query);
        if (path != u"/translate"_s || q.queryItemValue(u"api-version"_s) != u"3.0"_s)
            return Fail(u"path or api-version: "_s + req.target());
        if (req.header("ocp-apim-subscription-key") != keys.key.toUtf8())
            return Fail(u"subscription key header"_s);
        if (req.header("ocp-apim-subscription-region") != keys.region.toUtf8())
            return Fail(u"region header"_s);
        if (!type.startsWith("application/json"))
            return Fail(u"content type"_s);
        // A body that is not a JSON array yields an empty array here, which then fails the size
        // check.
        const QJsonArray a = QJsonDocument::fromJson(req.body).array();
        if (a.size() != 1 || !a.at(0).toObject().value(u"Text"_s).isString())
            return Fail(u"body is not [{\"Text\":...}]"_s);
        got = {a.at(0).toObject().value(u"Text"_s).toString(), q.queryItemValue(u"from"_s),
               q.queryItemValue(u"to"_s)};
    } else if (provider == u"googlecloud"_s) {
        if (path != u"/language/translate/v2"_s)
            return Fail(u"path "_s + path);
        // The key may arrive in either place; matching one of the two is enough.
        const bool headerKey = req.header("x-goog-api-key") == keys.key.toUtf8();
        const bool queryKey = QUrlQuery(req.query).queryItemValue(u"key"_s) == keys.key;
        if (!headerKey && !queryKey)
            return Fail(u"no key"_s);
        const QJsonObject o = JsonBody(req, problem);
        if (!problem.isEmpty())
            return problem;
        const QJsonValue q = o.value(u"q"_s);
        // q may be a string or an array of strings; for an array only the first element is kept.
        got = {q.isArray() ? q.toArray().at(0).toString() : q.toString(),
               o.value(u"source"_s).toString(), o.value(u"target"_s).toString()};
        // got is filled before the format check, but it reaches *out only on success.
        if (o.value(u"format"_s).toString() != u"text"_s)
            return Fail(u"format is not text"_s);
    } else if (provider == u"baidufanyi"_s) {
        if (path != u"/api/trans/vip/translate"_s)
            return Fail(u"path "_s + path);
        // Baidu and Youdao send form bodies, read through FormBody so that '+' and percent escapes
        // are decoded before the signature is recomputed.
        if (!type.startsWith("application/x-www-form-urlencoded"))
            return Fail(u"content type"_s);
        const auto f = FormBody(req.body);
        if (f.value(u"appid"_s) != keys.appid || f.value(u"salt"_s).isEmpty())
            return Fail(u"appid or salt"_s);
        // sign = MD5(appid + q + salt + secret), q as typed (not encoded).
        const QByteArray sign =
            QCryptographicHash::hash(
                (f.value(u"appid"_s) + f.value(u"q"_s) + f.value(u"salt"_s) + keys.secret).toUtf8(),
                QCryptographicHash::Md5)
                .toHex();
        // The sent sign is compared with lower-case hex, so a sign sent in upper-case hex does not
        // match.
        if (f.value(u"sign"_s).toLatin1() != sign)
            return Fail(u"sign does not match"_s);
        got = {f.value(u"q"_s), f.value(u"from"_s), f.value(u"to"_s)};
    } else if (provider == u"youdaoapi"_s) {
        if (path != u"/api"_s)
            return Fail(u"path "_s + path);
        if (!type.startsWith("application/x-www-form-urlencoded"))
            return Fail(u"content type"_s);
        const auto f = FormBody(req.body);
        // appKey is compared with keys.appid, signType must be "v3", and salt and curtime only
        // need to be non-empty here because both enter the signature below.
        if (f.value(u"appKey"_s) != keys.appid || f.value(u"signType"_s) != u"v3"_s ||
            f.value(u"salt"_s).isEmpty() || f.value(u"curtime"_s).isEmpty())
            return Fail(u"appKey, signType, salt or curtime"_s);
        const QString q = f.value(u"q"_s);
        // input: the text up to 20 characters, else its first 10, its length, its last 10.
        const QString input =
            q.size() > 20 ? q.first(10) + QString::number(q.size()) + q.last(10) : q;
        // The sign is the SHA-256 hex of appid, the shortened input, salt, curtime and secret, in
        // that order. Example: a 25-character q "abcdefghijklmnopqrstuvwxy" gives the input
        // "abcdefghij25pqrstuvwxy". A q of exactly 20 characters is used whole. Lengths count
        // QString units.
        const QByteArray sign = QCryptographicHash::hash((keys.appid + input + f.value(u"salt"_s) +
                                                          f.value(u"curtime"_s) + keys.secret)
                                                             .toUtf8(),
                                                         QCryptographicHash::Sha256)
                                    .toHex();
        if (f.value(u"sign"_s).toLatin1() != sign)
            return Fail(u"sign does not match"_s);
        got = {q, f.value(u"from"_s), f.value(u"to"_s)};
    } else if (provider == u"tencent"_s) {
        if (path != u"/"_s)
            return Fail(u"path "_s + path);
        // Tencent puts the action, version and region in headers. All three must match, and the
        // region comes from keys.region.
        if (req.header("x-tc-action") != "TextTranslate" ||
            req.header("x-tc-version") != "2018-03-21" ||
            req.header("x-tc-region") != keys.region.toUtf8())
            return Fail(u"action, version or region header"_s);
        // The match must be exact, including the charset, because this same value is written into
        // the canonical request below.
        if (type != "application/json; charset=utf-8")
            return Fail(u"content type "_s + QString::fromLatin1(type));
        const QByteArray stamp = req.header("x-tc-timestamp");
        const QByteArray host = req.header("host");
        // The signing date is the UTC calendar date of the timestamp header. A missing or
        // non-numeric header converts to 0, which gives 1970-01-01.
        const QByteArray date = QDateTime::fromSecsSinceEpoch(stamp.toLongLong(), Qt::UTC)
                                    .date()
                                    .toString(Qt::ISODate)
                                    .toLatin1();
        // TC3-HMAC-SHA256 as published: canonical request, string to sign,
        // the derived key chain and the final HMAC.
        const QByteArray canonical = "POST\n/\n\ncontent-type:" + type + "\nhost:" + host +
                                     "\n\ncontent-type;host\n" + Hex256(req.body);
        // The credential scope joins the date with the service name tmt and the fixed terminator.
        const QByteArray scope = date + "/tmt/tc3_request";
        const QByteArray toSign =
            "TC3-HMAC-SHA256\n" + stamp + '\n' + scope + '\n' + Hex256(canonical);
        // Key chain: the secret prefixed with "TC3" signs the date, and each result then signs
        // "tmt" and then "tc3_request". The final key signs toSign, and its hex becomes the
        // Signature.
        QByteArray k = Hmac256("TC3" + keys.secret.toUtf8(), date);
        k = Hmac256(k, "tmt");
        k = Hmac256(k, "tc3_request");
        // The whole Authorization header is rebuilt and compared as one string, so the credential,
        // scope, signed-header list and signature must all match together.
        const QByteArray expected =
            "TC3-HMAC-SHA256 Credential=" + keys.appid.toUtf8() + '/' + scope +
            ", SignedHeaders=content-type;host, Signature=" + Hmac256(k, toSign).toHex();
        if (req.header("authorization") != expected)
            return Fail(u"authorization does not match: "_s +
                        QString::fromLatin1(req.header("authorization")));
        const QJsonObject o = JsonBody(req, problem);
        if (!problem.isEmpty())
            return problem;
        got = {o.value(u"SourceText"_s).toString(), o.value(u"Source"_s).toString(),
               o.value(u"Target"_s).toString()};
        // ProjectId only has to exist; its value is not checked.
        if (!o.contains(u"ProjectId"_s))
            return Fail(u"no ProjectId"_s);
    } else if (provider == u"libre"_s) {
        if (path != u"/translate"_s)
            return Fail(u"path "_s + path);
        const QJsonObject o = JsonBody(req, problem);
        if (!problem.isEmpty())
            return problem;
        // Libre carries the key in the JSON body. A missing api_key reads as empty, so it matches
        // only when keys.key is empty.
        if (o.value(u"api_key"_s).toString() != keys.key)
            return Fail(u"api_key"_s);
        got = {o.value(u"q"_s).toString(), o.value(u"source"_s).toString(),
               o.value(u"target"_s).toString()};
    } else if (provider == u"llm"_s) {
        if (path != u"/chat/completions"_s)
            return Fail(u"path "_s + path);
        const QByteArray auth = req.header("authorization");
        // With no key configured, the request must carry no Authorization header at all; otherwise
        // the header must be "Bearer " followed by the key.
        if (keys.key.isEmpty() ? !auth.isEmpty() : auth != "Bearer " + keys.key.toUtf8())
            return Fail(u"authorization header"_s);
        const QJsonObject o = JsonBody(req, problem);
        if (!problem.isEmpty())
            return problem;
        const QJsonArray m = o.value(u"messages"_s).toArray();
        // Requires exactly two messages, system then user, and a model equal to keys.model.
        if (o.value(u"model"_s).toString() != keys.model || m.size() != 2 ||
            m.at(0).toObject().value(u"role"_s).toString() != u"system"_s ||
            m.at(1).toObject().value(u"role"_s).toString() != u"user"_s)
            return Fail(u"model or messages"_s);
        // For llm, got.source holds the system message content and target stays empty; no language
        // field is read from this body.
        got = {m.at(1).toObject().value(u"content"_s).toString(),
               m.at(0).toObject().value(u"content"_s).toString(), QString()};
    } else {
        // Any name not handled above ends here.
        return Fail(u"unknown provider"_s);
    }
    if (out)
        *out = got;
    return {};
}

// Looks up the provider first, then the kind. A pair with no entry falls through to none, whose
// status 0 tells the caller that no such reply is defined. For example, baidufanyi has no
// "toolong" and libre has no "quota", so both return none.
TFakeReply ProviderReply(const QString &provider, const QString &kind, const QString &translation)
{
    // The translation as a quoted JSON literal, used only in the "ok" templates.
    const QByteArray t = Quoted(translation);
    TFakeReply none;
    none.status = 0;
    // Handled before the provider branches, so every provider, even an unknown name, gets the same
    // HTML page with status 200.
    if (kind == u"unreadable"_s) {
        TFakeReply r;
        r.status = 200;
        r.contentType = "text/html";
        r.body = "<html><body>Gateway page</body></html>";
        return r;
    }
    if (provider == u"deepl"_s) {
        if (kind == u"ok"_s)
            return Json(200, "{\"translations\":[{\"detected_source_language\":\"EN\",\"text\":" +
                                 t + "}]}");
        if (kind == u"key"_s)
            return Json(403, "{\"message\":\"Wrong endpoint. Use https://api.deepl.com\"}");
        if (kind == u"quota"_s)
            return Json(456, "{\"message\":\"Quota exceeded\"}");
        if (kind == u"toomany"_s)
            return Json(429, "{\"message\":\"Too many requests\"}");
        if (kind == u"toolong"_s)
            return Json(413, "{\"message\":\"Request Entity Too Large\"}");
        if (kind == u"unavailable"_s)
            return Json(503, "{\"message\":\"Service unavailable\"}");
    } else if (provider == u"microsoft"_s) {
        if (kind == u"ok"_s)
            return Json(200, "[{\"translations\":[{\"text\":" + t + ",\"to\":\"zh-Hans\"}]}]");
        if (kind == u"key"_s)
            return Json(401, "{\"error\":{\"code\":401000,\"message\":\"The request is not "
                             "authorized because credentials are missing or invalid.\"}}");
        if (kind == u"quota"_s)
            return Json(403, "{\"error\":{\"code\":403001,\"message\":\"The operation is not "
                             "allowed because the subscription has exceeded its free quota.\"}}");
        if (kind == u"toomany"_s)
            return Json(429, "{\"error\":{\"code\":429001,\"message\":\"The server rejected the "
                             "request because the client has exceeded request limits.\"}}");
        if (kind == u"toolong"_s)
            return Json(400, "{\"error\":{\"code\":400050,\"message\":\"The input text is too "
                             "long.\"}}");
        if (kind == u"unavailable"_s)
            return Json(503, "{\"error\":{\"code\":503000,\"message\":\"Service is temporarily "
                             "unavailable.\"}}");
    } else if (provider == u"googlecloud"_s) {
        if (kind == u"ok"_s)
            return Json(200, "{\"data\":{\"translations\":[{\"translatedText\":" + t + "}]}}");
        if (kind == u"key"_s)
            return Json(400,
                        "{\"error\":{\"code\":400,\"message\":\"API key not valid. Please pass "
                        "a valid API key.\",\"errors\":[{\"message\":\"API key not valid.\","
                        "\"domain\":\"global\",\"reason\":\"badRequest\"}],\"status\":"
                        "\"INVALID_ARGUMENT\",\"details\":[{\"@type\":\"type.googleapis.com/"
                        "google.rpc.ErrorInfo\",\"reason\":\"API_KEY_INVALID\",\"domain\":"
                        "\"googleapis.com\"}]}}");
        if (kind == u"quota"_s)
            return Json(403, "{\"error\":{\"code\":403,\"message\":\"Daily Limit Exceeded\","
                             "\"errors\":[{\"message\":\"Daily Limit Exceeded\",\"domain\":"
                             "\"usageLimits\",\"reason\":\"dailyLimitExceeded\"}]}}");
        if (kind == u"toomany"_s)
            return Json(429, "{\"error\":{\"code\":429,\"message\":\"Quota exceeded for quota "
                             "metric per minute.\",\"status\":\"RESOURCE_EXHAUSTED\"}}");
        if (kind == u"toolong"_s)
            return Json(400, "{\"error\":{\"code\":400,\"message\":\"Text too long\",\"errors\":"
                             "[{\"message\":\"Text too long\",\"domain\":\"global\",\"reason\":"
                             "\"invalid\"}],\"status\":\"INVALID_ARGUMENT\"}}");
        if (kind == u"unavailable"_s)
            return Json(503, "{\"error\":{\"code\":503,\"message\":\"The service is currently "
                             "unavailable.\",\"status\":\"UNAVAILABLE\"}}");
    } else if (provider == u"baidufanyi"_s) {
        // Baidu, like Youdao and Tencent below, reports errors with HTTP 200 and an error code in
        // the body, so a client must read the body to tell success from failure.
        if (kind == u"ok"_s)
            return Json(200, "{\"from\":\"en\",\"to\":\"zh\",\"trans_result\":[{\"src\":\"x\","
                             "\"dst\":" +
                                 t + "}]}");
        if (kind == u"key"_s)
            return Json(200, "{\"error_code\":\"54001\",\"error_msg\":\"Invalid Sign\"}");
        if (kind == u"quota"_s)
            return Json(200, "{\"error_code\":\"54004\",\"error_msg\":\"Please recharge\"}");
        if (kind == u"toomany"_s)
            return Json(200, "{\"error_code\":\"54003\",\"error_msg\":\"Invalid Access Limit\"}");
        if (kind == u"unavailable"_s)
            return Json(200, "{\"error_code\":\"52002\",\"error_msg\":\"SYSTEM ERROR\"}");
    } else if (provider == u"youdaoapi"_s) {
        if (kind == u"ok"_s)
            return Json(200, "{\"errorCode\":\"0\",\"query\":\"x\",\"translation\":[" + t +
                                 "],\"l\":\"en2zh-CHS\"}");
        if (kind == u"key"_s)
            return Json(200, "{\"errorCode\":\"108\"}");
        if (kind == u"quota"_s)
            return Json(200, "{\"errorCode\":\"401\"}");
        if (kind == u"toomany"_s)
            return Json(200, "{\"errorCode\":\"411\"}");
        if (kind == u"toolong"_s)
            return Json(200, "{\"errorCode\":\"103\"}");
        if (kind == u"unavailable"_s)
            return Json(200, "{\"errorCode\":\"303\"}");
    } else if (provider == u"tencent"_s) {
        // Every Tencent error shares one envelope and differs only in the Code string.
        auto error = [](const QByteArray &code) {
            return Json(200, "{\"Response\":{\"Error\":{\"Code\":\"" + code +
                                 "\",\"Message\":\"m\"},\"RequestId\":\"r-1\"}}");
        };
        if (kind == u"ok"_s)
            return Json(200, "{\"Response\":{\"TargetText\":" + t +
                                 ",\"Source\":\"en\",\"Target\":\"zh\",\"RequestId\":\"r-1\"}}");
        if (kind == u"key"_s)
            return error("AuthFailure.SignatureFailure");
        if (kind == u"quota"_s)
            return error("FailedOperation.NoFreeAmount");
        if (kind == u"toomany"_s)
            return error("RequestLimitExceeded");
        if (kind == u"toolong"_s)
            return error("UnsupportedOperation.TextTooLong");
        if (kind == u"unavailable"_s)
            return error("InternalError.BackendTimeout");
    } else if (provider == u"libre"_s) {
        if (kind == u"ok"_s)
            return Json(200, "{\"translatedText\":" + t + "}");
        if (kind == u"key"_s)
            return Json(403, "{\"error\":\"Invalid API key\"}");
        if (kind == u"toomany"_s)
            return Json(429, "{\"error\":\"Too many request limits violations\"}");
        if (kind == u"toolong"_s)
            return Json(400, "{\"error\":\"Invalid request: request (6000) exceeds text limit "
                             "(5000)\"}");
        if (kind == u"unavailable"_s)
            return Json(500, "{\"error\":\"Cannot translate text\"}");
    } else if (provider == u"llm"_s) {
        if (kind == u"ok"_s)
            return Json(200, "{\"id\":\"c-1\",\"object\":\"chat.completion\",\"choices\":[{"
                             "\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":" +
                                 t + "},\"finish_reason\":\"stop\"}]}");
        if (kind == u"key"_s)
            return Json(401, "{\"error\":{\"message\":\"Incorrect API key provided\",\"type\":"
                             "\"invalid_request_error\",\"code\":\"invalid_api_key\"}}");
        if (kind == u"quota"_s)
            return Json(429, "{\"error\":{\"message\":\"You exceeded your current quota\","
                             "\"type\":\"insufficient_quota\",\"code\":\"insufficient_quota\"}}");
        if (kind == u"toomany"_s)
            return Json(429, "{\"error\":{\"message\":\"Rate limit reached\",\"type\":"
                             "\"requests\",\"code\":\"rate_limit_exceeded\"}}");
        if (kind == u"toolong"_s)
            return Json(400, "{\"error\":{\"message\":\"maximum context length exceeded\","
                             "\"type\":\"invalid_request_error\",\"code\":"
                             "\"context_length_exceeded\"}}");
        if (kind == u"unavailable"_s)
            return Json(503, "{\"error\":{\"message\":\"The server is overloaded\"}}");
    }
    // Reached by an unknown provider or by a kind that has no entry for this provider.
    return none;
}

} // namespace vx::test
