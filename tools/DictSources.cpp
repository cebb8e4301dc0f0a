/*
 * Turns dictionary source texts into word lists: numbered pinyin becomes tone-marked pinyin, UTF-8
 * is decoded with any BOM removed, and CSV word lists, CEDICT-style lines and "word count"
 * frequency lists are parsed. ParseCedict appends to the words list and to a parallel sense list,
 * index for index. OrderBySenseRank then reorders both lists together, using scores built from the
 * map that ParseWordFrequencies fills. Each parser appends to the caller's containers and stops at
 * the first bad line, reporting it by 1-based line number. Entries taken from lines before the bad
 * one stay appended.
 */
#include "DictSources.h"

#include "TextRules.h"

#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace vorndict {

namespace {

QString WithUmlaut(QString s)
{
    // CEDICT spells ü as "u:".
    s.replace(u"u:"_s, u"ü"_s);
    s.replace(u"U:"_s, u"Ü"_s);
    return s;
}

bool IsSyllableLetter(QChar c)
{
    // The colon counts as a letter, so a token such as "lu:4" is still treated as numbered.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u':' || c == u'ü' ||
           c == u'Ü';
}

// Where the tone mark goes: on a or e; on the o of "ou"; else on the last vowel.
// Syllables without a vowel (m, n, ng, hm) carry it on their m or n.
qsizetype ToneMarkPlace(const QString &syllable)
{
    // Examples: "hao" puts the mark on a at 1, "liu" on u at 2, "xiong" on o at 2 (the last
    // vowel), and "ng" on n at 0. A syllable with none of these letters gives -1 and gets no mark.
    const QString lower = syllable.toLower();
    qsizetype at = lower.indexOf(u'a');
    if (at < 0)
        at = lower.indexOf(u'e');
    if (at < 0)
        at = lower.indexOf(u"ou"_s);
    if (at < 0) {
        for (qsizetype i = lower.size() - 1; i >= 0; --i) {
            if (u"iouü"_s.contains(lower[i])) {
                at = i;
                break;
            }
        }
    }
    if (at < 0) {
        for (qsizetype i = 0; i < lower.size(); ++i) {
            if (lower[i] == u'm' || lower[i] == u'n') {
                at = i;
                break;
            }
        }
    }
    return at;
}

QString MarkSyllable(const QString &token)
{
    const QChar last = token.back();
    // A token counts as numbered only when it has at least two characters, ends in a digit from 1
    // to 5, and has only syllable letters before the digit. Any other token, such as "A" or "3D",
    // only has u: turned into ü. Tokens are never empty, because the caller drops empty parts.
    bool numbered = token.size() >= 2 && last >= u'1' && last <= u'5';
    for (qsizetype i = 0; numbered && i + 1 < token.size(); ++i)
        numbered = IsSyllableLetter(token[i]);
    if (!numbered)
        return WithUmlaut(token);

    QString syllable = WithUmlaut(token.left(token.size() - 1));
    syllable.replace(u'v', u'ü');
    syllable.replace(u'V', u'Ü');
    // Combining macron, acute, caron and grave for tones 1 to 4. Tone 5, the neutral tone, loses
    // its digit and gets no mark.
    static const char16_t marks[] = {0x0304, 0x0301, 0x030C, 0x0300};
    const int tone = last.unicode() - u'0';
    if (tone <= 4) {
        const qsizetype at = ToneMarkPlace(syllable);
        // The combining mark goes right after its base letter, and NFC then composes the pair. For
        // example, "hao3" becomes h, a, U+030C, o, which composes to "hǎo"; "lu:4" gives "lǜ".
        if (at >= 0)
            syllable.insert(at + 1, QChar(marks[tone - 1]));
    }
    return syllable.normalized(QString::NormalizationForm_C);
}

} // namespace

QString PinyinWithToneMarks(const QString &numbered)
{
    // Runs of spaces collapse, so the output has single spaces between syllables.
    const QStringList tokens = numbered.split(u' ', Qt::SkipEmptyParts);
    QStringList out;
    out.reserve(tokens.size());
    for (const QString &token : tokens)
        out.append(MarkSyllable(token));
    return out.join(u' ');
}

