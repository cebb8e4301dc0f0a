/*
 * Translates one piece of text through one of several keyed web services, with one class per
 * service. Each class maps LCIDs to its service's codes in LangCode. In TranslatePiece, each class
 * sends one HTTP request with Http.Send, reading the address, key, secret, app id and region
 * through Field and the language strings from FSrcLangStr and FTarLangStr. TranslatePiece returns
 * true with the text in out, or false with error set to a TOnlineError category and detail holding
 * the service's code or the HTTP status. Each one checks with NotReceived before reading the
 * reply.
 */
#include "uText_online.h"

#include "Services.h"
#include "TextRules.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>

using namespace Qt::StringLiterals;
using vx::THttpHeaders;
using vx::THttpReply;
using vx::TOnlineError;
using vx::TServiceField;

namespace {

// One row of a code table. Code points at a UTF-16 literal, so a row owns no string.
struct TLang
{
    int Lcid;
    const char16_t *Code;
};

// Scans the rows in order and returns the first matching row's code, or an empty string when no
// row has the LCID.
QString Pick(std::initializer_list<TLang> table, int lcid)
{
    if (lcid == 3082)
        lcid = 1034; // both Spanish LCIDs
    for (const TLang &l : table)
        if (l.Lcid == lcid)
            return QString::fromUtf16(l.Code);
    return {};
}

QByteArray Compact(const QJsonValue &v)
{
    // Anything that is not an array is taken as an object, so a plain value would be sent as {}.
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

// Form fields, each value percent-encoded in full (RFC 3986 unreserved kept).
QByteArray Form(const QList<QPair<QByteArray, QString>> &fields)
{
    QByteArray out;
    // Names are copied as they are, so they must already be plain form keys.
    for (const auto &[name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += name + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QString Salt()
{
    // bounded excludes its upper limit, so the salt is a nine-digit number from 100000000 to
    // 999999998.
    return QString::number(QRandomGenerator::global()->bounded(100000000, 999999999));
}

} // namespace

// ---- DeepL ------------------------------------------------------------------

QString TTextDeepL::LangCode(int lcid, bool target) const
{
    // Targets need a regional form for English, Portuguese and Chinese, so there are two tables.
    // As a source, 1028 and 2052 both give "ZH".
    if (target) {
        return Pick({{1031, u"DE"},
                     {1033, u"EN-US"},
                     {1034, u"ES"},
                     {1036, u"FR"},
                     {1040, u"IT"},
                     {1041, u"JA"},
                     {1042, u"KO"},
                     {1049, u"RU"},
                     {2052, u"ZH-HANS"},
                     {1028, u"ZH-HANT"},
                     {2070, u"PT-PT"},
                     {14337, u"AR"}},
                    lcid);
    }
    return Pick({{1031, u"DE"},
                 {1033, u"EN"},
                 {1034, u"ES"},
                 {1036, u"FR"},
                 {1040, u"IT"},
                 {1041, u"JA"},
                 {1042, u"KO"},
                 {1049, u"RU"},
                 {2052, u"ZH"},
                 {1028, u"ZH"},
                 {2070, u"PT"},
                 {14337, u"AR"}},
                lcid);
}

bool TTextDeepL::TranslatePiece(const QString &piece, QString &out, TOnlineError &error,
                                QString &detail)
{
    const QString key = Field(TServiceField::Key);
    // Keys of the free plan end in ":fx" and only work on its own host.
    const QString base = key.endsWith(u":fx"_s) ? vx::EngineServices().Address(u"text.deepl.free"_s)
                                                : Field(TServiceField::Address);
    // The text goes as an array of one piece, and the reply's translations follow that array.
    const QJsonObject body{{u"text"_s, QJsonArray{piece}},
                           {u"source_lang"_s, FSrcLangStr},
                           {u"target_lang"_s, FTarLangStr}};
    const THttpReply reply = Http.Send(
        "POST", base + u"/v2/translate"_s,
        {{"Authorization", "DeepL-Auth-Key " + key.toUtf8()}, {"Content-Type", "application/json"}},
        Compact(body));
    if (vx::NotReceived(reply, error))
        return false;
    // The body is read before the status check, so a failure's message can join detail.
    const QJsonObject doc = vx::ReplyJson(reply).object();
    if (reply.Status != 200) {
        // 456 maps to Quota and 529 to TooMany, and any other status goes through ErrorFromStatus.
        // detail then reads, for example, "456" plus a space and the message, when there is one.
        error = reply.Status == 456   ? TOnlineError::Quota
                : reply.Status == 529 ? TOnlineError::TooMany
                                      : vx::ErrorFromStatus(reply.Status);
        detail = QString::number(reply.Status);
        const QString message = doc.value(u"message"_s).toString();
        if (!message.isEmpty())
            detail += u' ' + message;
        return false;
    }
    const QJsonArray list = doc.value(u"translations"_s).toArray();
    // Only the first entry is checked. A missing or non-string text there is Unreadable.
    if (list.isEmpty() || !list.at(0).toObject().value(u"text"_s).isString()) {
        error = TOnlineError::Unreadable;
        return false;
    }
    // All entries are joined with no separator, and an entry without text adds nothing.
    for (const QJsonValue &t : list)
        out += t.toObject().value(u"text"_s).toString();
    return true;
}

// ---- Microsoft ----------------------------------------------------------------

QString TTextMicrosoft::LangCode(int lcid, bool) const
{
    // The second argument is ignored, so source and target share one table.
    return Pick({{1031, u"de"},
                 {1033, u"en"},
                 {1034, u"es"},
                 {1036, u"fr"},
                 {1040, u"it"},
                 {1041, u"ja"},
                 {1042, u"ko"},
                 {1049, u"ru"},
                 {2052, u"zh-Hans"},
                 {1028, u"zh-Hant"},
                 {2070, u"pt-pt"},
                 {14337, u"ar"}},
                lcid);
}

bool TTextMicrosoft::TranslatePiece(const QString &piece, QString &out, TOnlineError &error,
                                    QString &detail)
{
    // The key goes in a header, and the region header is sent only when a region is set.
    THttpHeaders headers{{"Ocp-Apim-Subscription-Key", Field(TServiceField::Key).toUtf8()},
                         {"Content-Type", "application/json; charset=UTF-8"}};
    const QString region = Field(TServiceField::Region);
    if (!region.isEmpty())
        headers.append({"Ocp-Apim-Subscription-Region", region.toUtf8()});
    const QString url = Field(TServiceField::Address) + u"/translate?api-version=3.0&from="_s +
                        FSrcLangStr + u"&to="_s + FTarLangStr;
    const THttpReply reply =
        Http.Send("POST", url, headers, Compact(QJsonArray{QJsonObject{{u"Text"_s, piece}}}));
    if (vx::NotReceived(reply, error))
        return false;
    const QJsonDocument doc = vx::ReplyJson(reply);
    if (reply.Status != 200) {
        // When the reply carries a numeric error code, its first three digits pick the case. For
        // example, 403001 divides to 403 and, being that exact code, becomes Quota, while 400050
        // gives 400 and becomes TooLong.
        const QJsonObject e = doc.object().value(u"error"_s).toObject();
        const int code = e.value(u"code"_s).toInt();
        // detail holds that code, or the HTTP status when the reply had none and the code read as
        // 0.
        detail = QString::number(code ? code : reply.Status);
        // Without a code, the HTTP status itself is switched on, so a bare 429 is TooMany.
        switch (code ? code / 1000 : reply.Status) {
        case 401:
            error = TOnlineError::KeyRefused;
            break;
        case 403:
            error = code == 403001 ? TOnlineError::Quota : TOnlineError::KeyRefused;
            break;
        case 429:
            error = TOnlineError::TooMany;
            break;
        case 400:
            error = (code == 400050 || code == 400077)   ? TOnlineError::TooLong
                    : (code == 400035 || code == 400036) ? TOnlineError::Unsupported
                                                         : TOnlineError::Other;
            break;
        // A code whose prefix matches no case, or an unlisted status, falls back to
        // ErrorFromStatus on the HTTP status.
        default:
            error = vx::ErrorFromStatus(reply.Status);
        }
        return false;
    }
    // One item was sent, so only the first item's first translation is read. Absent parts become
    // undefined JSON values, which are passed on to TakeText.
    const QJsonArray translations = doc.array().at(0).toObject().value(u"translations"_s).toArray();
    return vx::TakeText(translations.at(0).toObject().value(u"text"_s), out, error);
}

// ---- Google Cloud -------------------------------------------------------------

QString TTextGoogleCloud::LangCode(int lcid, bool) const
{
    return Pick({{1031, u"de"},
                 {1033, u"en"},
                 {1034, u"es"},
                 {1036, u"fr"},
                 {1040, u"it"},
                 {1041, u"ja"},
                 {1042, u"ko"},
                 {1049, u"ru"},
                 {2052, u"zh-CN"},
                 {1028, u"zh-TW"},
                 {2070, u"pt-PT"},
                 {14337, u"ar"}},
                lcid);
}

bool TTextGoogleCloud::TranslatePiece(const QString &piece, QString &out, TOnlineError &error,
                                      QString &detail)
{
    // q is an array holding the one piece, and format asks for plain text.
    const QJsonObject body{{u"q"_s, QJsonArray{piece}},
                           {u"source"_s, FSrcLangStr},
                           {u"target"_s, FTarLangStr},
                           {u"format"_s, u"text"_s}};
    const THttpReply reply =
        Http.Send("POST", Field(TServiceField::Address) + u"/language/translate/v2"_s,
                  {{"X-Goog-Api-Key", Field(TServiceField::Key).toUtf8()},
                   {"Content-Type", "application/json; charset=utf-8"}},
                  Compact(body));
    if (vx::NotReceived(reply, error))
        return false;
    const QJsonObject doc = vx::ReplyJson(reply).object();
    if (reply.Status != 200) {
        const QJsonObject e = doc.value(u"error"_s).toObject();
        const QString status = e.value(u"status"_s).toString();
        // reason starts from the first entry of errors. Any entry of details that has a reason
        // overrides it, and the last such entry wins.
        QString reason =
            e.value(u"errors"_s).toArray().at(0).toObject().value(u"reason"_s).toString();
        for (const QJsonValue &d : e.value(u"details"_s).toArray())
            if (d.toObject().contains(u"reason"_s))
                reason = d.toObject().value(u"reason"_s).toString();
        const QString message = e.value(u"message"_s).toString();
        // detail is the reason, or the status when no reason was found.
        detail = reason.isEmpty() ? QString::number(reply.Status) : reason;
        // The tests run in this order, so a refused key wins over a quota reason, and a quota
        // reason wins over a 429 status.
        if (reason == u"API_KEY_INVALID"_s || reason == u"keyInvalid"_s ||
            status == u"PERMISSION_DENIED"_s || status == u"UNAUTHENTICATED"_s)
            error = TOnlineError::KeyRefused;
        else if (reason.contains(u"dailyLimit"_s, Qt::CaseInsensitive) ||
                 reason.contains(u"quota"_s, Qt::CaseInsensitive))
            error = TOnlineError::Quota;
        else if (status == u"RESOURCE_EXHAUSTED"_s || reply.Status == 429 ||
                 reason.contains(u"rateLimit"_s, Qt::CaseInsensitive))
            error = TOnlineError::TooMany;
        else if (message.contains(u"too long"_s, Qt::CaseInsensitive))
            error = TOnlineError::TooLong;
        else
            error = vx::ErrorFromStatus(reply.Status);
        return false;
    }
    // Only the first translatedText under data.translations is read.
    return vx::TakeText(doc.value(u"data"_s)
                            .toObject()
                            .value(u"translations"_s)
                            .toArray()
                            .at(0)
                            .toObject()
                            .value(u"translatedText"_s),
                        out, error);
}

// ---- 百度翻译 -------------------------------------------------------------------

QString TTextBaiduFanyi::LangCode(int lcid, bool) const
{
    return Pick({{1031, u"de"},
                 {1033, u"en"},
                 {1034, u"spa"},
                 {1036, u"fra"},
                 {1040, u"it"},
                 {1041, u"jp"},
                 {1042, u"kor"},
                 {1049, u"ru"},
                 {2052, u"zh"},
                 {1028, u"cht"},
                 {2070, u"pt"},
                 {14337, u"ara"}},
                lcid);
}

// MD5 of the app id, text, salt and secret, joined with nothing between them, as lowercase hex.
// The text is the raw piece, not its form encoding.
QByteArray TTextBaiduFanyi::Sign(const QString &appid, const QString &q, const QString &salt,
                                 const QString &secret)
{
    return QCryptographicHash::hash((appid + q + salt + secret).toUtf8(), QCryptographicHash::Md5)
        .toHex();
}

bool TTextBaiduFanyi::TranslatePiece(const QString &piece, QString &out, TOnlineError &error,
                                     QString &detail)
{
    const QString appid = Field(TServiceField::AppId);
    const QString salt = Salt();
    // The secret enters only the sign and is not sent. The sign is built from the same salt and
    // piece that go into the form.
    const QByteArray body = Form(
        {{"q", piece},
         {"from", FSrcLangStr},
         {"to", FTarLangStr},
         {"appid", appid},
         {"salt", salt},
         {"sign", QString::fromLatin1(Sign(appid, piece, salt, Field(TServiceField::Secret)))}});
    const THttpReply reply =
        Http.Send("POST", Field(TServiceField::Address) + u"/api/trans/vip/translate"_s,
                  {{"Content-Type", "application/x-www-form-urlencoded"}}, body);
    if (vx::NotReceived(reply, error))
        return false;
    const QJsonObject doc = vx::ReplyJson(reply).object();
    // toVariant().toString() turns a numeric code such as 54003 into "54003", so codes compare as
    // text whether they arrive as numbers or strings. A missing code is empty.
    const QString code = doc.value(u"error_code"_s).toVariant().toString();
    // An absent code or "52000" counts as success. The code is checked before the HTTP status, so
    // a non-200 reply with a code reports that code.
    if (!code.isEmpty() && code != u"52000"_s) {
        detail = code;
        static const QHash<QString, TOnlineError> codes{
            {u"52001"_s, TOnlineError::Unavailable}, {u"52002"_s, TOnlineError::Unavailable},
            {u"52003"_s, TOnlineError::KeyRefused},  {u"54001"_s, TOnlineError::KeyRefused},
            {u"54003"_s, TOnlineError::TooMany},     {u"54004"_s, TOnlineError::Quota},
            {u"54005"_s, TOnlineError::TooMany},     {u"58000"_s, TOnlineError::KeyRefused},
            {u"58001"_s, TOnlineError::Unsupported}, {u"58002"_s, TOnlineError::Unavailable},
            {u"90107"_s, TOnlineError::KeyRefused}};
        // Codes outside the table become Other.
        error = codes.value(code, TOnlineError::Other);
        return false;
    }
    if (reply.Status != 200) {
        error = vx::ErrorFromStatus(reply.Status);
        detail = QString::number(reply.Status);
        return false;
    }
    // An empty result list is Unreadable even with status 200.
    const QJsonArray results = doc.value(u"trans_result"_s).toArray();
    if (results.isEmpty()) {
        error = TOnlineError::Unreadable;
        return false;
    }
    // One entry per line of the text.
    QStringList lines;
    // Each entry's dst becomes one line of out, in the reply's order.
    for (const QJsonValue &r : results)
        lines << r.toObject().value(u"dst"_s).toString();
    out = lines.join(u'\n');
    return true;
}

// ---- 有道智云 -------------------------------------------------------------------

QString TTextYoudaoApi::LangCode(int lcid, bool) const
{
    return Pick({{1031, u"de"},
                 {1033, u"en"},
                 {1034, u"es"},
                 {1036, u"fr"},
                 {1040, u"it"},
                 {1041, u"ja"},
                 {1042, u"ko"},
                 {1049, u"ru"},
                 {2052, u"zh-CHS"},
                 {1028, u"zh-CHT"},
                 {2070, u"pt"},
                 {14337, u"ar"}},
                lcid);
}

// Texts over 20 characters are shortened to the first 10 characters, the length and the last 10
// characters. For example, a 25-character text gives its first 10 characters, then "25", then its
// last 10. Sizes count UTF-16 units.
QString TTextYoudaoApi::SignInput(const QString &q)
{
    if (q.size() <= 20)
        return q;
    return q.left(10) + QString::number(q.size()) + q.right(10);
}

bool TTextYoudaoApi::TranslatePiece(const QString &piece, QString &out, TOnlineError &error,
                                    QString &detail)
{
    const QString appKey = Field(TServiceField::AppId);
    const QString salt = Salt();
    // Seconds since the epoch. The same salt and curtime also go into the form, so the sign can be
    // rebuilt from the sent fields.
    const QString curtime = QString::number(QDateTime::currentSecsSinceEpoch());
    // SHA-256 over the app key, shortened text, salt, time and secret, in that order, as hex. The
    // secret itself is not sent.
    const QByteArray sign =
        QCryptographicHash::hash(
            (appKey + SignInput(piece) + salt + curtime + Field(TServiceField::Secret)).toUtf8(),
            QCryptographicHash::Sha256)
            .toHex();
    const QByteArray body = Form({{"q", piece},
                                  {"from", FSrcLangStr},
                                  {"to", FTarLangStr},
                                  {"appKey", appKey},
                                  {"salt", salt},
                                  {"sign", QString::fromLatin1(sign)},
                                  {"signType", u"v3"_s},
                                  {"curtime", curtime}});
    const THttpReply reply =
        Http.Send("POST", Field(TServiceField::Address) + u"/api"_s,
                  {{"Content-Type", "application/x-www-form-urlencoded"}}, body);
    if (vx::NotReceived(reply, error))
        return false;
    const QJsonObject doc = vx::ReplyJson(reply).object();
    const QString code = doc.value(u"errorCode"_s).toVariant().toString();
    // Success needs both status 200 and errorCode "0", so a 200 reply without errorCode counts as
    // a failure.
    if (reply.Status != 200 || code != u"0"_s) {
        // detail is the code, or the status when the reply had no code.
        detail = code.isEmpty() ? QString::number(reply.Status) : code;
        static const QHash<QString, TOnlineError> codes{
            {u"102"_s, TOnlineError::Unsupported}, {u"103"_s, TOnlineError::TooLong},
            {u"108"_s, TOnlineError::KeyRefused},  {u"110"_s, TOnlineError::KeyRefused},
            {u"111"_s, TOnlineError::KeyRefused},  {u"202"_s, TOnlineError::KeyRefused},
            {u"401"_s, TOnlineError::Quota},       {u"411"_s, TOnlineError::TooMany},
            {u"412"_s, TOnlineError::TooMany}};
        // Without a code, a 200 reply is Unreadable and any other status goes through
        // ErrorFromStatus. Codes outside the table become Other.
        if (code.isEmpty())
            error =
                reply.Status == 200 ? TOnlineError::Unreadable : vx::ErrorFromStatus(reply.Status);
        else if (code.startsWith(u'3') && code.size() == 3)
            error = TOnlineError::Unavailable; // the 3xx family: the service's own failures
        else
            error = codes.value(code, TOnlineError::Other);
        return false;
    }
    // An empty translation array is Unreadable. Otherwise each entry becomes one line of out.
    const QJsonArray translation = doc.value(u"translation"_s).toArray();
    if (translation.isEmpty()) {
        error = TOnlineError::Unreadable;
        return false;
    }
    QStringList parts;
    for (const QJsonValue &t : translation)
        parts << t.toString();
    out = parts.join(u'\n');
    return true;
}

// ---- 腾讯云 -------------------------------------------------------------------

QString TTextTencent::LangCode(int lcid, bool) const
{
    return Pick({{1031, u"de"},
                 {1033, u"en"},
                 {1034, u"es"},
                 {1036, u"fr"},
                 {1040, u"it"},
                 {1041, u"ja"},
                 {1042, u"ko"},
                 {1049, u"ru"},
                 {2052, u"zh"},
                 {1028, u"zh-TW"},
                 {2070, u"pt"},
                 {14337, u"ar"}},
                lcid);
}

namespace {

// SHA-256 as lowercase hex, the form both the canonical request and the string to sign use.
QByteArray Sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Returns raw HMAC-SHA256 bytes, not hex, because each result keys the next HMAC in the chain.
QByteArray Hmac(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

} // namespace

// Builds the TC3-HMAC-SHA256 Authorization header value from the secret pair, the host, the exact
// payload bytes and a timestamp in seconds.
QByteArray TTextTencent::Authorization(const QString &secretId, const QString &secretKey,
                                       const QByteArray &host, const QByteArray &payload,
                                       qint64 timestamp)
{
    // The date is the UTC day of the same timestamp that is sent as X-TC-Timestamp. The date and
    // the timestamp both enter the scope and the signature.
    const QByteArray date =
        QDateTime::fromSecsSinceEpoch(timestamp, Qt::UTC).toString(u"yyyy-MM-dd"_s).toLatin1();
    // The canonical request is assembled in a fixed order. It starts with the method, the path "/"
    // and an empty query. Then come the content-type and host headers, each ending in a newline,
    // then the signed-header list, and finally the payload hash. These header values must match
    // the headers actually sent.
    const QByteArray canonical =
        "POST\n/\n\ncontent-type:application/json; charset=utf-8\nhost:" + host +
        "\n\ncontent-type;host\n" + Sha256Hex(payload);
    const QByteArray scope = date + "/tmt/tc3_request";
    const QByteArray toSign = "TC3-HMAC-SHA256\n" + QByteArray::number(timestamp) + '\n' + scope +
                              '\n' + Sha256Hex(canonical);
    // The secret, prefixed with TC3, signs the date. That result signs "tmt", and the next result
    // signs "tc3_request". The final key signs toSign, and this order must not change.
    const QByteArray kDate = Hmac("TC3" + secretKey.toUtf8(), date);
    const QByteArray kService = Hmac(kDate, "tmt");
    const QByteArray kSigning = Hmac(kService, "tc3_request");
    const QByteArray signature = Hmac(kSigning, toSign).toHex();
    return "TC3-HMAC-SHA256 Credential=" + secretId.toUtf8() + '/' + scope +
           ", SignedHeaders=content-type;host, Signature=" + signature;
}

bool TTextTencent::TranslatePiece(const QString &piece, QString &out, TOnlineError &error,
                                  QString &detail)
{
    const QString base = Field(TServiceField::Address);
    // A trailing slash makes the request path "/", the path the canonical request signs.
    const QUrl url(base + u'/');
    QByteArray host = url.host().toUtf8();
    if (url.port() > 0)
        host += ':' + QByteArray::number(url.port());
    QString region = Field(TServiceField::Region);
    // An empty region falls back to ap-beijing.
    if (region.isEmpty())
        region = u"ap-beijing"_s;
    // The same bytes are hashed for the signature and sent as the body. Any change to them between
    // those two steps would invalidate the signature.
    const QByteArray payload = Compact(QJsonObject{{u"SourceText"_s, piece},
                                                   {u"Source"_s, FSrcLangStr},
                                                   {u"Target"_s, FTarLangStr},
                                                   {u"ProjectId"_s, 0}});
    // A nonzero FixedTime replaces the clock, which makes the date, timestamp and signature
    // reproducible.
    const qint64 now = FixedTime ? FixedTime : QDateTime::currentSecsSinceEpoch();
    const THttpReply reply = Http.Send(
        "POST", base + u'/',
        {{"Authorization", Authorization(Field(TServiceField::AppId), Field(TServiceField::Secret),
                                         host, payload, now)},
         {"Content-Type", "application/json; charset=utf-8"},
         {"Host", host},
         {"X-TC-Action", "TextTranslate"},
         {"X-TC-Timestamp", QByteArray::number(now)},
         {"X-TC-Version", "2018-03-21"},
         {"X-TC-Region", region.toUtf8()}},
        payload);
    if (vx::NotReceived(reply, error))
        return false;
    // Both the error and the result sit under Response. A body without Response gives empty
    // objects.
    const QJsonObject response = vx::ReplyJson(reply).object().value(u"Response"_s).toObject();
    const QJsonObject e = response.value(u"Error"_s).toObject();
    // Failure is either an Error object or a non-200 status.
    if (!e.isEmpty() || reply.Status != 200) {
        const QString code = e.value(u"Code"_s).toString();
        detail = code.isEmpty() ? QString::number(reply.Status) : code;
        // Code families are matched by prefix. Without a code the status decides, and an unlisted
        // code becomes Other.
        if (code.startsWith(u"AuthFailure"_s) || code == u"FailedOperation.UserNotRegistered"_s)
            error = TOnlineError::KeyRefused;
        else if (code == u"FailedOperation.NoFreeAmount"_s ||
                 code == u"FailedOperation.ServiceIsolate"_s)
            error = TOnlineError::Quota;
        else if (code.startsWith(u"RequestLimitExceeded"_s) || code.startsWith(u"LimitExceeded"_s))
            error = TOnlineError::TooMany;
        else if (code == u"UnsupportedOperation.TextTooLong"_s)
            error = TOnlineError::TooLong;
        else if (code.startsWith(u"UnsupportedOperation.Unsupported"_s))
            error = TOnlineError::Unsupported;
        else if (code.startsWith(u"InternalError"_s) || code == u"ResourceUnavailable"_s)
            error = TOnlineError::Unavailable;
        else
            error = code.isEmpty() ? vx::ErrorFromStatus(reply.Status) : TOnlineError::Other;
        return false;
    }
    return vx::TakeText(response.value(u"TargetText"_s), out, error);
}

// ---- LibreTranslate -------------------------------------------------------------

QString TTextLibre::LangCode(int lcid, bool) const
{
    // The second argument is ignored, and 1028 maps to "zt".
    return Pick({{1031, u"de"},
                 {1033, u"en"},
                 {1034, u"es"},
                 {1036, u"fr"},
                 {1040, u"it"},
                 {1041, u"ja"},
                 {1042, u"ko"},
                 {1049, u"ru"},
                 {2052, u"zh"},
                 {1028, u"zt"},
                 {2070, u"pt"},
                 {14337, u"ar"}},
                lcid);
}

bool TTextLibre::TranslatePiece(const QString &piece, QString &out, TOnlineError &error,
                                QString &detail)
{
    QJsonObject body{{u"q"_s, piece},
                     {u"source"_s, FSrcLangStr},
                     {u"target"_s, FTarLangStr},
                     {u"format"_s, u"text"_s}};
    const QString key = Field(TServiceField::Key);
    // api_key is added only when a key is set.
    if (!key.isEmpty())
        body.insert(u"api_key"_s, key);
    const THttpReply reply = Http.Send("POST", Field(TServiceField::Address) + u"/translate"_s,
                                       {{"Content-Type", "application/json"}}, Compact(body));
    if (vx::NotReceived(reply, error))
        return false;
    const QJsonObject doc = vx::ReplyJson(reply).object();
    if (reply.Status != 200) {
        const QString message = doc.value(u"error"_s).toString();
        detail = QString::number(reply.Status);
        error = vx::ErrorFromStatus(reply.Status);
        // Only a 400 reply is refined by its message. "limit" means TooLong, "not supported" means
        // Unsupported, and a message containing both is read as TooLong.
        if (reply.Status == 400 && message.contains(u"limit"_s, Qt::CaseInsensitive))
            error = TOnlineError::TooLong;
        else if (reply.Status == 400 && message.contains(u"not supported"_s, Qt::CaseInsensitive))
            error = TOnlineError::Unsupported;
        // The message joins detail only when no category fits.
        if (error == TOnlineError::Other && !message.isEmpty())
            detail += u' ' + message;
        return false;
    }
    return vx::TakeText(doc.value(u"translatedText"_s), out, error);
}

// ---- OpenAI-compatible model -------------------------------------------------------

QString TTextLlm::LangCode(int lcid, bool) const
{
    // Returns a language name rather than a code, because it is written into the prompt.
    return vx::LanguageName(lcid);
}

bool TTextLlm::TranslatePiece(const QString &piece, QString &out, TOnlineError &error,
                              QString &detail)
{
    // The piece goes separately as the user message, so the system text carries only the two
    // language names and the reply rules.
    const QString system =
        u"You are a translation engine. Translate the user's text from "_s + FSrcLangStr +
        u" into "_s + FTarLangStr +
        u". Reply with the translation only: no explanations, notes, quotes or labels. "
        "Keep line breaks."_s;
    return vx::ChatComplete(Http, system, piece, false, out, error, detail);
}
