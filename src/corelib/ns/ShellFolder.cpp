/*
 * Implements the shell namespace over the file system and four virtual roots (Desktop, Computer,
 * Network, Trash). Free functions answer attributes, display names and parsing for any absolute
 * PIDL by switching on its root kind. iShellFolder methods append a relative list or id to m_pidl
 * and forward to those functions with the context captured at bind time. Enumerate dispatches on
 * the root: directories go through EnumerateDirectory, which reads entries with readdir and stats
 * each one via ReadItem. The optional stop flag is polled during enumeration and turns into
 * ECANCELED. Every statx here passes through StatAt with the same flags and mask.
 */
#include "corelib/ns/ShellFolder.h"

#include "corelib/StatxTime.h"
#include "corelib/ns/VolumeSource.h"
#include "platform/UniqueFd.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace {

using NameKind = iShellFolder::NameKind;

// Basic stats plus birth time; the kernel may still leave btime out, which FillStat checks in
// stx_mask.
constexpr quint32 kStatMask = STATX_BASIC_STATS | STATX_BTIME;

// A null flag never stops. A relaxed load is enough because the flag only ends a loop.
bool Stopped(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

// AT_STATX_DONT_SYNC: what the client already knows is enough, no round trip to an NFS
// server per item. AT_NO_AUTOMOUNT: listing a folder must not mount what lies in it.
bool StatAt(int dirfd, const char* name, int flags, struct statx* out) {
    return statx(dirfd, name, flags | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, kStatMask, out) == 0;
}

// Leaves targetMode alone; ReadItem sets it separately for links. btimeNs stays -1 when the file
// system gave no birth time.
void FillStat(const struct statx& s, ItemStat& out) {
    out.mode = s.stx_mode;
    out.size = qint64(s.stx_size);
    out.mtimeNs = StatxNanos(s.stx_mtime);
    out.atimeNs = StatxNanos(s.stx_atime);
    out.ctimeNs = StatxNanos(s.stx_ctime);
    out.btimeNs = (s.stx_mask & STATX_BTIME) ? StatxNanos(s.stx_btime) : -1;
    out.uid = s.stx_uid;
    out.gid = s.stx_gid;
}

// The folder the items are read from.
struct DirInfo {
    // Left 0 when fstat fails.
    dev_t dev = 0;
    // False when fstatfs fails, so MayHaveSubdirs then answers "may have" for every directory.
    bool countsSubdirs = false;
};

DirInfo InfoOf(int fd) {
    DirInfo info;
    struct stat st;
    struct statfs sfs;
    if (fstat(fd, &st) == 0) info.dev = st.st_dev;
    if (fstatfs(fd, &sfs) == 0) info.countsSubdirs = LinkCountCountsSubdirs(long(sfs.f_type));
    return info;
}

// A directory's link count is 2 + its subdirectories where the file system keeps it so
// and the directory sits on the folder's own file system (a mount point does not).
// ext4 gives up counting past 65000 and reports 1, as btrfs always does.
bool MayHaveSubdirs(const struct statx& s, const DirInfo& dir) {
    // Example on ext4, same device: nlink 2 gives false (no subdirectories), nlink 5 gives true
    // (three). nlink 1, another device (a mount point) or a file system that does not count all
    // give true.
    if (makedev(s.stx_dev_major, s.stx_dev_minor) != dir.dev || !dir.countsSubdirs ||
        s.stx_nlink < 2)
        return true;
    return s.stx_nlink > 2;
}

// Reads one entry of the folder open at dirfd; false when it is gone.
bool ReadItem(int dirfd, const DirInfo& dir, const QByteArray& name, ShellItem& item) {
    // The first statx does not follow links, so item.stat describes the entry itself. False only
    // when this fails, e.g. the entry was removed after readdir.
    struct statx own;
    if (!StatAt(dirfd, name.constData(), AT_SYMLINK_NOFOLLOW, &own)) return false;
    FillStat(own, item.stat);
    quint32 attrs = ItemAttr::FileSystem;
    if (name.startsWith('.')) attrs |= ItemAttr::Hidden;

    const struct statx* what = &own;
    struct statx target;
    if (S_ISLNK(own.stx_mode)) {
        attrs |= ItemAttr::Link;
        // One stat through the link (a loop or a missing target fails it); nothing
        // below the target is ever read.
        what = StatAt(dirfd, name.constData(), 0, &target) ? &target : nullptr;
        if (what) item.stat.targetMode = target.stx_mode;
    }
    if (what && S_ISDIR(what->stx_mode)) {
        attrs |= ItemAttr::Folder;
        if (MayHaveSubdirs(*what, dir)) attrs |= ItemAttr::HasSubfolder;
    }
    // faccessat follows links, so for a link this checks the target, with effective ids. Other
    // failures such as ENOENT leave ReadOnly unset.
    if (what && faccessat(dirfd, name.constData(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS || errno == EPERM))
        attrs |= ItemAttr::ReadOnly;
    item.attributes = attrs;
    return true;
}

// The stat stays at its defaults (mode 0, size -1) and trash stays empty: nothing is read from
// disk.
ShellItem VirtualItem(PIDL pidl, QString name, quint32 attrs) {
    ShellItem item;
    item.pidl = std::move(pidl);
    item.name = std::move(name);
    item.attributes = attrs;
    return item;
}

// Precedence: the display name, then the label, then the mount point.
QString DriveName(const Drive& d) {
    if (!d.displayName.isEmpty()) return d.displayName;
    return d.label.isEmpty() ? d.mountPoint : d.label;
}

// Splits a Trash item id into the name and the trash directory (empty: home).
std::pair<QByteArray, QByteArray> SplitTrashId(const QByteArray& id) {
    // An id has the form name, NUL, directory. "f\0/v/t" gives {"f", "/v/t"}, while "f" with no
    // NUL gives {"f", ""}, the home trash.
    const qsizetype nul = id.indexOf('\0');
    if (nul < 0) return {id, {}};
    return {id.first(nul), id.sliced(nul + 1)};
}

// Turns an invalid list into nullopt, so parse results are either valid or absent.
std::optional<PIDL> Checked(PIDL pidl) {
    if (!pidl.IsValid()) return std::nullopt;
    return pidl;
}

}  // namespace

// Any other type, including one the code does not know, returns false, so callers fall back to
// assuming subfolders.
bool LinkCountCountsSubdirs(long fsType) {
    switch (fsType) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
            return true;
        default:
            return false;
    }
}

