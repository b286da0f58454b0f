#include "corelib/TextMatch.h"

#include <QString>

#include <gtest/gtest.h>

using TextMatch::Fold;

TEST(TextMatch, FoldsOnlyWhatEachRuleFolds) {
    struct Case {
        const char16_t* text;
        const char16_t* what;
        Fold fold;
        qsizetype from;
        qsizetype expected;
    } cases[] = {
        {u"abXYZ", u"xyz", Fold::None, 0, -1},
        {u"abXYZ", u"xyz", Fold::Ascii, 0, 2},
        {u"abXYZ", u"xyz", Fold::Upper, 0, 2},
        // Only Quick Find's folding makes e-acute and E-acute one letter.
        {u"x \u00C9", u"\u00E9", Fold::Ascii, 0, -1},
        {u"x \u00C9", u"\u00E9", Fold::Upper, 0, 2},
        {u"abab", u"ab", Fold::None, 1, 2},
        {u"ab", u"abc", Fold::Ascii, 0, -1},  // longer than the text
        {u"abc", u"", Fold::None, 0, -1},
        {u"abc", u"c", Fold::None, 3, -1},  // nothing fits after the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString() + " / " + QString::fromUtf16(c.what).toStdString());
        EXPECT_EQ(TextMatch::IndexOf(QStringView(c.text), QStringView(c.what), c.from, c.fold), c.expected);
    }
}

TEST(TextMatch, LastStartBoundsTheSearch) {
    // "ab" at 0 and 4; with the last start at 3 only the first counts, at 4 both.
    EXPECT_EQ(TextMatch::IndexOf(u"abxxab", u"ab", 1, 3, Fold::None), -1);
    EXPECT_EQ(TextMatch::IndexOf(u"abxxab", u"ab", 1, 4, Fold::None), 4);
    EXPECT_EQ(TextMatch::IndexOf(u"abxxAB", u"ab", 1, 4, Fold::Ascii), 4);
    EXPECT_EQ(TextMatch::IndexOf(u"abxxab", u"ab", 0, -1, Fold::Ascii), -1);
}

TEST(TextMatch, NthMatchesDoNotOverlap) {
    EXPECT_EQ(TextMatch::FindNth(u"aaa", u"aa", 0, Fold::None), 0);
    EXPECT_EQ(TextMatch::FindNth(u"aaa", u"aa", 1, Fold::None), -1);
    EXPECT_EQ(TextMatch::FindNth(u"aaaa", u"aa", 1, Fold::None), 2);
    // Quick Find counts "é x É" as two matches of "É" when case does not matter.
    EXPECT_EQ(TextMatch::FindNth(u"\u00E9 x \u00C9", u"\u00C9", 1, Fold::Upper), 4);
    EXPECT_EQ(TextMatch::FindNth(u"\u00E9 x \u00C9", u"\u00C9", 0, Fold::Upper), 0);
}
