/*
 * Checks that a UniPath built from a path string, from a PIDL or from raw native bytes compares
 * equal and gives back the same path, PIDL and file-system flag. It then tabulates which values
 * count as null or as file-system places, and what display text each one shows.
 */
#include "corelib/ns/UniPath.h"

#include "corelib/ns/SpecialFolders.h"

#include <gtest/gtest.h>

namespace {

TEST(UniPath, OneObjectOneValueWhicheverWayItCameIn) {
    // Eleven bytes with 0xFF in the middle, so the string is not valid UTF-8; the explicit length
    // sets the size directly.
    const QByteArray odd("/srv/bad\xff/x", 11);
    // The doubled and trailing slashes must disappear, since the PIDL built from /srv/data
    // compares equal and Path() gives /srv/data.
    const UniPath byPath = UniPath::FromPath(QStringLiteral("/srv//data/"));
    const UniPath byPidl = UniPath::FromPidl(PIDL::FromPath(QStringLiteral("/srv/data")));
    EXPECT_EQ(byPath, byPidl);
    EXPECT_TRUE(byPath.IsFileSystem());
    EXPECT_EQ(byPath.Path(), QStringLiteral("/srv/data"));
    EXPECT_EQ(byPath.Pidl(), PIDL::FromPath(QStringLiteral("/srv/data")));

    // Bytes that are not text survive; the text form only shows them.
    const UniPath raw = UniPath::FromNativePath(odd);
    EXPECT_EQ(raw.NativePath(), odd);
    EXPECT_EQ(raw.Pidl().NativePath(), odd);
    EXPECT_EQ(UniPath::FromPidl(raw.Pidl()), raw);

    NsContext context;
    // Each row gives a UniPath, whether it is null, whether it is a file-system place and its
    // display text. A relative path, an empty string and a PIDL whose element holds a slash all
    // come out null.
    const struct {
        const char* what;
        UniPath u;
        bool null, fs;
        const char* text;
    } cases[] = {
        {"default", UniPath(), true, false, ""},
        {"relative", UniPath::FromPath(QStringLiteral("a/b")), true, false, ""},
        {"empty", UniPath::FromPath(QString()), true, false, ""},
        {"malformed list", UniPath::FromPidl(PIDL({"/", "a/b"})), true, false, ""},
        {"root", UniPath::FromPath(QStringLiteral("/")), false, true, "/"},
        {"Desktop", UniPath::FromPidl(PIDL()), false, false, "Desktop"},
        {"Computer", UniPath::FromPidl(PIDL::Computer()), false, false, "Computer"},
        {"Trash item", UniPath::FromPidl(PIDL::Trash().Append("old.txt")), false, false, "old.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.u.IsNull(), c.null) << c.what;
        EXPECT_EQ(c.u.IsFileSystem(), c.fs) << c.what;
        EXPECT_EQ(c.u.DisplayText(context), QString::fromUtf8(c.text)) << c.what;
        // Only places outside the file system are checked for an empty Path(); root is the one
        // file-system row.
        if (!c.fs) {
            EXPECT_TRUE(c.u.Path().isEmpty()) << c.what;
        }
    }
    EXPECT_NE(UniPath(), UniPath::FromPidl(PIDL()));  // the Desktop is a place, null is none
}

}  // namespace
