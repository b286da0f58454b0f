/*
 * Exercises the name-mask helpers: ParsePath splits a name into base and extension, MergedMask
 * builds one mask that covers a set of names, RenameMask rewrites a name from a target mask
 * (optionally with a source mask and a counter), MatchesMask tests a name against a mask, and
 * IsValidItemName checks whether a name is usable. Each test loops over a table of rows and
 * streams the row's input into every failure message so a failing row can be told apart. The
 * second test chains MergedMask, MatchesMask and RenameMask, so a mask that breaks either of the
 * other two fails there too.
 */
#include "corelib/fileop/NameMask.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A single leading dot is not a separator (".bashrc" has no extension), but ".config.old" splits
// at its last dot; "a." keeps hasDot true with an empty extension, which is what lets the identity
// mask give "a." back unchanged.
TEST(NameMask, ParsePathSplitsAtTheLastDot) {
    const struct {
        QByteArray name, base, ext;
        bool hasDot;
    } cases[] = {
        {"a.txt", "a", "txt", true},
        {"archive.tar.gz", "archive.tar", "gz", true},
        {"README", "README", "", false},
        {".bashrc", ".bashrc", "", false},
        {".config.old", ".config", "old", true},
        {"a.", "a", "", true},
        {"...", "..", "", true},
    };
    for (const auto& c : cases) {
        const NameParts p = ParsePath(c.name);
        EXPECT_EQ(p.base, c.base) << c.name.constData();
        EXPECT_EQ(p.ext, c.ext) << c.name.constData();
        EXPECT_EQ(p.hasDot, c.hasDot) << c.name.constData();
    }
}

