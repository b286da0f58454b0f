#include "corelib/listing/FolderLister.h"

#include "corelib/Executor.h"
#include "corelib/StatxTime.h"
#include "corelib/UserNames.h"
#include "platform/UniqueFd.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <stop_token>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

class FileSystemSource final : public FolderSource {
public:
    int Open(const QByteArray& path) override {
        m_fd.Reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
        return m_fd.valid() ? 0 : errno;
    }

    std::size_t CountHint() override {
        // Directory sizes run from about 16 bytes a name (tmpfs, btrfs) upwards (ext4,
        // xfs), so this guesses high, which is what a reserve wants.
        struct stat st;
        return ::fstat(m_fd.get(), &st) == 0 && st.st_size > 0 ? std::size_t(st.st_size) / 16 : 0;
    }

    int ReadNames(const NameFn& add) override {
        // Larger than readdir's buffer: fewer system calls on big folders.
        std::vector<char> buf(256 * 1024);
        for (;;) {
            const ssize_t n = ::getdents64(m_fd.get(), buf.data(), buf.size());
            if (n == 0) return 0;
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            for (ssize_t pos = 0; pos < n;) {
                const auto* d = reinterpret_cast<const dirent64*>(buf.data() + pos);
                pos += d->d_reclen;
                const char* name = d->d_name;
                const std::size_t len = std::strlen(name);
                if (name[0] == '.' && (len == 1 || (len == 2 && name[1] == '.'))) continue;
                if (!add(name, len, d->d_type)) return 0;
            }
        }
    }

    void Stat(Entry& e) override {
        struct statx st;
        const char* name = e.name.constData();
        if (::statx(m_fd.get(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT,
                    STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
            e.statError = errno;
            e.hasDetails = false;
            return;
        }
        e.statError = 0;
        e.hasDetails = true;
        e.mode = st.stx_mode;
        e.uid = st.stx_uid;
        e.gid = st.stx_gid;
        e.nlink = st.stx_nlink;
        e.size = st.stx_size;
        e.mtimeNs = StatxNanos(st.stx_mtime);
        e.atimeNs = StatxNanos(st.stx_atime);
        e.ctimeNs = StatxNanos(st.stx_ctime);
        e.hasBirthTime = (st.stx_mask & STATX_BTIME) != 0;
        e.btimeNs = e.hasBirthTime ? StatxNanos(st.stx_btime) : 0;
        e.type = EntryTypeFromMode(st.stx_mode);
        if (e.type != EntryType::Symlink) return;

        e.linkTarget = ReadLink(name, st.stx_size);
        struct statx target;
        if (::statx(m_fd.get(), name, AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &target) != 0)
            e.type = EntryType::DanglingLink;
        else
            e.type = S_ISDIR(target.stx_mode) ? EntryType::LinkToDir : EntryType::LinkToFile;
    }

private:
    QByteArray ReadLink(const char* name, quint64 sizeHint) {
        // Some file systems report 0 or a wrong size for links: grow until it fits.
        qsizetype cap = sizeHint > 0 && sizeHint < 65536 ? qsizetype(sizeHint) + 1 : 256;
        for (;;) {
            QByteArray buf(cap, Qt::Uninitialized);
            const ssize_t n = ::readlinkat(m_fd.get(), name, buf.data(), buf.size());
            if (n < 0) return {};
            if (n < cap) {
                buf.truncate(n);
                return buf;
            }
            if (cap >= 1 << 20) return {};
            cap *= 4;
        }
    }

    UniqueFd m_fd;
};

std::atomic<quint64> g_lastGeneration{0};

qint64 NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

std::unique_ptr<FolderSource> MakeFileSystemSource() {
    return std::make_unique<FileSystemSource>();
}

// Shared by the lister and its worker; a worker left behind keeps it alive by itself.
struct FolderLister::Job {
    quint64 generation = 0;
    std::atomic<bool> cancelled{false};
    // Held while the sink runs, so that Cancel can wait for a delivery in progress.
    // Recursive: the sink may cancel from within.
    std::recursive_mutex deliverLock;
    bool delivering = false;
    Sink sink;

    // False once the listing is cancelled: the worker then stops.
    bool Deliver(ListBatch&& batch) {
        std::lock_guard lock(deliverLock);
        if (cancelled.load(std::memory_order_relaxed)) return false;
        batch.generation = generation;
        delivering = true;
        sink(std::move(batch));
        delivering = false;
        if (!cancelled.load(std::memory_order_relaxed)) return true;
        sink = nullptr;
        return false;
    }

    void Cancel() {
        cancelled = true;
        std::lock_guard lock(deliverLock);
        // Released here so that whatever it holds goes now, not when a stuck worker ends.
        if (!delivering) sink = nullptr;
    }
};

namespace {

// Stats one batch with the worker and its helper threads together. Each thread claims
// the next index; a round is closed early when the listing is cancelled or the flush
// time has passed, and then only the claimed head of the batch is done. A helper stuck
// in a system call holds up only this listing's worker, which is abandoned with it.
class StatCrew {
public:
    StatCrew(std::shared_ptr<FolderSource> source, std::shared_ptr<FolderLister::Job> job,
             int flushMs)
        : m_source(std::move(source)), m_job(std::move(job)), m_flushMs(flushMs) {}

    // Touched by the worker between rounds only.
    std::vector<Entry> batch;

    // Returns how many entries at the head of the batch were stat'ed.
    std::size_t RunRound() {
        std::size_t size;
        {
            std::lock_guard lock(m_mutex);
            size = m_size = batch.size();
            m_next = 0;
            m_cut = size;
            m_start = NowMs();
            m_open = true;
            ++m_round;
        }
        m_cv.notify_all();
        Work(size);
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_active == 0; });
        m_open = false;
        return m_cut;
    }

    void Quit() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
    }

