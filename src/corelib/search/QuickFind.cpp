/*
 * Searches given files, given folders or a whole tree for names that match masks and, in QuickFind
 * mode, for lines containing a text, producing HTML-marked Items. The walk in Run lists each
 * folder, sorts its entries by name and queues file jobs. Worker threads and the walk itself
 * search these jobs in any order, while m_order keeps every job in walk order, so Drain merges
 * results in that order. Add counts items against the limit and stops the run when it is passed,
 * and Flush hands items over in batches. RunBlocking runs all this on the calling thread; Search
 * runs it as an Executor task and posts batches, progress and final counts back through a guard.
 */
#include "corelib/search/QuickFind.h"

#include "corelib/MarkupText.h"
#include "corelib/Executor.h"
#include "corelib/MappedFile.h"
#include "corelib/Filter.h"
#include "corelib/search/TextScan.h"

#include <QFile>
#include <QObject>
#include <QPointer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace QuickFind {

namespace {

const QString kMaskSeparators = QStringLiteral(";|,");
constexpr qint64 kReadWhole = 16 << 20;  // files up to this are read, larger ones mapped
constexpr std::size_t kTake = 16;        // files a thread takes off the queue at once
constexpr std::size_t kWalkAhead = 256;  // files queued before the walk searches some itself
constexpr int kOpenFolders = 256;        // folders kept open for their waiting files

// The reason is inserted as given, so callers escape any system text, as ErrText does.
QString Red(const QString& rel, const QString& reason) {
    return QStringLiteral("<a>%1</a><br><red>%2</red>").arg(html::EscapeHTML(rel), reason);
}
Item Skipped(int kind, const QString& rel, const QString& path, const QString& reason) {
    return Item{Red(rel, reason), path, 0, kind};
}
QString ErrText(int err) { return html::EscapeHTML(QString::fromLocal8Bit(std::strerror(err))); }

// A folder of the walk, shared by the jobs of its files: their shown names are made from
// it only when a file has something to show.
struct Folder {
    QString base, relBase;  // both end in '/' (relBase empty at the top)
    // Length of the folder's native path including its trailing '/', so
    // job.path.sliced(nativeSize) is the file's own name, used both for display and for openat.
    qsizetype nativeSize;   // bytes of the folder in a job's path
    // Kept open while its files wait, so that opening one looks up its name alone; -1
    // when too many are open already.
    int fd = -1;
    std::atomic<int>* open = nullptr;
    // The walk raised *open when it kept fd; the last job releasing the shared Folder lowers it
    // again, which frees a slot for another folder.
    ~Folder() {
        if (fd < 0) return;
        close(fd);
        --*open;
    }
};

// One file to search, or items the walk made itself, in the order they were found.
struct Job {
    QByteArray path;
    std::shared_ptr<const Folder> folder;
    QString displayPath, rel;  // made from folder when empty
    unsigned char type = DT_UNKNOWN;
    bool file = false;  // searched by a worker
    // Set only at the end of a completed scan; empty, skipped and failed files stay false, and
    // Merge counts only the true ones.
    bool searched = false;
    // Guarded by m_mutex; Drain merges a job only once it and every job before it are done.
    bool done = false;
    std::vector<Item> items;
};

// The file read or mapped, released at the end of its scope.
struct FileBytes {
    // Points at the searching thread's own buffer, so View holds only until that thread reads its
    // next file.
    std::vector<char>* buffer = nullptr;
    MappedFile map;
    std::size_t size = 0;
    QByteArrayView View() const {
        return map.Data() ? QByteArrayView(map.Data(), qsizetype(size)) : QByteArrayView(buffer->data(), qsizetype(size));
    }
};

class Run {
public:
    // m_p is kept as a reference, so p must outlive the Run.
    Run(const Params& p, std::stop_token outer, std::function<void(std::vector<Item>&&)> items,
        std::function<void(const QString&)> progress)
        : m_p(p),
          m_outerStop(std::move(outer)),
          m_emit(std::move(items)),
          m_progress(std::move(progress)),
          m_files(p.inclFiles, p.exclFiles, kMaskSeparators),
          m_dirs(p.inclDirs, p.exclDirs, kMaskSeparators),
          m_needle(p.findText, p.matchCase) {}

