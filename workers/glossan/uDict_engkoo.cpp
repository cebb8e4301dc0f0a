/*
 * Looks an English or Chinese word up on the engkoo mobile page and reads meaning lines, each
 * labelled with the last part-of-speech marker seen.
 */
#include "uDict_engkoo.h"

#include "IEParserEx.h"
#include "TextRules.h"
#include "uDictShared.h"

using namespace Qt::StringLiterals;

QString TDictengkoo::LangCode(int lcid) const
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

bool TDictengkoo::Search()
{
    LibName = u"engkoo"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    URL = GlossanServices().Url(u"dict.engkoo"_s, u"/?view=wap&q="_s + vx::EncodeQuery(Searchdict));
    if (URL.isEmpty())
        return false;
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TDictengkoo::ParseResult()
{
    // The third child of the body holds the entry; its first line is skipped.
    const vx::THtmlElement block = FIE->Doc().body().children().item(2);
    if (!block)
        return false;
    FtmpStrings = vx::SplitLines(block.outerText());
    QString nature;
    for (qsizetype i = 1; i < FtmpStrings.size(); ++i) {
        const QString line = vx::Trim(FtmpStrings.at(i));
        // A marker line is not a record itself; it labels the lines after it until the next
        // marker.
        if (FCX.isCiXing(line)) {
            nature = line;
            continue;
        }
        if (line.startsWith(u"1."_s)) // the numbered examples start here
            break;
        dictRecList.append(TdictRec{QString(), line, nature});
    }
    // True whenever the block exists, even when no line became a record, so an empty result is
    // still sent.
    return true;
}
