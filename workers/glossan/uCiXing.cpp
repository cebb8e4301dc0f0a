/*
 * Holds the part-of-speech markers in a list sorted ignoring letter case, so a lookup is one
 * binary search followed by one case-blind equality check.
 */
#include "uCiXing.h"

#include "TextRules.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool lessNoCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

TCiXing::TCiXing()
{
    // Some markers appear twice in the list the service's layout was read
    // from; the duplicates change nothing.
    FCXList = {u"abbr."_s, u"adj."_s,  u"adjj."_s,  u"adv."_s, u"advv."_s, u"part."_s, u"aux."_s,
               u"[C]"_s,   u"C"_s,     u"conj."_s,  u"def."_s, u"art."_s,  u"eg."_s,   u"esp."_s,
               u"etc."_s,  u"ie."_s,   u"indef."_s, u"inf."_s, u"int."_s,  u"n."_s,    u"na."_s,
               u"neg."_s,  u"pers."_s, u"pron."_s,  u"pl."_s,  u"pp."_s,   u"pref."_s, u"prep."_s,
               u"pt."_s,   u"sb."_s,   u"sing."_s,  u"sth."_s, u"suff."_s, u"[U]"_s,   u"U"_s,
               u"US."_s,   u"v."_s,    u"[VP]"_s,   u"VP"_s,   u"vi."_s,   u"vt."_s,   u"web."_s,
               u"adv."_s,  u"part."_s, u"art."_s,   u"adj."_s, u"pron."_s};
    // Sorting with the same comparator the search uses is what lets lower_bound work; equal
    // duplicates simply sit side by side.
    std::sort(FCXList.begin(), FCXList.end(), lessNoCase);
}

bool TCiXing::isCiXing(const QString &text) const
{
    // lower_bound gives the first marker not less than text, so "N." lands on "n.", and SameText
    // then confirms it is a real match rather than just the next marker.
    const auto it = std::lower_bound(FCXList.cbegin(), FCXList.cend(), text, lessNoCase);
    return it != FCXList.cend() && vx::SameText(*it, text);
}
