#pragma once
// The hotkey component for this desktop: the portal on Wayland, key grabs on
// X11, none elsewhere (said once in the debug log).
#include "uHotkeys.h"

#include <memory>

std::unique_ptr<THotKeyManager> CreateHotKeyManager();
