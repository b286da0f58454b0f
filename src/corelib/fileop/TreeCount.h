#pragma once

// What a tree of items holds: the totals of a copy or delete, and of the Properties
// dialog. Links are not followed, so no loop can hold the count.

#include <QByteArray>
#include <QtGlobal>

#include <functional>

struct TreeCount {
    quint64 files = 0;  // every item that is not a folder; links count, with their own size
    quint64 folders = 0;
    quint64 bytes = 0;       // the sizes of the files
    quint64 dataBytes = 0;   // the sizes of the regular files alone: what a copy writes
    quint64 onDisk = 0;      // allocated blocks
    quint64 unreadable = 0;  // items or folders that could not be read

    quint64 Items() const { return files + folders; }
};

// Called after every item with the totals so far; false stops the count.
using TreeCountStep = std::function<bool(const TreeCount& sofar)>;

// Adds the item name of the folder dirfd (AT_FDCWD with an absolute path) to *count,
// and when it is a folder all that lies below it. False when step stopped it.
bool CountItem(int dirfd, const QByteArray& name, TreeCount* count,
               const TreeCountStep& step = {});
// The same for what lies below the folder, without the folder itself.
bool CountBelow(int dirfd, const QByteArray& name, TreeCount* count,
                const TreeCountStep& step = {});
// Counts the items alone, as the folders' listings name them: no file is looked at, so
// the sizes stay 0. For a delete, which needs no more.
bool CountItemsOnly(int dirfd, const QByteArray& name, TreeCount* count,
                    const TreeCountStep& step = {});
