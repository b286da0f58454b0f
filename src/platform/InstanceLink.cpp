/*
 * Lets separate runs of the program find and talk to each other inside one private per-user
 * folder. InstanceFolder picks and checks that folder, InstanceLock tells whether another run
 * already holds it, and each run's InstanceServer listens there on a socket named after its pid.
 * InstanceClient finds the live sockets and sends them framed requests. Each frame is a fixed
 * little-endian header (magic, version, kind, flags, code, param, payload length) followed by the
 * payload, and a reply frame carries only its param value. Server connections scan and decode
 * frames, filter them through IsAcceptedFromSocket and answer each one with the handler's value.
 * The client drives non-blocking sockets through poll until each is done or the time runs out, and
 * broadcasts run one after another on a single-thread pool.
 */
#include "platform/InstanceLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// SO_PEERCRED gives the credentials of the process at the other end of a Unix socket. A failed
// call or a short struct counts as a stranger, and only a match with this process's effective uid
// passes.
bool PeerIsSameUser(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

// Opens the folder without following a symbolic link and checks it through the open
// descriptor, so it cannot be swapped between the check and the use.
UniqueFd OpenCheckedFolder(const QString& path, bool create) {
    // Relative paths are refused, so the folder is never resolved against the working directory.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return UniqueFd();
    const QByteArray native = QFile::encodeName(path);
    bool created = false;
    if (create) {
        // An existing folder (EEXIST) is not trusted for that: it must still pass the same owner
        // and mode checks below.
        if (::mkdir(native.constData(), 0700) == 0)
            created = true;
        else if (errno != EEXIST)
            return UniqueFd();
    }
    // O_NOFOLLOW fails when the last component is a symbolic link, and O_DIRECTORY fails on
    // anything that is not a folder.
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return UniqueFd();
    // The umask may have taken bits we need from a folder we made ourselves.
    if (created) ::fchmod(fd.get(), 0700);
    // The mode must be exactly 0700 and owned by us. An existing folder with 0755 is refused
    // rather than repaired, because only a folder made by this call gets fchmod.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0777) != 0700)
        return UniqueFd();
    return fd;
}

// Codes listed here are refused from the socket even when IsKnownCode accepts them; CopyData has
// none.
bool IsPointerCode(IpcMessage::Kind kind, quint32 code) {
    if (kind == IpcMessage::VltrnMsg) return code == 5;
    if (kind == IpcMessage::QuorvaneMsg)
        return code == 33 || code == 34 || code == 36 || code == 100;
    return false;
}

// A whitelist per kind, so a code outside these lists makes IsAcceptedFromSocket refuse the
// message; for CopyData that means anything above 5.
bool IsKnownCode(IpcMessage::Kind kind, quint32 code) {
    switch (kind) {
        case IpcMessage::CopyData:
            return code <= 5;
        case IpcMessage::VltrnMsg:
            for (quint32 c : {1, 2, 3, 5, 11, 12})
                if (c == code) return true;
            return false;
        case IpcMessage::QuorvaneMsg:
            for (quint32 c : {1, 3, 13, 14, 32, 33, 34, 36, 100, 150})
                if (c == code) return true;
            return false;
    }
    return false;
}

// Takes the raw header byte, so the kind can be checked before it is cast to IpcMessage::Kind; the
// reply kind does not count as a request.
bool IsRequestKind(quint8 kind) {
    return kind == IpcMessage::CopyData || kind == IpcMessage::VltrnMsg ||
           kind == IpcMessage::QuorvaneMsg;
}

// Header offsets.
constexpr qsizetype kOffVersion = 4;
// Magic at 0 (4 bytes), version at 4, kind at 5, flags at 6 (2 bytes), code at 8 (4), param at 12
// (8), length at 20 (4); the payload starts at kHeaderSize.
constexpr qsizetype kOffKind = 5;
constexpr qsizetype kOffFlags = 6;
constexpr qsizetype kOffCode = 8;
constexpr qsizetype kOffParam = 12;
constexpr qsizetype kOffLength = 20;

// Every field is written little-endian whatever the host order. Flags are always zero, which
// ScanFrame insists on, and the caller must keep data within kMaxPayload.
QByteArray EncodeFrame(quint8 kind, quint32 code, qint64 param, QByteArrayView data) {
    QByteArray out(IpcFrame::kHeaderSize + data.size(), Qt::Uninitialized);
    char* p = out.data();
    qToLittleEndian<quint32>(IpcFrame::kMagic, p);
    p[kOffVersion] = char(IpcFrame::kVersion);
    p[kOffKind] = char(kind);
    qToLittleEndian<quint16>(0, p + kOffFlags);
    qToLittleEndian<quint32>(code, p + kOffCode);
    qToLittleEndian<qint64>(param, p + kOffParam);
    qToLittleEndian<quint32>(quint32(data.size()), p + kOffLength);
    if (!data.isEmpty()) std::memcpy(p + IpcFrame::kHeaderSize, data.data(), size_t(data.size()));
    return out;
}

// Checks the header fields as far as the bytes present reach.
IpcFrame::Scan ScanFrame(QByteArrayView s, bool reply, qsizetype* frameSize) {
    using IpcFrame::Scan;
    const qsizetype n = s.size();
    if (n == 0) return Scan::Incomplete;
    const char* p = s.data();
    char magic[4];
    qToLittleEndian<quint32>(IpcFrame::kMagic, magic);
    // Only as many magic bytes as have arrived are compared. A stream of 3 matching bytes is
    // Incomplete, while a wrong first byte is Malformed at once, so garbage is rejected before a
    // whole header arrives.
    if (std::memcmp(p, magic, size_t(std::min<qsizetype>(n, 4))) != 0) return Scan::Malformed;
    if (n > kOffVersion && quint8(p[kOffVersion]) != IpcFrame::kVersion) return Scan::Malformed;
    if (n > kOffKind) {
        const quint8 kind = quint8(p[kOffKind]);
        // Which kind is valid depends on direction: a reply must be kReplyKind, and a request must
        // be one of the three request kinds.
        if (reply ? kind != IpcFrame::kReplyKind : !IsRequestKind(kind)) return Scan::Malformed;
    }
    // Flags, length and code are checked only once the whole header is present.
    if (n < IpcFrame::kHeaderSize) return Scan::Incomplete;
    if (qFromLittleEndian<quint16>(p + kOffFlags) != 0) return Scan::Malformed;
    const quint32 length = qFromLittleEndian<quint32>(p + kOffLength);
    // The length is checked before the frame size is computed, so a huge length is refused at once
    // instead of being waited for.
    if (length > quint32(IpcFrame::kMaxPayload)) return Scan::Malformed;
    // Only param carries a reply's value, so a payload or a nonzero code makes it Malformed.
    if (reply && (length != 0 || qFromLittleEndian<quint32>(p + kOffCode) != 0))
        return Scan::Malformed;
    const qsizetype size = IpcFrame::kHeaderSize + qsizetype(length);
    // For example, length 10 gives a size of kHeaderSize + 10, and fewer bytes than that stay
    // Incomplete. frameSize is written only on Complete.
    if (n < size) return Scan::Incomplete;
    if (frameSize) *frameSize = size;
    return Scan::Complete;
}

}  // namespace

