#pragma once
// Pieces the X11 watchers share: a connection of their own and the lock
// states a key grab must cover.
#include <QList>

struct xcb_connection_t;
struct _XCBKeySymbols;

// A connection of the program's own to its X11 display, so that waiting for a
// reply never holds up the toolkit's; null off X11 or when it cannot connect.
xcb_connection_t *OpenOwnX11Connection();

// The lock states a key grab on the root window must cover so the key works
// with NumLock or CapsLock on: none, CapsLock, NumLock (its modifier differs
// between keyboards: read from the server), both.
QList<quint16> X11LockVariants(xcb_connection_t *connection, _XCBKeySymbols *symbols);
