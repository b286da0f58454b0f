#include "platform/DriveTable.h"

#include "platform/RegKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

// ---- parsing -----------------------------------------------------------------

namespace {

// The kernel writes space, tab, newline and backslash as \040, \011, \012, \134.
// Anything else after a backslash is kept as it stands.
QByteArray UnescapeBytes(const QByteArray& field) {
    if (!field.contains('\\')) return field;
    QByteArray out;
    out.reserve(field.size());
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                        (field[i + 3] - '0'));
            i += 3;
        } else {
            out += c;
        }
    }
    return out;
}

QString Unescape(const QByteArray& field) {
    return QFile::decodeName(UnescapeBytes(field));
}

bool ToNumber(const QByteArray& s, quint32* out) {
    if (s.isEmpty() ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    bool ok = false;
    *out = s.toUInt(&ok);
    return ok;
}

// "id parent major:minor root mountpoint options [optional...] - fstype source superoptions"
bool ParseLine(QByteArray line, MountEntry* e) {
    while (!line.isEmpty() && (line.back() == '\r' || line.back() == ' ')) line.chop(1);
    const QList<QByteArray> f = line.split(' ');
    if (f.size() < 10) return false;
    qsizetype sep = -1;
    for (qsizetype i = 6; i < f.size(); ++i) {
        if (f[i] == "-") {
            sep = i;
            break;
        }
    }
    if (sep < 0 || f.size() < sep + 4) return false;
    const QList<QByteArray> dev = f[2].split(':');
    if (dev.size() != 2 || !ToNumber(f[0], &e->mountId) || !ToNumber(f[1], &e->parentId) ||
        !ToNumber(dev[0], &e->major) || !ToNumber(dev[1], &e->minor))
        return false;
    if (f[3].isEmpty() || !f[4].startsWith('/') || f[sep + 1].isEmpty()) return false;
    e->root = Unescape(f[3]);
    e->nativeMountPoint = UnescapeBytes(f[4]);
    e->mountPoint = QFile::decodeName(e->nativeMountPoint);
    e->options = QString::fromLatin1(f[5]);
    e->optional.clear();
    for (qsizetype i = 6; i < sep; ++i) e->optional.append(QString::fromLatin1(f[i]));
    e->fsType = QString::fromLatin1(f[sep + 1]);
    e->source = Unescape(f[sep + 2]);
    e->superOptions = Unescape(f[sep + 3]);
    return true;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const QByteArray& text) {
    std::vector<MountEntry> out;
    for (const QByteArray& line : text.split('\n')) {
        MountEntry e;
        if (ParseLine(line, &e)) out.push_back(std::move(e));
    }
    return out;
}

// ---- classifying ---------------------------------------------------------------

namespace {

bool OneOf(const QString& s, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&s](const char* n) { return s == QLatin1String(n); });
}

// path is dir or lies below it.
bool IsUnder(const QString& path, const QString& dir) {
    if (dir.isEmpty()) return false;
    if (dir == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
    return path.startsWith(dir) &&
           (path.size() == dir.size() || path[dir.size()] == QLatin1Char('/'));
}

bool IsUnderAny(const QString& path, std::initializer_list<const char*> dirs) {
    return std::any_of(dirs.begin(), dirs.end(),
                       [&path](const char* d) { return IsUnder(path, QLatin1String(d)); });
}

bool IsDiskType(const QString& t) {
    return OneOf(
        t, {"ext2",     "ext3",    "ext4",  "xfs", "btrfs",    "vfat", "msdos",   "exfat",  "ntfs",
            "ntfs3",    "fuseblk", "f2fs",  "jfs", "reiserfs", "hfs",  "hfsplus", "apfs",   "zfs",
            "bcachefs", "nilfs2",  "minix", "ufs", "ocfs2",    "gfs2", "udf",     "iso9660"});
}

bool IsFuseType(const QString& t) {
    return t == QLatin1String("fuse") || t.startsWith(QLatin1String("fuse."));
}

bool IsNetwork(const MountEntry& e) {
    if (OneOf(e.fsType, {"nfs",
                         "nfs4",
                         "cifs",
                         "smb3",
                         "smbfs",
                         "ncpfs",
                         "afs",
                         "ceph",
                         "9p",
                         "davfs",
                         "glusterfs",
                         "lustre",
                         "fuse.sshfs",
                         "fuse.davfs2",
                         "fuse.rclone",
                         "fuse.s3fs",
                         "fuse.curlftpfs",
                         "fuse.glusterfs",
                         "fuse.ceph-fuse",
                         "fuse.smbnetfs"}))
        return true;
    // WebDAV and other FUSE clients name their server by URL.
    return IsFuseType(e.fsType) && e.source.contains(QLatin1String("://"));
}

bool IsRamType(const QString& t) {
    return OneOf(t, {"tmpfs", "ramfs"});
}

// The folders where people mount things by hand or the desktop mounts media.
bool IsInMediaFolder(const QString& mp) {
    return IsUnderAny(mp, {"/media", "/run/media", "/mnt"});
}

QString DeviceKey(const MountEntry& e) {
    return QStringLiteral("%1:%2").arg(e.major).arg(e.minor);
}

QString ReadSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.read(64)).trimmed();
}

