/*
 * Checks the numbered text table and the printf-like formatter. Texts are looked up by number, and
 * every number the sources pass to a message or lookup call must have a text. FormatStr is run
 * over its supported conversions and over missing, extra and mismatched arguments. The tests share
 * no state; the second reads the source tree at run time from a folder fixed when the tests are
 * built.
 */
#include "corelib/ResStr.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(ResStr, TextsResolveByNumber) {
    EXPECT_TRUE(ResStr(2036).startsWith(QStringLiteral("This command will erase the current settings Veltrane")));
    EXPECT_TRUE(ResStr(2036).contains(QStringLiteral("\n\nContinue Import Settings?")));
    EXPECT_EQ(ResStr(2063), QStringLiteral("In order for the changes to take effect Veltrane must be "
                                          "restarted.\n\nRestart Veltrane now?"));
    // A text that begins like a comment line is still a text.
    EXPECT_TRUE(HasResStr(500));
    // A number absent from the table gives an empty string rather than an error, and HasResStr is
    // what tells an absent number from a present one.
    EXPECT_TRUE(ResStr(99999).isEmpty());
    EXPECT_FALSE(HasResStr(99999));
}

TEST(ResStr, EveryNumberTheProgramUsesHasText) {
    // Every text the sources ask for by number, in a message call or a lookup.
    static const QRegularExpression use(
        QStringLiteral("\\b(?:Msg|MsgFmt|MsgEx|MsgExFmt|MsgMarkup|MsgLastError|MsgFmtList|"
                       "MsgExList|ResStr|HasResStr)\\(\\s*(\\d+)"));
    // found makes sure the pattern matched something: with no matches the loop checks nothing, so
    // more than three uses must turn up.
    int found = 0;
    QDirIterator it(QStringLiteral(VLTRN_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = use.globalMatch(text); m.hasNext();) {
            // Group 1 holds only the digits right after the opening parenthesis, so Msg( 2063,
            // ...) yields 2063. A call whose first argument is a named constant or an expression
            // is not matched and not checked.
            const unsigned id = m.next().captured(1).toUInt();
            ++found;
            EXPECT_TRUE(HasResStr(id)) << id << " in " << f.fileName().toStdString();
        }
    }
    EXPECT_GT(found, 3);
    // ResStrIds must list the numbers in ascending order, and each listed number must resolve to a
    // non-empty text.
    const QList<unsigned> ids = ResStrIds();
    EXPECT_GT(ids.size(), 100);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    for (unsigned id : ids) EXPECT_FALSE(ResStr(id).isEmpty()) << id;
}

// One formatter case: the format text, its arguments as FmtArg values built from plain literals,
// and the expected output. A null expected text means only the length of the result is bounded.
struct FmtCase {
    const char* fmt;
    std::initializer_list<FmtArg> args;
    const char* expected;
};

TEST(FormatStr, FormsOfTheStringTable) {
    const FmtCase cases[] = {
        {"%s %d %c %ld %lu", {"a", -5, 'C', 123456789012LL, 42u}, "a -5 C 123456789012 42"},
        {"%s.%03d", {"name", 7}, "name.007"},
        {"[%5s|%-5s]", {"ab", "cd"}, "[   ab|cd   ]"},
        {"%x %X %#x", {255, 255, 255}, "ff FF 0xff"},
        {"%.2s", {"abcdef"}, "ab"},
        {"100%% done", {}, "100% done"},
        {"%u", {-1}, "18446744073709551615"},
        {"%05d", {-42}, "-0042"},
        {"%I64d and %llu", {5LL, 6ULL}, "5 and 6"},
    };
    // The %u case shows that -1 is reinterpreted as a 64-bit unsigned value, 2^64-1, not a 32-bit
    // one. %I64d is accepted as a length prefix alongside ll.
    for (const auto& c : cases)
        EXPECT_EQ(FormatStr(QString::fromUtf8(c.fmt), c.args), QString::fromUtf8(c.expected)) << c.fmt;
}

TEST(FormatStr, MissingExtraAndMismatchedArgumentsAreSafe) {
    // Arguments that run out format as empty for %s and as 0 for %d, and extra ones are ignored. A
    // string given to %d is taken by its digits, and a number given to %s by its decimal text. %*d
    // takes the width from the arguments, and a negative width left-aligns: -4 with 1 gives "1
    // ".
    const FmtCase cases[] = {
        {"Cannot %s into the folder %s.", {"copy"}, "Cannot copy into the folder ."},
        {"%d files, %s", {}, "0 files, "},
        {"%s", {"a", "b", 3}, "a"},
        {"%d", {"12"}, "12"},
        {"%s", {7}, "7"},
        {"%c%c", {QChar(0x00FC)}, "\xC3\xBC"},
        {"trailing %", {}, "trailing %"},
        {"%q is not a form", {"x"}, "%q is not a form"},
        {"%*d|", {-4, 1}, "1   |"},
        {"%999999999999d", {1}, nullptr},  // a huge width is capped, not allocated
    };
    for (const auto& c : cases) {
        const QString got = FormatStr(QString::fromUtf8(c.fmt), c.args);
        // For the huge-width case the result must only stay within 5000 characters, so the width
        // is capped rather than honoured.
        if (c.expected) EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.fmt;
        else EXPECT_LE(got.size(), 5000) << c.fmt;
    }
    // A user's text with % signs is an argument, never a format.
    EXPECT_EQ(FormatStr(QStringLiteral("File %s"), {QStringLiteral("100%s %d.txt")}),
              QStringLiteral("File 100%s %d.txt"));
}

}  // namespace
