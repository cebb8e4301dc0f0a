/*
 * Answers a typed query by trying lookups in a fixed order and stopping at the first that finds
 * entries. The order is: the text as typed (folded for non-Chinese), English base forms, a pinyin
 * reading, a traditional spelling, then cutting a Chinese sentence into words; when all of these
 * fail, Closest offers near headwords. FindText runs the per-dictionary search: it widens the
 * exact match with variant and folded keys, removes duplicates by entry ID, and orders and caps
 * each dictionary's entries. FindByKey and FindHeadwords do the same for pinyin and traditional
 * keys in the Chinese column. FieldFor picks the column that holds the query's language, and
 * Suggest and Closest serve typing and misspellings from the dictionaries' prefix lists.
 */
#include "uDictLookup.h"

#include "TextRules.h"
#include "uLookupKeys.h"
#include "uSysDict.h"
#include "uSysDictList.h"
#include "uWordForms.h"

#include <QHash>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Language codes compared with the source and target arguments; a source equal to kChinese
// switches each public method to its Chinese branch.
constexpr int kChinese = 2052;
constexpr int kEnglish = 1033;
// Texts taken per key: "run" is the bare word of many senses.
constexpr int kTextsPerKey = 30;
// Headwords taken for one pinyin reading or traditional spelling.
constexpr int kHeadwords = 5;
// Senses shown per word of a cut sentence.
constexpr int kCutSenses = 3;

// Builds a fresh entry with only these seven fields set, and every result entry passes through it.
TWordInfo Copy(const TWordInfo &w)
{
    TWordInfo item;
    item.ID = w.ID;
    item.Source = w.Source;
    item.Target = w.Target;
    item.Nature = w.Nature;
    item.Trade = w.Trade;
    item.EngineCode = w.EngineCode;
    item.Html = w.Html;
    return item;
}

// Entries of one headword come grouped by reading, the readings in the order
// of their first entry (the file's order puts the main reading first).
void GroupByReading(TWordList &entries)
{
    // Keys join Source and Nature with a NUL character so the two texts stay apart. Example:
    // entries (A,x), (A,y), (A,x) give the order [A x, A y] and sort to (A,x), (A,x), (A,y);
    // stable_sort keeps the file's order within a reading.
    QStringList order;
    for (const TWordInfo &w : std::as_const(entries)) {
        const QString key = w.Source + QChar(0) + w.Nature;
        if (!order.contains(key))
            order.append(key);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [&order](const TWordInfo &a, const TWordInfo &b) {
                         return order.indexOf(a.Source + QChar(0) + a.Nature) <
                                order.indexOf(b.Source + QChar(0) + b.Nature);
                     });
}

// Optimal string alignment distance (an adjacent swap counts once), stopping
// early past limit. The rows are kept from call to call: a lookup that finds
// nothing measures thousands of candidates.
class TDistance
{
public:
    // The rows cycle through the three members: FPrev2 is two rows back for the transposition
    // step, FPrev is the last row and FCur is the one being filled. Example: 'recieve' against
    // 'receive' costs 1, the swapped 'ie' being one transposition.
    int operator()(const QString &a, const QString &b, int limit)
    {
        const qsizetype n = a.size(), m = b.size();
        // The distance is at least the difference in lengths, so such a pair is rejected without
        // building any rows.
        if (std::abs(int(n - m)) > limit)
            return limit + 1;
        FPrev2.assign(size_t(m + 1), 0);
        FPrev.assign(size_t(m + 1), 0);
        FCur.assign(size_t(m + 1), 0);
        for (qsizetype j = 0; j <= m; ++j)
            FPrev[j] = int(j);
        for (qsizetype i = 1; i <= n; ++i) {
            FCur[0] = int(i);
            int best = FCur[0];
            for (qsizetype j = 1; j <= m; ++j) {
                const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
                FCur[j] = std::min({FPrev[j] + 1, FCur[j - 1] + 1, FPrev[j - 1] + cost});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    FCur[j] = std::min(FCur[j], FPrev2[j - 2] + 1);
                best = std::min(best, FCur[j]);
            }
            // Once every cell of a row exceeds limit, no later row can come back under it, so the
            // rest of the work is skipped.
            if (best > limit)
                return limit + 1;
            std::swap(FPrev2, FPrev);
            std::swap(FPrev, FCur);
        }
        // After the last swap FPrev holds the final row; with an empty a the loop never runs and
        // the answer is m.
        return FPrev[m];
    }

private:
    // Kept as members so that assign reuses their storage across the many candidates of one
    // Closest call.
    std::vector<int> FPrev2, FPrev, FCur;
};

} // namespace

TDictLookup::TDictLookup(const TSysDictList &Dicts, const TWordForms *Forms)
    : FDicts(Dicts), FForms(Forms)
{
}

