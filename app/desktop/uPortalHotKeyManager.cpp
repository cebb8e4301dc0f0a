/*
 * Talks to the desktop portal's GlobalShortcuts interface over D-Bus in a fixed order: Probe reads
 * the interface's version property, CreateSession opens a session, and Bind sends every hotkey
 * value as one shortcut list. Each portal request answers through a Response signal on a
 * per-request object path, which Await listens on before the call goes out; FPendingWhat tells
 * Response whether the answer is for a session or a binding. AddHotKey and RemoveHotKey only
 * change FValues and schedule a rebind. Presses arrive through Activated, which maps the shortcut
 * id back to its value.
 */
#include "uPortalHotKeyManager.h"

#include "uHotkeyValue.h"
#include "uLog.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.GlobalShortcuts"_s;
const QString kRequest = u"org.freedesktop.portal.Request"_s;
} // namespace

// Marshals a shortcut as a D-Bus structure of its id string and property map. This is the element
// of the list that BindShortcuts sends and its Response returns.
QDBusArgument &operator<<(QDBusArgument &arg, const TPortalShortcut &s)
{
    arg.beginStructure();
    arg << s.Id << s.Properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, TPortalShortcut &s)
{
    arg.beginStructure();
    arg >> s.Id >> s.Properties;
    arg.endStructure();
    return arg;
}

void RegisterPortalTypes()
{
    // The function-local static runs the registrations once, however many managers are built;
    // QVariant::fromValue(list) and the reply's decoding need both types registered.
    static const bool once = [] {
        qDBusRegisterMetaType<TPortalShortcut>();
        qDBusRegisterMetaType<TPortalShortcutList>();
        return true;
    }();
    Q_UNUSED(once);
}

TPortalHotKeyManager::TPortalHotKeyManager(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), FBus(bus)
{
    RegisterPortalTypes();
    Probe();
}

TPortalHotKeyManager::~TPortalHotKeyManager()
{
    if (!FSession.isEmpty())
        FBus.asyncCall(QDBusMessage::createMethodCall(
            kService, FSession, u"org.freedesktop.portal.Session"_s, u"Close"_s));
}

void TPortalHotKeyManager::Fail(const QString &why)
{
    FState = TState::Unavailable;
    Log(u"全局快捷键不可用：桌面门户没有提供 GlobalShortcuts 接口 ("_s + why + u")"_s);
    emit StateChanged();
}

void TPortalHotKeyManager::Probe()
{
    if (!FBus.isConnected()) {
        // Deferred to the event loop so that the StateChanged emitted by Fail reaches slots
        // connected after the constructor returns.
        QTimer::singleShot(0, this, [this] { Fail(u"没有会话总线"_s); });
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << kInterface << u"version"_s;
    auto *w = new QDBusPendingCallWatcher(FBus.asyncCall(get, 5000), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            Fail(reply.error().message());
            return;
        }
        // Presses are subscribed only once the interface is known to exist. A failed subscription
        // is only logged, so shortcuts may bind but never report presses.
        if (!FBus.connect(kService, kPath, kInterface, u"Activated"_s, this,
                          SLOT(Activated(QDBusMessage))))
            Log(u"全局快捷键：无法接收桌面门户的 Activated 信号"_s);
        Log(u"全局快捷键：使用桌面门户 GlobalShortcuts，版本 "_s +
            QString::number(reply.value().variant().toUInt()));
        CreateSession();
    });
}

QString TPortalHotKeyManager::RequestPath(const QString &token) const
{
    QString sender = FBus.baseService();
    // With token "vorn3" this yields /org/freedesktop/portal/desktop/request/1_42/vorn3, the path
    // of the portal's Request object for that call.
    sender.remove(0, 1); // ":1.42" -> "1_42"
    sender.replace(u'.', u'_');
    return u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + token;
}

void TPortalHotKeyManager::Await(const QString &token, const QString &what)
{
    // Only one request is tracked at a time: a still-pending one is dropped, and its late answer
    // no longer reaches Response.
    if (!FPendingPath.isEmpty())
        FBus.disconnect(kService, FPendingPath, kRequest, u"Response"_s, this,
                        SLOT(Response(uint, QVariantMap)));
    FPendingWhat = what;
    FPendingPath = RequestPath(token);
    // Listen before asking, so a quick answer is not missed.
    FBus.connect(kService, FPendingPath, kRequest, u"Response"_s, this,
                 SLOT(Response(uint, QVariantMap)));
}

void TPortalHotKeyManager::CreateSession()
{
    FCreating = true;
    // FToken grows on every request, so each call gets a fresh handle token and request path; the
    // first session uses vorn1 and vorn_session1.
    const QString token = u"vorn"_s + QString::number(++FToken);
    Await(token, u"session"_s);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, u"CreateSession"_s);
    call << QVariantMap{
        {u"handle_token"_s, token},
        {u"session_handle_token"_s, QString(u"vorn_session"_s + QString::number(FToken))}};
    auto *w = new QDBusPendingCallWatcher(FBus.asyncCall(call, 10000), this);
    // A successful reply only gives the request path, and the session itself arrives later through
    // Response. An error ends the attempt and marks the manager unavailable.
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            FCreating = false;
            Fail(reply.error().message());
        }
    });
}

