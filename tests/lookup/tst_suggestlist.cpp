// The suggestion strip under the query box, driven by real key events on an
// offscreen window: typing fills it, arrows choose, Enter takes the choice or
// runs what is typed, it gives way to the history list, and the page under it
// never moves.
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
        QCoreApplication::processEvents();
        const int pageTop = w.page->geometry().top();
        const int pageHeight = w.page->height();
        auto pageStill = [&] {
            QCoreApplication::processEvents();
            return w.page->geometry().top() == pageTop && w.page->height() == pageHeight;
        };
        QTest::keyClicks(w.box, u"ap"_s);
        QCOMPARE(w.list->Entries(), QStringList({u"apple"_s, u"apply"_s, u"ape"_s}));
        QVERIFY(w.list->IsOpen());
        QVERIFY(pageStill()); // opening moves nothing under it
        QTest::keyClicks(w.box, u"p"_s);
        QCOMPARE(w.list->Entries(), QStringList({u"apple"_s, u"apply"_s}));
        QVERIFY(pageStill());
        QTest::keyClicks(w.box, u"x"_s);
        QVERIFY(!w.list->IsOpen());
        QVERIFY(pageStill());
        // Text put in by the program (history, a link) asks for nothing.
        w.asked.clear();
        w.box->setText(u"ap"_s);
        QVERIFY(w.asked.isEmpty());
        QVERIFY(!w.list->IsOpen());
    }

    void oneRowScrolledToTheChoice()
    {
        TWindow w;
        QStringList many;
        for (int i = 0; i < 10; ++i)
            many.append(u"apparatus%1"_s.arg(i));
        w.list->SetProvider([&many](const QString &) { return many; });
        QTest::keyClicks(w.box, u"ap"_s);
        auto *view = w.list->findChild<QListWidget *>();
        QVERIFY(view);
        QCOMPARE(w.list->Entries(), many);
        // One row: every entry at the first one's height.
        const QRect first = view->visualItemRect(view->item(0));
        QCOMPARE(view->visualItemRect(view->item(9)).top(), first.top());
        QVERIFY(view->visualItemRect(view->item(9)).left() > view->viewport()->width());
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(w.box, Qt::Key_Down);
        QCOMPARE(w.list->CurrentRow(), 9);
        // The chosen entry is brought into sight.
        QVERIFY(view->viewport()->rect().contains(view->visualItemRect(view->item(9))));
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
        QVERIFY(!w.list->IsOpen());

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
        QVERIFY(!w.list->IsOpen());
    }

    void clickAndEscape()
    {
        TWindow w;
        QSignalSpy chosen(w.list, &TSuggestList::Chosen);
        QTest::keyClicks(w.box, u"ap"_s);
        QTest::keyClick(w.box, Qt::Key_Escape);
        QVERIFY(!w.list->IsOpen());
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
        QVERIFY(w.list->IsOpen());
        w.history->show(); // the history button opens its list
        QVERIFY(!w.list->IsOpen());
        QTest::keyClicks(w.box, u"p"_s);
        QVERIFY(!w.list->IsOpen());
        QVERIFY(w.history->isVisible());
    }
};

QTEST_MAIN(TestSuggestList)
#include "tst_suggestlist.moc"