iShellFolder::EnumResult EnumerateDirectory(const QByteArray& path, const PIDL& folderPidl,
                                            const std::atomic<bool>* stop) {
    iShellFolder::EnumResult result;
    // O_DIRECTORY makes a non-directory fail with ENOTDIR, which is returned in error with no
    // items.
    UniqueFd fd(open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        result.error = errno;
        return result;
    }
    // Read once from the folder's fd and shared by every entry's MayHaveSubdirs check.
    const DirInfo info = InfoOf(fd.get());
    DIR* d = fdopendir(fd.get());
    if (!d) {
        result.error = errno;
        return result;
    }
    // closedir closes the fd from here on, so UniqueFd must not. If fdopendir failed, UniqueFd
    // still owns the fd and closes it.
    fd.Release();  // the DIR has it now
    for (;;) {
        // Checked before each entry; items already read stay in the result alongside ECANCELED.
        if (Stopped(stop)) {
            result.error = ECANCELED;
            break;
        }
        // readdir returns null both at the end and on error. Clearing errno first makes a normal
        // end report error 0.
        errno = 0;
        const dirent* ent = readdir(d);
        if (!ent) {
            result.error = errno;
            break;
        }
        const QByteArray name(ent->d_name);
        if (name == "." || name == "..") continue;
        ShellItem item;
        // An entry that vanished between readdir and statx is skipped without error.
        if (!ReadItem(dirfd(d), info, name, item)) continue;  // removed meanwhile
        item.pidl = folderPidl.Append(name);
        item.name = QFile::decodeName(name);
        result.items.push_back(std::move(item));
    }
    closedir(d);
    return result;
}

