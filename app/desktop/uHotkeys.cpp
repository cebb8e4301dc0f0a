/*
 * Ties the three hotkey slots, which are read from and stored in the application object, to a
 * hotkey manager. The constructor wires the manager's callbacks back into dispatch and naming.
 * RegisterHotkeys pushes every slot that is not 0 to the manager, and ChangeHotkeys swaps changed
 * values before registering again.
 */
#include "uHotkeys.h"

#include "uHotkeyValue.h"
#include "uLog.h"
#include "uUI.h"
#include "uUnit.h"

using namespace Qt::StringLiterals;

THotkeys::THotkeys(TVornix &app, std::unique_ptr<THotKeyManager> manager)
    : FApp(app), FManager(std::move(manager))
{
    // A null manager is replaced, so FManager is never null and Manager() always has an object.
    if (!FManager)
        FManager = std::make_unique<TNoHotKeyManager>();
    FManager->OnHotKeyPressed = [this](int value, int index) {
        HotKeyManager1HotKeyPressed(value, index);
    };
    // When slots 1 and 2 hold the same value, it is named as the clipboard lookup. A value
    // matching neither slot 0 nor slot 2 also gets that name.
    FManager->Describe = [this](int value) {
        if (value == FApp.GetHotkey(0))
            return THotkeyInfo{u"show-hide"_s, UIText(u"Hotkey_Desc_ShowMain"_s, MainFormName)};
        if (value == FApp.GetHotkey(2) && value != FApp.GetHotkey(1))
            return THotkeyInfo{u"lookup-selection"_s,
                               UIText(u"Hotkey_Desc_LookupSelection"_s, MainFormName)};
        return THotkeyInfo{u"translate-clipboard"_s,
                           UIText(u"Hotkey_Desc_TranslateClipboard"_s, MainFormName)};
    };
}

THotkeys::~THotkeys() = default;

void THotkeys::RegisterHotkeys()
{
    for (std::uint8_t slot = 0; slot < SlotCount; ++slot) {
        const int value = FApp.GetHotkey(slot);
        if (value == 0)
            continue;
        const bool ok = FManager->AddHotKey(value);
        Log(u"Hotkey %1=%2 (%3) %4:%5"_s.arg(slot).arg(value).arg(
            HotkeyText(value), FManager->Kind(), ok ? u"ok"_s : u"not registered"_s));
    }
}

void THotkeys::ChangeHotkeys(int hotKey1, int hotKey2, int hotKey3)
{
    const int wanted[SlotCount] = {hotKey1, hotKey2, hotKey3};
    for (std::uint8_t slot = 0; slot < SlotCount; ++slot) {
        const int old = FApp.GetHotkey(slot);
        // A negative or unchanged value leaves the slot alone, and a slot that held 0 has nothing
        // to remove.
        if (wanted[slot] < 0 || old == wanted[slot])
            continue;
        if (old != 0)
            FManager->RemoveHotKey(old);
        FApp.SetHotkey(slot, wanted[slot]);
        RegisterHotkeys();
    }
}

void THotkeys::RemoveShowHide()
{
    const int value = FApp.GetHotkey(0);
    if (value != 0)
        FManager->RemoveHotKey(value);
}

void THotkeys::HotKeyManager1HotKeyPressed(int value, int)
{
    if (value == 0)
        return;
    Log(u"Hotkey pressed:"_s + QString::number(value));
    // The checks do not exclude each other: a value stored in two slots runs both actions, slot
    // 0's first.
    if (value == FApp.GetHotkey(0) && OnShowHide)
        OnShowHide();
    if (value == FApp.GetHotkey(1) && OnTranslateClipboard)
        OnTranslateClipboard();
    if (value == FApp.GetHotkey(2) && OnLookupSelection)
        OnLookupSelection();
}
