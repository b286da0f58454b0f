#pragma once

// The engine behind FileOp_DoWork, shared by the files of each kind of operation (not
// part of the interface).

#include "corelib/fileop/CopyCrew.h"
#include "corelib/fileop/FileOp.h"
#include "corelib/fileop/FileOpSys.h"
#include "corelib/fileop/TreeCount.h"

#include <QByteArray>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fcntl.h>

namespace fileop {

// NotAFile: what was taken for a file is something else now; CopyItem looks again.
enum class Outcome { Done, Skipped, Failed, Cancelled, NotAFile };

using DevIno = std::pair<dev_t, ino_t>;
inline DevIno IdOf(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

// Counts the items and bytes of a selection in a task of the executor, so that the work
// starts at once and its totals grow while it goes.
class BackgroundCount {
public:
    BackgroundCount() = default;
    BackgroundCount(const BackgroundCount&) = delete;
    BackgroundCount& operator=(const BackgroundCount&) = delete;
    ~BackgroundCount() { Stop(); }

    // sizes: false when only the items matter (a delete for good), which needs no stat
    // of the files.
    void Start(int dirfd, std::vector<QByteArray> names, bool sizes = true);
    // Asks the count to end; never waits for it (it may be held by a dead mount).
    void Stop();
    // Until the count has ended.
    void Wait();
    quint64 items() const;
    quint64 bytes() const;

private:
    struct State;
    std::shared_ptr<State> m_state;  // shared with the task, which may outlive this
};

class NoHooks final : public FileOpHooks {};

class Engine {
public:
    Engine(FileOpData& data, FileOpProgress* progress, FileOpAsk* ask)
        : m_data(data),
          m_progress(progress),
          m_ask(ask),
          m_hooks(data.hooks ? data.hooks.get() : &m_noHooks) {}

    bool Run();

private:
    struct FolderFiles;

    // --- common
    bool Cancelled();
    // Cancelled() for the crew's threads: waits while paused, changes nothing.
    bool StopRequested() const;
    bool RetryAfter(FileOpStep step, const QByteArray& path, int err);
    ConflictAnswer AskConflict(const QByteArray& src, const struct stat& s, const QByteArray& dst,
                               const struct stat& d);
    YesNoAll AskQuestion(FileOpQuestion::What what, const QByteArray& path, int err,
                         std::optional<YesNoAll>* all);
    void Skip(const QByteArray& path, FileOpSkip reason);
    void Begin(const QByteArray& path);
    void AddBytes(quint64 n);
    void ItemDone();
    void Report(bool force);
    bool Fail(FileOpErr kind, const QByteArray& path);
    bool CheckNames();
    bool OpenSource();

    // --- copy and move
    bool RunCopyMove(bool move);
    bool PrepareDestination();
    bool CreateDestination();
    void Count(int dirfd, const QByteArray& name);
    // fresh: dstDir was made by this operation, so nothing can be in the way.
    Outcome CopyItem(int srcDir, const QByteArray& srcName, const QByteArray& srcPath, int dstDir,
                     QByteArray dstName, const QByteArray& dstFolder, bool fresh = false);
    // typeFromListing: only the folder's listing said it is a file; NotAFile when not.
    Outcome CopyFile(int srcDir, const QByteArray& srcName, const QByteArray& srcPath, int dstDir,
                     QByteArray& dstName, const QByteArray& dstFolder, bool replace,
                     bool typeFromListing = false);
    Outcome CopySymlink(int srcDir, const QByteArray& srcName, const QByteArray& srcPath,
                        const struct stat& st, int dstDir, QByteArray& dstName,
                        const QByteArray& dstFolder, bool replace);
    Outcome CopyDir(int srcDir, const QByteArray& srcName, const QByteArray& srcPath,
                    const struct stat& st, int dstDir, QByteArray& dstName,
                    const QByteArray& dstFolder, bool replace, bool merge);
    Outcome CopyChildren(int srcFd, const QByteArray& srcPath, int dstFd, const QByteArray& dstPath,
                         bool fresh);
    // The files of a folder this operation made, handed to the crew.
    void CopyQueuedFile(FolderFiles& files, std::size_t k);
    // What the crew could not finish: questions, links, retries, here.
    Outcome FinishQueued(FolderFiles& files, const QByteArray& srcPath);
    Outcome Place(int dstDir, const QByteArray& temp, QByteArray& dstName,
                  const QByteArray& dstFolder, bool replace, bool isDir, const QByteArray& srcPath,
                  const struct stat& st);
    Outcome MoveItem(int srcDir, const QByteArray& srcName, const QByteArray& srcPath, int dstDir,
                     QByteArray dstName, const QByteArray& dstFolder);
    void Moved(const QByteArray& path, const struct stat& st, int dstDir);
    void RemoveMovedSources();
    void RemoveTemp(int dirfd, const QByteArray& name, bool isDir);

    // --- delete and wipe
    bool RunDelete();
    Outcome DeleteItem(int dirfd, const QByteArray& name, const QByteArray& path, dev_t parentDev,
                       int passes);
    Outcome WipeFile(int dirfd, const QByteArray& name, const QByteArray& path,
                     const struct stat& st, int passes);
    // parallel: a folder is first cleared by several threads (for good, no wipe).
    Outcome RemoveTree(int dirfd, const QByteArray& name, const QByteArray& path, dev_t parentDev,
                       int passes, bool parallel = false);

    // --- rename
    bool RunRename();

    FileOpData& m_data;
    FileOpProgress* m_progress;
    FileOpAsk* m_ask;
    NoHooks m_noHooks;
    FileOpHooks* m_hooks;

    UniqueFd m_src;
    QByteArray m_srcPath;
    UniqueFd m_dst;
    QByteArray m_dstPath;
    struct stat m_srcSt {};
    struct stat m_dstSt {};

    FileOpStatus m_status;  // the totals without those of m_count
    BackgroundCount m_count;
    quint64 m_countBytesFactor = 1;
    std::chrono::steady_clock::time_point m_lastReport{};
    std::atomic<bool> m_cancelled{false};  // read by the crew
    bool m_cleaning = false;  // taking away our own temporary folder: not to be cancelled
    bool m_skipAllFailures = false;
    enum class ConflictMode { Ask, OverwriteAll, SkipAll } m_conflictMode = ConflictMode::Ask;
    std::optional<YesNoAll> m_deleteForGoodAll, m_wipeLinkedAll;

    std::set<std::pair<dev_t, dev_t>> m_noClone;  // source and target devices without reflinks
    std::map<DevIno, QByteArray> m_links;         // first copy of a source with several names
    std::set<DevIno> m_madeDirs;                  // folders this operation made: never copied from
    std::vector<QByteArray> m_newDirs;            // their paths, to take away again when cancelled
    std::vector<DevIno> m_dirStack;               // the folders being copied, outermost first
    bool m_umaskRules = false;  // the folder files are copied into has no default ACL

    std::unique_ptr<CopyCrew> m_crew;            // made on first use
    std::atomic<quint64> m_crewItems{0};         // done by the crew, beside m_status
    std::atomic<quint64> m_crewBytes{0};

    struct MovedSource {
        QByteArray path;
        struct stat st;
    };
    bool m_recordMoves = false;
    std::vector<MovedSource> m_moved;
    quint64 m_movedBytes = 0;
    std::map<dev_t, UniqueFd> m_syncTargets;  // a folder on each file system the copies went to
};

}  // namespace fileop
