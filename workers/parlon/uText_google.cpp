/*
 * Translates text through Google Translate's web page. LangCode maps an LCID to the page's
 * language code. Search builds a GET URL with the encoded text and both codes, and loads it
 * through FIE. ParseResult takes the text of the element with id result_box as the single
 * translation. An unmapped language or a missing result element gives false.
 */
#include "uText_google.h"

#include "IEParserEx.h"
#include "Services.h"
#include "TextRules.h"

#include <QHash>

using namespace Qt::StringLiterals;

QString TTextgoogle::LangCode(int lcid) const
{
    // The table is built once, on first use. Several LCIDs can share one code, as the Arabic rows
    // do, and 1028 and 2052 split Chinese into "zh-TW" and "zh-CN".
    static const QHash<int, QString> codes{
        {1025, u"ar"_s},
        {1026, u"bg"_s},
        {1027, u"ca"_s},
        {1028, u"zh-TW"_s},
        {1029, u"cs"_s},
        {1030, u"da"_s},
        {1031, u"de"_s},
        {1032, u"el"_s},
        {1033, u"en"_s},
        {1034, u"es"_s},
        {1035, u"fi"_s},
        {1036, u"fr"_s},
        {1038, u"hu"_s},
        {1039, u"is"_s},
        {1040, u"it"_s},
        {1041, u"ja"_s},
        {1042, u"ko"_s},
        {1043, u"nl"_s},
        {1044, u"no"_s},
        {1045, u"pl"_s},
        {1049, u"ru"_s},
        {1050, u"hr"_s},
        {1051, u"sk"_s},
        {1052, u"sq"_s},
        {1053, u"sv"_s},
        {1054, u"th"_s},
        {1055, u"tr"_s},
        {1056, u"ur"_s},
        {1057, u"id"_s},
        {1058, u"uk"_s},
        {1060, u"sl"_s},
        {1061, u"et"_s},
        {1062, u"lv"_s},
        {1063, u"lt"_s},
        {1066, u"vi"_s},
        {1069, u"eu"_s},
        {1071, u"mk"_s},
        {1078, u"af"_s},
        {1081, u"hi"_s},
        {1082, u"mt"_s},
        {1086, u"ms"_s},
        {2052, u"zh-CN"_s},
        {2070, u"pt-PT"_s},
        {3098, u"sr"_s},
        // Every Arabic locale.
        {2049, u"ar"_s},
        {3073, u"ar"_s},
        {4097, u"ar"_s},
        {5121, u"ar"_s},
        {6145, u"ar"_s},
        {7169, u"ar"_s},
        {8193, u"ar"_s},
        {9217, u"ar"_s},
        {10241, u"ar"_s},
        {11265, u"ar"_s},
        {12289, u"ar"_s},
        {13313, u"ar"_s},
        {14337, u"ar"_s},
        {15361, u"ar"_s},
        {16385, u"ar"_s},
    };
    // An LCID with no row, such as 1037, gives an empty string.
    return codes.value(lcid);
}

bool TTextgoogle::Search()
{
    LibName = u"google"_s;
    FSrcLangStr = LangCode(SrcLanguage);
    FTarLangStr = LangCode(TarLanguage);
    // Both codes must be non-blank, otherwise no request is made.
    if (vx::Trim(FSrcLangStr).isEmpty() || vx::Trim(FTarLangStr).isEmpty())
        return false;
    URL = vx::EngineServices().Url(
        u"text.google"_s, u"/?hl=en/translate_a/t?client=t&text="_s + vx::EncodeQuery(SearchText) +
                              u"&hl=en&sl="_s + FSrcLangStr + u"&tl="_s + FTarLangStr +
                              u"&multires=1&otf=1&ssel=6&tsel=3&sc=1"_s);
    if (URL.isEmpty())
        return false;
    // Load errors are swallowed, and ParseResult reads whatever page FIE holds.
    try {
        FIE->Parse(URL);
    } catch (...) {
    }
    return ParseResult();
}

bool TTextgoogle::ParseResult()
{
    const vx::THtmlElement box = FIE->Doc().getElementById(u"result_box");
    // Without the element nothing is stored and the result is false. Otherwise TextRecList is
    // replaced by the one record.
    if (!box)
        return false;
    // Untrimmed: the page's own spacing is kept.
    TextRecList = {TTextRec{QString(), box.outerText()}};
    return true;
}
