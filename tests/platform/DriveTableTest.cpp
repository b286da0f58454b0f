/*
 * Tests DriveTable, which turns mountinfo text into a list of drives with letters from C on,
 * remembered per volume in a key store. The parsing tests feed raw lines to ParseMountInfo. The
 * table tests build a DriveTable over a TempStore with a DriveContext whose sysRoot points at
 * FakeSys, call Refresh, then check Summary strings, letters, display names and the entries under
 * LettersKeyPath. Tables that share a store share remembered letters, so several tests refresh in
 * sequence to model later runs. The MountWatcher tests fork a child that mounts in a private
 * namespace and check that each change is signalled once.
 */
#include "platform/DriveTable.h"

#include "platform/RegKey.h"
#include "support/TempStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <tuple>

namespace {

// Reads a sample file from the VLTRN_SAMPLES folder and returns an empty array if it cannot be
// opened, which the truncation test asserts against.
QByteArray Sample(const char* name) {
    QFile f(QStringLiteral(VLTRN_SAMPLES "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One mountinfo line of a volume the table keeps.
QByteArray Line(int id, const char* dev, const QString& mountPoint, const char* type,
                const char* source, const char* root = "/") {
    // Builds a mountinfo line with parent id 1, options "rw,relatime", optional field
    // "shared:<id>" and super options "rw". For example, Line(2, "8:17", "/mnt/a", "xfs",
    // "/dev/sdb1") gives "2 1 8:17 / /mnt/a rw,relatime shared:2 - xfs /dev/sdb1 rw".
    return QStringLiteral("%1 1 %2 %3 %4 rw,relatime shared:%1 - %5 %6 rw\n")
        .arg(id)
        .arg(QLatin1String(dev), QLatin1String(root), mountPoint, QLatin1String(type),
             QLatin1String(source))
        .toUtf8();
}

// Turns a kind into text so that Summary lines and EXPECT_STREQ compare readable names; "?" covers
// a value outside the enum.
const char* KindName(DriveKind k) {
    switch (k) {
        case DriveKind::Removable:
            return "Removable";
        case DriveKind::Fixed:
            return "Fixed";
        case DriveKind::Network:
            return "Network";
        case DriveKind::Optical:
            return "Optical";
        case DriveKind::RamDisk:
            return "RamDisk";
    }
    return "?";
}

// "C / Fixed", one per drive, in table order.
std::vector<std::string> Summary(const DriveTable& t) {
    // A drive with no letter is shown as "-".
    std::vector<std::string> out;
    for (const Drive& d : t.Drives())
        out.push_back((d.letter.isNull() ? QStringLiteral("-") : QString(d.letter)).toStdString() +
                      ' ' + d.mountPoint.toStdString() + ' ' + KindName(d.kind));
    return out;
}

// A made-up sysfs: block devices on NVMe, SATA, USB, an optical drive and a mapped
// volume on a USB stick.
class FakeSys {
public:
    // Each Disk call takes the removable flag text and partitions with their major:minor numbers.
    // Only sr0 and dm-0 also get a device link for the disk itself.
    FakeSys() {
        const QString pci = QStringLiteral("devices/pci0000:00/");
        Disk(pci + "0000:00:1d.0/nvme/nvme0/nvme0n1", "0", {{"nvme0n1p2", "259:2"}});
        Disk(pci + "0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sdb", "0",
             {{"sdb1", "8:17"}});
        // A stick with the removable flag; a USB disk without it; a card reader on SATA.
        Disk(pci + "0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdc", "1",
             {{"sdc1", "8:33"}, {"sdc2", "8:34"}});
        Disk(pci + "0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0/7:0:0:0/block/sdd", "0",
             {{"sdd1", "8:49"}});
        Disk(pci + "0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sde", "1",
             {{"sde1", "8:65"}});
        Disk(pci + "0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0", "1", {}, "11:0");
        // dm-0 gets a slaves link to the stick's partition sdc2, so a mapped volume at 254:0
        // resolves to a removable disk. The link target uses the canonical form of the temporary
        // folder.
        const QString dm = Disk(QStringLiteral("devices/virtual/block/dm-0"), "0", {}, "254:0");
        const QString sdc2 =
            QDir(dir.path()).canonicalPath() + '/' + pci +
            "0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdc/sdc2";
        QDir().mkpath(dm + "/slaves");
        QFile::link(sdc2, dm + "/slaves/sdc2");
    }
    QString Root() const { return dir.path(); }

private:
    // Creates a disk folder with its flag and partitions, and the /sys/dev/block and
    // /sys/class/block links. Returns the disk folder.
    QString Disk(const QString& path, const char* removable,
                 std::initializer_list<std::pair<const char*, const char*>> partitions,
                 const char* diskDev = nullptr) {
        // Creates the disk folder, its removable file and class/block links for the disk and each
        // partition. dev/block/<major:minor> links are added only where a number is given.
        const QString root = dir.path() + '/';
        QDir().mkpath(root + path);
        QDir().mkpath(root + "dev/block");
        QDir().mkpath(root + "class/block");
        Write(root + path + "/removable", removable);
        const auto link = [&](const QString& target, const QString& name, const char* dev) {
            QFile::link(target, root + "class/block/" + name);
            if (dev) QFile::link(target, root + "dev/block/" + dev);
        };
        // The disk's name is the last component of its path, for example "sdb".
        link(root + path, path.section('/', -1), diskDev);
        for (const auto& [name, dev] : partitions) {
            QDir().mkpath(root + path + '/' + name);
            link(root + path + '/' + name, QLatin1String(name), dev);
        }
        return root + path;
    }
    static void Write(const QString& path, const char* text) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(text);
    }
    // QTemporaryDir deletes the whole tree when FakeSys is destroyed.
    QTemporaryDir dir;
};

class DriveTableTest : public ::testing::Test {
protected:
    // Every table from this fixture shares the fixture's store, so letters assigned by one Refresh
    // are remembered by the next.
    DriveTable Table() {
        DriveTable t(store.get());
        DriveContext c;
        c.sysRoot = sys.Root();
        c.home = QStringLiteral("/home/anna");
        t.SetContext(c);
        return t;
    }
    // Returns the remembered name and letter pairs in the order the store lists them, or nothing
    // if the letters key cannot be opened.
    std::vector<std::pair<QString, QString>> Remembered() {
        std::vector<std::pair<QString, QString>> out;
        RegKey key(store.get());
        if (key.Open(DriveTable::LettersKeyPath()))
            for (const RegNamedValue& v : key.Values()) out.emplace_back(v.name, v.value.text);
        return out;
    }
    TempStore store;
    FakeSys sys;
};

// ---- parsing -------------------------------------------------------------------

TEST(MountInfoParse, ReadsEveryFieldAndDecodesEscapes) {
    // Backslash escapes are three octal digits and are decoded in the root, the mount point and
    // the source. The two optional fields before " - " are kept as a list.
    const auto e = ParseMountInfo(
        "36 35 98:0 /sub\\134dir /mnt/a\\040b\\011c\\012d rw,noatime master:1 shared:7 - ext3 "
        "/dev/my\\040disk rw,errors=continue\n");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].mountId, 36u);
    EXPECT_EQ(e[0].parentId, 35u);
    EXPECT_EQ(e[0].major, 98u);
    EXPECT_EQ(e[0].minor, 0u);
    EXPECT_EQ(e[0].root, QStringLiteral("/sub\\dir"));
    EXPECT_EQ(e[0].mountPoint, QStringLiteral("/mnt/a b\tc\nd"));
    EXPECT_EQ(e[0].options, QStringLiteral("rw,noatime"));
    EXPECT_EQ(e[0].optional, QStringList({QStringLiteral("master:1"), QStringLiteral("shared:7")}));
    EXPECT_EQ(e[0].fsType, QStringLiteral("ext3"));
    EXPECT_EQ(e[0].source, QStringLiteral("/dev/my disk"));
    EXPECT_EQ(e[0].superOptions, QStringLiteral("rw,errors=continue"));
}

TEST(MountInfoParse, KeepsWhatIsNotAnEscape) {
    // An escape is decoded only when three octal digits with a value that fits in one byte follow;
    // otherwise the backslash and its text stay as they are. Decoded bytes are read as UTF-8, so
    // two escapes can form one character.
    const std::pair<const char*, const char*> cases[] = {
        {"/a\\", "/a\\"},            // at the end
        {"/a\\04", "/a\\04"},        // too short
        {"/a\\400", "/a\\400"},      // above one byte
        {"/a\\08x", "/a\\08x"},      // not octal
        {"/a\\\\040", "/a\\ "},      // a lone backslash, then an escape
        {"/\\303\\274", "/\u00fc"},  // escaped UTF-8 bytes
    };
    for (const auto& [raw, decoded] : cases) {
        // Each raw text is put in the mount point field of an otherwise valid line.
        const auto e = ParseMountInfo(QByteArray("1 0 8:1 / ") + raw + " rw - ext4 /dev/sda1 rw");
        ASSERT_EQ(e.size(), 1u) << raw;
        EXPECT_EQ(e[0].mountPoint, QString::fromUtf8(decoded)) << raw;
    }
}

TEST(MountInfoParse, SkipsMalformedLines) {
    const QByteArray text =
        QByteArray(
            "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
            "\n"
            "garbage\n"
            "2 1 8:2 / /a rw - ext4 /dev/sda2\n"     // super options missing
            "3 1 8:3 / /b rw ext4 /dev/sda3 rw\n"    // no separator
            "4 1 8:4 / - rw - ext4 /dev/sda4 rw\n"   // separator too early
            "x 1 8:5 / /c rw - ext4 /dev/sda5 rw\n"  // id not a number
            "-6 1 8:6 / /d rw - ext4 /dev/sda6 rw\n"
            "7 1 8-7 / /e rw - ext4 /dev/sda7 rw\n"  // device without a colon
            "8 1 8: / /f rw - ext4 /dev/sda8 rw\n"
            "9 1 8:9 / relative rw - ext4 /dev/sda9 rw\n"
            "10  1 8:10 / /g rw - ext4 /dev/sda10 rw\n"         // empty field
            "11 1 8:11 / /h rw - ext4 /dev/sda11 rw extra\r\n"  // tolerated: later additions, CR
            "12 1 0:12 / /i rw - tmpfs  rw\n") +                // an empty source is valid
        QByteArray("\xff\xfe\0\1 junk\n", 10) +
        "99999999999 1 8:13 / /j rw - ext4 /dev/sda13 rw\n"  // id out of range
        "14 1 8:14 / /k rw - ext4 /dev/sda14 rw";            // no final newline
    std::vector<quint32> ids;
    for (const MountEntry& e : ParseMountInfo(text)) ids.push_back(e.mountId);
    // Only ids 1, 11, 12 and 14 survive. A mount point must be absolute and the id must fit in 32
    // bits. A trailing extra field, a carriage return, a source left empty by a double space and a
    // missing final newline are all accepted.
    EXPECT_EQ(ids, (std::vector<quint32>{1, 11, 12, 14}));
    const auto e = ParseMountInfo(text);
    // e[1] is id 11: the carriage return and the extra field do not end up in superOptions.
    EXPECT_EQ(e[1].mountPoint, QStringLiteral("/h"));
    EXPECT_EQ(e[1].superOptions, QStringLiteral("rw"));
    EXPECT_EQ(e[2].source, QString());
}

TEST(MountInfoParse, SurvivesEveryTruncationOfTheSamples) {
    for (const char* name : {"desktop.txt", "container.txt"}) {
        const QByteArray text = Sample(name);
        ASSERT_FALSE(text.isEmpty()) << name;
        QByteArray cut;
        // Every line is cut at lengths 0, 3, 6 and so on, and each prefix becomes its own line, so
        // the parser sees many half-written lines.
        for (const QByteArray& line : text.split('\n'))
            for (qsizetype n = 0; n < line.size(); n += 3) cut += line.left(n) + '\n';
        // Any entry that passes the parser has an absolute mount point and a file system type.
        for (const MountEntry& e : ParseMountInfo(cut)) {
            EXPECT_TRUE(e.mountPoint.startsWith('/'));
            EXPECT_FALSE(e.fsType.isEmpty());
        }
        TempStore store;
        DriveTable t(store.get());
        t.Refresh(cut);  // must not crash; no expectations on odd input
    }
}

// ---- keeping, kinds, letters ----------------------------------------------------

TEST_F(DriveTableTest, DesktopKeepsTheVolumesAUserWouldCallDrives) {
    DriveTable t = Table();
    // Letters go out in table order starting at C.
    t.Refresh(Sample("desktop.txt"));
    // Gone: /boot, /boot/efi, /tmp, snaps, docker, /run/user, pseudo file systems, the
    // hidden snapshots and cache mounts, and the bind of a folder of /home.
    EXPECT_EQ(Summary(t), (std::vector<std::string>{
                              "C / Fixed",
                              "D /home Fixed",
                              "E /data Fixed",
                              "F /run/media/anna/MY STICK Removable",
                              "G /run/media/anna/HOLIDAY_2019 Optical",
                              "H /mnt/nfs/media Network",
                              "I /mnt/share Network",
                              "J /home/anna/remote Network",
                              "K /mnt/scratch RamDisk",
                          }));
    const Drive* stick = t.DriveByLetter('F');
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->source, QStringLiteral("/dev/sdc1"));
    EXPECT_EQ(stick->fsType, QStringLiteral("vfat"));
    // A display name is the volume's label or name followed by the letter in brackets. The root
    // reads "File System", and the network mount /mnt/share uses its last path component.
    EXPECT_EQ(stick->displayName, QStringLiteral("MY STICK (F:)"));
    EXPECT_EQ(t.DriveByLetter('C')->displayName, QStringLiteral("File System (C:)"));
    EXPECT_EQ(t.DriveByLetter('I')->displayName, QStringLiteral("share (I:)"));
}

