/*
 * Counts what lies at and below an item into a TreeCount: files, folders, their sizes, the space
 * they take on disk, and the items that could not be read. CountItem stats the named item and,
 * when it is a folder, hands on to CountBelow. CountItemsOnly counts from the listings' types
 * alone and stats a child only when its type is unknown. Both walks keep a stack of folder paths
 * relative to dirfd and open one folder at a time. A failed stat or listing adds to unreadable and
 * the walk goes on; the step callback alone can stop it.
 */
#include "corelib/fileop/TreeCount.h"

#include "corelib/fileop/FileOpSys.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

using namespace fileop;

namespace {

// Folders add only to the folder count. Every other kind counts as a file, but only regular files
// add to dataBytes.
void Add(const struct stat& st, TreeCount* count) {
    if (S_ISDIR(st.st_mode)) {
        ++count->folders;
        return;
    }
    // A negative size is counted as 0.
    const quint64 size = st.st_size > 0 ? quint64(st.st_size) : 0;
    ++count->files;
    count->bytes += size;
    if (S_ISREG(st.st_mode)) count->dataBytes += size;
    // st_blocks is in 512-byte units, so 3 blocks add 1536 bytes.
    count->onDisk += quint64(st.st_blocks) * 512;
}

}  // namespace

bool CountItem(int dirfd, const QByteArray& name, TreeCount* count, const TreeCountStep& step) {
    struct stat st;
    if (StatAt(dirfd, name.constData(), &st) != 0) {
        ++count->unreadable;
        // An item that cannot be statted does not stop the count. The result is true unless step
        // asks to stop.
        return !step || step(*count);
    }
    Add(st, count);
    if (step && !step(*count)) return false;
    // CountBelow adds only what is inside, so the folder is not counted twice.
    return !S_ISDIR(st.st_mode) || CountBelow(dirfd, name, count, step);
}

bool CountBelow(int dirfd, const QByteArray& name, TreeCount* count, const TreeCountStep& step) {
    // A list of folders still to read rather than recursion: a deep tree uses up neither
    // the stack nor the open files. They are opened by their paths below dirfd.
    std::vector<QByteArray> pending{name};
    std::vector<QByteArray> names;
    while (!pending.empty()) {
        const QByteArray folder = std::move(pending.back());
        pending.pop_back();
        const UniqueFd dir = OpenDir(dirfd, folder.constData());
        // What was read before a listing broke off still counts.
        if (!dir.valid() || ReadNames(dir.get(), &names) != 0) {
            ++count->unreadable;
            if (step && !step(*count)) return false;
            // A folder that could not be opened has nothing to go through. One whose listing broke
            // off still has its names counted below.
            if (!dir.valid()) continue;
        }
        QByteArray base = folder;
        // This keeps the joined paths right: "/" gives "/usr", and "a" gives "a/b".
        if (!base.endsWith('/')) base += '/';
        for (const QByteArray& n : names) {
            struct stat st;
            if (StatAt(dir.get(), n.constData(), &st) != 0) {
                ++count->unreadable;
            } else {
                Add(st, count);
                // A child is queued by its path from dirfd, not by a descriptor, because this
                // folder's descriptor is closed before the child is read.
                if (S_ISDIR(st.st_mode)) pending.push_back(QByteArray(base).append(n));
            }
            // Step runs after every child, including those that could not be read.
            if (step && !step(*count)) return false;
        }
    }
    return true;
}

bool CountItemsOnly(int dirfd, const QByteArray& name, TreeCount* count, const TreeCountStep& step) {
    struct stat st;
    if (StatAt(dirfd, name.constData(), &st) != 0) {
        ++count->unreadable;
        return !step || step(*count);
    }
    // Anything that is not a folder counts as one file, with no size.
    if (!S_ISDIR(st.st_mode)) {
        ++count->files;
        return !step || step(*count);
    }
    ++count->folders;
    std::vector<QByteArray> pending{name};
    std::vector<QByteArray> names;
    std::vector<unsigned char> types;
    while (!pending.empty()) {
        const QByteArray folder = std::move(pending.back());
        pending.pop_back();
        const UniqueFd dir = OpenDir(dirfd, folder.constData());
        if (!dir.valid() || ReadNames(dir.get(), &names, &types) != 0) {
            ++count->unreadable;
            if (step && !step(*count)) return false;
            if (!dir.valid()) continue;
        }
        const QByteArray base = folder + '/';
        for (std::size_t i = 0; i < names.size(); ++i) {
            bool isDir = types[i] == DT_DIR;
            if (types[i] == DT_UNKNOWN) {
                struct stat child;
                if (StatAt(dir.get(), names[i].constData(), &child) != 0) {
                    ++count->unreadable;
                    // A child that cannot be statted counts as unreadable only, neither as a file
                    // nor as a folder.
                    continue;
                }
                isDir = S_ISDIR(child.st_mode);
            }
            if (isDir) {
                ++count->folders;
                pending.push_back(QByteArray(base).append(names[i]));
            } else {
                ++count->files;
            }
        }
        // Step runs once for each folder here, not once for each item.
        if (step && !step(*count)) return false;
    }
    return true;
}
