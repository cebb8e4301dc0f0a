// The selection popup of the whole program on an X display: text selected
// (xclip's PRIMARY) and the hotkey pressed by xdotool open the popup beside
// the pointer with the local answer while the window being read keeps the
// keyboard focus; Escape and a click outside close it unless it is pinned;
// the next lookup reuses it and its page, in place; it stays on the screen at
// every corner; a long selection gets the translation services' blocks;
// select-to-look-up acts only with its modifier held and never for the
// program's own windows; a selection owner that hangs freezes nothing.
#include "ProgramSession.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

using vx::e2e::Env;

class TWorld : public vx::e2e::TProgramSession
{
public:
    QProcess Vorn, Fake;
    std::unique_ptr<QProcess> Clip;
    quint16 Port = 0;
    xcb_connection_t *X = nullptr;
    xcb_window_t Reader = 0; // the window "being read": it holds the focus

    TWorld() { StopWaitMs = 8000; }
    ~TWorld() override
    {
        StopClip();
        vx::e2e::StopProcess(Vorn, StopWaitMs);
        Fake.kill();
        Fake.waitForFinished(3000);
        if (X)
            xcb_disconnect(X);
    }

    bool Start(QString *why, const QByteArray &popupSection = {})
    {
        if (!Prepare(why, u"home"_s))
            return false;
        if (!StartXvfb(why) || !StartFake(why))
            return false;
        // Alt+A shows and hides the window; slot 2 has no line: Alt+D.
        WriteFile(u"setup.ini"_s,
                  "[setup]\r\nDebug=1\r\n[Hotkey]\r\n0=32833\r\n1=0\r\n" + popupSection);
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(Port);
        WriteFile(u"services.ini"_s, "[services]\r\ntext.google=" + base + "/google\r\n[keys]\r\n");
        WriteFile(u"engine.ini"_s,
                  u"[TextTS]\r\ngoogle=谷歌翻译|1\r\n[DictTS]\r\n[ExamTS]\r\n"_s.toUtf8());
        return true;
    }

    bool StartFake(QString *why)
    {
        Port = StartFakeService(Fake, QStringLiteral(FAKESERVICE_PATH),
                                {u"--root"_s, Env("VORN_SOURCE_DIR") + u"/tests/fixtures"_s,
                                 u"--max-seconds"_s, u"600"_s, u"--route"_s,
                                 u"/google/ parlon/google.html"_s},
                                why);
        return Port != 0;
    }

    bool StartVornNow(QString *why)
    {
        TProgramSession::StartVorn(Vorn, Tmp.filePath(u"vorn.out"_s), Tmp.filePath(u"vorn.err"_s));
        if (!Vorn.waitForStarted(5000))
            return *why = u"vorn does not start"_s, false;
        if (WaitWindow([this] { return VornWindows(); }, 60000).isEmpty())
            return *why = u"the main window did not show"_s, false;
        if (!WaitLog(u"Hotkey 2=32836 (Alt+D) x11:ok"_s))
            return *why = u"Alt+D was not grabbed:\n"_s + Tail(), false;
        // The window being read: a plain window of another client, focused.
        X = xcb_connect(Display.toLocal8Bit().constData(), nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(X)).data;
        Reader = xcb_generate_id(X);
        xcb_create_window(X, XCB_COPY_FROM_PARENT, Reader, screen->root, 0, 0, 1280, 800, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(X, Reader);
        xcb_flush(X);
        QThread::msleep(200);
        xcb_set_input_focus(X, XCB_INPUT_FOCUS_POINTER_ROOT, Reader, XCB_CURRENT_TIME);
        xcb_flush(X);
        return FocusIsReader() || (*why = u"the reading window did not get the focus"_s, false);
    }

    bool FocusIsReader() const
    {
        xcb_get_input_focus_reply_t *r =
            xcb_get_input_focus_reply(X, xcb_get_input_focus(X), nullptr);
        const bool ok = r && r->focus == Reader;
        std::free(r);
        return ok;
    }

    QString Log() const { return Read(u"debug_log.txt"_s); }
    QString Tail() const { return Log().right(1500); }
    bool WaitLog(const QString &text, int timeoutMs = 20000) const
    {
        return WaitFor([&] { return Log().contains(text); }, timeoutMs, 100);
    }
    qsizetype Count(const QString &text) const { return Log().count(text); }

    // The selection, owned by xclip.
    bool OwnPrimary(const QString &text) { return OwnSelection(Clip, u"primary"_s, text.toUtf8()); }
    void StopClip() { StopOwner(Clip); }

    bool WaitPopup(bool shown, int timeoutMs = 20000) const
    {
        return WaitFor([&] { return PopupWindow().isEmpty() != shown; }, timeoutMs, 100);
    }
    QRect Geometry(const QString &window) const
    {
        static const QRegularExpression re(
            u"Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"_s,
            QRegularExpression::DotMatchesEverythingOption);
        const auto m = re.match(Xdo({u"getwindowgeometry"_s, window}));
        return m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(),
                                    m.captured(3).toInt(), m.captured(4).toInt())
                            : QRect();
    }
    void Pointer(int x, int y) const
    {
        Xdo({u"mousemove"_s, u"--sync"_s, QString::number(x), QString::number(y)});
    }
    void Key(const QString &keys) const { Xdo({u"key"_s, keys}); }
    // The popup's lookups so far, as the log names them.
    qsizetype Lookups() const { return Count(u"取词小窗:"_s); }
};

} // namespace

