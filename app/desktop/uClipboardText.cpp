/*
 * Reads the text of the X11 primary selection or clipboard asynchronously over a private X
 * connection and an invisible window, falling back to Qt's clipboard when no X connection opens.
 * Read starts a request, Pump turns X events into progress whenever the socket notifier fires, and
 * Finish delivers the result once and resets the state. The single-shot timer finishes with
 * TimedOut when the owner is too slow. A request first asks for TARGETS, then for the best text
 * form offered, and follows INCR transfers piece by piece. Only one read is pending at a time.
 */
#include "uClipboardText.h"

#include "uLog.h"
#include "uX11Connection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Returns 0 when the server gives no reply.
quint32 Atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(qstrlen(name)), name), nullptr);
    const quint32 atom = r ? r->atom : 0;
    std::free(r);
    return atom;
}

constexpr quint32 kStringAtom = 31; // XA_STRING
constexpr quint32 kPrimaryAtom = 1; // XA_PRIMARY

} // namespace

TClipboardText::TClipboardText(QObject *parent, int limitMs) : QObject(parent), FLimitMs(limitMs)
{
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, [this] {
        Log(FSelection == kPrimaryAtom ? u"选中文字读取超时，按未选中处理"_s
                                       : u"剪贴板读取超时，按空剪贴板处理"_s);
        Finish(QString(), TOutcome::TimedOut);
    });
}

TClipboardText::~TClipboardText()
{
    // The notifier goes before the connection so it never watches a closed descriptor.
    delete FNotifier;
    if (FConnection)
        xcb_disconnect(FConnection);
}

bool TClipboardText::OpenX11()
{
    // The connection, window and atoms are made once and reused by later reads.
    if (FConnection)
        return true;
    xcb_connection_t *c = OpenOwnX11Connection();
    if (!c)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    FWindow = xcb_generate_id(c);
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Property-change events are needed for INCR transfers, where each new piece arrives as a
    // property change on this window.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, FWindow, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    FClipboard = Atom(c, "CLIPBOARD");
    FUtf8 = Atom(c, "UTF8_STRING");
    FProperty = Atom(c, "VORN_CLIPBOARD");
    FIncr = Atom(c, "INCR");
    FTargets = Atom(c, "TARGETS");
    FPlainUtf8 = Atom(c, "text/plain;charset=utf-8");
    xcb_flush(c);
    FConnection = c;
    FNotifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Pump(); });
    return true;
}

void TClipboardText::Read(TDone done, TSource source)
{
    // A read still pending is finished as TimedOut first, so its callback runs before the new one
    // is stored.
    if (FDone)
        Finish(QString(), TOutcome::TimedOut);
    FDone = std::move(done);
    const bool x11 = OpenX11();
    if (!x11 && source == TSource::Selection) {
        // Delivered through the event loop so the callback never runs inside Read itself.
        QTimer::singleShot(0, this, [this] { Finish(QString(), TOutcome::NoText); });
        return;
    }
    if (!x11) {
        // Wayland's clipboard reads through a pipe with its own short limit.
        const QString text = QGuiApplication::clipboard()->text();
        QTimer::singleShot(0, this, [this, text] {
            Finish(text, text.isEmpty() ? TOutcome::NoText : TOutcome::Text);
        });
        return;
    }
    FSelection = source == TSource::Selection ? kPrimaryAtom : FClipboard;
    FInIncr = false;
    FIncrData.clear();
    FTimer->start(FLimitMs);
    // First the owner's list of forms: only a text form is asked for.
    Request(FTargets);
}

void TClipboardText::ReadSelectionOrClipboard(TDone done)
{
    Read(
        [this, done = std::move(done)](const QString &text, TOutcome outcome) {
            // Whitespace-only selected text counts as none; the clipboard read's text and outcome
            // then reach done unchanged.
            if (!text.trimmed().isEmpty()) {
                done(text, outcome);
                return;
            }
            Read(done, TSource::Clipboard);
        },
        TSource::Selection);
}

