#pragma once
// Hotkeys on an X11 display: passive key grabs on the root window, one per
// NumLock/CapsLock variant, and a native event filter that sees the presses.
#include "uHotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QList>

struct xcb_connection_t;
struct _XCBKeySymbols;

class TX11HotKeyManager : public THotKeyManager, public QAbstractNativeEventFilter
{
public:
    // Null when the application has no X11 connection (Wayland, offscreen).
    static std::unique_ptr<TX11HotKeyManager> Create();
    ~TX11HotKeyManager() override;

    bool AddHotKey(int value) override;
    void RemoveHotKey(int value) override;
    QString Kind() const override { return QStringLiteral("x11"); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    TX11HotKeyManager(xcb_connection_t *connection, quint32 root);
    struct TGrab
    {
        int Value;
        quint8 Keycode;
        quint16 Modifiers;
    };
    void Ungrab(const TGrab &grab);

    xcb_connection_t *FConnection;
    quint32 FRoot;
    _XCBKeySymbols *FSymbols;
    QList<quint16> FLockVariants;
    QList<TGrab> FGrabs;
};
