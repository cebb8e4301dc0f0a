/*
 * Builds the run's dictionary set in a fixed order. The user dictionary is ensured, the folders
 * are opened, damaged files are set aside and the dictionaries are registered as engines. Then the
 * local answer is built over the list, and the registry's enabled flags are applied last, once
 * every engine exists.
 */
#include "uLocalDicts.h"

#include "uDamagedFile.h"
#include "uLocalAnswer.h"
#include "uLog.h"
#include "uSysDictEngines.h"
#include "uSysDictList.h"
#include "uUnit.h"

using namespace Qt::StringLiterals;

TLocalDicts::TLocalDicts(const vx::TAppFiles &files, TVornix &app)
    : FApp(app), FList(std::make_unique<TSysDictList>())
{
    const QStringList folders = files.DictFolders();
    // A failure here is only logged; the folders are still opened.
    if (QString why; !EnsureUserDict(files, &why))
        Log(u"Error:cannot create the user dictionary "_s + why);
    for (const QString &folder : folders)
        FList->AddDicts(folder, files.IsShippedReadOnly(folder + u'/')
                                    ? TSysDict::TOpenMode::ReadOnly
                                    : TSysDict::TOpenMode::Auto);
    // Damaged files are set aside (one of the read-only shipped folder stays).
    for (const TSysDictList::TDamaged &d : FList->DamagedFiles())
        SetAsideDamaged(d.Path, d.Why);
    RegisterSysDictEngines(FApp, *FList);
    FAnswer = std::make_unique<vlk::TLocalAnswer>(*FList, files.ProgramFolder());
    ApplyUse();
}

TLocalDicts::~TLocalDicts() = default;

QByteArray TLocalDicts::Resource(const QString &code, const QString &name) const
{
    TSysDict *dict = FList->ByCode(code);
    // An unknown code gives the same empty array as a missing resource.
    return dict ? dict->Resource(name) : QByteArray();
}

bool TLocalDicts::AddImported(const QStringList &files)
{
    for (const QString &file : files)
        if (TSysDict *dict = FList->AddDict(file))
            FApp.InitEngineInEngineList(SysDictEngineInfo(*dict));
    return !files.isEmpty();
}

void TLocalDicts::ApplyUse()
{
    ApplySysDictUse(FApp, *FList);
}
