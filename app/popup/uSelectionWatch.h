#pragma once
// What the selection popup watches on an X11 display, over a connection of its
// own so nothing here waits on the toolkit: changes of the selection (XFixes),
// every mouse press anywhere (XInput 2 raw events, which take nothing from
// other programs), and the Escape key while the popup wants it (a key grab
// that ends when the popup closes). Absent elsewhere (Wayland, offscreen).
#include <QList>
#include <QObject>
#include <QPoint>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;
struct _XCBKeySymbols;

namespace vp {

class TSelectionWatch : public QObject
{
    Q_OBJECT
public:
    // Null without an X11 display.
    static std::unique_ptr<TSelectionWatch> Create();
    ~TSelectionWatch() override;

    void WatchSelection(bool on);
    void WatchPresses(bool on);
    void GrabEscape(bool on);

    struct TPointer
    {
        QPoint Pos; // screen position in device pixels
        bool Ctrl = false;
        bool Alt = false;
        bool Shift = false;
        bool Button = false; // a mouse button is down
    };
    // A round trip to the display server only: never waits on another program.
    TPointer QueryPointer();
    // The window belongs to this program (made by the toolkit's connection).
    bool IsOwnWindow(quint32 window) const;

signals:
    // The selection has a new owner (or the same one took it again).
    void SelectionChanged(quint32 owner);
    // A mouse button went down somewhere; pos is the pointer's position then.
    void Pressed(QPoint pos);
    void EscapePressed();

private:
    TSelectionWatch(xcb_connection_t *connection, quint32 root);
    void Pump();
    TPointer AskPointer() const;

    xcb_connection_t *FConnection;
    quint32 FRoot;
    QSocketNotifier *FNotifier = nullptr;
    _XCBKeySymbols *FSymbols = nullptr;
    quint8 FFixesEvent = 0;  // first event code of XFixes; 0 when missing
    quint8 FInputOpcode = 0; // XInput's major opcode; 0 when missing
    quint8 FEscape = 0;
    QList<quint16> FLockVariants;
    bool FEscapeGrabbed = false;
    quint32 FOwnBase = 0, FOwnMask = 0;
};

} // namespace vp