QString DecodeUtf8(const QByteArray &bytes, bool *ok)
{
    QByteArrayView view(bytes);
    // A UTF-8 BOM is removed first. The decoded text is returned whether or not the bytes were
    // valid; ok reports whether decoding hit an error.
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(view);
    if (ok)
        *ok = !decoder.hasError();
    return text;
}

namespace {

// Quoted fields may contain commas, and a doubled quote inside them stands for one quote. Unquoted
// fields are taken as written, spaces included. For example, "a,b",c gives [a,b] and [c]; a
// trailing comma adds an empty last field; and an empty line gives one empty field.
bool SplitCsvLine(const QString &line, QStringList &fields, QString &why)
{
    fields.clear();
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (true) {
        QString field;
        if (i < n && line[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == u'"') {
                    if (i + 1 < n && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                field += line[i++];
            }
            if (!closed) {
                why = u"a quoted field is not closed"_s;
                return false;
            }
            // After a closing quote, only a comma or the end of the line may follow.
            if (i < n && line[i] != u',') {
                why = u"text after a closing quote"_s;
                return false;
            }
        } else {
            while (i < n && line[i] != u',')
                field += line[i++];
        }
        fields.append(field);
        if (i >= n)
            return true;
        ++i; // the comma
    }
}

} // namespace

bool ParseWordCsv(const QString &text, TWordList &words, QString *error)
{
    // Blank lines are skipped. Fields are stored untrimmed, and trimming is used only for the
    // emptiness checks.
    const QStringList lines = vx::SplitLines(text);
    QStringList fields;
    QString why;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString &line = lines[n];
        if (vx::Trim(line).isEmpty())
            continue;
        // SplitCsvLine has already set the reason, so this branch only falls through to the error
        // report below.
        if (!SplitCsvLine(line, fields, why)) {
        } else if (fields.size() < 2) {
            why = u"expected word1,word2[,nature[,trade]]"_s;
        } else if (fields.size() > 4) {
            why = QString::number(fields.size()) +
                  u" fields, at most 4 (quote a field that holds a comma)"_s;
        } else if (vx::Trim(fields[0]).isEmpty()) {
            why = u"word1 is empty"_s;
        } else if (vx::Trim(fields[1]).isEmpty()) {
            // An entry without its other side finds nothing and says nothing.
            why = u"word2 is empty"_s;
        } else {
            TWordInfo w;
            w.Source = fields[0];
            w.Target = fields[1];
            w.Nature = fields.value(2);
            w.Trade = fields.value(3);
            words.append(std::move(w));
            // Only a valid line skips the error report; each other branch has set why and reaches
            // the return false.
            continue;
        }
        if (error)
            *error = u"line "_s + QString::number(n + 1) + u": "_s + why;
        return false;
    }
    return true;
}

bool ParseCedict(const QString &text, TWordList &words, QString *error)
{
    // The sense information is built and then discarded.
    QList<TCedictSense> senses;
    return ParseCedict(text, words, senses, error);
}