TEST_F(DriveTableTest, ContainerKeepsItsOverlayRootAndItsVolume) {
    DriveTable t = Table();
    t.Refresh(Sample("container.txt"));
    // /etc/hosts and friends are binds of single files of the host.
    EXPECT_EQ(Summary(t), (std::vector<std::string>{"C / Fixed", "D /work Fixed"}));
}

TEST(DriveMountRules, EdgesOfTheFolderAndTypeRules) {
    struct Case {
        const char* mountPoint;
        const char* type;
        const char* source;
        bool kept;
    };
    // The root is kept whatever its type. The media folder must match on a whole component. tmpfs
    // is kept under /media, /mnt and below the home folder on a component boundary, and squashfs
    // is kept at /mnt/iso but not at /opt/app. Unknown types are dropped.
    const Case cases[] = {
        {"/", "overlay", "overlay", true},  // a container's root
        {"/", "tmpfs", "tmpfs", true},      // a live system's root
        {"/var/lib/x/merged", "overlay", "overlay", false},
        {"/run/media/anna/X", "ext4", "/dev/sdc1", true},
        {"/run/mediax/X", "ext4", "/dev/sdc1", false},  // not the media folder
        {"/run/mount/x", "ext4", "/dev/sdc1", false},
        {"/dev/shm", "tmpfs", "tmpfs", false},
        {"/tmp", "tmpfs", "tmpfs", false},
        {"/media/ram", "tmpfs", "tmpfs", true},
        {"/mnt", "ramfs", "none", true},
        {"/home/anna/ram", "tmpfs", "tmpfs", true},
        {"/home/annabel/ram", "tmpfs", "tmpfs", false},  // not below the home folder
        {"/mnt/iso", "squashfs", "/dev/loop4", true},    // an image mounted by hand
        {"/opt/app", "squashfs", "/dev/loop5", false},
        {"/home/anna/Private", "fuse.gocryptfs", "/home/anna/.private", true},
        {"/home/anna/.mount_app", "fuse.app", "app", false},
        {"/mnt/dav", "fuse", "https://dav.example.org/", true},
        {"/srv/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse", false},
        {"/srv/odd", "weirdfs", "x", false},  // unknown types are not guessed at
        {"/mnt/wsl", "9p", "drvfs", true},
        {"/efi", "vfat", "/dev/sda1", false},
    };
    for (const Case& c : cases) {
        MountEntry e;
        e.mountPoint = QString::fromUtf8(c.mountPoint);
        e.fsType = QLatin1String(c.type);
        e.source = QLatin1String(c.source);
        // The home folder is passed in because some rules depend on it.
        EXPECT_EQ(IsDriveMount(e, QStringLiteral("/home/anna")), c.kept)
            << c.mountPoint << ' ' << c.type;
    }
}

