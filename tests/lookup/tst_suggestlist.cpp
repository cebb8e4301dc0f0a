// The suggestion strip under the query box, driven by real key events on an
// offscreen window: typing fills it, arrows choose, Enter takes the choice or
// runs what is typed, and it gives way to the history list.
#include "uSuggestList.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

class TestSuggestList : public QObject
{
    Q_OBJECT

    struct TWindow
    {
        QWidget window;
        QLineEdit *box;
        QListWidget *history;
        TSuggestList *list;
        QWidget *page; // stands for the result page under the strip
        QStringList asked;
        TWindow()
        {
            auto *layout = new QVBoxLayout(&window);
            box = new QLineEdit(&window);
            layout->addWidget(box);
            history = new QListWidget(&window);
            history->hide();
            list = new TSuggestList(box, box, history, &window);
            layout->addWidget(list);
            page = new QWidget(&window);
            layout->addWidget(page, 1);
            list->SetProvider([this](const QString &typed) {
                asked.append(typed);
                QStringList out;
                for (const QString &w : {u"apple"_s, u"apply"_s, u"ape"_s})
                    if (w.startsWith(typed))
                        out.append(w);
                return out;
            });
            window.resize(300, 400);
            window.show();
            box->setFocus();
        }
    };

private slots:
    void typingFillsAndEmpties()
    {
        TWindow w;
        QTest::keyClicks(w.box, u"ap"_s);
        QCOMPARE(w.list->Entries(), QStringList({u"apple"_s, u"apply"_s, u"ape"_s}));
        QVERIFY(w.list->isVisible());
        QCoreApplication::processEvents();
        const int pageTop = w.page->geometry().top();
        QTest::keyClicks(w.box, u"p"_s);
        QCOMPARE(w.list->Entries(), QStringList({u"apple"_s, u"apply"_s}));
        // Fewer entries do not move the page up under the typing hand.
        QCoreApplication::processEvents();
        QCOMPARE(w.page->geometry().top(), pageTop);
        QTest::keyClicks(w.box, u"x"_s);
        QVERIFY(!w.list->isVisible());
        // Text put in by the program (history, a link) asks for nothing.
        w.asked.clear();
        w.box->setText(u"ap"_s);
        QVERIFY(w.asked.isEmpty());
        QVERIFY(!w.list->isVisible());
    }

    void enterTakesTheArrowChoiceOnly()
    {
        TWindow w;
        QSignalSpy chosen(w.list, &TSuggestList::Chosen);
        QSignalSpy ran(w.box, &QLineEdit::returnPressed);
        QTest::keyClicks(w.box, u"ap"_s);
        QTest::keyClick(w.box, Qt::Key_Return); // no arrow: what is typed runs
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(ran.count(), 1);
        QVERIFY(!w.list->isVisible());

        QTest::keyClicks(w.box, u"p"_s);
        QTest::keyClick(w.box, Qt::Key_Down);
        QTest::keyClick(w.box, Qt::Key_Down);
        QTest::keyClick(w.box, Qt::Key_Down); // stays on the last entry
        QCOMPARE(w.list->CurrentRow(), 1);
        QTest::keyClick(w.box, Qt::Key_Up);
        QCOMPARE(w.list->CurrentRow(), 0);
        QTest::keyClick(w.box, Qt::Key_Down);
        QTest::keyClick(w.box, Qt::Key_Return);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), u"apply"_s);
        QCOMPARE(ran.count(), 1); // the choice, not the typed text
        QVERIFY(!w.list->isVisible());
    }

    void clickAndEscape()
    {
        TWindow w;
        QSignalSpy chosen(w.list, &TSuggestList::Chosen);
        QTest::keyClicks(w.box, u"ap"_s);
        QTest::keyClick(w.box, Qt::Key_Escape);
        QVERIFY(!w.list->isVisible());
        QCOMPARE(w.box->text(), u"ap"_s);
        QTest::keyClicks(w.box, u"e"_s);
        auto *view = w.list->findChild<QListWidget *>();
        QVERIFY(view);
        const QRect first = view->visualItemRect(view->item(0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), u"ape"_s);
    }

    void historyWins()
    {
        TWindow w;
        QTest::keyClicks(w.box, u"ap"_s);
        QVERIFY(w.list->isVisible());
        w.history->show(); // the history button opens its list
        QVERIFY(!w.list->isVisible());
        QTest::keyClicks(w.box, u"p"_s);
        QVERIFY(!w.list->isVisible());
        QVERIFY(w.history->isVisible());
    }
};

QTEST_MAIN(TestSuggestList)
#include "tst_suggestlist.moc"
