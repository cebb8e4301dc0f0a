/*
 * Looks a word up on the hujiang pages; the language pair picks the page path and the element
 * whose text becomes the single record.
 */
#include "uDict_hujiang.h"

#include "IEParserEx.h"
#include "TextRules.h"
#include "uDictShared.h"

using namespace Qt::StringLiterals;

QString TDicthujiang::LangCode(int lcid) const
{
    switch (lcid) {
    case 1033:
        return u"en"_s;
    case 1041:
        return u"ja"_s;
    case 2052:
        return u"cn"_s;
    default:
        return {};
    }
}

bool TDicthujiang::Search()
{
    LibName = u"hujiang"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    QString path;
    // Pairs are recognised by the sum of their ids, so both directions of a pair share one case,
    // e.g. 1041 + 2052 = 3093.
    switch (SrcLanguage + TarLanguage) {
    case 2074: // Japanese and English
    case 3093: // Japanese and Chinese
        path = u"/app/jp/w/"_s;
        FResultElementID = u"jp_comment"_s;
        break;
    case 3085: // English and Chinese
        path = u"/app/w/"_s;
        FResultElementID = u"panel_comment"_s;
        break;
    default:
        RaiseUnsupportedPair();
    }
    URL = GlossanServices().Url(u"dict.hujiang"_s, path + vx::EncodeQuery(Searchdict));
    if (URL.isEmpty())
        return false;
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TDicthujiang::ParseResult()
{
    const vx::THtmlElement e = FIE->Doc().getElementById(FResultElementID);
    if (!e)
        return false;
    // Assignment replaces the list with the one record rather than adding to it.
    dictRecList = {TdictRec{QString(), e.outerText(), QString()}};
    return true;
}
