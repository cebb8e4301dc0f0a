/*
 * Holds the loaded local dictionaries as owned TSysDict objects in load order and searches them.
 * LoadDict empties the set and the damaged-file list, then AddDicts loads each *.dat file of a
 * folder in file-name order, keeping those that load and recording the damaged ones with the
 * database's message. AddDict appends one more file, Items, ByCode and SetUseDict reach a
 * dictionary by place or code, and FindWord queries each active dictionary in the direction its
 * language pair fits.
 */
#include "uSysDictList.h"

#include "AppFiles.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

TSysDictList::TSysDictList() = default;
TSysDictList::~TSysDictList() = default;

TSysDict *TSysDictList::Items(int Index) const
{
    // Any index outside 0..Count()-1, negative ones included, gives nullptr instead of touching
    // the vector.
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FList[size_t(Index)].get();
}

bool EnsureUserDict(const vx::TAppFiles &files, QString *error)
{
    // A portable layout gets no dictionary created and counts as success.
    if (files.IsPortable())
        return true;
    const QString folder = files.UserDictFolder();
    // Any *.dat file already in the user folder, loadable or not, counts as the user's own
    // dictionary.
    if (!QDir(folder).entryList({u"*.dat"_s}, QDir::Files).isEmpty())
        return true;
    const QString file = files.Write(u"sysdict/user.dat"_s);
    QString why;
    // On failure error gets the file path and CreateDictFile's reason, as "<path>: <why>";
    // CreateDictFile also fails when the file already exists.
    if (TSysDict::CreateDictFile(file, u"用户词典"_s, QString(), QString(), 1033, 2052, &why))
        return true;
    if (error)
        *error = file + u": "_s + why;
    return false;
}

bool TSysDictList::LoadDict(const QString &Dir, TSysDict::TOpenMode Mode)
{
    // FList owns its dictionaries, so clearing it destroys every dictionary loaded before.
    FList.clear();
    FDamaged.clear();
    return AddDicts(Dir, Mode);
}

bool TSysDictList::AddDicts(const QString &Dir, TSysDict::TOpenMode Mode)
{
    const QDir dir(Dir);
    // Hidden and system entries count as on any other file system; folders do not.
    QFileInfoList entries = dir.entryInfoList(
        {u"*.dat"_s}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The folder's own order is arbitrary here: sort by file name so the
    // order of results and of the editor's choices is the same on every start.
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    for (const QFileInfo &entry : std::as_const(entries)) {
        auto dict = std::make_unique<TSysDict>();
        // A file that fails without being damaged (a sound database lacking the dictionary tables)
        // is dropped silently. A damaged one is recorded with the database's message. The
        // temporary TSysDict is destroyed either way.
        if (dict->LoadDict(entry.filePath(), Mode))
            FList.push_back(std::move(dict));
        else if (dict->Damaged())
            FDamaged.append({entry.filePath(), dict->LastError()});
    }
    // The result never reports a missing folder or skipped files; callers read DamagedFiles for
    // those.
    return true;
}

void TSysDictList::SetUseDict(int Index, bool Use)
{
    if (TSysDict *dict = Items(Index))
        dict->SetActive(Use);
}

TSysDict *TSysDictList::AddDict(const QString &FileName)
{
    auto dict = std::make_unique<TSysDict>();
    // Opens in Auto mode; a file that fails here is not added to DamagedFiles.
    if (!dict->LoadDict(FileName))
        return nullptr;
    FList.push_back(std::move(dict));
    return FList.back().get();
}

TSysDict *TSysDictList::ByCode(const QString &Code) const
{
    // Searches in list order, so with duplicate codes the earliest loaded dictionary wins.
    for (const auto &dict : FList) {
        if (dict->DictCode() == Code)
            return dict.get();
    }
    return nullptr;
}

TWordList TSysDictList::FindWord(const QString &AWord, const QString &Trade, int SourceLanguae,
                                 int TargetLanguage) const
{
    TWordList result;
    for (const auto &dict : FList) {
        if (!dict->Active())
            continue;
        TWordList found;
        // Example: a query from language A to B takes an A-B dictionary's matches on df_word1 and
        // a B-A dictionary's matches on df_word2; a dictionary of any other pair adds nothing.
        if (dict->Word1Language() == SourceLanguae && dict->Word2Language() == TargetLanguage)
            found = dict->FindWord(AWord, Trade, 1);
        // With both languages the same the second search replaces the first one's entries.
        if (dict->Word1Language() == TargetLanguage && dict->Word2Language() == SourceLanguae)
            found = dict->FindWord(AWord, Trade, 2);
        // Only these seven fields of each match are carried into the result; any other field of a
        // TWordInfo keeps its default.
        for (const TWordInfo &w : std::as_const(found)) {
            TWordInfo item;
            item.ID = w.ID;
            item.Source = w.Source;
            item.Target = w.Target;
            item.Nature = w.Nature;
            item.Trade = w.Trade;
            item.Html = w.Html;
            item.EngineCode = w.EngineCode;
            result.append(std::move(item));
        }
    }
    return result;
}
