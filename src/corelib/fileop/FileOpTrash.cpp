/*
 * Moves items into a freedesktop.org trash on their own file system. TrashMover::Find picks the
 * home trash when the item's device matches it, otherwise the trash of the innermost candidate top
 * folder on that device, creating the folder and its files/ and info/ subfolders when Trash needs
 * them. Trash then claims a name by creating the .trashinfo with O_EXCL and moves the item into
 * files/ under the same name, trying TrashName's numbered variants on collisions. Lookups made for
 * Trash are cached per device, and the list of usable trash folders is computed lazily and dropped
 * when a new one is made.
 */
#include "corelib/fileop/FileOpTrash.h"

#include "corelib/fileop/FileOp.h"
#include "corelib/fileop/FileOpSys.h"
#include "corelib/fileop/NameMask.h"
#include "corelib/ns/SpecialFolders.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileop {

namespace {

// Upper bound on the numbered names Trash tries before it gives EEXIST.
constexpr int kMaxAttempts = 10000;

bool IsUnder(const QByteArray& path, const QByteArray& topdir) {
    // Every absolute path lies under the root; elsewhere the '/' suffix keeps "/mnt/ab" from
    // counting as under "/mnt/a".
    if (topdir == "/") return path.startsWith('/');
    return path == topdir || path.startsWith(QByteArray(topdir + '/'));
}

// files/ and info/ in a trash directory that is ours to fill.
bool MakeSubdirs(const QByteArray& trash) {
    for (const char* sub : {"/files", "/info"}) {
        const QByteArray p = trash + sub;
        // An existing entry is accepted only when lstat shows a real folder, not a link or a file.
        if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st;
        if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

bool MakePath(const QByteArray& path) {
    QByteArray sofar;
    for (const QByteArray& comp : path.split('/')) {
        if (comp.isEmpty()) continue;
        sofar += '/' + comp;
        // EEXIST is accepted at every level without checking what the entry is; MakeSubdirs then
        // checks the subfolders at the last level.
        if (::mkdir(sofar.constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

int WriteAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        // A signal before anything is written retries the same chunk; partial writes advance done.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += n;
    }
    return 0;
}

}  // namespace

QByteArray TrashName(const QByteArray& name, int attempt) {
    QByteArray out = name;
    if (attempt > 1) {
        const NameParts p = ParsePath(name);
        // "photo.jpg" at attempt 3 becomes "photo.3.jpg"; attempt 1 keeps the name as it is.
        out = p.base + '.' + QByteArray::number(attempt) + (p.hasDot ? '.' + p.ext : QByteArray());
    }
    // Room for ".trashinfo": shorten the front part, never inside a UTF-8 sequence.
    constexpr qsizetype kMax = 255 - 10;
    // The limit is 255 less the 10 bytes of ".trashinfo", so 245.
    if (out.size() > kMax) {
        qsizetype cut = out.size() - kMax;
        const NameParts p = ParsePath(out);
        QByteArray base = p.base;
        // Example: a 300-byte base with ".txt" gives 304 bytes, cut 59, keep 241 and a 245-byte
        // result; at least one byte of the base stays. keep then moves back past continuation
        // bytes so the cut falls at the start of a sequence.
        qsizetype keep = std::max<qsizetype>(1, base.size() - cut);
        while (keep > 1 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
        out = base.first(keep) + (p.hasDot ? '.' + p.ext : QByteArray());
        // A long extension can still exceed the limit; then the whole name is cut at 245 bytes.
        if (out.size() > kMax) out = out.first(kMax);
    }
    return out;
}

TrashMover::TrashMover(std::shared_ptr<const NsContext> context, FileOpHooks* hooks)
    : m_context(context ? std::move(context) : CurrentNsContext()), m_hooks(hooks) {}

std::optional<dev_t> TrashMover::DeviceOf(const QByteArray& path) const {
    // A device reported by the hooks wins over the file system.
    if (m_hooks)
        if (std::optional<dev_t> dev = m_hooks->DeviceOf(path)) return dev;
    // The nearest existing folder tells: a trash that does not exist yet will be made there.
    QByteArray p = path;
    for (;;) {
        struct stat st;
        if (::stat(p.constData(), &st) == 0) return st.st_dev;
        // Only ENOENT walks further up; other errors, or reaching the root, give no device.
        if (errno != ENOENT || p == "/" || p.isEmpty()) return std::nullopt;
        const qsizetype slash = p.lastIndexOf('/');
        // "/a/b" steps to "/a", then to "/".
        p = slash <= 0 ? QByteArray("/") : p.first(slash);
    }
}

bool TrashMover::IsUsable(const QByteArray& trashPath) {
    // Computed on first use; Find resets it after making a folder so the new one is seen.
    if (!m_usable) m_usable = UsableTrashDirs(*m_context);
    return std::any_of(m_usable->begin(), m_usable->end(),
                       [&](const TrashDir& d) { return d.path == trashPath; });
}

std::optional<TrashDir> TrashMover::Find(const QByteArray& path, dev_t dev, bool create) {
    if (create) {
        // Only creating lookups use and fill the cache; a query with create false searches again
        // every time.
        const auto it = m_found.find(dev);
        if (it != m_found.end()) return it->second;
    }
    std::optional<TrashDir> found;
    const std::vector<TrashDir> candidates = TrashDirCandidates(*m_context);
    for (const TrashDir& c : candidates) {
        // Only candidates without a top folder are considered here, and the first one decides,
        // through the breaks below.
        if (!c.topdir.isEmpty()) continue;
        // A home trash on another device ends this search, and the volume search follows.
        if (DeviceOf(c.path) != dev) break;
        if (!create) return c;
        // A home trash whose folders cannot be made leaves found empty, so the volume is tried
        // next.
        if (MakePath(c.path) && MakeSubdirs(c.path)) found = c;
        break;
    }
    if (!found) {
        // The volume the item is on: the innermost candidate top folder on its device.
        const TrashDir* best = nullptr;
        for (const TrashDir& c : candidates) {
            if (c.topdir.isEmpty() || !IsUnder(path, c.topdir)) continue;
            // Keeps the longest matching top folder: for an item in "/media/usb/x", "/media/usb"
            // beats "/".
            if (best && best->topdir.size() >= c.topdir.size()) continue;
            if (DeviceOf(c.topdir) == dev) best = &c;
        }
        if (best) {
            const QByteArray top = best->topdir;
            std::vector<TrashDir> mine;
            for (const TrashDir& c : candidates)
                if (c.topdir == top) mine.push_back(c);
            // The first usable candidate of that volume in list order wins; if its subfolders
            // cannot be made, found stays empty and the own folder below is tried.
            for (const TrashDir& c : mine)
                if (IsUsable(c.path)) {
                    if (!create) return c;
                    if (MakeSubdirs(c.path)) found = c;
                    break;
                }
            // None yet: $topdir/.Trash-$uid is ours to make.
            const QByteArray ownSuffix = "/.Trash-" + QByteArray::number(quint64(m_context->uid));
            const auto own = std::find_if(mine.begin(), mine.end(), [&](const TrashDir& c) {
                return c.path.endsWith(ownSuffix);
            });
            if (!found && own != mine.end()) {
                // Without create, the own trash counts as possible when its top folder may be
                // written and searched.
                if (!create)
                    return ::access(top.constData(), W_OK | X_OK) == 0
                               ? std::optional<TrashDir>(*own)
                               : std::nullopt;
                // EEXIST accepts a folder that appeared meanwhile; IsUsable, recomputed after the
                // reset, decides whether it may be used.
                if (::mkdir(own->path.constData(), 0700) == 0 || errno == EEXIST) {
                    m_usable.reset();
                    if (IsUsable(own->path) && MakeSubdirs(own->path)) found = *own;
                }
            }
        }
    }
    // A failed lookup is cached too, so later items on that device get EXDEV without another
    // search.
    if (create) m_found[dev] = found;
    return found;
}

bool TrashMover::CanTrash(const QByteArray& path, dev_t dev) {
    return Find(path, dev, false).has_value();
}

int TrashMover::Trash(int dirfd, const QByteArray& name, const QByteArray& path, dev_t dev) {
    const std::optional<TrashDir> trash = Find(path, dev, true);
    if (!trash) return EXDEV;
    // OpenDir refuses a link as the last component of info or files.
    UniqueFd info = OpenDir(AT_FDCWD, QByteArray(trash->path + "/info").constData());
    if (!info.valid()) return errno;
    UniqueFd files = OpenDir(AT_FDCWD, QByteArray(trash->path + "/files").constData());
    if (!files.valid()) return errno;

    // The home trash keeps absolute paths; a volume's keeps them relative to its top, so
    // that they stay right wherever the volume is mounted next.
    QByteArray where = path;
    // Example: top "/media/usb" and path "/media/usb/docs/a.txt" give "docs/a.txt"; top "/" drops
    // only the leading slash.
    if (!trash->topdir.isEmpty())
        where = trash->topdir == "/" ? path.mid(1) : path.mid(trash->topdir.size() + 1);
    // '/' stays as it is while other special bytes are percent-encoded; the date is local time
    // without a zone.
    const QByteArray text =
        "[Trash Info]\nPath=" + where.toPercentEncoding("/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
        "\n";

    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const QByteArray trashName = TrashName(name, attempt);
        const QByteArray infoName = trashName + ".trashinfo";
        const int fd = ::openat(info.get(), infoName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Another item already holds this info name; the next attempt tries a numbered one.
            if (errno == EEXIST) continue;
            return errno;
        }
        UniqueFd infoFd(fd);
        int err = WriteAll(infoFd.get(), text);
        // Close is checked because a write error may only show there; a failed info file is
        // removed before returning.
        if (!err) err = infoFd.Close();
        if (err) {
            ::unlinkat(info.get(), infoName.constData(), 0);
            return err;
        }
        err = RenameNoReplace(dirfd, name.constData(), files.get(), trashName.constData());
        if (err == 0) return 0;
        ::unlinkat(info.get(), infoName.constData(), 0);
        // The info file is removed on any failed move; EEXIST means files/ already holds the name
        // without that info, so the next name is tried.
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

}  // namespace fileop
