#pragma once
// TLocalDicts: the local dictionaries of a run. Made once, it opens every
// dictionary folder (the user's dictionary made first when missing), sets
// damaged files aside, registers the dictionaries as engines and gives them
// the registry's enabled flags. No widgets: tests drive it headless.
#include "AppFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class TSysDictList;
class TVornix;
namespace vlk {
class TLocalAnswer;
}

class TLocalDicts
{
public:
    TLocalDicts(const vx::TAppFiles &files, TVornix &app);
    ~TLocalDicts();

    TSysDictList &List() const { return *FList; }
    const vlk::TLocalAnswer &Answer() const { return *FAnswer; }
    // A resource (image, sound) of an imported dictionary; empty when none.
    QByteArray Resource(const QString &code, const QString &name) const;
    // Imported dictionary files join the set and the registry at once; true when any did.
    bool AddImported(const QStringList &files);
    // The registry's enabled flags again (after the options dialog).
    void ApplyUse();

private:
    TVornix &FApp;
    std::unique_ptr<TSysDictList> FList;
    std::unique_ptr<vlk::TLocalAnswer> FAnswer;
};
