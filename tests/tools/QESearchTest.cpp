#include "tools/QESearch.h"

#include <gtest/gtest.h>

using namespace QESearch;

namespace {

// A wrap question that answers from a list and counts how often it was asked.
struct Answers {
    std::vector<bool> script;
    int asked = 0;
    AskWrap Fn() {
        return [this] {
            const bool yes = asked < int(script.size()) && script[size_t(asked)];
            ++asked;
            return yes;
        };
    }
};

}  // namespace

TEST(QESearch, FindNextWalksAndWrapsOnce) {
    // ab in abab from the caret at 0: 0-2, 2-4, then the question; Yes gives 0-2.
    Answers a{{true}};
    Range sel{0, 0};
    Result r = FindNext(u"abab", u"ab", false, sel, a.Fn());
    ASSERT_EQ(r.outcome, Outcome::Found);
    EXPECT_EQ(r.match, (Range{0, 2}));
    r = FindNext(u"abab", u"ab", false, r.match, a.Fn());
    EXPECT_EQ(r.match, (Range{2, 4}));
    EXPECT_EQ(a.asked, 0);
    r = FindNext(u"abab", u"ab", false, r.match, a.Fn());
    EXPECT_EQ(a.asked, 1);
    ASSERT_EQ(r.outcome, Outcome::Found);
    EXPECT_EQ(r.match, (Range{0, 2}));
}

TEST(QESearch, FindNextEdgeCases) {
    struct Case {
        const char16_t* text;
        const char16_t* what;
        bool matchCase;
        Range sel;
        bool answer;
        Outcome outcome;
        Range match;
        int asked;
    } cases[] = {
        // No match from offset 0: a beep, no question.
        {u"hello", u"xyz", false, {0, 0}, true, Outcome::NotFound, {}, 0},
        {u"", u"a", false, {0, 0}, true, Outcome::NotFound, {}, 0},
        {u"abc", u"", false, {0, 0}, true, Outcome::NotFound, {}, 0},
        // No after the question: success without a match (no beep).
        {u"ab cd", u"ab", false, {3, 3}, false, Outcome::Declined, {}, 1},
        // The wrapped pass takes only matches ending at or before the selection's start.
        {u"xab", u"ab", false, {2, 3}, true, Outcome::NotFound, {}, 1},
        {u"xab", u"ab", false, {3, 3}, true, Outcome::Found, {1, 3}, 1},
        // Case: ASCII folds, other letters do not.
        {u"a XYZ", u"xyz", false, {0, 0}, true, Outcome::Found, {2, 5}, 0},
        {u"a XYZ", u"xyz", true, {0, 0}, true, Outcome::NotFound, {}, 0},
        {u"a \u00C9", u"\u00E9", false, {0, 0}, true, Outcome::NotFound, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString() + " / " + QString::fromUtf16(c.what).toStdString());
        Answers a{{c.answer}};
        const Result r = FindNext(QStringView(c.text), QStringView(c.what), c.matchCase, c.sel, a.Fn());
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.outcome == Outcome::Found) {
            EXPECT_EQ(r.match, c.match);
        }
        EXPECT_EQ(a.asked, c.asked);
    }
}

TEST(QESearch, OccurrenceUsesQuickFindsFolding) {
    // Quick Find's index 1 of "É" without match case in "é x É" is the É at 4.
    Result r = FindOccurrence(u"\u00E9 x \u00C9", u"\u00C9", false, 1);
    ASSERT_EQ(r.outcome, Outcome::Found);
    EXPECT_EQ(r.match, (Range{4, 5}));
    EXPECT_EQ(FindOccurrence(u"\u00E9 x \u00C9", u"\u00C9", true, 1).outcome, Outcome::NotFound);
    EXPECT_EQ(FindOccurrence(u"aaa", u"aa", false, 1).outcome, Outcome::NotFound);
    EXPECT_EQ(FindOccurrence(u"aaa", u"aa", false, 0).match, (Range{0, 2}));
}

TEST(QESearch, ReplaceAllNeverSearchesItsOwnOutput) {
    struct Case {
        const char16_t* text;
        const char16_t* what;
        const char16_t* with;
        Range sel;
        bool answer;
        const char16_t* result;
        size_t count;
        int asked;
        qsizetype caret;
    } cases[] = {
        // a by aa in "a a" from the caret at 0: both, nothing before to go back to.
        {u"a a", u"a", u"aa", {0, 0}, true, u"aa aa", 2, 0, 5},
        // From the middle: the rest, one question, then only what lay before.
        {u"a a a", u"a", u"aa", {2, 2}, true, u"aa aa aa", 3, 1, 2},
        {u"a a a", u"a", u"aa", {2, 2}, false, u"a aa aa", 2, 1, 7},
        // A selected match is the first one replaced.
        {u"xa a", u"a", u"b", {1, 2}, true, u"xb b", 2, 1, 4},
        // A selection that is not a match is not replaced; the search starts after it.
        {u"a-x-a", u"a", u"b", {1, 4}, false, u"a-x-b", 1, 1, 5},
        // A match straddling the origin is not taken by the wrapped pass.
        {u"aaXaa", u"aa", u"b", {1, 1}, true, u"aaXb", 1, 1, 4},
        {u"abc", u"z", u"y", {0, 0}, true, u"abc", 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        Answers a{{c.answer}};
        const Plan plan = PlanReplaceAll(QStringView(c.text), QStringView(c.what), false, c.sel, a.Fn());
        qsizetype caret = 0;
        EXPECT_EQ(ApplyPlan(QStringView(c.text), plan, QStringView(c.with), &caret), QString::fromUtf16(c.result));
        EXPECT_EQ(plan.matches.size(), c.count);
        EXPECT_EQ(a.asked, c.asked);
        EXPECT_EQ(caret, c.caret);
    }
}

TEST(QESearch, SelectionMatchAndSeed) {
    EXPECT_TRUE(SelectionMatches(u"xABy", {1, 3}, u"ab", false));
    EXPECT_FALSE(SelectionMatches(u"xABy", {1, 3}, u"ab", true));
    EXPECT_FALSE(SelectionMatches(u"xABy", {1, 4}, u"ab", false));
    EXPECT_FALSE(SelectionMatches(u"xABy", {2, 2}, u"ab", false));
    EXPECT_EQ(SeedText(u"x\ty"), QStringLiteral("x"));
    EXPECT_EQ(SeedText(u"\nabc"), QString());
    EXPECT_EQ(SeedText(u"ab\u2029cd"), QStringLiteral("ab"));  // the edit's paragraph break
    EXPECT_EQ(SeedText(u"abc"), QStringLiteral("abc"));
}
