/*
 * Tests Filter, which accepts or rejects names against include and exclude mask lists, and
 * ShellObjFilter, which adds a word of item-kind flags to those masks. Each test walks a table of
 * cases through the public calls and labels any failure with that case's inputs. The kind tests
 * build item words with ItemWord and filter flags from kind bits, shifting a bit left by
 * kHideShift to reach its hide half. They therefore rely on each kind having a show bit in the low
 * part and a matching hide bit above it.
 */
#include "corelib/Filter.h"
#include "corelib/ShellObjFilter.h"

#include <gtest/gtest.h>

namespace {

// Each row gives an include list, an exclude list, a name, and whether Filter should accept that
// name. An empty include list accepts every name that no exclude mask catches. The long run of
// 'a's against "*a*a*a*b" offers many ways to place the stars, yet can never match, so the
// expected answer is false.
TEST(Filter, MasksAgainstNames) {
    const struct {
        const char* include;
        const char* exclude;
        const char* name;
        bool match;
    } cases[] = {
        {"*.txt", "", "a.txt", true},
        {"*.TXT", "", "notes.txt", true},  // without regard to case
        {"*.txt", "", "a.txt.bak", false},
        {"*.txt", "", "txt", false},
        {"a?c", "", "abc", true},
        {"a?c", "", "ac", false},
        {"a*b*c", "", "aXXbYYc", true},
        {"a*b*c", "", "aXXbYY", false},
        {"*a*a*a*b", "", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"abc", "", "ABC", true},
        {"abc", "", "abcd", false},
        {"*", "", "anything at all", true},
        {"*.*", "", "README", true},  // the old meaning: every name
        {"*.", "", "Makefile", true},  // names without an extension
        {"*.", "", "a.txt", false},
        {"*.", "", ".bashrc", true},  // a dot-file's name is its base
        {"readme.*", "", "README", true},
        {"readme.*", "", "readme.md", true},
        {"readme.*", "", "readmeX", false},
        {"*.doc;*.xls", "", "budget.XLS", true},
        {"*.doc;*.xls", "", "budget.ods", false},
        {"  *.md ;  ; *.txt  ", "", "b.md", true},  // blanks and empty patterns dropped
        {"\xC3\x89T\xC3\x89*", "", "\xC3\xA9t\xC3\xA9 2024", true},  // "ÉTÉ*" against "été 2024"
        {"?.png", "", "\xF0\x9F\x98\x80.png", true},  // '?' takes a whole character
        {"*.txt", "old*", "old.txt", false},
        {"*.txt", "old*", "new.txt", true},
        {"", "*.o", "main.o", false},
        {"", "*.o", "main.c", true},
        {"", "", "whatever", true},
        // A name never holds '/': such a mask matches nothing, and an include list of
        // nothing but such masks is not an empty one.
        {"../*", "", "secret", false},
        {"sub/*", "", "sub", false},
        {"*/..", "", "..", false},
        {"", "../*", "kept", true},
    };
    for (const auto& c : cases) {
        // The masks and names are built from UTF-8, so the accented and emoji rows reach Filter as
        // characters rather than as single bytes.
        const Filter f(QString::fromUtf8(c.include), QString::fromUtf8(c.exclude));
        // The streamed text names the failing row, since a table loop otherwise reports only the
        // assertion.
        EXPECT_EQ(f.Match(QString::fromUtf8(c.name)), c.match)
            << "include \"" << c.include << "\" exclude \"" << c.exclude << "\" name \"" << c.name << "\"";
    }
}

TEST(Filter, SeparatorsAreTheCallersAndTheTextsComeBackTrimmed) {
    // The third argument sets the list separator, so here '|' splits "a*|b*" into two masks and
    // "bx" matches the second one.
    const Filter bars(QStringLiteral("a*|b*"), {}, QStringLiteral("|"));
    EXPECT_TRUE(bars.Match(QStringLiteral("bx")));
    EXPECT_FALSE(bars.Match(QStringLiteral("cx")));
    // With ';' as the separator, '|' is an ordinary character.
    EXPECT_FALSE(Filter(QStringLiteral("a*|b*")).Match(QStringLiteral("bx")));
    // With the default separator, "a|b" stays one literal mask and still matches without regard to
    // case.
    EXPECT_TRUE(Filter(QStringLiteral("a|b")).Match(QStringLiteral("A|B")));

    // A Filter built with no arguments holds no masks and reports itself empty.
    Filter f;
    EXPECT_TRUE(f.IsEmpty());
    f.SetFilters(QStringLiteral("  *.txt  "), QStringLiteral(" ~* "));
    QString include, exclude;
    // GetFilters hands back both lists with the outer blanks that SetFilters was given already
    // removed.
    f.GetFilters(&include, &exclude);
    EXPECT_EQ(include, QStringLiteral("*.txt"));
    EXPECT_EQ(exclude, QStringLiteral("~*"));
    EXPECT_TRUE(f.HasInclude() && f.HasExclude());
    // The exclude mask "~*" outweighs the matching include mask "*.txt".
    EXPECT_FALSE(f.Match(QStringLiteral("~draft.txt")));
}

// Each row describes an item by its five properties and gives the kind bits ItemWord should
// report. ItemWord sets every kind in both halves, and both() copies the expected bits into the
// hide half to match. For example, a regular file gives kFile | (kFile << kHideShift).
TEST(ShellObjFilter, TheKindsOfAnItem) {
    using F = ShellObjFilter;
    const auto both = [](quint32 kinds) { return kinds | (kinds << F::kHideShift); };
    const struct {
        const char* what;
        bool folder, fileSystem, ancestor, link, hidden;
        quint32 kinds;
    } cases[] = {
        {"regular file", false, true, false, false, false, F::kFile},
        {"directory", true, true, true, false, false, F::kFileSystemFolder | F::kFileSystemAncestor},
        {"link to a directory", true, true, true, true, false, F::kFileSystemFolder | F::kFileSystemAncestor | F::kShortcut},
        {"dot-file", false, true, false, false, true, F::kFile | F::kHidden},
        {"Computer", true, false, true, false, false, F::kFileSystemAncestor},
        {"Trash", true, false, false, false, false, F::kVirtualFolder},
        {"file in the Trash", false, false, false, false, false, F::kVirtualObject},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::ItemWord(c.folder, c.fileSystem, c.ancestor, c.link, c.hidden), both(c.kinds)) << c.what;
}

TEST(ShellObjFilter, KindsAndMasksCombine) {
    using F = ShellObjFilter;
    // The item words used below: dotFile and dotDir are hidden, and fileLink is a shortcut to a
    // file.
    const quint32 file = F::ItemWord(false, true, false, false, false);
    const quint32 dir = F::ItemWord(true, true, true, false, false);
    const quint32 dotFile = F::ItemWord(false, true, false, false, true);
    const quint32 dotDir = F::ItemWord(true, true, true, false, true);
    const quint32 fileLink = F::ItemWord(false, true, false, true, false);
    const quint32 hide = F::kHideShift;
    // Each row pairs a filter, built from include masks, exclude masks and a flag word, with one
    // name, one item word and the expected verdict. A flag shifted by kHideShift ("cleared")
    // rejects items of that kind. Unshifted ("checked") flags admit only items of a checked kind,
    // or, when an include mask is also given, items that match either the kind or the mask.
    const struct {
        const char* what;
        F filter;
        const char* name;
        quint32 item;
        bool in;
    } cases[] = {
        {"quick: a match", F::Quick(QStringLiteral("*.txt")), "a.txt", file, true},
        {"quick: another file", F::Quick(QStringLiteral("*.txt")), "b.doc", file, false},
        {"quick: folders stay", F::Quick(QStringLiteral("*.txt")), "src", dir, true},
        {"exclude beats a folder", F({}, QStringLiteral("*.o"), 0), "build.o", dir, false},
        {"hidden cleared", F({}, {}, F::kHidden << hide), ".bashrc", dotFile, false},
        {"hidden cleared beats folders checked", F({}, {}, (F::kHidden << hide) | F::kFileSystemFolder), ".git", dotDir, false},
        {"files cleared: a file", F({}, {}, F::kFile << hide), "a", file, false},
        {"files cleared: a folder", F({}, {}, F::kFile << hide), "a", dir, true},
        {"files checked alone requires files", F({}, {}, F::kFile), "a", dir, false},
        {"files checked alone: a file", F({}, {}, F::kFile), "a", file, true},
        {"shortcuts cleared", F({}, {}, F::kShortcut << hide), "link", fileLink, false},
        {"folders checked or the mask: a folder", F(QStringLiteral("*.txt"), {}, F::kFileSystemFolder), "x", dir, true},
        {"folders checked or the mask: a file", F(QStringLiteral("*.txt"), {}, F::kFileSystemFolder), "x", file, false},
        {"no filter", F(), "anything", dotDir, true},
    };
    // The expected verdicts fix the precedence. An exclude match and a cleared kind both reject
    // even folders, while Quick keeps folders whatever its include mask says.
    for (const auto& c : cases)
        EXPECT_EQ(c.filter.Match(QString::fromUtf8(c.name), c.item), c.in) << c.what;
}

TEST(ShellObjFilter, BoxStatesAndFlagPairs) {
    using F = ShellObjFilter;
    // Walks each of the seven kind bits from 0x1 to 0x40. Show sets the bit itself and Hide sets
    // the bit kHideShift above it.
    for (quint32 kind = 0x1; kind <= 0x40; kind <<= 1) {
        const auto k = F::Kind(kind);
        EXPECT_EQ(F::WithState(0, k, F::State::Show), kind);
        EXPECT_EQ(F::WithState(0, k, F::State::Hide), kind << F::kHideShift);
        const quint32 both = kind | (kind << F::kHideShift);
        // Both bits read as open, and an open box is written back as neither.
        EXPECT_EQ(F::StateOf(both, k), F::State::Open);
        // An Open box written back clears both bits of the pair.
        EXPECT_EQ(F::WithState(both, k, F::StateOf(both, k)), 0u);
        EXPECT_EQ(F::StateOf(kind, k), F::State::Show);
        EXPECT_EQ(F::StateOf(kind << F::kHideShift, k), F::State::Hide);
    }
    // A filter counts as in use once any kind flag is set.
    EXPECT_FALSE(F().IsInUse());
    EXPECT_TRUE(F({}, {}, F::kHidden << F::kHideShift).IsInUse());
    // GetFlag keeps only the bits inside kShowBits and kHideBits, so an all-ones word comes back
    // masked to them.
    EXPECT_EQ(F({}, {}, 0xFFFFFFFF).GetFlag(), F::kShowBits | F::kHideBits);
}

}  // namespace
