#pragma once
// Readers for the text files vorndict imports: "word1,word2,nature,trade" lines
// and CC-CEDICT ("traditional simplified [pin1 yin1] /sense/sense/").
#include "uDataType.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace vorndict {

// Numbered pinyin to pinyin with tone marks: "ping2 guo3" -> "píng guǒ";
// "u:" (and "v" in a numbered syllable) is ü; tone 5 and other tokens carry no mark.
QString PinyinWithToneMarks(const QString &numbered);

// Decodes UTF-8 file bytes (a byte-order mark is dropped). ok=false when not valid UTF-8.
QString DecodeUtf8(const QByteArray &bytes, bool *ok);

// CSV lines word1,word2[,nature[,trade]]; a field may be quoted with "..." and "" inside.
// Empty lines are skipped. On a bad line: false, error says which line and why.
bool ParseWordCsv(const QString &text, TWordList &words, QString *error);

// One entry per English sense of every CC-CEDICT line: Source the simplified
// headword, Target the sense, Nature the pinyin with tone marks. Senses that are
// only classifier notes ("CL:...") are left out, as are repeats of an entry.
// Comment lines (#) and empty lines are skipped. On a malformed line: false.
bool ParseCedict(const QString &text, TWordList &words, QString *error);

// Where a parsed sense stood in the source, for ordering, and the traditional
// spelling of its headword.
struct TCedictSense
{
    QString Traditional;
    int Line = 0;  // 0-based line of the source
    int Sense = 0; // 0-based place of the sense in its line
};
// As ParseCedict, with one TCedictSense per entry.
bool ParseCedict(const QString &text, TWordList &words, QList<TCedictSense> &senses,
                 QString *error);

// Word frequencies of a jieba dictionary ("word count [tag]" lines).
// On a malformed line: false, error says which.
bool ParseWordFrequencies(const QString &text, QHash<QString, double> &freq, QString *error);

// Orders the entries best first: common headwords and early senses first (an
// entry's first sense is its main meaning). Stable for equal scores.
void OrderBySenseRank(TWordList &words, QList<TCedictSense> &senses,
                      const QHash<QString, double> &freq);

} // namespace vorndict