void TClipboardText::Request(quint32 target)
{
    FTarget = target;
    // Clears any old value so a reply can't be taken from an earlier request.
    xcb_delete_property(FConnection, FWindow, FProperty);
    xcb_convert_selection(FConnection, FWindow, FSelection, target, FProperty, XCB_CURRENT_TIME);
    xcb_flush(FConnection);
}

QByteArray TClipboardText::TakeProperty(bool *incr, bool *ok)
{
    *incr = false;
    // The delete flag 1 removes the property once read; in an INCR transfer that removal asks the
    // owner for the next piece.
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(FConnection,
                               xcb_get_property(FConnection, 1, FWindow, FProperty,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1000000),
                               nullptr);
    *ok = r != nullptr;
    if (!r)
        return QByteArray();
    QByteArray bytes(static_cast<const char *>(xcb_get_property_value(r)),
                     xcb_get_property_value_length(r));
    *incr = r->type == FIncr;
    std::free(r);
    xcb_flush(FConnection);
    return bytes;
}

void TClipboardText::Pump()
{
    while (xcb_generic_event_t *ev = xcb_poll_for_event(FConnection)) {
        // Masking off the top bit also accepts events another client sent, which is how selection
        // owners deliver SelectionNotify.
        const int type = ev->response_type & 0x7f;
        // Events arriving with no read pending are dropped.
        if (!FDone) {
            std::free(ev);
            continue;
        }
        if (type == XCB_SELECTION_NOTIFY) {
            auto *n = reinterpret_cast<xcb_selection_notify_event_t *>(ev);
            // XCB_NONE as property means the owner refused the conversion or nothing owns the
            // selection.
            if (n->property == XCB_NONE) {
                Finish(QString(), TOutcome::NoText);
            } else if (FTarget == FTargets) {
                bool incr = false, ok = false;
                const QByteArray bytes = TakeProperty(&incr, &ok);
                // The targets reply is a list of 32-bit atoms; 12 bytes give 3 atoms, and any
                // trailing bytes are ignored.
                QList<quint32> offered(bytes.size() / 4);
                memcpy(offered.data(), bytes.constData(), size_t(offered.size()) * 4);
                if (offered.contains(FUtf8))
                    Request(FUtf8);
                else if (offered.contains(FPlainUtf8))
                    Request(FPlainUtf8);
                else if (offered.contains(kStringAtom))
                    Request(kStringAtom); // older programs offer only Latin-1 text
                else
                    Finish(QString(), TOutcome::NoText); // an image, say
            } else {
                bool incr = false, ok = false;
                const QByteArray bytes = TakeProperty(&incr, &ok);
                if (incr) {
                    FInIncr = true; // the text follows in pieces
                } else {
                    Finish(FTarget != kStringAtom ? QString::fromUtf8(bytes)
                                                  : QString::fromLatin1(bytes),
                           TOutcome::Text);
                }
            }
        } else if (type == XCB_PROPERTY_NOTIFY && FInIncr) {
            auto *p = reinterpret_cast<xcb_property_notify_event_t *>(ev);
            if (p->atom == FProperty && p->state == XCB_PROPERTY_NEW_VALUE) {
                bool incr = false, ok = false;
                const QByteArray piece = TakeProperty(&incr, &ok);
                // An empty piece marks the end of an INCR transfer; the collected bytes are
                // decoded like a single reply.
                if (piece.isEmpty()) {
                    Finish(FTarget != kStringAtom ? QString::fromUtf8(FIncrData)
                                                  : QString::fromLatin1(FIncrData),
                           TOutcome::Text);
                } else {
                    FIncrData += piece;
                    FTimer->start(FLimitMs); // each piece renews the limit
                }
            }
        }
        std::free(ev);
    }
}

void TClipboardText::Finish(const QString &text, TOutcome outcome)
{
    FTimer->stop();
    FInIncr = false;
    FIncrData.clear();
    // The callback is moved out and FDone cleared before the call, so a callback that starts
    // another Read, as ReadSelectionOrClipboard does, stores its own callback unharmed.
    TDone done = std::move(FDone);
    FDone = nullptr;
    if (done)
        done(text, outcome);
}
