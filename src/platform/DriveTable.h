#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QSocketNotifier;
class QTimer;
class RegStore;

// Drive letters for a system that has none: the volumes of the kernel mount table, each
// with a letter that stays the same from one run to the next.
//
// Everything here works from text: the mount table, sysfs (for the removable flag) and
// the /dev/disk names. None of these is a mounted volume, so building the table never
// waits on a dead network share. Free space and the like belong to callers, off the
// GUI thread.

// One line of /proc/self/mountinfo, with the kernel's octal escapes decoded.
struct MountEntry {
    quint32 mountId = 0;
    quint32 parentId = 0;
    quint32 major = 0;
    quint32 minor = 0;
    QString root;  // the folder of the source file system that is mounted
    QString mountPoint;
    QByteArray nativeMountPoint;  // its bytes, which need not be valid text: for I/O
    QString options;       // of this mount
    QStringList optional;  // "shared:1", "master:2", ...
    QString fsType;
    QString source;
    QString superOptions;  // of the file system
};

// The lines that do not have the mountinfo layout are skipped.
std::vector<MountEntry> ParseMountInfo(const QByteArray& text);

enum class DriveKind { Removable, Fixed, Network, Optical, RamDisk };

// What classifying may consult besides the mount table. Tests fill it by hand.
struct DriveContext {
    QString sysRoot = QStringLiteral("/sys");
    // User-visible RAM disks may live here (besides the media folders).
    QString home;
    // Keyed by device: the mount source ("/dev/sdb1") or "major:minor".
    QHash<QString, QString> uuids;
    QHash<QString, QString> labels;
};

// Whether a mount is a volume the user would call a drive. "/" always is.
bool IsDriveMount(const MountEntry& e, const QString& home);
DriveKind KindOfMount(const MountEntry& e, const QString& sysRoot);

struct Drive {
    QChar letter;        // null when all of C..Z are taken
    QString mountPoint;  // the root of the drive
    QString source;
    QString fsType;
    DriveKind kind = DriveKind::Fixed;
    QString label;        // the volume label, else the mount point's last component
    QString displayName;  // label + " (X:)"
    QString identity;     // what its letter is remembered by
};

class DriveTable {
public:
    // Remembered letters live in store (null: the user's store).
    explicit DriveTable(RegStore* store = nullptr);

    // The registry key of the remembered letters: one REG_SZ value per volume, named by
    // its identity ("UUID=...", else "<source> on <mount point>"), holding its letter,
    // in the order the volumes were last seen. An absent volume keeps its letter until
    // a newcomer finds no free one; then the volume away the longest gives it up.
    static QString LettersKeyPath();
    // The system's context: /sys, the home folder, /dev/disk/by-uuid and by-label.
    static DriveContext SystemContext();

    void SetContext(DriveContext context) { m_context = std::move(context); }
    const DriveContext& Context() const { return m_context; }

    // Rebuilds the table from mountinfo text and the current context; writes the
    // remembered letters when they changed.
    void Refresh(const QByteArray& mountinfo);
    // Reads the context and the mount table of this process; false when the mount
    // table cannot be read (the table is then left as it was).
    bool RefreshFromSystem();

    // Lettered drives by letter, then those without a letter in mount order.
    const std::vector<Drive>& Drives() const { return m_drives; }
    // Every mount point of the table last read, drive or not, in mount order.
    const std::vector<QByteArray>& MountPoints() const { return m_mountPoints; }
    // The drive holding an absolute path: the longest mount point that is the path or
    // one of its parent folders. Null when there is none.
    const Drive* DriveOf(const QString& path) const;
    const Drive* DriveByLetter(QChar letter) const;  // either case
    QString Root(QChar letter) const;                // empty when no such drive
    QChar LetterOf(const QString& path) const;       // null when none

private:
    RegStore* m_store = nullptr;
    DriveContext m_context;
    std::vector<Drive> m_drives;
    std::vector<QByteArray> m_mountPoints;
};

// Tells when the mount table changed: the kernel flags /proc/self/mountinfo with
// POLLPRI on every mount and unmount. A burst of changes gives one signal.
class MountWatcher : public QObject {
    Q_OBJECT
public:
    explicit MountWatcher(QObject* parent = nullptr,
                          const QString& path = QStringLiteral("/proc/self/mountinfo"));
    ~MountWatcher() override;

    bool IsActive() const { return m_fd.valid(); }

Q_SIGNALS:
    void changed();

private:
    UniqueFd m_fd;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_settle = nullptr;
};
