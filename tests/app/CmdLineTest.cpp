/*
 * Tests how start-up targets are found: VltrnCmdLn parsing the program's own words,
 * ApplyStartupOptions, the hand-over bytes that pass a command line to a running instance, and
 * ResolveStartupPaths. The parsers only record paths in StartupSlots. ResolveStartupPaths then
 * asks a probe, either ProbePath or a made-up one, what each path is, and fills the left and right
 * slots and their selections. The tests compare the slots through Show, so that a failure prints
 * the ids that differ.
 */
#include "app/VltrnCmdLn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <string>
#include <string_view>
#include <vector>

using namespace std::literals;

namespace {

// The slot as its ids, so that a failure shows what the panel would have opened.
std::string Show(const std::optional<PIDL>& pidl) {
    // An unset slot prints "<unset>" while an empty PIDL prints "[]", so the two never compare
    // equal.
    if (!pidl) return "<unset>";
    std::string out = "[";
    for (const QByteArray& id : pidl->Ids()) out += id.toStdString() + "|";
    return out + "]";
}

// UTF-16LE bytes of a literal that may hold U+0000 terminators.
QByteArray Utf16Le(std::u16string_view text) {
    // Each UTF-16 code unit becomes its low byte, then its high byte; a character above U+FFFF,
    // such as U+1D11E, is two units and so four bytes.
    QByteArray out;
    for (const char16_t c : text) {
        out.append(char(c & 0xFF));
        out.append(char(c >> 8));
    }
    return out;
}

class CmdLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // "c,d/x" gives a real folder whose name holds a comma; each QFile closes at the end of
        // its scope, leaving an empty file.
        for (const char* sub : {"a/sub", "b/sub", "c,d/x"})
            ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QLatin1String(sub))));
        for (const char* file : {"a/file.txt", "b/file.txt"}) {
            QFile f(m_dir.filePath(QLatin1String(file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    // "@" stands for the fixture's folder.
    QString At(const char* text) const {
        // For example, "@/a" becomes the temporary folder's path followed by "/a".
        return QString::fromUtf8(text).replace(QLatin1Char('@'), m_dir.path());
    }
    std::optional<PIDL> Pidl(const char* path) const {
        // A null path stays unset, which is how a case says that a slot is expected to be empty.
        if (!path) return std::nullopt;
        return GetPidlOf(At(path));
    }
    QStringList Words(const std::vector<const char*>& words) const {
        QStringList out;
        for (const char* w : words) out.append(At(w));
        return out;
    }

    QTemporaryDir m_dir;
};

// The defaults are no slots, no selections, show mode 0 and splash on, so each case names only
// what it changes.
struct ParseCase {
    const char* name;
    std::vector<const char*> words;
    const char* left = nullptr;  // nullptr: unset
    const char* leftSelect = "";
    const char* right = nullptr;
    const char* rightSelect = "";
    int showMode = 0;
    bool splash = true;
};

TEST_F(CmdLine, OwnArguments) {
    // Each word numbers its pieces again from the left slot: after "a,b", the word "b/sub"
    // replaces left and right keeps @/b. "c,d/x" exists as a whole and stays one path, while
    // "a,c,x" names nothing and splits, and its third piece is ignored. -Iconize gives 3, and of
    // -MAXIMIZE then -minimize the last one wins with 1.
    const ParseCase cases[] = {
        {.name = "later plain word replaces left", .words = {"a", "b"}, .left = "@/b"},
        {.name = "comma fills both", .words = {"a,b"}, .left = "@/a", .right = "@/b"},
        {.name = "numbering restarts per word", .words = {"a,b", "b/sub"}, .left = "@/b/sub",
         .right = "@/b"},
        {.name = "empty left piece", .words = {",b"}, .right = "@/b"},
        {.name = "further pieces ignored", .words = {"a,b,a/sub"}, .left = "@/a", .right = "@/b"},
        {.name = "empty word", .words = {""}},
        {.name = "file selects left", .words = {"a/file.txt"}, .left = "@/a",
         .leftSelect = "file.txt"},
        {.name = "file selects right", .words = {"a,a/file.txt"}, .left = "@/a", .right = "@/a",
         .rightSelect = "file.txt"},
        {.name = "folder drops earlier selection", .words = {"a/file.txt", "b"}, .left = "@/b"},
        {.name = "trailing slash", .words = {"@/a/"}, .left = "@/a"},
        {.name = "root stays root", .words = {"/"}, .left = "/"},
        {.name = "trailing quote", .words = {"b\",a/file.txt\""}, .left = "@/b", .right = "@/a",
         .rightSelect = "file.txt"},
        {.name = "only a quote", .words = {"\""}},
        {.name = "relative with dots", .words = {"a/sub/../../b"}, .left = "@/b"},
        {.name = "missing folder still a target", .words = {"gone"}, .left = "@/gone"},
        {.name = "absolute is a path not a switch", .words = {"/tmp"}, .left = "/tmp"},
        {.name = "-PATH", .words = {"-PATH,b", "-path,a/file.txt"}, .left = "@/a",
         .leftSelect = "file.txt"},
        {.name = "-path takes the whole rest", .words = {"-path,c,d"}, .left = "@/c,d"},
        {.name = "an existing name with a comma is one path", .words = {"c,d/x"}, .left = "@/c,d/x"},
        {.name = "a comma word that names nothing is a list", .words = {"a,c,x"}, .left = "@/a",
         .right = "@/c"},
        {.name = "-path without folder", .words = {"-path", "-path,"}},
        {.name = "-Iconize", .words = {"-Iconize"}, .showMode = 3},
        {.name = "last show mode wins", .words = {"-MAXIMIZE", "-minimize"}, .showMode = 1},
        {.name = "-nosplash", .words = {"-NoSplash"}, .splash = false},
        {.name = "unknown switches ignored", .words = {"-bogus,a", "-", "-x", "b"},
         .left = "@/b"},
        {.name = "-idlist fills nothing",
         .words = {"-idlist,:70000", "-idlist,:5", "-idlist,:-70000", "-idlist,x", "-idlist"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartupSlots s;
        VltrnCmdLn(s).Parse(Words(c.words), m_dir.path());
        ResolveStartupPaths(s, ProbePath);
        // Resolving uses up every recorded path, and none of these cases leaves anything in
        // unassigned.
        EXPECT_TRUE(s.paths.empty());
        EXPECT_EQ(Show(s.left), Show(Pidl(c.left)));
        EXPECT_EQ(Show(s.right), Show(Pidl(c.right)));
        EXPECT_EQ(Show(s.unassigned), Show(std::nullopt));
        EXPECT_EQ(s.leftSelect.toStdString(), c.leftSelect);
        EXPECT_EQ(s.rightSelect.toStdString(), c.rightSelect);
        EXPECT_EQ(s.showMode, c.showMode);
        EXPECT_EQ(s.showSplash, c.splash);
    }
}

TEST_F(CmdLine, StartupOptions) {
    struct Case {
        const char* name;
        bool useWnd;
        quint32 wnd;
        bool navigate;
        const char* folder1;
        const char* folder2;
        int showMode;
        const char* left;
        const char* right;
    };
    // A window mode is used only when useWnd is on and the mode is known: 3 is taken, 9 leaves 0.
    // Folders are used only with navigate on and only when they are existing absolute folders;
    // "@/b/" resolves to @/b.
    const Case cases[] = {
        {"window mode off", false, 3, false, "", "", 0, nullptr, nullptr},
        {"window mode on", true, 3, false, "", "", 3, nullptr, nullptr},
        {"unknown window mode", true, 9, false, "", "", 0, nullptr, nullptr},
        {"folders off", false, 0, false, "@/a", "@/b", 0, nullptr, nullptr},
        {"folders on", false, 0, true, "@/a", "@/b/", 0, "@/a", "@/b"},
        {"only existing folders", false, 0, true, "@/gone", "@/a/file.txt", 0, nullptr, nullptr},
        {"empty and relative", false, 0, true, "", "a", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupSlots s;
        ApplyStartupOptions(s, c.useWnd, c.wnd, c.navigate, At(c.folder1), At(c.folder2));
        ResolveStartupPaths(s, ProbePath);
        EXPECT_EQ(s.showMode, c.showMode);
        EXPECT_EQ(Show(s.left), Show(Pidl(c.left)));
        EXPECT_EQ(Show(s.right), Show(Pidl(c.right)));
    }

    // The command line, read afterwards, overrides what it names and nothing else.
    StartupSlots s;
    ApplyStartupOptions(s, true, 1, true, At("@/a"), At("@/b"));
    VltrnCmdLn(s).Parse({QStringLiteral("-maximize"), QStringLiteral("a/sub")}, m_dir.path());
    ResolveStartupPaths(s, ProbePath);
    // -maximize gives 2 in place of the options' mode, and "a/sub" replaces the left folder, while
    // the right folder from the options stays.
    EXPECT_EQ(s.showMode, 2);
    EXPECT_EQ(Show(s.left), Show(Pidl("@/a/sub")));
    EXPECT_EQ(Show(s.right), Show(Pidl("@/b")));
}

TEST_F(CmdLine, HandOverResolvesInSendersFolder) {
    // The receiver runs elsewhere, in a folder holding the same relative names.
    struct CwdGuard {
        QString old = QDir::currentPath();
        ~CwdGuard() { QDir::setCurrent(old); }
    } guard;
    // The current folder @/b also holds "sub" and "file.txt", so a result under @/a shows that
    // relative words were taken in the sender's folder.
    ASSERT_TRUE(QDir::setCurrent(At("@/b")));

    // Stale values everywhere: a hand-over line must replace them all, including setting
    // showSplash back on and replacing rightSelect.
    StartupSlots s;
    s.left = s.right = GetPidlOf(QStringLiteral("/"));
    s.rightSelect = QStringLiteral("stale");
    s.showMode = 2;
    s.showSplash = false;

    // The bytes carry no folder (see the Layout test), so the sender's folder is applied while
    // encoding, and the receiver gets absolute paths.
    QByteArray bytes = EncodeHandOver(Words({"sub,file.txt", "-minimize"}), At("@/a"));
    ASSERT_TRUE(MyKvCmdLine(s).ParseHandOver(bytes));
    ResolveStartupPaths(s, ProbePath);
    EXPECT_EQ(Show(s.left), Show(Pidl("@/a/sub")));
    EXPECT_EQ(Show(s.right), Show(Pidl("@/a")));
    EXPECT_EQ(s.rightSelect, QStringLiteral("file.txt"));
    EXPECT_EQ(s.showMode, 1);
    EXPECT_TRUE(s.showSplash);

    // A new line replaces everything the previous one set.
    bytes = EncodeHandOver(Words({"-path,sub\""}), At("@/a"));
    ASSERT_TRUE(MyKvCmdLine(s).ParseHandOver(bytes));
    ResolveStartupPaths(s, ProbePath);
    EXPECT_EQ(Show(s.left), Show(Pidl("@/a/sub")));
    EXPECT_EQ(Show(s.right), Show(std::nullopt));
    EXPECT_TRUE(s.rightSelect.isEmpty());
    EXPECT_EQ(s.showMode, 0);

    // A sender's folder with a comma must not be cut at it.
    bytes = EncodeHandOver(Words({"x"}), At("@/c,d"));
    ASSERT_TRUE(MyKvCmdLine(s).ParseHandOver(bytes));
    ResolveStartupPaths(s, ProbePath);
    EXPECT_EQ(Show(s.left), Show(Pidl("@/c,d/x")));

    // A relative piece the sender did not resolve means nothing to the receiver.
    ASSERT_TRUE(MyKvCmdLine(s).ParseHandOver(Utf16Le(u"sub\0\0"sv)));
    ResolveStartupPaths(s, ProbePath);
    EXPECT_EQ(Show(s.left), Show(std::nullopt));
}

// The parsers only record paths; what they mean is asked of the probe afterwards, in
// the order given, so that a disk that does not answer holds up no parser. A made-up
// disk here: nothing of it exists.
TEST(CmdLinePaths, TheProbeDecidesFileFolderAndWholeWords) {
    const std::map<QString, PathKind> disk = {
        {QStringLiteral("/net/dir"), PathKind::Folder},
        {QStringLiteral("/net/dir/file.txt"), PathKind::File},
        {QStringLiteral("/net/a,b"), PathKind::Folder},
        {QStringLiteral("/net/fifo"), PathKind::Other},
    };
    QStringList asked;
    // Records each path asked, in order; any path not in the map is Missing.
    const PathProbe probe = [&](const QString& path) {
        asked << path;
        const auto it = disk.find(path);
        return it == disk.end() ? PathKind::Missing : it->second;
    };
    struct Case {
        const char* name;
        std::vector<const char*> words;
        const char* folder1;  // start-up options, before the words
        const char* left;
        const char* leftSelect;
        const char* right;
        const char* rightSelect;
    };
    // "file.txt" resolves to /net/dir/file.txt, a File, so its folder becomes the target with the
    // file selected. The whole "/net/dir,file.txt" is Missing, so it splits into two pieces. A
    // start-up folder that is a file is dropped, unlike a file named on the command line.
    const Case cases[] = {
        {"a file selects in its folder", {"file.txt"}, "", "/net/dir", "file.txt", nullptr, ""},
        {"a folder", {"/net/dir"}, "", "/net/dir", "", nullptr, ""},
        {"a missing path is still a target", {"/net/gone"}, "", "/net/gone", "", nullptr, ""},
        {"not a file: no selection", {"/net/fifo"}, "", "/net/fifo", "", nullptr, ""},
        {"a whole word that exists", {"/net/a,b"}, "", "/net/a,b", "", nullptr, ""},
        {"pieces when the whole is missing", {"/net/dir,file.txt"}, "", "/net/dir", "", "/net/dir", "file.txt"},
        {"a later folder drops the file's selection", {"file.txt", "/net/dir"}, "", "/net/dir", "", nullptr, ""},
        {"a start-up folder that is a folder", {}, "/net/dir", "/net/dir", "", nullptr, ""},
        {"a start-up folder that is a file", {}, "/net/dir/file.txt", nullptr, "", nullptr, ""},
        {"the command line overrides the start-up folder", {"/net/fifo"}, "/net/dir", "/net/fifo", "", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupSlots s;
        ApplyStartupOptions(s, false, 0, true, QLatin1String(c.folder1), QString());
        QStringList words;
        for (const char* w : c.words) words << QLatin1String(w);
        asked.clear();
        VltrnCmdLn(s).Parse(words, QStringLiteral("/net/dir"));
        // The probe is never asked while parsing, and the slots stay empty until
        // ResolveStartupPaths.
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_FALSE(s.left.has_value());
        ResolveStartupPaths(s, probe);
        EXPECT_EQ(Show(s.left), Show(c.left ? std::optional<PIDL>(GetPidlOf(QLatin1String(c.left))) : std::nullopt));
        EXPECT_EQ(s.leftSelect.toStdString(), c.leftSelect);
        EXPECT_EQ(Show(s.right), Show(c.right ? std::optional<PIDL>(GetPidlOf(QLatin1String(c.right))) : std::nullopt));
        EXPECT_EQ(s.rightSelect.toStdString(), c.rightSelect);
    }
}

TEST(CmdLineHandOver, Layout) {
    // Empty words are dropped: one would end the list early.
    const QStringList words{QStringLiteral("-x"), QString(), QStringLiteral("-\u00E9\U0001D11E")};
    const QByteArray bytes = EncodeHandOver(words, QStringLiteral("/"));
    // Each word is followed by U+0000 and the list ends with one more U+0000, which is why the
    // empty word, whose terminator would end the list early, is left out.
    EXPECT_EQ(bytes, Utf16Le(u"-x\0-\u00E9\U0001D11E\0\0"sv));
    const std::optional<QStringList> back = DecodeHandOver(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, QStringList({words[0], words[2]}));

    // An empty list encodes as a single U+0000, two bytes, and decodes as an empty list rather
    // than as a refusal.
    EXPECT_EQ(EncodeHandOver({}, QStringLiteral("/")), Utf16Le(u"\0"sv));
    const std::optional<QStringList> none = DecodeHandOver(Utf16Le(u"\0"sv));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST(CmdLineHandOver, MalformedRefused) {
    // n words of "-x\0", then the list's final terminator.
    const auto manyWords = [](int n) {
        std::u16string text;
        for (int i = 0; i < n; ++i) text += u"-x\0"sv;
        return Utf16Le(text + u'\0');
    };
    const auto oneWordOfBytes = [](qsizetype total) {  // a word and both terminators
        // total / 2 code units minus the two terminators, so the encoding is exactly total bytes:
        // 65536 bytes are 32766 'a' units plus 2 terminators.
        return Utf16Le(std::u16string(size_t(total / 2 - 2), u'a') + u"\0\0"s);
    };
    const struct {
        const char* name;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"empty", QByteArray(), false},
        {"odd byte count", Utf16Le(u"-x\0\0"sv).chopped(1), false},
        {"word without terminator", Utf16Le(u"-x"sv), false},
        {"list without terminator", Utf16Le(u"-x\0"sv), false},
        {"data after the list", Utf16Le(u"-x\0\0-y\0\0"sv), false},
        {"1000 words", manyWords(1000), true},
        {"1001 words", manyWords(1001), false},
        {"64 KiB", oneWordOfBytes(64 * 1024), true},
        {"over 64 KiB", oneWordOfBytes(64 * 1024 + 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeHandOver(c.bytes).has_value(), c.accepted);
        // For refused bytes, ParseHandOver must also return false and leave the slots as they
        // were; an empty PIDL in left tells "kept" apart from "cleared".
        if (c.accepted) continue;
        StartupSlots s;
        s.showMode = 2;
        s.left = PIDL();
        EXPECT_FALSE(MyKvCmdLine(s).ParseHandOver(c.bytes));
        EXPECT_EQ(s.showMode, 2);  // a refused line changes nothing
        EXPECT_TRUE(s.left.has_value());
    }
}

TEST(CmdLineHandOver, EmptyCommandLineSendsNothing) {
    EXPECT_TRUE(IsCommandLineEmpty({}));
    // Empty words and a single space count as nothing, so no hand-over is sent; any real word,
    // even "/" or -nosplash, makes the line count.
    EXPECT_TRUE(IsCommandLineEmpty({QString(), QStringLiteral(" ")}));
    EXPECT_FALSE(IsCommandLineEmpty({QString(), QStringLiteral("-nosplash")}));
    EXPECT_FALSE(IsCommandLineEmpty({QStringLiteral("/")}));
}

}  // namespace
