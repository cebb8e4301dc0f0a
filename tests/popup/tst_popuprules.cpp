// The selection popup's window-free rules: which texts are translated rather
// than looked up, where the popup goes beside the pointer at every edge and
// corner of a screen, and which still selections open it by themselves.
#include "uPopupRules.h"

#include <QTest>

using namespace Qt::StringLiterals;
using vp::TSelectModifier;
// Registers the enum with Qt's meta-type system; without this, QTest::addColumn<TSelectModifier>
// and QFETCH cannot store or read it in the data table.
Q_DECLARE_METATYPE(vp::TSelectModifier)

class TestPopupRules : public QObject
{
    Q_OBJECT
private slots:
    // The rows put the limit at more than three words or more than eight Chinese characters. A
    // hyphen or apostrophe keeps a word whole, and punctuation of either script counts for
    // nothing: 你好，世界。再见！ is six characters, so it is not long. In the mixed rows "Qt", "6" and
    // "app" are the three words beside two Chinese characters, and adding "web" makes it long.
    void longText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isLong");
        QTest::newRow("a word") << u"happy"_s << false;
        QTest::newRow("three words") << u"look it up"_s << false;
        QTest::newRow("four words") << u"look it up now"_s << true;
        QTest::newRow("hyphen and apostrophe keep words whole")
            << u"well-known don't stop"_s << false;
        QTest::newRow("punctuation is no word") << u"happy , sad ; glad !"_s << false;
        QTest::newRow("eight Chinese characters") << u"中华人民共和国成"_s << false;
        QTest::newRow("nine Chinese characters") << u"中华人民共和国成立"_s << true;
        QTest::newRow("Chinese punctuation is not counted") << u"你好，世界。再见！"_s << false;
        QTest::newRow("mixed: three words beside Chinese") << u"用 Qt 6 写 app"_s << false;
        QTest::newRow("mixed: four words") << u"用 Qt 6 写 web app"_s << true;
        QTest::newRow("empty") << QString() << false;
    }
    void longText()
    {
        QFETCH(QString, text);
        QFETCH(bool, isLong);
        QCOMPARE(vp::IsLongText(text), isLong);
    }

    // Pointers near every edge and corner of a screen that does not start at
    // 0,0 (a second monitor, a panel on top): the popup stays on the screen
    // and, where there is room, off the pointer.
    void placeKeepsOnScreen_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("topLeft");
        // One popup size serves all the edge rows, and each expected corner follows from it. Below
        // right, the popup sits 12 right of and 18 below the pointer: 1800,500 gives 1812,518.
        // Where that would pass the right edge, it moves left of the pointer by 420+12. Where it
        // would pass the bottom, it moves above the pointer by 320+18.
        const QSize s(420, 320);
        QTest::newRow("middle: below right") << QPoint(1800, 500) << s << QPoint(1812, 518);
        QTest::newRow("top left corner") << QPoint(1024, 24) << s << QPoint(1036, 42);
        // 2943 + 12 + 420 runs past the right edge at 2943, so x = 2943 - 12 - 420 = 2511; the y
        // of 42 is the plain 24 + 18.
        QTest::newRow("top right corner") << QPoint(2943, 24) << s << QPoint(2511, 42);
        // 1079 + 18 + 320 passes the bottom edge, so y = 1079 - 18 - 320 = 741, while x keeps the
        // plain offset.
        QTest::newRow("bottom left corner") << QPoint(1024, 1079) << s << QPoint(1036, 741);
        QTest::newRow("bottom right corner") << QPoint(2943, 1079) << s << QPoint(2511, 741);
        QTest::newRow("right edge") << QPoint(2700, 600) << s << QPoint(2268, 618);
        QTest::newRow("bottom edge") << QPoint(1500, 1000) << s << QPoint(1512, 662);
        // Larger than the room on either side: kept on screen, may cover the pointer.
        QTest::newRow("taller than the screen")
            << QPoint(1500, 500) << QSize(420, 2000) << QPoint(1512, 24);
    }
    void placeKeepsOnScreen()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QSize, size);
        QFETCH(QPoint, topLeft);
        const QRect screen(1024, 24, 1920, 1056); // x 1024..2943, y 24..1079
        const QRect r = vp::PopupPlace(pointer, size, screen);
        QCOMPARE(r.topLeft(), topLeft);
        // This check runs on every row, so on the 2000-high row the placed rectangle must come
        // back no taller than the screen's 1056, starting at its top of 24.
        QVERIFY(screen.contains(r));
        // Only popups shorter than half the screen's height (528 here) must leave the pointer
        // uncovered; the 2000-high row skips this check.
        if (size.height() < screen.height() / 2)
            QVERIFY(!r.contains(pointer));
    }

    // The wanted column is SelectionWanted, decided from the state alone; opens is
    // SelectionOpensPopup, which also looks at the text. A row can be wanted yet not open (blank
    // text, 201 characters), but no row opens without being wanted.
    void selectionOpens_data()
    {
        QTest::addColumn<TSelectModifier>("modifier");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wanted"); // before the text is read
        QTest::addColumn<bool>("opens");
        const QString word = u"happy"_s;
        QTest::newRow("no modifier needed")
            << TSelectModifier::None << false << false << false << word << true << true;
        QTest::newRow("ctrl wanted, held")
            << TSelectModifier::Ctrl << true << false << false << word << true << true;
        QTest::newRow("ctrl wanted, not held")
            << TSelectModifier::Ctrl << false << false << false << word << false << false;
        // Holding a different modifier from the one asked for does not count.
        QTest::newRow("ctrl wanted, alt held")
            << TSelectModifier::Ctrl << false << true << false << word << false << false;
        QTest::newRow("alt wanted, held")
            << TSelectModifier::Alt << false << true << false << word << true << true;
        QTest::newRow("shift wanted, none held")
            << TSelectModifier::Shift << false << false << false << word << false << false;
        // A selection in the program's own window never opens the popup, even when no modifier is
        // asked for.
        QTest::newRow("own window")
            << TSelectModifier::None << false << false << true << word << false << false;
        QTest::newRow("blank") << TSelectModifier::None << false << false << false << u" \n "_s
                               << true << false;
        // 200 characters is the longest selection that opens; 201 does not.
        QTest::newRow("200 characters") << TSelectModifier::None << false << false << false
                                        << QString(200, u'a') << true << true;
        QTest::newRow("201 characters") << TSelectModifier::None << false << false << false
                                        << QString(201, u'a') << true << false;
    }
    void selectionOpens()
    {
        QFETCH(TSelectModifier, modifier);
        QFETCH(bool, ctrl);
        QFETCH(bool, alt);
        QFETCH(bool, own);
        QFETCH(QString, text);
        QFETCH(bool, wanted);
        QFETCH(bool, opens);
        vp::TSelectState state;
        state.Enabled = true;
        state.Modifier = modifier;
        state.CtrlHeld = ctrl;
        state.AltHeld = alt;
        state.OwnWindow = own;
        QCOMPARE(vp::SelectionOpensPopup(state, text), opens);
        QCOMPARE(vp::SelectionWanted(state), wanted);
        state.Enabled = false; // the setting off: never
        QVERIFY(!vp::SelectionOpensPopup(state, text));
        QVERIFY(!vp::SelectionWanted(state));
    }
};

QTEST_GUILESS_MAIN(TestPopupRules)
#include "tst_popuprules.moc"
