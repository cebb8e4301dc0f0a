/*
 * Looks a word up on the baidu page between English and Chinese and turns each part-of-speech
 * group of its explanation block into one record.
 */
#include "uDict_baidu.h"

#include "IEParserEx.h"
#include "TextRules.h"
#include "uDictShared.h"

using namespace Qt::StringLiterals;

QString TDictbaidu::LangCode(int lcid) const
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

// Line index of text, or an empty string when the text has fewer lines.
QString TDictbaidu::LineOf(const QString &text, int index)
{
    return vx::SplitLines(text).value(index);
}

bool TDictbaidu::Search()
{
    LibName = u"baidu"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    // The service takes the query as typed.
    URL = GlossanServices().Url(u"dict.baidu"_s, u"/s?wd="_s + Searchdict + u"&tn=dict"_s);
    if (URL.isEmpty())
        return false;
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TDictbaidu::ParseResult()
{
    const vx::THtmlElement enc = FIE->Doc().getElementById(u"enc");
    // The explanation is the second child of "enc"; with fewer than two children or another class
    // name there is nothing to read.
    if (!enc || enc.children().length() <= 1)
        return false;
    const vx::THtmlElement explain = enc.children().item(1);
    if (!vx::SameText(explain.className(), u"explain"_s))
        return false;
    const qsizetype before = dictRecList.size();
    QString nature, gathered;
    // Writes the gathered meanings under the current part of speech, and only when they hold more
    // than blanks.
    auto flush = [&] {
        if (!vx::Trim(gathered).isEmpty()) {
            dictRecList.append(TdictRec{QString(), gathered, nature});
            gathered.clear();
        }
    };
    const vx::THtmlCollection kids = explain.children();
    for (qsizetype i = 0; i < kids.length(); ++i) {
        const vx::THtmlElement k = kids.item(i);
        // A span opens a new group: span "n.", div "a", div "b", span "v." gives the record
        // ("a,b", "n.") before "v." starts; only the first line of each div is taken.
        if (vx::SameText(k.tagName(), u"span"_s)) {
            flush();
            nature = k.outerText();
        } else if (vx::SameText(k.tagName(), u"div"_s)) {
            if (!vx::Trim(gathered).isEmpty())
                gathered += QLatin1Char(',');
            gathered += LineOf(k.outerText(), 0);
        }
    }
    flush();
    // True only when this page added at least one record.
    return dictRecList.size() > before;
}
