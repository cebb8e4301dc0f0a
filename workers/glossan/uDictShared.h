#pragma once
// What the dictionary engines share beyond their base class: the services
// file they take addresses and keys from, and the failure an engine raises
// for a language pair its service does not offer.
#include "EngineError.h"
#include "Services.h"

#include <QString>

// "翻译方向不支持！": the pair is not offered by the service.
[[noreturn]] void RaiseUnsupportedPair();

// The services file of the program folder, unless a test put another in place.
const vx::TServices &GlossanServices();
// For tests: the services the engines use from now on (nullptr: the default).
void SetGlossanServices(const vx::TServices *services);