    // Order: queue the given files, walk the given folders, close the queue, drain, join the
    // workers, then flush what is left. The stop_callback turns an outer stop into StopAll on the
    // internal stop source.
    Counts Go() {
        std::stop_callback link(m_outerStop, [this] { StopAll(); });
        const bool quick = m_p.mode == Mode::QuickFind;
        if (quick) {
            // The walk searches too while it is ahead, so one thread fewer.
            const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1;
            for (unsigned i = 0; i < n; ++i) m_workers.emplace_back([this] { Work(); });
        }
        const QString root = m_p.folderPath.isEmpty() || m_p.folderPath.endsWith(u'/')
                                 ? m_p.folderPath
                                 : m_p.folderPath + u'/';
        for (const QString& name : m_p.files) {
            if (Stopped()) break;
            const QString path = root + name;
            Progress([&] { return path; });
            // Outside QuickFind only names matter: the walk counts the file as searched and
            // reports it when it matches the mask, with no worker job. In QuickFind a given file
            // is searched whatever its name.
            if (!quick) {
                ++m_walkSearched;
                if (m_files.Match(name)) Push(FoundJob(path, name));
            } else {
                Push(FileJob(path, name, DT_UNKNOWN));
            }
        }
        for (const QString& name : m_p.folders) {
            if (Stopped()) break;
            const QString path = root + name;
            Progress([&] { return path; });
            // Given folders skip the folder mask in QuickFind; subfolders the walk finds are
            // filtered by it in both modes.
            if (quick || m_dirs.Match(name)) Walk(path, name, true);
        }
        // With nothing selected the whole folderPath is walked; rel is empty, so skipped items
        // show the full path.
        if (m_p.files.isEmpty() && m_p.folders.isEmpty() && !m_p.folderPath.isEmpty())
            Walk(m_p.folderPath, QString(), true);
        {
            std::unique_lock lock(m_mutex);
            // Lets workers return once the queue is empty instead of waiting for more.
            m_closed = true;
        }
        m_work.notify_all();
        DrainAll();
        // jthread destructors join, so no worker touches a job after this. Flush(true) then sends
        // the rest regardless of size and time.
        m_workers.clear();  // joins
        Flush(true);
        m_counts.searched += m_walkSearched;
        m_counts.stopped = m_counts.limitReached || m_outerStop.stop_requested();
        return m_counts;
    }

private:
    bool Stopped() const { return m_stop.stop_requested(); }

    // Wakes whoever waits for work or for a result.
    void StopAll() {
        m_stop.request_stop();
        { std::lock_guard lock(m_mutex); }
        m_work.notify_all();
        m_doneCv.notify_all();
    }

    template <class PathFn>
    void Progress(PathFn&& path) {
        if (!m_progress) return;
        const auto now = std::chrono::steady_clock::now();
        // At most one callback per 500 ms, and the first always passes; path is a function, so the
        // string is built only when it is reported.
        if (m_progressed && now - m_lastProgress < std::chrono::milliseconds(500)) return;
        m_progressed = true;
        m_lastProgress = now;
        m_progress(path());
    }

    std::unique_ptr<Job> FoundJob(const QString& path, const QString& rel) {
        auto job = std::make_unique<Job>();
        job->done = true;
        job->items.push_back(Item{QStringLiteral("<a>%1</a>").arg(html::EscapeHTML(rel)), path, 0, kFound});
        return job;
    }
    std::unique_ptr<Job> FileJob(const QString& path, const QString& rel, unsigned char type) {
        auto job = std::make_unique<Job>();
        job->path = QFile::encodeName(path);
        job->displayPath = path;
        job->rel = rel;
        job->type = type;
        job->file = true;
        return job;
    }
    std::unique_ptr<Job> ItemJob(Item&& item) {
        auto job = std::make_unique<Job>();
        job->done = true;
        job->items.push_back(std::move(item));
        return job;
    }

