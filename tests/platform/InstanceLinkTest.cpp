/*
 * Tests the single-instance link: how IpcMessage frames and replies are encoded, decoded and
 * scanned from a byte stream, and which codes IsAcceptedFromSocket lets through. They also check
 * the private folder and the InstanceLock that tell one process about others, the InstanceServer
 * that answers socket clients from the Qt event loop, and the InstanceClient calls that send,
 * list, broadcast and search. Helper classes fork children that either only keep a pid alive or
 * hold a lock and report what they saw. Raw sockets send bytes no well-behaved client would.
 * Whenever a client must talk to a server in this process, the client runs on another thread while
 * QTest waits keep this thread's event loop turning, because the server reads and replies only
 * from that loop.
 */
#include "platform/InstanceLink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

namespace {

// ---- Helpers -----------------------------------------------------------------------

sockaddr_un Address(const QString& path) {
    // Zero-filled first: the encoded path bytes are copied without a terminator, so the zeros
    // after them end the path.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    return addr;
}

// A socket file nobody serves: it takes connections into its queue and never answers.
int ListenRaw(const QString& path) {
    // Blocking listener with a backlog of 8. Connections complete in the kernel queue without any
    // accept, so a client's connect succeeds but no reply ever comes. Any bind or listen failure
    // closes the descriptor and yields -1.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = Address(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ConnectRaw(const QString& path) {
    // Non-blocking, so the sends and recv polls below never stall the thread whose event loop runs
    // the in-process server. A failed connect gives -1.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un addr = Address(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, QByteArrayView bytes) {
    // Counts bytes already sent, so partial sends resume where they stopped.
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a connection the server already closed into an error,
        // instead of a SIGPIPE that would end the test process.
        const ssize_t n =
            ::send(fd, bytes.data() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        // A full socket buffer is expected for large payloads. Waiting 1 ms runs the event loop so
        // the in-process server can drain it before the next try.
        if (n < 0 && errno == EAGAIN) {
            QTest::qWait(1);
            continue;
        }
        // Zero bytes or any error other than EAGAIN ends the attempt with false.
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Runs the event loop until the server closed the raw connection.
bool ClosedByPeer(int fd) {
    // Gives up after 10 s and then yields false.
    return QTest::qWaitFor(
        [fd] {
            char c;
            // Only a return of 0, end of stream, counts as closed. A byte the server sent first is
            // consumed and the wait goes on, and -1 with EAGAIN means the connection is still
            // open.
            return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
        },
        10000);
}

// Runs the event loop (where the servers live) until a reply of exactly one frame came.
std::optional<qint64> AwaitReply(int fd) {
    // A reply carries no data (a reply with data is refused below), so one header's worth of bytes
    // is a whole reply.
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            // Reads no more than the header still lacks, so a second reply stays queued for the
            // next call; that is why two AwaitReply calls in a row see 2 and then 4.
            char buf[IpcFrame::kHeaderSize];
            // Stops on a full header or on end of stream. On a timeout the bytes stay short and
            // DecodeReply gives no value.
            const ssize_t n =
                ::recv(fd, buf, size_t(IpcFrame::kHeaderSize - got.size()), MSG_DONTWAIT);
            if (n > 0) got.append(buf, n);
            return got.size() >= IpcFrame::kHeaderSize || n == 0;
        },
        10000);
    // Returns no value when the bytes do not form a valid reply.
    return IpcFrame::DecodeReply(got);
}

// Runs the event loop until work on another thread is done.
template <typename T>
T Await(std::future<T>& f) {
    // Polls the future with a zero wait while events are processed. Calling get() at once could
    // deadlock, because the worker's client waits on a server that answers only from this thread.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return f.wait_for(0s) == std::future_status::ready; }, 60000));
    // Reached even after the 60 s check failed, in which case get() still blocks until the worker
    // ends.
    return f.get();
}

// A child process that only exists (its pid is live) until the object goes.
class Sleeper {
public:
    // The child blocks on the pipe's read end until a byte arrives, and the parent keeps only the
    // write end. If pipe2 fails, m_pid stays -1.
    Sleeper() {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        // Child branch: it only waits, then exits.
        if (m_pid == 0) {
            ::close(p[1]);
            char c;
            // Retries reads cut short by a signal; a byte, end of file or any other error lets the
            // child go.
            while (::read(p[0], &c, 1) < 0 && errno == EINTR) {
            }
            // _exit skips the atexit handlers and static destructors the child inherited from the
            // test process.
            _exit(0);
        }
        ::close(p[0]);
        m_release = p[1];
    }
    // Released by a byte, not by end of file: children forked later share the pipe.
    ~Sleeper() {
        if (m_release >= 0) {
            (void)!::write(m_release, "x", 1);
            ::close(m_release);
        }
        // Reaps the child, so once the object is gone its pid no longer runs; the LiveSockets test
        // takes pids of destroyed Sleepers as dead.
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    pid_t Pid() const { return m_pid; }
    // Names the socket after the child's pid, in the same pid-plus-".sock" form the server uses
    // for its own socket.
    QString SocketIn(const QString& folder) const {
        return folder + QLatin1Char('/') + QString::number(m_pid) + QStringLiteral(".sock");
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
};

// A child that takes an InstanceLock in the folder, reports what it saw and holds the
// lock until released or killed.
class LockHolder {
public:
    // The enumerators are the very bytes the child writes to the report pipe.
    enum Seen : char { Alone = 'a', Another = 'b', Invalid = 'x' };

    // Two pipes: report carries one byte from child to parent, and release carries the parent's
    // go-ahead back. A startGate of -1 means the child takes the lock at once.
    explicit LockHolder(const QString& folder, int startGate = -1) {
        int report[2], release[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(report[0]);
            ::close(release[1]);
            char c;
            // Blocks until the parent writes one byte per child, so all children race for the lock
            // together.
            if (startGate >= 0) (void)!::read(startGate, &c, 1);  // all start together
            {
                // The lock lives in an inner scope, so on a normal release its destructor runs
                // before _exit. After SIGKILL it never runs.
                InstanceLock lock(folder);
                // Invalid takes precedence; a valid lock reports Another or Alone.
                const char seen = !lock.IsValid()                 ? Invalid
                                  : lock.AnotherInstanceExisted() ? Another
                                                                  : Alone;
                (void)!::write(report[1], &seen, 1);
                // Ends on the release byte. End of file alone cannot be relied on, because holders
                // forked later inherit this pipe's write end.
                while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
                }
            }
            // _exit, so the child runs none of the parent's inherited cleanup.
            _exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        m_report = report[0];
        m_release = release[1];
    }
    ~LockHolder() { End(false); }

    // Blocking read of the child's single report byte. It returns 0 if the child ended without
    // writing one.
    char Seen() {
        char c = 0;
        while (::read(m_report, &c, 1) < 0 && errno == EINTR) {
        }
        return c;
    }
    // crash=true kills the child so its lock destructor never runs; otherwise a byte releases it.
    // Resetting m_pid makes later calls, including the destructor's, do nothing.
    void End(bool crash) {
        if (m_pid <= 0) return;
        if (crash)
            ::kill(m_pid, SIGKILL);
        else
            (void)!::write(m_release, "x", 1);
        ::close(m_release);
        ::close(m_report);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_report = -1;
    int m_release = -1;
};

// lParam and data default to zero and empty, which suits the messages that carry no payload.
IpcMessage Msg(IpcMessage::Kind kind, quint32 code, qint64 lParam = 0, QByteArray data = {}) {
    return IpcMessage{kind, code, lParam, std::move(data)};
}

// Overwrites bytes.size() bytes at offset and keeps the frame's length. For example, Patched(good,
// 0, "XLNK") replaces only the first four bytes.
QByteArray Patched(QByteArray frame, qsizetype offset, QByteArray bytes) {
    frame.replace(offset, bytes.size(), bytes);
    return frame;
}

// Four little-endian bytes; the tests patch them in at offset 20, where the payload length goes.
QByteArray Le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// ---- Frames ------------------------------------------------------------------------

TEST(IpcFrame, MessagesAndRepliesSurviveTheRoundTrip) {
    // Covers the largest allowed payload, binary data with NUL bytes, a negative lParam, and the
    // extreme code and lParam values.
    const IpcMessage messages[] = {
        Msg(IpcMessage::CopyData, 3, 0, QByteArray(IpcFrame::kMaxPayload, '\xAB')),
        Msg(IpcMessage::CopyData, 0, 0, QByteArray("\0\1\2", 3)),
        Msg(IpcMessage::VltrnMsg, 12, -1),
        Msg(IpcMessage::QuorvaneMsg, 0xFFFFFFFFu, std::numeric_limits<qint64>::min()),
    };
    for (const IpcMessage& m : messages) {
        const QByteArray frame = IpcFrame::Encode(m);
        // An encoded frame is exactly the header plus the payload, with no padding.
        ASSERT_EQ(frame.size(), IpcFrame::kHeaderSize + m.data.size());
        const auto back = IpcFrame::Decode(frame);
        ASSERT_TRUE(back) << m.kind << " " << m.code;
        EXPECT_EQ(*back, m);
    }
    // Replies must keep zero, negative values and the qint64 maximum intact.
    for (qint64 v : {qint64(0), qint64(-5), std::numeric_limits<qint64>::max()})
        EXPECT_EQ(IpcFrame::DecodeReply(IpcFrame::EncodeReply(v)), v);

    // What cannot go on the wire is not encoded at all.
    EXPECT_TRUE(IpcFrame::Encode(
                    Msg(IpcMessage::CopyData, 1, 0, QByteArray(IpcFrame::kMaxPayload + 1, 'x')))
                    .isEmpty());
    // Kind 9 names no known kind, so encoding gives an empty array.
    EXPECT_TRUE(IpcFrame::Encode(Msg(IpcMessage::Kind(9), 1)).isEmpty());
}

TEST(IpcFrame, MalformedFramesAreRefused) {
    // A valid frame with a four-byte payload "abcd", which the cases below corrupt one field at a
    // time.
    const QByteArray good = IpcFrame::Encode(Msg(IpcMessage::CopyData, 1, 7, "abcd"));
    // The header of an empty message, given a length one past the limit, followed by that many
    // bytes. The bytes match the length, so only the limit can refuse it.
    QByteArray overLimit = IpcFrame::Encode(Msg(IpcMessage::CopyData, 1));
    overLimit = Patched(overLimit, 20, Le32(IpcFrame::kMaxPayload + 1)) +
                QByteArray(IpcFrame::kMaxPayload + 1, 'x');
    // The header fields go by offset: magic at 0, version at 4, kind at 5, flags at 6, length at
    // 20. "kind zero" builds its byte with QByteArray(1, '\0'), because a "\0" literal gives an
    // empty array and would patch nothing.
    const struct {
        const char* name;
        QByteArray frame;
    } cases[] = {
        {"empty", QByteArray()},
        {"short header", good.left(IpcFrame::kHeaderSize - 1)},
        {"bad magic", Patched(good, 0, "XLNK")},
        {"bad version", Patched(good, 4, "\x02")},
        {"kind zero", Patched(good, 5, QByteArray(1, '\0'))},
        {"unknown kind", Patched(good, 5, "\x04")},
        {"reply kind as request", Patched(good, 5, "\x80")},
        {"flags set", Patched(good, 6, "\x01")},
        {"length beyond the bytes", Patched(good, 20, Le32(5))},
        {"length over the limit", overLimit},
        {"trailing garbage", good + "!"},
    };
    // Every case must decode to no value; the case name labels a failure.
    for (const auto& c : cases) EXPECT_FALSE(IpcFrame::Decode(c.frame)) << c.name;

    // Requests and replies must never be taken for one another.
    const QByteArray reply = IpcFrame::EncodeReply(1);
    EXPECT_FALSE(IpcFrame::DecodeReply(good)) << "request taken for a reply";
    EXPECT_FALSE(IpcFrame::DecodeReply(QByteArray(reply + "x"))) << "reply with trailing bytes";
    // A reply whose length says 1 and that carries that one byte is still refused, because replies
    // hold no data.
    EXPECT_FALSE(IpcFrame::DecodeReply(QByteArray(Patched(reply, 20, Le32(1)) + "x")))
        << "reply with data";
    EXPECT_FALSE(IpcFrame::Decode(reply)) << "reply taken for a request";
}

// Two frames back to back check that ScanRequest reports the size of the first frame only.
TEST(IpcFrame, StreamScanSplitsFramesAndSpotsGarbageEarly) {
    const QByteArray a = IpcFrame::Encode(Msg(IpcMessage::CopyData, 2, 0, "xyz"));
    const QByteArray b = IpcFrame::Encode(Msg(IpcMessage::VltrnMsg, 1));
    qsizetype size = 0;
    // Two frames in one buffer: size comes back as the first frame's length, so a caller can cut
    // it off and scan on.
    EXPECT_EQ(IpcFrame::ScanRequest(QByteArray(a + b), &size), IpcFrame::Scan::Complete);
    EXPECT_EQ(size, a.size());
    EXPECT_EQ(IpcFrame::ScanRequest(a.left(a.size() - 1), &size), IpcFrame::Scan::Incomplete);
    // Three bytes that match the start of the magic are still Incomplete, whereas "GET" below
    // differs at its first byte.
    EXPECT_EQ(IpcFrame::ScanRequest(a.left(3), &size), IpcFrame::Scan::Incomplete);
    // Garbage is known for what it is from its first bytes, without waiting for more.
    EXPECT_EQ(IpcFrame::ScanRequest("GET", &size), IpcFrame::Scan::Malformed);
    // A byte of 9 in the version position, right after a correct magic, is refused from these five
    // bytes.
    EXPECT_EQ(IpcFrame::ScanRequest(QByteArray(a.left(4) + "\x09"), &size),
              IpcFrame::Scan::Malformed);
    // An oversized length is refused from the header alone.
    EXPECT_EQ(IpcFrame::ScanRequest(Patched(a, 20, Le32(0xFFFFFFFFu)).left(24), &size),
              IpcFrame::Scan::Malformed);
}

// Neighbouring codes such as CopyData 5 and 6, or QuorvaneMsg 32 and 33, pin the edges of what
// passes. VltrnMsg 1, which the server test below accepts, is refused here once it carries data.
TEST(IpcMessage, OnlyKnownCodesWithoutPointersComeFromASocket) {
    const struct {
        IpcMessage msg;
        bool accepted;
    } cases[] = {
        {Msg(IpcMessage::CopyData, 0, 0, "x"), true},
        {Msg(IpcMessage::CopyData, 5), true},
        {Msg(IpcMessage::CopyData, 6), false},
        {Msg(IpcMessage::VltrnMsg, 11), true},
        {Msg(IpcMessage::VltrnMsg, 12), true},
        {Msg(IpcMessage::VltrnMsg, 5), false},
        {Msg(IpcMessage::VltrnMsg, 4), false},
        {Msg(IpcMessage::VltrnMsg, 1, 0, "data"), false},
        {Msg(IpcMessage::QuorvaneMsg, 150), true},
        {Msg(IpcMessage::QuorvaneMsg, 32), true},
        {Msg(IpcMessage::QuorvaneMsg, 33), false},
        {Msg(IpcMessage::QuorvaneMsg, 34), false},
        {Msg(IpcMessage::QuorvaneMsg, 36), false},
        {Msg(IpcMessage::QuorvaneMsg, 100), false},
        {Msg(IpcMessage::QuorvaneMsg, 2), false},
    };
    // A failure names the kind and code of the row.
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptedFromSocket(c.msg), c.accepted) << c.msg.kind << " " << c.msg.code;
}

// ---- Folder and lock ---------------------------------------------------------------

mode_t ModeOf(const QString& path) {
    // lstat reports a symlink's own mode rather than its target's. A failed call leaves st zeroed,
    // so the result is 0.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    return st.st_mode & 07777;
}

TEST(InstanceFolder, OnlyAPrivateFolderOfOurOwnIsUsed) {
    QTemporaryDir tmp;
    const QString good = tmp.filePath("good");
    // Prepare creates a missing folder with mode 0700 and accepts it again when called a second
    // time.
    ASSERT_TRUE(InstanceFolder::Prepare(good));
    EXPECT_EQ(ModeOf(good), mode_t(0700));
    EXPECT_TRUE(InstanceFolder::Prepare(good));

    const QString lax = tmp.filePath("lax");
    ASSERT_TRUE(QDir().mkdir(lax));
    ::chmod(QFile::encodeName(lax).constData(), 0755);
    const QString link = tmp.filePath("link");
    ASSERT_TRUE(QFile::link(good, link));
    const QString file = tmp.filePath("file");
    QFile(file).open(QIODevice::WriteOnly);
    // Refused: a folder others can read, a symlink even to a good folder, a regular file, and a
    // relative path.
    for (const QString& bad : {lax, link, file, QStringLiteral("relative")})
        EXPECT_FALSE(InstanceFolder::Prepare(bad)) << qPrintable(bad);
    EXPECT_EQ(ModeOf(lax), mode_t(0755)) << "a refused folder is left as it was";

    // Only root can give the folder to another owner, so this check runs only as root.
    if (::geteuid() == 0) {
        const QString foreign = tmp.filePath("foreign");
        ASSERT_TRUE(InstanceFolder::Prepare(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(InstanceFolder::Prepare(foreign));
    }

    // A lock in a refused folder is invalid and reports no other instance.
    InstanceLock lock(lax);
    EXPECT_FALSE(lock.IsValid());
    EXPECT_FALSE(lock.AnotherInstanceExisted());
}

// Choose takes runtime/veltrane when the runtime folder can be used, and otherwise
// fallback/veltrane-<euid>.
TEST(InstanceFolder, FallsBackWhenTheRuntimeFolderIsUnusable) {
    QTemporaryDir runtime, fallback;
    const QString mine =
        fallback.path() + QStringLiteral("/veltrane-") + QString::number(::geteuid());
    // A usable runtime folder yields its own "veltrane" entry.
    EXPECT_EQ(InstanceFolder::Choose(runtime.path(), fallback.path()),
              runtime.path() + QStringLiteral("/veltrane"));
    // Empty, relative and missing runtime folders all lead to the per-user fallback.
    for (const QString& unusable : {QString(), QStringLiteral("relative/dir"),
                                    runtime.filePath(QStringLiteral("missing/deeper"))})
        EXPECT_EQ(InstanceFolder::Choose(unusable, fallback.path()), mine) << qPrintable(unusable);
    // The runtime folder's entry exists but is not ours to use.
    QTemporaryDir other;
    // The entry exists with mode 0777, so Choose must not use it.
    QDir().mkdir(other.filePath("veltrane"));
    ::chmod(QFile::encodeName(other.filePath("veltrane")).constData(), 0777);
    EXPECT_EQ(InstanceFolder::Choose(other.path(), fallback.path()), mine);

    // Default is expected to build on XDG_RUNTIME_DIR rather than on the fallback.
    EXPECT_EQ(InstanceFolder::Default(),
              qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/veltrane"));
}

// Runs once with a clean release and once with SIGKILL; either way the lock must vanish with its
// process.
TEST(InstanceLock, OthersSeeAnInstanceUntilItsProcessEnds) {
    for (bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "killed" : "exited");
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("run");
        // The folder does not exist yet, and that counts as no instance running.
        EXPECT_FALSE(InstanceLock::AnyInstanceRunning(folder));
        LockHolder first(folder);
        ASSERT_EQ(first.Seen(), LockHolder::Alone);
        EXPECT_TRUE(InstanceLock::AnyInstanceRunning(folder));
        {
            // A second lock in this process sees the first holder, and a third process then sees
            // both.
            InstanceLock second(folder);
            ASSERT_TRUE(second.IsValid());
            EXPECT_TRUE(second.AnotherInstanceExisted());
            EXPECT_EQ(second.Folder(), folder);
            LockHolder third(folder);
            EXPECT_EQ(third.Seen(), LockHolder::Another);
        }
        // By now the second lock's scope has ended, so once the first holder is gone nobody holds
        // the lock.
        first.End(crash);
        EXPECT_FALSE(InstanceLock::AnyInstanceRunning(folder));
        InstanceLock later(folder);
        ASSERT_TRUE(later.IsValid());
        EXPECT_FALSE(later.AnotherInstanceExisted());
    }
}

// Eight children start on one gate, and five rounds give a race more chances to show.
TEST(InstanceLock, OfSimultaneousStartsExactlyOneIsAlone) {
    constexpr int kProcesses = 8;
    // Each round gets a fresh folder, so no lock carries over.
    for (int round = 0; round < 5; ++round) {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("run");
        int gate[2];
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
        std::vector<std::unique_ptr<LockHolder>> holders;
        for (int i = 0; i < kProcesses; ++i)
            holders.push_back(std::make_unique<LockHolder>(folder, gate[0]));
        // Each child holds the write end too, so they start on a byte each, not on EOF.
        ASSERT_EQ(::write(gate[1], std::string(kProcesses, 'g').data(), kProcesses), kProcesses);
        ::close(gate[0]);
        ::close(gate[1]);
        // Each holder's single report byte is read once.
        int alone = 0, another = 0;
        for (auto& h : holders) {
            const char seen = h->Seen();
            alone += seen == LockHolder::Alone;
            another += seen == LockHolder::Another;
        }
        // Exactly one Alone and seven Another also means no child saw Invalid.
        EXPECT_EQ(alone, 1) << "round " << round;
        EXPECT_EQ(another, kProcesses - 1) << "round " << round;
    }
}

// ---- Server and client -------------------------------------------------------------

struct InstanceServerTest : ::testing::Test {
    // Declared before folder and server. folder reads the directory's path when it is built, and
    // server is destroyed before the directory is removed.
    QTemporaryDir tmp;
    QString folder = tmp.path();
    InstanceServer server;
    std::vector<IpcMessage> received;

    void SetUp() override {
        // Records every message. It returns the payload size for CopyData and twice lParam
        // otherwise, so each reply shows which case ran.
        server.SetHandler([this](const IpcMessage& m) {
            received.push_back(m);
            return m.kind == IpcMessage::CopyData ? qint64(m.data.size()) : m.lParam * 2;
        });
        ASSERT_TRUE(server.Listen(folder));
    }

    // Send blocks until a reply comes, and the server replies only from this thread's event loop,
    // so Send runs on a worker while Await spins the loop.
    std::optional<qint64> SendFromThread(const IpcMessage& m, int timeoutMs = 10000) {
        auto f = std::async(std::launch::async, [&] {
            return InstanceClient::Send(server.SocketPath(), m, timeoutMs);
        });
        return Await(f);
    }
};

// The server's socket is the test process's pid plus ".sock" in the folder.
TEST_F(InstanceServerTest, RepliesWithWhatTheHandlerReturns) {
    EXPECT_EQ(server.SocketPath(),
              folder + QLatin1Char('/') + QString::number(::getpid()) + QStringLiteral(".sock"));
    const IpcMessage messages[] = {
        Msg(IpcMessage::CopyData, 3, 0, QByteArray(IpcFrame::kMaxPayload, 'p')),
        Msg(IpcMessage::VltrnMsg, 12, -21),
        Msg(IpcMessage::QuorvaneMsg, 150, 1LL << 40),
    };
    for (const IpcMessage& m : messages) {
        const qint64 expected = m.kind == IpcMessage::CopyData ? m.data.size() : m.lParam * 2;
        EXPECT_EQ(SendFromThread(m), expected);
    }
    ASSERT_EQ(received.size(), std::size(messages));
    for (size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i], messages[i]);

    // Several requests on one connection are answered in order.
    UniqueFd raw(ConnectRaw(server.SocketPath()));
    // Two frames in one write; the replies 1*2=2 and then 2*2=4 show they were answered in order.
    const QByteArray two = IpcFrame::Encode(Msg(IpcMessage::VltrnMsg, 1, 1)) +
                           IpcFrame::Encode(Msg(IpcMessage::VltrnMsg, 2, 2));
    ASSERT_TRUE(WriteAll(raw.get(), two));
    EXPECT_EQ(AwaitReply(raw.get()), 2);
    EXPECT_EQ(AwaitReply(raw.get()), 4);
}

// Close must remove the socket file; a file left with no listener must not stop a new Listen on
// the same pid.
TEST_F(InstanceServerTest, ReplacesAStaleSocketOfItsPidAndRemovesItsOwnOnClose) {
    const QString path = server.SocketPath();
    // After Close the socket file must be gone.
    server.Close();
    EXPECT_FALSE(QFile::exists(path));
    ::close(ListenRaw(path));  // left behind as by a crash
    // The leftover file exists but nothing listens on it.
    ASSERT_TRUE(QFile::exists(path));
    ASSERT_TRUE(server.Listen(folder));
    // The new listener answers: 4*2=8.
    EXPECT_EQ(SendFromThread(Msg(IpcMessage::VltrnMsg, 1, 4)), 8);
}

// Each case gets its own connection, and the server must close it. The cases cover refused codes,
// an unknown code, plain text, an unknown kind, an oversized length, and junk after a valid frame.
TEST_F(InstanceServerTest, DropsWhatMustNotBeServedAndKeepsServing) {
    const QByteArray valid = IpcFrame::Encode(Msg(IpcMessage::VltrnMsg, 1, 1));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"VltrnMsg 5", IpcFrame::Encode(Msg(IpcMessage::VltrnMsg, 5, 0x7fff0000))},
        {"QuorvaneMsg 33", IpcFrame::Encode(Msg(IpcMessage::QuorvaneMsg, 33, 1))},
        {"QuorvaneMsg 34", IpcFrame::Encode(Msg(IpcMessage::QuorvaneMsg, 34, 1))},
        {"QuorvaneMsg 36", IpcFrame::Encode(Msg(IpcMessage::QuorvaneMsg, 36, 1))},
        {"QuorvaneMsg 100", IpcFrame::Encode(Msg(IpcMessage::QuorvaneMsg, 100, 1))},
        {"unknown code", IpcFrame::Encode(Msg(IpcMessage::VltrnMsg, 999))},
        {"text", "hello, is anybody there?\n"},
        {"unknown kind", Patched(valid, 5, "\x07")},
        {"oversized length", Patched(valid, 20, Le32(IpcFrame::kMaxPayload + 1))},
        {"garbage after a good frame", valid + "junk"},
    };
    // A failure is labelled with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh connection per case, so one closed connection does not hide the next case.
        UniqueFd raw(ConnectRaw(server.SocketPath()));
        ASSERT_GE(raw.get(), 0);
        ASSERT_TRUE(WriteAll(raw.get(), c.bytes));
        EXPECT_TRUE(ClosedByPeer(raw.get()));
    }
    // Only the good frame in front of the junk reached the handler.
    ASSERT_EQ(received.size(), 1u);
    // That one message is the valid frame's code 1; the well-formed but refused frames never
    // reached the handler.
    EXPECT_EQ(received[0].code, 1u);

