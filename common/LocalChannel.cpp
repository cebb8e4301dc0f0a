/*
 * Implements both ends of the per-user local channel. RuntimeFolder checks, and can create, a
 * folder that belongs to this user and that no one else can reach; ChannelSocketPath places the
 * socket inside it. SendToMainWindow sends one frame and blocks until the answer byte arrives or
 * the deadline passes. TChannelServer accepts connections from the same user, collects one frame
 * per connection and answers only after the handler returns. The little-endian header and the
 * UTF-16LE byte split are written in one place and read in another, so the two must change
 * together.
 */
#include "LocalChannel.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vx {

namespace {

const char *const kSocketName = "TVornfrmMain";
// Cap on connections held at once. FOpen rises on accept and falls when the socket object is
// destroyed; a connection over the cap is rejected straight away.
constexpr int kMaxOpenConnections = 256;

// Asks the kernel which user runs the process at the other end of the socket. A failed query or a
// short answer counts as a different user, so both sides refuse the peer instead of trusting it.
bool PeerIsSameUser(int fd)
{
    struct ucred cred;
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    return cred.uid == getuid();
}

// Appends v low byte first, so 0x00000401 becomes the bytes 01 04 00 00.
void PutU32(QByteArray &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Folds from the highest byte down to read a little-endian value, so the bytes 4A 00 00 00 give
// 0x4A. p must point at four readable bytes.
std::uint32_t GetU32(const char *p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// Treats each two bytes as the low and then the high half of one UTF-16 unit, the reverse of the
// sender's split. A trailing odd byte is dropped because the string holds size/2 units.
QString FromUtf16Le(const QByteArray &bytes)
{
    QString out(bytes.size() / 2, Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        d[i / 2] = QChar(char16_t(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return out;
}

// The time left for poll; a negative reading becomes 0, so poll does not wait.
int RemainingMs(const QDeadlineTimer &deadline)
{
    const qint64 ms = deadline.remainingTime();
    return ms < 0 ? 0 : int(ms);
}

} // namespace

QString RuntimeFolder(bool create)
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR=/run/user/1000 the folder is /run/user/1000/vornilex. When the variable
    // is unset, uid 1000 gives /tmp/vornilex-1000.
    const QString path =
        xdg.isEmpty() ? u"/tmp/vornilex-"_s + QString::number(getuid()) : xdg + u"/vornilex"_s;
    const QByteArray native = path.toLocal8Bit();
    // EEXIST is not a failure here, because the checks below decide whether an existing entry can
    // be used.
    if (create && mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st;
    // lstat does not follow a symbolic link, so a link fails the directory test below and is never
    // followed.
    if (lstat(native.constData(), &st) != 0)
        return {};
    // Another user's folder (or a link to one) would let that user read our
    // results or answer in the main window's place.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return {};
    // A folder of ours with group or other bits set is narrowed to 0700; if chmod fails, the
    // folder is refused.
    if ((st.st_mode & 077) != 0 && chmod(native.constData(), 0700) != 0)
        return {};
    return path;
}

QString ChannelSocketPath(bool create)
{
    const QString folder = RuntimeFolder(create);
    if (folder.isEmpty())
        return {};
    return folder + u'/' + QString::fromLatin1(kSocketName);
}

bool SendToMainWindow(std::uint32_t msgId, const QString &text, int timeoutMs,
                      const QString &socketPath)
{
    // The default path is looked up without create, so a sender never makes the folder. A missing
    // folder gives false before any socket is opened.
    const QString path = socketPath.isEmpty() ? ChannelSocketPath(false) : socketPath;
    if (path.isEmpty())
        return false;
    const QByteArray native = path.toLocal8Bit();
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero, which the memset supplies. A path that
    // long is refused rather than cut short.
    if (native.size() >= qsizetype(sizeof(addr.sun_path)))
        return false;
    std::memcpy(addr.sun_path, native.constData(), native.size());

    // Each QChar takes two bytes, so a 3-character text is a 6-byte payload. The size is checked
    // here because the server refuses anything over kChannelMaxPayload.
    const qsizetype payloadBytes = text.size() * 2;
    if (payloadBytes > qsizetype(kChannelMaxPayload))
        return false;

    // The socket does not block, so connect, send and recv return at once. All waiting goes
    // through usleep and poll, bounded by the deadline.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    bool ok = false;
    // The one-pass loop lets every failure break out to the single close below.
    do {
        // A full backlog answers EAGAIN; wait for room until the deadline.
        int rc;
        while ((rc = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr))) != 0 &&
               (errno == EAGAIN || errno == EINTR) && !deadline.hasExpired())
            usleep(2000);
        if (rc != 0)
            break;
        // Checked before anything is written, so the text never reaches a listener run by another
        // user.
        if (!PeerIsSameUser(fd))
            break;

        QByteArray frame;
        frame.reserve(8 + payloadBytes);
        PutU32(frame, msgId);
        PutU32(frame, std::uint32_t(payloadBytes));
        for (QChar c : text) {
            frame.append(char(c.unicode() & 0xFF));
            frame.append(char(c.unicode() >> 8));
        }

        qsizetype sent = 0;
        bool writeFailed = false;
        // Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an error return instead
        // of a signal, and a poll that times out or fails ends the send.
        while (sent < frame.size()) {
            const ssize_t n =
                send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                struct pollfd p
                {
                    fd, POLLOUT, 0
                };
                if (poll(&p, 1, RemainingMs(deadline)) > 0)
                    continue;
            }
            writeFailed = true;
            break;
        }
        if (writeFailed)
            break;

        // Any single byte counts as the answer; its value is not checked. A return of 0 means the
        // peer closed without answering, which gives false.
        while (true) {
            char answer = 1;
            const ssize_t n = recv(fd, &answer, 1, 0);
            if (n == 1) {
                ok = true;
                break;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                struct pollfd p
                {
                    fd, POLLIN, 0
                };
                if (poll(&p, 1, RemainingMs(deadline)) > 0)
                    continue;
            }
            break; // closed without an answer, an error, or the time is up
        }
    } while (false);
    close(fd);
    return ok;
}

TChannelServer::TChannelServer(QObject *parent) : QObject(parent) {}

TChannelServer::~TChannelServer()
{
    Close();
}

bool TChannelServer::Listen(const QString &socketPath)
{
    // Closing first means a second Listen replaces the earlier server instead of running beside
    // it.
    Close();
    const QString path = socketPath.isEmpty() ? ChannelSocketPath(true) : socketPath;
    if (path.isEmpty())
        return false;
    // A socket file left by a killed instance would make listen fail.
    QLocalServer::removeServer(path);
    FServer = new QLocalServer(this);
    // Restricts access to the socket file to this user; the peer's user id is still checked on
    // every connection.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(path)) {
        delete FServer;
        FServer = nullptr;
        return false;
    }
    FPath = path;
    connect(FServer, &QLocalServer::newConnection, this, &TChannelServer::OnNewConnection);
    return true;
}

void TChannelServer::Close()
{
    if (FServer) {
        FServer->close();
        delete FServer;
        FServer = nullptr;
    }
}

bool TChannelServer::IsListening() const
{
    return FServer && FServer->isListening();
}

// Readiness handling and the timer are stopped before abort, so neither acts again on a socket
// that is waiting for deletion. deleteLater is used because Reject runs from the socket's own
// signals and timer.
void TChannelServer::Reject(QLocalSocket *socket)
{
    ++FRejected;
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (auto *timer = socket->findChild<QTimer *>(u"readTimeout"_s))
        timer->stop();
    socket->abort();
    socket->deleteLater();
}

void TChannelServer::OnNewConnection()
{
    // One newConnection signal can stand for several waiting connections, so the loop drains all
    // of them.
    while (FServer && FServer->hasPendingConnections()) {
        QLocalSocket *socket = FServer->nextPendingConnection();
        if (!socket)
            break;
        // Checked before FOpen is raised, so a refused connection never counts against the cap.
        if (FOpen >= kMaxOpenConnections || !PeerIsSameUser(int(socket->socketDescriptor()))) {
            Reject(socket);
            continue;
        }
        ++FOpen;
        // Whatever path deletes the socket, whether disconnect or Reject, FOpen falls once, when
        // the object is destroyed.
        connect(socket, &QObject::destroyed, this, [this] { --FOpen; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that stays silent or sends half a frame is dropped.
        auto *timer = new QTimer(socket);
        // The timer is a child of the socket and dies with it. Reject and OnReadyRead find it by
        // this object name.
        timer->setObjectName(u"readTimeout"_s);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] { Reject(socket); });
        timer->start(FReadTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        // Bytes may arrive before readyRead is connected; reading them here keeps that frame from
        // stalling.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void TChannelServer::OnReadyRead(QLocalSocket *socket)
{
    // Peeks at the header so nothing is consumed until the whole frame has arrived. A header with
    // id 0x4A and length 6 waits until 14 bytes are buffered.
    if (socket->bytesAvailable() < 8)
        return;
    char header[8];
    if (socket->peek(header, 8) != 8)
        return;
    const std::uint32_t msgId = GetU32(header);
    const std::uint32_t length = GetU32(header + 4);
    // An unknown id, an oversized length or an odd length is refused from the header alone, before
    // the payload is buffered.
    if ((msgId != kMsgCopyData && msgId != kMsgShowWindow) || length > kChannelMaxPayload ||
        length % 2 != 0) {
        Reject(socket);
        return;
    }
    if (socket->bytesAvailable() < qint64(8) + length)
        return;
    socket->skip(8);
    const QByteArray payload = socket->read(length);

    // Whole frame in: no more reading, no time-out while the handler runs
    // (it may let the event loop run).
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (auto *timer = socket->findChild<QTimer *>(u"readTimeout"_s))
        timer->stop();
    // The handler or a signal receiver may delete the socket or the server. Checking the guards
    // afterwards keeps freed objects from being touched.
    const QPointer<QLocalSocket> guard(socket);
    const QPointer<TChannelServer> self(this);
    const QString text = FromUtf16Le(payload);
    try {
        if (FHandler)
            FHandler(msgId, text);
    } catch (...) {
        // The handler's failures are its own; the sender still gets its answer.
    }
    if (!self)
        return;
    emit MessageReceived(msgId, text);
    if (!guard)
        return;
    // The 0 byte is what SendToMainWindow waits for. disconnectFromServer then leads to
    // deleteLater through the disconnected signal.
    const char answer = 0;
    guard->write(&answer, 1);
    guard->flush();
    guard->disconnectFromServer();
}

} // namespace vx
