/*
 * Watches an X11 display over an xcb connection of its own. Create opens it and finds the root
 * window, and the constructor probes XFixes and XInput 2.1, finds the Escape keycode and connects
 * a socket notifier that runs Pump whenever the connection has data. Pump drains every queued
 * event and turns selection-owner changes, presses of buttons 1 to 3 and Escape key presses into
 * signals. WatchSelection, WatchPresses and GrabEscape do nothing when their extension or key is
 * missing, so callers need not check. The toolkit's connection is read only for its window id base
 * and mask, which IsOwnWindow compares against.
 */
#include "uSelectionWatch.h"

#include "uLog.h"
#include "uX11Connection.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace vp {

namespace {
constexpr quint32 kPrimary = 1; // XA_PRIMARY
constexpr quint32 kEscapeKeysym = 0xff1b;
} // namespace

std::unique_ptr<TSelectionWatch> TSelectionWatch::Create()
{
    xcb_connection_t *c = OpenOwnX11Connection();
    if (!c)
        return nullptr;
    const quint32 root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    return std::unique_ptr<TSelectionWatch>(new TSelectionWatch(c, root));
}

TSelectionWatch::TSelectionWatch(xcb_connection_t *connection, quint32 root)
    : FConnection(connection), FRoot(root)
{
    if (const xcb_query_extension_reply_t *fixes =
            xcb_get_extension_data(FConnection, &xcb_xfixes_id);
        fixes && fixes->present) {
        // XFixes needs its version negotiated before any other request. Only the round trip
        // matters here, so the reply is freed unread.
        std::free(xcb_xfixes_query_version_reply(
            FConnection, xcb_xfixes_query_version(FConnection, 5, 0), nullptr));
        FFixesEvent = fixes->first_event;
    } else {
        Log(u"显示服务器没有 XFixes：选中即查不可用"_s);
    }
    if (const xcb_query_extension_reply_t *input =
            xcb_get_extension_data(FConnection, &xcb_input_id);
        input && input->present) {
        xcb_input_xi_query_version_reply_t *v = xcb_input_xi_query_version_reply(
            FConnection, xcb_input_xi_query_version(FConnection, 2, 2), nullptr);
        // A reply of 2.0, for example, leaves FInputOpcode at 0. That turns off both WatchPresses
        // and the press branch of Pump.
        if (v && (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= 1)))
            FInputOpcode = input->major_opcode;
        std::free(v);
    }
    if (!FInputOpcode)
        Log(u"显示服务器没有 XInput 2.1：点击取词小窗以外的地方不会关闭它"_s);
    FSymbols = xcb_key_symbols_alloc(FConnection);
    FLockVariants = X11LockVariants(FConnection, FSymbols); // Escape with either lock on
    if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(FSymbols, kEscapeKeysym)) {
        // Only the first keycode that produces Escape is kept. When none does, FEscape stays 0 and
        // GrabEscape never grabs.
        FEscape = codes[0];
        std::free(codes);
    }
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        x11 && x11->connection()) {
        const xcb_setup_t *own = xcb_get_setup(x11->connection());
        FOwnBase = own->resource_id_base;
        FOwnMask = own->resource_id_mask;
    }
    xcb_flush(FConnection);
    FNotifier =
        new QSocketNotifier(xcb_get_file_descriptor(FConnection), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Pump(); });
}

TSelectionWatch::~TSelectionWatch()
{
    delete FNotifier;
    if (FSymbols)
        xcb_key_symbols_free(FSymbols);
    xcb_disconnect(FConnection);
}

void TSelectionWatch::WatchSelection(bool on)
{
    if (!FFixesEvent)
        return;
    // A mask of 0 stops the owner-change notifications for PRIMARY on the root.
    xcb_xfixes_select_selection_input(FConnection, FRoot, kPrimary,
                                      on ? XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER : 0);
    xcb_flush(FConnection);
}

