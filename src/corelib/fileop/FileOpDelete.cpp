/*
 * Deletes the selected items of one source folder, to the Trash or for good, or wipes them by
 * overwriting each regular file before unlinking it. RunDelete asks once for confirmation, starts
 * the background count, then hands each name either to TrashMover or to DeleteItem. RemoveTree
 * walks a folder depth first and removes children before the folder itself. For a plain delete it
 * first tries the multi-threaded RemoveTreeParallel. WipeFile overwrites, truncates, renames and
 * then unlinks a file.
 */
#include "corelib/fileop/FileOpEngine.h"

#include "corelib/fileop/FileOpTrash.h"
#include "corelib/fileop/TreeRemove.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Delete, to the Trash or for good, and wipe.

namespace fileop {

bool Engine::RunDelete() {
    // Wipe1 gives 1 pass, Wipe3 gives 3, and every other kind gives 0, which means removal without
    // overwriting.
    const int passes = m_data.kind == FileOp::Wipe1 ? 1 : m_data.kind == FileOp::Wipe3 ? 3 : 0;
    // A wipe never goes to the Trash, even with FOF_ALLOWUNDO set.
    const bool toTrash = passes == 0 && (m_data.flags & FOF_ALLOWUNDO);
    if (!OpenSource()) return true;
    if (!(m_data.flags & FOF_NOCONFIRMATION)) {
        const YesNoAll a =
            AskQuestion(toTrash ? FileOpQuestion::ConfirmTrash : FileOpQuestion::ConfirmDelete,
                        Join(m_srcPath, m_data.names.front()), 0, nullptr);
        // Any answer but Yes or YesToAll, No included, cancels the whole operation, not just this
        // item.
        if (a != YesNoAll::Yes && a != YesNoAll::YesToAll) {
            m_cancelled = true;
            return true;
        }
    }
    if (toTrash) {
        m_status.itemsTotal = m_data.names.size();
    } else {
        // A delete for good moves no bytes: its progress goes by items.
        m_count.Start(m_src.get(), m_data.names, passes > 0);
        // Each byte is written once per pass through AddBytes, so the counted bytes are scaled by
        // the pass count. For example, 10 MB wiped in 3 passes shows 30 MB. A plain delete gets a
        // factor of 0.
        m_countBytesFactor = quint64(passes);
    }
    Report(true);

    TrashMover trash(m_data.nsContext, m_hooks);
    for (const QByteArray& name : m_data.names) {
        if (Cancelled()) break;
        const QByteArray path = Join(m_srcPath, name);
        Outcome o = Outcome::Done;
        if (toTrash) {
            Begin(path);
            struct stat st;
            // The stat supplies the device the Trash move is chosen by; a failure is offered for
            // retry and the item is left.
            if (const int err = StatAt(m_src.get(), name.constData(), &st)) {
                RetryAfter(FileOpStep::Trash, path, err);
                continue;
            }
            if (const int err = trash.Trash(m_src.get(), name, path, st.st_dev)) {
                // Never for good without being asked: not even when the dialog asked
                // nothing, since it asked about the Trash.
                const YesNoAll a = AskQuestion(FileOpQuestion::DeleteForGoodInstead, path, err,
                                               &m_deleteForGoodAll);
                // The fallback delete uses 0 passes and the source folder's device, so a folder
                // that is a mount point is still skipped.
                if (a == YesNoAll::Yes || a == YesNoAll::YesToAll) {
                    o = DeleteItem(m_src.get(), name, path, m_srcSt.st_dev, 0);
                } else {
                    // Only No counts as a skip; Cancel has already set the cancel state that stops
                    // the loop.
                    if (a != YesNoAll::Cancel) ++m_data.counts.skipped;
                    continue;
                }
            } else {
                // The trashed item keeps o at Done, so it is also counted in counts.done below.
                ItemDone();
            }
        } else {
            o = DeleteItem(m_src.get(), name, path, m_srcSt.st_dev, passes);
        }
        if (o == Outcome::Done) ++m_data.counts.done;
    }
    return true;
}

Outcome Engine::DeleteItem(int dirfd, const QByteArray& name, const QByteArray& path,
                           dev_t parentDev, int passes) {
    // The threaded quick pass is used only when nothing is wiped.
    return RemoveTree(dirfd, name, path, parentDev, passes, passes == 0);
}

Outcome Engine::RemoveTree(int dirfd, const QByteArray& name, const QByteArray& path,
                           dev_t parentDev, int passes, bool parallel) {
    if (Cancelled()) return Outcome::Cancelled;
    struct stat st;
    // The stat is repeated until it works or RetryAfter declines; a decline returns Cancelled when
    // the answer cancelled, else Failed.
    for (;;) {
        const int err = StatAt(dirfd, name.constData(), &st);
        if (err == 0) break;
        if (!RetryAfter(FileOpStep::Remove, path, err))
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    Begin(path);
    if (S_ISDIR(st.st_mode)) {
        // Another file system mounted inside is not part of what was selected.
        if (st.st_dev != parentDev) {
            Skip(path, FileOpSkip::OtherFileSystem);
            return Outcome::Skipped;
        }
        if (parallel) {
            // The quick pass leaves whatever it could not remove for the careful one
            // below, which asks about each failure and skips other file systems.
            const quint64 before = m_status.itemsDone;
            TreeRemoveControl control;
            control.cancel = &m_data.cancel;
            control.paused = &m_data.paused;
            control.helpers = TreeRemoveHelpers();
            control.progress = [this, before](quint64 removed, const QByteArray& current) {
                m_status.itemsDone = before + removed;
                if (!current.isEmpty()) Begin(current);
            };
            const TreeRemoveResult r = RemoveTreeParallel(dirfd, name, path, parentDev, control);
            m_status.itemsDone = before + r.removed;
            // When the folder is gone, the quick pass has done everything. Otherwise the listing
            // below finds only what it left.
            if (r.gone) return Outcome::Done;
            if (Cancelled()) return Outcome::Cancelled;
        }
        UniqueFd d;
        std::vector<QByteArray> names;
        std::vector<unsigned char> types;
        for (;;) {
            d = OpenDir(dirfd, name.constData());
            // An open failure reports its errno; a listing failure reports ReadNames' error.
            // Either way, the open and listing are tried again.
            const int err = d.valid() ? ReadNames(d.get(), &names, &types) : errno;
            if (err == 0) break;
            if (!RetryAfter(FileOpStep::List, path, err))
                return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        Outcome all = Outcome::Done;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const QByteArray& n = names[i];
            const QByteArray childPath = Join(path, n);
            // What the listing calls a file, link or the like just goes, without a stat
            // first; should it be a folder by now, the unlink says so.
            if (passes == 0 && types[i] != DT_DIR && types[i] != DT_UNKNOWN) {
                if (Cancelled()) return Outcome::Cancelled;
                Begin(childPath);
                if (::unlinkat(d.get(), n.constData(), 0) == 0) {
                    ItemDone();
                    continue;
                }
            }
            // Children are compared against this folder's device, and the recursion never runs in
            // parallel.
            const Outcome o = RemoveTree(d.get(), n, childPath, st.st_dev, passes);
            if (o == Outcome::Cancelled) return o;
            // Failed outranks Skipped. One skipped child and one failed child give Failed.
            if (o == Outcome::Failed)
                all = Outcome::Failed;
            else if (o == Outcome::Skipped && all == Outcome::Done)
                all = Outcome::Skipped;
        }
        if (all != Outcome::Done) return all;  // it still holds what was kept
        // The folder itself is removed only after every child went.
        while (::unlinkat(dirfd, name.constData(), AT_REMOVEDIR) != 0)
            if (!RetryAfter(FileOpStep::Remove, path, errno))
                return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        ItemDone();
        return Outcome::Done;
    }
    // Only regular files are overwritten; links, devices and the like are just unlinked below.
    if (passes > 0 && S_ISREG(st.st_mode)) return WipeFile(dirfd, name, path, st, passes);
    while (::unlinkat(dirfd, name.constData(), 0) != 0)
        if (!RetryAfter(FileOpStep::Remove, path, errno))
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    ItemDone();
    return Outcome::Done;
}

Outcome Engine::WipeFile(int dirfd, const QByteArray& name, const QByteArray& path,
                         const struct stat& st, int passes) {
    // Overwriting a file with several names destroys the content behind its other names too, so
    // this asks first, remembering a to-all answer in m_wipeLinkedAll.
    if (st.st_nlink > 1) {
        const YesNoAll a = AskQuestion(FileOpQuestion::WipeHardLinked, path, 0, &m_wipeLinkedAll);
        if (a == YesNoAll::Cancel) return Outcome::Cancelled;
        if (a != YesNoAll::Yes && a != YesNoAll::YesToAll) {
            ++m_data.counts.skipped;
            return Outcome::Skipped;
        }
    }
    // Writes go in 1 MiB chunks.
    static constexpr std::size_t kChunk = 1u << 20;
    std::vector<unsigned char> buf(kChunk);
    std::mt19937_64 rng{std::random_device{}()};
    for (;;) {
        // O_NOFOLLOW refuses a symlink put in the file's place. O_NONBLOCK keeps the open from
        // hanging on a FIFO.
        UniqueFd f(::openat(dirfd, name.constData(),
                      O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat now;
        int err = 0;
        if (!f.valid())
            err = errno;
        else if (::fstat(f.get(), &now) != 0)
            err = errno;
        else if (!S_ISREG(now.st_mode) || IdOf(now) != IdOf(st))
            err = EINVAL;
        const quint64 size = err ? 0 : quint64(std::max<off_t>(now.st_size, 0));
        // 1 pass: random bytes; 3 passes: zeros, ones, random bytes.
        for (int pass = 0; pass < passes && !err; ++pass) {
            // Passes of 3 write 0x00, then 0xFF, then random bytes. A single pass writes random
            // bytes (-1).
            const int pattern = passes == 3 && pass < 2 ? (pass == 0 ? 0x00 : 0xFF) : -1;
            if (pattern >= 0)
                std::fill(buf.begin(), buf.end(), static_cast<unsigned char>(pattern));
            for (quint64 off = 0; off < size && !err;) {
                if (Cancelled()) return Outcome::Cancelled;
                // A 2.5 MiB file is written as 1 MiB, 1 MiB, then 0.5 MiB.
                const std::size_t n = std::size_t(std::min<quint64>(kChunk, size - off));
                if (pattern < 0)
                    for (std::size_t i = 0; i < n; i += 8) {
                        const quint64 r = rng();
                        std::memcpy(buf.data() + i, &r, std::min<std::size_t>(8, n - i));
                    }
                const ssize_t w = ::pwrite(f.get(), buf.data(), n, off_t(off));
                // An interrupted write is repeated at the same offset.
                if (w < 0 && errno == EINTR) continue;
                // A write of 0 bytes becomes EIO so the loop cannot spin forever.
                if (w <= 0)
                    err = w < 0 ? errno : EIO;
                else {
                    off += quint64(w);
                    AddBytes(quint64(w));
                }
            }
            // Each pass is flushed before the next one overwrites it.
            if (!err && ::fsync(f.get()) != 0) err = errno;
        }
        if (!err && (::ftruncate(f.get(), 0) != 0 || ::fsync(f.get()) != 0)) err = errno;
        if (!err) err = f.Close();
        if (err) {
            // A retry reopens the file and starts over from the first pass.
            if (RetryAfter(FileOpStep::Write, path, err)) continue;
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        break;
    }
    // The name goes too: a random one of the same length stands in before the unlink.
    QByteArray gone = name;
    // After 20 failed renames the file is unlinked under its own name.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The length is capped at 255 bytes.
        const QByteArray random = RandomName(int(std::min<qsizetype>(name.size(), 255)));
        // The rename never replaces an existing entry.
        if (RenameNoReplace(dirfd, name.constData(), dirfd, random.constData()) == 0) {
            gone = random;
            break;
        }
    }
    ::fsync(dirfd);
    // Questions show the original path even when the entry now has the random name.
    while (::unlinkat(dirfd, gone.constData(), 0) != 0)
        if (!RetryAfter(FileOpStep::Remove, path, errno))
            return m_cancelled ? Outcome::Cancelled : Outcome::Failed;
    ItemDone();
    return Outcome::Done;
}

}  // namespace fileop
