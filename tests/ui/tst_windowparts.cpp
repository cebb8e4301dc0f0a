// Parts of the main window without the window: the query history's buttons
// step through the stored queries in the right direction and its drop-down
// gives the chosen one to the query box; the work-language button shows the
// stored language and stores each choice; the tabs before their browsers exist.
#include "uLanguagePanel.h"
#include "uQueryHistory.h"
#include "uResultTabs.h"

#include "AppFiles.h"
#include "uUnit.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The window's arrangement in small: the query box and its arrow in a frame,
// the back and forward buttons beside it, all in the area the drop-down floats over.
struct THistoryWorld
{
    QWidget Area;
    QToolButton *Prev = new QToolButton(&Area);
    QToolButton *Next = new QToolButton(&Area);
    QWidget *Frame = new QWidget(&Area);
    QLineEdit *Box = new QLineEdit(Frame);
    QToolButton *Arrow = new QToolButton(Frame);
    QStringList Stored; // newest first, as the application object gives them
    TQueryHistory History{{Prev, Next, Arrow, Box}, &Area, [this] { return Stored; }};

    explicit THistoryWorld(const QStringList &stored) : Stored(stored)
    {
        auto *frame = new QHBoxLayout(Frame);
        frame->addWidget(Box);
        frame->addWidget(Arrow);
        auto *row = new QHBoxLayout;
        row->addWidget(Prev);
        row->addWidget(Next);
        row->addWidget(Frame);
        auto *column = new QVBoxLayout(&Area);
        column->addLayout(row);
        column->addStretch(1);
        Area.resize(400, 300);
        Area.show();
        History.Fill();
    }
};

} // namespace

class TestWindowParts : public QObject
{
    Q_OBJECT
private slots:
    void historyButtonsStep();
    void emptyHistoryStaysPut();
    void dropDownGivesChosenQuery();
    void languagePanel_data();
    void languagePanel();
    void tabsBeforeBrowsers();
};

void TestWindowParts::historyButtonsStep()
{
    THistoryWorld w({u"third"_s, u"second"_s, u"first"_s});
    QVERIFY(QTest::qWaitForWindowExposed(&w.Area));
    QVERIFY(!w.Next->isEnabled()); // nothing newer than the box at the start

    // Back goes to older queries, forward to newer ones; each end turns its button off.
    const struct
    {
        QToolButton *Click;
        const char16_t *Box;
        bool PrevOn, NextOn;
    } steps[] = {{w.Prev, u"third", true, false}, {w.Prev, u"second", true, true},
                 {w.Prev, u"first", false, true}, {w.Prev, u"first", false, true},
                 {w.Next, u"second", true, true}, {w.Next, u"third", true, false}};
    for (const auto &step : steps) {
        if (step.Click->isEnabled())
            QTest::mouseClick(step.Click, Qt::LeftButton);
        else
            step.Click->click(); // a disabled button ignores the mouse; the end is checked anyway
        QCOMPARE(w.Box->text(), QString::fromUtf16(step.Box));
        QCOMPARE(w.Prev->isEnabled(), step.PrevOn);
        QCOMPARE(w.Next->isEnabled(), step.NextOn);
    }
}

void TestWindowParts::emptyHistoryStaysPut()
{
    THistoryWorld w({});
    w.Box->setText(u"typed"_s);
    QTest::mouseClick(w.Prev, Qt::LeftButton);
    QCOMPARE(w.Box->text(), u"typed"_s);
    QVERIFY(w.Prev->isEnabled());
    QVERIFY(!w.Next->isEnabled());
}

void TestWindowParts::dropDownGivesChosenQuery()
{
    THistoryWorld w({u"apple"_s, u"pear"_s});
    QVERIFY(QTest::qWaitForWindowExposed(&w.Area));
    QListWidget *list = w.History.List();
    QVERIFY(!list->isVisible());

    // It reads the stored history again when opened.
    w.Stored.prepend(u"plum"_s);
    QTest::mouseClick(w.Arrow, Qt::LeftButton);
    QVERIFY(list->isVisible());
    QCOMPARE(list->count(), 3);
    // Right under the query box's frame, as wide as it.
    const QPoint under = w.Frame->mapTo(&w.Area, QPoint(0, w.Frame->height()));
    QCOMPARE(list->geometry().topLeft(), under);
    QCOMPARE(list->width(), w.Frame->width());

    // The window grows: the drop-down follows the frame's width.
    w.Area.resize(600, 300);
    QTRY_COMPARE(w.Frame->width() > 300, true);
    w.History.KeepPlace();
    QCOMPARE(list->width(), w.Frame->width());

    const QRect pear = list->visualItemRect(list->item(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pear.center());
    QCOMPARE(w.Box->text(), u"pear"_s);
    QVERIFY(!list->isVisible());

    // A click into the query box closes it and keeps what the box holds.
    QTest::mouseClick(w.Arrow, Qt::LeftButton);
    QVERIFY(list->isVisible());
    w.Box->setText(u"typed"_s);
    QTest::mouseClick(w.Box, Qt::LeftButton);
    QVERIFY(!list->isVisible());
    QCOMPARE(w.Box->text(), u"typed"_s);
}

void TestWindowParts::languagePanel_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("storedAfter");

    QTest::newRow("Japanese") << 1041 << u"日语 日本語"_s << 1041;
    QTest::newRow("Spanish") << 1034 << u"西班牙语 Español"_s << 1034;
    // A language the menu does not offer falls back to its first entry, stored as such.
    QTest::newRow("not offered") << 2052 << u"英语 English"_s << 1033;
}

