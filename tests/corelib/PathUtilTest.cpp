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

namespace {

// Every byte name survives the trip through the editor's text; valid UTF-8 reads as
// itself, and the bytes that are not text stand out as escapes, one per byte.
TEST(PathUtil, FileNamesRoundTripThroughEditText) {
    struct Case {
        QByteArray name;
        int escapes;  // bytes that cannot be read as text
    } cases[] = {
        {"plain.txt", 0},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 0},           // 2-, 3- and 4-byte sequences
        {"\xff" "start", 1},                                         // invalid at the start
        {"bad\xff\xfename.txt", 2},                                  // in the middle
        {"end\xc3", 1},                                              // a sequence cut short
        {"\xc0\xaf", 2},                                             // overlong '/'
        {"\xe0\x80\xaf", 3},                                         // overlong, 3 bytes
        {"\xed\xa0\x80", 3},                                         // an encoded surrogate
        {"\xed\xb2\x80", 3},                                         // ... of the escape range itself
        {"\xf4\x90\x80\x80", 4},                                     // past U+10FFFF
        {"\xee\x80\x80\xef\xa3\xbf", 0},                             // private-use characters are text
        {"\xf0\x90\x82\x80", 0},                                     // U+10080: a pair whose low half is DC80
        {"\x80\xbf", 2},                                             // lone continuation bytes
        {"a\xe2\x82" "b", 2},                                        // an incomplete sequence before ASCII
        {"/home/ann/\xfe/x", 1},                                     // a whole path
    };
    for (const Case& c : cases) {
        const QString text = FileNameToEdit(c.name);
        bool ok = false;
        EXPECT_EQ(FileNameFromEdit(text, &ok), c.name) << c.name.toHex().constData();
        EXPECT_TRUE(ok) << c.name.toHex().constData();
        int escapes = 0;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i].isLowSurrogate() && !(i > 0 && text[i - 1].isHighSurrogate())) ++escapes;
        EXPECT_EQ(escapes, c.escapes) << c.name.toHex().constData();
        if (c.escapes == 0) {
            EXPECT_EQ(text, QString::fromUtf8(c.name)) << c.name.toHex().constData();
        }
    }
}

// What a user types (never a lone surrogate) encodes as UTF-8; an edit next to the
// escapes keeps them; a surrogate that is no escape is refused, not guessed.
TEST(PathUtil, EditedTextKeepsTheUntouchedBytes) {
    const QString edited = QStringLiteral("Z") + FileNameToEdit("bad\xff\xfename.txt");
    bool ok = false;
    EXPECT_EQ(FileNameFromEdit(edited, &ok), QByteArray("Zbad\xff\xfename.txt"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(FileNameFromEdit(QStringLiteral("Grüße 😀"), &ok), QStringLiteral("Grüße 😀").toUtf8());
    EXPECT_TRUE(ok);
    for (char16_t lone : {char16_t(0xD800), char16_t(0xDC00), char16_t(0xDC7F), char16_t(0xDBFF)}) {
        FileNameFromEdit(QStringLiteral("a") + QChar(lone) + QStringLiteral("b"), &ok);
        EXPECT_FALSE(ok) << int(lone);
    }
}

}  // namespace