    // The walk: files of a folder in name order, then its subfolders.
    void Walk(const QString& path, const QString& rel, bool top) {
        if (Stopped()) return;
        const QByteArray native = QFile::encodeName(path);
        // Only the top folder may be reached through a symbolic link; below it O_NOFOLLOW makes
        // open fail on a link.
        const int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (top ? 0 : O_NOFOLLOW));
        const QString shown = rel.isEmpty() ? path : rel;
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT)
                Push(ItemJob(Skipped(kSkipUnreadable, shown, path,
                                     QStringLiteral("Cannot search in this folder because it no longer exists."))));
            else
                Push(ItemJob(Skipped(kSkipUnreadable, shown, path,
                                     QStringLiteral("Cannot search in this folder. %1").arg(ErrText(err)))));
            return;
        }
        struct stat st {};
        fstat(fd, &st);
        // A bind mount can bring a folder back inside itself.
        const auto id = std::make_pair(st.st_dev, st.st_ino);
        // m_ancestors holds the (device, inode) of each folder on the current path and is erased
        // on return. A folder met again inside itself is skipped, but one folder reached through
        // two separate paths is walked twice.
        if (!m_ancestors.insert(id).second) {
            close(fd);
            return;
        }
        DIR* dir = fdopendir(fd);
        if (!dir) {
            close(fd);
            // Not walked, so it must not stay among the ancestors.
            m_ancestors.erase(id);
            return;
        }
        struct Entry {
            QByteArray name;
            unsigned char type;
        };
        std::vector<Entry> files, dirs;
        errno = 0;
        while (const dirent* e = readdir(dir)) {
            if (Stopped()) break;
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            unsigned char type = e->d_type;
            // When readdir gives no type, lstat decides. Anything other than a folder, link or
            // regular file counts as DT_FIFO, which SearchFile skips as non-text; a failing
            // fstatat leaves DT_UNKNOWN for SearchFile to stat.
            if (type == DT_UNKNOWN) {
                struct stat es {};
                if (fstatat(dirfd(dir), n, &es, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(es.st_mode) ? DT_DIR : S_ISLNK(es.st_mode) ? DT_LNK : S_ISREG(es.st_mode) ? DT_REG : DT_FIFO;
            }
            (type == DT_DIR ? dirs : files).push_back(Entry{QByteArray(n), type});
        }
        // Saved before closedir can change errno.
        const int readErr = errno;
        const bool quick = m_p.mode == Mode::QuickFind;
        int keptFd = -1;
        if (quick && !files.empty()) {
            // The counter is raised first and lowered again when the limit is passed or the dup
            // fails, so at most kOpenFolders duplicates are open at once; the duplicate outlives
            // closedir.
            if (++m_openFolders <= kOpenFolders) keptFd = fcntl(dirfd(dir), F_DUPFD_CLOEXEC, 0);
            if (keptFd < 0) --m_openFolders;
        }
        closedir(dir);
        const auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
        std::sort(files.begin(), files.end(), byName);
        std::sort(dirs.begin(), dirs.end(), byName);
        // Example: "/home/a" gives base "/home/a/"; rel "x" gives relBase "x/", and rel "" gives
        // "".
        const QString base = path.endsWith(u'/') ? path : path + u'/';
        const QString relBase = rel.isEmpty() ? QString() : rel + u'/';
        if (quick && !files.empty()) {
            // Names are decoded only for a mask or for a file with something to show.
            const QByteArray nativeBase = native.endsWith('/') ? native : native + '/';
            auto folder = std::make_shared<Folder>();
            folder->base = base;
            folder->relBase = relBase;
            folder->nativeSize = nativeBase.size();
            if (keptFd >= 0) {
                folder->fd = keptFd;
                folder->open = &m_openFolders;
            }
            std::vector<std::unique_ptr<Job>> jobs;
            jobs.reserve(files.size());
            for (const Entry& e : files) {
                if (Stopped()) break;
                Progress([&]() -> QString { return base + QFile::decodeName(e.name); });
                // The file mask is applied here in QuickFind, before a job exists; decoding
                // happens only when there is a mask.
                if (!m_files.IsEmpty() && !m_files.Match(QFile::decodeName(e.name))) continue;
                auto job = std::make_unique<Job>();
                job->path = nativeBase + e.name;
                job->folder = folder;
                job->type = e.type;
                job->file = true;
                jobs.push_back(std::move(job));
            }
            PushAll(std::move(jobs));
        }
        for (const Entry& e : files) {
            // Name-only mode; in QuickFind the files were queued above.
            if (quick || Stopped()) break;
            const QString name = QFile::decodeName(e.name);
            const QString full = base + name;
            Progress([&] { return full; });
            ++m_walkSearched;
            if (!m_files.Match(name)) continue;
            Push(FoundJob(full, relBase + name));
        }
        // A listing error is reported after the folder's files and before its subfolders, keeping
        // walk order.
        if (readErr && !Stopped())
            Push(ItemJob(Skipped(kSkipUnreadable, shown, path,
                                 QStringLiteral("Cannot search in this folder. %1").arg(ErrText(readErr)))));
        for (const Entry& e : dirs) {
            if (Stopped()) break;
            const QString name = QFile::decodeName(e.name);
            // Subfolders pass the folder mask in both modes; they are walked depth first after all
            // files of this folder.
            if (!m_dirs.Match(name)) continue;
            Walk(base + name, relBase + name, false);
        }
        m_ancestors.erase(id);
    }

    // Pipeline: jobs are searched by the workers in any order and merged in walk order.
    void Push(std::unique_ptr<Job> job) {
        // Every job enters m_order to hold its place in the output; only file jobs also enter
        // m_queue. Jobs the walk made itself are already done, so Drain(false) can merge them at
        // once.
        Job* raw = job.get();
        {
            std::unique_lock lock(m_mutex);
            m_order.push_back(std::move(job));
            if (raw->file) m_queue.push_back(raw);
        }
        if (raw->file) m_work.notify_one();
        Drain(false);
        // Keep the walk from running far ahead of the searching.
        while (!Stopped() && Pending() > 4096) Drain(true);
    }

    // A folder's files at once; while the workers have enough to do, the walk takes
    // some of their files itself.
    void PushAll(std::vector<std::unique_ptr<Job>>&& jobs) {
        if (jobs.empty()) return;
        {
            std::unique_lock lock(m_mutex);
            for (auto& job : jobs) {
                m_queue.push_back(job.get());
                m_order.push_back(std::move(job));
            }
        }
        m_work.notify_all();
        // The walk searches batches itself only while more than kWalkAhead (256) files wait. With
        // 300 queued, it takes batches of 16 until 256 or fewer remain.
        while (!Stopped() && SearchSome(kWalkAhead)) {}
        Drain(false);
        while (!Stopped() && Pending() > 4096) Drain(true);
    }

    // Takes files off the queue (at most kTake) and searches them, when more than keep
    // wait; false when it took none.
    bool SearchSome(std::size_t keep) {
        std::vector<Job*> mine;
        {
            std::unique_lock lock(m_mutex);
            if (m_queue.size() <= keep) return false;
            Take(mine);
        }
        SearchTaken(mine, m_walkBuffer);
        return true;
    }

    // Called locked; half of what waits, so that the other threads get some.
    void Take(std::vector<Job*>& mine) {
        // Example: 5 waiting gives 2, 1 gives 1, and 100 gives 16.
        const std::size_t n = std::clamp<std::size_t>(m_queue.size() / 2, 1, kTake);
        mine.assign(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n));
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n));
    }

    void SearchTaken(const std::vector<Job*>& mine, std::vector<char>& buffer) {
        for (Job* job : mine)
            if (!Stopped()) SearchFile(*job, buffer);
        {
            std::unique_lock lock(m_mutex);
            // done is set for the whole batch, including jobs left unsearched after a stop, so
            // Drain never waits for ever on a taken job.
            for (Job* job : mine) job->done = true;
        }
        m_doneCv.notify_all();
    }

    std::size_t Pending() {
        std::unique_lock lock(m_mutex);
        // Counts every job not yet merged: finished, searching, queued and the walk's own items.
        return m_order.size();
    }

    // Merges the finished jobs at the head; with wait, waits for the head first.
    void Drain(bool wait) {
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                if (m_order.empty()) break;
                if (!m_order.front()->done) {
                    if (!wait) break;
                    // A stop also ends the wait; the head is then still unfinished and draining
                    // ends.
                    m_doneCv.wait(lock, [this] { return m_order.front()->done || Stopped(); });
                    if (!m_order.front()->done) break;
                }
                job = std::move(m_order.front());
                m_order.pop_front();
                // Once the head has arrived, later finished jobs merge without waiting again.
                wait = false;
            }
            Merge(*job);
        }
        Flush(false);
    }

    // The walk's thread first helps search what is left, merging as it goes, then waits job by job
    // for the workers' results.
    void DrainAll() {
        while (!Stopped() && SearchSome(0)) Drain(false);
        while (Pending() && !Stopped()) Drain(true);
        // Stopped: what the workers still do is not waited for here but by the join.
        std::unique_lock lock(m_mutex);
        // After a stop, unsearched files leave the queue so no worker takes them; their jobs stay
        // owned by m_order.
        m_queue.clear();
    }

    void Merge(Job& job) {
        // After a stop nothing more is counted or emitted.
        if (Stopped()) return;
        if (job.searched) ++m_counts.searched;
        for (Item& item : job.items) {
            if (!Add(std::move(item))) return;
        }
    }

    // The limit counts every item, hidden skipped ones too.
    bool Add(Item&& item) {
        if (Stopped()) return false;
        // Example: with limit 3, three items pass and the fourth sets limitReached and stops the
        // run; this is why SearchFile keeps at most limit + 1 items.
        if (m_added >= m_p.limit) {
            m_counts.limitReached = true;
            StopAll();
            return false;
        }
        ++m_added;
        if (item.kind == kFound) {
            // Merging follows walk order, so one file's found items arrive together. A new path
            // starts a new file count with occurrence 0.
            if (item.path != m_prevPath) {
                ++m_counts.files;
                m_prevPath = item.path;
                m_occurrence = 0;
            } else {
                ++m_occurrence;
            }
            item.occurrence = m_occurrence;
            // Outside QuickFind a found item is a name, not a match, so only files are counted.
            if (m_p.mode == Mode::QuickFind) ++m_counts.matches;
        } else {
            item.occurrence = 0;
            ++m_counts.skipped;
        }
        m_batch.push_back(std::move(item));
        return true;
    }

    void Flush(bool force) {
        if (m_batch.empty()) return;
        const auto now = std::chrono::steady_clock::now();
        // Sends when forced, when 2000 items wait, or when 100 ms have passed since the last send;
        // m_lastFlush starts at construction.
        if (!force && m_batch.size() < 2000 && now - m_lastFlush < std::chrono::milliseconds(100)) return;
        m_lastFlush = now;
        std::vector<Item> out;
        out.swap(m_batch);
        if (m_emit) m_emit(std::move(out));
    }

    // Each worker reuses its own buffer across files; it returns on a stop, or once the queue is
    // closed and empty.
    void Work() {
        std::vector<char> buffer;
        std::vector<Job*> mine;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [this] { return !m_queue.empty() || m_closed || Stopped(); });
                if (Stopped() || m_queue.empty()) return;
                Take(mine);
            }
            SearchTaken(mine, buffer);
        }
    }

    void SearchFile(Job& job, std::vector<char>& buffer) {
        // Jobs from FileJob already carry displayPath; folder jobs decode their name only when
        // they report something.
        const auto names = [&job] {
            if (!job.displayPath.isEmpty() || !job.folder) return;
            const QString name = QFile::decodeName(job.path.sliced(job.folder->nativeSize));
            job.displayPath = job.folder->base + name;
            job.rel = job.folder->relBase + name;
        };
        auto skip = [&](int kind, const QString& reason) {
            names();
            job.items.push_back(Skipped(kind, job.rel, job.displayPath, reason));
        };
        const auto vanished = QStringLiteral("Cannot search in this file because it no longer exists.");
        const auto notText = QStringLiteral("Cannot search in a non-text file.");
        auto failed = [&](int err) {
            if (err == ENOENT) skip(kSkipSize, vanished);
            else if (err == ENAMETOOLONG) skip(kSkipSize, QStringLiteral("Cannot handle this file because its path is too long."));
            else skip(kSkipUnreadable, QStringLiteral("Cannot search in this file. %1").arg(ErrText(err)));
        };
        // FIFOs, devices and sockets are never opened: a read could wait for ever.
        if (job.type != DT_REG && job.type != DT_LNK && job.type != DT_UNKNOWN) return skip(kSkipNotText, notText);
        // A link or an unknown type is resolved with stat, which follows links; a dangling link
        // fails with ENOENT and is reported as vanished.
        if (job.type != DT_REG) {
            struct stat st {};
            if (stat(job.path.constData(), &st) != 0) return failed(errno);
            if (S_ISDIR(st.st_mode)) return;  // a link to a folder is not followed
            if (!S_ISREG(st.st_mode)) return skip(kSkipNotText, notText);
        }
        // O_NONBLOCK lets open return at once even if the name became a FIFO after the type check;
        // the fstat below then rejects it.
        constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        // Through the folder when it is open; a path too long fails as it always did.
        const int fd = job.folder && job.folder->fd >= 0 && job.path.size() < PATH_MAX
                           ? openat(job.folder->fd, job.path.constData() + job.folder->nativeSize, flags)
                           : open(job.path.constData(), flags);
        if (fd < 0) return failed(errno);
        // Closes fd on every return below, the failed and skip paths included.
        struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closer{fd};
        struct stat st {};
        if (fstat(fd, &st) != 0) return failed(errno);
        if (!S_ISREG(st.st_mode)) return skip(kSkipNotText, notText);
        // An empty file adds nothing and does not count as searched.
        if (st.st_size == 0) return;
        // maxFileSize 0 or below means no size limit; with 1000, a file of exactly 1000 bytes is
        // skipped.
        if (m_p.maxFileSize > 0 && st.st_size >= m_p.maxFileSize)
            return skip(kSkipSize, QStringLiteral("Cannot search in this file because it is too large."));
        FileBytes bytes;
        if (st.st_size <= kReadWhole) {
            // The buffer only grows: shrinking and growing again would clear it each time.
            const std::size_t want = std::size_t(st.st_size);
            if (buffer.size() < want) buffer.resize(want);
            std::size_t got = 0;
            while (got < want) {
                const ssize_t r = read(fd, buffer.data() + got, want - got);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) return failed(errno);
                // A file that shrank since fstat ends the loop early; only the got bytes are
                // scanned.
                if (r == 0) break;
                got += std::size_t(r);
            }
            bytes.buffer = &buffer;
            bytes.size = got;
        } else {
            // Files over kReadWhole are mapped; a failed mapping is reported with errno's text.
            if (!bytes.map.Map(fd, std::size_t(st.st_size))) return failed(errno);
            madvise(const_cast<char*>(bytes.map.Data()), std::size_t(st.st_size), MADV_SEQUENTIAL);
            bytes.size = std::size_t(st.st_size);
        }
        if (bytes.size == 0) return;
        // At most one item more than the limit can matter: the one that does not fit.
        const std::size_t cap = std::size_t(m_p.limit) + 1;
        std::vector<Item>& items = job.items;
        const std::size_t itemsBefore = items.size();
        QString head;
        const int fmt = ScanBytes(
            m_needle, bytes.View(),
            [&](QString&& line) {
                names();
                if (head.isEmpty()) head = QStringLiteral("<a>%1</a><br>").arg(html::EscapeHTML(job.rel));
                items.push_back(Item{head + line, job.displayPath, 0, kFound});
                // Returning false ends the scan once cap items are held or the run stops.
                return items.size() < cap && !Stopped();
            },
            m_stop.get_token());
        // The items this scan added are dropped, and the file is reported with EIO's text.
        if (bytes.map.Shrank()) {
            // What was found may stand on zeros read past the new end.
            items.erase(items.begin() + std::ptrdiff_t(itemsBefore), items.end());
            return failed(EIO);
        }
        if (fmt == 7) return skip(kSkipNotText, notText);
        job.searched = true;
    }

    const Params& m_p;
    std::stop_token m_outerStop;
    std::stop_source m_stop;
    std::function<void(std::vector<Item>&&)> m_emit;
    std::function<void(const QString&)> m_progress;
    Filter m_files, m_dirs;
    Needle m_needle;
    std::atomic<int> m_openFolders{0};  // before the jobs: their folders count down

    std::mutex m_mutex;
    std::condition_variable m_work, m_doneCv;
    // Owns every unmerged job in walk order. Workers hold raw pointers from m_queue, which stay
    // valid because Drain pops a job only when it is done.
    std::deque<std::unique_ptr<Job>> m_order;
    // Files not yet taken by any thread; a subset of m_order.
    std::deque<Job*> m_queue;
    bool m_closed = false;
    std::vector<std::jthread> m_workers;
    std::vector<char> m_walkBuffer;

    std::set<std::pair<dev_t, ino_t>> m_ancestors;
    Counts m_counts;
    quint32 m_walkSearched = 0;
    quint32 m_added = 0;
    quint32 m_occurrence = 0;
    // Path of the last found item merged, used to tell a new file from another match in the same
    // file.
    QString m_prevPath;
    std::vector<Item> m_batch;
    std::chrono::steady_clock::time_point m_lastFlush = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastProgress;
    bool m_progressed = false;
};

}  // namespace

