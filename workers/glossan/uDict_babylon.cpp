/*
 * Looks a word up on the babylon page: the language ids become two-letter codes, the address comes
 * from the services file, and the text of the results column becomes a single record.
 */
#include "uDict_babylon.h"

#include "IEParserEx.h"
#include "TextRules.h"
#include "uDictShared.h"

using namespace Qt::StringLiterals;

// Maps the language ids to the site's codes; any other id gives an empty code, which stops Search.
QString TDictbabylon::LangCode(int lcid) const
{
    switch (lcid) {
    case 1031:
        return u"DE"_s;
    case 1033:
        return u"EN"_s;
    case 1034:
        return u"ES"_s;
    case 1036:
        return u"FR"_s;
    case 1040:
        return u"IT"_s;
    case 1041:
        return u"JA"_s;
    case 1042:
        return u"KO"_s;
    case 1049:
        return u"RU"_s;
    case 2052:
        return u"CN"_s;
    case 2070:
        return u"PT"_s;
    case 14337:
        return u"AR"_s;
    default:
        return {};
    }
}

bool TDictbabylon::Search()
{
    LibName = u"babylon"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    // Without a code on both sides Search returns false and nothing is sent.
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    const vx::TServices &services = GlossanServices();
    URL = services.Url(u"dict.babylon"_s,
                       u"/onlinebox.cgi?uris=&rt=ol&tid=pop&uil="_s + FSrcLangStr + u"&cid="_s +
                           services.Key(u"dict.babylon.cid"_s) + u"&term="_s +
                           vx::EncodeQuery(Searchdict) + u"&tl="_s + FTarLangStr + u"&x=18&y=7"_s);
    if (URL.isEmpty())
        return false;
    // A failed fetch is dropped here; ParseResult then reads whatever document the fetcher holds
    // and returns false when it has no results column.
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TDictbabylon::ParseResult()
{
    const vx::THtmlElement e = FIE->Doc().getElementById(u"results-col");
    if (!e)
        return false;
    FtmpStrings = vx::SplitLines(e.outerText());
    QString joined;
    for (const QString &line : std::as_const(FtmpStrings)) {
        const QString t = vx::Trim(line);
        if (t.isEmpty() || vx::SameText(t, u"Download this dictionary"_s))
            continue;
        // A comma goes in only once something has been gathered, so kept lines "a" and "b" give
        // "a,b"; each line is appended untrimmed.
        if (!vx::Trim(joined).isEmpty())
            joined += QLatin1Char(',');
        joined += line;
    }
    dictRecList.append(TdictRec{QString(), joined, QString()});
    return true;
}
