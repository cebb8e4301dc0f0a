/*
 * Registers global hotkeys on an X11 display by passive key grabs on the root window, and reports
 * their presses through OnHotKeyPressed. Create takes the toolkit's own X11 connection and the
 * root of the setup's first screen, builds the manager and installs it as a native event filter.
 * The constructor loads the key symbol table and the lock variants once. AddHotKey crosses every
 * keycode of the hotkey's keysym with every lock variant and grabs them all or none, recording
 * each grab in FGrabs. RemoveHotKey and the destructor ungrab from that list, and
 * nativeEventFilter matches key presses against it.
 */
#include "uX11HotKeyManager.h"

#include "uHotkeyValue.h"
#include "uLog.h"
#include "uX11Connection.h"

#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

constexpr quint16 kShift = XCB_MOD_MASK_SHIFT;
constexpr quint16 kCtrl = XCB_MOD_MASK_CONTROL;
constexpr quint16 kAlt = XCB_MOD_MASK_1;
constexpr quint16 kSuper = XCB_MOD_MASK_4;

// Turns the hotkey flag bits into an X modifier mask, with Alt sent as Mod1 and Win as Mod4: a
// value with HotkeyCtrl and HotkeyAlt becomes Control|Mod1.
quint16 ModifierMask(int value)
{
    return ((value & HotkeyShift) ? kShift : 0) | ((value & HotkeyCtrl) ? kCtrl : 0) |
           ((value & HotkeyAlt) ? kAlt : 0) | ((value & HotkeyWin) ? kSuper : 0);
}

} // namespace

std::unique_ptr<TX11HotKeyManager> TX11HotKeyManager::Create()
{
    // qGuiApp is null before the application object exists, and the native interface is null when
    // the platform is not X11; either one ends in a null manager.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return nullptr;
    // The data of the roots iterator is the setup's first screen, and its root window receives
    // every grab.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return nullptr;
    std::unique_ptr<TX11HotKeyManager> m(new TX11HotKeyManager(c, screen->root));
    // The filter is installed only once construction has succeeded, and the destructor removes it
    // again.
    QCoreApplication::instance()->installNativeEventFilter(m.get());
    return m;
}

TX11HotKeyManager::TX11HotKeyManager(xcb_connection_t *connection, quint32 root)
    : FConnection(connection), FRoot(root), FSymbols(xcb_key_symbols_alloc(connection)),
      FLockVariants(X11LockVariants(connection, FSymbols))
{
}

TX11HotKeyManager::~TX11HotKeyManager()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // Each recorded grab is released, and the flush sends these queued requests before the symbol
    // table is freed.
    for (const TGrab &g : std::as_const(FGrabs))
        Ungrab(g);
    xcb_flush(FConnection);
    xcb_key_symbols_free(FSymbols);
}

bool TX11HotKeyManager::AddHotKey(int value)
{
    // A value that is already grabbed is refused rather than grabbed twice, which keeps one set of
    // entries per value in FGrabs.
    for (const TGrab &g : std::as_const(FGrabs))
        if (g.Value == value)
            return false; // held already
    THotkeyKey key;
    if (!HotkeyToKey(value, key)) {
        Log(u"热键无法对应到键盘按键:"_s + QString::number(value));
        return false;
    }
    // One keysym can sit on several keycodes. The returned array ends with XCB_NO_SYMBOL and is
    // released with free() on every path below.
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(FSymbols, key.Keysym);
    if (!codes || *codes == XCB_NO_SYMBOL) {
        std::free(codes);
        Log(u"热键的按键不在此键盘上:"_s + HotkeyText(value));
        return false;
    }
    const quint16 mods = ModifierMask(value);
    QList<TGrab> made;
    bool refused = false;
    // Every keycode is grabbed with every lock variant, so two keycodes and four variants make
    // eight grabs. A checked request waits for the server's answer, so a refusal is known before
    // the next grab is tried.
    for (xcb_keycode_t *k = codes; *k != XCB_NO_SYMBOL && !refused; ++k) {
        for (quint16 lock : std::as_const(FLockVariants)) {
            const TGrab g{value, *k, quint16(mods | lock)};
            xcb_void_cookie_t cookie =
                xcb_grab_key_checked(FConnection, 1, FRoot, g.Modifiers, g.Keycode,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t *e = xcb_request_check(FConnection, cookie)) {
                // BadAccess (10): another program holds this combination.
                Log(u"热键已被其他程序占用或无法注册:%1 (X 错误 %2)"_s.arg(HotkeyText(value))
                        .arg(e->error_code));
                std::free(e);
                // Setting refused also ends the outer loop at its next test.
                refused = true;
                break;
            }
            made.append(g);
        }
    }
    std::free(codes);
    // All or nothing: the grabs already made for this value are undone, so a failed add leaves no
    // partial hotkey behind. The flush is needed because no reply is awaited for the ungrabs.
    if (refused) {
        for (const TGrab &g : std::as_const(made))
            Ungrab(g);
        xcb_flush(FConnection);
        return false;
    }
    // Only a complete set of grabs is ever recorded.
    FGrabs += made;
    return true;
}

void TX11HotKeyManager::Ungrab(const TGrab &grab)
{
    xcb_ungrab_key(FConnection, grab.Keycode, FRoot, grab.Modifiers);
}

void TX11HotKeyManager::RemoveHotKey(int value)
{
    // Walks backwards so that removeAt does not shift the entries still to visit; every grab of
    // the value is released, one per keycode and lock variant.
    for (qsizetype i = FGrabs.size() - 1; i >= 0; --i)
        if (FGrabs.at(i).Value == value) {
            Ungrab(FGrabs.at(i));
            FGrabs.removeAt(i);
        }
    // xcb_ungrab_key is only queued, and the flush sends it to the server.
    xcb_flush(FConnection);
}

bool TX11HotKeyManager::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    // The high bit of response_type marks events sent by another client; masking it lets such
    // presses match too.
    if ((ev->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(ev);
    // Lock bits such as NumLock and CapsLock are left out of the state, and out of the grab's
    // modifiers below, so a press made with either lock on still matches.
    const quint16 mods = press->state & (kShift | kCtrl | kAlt | kSuper);
    for (const TGrab &g : std::as_const(FGrabs)) {
        if (g.Keycode != press->detail || (g.Modifiers & (kShift | kCtrl | kAlt | kSuper)) != mods)
            continue;
        // The value rebuilt from the key and the modifiers that came with it.
        THotkeyKey key;
        // The keysym is read from column 0 of the keycode. When KeyToHotkey gives zero for the
        // rebuilt key, the value stored with the grab is reported instead.
        key.Keysym = xcb_key_symbols_get_keysym(FSymbols, press->detail, 0);
        key.Shift = mods & kShift;
        key.Ctrl = mods & kCtrl;
        key.Alt = mods & kAlt;
        key.Win = mods & kSuper;
        const int value = KeyToHotkey(key) ? KeyToHotkey(key) : g.Value;
        if (OnHotKeyPressed)
            OnHotKeyPressed(value, 0);
        // Returning true swallows the press, so the toolkit does not handle it further.
        return true;
    }
    return false;
}
