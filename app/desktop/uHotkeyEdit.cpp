/*
 * Converts between Qt key combinations and hotkey values for the options dialog's hotkey boxes.
 * VkOfKey and KeyOfVk map the key part both ways: letters and digits share one code, F-keys are
 * offset, and the rest come from a small table. The two public functions add or strip the modifier
 * bits around that mapping.
 */
#include "uHotkeyEdit.h"

namespace {

constexpr int kShift = 0x2000;
constexpr int kCtrl = 0x4000;
constexpr int kAlt = 0x8000;
constexpr int kWin = 0x10000;

struct TKeyCode
{
    Qt::Key Key;
    int Vk;
};

// Keys outside the letter, digit and function-key ranges.
constexpr TKeyCode kOtherKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Return, 0x0D},
    {Qt::Key_Pause, 0x13},     {Qt::Key_Escape, 0x1B},   {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},     {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, 0x2D},    {Qt::Key_Delete, 0x2E},
};

// Qt::Key_F5 gives 0x70 + 4 = 0x74. A key in none of the ranges and not in the table gives 0,
// which callers treat as no key.
int VkOfKey(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return int(key); // 0x41..0x5A in both
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return int(key); // 0x30..0x39 in both
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (int(key) - int(Qt::Key_F1));
    for (const TKeyCode &k : kOtherKeys)
        if (k.Key == key)
            return k.Vk;
    return 0;
}

Qt::Key KeyOfVk(int vk)
{
    if ((vk >= 0x41 && vk <= 0x5A) || (vk >= 0x30 && vk <= 0x39))
        return Qt::Key(vk);
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key(int(Qt::Key_F1) + vk - 0x70);
    for (const TKeyCode &k : kOtherKeys)
        if (k.Vk == vk)
            return k.Key;
    return Qt::Key_unknown;
}

} // namespace

// Ctrl+Shift+F5 gives 0x74 | 0x4000 | 0x2000 = 0x6074. A key without a code gives 0, whatever the
// modifiers.
int HotkeyValueFromKey(QKeyCombination key)
{
    const int vk = VkOfKey(key.key());
    if (vk == 0)
        return 0;
    const Qt::KeyboardModifiers m = key.keyboardModifiers();
    int value = vk;
    if (m & Qt::ShiftModifier)
        value |= kShift;
    if (m & Qt::ControlModifier)
        value |= kCtrl;
    if (m & Qt::AltModifier)
        value |= kAlt;
    if (m & Qt::MetaModifier)
        value |= kWin;
    return value;
}

QKeyCombination HotkeyKeyFromValue(int value)
{
    // Only the low byte picks the key. A value of modifier bits alone, such as 0x4000, has key
    // code 0 and comes back unknown.
    const Qt::Key key = KeyOfVk(value & 0xFF);
    if (value == 0 || key == Qt::Key_unknown)
        return QKeyCombination(Qt::Key_unknown);
    Qt::KeyboardModifiers m;
    if (value & kShift)
        m |= Qt::ShiftModifier;
    if (value & kCtrl)
        m |= Qt::ControlModifier;
    if (value & kAlt)
        m |= Qt::AltModifier;
    if (value & kWin)
        m |= Qt::MetaModifier;
    return QKeyCombination(m, key);
}