// ---- Messages and frames -----------------------------------------------------------

bool IsAcceptedFromSocket(const IpcMessage& msg) {
    // A pointer code is refused even though it is known, and only CopyData may carry payload
    // bytes.
    if (!IsKnownCode(msg.kind, msg.code) || IsPointerCode(msg.kind, msg.code)) return false;
    return msg.kind == IpcMessage::CopyData || msg.data.isEmpty();
}

namespace IpcFrame {

QByteArray Encode(const IpcMessage& msg) {
    // The empty result means refusal. Broadcast then sends nothing, and ExchangeAll ends every
    // exchange without a result.
    if (!IsRequestKind(msg.kind) || msg.data.size() > kMaxPayload) return QByteArray();
    return EncodeFrame(msg.kind, msg.code, msg.lParam, msg.data);
}

// Code 0 and no payload, as ScanFrame requires of a reply.
QByteArray EncodeReply(qint64 value) {
    return EncodeFrame(kReplyKind, 0, value, {});
}

Scan ScanRequest(QByteArrayView stream, qsizetype* frameSize) {
    return ScanFrame(stream, false, frameSize);
}

Scan ScanReply(QByteArrayView stream, qsizetype* frameSize) {
    return ScanFrame(stream, true, frameSize);
}

std::optional<IpcMessage> Decode(QByteArrayView frame) {
    qsizetype size = 0;
    // Requires exactly one frame: trailing bytes make size differ from frame.size(), and the
    // result is nullopt.
    if (ScanRequest(frame, &size) != Scan::Complete || size != frame.size()) return std::nullopt;
    const char* p = frame.data();
    IpcMessage msg;
    // The cast is sound because ScanRequest has already checked that the byte is a request kind.
    msg.kind = IpcMessage::Kind(quint8(p[kOffKind]));
    msg.code = qFromLittleEndian<quint32>(p + kOffCode);
    msg.lParam = qFromLittleEndian<qint64>(p + kOffParam);
    msg.data = frame.sliced(kHeaderSize).toByteArray();
    return msg;
}

std::optional<qint64> DecodeReply(QByteArrayView frame) {
    qsizetype size = 0;
    if (ScanReply(frame, &size) != Scan::Complete || size != frame.size()) return std::nullopt;
    return qFromLittleEndian<qint64>(frame.data() + kOffParam);
}

}  // namespace IpcFrame

