#pragma once

#include "corelib/listing/Entry.h"
#include "corelib/listing/EntrySort.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Executor;

// What a listing reads a folder from. The lister calls it on its worker thread only,
// so any call may block (a hung network mount); the lister then abandons the worker.
class FolderSource {
public:
    virtual ~FolderSource() = default;
    // Opens the folder. Returns 0 or an errno.
    virtual int Open(const QByteArray& path) = 0;
    // A guess at the number of names, after Open, for reserving memory; 0: unknown.
    virtual std::size_t CountHint() { return 0; }
    // Calls add(name, length, d_type) for every name but "." and "..", stopping when add
    // returns false. Returns 0 or the errno that ended the reading early.
    using NameFn = std::function<bool(const char* name, std::size_t length, unsigned char dtype)>;
    virtual int ReadNames(const NameFn& add) = 0;
    // Fills in the details of the entry named e.name in the opened folder. Called from
    // several threads at once, for different entries.
    virtual void Stat(Entry& e) = 0;
};

// Reads the real file system: getdents64, statx (links not followed, automounts not
// triggered), a second statx through links for their target's type, readlinkat.
std::unique_ptr<FolderSource> MakeFileSystemSource();

// One delivery of a listing. The names batches come first and together hold every
// entry (typed from d_type, no details): on a local disk that is a single batch. Then
// details batches replace them, in the same order; a Done batch ends every listing
// that is not cancelled.
struct ListBatch {
    enum class Kind { Names, Details, Done };
    Kind kind = Kind::Names;
    quint64 generation = 0;      // the Start() that produced it
    int first = 0;               // index of entries[0] within the listing
    std::vector<Entry> entries;  // Names, Details
    int error = 0;               // Done: 0, or the errno that stopped the listing; when
                                 // reading names failed midway, the names before it stay
    QString errorText;           // Done: why, when an errno does not say it (the worker
                                 // could not start)
    int total = 0;               // Done: the number of names read
    // Done, when ListOptions::sort was given and every entry got its details: the
    // entries' indexes in that order, so that the receiver need not sort.
    std::vector<int> order;
    // Done, with ListOptions::sort: each name's index in the listing (a receiver that
    // looks names up need not build this on its own thread).
    QHash<QByteArray, int> byName;
};

struct ListOptions {
    int namesBatch = 0;  // 0: all names in one batch, unless flushMs passes first
    int detailsBatch = 2000;
    int flushMs = 100;  // a partial batch goes out after this long: slow mounts show progress
    // Threads that stat at once (0: by the cores, 2 to 4): a network mount answers
    // several requests at a time.
    int statThreads = 0;
    // Sorts the finished listing on the worker (the Done batch carries the order).
    std::shared_ptr<const SortOptions> sort;
};

// Lists one folder at a time in a worker on the executor's MayHang lane (its stat helpers
// too). The sink is called on the worker thread and must only hand the batch over (post
// it, queue it); it must not block. When the lane refuses, the listing ends at once with
// a Done batch that carries the lane's text.
// After Cancel() (or a new Start(), or the destructor) returns, the sink of the old
// listing is never called again, even when its worker is still stuck in a system call;
// such a worker is left behind and ends by itself once the call returns.
// Start and Cancel are meant for the owner's thread; the sink may call Cancel too.
// The source factory runs in Start on the caller's thread: it must not touch the disk.
class FolderLister {
public:
    using Sink = std::function<void(ListBatch&&)>;
    using SourceFactory = std::function<std::unique_ptr<FolderSource>()>;

    // executor: null for Executor::Current(), looked up when a thread is needed.
    explicit FolderLister(SourceFactory factory = {}, Executor* executor = nullptr);
    ~FolderLister();
    FolderLister(const FolderLister&) = delete;
    FolderLister& operator=(const FolderLister&) = delete;

    // Cancels the running listing and starts one of path. Returns its generation, which is
    // unique in the process, so a consumer can tell stale queued batches apart.
    quint64 Start(const QByteArray& path, Sink sink, const ListOptions& options = {});
    quint64 Start(const QString& path, Sink sink, const ListOptions& options = {});
    // Returns at once; waits only for a sink call in progress on another thread.
    void Cancel();
    // The generation of the current listing; 0 when there is none.
    quint64 Generation() const;

    struct Job;

private:
    SourceFactory m_factory;
    Executor* m_executor;
    mutable std::mutex m_lock;
    std::shared_ptr<Job> m_job;
};
