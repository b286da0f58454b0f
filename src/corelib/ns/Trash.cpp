/*
 * Reads the freedesktop.org trash layout. TrashDirCandidates derives the home trash and two
 * per-user trash paths for each non-network volume from the context alone, and UsableTrashDirs
 * keeps those that pass lstat checks. ListTrashDir lists files/ of one trash directory and pairs
 * each object with its info/<name>.trashinfo, parsed by ParseTrashInfo. For a volume trash, an
 * item id joins the object name to the trash directory's path with a NUL byte. TrashEntryOf splits
 * such an id and accepts it only when its directory is one of the candidates.
 */
#include "corelib/ns/Trash.h"

#include "corelib/PIDL.h"
#include "corelib/ns/SpecialFolders.h"
#include "corelib/ns/VolumeSource.h"
#include "platform/UniqueFd.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// A .trashinfo holds one percent-encoded path; anything far larger is not one.
constexpr qint64 kMaxInfoSize = 64 * 1024;

// Round-trips the bytes through a PIDL, so every stored or compared path takes the one form PIDL
// gives it.
QByteArray CleanPath(const QByteArray& path) { return PIDL::FromNativePath(path).NativePath(); }

// Checks each '/'-separated component; empty ones from a leading or doubled slash do not count, so
// "/a//b" passes and "/a/../b" is refused.
bool HasDotComponent(const QByteArray& path) {
    for (const QByteArray& comp : path.split('/'))
        if (comp == "." || comp == "..") return true;
    return false;
}

// Tries each format in turn and returns the first valid parse; text that fits neither gives an
// invalid QDateTime.
QDateTime ParseDeletionDate(const QByteArray& text) {
    const QString s = QString::fromLatin1(text);
    // The standard's example leaves out the dashes; what is written today has them.
    for (const QString& format : {QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
                                  QStringLiteral("yyyyMMddTHH:mm:ss")}) {
        QDateTime dt = QDateTime::fromString(s, format);
        if (dt.isValid()) return dt;
    }
    return {};
}

// lstat, not stat, so a symbolic link to a directory fails the S_ISDIR test; with sticky set, the
// S_ISVTX bit must be on as well.
bool IsDirNotLink(const QByteArray& path, bool sticky) {
    struct stat st;
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return !sticky || (st.st_mode & S_ISVTX);
}

std::optional<TrashInfo> ReadInfo(const QByteArray& path, const QByteArray& topdir) {
    // No links (a link planted in info/ must not make us read another file), and no
    // waiting on a FIFO.
    const UniqueFd fd(open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    QByteArray text;
    struct stat st;
    // A non-regular file (a FIFO, a directory, a device) leaves text empty and so gives nullopt,
    // which ListTrashDir keeps as an unknown origin.
    if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        // The size check runs before each 4096-byte read, so the text can exceed kMaxInfoSize by
        // at most 4095 bytes.
        while (text.size() < kMaxInfoSize) {
            const ssize_t n = read(fd.get(), buf, sizeof buf);
            // EINTR retries the read; any other error or end of file keeps what was read so far.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, n);
        }
    }
    return text.isEmpty() ? std::nullopt : ParseTrashInfo(text, topdir);
}

}  // namespace

// Only key=value lines inside a [Trash Info] group count; any other header turns the group off
// until the next [Trash Info]. The first Path= and the first DeletionDate= win, and later
// duplicates are ignored.
std::optional<TrashInfo> ParseTrashInfo(const QByteArray& text, const QByteArray& topdir) {
    bool inGroup = false, seenGroup = false;
    std::optional<QByteArray> path, date;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            inGroup = line == "[Trash Info]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf('=');
        // Skips lines with no '=' (-1) and lines with an empty key ("=x" gives 0).
        if (eq <= 0) continue;
        const QByteArray key = line.first(eq).trimmed();
        const QByteArray value = line.sliced(eq + 1).trimmed();
        if (key == "Path" && !path) path = value;
        else if (key == "DeletionDate" && !date) date = value;
    }
    // No [Trash Info] header, or a missing or empty Path, rejects the file; a missing DeletionDate
    // does not.
    if (!seenGroup || !path || path->isEmpty()) return std::nullopt;

    QByteArray decoded = QByteArray::fromPercentEncoding(*path);
    // Checked after decoding, so an encoded "%2e%2e" or "%00" is caught too.
    if (decoded.contains('\0') || HasDotComponent(decoded)) return std::nullopt;
    // Example: topdir "/media/usb" and Path "docs/a.txt" give "/media/usb/docs/a.txt"; for the
    // home trash topdir is empty, so a relative Path is refused.
    if (!decoded.startsWith('/')) {
        if (topdir.isEmpty()) return std::nullopt;
        decoded = topdir + '/' + decoded;
    }
    TrashInfo info;
    info.path = CleanPath(decoded);
    if (date) info.deletionDate = ParseDeletionDate(*date);
    return info;
}

