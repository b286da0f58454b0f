#pragma once

// The content of one regular file into another (not part of the interface).

#include <sys/stat.h>

#include <QtGlobal>

#include <functional>

namespace fileop {

struct DataCopyHooks {
    // Before each piece: 0 to go on, or an errno (ECANCELED to stop on cancel).
    std::function<int(quint64 offset, quint64 count)> beforeChunk;
    // Bytes of the file dealt with (holes that stay holes count too).
    std::function<void(quint64 bytes)> onBytes;
    bool allowClone = true;
    // Set when the file systems cannot share extents, so that the next file need not try.
    bool* cloneUnsupported = nullptr;
};

enum class CopyMethod { Clone, CopyFileRange, Buffered, Sparse };

// Copies the content of in (whose lstat is st) into the empty file out: a reflink
// (FICLONE) where the file system shares extents, else copy_file_range in large pieces,
// else read and write with a large buffer. A file with holes keeps them (SEEK_DATA /
// SEEK_HOLE). Copies what st says is there (a file that shrank meanwhile ends early; a
// file that claims to be empty is read to its end). Returns 0 or an errno;
// method tells how, for the benchmark.
int CopyData(int in, int out, const struct stat& st, const DataCopyHooks& hooks,
             CopyMethod* method = nullptr);

}  // namespace fileop
