/*
 * Builds the normalized texts that dictionary searches compare. FoldText lowercases, collapses
 * white space and trims punctuation at the edges. BareKeys derives up to three such keys from a
 * sense by dropping notes in parentheses and filler words such as 'to'. PinyinKey reduces Latin
 * text to toneless pinyin letters, or to nothing. TypedTones and ReadingTones extract tone digits
 * so that a typed reading can be matched against a stored one, and IsHan and HasHan test for
 * Chinese characters; no function keeps state.
 */
#include "uLookupKeys.h"

using namespace Qt::StringLiterals;

namespace vl {

namespace {

// Brackets stay: "(of a machine) to run" keeps its note whole.
bool IsEdge(QChar c)
{
    if (c == u'(' || c == u')' || c == QChar(0xFF08) || c == QChar(0xFF09))
        return false;
    // Apart from those brackets, spaces, punctuation, symbols and control characters all count as
    // edges and are trimmed from the ends.
    return c.isSpace() || c.isPunct() || c.isSymbol() || c.unicode() < 32;
}

QString WithoutParentheses(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Text inside parentheses, nested ones included, is dropped together with the brackets, so
    // '(of a machine) to run' gives ' to run'. A ')' with no open bracket is kept, and an unclosed
    // '(' drops everything after it.
    int depth = 0;
    for (const QChar c : text) {
        if (c == u'(' || c == QChar(0xFF08)) {
            ++depth;
            continue;
        }
        if ((c == u')' || c == QChar(0xFF09)) && depth > 0) {
            --depth;
            continue;
        }
        if (depth == 0)
            out += c;
    }
    return out;
}

QString StripLead(const QString &text)
{
    static const QString leads[] = {u"lit. "_s, u"fig. "_s, u"to be "_s, u"to "_s,
                                    u"a "_s,    u"an "_s,   u"the "_s};
    QString s = text;
    // Leads are removed repeatedly in array order, 'to be ' before 'to ', and only while text
    // remains after them: 'to be the best' loses 'to be ' and then 'the ', leaving 'best'.
    for (bool again = true; again;) {
        again = false;
        for (const QString &lead : leads) {
            if (s.size() > lead.size() && s.startsWith(lead)) {
                s = s.mid(lead.size());
                again = true;
                break;
            }
        }
    }
    // Each tail is cut at most once, in this order: 'to look after sb' ends as 'look after' once
    // the lead 'to ' is gone.
    for (const QString &tail : {u" sth"_s, u" sb"_s, u" oneself"_s}) {
        if (s.size() > tail.size() && s.endsWith(tail))
            s.chop(tail.size());
    }
    return s;
}

} // namespace

QString FoldText(const QString &text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    bool space = false;
    // Whitespace and control characters become one space, written only before a following
    // character and only after some text, so leading and trailing runs vanish. Example: '  Hello,
    // World! ' becomes 'hello, world!', and the edge trim then drops the '!'.
    for (const QChar c : lower) {
        if (c.isSpace() || c.unicode() < 32) {
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        out += c;
    }
    qsizetype from = 0, to = out.size();
    while (from < to && IsEdge(out.at(from)))
        ++from;
    while (to > from && IsEdge(out.at(to - 1)))
        --to;
    return out.mid(from, to - from);
}

QStringList BareKeys(const QString &text)
{
    QStringList keys;
    const auto add = [&keys](const QString &k) {
        if (!k.isEmpty() && !keys.contains(k))
            keys.append(k);
    };
    // The keys are, in order: the whole text folded, the text folded without its notes in
    // parentheses, and that again without leading and trailing filler; empty keys and duplicates
    // are left out. '(of a machine) to run' yields '(of a machine) to run', 'to run' and 'run'.
    add(FoldText(text));
    const QString plain = FoldText(WithoutParentheses(text));
    add(plain);
    add(FoldText(StripLead(plain)));
    return keys;
}

QString PinyinKey(const QString &text)
{
    // Decomposition splits accented letters into a base letter and combining marks, so 'ǚ' arrives
    // as u, then U+0308, then its tone mark.
    const QString nfd = text.normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(nfd.size());
    for (qsizetype i = 0; i < nfd.size(); ++i) {
        const QChar c = nfd.at(i).toLower();
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z') {
            // "u:" is ü
            if (u == u'u' && i + 1 < nfd.size() && nfd.at(i + 1) == u':') {
                key += u'v';
                ++i;
                continue;
            }
            key += c;
        } else if (u == 0x0308) {
            // A diaeresis is accepted only on u, which then becomes v as with 'u:'; on any other
            // letter the whole key is empty.
            if (!key.isEmpty() && key.back() == u'u')
                key.back() = u'v';
            else
                return {};
        } else if (u >= 0x0300 && u <= 0x036F) {
            // tone marks
        } else if ((u >= u'1' && u <= u'5') || u == u' ' || u == u'\'' || u == u'-' ||
                   u == 0x2019) {
        } else {
            // Any other character, the digits 6 to 9 or a Han character included, makes the key
            // empty. Example: 'Nǚ rén' gives 'nvren' and "xi'an" gives 'xian'.
            return {};
        }
    }
    return key;
}

namespace {
QChar ToneOfMark(char16_t mark)
{
    // Maps the combining macron, acute, caron and grave to tones 1 to 4; any other code point
    // gives a null QChar.
    switch (mark) {
    case 0x0304:
        return u'1';
    case 0x0301:
        return u'2';
    case 0x030C:
        return u'3';
    case 0x0300:
        return u'4';
    default:
        return QChar();
    }
}
} // namespace

QString TypedTones(const QString &text)
{
    QString tones;
    // Digits and tone marks are collected in the order typed, so 'ni3 hao3' and 'nǐ hǎo' both give
    // '33'.
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c >= u'1' && c <= u'5')
            tones += c;
        else if (const QChar t = ToneOfMark(c.unicode()); !t.isNull())
            tones += t;
    }
    return tones;
}

QString ReadingTones(const QString &reading)
{
    QString tones;
    // Gives one digit per space-separated syllable: the last tone mark in the syllable decides it,
    // and 5 is used when it has none, so 'nǐ men' gives '35'. Digits in the reading are not read.
    for (const QString &token : reading.split(u' ', Qt::SkipEmptyParts)) {
        QChar tone = u'5';
        for (const QChar c : token.normalized(QString::NormalizationForm_D)) {
            if (const QChar t = ToneOfMark(c.unicode()); !t.isNull())
                tone = t;
        }
        tones += tone;
    }
    return tones;
}

QString ReadingKey(const QString &headword, const QString &reading)
{
    const QStringList tokens = reading.split(u' ', Qt::SkipEmptyParts);
    // The reading must have one syllable per code point of the headword and contain only letters
    // and marks, so digits or punctuation give an empty key. A two-character headword read 'nǐ
    // men' gives 'nimen'.
    if (tokens.isEmpty() || tokens.size() != headword.toUcs4().size())
        return {};
    for (const QString &t : tokens) {
        for (const QChar c : t) {
            if (!c.isLetter() && !c.isMark())
                return {};
        }
    }
    return PinyinKey(reading);
}

bool IsHan(char32_t c)
{
    // Covers the CJK unified ideograph block, extension A, the supplementary-plane extensions from
    // U+20000 and the compatibility ideographs.
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x20000 && c <= 0x3134F) || (c >= 0xF900 && c <= 0xFAFF);
}

bool HasHan(const QString &text)
{
    // toUcs4 joins surrogate pairs, so characters beyond the BMP are tested whole.
    for (const char32_t c : text.toUcs4()) {
        if (IsHan(c))
            return true;
    }
    return false;
}

} // namespace vl
