// Hotkeys through the desktop portal, against a fake GlobalShortcuts portal
// served on a private D-Bus session bus started by the test.
#include "FakePortal.h"
#include "uHotkeyValue.h"
#include "uHotkeys.h"
#include "uLog.h"
#include "uPortalHotKeyManager.h"
#include "uUnit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using vx::test::TBus;
using vx::test::TFakePortal;

// Each constant packs modifier flags above a key code held in the low byte. The bindings checked
// below show the manager turning AltA into "ALT+a", CtrlAltZ into "CTRL+ALT+z" and CtrlShiftF1
// into "CTRL+SHIFT+F1".
constexpr int AltA = 0x8041;
constexpr int CtrlAltZ = 0xC05A;
constexpr int CtrlShiftF1 = 0x6070;

// Builds a program object over a throwaway folder. Its setup.ini holds the two hotkey slots under
// test and a zero third slot. Debug mode is on so the tests can read back what was logged.
struct TApp
{
    QTemporaryDir dir;
    std::unique_ptr<TVornix> app;
    TApp(int slot0, int slot1)
    {
        // The log folder is set before the program object exists, so everything it logs lands in
        // this temporary folder, where Log() reads it.
        SetLogFolder(dir.path());
        DebugMode = true;
        QFile ini(dir.filePath(u"setup.ini"_s));
        // Slot 2 is stored as 0, so only slots 0 and 1 hold keys.
        if (ini.open(QIODevice::WriteOnly))
            ini.write(u"[setup]\r\nDebug=1\r\n[Hotkey]\r\n0=%1\r\n1=%2\r\n2=0\r\n"_s.arg(slot0)
                          .arg(slot1)
                          .toUtf8());
        ini.close();
        // The folder is passed with a trailing slash; it is the one that now holds setup.ini.
        app = std::make_unique<TVornix>(dir.path() + u'/');
    }
    // DebugMode is a global flag, so it is switched off again to keep it from reaching later
    // tests.
    ~TApp() { DebugMode = false; }
    // Returns the whole log as text, or an empty string when the log file cannot be opened.
    QString Log() const
    {
        QFile f(LogFileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Finds the shortcut with the given id in a bound list and returns its "preferred_trigger"
// property. "(none)" marks an absent id, so a failed comparison shows the shortcut was missing
// rather than bound with an empty trigger.
QString Trigger(const TPortalShortcutList &list, const QString &id)
{
    for (const TPortalShortcut &s : list)
        if (s.Id == id)
            return s.Properties.value(u"preferred_trigger"_s).toString();
    return u"(none)"_s;
}

} // namespace

class TstPortal : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every test function, so the portal types are registered before any manager
    // is made.
    void initTestCase() { RegisterPortalTypes(); }

    // Without a portal (or a bus) the hotkeys are simply absent, and the log says why.
    void noPortalIsSaidOnce_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("bus without a portal") << true;
        QTest::newRow("no bus at all") << false;
    }
    void noPortalIsSaidOnce()
    {
        // In the "no bus" row the connection points at a socket path that does not exist, so it
        // cannot connect. In both rows the manager must end up Unavailable.
        QFETCH(bool, withBus);
        TBus bus;
        if (withBus)
            QVERIFY(bus.Start());
        TApp app(AltA, CtrlAltZ);
        const QDBusConnection client =
            withBus
                ? bus.Connect(u"client-none"_s)
                : QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"client-nobus"_s);
        // The raw pointer is taken before ownership moves into THotkeys, so the test can still
        // query the manager. It stays valid while hotkeys lives.
        auto m = std::make_unique<TPortalHotKeyManager>(client);
        TPortalHotKeyManager *manager = m.get();
        THotkeys hotkeys(*app.app, std::move(m));
        hotkeys.RegisterHotkeys();
        // QTRY_COMPARE polls, because the manager reaches Unavailable only after RegisterHotkeys
        // has run its asynchronous steps.
        QTRY_COMPARE(manager->State(), TPortalHotKeyManager::TState::Unavailable);
        // The log line saying the desktop portal offers no GlobalShortcuts must appear exactly
        // once, even though two slots were asked for.
        QCOMPARE(app.Log().count(u"桌面门户没有提供 GlobalShortcuts"_s), 1);
        // Once the portal is unavailable, adding a further key is refused.
        QVERIFY(!manager->AddHotKey(CtrlShiftF1));
        // Each row opens its connection under its own name, and that name is released here when
        // the row ends.
        QDBusConnection::disconnectFromBus(withBus ? u"client-none"_s : u"client-nobus"_s);
    }

    void bindsBothSlotsAndDispatchesActivations()
    {
        TBus bus;
        QVERIFY(bus.Start());
        // The portal answers on its own named connection, and the client uses another, both on the
        // private bus.
        QDBusConnection service = bus.Connect(u"portal"_s);
        TFakePortal portal(service);
        QVERIFY(portal.Serve());

        TApp app(AltA, CtrlAltZ);
        auto m = std::make_unique<TPortalHotKeyManager>(bus.Connect(u"client"_s));
        TPortalHotKeyManager *manager = m.get();
        // The spy is attached before RegisterHotkeys, so the first BindingDone cannot be missed.
        QSignalSpy bound(manager, &TPortalHotKeyManager::BindingDone);
        THotkeys hotkeys(*app.app, std::move(m));
        QStringList actions;
        // The hotkeys dispatch through these callbacks, and the list records the order in which
        // they run.
        hotkeys.OnShowHide = [&] { actions << u"show-hide"_s; };
        hotkeys.OnTranslateClipboard = [&] { actions << u"clipboard"_s; };
        hotkeys.RegisterHotkeys();

        // One binding with both shortcuts, proposed at the stored keys.
        QTRY_COMPARE(bound.count(), 1);
        // The signal's first argument is the success flag of the binding.
        QCOMPARE(bound.at(0).at(0).toBool(), true);
        QCOMPARE(portal.Binds, 1);
        QCOMPARE(portal.LastBound.size(), 2);
        QCOMPARE(Trigger(portal.LastBound, u"show-hide"_s), u"ALT+a"_s);
        QCOMPARE(Trigger(portal.LastBound, u"translate-clipboard"_s), u"CTRL+ALT+z"_s);
        // Every proposed shortcut must carry a description, since the desktop shows it to the
        // user.
        QVERIFY(!portal.LastBound.at(0).Properties.value(u"description"_s).toString().isEmpty());
        QCOMPARE(manager->Bound().value(u"show-hide"_s), u"ALT+a"_s);

        // Presses are addressed by session path, and the newest session is the one this binding
        // created.
        const QString first = portal.Sessions.last();
        portal.Press(first, u"translate-clipboard"_s);
        portal.Press(first, u"show-hide"_s);
        // A press from a foreign session path and one with an unknown id are both ignored. So only
        // two actions arrive, in the order they were pressed.
        portal.Press(u"/org/freedesktop/portal/desktop/session/other/x"_s, u"show-hide"_s);
        portal.Press(first, u"unknown-id"_s);
        QTRY_COMPARE(actions, (QStringList{u"clipboard"_s, u"show-hide"_s}));

        // The options dialog changes slot 1: a new session carries the new
        // trigger; the old session's presses no longer count.
        hotkeys.ChangeHotkeys(AltA, CtrlShiftF1);
        // Changing slot 1 rebinds both shortcuts in a second session rather than editing the first
        // one.
        QTRY_COMPARE(bound.count(), 2);
        QCOMPARE(portal.Sessions.size(), 2);
        QCOMPARE(Trigger(portal.LastBound, u"translate-clipboard"_s), u"CTRL+SHIFT+F1"_s);
        QCOMPARE(Trigger(portal.LastBound, u"show-hide"_s), u"ALT+a"_s);
        actions.clear();
        // The press on the first session must be dropped; only the press on the newest session
        // counts.
        portal.Press(first, u"translate-clipboard"_s);
        portal.Press(portal.Sessions.last(), u"translate-clipboard"_s);
        QTRY_COMPARE(actions, QStringList{u"clipboard"_s});
        // After the expected action has arrived, the 100 ms wait gives a late press from the old
        // session time to show up. The list must still hold a single entry.
        QTest::qWait(100);
        QCOMPARE(actions, QStringList{u"clipboard"_s});

        // A desktop that declines the binding is logged, nothing breaks.
        portal.Refuse = 1;
        // Slot 0 is cleared while slot 1 keeps CtrlShiftF1. With the portal refusing, the third
        // BindingDone carries false, and the log says the portal did not bind the global
        // shortcuts.
        hotkeys.ChangeHotkeys(0, CtrlShiftF1);
        QTRY_COMPARE(bound.count(), 3);
        QCOMPARE(bound.at(2).at(0).toBool(), false);
        QVERIFY(app.Log().contains(u"桌面门户没有绑定全局快捷键"_s));
    }
};

// The guiless main still runs an event loop, which the asynchronous D-Bus replies and QTRY_COMPARE
// depend on.
QTEST_GUILESS_MAIN(TstPortal)
#include "tst_portal.moc"