    // A refused message gives the client no value, and the handler is not called.
    EXPECT_FALSE(SendFromThread(Msg(IpcMessage::QuorvaneMsg, 36, 1)));
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(SendFromThread(Msg(IpcMessage::VltrnMsg, 2, 5)), 10);
}

// The payload "half and half" has 13 bytes, so each answered client gets 13.
TEST_F(InstanceServerTest, ServesClientsApartWhateverTheyDo) {
    // The frame is cut in two halves by size.
    const QByteArray frame = IpcFrame::Encode(Msg(IpcMessage::CopyData, 1, 0, "half and half"));
    const qsizetype half = frame.size() / 2;

    // This client sends half a frame now and the rest only at the end.
    UniqueFd slow(ConnectRaw(server.SocketPath()));
    ASSERT_TRUE(WriteAll(slow.get(), frame.first(half)));
    UniqueFd quitter(ConnectRaw(server.SocketPath()));
    ASSERT_TRUE(WriteAll(quitter.get(), frame.first(half)));
    // Gives the server time to read the half frames before the second client leaves.
    QTest::qWait(20);
    // This client leaves in the middle of a frame.
    quitter.Reset();  // gone in the middle of a frame

    // A third client is answered while the first still owes the rest of its frame,
    // even when its own frame arrives a byte at a time.
    UniqueFd bytewise(ConnectRaw(server.SocketPath()));
    // Processing events after each byte makes the server see every byte as a separate read.
    for (char c : frame) {
        ASSERT_TRUE(WriteAll(bytewise.get(), QByteArrayView(&c, 1)));
        QCoreApplication::processEvents();
    }
    // The byte-by-byte client's payload also has 13 bytes.
    EXPECT_EQ(AwaitReply(bytewise.get()), 13);

    // Completing the slow client's frame only now shows its half frame stayed buffered.
    ASSERT_TRUE(WriteAll(slow.get(), frame.sliced(half)));
    EXPECT_EQ(AwaitReply(slow.get()), 13);
    // Two calls: the client that quit mid-frame never reached the handler.
    EXPECT_EQ(received.size(), 2u);
}

// An idle timeout of 100 ms must close a silent client's connection without any handler call.
TEST_F(InstanceServerTest, DisconnectsClientsThatSendNothing) {
    // Shortens the idle timeout so the test does not wait long.
    server.SetIdleTimeout(100);
    UniqueFd silent(ConnectRaw(server.SocketPath()));
    ASSERT_GE(silent.get(), 0);
    // ClosedByPeer gives the server up to 10 s to act.
    EXPECT_TRUE(ClosedByPeer(silent.get()));
    EXPECT_TRUE(received.empty());
}

// A peer that takes the connection and then misbehaves in one of these ways.
enum class Peer { NeverAccepts, HangsUp, AnswersGarbage, NeverAnswers };

// Each kind of peer must make Send return no value within its 300 ms timeout, rather than hang or
// return a wrong value.
TEST(InstanceClient, SendFailsOnPeersThatDoNotAnswerProperly) {
    QTemporaryDir tmp;
    const IpcMessage m = Msg(IpcMessage::VltrnMsg, 1, 1);
    // One listener thread per way of misbehaving.
    for (Peer peer :
         {Peer::NeverAccepts, Peer::HangsUp, Peer::AnswersGarbage, Peer::NeverAnswers}) {
        SCOPED_TRACE(int(peer));
        const QString path = tmp.filePath(QStringLiteral("%1.sock").arg(int(peer)));
        // Each kind gets its own socket file, named after its number.
        UniqueFd listener(ListenRaw(path));
        ASSERT_GE(listener.get(), 0);
        std::atomic<bool> done{false};
        std::thread server([&] {
            // The connection stays in the listen queue, never accepted.
            if (peer == Peer::NeverAccepts) return;
            // The message has no data, so one header's worth of bytes, awaited in full, is the
            // whole request. Leaving the lambda closes the connection, which is the hang-up case.
            UniqueFd conn(::accept(listener.get(), nullptr, nullptr));
            char buf[IpcFrame::kHeaderSize];
            (void)!::recv(conn.get(), buf, sizeof buf, MSG_WAITALL);
            // A reply with its magic overwritten.
            if (peer == Peer::AnswersGarbage) {
                const QByteArray bad = Patched(IpcFrame::EncodeReply(1), 0, "XXXX");
                (void)!::send(conn.get(), bad.constData(), size_t(bad.size()), MSG_NOSIGNAL);
            }
            // Keeps the connection open until Send has returned.
            if (peer == Peer::NeverAnswers)
                while (!done) std::this_thread::sleep_for(5ms);
        });
        // Send must give up on every one of these peers.
        EXPECT_FALSE(InstanceClient::Send(path, m, 300));
        // Lets the NeverAnswers thread return, so the join below ends.
        done = true;
        server.join();
    }
    // No socket file at that path.
    EXPECT_FALSE(InstanceClient::Send(tmp.filePath("nobody.sock"), m, 300));
    // A path too long to fit in a sockaddr_un.
    EXPECT_FALSE(InstanceClient::Send(tmp.filePath(QString(200, 'x')), m, 300));
}

// Covers a live pid, this process, dead pids, names that are not pids, and a regular file.
TEST(InstanceClient, LiveSocketsListsRunningInstancesAndRemovesStaleOnes) {
    QTemporaryDir tmp;
    const QString folder = tmp.path();
    Sleeper live;
    // Each Sleeper here is destroyed, and so reaped, in the same iteration, which leaves its pid
    // dead.
    pid_t deadPids[2];
    for (pid_t& pid : deadPids) {
        Sleeper dead;
        pid = dead.Pid();
    }
    // The test process's own socket is left out unless asked for.
    const QString self = folder + QStringLiteral("/%1.sock").arg(::getpid());
    const QString stale = folder + QStringLiteral("/%1.sock").arg(deadPids[0]);
    const QString notASocket = folder + QStringLiteral("/%1.sock").arg(deadPids[1]);
    std::vector<UniqueFd> sockets;
    for (const QString& p : {live.SocketIn(folder), self, stale})
        sockets.emplace_back(ListenRaw(p));
    // Names that are not a pid's, and a file that is no socket.
    const QStringList others = {QStringLiteral("0.sock"), QStringLiteral("007.sock"),
                                QStringLiteral("12x.sock"), QStringLiteral("gate.lock")};
    // Listeners under names that are not a pid's.
    for (const QString& name : others)
        sockets.emplace_back(ListenRaw(folder + QLatin1Char('/') + name));
    // A regular file named after a dead pid.
    QFile(notASocket).open(QIODevice::WriteOnly);

    // Only the live child's socket is listed. The dead pid's socket is removed, while the regular
    // file and the non-pid names stay.
    EXPECT_EQ(InstanceClient::LiveSockets(folder), std::vector<QString>{live.SocketIn(folder)});
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(notASocket));
    for (const QString& name : others) EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + name));
    // With true, this process's socket is listed too; the order is not fixed, so both lists are
    // sorted before comparing.
    auto withSelf = InstanceClient::LiveSockets(folder, true);
    std::sort(withSelf.begin(), withSelf.end());
    std::vector<QString> expected{live.SocketIn(folder), self};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(withSelf, expected);

    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // Once others may enter the folder, nothing in it is listed.
    EXPECT_TRUE(InstanceClient::LiveSockets(folder).empty()) << "folder others may enter";
}

