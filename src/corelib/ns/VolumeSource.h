#pragma once

#include "platform/DriveTable.h"

#include <mutex>
#include <vector>

// The volumes that Computer, Network and the per-volume trashes show. Asked from
// worker threads, so an implementation answers with a copy and never touches a volume.
class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    virtual std::vector<Drive> Volumes() const = 0;
};

// A snapshot of the drive table: the owner of the DriveTable hands its Drives() over
// after every refresh (GUI thread); workers read the copy.
class VolumeList : public VolumeSource {
public:
    VolumeList() = default;
    explicit VolumeList(std::vector<Drive> drives) : m_drives(std::move(drives)) {}

    void Set(std::vector<Drive> drives) {
        std::lock_guard lock(m_mutex);
        m_drives = std::move(drives);
    }
    std::vector<Drive> Volumes() const override {
        std::lock_guard lock(m_mutex);
        return m_drives;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Drive> m_drives;
};
