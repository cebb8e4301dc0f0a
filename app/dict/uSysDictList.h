#pragma once
// The set of local dictionaries: every *.dat file of a folder that loads as a
// dictionary, held open for the whole run, searched by exact match in the
// direction that fits the query's language pair.
#include "uDataType.h"
#include "uSysDict.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace vx {
class TAppFiles;
}

// The installed layout's shipped dictionaries are read-only: a user without a
// dictionary of their own gets an empty English-Chinese "用户词典" (user.dat)
// in their dictionary folder, so words can be added. True when the user has
// one; error gets the reason otherwise.
bool EnsureUserDict(const vx::TAppFiles &files, QString *error = nullptr);

class TSysDictList
{
public:
    TSysDictList();
    ~TSysDictList();
    TSysDictList(const TSysDictList &) = delete;
    TSysDictList &operator=(const TSysDictList &) = delete;

    int Count() const { return int(FList.size()); }
    // The dictionary at a 0-based place; nullptr outside 0..Count()-1.
    TSysDict *Items(int Index) const;

    // Loads every *.dat file of Dir in file-name order; files that are not
    // dictionaries are skipped. A missing folder gives an empty set. Always true.
    bool LoadDict(const QString &Dir, TSysDict::TOpenMode Mode = TSysDict::TOpenMode::Auto);
    // The same without forgetting the dictionaries already loaded: they keep
    // their places, Dir's follow.
    bool AddDicts(const QString &Dir, TSysDict::TOpenMode Mode = TSysDict::TOpenMode::Auto);
    // Files LoadDict and AddDicts skipped since the last LoadDict because they are damaged (not a
    // sound SQLite database), with the reason; closed, so they can be set aside.
    struct TDamaged
    {
        QString Path, Why;
    };
    const QList<TDamaged> &DamagedFiles() const { return FDamaged; }
    void SetUseDict(int Index, bool Use);
    // Loads one more file (a dictionary made while running) at the end of the
    // set; nullptr when it is not a dictionary.
    TSysDict *AddDict(const QString &FileName);
    // The first dictionary with this code; nullptr when none.
    TSysDict *ByCode(const QString &Code) const;

    // Exact matches of AWord in every active dictionary whose language pair is
    // SourceLanguae -> TargetLanguage (matched on df_word1) or the reverse
    // (matched on df_word2), dictionary after dictionary in list order.
    TWordList FindWord(const QString &AWord, const QString &Trade, int SourceLanguae,
                       int TargetLanguage) const;

private:
    std::vector<std::unique_ptr<TSysDict>> FList;
    QList<TDamaged> FDamaged;
};
