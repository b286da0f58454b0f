#pragma once

// Moving items to the freedesktop.org Trash (not part of the interface).

#include "corelib/ns/Trash.h"

#include <QByteArray>

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>

struct NsContext;
class FileOpHooks;

namespace fileop {

// Finds (and where allowed creates) the trash directory of an item's file system: the
// home trash when the item is on the device of $XDG_DATA_HOME, else the one of the
// volume the item is on. Items never travel between file systems: without a trash on
// their own one they cannot be trashed.
class TrashMover {
public:
    TrashMover(std::shared_ptr<const NsContext> context, FileOpHooks* hooks);

    // Moves name (in dirfd; path is its full clean path, dev its device) into the trash:
    // the .trashinfo first (O_EXCL, so two trashings never share a name), then the item
    // under the same name. 0 or an errno; EXDEV: no trash on the item's file system.
    int Trash(int dirfd, const QByteArray& name, const QByteArray& path, dev_t dev);
    // Whether a trash exists or may be created for items at path on device dev.
    bool CanTrash(const QByteArray& path, dev_t dev);

private:
    std::optional<TrashDir> Find(const QByteArray& path, dev_t dev, bool create);
    std::optional<dev_t> DeviceOf(const QByteArray& path) const;
    bool IsUsable(const QByteArray& trashPath);

    std::shared_ptr<const NsContext> m_context;
    FileOpHooks* m_hooks;
    std::map<dev_t, std::optional<TrashDir>> m_found;
    std::optional<std::vector<TrashDir>> m_usable;
};

// The name an item takes in files/: its own, then "base.N.ext"; short enough that
// "<name>.trashinfo" is a valid name.
QByteArray TrashName(const QByteArray& name, int attempt);

}  // namespace fileop
