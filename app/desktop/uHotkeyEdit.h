#pragma once
// The options dialog's hotkey boxes: hotkey values in shortcut form (low byte the virtual-key code,
// 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt, 0x10000 the Windows key) and Qt's keys.
#include <QKeyCombination>

// 0 for a key that has no virtual-key code here, or for no key.
int HotkeyValueFromKey(QKeyCombination key);
// Qt::Key_unknown for 0 or a value whose key code is not known.
QKeyCombination HotkeyKeyFromValue(int value);
