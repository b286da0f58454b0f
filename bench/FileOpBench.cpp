// The file operations of the core library, headless:
//   vltrn-bench copy SOURCE... FOLDER
//   vltrn-bench move SOURCE... FOLDER
//   vltrn-bench delete PATH...          (for good, not to the Trash)
// Sources may lie in different folders: each folder's items go as one operation, as
// they would from a panel. Nobody is asked anything: an existing target is skipped.
// Prints what was done and how long it took; exits 0 only when everything was done.
#include "corelib/fileop/FileOp.h"
#include "corelib/fileop/ScriptedFileOpAsk.h"

#include "BenchArgs.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <unistd.h>

namespace {

class Counter final : public FileOpProgress {
public:
    FileOpStatus last;
    void Update(const FileOpStatus& s) override { last = s; }
    void Skipped(const QByteArray& path, FileOpSkip) override {
        std::fprintf(stderr, "skipped: %s\n", path.constData());
    }
};

int Usage() {
    std::fprintf(stderr,
                 "usage: vltrn-bench copy SOURCE... FOLDER\n"
                 "       vltrn-bench move SOURCE... FOLDER\n"
                 "       vltrn-bench delete PATH...\n");
    return 2;
}

}  // namespace

// argv[1] is the command, the rest its arguments.
int BenchFileOp(int argc, char** argv) {
    if (argc < 3) return Usage();
    FileOp kind;
    if (std::strcmp(argv[1], "copy") == 0)
        kind = FileOp::Copy;
    else if (std::strcmp(argv[1], "move") == 0)
        kind = FileOp::Move;
    else if (std::strcmp(argv[1], "delete") == 0)
        kind = FileOp::Delete;
    else
        return Usage();
    const bool hasTarget = kind != FileOp::Delete;
    if (hasTarget && argc < 4) return Usage();

    const int lastSource = hasTarget ? argc - 2 : argc - 1;
    std::map<QByteArray, std::vector<QByteArray>> byFolder;
    for (int i = 2; i <= lastSource; ++i) {
        const QByteArray path = Absolute(argv[i]);
        const qsizetype slash = path.lastIndexOf('/');
        if (path.isEmpty() || path == "/" || slash < 0) return Usage();
        byFolder[slash == 0 ? QByteArray("/") : path.first(slash)].push_back(
            path.sliced(slash + 1));
    }
    const QByteArray target = hasTarget ? Absolute(argv[argc - 1]) : QByteArray();

    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    quint64 items = 0, bytes = 0, failed = 0, skipped = 0;
    for (auto& [folder, names] : byFolder) {
        FileOpData data;
        data.kind = kind;
        data.flags = FOF_NOCONFIRMATION;
        data.srcFolder = folder;
        data.names = std::move(names);
        data.destination = target;
        ScriptedFileOpAsk nobody;
        Counter progress;
        if (!FileOp_DoWork(data, &progress, &nobody)) {
            ok = false;
            std::fprintf(stderr, "%s from %s: failed (error kind %d%s%s)\n", argv[1],
                         folder.constData(), int(data.errorKind),
                         data.errorPath.isEmpty() ? "" : ", ", data.errorPath.constData());
        }
        for (const FileOpFailure& f : nobody.failures)
            std::fprintf(stderr, "%s: %s\n", f.path.constData(), std::strerror(f.error));
        items += progress.last.itemsDone;
        bytes += progress.last.bytesDone;
        failed += data.counts.failed;
        skipped += data.counts.skipped;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%s: %llu items, %.1f MiB in %.0f ms; %llu failed, %llu skipped\n", argv[1],
                static_cast<unsigned long long>(items), double(bytes) / (1 << 20), ms,
                static_cast<unsigned long long>(failed), static_cast<unsigned long long>(skipped));
    return ok && skipped == 0 ? 0 : 1;
}
