/*
 * Prepares and saves one dictionary entry from the word editor's fields. BuildDictWord places the
 * trimmed texts into the dictionary's columns by matching the two chosen languages in either
 * order. SaveDictWord runs its checks in a fixed order before appending or updating, and
 * AddWordMessage turns the result into the text shown. DictTradeNames lists a dictionary's trade
 * names for the editor.
 */
#include "uAddWord.h"

#include "TextRules.h"
#include "uSysDict.h"

using namespace Qt::StringLiterals;

bool BuildDictWord(const TSysDict &dict, const TAddWordFields &fields, TWordInfo &word)
{
    // The word is reset first, so nothing from the caller's earlier word survives, its ID
    // included.
    word = TWordInfo();
    word.Nature = vx::Trim(fields.Nature);
    word.Trade = vx::Trim(fields.Trade);
    // The same order first, so a dictionary of one language keeps the query
    // in its first column.
    if (fields.Language1 == dict.Word1Language() && fields.Language2 == dict.Word2Language()) {
        word.Source = vx::Trim(fields.Source);
        word.Target = vx::Trim(fields.Target);
        return true;
    }
    // Reversed order: if column 1 is language A and column 2 is B, fields typed as B then A are
    // swapped so that Source still lands in the A column.
    if (fields.Language1 == dict.Word2Language() && fields.Language2 == dict.Word1Language()) {
        word.Source = vx::Trim(fields.Target);
        word.Target = vx::Trim(fields.Source);
        return true;
    }
    return false;
}

TAddWordResult SaveDictWord(TSysDict *dict, bool append, std::int32_t wordId,
                            const TAddWordFields &fields)
{
    // The checks run null, then languages, then read-only, so a read-only dictionary of the wrong
    // languages reports LanguageMismatch.
    if (!dict)
        return TAddWordResult::NoDictionary;
    TWordInfo word;
    if (!BuildDictWord(*dict, fields, word))
        return TAddWordResult::LanguageMismatch;
    if (dict->ReadOnly())
        return TAddWordResult::ReadOnly;
    // Any positive result of AppendWord counts as saved; wordId is used only when updating.
    if (append)
        return dict->AppendWord(word) > 0 ? TAddWordResult::Saved : TAddWordResult::Failed;
    word.ID = wordId;
    return dict->UpdateWord(word) ? TAddWordResult::Saved : TAddWordResult::Failed;
}

QString AddWordMessage(TAddWordResult result)
{
    switch (result) {
    case TAddWordResult::Saved:
        return u"保存词条成功!"_s;
    case TAddWordResult::Failed:
        return u"保存词条失败!"_s;
    case TAddWordResult::NoDictionary:
        return u"请先创建一个用于存放新词的词典，然后再才能添加新词!"_s;
    case TAddWordResult::LanguageMismatch:
        return u"原文和解释的语种与所选词库的语种不符，请重新选择语种或词库。"_s;
    case TAddWordResult::ReadOnly:
        return u"所选词库的文件是只读的，不能保存词条。"_s;
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

QStringList DictTradeNames(const TSysDict *dict)
{
    QStringList names;
    if (!dict)
        return names;
    // Empty names are skipped; the sort is QStringList's default case-sensitive order.
    for (const TTradeItem &t : dict->TradeList())
        if (!t.Name.isEmpty())
            names << t.Name;
    names.sort();
    return names;
}
