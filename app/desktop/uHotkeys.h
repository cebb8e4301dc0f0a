#pragma once
// The three global hotkeys: slot 0 shows or hides the main window, slot 1 looks
// up the clipboard, slot 2 looks up the selected text in the popup. THotkeys holds the rules
// (registration, the change after the options dialog, dispatch of a pressed key); a THotKeyManager
// carries values to the desktop (X11 key grabs, the portal, or nothing).
#include <QString>
#include <functional>
#include <memory>

class TVornix;

struct THotkeyInfo
{
    QString Id;          // stable name: "show-hide", "translate-clipboard", "lookup-selection"
    QString Description; // what the desktop shows for it
};

class THotKeyManager
{
public:
    virtual ~THotKeyManager() = default;
    // Registers a value with the desktop; false when refused or already held.
    virtual bool AddHotKey(int value) = 0;
    virtual void RemoveHotKey(int value) = 0;
    // "x11", "portal", "none": for the debug log.
    virtual QString Kind() const = 0;

    // Set by the owner: a registered value was pressed.
    std::function<void(int value, int index)> OnHotKeyPressed;
    // Set by the owner: how to name a value on desktops that show names.
    std::function<THotkeyInfo(int value)> Describe;
};

// A manager that registers nothing (no display, no portal).
class TNoHotKeyManager : public THotKeyManager
{
public:
    bool AddHotKey(int) override { return false; }
    void RemoveHotKey(int) override {}
    QString Kind() const override { return QStringLiteral("none"); }
};

class THotkeys
{
public:
    THotkeys(TVornix &app, std::unique_ptr<THotKeyManager> manager);
    ~THotkeys();

    // Slot actions, set by the main window.
    std::function<void()> OnShowHide;
    std::function<void()> OnTranslateClipboard;
    std::function<void()> OnLookupSelection;

    static constexpr int SlotCount = 3;

    // Slot 0, 1, then 2: a value that is not 0 goes to the manager.
    void RegisterHotkeys();
    // After the options dialog closed (whichever button): its controls' values
    // for slots 0, 1 and 2 (a negative hotKey3 leaves slot 2 alone). A changed
    // slot removes its old value, stores the new one and registers all again.
    void ChangeHotkeys(int hotKey1, int hotKey2, int hotKey3 = -1);
    // At the main window's end: slot 0's value leaves the desktop.
    void RemoveShowHide();
    // Dispatch: slot 0's action, then, independently, slot 1's and slot 2's.
    void HotKeyManager1HotKeyPressed(int value, int index);

    THotKeyManager &Manager() { return *FManager; }

private:
    TVornix &FApp;
    std::unique_ptr<THotKeyManager> FManager;
};