int TDictLookup::FieldFor(const TSysDict &dict, int source, int target)
{
    int field = 0;
    if (dict.Word1Language() == source && dict.Word2Language() == target)
        field = 1;
    // As the exact search: with both languages the same, the second way holds.
    if (dict.Word1Language() == target && dict.Word2Language() == source)
        field = 2;
    return field;
}

TWordList TDictLookup::FindText(const QString &text, int source, int target, bool folded) const
{
    TWordList result;
    // For Chinese (folded false) the key stays empty, which turns off both the variant lookup
    // under the key and the folded branch below.
    const QString key = folded ? vl::FoldText(text) : QString();
    for (int d = 0; d < FDicts.Count(); ++d) {
        TSysDict *dict = FDicts.Items(d);
        if (!dict->Active())
            continue;
        const int field = FieldFor(*dict, source, target);
        if (field == 0)
            continue;
        // Exact matches come first, and seen holds their IDs so that later keys add only entries
        // not yet present.
        TWordList found = dict->FindWord(text, QString(), field);
        QSet<std::int32_t> seen;
        for (const TWordInfo &w : std::as_const(found))
            seen.insert(w.ID);
        // The entries of other texts the query leads to, each entry once.
        const auto addEntriesOf = [&](const QStringList &texts) {
            for (const QString &t : texts) {
                // The query's own text was searched above, so it is skipped here.
                if (t == text)
                    continue;
                for (const TWordInfo &w : dict->FindWord(t, QString(), field)) {
                    if (!seen.contains(w.ID)) {
                        seen.insert(w.ID);
                        found.append(w);
                    }
                }
            }
        };
        if (dict->Imported()) {
            // Synonyms and variants of imported dictionaries name their headword.
            QStringList heads =
                dict->LookupTexts(field, TSysDict::TKeyKind::Variant, text, kTextsPerKey);
            // The folded key is searched as well only when it differs from the text: 'Run' also
            // asks for 'run'.
            if (folded && !key.isEmpty() && key != text)
                heads += dict->LookupTexts(field, TSysDict::TKeyKind::Variant, key, kTextsPerKey);
            addEntriesOf(heads);
        }
        if (folded && !key.isEmpty()) {
            QStringList texts =
                dict->LookupTexts(field, TSysDict::TKeyKind::Folded, key, kTextsPerKey);
            // A file without keys (read-only) still finds the folded text itself.
            if (!dict->HasLookupTable())
                texts = {key};
            addEntriesOf(texts);
            // The file's order is its ranking: the bundled dictionary is built
            // with the commonest words and first senses first.
            std::stable_sort(found.begin(), found.end(),
                             [](const TWordInfo &a, const TWordInfo &b) { return a.ID < b.ID; });
        } else {
            // Without folding, the entries keep FindWord's order, grouped by reading rather than
            // sorted by ID.
            GroupByReading(found);
        }
        // The cap applies per dictionary, so the result can hold up to MaxEntries times the number
        // of matching dictionaries.
        if (found.size() > MaxEntries)
            found.resize(MaxEntries);
        for (const TWordInfo &w : std::as_const(found))
            result.append(Copy(w));
    }
    return result;
}

TWordList TDictLookup::FindHeadwords(const QStringList &words, TSysDict &dict, int field) const
{
    TWordList found;
    for (const QString &word : words) {
        TWordList entries = dict.FindWord(word, QString(), field);
        GroupByReading(entries);
        for (const TWordInfo &w : std::as_const(entries)) {
            // The cap counts all words together: once MaxEntries entries are in, each later word
            // adds nothing.
            if (found.size() >= MaxEntries)
                break;
            found.append(Copy(w));
        }
    }
    return found;
}

TWordList TDictLookup::FindByKey(TSysDict::TKeyKind kind, const QString &key, int other,
                                 QString *first) const
{
    TWordList result;
    for (int d = 0; d < FDicts.Count(); ++d) {
        TSysDict *dict = FDicts.Items(d);
        if (!dict->Active())
            continue;
        // The Chinese column of a dictionary between Chinese and the other language.
        const int field = FieldFor(*dict, kChinese, other);
        // field is the column of the Chinese side, so the key is looked up among Chinese headwords
        // whatever the other language is.
        if (field == 0)
            continue;
        const QStringList words = dict->LookupTexts(field, kind, key, kHeadwords);
        if (words.isEmpty())
            continue;
        // first takes the first headword of the first dictionary that yields any, and is left as
        // it is when the caller passed a non-empty string.
        if (first && first->isEmpty())
            *first = words.first();
        result += FindHeadwords(words, *dict, field);
    }
    return result;
}

