#pragma once

#include <QByteArray>
#include <QDateTime>

#include <atomic>
#include <optional>
#include <vector>

struct NsContext;

// The freedesktop.org Trash: every trash directory holds files/ (the trashed objects)
// and info/ (one "<name>.trashinfo" per object, telling where it came from).

// What a .trashinfo file says.
struct TrashInfo {
    QByteArray path;         // the original location: absolute, clean, as bytes
    QDateTime deletionDate;  // local time; invalid when missing or malformed
};

// The [Trash Info] group's Path= (percent-decoded) and DeletionDate=. A relative Path
// (allowed in a volume's trash) is taken relative to topdir. nullopt when the group or
// a usable Path is missing; a Path with "." or ".." components or a NUL byte is not
// usable, since restoring follows it.
std::optional<TrashInfo> ParseTrashInfo(const QByteArray& text, const QByteArray& topdir);

// A trash directory and the volume it serves.
struct TrashDir {
    QByteArray path;    // .../Trash, $topdir/.Trash/$uid or $topdir/.Trash-$uid
    QByteArray topdir;  // empty for the home trash
};

// The trash directories the Trash folder may show: the home trash, then for every
// volume that is not a network one $topdir/.Trash/$uid and $topdir/.Trash-$uid.
// Network volumes are left out so that opening the Trash never waits on a server.
// Computed from the context alone (no disk): an item id naming any other directory is
// refused.
std::vector<TrashDir> TrashDirCandidates(const NsContext& context);
// The candidates that exist and may be used (touches the disk): a directory, not a
// link; $topdir/.Trash must also be a sticky directory that is not a link.
std::vector<TrashDir> UsableTrashDirs(const NsContext& context);

struct TrashEntry {
    QByteArray id;         // the item id in the Trash folder (see PIDL)
    QByteArray name;       // the object's name in files/
    TrashDir dir;
    QByteArray filesPath;  // the trashed object
    QByteArray infoPath;   // its .trashinfo, which may be missing
    std::optional<TrashInfo> info;  // nullopt: the origin is unknown
};

// The id of an object in a trash directory: its name for the home trash, else
// name + NUL + the trash directory's path.
QByteArray TrashItemId(const QByteArray& name, const TrashDir& dir);
// Where an id points (no disk): nullopt unless its directory is a candidate of the
// context. info is not read.
std::optional<TrashEntry> TrashEntryOf(const QByteArray& id, const NsContext& context);

// Every object in files/, with its .trashinfo read (touches the disk). Objects without
// a usable .trashinfo are listed with an unknown origin; .trashinfo files without an
// object are not listed. Stops early when stop becomes true. errorOut gets errno when
// files/ cannot be read.
std::vector<TrashEntry> ListTrashDir(const TrashDir& dir, const std::atomic<bool>* stop = nullptr,
                                     int* errorOut = nullptr);