// Each root answers without disk except Trash items and file-system objects. 0 means the object is
// unreachable or the list is invalid.
quint32 GetAttributesOf(const PIDL& pidl, const NsContext& context) {
    if (!pidl.IsValid()) return 0;
    switch (pidl.RootKind()) {
        case PIDL::Root::Desktop:
        case PIDL::Root::Computer:
        case PIDL::Root::Network:
            return ItemAttr::Folder | ItemAttr::HasSubfolder;
        case PIDL::Root::Trash: {
            // The Trash itself is a Folder without HasSubfolder. An item needs a matching entry
            // whose files path still exists, and then is Trashed (plus Hidden), never Folder.
            if (pidl.Size() == 1) return ItemAttr::Folder;
            const std::optional<TrashEntry> e = TrashEntryOf(pidl.LastId(), context);
            struct statx st;
            if (!e || !StatAt(AT_FDCWD, e->filesPath.constData(), AT_SYMLINK_NOFOLLOW, &st))
                return 0;
            return ItemAttr::Trashed | (e->name.startsWith('.') ? ItemAttr::Hidden : 0u);
        }
        case PIDL::Root::FileSystem:
            break;
        case PIDL::Root::Unknown:
            return 0;
    }
    // A one-element file-system list is "/", stated directly because it has no parent to open.
    if (pidl.Size() == 1) {
        struct statx st;
        if (!StatAt(AT_FDCWD, "/", 0, &st)) return 0;
        quint32 attrs = ItemAttr::FileSystem | ItemAttr::Folder | ItemAttr::HasSubfolder;
        if (access("/", W_OK) != 0 && (errno == EACCES || errno == EROFS)) attrs |= ItemAttr::ReadOnly;
        return attrs;
    }
    // O_PATH: a folder we may search but not read still tells about its items.
    const UniqueFd fd(open(pidl.Parent().NativePath().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return 0;
    ShellItem item;
    const bool found = ReadItem(fd.get(), InfoOf(fd.get()), pidl.LastId(), item);
    return found ? item.attributes : 0;
}

// Normal and InFolder give the same result; only ForParsing differs. The context is not used.
QString GetDisplayNameOf(const PIDL& pidl, NameKind kind, const NsContext& /*context*/) {
    const bool parsing = kind == NameKind::ForParsing;
    switch (pidl.RootKind()) {
        case PIDL::Root::Desktop:
            return parsing ? QStringLiteral("::Desktop") : SpecialFolderName(CSIDL_DESKTOP);
        case PIDL::Root::Computer:
            return parsing ? QStringLiteral("::Computer") : SpecialFolderName(CSIDL_DRIVES);
        case PIDL::Root::Network:
            return parsing ? QStringLiteral("::Network") : SpecialFolderName(CSIDL_NETWORK);
        case PIDL::Root::Trash: {
            if (pidl.Size() == 1)
                return parsing ? QStringLiteral("::Trash") : SpecialFolderName(CSIDL_BITBUCKET);
            const auto [name, dir] = SplitTrashId(pidl.LastId());
            if (!parsing) return QFile::decodeName(name);
            if (dir.isEmpty()) return QStringLiteral("::Trash/") + QFile::decodeName(name);
            // A volume trash item joins directory and name. The id "f\0/v/t" gives
            // "::Trash:/v/t/f", which ParseDisplayName splits back at the last slash.
            return QStringLiteral("::Trash:") + QFile::decodeName(dir + '/' + name);
        }
        case PIDL::Root::FileSystem:
            if (parsing) return pidl.Path();
            // The root shows "/"; any other object shows its decoded last id.
            return pidl.Size() == 1 ? QStringLiteral("/") : QFile::decodeName(pidl.LastId());
        case PIDL::Root::Unknown:
            break;
    }
    return {};
}

std::optional<PIDL> ParseDisplayName(const QString& text, const NsContext& context) {
    if (text == QLatin1String("::Desktop")) return PIDL::Desktop();
    if (text == QLatin1String("::Computer")) return PIDL::Computer();
    if (text == QLatin1String("::Network")) return PIDL::Network();
    // Exact names are checked before the "::Trash/" and "::Trash:" prefixes, so "::Trash" alone is
    // the folder.
    if (text == QLatin1String("::Trash")) return PIDL::Trash();
    if (text.startsWith(QLatin1String("::Trash/")))
        return Checked(PIDL::Trash().Append(QFile::encodeName(text.sliced(8))));
    if (text.startsWith(QLatin1String("::Trash:"))) {
        const QByteArray rest = QFile::encodeName(text.sliced(8));
        const qsizetype slash = rest.lastIndexOf('/');
        // slash <= 0 rejects a missing directory part: "::Trash:f" has no slash, and "::Trash:/f"
        // has an empty directory.
        if (slash <= 0) return std::nullopt;
        const QByteArray id = rest.sliced(slash + 1) + '\0' + rest.first(slash);
        // A volume trash id is accepted only if TrashEntryOf finds it in the context.
        if (!TrashEntryOf(id, context)) return std::nullopt;
        return PIDL::Trash().Append(id);
    }
    // sliced(1) leaves "" or "/…", so "~/a" gives home + "/a". "~user" forms are not accepted.
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        return Checked(PIDL::FromNativePath(context.dirs.home + QFile::encodeName(text.sliced(1))));
    if (text.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QByteArray rest = text.sliced(7).toUtf8();
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0) return std::nullopt;
        const QByteArray host = rest.first(slash);
        if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0)
            return std::nullopt;
        return Checked(PIDL::FromNativePath(QByteArray::fromPercentEncoding(rest.sliced(slash))));
    }
    if (text.startsWith(QLatin1Char('/'))) return Checked(PIDL::FromPath(text));
    // Relative names are rejected here; the member ParseDisplayName resolves them against its
    // folder.
    return std::nullopt;
}

