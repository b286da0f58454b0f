/*
 * Tests PIDL, a list of byte-string ids. A file-system path starts with a "/" id, and NUL-prefixed
 * ids stand for virtual roots such as Computer or Trash. The checks cover the serialized layout,
 * round trips alone and inside larger records, refusal of truncated or malformed blobs, the byte
 * ordering of CompareAbs, conversions to and from paths, parent tests, and MakeRoot against a
 * parsed mount table. Blobs are assembled by hand, with little-endian counts and id lengths, so
 * malformed input can be written directly.
 */
#include "corelib/PIDL.h"

#include "platform/DriveTable.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Readable failures: ids percent-encoded.
static void PrintTo(const PIDL& p, std::ostream* os) {
    *os << '[';
    // gtest finds this overload when printing failures. Percent-encoding keeps '/' literal, so the
    // root id shows as "/".
    for (const QByteArray& id : p.Ids()) *os << ' ' << id.toPercentEncoding("/").toStdString();
    *os << " ]";
}

namespace {

// One NUL byte followed by the text, the form virtual root ids take in the blobs below.
QByteArray Nul(const char* rest) { return QByteArray(1, '\0') + rest; }

PIDL Fs(std::initializer_list<QByteArray> names) {
    // The "/" root id goes first, so Fs({}) is the root folder itself.
    QList<QByteArray> ids{"/"};
    for (const QByteArray& n : names) ids.append(n);
    return PIDL(ids);
}

std::string Show(const PIDL& p) { return ::testing::PrintToString(p); }

QByteArray U32(quint32 v) {
    char b[4];
    // Little-endian, matching the layout Serialize writes.
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// A blob in the Serialize layout, built by hand so that it can be wrong.
QByteArray Blob(quint32 count, std::initializer_list<QByteArray> ids) {
    // The count is written as given, independent of the ids, so a count that disagrees with them
    // can be built.
    QByteArray out = U32(count);
    for (const QByteArray& id : ids) out += U32(quint32(id.size())) + id;
    return out;
}

std::vector<PIDL> Samples() {
    return {
        PIDL(),
        Fs({}),
        Fs({"home", "ann"}),
        Fs({"a\nb", QByteArray("\xff\xfe", 2), "-rf", QByteArray(255, 'x'), "back\\slash"}),
        PIDL::Computer(),
        PIDL::Network(),
        PIDL::Trash(),
        PIDL::Trash().Append("old.txt"),
        PIDL::Trash().Append(QByteArray("old.txt") + '\0' + "/media/usb/.Trash-1000"),
    };
}

TEST(Pidl, SerializedFormIsCountAndLengthPrefixedIds) {
    // Stored settings and other instances read this layout: it must not drift.
    EXPECT_EQ(Fs({"ab"}).Serialize(), QByteArray::fromHex("02000000" "01000000" "2f" "02000000" "6162"));
    // The Desktop is a count of 0 with no ids.
    EXPECT_EQ(PIDL().Serialize(), QByteArray::fromHex("00000000"));
}

TEST(Pidl, RoundTripsSingleAndCountedLists) {
    const std::vector<PIDL> samples = Samples();
    for (const PIDL& p : samples) {
        ASSERT_TRUE(p.IsValid()) << Show(p);
        EXPECT_EQ(PIDL::Deserialize(p.Serialize()), p) << Show(p);

        // Inside a larger record: ReadFrom takes exactly the list's bytes.
        const QByteArray record = "head" + p.Serialize() + "tail";
        // Starts just after the 4 bytes of "head", and must end exactly where "tail" begins.
        qsizetype pos = 4;
        EXPECT_EQ(PIDL::ReadFrom(record, pos), p) << Show(p);
        EXPECT_EQ(record.sliced(pos), "tail") << Show(p);
    }
    // The Desktop is a list of its own, not the absence of one.
    EXPECT_EQ(PIDL::Deserialize(PIDL().Serialize()), PIDL());
    // Empty input is refused, unlike the four-byte blob with count 0, which is the Desktop.
    EXPECT_EQ(PIDL::Deserialize(QByteArray()), std::nullopt);

    const QList<PIDL> all(samples.begin(), samples.end());
    // Exercises an empty list, a list holding only the Desktop, and every sample together.
    for (const QList<PIDL>& lists : {QList<PIDL>{}, QList<PIDL>{PIDL()}, all})
        EXPECT_EQ(PIDL::DeserializeList(PIDL::SerializeList(lists)), lists) << lists.size();
}

TEST(Pidl, RefusesTruncatedGarbageAndMalformedInput) {
    const QByteArray good = Samples()[3].Serialize();
    // Every strict prefix of a valid blob is refused.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_EQ(PIDL::Deserialize(good.first(n)), std::nullopt) << "prefix " << n;
    EXPECT_EQ(PIDL::Deserialize(good + '\0'), std::nullopt) << "trailing byte";

    const struct {
        const char* what;
        QByteArray blob;
    } bad[] = {
        {"huge count", U32(0xFFFFFFFF)},
        {"count beyond ids", Blob(3, {"/", "a"})},
        {"id length past end", U32(2) + U32(1) + "/" + U32(0x7FFFFFFF) + "abc"},
        {"empty id", Blob(2, {"/", ""})},
        {"slash in a name", Blob(2, {"/", "a/b"})},
        {"dot-dot name", Blob(2, {"/", ".."})},
        {"dot name", Blob(2, {"/", "."})},
        {"NUL in a name", Blob(2, {"/", QByteArray("a\0b", 3)})},
        {"unknown virtual root", Blob(1, {Nul("Bogus")})},
        {"plain name as root", Blob(1, {"home"})},
        {"child of Computer", Blob(2, {Nul("Computer"), "x"})},
        {"Trash item too deep", Blob(3, {Nul("Trash"), "a", "b"})},
        {"Trash dir not absolute", Blob(2, {Nul("Trash"), QByteArray("a\0rel/dir", 9)})},
        {"Trash dir not clean", Blob(2, {Nul("Trash"), QByteArray("a\0/x/../y", 9)})},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(PIDL::Deserialize(c.blob), std::nullopt) << c.what;
        qsizetype pos = 0;
        EXPECT_EQ(PIDL::ReadFrom(c.blob, pos), std::nullopt) << c.what;
        // On failure, ReadFrom leaves pos where it was.
        EXPECT_EQ(pos, 0) << c.what;
    }

    const QByteArray list = PIDL::SerializeList({Fs({"a"}), PIDL::Trash()});
    for (qsizetype n = 0; n < list.size(); ++n)
        EXPECT_EQ(PIDL::DeserializeList(list.first(n)), std::nullopt) << "prefix " << n;
    EXPECT_EQ(PIDL::DeserializeList(list + 'x'), std::nullopt);
    QByteArray version = list;
    // The first byte of a list is a version; 2 is refused.
    version[0] = 2;
    EXPECT_EQ(PIDL::DeserializeList(version), std::nullopt);
    // A count that the blob cannot hold is refused before anything is allocated for it.
    EXPECT_EQ(PIDL::DeserializeList(QByteArray(1, 1) + U32(0x0FFFFFFF) + U32(0)), std::nullopt);
    // The count is 2, but the first element has a plain name as its root, which Deserialize
    // refuses on its own, so the whole list is refused.
    EXPECT_EQ(PIDL::DeserializeList(QByteArray(1, 1) + U32(2) + Blob(1, {"home"}) + U32(0)),
              std::nullopt);
}

TEST(Pidl, CompareAbsIsATotalByteOrder) {
    const struct {
        PIDL a, b;
        int sign;
    } cases[] = {
        {Fs({"a"}), Fs({"a"}), 0},
        {PIDL(), Fs({}), -1},                                      // the Desktop first
        {Fs({"a"}), Fs({"a", "b"}), -1},                           // a parent before its child
        {Fs({"ab"}), Fs({"abc"}), -1},                             // a shorter id that is a prefix
        {Fs({"z"}), Fs({QByteArray("\xc3\xa9", 2)}), -1},          // bytes are unsigned
        {Fs({"B"}), Fs({"a"}), -1},                                // exact, not by case
        {Fs({"a", "z"}), Fs({"b"}), -1},                           // the first difference decides
        {PIDL::Computer(), Fs({}), -1},                            // NUL sorts before '/'
        {PIDL::Trash().Append("x"), PIDL::Trash().Append("x"), 0},
    };
    for (const auto& c : cases) {
        const int ab = PIDL::CompareAbs(c.a, c.b), ba = PIDL::CompareAbs(c.b, c.a);
        // (x > 0) - (x < 0) maps any result to -1, 0 or 1. Checking both argument orders also
        // checks that swapping flips the sign.
        EXPECT_EQ((ab > 0) - (ab < 0), c.sign) << Show(c.a) << " vs " << Show(c.b);
        EXPECT_EQ((ba > 0) - (ba < 0), -c.sign) << Show(c.b) << " vs " << Show(c.a);
    }
}

TEST(Pidl, PathsParentsAndChildren) {
    const struct {
        const char* path;
        PIDL pidl;
    } paths[] = {
        {"/", Fs({})},
        {"/a/./b//c/", Fs({"a", "b", "c"})},
        {"/a/../b", Fs({"b"})},
        {"/../..", Fs({})},  // ".." at the root stays there
        {"relative/path", PIDL()},
        {"", PIDL()},
    };
    for (const auto& c : paths) {
        // "." and empty components are dropped and ".." removes one level. Relative and empty
        // paths give the Desktop PIDL.
        EXPECT_EQ(PIDL::FromPath(QString::fromUtf8(c.path)), c.pidl) << c.path;
        EXPECT_TRUE(c.pidl.IsValid()) << c.path;
    }

    const QByteArray odd("/bin\xff/x\ny");
    // Splits bytes at '/' without decoding, so NativePath gives back the exact input.
    const PIDL p = PIDL::FromNativePath(odd);
    EXPECT_EQ(p, Fs({QByteArray("bin\xff", 4), "x\ny"}));
    EXPECT_EQ(p.NativePath(), odd);
    EXPECT_EQ(Fs({}).Path(), QStringLiteral("/"));
    // Trash has no file-system path, so Path gives an empty string.
    EXPECT_EQ(PIDL::Trash().Path(), QString());

    const PIDL abc = Fs({"a", "b", "c"});
    EXPECT_EQ(abc.Parent(), Fs({"a", "b"}));
    EXPECT_EQ(Fs({}).Parent(), PIDL());
    EXPECT_EQ(PIDL().Parent(), PIDL());  // the Desktop has no parent
    EXPECT_EQ(abc.LastId(), "c");
    EXPECT_EQ(PIDL().LastId(), QByteArray());
    // Append takes either a single id or a whole PIDL.
    EXPECT_EQ(Fs({"a"}).Append("b").Append(PIDL({"c"})), abc);

    const struct {
        PIDL parent, child;
        bool any, immediate;
    } kin[] = {
        {Fs({"a", "b"}), abc, true, true},
        {Fs({"a"}), abc, true, false},
        {PIDL(), abc, true, false},
        {PIDL(), PIDL::Computer(), true, true},
        {abc, abc, false, false},  // not its own parent
        {Fs({"a", "bc"}), Fs({"a", "b", "c"}), false, false},
        {Fs({"a", "b"}), Fs({"a", "bc"}), false, false},  // a sibling with a longer name
        {abc, Fs({"a"}), false, false},
    };
    for (const auto& k : kin) {
        // The second argument asks whether the parent is the immediate one.
        EXPECT_EQ(k.parent.IsParentOf(k.child, false), k.any) << Show(k.parent) << Show(k.child);
        EXPECT_EQ(k.parent.IsParentOf(k.child, true), k.immediate) << Show(k.parent) << Show(k.child);
    }
}

TEST(Pidl, MakeRootFindsTheLongestMountPointByWholeComponents) {
    // mountinfo lines: the fifth field is the mount point, and \040 is an escaped space. A
    // malformed line, a relative mount point, a point that is not UTF-8 and an empty line are
    // mixed in.
    const QByteArray table =
        "22 1 0:21 / / rw - ext4 /dev/sda1 rw\n"
        "25 22 0:23 / /data rw shared:3 - ext4 /dev/sdb1 rw\n"
        "26 25 0:24 / /data/inner rw - ext4 /dev/sdc1 rw\n"
        "27 22 8:33 / /media/ann/My\\040Disk rw - vfat /dev/sdd1 rw\n"
        "28 22 0:30 / /home rw - xfs /dev/sda2 rw\n"
        "garbage line\n"
        "29 22 0:31 / relative rw - tmpfs tmpfs rw\n"
        "30 22 8:40 / /mnt/caf\xe9 rw - ext4 /dev/sde1 rw\n"
        "\n";
    std::vector<QByteArray> mounts;
    // The raw bytes of each mount point are kept for matching.
    for (const MountEntry& e : ParseMountInfo(table)) mounts.push_back(e.nativeMountPoint);
    const struct {
        const char* path;
        const char* root;
    } cases[] = {
        {"/", "/"},
        {"/usr/bin", "/"},
        {"/data", "/data"},
        {"/data/x/y", "/data"},
        {"/data/inner/deep", "/data/inner"},
        {"/data2/x", "/"},       // a sibling with a longer name is not below /data
        {"/datainner", "/"},
        {"/media/ann/My Disk/photos", "/media/ann/My Disk"},
        {"/home/ann", "/home"},
    };
    // The longest mount point that matches whole path components wins, so /data2 and /datainner
    // fall back to "/".
    for (const auto& c : cases)
        EXPECT_EQ(PIDL::MakeRoot(PIDL::FromPath(QString::fromUtf8(c.path)), mounts),
                  PIDL::FromPath(QString::fromUtf8(c.root)))
            << c.path;

    // A mount point that is not valid text is found by its bytes.
    EXPECT_EQ(PIDL::MakeRoot(PIDL::FromNativePath("/mnt/caf\xe9/x"), mounts),
              PIDL::FromNativePath("/mnt/caf\xe9"));
    // Virtual roots and the Desktop are their own roots.
    EXPECT_EQ(PIDL::MakeRoot(PIDL::Trash().Append("x"), mounts), PIDL::Trash());
    EXPECT_EQ(PIDL::MakeRoot(PIDL::Computer(), mounts), PIDL::Computer());
    EXPECT_EQ(PIDL::MakeRoot(PIDL(), mounts), PIDL());
    // With no mounts at all, every file-system path falls back to "/".
    EXPECT_EQ(PIDL::MakeRoot(Fs({"x"}), {}), Fs({}));
}

}  // namespace
