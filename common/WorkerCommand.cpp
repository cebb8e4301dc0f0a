/*
 * Builds and parses the JSON-like command strings handed to worker programs and the result texts
 * they return. A command has its double quotes replaced by a marker (and, for web dictionary
 * searches, its spaces too), then is wrapped in one pair of double quotes. CommandArgument and
 * UnwrapCommandText undo those steps before DecodeWorkerCommand passes the text to ParseJson.
 * Results are built by BuildListResult or BuildCheckResult and read back by ParseWorkerResult.
 */
#include "WorkerCommand.h"

#include "TextRules.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace vx {

namespace {

// Markers that replace every double quote and, in web searches, every space; a value that already
// contains one comes back changed after decoding.
const QString kQuoteMark = u"<yInhAo>"_s;
const QString kSpaceMark = u"<kOnGe>"_s;

// Backslashes doubled, then double quotes escaped: the reader turns both back.
QString EscapeValue(const QString &s)
{
    QString out = s;
    // Backslashes are doubled first, so the backslashes added before quotes are not doubled again.
    out.replace(u'\\', u"\\\\"_s);
    out.replace(u'"', u"\\\""_s);
    return out;
}

QString Quoted(const QString &json)
{
    return u'"' + json + u'"';
}

// A number outside the 32-bit range reads as 0 instead of wrapping.
std::int32_t ToInt32(std::int64_t v)
{
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return 0;
    return std::int32_t(v);
}

} // namespace

QString AsciiLower(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(char16_t(c.unicode() + 32));
    return out;
}

QString BuildEngineCommand(const QString &engineCode, const QString &query,
                           std::int32_t sourceLanguage, std::int32_t targetLanguage)
{
    QString s = EscapeValue(query);
    // Commas in the query also get a backslash; only engine commands do this.
    s.replace(u',', u"\\,"_s);
    // Example: engine "g", query a"b, 1033 → 2052 gives {ln:"g",s:"a\"b",sl:"1033",tl:"2052"}
    // before the quotes become markers; the language numbers travel as quoted strings.
    QString json = u"{ln:\""_s + engineCode + u"\",s:\""_s + s + u"\",sl:\""_s +
                   QString::number(sourceLanguage) + u"\",tl:\""_s +
                   QString::number(targetLanguage) + u"\"}"_s;
    json.replace(u'"', kQuoteMark);
    return Quoted(json);
}

QString BuildEngineCheckCommand(const QString &engineCode)
{
    QString json = u"{ln:\""_s + engineCode +
                   u"\",s:\"hello\",sl:\"1033\",tl:\"2052\",checkconnect:\"True\"}"_s;
    json.replace(u'"', kQuoteMark);
    return Quoted(json);
}

QString BuildWebDictSearchCommand(const QString &serverUrl, const QString &loginName,
                                  const QString &passwordDigest, std::int32_t sourceLanguage,
                                  std::int32_t targetLanguage, const QString &query)
{
    QString json = u"{ln:\"a\",sa:\""_s + EscapeValue(serverUrl) + u"\",sn:\""_s +
                   EscapeValue(loginName) + u"\",sp:\""_s + EscapeValue(passwordDigest) +
                   u"\",sl:\""_s + QString::number(sourceLanguage) + u"\",tl:\""_s +
                   QString::number(targetLanguage) + u"\",s:\""_s + EscapeValue(query) + u"\"}"_s;
    json.replace(u'"', kQuoteMark);
    // Only web dictionary searches replace spaces, so their text must be unwrapped with webDict =
    // true.
    json.replace(u' ', kSpaceMark);
    return Quoted(json);
}

QString BuildWebDictCheckCommand(const QString &serverUrl, const QString &loginName,
                                 const QString &passwordDigest)
{
    QString json = u"{ln:\"a\",sa:\""_s + EscapeValue(serverUrl) + u"\",sn:\""_s +
                   EscapeValue(loginName) + u"\",sp:\""_s + EscapeValue(passwordDigest) +
                   u"\",checkconnect:\"True\"}"_s;
    json.replace(u'"', kQuoteMark);
    return Quoted(json);
}

