/*
 * Opens a separate XCB connection when Qt runs on X11. Also works out the modifier combinations a
 * key grab must cover, so that Caps Lock and Num Lock do not block it.
 */
#include "uX11Connection.h"

#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {
constexpr quint32 kNumLockKeysym = 0xff7f;
} // namespace

xcb_connection_t *OpenOwnX11Connection()
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        return nullptr;
    const QByteArray display = qgetenv("DISPLAY");
    xcb_connection_t *c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    // xcb_connect returns a connection object even on failure, and that object must still be
    // released.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

QList<quint16> X11LockVariants(xcb_connection_t *connection, _XCBKeySymbols *symbols)
{
    quint16 numLockMask = 0;
    xcb_keycode_t *numLock = xcb_key_symbols_get_keycode(symbols, kNumLockKeysym);
    xcb_get_modifier_mapping_reply_t *map =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (numLock && map) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map);
        const int per = map->keycodes_per_modifier;
        // The first modifier row holding any of Num Lock's keycodes gives the mask; if no row
        // holds one, Mod2 is assumed.
        for (int mod = 0; mod < 8 && !numLockMask; ++mod)
            for (int i = 0; i < per; ++i)
                for (xcb_keycode_t *k = numLock; *k != XCB_NO_SYMBOL; ++k)
                    if (codes[mod * per + i] == *k)
                        numLockMask = quint16(1u << mod);
    }
    if (!numLockMask)
        numLockMask = XCB_MOD_MASK_2;
    std::free(map);
    std::free(numLock);
    // A grab is repeated for each combination: no lock, Caps Lock, Num Lock, and both.
    return {0, XCB_MOD_MASK_LOCK, numLockMask, quint16(XCB_MOD_MASK_LOCK | numLockMask)};
}
