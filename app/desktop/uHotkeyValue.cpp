/*
 * Translates hotkey values to and from X keysyms, the portal's trigger text, the text shown to
 * users and Qt key combinations. Split checks a value's form, and MapVk turns its key byte into
 * keysym, keysym name and display text. HotkeyTrigger and HotkeyText both go through Spell, each
 * with its own modifier words. KeysymToVk inverts MapVk for key grabs, and kQtKeys plus the
 * letter, digit, keypad and F-key ranges serve the Qt conversions.
 */
#include "uHotkeyValue.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// One row per key, so that the keysym, the trigger name and the displayed text all come from the
// same virtual key code.
struct TKeyRow
{
    int Vk;
    quint32 Keysym;
    const char16_t *Name; // the keysym's name, as triggers write it
    const char16_t *Text; // as a user reads it
};

// Keys a hotkey control can produce, beyond letters, digits and F-keys.
const TKeyRow kKeys[] = {
    {0x08, 0xff08, u"BackSpace", u"Backspace"},
    {0x09, 0xff09, u"Tab", u"Tab"},
    {0x0D, 0xff0d, u"Return", u"Enter"},
    {0x13, 0xff13, u"Pause", u"Pause"},
    {0x1B, 0xff1b, u"Escape", u"Esc"},
    {0x20, 0x0020, u"space", u"Space"},
    {0x21, 0xff55, u"Page_Up", u"PgUp"},
    {0x22, 0xff56, u"Page_Down", u"PgDown"},
    {0x23, 0xff57, u"End", u"End"},
    {0x24, 0xff50, u"Home", u"Home"},
    {0x25, 0xff51, u"Left", u"Left"},
    {0x26, 0xff52, u"Up", u"Up"},
    {0x27, 0xff53, u"Right", u"Right"},
    {0x28, 0xff54, u"Down", u"Down"},
    {0x2C, 0xff61, u"Print", u"Print"},
    {0x2D, 0xff63, u"Insert", u"Ins"},
    {0x2E, 0xffff, u"Delete", u"Del"},
    {0x6A, 0xffaa, u"KP_Multiply", u"Num *"},
    {0x6B, 0xffab, u"KP_Add", u"Num +"},
    {0x6D, 0xffad, u"KP_Subtract", u"Num -"},
    {0x6E, 0xffae, u"KP_Decimal", u"Num ."},
    {0x6F, 0xffaf, u"KP_Divide", u"Num /"},
    {0x91, 0xff14, u"Scroll_Lock", u"Scroll Lock"},
    {0xBA, 0x003b, u"semicolon", u";"},
    {0xBB, 0x003d, u"equal", u"="},
    {0xBC, 0x002c, u"comma", u","},
    {0xBD, 0x002d, u"minus", u"-"},
    {0xBE, 0x002e, u"period", u"."},
    {0xBF, 0x002f, u"slash", u"/"},
    {0xC0, 0x0060, u"grave", u"`"},
    {0xDB, 0x005b, u"bracketleft", u"["},
    {0xDC, 0x005c, u"backslash", u"\\"},
    {0xDD, 0x005d, u"bracketright", u"]"},
    {0xDE, 0x0027, u"apostrophe", u"'"},
};

// Virtual key -> keysym, name and text; false when the key has no desktop key.
bool MapVk(int vk, quint32 &keysym, QString &name, QString &text)
{
    // Letters use the lowercase keysym: 0x41 ('A') gives keysym 'a', name "a" and text "A".
    if (vk >= 'A' && vk <= 'Z') {
        keysym = quint32(vk - 'A' + 'a');
        name = QString(QChar(keysym));
        text = QString(QChar(vk));
        return true;
    }
    if (vk >= '0' && vk <= '9') {
        keysym = quint32(vk);
        name = text = QString(QChar(vk));
        return true;
    }
    // 0x65 gives keysym 0xffb0 + 5, name "KP_5" and text "Num 5".
    if (vk >= 0x60 && vk <= 0x69) { // keypad digits
        keysym = 0xffb0 + quint32(vk - 0x60);
        name = u"KP_"_s + QString::number(vk - 0x60);
        text = u"Num "_s + QString::number(vk - 0x60);
        return true;
    }
    // 0x70 gives keysym 0xffbe and the name and text "F1"; 0x87 gives "F24".
    if (vk >= 0x70 && vk <= 0x87) { // F1..F24
        keysym = 0xffbe + quint32(vk - 0x70);
        name = text = u"F"_s + QString::number(vk - 0x70 + 1);
        return true;
    }
    // A code that is in no range and no row returns false and leaves the outputs untouched.
    for (const TKeyRow &row : kKeys)
        if (row.Vk == vk) {
            keysym = row.Keysym;
            name = QString::fromUtf16(row.Name);
            text = QString::fromUtf16(row.Text);
            return true;
        }
    return false;
}

