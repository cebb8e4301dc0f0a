#pragma once
// The local dictionaries as engines of the registry: each loaded dictionary
// joins it as an etUserDict engine, and the registry's enabled flags are
// copied back into the dictionaries (at start-up and after the options dialog).
#include "uDataType.h"

class TSysDict;
class TSysDictList;
class TVornix;

// The engine record that stands for one dictionary.
TEngineInfo SysDictEngineInfo(const TSysDict &dict);
// Merges every dictionary of the set, in list order, into the registry.
void RegisterSysDictEngines(TVornix &app, const TSysDictList &dicts);
// For each etUserDict engine in registry order: the first dictionary whose
// DictCode is the engine's code (case counts) takes the engine's Active flag.
void ApplySysDictUse(const TEngineList &engines, TSysDictList &dicts);
void ApplySysDictUse(const TVornix &app, TSysDictList &dicts);