QString CommandArgument(const QString &command)
{
    // Strips one pair of surrounding quotes only; a lone '"' is returned unchanged.
    if (command.size() >= 2 && command.startsWith(u'"') && command.endsWith(u'"'))
        return command.mid(1, command.size() - 2);
    return command;
}

QString UnwrapCommandText(const QString &argument, bool webDict)
{
    QString text = argument;
    // Quote markers are always restored; space markers are restored only for web dictionary
    // commands.
    text.replace(kQuoteMark, u"\""_s);
    if (webDict)
        text.replace(kSpaceMark, u" "_s);
    return text;
}

std::optional<TWorkerCommand> DecodeWorkerCommand(const QString &argument, bool webDict)
{
    std::optional<JsonValue> json = ParseJson(UnwrapCommandText(argument, webDict));
    if (!json)
        return std::nullopt;
    TWorkerCommand cmd;
    // The whole parsed value is kept alongside the named fields.
    cmd.Json = *json;
    cmd.ln = json->S(u"ln");
    cmd.s = json->S(u"s");
    cmd.sl = ToInt32(json->I(u"sl"));
    cmd.tl = ToInt32(json->I(u"tl"));
    cmd.sa = json->S(u"sa");
    cmd.sn = json->S(u"sn");
    cmd.sp = json->S(u"sp");
    cmd.checkconnect = json->S(u"checkconnect");
    return cmd;
}

QString JsonEscape(const QString &s)
{
    return JsonEscapeString(s);
}

QString BuildListResult(const QString &datatype, const QString &libname,
                        const QList<TResultItem> &items, TItemShape shape)
{
    // successed is always "true" here; datatype is inserted unescaped, while libname and the item
    // fields are escaped.
    QString out = u"{successed:\"true\",datatype:\""_s + datatype + u"\",libname:\""_s +
                  JsonEscape(libname) + u"\",list:["_s;
    bool first = true;
    for (const TResultItem &item : items) {
        if (!first)
            out += u',';
        first = false;
        out += u"{src:\""_s + JsonEscape(item.src) + u"\",tar:\""_s + JsonEscape(item.tar);
        // Dict adds cx, and DictHy adds cx and hy; any other shape writes only src and tar.
        if (shape == TItemShape::Dict || shape == TItemShape::DictHy)
            out += u"\",cx:\""_s + JsonEscape(item.cx);
        if (shape == TItemShape::DictHy)
            out += u"\",hy:\""_s + JsonEscape(item.hy);
        out += u"\"}"_s;
    }
    out += u"]}"_s;
    return out;
}

QString BuildCheckResult(const QString &libname, bool state, const QString &message)
{
    QString msg = message;
    // A blank or whitespace-only message is replaced by a fixed success or failure text.
    if (Trim(msg).isEmpty())
        msg = state ? u"连接成功!"_s : u"连接失败!"_s;
    return u"{successed:\"true\",datatype:\"check\",libname:\""_s + JsonEscape(libname) +
           u"\",state:\""_s + (state ? u"True"_s : u"False"_s) + u"\",msg:\""_s + JsonEscape(msg) +
           u"\"}"_s;
}

std::optional<TWorkerResult> ParseWorkerResult(const QString &text)
{
    std::optional<JsonValue> json = ParseJson(text);
    // Only an object is accepted; hasList then records whether "list" was an array.
    if (!json || !json->isObject())
        return std::nullopt;
    TWorkerResult r;
    r.Json = *json;
    r.successed = json->B(u"successed");
    // datatype is lower-cased (ASCII only), so "Check" and "check" read the same.
    r.datatype = AsciiLower(json->S(u"datatype"));
    r.libname = json->S(u"libname");
    const JsonValue &list = json->A(u"list");
    r.hasList = list.isArray();
    for (const JsonValue &e : list.elements())
        r.list.append(TResultItem{e.S(u"src"), e.S(u"tar"), e.S(u"cx"), e.S(u"hy")});
    r.state = json->S(u"state");
    r.msg = json->S(u"msg");
    return r;
}

} // namespace vx
