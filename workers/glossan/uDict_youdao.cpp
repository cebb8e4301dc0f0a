/*
 * Looks up a word on youdao's search page and takes the meanings from one of two result elements.
 * Search maps both languages to codes, picks the element ids by the language pair, builds the URL
 * and loads it through FIE. ParseResult then reads the page. A page without either element yields
 * an empty list and true, while a result element of unexpected shape throws.
 */
#include "uDict_youdao.h"

#include "IEParserEx.h"
#include "TextRules.h"
#include "uDictShared.h"

using namespace Qt::StringLiterals;

QString TDictyoudao::LangCode(int lcid) const
{
    switch (lcid) {
    // English and Chinese both map to "eng", so the le parameter names English whichever side
    // Chinese is on.
    case 1033:
    case 2052:
        return u"eng"_s;
    case 1036:
        return u"fr"_s;
    case 1041:
        return u"jap"_s;
    case 1042:
        return u"ko"_s;
    default:
        return {};
    }
}

void TDictyoudao::SetElementIDs()
{
    // By the sum, so both directions of a pair look for the same elements.
    switch (SrcLanguage + TarLanguage) {
    // 3085 is 1033 + 2052, English with Chinese. The other cases add 1036, 1041 or 1042 to 2052,
    // and any other pair clears both ids.
    case 3085:
        FElementID0 = u"ecTrans"_s;
        FElementID1 = u"ceTrans"_s;
        break;
    case 3088:
        FElementID0 = u"cfTrans"_s;
        FElementID1 = u"fcTrans"_s;
        break;
    case 3093:
        FElementID0 = u"cjTrans"_s;
        FElementID1 = u"jcTrans"_s;
        break;
    case 3094:
        FElementID0 = u"ckTrans"_s;
        FElementID1 = u"kcTrans"_s;
        break;
    default:
        FElementID0.clear();
        FElementID1.clear();
        break;
    }
}

bool TDictyoudao::Search()
{
    LibName = u"youdao"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    SetElementIDs();
    // The non-Chinese side picks le: 2052 to 1036 gives "fr", and 1036 to 2052 gives "fr" as well.
    const QString le = SrcLanguage == 2052 ? FTarLangStr : FSrcLangStr;
    URL = GlossanServices().Url(u"dict.youdao"_s, u"/search?q="_s + vx::EncodeQuery(Searchdict) +
                                                      u"&le="_s + le +
                                                      u"&tab=chn&keyfrom=dict.topn"_s);
    if (URL.isEmpty())
        return false;
    // Load errors are swallowed, and ParseResult reads whatever FIE holds.
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TDictyoudao::ParseResult()
{
    const vx::THtmlDocument &doc = FIE->Doc();
    vx::THtmlElement e = doc.getElementById(FElementID0);
    if (!e)
        e = doc.getElementById(FElementID1);
    if (!e)
        return true; // the service has nothing for this pair: an empty list
    // The second child holds the meanings. Its CRLF line breaks become commas, so the record is a
    // single line.
    const vx::THtmlElement meanings = e.children().item(1);
    if (!meanings)
        throw TEngineException(u"youdao: result element has no second child"_s);
    dictRecList.append(
        TdictRec{QString(), vx::ReplaceAll(meanings.outerText(), u"\r\n"_s, u","_s), QString()});
    return true;
}