// No progress callback is given, so Progress returns at once; batches are appended to *items when
// it is not null.
Counts RunBlocking(const Params& p, std::vector<Item>* items, const std::stop_token& stop) {
    Run run(
        p, stop,
        [items](std::vector<Item>&& batch) {
            if (items) std::move(batch.begin(), batch.end(), std::back_inserter(*items));
        },
        {});
    return run.Go();
}

// Reached by raw pointer from posted calls; guard dies with the State, so a QPointer to it tells
// each posted call whether the State still exists.
struct Search::State {
    QObject guard;  // lives on the GUI thread; gone with the Search
    Sink sink;
    bool running = false;
    std::shared_ptr<std::stop_source> stop;
};

Search::Search(Executor& executor, Sink sink) : m_executor(executor), m_state(std::make_shared<State>()) {
    m_state->sink = std::move(sink);
}

// Asks the task to stop; anything it still posts finds the guard gone and does nothing.
Search::~Search() {
    if (m_state->stop) m_state->stop->request_stop();
}

bool Search::Running() const { return m_state->running; }

void Search::Stop() {
    if (m_state->stop) m_state->stop->request_stop();
}

void Search::Start(const Params& params) {
    // A second Start while running is ignored; only the posted finished call sets running back to
    // false.
    if (m_state->running) return;
    m_state->running = true;
    auto stop = std::make_shared<std::stop_source>();
    m_state->stop = stop;
    QPointer<QObject> guard(&m_state->guard);
    State* state = m_state.get();
    // Everything the worker hands over runs here only while the Search exists.
    auto deliver = [guard, state](const Executor::Poster& post, std::function<void(State&)> f) {
        post([guard, state, f = std::move(f)] {
            if (guard) f(*state);
        });
    };
    const Executor::Poster poster = m_executor.GetPoster();
    deliver(poster, [](State& s) {
        if (s.sink.started) s.sink.started();
    });
    const Executor::Handle handle = m_executor.Run(
        QStringLiteral("Quick Find"), Executor::Lane::MayHang, [params, stop, deliver](const Executor::Task& task) {
            const Executor::Poster& post = task.GetPoster();
            // A stop of the task by the executor is forwarded to this search's stop source, as
            // Stop and the destructor also do.
            std::stop_callback exit(task.StopToken(), [stop] { stop->request_stop(); });
            Run run(
                params, stop->get_token(),
                [&](std::vector<Item>&& batch) {
                    // The batch is moved once into shared storage, and each posted call moves it
                    // on to the sink.
                    auto shared = std::make_shared<std::vector<Item>>(std::move(batch));
                    deliver(post, [shared](State& s) {
                        if (s.sink.items) s.sink.items(std::move(*shared));
                    });
                },
                [&](const QString& path) {
                    deliver(post, [path](State& s) {
                        if (s.sink.progress) s.sink.progress(path);
                    });
                });
            const Counts counts = run.Go();
            deliver(post, [counts](State& s) {
                s.running = false;
                if (s.sink.finished) s.sink.finished(counts);
            });
        });
    // If the task never started, a finished call with stopped set is still posted, so the sink
    // sees the end and running is cleared.
    if (!handle.Started()) {
        deliver(poster, [](State& s) {
            s.running = false;
            Counts c;
            c.stopped = true;
            if (s.sink.finished) s.sink.finished(c);
        });
    }
}

}  // namespace QuickFind