// From the rows: names of one length that differ at a position get '?' there, while names of
// different lengths get '*' ("img1" and "img10" give "*.jpg"). A dotted name mixed with an
// undotted one gives "*.*", as does an empty list. A two-byte UTF-8 é counts as one character, so
// it becomes one '?'.
TEST(NameMask, MergedMaskGivesEveryNameBackToItself) {
    const struct {
        std::vector<QByteArray> names;
        QByteArray mask;
    } cases[] = {
        {{"img1.jpg", "img2.jpg"}, "img?.jpg"},
        {{"a.txt", "bb.txt"}, "*.txt"},
        {{"a.txt", "b.doc"}, "?.*"},
        {{"README", "a.txt"}, "*.*"},
        {{"x"}, "x"},
        {{"img1.jpg", "img10.jpg"}, "*.jpg"},
        {{"a.tar.gz", "b.tar.gz"}, "?.tar.gz"},
        {{"a.", "b"}, "?."},
        {{".bashrc", ".profile"}, "*"},
        {{"r\xc3\xa9sum\xc3\xa9.txt", "resume.txt"}, "r?sum?.txt"},  // é is one character, not two
        {{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa0"}, "\xc3\xa9t?"},
        {{}, "*.*"},
    };
    // Besides the expected mask, every input name must match the merged mask and be renamed by it
    // to itself.
    for (const auto& c : cases) {
        const QByteArray mask = MergedMask(c.names);
        EXPECT_EQ(mask, c.mask);
        const RenameMask renamer(mask);
        for (const QByteArray& name : c.names) {
            EXPECT_TRUE(MatchesMask(name, mask)) << mask.constData() << " " << name.constData();
            EXPECT_EQ(renamer.Apply(name), name) << mask.constData();
        }
    }
}

// counter -1 means no numbering, so '#' stays literal; with a counter, a run of '#' is its minimum
// width, so 7 in "###" gives "007" and 1234 in "#" gives "1234" in full. In "shortest first",
// source "*_*" on "a_b_c" gives the first star "a" and the second "b_c", hence "[a][b_c]". Target
// stars with no capture left become empty: "*-*-*" from "abc" gives "abc--".
TEST(NameMask, RenameMasks) {
    const struct {
        const char* what;
        QByteArray to;
        std::optional<QByteArray> from;  // set: star-for-star
        QByteArray name;
        int counter;
        std::optional<QByteArray> result;  // nullopt: the name does not match
    } cases[] = {
        {"identity", "*.*", {}, "archive.tar.gz", -1, "archive.tar.gz"},
        {"identity keeps a trailing dot", "*.*", {}, "a.", -1, "a."},
        {"identity of a hidden file", "*.*", {}, ".bashrc", -1, ".bashrc"},
        {"new extension", "*.bak", {}, "report.txt", -1, "report.bak"},
        {"no dot drops the extension", "*", {}, "report.txt", -1, "report"},
        {"literal name", "b.txt", {}, "a.txt", -1, "b.txt"},
        {"star copies the whole base", "photo_*.jpg", {}, "img1.JPG", -1, "photo_img1.jpg"},
        {"question marks copy by position", "??_x.*", {}, "abcd.txt", -1, "ab_x.txt"},
        {"question mark past the end", "????.*", {}, "ab.txt", -1, "ab.txt"},
        {"counter padded", "photo_###.jpg", {}, "img1.jpg", 7, "photo_007.jpg"},
        {"counter wider than the run", "n#", {}, "x", 1234, "n1234"},
        {"counter in the extension", "*.#", {}, "a.txt", 3, "a.3"},
        {"hash is literal without numbering", "#*.*", {}, "a.txt", -1, "#a.txt"},
        {"question mark takes a whole character", "?", {}, "\xc3\xa9t\xc3\xa9", -1, "\xc3\xa9"},
        {"bytes that are not text survive", "*-x.*", {}, "a\xff.txt", -1, "a\xff-x.txt"},
        {"star-for-star", "photo_*.jpg", "img*.jpg", "img12.jpg", -1, "photo_12.jpg"},
        {"star-for-star is case-blind", "*-new.*", "IMG*.*", "img12.JPG", -1, "12-new.JPG"},
        {"star-for-star swaps parts", "*_*.txt", "*-*.txt", "2024-report.txt", -1,
         "2024_report.txt"},
        {"star-for-star shortest first", "[*][*]", "*_*", "a_b_c", -1, "[a][b_c]"},
        {"star-for-star question marks", "?-?", "??*", "xyz", -1, "x-y"},
        {"star-for-star no match", "*.bak", "*.txt", "a.doc", -1, std::nullopt},
        {"star-for-star name without dot", "*.*", "*.*", "README", -1, "README"},
        {"star-for-star with counter", "#_*.*", "*.*", "a.txt", 5, "5_a.txt"},
        {"star-for-star missing captures", "*-*-*", "*", "abc", -1, "abc--"},
    };
    for (const auto& c : cases) {
        // A source mask selects the star-for-star constructor; without one, the single-mask form
        // is used.
        const RenameMask mask = c.from ? RenameMask(c.to, *c.from) : RenameMask(c.to);
        EXPECT_EQ(mask.Apply(c.name, c.counter), c.result) << c.what;
    }
}

// "?." matches a name of one character with no extension ("b") but not "ab"; an empty mask matches
// nothing. The last row has eight stars and a final 'c' that the name lacks, so every way of
// placing the stars has to fail.
TEST(NameMask, MatchesMaskIsCaseBlindAndTakesDotStarOrTrailingDot) {
    const struct {
        QByteArray name, mask;
        bool match;
    } cases[] = {
        {"README", "*.*", true},
        {"a.TXT", "*.txt", true},
        {"a.txt", "*.doc", false},
        {"abc", "a*.*", true},
        {"abc", "b*.*", false},
        {"img1.jpg", "img?.jpg", true},
        {"img10.jpg", "img?.jpg", false},
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9*", true},
        {"", "*", true},
        {"a", "", false},
        {"b", "?.", true},
        {"ab", "?.", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match)
            << c.name.constData() << " " << c.mask.constData();
}

// The three-argument QByteArray keeps the embedded NUL, which the char* constructor would cut off.
// 256 bytes is refused while 255 is accepted, and bytes that are not valid UTF-8 are accepted.
TEST(NameMask, ValidItemNames) {
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("."), QByteArray(".."), QByteArray("a/b"), QByteArray("/"),
          QByteArray("a\0b", 3), QByteArray(256, 'x')})
        EXPECT_FALSE(IsValidItemName(bad)) << bad.constData();
    for (const QByteArray& good : {QByteArray("..."), QByteArray(".a"), QByteArray("a b"),
                                   QByteArray(255, 'x'), QByteArray("\xff\xfe")})
        EXPECT_TRUE(IsValidItemName(good)) << good.constData();
}

}  // namespace