TEST_F(DriveTableTest, KindsFromTypeSourceAndSysfs) {
    struct Case {
        const char* source;
        quint32 major, minor;
        const char* type;
        DriveKind kind;
    };
    // A disk is Removable when its sysfs flag is 1 or its path runs through a usb node; dm-0 is
    // Removable through its slave on the stick. A /dev/sdc1 source gives Removable even with an
    // anonymous device number. UDF on the stick stays Removable, while sr0 or iso9660, even on a
    // loop device, gives Optical. A device missing from sysfs counts as Fixed.
    const Case cases[] = {
        {"/dev/nvme0n1p2", 259, 2, "ext4", DriveKind::Fixed},
        {"/dev/sdb1", 8, 17, "xfs", DriveKind::Fixed},
        {"/dev/sdc1", 8, 33, "vfat", DriveKind::Removable},            // flag of its disk
        {"/dev/sdd1", 8, 49, "exfat", DriveKind::Removable},           // USB, flag 0
        {"/dev/sde1", 8, 65, "ext4", DriveKind::Removable},            // flag, not USB
        {"/dev/mapper/luks-1", 254, 0, "ext4", DriveKind::Removable},  // on the stick
        {"/dev/sdc1", 0, 52, "btrfs", DriveKind::Removable},           // anonymous device
        {"/dev/sdc1", 8, 33, "udf", DriveKind::Removable},             // a stick formatted UDF
        {"/dev/sr0", 11, 0, "iso9660", DriveKind::Optical},
        {"/dev/sr0", 11, 0, "udf", DriveKind::Optical},
        {"/dev/loop5", 7, 5, "iso9660", DriveKind::Optical},  // a mounted image
        {"/dev/sdz1", 8, 201, "ext4", DriveKind::Fixed},      // not in sysfs
        {"tmpfs", 0, 60, "tmpfs", DriveKind::RamDisk},
        {"/dev/zram1", 252, 1, "ext4", DriveKind::RamDisk},
        {"nas:/export", 0, 70, "nfs4", DriveKind::Network},
        {"//srv/share", 0, 71, "cifs", DriveKind::Network},
        {"me@host:/srv", 0, 75, "fuse.sshfs", DriveKind::Network},
        {"https://dav.example.org/", 0, 76, "fuse", DriveKind::Network},
    };
    for (const Case& c : cases) {
        MountEntry e;
        e.source = QLatin1String(c.source);
        e.major = c.major;
        e.minor = c.minor;
        e.fsType = QLatin1String(c.type);
        e.mountPoint = QStringLiteral("/mnt/x");
        EXPECT_STREQ(KindName(KindOfMount(e, sys.Root())), KindName(c.kind))
            << c.source << ' ' << c.type;
    }
}