// ---- Folder ------------------------------------------------------------------------

namespace InstanceFolder {

// Creates the folder when missing; true only when it ends up a real folder owned by this user with
// mode 0700.
bool Prepare(const QString& path) {
    return OpenCheckedFolder(path, true).get() >= 0;
}

QString Choose(const QString& runtimeDir, const QString& fallbackBase) {
    // The runtime folder is tried only when absolute. Otherwise, or when it fails the checks, the
    // base gets "/veltrane-<euid>": with euid 1000 and "/tmp" that is "/tmp/veltrane-1000". The
    // result is empty when neither folder passes.
    if (QDir::isAbsolutePath(runtimeDir)) {
        const QString path = QDir::cleanPath(runtimeDir) + QStringLiteral("/veltrane");
        if (Prepare(path)) return path;
    }
    const QString path =
        QDir::cleanPath(fallbackBase) + QStringLiteral("/veltrane-") + QString::number(::geteuid());
    return Prepare(path) ? path : QString();
}

QString Default() {
    // An unset XDG_RUNTIME_DIR reads as an empty string, which is not absolute, so /tmp is used.
    return Choose(qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/tmp"));
}

}  // namespace InstanceFolder

// ---- Lock --------------------------------------------------------------------------

namespace {

// Takes an exclusive lock without hanging on a process that stopped while holding it.
bool LockWithin(int fd, std::chrono::milliseconds limit) {
    // steady_clock keeps the limit immune to wall-clock changes. The lock is retried every 5 ms,
    // EINTR counts as a retry, and any other error fails at once.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

// An empty folder selects Default(). If that is empty too, OpenCheckedFolder fails and the
// constructor returns before setting m_valid.
InstanceLock::InstanceLock(const QString& folder)
    : m_folder(folder.isEmpty() ? InstanceFolder::Default() : folder) {
    const UniqueFd dir = OpenCheckedFolder(m_folder, true);
    if (dir.get() < 0) return;
    // Close-on-exec: programs started from here must not keep the lock alive.
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    // Opened relative to the checked descriptor, so the files lie in the folder that passed the
    // checks even if the path is swapped. O_NOFOLLOW refuses lock files that are symbolic links.
    UniqueFd gate(::openat(dir.get(), "gate.lock", kFlags, 0600));
    UniqueFd lock(::openat(dir.get(), "instance.lock", kFlags, 0600));
    if (gate.get() < 0 || lock.get() < 0) return;

    // Every instance holds instance.lock shared. A newcomer tests for holders with an
    // exclusive try and then turns it into a shared lock; the conversion is not atomic,
    // so the gate keeps two newcomers from both passing the test in that gap. Should a
    // stopped process keep the gate, we go on without it rather than hang: the gap is
    // all it guards.
    const bool gated = LockWithin(gate.get(), std::chrono::seconds(3));
    // The exclusive try succeeds only when no other instance holds the shared lock. EWOULDBLOCK
    // means some do, and any other error gives up.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        m_another = false;
    } else if (errno == EWOULDBLOCK) {
        m_another = true;
    } else {
        return;
    }
    // flock converts the exclusive lock to a shared one in place. If that fails, `lock` closes on
    // return and the object stays invalid, though m_another is already set.
    const bool shared = ::flock(lock.get(), LOCK_SH | LOCK_NB) == 0;
    // The gate is released only after the shared lock is in place, which covers the gap it guards.
    if (gated) ::flock(gate.get(), LOCK_UN);
    if (!shared) return;
    // Keeping the descriptor keeps the shared lock for the object's life; the defaulted destructor
    // closes it and so releases the lock.
    m_fd = std::move(lock);
    m_valid = true;
}

// Creates nothing: a folder that fails the checks or lacks instance.lock reports no instance.
bool InstanceLock::AnyInstanceRunning(const QString& folder) {
    const UniqueFd dir = OpenCheckedFolder(folder, false);
    if (dir.get() < 0) return false;
    const UniqueFd gate(::openat(dir.get(), "gate.lock", O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    const UniqueFd lock(::openat(dir.get(), "instance.lock", O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (lock.get() < 0) return false;  // never created: nobody ever ran here
    // Through the gate, so that a newcomer between its test and its shared lock counts.
    const bool gated = gate.get() >= 0 && LockWithin(gate.get(), std::chrono::seconds(3));
    // The exclusive lock succeeds only when there are no holders. It is released at once so it
    // never blocks a newcomer.
    const bool free = ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
    if (free) ::flock(lock.get(), LOCK_UN);
    if (gated) ::flock(gate.get(), LOCK_UN);
    return !free;
}

InstanceLock::~InstanceLock() = default;

// ---- Server ------------------------------------------------------------------------

// One client: collects its bytes into frames and answers each one.
class InstanceServer::Connection : public QObject {
public:
    // The connection is a child of the server and takes the socket as its own child, so deleting
    // the connection deletes the socket. The set lets Close and the client limit see it.
    Connection(InstanceServer* server, QLocalSocket* socket)
        : QObject(server), m_server(server), m_socket(socket) {
        m_server->m_connections.insert(this);
        // setReadBufferSize makes Qt stop reading from the system once one frame's worth is
        // queued.
        socket->setParent(this);
        // Qt's own buffer stays bounded; we take at most one frame from it at a time.
        socket->setReadBufferSize(IpcFrame::kMaxFrame);
        m_idle.setSingleShot(true);
        // Drops a client that has sent nothing for m_idleMs. Pump stops the timer while a handler
        // runs and restarts it after each reply.
        m_idle.setInterval(server->m_idleMs);
        connect(&m_idle, &QTimer::timeout, this, &Connection::Drop);
        connect(socket, &QLocalSocket::readyRead, this, &Connection::Pump);
        // Frames still queued when the peer hangs up are handled first, then the connection is
        // dropped.
        connect(socket, &QLocalSocket::disconnected, this, [this] {
            Pump();
            if (!m_dropped) Drop();
        });
        m_idle.start();
    }
    // Erasing here keeps the set in step whether Close or deleteLater did the deletion.
    ~Connection() override { m_server->m_connections.erase(this); }

    // Idempotent. abort discards unsent replies, and deleteLater defers deletion, so Drop may run
    // from inside the socket's own signals.
    void Drop() {
        if (m_dropped) return;
        m_dropped = true;
        m_idle.stop();
        m_socket->abort();
        deleteLater();
    }

    void Pump() {
        // The handler may run a nested event loop; frames that come in meanwhile wait
        // in the socket until it returns, so replies keep their order.
        if (m_busy || m_dropped) return;
        // QPointer notices when the handler's nested event loop deletes this connection, for
        // example through Close.
        QPointer<Connection> alive(this);
        for (;;) {
            qsizetype size = 0;
            switch (IpcFrame::ScanRequest(m_buffer, &size)) {
                case IpcFrame::Scan::Malformed:
                    Drop();
                    return;
                // A failed ScanFrame leaves frameSize untouched, so only the Complete case below
                // uses size.
                case IpcFrame::Scan::Incomplete: {
                    // What is buffered is less than one frame, so there is room.
                    if (m_socket->bytesAvailable() <= 0) return;
                    // Asks only for what fills m_buffer up to kMaxFrame, so the buffer never
                    // exceeds one frame. A full buffer asks for 0 bytes, gets nothing and returns.
                    const QByteArray more = m_socket->read(IpcFrame::kMaxFrame - m_buffer.size());
                    if (more.isEmpty()) return;
                    m_buffer += more;
                    continue;
                }
                case IpcFrame::Scan::Complete:
                    break;
            }
            // Decode rescans the same bytes and accepts them because the slice is exactly one
            // complete frame.
            const auto msg = IpcFrame::Decode(QByteArrayView(m_buffer).first(size));
            m_buffer.remove(0, size);
            // A refused message drops the whole connection; no reply is sent.
            if (!msg || !IsAcceptedFromSocket(*msg)) {
                Drop();
                return;
            }
            m_idle.stop();
            m_busy = true;
            // The handler is copied before the call, so a change to it made during a nested loop
            // does not affect this call. With no handler the reply is 0.
            const Handler handler = m_server->m_handler;
            const qint64 reply = handler ? handler(*msg) : 0;
            // If the connection was destroyed meanwhile, no member may be touched.
            if (!alive) return;
            m_busy = false;
            if (m_dropped) return;
            // A client that sends on and never reads its replies would grow our buffer.
            if (m_socket->bytesToWrite() > IpcFrame::kMaxFrame) {
                Drop();
                return;
            }
            m_socket->write(IpcFrame::EncodeReply(reply));
            // The loop goes on to any next frame already in m_buffer before reading more.
            m_idle.start();
        }
    }

private:
    InstanceServer* m_server;
    QLocalSocket* m_socket;
    QTimer m_idle;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_dropped = false;
};

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {}

InstanceServer::~InstanceServer() {
    Close();
}

bool InstanceServer::Listen(const QString& folder) {
    // The name "<pid>.sock" is the one ParsePidName reads back in LiveSockets.
    const QString path =
        folder + QLatin1Char('/') + QString::number(::getpid()) + QStringLiteral(".sock");
    // No other live process can have our pid, so the file is from one that died.
    if (OpenCheckedFolder(folder, false).get() >= 0) QLocalServer::removeServer(path);
    return ListenAt(path);
}

bool InstanceServer::ListenAt(const QString& socketPath) {
    Close();
    const QFileInfo info(socketPath);
    // The socket's parent folder must pass the same owner and mode checks.
    if (!info.isAbsolute() || OpenCheckedFolder(info.absolutePath(), false).get() < 0) return false;
    // sun_path must hold the encoded path plus a terminating zero, hence the >= test.
    if (QFile::encodeName(socketPath).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return false;
    m_server = new QLocalServer(this);
    m_server->setMaxPendingConnections(kMaxClients);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::OnNewConnection);
    // On failure the server is deleted and m_path stays empty, because Close has already cleared
    // it.
    if (!m_server->listen(socketPath)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_path = socketPath;
    return true;
}

// Also run by ListenAt and the destructor; calling it again is harmless because every step checks
// what it has.
void InstanceServer::Close() {
    // Copy: each deletion erases itself from the set.
    const auto connections = m_connections;
    for (Connection* c : connections) delete c;
    if (m_server) {
        m_server->close();  // removes the socket file
        delete m_server;
        m_server = nullptr;
    }
    m_path.clear();
}

void InstanceServer::OnNewConnection() {
    // One signal may announce several clients, so every pending connection is taken.
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket) break;
        // A client over kMaxClients or from another user is cut off before any frame is read.
        if (m_connections.size() >= size_t(kMaxClients) ||
            !PeerIsSameUser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // No pointer is kept apart from the set; the server parent owns the connection.
        new Connection(this, socket);
    }
}

// ---- Client ------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// One request in flight on a non-blocking socket.
struct Exchange {
    // Connect, then Connecting when the connect is asynchronous, then Write, Read and Done. Every
    // failure jumps to Done without a result.
    enum State { Connect, Connecting, Write, Read, Done };
    QByteArray path;
    UniqueFd fd;
    State state = Connect;
    // Default-constructed, so it lies in the past and the first TryConnect runs at once.
    Clock::time_point retryAt;
    qsizetype sent = 0;
    // A buffer of header size is enough, because a valid reply carries no payload.
    char reply[IpcFrame::kHeaderSize] = {};
    qsizetype got = 0;
    std::optional<qint64> result;
};

// Resetting the descriptor takes the exchange out of the poll set on the next round.
void Finish(Exchange& x) {
    x.state = Exchange::Done;
    x.fd.Reset();
}

// The peer's credentials are checked before a byte is sent, so a request only ever goes to a
// process of this user.
void Connected(Exchange& x) {
    if (PeerIsSameUser(x.fd.get()))
        x.state = Exchange::Write;
    else
        Finish(x);
}

void TryConnect(Exchange& x, Clock::time_point now) {
    if (x.fd.get() < 0) {
        sockaddr_un addr{};
        // A path too long for sun_path ends the exchange. Because addr is zero-filled, a path that
        // fits keeps a terminating zero after the memcpy.
        if (x.path.size() >= qsizetype(sizeof addr.sun_path)) return Finish(x);
        x.fd.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (x.fd.get() < 0) return Finish(x);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, x.path.constData(), size_t(x.path.size()));
    if (::connect(x.fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return Connected(x);
    // EINPROGRESS and EINTR both mean the connect goes on in the background, and Advance reads the
    // outcome through SO_ERROR after POLLOUT. EAGAIN keeps the state Connect with the socket open,
    // so ExchangeAll retries after retryAt.
    if (errno == EINPROGRESS || errno == EINTR) {
        x.state = Exchange::Connecting;
    } else if (errno == EAGAIN) {
        // The peer's queue of connections is full: try again shortly.
        x.retryAt = now + std::chrono::milliseconds(10);
    } else {
        Finish(x);
    }
}

void Advance(Exchange& x, const QByteArray& frame) {
    switch (x.state) {
        case Exchange::Connecting: {
            int err = 0;
            socklen_t len = sizeof err;
            // A failed getsockopt counts as a failed connect.
            if (::getsockopt(x.fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
                return Finish(x);
            return Connected(x);
        }
        case Exchange::Write: {
            // Partial sends are resumed from x.sent. MSG_NOSIGNAL turns a vanished peer into an
            // EPIPE error instead of SIGPIPE.
            const ssize_t n = ::send(x.fd.get(), frame.constData() + x.sent,
                                     size_t(frame.size() - x.sent), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) Finish(x);
                return;
            }
            x.sent += n;
            if (x.sent == frame.size()) x.state = Exchange::Read;
            return;
        }
        case Exchange::Read: {
            // Reads no more than the header's remaining bytes, so nothing beyond the reply frame
            // is consumed.
            const ssize_t n =
                ::recv(x.fd.get(), x.reply + x.got, size_t(IpcFrame::kHeaderSize - x.got), 0);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) Finish(x);
                return;
            }
            if (n == 0) return Finish(x);  // closed without a reply
            x.got += n;
            if (x.got < IpcFrame::kHeaderSize) {
                // A partial reply that can already be seen to be wrong ends the exchange without
                // waiting for the rest.
                if (IpcFrame::ScanReply(QByteArrayView(x.reply, x.got), nullptr) ==
                    IpcFrame::Scan::Malformed)
                    Finish(x);
                return;
            }
            // A reply that fails to decode leaves result empty; the exchange is Done either way.
            x.result = IpcFrame::DecodeReply(QByteArrayView(x.reply, x.got));
            return Finish(x);
        }
        // Connect is handled by TryConnect outside the poll loop, and no descriptor in these
        // states is polled.
        case Exchange::Connect:
        case Exchange::Done:
            return;
    }
}

// Sends the frame to all paths at once and collects the replies until every exchange is
// over, the time is up, or stop(index, reply) says enough.
std::vector<std::optional<qint64>> ExchangeAll(
    const std::vector<QString>& paths, const QByteArray& frame, int timeoutMs,
    const std::function<bool(size_t, qint64)>& stop = {}) {
    std::vector<Exchange> xs(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) xs[i].path = QFile::encodeName(paths[i]);
    // An empty frame or a timeout of zero or less marks every exchange Done. The deadline is then
    // now, so the loop ends at once and all results are empty.
    if (frame.isEmpty() || timeoutMs <= 0) {
        for (auto& x : xs) x.state = Exchange::Done;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    bool stopped = false;
    while (!stopped) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        // poll wakes for the earliest Connect retry, or else at the deadline.
        auto wake = deadline;
        for (auto& x : xs) {
            if (x.state == Exchange::Connect && x.retryAt <= now) TryConnect(x, now);
            if (x.state == Exchange::Connect) wake = std::min(wake, x.retryAt);
        }
        fds.clear();
        owners.clear();
        for (size_t i = 0; i < xs.size(); ++i) {
            const auto state = xs[i].state;
            // Only exchanges with a socket in progress are polled: Read waits for POLLIN,
            // Connecting and Write for POLLOUT.
            if (state == Exchange::Connecting || state == Exchange::Write ||
                state == Exchange::Read) {
                fds.push_back(
                    {xs[i].fd.get(), short(state == Exchange::Read ? POLLIN : POLLOUT), 0});
                owners.push_back(i);
            }
        }
        const bool waiting = std::any_of(
            xs.begin(), xs.end(), [](const Exchange& x) { return x.state == Exchange::Connect; });
        if (fds.empty() && !waiting) break;
        // Rounded up so poll does not wake before the retry and spin: 0.3 ms left waits 1 ms.
        const auto waitMs =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration{}));
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), int(waitMs.count()));
        // EINTR just starts another round; revents are zero then, so no exchange advances.
        if (ready < 0 && errno != EINTR) break;
        // POLLERR or POLLHUP also calls Advance, whose syscall then reports the error and finishes
        // the exchange.
        for (size_t k = 0; ready > 0 && k < fds.size(); ++k) {
            if (!fds[k].revents) continue;
            Exchange& x = xs[owners[k]];
            Advance(x, frame);
            if (x.result && stop && stop(owners[k], *x.result)) stopped = true;
        }
    }
    // Exchanges that did not finish in time, or finished without a reply, give nullopt at their
    // path's index.
    std::vector<std::optional<qint64>> results;
    results.reserve(xs.size());
    for (auto& x : xs) results.push_back(x.result);
    return results;
}

// Accepts only "<digits>.sock" for a positive pid: "123.sock" gives 123, while "0123.sock",
// "+5.sock", "-1.sock" and ".sock" are refused.
bool ParsePidName(const char* name, pid_t* pid) {
    const QByteArray n(name);
    if (!n.endsWith(".sock")) return false;
    const QByteArray digits = n.chopped(5);
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    // Only the exact spelling of a positive pid: kill() reads 0 and negatives as groups.
    if (!ok || value <= 0 || QByteArray::number(value) != digits) return false;
    *pid = pid_t(value);
    return true;
}

// Function-local statics are initialised once, even across threads, so the thread count is set
// exactly once.
QThreadPool& BroadcastPool() {
    // One thread keeps broadcasts in order; within one, the peers are served in parallel.
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

}  // namespace

std::vector<QString> InstanceClient::LiveSockets(const QString& folder, bool includeSelf) {
    std::vector<QString> live;
    UniqueFd dirFd = OpenCheckedFolder(folder, false);
    if (dirFd.get() < 0) return live;
    const int dirNo = dirFd.get();
    // fdopendir takes over the descriptor, hence Release. dirNo stays valid for fstatat and
    // unlinkat until closedir.
    DIR* dir = ::fdopendir(dirFd.Release());
    if (!dir) return live;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        if (!ParsePidName(entry->d_name, &pid)) continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW looks at the entry itself, so only real socket files count and
        // symbolic links do not.
        if (::fstatat(dirNo, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        // kill with signal 0 only probes whether the pid exists. ESRCH means the process is gone,
        // and its stale socket file is deleted.
        if (pid == self) {
            if (!includeSelf) continue;
        } else if (::kill(pid, 0) != 0) {
            // EPERM: the pid now belongs to someone else's process; leave the file alone.
            if (errno == ESRCH) ::unlinkat(dirNo, entry->d_name, 0);
            continue;
        }
        live.push_back(folder + QLatin1Char('/') + QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    // Sorted as text, so "12.sock" comes before "9.sock".
    std::sort(live.begin(), live.end());
    return live;
}

std::optional<qint64> InstanceClient::Send(const QString& socketPath, const IpcMessage& msg,
                                           int timeoutMs) {
    // Blocks the calling thread for at most timeoutMs. nullopt covers a refused message, a failed
    // exchange and a timeout alike.
    return ExchangeAll({socketPath}, IpcFrame::Encode(msg), timeoutMs).front();
}

void InstanceClient::Broadcast(const QString& folder, const IpcMessage& msg, int timeoutMs) {
    // Encoded on the caller's thread, so a refused message queues nothing.
    QByteArray frame = IpcFrame::Encode(msg);
    if (frame.isEmpty()) return;
    // Returns at once. The peers are listed when the task runs, not when it is queued, and their
    // replies are ignored.
    BroadcastPool().start([folder, frame = std::move(frame), timeoutMs] {
        const auto peers = LiveSockets(folder);
        if (!peers.empty()) ExchangeAll(peers, frame, timeoutMs);
    });
}

std::optional<QString> InstanceClient::FindRunningInstance(const QString& folder,
                                                           quint32 presenceValue, int timeoutMs) {
    const auto peers = LiveSockets(folder);
    if (peers.empty()) return std::nullopt;
    // A VltrnMsg with code 11 and no payload goes to every peer; presenceValue is the reply a
    // matching instance gives.
    const IpcMessage ask{IpcMessage::VltrnMsg, 11, 0, {}};
    std::optional<size_t> found;
    ExchangeAll(peers, IpcFrame::Encode(ask), timeoutMs, [&](size_t i, qint64 reply) {
        // The first reply equal to presenceValue wins, and returning true ends the exchanges with
        // the other peers.
        if (reply != qint64(presenceValue) || found) return false;
        found = i;
        return true;
    });
    if (!found) return std::nullopt;
    return peers[*found];
}

void InstanceClient::WaitForBroadcasts() {
    // Blocks until every queued broadcast has run, for example before the program exits.
    BroadcastPool().waitForDone();
}
