/*
 * Tests the folder lister. It reads a folder on worker threads and hands a sink batches in order:
 * names first, then details, then one Done batch. Collector stores the batches under a lock and
 * rebuilds the entry list from them. Gate lets a test pause a worker and wait for it at a chosen
 * point. HookedSource wraps the real file-system source so test code can run before open, after
 * names or before each stat, and it opens Hooks::ended when it is destroyed. The cases cover item
 * kinds, batch order and sizes, errno reporting, cancelling, hanging sources, the executor's
 * MayHang lane and executor shutdown.
 */
#include "corelib/listing/FolderLister.h"
#include "support/HangingCall.h"
#include "support/SyntheticSource.h"

#include "corelib/Executor.h"
#include "corelib/UserNames.h"

#include <QTest>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Collects what a listing delivers and rebuilds the listing from it.
class Collector {
public:
    FolderLister::Sink Sink() {
        // The callback captures this, so the Collector must outlive every delivery. Each batch is
        // stored under the mutex and waiters are woken, so the lister's threads may call it
        // concurrently.
        return [this](ListBatch&& b) {
            std::lock_guard lock(m_mutex);
            batches.push_back(std::move(b));
            m_changed.notify_all();
        };
    }
    bool WaitDone(std::chrono::seconds limit = 30s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] {
            // Only the last stored batch is checked, so a Done batch followed by anything else
            // would not end the wait. The method returns false if the limit passes first.
            return !batches.empty() && batches.back().kind == ListBatch::Kind::Done;
        });
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return batches.size();
    }
    // The entries as a model would hold them: appended by names, replaced by details.
    std::vector<Entry> Entries() {
        std::lock_guard lock(m_mutex);
        std::vector<Entry> all;
        // The number of entries replaced by details so far. Each Details batch must start exactly
        // here, so details arrive in order with no gaps or repeats.
        std::size_t detailed = 0;
        for (ListBatch& b : batches) {
            if (b.kind == ListBatch::Kind::Names) {
                // Names must arrive contiguously. For example, batches of 1000, 1000 and 501 must
                // start at 0, 1000 and 2000.
                EXPECT_EQ(b.first, int(all.size()));
                all.insert(all.end(), b.entries.begin(), b.entries.end());
            } else if (b.kind == ListBatch::Kind::Details) {
                EXPECT_EQ(std::size_t(b.first), detailed);  // in order, each entry once
                detailed += b.entries.size();
                EXPECT_LE(detailed, all.size());
                // Stops before indexing past the names, since the EXPECT above only records the
                // failure.
                if (detailed > all.size()) break;
                for (std::size_t i = 0; i < b.entries.size(); ++i) {
                    // A detail must replace the same entry its name created, not merely one at the
                    // same position.
                    EXPECT_EQ(all[b.first + i].name, b.entries[i].name);
                    all[b.first + i] = b.entries[i];
                }
            }
        }
        return all;
    }
    // Tests read this directly, without the mutex, once WaitDone has returned or the listing's
    // threads have ended.
    std::vector<ListBatch> batches;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// A one-shot gate between the test and a worker.
