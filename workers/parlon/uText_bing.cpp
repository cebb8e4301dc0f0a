/*
 * Sends the whole text to the bing translate endpoint in one GET and takes the loaded page's body
 * text as the translation. Search needs a code for both languages. It puts the app id key, the
 * encoded text and both codes into the query, loads the URL through FIE and then calls
 * ParseResult.
 */
#include "uText_bing.h"

#include "IEParserEx.h"
#include "Services.h"
#include "TextRules.h"

using namespace Qt::StringLiterals;

QString TTextBing::LangCode(int lcid) const
{
    switch (lcid) {
    case 1031:
        return u"de"_s;
    case 1033:
        return u"en"_s;
    case 1034:
        return u"es"_s;
    case 1036:
        return u"fr"_s;
    case 1040:
        return u"it"_s;
    case 1041:
        return u"ja"_s;
    case 1042:
        return u"ko"_s;
    case 1049:
        return u"ru"_s;
    case 2052:
        return u"zh-CHS"_s;
    case 2070:
        return u"pt"_s;
    case 14337:
        return u"ar"_s;
    default:
        return {};
    }
}

bool TTextBing::Search()
{
    LibName = u"bing"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    // A blank code on either side stops the search before any request is made.
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    const vx::TServices &services = vx::EngineServices();
    URL = services.Url(u"text.bing"_s, u"/v2/Http.svc/Translate?appId="_s +
                                           services.Key(u"text.bing.appid"_s) + u"&text="_s +
                                           vx::EncodeQuery(SearchText) + u"&from="_s + FSrcLangStr +
                                           u"&to="_s + FTarLangStr);
    if (URL.isEmpty())
        return false;
    // Load errors are swallowed, and ParseResult uses whatever page FIE holds.
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TTextBing::ParseResult()
{
    // Whatever page came back is the answer, even an empty one.
    TextRecList = {TTextRec{QString(), vx::Trim(FIE->Doc().body().outerText())}};
    // The list is replaced rather than appended to, and the body text is trimmed, so the result is
    // always true.
    return true;
}
