// Hotkey values against the desktop's keys, and the slot rules: start-up
// registration, the change after the options dialog, dispatch of a press.
#include "uHotkeyValue.h"
#include "uHotkeys.h"
#include "uLog.h"
#include "uUnit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A hotkey component that holds values the way a desktop does: a value
// already held cannot be added again; refused values are never held.
class TRecordingManager : public THotKeyManager
{
public:
    // Values currently accepted; because AddHotKey refuses anything already held, a value set in
    // two slots is held only once.
    QSet<int> Held;
    // Values the test marks as refused; adding one is still recorded in Calls but fails and is
    // never held.
    QSet<int> Refused;
    // Every add and remove in call order, with decimal values such as "add 32833", matched exactly
    // against each test's expected list.
    QStringList Calls;
    bool AddHotKey(int value) override
    {
        Calls << u"add %1"_s.arg(value);
        if (Held.contains(value) || Refused.contains(value))
            return false;
        Held.insert(value);
        return true;
    }
    void RemoveHotKey(int value) override
    {
        Calls << u"remove %1"_s.arg(value);
        Held.remove(value);
    }
    QString Kind() const override { return u"test"_s; }
};

// Builds an app over a temporary folder with its own setup.ini, moves a recording manager into
// THotkeys and logs each action callback by name.
struct TFixture
{
    // Holds both the log folder and setup.ini, and is deleted together with the fixture.
    QTemporaryDir dir;
    std::unique_ptr<TVornix> app;
    // Not owning: ownership moves into hotkeys, so this pointer is valid only while hotkeys lives.
    TRecordingManager *manager = nullptr;
    std::unique_ptr<THotkeys> hotkeys;
    QStringList actions;

    // slot2 < 0: setup.ini has no line for slot 2.
    TFixture(int slot0, int slot1, int slot2 = 0)
    {
        SetLogFolder(dir.path());
        QFile ini(dir.filePath(u"setup.ini"_s));
        // For example, TFixture(AltA, CtrlAltZ) writes "0=32833" and "1=49242" under [Hotkey],
        // with CRLF line ends.
        QString text = u"[Hotkey]\r\n0=%1\r\n1=%2\r\n"_s.arg(slot0).arg(slot1);
        // The default of 0 writes "2=0", which turns slot 2 off, while -1 leaves the line out so
        // slot 2 takes its default (Alt+D in selectionSlot).
        if (slot2 >= 0)
            text += u"2=%1\r\n"_s.arg(slot2);
        // If the open fails, no setup.ini is written and nothing reports it.
        if (ini.open(QIODevice::WriteOnly))
            ini.write(text.toUtf8());
        ini.close();
        // The folder path is passed with a trailing '/'.
        app = std::make_unique<TVornix>(dir.path() + u'/');
        auto m = std::make_unique<TRecordingManager>();
        manager = m.get();
        hotkeys = std::make_unique<THotkeys>(*app, std::move(m));
        // Each callback appends a fixed name, so tests can check both which actions ran and in
        // what order.
        hotkeys->OnShowHide = [this] { actions << u"show-hide"_s; };
        hotkeys->OnTranslateClipboard = [this] { actions << u"clipboard"_s; };
        hotkeys->OnLookupSelection = [this] { actions << u"selection"_s; };
    }
    // Plays the manager's report of a press for this value, as the desktop would.
    void press(int value) { manager->OnHotKeyPressed(value, 0); }
};

constexpr int AltA = 0x8041;     // 32833
constexpr int CtrlAltZ = 0xC05A; // 49242
// 24688 in decimal, the number that appears in the expected call strings.
constexpr int CtrlShiftF1 = 0x6070;
constexpr int AltD = 0x8044; // 32836

} // namespace

