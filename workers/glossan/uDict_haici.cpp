/*
 * Looks a word up through the haici address, English and Chinese only, and takes the text between
 * the first <DEF> and the next </DEF> as one record.
 */
#include "uDict_haici.h"

#include "IEParserEx.h"
#include "TextRules.h"
#include "uDictShared.h"

using namespace Qt::StringLiterals;

QString TDicthaici::LangCode(int lcid) const
{
    switch (lcid) {
    case 1033:
        return u"en"_s;
    case 2052:
        return u"cn"_s;
    default:
        return {};
    }
}

bool TDicthaici::Search()
{
    LibName = u"haici"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    // The ids of English and Chinese add up to 3085 (1033 + 2052), so this one sum admits both
    // directions; any other sum raises the unsupported-pair failure.
    if (SrcLanguage + TarLanguage != 3085)
        RaiseUnsupportedPair();
    const vx::TServices &services = GlossanServices();
    URL = services.Url(u"dict.haici"_s, u"/api.php?q="_s + vx::EncodeQuery(Searchdict) + u"&t="_s +
                                            services.Key(u"dict.haici.t"_s) + u"&cid="_s +
                                            services.Key(u"dict.haici.cid"_s) +
                                            u"&whole=1&version=0"_s);
    if (URL.isEmpty())
        return false;
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TDicthaici::ParseResult()
{
    const QString html = FIE->Doc().body().outerHTML();
    // Positions count from 1 with 0 for "absent", as the markers were read.
    const int p = vx::Pos(u"<DEF>"_s, html);
    // E.g. body "x<DEF>ab</DEF>": p is 2, rest is "ab</DEF>", q is 3 and def is "ab".
    const QString rest = html.mid(p + 4);
    const int q = vx::Pos(u"</DEF>"_s, rest);
    const QString def = q > 1 ? rest.left(q - 1) : QString();
    if (vx::Trim(def).isEmpty())
        return false;
    dictRecList.append(TdictRec{QString(), def, QString()});
    return true;
}