    static void Help(const std::shared_ptr<StatCrew>& crew) {
        quint64 seen = 0;
        std::unique_lock lock(crew->m_mutex);
        for (;;) {
            crew->m_cv.wait(
                lock, [&] { return crew->m_quit || (crew->m_open && crew->m_round != seen); });
            if (crew->m_quit) return;
            seen = crew->m_round;
            const std::size_t size = crew->m_size;
            ++crew->m_active;
            lock.unlock();
            crew->Work(size);
            lock.lock();
            if (--crew->m_active == 0) crew->m_cv.notify_all();
        }
    }

private:
    void Work(std::size_t size) {
        for (;;) {
            const std::size_t i = m_next.fetch_add(1);
            if (i >= size) return;
            m_source->Stat(batch[i]);
            if (m_job->cancelled.load(std::memory_order_relaxed) ||
                NowMs() - m_start >= m_flushMs) {
                // Whoever closes first learns where the claimed head ends.
                const std::size_t end = m_next.exchange(size);
                if (end < size) {
                    std::lock_guard lock(m_mutex);
                    m_cut = end;
                }
                return;
            }
        }
    }

    const std::shared_ptr<FolderSource> m_source;
    const std::shared_ptr<FolderLister::Job> m_job;
    const int m_flushMs;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<std::size_t> m_next{0};
    std::atomic<qint64> m_start{0};
    std::size_t m_size = 0;
    std::size_t m_cut = 0;
    quint64 m_round = 0;
    int m_active = 0;
    bool m_open = false;
    bool m_quit = false;
};

Executor& ExecutorOf(Executor* executor) {
    return executor ? *executor : Executor::Current();
}

