/*
 * Fetches example sentences for the search term as JSON and adds each netsen entry's cs and es
 * strings to ExamRecList as a pair. When the reply does not parse, RepairJson escapes the stray
 * quotes and the parse is tried once more.
 */
#include "uExam_qq.h"

#include "IEParserEx.h"
#include "JsonDialect.h"
#include "Services.h"
#include "TextRules.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

// Only English and Chinese pass, both as eng.
QString TExamQQ::LangCode(int lcid) const
{
    return lcid == 1033 || lcid == 2052 ? u"eng"_s : QString();
}

bool TExamQQ::Search()
{
    LibName = u"qq"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    URL = vx::EngineServices().Url(u"exam.qq"_s,
                                   u"/dict?q=lj:"_s + vx::EncodeQuery(SearchExam) + u"&f=web"_s);
    if (URL.isEmpty())
        return false;
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

QString TExamQQ::RepairJson(const QString &text)
{
    // The reply's own punctuation is parked under placeholders, every quote
    // left is escaped, then the punctuation comes back.
    static const std::array<std::pair<QString, QString>, 7> parked{{
        {u"{\"cs\":\""_s, u"$$$$1"_s},
        {u"\",\"es\":\""_s, u"$$$$2"_s},
        {u"\",\"url\":\""_s, u"$$$$3"_s},
        {u"\"}"_s, u"$$$$4"_s},
        {u"{\"netsen\":"_s, u"$$$$5"_s},
        {u"\"lang\": \"ch\""_s, u"$$$$6"_s},
        {u"\"lang\": \"eng\""_s, u"$$$$7"_s},
    }};
    QString s = text;
    for (const auto &[find, place] : parked)
        s = vx::ReplaceAll(s, find, place);
    // Each quote still present lies inside the text, so escaping them all repairs the reply:
    // {"cs":"say "hi"","es":"x"} is parked as $$$$1say "hi"$$$$2x$$$$4, escaped to $$$$1say
    // \"hi\"$$$$2x$$$$4, and then restored as {"cs":"say \"hi\"","es":"x"}.
    s = vx::ReplaceAll(s, u"\""_s, u"\\\""_s);
    for (auto it = parked.rbegin(); it != parked.rend(); ++it)
        s = vx::ReplaceAll(s, it->second, it->first);
    return s;
}

bool TExamQQ::ParseResult()
{
    const QString text = FIE->Doc().body().outerText();
    std::optional<vx::JsonValue> json = vx::ParseJson(text);
    if (!json) {
        json = vx::ParseJson(RepairJson(text));
        if (!json)
            return false;
    }
    // "lang" ("eng" or "ch") does not change how the pairs are read.
    for (const vx::JsonValue &sen : json->A(u"netsen").elements())
        ExamRecList.append(TExamRec{sen.S(u"cs"), sen.S(u"es")});
    // True even when netsen is missing and no pair was added.
    return true;
}
