#pragma once

#include "corelib/FileTimeCompare.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <stop_token>

namespace compare {

// Which entries of one side count as different from the other side.
struct SideChoices {
    bool unique = true;  // no counterpart, or a file against a folder
    bool newer = true, sameTime = false, older = false;
    bool larger = true, sameSize = false, smaller = true;
    bool operator==(const SideChoices&) const = default;
};

struct FolderCompareOptions {
    SideChoices active, passive;
    bool recurse = true;       // folders on both sides are compared inside
    bool contents = false;     // files of one size whose bytes differ count as different
    bool ignoreDst = false;
    int toleranceSecs = 0;     // 0 when the tolerance is not asked for
    bool operator==(const FolderCompareOptions&) const = default;
};

enum class Kind { None, File, Folder };

// The rule for one entry of side A against its counterpart in B. t and s compare A's
// time and size with B's (above zero: A newer, larger); inner is what comparing two
// folders inside found (only asked with recurse); contentDiffers: same-size files
// whose bytes differ.
bool EntryDiffers(Kind a, Kind b, int t, int s, const SideChoices& c, bool recurse, bool inner,
                  bool contentDiffers = false);

struct FolderCompareResult {
    QList<QByteArray> active, passive;  // names to select, in name order
    bool cancelled = false;
    int error = 0;          // a top-level folder could not be read: its errno
    bool errorInActive = false;
};

// Compares two folders entry by entry (one sorted merge per folder pair, each folder
// read once for both sides). progress(name) is called per entry of the top level.
// Blocks on the file system: workers only.
FolderCompareResult CompareFolders(const QByteArray& active, const QByteArray& passive,
                                   const FolderCompareOptions& options, std::stop_token stop = {},
                                   const std::function<void(const QByteArray& name)>& progress = {});

}  // namespace compare
