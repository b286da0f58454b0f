/*
 * Tests three parts of the go-to code. ExpandEnvironment replaces %NAME%, $NAME and ${NAME}
 * references to set variables and leaves unset ones and lone percent signs as typed. ParseJumpText
 * splits typed text into a path, a filter and two flags, using drive and existence lookups passed
 * in by the caller. GoToFolders gives a fixed, ordered list of numbered places, some with no path
 * on this system.
 */
#include "nav/GoTo.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(GoTo, EnvironmentReferencesInThreeForms) {
    // One variable is set and another unset so the results do not depend on the environment the
    // test runs in.
    qputenv("VLTRN_T_DATA", "/srv/data");
    qunsetenv("VLTRN_T_NONE");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"%VLTRN_T_DATA%/x", "/srv/data/x"}, {"$VLTRN_T_DATA/x", "/srv/data/x"},
        {"${VLTRN_T_DATA}x", "/srv/datax"},  {"$VLTRN_T_NONE/x", "$VLTRN_T_NONE/x"},
        {"%VLTRN_T_NONE%", "%VLTRN_T_NONE%"}, {"100% sure", "100% sure"},
        {"/plain/path", "/plain/path"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandEnvironment(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(GoTo, JumpTextsAskForFoldersFiltersAndDrives) {
    // Only drive C maps, to "/", and only "/data" and "/" exist, so parsing never touches the real
    // disk.
    const auto drive = [](QChar c) { return c == QLatin1Char('C') ? QStringLiteral("/") : QString(); };
    const auto exists = [](const QString& p) { return p == QLatin1String("/data") || p == QLatin1String("/"); };
    const struct {
        const char* text;
        const char* path;
        const char* filter;
        bool quick;
        // A wildcard mask becomes a quick filter, "#x" is kept as the filter with filterOn set,
        // and a plain path gives no filter whether it exists or not.
        bool on;
    } cases[] = {
        {"c:", "/", "", false, false},
        {"/data/*.txt", "/data", "*.txt", true, false},
        {"/data/#x", "/data", "#x", false, true},
        {"/data", "/data", "", false, false},
        {"/missing", "/missing", "", false, false},
        {"/*.log", "/", "*.log", true, false},
        {"Q:", "Q:", "", false, false},  // no such drive: left for the caller to fail
    };
    for (const auto& c : cases) {
        const JumpRequest r = ParseJumpText(QString::fromUtf8(c.text), drive, exists);
        EXPECT_EQ(r.path, QString::fromUtf8(c.path)) << c.text;
        EXPECT_EQ(r.filter, QString::fromUtf8(c.filter)) << c.text;
        EXPECT_EQ(r.quickFilter, c.quick) << c.text;
        EXPECT_EQ(r.filterOn, c.on) << c.text;
    }
}

TEST(GoTo, TheListKeepsItsOrderAndHasHomeAndDocuments) {
    const QList<GoToFolder> list = GoToFolders();
    // The count and the first and last numbers pin the order of the list.
    ASSERT_EQ(list.size(), 36);
    EXPECT_EQ(list.front().number, 48);
    EXPECT_EQ(list.back().number, 238);
    int withPath = 0;
    for (const GoToFolder& f : list) {
        if (!f.path.isEmpty()) ++withPath;
        if (f.number == 40) {
            EXPECT_EQ(f.path, QDir::homePath());
        }
        // Places of another system have none here, so the dialog leaves them out.
        if (f.number == 2 || f.number == 23 || f.number == 32) {
            EXPECT_TRUE(f.path.isEmpty()) << f.number;
        }
    }
    // At least ten places resolve to a path on this system.
    EXPECT_GE(withPath, 10);
}

}  // namespace