// A component such as "usb2" in a sysfs device path: the device hangs off a USB bus.
bool IsOnUsb(const QString& devDir, const QString& sysRoot) {
    const QStringList names = devDir.mid(sysRoot.size()).split(QLatin1Char('/'));
    return std::any_of(names.begin(), names.end(), [](const QString& p) {
        return p.size() > 3 && p.startsWith(QLatin1String("usb")) && p[3].isDigit();
    });
}

bool IsRemovableDevice(const QString& devDir, const QString& sysRoot, int depth) {
    if (devDir.isEmpty() || depth > 4) return false;
    if (IsOnUsb(devDir, sysRoot)) return true;
    // A partition has no flag of its own; its disk has one.
    QString flag = ReadSmallFile(devDir + QLatin1String("/removable"));
    if (flag.isEmpty()) flag = ReadSmallFile(devDir + QLatin1String("/../removable"));
    if (flag == QLatin1String("1")) return true;
    // An encrypted or mapped volume is as removable as the devices under it.
    const QFileInfoList slaves =
        QDir(devDir + QLatin1String("/slaves")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::any_of(slaves.begin(), slaves.end(), [&](const QFileInfo& s) {
        return IsRemovableDevice(s.canonicalFilePath(), sysRoot, depth + 1);
    });
}

// The sysfs folder of the block device behind a mount; empty when there is none.
QString SysDeviceDir(const MountEntry& e, const QString& sysRoot) {
    // Major 0 is an anonymous device (network, tmpfs, btrfs); then the source names it.
    if (e.major != 0)
        return QFileInfo(sysRoot + QLatin1String("/dev/block/") + DeviceKey(e)).canonicalFilePath();
    if (e.source.startsWith(QLatin1String("/dev/")))
        return QFileInfo(sysRoot + QLatin1String("/class/block/") +
                         e.source.section(QLatin1Char('/'), -1))
            .canonicalFilePath();
    return {};
}

bool IsOpticalName(const QString& name) {
    return name.size() > 2 && name.startsWith(QLatin1String("sr")) &&
           std::all_of(name.begin() + 2, name.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

bool IsDriveMount(const MountEntry& e, const QString& home) {
    const QString& mp = e.mountPoint;
    if (mp == QLatin1String("/")) return true;
    if (!mp.startsWith(QLatin1Char('/'))) return false;
    // Hidden folders hold helper mounts (AppImages, caches, snapshots), not drives.
    if (mp.contains(QLatin1String("/."))) return false;
    if (!IsUnder(mp, QStringLiteral("/run/media")) &&
        IsUnderAny(mp, {"/boot", "/efi", "/run", "/sys", "/proc", "/dev", "/etc", "/snap",
                        "/var/lib/docker", "/var/lib/containers", "/var/lib/kubelet",
                        "/var/lib/snapd", "/var/lib/lxcfs"}))
        return false;
    const QString& t = e.fsType;
    if (IsDiskType(t) || IsNetwork(e)) return true;
    // Package images (snaps and the like) are not drives; an image mounted by hand is.
    if (OneOf(t, {"squashfs", "erofs"})) return IsInMediaFolder(mp);
    // /tmp and the like are RAM disks too, but the system made them, not the user.
    if (IsRamType(t))
        return IsInMediaFolder(mp) || (home != QLatin1String("/") && IsUnder(mp, home));
    if (IsFuseType(t))
        return !OneOf(
            t, {"fuse.gvfsd-fuse", "fuse.portal", "fuse.xdg-document-portal", "fuse.kio-fuse",
                "fuse.snapfuse", "fuse.squashfuse", "fuse.lxcfs", "fuse.revokefs-fuse"});
    return false;  // pseudo file systems, overlays of containers, anything unknown
}

DriveKind KindOfMount(const MountEntry& e, const QString& sysRoot) {
    if (IsNetwork(e)) return DriveKind::Network;
    if (IsRamType(e.fsType)) return DriveKind::RamDisk;
    const QString devDir = SysDeviceDir(e, sysRoot);
    const QString devName = e.source.startsWith(QLatin1String("/dev/"))
                                ? e.source.section(QLatin1Char('/'), -1)
                                : QString();
    if (IsOpticalName(devName) || IsOpticalName(devDir.section(QLatin1Char('/'), -1)))
        return DriveKind::Optical;
    if (devName.startsWith(QLatin1String("zram")) ||
        (devName.startsWith(QLatin1String("ram")) && devName.size() > 3 && devName[3].isDigit()))
        return DriveKind::RamDisk;
    if (!devDir.isEmpty() && IsRemovableDevice(devDir, QFileInfo(sysRoot).canonicalFilePath(), 0))
        return DriveKind::Removable;
    // A disc image mounted from a file.
    if (OneOf(e.fsType, {"iso9660", "udf"})) return DriveKind::Optical;
    return DriveKind::Fixed;
}

// ---- the table -----------------------------------------------------------------

namespace {

constexpr QChar kRootLetter = QLatin1Char('C');

struct Remembered {
    QString identity;
    QChar letter;
    bool operator==(const Remembered&) const = default;
};

// Oldest first. Values that are not a letter D..Z, or repeat a letter, are left out
// (and dropped from the key on the next write).
std::vector<Remembered> LoadLetters(RegStore* store) {
    std::vector<Remembered> out;
    RegKey key(store);
    if (!key.Open(DriveTable::LettersKeyPath())) return out;
    std::array<bool, 26> used{};
    for (const RegNamedValue& v : key.Values()) {
        if (v.name.isEmpty() || v.value.type != RegType::Sz || v.value.text.size() != 1) continue;
        const QChar l = v.value.text[0].toUpper();
        if (l < QLatin1Char('D') || l > QLatin1Char('Z') || used[l.unicode() - 'A']) continue;
        used[l.unicode() - 'A'] = true;
        out.push_back({v.name, l});
    }
    return out;
}

void SaveLetters(RegStore* store, const std::vector<Remembered>& letters) {
    RegKey key(store);
    if (!key.Open(DriveTable::LettersKeyPath(), true)) return;
    // Rewritten whole so that the order of the values stays the order last seen.
    for (const QString& name : key.ValueNames()) key.DeleteValue(name);
    for (const Remembered& r : letters) key.PutStr(r.identity, QString(r.letter));
    key.Close();
}

QString Lookup(const QHash<QString, QString>& map, const MountEntry& e) {
    const QString v = map.value(e.source);
    return v.isEmpty() ? map.value(DeviceKey(e)) : v;
}

// Names in /dev/disk/by-label are escaped by udev as \xNN.
QString DecodeUdevName(const QString& name) {
    QByteArray out;
    const QByteArray in = QFile::encodeName(name);
    for (qsizetype i = 0; i < in.size(); ++i) {
        bool ok = false;
        const int v = in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x'
                          ? in.mid(i + 2, 2).toInt(&ok, 16)
                          : 0;
        if (ok) {
            out += char(v);
            i += 3;
        } else {
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}

// The /dev/disk/by-* links by device path and by "major:minor". /dev is devtmpfs and
// sysfs is not a disk, so this never waits on a volume.
void AddDiskNames(QHash<QString, QString>* map, const QString& dir, const QString& sysRoot,
                  bool udevEscaped) {
    const QFileInfoList links =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& link : links) {
        const QString target = link.canonicalFilePath();
        if (target.isEmpty()) continue;
        const QString name = udevEscaped ? DecodeUdevName(link.fileName()) : link.fileName();
        map->insert(target, name);
        const QString dev = ReadSmallFile(sysRoot + QLatin1String("/class/block/") +
                                          QFileInfo(target).fileName() + QLatin1String("/dev"));
        if (!dev.isEmpty()) map->insert(dev, name);
    }
}

}  // namespace

DriveTable::DriveTable(RegStore* store) : m_store(store) {}

QString DriveTable::LettersKeyPath() {
    return RegKey::AppPath() + QLatin1String("\\DriveLetters");
}

DriveContext DriveTable::SystemContext() {
    DriveContext c;
    c.home = QDir::homePath();
    AddDiskNames(&c.uuids, QStringLiteral("/dev/disk/by-uuid"), c.sysRoot, false);
    AddDiskNames(&c.labels, QStringLiteral("/dev/disk/by-label"), c.sysRoot, true);
    // Mount sources may name a mapped device by its /dev/mapper link.
    const QFileInfoList mapped =
        QDir(QStringLiteral("/dev/mapper"))
            .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& link : mapped) {
        const QString target = link.canonicalFilePath();
        for (auto* map : {&c.uuids, &c.labels})
            if (map->contains(target)) map->insert(link.absoluteFilePath(), map->value(target));
    }
    return c;
}

bool DriveTable::RefreshFromSystem() {
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = f.readAll();
    if (text.isEmpty()) return false;
    m_context = SystemContext();
    Refresh(text);
    return true;
}

void DriveTable::Refresh(const QByteArray& mountinfo) {
    const std::vector<MountEntry> entries = ParseMountInfo(mountinfo);
    m_mountPoints.clear();
    for (const MountEntry& e : entries) m_mountPoints.push_back(e.nativeMountPoint);
    const QString home =
        m_context.home.isEmpty() ? QDir::homePath() : QDir::cleanPath(m_context.home);

    // A later mount on the same folder hides the earlier one; it takes its place.
    std::vector<const MountEntry*> visible;
    QHash<QString, size_t> slot;
    for (const MountEntry& e : entries) {
        const auto it = slot.constFind(e.mountPoint);
        if (it != slot.cend()) {
            visible[*it] = &e;
        } else {
            slot.insert(e.mountPoint, visible.size());
            visible.push_back(&e);
        }
    }

    // One drive per device: bind mounts and further mounts of a volume are its
    // duplicates. The root claims its device first, then the first mount wins.
    const auto rootIt = std::find_if(visible.begin(), visible.end(), [](const MountEntry* e) {
        return e->mountPoint == QLatin1String("/");
    });
    const MountEntry* rootEntry = rootIt != visible.end() ? *rootIt : nullptr;
    QSet<QString> devices;
    std::vector<const MountEntry*> kept;
    if (rootEntry) {
        devices.insert(DeviceKey(*rootEntry));
        kept.push_back(rootEntry);
    }
    for (const MountEntry* e : visible) {
        if (e == rootEntry || !IsDriveMount(*e, home)) continue;
        const QString dev = DeviceKey(*e);
        if (devices.contains(dev)) continue;
        devices.insert(dev);
        kept.push_back(e);
    }

    std::vector<Drive> drives;
    QSet<QString> identities;
    for (const MountEntry* e : kept) {
        Drive d;
        d.mountPoint = e->mountPoint;
        d.source = e->source;
        d.fsType = e->fsType;
        d.kind = KindOfMount(*e, m_context.sysRoot);
        const QString uuid = Lookup(m_context.uuids, *e);
        d.identity = uuid.isEmpty() ? QString(e->source + QLatin1String(" on ") + e->mountPoint)
                                    : QString(QLatin1String("UUID=") + uuid);
        // Cloned media share a UUID; each copy still needs its own letter.
        if (identities.contains(d.identity)) d.identity += QLatin1String(" on ") + e->mountPoint;
        identities.insert(d.identity);
        d.label = Lookup(m_context.labels, *e);
        if (d.label.isEmpty())
            d.label = e == rootEntry ? QStringLiteral("File System")
                                     : e->mountPoint.section(QLatin1Char('/'), -1);
        drives.push_back(std::move(d));
    }

    // Letters. A remembered letter comes back to its volume; a volume that is away
    // keeps its letter reserved until the letters run out, and then the one away the
    // longest gives it up. So at most 23 volumes (D..Z) are remembered.
    const std::vector<Remembered> before = LoadLetters(m_store);
    std::vector<bool> present(before.size()), released(before.size());
    std::array<bool, 26> taken{}, reserved{};
    taken[kRootLetter.unicode() - 'A'] = true;
    for (const Remembered& r : before) reserved[r.letter.unicode() - 'A'] = true;
    const auto index = [](QChar l) { return size_t(l.unicode() - 'A'); };

    for (Drive& d : drives) {
        if (rootEntry && d.mountPoint == QLatin1String("/")) {
            d.letter = kRootLetter;
            continue;
        }
        const auto it = std::find_if(before.begin(), before.end(), [&d](const Remembered& r) {
            return r.identity == d.identity;
        });
        if (it == before.end() || taken[index(it->letter)]) continue;
        d.letter = it->letter;
        taken[index(d.letter)] = true;
        present[size_t(it - before.begin())] = true;
    }
    std::vector<Remembered> added;
    for (Drive& d : drives) {
        if (!d.letter.isNull()) continue;
        QChar letter;
        for (char c = 'D'; c <= 'Z' && letter.isNull(); ++c)
            if (!taken[size_t(c - 'A')] && !reserved[size_t(c - 'A')]) letter = QLatin1Char(c);
        for (size_t i = 0; i < before.size() && letter.isNull(); ++i) {
            if (present[i] || released[i]) continue;
            released[i] = true;
            letter = before[i].letter;
        }
        if (letter.isNull()) continue;
        d.letter = letter;
        taken[index(letter)] = true;
        added.push_back({d.identity, letter});
    }

    std::vector<Remembered> after;
    for (size_t i = 0; i < before.size(); ++i)
        if (!present[i] && !released[i]) after.push_back(before[i]);
    for (size_t i = 0; i < before.size(); ++i)
        if (present[i]) after.push_back(before[i]);
    after.insert(after.end(), added.begin(), added.end());
    if (after != before) SaveLetters(m_store, after);

    for (Drive& d : drives)
        d.displayName = d.letter.isNull()
                            ? d.label
                            : d.label + QLatin1String(" (") + d.letter + QLatin1String(":)");
    std::stable_sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) {
        const auto rank = [](const Drive& d) {
            return d.letter.isNull() ? 0x10000 : int(d.letter.unicode());
        };
        return rank(a) < rank(b);
    });
    m_drives = std::move(drives);
}

const Drive* DriveTable::DriveOf(const QString& path) const {
    if (!path.startsWith(QLatin1Char('/'))) return nullptr;
    const QString p = QDir::cleanPath(path);
    const Drive* best = nullptr;
    for (const Drive& d : m_drives) {
        if (IsUnder(p, d.mountPoint) && (!best || d.mountPoint.size() > best->mountPoint.size()))
            best = &d;
    }
    return best;
}

const Drive* DriveTable::DriveByLetter(QChar letter) const {
    if (letter.isNull()) return nullptr;
    const QChar l = letter.toUpper();
    const auto it = std::find_if(m_drives.begin(), m_drives.end(),
                                 [l](const Drive& d) { return d.letter == l; });
    return it != m_drives.end() ? &*it : nullptr;
}

QString DriveTable::Root(QChar letter) const {
    const Drive* d = DriveByLetter(letter);
    return d ? d->mountPoint : QString();
}

QChar DriveTable::LetterOf(const QString& path) const {
    const Drive* d = DriveOf(path);
    return d ? d->letter : QChar();
}

// ---- watching ------------------------------------------------------------------

MountWatcher::MountWatcher(QObject* parent, const QString& path) : QObject(parent) {
    m_fd = UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!m_fd.valid()) return;
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(100);
    connect(m_settle, &QTimer::timeout, this, &MountWatcher::changed);
    // Polling the file clears the kernel's flag, so nothing needs to be read here.
    m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (!m_settle->isActive()) m_settle->start();
    });
}

MountWatcher::~MountWatcher() {
    delete m_notifier;  // before its descriptor goes
}
