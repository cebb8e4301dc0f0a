#pragma once
// When a window's pixels are drawn, from the X server's damage events: the
// page area is watched without reading its pixels back, so the watching costs
// the machine next to nothing (a grab of the page area every 2 ms took about
// a third of one core from the program being measured).
#include <QRect>
#include <QString>

#include <cstdlib>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace vx::bench {

class TXDamage
{
public:
    explicit TXDamage(const QString &display)
    {
        FConn = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(FConn))
            return;
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(FConn, &xcb_damage_id);
        if (!ext || !ext->present)
            return;
        FEventBase = ext->first_event;
        // The version must be asked for before the extension answers anything.
        free(xcb_damage_query_version_reply(
            FConn,
            xcb_damage_query_version(FConn, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        FOk = true;
    }
    ~TXDamage() { xcb_disconnect(FConn); }
    TXDamage(const TXDamage &) = delete;
    TXDamage &operator=(const TXDamage &) = delete;

    bool Ok() const { return FOk; }

    // Reports every drawing into the window from now on.
    void Watch(const QString &window)
    {
        if (!FOk)
            return;
        if (FDamage)
            xcb_damage_destroy(FConn, FDamage);
        FDamage = xcb_generate_id(FConn);
        xcb_damage_create(FConn, FDamage, xcb_drawable_t(window.toULong()),
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(FConn);
    }

    // Whether anything was drawn into the rectangle (window coordinates)
    // since the last call.
    bool Drawn(const QRect &area)
    {
        bool hit = false;
        while (xcb_generic_event_t *e = xcb_poll_for_event(FConn)) {
            if ((e->response_type & 0x7f) == FEventBase + XCB_DAMAGE_NOTIFY) {
                const auto *d = reinterpret_cast<const xcb_damage_notify_event_t *>(e);
                hit = hit ||
                      area.intersects(QRect(d->area.x, d->area.y, d->area.width, d->area.height));
            }
            free(e);
        }
        return hit;
    }

private:
    xcb_connection_t *FConn = nullptr;
    xcb_damage_damage_t FDamage = 0;
    uint8_t FEventBase = 0;
    bool FOk = false;
};

} // namespace vx::bench