// The folder holds three sockets: this process's own server, an in-process server under a live
// child's pid, and a raw listener that never replies.
TEST(InstanceClient, BroadcastReturnsWhileAPeerHangs) {
    QTemporaryDir tmp;
    const QString folder = tmp.path();
    // Live pids, so the sockets named after them count as running instances.
    Sleeper answering, hanging;
    int selfCalls = 0;
    std::vector<IpcMessage> got;
    // self listens under this process's pid; peer listens under the answering child's pid.
    InstanceServer self, peer;
    self.SetHandler([&](const IpcMessage&) { return ++selfCalls; });
    peer.SetHandler([&](const IpcMessage& m) {
        got.push_back(m);
        return 1;
    });
    ASSERT_TRUE(self.Listen(folder));
    ASSERT_TRUE(peer.ListenAt(answering.SocketIn(folder)));
    // This socket accepts connections into its queue but never answers.
    UniqueFd hung(ListenRaw(hanging.SocketIn(folder)));

    const IpcMessage m = Msg(IpcMessage::VltrnMsg, 12, 77);
    // Even with a 60 s timeout, Broadcast must return before the hanging socket answers.
    InstanceClient::Broadcast(folder, m, 60000);

    // Returned while the hanging peer still holds the request unanswered: its connection
    // is open and the whole frame is there.
    pollfd pfd{hung.get(), POLLIN, 0};
    // Waits up to 30 s for the broadcast's connection to appear in the queue.
    ASSERT_EQ(::poll(&pfd, 1, 30000), 1);
    UniqueFd conn(::accept(hung.get(), nullptr, nullptr));
    QByteArray frame(IpcFrame::Encode(m).size(), '\0');
    ASSERT_EQ(::recv(conn.get(), frame.data(), size_t(frame.size()), MSG_WAITALL), frame.size());
    EXPECT_EQ(IpcFrame::Decode(frame), m);
    char c;
    EXPECT_EQ(::recv(conn.get(), &c, 1, MSG_DONTWAIT), -1) << "sender gave up already";

    // The caller's event loop is free, so the in-process peer gets it too; self does not.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 30000));
    // Exactly one copy reached the in-process peer, and it is the broadcast message.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], m);
    // Closes the accepted connection to the hanging socket.
    conn.Reset();
    // Runs on a worker so this thread's event loop keeps serving the in-process servers while it
    // waits.
    auto wait = std::async(std::launch::async, [] { InstanceClient::WaitForBroadcasts(); });
    Await(wait);
    // The broadcast skips this process's own socket.
    EXPECT_EQ(selfCalls, 0);
}