TEST_F(DriveTableTest, OneDrivePerDevice) {
    struct Case {
        const char* what;
        QByteArray text;
        std::vector<std::string> drives;
    };
    // A second mount of the same device, or a bind whose root is not "/", gives no new drive. A
    // later mount on the same point replaces the earlier one, so an automount point shows the file
    // system mounted over it.
    const Case cases[] = {
        {"a device mounted twice keeps its first mount",
         Line(1, "8:1", "/", "ext4", "/dev/sda1") + Line(2, "8:17", "/mnt/a", "xfs", "/dev/sdb1") +
             Line(3, "8:17", "/mnt/b", "xfs", "/dev/sdb1"),
         {"C / Fixed", "D /mnt/a Fixed"}},
        {"a bind of a folder is no drive",
         Line(1, "8:1", "/", "ext4", "/dev/sda1") + Line(2, "8:17", "/data", "xfs", "/dev/sdb1") +
             Line(3, "8:17", "/srv/www", "xfs", "/dev/sdb1", "/www"),
         {"C / Fixed", "D /data Fixed"}},
        {"subvolumes of the root file system belong to C",
         Line(1, "0:30", "/", "btrfs", "/dev/sda2", "/@") +
             Line(2, "0:30", "/home", "btrfs", "/dev/sda2", "/@home"),
         {"C / Fixed"}},
        {"the root claims its device even when listed late",
         Line(2, "8:17", "/mnt/a", "xfs", "/dev/sdb1") + Line(1, "8:17", "/", "xfs", "/dev/sdb1"),
         {"C / Fixed"}},
        {"a mount over a drive hides it",
         Line(1, "8:1", "/", "ext4", "/dev/sda1") + Line(2, "8:17", "/mnt/a", "xfs", "/dev/sdb1") +
             Line(3, "8:33", "/mnt/a", "vfat", "/dev/sdc1"),
         {"C / Fixed", "D /mnt/a Removable"}},
        {"an automount point shows what is mounted on it",
         Line(1, "8:1", "/", "ext4", "/dev/sda1") +
             Line(2, "0:40", "/mnt/nfs", "autofs", "systemd-1") +
             Line(3, "0:41", "/mnt/nfs", "nfs4", "nas:/export"),
         {"C / Fixed", "D /mnt/nfs Network"}},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh store so that letters from earlier cases do not carry over.
        TempStore fresh;
        DriveTable t(fresh.get());
        DriveContext ctx;
        ctx.sysRoot = sys.Root();
        t.SetContext(ctx);
        t.Refresh(c.text);
        EXPECT_EQ(Summary(t), c.drives) << c.what;
    }
}