void RunListing(const std::shared_ptr<FolderLister::Job>& job, std::shared_ptr<FolderSource> source,
                const QByteArray& path, const ListOptions& options, Executor* executor,
                const std::stop_token& stop) {
    // The executor's exit asks its tasks to stop: that ends the listing like a cancel.
    const std::stop_callback stopWith(stop, [&job] { job->cancelled = true; });
    const auto cancelled = [&job] { return job->cancelled.load(std::memory_order_relaxed); };
    ListBatch done;
    done.kind = ListBatch::Kind::Done;
    done.error = source->Open(path);
    if (cancelled()) return;
    if (done.error != 0) {
        job->Deliver(std::move(done));
        return;
    }

    // On a large folder, faulting in fresh memory costs about as much as the system
    // calls: the names batch is reserved up front (untouched reserve costs nothing), and
    // the worker's own copy of the names grows in chunks that are never moved.
    struct Named {
        QByteArray name;
        QString displayName;
        EntryType type;
    };
    constexpr std::size_t chunkSize = 4096;
    std::vector<std::vector<Named>> chunks;
    const std::size_t hint = std::min<std::size_t>(source->CountHint(), 1 << 20);
    ListBatch names;
    int count = 0;
    qint64 lastFlush = NowMs();
    const auto sendNames = [&] {
        names.kind = ListBatch::Kind::Names;
        names.first = count - int(names.entries.size());
        lastFlush = NowMs();
        return job->Deliver(std::exchange(names, ListBatch()));
    };
    bool stopped = false;
    done.error = source->ReadNames([&](const char* name, std::size_t len, unsigned char dtype) {
        if (cancelled()) {
            stopped = true;
            return false;
        }
        if (names.entries.empty()) {
            const std::size_t left = hint > std::size_t(count) ? hint - std::size_t(count) : 0;
            names.entries.reserve(
                std::min(std::max<std::size_t>(left, 64), std::size_t(options.namesBatch)));
        }
        if (chunks.empty() || chunks.back().size() == chunkSize)
            chunks.emplace_back().reserve(chunkSize);
        Entry& e = names.entries.emplace_back();
        e.name = QByteArray(name, qsizetype(len));
        e.displayName = QFile::decodeName(e.name);
        e.type = EntryTypeFromDirent(dtype);
        e.hidden = name[0] == '.';
        chunks.back().push_back({e.name, e.displayName, e.type});
        ++count;
        if (names.entries.size() >= std::size_t(options.namesBatch) ||
            NowMs() - lastFlush >= options.flushMs)
            if (!sendNames()) {
                stopped = true;
                return false;
            }
        return true;
    });
    if (stopped || cancelled()) return;
    if (!names.entries.empty() && !sendNames()) return;

    // Details in the order the names went out, a batch at a time.
    auto crew = std::make_shared<StatCrew>(source, job, options.flushMs);
    const int helpers = std::min(options.statThreads - 1, count / 256);
    Executor& lane = ExecutorOf(executor);
    for (int i = 0; i < helpers; ++i) {
        // Helpers only speed a listing up: they take no more than half of the lane, so
        // that listings stuck on dead mounts leave room for other work.
        if (lane.MayHangCount() >= lane.GetLimits().mayHangThreads / 2) break;
        const Executor::Handle helper = lane.Run(QStringLiteral("read item details"), Executor::Lane::MayHang,
                                                 [crew](const Executor::Task&) { StatCrew::Help(crew); });
        if (!helper) break;  // fewer helpers, same results
    }
    struct QuitAtEnd {
        StatCrew& crew;
        ~QuitAtEnd() { crew.Quit(); }
    } quitAtEnd{*crew};

    std::vector<Entry>& batch = crew->batch;
    batch.reserve(std::size_t(std::min(options.detailsBatch, count)));
    std::size_t chunk = 0;
    std::size_t inChunk = 0;
    int delivered = 0;
    // Resolved here, once per owner: a name lookup may ask a directory service.
    UserNameCache owners;
    // What the sort needs, kept while the batches go out (the strings are shared).
    std::vector<Entry> all;
    if (options.sort) all.reserve(std::size_t(count));
    while (delivered < count) {
        while (batch.size() < std::size_t(options.detailsBatch) && chunk < chunks.size()) {
            Named& n = chunks[chunk][inChunk];
            Entry& e = batch.emplace_back();
            e.name = std::move(n.name);
            e.displayName = std::move(n.displayName);
            e.type = n.type;
            e.hidden = e.name.startsWith('.');
            if (++inChunk == chunks[chunk].size()) {
                std::vector<Named>().swap(chunks[chunk++]);
                inChunk = 0;
            }
        }
        const std::size_t cut = crew->RunRound();
        if (cancelled()) return;
        for (std::size_t i = 0; i < cut; ++i)
            if (batch[i].hasDetails) batch[i].owner = owners.User(batch[i].uid);
        ListBatch b;
        b.kind = ListBatch::Kind::Details;
        b.first = delivered;
        if (cut == batch.size()) {
            b.entries = std::exchange(batch, {});
            batch.reserve(
                std::size_t(std::min(options.detailsBatch, count - delivered - int(cut))));
        } else {
            b.entries.assign(std::make_move_iterator(batch.begin()),
                             std::make_move_iterator(batch.begin() + cut));
            batch.erase(batch.begin(), batch.begin() + cut);
        }
        delivered += int(cut);
        if (options.sort) all.insert(all.end(), b.entries.begin(), b.entries.end());
        if (!job->Deliver(std::move(b))) return;
    }
    done.total = count;
    if (options.sort && !cancelled()) {
        done.order = SortOrder(all, *options.sort);
        done.byName.reserve(qsizetype(all.size()));
        for (std::size_t i = 0; i < all.size() && !cancelled(); ++i) done.byName.insert(all[i].name, int(i));
    }
    job->Deliver(std::move(done));
}

}  // namespace

