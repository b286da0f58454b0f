// Split and merge: the size controls' arithmetic, the names, and the engines on real
// temporary folders.
#include "corelib/fileop/SplitMerge.h"

#include "corelib/fileop/Crc32.h"
#include "corelib/fileop/FileOpJob.h"
#include "corelib/fileop/ScriptedFileOpAsk.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace splitmerge;

namespace {

// The same seed always gives the same bytes, so each row's data can be rebuilt; char(rng()) keeps
// only the low byte of each draw.
QByteArray RandomBytes(qsizetype n, unsigned seed) {
    std::mt19937 rng(seed);
    QByteArray b(n, '\0');
    for (char& c : b) c = char(rng());
    return b;
}

// Each Folder is a fresh temporary directory that QTemporaryDir removes when the Folder is
// destroyed; all paths are handled as encoded bytes, as the engine takes them.
class Folder {
    QTemporaryDir m_tmp;

public:
    // root is declared after m_tmp, so m_tmp is built first and its path exists when root is
    // initialised; declaring root above m_tmp would read the path of an unbuilt object.
    Folder() : root(QFile::encodeName(m_tmp.path())) {}
    QByteArray P(const QByteArray& rel) const { return root + '/' + rel; }
    // The chmod after close sets the exact mode whatever the process umask did at creation;
    // ASSERT_TRUE in a void function only returns from Write, so the caller goes on.
    void Write(const QByteArray& rel, const QByteArray& content, mode_t mode = 0644) const {
        QFile f(QFile::decodeName(P(rel)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        ::chmod(P(rel).constData(), mode);
    }
    // A missing file reads as "<missing>" rather than empty, since an empty file is a valid result
    // (the zero-byte split row).
    QByteArray Read(const QByteArray& rel) const {
        QFile f(QFile::decodeName(P(rel)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // lstat, so a dangling symbolic link still counts as existing.
    bool Exists(const QByteArray& rel) const {
        struct stat st;
        return ::lstat(P(rel).constData(), &st) == 0;
    }
    // Sorted, so two listings compare equal whatever order readdir returns entries in.
    std::vector<QByteArray> Names() const {
        std::vector<QByteArray> names;
        if (DIR* d = ::opendir(root.constData())) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    const QByteArray root;
};

struct RunResult {
    bool ok = false;
    FileOpErr kind = FileOpErr::None;
    Report report;
};

// Runs DoWork synchronously with no progress object; errorKind is read from the data after the
// call. The default mask "*.*" keeps the source's own name for the segments.
RunResult Split(const Folder& f, std::vector<QByteArray> names, quint64 size, FileOpAsk* ask = nullptr,
          bool checksum = true, bool deleteSource = false, std::shared_ptr<FileOpHooks> hooks = {},
          const QByteArray& mask = "*.*") {
    FileOpData d;
    d.kind = FileOp::Split;
    d.srcFolder = f.root;
    d.names = std::move(names);
    d.nameMask = mask;
    d.hooks = std::move(hooks);
    Options o;
    o.segmentSize = size;
    o.checksum = checksum;
    o.deleteSource = deleteSource;
    RunResult r;
    r.ok = DoWork(d, o, &r.report, nullptr, ask);
    r.kind = d.errorKind;
    return r;
}

// An empty destination leaves the merged file in the segments' folder, as TargetPath's
// empty-destination rows show.
RunResult Merge(const Folder& f, std::vector<QByteArray> names, const QByteArray& destination = {},
          FileOpAsk* ask = nullptr, bool deleteSource = false) {
    FileOpData d;
    d.kind = FileOp::Merge;
    d.srcFolder = f.root;
    d.names = std::move(names);
    d.destination = destination;
    d.nameMask = "*.*";
    Options o;
    o.merge = true;
    o.deleteSource = deleteSource;
    RunResult r;
    r.ok = DoWork(d, o, &r.report, nullptr, ask);
    r.kind = d.errorKind;
    return r;
}

// Any entry starting with ".vltrn-" is taken as a temporary left behind by the engine.
bool NoTemps(const Folder& f) {
    for (const QByteArray& n : f.Names())
        if (n.startsWith(".vltrn-")) return false;
    return true;
}

}  // namespace

// TargetPath applies the mask to the source name as a rename mask, and an empty destination means
// the source folder. ReduceMergeList turns a series into its base names, keeps first-seen order,
// drops repeats, and treats "Data.bin" and "data.bin" as two names.
TEST(SplitMergeNames, SegmentsTargetsAndSeries) {
    EXPECT_EQ(SegmentSuffix(1), ".001");
    EXPECT_EQ(SegmentSuffix(999), ".999");

    struct Case {
        const char* src;
        const char* dest;
        const char* mask;
        const char* want;
    } cases[] = {
        {"big.iso", "", "*.*", "/src/big.iso"},
        {"big.iso", "/dst", "part.bin", "/dst/part.bin"},
        {"big.iso", "", "*", "/src/big"},
        {"big.iso", "", "*.bak", "/src/big.bak"},
        {"big.iso", "", "disk.*", "/src/disk.iso"},
        {"README", "/dst", "*.*", "/dst/README"},
    };
    for (const Case& c : cases) EXPECT_EQ(TargetPath("/src", c.src, c.dest, c.mask), c.want) << c.src << ' ' << c.mask;

    // Only all-digit extensions count, and only one is taken off.
    struct Strip {
        const char* in;
        const char* out;
    } strips[] = {{"data.zip.001", "data.zip"}, {"notes.txt", "notes.txt"}, {"x.0", "x.0"},
                  {"archive.7z", "archive.7z"}, {"backup.2023.001", "backup.2023"}, {"a.1b", "a.1b"}};
    for (const Strip& s : strips) EXPECT_EQ(StripNumericExt(s.in), s.out) << s.in;

    EXPECT_EQ(ReduceMergeList({"data.bin.001", "data.bin.002", "data.bin.003", "Data.bin.001", "other.001"}),
              (std::vector<QByteArray>{"data.bin", "Data.bin", "other"}));
}

// 1457152 is exactly 1423 KB and 1048576 exactly 1 MB; 3000000000 / 1024 = 2929687.5 is shown
// rounded up, and 402848 stays in bytes.
TEST(SplitMergeSizes, ControlsShowAndTakeSizes) {
    struct Shown {
        quint64 bytes;
        ShownSize want;
    } shown[] = {
        {1457152, {1423, kKB}},
        {1048576, {1, kMB}},
        {3000000000ull, {2929688, kKB}},  // rounded up
        {0, {0, kBytes}},                  // must end
        {1ull << 50, {1u << 20, kGB}},     // a petabyte stays in GB
        {402848, {402848, kBytes}},
    };
    for (const Shown& s : shown) EXPECT_EQ(SizeToControls(s.bytes), s.want) << s.bytes;

    // Switching 5368709120 bytes away from the bytes unit gives 5242880 KB; a byte count of
    // 4294967296 in the bytes unit is refused by ControlsToBytes.
    EXPECT_EQ(UnitChanged(5368709120ull, kBytes), (ShownSize{5242880, kKB}));
    EXPECT_EQ(UnitChanged(1048576, kKB), (ShownSize{1024, kKB}));
    EXPECT_EQ(ControlsToBytes(4, kGB), std::optional<quint64>(4294967296ull));
    EXPECT_EQ(ControlsToBytes(4294967296ull, kBytes), std::nullopt);

    // Both divide rounding up: 10 in thirds is 4 per part, and 10 in parts of 4 is 3 segments; a
    // segment size of 0 gives 0 segments.
    EXPECT_EQ(FractionSize(10, 3), 4u);
    EXPECT_EQ(SegmentCount(10, 4), 3u);
    EXPECT_EQ(SegmentCount(10, 0), 0u);
}

// A file no larger than one segment cannot be split (1000 in 1000 is "1 segment", canSplit false);
// 1000 bytes at 1 byte per segment is refused because it would need 1000 segments, while 999 is
// allowed. The last segment is shown as "2 KB" when it is exactly 2048 bytes, otherwise in bytes.
TEST(SplitMergeSizes, ResultLine) {
    struct Case {
        quint64 file, segment;
        const char* text;
        bool ok;
    } cases[] = {
        {2500000, 1048576, "3 segment(s) (Last segment: 402848 bytes)", true},
        {2097152, 1048576, "2 segment(s)", true},
        {1048576 * 2 + 2048, 1048576, "3 segment(s) (Last segment: 2 KB)", true},
        {10, 4, "3 segment(s) (Last segment: 2 bytes)", true},
        {1000, 1000, "1 segment", false},
        {999, 1000, "Cannot split", false},
        {1000, 1, "Cannot split", false},  // 1000 segments
        {999, 1, "999 segment(s)", true},
        {1000, 0, "Cannot split", false},
    };
    for (const Case& c : cases) {
        const Preview p = PreviewSplit(c.file, c.segment);
        EXPECT_EQ(p.text, QString::fromLatin1(c.text)) << c.file << '/' << c.segment;
        EXPECT_EQ(p.canSplit, c.ok) << c.file << '/' << c.segment;
    }
}

// Formatting writes "\n" and upper-case hex; parsing accepts "\r\n" and lower-case hex, and gives
// nullopt when crc32 is missing or size is not a number.
TEST(SplitMergeChecksum, FormatReadsBack) {
    const Checksum c{"data.zip", 2500000, 0x0a1b2c3d};
    EXPECT_EQ(FormatChecksum(c), QByteArray("filename=data.zip\nsize=2500000\ncrc32=0A1B2C3D\n"));
    const std::optional<Checksum> back = ParseChecksum("filename=data.zip\r\nsize=2500000\r\ncrc32=0a1b2c3d\r\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fileName, "data.zip");
    EXPECT_EQ(back->size, 2500000u);
    EXPECT_EQ(back->crc, 0x0a1b2c3du);
    EXPECT_FALSE(ParseChecksum("filename=x\nsize=12\n"));
    EXPECT_FALSE(ParseChecksum("size=abc\ncrc32=00000000\n"));
}

// Sizes that divide the file and sizes that do not, a 1-byte file and an empty one.
// The checksum is zlib's, however the bytes are cut and aligned.
TEST(SplitMergeChecksum, Crc32IsZlibs) {
    // A nonzero seed, 16 start offsets and every length from 0 to 300 cover each alignment and
    // tail length against zlib's crc32_z.
    const QByteArray data = RandomBytes(4096 + 64, 3);
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t n = 0; n <= 300; ++n)
            ASSERT_EQ(fileop::Crc32(0x9E3779B9u, p + offset, n), quint32(::crc32_z(0x9E3779B9u, p + offset, n)))
                << offset << " " << n;
    // In pieces of every size, as a copy loop feeds it.
    const quint32 whole = quint32(::crc32_z(0, p, std::size_t(data.size())));
    // Feeding the data in pieces and carrying the running value forward must give the same CRC as
    // one call over the whole buffer.
    for (std::size_t piece : {1u, 63u, 64u, 100u, 1000u, 4096u}) {
        quint32 crc = 0;
        for (std::size_t at = 0; at < std::size_t(data.size()); at += piece)
            crc = fileop::Crc32(crc, p + at, std::min(piece, std::size_t(data.size()) - at));
        EXPECT_EQ(crc, whole) << piece;
    }
}

// Each row lists the expected segment sizes: 10000 at 4096 gives 4096, 4096 and 10000 - 8192 =
// 1808, and an empty file still gives one empty ".001".
TEST(SplitMergeEngine, RoundTripsByteForByte) {
    struct Case {
        qsizetype size;
        quint64 segment;
        std::vector<qsizetype> segments;
    } cases[] = {
        {10000, 4096, {4096, 4096, 1808}},
        {8192, 4096, {4096, 4096}},
        {1, 4096, {1}},
        {0, 4096, {0}},
        {2500000, 1048576, {1048576, 1048576, 402848}},
        // Segments of several 1 MiB pieces, the last one short: the kernel copies them
        // while the checksum is summed beside it, piece by piece.
        {5000000, 3500000, {3500000, 1500000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Folder f;
        const QByteArray data = RandomBytes(c.size, unsigned(c.size));
        f.Write("data.bin", data, 0640);
        // Access and modified time with nanoseconds, so the merge can be checked to restore the
        // exact modified time.
        struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
        ::utimensat(AT_FDCWD, f.P("data.bin").constData(), times, 0);

        const RunResult s = Split(f, {"data.bin"}, c.segment);
        ASSERT_TRUE(s.ok) << s.report.problems.join(QLatin1Char('\n')).toStdString();
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            const QByteArray seg = "data.bin" + SegmentSuffix(int(i) + 1);
            EXPECT_EQ(f.Read(seg).size(), c.segments[i]) << seg.constData();
        }
        // No segment past the expected count may be written.
        EXPECT_FALSE(f.Exists("data.bin" + SegmentSuffix(int(c.segments.size()) + 1)));
        const std::optional<Checksum> sum = ParseChecksum(f.Read("data.bin.crc"));
        ASSERT_TRUE(sum);
        EXPECT_EQ(sum->size, quint64(c.size));
        EXPECT_EQ(sum->crc, quint32(crc32_z(0, reinterpret_cast<const Bytef*>(data.constData()), std::size_t(data.size()))));

        ::rename(f.P("data.bin").constData(), f.P("original").constData());
        // Naming the segments out of order, starting at ".002", still merges the whole series in
        // order.
        const RunResult m = Merge(f, {"data.bin.002", "data.bin.001"});
        ASSERT_TRUE(m.ok) << m.report.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(f.Read("data.bin"), data);
        ASSERT_EQ(m.report.verified.size(), 1u);
        EXPECT_TRUE(m.report.verified[0].matched);
        // The segments' mode and modified time come back with the file.
        struct stat st;
        ASSERT_EQ(::stat(f.P("data.bin").constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
        EXPECT_TRUE(NoTemps(f));
    }
}

// Without a checksum no ".crc" is written; naming only the last segment still merges the series
// into the other folder.
TEST(SplitMergeEngine, MergeWithoutChecksumFileAndIntoAnotherFolder) {
    Folder f, dest;
    const QByteArray data = RandomBytes(9000, 7);
    f.Write("a.iso", data);
    ASSERT_TRUE(Split(f, {"a.iso"}, 4000, nullptr, /*checksum=*/false).ok);
    EXPECT_FALSE(f.Exists("a.iso.crc"));
    const RunResult m = Merge(f, {"a.iso.003"}, dest.root);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(dest.Read("a.iso"), data);
    EXPECT_TRUE(m.report.verified.empty());  // nothing to check against: nothing said
}

TEST(SplitMergeEngine, RenamedSeriesNamesItsOwnFileInTheChecksum) {
    // Rename To gives the segments another name: the checksum file names the file that
    // merging the series gives back, and that merge is checked against it.
    Folder f;
    const QByteArray data = RandomBytes(2500, 7);
    f.Write("photo.raw", data);
    ASSERT_TRUE(Split(f, {"photo.raw"}, 1000, nullptr, true, false, {}, "backup.*").ok);
    // The checksum file takes the renamed series' name, "backup.raw.crc", not the source's name.
    const std::optional<Checksum> sum = ParseChecksum(f.Read("backup.raw.crc"));
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->fileName, "backup.raw");
    EXPECT_EQ(sum->size, 2500u);

    ASSERT_TRUE(QFile::remove(QFile::decodeName(f.P("photo.raw"))));
    const RunResult m = Merge(f, {"backup.raw.002"});
    ASSERT_TRUE(m.ok) << m.report.problems.join(u'\n').toStdString();
    ASSERT_EQ(m.report.verified.size(), 1u);
    EXPECT_EQ(m.report.verified[0].target, f.P(sum->fileName));
    EXPECT_TRUE(m.report.verified[0].matched);
    EXPECT_EQ(f.Read(sum->fileName), data);
}

// Nothing is written when the series is not whole.
TEST(SplitMergeEngine, MissingAndExtraSegmentsAreSaidBeforeWriting) {
    const QByteArray data = RandomBytes(10000, 3);
    struct Case {
        const char* name;
        std::function<void(Folder&)> spoil;
        const char* said;
    } cases[] = {
        {"gap", [](Folder& f) { ::unlink(f.P("d.bin.002").constData()); }, "d.bin.002 is missing"},
        {"first", [](Folder& f) { ::unlink(f.P("d.bin.001").constData()); }, "d.bin.001 is missing"},
        {"last, caught by the checksum", [](Folder& f) { ::unlink(f.P("d.bin.003").constData()); }, "d.bin.003 is missing"},
        {"extra", [](Folder& f) { f.Write("d.bin.004", "left over"); }, "d.bin.004 does not belong"},
    };
    // The folder listing taken before the merge must equal the one after, so a refused merge
    // writes nothing, temporaries included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        f.Write("d.bin", data);
        ASSERT_TRUE(Split(f, {"d.bin"}, 4096).ok);
        ::unlink(f.P("d.bin").constData());
        c.spoil(f);
        const std::vector<QByteArray> before = f.Names();
        const RunResult m = Merge(f, {"d.bin.001"});
        EXPECT_FALSE(m.ok);
        EXPECT_EQ(m.kind, FileOpErr::ItemsFailed);
        ASSERT_EQ(m.report.problems.size(), 1);
        EXPECT_TRUE(m.report.problems[0].contains(QLatin1String(c.said))) << m.report.problems[0].toStdString();
        EXPECT_EQ(f.Names(), before);
    }
}

// XOR with 0x20 flips one bit of the second segment; in the second row offset 2500000 lies in the
// third 1 MiB piece of a 3000000-byte segment.
TEST(SplitMergeEngine, DamagedSegmentIsCaughtAndNeverTakesTheName) {
    struct Case {
        qsizetype size;
        quint64 segment;
        qsizetype flip;  // offset in the second segment
    } cases[] = {
        {10000, 4096, 100},
        {6000000, 3000000, 2500000},  // in the third 1 MiB piece of a segment summed in pieces
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Folder f;
        f.Write("d.bin", RandomBytes(c.size, 5));
        ASSERT_TRUE(Split(f, {"d.bin"}, c.segment).ok);
        ::unlink(f.P("d.bin").constData());
        QByteArray seg = f.Read("d.bin.002");
        seg[c.flip] = char(seg[c.flip] ^ 0x20);
        f.Write("d.bin.002", seg);
        const RunResult m = Merge(f, {"d.bin.001"});
        EXPECT_FALSE(m.ok);
        ASSERT_EQ(m.report.verified.size(), 1u);
        EXPECT_FALSE(m.report.verified[0].matched);
        EXPECT_TRUE(m.report.problems.join(QString()).contains(QLatin1String("does not match its checksum")));
        EXPECT_FALSE(f.Exists("d.bin"));
        EXPECT_TRUE(NoTemps(f));
    }
}

namespace {

// Cancels the operation once the given number of bytes has gone to its files.
class CancelAfter final : public FileOpHooks {
public:
    // The hook adds up every byte count it is told about, across all segments, and sets cancel on
    // the data once the total passes the limit.
    CancelAfter(FileOpData** data, quint64 after) : m_data(data), m_after(after) {}
    int BeforeWrite(const QByteArray&, quint64, quint64 count) override {
        m_seen += count;
        if (m_seen > m_after) (*m_data)->cancel = true;
        return 0;
    }

private:
    FileOpData** m_data;
    quint64 m_after;
    quint64 m_seen = 0;
};

}  // namespace

// 5 MiB at 1 MiB segments with a cancel after more than 3 MiB: partly written segments must be
// gone, the source must stay despite deleteSource, and no deletion question may have been asked.
TEST(SplitMergeEngine, CancelMidSplitLeavesNoSegmentAndKeepsTheSource) {
    Folder f;
    const QByteArray data = RandomBytes(5 << 20, 9);
    f.Write("big.bin", data);
    FileOpData d;
    FileOpData* dp = &d;
    d.kind = FileOp::Split;
    d.srcFolder = f.root;
    d.names = {"big.bin"};
    d.hooks = std::make_shared<CancelAfter>(&dp, 3u << 20);
    Options o;
    o.segmentSize = 1 << 20;
    o.deleteSource = true;
    ScriptedFileOpAsk ask;
    ask.AnswerQuestion(YesNoAll::YesToAll);
    EXPECT_FALSE(DoWork(d, o, nullptr, nullptr, &ask));
    EXPECT_EQ(d.errorKind, FileOpErr::Cancelled);
    EXPECT_EQ(f.Names(), std::vector<QByteArray>{"big.bin"});
    EXPECT_EQ(f.Read("big.bin"), data);
    EXPECT_TRUE(ask.questions.empty());
}

// Ten old files ".001" to ".005" stand in the way; 10000 bytes at 4096 make only three new
// segments.
TEST(SplitMergeEngine, OverwriteAsksAndRemovesStaleSegments) {
    Folder f;
    const QByteArray data = RandomBytes(10000, 11);
    f.Write("d.bin", data);
    for (int i = 1; i <= 5; ++i) f.Write("d.bin" + SegmentSuffix(i), "old");

    {
        // No scripted answer here; the old ".001" is left as it was, so the default conflict
        // answer skips the file.
        ScriptedFileOpAsk ask;  // Skip: the old series stays as it was
        const RunResult r = Split(f, {"d.bin"}, 4096, &ask);
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(ask.conflicts.size(), 1u);
        EXPECT_EQ(ask.conflicts[0].target, f.P("d.bin.001"));
        EXPECT_EQ(f.Read("d.bin.001"), "old");
    }
    ScriptedFileOpAsk ask;
    ask.AnswerConflict(ConflictChoice::Overwrite);
    ASSERT_TRUE(Split(f, {"d.bin"}, 4096, &ask).ok);
    EXPECT_EQ(ask.conflicts.size(), 1u);  // once per file, not per segment
    EXPECT_FALSE(f.Exists("d.bin.004"));
    EXPECT_FALSE(f.Exists("d.bin.005"));
    ::unlink(f.P("d.bin").constData());
    ASSERT_TRUE(Merge(f, {"d.bin.001"}).ok);
    EXPECT_EQ(f.Read("d.bin"), data);

    // A lone file with a higher number is nobody's series the user agreed to replace.
    Folder g;
    g.Write("e.bin", data);
    g.Write("e.bin.004", "unrelated");
    ScriptedFileOpAsk none;
    ASSERT_TRUE(Split(g, {"e.bin"}, 4096, &none).ok);
    EXPECT_TRUE(none.conflicts.empty());
    EXPECT_EQ(g.Read("e.bin.004"), "unrelated");
}

// A segment or a merged file that is its own source would destroy what it is made of.
TEST(SplitMergeEngine, RefusesToWriteOverItsOwnSource) {
    // Mask "data" makes the first segment "data.001", the source itself; it is refused before any
    // conflict question, even with OverwriteAll scripted.
    Folder f;
    f.Write("data.001", "abcdefgh");
    FileOpData d;
    d.kind = FileOp::Split;
    d.srcFolder = f.root;
    d.names = {"data.001"};
    d.nameMask = "data";
    Options o;
    o.segmentSize = 4;
    ScriptedFileOpAsk ask;
    ask.AnswerConflict(ConflictChoice::OverwriteAll);
    Report report;
    EXPECT_FALSE(DoWork(d, o, &report, nullptr, &ask));
    EXPECT_EQ(f.Read("data.001"), "abcdefgh");
    EXPECT_TRUE(ask.conflicts.empty());

    Folder g;
    g.Write("part.001", "abcd");
    g.Write("part.002", "efgh");
    FileOpData m;
    m.kind = FileOp::Merge;
    m.srcFolder = g.root;
    m.names = {"part.001"};
    // Mask "*.001" turns the series "part" back into "part.001", which is one of the segments
    // being read.
    m.nameMask = "*.001";
    Options mo;
    mo.merge = true;
    Report mr;
    EXPECT_FALSE(DoWork(m, mo, &mr, nullptr, &ask));
    EXPECT_EQ(g.Read("part.001"), "abcd");
    EXPECT_TRUE(mr.problems.join(QString()).contains(QLatin1String("one of its segments")));
}

// One YesToAll answer covers deleting both sources. The merge then asks once per segment, and
// keeping ".002" keeps the ".crc" as well.
TEST(SplitMergeEngine, SourcesGoOnlyWhenAllIsDoneAndYesToAllLasts) {
    Folder f;
    const QByteArray a = RandomBytes(9000, 1), b = RandomBytes(9000, 2);
    f.Write("a.bin", a);
    f.Write("b.bin", b);
    ScriptedFileOpAsk ask;
    ask.AnswerQuestion(YesNoAll::YesToAll);
    ASSERT_TRUE(Split(f, {"a.bin", "b.bin"}, 4096, &ask, true, /*deleteSource=*/true).ok);
    EXPECT_EQ(ask.questions.size(), 1u);
    EXPECT_EQ(ask.questions[0].what, FileOpQuestion::DeleteSplitSource);
    EXPECT_FALSE(f.Exists("a.bin"));
    EXPECT_FALSE(f.Exists("b.bin"));

    ScriptedFileOpAsk mask;
    mask.AnswerQuestion(YesNoAll::Yes);
    mask.AnswerQuestion(YesNoAll::No);
    mask.AnswerQuestion(YesNoAll::Yes);
    ASSERT_TRUE(Merge(f, {"a.bin.001"}, {}, &mask, /*deleteSource=*/true).ok);
    EXPECT_EQ(f.Read("a.bin"), a);
    ASSERT_EQ(mask.questions.size(), 3u);
    EXPECT_EQ(mask.questions[0].what, FileOpQuestion::DeleteMergedSegment);
    EXPECT_FALSE(f.Exists("a.bin.001"));
    EXPECT_TRUE(f.Exists("a.bin.002"));
    EXPECT_FALSE(f.Exists("a.bin.003"));
    EXPECT_TRUE(f.Exists("a.bin.crc"));  // one segment stayed: so does its checksum
}

// 1000 bytes at 1 byte per segment would need 1000 segments; size 0 is refused too, and neither
// run leaves any file behind.
TEST(SplitMergeEngine, RefusesTooManySegmentsAndSizeZero) {
    Folder f;
    f.Write("x", QByteArray(1000, 'x'));
    RunResult r = Split(f, {"x"}, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.report.problems.join(QString()).contains(QLatin1String("at most 999")));
    r = Split(f, {"x"}, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(f.Names(), std::vector<QByteArray>{"x"});
}

// Options are captured by value and the report through a shared_ptr, so both stay valid for the
// job's work; the finished signal's first argument is DoWork's result, and 300000 bytes at 100000
// make three entries in report->made.
TEST(SplitMergeEngine, RunsAsAJob) {
    Folder f;
    const QByteArray data = RandomBytes(300000, 4);
    f.Write("j.bin", data);
    auto d = std::make_unique<FileOpData>();
    d->kind = FileOp::Split;
    d->srcFolder = f.root;
    d->names = {"j.bin"};
    auto report = std::make_shared<Report>();
    Options o;
    o.segmentSize = 100000;
    FileOpJob job(std::move(d), nullptr,
                  [o, report](FileOpData& data, FileOpProgress* p, FileOpAsk* a) { return DoWork(data, o, report.get(), p, a); });
    QSignalSpy done(&job, &FileOpJob::finished);
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(done[0][0].toBool());
    EXPECT_EQ(f.Read("j.bin.003").size(), 100000);
    EXPECT_EQ(report->made.size(), 3u);
}
