#pragma once
// What the word editor decides without a window: which column each text
// goes to, whether the save may run at all, and the message it ends with.
#include "uDataType.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class TSysDict;

// The editor's fields as typed, with the two selected languages.
struct TAddWordFields
{
    QString Source;
    QString Target;
    QString Nature;
    QString Trade;
    std::int32_t Language1 = 0; // of Source
    std::int32_t Language2 = 0; // of Target
};

enum class TAddWordResult
{
    Saved,
    Failed,           // the dictionary refused it (a duplicate, a write error)
    NoDictionary,     // nothing selected
    LanguageMismatch, // the languages fit the dictionary in neither order
    ReadOnly,         // the file cannot be written
};

// The entry as the dictionary stores it: Source always in the language-1
// column. Trimmed fields. False when the languages fit in neither order.
bool BuildDictWord(const TSysDict &dict, const TAddWordFields &fields, TWordInfo &word);

// Appends (append) or changes the entry wordId in dict.
TAddWordResult SaveDictWord(TSysDict *dict, bool append, std::int32_t wordId,
                            const TAddWordFields &fields);

// The message box text for a result.
QString AddWordMessage(TAddWordResult result);

// The trade names of a dictionary, upper-cased and sorted; empty for none.
QStringList DictTradeNames(const TSysDict *dict);
