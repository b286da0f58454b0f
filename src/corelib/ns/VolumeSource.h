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
    // Every mount point of the mount table, drive or not: what a volume's root is found
    // by. Empty when unknown.
    virtual std::vector<QByteArray> MountPoints() const { return {}; }
};

// A snapshot of the drive table: the owner of the DriveTable hands its Drives() and
// MountPoints() over after every refresh (GUI thread); workers read the copy.
class VolumeList : public VolumeSource {
public:
    VolumeList() = default;
    explicit VolumeList(std::vector<Drive> drives, std::vector<QByteArray> mountPoints = {})
        : m_drives(std::move(drives)), m_mountPoints(std::move(mountPoints)) {}

    void Set(std::vector<Drive> drives, std::vector<QByteArray> mountPoints = {}) {
        std::lock_guard lock(m_mutex);
        m_drives = std::move(drives);
        m_mountPoints = std::move(mountPoints);
    }
    std::vector<Drive> Volumes() const override {
        std::lock_guard lock(m_mutex);
        return m_drives;
    }
    std::vector<QByteArray> MountPoints() const override {
        std::lock_guard lock(m_mutex);
        return m_mountPoints;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Drive> m_drives;
    std::vector<QByteArray> m_mountPoints;
};
