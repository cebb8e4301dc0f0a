/*
 * Fetches a page of example sentence pairs for the search term and reads the rows of its table
 * Table1: a row of class e gives the sentence, and a later row of class c gives its translation.
 */
#include "uExam_jukuu.h"

#include "IEParserEx.h"
#include "Services.h"
#include "TextRules.h"

using namespace Qt::StringLiterals;

// English and Chinese share one code, so only LCIDs 1033, 2052 and 1041 pass Search's check.
QString TExamjukuu::LangCode(int lcid) const
{
    switch (lcid) {
    case 1033:
    case 2052:
        return u"eng"_s;
    case 1041:
        return u"jap"_s;
    default:
        return {};
    }
}

QString TExamjukuu::PageName(int sl, int tl)
{
    // Adding the two LCIDs makes the order of the pair irrelevant: 1041 + 1033 = 2074, 1041 + 2052
    // = 3093, 1033 + 2052 = 3085. Widening to qint64 keeps the sum from overflowing int.
    switch (qint64(sl) + tl) {
    case 2074: // Japanese with English
    case 3093: // Japanese with Chinese
        return u"jsearch.php"_s;
    case 3085: // Chinese with English
        return u"search.php"_s;
    default:
        return {};
    }
}

bool TExamjukuu::Search()
{
    LibName = u"jukuu"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    URL = vx::EngineServices().Url(u"exam.jukuu"_s, u"/"_s + PageName(SrcLanguage, TarLanguage) +
                                                        u"?q="_s + vx::EncodeQuery(SearchExam));
    if (URL.isEmpty())
        return false;
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TExamjukuu::ParseResult()
{
    const vx::THtmlElement table = FIE->Doc().getElementById(u"Table1");
    if (!table)
        return false;
    const vx::THtmlCollection rows = table.all().tags(u"tr");
    QString sentence;
    for (qsizetype i = 0; i < rows.length(); ++i) {
        const vx::THtmlElement row = rows.item(i);
        if (vx::SameText(row.className(), u"e"_s)) {
            // "1. The apple is red." : the number goes, the text after the first stop stays.
            sentence = row.outerText();
            // The cut is made at the first stop only, so the space after the number stays at the
            // front.
            const qsizetype stop = sentence.indexOf(u'.');
            if (stop >= 0)
                sentence = sentence.mid(stop + 1);
        } else if (vx::SameText(row.className(), u"c"_s)) {
            // Each c row pairs with the latest e row: a c row before any e row gets an empty
            // sentence, and two c rows in a row share one sentence.
            ExamRecList.append(TExamRec{sentence, row.outerText()});
        }
    }
    return true;
}
