#pragma once
// `update --apply`: the whole update without a window or questions, for
// administrators' scripts. One line per file on out, one line of reason on err.
#include "uSysConfig.h"

#include <cstdio>

namespace vx::update {

// 0: up to date, newer than the server, or updated; 1: failed or refused.
int RunApply(const TUpdateSettings &settings, std::FILE *out, std::FILE *err);

} // namespace vx::update
