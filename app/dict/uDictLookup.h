#pragma once
// The lookup layer in front of the dictionaries' exact lookup: it finds what
// people type. English text ignores letter case and surrounding punctuation,
// falls back to base forms ("went" -> go) and finds bare senses ("run" in
// "to run"); Latin text that finds nothing is read as pinyin; Chinese text
// also finds traditional spellings and, with no entry of its own, is cut into
// words. Headless: the dictionary tab and `vorndict lookup` share it.
#include "uDataType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "uSysDict.h"

class TSysDictList;
class TWordForms;

// One word of a cut sentence with its first senses (empty when no dictionary has it).
struct TCutWord
{
    QString Word;
    TWordList Entries;
};

struct TLookupAnswer
{
    enum class TKind
    {
        None,        // nothing found: see Suggestions
        Exact,       // the query as typed (letter case and punctuation aside)
        BaseForm,    // an English base form answered (Form)
        Pinyin,      // Latin text read as pinyin; Form is the first headword
        Traditional, // Form is the simplified headword
        Cut          // a Chinese sentence cut into words (Words)
    };
    TKind Kind = TKind::None;
    QString Query;
    QString Form;
    // In display order. Source: the entry's side in the query's language (the
    // Chinese headword for pinyin), Target the other side, EngineCode the dictionary.
    TWordList Entries;
    QList<TCutWord> Words;
    QStringList Suggestions;
};

// Cuts Chinese text into words (the reading aid); empty when it cannot.
using TWordCutter = std::function<QStringList(const QString &text)>;

class TDictLookup
{
public:
    // Neither is owned; forms may be null (no base forms).
    TDictLookup(const TSysDictList &Dicts, const TWordForms *Forms);

    void SetWordCutter(TWordCutter cutter) { FCutter = std::move(cutter); }

    TLookupAnswer Lookup(const QString &Query, int SourceLanguage, int TargetLanguage) const;

    // Up to Limit headwords starting with what is typed, in the query's language,
    // the commonest first (each file's own order), dictionary after dictionary.
    QStringList Suggest(const QString &Typed, int SourceLanguage, int TargetLanguage,
                        int Limit = 10) const;

    // Up to Limit headwords close to a query that found nothing.
    QStringList Closest(const QString &Query, int SourceLanguage, int TargetLanguage,
                        int Limit = 5) const;

    // Entries kept per dictionary for one query (a bare word can match hundreds).
    static constexpr int MaxEntries = 40;

private:
    // Field of a dictionary for a language pair: 1, 2 or 0 when it fits neither way.
    static int FieldFor(const TSysDict &dict, int source, int target);
    TWordList FindText(const QString &text, int source, int target, bool folded) const;
    TWordList FindHeadwords(const QStringList &words, TSysDict &dict, int field) const;
    // Headwords of the Chinese column found under a pinyin or traditional key,
    // in dictionaries between Chinese and the other language; first gets the first.
    TWordList FindByKey(TSysDict::TKeyKind kind, const QString &key, int other,
                        QString *first) const;

    const TSysDictList &FDicts;
    const TWordForms *FForms;
    TWordCutter FCutter;
};