// The home trash comes first. The duplicate check keeps the first entry for each path, so two
// drives on one mount point yield a single pair.
std::vector<TrashDir> TrashDirCandidates(const NsContext& context) {
    std::vector<TrashDir> dirs;
    if (!context.dirs.dataHome.isEmpty())
        dirs.push_back({CleanPath(context.dirs.dataHome + "/Trash"), {}});
    if (!context.volumes) return dirs;
    const QByteArray uid = QByteArray::number(quint64(context.uid));
    for (const Drive& drive : context.volumes->Volumes()) {
        if (drive.kind == DriveKind::Network) continue;
        const QByteArray top = CleanPath(QFile::encodeName(drive.mountPoint));
        if (top.isEmpty()) continue;
        // For the root mount base is empty, so uid 1000 gives "/.Trash/1000" rather than
        // "//.Trash/1000", while topdir stays "/".
        const QByteArray base = top == "/" ? QByteArray() : top;
        for (const QByteArray& path : {QByteArray(base + "/.Trash/" + uid), QByteArray(base + "/.Trash-" + uid)}) {
            const bool known = std::any_of(dirs.begin(), dirs.end(),
                                           [&](const TrashDir& d) { return d.path == path; });
            if (!known) dirs.push_back({path, top});
        }
    }
    return dirs;
}

std::vector<TrashDir> UsableTrashDirs(const NsContext& context) {
    std::vector<TrashDir> usable;
    for (const TrashDir& dir : TrashDirCandidates(context)) {
        if (!IsDirNotLink(dir.path, false)) continue;
        // $topdir/.Trash is shared by all users: only a sticky one keeps them apart.
        const QByteArray shared = dir.topdir == "/" ? QByteArray("/.Trash") : QByteArray(dir.topdir + "/.Trash");
        // Only a candidate inside $topdir/.Trash gets the shared check; $topdir/.Trash-$uid and
        // the home trash (empty topdir) skip it. Example: topdir "/" gives shared "/.Trash", and
        // "/.Trash/1000" is kept only if "/.Trash" is a sticky directory.
        if (!dir.topdir.isEmpty() && dir.path.startsWith(QByteArray(shared + '/')) &&
            !IsDirNotLink(shared, true))
            continue;
        usable.push_back(dir);
    }
    return usable;
}

QByteArray TrashItemId(const QByteArray& name, const TrashDir& dir) {
    return dir.topdir.isEmpty() ? name : name + '\0' + dir.path;
}

std::optional<TrashEntry> TrashEntryOf(const QByteArray& id, const NsContext& context) {
    if (!PIDL::Trash().Append(id).IsValid()) return std::nullopt;
    const qsizetype nul = id.indexOf('\0');
    const QByteArray name = nul < 0 ? id : id.first(nul);
    const QByteArray dirPath = nul < 0 ? QByteArray() : id.sliced(nul + 1);
    for (const TrashDir& dir : TrashDirCandidates(context)) {
        // An id without NUL matches only the home trash; an id with NUL matches only the volume
        // trash with that exact path. The first match wins, and no match refuses the id.
        if (dir.topdir.isEmpty() != dirPath.isEmpty()) continue;
        if (!dirPath.isEmpty() && dir.path != dirPath) continue;
        TrashEntry e;
        e.id = id;
        e.name = name;
        e.dir = dir;
        e.filesPath = dir.path + "/files/" + name;
        e.infoPath = dir.path + "/info/" + name + ".trashinfo";
        return e;
    }
    return std::nullopt;
}

std::vector<TrashEntry> ListTrashDir(const TrashDir& dir, const std::atomic<bool>* stop,
                                     int* errorOut) {
    std::vector<TrashEntry> entries;
    if (errorOut) *errorOut = 0;
    const QByteArray files = dir.path + "/files";
    DIR* d = opendir(files.constData());
    if (!d) {
        // errno is read right after opendir fails, before anything else can change it.
        if (errorOut) *errorOut = errno;
        return entries;
    }
    while (const dirent* ent = readdir(d)) {
        // Checked once per entry, so a stop returns the entries listed so far.
        if (stop && stop->load(std::memory_order_relaxed)) break;
        const QByteArray name(ent->d_name);
        if (name == "." || name == "..") continue;
        TrashEntry e;
        e.id = TrashItemId(name, dir);
        e.name = name;
        e.dir = dir;
        e.filesPath = files + '/' + name;
        e.infoPath = dir.path + "/info/" + name + ".trashinfo";
        e.info = ReadInfo(e.infoPath, dir.topdir);
        entries.push_back(std::move(e));
    }
    closedir(d);
    return entries;
}
