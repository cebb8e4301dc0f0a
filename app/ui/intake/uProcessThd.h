#pragma once
// Runs one function on a short-lived thread of its own; the thread object
// deletes itself when the function has returned.
#include <QPointer>
#include <QThread>

#include <functional>

class TProcessThd final : public QThread
{
    Q_OBJECT
public:
    using TProcessProc = std::function<void()>;

    explicit TProcessThd(TProcessProc AProcessProc);
    ~TProcessThd() override;

    // Starts at once. The returned pointer turns null once the thread is gone;
    // callers need not keep it. Call from a thread with an event loop.
    static QPointer<TProcessThd> RunInThread(TProcessProc ProcessProc);

protected:
    void run() override;

private:
    TProcessProc FProcessProc;
};