TEST_F(DriveTableTest, LettersStayWithTheirVolumesAcrossRuns) {
    DriveContext c;
    c.sysRoot = sys.Root();
    c.uuids.insert(QStringLiteral("/dev/sdc1"), QStringLiteral("1234-ABCD"));
    const QByteArray root = Line(1, "8:1", "/", "ext4", "/dev/sda1");
    const QByteArray a = Line(2, "8:17", "/mnt/a", "ext4", "/dev/sdb1");
    const QByteArray nfs = Line(4, "0:70", "/mnt/nfs", "nfs4", "nas:/export");
    {
        DriveTable t(store.get());
        t.SetContext(c);
        // The first run hands out C to F in table order, and the table remembers each letter.
        t.Refresh(root + a + Line(3, "8:33", "/run/media/anna/STICK", "vfat", "/dev/sdc1") + nfs);
        EXPECT_EQ(Summary(t), (std::vector<std::string>{"C / Fixed", "D /mnt/a Fixed",
                                                        "E /run/media/anna/STICK Removable",
                                                        "F /mnt/nfs Network"}));
    }
    // The next run: another order, the stick mounted elsewhere (known by its UUID) and a
    // new disk, which must not take a letter of the others.
    DriveTable t(store.get());
    t.SetContext(c);
    // In the second run the stick is matched by its UUID from c.uuids, not by its mount point, so
    // it keeps E. The new sdd1 takes G, the first letter nobody has remembered.
    t.Refresh(nfs + Line(9, "8:49", "/mnt/new", "ext4", "/dev/sdd1") + a + root +
              Line(3, "8:33", "/media/STICK", "vfat", "/dev/sdc1"));
    EXPECT_EQ(Summary(t),
              (std::vector<std::string>{"C / Fixed", "D /mnt/a Fixed", "E /media/STICK Removable",
                                        "F /mnt/nfs Network", "G /mnt/new Removable"}));
    // A volume with a UUID is identified as "UUID=" plus that UUID.
    EXPECT_EQ(t.DriveByLetter('E')->identity, QStringLiteral("UUID=1234-ABCD"));
    // While they are away, nobody else gets their letters.
    t.Refresh(root + Line(10, "8:65", "/mnt/other", "ext4", "/dev/sde1"));
    // The third run shows that the absent volumes keep D, E, F and G, so sde1 gets H.
    EXPECT_EQ(Summary(t), (std::vector<std::string>{"C / Fixed", "H /mnt/other Removable"}));
}

