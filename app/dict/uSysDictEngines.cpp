/*
 * Turns each loaded local dictionary into an etUserDict engine record for the registry, and copies
 * the registry's enabled flags back onto the dictionaries. RegisterSysDictEngines goes one way and
 * ApplySysDictUse the other, pairing engine and dictionary by DictCode.
 */
#include "uSysDictEngines.h"

#include "uSysDict.h"
#include "uSysDictList.h"
#include "uUnit.h"

TEngineInfo SysDictEngineInfo(const TSysDict &dict)
{
    TEngineInfo engine;
    engine.EngineCode = dict.DictCode();
    engine.EngineName = dict.DictName();
    engine.Author = dict.Author();
    engine.Note = dict.Description();
    engine.SourceLanguage = dict.Word1Language();
    engine.TargetLanguage = dict.Word2Language();
    // The record starts enabled whatever the dictionary's own Active flag is; the dictionary's
    // flag is then set from the registry by ApplySysDictUse.
    engine.Active = true;
    engine.EngineType = TEngineType::etUserDict;
    return engine;
}

void RegisterSysDictEngines(TVornix &app, const TSysDictList &dicts)
{
    for (int i = 0; i < dicts.Count(); ++i)
        app.InitEngineInEngineList(SysDictEngineInfo(*dicts.Items(i)));
}

void ApplySysDictUse(const TEngineList &engines, TSysDictList &dicts)
{
    for (const TEngineInfo &engine : engines) {
        if (engine.EngineType != TEngineType::etUserDict)
            continue;
        for (int i = 0; i < dicts.Count(); ++i) {
            if (dicts.Items(i)->DictCode() == engine.EngineCode) {
                dicts.SetUseDict(i, engine.Active);
                break;
            }
        }
    }
}

void ApplySysDictUse(const TVornix &app, TSysDictList &dicts)
{
    TEngineList engines;
    // Copies the registry's engines in order into a list, so the list overload does the matching.
    for (int i = 0; i < app.EngineCount(); ++i)
        engines.append(app.GetEngine(i));
    ApplySysDictUse(engines, dicts);
}
