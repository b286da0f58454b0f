#pragma once

#include "corelib/PIDL.h"
#include "corelib/ns/SpecialFolders.h"
#include "corelib/ns/Trash.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// What an item is, as far as browsing and commands care.
namespace ItemAttr {
enum : quint32 {
    Folder = 0x1,        // can be browsed into: a directory or a link to one
    HasSubfolder = 0x2,  // may hold folders; "yes" wherever the file system cannot tell
    Link = 0x4,          // a symbolic link; Folder and ReadOnly then describe its target
    FileSystem = 0x8,    // a file-system object: its list has a path
    Hidden = 0x10,       // the name starts with '.'
    ReadOnly = 0x20,     // we may not write it (access W_OK fails)
    Trashed = 0x40,      // an object in the Trash
};
}  // namespace ItemAttr

// The stat data of an item (statx of the item itself, a link's own), for the view.
struct ItemStat {
    quint32 mode = 0;        // 0: not read (volumes, virtual folders)
    quint32 targetMode = 0;  // a link's target; 0 when dangling or not a link
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 atimeNs = 0;
    qint64 ctimeNs = 0;
    qint64 btimeNs = -1;  // birth time; -1 when the file system does not tell
    quint32 uid = 0;
    quint32 gid = 0;
};

// One child as a folder lists it.
struct ShellItem {
    // Absolute: bind and navigate with it. Only in file-system folders and the Trash is
    // it the folder's list plus one id; the Desktop, Computer and Network list objects
    // that live elsewhere (the home folder, volumes) by their own lists.
    PIDL pidl;
    QString name;  // the normal display name ("Home", "Data (D:)", a decoded file name)
    quint32 attributes = 0;
    ItemStat stat;
    std::optional<TrashEntry> trash;  // for Trash items: where it is and came from
};

// A folder of the namespace: a directory of the file system, or one of the virtual
// folders (Desktop, Computer, Network, Trash).
//
// Binding and display names never touch the disk, so the GUI thread may use them on any
// list (the process's context is read once, on first use: see CurrentNsContext). Enumerate, Attributes and AttributesOf read the disk (readdir, statx, access)
// and may block on a network, FUSE or removable volume: run them in a worker. A bound
// folder is immutable and may be shared between threads.
class iShellFolder {
public:
    using Ptr = std::shared_ptr<const iShellFolder>;
    enum class NameKind { Normal, InFolder, ForParsing };

    struct EnumResult {
        std::vector<ShellItem> items;
        int error = 0;  // errno of the folder itself (ECANCELED when stopped)
    };

    // Null for a malformed list, an unknown root or an object that is not a folder by
    // its form (a Trash item). Whether a file-system folder exists is not checked: that
    // needs the disk (Attributes() is 0 for one that is gone).
    static Ptr BindToAbs(const PIDL& pidl, std::shared_ptr<const NsContext> context = {});
    Ptr BindTo(const PIDL& relative) const;  // Pidl() plus relative
    Ptr BindToChild(const QByteArray& id) const;
    Ptr BindToParsed(const QString& text) const;  // by ParseDisplayName below
    Ptr BindToParent() const;  // null for the Desktop

    const PIDL& Pidl() const { return m_pidl; }
    PIDL::Root Kind() const { return m_pidl.RootKind(); }
    bool IsFileSystem() const { return m_pidl.IsFileSystem(); }
    const NsContext& Context() const { return *m_context; }

    // Disk. The children in the folder's order: for the Desktop Home, Computer, Network,
    // Trash, then the items of the desktop directory (unless that is the home folder
    // itself); for a directory readdir's order. Sorting is the view's business.
    EnumResult Enumerate(const std::atomic<bool>* stop = nullptr) const;
    // Disk. 0 when the object cannot be reached.
    quint32 Attributes() const;
    quint32 AttributesOf(const PIDL& relative) const;

    QString DisplayName(NameKind kind) const;
    QString DisplayNameOf(const PIDL& relative, NameKind kind) const;
    // An absolute form (see the free ParseDisplayName), or a name or relative path
    // below this file-system folder.
    std::optional<PIDL> ParseDisplayName(const QString& text) const;

private:
    iShellFolder(PIDL pidl, std::shared_ptr<const NsContext> context)
        : m_pidl(std::move(pidl)), m_context(std::move(context)) {}

    EnumResult EnumerateDesktop(const std::atomic<bool>* stop) const;
    EnumResult EnumerateVolumes(bool networkOnly) const;
    EnumResult EnumerateTrash(const std::atomic<bool>* stop) const;

    PIDL m_pidl;
    std::shared_ptr<const NsContext> m_context;
};

// Disk. The attributes of any absolute list; 0 when the object cannot be reached.
quint32 GetAttributesOf(const PIDL& pidl, const NsContext& context);
// No disk. Normal: what the user sees (a file's name, "Computer", a trashed object's
// name in the trash); InFolder: the name within its folder; ForParsing: the full path
// of a file-system object, "::Computer", "::Network", "::Trash", "::Desktop",
// "::Trash/<name>" for the home trash and "::Trash:<dir>/<name>" for a volume's.
// Names that are not valid text show replacement characters (QFile::decodeName).
QString GetDisplayNameOf(const PIDL& pidl, iShellFolder::NameKind kind, const NsContext& context);
// No disk. An absolute path, "~" or "~/...", a "file://" URL (local, percent-decoded
// to bytes), or one of the parsing names above. nullopt for anything else, including
// relative paths.
std::optional<PIDL> ParseDisplayName(const QString& text, const NsContext& context);

// Directories of these file systems count their subdirectories in their link count
// (2 + subdirectories); f_type as statfs reports it.
bool LinkCountCountsSubdirs(long fsType);

// Disk. Enumerates one directory by path bytes: what Enumerate does for a file-system
// folder (folderPidl gives the items' lists).
iShellFolder::EnumResult EnumerateDirectory(const QByteArray& path, const PIDL& folderPidl,
                                            const std::atomic<bool>* stop = nullptr);