int KeysymToVk(quint32 keysym)
{
    // Both cases of a letter map to one code, so keysym 'a' and keysym 'A' both give 0x41.
    if (keysym >= 'a' && keysym <= 'z')
        return int(keysym - 'a' + 'A');
    if (keysym >= 'A' && keysym <= 'Z')
        return int(keysym);
    if (keysym >= '0' && keysym <= '9')
        return int(keysym);
    if (keysym >= 0xffb0 && keysym <= 0xffb9)
        return 0x60 + int(keysym - 0xffb0);
    if (keysym >= 0xffbe && keysym <= 0xffd5)
        return 0x70 + int(keysym - 0xffbe);
    // The first row with this keysym wins; 0 means the keysym has no virtual key code.
    for (const TKeyRow &row : kKeys)
        if (row.Keysym == keysym)
            return row.Vk;
    return 0;
}

bool Split(int value, quint32 &keysym, QString &name, QString &text)
{
    // Rejects 0, negatives and any bit outside the four modifiers and the key byte: 0x4041
    // (Ctrl+A) passes, 0x100 does not. A value made only of modifiers passes here but then fails
    // in MapVk with key code 0.
    if (value <= 0 || (value & ~(HotkeyModifiers | 0xFF)))
        return false;
    return MapVk(value & 0xFF, keysym, name, text);
}

} // namespace

bool HotkeyToKey(int value, THotkeyKey &out)
{
    quint32 keysym = 0;
    QString name, text;
    if (!Split(value, keysym, name, text))
        return false;
    // Each flag is true when its bit is set. Only the keysym is kept, not the key byte.
    out.Keysym = keysym;
    out.Shift = value & HotkeyShift;
    out.Ctrl = value & HotkeyCtrl;
    out.Alt = value & HotkeyAlt;
    out.Win = value & HotkeyWin;
    return true;
}

int KeyToHotkey(const THotkeyKey &key)
{
    // Modifier flags are added only once the keysym has a code; otherwise the whole value is 0.
    const int vk = KeysymToVk(key.Keysym);
    if (!vk)
        return 0;
    return vk | (key.Shift ? HotkeyShift : 0) | (key.Ctrl ? HotkeyCtrl : 0) |
           (key.Alt ? HotkeyAlt : 0) | (key.Win ? HotkeyWin : 0);
}

namespace {

// Modifiers in the order Ctrl, Alt, Shift, Win, then the key.
QString Spell(int value, const char16_t *const (&mods)[4], bool keyName)
{
    // An invalid value spells as an empty string. For example, 0xC041 (Ctrl, Alt, A) gives
    // "CTRL+ALT+a" as trigger text and "Ctrl+Alt+A" as display text; the flags array, not the bit
    // order, fixes the modifier order.
    quint32 keysym = 0;
    QString name, text;
    if (!Split(value, keysym, name, text))
        return QString();
    const int flags[4] = {HotkeyCtrl, HotkeyAlt, HotkeyShift, HotkeyWin};
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        if (value & flags[i])
            parts << QString::fromUtf16(mods[i]);
    // keyName picks the keysym name for trigger text and the display text otherwise.
    parts << (keyName ? name : text);
    return parts.join(u'+');
}

} // namespace