class Gate {
public:
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool Wait(std::chrono::seconds limit = 30s) {
        std::unique_lock lock(m_mutex);
        // A gate opened before Wait still passes, because the predicate is checked before
        // sleeping. The method returns false on timeout.
        return m_cv.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// The real source with hooks, to stop, watch or disturb a listing at a chosen step.
struct Hooks {
    // The source goes with the last of the listing's threads, after its Done batch.
    ~Hooks() { EXPECT_TRUE(ended.Wait()); }
    // Each hook is optional: an empty function means the step runs unchanged.
    std::function<void()> beforeOpen, afterNames, beforeStat;
    // Atomic because several stat helper threads increment it at once.
    std::atomic<int> stats{0};
    Gate ended;  // the source is destroyed: its worker is done
};

class HookedSource final : public FolderSource {
public:
    // Every call is forwarded to the real file-system source, so hooks only add delays or side
    // effects around real reads.
    explicit HookedSource(Hooks& hooks) : m_hooks(hooks), m_real(MakeFileSystemSource()) {}
    // The Hooks destructor waits for this, so the objects captured by hooks outlive the worker
    // that calls them.
    ~HookedSource() override { m_hooks.ended.Open(); }
    int Open(const QByteArray& path) override {
        if (m_hooks.beforeOpen) m_hooks.beforeOpen();
        return m_real->Open(path);
    }
    int ReadNames(const NameFn& add) override {
        const int r = m_real->ReadNames(add);
        // Runs after every name is read and before the details phase. An unlink here removes a
        // file the names phase has already reported.
        if (m_hooks.afterNames) m_hooks.afterNames();
        return r;
    }
    void Stat(Entry& e) override {
        // Counted before the hook runs, so beforeStat sees a count that already includes this
        // call. In the cancel test, stats == 4950 means the 4950th stat.
        ++m_hooks.stats;
        if (m_hooks.beforeStat) m_hooks.beforeStat();
        m_real->Stat(e);
    }

private:
    Hooks& m_hooks;
    std::unique_ptr<FolderSource> m_real;
};

// A temporary folder removed by its bytes: QDir cannot remove names that are not UTF-8.
class TempDir {
public:
    ~TempDir() {
        ::nftw(
            QFile::encodeName(m_dir.path()).constData(),
            [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

QByteArray Join(const TempDir& dir, const QByteArray& name) {
    // Works on bytes, so names that are not valid UTF-8 pass through unchanged.
    return QFile::encodeName(dir.path()) + '/' + name;
}

void MakeFile(const QByteArray& path, const QByteArray& content = {}) {
    // O_EXCL makes a duplicate name fail the assert instead of reusing an existing file. An ASSERT
    // in this helper ends only the helper, while still recording a fatal failure.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
    ::close(fd);
}

void MakeFiles(const TempDir& dir, int n) {
    // Names are f0 to f(n-1).
    for (int i = 0; i < n; ++i) MakeFile(Join(dir, "f" + QByteArray::number(i)));
}

TEST(FolderLister, EveryKindOfItemWithItsBytesAndDetails) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    // 255 bytes is the usual name length limit on Linux file systems.
    const QByteArray longName(255, 'n');
    MakeFile(Join(dir, "plain.txt"), "hello");
    // The first element is the access time and the second the modification time. Checked below as
    // 1600000000 s + 5 ns = 1600000000000000005 and 1700000000123456789.
    const timespec times[2] = {{1600000000, 5}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Join(dir, "plain.txt").constData(), times, 0), 0);
    ASSERT_EQ(::mkdir(Join(dir, "folder").constData(), 0755), 0);
    ASSERT_EQ(::symlink("folder", Join(dir, "to-folder").constData()), 0);
    ASSERT_EQ(::symlink("plain.txt", Join(dir, "to-file").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", Join(dir, "dangling").constData()), 0);
    // A link to itself cannot be resolved, so it is expected as DanglingLink with its own name as
    // the target.
    ASSERT_EQ(::symlink("loop", Join(dir, "loop").constData()), 0);
    ASSERT_EQ(::mkfifo(Join(dir, "fifo").constData(), 0644), 0);
    MakeFile(Join(dir, "line\nbreak"));
    MakeFile(Join(dir, "bad\xff\xfe utf8"));
    MakeFile(Join(dir, "-rf"));
    MakeFile(Join(dir, ".hidden"));
    MakeFile(Join(dir, longName));
    // Binding a Unix socket to a path creates the socket item in the folder.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sockPath = Join(dir, "sock");
    // Strictly less leaves room for the terminating NUL, which comes from the zeroed addr.
    ASSERT_LT(std::size_t(sockPath.size()), sizeof addr.sun_path);
    memcpy(addr.sun_path, sockPath.constData(), sockPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    const struct {
        QByteArray name;
        EntryType type;
        QByteArray target;
    } expected[] = {
        {"plain.txt", EntryType::File, {}},
        {"folder", EntryType::Dir, {}},
        {"to-folder", EntryType::LinkToDir, "folder"},
        {"to-file", EntryType::LinkToFile, "plain.txt"},
        {"dangling", EntryType::DanglingLink, "nowhere"},
        {"loop", EntryType::DanglingLink, "loop"},
        {"fifo", EntryType::Fifo, {}},
        {"sock", EntryType::Socket, {}},
        {"line\nbreak", EntryType::File, {}},
        {"bad\xff\xfe utf8", EntryType::File, {}},
        {"-rf", EntryType::File, {}},
        {".hidden", EntryType::File, {}},
        {longName, EntryType::File, {}},
    };

    Collector c;
    FolderLister lister;
    lister.Start(QFile::encodeName(dir.path()), c.Sink());
    ASSERT_TRUE(c.WaitDone());
    ::close(sock);
    EXPECT_EQ(c.batches.back().error, 0);
    std::map<QByteArray, Entry> byName;
    // Keyed by name, so a duplicate delivery collapses and the size check below catches it.
    for (Entry& e : c.Entries()) byName[e.name] = e;
    ASSERT_EQ(byName.size(), std::size(expected));
    for (const auto& x : expected) {
        SCOPED_TRACE(x.name.toPercentEncoding().constData());
        ASSERT_EQ(byName.count(x.name), 1u);
        const Entry& e = byName[x.name];
        EXPECT_EQ(e.type, x.type);
        EXPECT_TRUE(e.hasDetails);
        EXPECT_EQ(e.statError, 0);
        EXPECT_EQ(e.linkTarget, x.target);
        EXPECT_EQ(e.displayName, QFile::decodeName(x.name));
        EXPECT_EQ(e.hidden, x.name.startsWith('.'));
        EXPECT_EQ(e.uid, ::getuid());
        EXPECT_EQ(e.owner, UserNameOrNumber(::getuid()));  // named by the worker
    }
    EXPECT_TRUE(byName["bad\xff\xfe utf8"].displayName.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(byName["line\nbreak"].displayName, QStringLiteral("line\nbreak"));
    const Entry& plain = byName["plain.txt"];
    EXPECT_EQ(plain.size, 5u);
    EXPECT_EQ(plain.mtimeNs, 1700000000123456789LL);
    EXPECT_EQ(plain.atimeNs, 1600000000000000005LL);
    EXPECT_EQ(plain.mode & 07777, 0644u);
    EXPECT_TRUE(S_ISREG(plain.mode));
    EXPECT_EQ(plain.nlink, 1u);
    // The target text "folder" is 6 bytes, so the size comes from the link itself, not the folder
    // it points to.
    EXPECT_EQ(byName["to-folder"].size, 6u);  // the link's own size: its target's length
    EXPECT_TRUE(byName["folder"].IsFolderLike() && byName["to-folder"].IsFolderLike());
    EXPECT_FALSE(byName["dangling"].IsFolderLike());
}

TEST(FolderLister, AllNamesComeBeforeAnyDetailsInFixedBatches) {
    TempDir dir;
    // 2500 files plus one link gives 2501 entries.
    MakeFiles(dir, 2500);
    ASSERT_EQ(::symlink("f1", Join(dir, "link").constData()), 0);
    Collector c;
    FolderLister lister;
    ListOptions o;
    o.namesBatch = 1000;
    o.detailsBatch = 700;
    // A flush interval this long means only the batch sizes end batches. Names split 1000+1000+501
    // and details 700+700+700+401, as listed below.
    o.flushMs = 1000000;
    o.statThreads = 3;
    const quint64 gen = lister.Start(QFile::encodeName(dir.path()), c.Sink(), o);
    ASSERT_TRUE(c.WaitDone());

    const struct {
        ListBatch::Kind kind;
        int first, size;
    } expected[] = {
        {ListBatch::Kind::Names, 0, 1000},     {ListBatch::Kind::Names, 1000, 1000},
        {ListBatch::Kind::Names, 2000, 501},   {ListBatch::Kind::Details, 0, 700},
        {ListBatch::Kind::Details, 700, 700},  {ListBatch::Kind::Details, 1400, 700},
        {ListBatch::Kind::Details, 2100, 401}, {ListBatch::Kind::Done, 0, 0},
    };
    ASSERT_EQ(c.batches.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const ListBatch& b = c.batches[i];
        SCOPED_TRACE(i);
        // Every batch carries the generation that Start returned.
        EXPECT_EQ(b.generation, gen);
        EXPECT_EQ(b.kind, expected[i].kind);
        EXPECT_EQ(b.first, expected[i].first);
        EXPECT_EQ(int(b.entries.size()), expected[i].size);
        for (const Entry& e : b.entries) {
            EXPECT_EQ(e.hasDetails, b.kind == ListBatch::Kind::Details);
            // The names phase types from d_type alone: a link is not yet resolved.
            if (e.name == "link") {
                EXPECT_EQ(e.type, b.kind == ListBatch::Kind::Names ? EntryType::Symlink
                                                                   : EntryType::LinkToFile);
            }
        }
    }
    EXPECT_EQ(c.batches.back().total, 2501);
    EXPECT_EQ(c.Entries().size(), 2501u);
}

TEST(FolderLister, FailuresReportTheirErrno) {
    TempDir dir;
    MakeFile(Join(dir, "file"));
    // Mode 0 makes the folder unreadable for anyone but root.
    ASSERT_EQ(::mkdir(Join(dir, "locked").constData(), 0), 0);
    const struct {
        QByteArray name;
        int error;
    } cases[] = {
        {"missing", ENOENT}, {"file", ENOTDIR}, {"locked", EACCES}, {"missing/below", ENOENT}};
    for (const auto& x : cases) {
        SCOPED_TRACE(x.name.constData());
        if (x.error == EACCES && ::geteuid() == 0) continue;  // root reads any folder
        Collector c;
        FolderLister lister;
        lister.Start(Join(dir, x.name), c.Sink());
        ASSERT_TRUE(c.WaitDone());
        // A failed open delivers only the Done batch, with the errno and no entries.
        ASSERT_EQ(c.batches.size(), 1u);
        EXPECT_EQ(c.batches[0].error, x.error);
        EXPECT_EQ(c.batches[0].total, 0);
    }
}

TEST(FolderLister, AnItemGoneBeforeItsDetailsKeepsItsErrno) {
    TempDir dir;
    MakeFile(Join(dir, "stays"));
    MakeFile(Join(dir, "goes"));
    Hooks hooks;
    // Removes "goes" between the names and details phases. It stays listed but without details.
    hooks.afterNames = [&] { ::unlink(Join(dir, "goes").constData()); };
    Collector c;
    FolderLister lister([&hooks] { return std::make_unique<HookedSource>(hooks); });
    lister.Start(QFile::encodeName(dir.path()), c.Sink());
    ASSERT_TRUE(c.WaitDone());
    EXPECT_EQ(c.batches.back().error, 0);
    const std::vector<Entry> all = c.Entries();
    ASSERT_EQ(all.size(), 2u);
    for (const Entry& e : all) {
        EXPECT_EQ(e.hasDetails, e.name == "stays");
        EXPECT_EQ(e.statError, e.name == "goes" ? ENOENT : 0);
    }
}

TEST(FolderLister, ASlowFolderShowsProgressInTimedBatches) {
    TempDir dir;
    MakeFiles(dir, 600);
    Hooks hooks;
    // About 1 ms per stat over 600 files and 3 threads keeps details flowing for a while. Since
    // detailsBatch can never fill, more than two Details batches show that flushMs of 20 ends
    // batches by time.
    hooks.beforeStat = [] { std::this_thread::sleep_for(1ms); };
    Collector c;
    FolderLister lister([&hooks] { return std::make_unique<HookedSource>(hooks); });
    ListOptions o;
    o.detailsBatch = 100000;
    o.flushMs = 20;
    o.statThreads = 3;
    lister.Start(QFile::encodeName(dir.path()), c.Sink(), o);
    ASSERT_TRUE(c.WaitDone());
    int details = 0;
    for (const ListBatch& b : c.batches) details += b.kind == ListBatch::Kind::Details;
    EXPECT_GT(details, 2);
    const std::vector<Entry> all = c.Entries();
    ASSERT_EQ(all.size(), 600u);
    for (const Entry& e : all) EXPECT_TRUE(e.hasDetails) << e.name.constData();
    EXPECT_EQ(hooks.stats, 600);
}

TEST(FolderLister, CancelStopsTheWorkAndEveryDelivery) {
    TempDir dir;
    // The expectation below assumes all 20000 names arrive in one Names batch.
    MakeFiles(dir, 20000);
    Hooks hooks;
    Gate midway, resume;
    hooks.beforeStat = [&] {
        // With one stat thread and batches of 100, stats 1 to 4900 fill 49 batches. The 4950th
        // stat blocks in the middle of the 50th batch.
        if (hooks.stats == 4950) {  // halfway through a details batch
            midway.Open();
            resume.Wait();
        }
    };
    Collector c;
    ListOptions o;
    o.detailsBatch = 100;
    o.flushMs = 1000000;
    o.statThreads = 1;
    {
        FolderLister lister([&hooks] { return std::make_unique<HookedSource>(hooks); });
        lister.Start(QFile::encodeName(dir.path()), c.Sink(), o);
        ASSERT_TRUE(midway.Wait());
        // Cancel resets the generation to 0. The scope then destroys the lister while the worker
        // is still blocked in its stat.
        lister.Cancel();
        EXPECT_EQ(lister.Generation(), 0u);
    }
    const std::size_t atCancel = c.Count();
    EXPECT_EQ(atCancel, 1u + 49u);  // all names, then 49 full details batches
    resume.Open();
    ASSERT_TRUE(hooks.ended.Wait());
    // After release, the worker must deliver nothing more to the Collector, which outlives the
    // lister.
    EXPECT_EQ(c.Count(), atCancel);
    EXPECT_EQ(hooks.stats, 4950);  // the worker stopped at once, not even ending its batch
}

TEST(FolderLister, TheSinkCanCancelFromWithin) {
    TempDir dir;
    MakeFiles(dir, 50);
    Hooks hooks;
    Collector c;
    FolderLister lister([&hooks] { return std::make_unique<HookedSource>(hooks); });
    ListOptions o;
    o.namesBatch = 10;
    o.flushMs = 1000000;
    // The wrapper forwards each batch, then cancels from the worker's own thread during its first
    // delivery. With 50 names in batches of 10, only one batch may get out and no stat may start.
    auto sink = c.Sink();
    lister.Start(
        QFile::encodeName(dir.path()),
        [&](ListBatch&& b) {
            sink(std::move(b));
            lister.Cancel();
        },
        o);
    ASSERT_TRUE(hooks.ended.Wait());
    EXPECT_EQ(c.Count(), 1u);
    EXPECT_EQ(hooks.stats, 0);
}

// A mount that hangs, in each step of a listing: the caller goes on, a new listing works,
// and when the stuck call finally returns its results are dropped.
TEST(FolderLister, AHangingSourceNeverBlocksTheCaller) {
    enum Step { InOpen, InNames, InStat };
    for (Step step : {InOpen, InNames, InStat}) {
        SCOPED_TRACE(step);
        TempDir dir;
        MakeFiles(dir, 30);
        Hooks hooks;
        Gate stuck, release;
        const auto hang = [&] {
            stuck.Open();
            // Blocks the source step for up to an hour, until the test opens release.
            release.Wait(std::chrono::hours(1));
        };
        if (step == InOpen) hooks.beforeOpen = hang;
        if (step == InNames) hooks.afterNames = hang;
        if (step == InStat) hooks.beforeStat = hang;

        bool useHooks = true;
        // The factory reads useHooks when it is called, so the restart below gets a plain source
        // while the first worker is still stuck.
        FolderLister lister([&] {
            return useHooks ? std::unique_ptr<FolderSource>(new HookedSource(hooks))
                            : MakeFileSystemSource();
        });
        Collector hung;
        ListOptions o;
        o.flushMs = 1000000;
        // Start runs on another thread so that a blocking Start fails the 10 s wait instead of
        // hanging the test.
        auto started = std::async(std::launch::async, [&] {
            return lister.Start(QFile::encodeName(dir.path()), hung.Sink(), o);
        });
        ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
        const quint64 hungGen = started.get();
        ASSERT_TRUE(stuck.Wait());
        const std::size_t before = hung.Count();
        EXPECT_EQ(before, step == InStat ? 1u : 0u);  // only the names got out

        useHooks = false;
        Collector next;
        auto restarted = std::async(std::launch::async, [&] {
            return lister.Start(QFile::encodeName(dir.path()), next.Sink());
        });
        ASSERT_EQ(restarted.wait_for(10s), std::future_status::ready);
        // The new listing gets a different generation from the stuck one.
        EXPECT_NE(restarted.get(), hungGen);
        ASSERT_TRUE(next.WaitDone());
        EXPECT_EQ(next.Entries().size(), 30u);

        // Cancel must also return while the first worker is still stuck.
        auto cancelled = std::async(std::launch::async, [&] { lister.Cancel(); });
        ASSERT_EQ(cancelled.wait_for(10s), std::future_status::ready);
        release.Open();
        ASSERT_TRUE(hooks.ended.Wait());
        // When the stuck call returns, its results are dropped and nothing reaches the old
        // Collector.
        EXPECT_EQ(hung.Count(), before);
    }
}

// The worker and its stat helpers are tasks of the executor's MayHang lane. Full lane:
// the listing ends at once with the lane's text (not a crash, not a silent empty
// folder), and fewer helpers than asked still give every detail.
TEST(FolderLister, WorkersComeFromTheMayHangLaneAndAFullLaneIsAnError) {
    Executor::Limits limits;
    // Two MayHang threads: the hanging task below takes one, leaving one for the listing.
    limits.mayHangThreads = 2;
    limits.exitWait = 50ms;
    Executor ex(limits);
    auto hang = std::make_shared<HangingCall>();
    struct Release {
        std::shared_ptr<HangingCall> hang;
        // Releases the hang whenever the test ends, even after an early assertion failure, so the
        // executor's thread can finish.
        ~Release() { hang->Release(); }
    } releaseAtEnd{hang};
    ASSERT_TRUE(ex.Run(QStringLiteral("stat /net/dead"), Executor::Lane::MayHang,
                       [hang](const Executor::Task&) { hang->Wait(); }));

    // One thread left: the worker gets it, its helpers do not.
    FolderLister lister([] { return std::make_unique<SyntheticSource>(3000); }, &ex);
    ListOptions o;
    // Four helpers are asked for, but the lane has no thread left for them, and every detail must
    // still arrive.
    o.statThreads = 4;
    Collector c;
    lister.Start(QByteArray("/synthetic"), c.Sink(), o);
    ASSERT_TRUE(c.WaitDone());
    EXPECT_EQ(c.batches.back().error, 0);
    EXPECT_TRUE(c.batches.back().errorText.isEmpty());
    const std::vector<Entry> all = c.Entries();
    ASSERT_EQ(all.size(), 3000u);
    for (const Entry& e : all) ASSERT_TRUE(e.hasDetails) << e.name.constData();

    // The lane full: one Done batch that says why. (The worker's thread counts until it
    // has ended, a moment after its Done batch.)
    for (int i = 0; i < 10000 && ex.MayHangCount() > 1; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(ex.MayHangCount(), 1);
    // A second hanging task takes the last thread, so the next listing finds the lane full.
    ASSERT_TRUE(ex.Run(QStringLiteral("stat /net/dead"), Executor::Lane::MayHang,
                       [hang](const Executor::Task&) { hang->Wait(); }));
    Collector refused;
    lister.Start(QByteArray("/synthetic"), refused.Sink(), o);
    ASSERT_TRUE(refused.WaitDone());
    ASSERT_EQ(refused.batches.size(), 1u);
    EXPECT_NE(refused.batches[0].error, 0);
    // The Done batch carries the executor's lane-full text.
    EXPECT_EQ(refused.batches[0].errorText, ExecutorLaneFullText());
}

// The executor's exit stops a listing like a cancel: nothing more is delivered.
TEST(FolderLister, TheExecutorsExitEndsTheListing) {
    Executor ex;
    Gate inStat, goOn;
    struct Slow : SyntheticSource {
        Slow(Gate& in, Gate& on) : SyntheticSource(50), in(in), on(on) {}
        void Stat(Entry& e) override {
            in.Open();
            // Signals that a stat has begun, then holds it until the test opens goOn.
            on.Wait();
            SyntheticSource::Stat(e);
        }
        Gate& in;
        Gate& on;
    };
    FolderLister lister([&] { return std::make_unique<Slow>(inStat, goOn); }, &ex);
    ListOptions o;
    o.statThreads = 1;
    Collector c;
    lister.Start(QByteArray("/synthetic"), c.Sink(), o);
    ASSERT_TRUE(inStat.Wait());
    const std::size_t before = c.Count();
    // Shutdown runs on another thread because it waits for the worker, which stays blocked until
    // goOn opens.
    auto shutdown = std::async(std::launch::async, [&] { return ex.Shutdown(); });
    // The worker goes on only once the exit has begun: what it finds then is not delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ex.IsShutDown(); }, 5000));
    goOn.Open();
    EXPECT_TRUE(shutdown.get());  // the worker saw the stop and ended in time
    EXPECT_EQ(c.Count(), before);
    // No MayHang thread is left after shutdown.
    EXPECT_EQ(ex.MayHangCount(), 0);
}

}  // namespace