class TestE2ePopup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void popupBesideThePointer();
    void selectToLookUp_data();
    void selectToLookUp();
    void ownWindowSelectionIgnored();
};

void TestE2ePopup::initTestCase()
{
    if (const QString missing = vx::e2e::MissingTool({u"Xvfb"_s, u"xdotool"_s, u"xclip"_s});
        !missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestE2ePopup::popupBesideThePointer()
{
    TWorld w;
    QString why;
    // The size kept from the last session.
    QVERIFY2(w.Start(&why, "[Popup]\r\nWidth=440\r\nHeight=300\r\n"), qPrintable(why));
    QVERIFY2(w.StartVornNow(&why), qPrintable(why));

    // A word selected, the pointer over it, the hotkey: the popup beside the
    // pointer with the local answer; the reading window keeps the focus.
    QVERIFY(w.OwnPrimary(u"苹果"_s));
    w.Pointer(300, 200);
    w.Key(u"alt+d"_s);
    QVERIFY2(w.WaitPopup(true, 60000), qPrintable(w.Tail()));
    const QString popup = w.PopupWindow();
    QRect r = w.Geometry(popup);
    QVERIFY2(r.left() > 300 && r.left() <= 340 && r.top() > 200 && r.top() <= 240,
             qPrintable(u"popup at %1,%2"_s.arg(r.left()).arg(r.top())));
    QCOMPARE(r.size(), QSize(440, 300));
    QVERIFY2(w.WaitFor(
                 [&] {
                     const QString page = w.Read(u"index.htm"_s);
                     return page.contains(u"CC-CEDICT"_s) && page.contains(u"class=\"hw\""_s) &&
                            page.contains(u"apple"_s);
                 },
                 30000),
             qPrintable(w.Tail()));
    QVERIFY(w.Log().contains(u"LookupSelection:苹果"_s));
    QVERIFY(w.FocusIsReader());

    // Escape closes it; the focus never moved.
    w.Key(u"Escape"_s);
    QVERIFY2(w.WaitPopup(false), qPrintable(w.Tail()));
    QVERIFY(w.Log().contains(u"取词小窗关闭:Escape"_s));
    QVERIFY(w.FocusIsReader());

    // The next lookup reuses the same window, at the new pointer.
    QVERIFY(w.OwnPrimary(u"happy"_s));
    w.Pointer(700, 400);
    w.Key(u"alt+d"_s);
    QVERIFY(w.WaitPopup(true));
    QCOMPARE(w.PopupWindow(), popup);
    r = w.Geometry(popup);
    QVERIFY2(r.left() > 700 && r.left() <= 740 && r.top() > 400 && r.top() <= 440,
             qPrintable(u"popup at %1,%2"_s.arg(r.left()).arg(r.top())));
    QVERIFY(w.WaitLog(u"取词小窗:happy (词典)"_s));

    // Pinned, it stays through a click outside and Escape, without taking
    // the focus; unpinned, Escape closes it again. The pin is the third
    // button from the right of its top bar.
    const QPoint pin = r.topLeft() + QPoint(r.width() - 65, 16);
    w.Pointer(pin.x(), pin.y());
    w.Xdo({u"click"_s, u"1"_s});
    QVERIFY2(w.WaitLog(u"取词小窗固定"_s), qPrintable(w.Tail()));
    w.Pointer(100, 700);
    w.Xdo({u"click"_s, u"1"_s});
    w.Key(u"Escape"_s);
    QTest::qWait(500);
    QVERIFY(!w.PopupWindow().isEmpty());
    QVERIFY(w.FocusIsReader());
    w.Pointer(pin.x(), pin.y());
    w.Xdo({u"click"_s, u"1"_s});
    QVERIFY(w.WaitLog(u"取词小窗取消固定"_s));
    w.Key(u"Escape"_s);
    QVERIFY(w.WaitPopup(false));
    w.Pointer(700, 400);
    w.Key(u"alt+d"_s);
    QVERIFY(w.WaitPopup(true));

    // Its lower right corner resizes it (60x40 larger here).
    r = w.Geometry(popup);
    w.Pointer(r.right() - 4, r.bottom() - 4);
    w.Xdo({u"mousedown"_s, u"1"_s});
    w.Pointer(r.right() + 26, r.bottom() + 16);
    w.Pointer(r.right() + 56, r.bottom() + 36);
    w.Xdo({u"mouseup"_s, u"1"_s});
    QVERIFY2(w.WaitFor([&] { return w.Geometry(popup).size() == QSize(500, 340); }, 5000),
             qPrintable(u"%1x%2"_s.arg(w.Geometry(popup).width()).arg(w.Geometry(popup).height())));

    // A click outside closes it.
    w.Pointer(100, 700);
    w.Xdo({u"click"_s, u"1"_s});
    QVERIFY2(w.WaitPopup(false), qPrintable(w.Tail()));
    QVERIFY(w.Log().contains(u"取词小窗关闭:click outside"_s));

    // At each corner of the 1280x800 screen it stays on the screen, off the pointer.
    const QPoint corners[] = {{2, 2}, {1277, 2}, {2, 797}, {1277, 797}};
    for (const QPoint &c : corners) {
        const qsizetype before = w.Lookups();
        w.Pointer(c.x(), c.y());
        w.Key(u"alt+d"_s);
        QVERIFY(w.WaitFor([&] { return w.Lookups() > before; }, 20000));
        QVERIFY(w.WaitPopup(true));
        QThread::msleep(200);
        r = w.Geometry(w.PopupWindow());
        QVERIFY2(QRect(0, 0, 1280, 800).contains(r) && !r.contains(c),
                 qPrintable(u"pointer %1,%2: popup %3,%4 %5x%6"_s.arg(c.x())
                                .arg(c.y())
                                .arg(r.x())
                                .arg(r.y())
                                .arg(r.width())
                                .arg(r.height())));
        w.Key(u"Escape"_s);
        QVERIFY(w.WaitPopup(false));
    }

    // Every answer after the first went into the page in place: seven lookups,
    // no whole load after the first; "happy" went in place (its repeats after
    // the pin and at the corners are the page already shown).
    static const QRegularExpression loads(u"取词小窗页面:整页载入(\\d+)次,就地更新(\\d+)次"_s);
    QList<int> whole, inPlace;
    for (const auto &m : loads.globalMatch(w.Log())) {
        whole.append(m.captured(1).toInt());
        inPlace.append(m.captured(2).toInt());
    }
    QCOMPARE(whole.size(), 7);
    QCOMPARE(whole.last(), whole.first());
    QVERIFY2(inPlace.last() > inPlace.first(),
             qPrintable(u"in place: %1 then %2"_s.arg(inPlace.first()).arg(inPlace.last())));

    // More than three words: translated, the service's block in the popup.
    QVERIFY(w.OwnPrimary(u"the quick brown fox jumps"_s));
    w.Pointer(400, 300);
    w.Key(u"alt+d"_s);
    QVERIFY2(w.WaitLog(u"取词小窗:the quick brown fox jumps (翻译)"_s), qPrintable(w.Tail()));
    QVERIFY2(w.WaitFor([&] { return w.Read(u"index.htm"_s).contains(u"id=\"engine-google\""_s); },
                       30000),
             qPrintable(w.Tail()));
    QVERIFY(w.Read(u"index.htm"_s).contains(u"Hello"_s));
    w.Key(u"Escape"_s);
    QVERIFY(w.WaitPopup(false));

    // The selection's owner hangs: the hotkey's read waits on its own
    // connection while the program goes on (Alt+A hides the window meanwhile),
    // then gives up.
    QVERIFY(w.OwnPrimary(u"hang"_s));
    ::kill(pid_t(w.Clip->processId()), SIGSTOP);
    w.Key(u"alt+d"_s);
    w.Key(u"alt+a"_s);
    QVERIFY2(w.WaitFor([&] { return w.VornWindows().isEmpty(); }, 20000),
             "the program froze while the selection's owner hung");
    QVERIFY2(w.WaitLog(u"选中文字读取超时"_s), qPrintable(w.Tail()));
    const QString log = w.Log();
    QVERIFY2(log.lastIndexOf(u"Hotkey pressed:32833"_s) < log.lastIndexOf(u"选中文字读取超时"_s),
             "Alt+A waited for the selection");
    w.StopClip();
    QCOMPARE(w.Vorn.state(), QProcess::Running);

    // The size the user gave it is kept for the next start.
    QVERIFY(vx::e2e::StopProcess(w.Vorn, w.StopWaitMs));
    const QString setup = w.Read(u"setup.ini"_s);
    QVERIFY2(setup.contains(u"[Popup]"_s) && setup.contains(u"Width=500"_s) &&
                 setup.contains(u"Height=340"_s),
             qPrintable(setup));
}

void TestE2ePopup::selectToLookUp_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Ctrl held") << true << true;
    QTest::newRow("no key held") << false << false;
}

// Select-to-look-up with Ctrl: a selection opens the popup only while Ctrl is down.
void TestE2ePopup::selectToLookUp()
{
    QFETCH(bool, held);
    QFETCH(bool, opens);
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why, "[Popup]\r\nSelectLookup=1\r\nSelectModifier=1\r\n"), qPrintable(why));
    QVERIFY2(w.StartVornNow(&why), qPrintable(why));
    QVERIFY2(w.WaitLog(u"选中即查:开"_s), qPrintable(w.Tail()));
    w.Pointer(500, 300);
    if (held)
        w.Xdo({u"keydown"_s, u"ctrl"_s});
    QVERIFY(w.OwnPrimary(u"pear"_s));
    QTest::qWait(1500);
    if (held)
        w.Xdo({u"keyup"_s, u"ctrl"_s});
    QVERIFY2(w.WaitPopup(opens, opens ? 20000 : 500), qPrintable(w.Tail()));
    QCOMPARE(w.Log().contains(u"选中即查:pear"_s), opens);
    if (!opens)
        QVERIFY2(w.Log().contains(u"选中即查：未按下所选的键"_s), qPrintable(w.Tail()));
    QVERIFY(w.FocusIsReader());
}