bool ParseCedict(const QString &text, TWordList &words, QList<TCedictSense> &senseInfo,
                 QString *error)
{
    const QStringList lines = vx::SplitLines(text);
    QSet<QString> seen;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = vx::Trim(lines[n]);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // traditional simplified [pinyin] /sense/sense/
        const qsizetype sp1 = line.indexOf(u' ');
        // Each search starts from the previous result, and a missing piece carries -1 through all
        // the later ones.
        const qsizetype sp2 = sp1 < 0 ? -1 : line.indexOf(u' ', sp1 + 1);
        const qsizetype open = sp2 < 0 ? -1 : line.indexOf(u'[', sp2);
        const qsizetype close = open < 0 ? -1 : line.indexOf(u']', open);
        const qsizetype slash = close < 0 ? -1 : line.indexOf(u'/', close);
        // The line is rejected unless the simplified form is non-empty, "[" comes right after the
        // second space, a slash follows "]", and the line ends in "/" with at least one character
        // between the first slash and the last.
        if (sp2 <= sp1 + 1 || open != sp2 + 1 || slash < 0 || !line.endsWith(u'/') ||
            slash == line.size() - 1) {
            if (error)
                *error = u"line "_s + QString::number(n + 1) +
                         u": not \"traditional simplified [pinyin] /sense/\""_s;
            return false;
        }
        const QString traditional = line.left(sp1);
        const QString simplified = line.mid(sp1 + 1, sp2 - sp1 - 1);
        int place = 0;
        const QString pinyin = PinyinWithToneMarks(line.mid(open + 1, close - open - 1));
        // This is the text between the first slash after "]" and the final slash, split on "/"
        // with empty parts dropped.
        const QStringList senses =
            line.mid(slash + 1, line.size() - slash - 2).split(u'/', Qt::SkipEmptyParts);
        for (const QString &raw : senses) {
            const QString sense = vx::Trim(raw);
            // Classifier entries ("CL:") and blank senses are skipped and use up no sense number.
            if (sense.isEmpty() || sense.startsWith(u"CL:"_s))
                continue;
            // The number advances before the duplicate check, so a repeated sense still occupies
            // its place in the ranking.
            const int senseNo = place++;
            // NUL separates the parts of the key, so no pair of different fields can run together
            // into the same key. When simplified form, sense and pinyin repeat, for example under
            // two traditional forms, only the first occurrence is kept.
            QString key = simplified + QChar(0) + sense + QChar(0) + pinyin;
            if (seen.contains(key))
                continue;
            seen.insert(std::move(key));
            TWordInfo w;
            w.Source = simplified;
            w.Target = sense;
            w.Nature = pinyin;
            words.append(std::move(w));
            // This is parallel to words: the traditional form, the 0-based line index and the
            // 0-based sense number.
            senseInfo.append(TCedictSense{traditional, int(n), senseNo});
        }
    }
    return true;
}

bool ParseWordFrequencies(const QString &text, QHash<QString, double> &freq, QString *error)
{
    const QStringList lines = vx::SplitLines(text);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        // The fields are word, count and optional tag; any fields after the count are ignored.
        const QStringList parts = lines[n].split(u' ', Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        bool ok = false;
        // A line with only a word leaves ok false and is reported as an error, as are negative
        // counts.
        const double count = parts.size() >= 2 ? parts[1].toDouble(&ok) : 0;
        if (!ok || count < 0) {
            if (error)
                *error = u"line "_s + QString::number(n + 1) + u": not \"word count [tag]\""_s;
            return false;
        }
        // operator[] inserts 0 for a new word, so a word listed twice keeps its larger count.
        double &f = freq[parts[0]];
        f = std::max(f, count);
    }
    return true;
}

void OrderBySenseRank(TWordList &words, QList<TCedictSense> &senses,
                      const QHash<QString, double> &freq)
{
    // Each later sense weighs as much as a word about e times rarer: "run"
    // finds 跑 (first sense) before 开 (commoner, but "to run" comes late).
    constexpr double kSenseWeight = 1.0;
    // If the two lists differ in length, only the first n entries of each survive the rebuild.
    const qsizetype n = std::min(words.size(), senses.size());
    std::vector<qsizetype> order(size_t(n), 0);
    std::vector<double> score(size_t(n), 0);
    for (qsizetype i = 0; i < n; ++i) {
        order[size_t(i)] = i;
        // Score = ln(count + 1) minus the sense number. For example, a word with count 1000 at
        // sense 0 scores about 6.91, while one with count 5000 at sense 3 scores about 8.52 - 3 =
        // 5.52, so the first one sorts ahead.
        score[size_t(i)] =
            std::log(freq.value(words[i].Source, 0) + 1) - kSenseWeight * senses[i].Sense;
    }
    // This is a descending sort. Being stable, it keeps file order for equal scores, such as
    // unlisted words at the same sense number.
    std::stable_sort(order.begin(), order.end(),
                     [&score](qsizetype a, qsizetype b) { return score[a] > score[b]; });
    TWordList sortedWords;
    QList<TCedictSense> sortedSenses;
    sortedWords.reserve(n);
    sortedSenses.reserve(n);
    // Words and senses move through the same index order, which keeps the two lists aligned after
    // sorting.
    for (const qsizetype i : order) {
        sortedWords.append(std::move(words[i]));
        sortedSenses.append(std::move(senses[i]));
    }
    words = std::move(sortedWords);
    senses = std::move(sortedSenses);
}

} // namespace vorndict