TEST_F(DriveTableTest, AnAbsentVolumeKeepsItsLetterUntilTheLettersRunOut) {
    const auto disk = [](int n) {
        return Line(n + 10, QStringLiteral("8:%1").arg(n).toLatin1().constData(),
                    QStringLiteral("/mnt/v%1").arg(n), "ext4",
                    QStringLiteral("/dev/v%1").arg(n).toLatin1().constData());
    };
    const QByteArray root = Line(1, "8:200", "/", "ext4", "/dev/sda1");
    DriveTable t = Table();
    QByteArray all = root;
    // The root plus 23 disks use every letter from C to Z, so v22 gets Z.
    for (int n = 0; n < 23; ++n) all += disk(n);
    t.Refresh(all);
    ASSERT_EQ(t.Root('Z'), QStringLiteral("/mnt/v22"));

    // v0 comes back alone: D again, and now it is the volume seen last.
    t.Refresh(root + disk(0));
    EXPECT_EQ(t.LetterOf(QStringLiteral("/mnt/v0")), QChar('D'));
    // A newcomer takes the letter of the volume away the longest (v1's E), not D.
    t.Refresh(root + disk(30));
    EXPECT_EQ(t.LetterOf(QStringLiteral("/mnt/v30")), QChar('E'));
    // v1 lost E to v30 and now takes G, v3's letter. v0 and v2 keep theirs, and v30's E stays
    // reserved although v30 is gone.
    t.Refresh(root + disk(0) + disk(1) + disk(2));
    EXPECT_EQ(Summary(t), (std::vector<std::string>{"C / Fixed", "D /mnt/v0 Fixed",
                                                    "F /mnt/v2 Fixed", "G /mnt/v1 Fixed"}));
    const auto remembered = Remembered();
    // 23 entries remain, one for each of D to Z: v3's entry was dropped when v1 took G. v1's new
    // entry, named "<source> on <mount point>", comes last.
    EXPECT_EQ(remembered.size(), 23u);
    EXPECT_EQ(remembered.back(),
              std::make_pair(QStringLiteral("/dev/v1 on /mnt/v1"), QStringLiteral("G")));
}

TEST_F(DriveTableTest, VolumesBeyondZAreListedWithoutALetter) {
    QByteArray text = Line(1, "8:200", "/", "ext4", "/dev/sda1");
    for (int n = 0; n < 25; ++n)
        text += Line(n + 10, QStringLiteral("8:%1").arg(n).toLatin1().constData(),
                     QStringLiteral("/mnt/v%1").arg(n), "ext4",
                     QStringLiteral("/dev/v%1").arg(n).toLatin1().constData());
    DriveTable t = Table();
    t.Refresh(text);
    // The root and 23 disks take C to Z; v23 and v24 are listed without a letter.
    ASSERT_EQ(t.Drives().size(), 26u);
    EXPECT_EQ(t.Drives()[23].letter, QChar('Z'));
    EXPECT_TRUE(t.Drives()[24].letter.isNull());
    EXPECT_EQ(t.Drives()[24].mountPoint, QStringLiteral("/mnt/v23"));
    // A drive without a letter has no "(X:)" suffix in its display name.
    EXPECT_EQ(t.Drives()[25].displayName, QStringLiteral("v24"));
    EXPECT_EQ(Remembered().size(), 23u);
    // A path on a drive without a letter gives a null QChar.
    EXPECT_EQ(t.LetterOf(QStringLiteral("/mnt/v24/x")), QChar());
}