QString HotkeyTrigger(int value)
{
    static const char16_t *const mods[4] = {u"CTRL", u"ALT", u"SHIFT", u"LOGO"};
    return Spell(value, mods, true);
}

QString HotkeyText(int value)
{
    static const char16_t *const mods[4] = {u"Ctrl", u"Alt", u"Shift", u"Win"};
    return Spell(value, mods, false);
}

namespace {

// Qt keys whose virtual key code differs from the Qt code.
const std::pair<int, int> kQtKeys[] = {
    {Qt::Key_Escape, 0x1B},       {Qt::Key_Tab, 0x09},         {Qt::Key_Backspace, 0x08},
    {Qt::Key_Return, 0x0D},       {Qt::Key_Enter, 0x0D},       {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},       {Qt::Key_Pause, 0x13},       {Qt::Key_Print, 0x2C},
    {Qt::Key_Home, 0x24},         {Qt::Key_End, 0x23},         {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},           {Qt::Key_Right, 0x27},       {Qt::Key_Down, 0x28},
    {Qt::Key_PageUp, 0x21},       {Qt::Key_PageDown, 0x22},    {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Equal, 0xBB},       {Qt::Key_Comma, 0xBC},
    {Qt::Key_Minus, 0xBD},        {Qt::Key_Period, 0xBE},      {Qt::Key_Slash, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_Backslash, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},  {Qt::Key_Space, 0x20},
};

} // namespace

// Qt reports keypad digits and top-row digits as the same key, so only the keypad modifier tells
// them apart: keypad 5 gives 0x65 and the top-row 5 gives 0x35. The keypad modifier itself sets no
// flag.
int HotkeyFromKeyCombination(QKeyCombination combination)
{
    const int key = int(combination.key());
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    int vk = 0;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        vk = (mods & Qt::KeypadModifier) ? 0x60 + key - Qt::Key_0 : key;
    else if (key >= Qt::Key_A && key <= Qt::Key_Z)
        vk = key;
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        vk = 0x70 + key - Qt::Key_F1;
    else
        for (const auto &[qt, code] : kQtKeys)
            if (qt == key) {
                // Return and Enter both map to 0x0D, so the two keys give one value.
                vk = code;
                break;
            }
    if (!vk)
        return 0;
    return vk | ((mods & Qt::ShiftModifier) ? HotkeyShift : 0) |
           ((mods & Qt::ControlModifier) ? HotkeyCtrl : 0) |
           ((mods & Qt::AltModifier) ? HotkeyAlt : 0) | ((mods & Qt::MetaModifier) ? HotkeyWin : 0);
}

QKeyCombination KeyCombinationFromHotkey(int value)
{
    THotkeyKey key;
    // The whole value is checked first, so stray bits or an unmapped key byte give Qt::Key_unknown
    // before any Qt mapping.
    if (!HotkeyToKey(value, key))
        return QKeyCombination(Qt::Key_unknown);
    const int vk = value & 0xFF;
    Qt::KeyboardModifiers mods;
    if (key.Shift)
        mods |= Qt::ShiftModifier;
    if (key.Ctrl)
        mods |= Qt::ControlModifier;
    if (key.Alt)
        mods |= Qt::AltModifier;
    if (key.Win)
        mods |= Qt::MetaModifier;
    int qt = 0;
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        qt = vk;
    else if (vk >= 0x60 && vk <= 0x69) {
        // A keypad digit comes back as the digit key plus the keypad modifier, so 0x65 round-trips
        // through HotkeyFromKeyCombination.
        qt = Qt::Key_0 + vk - 0x60;
        mods |= Qt::KeypadModifier;
    } else if (vk >= 0x70 && vk <= 0x87)
        qt = Qt::Key_F1 + vk - 0x70;
    else
        for (const auto &[q, code] : kQtKeys)
            if (code == vk) {
                // The first pair with this code wins, so 0x0D gives Qt::Key_Return, never
                // Qt::Key_Enter.
                qt = q;
                break;
            }
    if (!qt)
        return QKeyCombination(Qt::Key_unknown);
    return QKeyCombination(mods, Qt::Key(qt));
}