FolderLister::FolderLister(SourceFactory factory, Executor* executor)
    : m_factory(std::move(factory)), m_executor(executor) {
    if (!m_factory) m_factory = &MakeFileSystemSource;
}

FolderLister::~FolderLister() {
    Cancel();
}

quint64 FolderLister::Start(const QString& path, Sink sink, const ListOptions& options) {
    return Start(QFile::encodeName(path), std::move(sink), options);
}

quint64 FolderLister::Start(const QByteArray& path, Sink sink, const ListOptions& options) {
    Cancel();
    auto job = std::make_shared<Job>();
    job->generation = ++g_lastGeneration;
    job->sink = std::move(sink);
    {
        std::lock_guard lock(m_lock);
        m_job = job;
    }
    ListOptions opts = options;
    if (opts.namesBatch <= 0) opts.namesBatch = std::numeric_limits<int>::max();
    opts.detailsBatch = std::max(1, opts.detailsBatch);
    if (opts.statThreads <= 0)
        opts.statThreads = int(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
    // The MayHang lane: a worker stuck in a hung mount holds up no one, not even the exit.
    const Executor::Handle worker = ExecutorOf(m_executor).Run(
        QStringLiteral("list a folder"), Executor::Lane::MayHang,
        [job, source = std::shared_ptr<FolderSource>(m_factory()), path, opts,
         executor = m_executor](const Executor::Task& task) {
            RunListing(job, source, path, opts, executor, task.StopToken());
        });
    if (!worker) {
        // Too many workers, e.g. left behind on hung mounts: the listing fails, visibly.
        ListBatch done;
        done.kind = ListBatch::Kind::Done;
        done.error = EAGAIN;
        done.errorText = worker.Error();
        job->Deliver(std::move(done));
    }
    return job->generation;
}

void FolderLister::Cancel() {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(m_lock);
        job = std::exchange(m_job, nullptr);
    }
    if (job) job->Cancel();
}

quint64 FolderLister::Generation() const {
    std::lock_guard lock(m_lock);
    return m_job ? m_job->generation : 0;
}