TEST_F(DriveTableTest, DamagedRememberedLettersAreIgnoredAndCleaned) {
    {
        RegKey key(store.get());
        ASSERT_TRUE(key.Open(DriveTable::LettersKeyPath(), true));
        // The seeded entries are: a lowercase c (the root's letter), a dword instead of text, a
        // lowercase f, an F that another entry already holds, and a two-character letter for a
        // volume that is not mounted.
        key.PutStr(QStringLiteral("/dev/sdb1 on /mnt/a"), QStringLiteral("c"));  // the root's
        key.PutDword(QStringLiteral("/dev/sdc1 on /mnt/b"), 5);
        key.PutStr(QStringLiteral("/dev/sdd1 on /mnt/c"), QStringLiteral("f"));
        key.PutStr(QStringLiteral("/dev/sde1 on /mnt/d"), QStringLiteral("F"));  // taken
        key.PutStr(QStringLiteral("/dev/sdf1 on /mnt/e"), QStringLiteral("EE"));
    }
    DriveTable t = Table();
    t.Refresh(Line(1, "8:1", "/", "ext4", "/dev/sda1") +
              Line(2, "8:17", "/mnt/a", "ext4", "/dev/sdb1") +
              Line(3, "8:33", "/mnt/b", "ext4", "/dev/sdc1") +
              Line(4, "8:49", "/mnt/c", "ext4", "/dev/sdd1") +
              Line(5, "8:65", "/mnt/d", "ext4", "/dev/sde1"));
    EXPECT_EQ(Summary(t),
              (std::vector<std::string>{"C / Fixed", "D /mnt/a Fixed", "E /mnt/b Removable",
                                        "F /mnt/c Removable", "G /mnt/d Removable"}));
    using P = std::pair<QString, QString>;
    // The lowercase f is accepted as F and kept first. The other mounted volumes are given new
    // letters D, E and G and written after it. The entry for the absent volume with "EE" is
    // removed.
    EXPECT_EQ(Remembered(), (std::vector<P>{{"/dev/sdd1 on /mnt/c", "F"},
                                            {"/dev/sdb1 on /mnt/a", "D"},
                                            {"/dev/sdc1 on /mnt/b", "E"},
                                            {"/dev/sde1 on /mnt/d", "G"}}));
}

TEST_F(DriveTableTest, LabelsAndClonedVolumes) {
    DriveTable t = Table();
    DriveContext c = t.Context();
    c.uuids.insert(QStringLiteral("/dev/sdb1"), QStringLiteral("a1b2"));
    // UUIDs can also be keyed by major:minor. sdc1 shares sdb1's UUID, so its identity gets " on
    // /mnt/b" added to tell the clone apart.
    c.uuids.insert(QStringLiteral("8:33"), QStringLiteral("a1b2"));  // a clone, found by device
    c.labels.insert(QStringLiteral("/dev/sdb1"), QStringLiteral("Backup"));
    c.labels.insert(QStringLiteral("/dev/sda1"), QStringLiteral("System"));
    t.SetContext(c);
    t.Refresh(Line(1, "8:1", "/", "ext4", "/dev/sda1") +
              Line(2, "8:17", "/mnt/a", "ext4", "/dev/sdb1") +
              Line(3, "8:33", "/mnt/b", "ext4", "/dev/sdc1"));
    ASSERT_EQ(t.Drives().size(), 3u);
    EXPECT_EQ(t.Drives()[0].displayName, QStringLiteral("System (C:)"));
    EXPECT_EQ(t.Drives()[1].displayName, QStringLiteral("Backup (D:)"));
    EXPECT_EQ(t.Drives()[1].identity, QStringLiteral("UUID=a1b2"));
    // Without a label, the display name uses the last component of the mount point.
    EXPECT_EQ(t.Drives()[2].displayName, QStringLiteral("b (E:)"));
    EXPECT_EQ(t.Drives()[2].identity, QStringLiteral("UUID=a1b2 on /mnt/b"));
}

// ---- paths ------------------------------------------------------------------------