void TestWindowParts::languagePanel()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(int, storedAfter);

    QTemporaryDir dir;
    TVornix app(vx::TAppFiles::PortableAt(dir.path()));
    app.SetWorkLanguage(stored);
    QWidget window;
    // The program folder's icons are the source tree's data.
    TLanguagePanel panel(qEnvironmentVariable("VORN_SOURCE_DIR") + u"/data/"_s, &window, &window);
    panel.Attach(app);
    QCOMPARE(panel.text(), shown);
    QCOMPARE(app.WorkLanguage(), storedAfter);

    // A choice in the menu is stored and named on the button.
    QAction *french = panel.Menu()->findChild<QAction *>(u"nLanguage_1036"_s);
    QVERIFY(french);
    french->trigger();
    QCOMPARE(app.WorkLanguage(), 1036);
    QCOMPARE(panel.text(), u"法语 Français"_s);
}

void TestWindowParts::tabsBeforeBrowsers()
{
    int asked = 0;
    TResultTabs tabs(QString(), {[&asked] { ++asked; }, [] { return true; }, {}}, nullptr);

    // The interface texts find the tabs by name; a new window opens on the dictionary.
    QCOMPARE(tabs.objectName(), u"pcMain"_s);
    QStringList names;
    for (int i = 0; i < tabs.count(); ++i)
        names << tabs.widget(i)->objectName();
    QCOMPARE(names, QStringList({u"ts_Trans"_s, u"ts_Dict"_s, u"ts_Sentence"_s, u"ts_Bbs"_s,
                                 u"tsToolsBox"_s}));
    QCOMPARE(tabs.currentIndex(), int(TResultTabs::Dict));
    // The forum and the toolbox come with their features.
    QVERIFY(!tabs.isTabVisible(TResultTabs::Forum));
    QVERIFY(!tabs.isTabVisible(TResultTabs::Tools));
    tabs.ShowFeatureTabs();
    QVERIFY(tabs.isTabVisible(TResultTabs::Forum));
    QVERIFY(tabs.isTabVisible(TResultTabs::Tools));

    // No browser before the window's first picture, and none for a page not on screen.
    QVERIFY(!tabs.ViewsMade());
    QCOMPARE(tabs.ResultViews(), QList<vw::TWebView *>({nullptr, nullptr, nullptr}));
    QVERIFY(!tabs.ActiveView());

    // The home button keeps a result tab, and leaves the forum or the toolbox for the translation.
    tabs.HomeClicked();
    QCOMPARE(tabs.currentIndex(), int(TResultTabs::Dict));
    tabs.setCurrentIndex(TResultTabs::Tools);
    tabs.HomeClicked();
    QCOMPARE(tabs.currentIndex(), int(TResultTabs::Trans));

    // Each result page's strip asks the forum; the strips show together.
    const QList<QLabel *> links = tabs.findChildren<QLabel *>();
    QCOMPARE(links.size(), 3);
    for (QLabel *link : links)
        emit link->linkActivated(u"#"_s);
    QCOMPARE(asked, 3);
    auto strip = [&tabs](int page) { // shown with its page
        return !tabs.widget(page)->findChild<QWidget *>(u"SubmitStrip"_s)->isHidden();
    };
    QVERIFY(!strip(TResultTabs::Trans));
    tabs.ShowStrips(true);
    QVERIFY(strip(TResultTabs::Trans) && strip(TResultTabs::Dict) && strip(TResultTabs::Sentence));
    tabs.ShowStrips(false);
    QVERIFY(!strip(TResultTabs::Trans) && !strip(TResultTabs::Dict) &&
            !strip(TResultTabs::Sentence));
}

QTEST_MAIN(TestWindowParts)
#include "tst_windowparts.moc"
