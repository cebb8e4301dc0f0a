#pragma once
// Reads the clipboard's text, or the selection's (X11 PRIMARY), without ever
// blocking the window. On X11 the request runs over a connection of its own,
// watched by the event loop, and gives up after a short limit (a hung owner
// then counts as empty). Elsewhere the toolkit's clipboard is used: Wayland
// gives no program the selected text of another.
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QTimer;
struct xcb_connection_t;

class TClipboardText : public QObject
{
    Q_OBJECT
public:
    enum class TOutcome
    {
        Text,    // the owner answered with text (possibly empty)
        NoText,  // no owner, or the owner has no text (an image, say)
        TimedOut // the owner did not answer in time
    };
    using TDone = std::function<void(const QString &text, TOutcome outcome)>;
    enum class TSource
    {
        Clipboard,
        Selection // the text selected now (X11 PRIMARY)
    };

    explicit TClipboardText(QObject *parent = nullptr, int limitMs = 1500);
    ~TClipboardText() override;

    // Asks for the text; done runs once, later, on this thread. A read still
    // waiting is answered as timed out by a new one.
    void Read(TDone done, TSource source = TSource::Clipboard);
    // The selection's text, or the clipboard's when the selection gives none
    // (nothing selected, no X11, or its owner did not answer in time).
    void ReadSelectionOrClipboard(TDone done);

private:
    bool OpenX11();
    void Request(quint32 target);
    void Pump();
    void Finish(const QString &text, TOutcome outcome);
    QByteArray TakeProperty(bool *incr, bool *ok);

    int FLimitMs;
    TDone FDone;
    QTimer *FTimer = nullptr;
    // X11 side.
    xcb_connection_t *FConnection = nullptr;
    QSocketNotifier *FNotifier = nullptr;
    quint32 FWindow = 0;
    quint32 FClipboard = 0, FSelection = 0, FUtf8 = 0, FProperty = 0, FIncr = 0, FTargets = 0,
            FPlainUtf8 = 0;
    quint32 FTarget = 0;
    bool FInIncr = false;
    QByteArray FIncrData;
};