class TstHotkeys : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the value, whether it maps, the keysym, the modifier letters, the portal
    // trigger and the display text; unmapped rows expect empty strings and a keysym of 0.
    void valueToKey_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<QString>("modifiers"); // S C A W
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("text");
        QTest::newRow("alt+a") << AltA << true << 0x61u << u"A"_s << u"ALT+a"_s << u"Alt+A"_s;
        QTest::newRow("ctrl+alt+z")
            << CtrlAltZ << true << 0x7au << u"CA"_s << u"CTRL+ALT+z"_s << u"Ctrl+Alt+Z"_s;
        QTest::newRow("ctrl+shift+f1") << CtrlShiftF1 << true << 0xffbeu << u"SC"_s
                                       << u"CTRL+SHIFT+F1"_s << u"Ctrl+Shift+F1"_s;
        QTest::newRow("win+f12") << (HotkeyWin | 0x7B) << true << 0xffc9u << u"W"_s << u"LOGO+F12"_s
                                 << u"Win+F12"_s;
        QTest::newRow("ctrl+1") << (HotkeyCtrl | '1') << true << 0x31u << u"C"_s << u"CTRL+1"_s
                                << u"Ctrl+1"_s;
        QTest::newRow("alt+space")
            << (HotkeyAlt | 0x20) << true << 0x20u << u"A"_s << u"ALT+space"_s << u"Alt+Space"_s;
        QTest::newRow("ctrl+numpad 5") << (HotkeyCtrl | 0x65) << true << 0xffb5u << u"C"_s
                                       << u"CTRL+KP_5"_s << u"Ctrl+Num 5"_s;
        QTest::newRow("ctrl+page down") << (HotkeyCtrl | 0x22) << true << 0xff56u << u"C"_s
                                        << u"CTRL+Page_Down"_s << u"Ctrl+PgDown"_s;
        QTest::newRow("alt+oem comma")
            << (HotkeyAlt | 0xBC) << true << 0x2cu << u"A"_s << u"ALT+comma"_s << u"Alt+,"_s;
        QTest::newRow("bare key, no modifier")
            << 0x41 << true << 0x61u << u""_s << u"a"_s << u"A"_s;
        // Zero, an unmapped key byte, a stray bit and a negative value all fail to map and give
        // empty trigger and display text.
        QTest::newRow("zero") << 0 << false << 0u << u""_s << u""_s << u""_s;
        QTest::newRow("unmapped vk 0xFF")
            << (HotkeyAlt | 0xFF) << false << 0u << u""_s << u""_s << u""_s;
        QTest::newRow("stray bit 0x1000")
            << (0x1000 | 0x41) << false << 0u << u""_s << u""_s << u""_s;
        QTest::newRow("negative") << -1 << false << 0u << u""_s << u""_s << u""_s;
    }
    void valueToKey()
    {
        QFETCH(int, value);
        QFETCH(bool, mapped);
        QFETCH(uint, keysym);
        QFETCH(QString, modifiers);
        QFETCH(QString, trigger);
        QFETCH(QString, text);
        THotkeyKey key;
        QCOMPARE(HotkeyToKey(value, key), mapped);
        QCOMPARE(HotkeyTrigger(value), trigger);
        QCOMPARE(HotkeyText(value), text);
        // For unmapped values the contents of key are not checked.
        if (!mapped)
            return;
        QCOMPARE(key.Keysym, quint32(keysym));
        QCOMPARE(key.Shift, modifiers.contains(u'S'));
        QCOMPARE(key.Ctrl, modifiers.contains(u'C'));
        QCOMPARE(key.Alt, modifiers.contains(u'A'));
        QCOMPARE(key.Win, modifiers.contains(u'W'));
        // The pressed key rebuilds the same value.
        QCOMPARE(KeyToHotkey(key), value);
    }

    void keyToValueFromShiftedKeysym()
    {
        // A press reported with the shifted keysym ("A") is still the A key.
        QCOMPARE(KeyToHotkey({0x41, true, false, true, false}), HotkeyShift | HotkeyAlt | 0x41);
        // A keysym with no matching key converts to 0, which no slot treats as a press.
        QCOMPARE(KeyToHotkey({0x1008ff13, false, true, false, false}), 0); // a media key
    }

    // What a key sequence editor reports, to the stored value and back.
    void keyCombinations_data()
    {
        QTest::addColumn<QKeyCombination>("combination");
        QTest::addColumn<int>("value");
        QTest::newRow("alt+a") << QKeyCombination(Qt::AltModifier, Qt::Key_A) << AltA;
        QTest::newRow("ctrl+alt+z")
            << QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Z) << CtrlAltZ;
        QTest::newRow("ctrl+shift+f1")
            << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F1) << CtrlShiftF1;
        QTest::newRow("meta+f12") << QKeyCombination(Qt::MetaModifier, Qt::Key_F12)
                                  << (HotkeyWin | 0x7B);
        // With KeypadModifier the digit becomes the numpad key, whereas the plain ctrl+5 row keeps
        // the digit itself.
        QTest::newRow("ctrl+keypad 5")
            << QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5)
            << (HotkeyCtrl | 0x65);
        QTest::newRow("ctrl+5") << QKeyCombination(Qt::ControlModifier, Qt::Key_5)
                                << (HotkeyCtrl | '5');
        QTest::newRow("alt+comma")
            << QKeyCombination(Qt::AltModifier, Qt::Key_Comma) << (HotkeyAlt | 0xBC);
        QTest::newRow("alt+page up")
            << QKeyCombination(Qt::AltModifier, Qt::Key_PageUp) << (HotkeyAlt | 0x21);
        QTest::newRow("media key") << QKeyCombination(Qt::ControlModifier, Qt::Key_VolumeUp) << 0;
    }
    void keyCombinations()
    {
        QFETCH(QKeyCombination, combination);
        QFETCH(int, value);
        QCOMPARE(HotkeyFromKeyCombination(combination), value);
        // Only nonzero values round-trip; 0 converts back to Qt::Key_unknown, as the media-key row
        // shows.
        QCOMPARE(KeyCombinationFromHotkey(value),
                 value ? combination : QKeyCombination(Qt::Key_unknown));
    }

    void startupRegistersNonZeroSlots_data()
    {
        QTest::addColumn<int>("slot0");
        QTest::addColumn<int>("slot1");
        QTest::addColumn<QStringList>("calls");
        // Slots are added in order 0 then 1, and a slot holding 0 produces no call.
        QTest::newRow("both") << AltA << CtrlAltZ << QStringList{u"add 32833"_s, u"add 49242"_s};
        QTest::newRow("both zero: nothing") << 0 << 0 << QStringList{};
        QTest::newRow("only slot 1") << 0 << CtrlAltZ << QStringList{u"add 49242"_s};
    }
    void startupRegistersNonZeroSlots()
    {
        QFETCH(int, slot0);
        QFETCH(int, slot1);
        QFETCH(QStringList, calls);
        // slot2 takes its default of 0, so slot 2 adds no call here.
        TFixture f(slot0, slot1);
        f.hotkeys->RegisterHotkeys();
        QCOMPARE(f.manager->Calls, calls);
        // Nothing reacts to a value no slot holds, and 0 is never a press.
        f.press(0);
        // CtrlShiftF1 is held by no slot in any row.
        f.press(CtrlShiftF1);
        QCOMPARE(f.actions, QStringList());
    }

    void pressDispatchesToSlots()
    {
        TFixture f(AltA, CtrlAltZ);
        f.hotkeys->RegisterHotkeys();
        f.press(AltA);
        // A repeated press dispatches again; nothing is debounced.
        f.press(AltA);
        f.press(CtrlAltZ);
        QCOMPARE(f.actions, (QStringList{u"show-hide"_s, u"show-hide"_s, u"clipboard"_s}));

        // One value in both slots: both actions, show/hide first.
        TFixture same(AltA, AltA);
        same.hotkeys->RegisterHotkeys();
        // The second add is refused because the value is already held, so Held has one entry even
        // though both adds were attempted.
        QCOMPARE(same.manager->Held, QSet<int>{AltA});
        same.press(AltA);
        QCOMPARE(same.actions, (QStringList{u"show-hide"_s, u"clipboard"_s}));
    }

    void changingSlotsAfterTheOptionsDialog()
    {
        // Only slot 1 changes: its old value goes, the new one is stored, both
        // slots are offered again and slot 0 stays held once.
        TFixture f(AltA, CtrlAltZ);
        f.hotkeys->RegisterHotkeys();
        f.manager->Calls.clear();
        // Only the old slot-1 value 49242 is removed; then both slots are added in order, and the
        // add of 32833 fails because that value is still held.
        f.hotkeys->ChangeHotkeys(AltA, CtrlShiftF1);
        QCOMPARE(f.manager->Calls,
                 (QStringList{u"remove 49242"_s, u"add 32833"_s, u"add 24688"_s}));
        // GetHotkey reads the stored slot value back from the app.
        QCOMPARE(f.app->GetHotkey(1), CtrlShiftF1);
        QCOMPARE(f.manager->Held, (QSet<int>{AltA, CtrlShiftF1}));
        f.press(AltA);
        f.press(CtrlAltZ); // the old value does nothing any more
        f.press(CtrlShiftF1);
        QCOMPARE(f.actions, (QStringList{u"show-hide"_s, u"clipboard"_s}));

        // Unchanged slots: nothing happens at all.
        f.manager->Calls.clear();
        f.hotkeys->ChangeHotkeys(AltA, CtrlShiftF1);
        // Values equal to the stored ones cause no remove or add.
        QCOMPARE(f.manager->Calls, QStringList());

        // Slot 0 cleared: removed and stored as 0; slot 1 still held.
        f.hotkeys->ChangeHotkeys(0, CtrlShiftF1);
        QCOMPARE(f.app->GetHotkey(0), 0);
        // Clearing slot 0 removes AltA, and nothing is added for a slot holding 0.
        QCOMPARE(f.manager->Held, QSet<int>{CtrlShiftF1});

        // A value the desktop refuses is not active, yet stays stored.
        f.manager->Refused.insert(AltA);
        // The manager's refusal only keeps the value out of Held; ChangeHotkeys still stores it.
        f.hotkeys->ChangeHotkeys(AltA, CtrlShiftF1);
        QCOMPARE(f.app->GetHotkey(0), AltA);
        QVERIFY(!f.manager->Held.contains(AltA));
    }

    void endRemovesOnlyShowHide()
    {
        TFixture f(AltA, CtrlAltZ);
        f.hotkeys->RegisterHotkeys();
        f.hotkeys->RemoveShowHide();
        // Only slot 0's value is removed; the clipboard hotkey stays held.
        QCOMPARE(f.manager->Held, QSet<int>{CtrlAltZ});
    }

    void portalNamesFollowTheSlots()
    {
        TFixture f(AltA, CtrlAltZ, -1);
        // Describe works without RegisterHotkeys, and its Id names the slot that holds the value.
        QCOMPARE(f.manager->Describe(AltA).Id, u"show-hide"_s);
        QCOMPARE(f.manager->Describe(CtrlAltZ).Id, u"translate-clipboard"_s);
        // AltD comes from slot 2's default, since the fixture wrote no line for slot 2.
        QCOMPARE(f.manager->Describe(AltD).Id, u"lookup-selection"_s);
    }

    // Slot 2 looks up the selection: Alt+D until setup.ini says otherwise,
    // changed by the options dialog like the others.
    void selectionSlot()
    {
        TFixture f(AltA, CtrlAltZ, -1);
        f.hotkeys->RegisterHotkeys();
        // The third add, 32836, is the default Alt+D for slot 2.
        QCOMPARE(f.manager->Calls, (QStringList{u"add 32833"_s, u"add 49242"_s, u"add 32836"_s}));
        f.press(AltD);
        QCOMPARE(f.actions, QStringList{u"selection"_s});

        f.manager->Calls.clear();
        f.hotkeys->ChangeHotkeys(AltA, CtrlAltZ); // slot 2 not in the call: left alone
        QCOMPARE(f.manager->Calls, QStringList());
        f.hotkeys->ChangeHotkeys(AltA, CtrlAltZ, CtrlShiftF1);
        // Only slot 2's old value is removed; then all three slots are offered again in order.
        QCOMPARE(f.manager->Calls,
                 (QStringList{u"remove 32836"_s, u"add 32833"_s, u"add 49242"_s, u"add 24688"_s}));
        QCOMPARE(f.app->GetHotkey(2), CtrlShiftF1);
        f.hotkeys->ChangeHotkeys(AltA, CtrlAltZ, 0);
        QCOMPARE(f.app->GetHotkey(2), 0); // stored as 0: off, not back to Alt+D
        // Slot 2 holding 0 adds nothing, so only the first two slots stay held.
        QCOMPARE(f.manager->Held, (QSet<int>{AltA, CtrlAltZ}));
        f.actions.clear();
        // Neither the old default nor the cleared value dispatches any action.
        f.press(AltD);
        f.press(CtrlShiftF1);
        QCOMPARE(f.actions, QStringList());
    }
};

// Runs the test class with a non-GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TstHotkeys)
#include "tst_hotkeys.moc"