void TSelectionWatch::WatchPresses(bool on)
{
    if (!FInputOpcode)
        return;
    struct
    {
        xcb_input_event_mask_t head;
        quint32 mask;
    } m;
    // The mask is one 32-bit word for all master devices. The struct puts that word right after
    // the header, where xi_select_events reads it.
    m.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    m.head.mask_len = 1;
    m.mask = on ? XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS : 0;
    xcb_input_xi_select_events(FConnection, FRoot, 1, &m.head);
    xcb_flush(FConnection);
}

void TSelectionWatch::GrabEscape(bool on)
{
    // A call that repeats the current state returns early, so a grab is never taken or released
    // twice.
    if (!FEscape || on == FEscapeGrabbed)
        return;
    FEscapeGrabbed = on;
    // X matches a grab's modifiers exactly. Each lock combination therefore gets its own grab, and
    // Escape pressed with a lock on still reaches Pump.
    for (quint16 mods : std::as_const(FLockVariants)) {
        if (on)
            // Another program's grab of Escape makes this fail quietly: the
            // popup then closes by a click outside or its own Escape.
            xcb_grab_key(FConnection, 1, FRoot, mods, FEscape, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC);
        else
            xcb_ungrab_key(FConnection, FEscape, FRoot, mods);
    }
    xcb_flush(FConnection);
}

TSelectionWatch::TPointer TSelectionWatch::QueryPointer()
{
    // Waiting for the reply may have queued events the socket no longer announces.
    QMetaObject::invokeMethod(this, &TSelectionWatch::Pump, Qt::QueuedConnection);
    return AskPointer();
}

TSelectionWatch::TPointer TSelectionWatch::AskPointer() const
{
    TPointer p;
    xcb_query_pointer_reply_t *r =
        xcb_query_pointer_reply(FConnection, xcb_query_pointer(FConnection, FRoot), nullptr);
    if (!r)
        return p;
    p.Pos = QPoint(r->root_x, r->root_y);
    // Mod1 is read as Alt. Button is true when any of buttons 1 to 3 is down.
    p.Shift = r->mask & XCB_MOD_MASK_SHIFT;
    p.Ctrl = r->mask & XCB_MOD_MASK_CONTROL;
    p.Alt = r->mask & XCB_MOD_MASK_1;
    p.Button = r->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
    std::free(r);
    return p;
}

bool TSelectionWatch::IsOwnWindow(quint32 window) const
{
    // A window id belongs to the toolkit's connection when its bits outside the mask equal the
    // base. For example, with base 0x4200000 and mask 0x1fffff, window 0x4200012 matches. A mask
    // of 0 or window 0 gives false.
    return FOwnMask && window && (window & ~FOwnMask) == FOwnBase;
}

void TSelectionWatch::Pump()
{
    while (xcb_generic_event_t *ev = xcb_poll_for_event(FConnection)) {
        // The high bit only marks events sent by SendEvent; clearing it lets those match the same
        // types.
        const quint8 type = ev->response_type & 0x7f;
        // XFixes numbers its events from its first event code, so SelectionNotify arrives as
        // FFixesEvent plus its offset.
        if (FFixesEvent && type == FFixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            auto *n = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(ev);
            emit SelectionChanged(n->owner);
        } else if (type == XCB_GE_GENERIC && FInputOpcode) {
            auto *g = reinterpret_cast<xcb_ge_generic_event_t *>(ev);
            if (g->extension == FInputOpcode && g->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                auto *b = reinterpret_cast<xcb_input_raw_button_press_event_t *>(ev);
                // Raw events carry no screen position, so the pointer is queried here. Events
                // queued during that round trip are taken by this same loop.
                if (b->detail >= 1 && b->detail <= 3) // not the wheel
                    emit Pressed(AskPointer().Pos);
            }
        } else if (type == XCB_KEY_PRESS) {
            auto *k = reinterpret_cast<xcb_key_press_event_t *>(ev);
            if (k->detail == FEscape)
                emit EscapePressed();
        }
        // Each event from xcb_poll_for_event is heap memory owned by the caller.
        std::free(ev);
    }
}

} // namespace vp
