/*
 * Fetches a page of example sentences for the search term and collects each sentence block's text
 * and translation as a pair in ExamRecList.
 */
#include "uExam_iciba.h"

#include "EngineError.h"
#include "IEParserEx.h"
#include "Services.h"
#include "TextRules.h"

using namespace Qt::StringLiterals;

QString TExamiciba::LangCode(int lcid) const
{
    switch (lcid) {
    case 1033:
        return u"EN"_s;
    case 2052:
        return u"ZH_CN"_s;
    default:
        return {};
    }
}

bool TExamiciba::Search()
{
    LibName = u"iciba"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    URL = vx::EngineServices().Url(u"exam.iciba"_s, u"/v5client/djsearchV5.php/s/"_s +
                                                        vx::EncodeQuery(SearchExam) + u"/num/10"_s);
    if (URL.isEmpty())
        return false;
    // A failed load is ignored; ParseResult then returns false if the document is empty.
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TExamiciba::ParseResult()
{
    const vx::THtmlDocument &doc = FIE->Doc();
    if (doc.isEmpty())
        return false;
    const vx::THtmlCollection divs = doc.getElementsByTagName(u"div");
    // The exception thrown below is outside Search's try block, so it leaves Search, and pairs
    // appended from earlier blocks stay in ExamRecList.
    for (qsizetype i = 0; i < divs.length(); ++i) {
        const vx::THtmlElement div = divs.item(i);
        if (!vx::SameText(div.className(), u"mContentLi"_s))
            continue;
        // The sentence is the second child of the block's first inner div; the translation is the
        // block's second inner div.
        const vx::THtmlCollection inner = div.all().tags(u"div");
        const vx::THtmlElement sentence = inner.item(0).children().item(1);
        const vx::THtmlElement translation = inner.item(1);
        // A block of another layout means the page changed: drop the lookup.
        if (!sentence || !translation)
            throw TEngineException(u"iciba: sentence block without its parts"_s);
        ExamRecList.append(TExamRec{sentence.outerText(), translation.outerText()});
    }
    // True even when no mContentLi block was found.
    return true;
}
