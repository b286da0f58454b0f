#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// What a folder item is. Links are resolved: a link to a folder groups with folders.
enum class EntryType : unsigned char {
    Unknown,  // the file system gave no type and there are no details yet
    File,
    Dir,
    Symlink,     // a link whose target has not been looked at yet (names phase)
    LinkToFile,  // a link to anything that is not a folder
    LinkToDir,
    DanglingLink,  // the target cannot be reached: missing, a loop, or not permitted
    Fifo,
    Socket,
    CharDevice,
    BlockDevice,
};

// One item of a folder listing. Names are kept as the bytes the kernel gave; the
// display name is only for showing and must never be turned back into a path.
struct Entry {
    QByteArray name;
    QString displayName;
    QByteArray linkTarget;  // symlinks only, as read
    EntryType type = EntryType::Unknown;
    bool hidden = false;      // leading '.'
    bool hasDetails = false;  // false in the names phase, or when statError is set
    bool hasBirthTime = false;
    int statError = 0;  // errno of the item's own statx (it may be gone by then)
    quint32 mode = 0;   // st_mode, type bits included
    quint32 uid = 0;
    quint32 gid = 0;
    QString owner;  // the user's name (or number) for uid; set by the worker with the details
    quint64 nlink = 0;
    quint64 size = 0;  // of the item itself: a link's size is its target's length
    // Nanoseconds since the epoch.
    qint64 mtimeNs = 0;
    qint64 atimeNs = 0;
    qint64 ctimeNs = 0;
    qint64 btimeNs = 0;  // only when hasBirthTime

    bool IsFolderLike() const { return type == EntryType::Dir || type == EntryType::LinkToDir; }
    bool IsLink() const {
        return type == EntryType::Symlink || type == EntryType::LinkToFile ||
               type == EntryType::LinkToDir || type == EntryType::DanglingLink;
    }
};

// The type a listing can tell from the name phase alone (a dirent's d_type).
EntryType EntryTypeFromDirent(unsigned char dtype);
// The same for a stat mode (a link is Symlink: its target is not looked at).
EntryType EntryTypeFromMode(quint32 mode);

// Include predicate; the panel's filter is one of these.
using EntryFilter = std::function<bool(const Entry&)>;

// Keeps the entries that the filter includes, in their order. An empty filter keeps all.
void ApplyFilter(std::vector<Entry>& entries, const EntryFilter& include);
