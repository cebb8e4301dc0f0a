#pragma once
// Hotkey values as the settings keep them: the low byte is a Windows virtual
// key code, 0x2000 adds Shift, 0x4000 Ctrl, 0x8000 Alt, 0x10000 the Windows
// (Super) key; 0 is no hotkey. Here they meet the desktop's keys: X keysyms
// for key grabs, and the trigger text of the desktop portal.
#include <QKeyCombination>
#include <QString>
#include <QtGlobal>

constexpr int HotkeyShift = 0x2000;
constexpr int HotkeyCtrl = 0x4000;
constexpr int HotkeyAlt = 0x8000;
constexpr int HotkeyWin = 0x10000;
constexpr int HotkeyModifiers = HotkeyShift | HotkeyCtrl | HotkeyAlt | HotkeyWin;

struct THotkeyKey
{
    quint32 Keysym = 0; // X keysym of the unshifted key ("a", not "A")
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
    bool Win = false;
};

// False for 0, for bits outside the form, and for key codes without a desktop key.
bool HotkeyToKey(int value, THotkeyKey &out);
// The value of a key with modifiers; 0 when the keysym has no virtual key code.
int KeyToHotkey(const THotkeyKey &key);

// The portal's trigger text ("CTRL+ALT+a", "LOGO+F1"); empty when unmapped.
QString HotkeyTrigger(int value);
// What a user reads: "Ctrl+Alt+A"; empty for 0 or an unmapped key.
QString HotkeyText(int value);

// The value of a key combination as Qt reports it (a key sequence editor, a
// key event): Ctrl, Shift, Alt and Meta (the Super key) become the flags, a
// keypad digit its keypad code. 0 when the key has no virtual key code.
int HotkeyFromKeyCombination(QKeyCombination combination);
// The key combination of a value, for showing it in a key sequence editor;
// Qt::Key_unknown for 0 or an unmapped value.
QKeyCombination KeyCombinationFromHotkey(int value);
