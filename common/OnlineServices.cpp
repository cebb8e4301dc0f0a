/*
 * Holds the fixed table of online services, built once, with lookups by engine and by id. Beside
 * it are the per-field name, label and secret flag, indexed by TServiceField, and the line format
 * for handing values to a worker. One service can serve several kinds through its Engines list, as
 * "llm" does for text, dict and exam. The encoder and the decoder share ValidName, so the encoder
 * never writes a name that the decoder would drop.
 */
#include "OnlineServices.h"

#include <iterator>

using namespace Qt::StringLiterals;

namespace vx {

namespace {

using F = TServiceField;

// Required is a subset of Fields, and Fields is in display order. The lookups return the first
// match, so an engine listed under two services is found under the earlier one.
QList<TOnlineService> BuildTable()
{
    return {
        {u"text.deepl"_s,
         u"DeepL"_s,
         {u"text:deepl"_s},
         {F::Key, F::Address},
         {F::Key},
         u"https://www.deepl.com/pro-api"_s},
        {u"text.microsoft"_s,
         u"微软翻译 (Azure Translator)"_s,
         {u"text:microsoft"_s},
         {F::Key, F::Region, F::Address},
         {F::Key},
         u"https://azure.microsoft.com/products/ai-services/ai-translator"_s},
        {u"text.googlecloud"_s,
         u"谷歌云翻译 (Cloud Translation)"_s,
         {u"text:googlecloud"_s},
         {F::Key, F::Address},
         {F::Key},
         u"https://console.cloud.google.com/apis/library/translate.googleapis.com"_s},
        {u"text.baidufanyi"_s,
         u"百度翻译开放平台"_s,
         {u"text:baidufanyi"_s},
         {F::AppId, F::Secret, F::Address},
         {F::AppId, F::Secret},
         u"https://fanyi-api.baidu.com/"_s},
        {u"text.youdaoapi"_s,
         u"有道智云"_s,
         {u"text:youdaoapi"_s},
         {F::AppId, F::Secret, F::Address},
         {F::AppId, F::Secret},
         u"https://ai.youdao.com/"_s},
        {u"text.tencent"_s,
         u"腾讯云机器翻译"_s,
         {u"text:tencent"_s},
         {F::AppId, F::Secret, F::Region, F::Address},
         {F::AppId, F::Secret},
         u"https://console.cloud.tencent.com/cam/capi"_s},
        {u"text.libre"_s,
         u"LibreTranslate"_s,
         {u"text:libre"_s},
         {F::Address, F::Key},
         {F::Address},
         u"https://github.com/LibreTranslate/LibreTranslate"_s},
        {u"llm"_s,
         u"大语言模型 (OpenAI 兼容接口)"_s,
         {u"text:llm"_s, u"dict:llm"_s, u"exam:llm"_s},
         {F::Address, F::Model, F::Key},
         {F::Address, F::Model},
         u"https://ollama.com/download"_s},
        {u"dict.wiktionary"_s,
         u"维基词典 (Wiktionary)"_s,
         {u"dict:wiktionary"_s},
         {F::Address},
         {F::Address},
         QString()},
        {u"dict.freedictionary"_s,
         u"Free Dictionary API"_s,
         {u"dict:freedictionary"_s},
         {F::Address},
         {F::Address},
         QString()},
    };
}

// Accepts only lower-case ASCII letters, digits, '.' and '_': "region" passes, while "Region" and
// an empty name fail.
bool ValidName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_'))
            return false;
    }
    return true;
}

} // namespace

const QList<TOnlineService> &OnlineServices()
{
    // Built on first use and kept for the program's life, so the pointers returned by the lookups
    // never dangle.
    static const QList<TOnlineService> table = BuildTable();
    return table;
}

const TOnlineService *OnlineServiceFor(const QString &kind, const QString &engineCode)
{
    // Both parts are lower-cased before the search, so ("Dict", "LLM") becomes "dict:llm" and
    // matches the llm service.
    const QString wanted = kind.toLower() + u':' + engineCode.toLower();
    for (const TOnlineService &s : OnlineServices())
        if (s.Engines.contains(wanted))
            return &s;
    return nullptr;
}

const TOnlineService *OnlineServiceById(const QString &id)
{
    // Compared exactly, with no lower-casing, unlike OnlineServiceFor.
    for (const TOnlineService &s : OnlineServices())
        if (s.Id == id)
            return &s;
    return nullptr;
}

QString WorkerProgramFor(const QString &kind)
{
    if (kind == u"text"_s)
        return u"parlon"_s;
    if (kind == u"dict"_s)
        return u"glossan"_s;
    if (kind == u"exam"_s)
        return u"sentrix"_s;
    return {};
}

namespace {

// Each field's name on the worker's input and in the store, its label on the
// options page, and whether it is a secret; in TServiceField's order.
struct TFieldInfo
{
    const char16_t *Name;
    const char16_t *Label;
    bool Secret;
};

// The accessors index this array by int(field), so the entries must stay in the enum's order. The
// static_assert checks only their count.
constexpr TFieldInfo kFields[] = {
    {u"key", u"密钥 (Key)", true},
    {u"secret", u"密钥 (Secret)", true},
    {u"appid", u"应用 ID (App ID / SecretId)", true},
    {u"region", u"区域 (Region)", false},
    {u"address", u"服务地址", false},
    {u"model", u"模型", false},
};
static_assert(std::size(kFields) == std::size_t(F::Model) + 1);

} // namespace

bool IsSecretField(TServiceField field)
{
    return kFields[int(field)].Secret;
}

QString FieldName(TServiceField field)
{
    return QString::fromUtf16(kFields[int(field)].Name);
}

QString FieldLabel(TServiceField field)
{
    return QString::fromUtf16(kFields[int(field)].Label);
}

QString SecretStoreKey(const QString &serviceId, TServiceField field)
{
    // For example, ("llm", Key) gives "online/llm/key".
    return u"online/"_s + serviceId + u'/' + FieldName(field);
}

QByteArray EncodeWorkerInput(const QHash<QString, QString> &values)
{
    QByteArray out;
    QStringList names = values.keys();
    // Names are sorted so equal inputs give equal bytes, whatever order the hash holds its entries
    // in.
    names.sort();
    for (const QString &name : names) {
        const QString &value = values.value(name);
        // A bad entry is dropped silently. An '=' inside a value is kept, because the decoder
        // splits at the first '='.
        if (!ValidName(name) || value.contains(u'\n') || value.contains(u'\r'))
            continue;
        out += name.toLatin1() + '=' + value.toUtf8() + '\n';
    }
    return out;
}

QHash<QString, QString> DecodeWorkerInput(const QByteArray &bytes)
{
    QHash<QString, QString> out;
    // "model=a=b" decodes to model → "a=b". The empty piece after the final '\n' has no '=' and is
    // skipped.
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // A line with no '=', or one that starts with '=', has no usable name.
        if (eq <= 0)
            continue;
        const QString name = QString::fromLatin1(line.left(eq));
        if (!ValidName(name))
            continue;
        // When a name repeats, the later line overwrites the earlier one.
        out.insert(name, QString::fromUtf8(line.mid(eq + 1)));
    }
    return out;
}

} // namespace vx
