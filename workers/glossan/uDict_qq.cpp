/*
 * Looks up a word on the qq dictionary service and turns its JSON reply into dictionary records.
 * Search builds the query URL, has FIE load it, then calls ParseResult. ParseResult reads the
 * loaded page's body text as JSON and repairs it once if the first parse fails. English replies
 * give one record per definition, and Chinese replies are joined into a single record.
 */
#include "uDict_qq.h"

#include "IEParserEx.h"
#include "JsonDialect.h"
#include "TextRules.h"
#include "uDictShared.h"

using namespace Qt::StringLiterals;

QString TDictQQ::LangCode(int lcid) const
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

bool TDictQQ::Search()
{
    LibName = u"qq"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    URL = GlossanServices().Url(u"dict.qq"_s,
                                u"/dict?q="_s + vx::EncodeQuery(Searchdict) + u"&f=web"_s);
    if (URL.isEmpty())
        return false;
    // Load failures are swallowed, so ParseResult still runs and decides the result from whatever
    // FIE holds.
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TDictQQ::ParseResult()
{
    QString text = FIE->Doc().body().outerText();
    std::optional<vx::JsonValue> json = vx::ParseJson(text);
    if (!json) {
        // The web-definitions part is known to break the JSON: cut it out.
        const int from = vx::Pos(u"\"netdes\":"_s, text);
        const int to = vx::Pos(u"\"lang\":"_s, text);
        // The cut ends before "lang":, so that key and what follows it survive for the second
        // parse.
        if (from > 0 && to > from)
            text.remove(from - 1, to - from);
        json = vx::ParseJson(text);
        if (!json)
            return false;
    }
    const QString lang = json->S(u"lang");
    const vx::JsonValue &des = json->A(u"local").at(0).A(u"des");
    if (vx::SameText(lang, u"eng"_s)) {
        // No definitions list at all is a changed layout, not an empty answer.
        if (!des.isArray())
            throw TEngineException(u"qq: reply without local definitions"_s);
        // Each definition becomes one record, with its d value in the second field and its p value
        // in the third.
        for (const vx::JsonValue &d : des.elements())
            dictRecList.append(TdictRec{QString(), d.S(u"d"), d.S(u"p")});
        return true;
    }
    if (vx::SameText(lang, u"ch"_s)) {
        QString joined;
        bool first = true;
        for (const vx::JsonValue &d : des.elements()) {
            if (!first)
                joined += QLatin1Char(',');
            first = false;
            // Non-string entries are written back as JSON text. A list that joins to blank gives
            // false rather than an empty record.
            joined += d.isString() ? d.AsString() : vx::WriteJson(d);
        }
        if (vx::Trim(joined).isEmpty())
            return false;
        dictRecList.append(TdictRec{QString(), joined, QString()});
        return true;
    }
    // Any other lang value gives false.
    return false;
}
