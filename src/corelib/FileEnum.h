#pragma once

#include "corelib/FileTimeCompare.h"

#include <QByteArray>

#include <vector>

// The entries of one folder, read at once and sorted by name (byte order), so that two
// folders can be walked side by side in one merge. Links are entries of their own (their
// own size and time), never the folder or file they point to: a walk that descends only
// into real folders cannot loop. "." and ".." are left out, dot-files are not.
class FileEnum {
public:
    struct Entry {
        QByteArray name;
        bool isFolder = false;
        bool isLink = false;
        qint64 size = 0;
        qint64 mtimeTicks = 0;  // 100-ns ticks since the epoch
    };

    // Reads folder; mask (shell wildcards, empty or "*" for all) chooses the names.
    // False with Error() (an errno) when the folder cannot be read. Blocks on the file
    // system: workers only.
    bool Start(const QByteArray& folder, const QByteArray& mask = {});
    // Moves to the next entry; false past the last. The first call gives the first.
    bool Next();
    const Entry& Current() const { return m_entries[m_pos]; }

    // This entry against other's current one: above, equal or below zero for newer,
    // the same or older (coarse when either folder keeps 2-second times); larger, the
    // same or smaller size.
    int CompareLastWrite(const FileEnum& other, const FileTimeCompare& times) const;
    int CompareSize(const FileEnum& other) const;

    int Error() const { return m_error; }
    // The folder lies on a volume that keeps times in 2-second steps (FAT, exFAT).
    bool CoarseTimes() const { return m_coarse; }
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
    size_t m_pos = size_t(-1);
    int m_error = 0;
    bool m_coarse = false;
};

// Whether the file system of the open descriptor fd keeps times in 2-second steps.
bool IsCoarseTimeVolume(int fd);