TEST_F(DriveTableTest, DriveOfAPathIsItsLongestMountOnAComponentBoundary) {
    DriveTable t = Table();
    t.Refresh(Sample("desktop.txt"));
    // A path belongs to the longest mount that matches it on whole components. "/data/../data2"
    // ends up on C, so ".." is resolved before matching. A path under a dropped mount falls to its
    // parent's drive, and relative or empty paths give no letter.
    const std::pair<const char*, char> cases[] = {
        {"/", 'C'},
        {"/data", 'E'},
        {"/data/", 'E'},
        {"/data/reports/q1.ods", 'E'},
        {"/data2/x", 'C'},  // a sibling, not below /data
        {"/data/../data2", 'C'},
        {"/home/anna/remote/src", 'J'},  // the nested mount wins over /home
        {"/home/anna/remote2", 'D'},
        {"/home/anna/.cache/thumbs/1.png", 'D'},  // a dropped mount belongs to its parent's drive
        {"/run/media/anna/MY STICK/a b", 'F'},
        {"/run/media/anna/MY STICKY", 'C'},
        {"/srv/photos/2019", 'C'},
        {"relative/data", 0},
        {"", 0},
    };
    for (const auto& [path, letter] : cases)
        EXPECT_EQ(t.LetterOf(QString::fromUtf8(path)), letter ? QChar(letter) : QChar()) << path;
    // Root accepts a lowercase letter and returns an empty string for an unused or null letter.
    EXPECT_EQ(t.Root('f'), QStringLiteral("/run/media/anna/MY STICK"));
    EXPECT_EQ(t.Root('Y'), QString());
    EXPECT_EQ(t.Root(QChar()), QString());
    const Drive* d = t.DriveOf(QStringLiteral("/mnt/share/docs"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, DriveKind::Network);
}

// Finding a volume's root needs every mount, drive or not, and the bytes of its path.
TEST_F(DriveTableTest, MountPointsKeepEveryMountAsItsBytes) {
    // MountPoints keeps every parsed line, including non-drive and repeated mounts, as raw bytes
    // with only the escapes decoded. The non-ASCII byte stays as it is, and the garbage line is
    // skipped.
    DriveTable t = Table();
    t.Refresh(QByteArray("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                         "2 1 0:5 / /proc rw - proc proc rw\n"
                         "3 1 8:2 / /mnt/caf\xe9\\040x rw - ext4 /dev/sdb1 rw\n"
                         "garbage\n"
                         "4 1 0:6 / /proc rw - tmpfs none rw\n"));
    EXPECT_EQ(t.MountPoints(),
              (std::vector<QByteArray>{"/", "/proc", "/mnt/caf\xe9 x", "/proc"}));
    // Refreshing with empty text clears the list.
    t.Refresh(QByteArray());
    EXPECT_TRUE(t.MountPoints().empty());
}

TEST_F(DriveTableTest, EmptyTableHasNoDrives) {
    DriveTable t = Table();
    t.Refresh(QByteArray());
    EXPECT_TRUE(t.Drives().empty());
    EXPECT_EQ(t.DriveOf(QStringLiteral("/x")), nullptr);
    // An empty refresh writes no remembered letters.
    EXPECT_TRUE(Remembered().empty());
}

TEST(DriveTableSystem, TheRootOfThisSystemIsC) {
    TempStore store;
    DriveTable t(store.get());
    // Reads the real mount table of the machine running the test.
    ASSERT_TRUE(t.RefreshFromSystem());
    EXPECT_EQ(t.Root('C'), QStringLiteral("/"));
    // /proc is not a drive, so paths under it belong to the root's drive.
    EXPECT_EQ(t.LetterOf(QStringLiteral("/proc/self")), QChar('C'));
}

// ---- watching -----------------------------------------------------------------------

// Mounts in a private namespace of a child process, which the watcher follows through
// /proc/<pid>/mountinfo; nothing outside the child sees the mount.
TEST(MountWatcher, SignalsEachMountChangeOnce) {
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    const QByteArray where = QFile::encodeName(target.path());
    // Two pipes let parent and child take turns one byte at a time: the parent sends a go byte and
    // the child answers with a success byte for each step.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        // Needs a new user namespace together with a new mount namespace. Making "/" private
        // recursively keeps the child's mounts from spreading outside it.
        char ok = unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        char c = 0;
        // After reporting setup, the child mounts a small tmpfs on the target on the first go byte
        // and unmounts it on the second, reporting each result.
        if (write(toParent[1], &ok, 1) == 1 && ok && read(toChild[0], &c, 1) == 1) {
            ok = mount("vltrn", where.constData(), "tmpfs", 0, "size=64k") == 0;
            if (write(toParent[1], &ok, 1) == 1 && read(toChild[0], &c, 1) == 1) {
                ok = umount(where.constData()) == 0;
                if (write(toParent[1], &ok, 1) == 1) (void)!read(toChild[0], &c, 1);
            }
        }
        // _exit skips atexit handlers and the test framework's teardown in the forked copy.
        _exit(0);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    // Closing the write end makes the child's last read return, so it exits and waitpid can reap
    // it.
    const auto finish = [&] {
        ::close(toChild[1]);
        ::close(toParent[0]);
        waitpid(pid, nullptr, 0);
    };
    char ok = 0;
    // A failed or unreported setup means the platform refuses user namespaces, so the test is
    // skipped.
    if (read(toParent[0], &ok, 1) != 1 || !ok) {
        finish();
        GTEST_SKIP() << "no user namespaces here";
    }
    // Watches the child's own mount table through /proc, because the mount is visible only inside
    // the child's namespace.
    MountWatcher w(nullptr, QStringLiteral("/proc/%1/mountinfo").arg(pid));
    EXPECT_TRUE(w.IsActive());
    int fired = 0;
    QObject::connect(&w, &MountWatcher::changed, [&fired] { ++fired; });
    // Each change is signalled once: a watcher that fired while nothing changed, or
    // more than once for one change, is a step ahead when the next change comes.
    for (int change = 1; change <= 2; ++change) {
        // Pending events are delivered first, so an extra signal from the previous step would be
        // counted before the check.
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, change - 1);
        const char go = 1;
        ASSERT_EQ(write(toChild[1], &go, 1), 1);
        ASSERT_EQ(read(toParent[0], &ok, 1), 1);
        EXPECT_TRUE(ok);
        // Waits up to 5000 ms for the signal of this change.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired >= change; }, 5000));
        EXPECT_EQ(fired, change);
    }
    finish();
}

TEST(MountWatcher, AMissingFileLeavesItInactive) {
    // A mountinfo path that does not exist leaves the watcher inactive.
    MountWatcher w(nullptr, QStringLiteral("/nonexistent/mountinfo"));
    EXPECT_FALSE(w.IsActive());
}

}  // namespace
