// The lock states the popup's Escape grab and the hotkey grabs cover, on a
// real X server (Xvfb): they follow the modifier the keyboard gives NumLock,
// read from the server, and fall back to Mod2 when NumLock has none.
#include "ProgramSession.h"
#include "uX11Connection.h"

#include <QStandardPaths>
#include <QTest>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {
constexpr quint32 kNumLockKeysym = 0xff7f;
} // namespace

class TestX11Keys : public QObject
{
    Q_OBJECT
    vx::e2e::TProgramSession FSession; // its Xvfb
    xcb_connection_t *FX = nullptr;
    _XCBKeySymbols *FSymbols = nullptr;

    // Moves every NumLock key to the modifier row given (0-7), or to none (-1).
    bool PutNumLockOn(int row)
    {
        xcb_keycode_t *numLock = xcb_key_symbols_get_keycode(FSymbols, kNumLockKeysym);
        xcb_get_modifier_mapping_reply_t *map =
            xcb_get_modifier_mapping_reply(FX, xcb_get_modifier_mapping(FX), nullptr);
        if (!numLock || !map) {
            std::free(numLock);
            std::free(map);
            return false;
        }
        const int per = map->keycodes_per_modifier;
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map);
        // One column more, so the row taking NumLock has room for it.
        QList<xcb_keycode_t> rows(8 * (per + 1), 0);
        for (int mod = 0; mod < 8; ++mod)
            for (int i = 0; i < per; ++i) {
                const xcb_keycode_t c = codes[mod * per + i];
                bool isNumLock = false;
                for (xcb_keycode_t *k = numLock; *k != XCB_NO_SYMBOL; ++k)
                    isNumLock = isNumLock || c == *k;
                if (!isNumLock)
                    rows[mod * (per + 1) + i] = c;
            }
        if (row >= 0)
            rows[row * (per + 1) + per] = numLock[0];
        std::free(map);
        std::free(numLock);
        xcb_set_modifier_mapping_reply_t *set = xcb_set_modifier_mapping_reply(
            FX, xcb_set_modifier_mapping(FX, quint8(per + 1), rows.constData()), nullptr);
        const bool ok = set && set->status == XCB_MAPPING_STATUS_SUCCESS;
        std::free(set);
        return ok;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
            QSKIP("Xvfb is not installed (scripts/setup.sh installs it)");
        QString why;
        QVERIFY2(FSession.StartXvfb(&why), qPrintable(why));
        FX = xcb_connect(FSession.Display.toLocal8Bit().constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(FX));
        FSymbols = xcb_key_symbols_alloc(FX);
    }
    void cleanupTestCase()
    {
        if (FSymbols)
            xcb_key_symbols_free(FSymbols);
        if (FX)
            xcb_disconnect(FX);
    }

    void lockVariants_data()
    {
        QTest::addColumn<int>("row"); // NumLock's modifier row; -1: none
        QTest::addColumn<int>("numLockMask");
        QTest::newRow("NumLock on Mod2") << 4 << int(XCB_MOD_MASK_2);
        QTest::newRow("NumLock on Mod3") << 5 << int(XCB_MOD_MASK_3);
        QTest::newRow("NumLock on no modifier: Mod2") << -1 << int(XCB_MOD_MASK_2);
    }
    void lockVariants()
    {
        QFETCH(int, row);
        QFETCH(int, numLockMask);
        QVERIFY(PutNumLockOn(row));
        const quint16 n = quint16(numLockMask);
        QCOMPARE(X11LockVariants(FX, FSymbols),
                 (QList<quint16>{0, XCB_MOD_MASK_LOCK, n, quint16(XCB_MOD_MASK_LOCK | n)}));
    }
};

QTEST_GUILESS_MAIN(TestX11Keys)
#include "tst_x11keys.moc"
