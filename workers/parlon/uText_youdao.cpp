/*
 * Looks up a translation between English and Chinese with one GET; the JSON reply lists translated
 * parts, which ParseResult appends to TextRecList.
 */
#include "uText_youdao.h"

#include "IEParserEx.h"
#include "JsonDialect.h"
#include "Services.h"
#include "TextRules.h"

using namespace Qt::StringLiterals;

QString TTextyoudao::LangCode(int lcid) const
{
    switch (lcid) {
    case 1033:
        return u"EN"_s;
    case 2052:
        return u"CN"_s;
    default:
        return {};
    }
}

bool TTextyoudao::Search()
{
    LibName = u"youdao"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    // The type joins the two codes with a 2 between them: English to Chinese gives EN2CN.
    URL = vx::EngineServices().Url(
        u"text.youdao"_s, u"/translate?i="_s + vx::EncodeQuery(SearchText) + u"&type="_s +
                              FSrcLangStr + u"2"_s + FTarLangStr + u"&ue=UTF-8&doctype=json"_s);
    if (URL.isEmpty())
        return false;
    // A failed load is ignored here; ParseResult then reads whatever document FIE holds, and
    // returns false when its body is not JSON.
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TTextyoudao::ParseResult()
{
    const std::optional<vx::JsonValue> json = vx::ParseJson(FIE->Doc().body().outerText());
    if (!json)
        return false;
    const vx::JsonValue &parts = json->A(u"translateResult");
    if (!parts.isArray())
        return false;
    // One item per part; the main window shows the last.
    for (const vx::JsonValue &part : parts.elements())
        TextRecList.append(TTextRec{QString(), part.S(u"tgt")});
    return true;
}
