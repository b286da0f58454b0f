#include "corelib/PathUtil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(PathUtil, SeparatorsAndLastComponent) {
    struct Case {
        const char* in;
        const char* appended;
        const char* removed;
        const char* last;
        bool root;
    } cases[] = {
        {"/", "/", "/", "/", true},
        {"//", "//", "/", "/", true},
        {"/home/ann", "/home/ann/", "/home/ann", "ann", false},
        {"/home/ann/", "/home/ann/", "/home/ann", "ann", false},
        {"a\\b", "a\\b/", "a\\b", "a\\b", false},  // a backslash is a name character
        {"name", "name/", "name", "name", false},
    };
    for (const auto& c : cases) {
        const QString in = QString::fromUtf8(c.in);
        EXPECT_EQ(AppendBackSlash(in), QString::fromUtf8(c.appended)) << c.in;
        EXPECT_EQ(RemoveBackSlash(in), QString::fromUtf8(c.removed)) << c.in;
        EXPECT_EQ(FindLastPathComponent(in), QString::fromUtf8(c.last)) << c.in;
        EXPECT_EQ(IsRootFolder(in), c.root) << c.in;
    }
}

TEST(PathUtil, SatelliteFileBesideTheProgram) {
    EXPECT_TRUE(GetSatellitePath(QStringLiteral("no-such-file.opt")).isEmpty());
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/veltrane");
    QDir().mkpath(data);
    QFile f(data + QStringLiteral("/Shipped.opt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(GetSatellitePath(QStringLiteral("Shipped.opt")), f.fileName());
    EXPECT_EQ(GetHomeDir(), qEnvironmentVariable("HOME"));
}

}  // namespace

namespace {

TEST(PathUtil, PathFormAndDefaultFolder) {
    EXPECT_EQ(GetPathForm(QStringLiteral("/a/b c.txt"), true, false), QStringLiteral("/a/b c.txt"));
    EXPECT_EQ(GetPathForm(QStringLiteral("/a/b c.txt"), false, false), QStringLiteral("b c.txt"));
    EXPECT_EQ(GetPathForm(QStringLiteral("/a/b c.txt"), false, true), QStringLiteral("b c.txt"));
    EXPECT_EQ(GetDefaultFolder(QStringLiteral("/srv")), QStringLiteral("/srv"));
    EXPECT_TRUE(GetDefaultFolder(QString()).startsWith(qEnvironmentVariable("HOME")));
}

}  // namespace
