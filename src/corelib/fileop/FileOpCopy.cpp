/*
 * Copies or moves the selected items into a destination folder. RunCopyMove refuses bad names, a
 * copy onto itself and a destination inside a selected folder before creating anything, then sends
 * each item to MoveItem (a rename) or CopyItem. CopyItem settles conflicts and dispatches to
 * CopyFile, CopySymlink or CopyDir; each copy is made under a temporary name, and Place renames it
 * into position. In a folder this operation made, CopyChildren hands the regular files to helper
 * threads as a FolderFiles batch, and FinishQueued settles their results on the operation's
 * thread. A move that must copy records its sources through Moved, and RemoveMovedSources deletes
 * them after syncfs of the targets.
 */
#include "corelib/fileop/FileOpEngine.h"

#include "corelib/Policies.h"
#include "corelib/fileop/FileCopy.h"
#include "corelib/fileop/NameMask.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Copy and move.

namespace fileop {

namespace {

// A move between file systems removes its sources in batches of about this size, each
// after one syncfs of the target: few syncs, and little left twice after a cancel.
constexpr std::size_t kMoveBatchItems = 4096;
// Whichever limit is reached first starts a removal. The check runs after each selected item, so
// one large folder can exceed both before its batch goes.
constexpr quint64 kMoveBatchBytes = 256ull << 20;

// nullopt for regular files, folders and links, which are copied.
std::optional<FileOpSkip> SpecialKind(mode_t mode) {
    if (S_ISFIFO(mode)) return FileOpSkip::Fifo;
    if (S_ISSOCK(mode)) return FileOpSkip::Socket;
    if (S_ISCHR(mode)) return FileOpSkip::CharDevice;
    if (S_ISBLK(mode)) return FileOpSkip::BlockDevice;
    return std::nullopt;
}

// The process's umask, read without changing it (umask() would race with other
// threads creating files); -1 where the kernel does not say.
int CurrentUmask() {
    // Read once per process, so a later umask change is not seen. The digits after "Umask:" are
    // parsed as octal: "\t0022" gives 18 (022).
    static const int mask = [] {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const int m = line.mid(6).trimmed().toInt(&ok, 8);
            return ok ? m : -1;
        }
        return -1;
    }();
    return mask;
}

// Whether new items in a folder take their permissions from its default ACL rather than
// from the mode asked for and the umask.
bool HasDefaultAcl(int dirfd) {
    // A size query with no buffer: 0 or more means the attribute exists. An error other than "no
    // such attribute" or "not supported" also counts as having one, so files there are created
    // 0600 and given their mode afterwards.
    if (::fgetxattr(dirfd, "system.posix_acl_default", nullptr, 0) >= 0) return true;
    return errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP;
}

// The mode a new file is created with: its final one where the umask leaves that
// intact, so that most copies need no chmod.
mode_t CreateMode(const struct stat& st) {
    // With umask 022, a 0644 source gives 0644 & 022 = 0, so the file is created 0644 and
    // CopyMetadata needs no fchmod. A 0666 source gives 022, not 0, so it is created 0600 and
    // changed later. An unknown umask also gives 0600.
    const int mask = CurrentUmask();
    const mode_t want = st.st_mode & 0777;
    return mask >= 0 && (want & mode_t(mask)) == 0 ? want : 0600;
}

// Owner (as root), mode and times of a copy; createdMode is what it was made with.
// A file system that cannot keep them (FAT, some network ones) still gets the data, so
// failures here are not errors.
void CopyMetadata(int fd, const struct stat& st, mode_t createdMode = mode_t(-1)) {
    // As root, chown is called only when the owner differs from the process's own. If it fails,
    // the set-user-ID and set-group-ID bits are dropped but the sticky bit stays. fchmod comes
    // after fchown because on Linux a chown can clear the set-id bits. The default createdMode of
    // -1 never equals a mode, so folders always get fchmod. The times (access and modification)
    // are set last.
    static const uid_t euid = ::geteuid();
    static const gid_t egid = ::getegid();
    mode_t mode = st.st_mode & 07777;
    if (IsRoot()) {
        if ((st.st_uid != euid || st.st_gid != egid) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
            mode &= 01777;
    } else {
        mode &= 01777;  // set-id bits would now belong to another owner
    }
    if (mode != createdMode) ::fchmod(fd, mode);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

}  // namespace

// The regular files of a folder this operation made, copied by the crew: the fast way
// only; anything that needs a question or the operation's own records comes back.
struct Engine::FolderFiles : CopyCrew::Batch {
    // Starts as Redo, so a result that the job only marks as Redo keeps its defaults.
    struct Result {
        // Redo: not what the listing said (or several names): the usual way, here.
        // Failed: step and err for the question. Unplaced: complete under temp, but
        // the rename into place did not go through.
        enum Kind : unsigned char { Done, Redo, Failed, Unplaced, Cancelled } kind = Redo;
        // Which path FinishQueued puts in the failure question.
        bool onTarget = false;  // the error's path: the target's, else the source's
        FileOpStep step = FileOpStep::Read;
        int err = 0;
        // Unplaced only: the temporary name still holding the complete copy, for FinishQueued to
        // place.
        QByteArray temp;
        // The fstat of the source as the job opened it; Place shows it if a conflict arises.
        struct stat st {};
    };

    // Borrowed from CopyChildren, whose locals outlive every job because it waits for the crew
    // before returning.
    int srcFd = -1, dstFd = -1;
    const QByteArray* dstPath = nullptr;
    const std::vector<QByteArray>* names = nullptr;
    // Indices into names; job k copies names[which[k]] and writes results[k].
    std::vector<std::size_t> which;  // of names
    std::vector<Result> results;     // one per job, each written by the thread that runs it
    // The engine's m_umaskRules for this folder, copied so the jobs do not read engine state.
    bool umaskRules = false;
    bool allowClone = true;
    // Set from the top source folder's device. A file of another device seen through a mount
    // neither reads nor sets cannotClone.
    dev_t srcDev = 0;  // cannotClone is known for files of this device only
    std::atomic<bool> cannotClone{false};
};

// The destination must be absolute and, once cleaned, lie under the policy root chosen by
// rootSlot. Without a Policies object in the data, Policies::Get() is used.
bool Engine::PrepareDestination() {
    if (m_data.destination.isEmpty() || !m_data.destination.startsWith('/'))
        return Fail(FileOpErr::PolicyRoot, m_data.destination);
    m_dstPath = CleanAbsolute(m_data.destination);
    const Policies& policies = m_data.policies ? *m_data.policies : Policies::Get();
    if (!policies.IsUnderRootNative(m_data.rootSlot, m_dstPath))
        return Fail(FileOpErr::PolicyRoot, m_dstPath);

    return true;
}

// stat follows links, so a symlink to a folder counts as existing. A missing destination is
// created only after a Yes, unless FOF_NOCONFIRMATION is set. A No or Cancel sets errorKind to
// Cancelled and makes Run return false.
bool Engine::CreateDestination() {
    struct stat st;
    if (::stat(m_dstPath.constData(), &st) != 0) {
        if (errno != ENOENT) return Fail(FileOpErr::PolicyRoot, m_dstPath);
        if (!(m_data.flags & FOF_NOCONFIRMATION)) {
            const YesNoAll a =
                AskQuestion(FileOpQuestion::CreateDestination, m_dstPath, 0, nullptr);
            if (a != YesNoAll::Yes && a != YesNoAll::YesToAll) {
                m_data.errorKind = FileOpErr::Cancelled;
                return false;
            }
        }
        QByteArray sofar;
        // One mkdir per component from the root, with EEXIST accepted: "/a/b/c" creates "/a",
        // "/a/b" and "/a/b/c". Giving up on any of them refuses the whole operation as PolicyRoot.
        for (const QByteArray& comp : m_dstPath.split('/')) {
            if (comp.isEmpty()) continue;
            sofar += '/' + comp;
            while (::mkdir(sofar.constData(), 0777) != 0 && errno != EEXIST)
                if (!RetryAfter(FileOpStep::CreateFolder, sofar, errno))
                    return Fail(FileOpErr::PolicyRoot, m_dstPath);
        }
    }
    // m_dstSt's device is what a move compares each source against.
    m_dst = UniqueFd(::open(m_dstPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_dst.valid() || ::fstat(m_dst.get(), &m_dstSt) != 0)
        return Fail(FileOpErr::PolicyRoot, m_dstPath);
    return true;
}

// A synchronous count added straight to the totals. MoveItem uses it when a rename turns out to
// need a copy; those items were not given to the background count.
void Engine::Count(int dirfd, const QByteArray& name) {
    if (Cancelled()) return;
    TreeCount count;
    CountItem(dirfd, name, &count, [this](const TreeCount&) { return !Cancelled(); });
    m_status.itemsTotal += count.Items();
    m_status.bytesTotal += count.dataBytes;
}

bool Engine::RunCopyMove(bool move) {
    // An empty mask means "*.*". A '/' or NUL in the mask could lead a target out of the
    // destination.
    const QByteArray mask = m_data.nameMask.isEmpty() ? QByteArray("*.*") : m_data.nameMask;
    if (mask.contains('/') || mask.contains('\0')) return Fail(FileOpErr::BadName, mask);
    if (!PrepareDestination()) return false;
    // RetryAfter has already counted the folder as failed, so returning true lets Run end with
    // ItemsFailed or Cancelled instead of a refusal.
    if (!OpenSource()) return true;  // reported as a failure of the folder

    // Targets, and what must be refused before anything is written. A destination that
    // does not exist yet is judged by the nearest folder above it that does.
    QByteArray existing = m_dstPath;
    UniqueFd probe;
    // Climbs to the nearest folder that exists. For destination /a/b/c where only /a exists,
    // /a/b/c and /a/b fail with ENOENT and /a opens. From "/a", lastIndexOf gives 0, clamped to 1,
    // which yields "/". Any error other than ENOENT refuses the operation.
    for (;;) {
        probe = UniqueFd(::open(existing.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (probe.valid() || existing == "/") break;
        if (errno != ENOENT) return Fail(FileOpErr::PolicyRoot, m_dstPath);
        existing = existing.first(std::max<qsizetype>(1, existing.lastIndexOf('/')));
    }
    struct stat probeSt {};
    if (!probe.valid() || ::fstat(probe.get(), &probeSt) != 0)
        return Fail(FileOpErr::PolicyRoot, m_dstPath);
    const RenameMask renamer(mask);
    std::vector<QByteArray> targets;
    std::set<DevIno> selectedDirs;
    // Only an existing destination can be the source folder; both are compared by their file
    // identity, not by path.
    const bool sameFolder = existing == m_dstPath && IdOf(m_srcSt) == IdOf(probeSt);
    // targetNames, when given, must name every selected item.
    if (!m_data.targetNames.empty() && m_data.targetNames.size() != m_data.names.size())
        return Fail(FileOpErr::BadName, m_dstPath);
    for (std::size_t i = 0; i < m_data.names.size(); ++i) {
        const QByteArray& name = m_data.names[i];
        const QByteArray target =
            m_data.targetNames.empty() ? *renamer.Apply(name) : m_data.targetNames[i];
        if (!IsValidItemName(target)) return Fail(FileOpErr::BadName, target);
        // Onto itself: a copy would truncate what it reads; a move would do nothing.
        if (sameFolder && target == name) return Fail(FileOpErr::SameFolder, m_dstPath);
        targets.push_back(target);
        struct stat st;
        // An item whose stat fails is simply not treated as a selected folder.
        if (StatAt(m_src.get(), name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            selectedDirs.insert(IdOf(st));
    }
    if (!selectedDirs.empty()) {
        // Up from the destination through "..": links and other paths to the same folder
        // cannot hide that it lies inside a selected one.
        UniqueFd cur = std::move(probe);
        // Starts at the nearest existing folder, so a destination still to be created under a
        // selected folder is caught too. The climb ends at the root, where ".." is the folder
        // itself, or at the first failure. Copying /x into /x/y/z reaches /x and is refused.
        while (cur.valid()) {
            struct stat st;
            if (::fstat(cur.get(), &st) != 0) break;
            if (selectedDirs.count(IdOf(st))) return Fail(FileOpErr::SubFolder, m_dstPath);
            UniqueFd up(::openat(cur.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct stat ust;
            if (!up.valid() || ::fstat(up.get(), &ust) != 0 || IdOf(ust) == IdOf(st)) break;
            cur = std::move(up);
        }
    }
    // Created only after every refusal has been checked, so a refused operation makes no folder.
    if (!CreateDestination()) return false;

    // Which items a move must copy, and the totals.
    std::vector<bool> copyIt(m_data.names.size(), true);
    // A move copies an item only when it is on another device than the destination, or when the
    // hook says so. An item whose stat fails is left to the rename to report. Renamed items add 1
    // each to the total; copied ones are counted in the background with their sizes.
    std::vector<QByteArray> toCount;
    for (std::size_t i = 0; i < m_data.names.size(); ++i) {
        const QByteArray& name = m_data.names[i];
        const QByteArray srcPath = Join(m_srcPath, name);
        if (move) {
            struct stat st;
            const bool cross =
                StatAt(m_src.get(), name.constData(), &st) == 0 &&
                (st.st_dev != m_dstSt.st_dev || m_hooks->CrossDevice(srcPath, m_dstPath));
            copyIt[i] = cross;
        }
        if (copyIt[i])
            toCount.push_back(name);
        else
            ++m_status.itemsTotal;
    }
    m_count.Start(m_src.get(), std::move(toCount));
    Report(true);

    // A cancel ends the loop before the next item.
    for (std::size_t i = 0; i < m_data.names.size() && !Cancelled(); ++i) {
        const QByteArray srcPath = Join(m_srcPath, m_data.names[i]);
        Outcome o;
        if (move && !copyIt[i]) {
            o = MoveItem(m_src.get(), m_data.names[i], srcPath, m_dst.get(), targets[i], m_dstPath);
        } else {
            // Set for each copied item, so Moved records sources for removal during a move only.
            m_recordMoves = move;
            o = CopyItem(m_src.get(), m_data.names[i], srcPath, m_dst.get(), targets[i], m_dstPath);
            if (move && (m_moved.size() >= kMoveBatchItems || m_movedBytes >= kMoveBatchBytes))
                RemoveMovedSources();
        }
        if (o == Outcome::Done) ++m_data.counts.done;
    }
    // Runs after a cancel too: sources whose copies were completed still go.
    if (move) RemoveMovedSources();
    // Deepest first. rmdir removes only empty folders, so a folder that received an item stays.
    // Only folders created directly under their final name are in m_newDirs.
    if (m_cancelled) {
        // Folders made for items that never came.
        for (auto it = m_newDirs.rbegin(); it != m_newDirs.rend(); ++it) ::rmdir(it->constData());
    }
    // Failures and skips were counted item by item; Run turns them into errorKind.
    return true;
}

// A file is unlinked without a question, and errors are ignored.
void Engine::RemoveTemp(int dirfd, const QByteArray& name, bool isDir) {
    if (!isDir) {
        ::unlinkat(dirfd, name.constData(), 0);
        return;
    }
    // A folder this operation was filling under a temporary name: all of it is ours,
    // and it goes even when the operation was cancelled.
    const bool skipAll = m_skipAllFailures;
    // Failures while removing are not asked about, and m_cleaning keeps Cancelled false, so the
    // whole tree goes. The earlier skip-all setting is restored afterwards.
    m_skipAllFailures = true;
    m_cleaning = true;
    struct stat st;
    if (StatAt(dirfd, name.constData(), &st) == 0) RemoveTree(dirfd, name, name, st.st_dev, 0);
    m_cleaning = false;
    m_skipAllFailures = skipAll;
}

// The source is stat'ed again here, since it may have changed since the listing. FIFOs, sockets
// and devices are skipped and marked done. A folder that is one of this operation's own copies is
// skipped silently, without a count or ItemDone.
Outcome Engine::CopyItem(int srcDir, const QByteArray& srcName, const QByteArray& srcPath,
                         int dstDir, QByteArray dstName, const QByteArray& dstFolder, bool fresh) {
    if (Cancelled()) return Outcome::Cancelled;
    struct stat st;
    for (;;) {
        const int err = StatAt(srcDir, srcName.constData(), &st);
        if (err == 0) break;
        if (!RetryAfter(FileOpStep::Read, srcPath, err))
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    Begin(srcPath);
    if (const std::optional<FileOpSkip> special = SpecialKind(st.st_mode)) {
        Skip(srcPath, *special);
        ItemDone();
        return Outcome::Skipped;
    }
    const bool isDir = S_ISDIR(st.st_mode);
    if (isDir && m_madeDirs.count(IdOf(st)))
        return Outcome::Skipped;  // our own copy, seen through a mount

    // The conflict loop does not run when fresh: in a folder this operation made, no target can be
    // in the way.
    bool replace = false;
    // Should something appear there meanwhile, the rename into place finds it.
    for (; !fresh;) {
        struct stat dst;
        const QByteArray dstPath = Join(dstFolder, dstName);
        const int err = StatAt(dstDir, dstName.constData(), &dst);
        if (err == ENOENT) break;
        if (err) {
            if (RetryAfter(FileOpStep::Read, dstPath, err)) continue;
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        if (isDir && S_ISDIR(dst.st_mode))
            return CopyDir(srcDir, srcName, srcPath, st, dstDir, dstName, dstFolder, false, true);
        const ConflictAnswer a = AskConflict(srcPath, st, dstPath, dst);
        if (a.choice == ConflictChoice::Cancel) return Outcome::Cancelled;
        if (a.choice == ConflictChoice::Skip) {
            ++m_data.counts.skipped;
            ItemDone();
            return Outcome::Skipped;
        }
        if (a.choice == ConflictChoice::Rename) {
            // AskConflict has checked the new name; the loop checks it for a conflict of its own.
            dstName = a.newName;
            continue;
        }
        // Overwrite of a folder by a file, link or other non-folder is reported as a failure with
        // EISDIR.
        if (S_ISDIR(dst.st_mode)) {
            // A folder with all it holds is not replaced by a file.
            RetryAfter(FileOpStep::Write, dstPath, EISDIR);
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        // The existing item stays until Place renames the complete copy over it.
        replace = true;
        break;
    }

    // Specials were skipped above, so whatever is neither a regular file nor a link is a folder.
    if (S_ISREG(st.st_mode))
        return CopyFile(srcDir, srcName, srcPath, dstDir, dstName, dstFolder, replace);
    if (S_ISLNK(st.st_mode))
        return CopySymlink(srcDir, srcName, srcPath, st, dstDir, dstName, dstFolder, replace);
    return CopyDir(srcDir, srcName, srcPath, st, dstDir, dstName, dstFolder, replace, false);
}

// Without replace, the rename must not replace anything. A file replaces with a plain renameat,
// which swaps it into place in one step. A folder is exchanged with the existing item, and the old
// item, now under the temporary name, is then removed according to its own type.
Outcome Engine::Place(int dstDir, const QByteArray& temp, QByteArray& dstName,
                      const QByteArray& dstFolder, bool replace, bool isDir,
                      const QByteArray& srcPath, const struct stat& st) {
    for (;;) {
        const QByteArray dstPath = Join(dstFolder, dstName);
        int err;
        if (!replace) {
            err = RenameNoReplace(dstDir, temp.constData(), dstDir, dstName.constData());
        } else if (!isDir) {
            err =
                ::renameat(dstDir, temp.constData(), dstDir, dstName.constData()) == 0 ? 0 : errno;
        } else {
            // A folder in place of something else: swap the two, then the old one goes.
            err = RenameExchange(dstDir, temp.constData(), dstDir, dstName.constData());
            // Where the exchange is not supported, the existing item is renamed aside under a
            // fresh temporary name and the copy takes its name. If that rename fails, the existing
            // item is put back; if it succeeds, the aside name is unlinked.
            if (err == 0) {
                struct stat old;
                if (StatAt(dstDir, temp.constData(), &old) == 0)
                    RemoveTemp(dstDir, temp, S_ISDIR(old.st_mode));
            } else if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
                int e2 = 0;
                const QByteArray aside = MakeTemp(
                    [&](const char* n) {
                        return RenameNoReplace(dstDir, dstName.constData(), dstDir, n);
                    },
                    &e2);
                if (aside.isEmpty()) {
                    err = e2;
                } else if ((err = RenameNoReplace(dstDir, temp.constData(), dstDir,
                                                  dstName.constData())) != 0) {
                    RenameNoReplace(dstDir, aside.constData(), dstDir, dstName.constData());
                } else {
                    ::unlinkat(dstDir, aside.constData(), 0);
                }
            }
        }
        if (err == 0) {
            ItemDone();
            return Outcome::Done;
        }
        // Something got the name while the copy was being made. An Overwrite is followed unless a
        // non-folder would replace a folder: 1170 refuses that with EISDIR, after the temporary
        // copy is removed.
        if (err == EEXIST && !replace) {
            // It appeared while the copy was made.
            struct stat dst;
            if (StatAt(dstDir, dstName.constData(), &dst) == 0) {
                const bool existingIsDir = S_ISDIR(dst.st_mode);
                const ConflictAnswer a = AskConflict(srcPath, st, dstPath, dst);
                if (a.choice == ConflictChoice::Overwrite && !(existingIsDir && !isDir)) {
                    replace = true;
                    continue;
                }
                if (a.choice == ConflictChoice::Rename) {
                    dstName = a.newName;
                    continue;
                }
                RemoveTemp(dstDir, temp, isDir);
                if (a.choice == ConflictChoice::Cancel) return Outcome::Cancelled;
                if (a.choice == ConflictChoice::Overwrite) {
                    RetryAfter(FileOpStep::Write, dstPath, EISDIR);
                    return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
                }
                ++m_data.counts.skipped;
                ItemDone();
                return Outcome::Skipped;
            }
            // The item vanished again before it could be stat'ed, so the rename is tried again.
            continue;
        }
        // Any other error is asked about. Giving up removes the temporary copy, so no half item
        // remains under any name.
        if (RetryAfter(FileOpStep::Rename, dstPath, err)) continue;
        RemoveTemp(dstDir, temp, isDir);
        return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
}

// Reopens the source on every attempt. O_NOFOLLOW makes a symlink fail with ELOOP. When
// typeFromListing is set, the caller chose this from a DT_REG entry; ELOOP or EINVAL then means
// the entry is no longer a regular file, and NotAFile sends it back to CopyItem instead of asking
// the user.
Outcome Engine::CopyFile(int srcDir, const QByteArray& srcName, const QByteArray& srcPath,
                         int dstDir, QByteArray& dstName, const QByteArray& dstFolder, bool replace,
                         bool typeFromListing) {
    for (;;) {
        if (Cancelled()) return Outcome::Cancelled;
        // O_NONBLOCK: should a FIFO have taken the file's place, opening it must not wait.
        UniqueFd in(::openat(srcDir, srcName.constData(),
                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat st;
        int err = 0;
        if (!in.valid())
            err = errno;
        else if (::fstat(in.get(), &st) != 0)
            err = errno;
        else if (!S_ISREG(st.st_mode))
            err = EINVAL;
        if ((err == ELOOP || err == EINVAL) && typeFromListing) return Outcome::NotAFile;
        if (err) {
            if (RetryAfter(FileOpStep::Read, srcPath, err)) continue;
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        const QByteArray dstPath = Join(dstFolder, dstName);

        // A further name of a file copied before becomes a further name of its copy.
        if (st.st_nlink > 1) {
            // m_links maps a source file's identity to the full path of its first copy. A later
            // name of that file is linked to that copy and its size counted without copying. If
            // linkat fails, for example across devices, a full copy follows.
            const auto it = m_links.find(IdOf(st));
            if (it != m_links.end()) {
                int e = 0;
                const QByteArray temp = MakeTemp(
                    [&](const char* n) {
                        return ::linkat(AT_FDCWD, it->second.constData(), dstDir, n, 0) == 0
                                   ? 0
                                   : errno;
                    },
                    &e);
                if (!temp.isEmpty()) {
                    AddBytes(quint64(std::max<off_t>(st.st_size, 0)));
                    const Outcome o =
                        Place(dstDir, temp, dstName, dstFolder, replace, false, srcPath, st);
                    if (o == Outcome::Done) Moved(srcPath, st, dstDir);
                    return o;
                }
            }
        }

        int createErr = 0;
        int outFd = -1;
        // Outside folders where the umask decides, the file is created 0600 and CopyMetadata
        // changes the mode afterwards. O_EXCL never opens an existing file, and O_NOFOLLOW never
        // opens through a link.
        const mode_t createMode = m_umaskRules ? CreateMode(st) : 0600;
        const QByteArray temp = MakeTemp(
            [&](const char* n) {
                outFd = ::openat(dstDir, n, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                 createMode);
                return outFd >= 0 ? 0 : errno;
            },
            &createErr);
        if (temp.isEmpty()) {
            if (RetryAfter(FileOpStep::Write, dstPath, createErr)) continue;
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        UniqueFd out(outFd);

        // The bytes done before this attempt, restored if it fails.
        const quint64 before = m_status.bytesDone;
        DataCopyHooks hooks;
        // Cancel is checked again after the test hook, which may take its time, so a cancel made
        // meanwhile stops the copy before the next piece.
        hooks.beforeChunk = [&](quint64 offset, quint64 count) {
            if (Cancelled()) return ECANCELED;
            if (const int e = m_hooks->BeforeWrite(dstPath, offset, count)) return e;
            return Cancelled() ? ECANCELED : 0;
        };
        hooks.onBytes = [&](quint64 n) { AddBytes(n); };
        // Whether the two file systems can share extents, learnt from the first file.
        const std::pair<dev_t, dev_t> devs{st.st_dev, m_dstSt.st_dev};
        // m_noClone holds (source device, target device) pairs where a clone was found
        // unsupported. CopyData reports such a pair through the pointer, and the pair is
        // remembered so later files skip the attempt.
        bool cannotClone = m_noClone.count(devs) > 0;
        hooks.allowClone = m_hooks->AllowClone() && !cannotClone;
        hooks.cloneUnsupported = &cannotClone;
        err = CopyData(in.get(), out.get(), st, hooks);
        if (cannotClone) m_noClone.insert(devs);
        // Only a replacement is fdatasync'd, because the old file goes as soon as it is renamed
        // over. The copied sources of a move are synced later with syncfs.
        if (!err) {
            CopyMetadata(out.get(), st, createMode);
            // What replaces an existing file must be on disk before the old one goes.
            if (replace && ::fdatasync(out.get()) != 0) err = errno;
        }
        // An error from close counts when the copy itself succeeded.
        const int closeErr = out.Close();
        if (!err) err = closeErr;
        if (err) {
            ::unlinkat(dstDir, temp.constData(), 0);
            // The bytes of a failed attempt do not count.
            m_status.bytesDone = before;
            // The temporary file is gone and the bytes are rolled back. A cancel returns with no
            // question; any other error is asked about, and Retry starts over by reopening the
            // source.
            if (err == ECANCELED && Cancelled()) return Outcome::Cancelled;
            if (RetryAfter(FileOpStep::Write, dstPath, err)) continue;
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        const Outcome o = Place(dstDir, temp, dstName, dstFolder, replace, false, srcPath, st);
        if (o == Outcome::Done) {
            // Recorded only once placed, under the final name, which a Rename answer may have
            // changed.
            if (st.st_nlink > 1) m_links[IdOf(st)] = Join(dstFolder, dstName);
            Moved(srcPath, st, dstDir);
        }
        return o;
    }
}

Outcome Engine::CopySymlink(int srcDir, const QByteArray& srcName, const QByteArray& srcPath,
                            const struct stat& st, int dstDir, QByteArray& dstName,
                            const QByteArray& dstFolder, bool replace) {
    for (;;) {
        if (Cancelled()) return Outcome::Cancelled;
        // At least 256 bytes, or st_size + 1. readlinkat truncates without saying so, so a result
        // that fills the whole buffer may be cut short, and the buffer doubles. A 10-byte target
        // fits the first buffer of 256.
        QByteArray target(std::max<off_t>(st.st_size, 255) + 1, '\0');
        ssize_t n;
        while ((n = ::readlinkat(srcDir, srcName.constData(), target.data(),
                                 std::size_t(target.size()))) == ssize_t(target.size()))
            target.resize(target.size() * 2);
        int err = n < 0 ? errno : 0;
        QByteArray temp;
        if (!err) {
            target.truncate(n);
            temp = MakeTemp(
                [&](const char* name) {
                    return ::symlinkat(target.constData(), dstDir, name) == 0 ? 0 : errno;
                },
                &err);
        }
        // A failed read is reported on the source path, a failed symlinkat on the target path.
        if (err) {
            if (RetryAfter(n < 0 ? FileOpStep::Read : FileOpStep::Link,
                           n < 0 ? srcPath : Join(dstFolder, dstName), err))
                continue;
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        if (IsRoot())
            ::fchownat(dstDir, temp.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
        // Owner (as root only) and times are set on the link itself; failures are ignored, and no
        // mode is copied.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(dstDir, temp.constData(), times, AT_SYMLINK_NOFOLLOW);
        const Outcome o = Place(dstDir, temp, dstName, dstFolder, replace, false, srcPath, st);
        if (o == Outcome::Done) Moved(srcPath, st, dstDir);
        return o;
    }
}

// m_dirStack holds the identities of the folders being copied in the current descent. A folder met
// again inside itself, for example through a bind mount, fails with ELOOP instead of recursing
// without end.
Outcome Engine::CopyDir(int srcDir, const QByteArray& srcName, const QByteArray& srcPath,
                        const struct stat& st, int dstDir, QByteArray& dstName,
                        const QByteArray& dstFolder, bool replace, bool merge) {
    if (std::find(m_dirStack.begin(), m_dirStack.end(), IdOf(st)) != m_dirStack.end()) {
        RetryAfter(FileOpStep::List, srcPath, ELOOP);
        return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    UniqueFd src;
    for (;;) {
        src = OpenDir(srcDir, srcName.constData());
        if (src.valid()) break;
        if (!RetryAfter(FileOpStep::List, srcPath, errno))
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    const QByteArray dstPath = Join(dstFolder, dstName);
    // Creation modes: merge makes nothing; replace makes a temporary folder; otherwise the final
    // name is made and remembered in m_newDirs for cleanup on cancel. Folders start 0700 while
    // filled, and CopyMetadata gives them their own mode at the end. An EEXIST folder made
    // meanwhile becomes a merge.
    QByteArray work = dstName;  // the name filled: a temporary one when it replaces an item
    for (;;) {
        int err = 0;
        if (merge) break;
        if (replace) {
            work = MakeTemp(
                [&](const char* n) { return ::mkdirat(dstDir, n, 0700) == 0 ? 0 : errno; }, &err);
        } else if (::mkdirat(dstDir, dstName.constData(), 0700) != 0) {
            err = errno;
            struct stat existing;
            if (err == EEXIST && StatAt(dstDir, dstName.constData(), &existing) == 0 &&
                S_ISDIR(existing.st_mode)) {
                merge = true;  // made meanwhile
                break;
            }
        } else {
            m_newDirs.push_back(dstPath);
        }
        if (!err) break;
        if (!RetryAfter(FileOpStep::CreateFolder, dstPath, err))
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    // If the folder cannot be opened, a temporary one is removed and the error is reported as
    // CreateFolder.
    UniqueFd dst = OpenDir(dstDir, work.constData());
    struct stat dstSt;
    if (!dst.valid() || ::fstat(dst.get(), &dstSt) != 0) {
        const int err = errno;
        if (replace) RemoveTemp(dstDir, work, true);
        RetryAfter(FileOpStep::CreateFolder, dstPath, err);
        return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    // Only folders this operation made go into m_madeDirs, which CopyItem uses to skip copying its
    // own copies.
    if (!merge) m_madeDirs.insert(IdOf(dstSt));
    // Recorded before its children, so RemoveMovedSources, which works backwards, removes the
    // children first.
    Moved(srcPath, st, dstDir);

    m_dirStack.push_back(IdOf(st));
    // Only a folder made here is fresh, with no conflict checks for its children.
    const Outcome children = CopyChildren(src.get(), srcPath, dst.get(), dstPath, !merge);
    m_dirStack.pop_back();
    // Set after the children, so writing them does not change the folder's times.
    if (!merge) CopyMetadata(dst.get(), st);

    // CopyChildren returns Done, Failed or Cancelled; skipped children still give Done.
    if (replace) {
        if (children != Outcome::Done) {
            // Half a folder does not replace a whole file.
            RemoveTemp(dstDir, work, true);
            return children;
        }
        return Place(dstDir, work, dstName, dstFolder, true, true, srcPath, st);
    }
    // A folder with failed children is not marked done, and RunCopyMove does not count it.
    if (children == Outcome::Done) ItemDone();
    return children;
}

Outcome Engine::CopyChildren(int srcFd, const QByteArray& srcPath, int dstFd,
                             const QByteArray& dstPath, bool fresh) {
    // The umask decides a folder's file modes only where it has no default ACL; the previous
    // setting is restored before return, so nested folders do not leak theirs.
    std::vector<QByteArray> names;
    std::vector<unsigned char> types;
    for (;;) {
        const int err = ReadNames(srcFd, &names, &types);
        if (err == 0) break;
        if (!RetryAfter(FileOpStep::List, srcPath, err))
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    // New files here get the mode they end with unless a default ACL would change it.
    const bool umaskRules = std::exchange(m_umaskRules, !HasDefaultAcl(dstFd));

    // Files the listing names in a folder we made: nothing can be in the way, so the
    // crew copies them while this thread goes on with the rest (and into subfolders).
    // A move records what it copied: it stays here.
    FolderFiles files;
    // The crew is used only in a folder this operation made, outside a move (whose records must
    // stay on this thread), and when nothing is cancelled. queued marks the entries the crew
    // takes, so the loop below passes over them.
    std::vector<bool> queued;
    // The crew's jobs end before what they use goes, even when something throws.
    struct WaitForCrew {
        // Should anything throw between Add and the explicit Wait, the destructor waits for the
        // jobs, which point at names, files and the descriptors of this frame.
        CopyCrew* crew = nullptr;
        FolderFiles* files;
        ~WaitForCrew() {
            if (crew) crew->Wait(*files, {});
        }
    } waitForCrew{nullptr, &files};
    if (fresh && !m_recordMoves && !Cancelled()) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (types[i] == DT_REG) files.which.push_back(i);
    }
    if (!files.which.empty()) {
        // Made on first use and kept for later folders; a negative hook answer lets
        // DefaultCopyWorkers decide the number of threads.
        if (!m_crew) {
            const int workers = m_hooks->CopyWorkers();
            m_crew = std::make_unique<CopyCrew>(
                workers < 0 ? DefaultCopyWorkers() : workers,
                [this](CopyCrew::Batch& b, std::size_t k) {
                    CopyQueuedFile(static_cast<FolderFiles&>(b), k);
                });
        }
        files.srcFd = srcFd;
        files.dstFd = dstFd;
        files.dstPath = &dstPath;
        files.names = &names;
        files.results.resize(files.which.size());
        files.umaskRules = m_umaskRules;
        files.allowClone = m_hooks->AllowClone();
        files.srcDev = m_srcSt.st_dev;
        // Seeded from what earlier files learnt about the pair of top folders' devices.
        files.cannotClone = m_noClone.count({m_srcSt.st_dev, m_dstSt.st_dev}) > 0;
        queued.assign(names.size(), false);
        for (const std::size_t i : files.which) queued[i] = true;
        // The current item shown while the crew works is the first queued file.
        Begin(Join(srcPath, names[files.which.front()]));
        m_crew->Add(files, files.which.size());
        waitForCrew.crew = m_crew.get();
    }

    Outcome all = Outcome::Done;
    // This thread copies everything not queued, including subfolders, while the crew works. Fresh
    // regular files here occur in a move, which records its sources: they go straight to CopyFile,
    // and NotAFile retries through CopyItem. A cancel stops the loop.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!queued.empty() && queued[i]) continue;
        const QByteArray& name = names[i];
        const QByteArray path = Join(srcPath, name);
        Outcome o;
        if (fresh && types[i] == DT_REG && !Cancelled()) {
            // Nothing can be in the way, and the open checks what the folder said.
            Begin(path);
            QByteArray dstName = name;
            o = CopyFile(srcFd, name, path, dstFd, dstName, dstPath, false, true);
        } else {
            o = CopyItem(srcFd, name, path, dstFd, name, dstPath, fresh);
        }
        if (o == Outcome::NotAFile) o = CopyItem(srcFd, name, path, dstFd, name, dstPath, fresh);
        if (o == Outcome::Cancelled) {
            all = o;
            break;
        }
        if (o == Outcome::Failed) all = Outcome::Failed;
    }
    if (!files.which.empty()) {
        // Progress keeps going out while this thread waits for the crew.
        m_crew->Wait(files, [this] { Report(false); });
        waitForCrew.crew = nullptr;
        const Outcome o = FinishQueued(files, srcPath);
        // Cancelled overrides everything; Failed replaces only Done.
        if (o == Outcome::Cancelled || (o == Outcome::Failed && all == Outcome::Done)) all = o;
    }
    m_umaskRules = umaskRules;
    return all;
}

// Runs on a crew thread, so it asks nothing and writes only results[k], the batch's atomic flag
// and the crew counters; StopRequested is used because it leaves m_cancelled alone. A non-regular
// file and a file with several names both come back as Redo, so the m_links records stay on the
// operation's thread.
void Engine::CopyQueuedFile(FolderFiles& files, std::size_t k) {
    FolderFiles::Result& r = files.results[k];
    const QByteArray& name = (*files.names)[files.which[k]];
    if (StopRequested()) {
        r.kind = FolderFiles::Result::Cancelled;
        return;
    }
    try {
        UniqueFd in(::openat(files.srcFd, name.constData(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat& st = r.st;
        int err = 0;
        if (!in.valid())
            err = errno;
        else if (::fstat(in.get(), &st) != 0)
            err = errno;
        else if (!S_ISREG(st.st_mode) || st.st_nlink > 1)
            err = EINVAL;
        if (err == ELOOP || err == EINVAL) {
            r.kind = FolderFiles::Result::Redo;
            return;
        }
        if (err) {
            // Fields in order: kind, onTarget, step, err, temp, st.
            r = {FolderFiles::Result::Failed, false, FileOpStep::Read, err, {}, st};
            return;
        }

        int outFd = -1;
        const mode_t createMode = files.umaskRules ? CreateMode(st) : 0600;
        const QByteArray temp = MakeTemp(
            [&](const char* n) {
                outFd = ::openat(files.dstFd, n,
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
                return outFd >= 0 ? 0 : errno;
            },
            &err);
        if (temp.isEmpty()) {
            r = {FolderFiles::Result::Failed, true, FileOpStep::Write, err, {}, st};
            return;
        }
        UniqueFd out(outFd);

        // added tracks this file's bytes, so a failed attempt can take them back out of
        // m_crewBytes.
        quint64 added = 0;
        QByteArray dstPath;  // for the hooks only: most copies have none
        DataCopyHooks hooks;
        hooks.beforeChunk = [&](quint64 offset, quint64 count) {
            if (StopRequested()) return ECANCELED;
            // The target path is built once per file, and only when the operation has hooks.
            if (m_data.hooks) {
                if (dstPath.isEmpty()) dstPath = Join(*files.dstPath, name);
                if (const int e = m_hooks->BeforeWrite(dstPath, offset, count)) return e;
            }
            return StopRequested() ? ECANCELED : 0;
        };
        hooks.onBytes = [&](quint64 n) {
            added += n;
            m_crewBytes.fetch_add(n, std::memory_order_relaxed);
        };
        // Only files on the batch's source device share the cannotClone flag.
        const bool known = st.st_dev == files.srcDev;
        bool cannotClone = known && files.cannotClone.load(std::memory_order_relaxed);
        hooks.allowClone = files.allowClone && !cannotClone;
        hooks.cloneUnsupported = &cannotClone;
        err = CopyData(in.get(), out.get(), st, hooks);
        if (cannotClone && known) files.cannotClone.store(true, std::memory_order_relaxed);
        // No fdatasync here: a queued file never replaces anything.
        if (!err) CopyMetadata(out.get(), st, createMode);
        const int closeErr = out.Close();
        if (!err) err = closeErr;
        if (err) {
            ::unlinkat(files.dstFd, temp.constData(), 0);
            // The bytes of a failed attempt do not count.
            m_crewBytes.fetch_sub(added, std::memory_order_relaxed);
            // The temporary file is removed and the bytes taken back. A cancel is recorded as
            // Cancelled, any other error as a target failure for FinishQueued to ask about.
            if (err == ECANCELED && StopRequested())
                r.kind = FolderFiles::Result::Cancelled;
            else
                r = {FolderFiles::Result::Failed, true, FileOpStep::Write, err, {}, st};
            return;
        }
        // Any failure of the rename into place, including a name taken meanwhile, leaves the
        // complete copy under temp for FinishQueued to place with questions.
        if (RenameNoReplace(files.dstFd, temp.constData(), files.dstFd, name.constData()) != 0) {
            r.kind = FolderFiles::Result::Unplaced;
            r.temp = temp;
            return;
        }
        m_crewItems.fetch_add(1, std::memory_order_relaxed);
        r.kind = FolderFiles::Result::Done;
    } catch (const std::bad_alloc&) {
        r.kind = FolderFiles::Result::Failed;
        r.step = FileOpStep::Read;
        r.err = ENOMEM;
    }
}

// Runs on the operation's thread after the crew's Wait. A learnt clone failure is kept for later
// files. Results are handled in job order, with questions allowed here.
Outcome Engine::FinishQueued(FolderFiles& files, const QByteArray& srcPath) {
    if (files.cannotClone) m_noClone.insert({m_srcSt.st_dev, m_dstSt.st_dev});
    Outcome all = Outcome::Done;
    for (std::size_t k = 0; k < files.which.size(); ++k) {
        FolderFiles::Result& r = files.results[k];
        if (r.kind == FolderFiles::Result::Done) continue;
        const QByteArray& name = (*files.names)[files.which[k]];
        // After a cancel, each remaining unplaced copy is removed, so no complete copy lingers
        // under a temporary name. Failed and Redo jobs left nothing behind.
        if (r.kind == FolderFiles::Result::Cancelled || Cancelled()) {
            if (r.kind == FolderFiles::Result::Unplaced)
                ::unlinkat(files.dstFd, r.temp.constData(), 0);
            m_cancelled = true;
            all = Outcome::Cancelled;
            continue;  // every complete copy still waiting for its name goes
        }
        const QByteArray path = Join(srcPath, name);
        QByteArray dstName = name;
        Begin(path);
        Outcome o = Outcome::Done;
        // Place handles the name taken meanwhile, asking about the conflict.
        if (r.kind == FolderFiles::Result::Unplaced) {
            o = Place(files.dstFd, r.temp, dstName, *files.dstPath, false, false, path, r.st);
        } else {
            // A Redo is copied again at once; a failure is asked about first, and only Retry
            // copies it again. NotAFile then goes through CopyItem as a fresh entry.
            const bool redo =
                r.kind == FolderFiles::Result::Redo ||
                RetryAfter(r.step, r.onTarget ? Join(*files.dstPath, name) : path, r.err);
            o = !redo ? (m_cancelled ? Outcome::Cancelled : Outcome::Failed)
                      : CopyFile(files.srcFd, name, path, files.dstFd, dstName, *files.dstPath,
                                 false, true);
            if (o == Outcome::NotAFile)
                o = CopyItem(files.srcFd, name, path, files.dstFd, name, *files.dstPath, true);
        }
        if (o == Outcome::Cancelled) all = o;
        if (o == Outcome::Failed && all == Outcome::Done) all = o;
    }
    return all;
}

// Does nothing unless the current item is being copied for a move. One duplicate descriptor is
// kept per destination device for the syncfs before removal. Entries are appended in visiting
// order, each folder before its contents.
void Engine::Moved(const QByteArray& path, const struct stat& st, int dstDir) {
    if (!m_recordMoves) return;
    struct stat d;
    if (::fstat(dstDir, &d) == 0 && !m_syncTargets.count(d.st_dev))
        m_syncTargets.emplace(d.st_dev, UniqueFd(::fcntl(dstDir, F_DUPFD_CLOEXEC, 0)));
    m_moved.push_back({path, st});
    // Only regular files count toward kMoveBatchBytes.
    if (S_ISREG(st.st_mode)) m_movedBytes += quint64(std::max<off_t>(st.st_size, 0));
}

// If any target's syncfs fails, the error is reported and the whole batch is dropped without
// removing a thing: sources and copies both remain. m_syncTargets is kept across batches.
void Engine::RemoveMovedSources() {
    if (m_moved.empty()) return;
    // The copies must be on disk before their only other instance goes.
    for (const auto& [dev, fd] : m_syncTargets)
        if (::syncfs(fd.get()) != 0) {
            RetryAfter(FileOpStep::Write, m_dstPath, errno);
            m_moved.clear();
            m_movedBytes = 0;
            return;
        }
    // Children before their folders; a folder that still holds something stays.
    for (auto it = m_moved.rbegin(); it != m_moved.rend(); ++it) {
        // Backwards, so children go before their folder. A source that is gone is passed over
        // silently. A changed identity or type, or for a file a changed size or modification time,
        // keeps the source as Changed, since its copy may no longer match it.
        struct stat now;
        if (::lstat(it->path.constData(), &now) != 0) continue;
        const bool dir = S_ISDIR(it->st.st_mode);
        if (IdOf(now) != IdOf(it->st) || (now.st_mode & S_IFMT) != (it->st.st_mode & S_IFMT)) {
            Skip(it->path, FileOpSkip::Changed);
            continue;
        }
        if (!dir && (now.st_size != it->st.st_size || now.st_mtim.tv_sec != it->st.st_mtim.tv_sec ||
                     now.st_mtim.tv_nsec != it->st.st_mtim.tv_nsec)) {
            Skip(it->path, FileOpSkip::Changed);
            continue;
        }
        if (!dir) m_hooks->RemovingSource(it->path);
        // Paths are absolute, so removal goes by path. A folder that still holds something, such
        // as a kept child, stays without a question; other errors are asked about.
        for (;;) {
            if (::unlinkat(AT_FDCWD, it->path.constData(), dir ? AT_REMOVEDIR : 0) == 0) break;
            const int err = errno;
            if (dir && (err == ENOTEMPTY || err == EEXIST)) break;
            if (!RetryAfter(FileOpStep::Remove, it->path, err)) break;
        }
    }
    m_moved.clear();
    m_movedBytes = 0;
}

// A rename that must not replace anything. On EXDEV the item is counted synchronously, copied with
// recording on, and its sources removed at once rather than batched.
Outcome Engine::MoveItem(int srcDir, const QByteArray& srcName, const QByteArray& srcPath,
                         int dstDir, QByteArray dstName, const QByteArray& dstFolder) {
    if (Cancelled()) return Outcome::Cancelled;
    Begin(srcPath);
    for (;;) {
        const QByteArray dstPath = Join(dstFolder, dstName);
        const int err = RenameNoReplace(srcDir, srcName.constData(), dstDir, dstName.constData());
        if (err == 0) {
            ItemDone();
            return Outcome::Done;
        }
        if (err == EXDEV) {
            // Another mount of the same or another file system: copy, then remove.
            Count(srcDir, srcName);
            m_recordMoves = true;
            const Outcome o = CopyItem(srcDir, srcName, srcPath, dstDir, dstName, dstFolder);
            RemoveMovedSources();
            return o;
        }
        if (err != EEXIST) {
            if (RetryAfter(FileOpStep::Rename, srcPath, err)) continue;
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        // If either stat fails, the item changed meanwhile and the rename is tried again.
        struct stat s, d;
        if (StatAt(srcDir, srcName.constData(), &s) != 0 ||
            StatAt(dstDir, dstName.constData(), &d) != 0)
            continue;
        if (S_ISDIR(s.st_mode) && S_ISDIR(d.st_mode)) {
            // Folder onto folder: its items join the other's.
            UniqueFd from = OpenDir(srcDir, srcName.constData());
            // errno is the OpenDir error; ReadNames returns its own.
            UniqueFd to = OpenDir(dstDir, dstName.constData());
            std::vector<QByteArray> names;
            int e = !from.valid() || !to.valid() ? errno : ReadNames(from.get(), &names);
            if (e) {
                if (RetryAfter(FileOpStep::List, srcPath, e)) continue;
                return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
            }
            Outcome all = Outcome::Done;
            for (const QByteArray& n : names) {
                const Outcome o = MoveItem(from.get(), n, Join(srcPath, n), to.get(), n, dstPath);
                // On cancel the source folder stays with whatever was not moved.
                if (o == Outcome::Cancelled) return o;
                if (o == Outcome::Failed)
                    all = Outcome::Failed;
                else if (o == Outcome::Skipped && all == Outcome::Done)
                    all = Outcome::Skipped;
            }
            // The source folder is removed only when every child moved; a skipped or failed child
            // leaves it in place.
            if (all == Outcome::Done) {
                while (::unlinkat(srcDir, srcName.constData(), AT_REMOVEDIR) != 0)
                    if (!RetryAfter(FileOpStep::Remove, srcPath, errno))
                        return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
                ItemDone();
            }
            return all;
        }
        const ConflictAnswer a = AskConflict(srcPath, s, dstPath, d);
        if (a.choice == ConflictChoice::Cancel) return Outcome::Cancelled;
        if (a.choice == ConflictChoice::Skip) {
            ++m_data.counts.skipped;
            ItemDone();
            return Outcome::Skipped;
        }
        if (a.choice == ConflictChoice::Rename) {
            dstName = a.newName;
            continue;
        }
        int e;
        // Overwrite: a folder target is refused with EISDIR. A folder source is exchanged with the
        // target, and the replaced item, now under the source's name, is unlinked. A non-folder
        // source replaces with renameat.
        if (S_ISDIR(d.st_mode)) {
            e = EISDIR;
        } else if (S_ISDIR(s.st_mode)) {
            e = RenameExchange(srcDir, srcName.constData(), dstDir, dstName.constData());
            if (e == 0) ::unlinkat(srcDir, srcName.constData(), 0);  // the replaced item, now here
        } else {
            e = ::renameat(srcDir, srcName.constData(), dstDir, dstName.constData()) == 0 ? 0
                                                                                          : errno;
        }
        if (e == 0) {
            ItemDone();
            return Outcome::Done;
        }
        // EXDEV goes round again, where the first rename leads to the copy path.
        if (e == EXDEV) continue;
        if (RetryAfter(FileOpStep::Rename, srcPath, e)) continue;
        return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
}

}  // namespace fileop