void TPortalHotKeyManager::Response(uint response, const QVariantMap &results)
{
    // The pending values are copied and cleared first, so that a Bind or CreateSession started
    // from here can register its own request.
    const QString what = FPendingWhat;
    FBus.disconnect(kService, FPendingPath, kRequest, u"Response"_s, this,
                    SLOT(Response(uint, QVariantMap)));
    FPendingPath.clear();
    FPendingWhat.clear();
    if (what == u"session"_s) {
        FCreating = false;
        if (response != 0) {
            Fail(u"CreateSession 被拒绝 "_s + QString::number(response));
            return;
        }
        // The handle is read as a string first and, when that gives nothing, as an object path, so
        // either form is accepted.
        FSession = results.value(u"session_handle"_s).toString();
        if (FSession.isEmpty())
            FSession = qvariant_cast<QDBusObjectPath>(results.value(u"session_handle"_s)).path();
        FState = TState::Ready;
        emit StateChanged();
        // A bind queued while the session was being created runs now; this includes the rebind
        // that closed the previous session.
        if (FBindQueued)
            Bind();
    } else if (what == u"bind"_s) {
        FBound.clear();
        const bool ok = response == 0;
        if (ok) {
            TPortalShortcutList list;
            const QVariant v = results.value(u"shortcuts"_s);
            // The list arrives as a raw D-Bus argument and is decoded with the operator>> above.
            // An answer without it leaves FBound empty.
            if (v.canConvert<QDBusArgument>())
                qvariant_cast<QDBusArgument>(v) >> list;
            for (const TPortalShortcut &s : std::as_const(list))
                FBound.insert(s.Id, s.Properties.value(u"trigger_description"_s).toString());
            Log(u"全局快捷键已由桌面门户绑定:"_s + QStringList(FBound.keys()).join(u','));
        } else {
            Log(u"桌面门户没有绑定全局快捷键，回答 "_s + QString::number(response));
        }
        emit BindingDone(ok);
    }
}

bool TPortalHotKeyManager::AddHotKey(int value)
{
    // Duplicate values are refused, and so are values for which HotkeyTrigger gives no trigger
    // text. While probing, values are still accepted and get bound once the session is ready.
    if (FValues.contains(value) || FState == TState::Unavailable)
        return false;
    if (HotkeyTrigger(value).isEmpty())
        return false;
    FValues.append(value);
    ScheduleBind();
    return true; // the desktop's answer comes later and is logged
}

void TPortalHotKeyManager::RemoveHotKey(int value)
{
    if (FValues.removeAll(value))
        ScheduleBind();
}

void TPortalHotKeyManager::ScheduleBind()
{
    // Several Add or Remove calls in one event-loop turn share one timer. If the manager is still
    // probing or creating a session when the timer fires, FBindQueued stays set and the session's
    // Response performs the bind.
    if (FBindQueued)
        return;
    FBindQueued = true;
    // Coalesced: the two slots registered in one go make one binding.
    QTimer::singleShot(0, this, [this] {
        if (FState == TState::Ready && !FCreating)
            Bind();
    });
}

void TPortalHotKeyManager::Bind()
{
    // FBindQueued is still set here, so the Response for the new session calls Bind again, which
    // then sends the full list.
    if (FBoundOnce) {
        // A session binds once; a change goes through a new session.
        FBus.asyncCall(QDBusMessage::createMethodCall(
            kService, FSession, u"org.freedesktop.portal.Session"_s, u"Close"_s));
        FSession.clear();
        FBoundOnce = false;
        FState = TState::Probing;
        CreateSession();
        return;
    }
    FBindQueued = false;
    FBoundOnce = true;
    TPortalShortcutList list;
    FIds.clear();
    for (int value : std::as_const(FValues)) {
        // Without a Describe callback, the shortcut id is the value's decimal text and the
        // description is empty.
        const THotkeyInfo info =
            Describe ? Describe(value) : THotkeyInfo{QString::number(value), {}};
        if (FIds.contains(info.Id))
            continue; // one value in both slots: one shortcut runs both actions
        FIds.insert(info.Id, value);
        list.append({info.Id,
                     {{u"description"_s, info.Description},
                      {u"preferred_trigger"_s, HotkeyTrigger(value)}}});
    }
    const QString token = u"vorn"_s + QString::number(++FToken);
    Await(token, u"bind"_s);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, u"BindShortcuts"_s);
    // BindShortcuts takes the session path, the shortcut list, an empty parent window identifier,
    // and the options carrying the handle token.
    call << QVariant::fromValue(QDBusObjectPath(FSession)) << QVariant::fromValue(list) << QString()
         << QVariantMap{{u"handle_token"_s, token}};
    auto *w = new QDBusPendingCallWatcher(FBus.asyncCall(call, 10000), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            Log(u"桌面门户绑定全局快捷键失败:"_s + reply.error().message());
            emit BindingDone(false);
        }
    });
}

void TPortalHotKeyManager::Activated(const QDBusMessage &signal)
{
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QList<QVariant> args = signal.arguments();
    if (args.size() < 2)
        return;
    const QString session = qvariant_cast<QDBusObjectPath>(args.at(0)).path();
    const QString id = args.at(1).toString();
    // Both the session and the id are checked, so presses for a closed session or for an id from
    // an older binding are ignored.
    if (session.isEmpty() || session != FSession || !FIds.contains(id))
        return;
    if (OnHotKeyPressed)
        OnHotKeyPressed(FIds.value(id), 0);
}
