/*
 * Runs a fake GlobalShortcuts desktop portal on a private session bus, inside the test's own
 * process. TBus::Start launches a dbus-daemon and reads its address, and Connect opens named
 * connections to that daemon. TFakePortal takes one of those connections, and Serve must be called
 * before any client talks to it. Each portal method returns a request object path at once, then
 * emits that request's Response signal 20 ms later from the event loop, so a test must spin the
 * loop to see results. Press emits Activated as if the desktop had fired a shortcut.
 */
#pragma once
// A fake desktop portal offering GlobalShortcuts, served from the test's own
// process on a private session bus (TBus starts the dbus-daemon).
#include "uPortalHotKeyManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

namespace vx::test {

using namespace Qt::StringLiterals;

// The portal's side: sessions, bindings, and the Activated signal.
class TFakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    // Registers the portal's name and object on the bus.
    bool Serve()
    {
        RegisterPortalTypes();
        // The && stops at the first failure, so the object is not exported if the name is already
        // owned on this bus.
        return Bus.registerService(u"org.freedesktop.portal.Desktop"_s) &&
               Bus.registerObject(u"/org/freedesktop/portal/desktop"_s, this,
                                  QDBusConnection::ExportAllSlots |
                                      QDBusConnection::ExportAllProperties);
    }
    explicit TFakePortal(const QDBusConnection &bus) : Bus(bus) {}
    // Every reply and signal goes out over this connection.
    QDBusConnection Bus;
    // Session handles in creation order; BindShortcuts treats only the last one as current.
    QStringList Sessions;
    TPortalShortcutList LastBound;
    // Counts every BindShortcuts call, including calls refused for a stale session.
    int Binds = 0;
    // A nonzero code still sends back the confirmed shortcut list in the results.
    uint Refuse = 0; // response code for bindings (0 = accepted)
    // Exported as the read-only version property through Q_PROPERTY.
    uint version() const { return 1; }

    void Press(const QString &session, const QString &id)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(u"/org/freedesktop/portal/desktop"_s,
                                       u"org.freedesktop.portal.GlobalShortcuts"_s, u"Activated"_s);
        // Activated carries the session path, the shortcut id, a fixed timestamp of 1234 and empty
        // options, in that order.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234)
               << QVariantMap();
        Bus.send(signal);
    }

public slots:
    // The handle joins the caller's sender part with the session_handle_token; for example, caller
    // ":1.5" with token "t" gives ".../session/1_5/t".
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &msg)
    {
        const QString session = u"/org/freedesktop/portal/desktop/session/"_s + Sender(msg) + u'/' +
                                options.value(u"session_handle_token"_s).toString();
        Sessions << session;
        return Answer(msg, options, 0, {{u"session_handle"_s, session}});
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath &session,
                                  const TPortalShortcutList &shortcuts, const QString &,
                                  const QVariantMap &options, const QDBusMessage &msg)
    {
        ++Binds;
        // Only the newest session accepts bindings; any other path gets response code 2 and no
        // results.
        if (session.path() != Sessions.value(Sessions.size() - 1))
            return Answer(msg, options, 2, {});
        LastBound = shortcuts;
        // Each shortcut comes back with trigger_description copied from preferred_trigger, as
        // though the desktop granted every requested trigger.
        TPortalShortcutList confirmed = shortcuts;
        for (TPortalShortcut &s : confirmed)
            s.Properties.insert(u"trigger_description"_s,
                                s.Properties.value(u"preferred_trigger"_s));
        return Answer(msg, options, Refuse, {{u"shortcuts"_s, QVariant::fromValue(confirmed)}});
    }

private:
    static QString Sender(const QDBusMessage &msg)
    {
        // Drops the leading ':' of the unique bus name and replaces dots with underscores, so
        // ":1.5" becomes "1_5".
        QString s = msg.service().mid(1);
        s.replace(u'.', u'_');
        return s;
    }
    // The request object answers later with its Response signal.
    QDBusObjectPath Answer(const QDBusMessage &msg, const QVariantMap &options, uint code,
                           const QVariantMap &results)
    {
        const QString path = u"/org/freedesktop/portal/desktop/request/"_s + Sender(msg) + u'/' +
                             options.value(u"handle_token"_s).toString();
        // The delay puts Response after the method return that carries the path, and with this as
        // the context object the timer is dropped if the portal is destroyed first.
        QTimer::singleShot(20, this, [this, path, code, results] {
            QDBusMessage signal = QDBusMessage::createSignal(
                path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            signal << code << results;
            Bus.send(signal);
        });
        return QDBusObjectPath(path);
    }
};

// A private session bus for one test.
struct TBus
{
    QProcess Daemon;
    QString Address;
    bool Start()
    {
        Daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        // Each wait gives up after 5 s; readable output means the daemon has printed its address,
        // because --print-address=1 writes it to stdout.
        if (!Daemon.waitForStarted(5000) || !Daemon.waitForReadyRead(5000))
            return false;
        // Only the first line is read, which holds the address; an empty line counts as a failed
        // start.
        Address = QString::fromUtf8(Daemon.readLine()).trimmed();
        return !Address.isEmpty();
    }
    ~TBus()
    {
        Daemon.terminate();
        // Waits up to 3 s so the daemon is gone before the next test starts its own.
        Daemon.waitForFinished(3000);
    }
    QDBusConnection Connect(const QString &name) const
    {
        // Qt keys connections by name and hands back the existing connection when a name is
        // reused, so each independent client needs its own name.
        return QDBusConnection::connectToBus(Address, name);
    }
};

} // namespace vx::test
