#pragma once

// Removes a folder and everything below it on several threads at once, quietly: each
// folder is listed and its files unlinked relative to the folder's own descriptor, and
// a folder goes as soon as the last of its subfolders has gone. Whatever it cannot
// remove (an error, another file system mounted inside, a name that changed kind) stays
// where it is for the caller's careful pass, which asks the user about it; nothing is
// reported from here.

#include <QByteArray>

#include <sys/types.h>

#include <atomic>
#include <functional>

namespace fileop {

struct TreeRemoveControl {
    const std::atomic<bool>* cancel = nullptr;  // stop as soon as possible
    const std::atomic<bool>* paused = nullptr;  // take no new work while set
    // Called on the calling thread after each folder it lists itself, and now and then
    // while it waits, with the number of items removed so far and a folder being worked
    // on. It may set *cancel.
    std::function<void(quint64 removed, const QByteArray& current)> progress;
    // Threads of the executor that help the calling thread (0: the calling thread alone).
    int helpers = 1;
};

struct TreeRemoveResult {
    bool gone = false;     // the folder itself was removed
    quint64 removed = 0;   // items removed, the folder included
};

// name: a folder in dirfd (not followed if it is a link); path: its full path, for the
// progress. parentDev: the file system of dirfd; a folder on another one is left alone.
// Returns only when no helper works on the tree any more.
TreeRemoveResult RemoveTreeParallel(int dirfd, const QByteArray& name, const QByteArray& path,
                                    dev_t parentDev, const TreeRemoveControl& control);

// The helpers worth starting on this machine.
int TreeRemoveHelpers();

}  // namespace fileop
