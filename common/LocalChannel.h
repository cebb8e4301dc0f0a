#pragma once
// The local channel between the workers (and a second start) and the main
// window: a Unix socket "TVornfrmMain" in the per-user runtime folder, one
// message per connection. Frame: message id (u32 LE), byte count (u32 LE),
// payload (copy-data: the text as UTF-16LE, no terminator). The receiver
// handles the message completely, then answers one byte (0).
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace vx {

constexpr std::uint32_t kMsgCopyData = 0x004A;
constexpr std::uint32_t kMsgShowWindow = 0x0401;

// Largest payload the server takes; bigger frames are refused unread.
constexpr std::uint32_t kChannelMaxPayload = 16u * 1024 * 1024;

// $XDG_RUNTIME_DIR/vornilex, or /tmp/vornilex-<uid> when the variable is
// unset. With create the folder is made (mode 0700) when missing. Empty when
// the folder is not a directory of this user with no access for others.
QString RuntimeFolder(bool create);
// The socket path in the runtime folder; empty when the folder is unusable.
QString ChannelSocketPath(bool create = false);

// Sends one message to the listening main window and waits up to timeoutMs
// for its answer byte. False when nobody listens (nothing is sent), the
// listener belongs to another user, or no answer came in time.
bool SendToMainWindow(std::uint32_t msgId, const QString &text, int timeoutMs = 10000,
                      const QString &socketPath = QString());

// The main window's side: listens on the socket, takes one frame per
// connection from peers of the same user and hands it to the handler, which
// runs completely before the answer byte goes back.
class TChannelServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(std::uint32_t msgId, const QString &text)>;

    explicit TChannelServer(QObject *parent = nullptr);
    ~TChannelServer() override;

    void SetHandler(Handler handler) { FHandler = std::move(handler); }
    // Time a connection may take to deliver its whole frame.
    void SetReadTimeout(int ms) { FReadTimeoutMs = ms; }

    // Removes a stale socket file first. An empty path means ChannelSocketPath(true).
    bool Listen(const QString &socketPath = QString());
    void Close();
    bool IsListening() const;
    QString SocketPath() const { return FPath; }

    // Connections refused or dropped (other user, bad frame, time-out); for tests.
    int RejectedCount() const { return FRejected; }

signals:
    // Emitted after the handler for every message taken in.
    void MessageReceived(quint32 msgId, const QString &text);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);
    void Reject(QLocalSocket *socket);

    QLocalServer *FServer = nullptr;
    QString FPath;
    Handler FHandler;
    int FReadTimeoutMs = 5000;
    int FRejected = 0;
    int FOpen = 0;
};

} // namespace vx