TLookupAnswer TDictLookup::Lookup(const QString &Query, int SourceLanguage,
                                  int TargetLanguage) const
{
    using TKind = TLookupAnswer::TKind;
    TLookupAnswer a;
    // Every later step and the answer's Query use the trimmed text; an empty one returns Kind None
    // with no suggestions.
    const QString q = vx::Trim(Query);
    a.Query = q;
    if (q.isEmpty())
        return a;
    const bool chinese = SourceLanguage == kChinese;

    // Only non-Chinese sources are folded, so Chinese must match as typed.
    a.Entries = FindText(q, SourceLanguage, TargetLanguage, !chinese);
    if (!a.Entries.isEmpty()) {
        a.Kind = TKind::Exact;
        const bool asTyped = std::any_of(a.Entries.cbegin(), a.Entries.cend(),
                                         [&q](const TWordInfo &w) { return w.Source == q; });
        // Form is the typed text when an entry's Source equals it exactly or the source is
        // Chinese; otherwise it is the folded text that matched, so 'Hello!' finding 'hello'
        // reports 'hello'.
        a.Form = asTyped || chinese ? q : vl::FoldText(q);
        return a;
    }

    if (!chinese) {
        const QString folded = vl::FoldText(q);
        // Base forms are tried only for English with a forms table. The first base form that finds
        // entries answers, and the rest are not tried.
        if (SourceLanguage == kEnglish && FForms && !folded.isEmpty()) {
            for (const QString &base : FForms->BaseForms(folded)) {
                a.Entries = FindText(base, SourceLanguage, TargetLanguage, true);
                if (!a.Entries.isEmpty()) {
                    a.Kind = TKind::BaseForm;
                    a.Form = base;
                    return a;
                }
            }
        }
        // An empty pinyin key means the text holds characters that pinyin cannot contain, so the
        // pinyin step is skipped.
        const QString key = vl::PinyinKey(q);
        if (!key.isEmpty()) {
            a.Entries = FindByKey(TSysDict::TKeyKind::Pinyin, key, SourceLanguage, &a.Form);
            // Tones typed choose among the readings; none fitting keeps them all.
            const QString tones = vl::TypedTones(q);
            // Example: 'hao3' gives the tones '3', keeping the entries whose Nature reads as tone
            // 3. If none does, all the readings found stay, and Form keeps the first headword
            // FindByKey gave.
            if (!tones.isEmpty()) {
                TWordList fitting;
                for (const TWordInfo &w : std::as_const(a.Entries)) {
                    if (vl::ReadingTones(w.Nature) == tones)
                        fitting.append(w);
                }
                if (!fitting.isEmpty()) {
                    a.Entries = fitting;
                    a.Form = fitting.first().Source;
                }
            }
            if (!a.Entries.isEmpty()) {
                a.Kind = TKind::Pinyin;
                return a;
            }
        }
    } else {
        // For Chinese the query itself is the traditional key, and the other language is the
        // target.
        a.Entries = FindByKey(TSysDict::TKeyKind::Traditional, q, TargetLanguage, &a.Form);
        if (!a.Entries.isEmpty()) {
            a.Kind = TKind::Traditional;
            return a;
        }
        a.Form.clear();
        // Cutting is tried only when a cutter is set and the query has at least two code points.
        if (FCutter && q.toUcs4().size() > 1) {
            const QStringList words = FCutter(q);
            bool any = false;
            for (const QString &word : words) {
                TCutWord cut;
                cut.Word = word;
                // Only words containing a Han character are looked up; other pieces stay in Words
                // with no entries.
                if (vl::HasHan(word)) {
                    cut.Entries = FindText(word, SourceLanguage, TargetLanguage, false);
                    if (cut.Entries.isEmpty())
                        cut.Entries = FindByKey(TSysDict::TKeyKind::Traditional, word,
                                                TargetLanguage, nullptr);
                }
                // The first senses of the first dictionary that has the word.
                TWordList first;
                // Example: entries from dictionaries 1, 1, 1, 1, 2 keep the first three of
                // dictionary 1; an entry of another dictionary stops the copy even before three.
                for (const TWordInfo &w : std::as_const(cut.Entries)) {
                    if (w.EngineCode != cut.Entries.first().EngineCode ||
                        first.size() >= kCutSenses)
                        break;
                    first.append(w);
                }
                cut.Entries = first;
                any = any || !first.isEmpty();
                a.Words.append(cut);
            }
            // A cut that found nothing, or produced a single word, is dropped, and the query falls
            // through to the suggestions.
            if (any && words.size() > 1) {
                a.Kind = TKind::Cut;
                return a;
            }
            a.Words.clear();
        }
    }
    a.Entries.clear();
    a.Kind = TKind::None;
    // Closest runs with its default limit of five.
    a.Suggestions = Closest(q, SourceLanguage, TargetLanguage);
    return a;
}