// Only one server answers with the presence value; a second answers something else, and a third
// never answers.
TEST(InstanceClient, FindRunningInstanceTakesThePeerWithThePresenceValue) {
    constexpr quint32 kPresence = 0x1234ABCD;
    QTemporaryDir tmp;
    const QString folder = tmp.path();
    // Live pids under which the three sockets are named.
    Sleeper a, b, c;
    InstanceServer wrong, right;
    wrong.SetHandler([](const IpcMessage&) { return 7; });
    // It gives kPresence only for VltrnMsg 11, so finding it shows that is the message
    // FindRunningInstance sends.
    right.SetHandler([](const IpcMessage& m) {
        return m.kind == IpcMessage::VltrnMsg && m.code == 11 ? qint64(kPresence) : 0;
    });
    ASSERT_TRUE(wrong.ListenAt(a.SocketIn(folder)));
    UniqueFd hung(ListenRaw(c.SocketIn(folder)));

    // Only the wrong server and the silent socket exist yet, and 500 ms bounds the wait on the
    // silent one.
    auto none = std::async(std::launch::async, [&] {
        return InstanceClient::FindRunningInstance(folder, kPresence, 500);
    });
    // No peer gave the presence value.
    EXPECT_FALSE(Await(none));

    // Adds the server that answers with the presence value.
    ASSERT_TRUE(right.ListenAt(b.SocketIn(folder)));
    auto found = std::async(std::launch::async, [&] {
        return InstanceClient::FindRunningInstance(folder, kPresence, 10000);
    });
    // The result is the socket path of the server that returned kPresence.
    EXPECT_EQ(Await(found), b.SocketIn(folder));
}

}  // namespace