// A null context is replaced by the process context at this moment, and the folder keeps that
// snapshot even if the process context is replaced later.
iShellFolder::Ptr iShellFolder::BindToAbs(const PIDL& pidl, std::shared_ptr<const NsContext> context) {
    if (!pidl.IsValid()) return nullptr;
    if (pidl.RootKind() == PIDL::Root::Trash && pidl.Size() > 1) return nullptr;
    if (!context) context = CurrentNsContext();
    return Ptr(new iShellFolder(pidl, std::move(context)));
}

iShellFolder::Ptr iShellFolder::BindTo(const PIDL& relative) const {
    return BindToAbs(m_pidl.Append(relative), m_context);
}

iShellFolder::Ptr iShellFolder::BindToChild(const QByteArray& id) const {
    return BindToAbs(m_pidl.Append(id), m_context);
}

iShellFolder::Ptr iShellFolder::BindToParsed(const QString& text) const {
    // This calls the member overload, so relative names resolve against this folder.
    const std::optional<PIDL> pidl = ParseDisplayName(text);
    return pidl ? BindToAbs(*pidl, m_context) : nullptr;
}

iShellFolder::Ptr iShellFolder::BindToParent() const {
    // The empty list (the Desktop) has no parent.
    if (m_pidl.IsEmpty()) return nullptr;
    return BindToAbs(m_pidl.Parent(), m_context);
}

quint32 iShellFolder::Attributes() const { return GetAttributesOf(m_pidl, *m_context); }

quint32 iShellFolder::AttributesOf(const PIDL& relative) const {
    return GetAttributesOf(m_pidl.Append(relative), *m_context);
}

QString iShellFolder::DisplayName(NameKind kind) const {
    return GetDisplayNameOf(m_pidl, kind, *m_context);
}

QString iShellFolder::DisplayNameOf(const PIDL& relative, NameKind kind) const {
    return GetDisplayNameOf(m_pidl.Append(relative), kind, *m_context);
}

// Example: in the folder /home/u, "a/b" gives /home/u/a/b. On the Desktop a name is looked up in
// the desktop directory. Other virtual folders reject relative names.
std::optional<PIDL> iShellFolder::ParseDisplayName(const QString& text) const {
    if (text.isEmpty()) return std::nullopt;
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("::")) ||
        text == QLatin1String("~") || text.startsWith(QLatin1String("~/")) ||
        text.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        return ::ParseDisplayName(text, *m_context);
    // Names typed on the Desktop are those of the desktop directory.
    QByteArray base;
    if (IsFileSystem()) base = m_pidl.NativePath();
    else if (m_pidl.IsEmpty()) base = m_context->dirs.desktop;
    else return std::nullopt;
    return Checked(PIDL::FromNativePath(base + '/' + QFile::encodeName(text)));
}

iShellFolder::EnumResult iShellFolder::Enumerate(const std::atomic<bool>* stop) const {
    switch (Kind()) {
        case PIDL::Root::Desktop:
            return EnumerateDesktop(stop);
        case PIDL::Root::Computer:
            return EnumerateVolumes(false);
        case PIDL::Root::Network:
            return EnumerateVolumes(true);
        case PIDL::Root::Trash:
            return EnumerateTrash(stop);
        case PIDL::Root::FileSystem:
            return EnumerateDirectory(m_pidl.NativePath(), m_pidl, stop);
        case PIDL::Root::Unknown:
            break;
    }
    // An Unknown root gives no items and EINVAL.
    return {{}, EINVAL};
}

