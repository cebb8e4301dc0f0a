#pragma once
// Hotkeys on Wayland: the desktop portal's GlobalShortcuts interface. The
// program names its shortcuts and proposes triggers; the desktop decides and
// reports presses with the Activated signal. Every call is asynchronous, so
// a slow portal never holds the window.
#include "uHotkeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QObject>
#include <QVariantMap>

struct TPortalShortcut
{
    QString Id;
    QVariantMap Properties; // description, preferred_trigger
};
using TPortalShortcutList = QList<TPortalShortcut>;
Q_DECLARE_METATYPE(TPortalShortcut)
Q_DECLARE_METATYPE(TPortalShortcutList)
QDBusArgument &operator<<(QDBusArgument &arg, const TPortalShortcut &s);
const QDBusArgument &operator>>(const QDBusArgument &arg, TPortalShortcut &s);
void RegisterPortalTypes();

class TPortalHotKeyManager : public QObject, public THotKeyManager
{
    Q_OBJECT
public:
    explicit TPortalHotKeyManager(const QDBusConnection &bus, QObject *parent = nullptr);
    ~TPortalHotKeyManager() override;

    bool AddHotKey(int value) override;
    void RemoveHotKey(int value) override;
    QString Kind() const override { return QStringLiteral("portal"); }

    enum class TState
    {
        Probing,
        Unavailable,
        Ready
    };
    TState State() const { return FState; }
    // Shortcuts the desktop confirmed in its last answer (id -> trigger text).
    QMap<QString, QString> Bound() const { return FBound; }

signals:
    void StateChanged();
    void BindingDone(bool ok);

private slots:
    void Activated(const QDBusMessage &signal);
    void Response(uint response, const QVariantMap &results);

private:
    void Probe();
    void Fail(const QString &why);
    void CreateSession();
    void ScheduleBind();
    void Bind();
    QString RequestPath(const QString &token) const;
    void Await(const QString &token, const QString &what);

    QDBusConnection FBus;
    TState FState = TState::Probing;
    QList<int> FValues;
    QMap<QString, int> FIds; // shortcut id -> value
    QMap<QString, QString> FBound;
    QString FSession;
    bool FBoundOnce = false;
    bool FBindQueued = false;
    bool FCreating = false;
    QString FPendingWhat; // "session" or "bind"
    QString FPendingPath;
    int FToken = 0;
};