// Select-to-look-up needing no key: text selected in the program's own query
// box (a double click selects it all) does not open the popup.
void TestE2ePopup::ownWindowSelectionIgnored()
{
    TWorld w;
    QString why;
    QVERIFY2(w.Start(&why, "[Popup]\r\nSelectLookup=1\r\nSelectModifier=0\r\n"), qPrintable(why));
    QVERIFY2(w.StartVornNow(&why), qPrintable(why));
    QVERIFY2(w.WaitLog(u"选中即查:开"_s), qPrintable(w.Tail()));
    const QString main = w.VornWindows().value(0);
    QVERIFY(!main.isEmpty());
    w.Xdo({u"windowraise"_s, main});
    w.Xdo({u"windowfocus"_s, u"--sync"_s, main});
    w.Xdo({u"type"_s, u"apple"_s});
    // The query box, left in the top bar.
    w.Xdo({u"mousemove"_s, u"--window"_s, main, u"150"_s, u"20"_s});
    w.Xdo({u"click"_s, u"--repeat"_s, u"2"_s, u"1"_s});
    QVERIFY2(w.WaitLog(u"选中即查：本程序窗口中的选择，不查"_s), qPrintable(w.Tail()));
    QVERIFY(w.WaitPopup(false, 500));
    QVERIFY(!w.Log().contains(u"选中即查:apple"_s));
    // The same text selected in another program opens it.
    QVERIFY(w.OwnPrimary(u"apple"_s));
    QVERIFY2(w.WaitLog(u"选中即查:apple"_s), qPrintable(w.Tail()));
    QVERIFY(w.WaitPopup(true));
}

QTEST_GUILESS_MAIN(TestE2ePopup)
#include "tst_e2e_popup.moc"
