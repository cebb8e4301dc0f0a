/*
 * Looks up a word on the wenguo dictionary page and takes each text line of one result element as
 * a record. Search sets both language codes and the element id, builds the URL, loads it through
 * FIE and then calls ParseResult. A language without a code leaves its part of the path empty.
 */
#include "uDict_wenguo.h"

#include "IEParserEx.h"
#include "TextRules.h"
#include "uDictShared.h"

using namespace Qt::StringLiterals;

QString TDictwenguo::LangCode(int lcid) const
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
        return u"jp"_s;
    case 1042:
        return u"kr"_s;
    case 1049:
        return u"ru"_s;
    case 2052:
        return u"cn"_s;
    case 2070:
        return u"pt"_s;
    case 14337:
        return u"ar"_s;
    default:
        return {};
    }
}

QString TDictwenguo::BuildURL() const
{
    QString segment;
    // The path segment depends on the pair. 1033 to 2052 gives "en", 2052 to 1041 gives "cn_jp",
    // and 2052 to 1033 gives "en", the target's code.
    if (SrcLanguage != 2052)
        segment = FSrcLangStr;
    else if (TarLanguage == 1041)
        segment = FSrcLangStr + u"_"_s + FTarLangStr;
    else
        segment = FTarLangStr;
    return GlossanServices().Url(u"dict.wenguo"_s,
                                 u"/mini/"_s + segment + u"/w/"_s + vx::EncodeQuery(Searchdict));
}

bool TDictwenguo::Search()
{
    LibName = u"wenguo"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    FResultElementID = u"worddict_0"_s;
    URL = BuildURL();
    if (URL.isEmpty())
        return false;
    // Load errors are swallowed, and ParseResult judges whatever FIE holds.
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TDictwenguo::ParseResult()
{
    const vx::THtmlElement e = FIE->Doc().getElementById(FResultElementID);
    if (!e)
        return false;
    FtmpStrings = vx::SplitLines(e.outerText());
    // The lines stay in FtmpStrings after the call. Records stop at the marker line, which is
    // compared by SameText. An element with no lines still returns true.
    for (const QString &line : std::as_const(FtmpStrings)) {
        if (vx::SameText(line, u"参考例句"_s)) // reference example sentences follow
            break;
        dictRecList.append(TdictRec{QString(), line, QString()});
    }
    return true;
}
