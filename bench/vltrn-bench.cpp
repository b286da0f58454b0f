// Times the core library's work headless. Usage: vltrn-bench <what> [args]
//   registry [N]   write N values in one key, read them back, export and import them
//   list [-r] [-j N] FOLDER
//                  list, stat and sort a folder as the Details view does; -r: every
//                  folder below it too, links not followed; -j: threads that stat
//                  (by default the lister's choice)
//   copy SOURCE... FOLDER, move SOURCE... FOLDER, delete PATH...
//                  the file operations' engine, as cp / mv / rm take their arguments
//   split [-n] FILE SIZE FOLDER, merge FIRST-SEGMENT TARGET
//                  Split and Merge, against split -b and cat (bench/compare-split.sh)
//   compare FILE1 FILE2, compare-folders [--content] DIR1 DIR2
//                  the byte and folder comparisons (exit 0 same, 1 different, as cmp)
//   find-text [-i] TEXT FOLDER, find-files MASK FOLDER
//                  Quick Find and Find Files (bench/compare-find.sh)
// This program links only the core library and Qt Core, so that it starts in a few
// milliseconds. The jobs that need windows (view, tabs, markup, edit-load, edit-save)
// are in vltrn-bench-gui, which this one runs for them.
#include "BenchJobs.h"

#include "corelib/OptsFile.h"
#include "corelib/listing/EntrySort.h"
#include "corelib/listing/FolderLister.h"
#include "platform/RegFile.h"
#include "platform/RegKey.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

int BenchRegistry(int n) {
    QTemporaryDir dir;
    RegStore store(dir.filePath(QStringLiteral("registry.db")));
    QTextStream out(stdout);
    QElapsedTimer t;

    t.start();
    {
        RegKey key(&store);
        key.Open(RegKey::AppPath() + QStringLiteral("\\Bench"), true);
        for (int i = 0; i < n; ++i) key.PutDword(QStringLiteral("Value%1").arg(i), quint32(i));
    }
    out << "write " << n << " values, one transaction: " << t.elapsed() << " ms\n";

    t.restart();
    for (int i = 0; i < 200; ++i) {
        RegKey key(&store);
        key.Open(RegKey::AppPath() + QStringLiteral("\\Bench"), true);
        key.PutDword(QStringLiteral("Value%1").arg(i), quint32(i + 1));
    }
    out << "write 200 values, a transaction each: " << t.elapsed() << " ms\n";

    t.restart();
    quint64 sum = 0;
    {
        RegKey key(&store);
        key.Open(RegKey::AppPath() + QStringLiteral("\\Bench"));
        for (int i = 0; i < n; ++i) sum += key.GetDword(QStringLiteral("Value%1").arg(i));
    }
    out << "read " << n << " values: " << t.elapsed() << " ms (sum " << sum << ")\n";

    const QString file = dir.filePath(QStringLiteral("bench.opt"));
    t.restart();
    DoExportOpts(file, &store);
    out << "export: " << t.elapsed() << " ms\n";
    t.restart();
    RegStore other(dir.filePath(QStringLiteral("other.db")));
    DoImportOpts(file, true, &other);
    out << "import: " << t.elapsed() << " ms\n";
    return 0;
}

struct Listed {
    std::vector<Entry> entries;
    int error = 0;
};

// One folder through the lister, waiting for its end as the panel's model would.
Listed ListFolder(FolderLister& lister, const QByteArray& path, const ListOptions& options) {
    Listed out;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    lister.Start(
        path,
        [&](ListBatch&& b) {
            std::lock_guard lock(mutex);
            switch (b.kind) {
                case ListBatch::Kind::Names:
                    if (out.entries.empty())
                        out.entries = std::move(b.entries);
                    else
                        out.entries.insert(out.entries.end(),
                                           std::make_move_iterator(b.entries.begin()),
                                           std::make_move_iterator(b.entries.end()));
                    break;
                case ListBatch::Kind::Details:
                    std::move(b.entries.begin(), b.entries.end(), out.entries.begin() + b.first);
                    break;
                case ListBatch::Kind::Done:
                    out.error = b.error;
                    done = true;
                    cv.notify_one();
                    break;
            }
        },
        options);
    std::unique_lock lock(mutex);
    cv.wait(lock, [&done] { return done; });
    lock.unlock();
    lister.Cancel();  // lets go of the sink, which refers to this frame
    return out;
}