// The four virtual items always come first; only Home among them is a file-system object.
iShellFolder::EnumResult iShellFolder::EnumerateDesktop(const std::atomic<bool>* stop) const {
    const UserDirs& dirs = m_context->dirs;
    const quint32 browsable = ItemAttr::Folder | ItemAttr::HasSubfolder;
    EnumResult result;
    result.items.push_back(VirtualItem(PIDL::FromNativePath(dirs.home), SpecialFolderName(CSIDL_PROFILE),
                                       browsable | ItemAttr::FileSystem));
    result.items.push_back(VirtualItem(PIDL::Computer(), SpecialFolderName(CSIDL_DRIVES), browsable));
    result.items.push_back(VirtualItem(PIDL::Network(), SpecialFolderName(CSIDL_NETWORK), browsable));
    result.items.push_back(VirtualItem(PIDL::Trash(), SpecialFolderName(CSIDL_BITBUCKET), ItemAttr::Folder));

    const PIDL desktop = DesktopFilesFolder(dirs);
    // No desktop directory (it is the home folder or "/") leaves only the virtual items.
    if (desktop.IsEmpty()) return result;
    EnumResult files = EnumerateDirectory(desktop.NativePath(), desktop, stop);
    // A missing desktop directory leaves the Desktop with its own items.
    if (files.error == ECANCELED) result.error = ECANCELED;
    for (ShellItem& item : files.items) result.items.push_back(std::move(item));
    return result;
}

// Ignores the stop flag: it only copies the volume list, plus GVfs names for Network.
iShellFolder::EnumResult iShellFolder::EnumerateVolumes(bool networkOnly) const {
    // The volumes are not read: a dead server must not hold up the list.
    const quint32 attrs = ItemAttr::Folder | ItemAttr::HasSubfolder | ItemAttr::FileSystem;
    EnumResult result;
    if (m_context->volumes) {
        for (const Drive& d : m_context->volumes->Volumes()) {
            if (networkOnly && d.kind != DriveKind::Network) continue;
            const PIDL pidl = PIDL::FromPath(d.mountPoint);
            // Mount points that do not form a file-system list are skipped.
            if (!pidl.IsFileSystem()) continue;
            result.items.push_back(VirtualItem(pidl, DriveName(d), attrs));
        }
    }
    // GVfs mounts are listed only for Network and only when a runtime directory is known.
    if (!networkOnly || m_context->dirs.runtimeDir.isEmpty()) return result;

    // GVfs mounts: one folder per mount below $XDG_RUNTIME_DIR/gvfs (a FUSE file
    // system). Only the names are read.
    const QByteArray gvfs = m_context->dirs.runtimeDir + "/gvfs";
    // A missing gvfs directory adds nothing and reports no error. Entries are not statted.
    if (DIR* d = opendir(gvfs.constData())) {
        while (const dirent* ent = readdir(d)) {
            const QByteArray name(ent->d_name);
            if (name == "." || name == "..") continue;
            result.items.push_back(
                VirtualItem(PIDL::FromNativePath(gvfs + '/' + name), QFile::decodeName(name), attrs));
        }
        closedir(d);
    }
    return result;
}

// Goes through each usable trash directory in turn and merges their entries into one list.
iShellFolder::EnumResult iShellFolder::EnumerateTrash(const std::atomic<bool>* stop) const {
    EnumResult result;
    for (const TrashDir& dir : UsableTrashDirs(*m_context)) {
        int error = 0;
        for (TrashEntry& e : ListTrashDir(dir, stop, &error)) {
            ShellItem item;
            struct statx st;
            // Entries whose file is no longer in files/ are left out.
            if (!StatAt(AT_FDCWD, e.filesPath.constData(), AT_SYMLINK_NOFOLLOW, &st)) continue;
            FillStat(st, item.stat);
            item.pidl = PIDL::Trash().Append(e.id);
            item.attributes = ItemAttr::Trashed | (e.name.startsWith('.') ? ItemAttr::Hidden : 0u);
            const PIDL origin = e.info ? PIDL::FromNativePath(e.info->path) : PIDL();
            // The shown name is the last component of the original path when it is known and is
            // not "/". Otherwise it is the entry's own name.
            item.name = QFile::decodeName(origin.Size() > 1 ? origin.LastId() : e.name);
            item.trash = std::move(e);
            result.items.push_back(std::move(item));
        }
        // Checked after each directory's list, so items already read from it are kept.
        if (Stopped(stop)) {
            result.error = ECANCELED;
            break;
        }
        // A trash without files/ is an empty one; other failures of the home trash count.
        if (dir.topdir.isEmpty() && error != 0 && error != ENOENT) result.error = error;
    }
    return result;
}
