#include "corelib/listing/FolderLister.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

EntryType EntryTypeFromDirent(unsigned char dtype) {
    switch (dtype) {
    case DT_REG: return EntryType::File;
    case DT_DIR: return EntryType::Dir;
    case DT_LNK: return EntryType::Symlink;
    case DT_FIFO: return EntryType::Fifo;
    case DT_SOCK: return EntryType::Socket;
    case DT_CHR: return EntryType::CharDevice;
    case DT_BLK: return EntryType::BlockDevice;
    default: return EntryType::Unknown;
    }
}

void ApplyFilter(std::vector<Entry>& entries, const EntryFilter& include) {
    if (!include) return;
    std::erase_if(entries, [&include](const Entry& e) { return !include(e); });
}

namespace {

EntryType TypeFromMode(quint32 mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return EntryType::File;
    case S_IFDIR: return EntryType::Dir;
    case S_IFLNK: return EntryType::Symlink;
    case S_IFIFO: return EntryType::Fifo;
    case S_IFSOCK: return EntryType::Socket;
    case S_IFCHR: return EntryType::CharDevice;
    case S_IFBLK: return EntryType::BlockDevice;
    default: return EntryType::Unknown;
    }
}

qint64 Nanos(const statx_timestamp& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

class FileSystemSource final : public FolderSource {
public:
    ~FileSystemSource() override {
        if (m_fd >= 0) ::close(m_fd);
    }

    int Open(const QByteArray& path) override {
        m_fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        return m_fd < 0 ? errno : 0;
    }

    int ReadNames(const NameFn& add) override {
        // Larger than readdir's buffer: fewer system calls on big folders.
        std::vector<char> buf(256 * 1024);
        for (;;) {
            const ssize_t n = ::getdents64(m_fd, buf.data(), buf.size());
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
        if (::statx(m_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT,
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
        e.mtimeNs = Nanos(st.stx_mtime);
        e.atimeNs = Nanos(st.stx_atime);
        e.ctimeNs = Nanos(st.stx_ctime);
        e.hasBirthTime = (st.stx_mask & STATX_BTIME) != 0;
        e.btimeNs = e.hasBirthTime ? Nanos(st.stx_btime) : 0;
        e.type = TypeFromMode(st.stx_mode);
        if (e.type != EntryType::Symlink) return;

        e.linkTarget = ReadLink(name, st.stx_size);
        struct statx target;
        if (::statx(m_fd, name, AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &target) != 0)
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
            const ssize_t n = ::readlinkat(m_fd, name, buf.data(), buf.size());
            if (n < 0) return {};
            if (n < cap) {
                buf.truncate(n);
                return buf;
            }
            if (cap >= 1 << 20) return {};
            cap *= 4;
        }
    }

    int m_fd = -1;
};

std::atomic<quint64> g_lastGeneration{0};

qint64 NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

std::unique_ptr<FolderSource> MakeFileSystemSource() { return std::make_unique<FileSystemSource>(); }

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

void RunListing(const std::shared_ptr<FolderLister::Job>& job, std::unique_ptr<FolderSource> source,
                const QByteArray& path, const ListOptions& options) {
    const auto cancelled = [&job] { return job->cancelled.load(std::memory_order_relaxed); };
    ListBatch done;
    done.kind = ListBatch::Kind::Done;
    done.error = source->Open(path);
    if (cancelled()) return;
    if (done.error != 0) {
        job->Deliver(std::move(done));
        return;
    }

    std::vector<Entry> all;
    std::size_t sent = 0;
    qint64 lastFlush = NowMs();
    const auto sendNames = [&] {
        ListBatch b;
        b.kind = ListBatch::Kind::Names;
        b.first = int(sent);
        b.entries.assign(all.begin() + sent, all.end());
        sent = all.size();
        lastFlush = NowMs();
        return job->Deliver(std::move(b));
    };
    bool stopped = false;
    done.error = source->ReadNames([&](const char* name, std::size_t len, unsigned char dtype) {
        if (cancelled()) {
            stopped = true;
            return false;
        }
        Entry& e = all.emplace_back();
        e.name = QByteArray(name, qsizetype(len));
        e.displayName = QFile::decodeName(e.name);
        e.type = EntryTypeFromDirent(dtype);
        e.hidden = name[0] == '.';
        if (all.size() - sent >= std::size_t(options.namesBatch) || NowMs() - lastFlush >= options.flushMs)
            if (!sendNames()) {
                stopped = true;
                return false;
            }
        return true;
    });
    if (stopped || cancelled()) return;
    if (sent < all.size() && !sendNames()) return;

    // Details in the order the names went out; each entry moves out once it is sent.
    std::size_t from = 0;
    lastFlush = NowMs();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (cancelled()) return;
        source->Stat(all[i]);
        const bool last = i + 1 == all.size();
        if (last || i + 1 - from >= std::size_t(options.detailsBatch) || NowMs() - lastFlush >= options.flushMs) {
            ListBatch b;
            b.kind = ListBatch::Kind::Details;
            b.first = int(from);
            b.entries.assign(std::make_move_iterator(all.begin() + from),
                             std::make_move_iterator(all.begin() + i + 1));
            from = i + 1;
            lastFlush = NowMs();
            if (!job->Deliver(std::move(b))) return;
        }
    }
    done.total = int(all.size());
    job->Deliver(std::move(done));
}

}  // namespace

FolderLister::FolderLister(SourceFactory factory) : m_factory(std::move(factory)) {
    if (!m_factory) m_factory = &MakeFileSystemSource;
}

FolderLister::~FolderLister() { Cancel(); }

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
    opts.namesBatch = std::max(1, opts.namesBatch);
    opts.detailsBatch = std::max(1, opts.detailsBatch);
    // Detached: a worker stuck in a hung mount must not hold up anyone, not even exit.
    try {
        std::thread(RunListing, job, m_factory(), path, opts).detach();
    } catch (const std::system_error& e) {
        // Too many threads, e.g. left behind on hung mounts: the listing fails, visibly.
        ListBatch done;
        done.kind = ListBatch::Kind::Done;
        done.error = e.code().value() ? e.code().value() : EAGAIN;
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
