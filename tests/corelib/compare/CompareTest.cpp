/*
 * Checks the comparison code against fixtures built on disk: Write creates a file with given bytes
 * and a set modification time, and Pattern gives long content that does not simply repeat.
 * FileTimeCompare decides whether two times count as equal, FileEnum lists one folder sorted and
 * compares its current entry with another enumerator's, and CompareBytes finds the first differing
 * byte. The report functions turn these results into CRLF-terminated text sections. CompareFolders
 * combines enumeration, time, size and optional content checks into the names selected on each
 * side. Table-driven tests attach each case's label to failures.
 */
#include "corelib/Msg.h"
#include "corelib/FileEnum.h"
#include "corelib/FileTimeCompare.h"
#include "corelib/compare/ByteCompare.h"
#include "corelib/compare/FolderCompare.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace compare;

namespace {

// Ticks per second; the report table below reads one tick as 0.0000001 seconds.
constexpr qint64 kSec = FileTimeCompare::kTicksPerSecond;
constexpr qint64 kBase = 1700000000;  // some time in 2023, whole seconds

// A file with these bytes and this modification time (seconds since the epoch, plus ns).
void Write(const QString& path, const QByteArray& bytes, qint64 secs = kBase, long nsec = 0) {
    // Creates the parent folder first: section(…, 0, -2) drops the last path part, so
    // ".../sub/x/y/deep" makes ".../sub/x/y".
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    // A failed ASSERT here returns only from Write; the calling test keeps running, with the
    // failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    // The time is set after close so the write itself cannot move it; the first timespec is the
    // access time and the second the modification time, both given the same value.
    const timespec times[2] = {{time_t(secs), nsec}, {time_t(secs), nsec}};
    // Flags 0 follow symbolic links, so this sets the target's time; the links test below uses
    // AT_SYMLINK_NOFOLLOW instead.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QByteArray Pattern(qint64 n) {
    QByteArray b(n, Qt::Uninitialized);
    // i*7 alone repeats every 256 bytes; adding i/251 shifts the values as i grows, e.g. i=251
    // gives (1757+1)&0xFF = 222 rather than 1757&0xFF = 221.
    for (qint64 i = 0; i < n; ++i) b[i] = char((i * 7 + i / 251) & 0xFF);
    return b;
}

// Each case builds FileTimeCompare(DST flag, tolerance seconds) and compares base+d against base:
// the tolerance is strict (5 s differs under a 5 s tolerance), the DST flag forgives exactly one
// hour in either direction plus the tolerance, and the coarse flag treats anything under 2 s as
// equal.
TEST(FileTimeCompare, ToleranceDaylightSavingAndCoarseVolumes) {
    struct Case {
        const char* what;
        bool dst;
        int tol;
        bool coarse;
        qint64 d;  // a - b in ticks
        int expected;
    } cases[] = {
        {"equal", false, 0, false, 0, 0},
        {"one tick newer", false, 0, false, 1, 1},
        {"one tick older", false, 0, false, -1, -1},
        {"2 s, no tolerance (the box unchecked)", false, 0, false, 2 * kSec, 1},
        {"2 s within 5 s", false, 5, false, 2 * kSec, 0},
        {"-2 s within 5 s", false, 5, false, -2 * kSec, 0},
        {"5 s is not less than 5 s", false, 5, false, 5 * kSec, 1},
        {"an hour with the DST flag", true, 0, false, 3600 * kSec, 0},
        {"an hour older with the DST flag", true, 0, false, -3600 * kSec, 0},
        {"an hour without the flag", false, 0, false, 3600 * kSec, 1},
        {"an hour and a second, DST, no tolerance", true, 0, false, 3601 * kSec, 1},
        {"an hour and a second, DST, 2 s", true, 2, false, 3601 * kSec, 0},
        {"an hour and 3 s, DST, 2 s", true, 2, false, 3603 * kSec, 1},
        {"FAT: 1.9 s apart is the same", false, 0, true, 19 * kSec / 10, 0},
        {"FAT: 2 s apart differs", false, 0, true, 2 * kSec, 1},
        {"FAT: a larger tolerance wins", false, 5, true, 4 * kSec, 0},
        {"FAT: an hour and 1 s with DST", true, 0, true, 3601 * kSec, 0},
    };
    for (const Case& c : cases) {
        const FileTimeCompare t(c.dst, c.tol);
        // The sign follows a minus b: a later first time gives 1, an earlier one -1.
        EXPECT_EQ(t.Compare(kBase * kSec + c.d, kBase * kSec, c.coarse), c.expected) << c.what;
    }
    // 199 ns holds one whole tick; the remaining 99 ns are dropped.
    EXPECT_EQ(NanosToTicks(199), 1);
    EXPECT_EQ(NanosToTicks(-1), -1);  // rounds down before the epoch too
}

// Entries come back in byte order, so uppercase sorts before lowercase and a leading dot before
// both; "." and ".." are not listed, but hidden files are.
TEST(FileEnum, SortedLinksAsEntriesAndErrors) {
    QTemporaryDir dir;
    const QString root = dir.path();
    Write(root + QStringLiteral("/b.txt"), "bb", kBase + 10);
    Write(root + QStringLiteral("/B.txt"), "B");
    Write(root + QStringLiteral("/.hidden"), "");
    QDir().mkpath(root + QStringLiteral("/a-folder"));
    // "loop" points at the folder that holds it, so walking into it would never end.
    ASSERT_EQ(::symlink(".", QFile::encodeName(root + QStringLiteral("/loop")).constData()), 0);
    FileEnum e;
    ASSERT_TRUE(e.Start(QFile::encodeName(root)));
    QList<QByteArray> names;
    while (e.Next()) names << e.Current().name;
    EXPECT_EQ(names, (QList<QByteArray>{".hidden", "B.txt", "a-folder", "b.txt", "loop"}));
    // Entries() still holds the whole sorted list after Next() has run out; indexes 2, 3 and 4 are
    // "a-folder", "b.txt" and "loop".
    const auto& all = e.Entries();
    EXPECT_TRUE(all[2].isFolder);
    EXPECT_TRUE(all[4].isLink);
    EXPECT_FALSE(all[4].isFolder);  // a link to a folder is never walked into
    EXPECT_EQ(all[3].size, 2);
    // Modification times are ticks since the epoch: (kBase+10) seconds times kSec.
    EXPECT_EQ(all[3].mtimeTicks, (kBase + 10) * kSec);
    // Once the list is exhausted Next() keeps returning false rather than starting over.
    EXPECT_FALSE(e.Next());
    EXPECT_FALSE(e.Next());

    FileEnum masked;
    // The mask "*.txt" keeps "B.txt" and "b.txt" and drops the hidden file, the folder and the
    // link.
    ASSERT_TRUE(masked.Start(QFile::encodeName(root), "*.txt"));
    EXPECT_EQ(masked.Entries().size(), 2u);

    FileEnum missing;
    // Start fails on a missing folder, and Error() keeps the errno value.
    EXPECT_FALSE(missing.Start(QFile::encodeName(root + QStringLiteral("/none"))));
    EXPECT_EQ(missing.Error(), ENOENT);
}

// The file in a is 3 s newer and 2 bytes larger than the one in b, so each comparison flips sign
// when the sides swap.
TEST(FileEnum, ComparesTimeAndSizeWithTheOtherSide) {
    QTemporaryDir a, b;
    Write(a.filePath(QStringLiteral("f")), "12345", kBase + 3);
    Write(b.filePath(QStringLiteral("f")), "123", kBase);
    FileEnum ea, eb;
    ASSERT_TRUE(ea.Start(QFile::encodeName(a.path())) && ea.Next());
    ASSERT_TRUE(eb.Start(QFile::encodeName(b.path())) && eb.Next());
    EXPECT_EQ(ea.CompareLastWrite(eb, FileTimeCompare()), 1);
    EXPECT_EQ(eb.CompareLastWrite(ea, FileTimeCompare()), -1);
    // A 5 s tolerance covers the 3 s gap, so the times count as equal.
    EXPECT_EQ(ea.CompareLastWrite(eb, FileTimeCompare(false, 5)), 0);
    EXPECT_EQ(ea.CompareSize(eb), 1);
    EXPECT_EQ(eb.CompareSize(ea), -1);
}

class ByteCompareTest : public ::testing::Test {
protected:
    QByteArray Path(const char* name) const { return QFile::encodeName(dir.filePath(QLatin1String(name))); }
    // Both files are rewritten under the names "1" and "2" on every call, so each table case
    // replaces the previous pair.
    ByteDiff Compare(const QByteArray& one, const QByteArray& two) {
        Write(dir.filePath(QStringLiteral("1")), one);
        Write(dir.filePath(QStringLiteral("2")), two);
        return CompareBytes(Path("1"), Path("2"));
    }
    QTemporaryDir dir;
};

TEST_F(ByteCompareTest, FirstDifferenceAndTheBytesKept) {
    // Three full report blocks plus 5 bytes, so differences can be placed at a block start, just
    // before a block end and in the short tail.
    const QByteArray big = Pattern(3 * kReportBlock + 5);
    const auto changed = [](QByteArray b, qint64 at) {
        // XOR with a nonzero value always changes the byte, so the copy differs from the original
        // at that offset.
        b[at] = char(b[at] ^ 0x5A);
        return b;
    };
    struct Case {
        const char* what;
        QByteArray one, two;
        ByteDiff::Outcome outcome;
        qint64 offset;
        int kept;
    } cases[] = {
        {"equal", big, big, ByteDiff::Outcome::Equal, 0, 0},
        {"differ at 0", big, changed(big, 0), ByteDiff::Outcome::Differ, 0, 10},
        {"differ at the last byte", big, changed(big, big.size() - 1), ByteDiff::Outcome::Differ, big.size() - 1, 1},
        {"differ in the second block's first byte", big, changed(big, kReportBlock), ByteDiff::Outcome::Differ,
         kReportBlock, 10},
        {"kept bytes stop at the block's end", big, changed(big, kReportBlock - 4), ByteDiff::Outcome::Differ,
         kReportBlock - 4, 4},
        {"a longer copy is equal up to the shorter", big, big + "x", ByteDiff::Outcome::Equal, 0, 0},
        {"last partial word", QByteArray("abcdefg"), QByteArray("abcdefX"), ByteDiff::Outcome::Differ, 6, 1},
        {"the shorter file ends the bytes kept", QByteArray("abc"), QByteArray("aXcdefghijklmn"),
         ByteDiff::Outcome::Differ, 1, 2},
        {"two empty files", QByteArray(), QByteArray(), ByteDiff::Outcome::Equal, 0, 0},
    };
    for (const Case& c : cases) {
        const ByteDiff d = Compare(c.one, c.two);
        EXPECT_EQ(d.outcome, c.outcome) << c.what;
        // Offset and kept bytes are checked only for Differ.
        if (c.outcome != ByteDiff::Outcome::Differ) continue;
        EXPECT_EQ(d.offset, c.offset) << c.what;
        // Kept bytes start at the first difference and run for up to 10 bytes, cut at the end of
        // the report block or of the shorter file: a change at kReportBlock-4 keeps 4, and "abc"
        // against a 14-byte file differing at 1 keeps 2.
        EXPECT_EQ(d.bytes1, c.one.mid(c.offset, c.kept)) << c.what;
        EXPECT_EQ(d.bytes2, c.two.mid(c.offset, c.kept)) << c.what;
    }
}

// A missing path, a FIFO and a folder are each tried as the second file and then as the first; the
// file field says which side failed.
TEST_F(ByteCompareTest, OnlyRegularFilesAreOpenedAndCancelStops) {
    Write(dir.filePath(QStringLiteral("f")), "data");
    ASSERT_EQ(::mkfifo(Path("fifo").constData(), 0600), 0);
    QDir().mkpath(dir.filePath(QStringLiteral("folder")));
    for (const char* other : {"missing", "fifo", "folder"}) {
        // A FIFO would block in open: it is refused without waiting for a writer.
        const ByteDiff second = CompareBytes(Path("f"), Path(other)), first = CompareBytes(Path(other), Path("f"));
        EXPECT_EQ(second.outcome, ByteDiff::Outcome::OpenError) << other;
        EXPECT_EQ(second.file, 2) << other;
        EXPECT_EQ(first.outcome, ByteDiff::Outcome::OpenError) << other;
        EXPECT_EQ(first.file, 1) << other;
        // ReadFileFacts refuses the same three paths, returning no value.
        EXPECT_FALSE(ReadFileFacts(Path(other)).has_value()) << other;
    }
    const QByteArray big = Pattern(2 * kReportBlock);
    Write(dir.filePath(QStringLiteral("g")), big);
    Write(dir.filePath(QStringLiteral("h")), big);
    std::stop_source stop;
    // The stop is requested before the call, so the comparison ends without a verdict even though
    // the files are equal.
    stop.request_stop();
    EXPECT_EQ(CompareBytes(Path("g"), Path("h"), stop.get_token()).outcome, ByteDiff::Outcome::Cancelled);
}

// TimeSection words the gap in whole day(s), hour(s), minute(s) and second(s), or as decimal
// seconds, e.g. 1.5 s as "1.500 seconds" and one tick as "0.0000001 seconds"; an exact match says
// No Difference.
TEST(CompareReport, TimeSectionTable) {
    struct Case {
        qint64 d;  // file 1 minus file 2, ticks
        const char* text;
    } cases[] = {
        {0, "Last Modification: No Difference\r\n"},
        {90 * kSec, "Last Modification: \r\n   File 1 is newer by 1 minute(s) 30 second(s)\r\n"},
        {-15 * kSec / 10, "Last Modification: \r\n   File 2 is newer by 1.500 seconds\r\n"},
        {2 * 86400 * kSec, "Last Modification: \r\n   File 1 is newer by 2 day(s)\r\n"},
        {1, "Last Modification: \r\n   File 1 is newer by 0.0000001 seconds\r\n"},
        {10, "Last Modification: \r\n   File 1 is newer by 0.000001 seconds\r\n"},
        {86400 * kSec + 3600 * kSec + 10000,
         "Last Modification: \r\n   File 1 is newer by 1 day(s) 1 hour(s) 0.001 seconds\r\n"},
    };
    for (const Case& c : cases) {
        // The first FileFacts field marks the facts as known and the second is the modification
        // time in ticks; only the first file gets the offset d.
        FileFacts f1{true, kBase * kSec + c.d, 1}, f2{true, kBase * kSec, 1};
        EXPECT_EQ(TimeSection(f1, f2).toStdString(), c.text) << c.d;
    }
    // With the first file's facts unknown the section reports ERROR instead of a difference.
    FileFacts unknown{false, 0, 0}, known{true, 0, 0};
    EXPECT_EQ(TimeSection(unknown, known), QStringLiteral("Last Modification: ERROR\r\n"));
}

TEST(CompareReport, SizesAndContents) {
    const FileFacts five{true, 0, 5}, six{true, 0, 6}, empty{true, 0, 0};
    EXPECT_EQ(SizeSection(five, five), QStringLiteral("\r\nFile sizes: No Difference\r\n"));
    // The smaller first file makes File 2 the larger, by the difference in bytes.
    EXPECT_EQ(SizeSection(five, six), QStringLiteral("\r\nFile sizes: \r\n   File 2 is larger by 1 byte(s)\r\n"));

    // Builds a ByteDiff with only outcome, failing file and errno set; 0 for both gives the
    // message without a file number or reason, as the table rows show.
    const auto diff = [](ByteDiff::Outcome o, int file = 0, int error = 0) {
        ByteDiff d;
        d.outcome = o;
        d.file = file;
        d.error = error;
        return std::optional<ByteDiff>(d);
    };
    // The error texts come from SystemErrorText at run time, so the expected strings hold whatever
    // the platform says for these codes.
    const std::string eacces = SystemErrorText(EACCES).toStdString(), eio = SystemErrorText(EIO).toStdString();
    using O = ByteDiff::Outcome;
    struct Case {
        FileFacts f1, f2;
        std::optional<ByteDiff> diff;
        const char* text;
    } cases[] = {
        {empty, empty, std::nullopt, "\r\nContents: \r\n   Both files are empty\r\n"},
        {five, empty, std::nullopt, "\r\nContents: \r\n   File 2 is empty\r\n"},
        {five, five, diff(O::Equal), "\r\nContents: No Difference\r\n"},
        {five, six, diff(O::Equal), "\r\nContents: No Difference (up to the length of the shortest file)\r\n"},
        {five, five, diff(O::Cancelled), "\r\nContents: Aborted\r\n"},
        {five, five, diff(O::OpenError), "\r\nContents: ERROR: cannot open file\r\n"},
        {five, five, diff(O::NoMemory), "\r\nContents: ERROR: not enough memory\r\n"},
        // Nothing is claimed equal after a failed read.
        {five, six, diff(O::ReadError), "\r\nContents: ERROR: cannot read from file\r\n"},
    };
    // No ByteDiff is passed when a file is empty, since the sizes alone give the wording; Equal
    // over files of different length adds the shortest-file qualifier.
    for (const Case& c : cases) EXPECT_EQ(ContentSection(c.f1, c.f2, c.diff).toStdString(), c.text);
    // The failing file and the reason, when known.
    EXPECT_EQ(ContentSection(five, five, diff(O::OpenError, 1, EACCES)).toStdString(),
              "\r\nContents: ERROR: cannot open file 1 (" + eacces + ")\r\n");
    EXPECT_EQ(ContentSection(five, six, diff(O::ReadError, 2, EIO)).toStdString(),
              "\r\nContents: ERROR: cannot read from file 2 (" + eio + ")\r\n");

    // A hand-built difference checks the dump: each kept byte as two hex digits, then as
    // characters, where control bytes and 0x7f show as dots and higher bytes follow the
    // Windows-1252 code page, in which 0x80 is the euro sign and 0x81 has no character.
    ByteDiff found;
    found.outcome = O::Differ;
    // The offset is printed in decimal and in hex: 262144 is 0x40000.
    found.offset = 262144;
    found.bytes1 = QByteArray("A\x01\x7f\x80\xe9", 5);
    found.bytes2 = QByteArray("B\x1f \x81\xff", 5);
    EXPECT_EQ(ContentSection(five, five, found).toStdString(),
              "\r\nContents: \r\n   Found difference at byte offset 262144 (0x40000):"
              "\r\n   File 1: 41 01 7f 80 e9 [ A . . \u20ac \u00e9 ]"
              "\r\n   File 2: 42 1f 20 81 ff [ B .   . \u00ff ]\r\n");
}

TEST(CompareReport, WholeReportOfTwoFiles) {
    QTemporaryDir dir;
    Write(dir.filePath(QStringLiteral("1")), "same", kBase, 0);
    // 50 ns is under one tick, so both times convert to the same tick count and the report calls
    // them equal.
    Write(dir.filePath(QStringLiteral("2")), "same", kBase, 50);  // less than a tick apart
    const QByteArray p1 = QFile::encodeName(dir.filePath(QStringLiteral("1")));
    const QByteArray p2 = QFile::encodeName(dir.filePath(QStringLiteral("2")));
    const auto f1 = ReadFileFacts(p1), f2 = ReadFileFacts(p2);
    ASSERT_TRUE(f1 && f2);
    // Report joins the time, size and content sections in that order, each after the first
    // starting with a blank CRLF line.
    EXPECT_EQ(Report(*f1, *f2, CompareBytes(p1, p2)).toStdString(),
              "Last Modification: No Difference\r\n\r\nFile sizes: No Difference\r\n\r\nContents: No Difference\r\n");
}

// EntryDiffers takes both sides' kinds, the time and size comparison results, this side's choices,
// whether subfolders are walked and whether a difference was found inside; it answers whether this
// side's entry is selected.
TEST(FolderCompare, EntryRuleTable) {
    SideChoices u;  // unique only
    // Of the seven flags, the first is the unique choice and the third same time; the folder test
    // uses the second as newer.
    u = {true, false, false, false, false, false, false};
    SideChoices st;  // same time only
    st = {false, false, true, false, false, false, false};
    const SideChoices defaults;
    struct Case {
        const char* what;
        Kind a, b;
        int t, s;
        SideChoices c;
        bool recurse, inner, expected;
    } cases[] = {
        {"no counterpart, unique on", Kind::File, Kind::None, 0, 0, u, true, false, true},
        {"no counterpart, unique off", Kind::File, Kind::None, 0, 0, st, true, false, false},
        {"nothing on this side", Kind::None, Kind::File, 0, 0, u, true, false, false},
        {"folder against file", Kind::Folder, Kind::File, 0, 0, u, true, false, true},
        {"file against folder, unique off", Kind::File, Kind::Folder, 0, 0, st, true, false, false},
        {"folders, recursing, inner difference", Kind::Folder, Kind::Folder, 0, 0, st, true, true, true},
        {"folders, recursing, none inside", Kind::Folder, Kind::Folder, 0, 0, st, true, false, false},
        {"folders, not recursing, same time on", Kind::Folder, Kind::Folder, 0, 0, st, false, false, true},
        {"folders, not recursing, defaults", Kind::Folder, Kind::Folder, 0, 0, defaults, false, false, false},
        {"newer", Kind::File, Kind::File, 1, 0, defaults, true, false, true},
        {"older, defaults", Kind::File, Kind::File, -1, 0, defaults, true, false, false},
        {"same time other size", Kind::File, Kind::File, 0, -1, defaults, true, false, true},
        {"same time same size", Kind::File, Kind::File, 0, 0, defaults, true, false, false},
        {"same time, same time chosen", Kind::File, Kind::File, 0, 0, st, true, false, true},
    };
    // A missing counterpart counts only under the unique choice, a folder against a file counts as
    // unique, an empty own side is never selected, and folder pairs follow the inner result when
    // recursing.
    for (const Case& c : cases)
        EXPECT_EQ(EntryDiffers(c.a, c.b, c.t, c.s, c.c, c.recurse, c.inner), c.expected) << c.what;
    // The eighth argument says the contents differ; it selects the pair even under the default
    // choices with equal time and size.
    EXPECT_TRUE(EntryDiffers(Kind::File, Kind::File, 0, 0, defaults, true, false, true)) << "content differs";
}

class FolderCompareTest : public ::testing::Test {
protected:
    QString A(const char* rel) const { return a.filePath(QLatin1String(rel)); }
    QString B(const char* rel) const { return b.filePath(QLatin1String(rel)); }
    // Folder a is passed first, so its picks land in active and b's in passive.
    FolderCompareResult Run(const FolderCompareOptions& o = {}) {
        return CompareFolders(QFile::encodeName(a.path()), QFile::encodeName(b.path()), o);
    }
    QTemporaryDir a, b;
};

TEST_F(FolderCompareTest, EachSideSelectsWhatItsChoicesAsk) {
    Write(A("same"), "xx");
    Write(B("same"), "xx");
    Write(A("only-left"), "1");
    Write(B("only-right"), "1");
    Write(A("newer-left"), "xx", kBase + 10);
    Write(B("newer-left"), "xx");
    Write(A("other-size"), "xxx");
    Write(B("other-size"), "xx");
    Write(A("within-tolerance"), "xx", kBase + 2);
    Write(B("within-tolerance"), "xx");
    Write(A("A.txt"), "x");
    Write(B("a.txt"), "x");
    FolderCompareOptions o;
    // A 3 s tolerance makes the 2 s gap of "within-tolerance" count as the same time, so neither
    // side selects it.
    o.toleranceSecs = 3;
    const FolderCompareResult r = Run(o);
    EXPECT_EQ(r.error, 0);
    EXPECT_FALSE(r.cancelled);
    // Names pair exactly: "A.txt" and "a.txt" are two different files.
    EXPECT_EQ(r.active, (QList<QByteArray>{"A.txt", "newer-left", "only-left", "other-size"}));
    // By default each side picks its unique names and the same-time, other-size pair, only the
    // newer side picks "newer-left", and equal files stay out.
    EXPECT_EQ(r.passive, (QList<QByteArray>{"a.txt", "only-right", "other-size"}));

    // Only "Newer" on both sides: of two files exactly one side is selected.
    FolderCompareOptions newer;
    // Only the second flag, Newer, is on for both sides.
    newer.active = newer.passive = SideChoices{false, true, false, false, false, false, false};
    const FolderCompareResult n = Run(newer);
    // With no tolerance the 2 s gap counts, so "within-tolerance" is newer on the active side.
    EXPECT_EQ(n.active, (QList<QByteArray>{"newer-left", "within-tolerance"}));
    // No passive file is newer than its partner, and Newer alone skips unique names, so nothing is
    // picked there.
    EXPECT_TRUE(n.passive.isEmpty());
    newer.toleranceSecs = 3;
    // The same 3 s tolerance now hides the 2 s gap.
    EXPECT_EQ(Run(newer).active, (QList<QByteArray>{"newer-left"}));
}

TEST_F(FolderCompareTest, SubfoldersContentsAndLinks) {
    // The only difference under "sub" is four levels down: the file is 100 s newer on the active
    // side.
    Write(A("sub/x/y/deep"), "1", kBase + 100);
    Write(B("sub/x/y/deep"), "1");
    Write(A("equal/f"), "1");
    Write(B("equal/f"), "1");
    Write(B("right-inside/extra"), "1");
    // "right-inside" exists on both sides but holds a file only on the passive side.
    QDir().mkpath(A("right-inside"));
    Write(A("content"), "abcd");
    // Same size and same time, differing only in the third byte, so only a content check tells
    // them apart.
    Write(B("content"), "abXd");
    // Links back to the folder itself: compared as links, never walked into.
    const timespec times[2] = {{time_t(kBase), 0}, {time_t(kBase), 0}};
    for (const QString& side : {a.path(), b.path()}) {
        const QByteArray link = QFile::encodeName(side + QStringLiteral("/equal/up"));
        ASSERT_EQ(::symlink("..", link.constData()), 0);
        // AT_SYMLINK_NOFOLLOW sets each link's own time, so the two links compare equal and
        // "equal" gets no inner difference.
        ASSERT_EQ(::utimensat(AT_FDCWD, link.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    FolderCompareOptions o;
    FolderCompareResult r = Run(o);
    // Only top-level names are listed; "sub" is picked for the difference found deep inside it.
    EXPECT_EQ(r.active, (QList<QByteArray>{"sub"}));
    // A file only inside the passive side's folder is seen only by the passive side.
    EXPECT_EQ(r.passive, (QList<QByteArray>{"right-inside"}));

    o.contents = true;
    r = Run(o);
    // With contents on, the "content" pair, equal in size and time, is selected on both sides.
    EXPECT_EQ(r.active, (QList<QByteArray>{"content", "sub"}));
    EXPECT_EQ(r.passive, (QList<QByteArray>{"content", "right-inside"}));

    // Without subfolders, folders on both sides count only with same time or same size.
    o.contents = false;
    o.recurse = false;
    // Default choices pick none of the folders or the equal "content" pair.
    EXPECT_TRUE(Run(o).active.isEmpty());
    o.active.sameSize = true;
    // Same size now picks "content" and every folder pair on the active side.
    EXPECT_EQ(Run(o).active, (QList<QByteArray>{"content", "equal", "right-inside", "sub"}));
}

TEST_F(FolderCompareTest, UnreadableFolderAndCancelGiveNoVerdict) {
    Write(A("f"), "1");
    const FolderCompareResult missing =
        CompareFolders(QFile::encodeName(a.path()), QFile::encodeName(B("none")), FolderCompareOptions{});
    // Only the passive root is missing, so the error is ENOENT and errorInActive stays false.
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(missing.errorInActive);
    // A failure gives no partial selection.
    EXPECT_TRUE(missing.active.isEmpty());

    std::stop_source stop;
    stop.request_stop();
    const FolderCompareResult cancelled =
        CompareFolders(QFile::encodeName(a.path()), QFile::encodeName(b.path()), FolderCompareOptions{}, stop.get_token());
    // Stopped before the walk begins, the result is marked cancelled and selects nothing.
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.active.isEmpty());
}

}  // namespace