QStringList TDictLookup::Suggest(const QString &Typed, int SourceLanguage, int TargetLanguage,
                                 int Limit) const
{
    QStringList out;
    const QString t = vx::Trim(Typed);
    // A Limit of zero or less returns nothing.
    if (t.isEmpty() || Limit <= 0)
        return out;
    const bool chinese = SourceLanguage == kChinese;
    // Chinese keeps the trimmed text and other languages fold it; folding can leave nothing, for
    // example for text made only of punctuation.
    QString key = chinese ? t : vl::FoldText(t);
    if (key.isEmpty())
        return out;
    // A space typed after a word asks for phrases that go on from it.
    if (!chinese && Typed.back().isSpace())
        key += u' ';
    for (int d = 0; d < FDicts.Count(); ++d) {
        TSysDict *dict = FDicts.Items(d);
        if (!dict->Active())
            continue;
        const int field = FieldFor(*dict, SourceLanguage, TargetLanguage);
        if (field == 0)
            continue;
        // Chinese, and dictionaries without a lookup table, are given the trimmed text instead of
        // the folded key.
        const QStringList words =
            dict->SuggestWords(field, chinese || !dict->HasLookupTable() ? t : key, Limit);
        // A word offered by an earlier dictionary is not repeated, so the earlier dictionary's
        // order wins.
        for (const QString &w : words) {
            if (!out.contains(w))
                out.append(w);
        }
    }
    if (out.size() > Limit)
        out.resize(Limit);
    return out;
}

QStringList TDictLookup::Closest(const QString &Query, int SourceLanguage, int TargetLanguage,
                                 int Limit) const
{
    QStringList out;
    const QString q = vx::Trim(Query);
    if (q.isEmpty())
        return out;
    // For Chinese no distance is measured. Prefixes are tried from one code point short of the
    // query down to a single one, so a three-character query asks for its first two characters,
    // then its first one, until Limit words are found.
    if (SourceLanguage == kChinese) {
        // Headwords sharing the longest beginning with the query.
        const QList<uint> chars = q.toUcs4();
        for (qsizetype k = chars.size() - 1; k >= 1 && out.size() < Limit; --k) {
            // The prefix is built from code points, so a character outside the BMP is not cut in
            // half.
            const QString prefix =
                QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), k);
            for (int d = 0; d < FDicts.Count() && out.size() < Limit; ++d) {
                TSysDict *dict = FDicts.Items(d);
                const int field = FieldFor(*dict, SourceLanguage, TargetLanguage);
                if (!dict->Active() || field == 0)
                    continue;
                for (const QString &w : dict->WordsWithPrefix(field, prefix, Limit)) {
                    if (out.size() < Limit && !out.contains(w))
                        out.append(w);
                }
            }
        }
        return out;
    }
    const QString key = vl::FoldText(q);
    if (key.isEmpty())
        return out;
    // The allowed edits grow with the key's length: one edit up to 5 characters, two for 6 to 8,
    // and three from 9 on.
    const int limit = std::clamp(int(key.size()) / 3, 1, 3);
    struct TNear
    {
        int distance;
        QString word;
    };
    QList<TNear> near;
    TDistance distance;
    for (int d = 0; d < FDicts.Count(); ++d) {
        TSysDict *dict = FDicts.Items(d);
        const int field = FieldFor(*dict, SourceLanguage, TargetLanguage);
        // Without a lookup table there are no folded keys to list.
        if (!dict->Active() || field == 0 || !dict->HasLookupTable())
            continue;
        // Candidates share a beginning with the query: most slips come later in a word.
        // A candidate met twice is measured twice and kept once below: cheaper
        // than remembering every candidate.
        for (const qsizetype n : {qsizetype(3), qsizetype(2), qsizetype(1)}) {
            if (key.size() < n)
                continue;
            for (const QString &cand :
                 dict->KeysWithPrefix(field, TSysDict::TKeyKind::Folded, key.left(n), 3000)) {
                // A phrase is compared only with phrases, and a single word only with single
                // words.
                if (cand.contains(u' ') != key.contains(u' '))
                    continue;
                // distance returns limit + 1 for anything past limit, so only near candidates are
                // kept.
                const int dist = distance(key, cand, limit);
                if (dist <= limit)
                    near.append({dist, cand});
            }
        }
    }
    // Ties in distance go to the word whose length is nearer the key's, and then to the word that
    // comes first alphabetically.
    std::stable_sort(near.begin(), near.end(), [&key](const TNear &a, const TNear &b) {
        if (a.distance != b.distance)
            return a.distance < b.distance;
        const auto da = std::abs(a.word.size() - key.size());
        const auto db = std::abs(b.word.size() - key.size());
        if (da != db)
            return da < db;
        return a.word < b.word;
    });
    // The order is total over the words: the copies of a word lie together.
    for (const TNear &n : std::as_const(near)) {
        if (out.size() >= Limit)
            break;
        if (out.isEmpty() || out.constLast() != n.word)
            out.append(n.word);
    }
    return out;
}
