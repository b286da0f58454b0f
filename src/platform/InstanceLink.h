#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

class QLocalServer;

// How the instances of the program (one process per main window) talk to each other:
// a per-user folder holds a lock that tells a new process whether another one is
// running, and one local socket per process, named after its pid.

// One message to another instance: a window message or a data hand-over.
struct IpcMessage {
    enum Kind : quint8 { CopyData = 1, VltrnMsg = 2, QuorvaneMsg = 3 };
    Kind kind = VltrnMsg;
    quint32 code = 0;
    qint64 lParam = 0;
    QByteArray data;  // CopyData only

    bool operator==(const IpcMessage&) const = default;
};

// Whether a message read from a socket may reach the handler: only the known codes of
// its kind, never one whose parameter is an in-process pointer, and data only with
// CopyData.
bool IsAcceptedFromSocket(const IpcMessage& msg);

// The wire format. Every frame is a 24-byte little-endian header
//   magic u32, version u8, kind u8, flags u16 (0), code u32, lParam i64, length u32
// followed by `length` bytes of data. A reply is a frame of its own kind carrying the
// value in lParam and no data.
namespace IpcFrame {
inline constexpr quint32 kMagic = 0x4B4E4C56;  // "VLNK" on the wire
inline constexpr quint8 kVersion = 1;
inline constexpr quint8 kReplyKind = 0x80;
inline constexpr qsizetype kHeaderSize = 24;
inline constexpr qsizetype kMaxPayload = 64 * 1024;
inline constexpr qsizetype kMaxFrame = kHeaderSize + kMaxPayload;

// Empty when the message cannot be sent (unknown kind, data over the limit).
QByteArray Encode(const IpcMessage& msg);
QByteArray EncodeReply(qint64 value);

enum class Scan { Incomplete, Complete, Malformed };
// Looks at the start of a byte stream. Complete sets *frameSize; Malformed is reported
// as soon as the bytes present show it, so garbage need not wait for a time-out.
Scan ScanRequest(QByteArrayView stream, qsizetype* frameSize);
Scan ScanReply(QByteArrayView stream, qsizetype* frameSize);

// Exactly one well-formed frame, nothing before or after it.
std::optional<IpcMessage> Decode(QByteArrayView frame);
std::optional<qint64> DecodeReply(QByteArrayView frame);
}  // namespace IpcFrame

// The per-user folder for the lock and the sockets.
namespace InstanceFolder {
// $XDG_RUNTIME_DIR/veltrane, or /tmp/veltrane-<uid> when that is unset or unusable;
// empty when neither can be used.
QString Default();
// What Default() picks for the given runtime folder and fallback base.
QString Choose(const QString& runtimeDir, const QString& fallbackBase);
// Creates the folder (mode 0700) if missing and checks that it is a real folder owned
// by this user that nobody else may enter. A folder failing the checks is not touched.
bool Prepare(const QString& path);
}  // namespace InstanceFolder

// Stands for the process-wide "single instance" event: tells whether another instance
// was already running when this one started, and keeps this one visible to later ones
// for as long as the object lives (the system drops the lock when the process dies).
class InstanceLock {
public:
    explicit InstanceLock(const QString& folder = QString());  // empty: InstanceFolder::Default()
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when the folder or the lock could not be used; the process then runs as if
    // it were alone.
    bool IsValid() const { return m_valid; }
    bool AnotherInstanceExisted() const { return m_another; }
    QString Folder() const { return m_folder; }

    static QString DefaultFolder() { return InstanceFolder::Default(); }
    // Whether some process holds an InstanceLock in the folder, without taking one.
    static bool AnyInstanceRunning(const QString& folder);

private:
    QString m_folder;
    UniqueFd m_fd;
    bool m_valid = false;
    bool m_another = false;
};

// Receives the messages of other instances on <folder>/<pid>.sock. Lives on the GUI
// thread: the handler runs there, and what it returns is sent back as the reply.
class InstanceServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<qint64(const IpcMessage&)>;
    static constexpr int kDefaultIdleMs = 5000;
    static constexpr int kMaxClients = 32;

    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    void SetHandler(Handler handler) { m_handler = std::move(handler); }
    // A client that completes no frame for this long is disconnected.
    void SetIdleTimeout(int ms) { m_idleMs = ms; }

    // Listens on <folder>/<pid>.sock; a file of that name can only be left over from a
    // dead process and is replaced.
    bool Listen(const QString& folder);
    // Listens on the given path, whose folder must pass InstanceFolder's checks.
    bool ListenAt(const QString& socketPath);
    QString SocketPath() const { return m_path; }
    void Close();

private:
    class Connection;
    friend class Connection;
    void OnNewConnection();

    QLocalServer* m_server = nullptr;
    QString m_path;
    Handler m_handler;
    int m_idleMs = kDefaultIdleMs;
    std::unordered_set<Connection*> m_connections;
};

// Sending to other instances. Nothing here needs an event loop; all of it may run on
// any thread.
class InstanceClient {
public:
    // Sockets of the running instances in the folder, sorted. A <pid>.sock whose process
    // is gone is removed.
    static std::vector<QString> LiveSockets(const QString& folder, bool includeSelf = false);

    // Sends and waits for the reply; nullopt on failure or when timeoutMs passes. Blocks,
    // so only for start-up before the event loop runs, or for worker threads.
    static std::optional<qint64> Send(const QString& socketPath, const IpcMessage& msg,
                                      int timeoutMs);

    // Sends to every running instance but this one from a background thread and returns
    // at once. Peers are served in parallel, so a hung one costs at most timeoutMs, and
    // broadcasts are delivered in the order they were made.
    static void Broadcast(const QString& folder, const IpcMessage& msg, int timeoutMs = 5000);

    // Asks every running instance for its presence value (VltrnMsg 11) and returns the
    // socket of the first to answer with presenceValue. Blocks up to timeoutMs.
    static std::optional<QString> FindRunningInstance(const QString& folder, quint32 presenceValue,
                                                      int timeoutMs);

    // Waits until the broadcasts made so far are done (for tests and orderly exit).
    static void WaitForBroadcasts();
};