int BenchList(const QByteArray& root, bool recursive, int threads) {
    QTextStream out(stdout);
    QElapsedTimer t;
    t.start();
    qint64 listNs = 0;
    qint64 sortNs = 0;
    qint64 count = 0;
    int folders = 0;
    int failed = 0;
    int firstError = 0;
    FolderLister lister;
    ListOptions options;
    options.statThreads = threads;
    const SortOptions details;  // folders first, then by name
    std::deque<QByteArray> queue{root};
    while (!queue.empty()) {
        const QByteArray path = queue.front();
        queue.pop_front();
        QElapsedTimer step;
        step.start();
        Listed listed = ListFolder(lister, path, options);
        listNs += step.nsecsElapsed();
        ++folders;
        if (listed.error != 0) {
            if (failed++ == 0) firstError = listed.error;
            continue;
        }
        step.restart();
        SortEntries(listed.entries, details);
        sortNs += step.nsecsElapsed();
        count += qint64(listed.entries.size());
        if (!recursive) continue;
        for (const Entry& e : listed.entries)
            if (e.type == EntryType::Dir) queue.push_back(path + '/' + e.name);
    }
    if (folders == 1 && failed == 1) {
        QTextStream(stderr) << "cannot list " << QFile::decodeName(root) << ": "
                            << std::strerror(firstError) << "\n";
        return 1;
    }
    out << count << " entries in " << folders << " folders (" << failed
        << " unreadable): " << t.nsecsElapsed() / 1000000 << " ms (list " << listNs / 1000000
        << " ms, sort " << sortNs / 1000000 << " ms)\n";
    return 0;
}


int RegistryJob(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return BenchRegistry(argc >= 3 ? std::atoi(argv[2]) : 10000);
}

int ListJob(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool recursive = false;
    int threads = 0;
    int i = 2;
    for (; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0)
            recursive = true;
        else if (std::strcmp(argv[i], "-j") == 0 && i + 2 < argc)
            threads = std::atoi(argv[++i]);
        else
            break;
    }
    // The folder's bytes as given: the name need not be UTF-8.
    if (i + 1 == argc) return BenchList(QByteArray(argv[i]), recursive, threads);
    return 2;
}

// The engine hands its counting to the executor, which wants an application object.
int FileOpJob(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return BenchFileOp(argc, argv);
}

}  // namespace

int main(int argc, char* argv[]) {
    static const BenchJob jobs[] = {
        {"registry", 2, RegistryJob},
        {"list", 3, ListJob},
        {"copy", 4, FileOpJob},
        {"move", 4, FileOpJob},
        {"delete", 3, FileOpJob},
        {"split", 3, BenchSplit},
        {"merge", 3, BenchSplit},
        {"compare", 2, BenchCompare},
        {"compare-folders", 2, BenchCompare},
        {"find-text", 2, BenchFind},
        {"find-files", 2, BenchFind},
        {"view", 3, RunBenchGui},
        {"tabs", 2, RunBenchGui},
        {"markup", 3, RunBenchGui},
        {"edit-load", 2, RunBenchGui},
        {"edit-save", 2, RunBenchGui},
    };
    const int rc = RunBenchJob(jobs, argc, argv);
    if (rc != kNoSuchJob) return rc;
    std::fprintf(stderr, "usage: vltrn-bench registry [N] | list [-r] [-j N] FOLDER | view [-s | -i | -f | -c N] FOLDER | copy|move SOURCE... FOLDER | delete PATH... | edit-load|edit-save FILE | split [-n] FILE SIZE FOLDER | merge FIRST TARGET | markup N [PNG] | tabs FOLDER | compare FILE1 FILE2 | compare-folders [--content] DIR1 DIR2 | find-text [-i] TEXT FOLDER | find-files MASK FOLDER\n");
    return 2;
}
