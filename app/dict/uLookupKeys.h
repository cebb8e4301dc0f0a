#pragma once
// How typed text and stored text are brought to the same key, so a lookup can
// find "Wow!" under "wow", "run" under "to run" and "pingguo" under 苹果.
#include <QString>
#include <QStringList>

namespace vl {

// Lower-cased, inner white space collapsed to one space, and white space,
// punctuation and symbols removed at both ends: "  Wow! " -> "wow".
QString FoldText(const QString &text);

// The keys an English-side text is found under: the folded text, the text
// without notes in parentheses, and its bare word without a leading "to",
// "to be", "a", "an", "the" or a "lit."/"fig." mark ("(of a machine) to run"
// -> "run"). Distinct, in that order, never empty strings.
QStringList BareKeys(const QString &text);

// Toneless pinyin without separators, ü written v: "píng guǒ", "ping2guo3",
// "Ping Guo", "lu:4" and "lü" give "pingguo", "pingguo", "pingguo", "lv",
// "lv". Empty when the text holds anything but Latin letters, tone marks,
// tone digits 1-5, spaces, apostrophes and hyphens.
QString PinyinKey(const QString &text);

// The tones a typed pinyin text gives, in order, as digits 1-5: "ping2guo3" and
// "píngguǒ" give "23"; empty when it gives none.
QString TypedTones(const QString &text);
// The tone of every syllable of a stored reading ("píng guǒ" -> "23", "ma" -> "5").
QString ReadingTones(const QString &reading);

// The pinyin key of a stored reading when it reads the headword syllable by
// syllable ("píng guǒ" for 苹果); empty otherwise (a part of speech, a note).
QString ReadingKey(const QString &headword, const QString &reading);

// True for a Han ideograph (the CJK blocks, extensions included).
bool IsHan(char32_t c);
// True when the text holds at least one Han ideograph.
bool HasHan(const QString &text);

} // namespace vl
