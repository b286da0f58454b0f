// Texts of the selection commands: clipboard lists, file times, shell quoting, files on
// the clipboard for other programs, and the choice of a terminal.
#include "corelib/ClipText.h"
#include "corelib/FileClipboard.h"
#include "corelib/RunFile.h"
#include "corelib/Terminal.h"

#include <QDir>
#include <QMimeData>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// The result depends on the selected count, not on the number of entries. One selected gives the
// bare text, and more than one gives each entry followed by a newline, even when only one entry is
// present. No entries give empty text whatever the count.
TEST(ClipText, OneItemIsBareTextSeveralEndEveryLine) {
    const struct {
        QStringList entries;
        int selected;
        const char* text;
    } cases[] = {
        {{}, 0, ""},
        {{}, 3, ""},
        {{QStringLiteral("/a/x")}, 1, "/a/x"},
        {{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}, 3, "x\ny\nz\n"},
        // Three selected, only one with a path: still a list.
        {{QStringLiteral("/a/x")}, 3, "/a/x\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinClipEntries(c.entries, c.selected), QString::fromUtf8(c.text)) << c.selected;
}

// Pins the time zone to UTC for each test and restores the previous TZ afterwards, unsetting it if
// it was unset. tzset makes the C library reread TZ after each change.
class FileTimes : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        // The old value is copied into owned storage because the pointer getenv returned may not
        // survive the setenv that follows.
        m_oldTz = tz ? std::make_unique<QByteArray>(tz) : nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (m_oldTz)
            setenv("TZ", m_oldTz->constData(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::unique_ptr<QByteArray> m_oldTz;
};

TEST_F(FileTimes, DateOfTheLocaleAndTimeWithSecondsWithoutZone) {
    // 2021-03-15 13:04:05.9 UTC, a Monday.
    const qint64 ns = 1615813445LL * 1000000000 + 900000000;
    const QLocale de(QLocale::German, QLocale::Germany);
    // false asks for the locale's short date and true for its long date; both add the time with
    // seconds and no zone.
    EXPECT_EQ(FileTimeText(ns, false, de), QStringLiteral("15.03.21 13:04:05"));
    EXPECT_EQ(FileTimeText(ns, true, de), QStringLiteral("Montag, 15. März 2021 13:04:05"));
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(FileTimeText(ns, false, us), QStringLiteral("3/15/21 1:04:05 PM"));
    EXPECT_EQ(FileTimeText(ns, true, us), QStringLiteral("Monday, March 15, 2021 1:04:05 PM"));
    // Before 1970 the second is rounded down, not towards zero.
    EXPECT_EQ(FileTimeText(-1, false, de), QStringLiteral("31.12.69 23:59:59"));
}

TEST(FileClipboard, OurFilesReadBackWithTheirBytesAndTheCutMark) {
    // Paths are raw bytes. A space, a percent sign, a byte that is not valid UTF-8 and a newline
    // must all survive the trip through the clipboard forms.
    const QList<QByteArray> paths = {"/tmp/a b.txt", "/tmp/100%/x", "/tmp/latin\xe9", "/tmp/new\nline"};
    for (bool cut : {false, true}) {
        std::unique_ptr<QMimeData> data(MakeFileClipboard(paths, cut));
        const ClipboardFiles back = ReadFileClipboard(*data);
        EXPECT_EQ(back.cut, cut);
        EXPECT_EQ(back.paths, paths);
        // Other programs read the forms on their own.
        EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")).split('\n').front(),
                  cut ? QByteArray("cut") : QByteArray("copy"));
        ASSERT_EQ(data->urls().size(), paths.size());
        EXPECT_EQ(data->urls()[0].toLocalFile(), QStringLiteral("/tmp/a b.txt"));
        EXPECT_EQ(data->text().split(QLatin1Char('\n')).first(), QStringLiteral("/tmp/a b.txt"));
        // Without the gnome list, the URI list and KDE's mark say the same.
        QMimeData other;
        other.setData(QStringLiteral("text/uri-list"), data->data(QStringLiteral("text/uri-list")));
        other.setData(QStringLiteral("application/x-kde-cutselection"), data->data(QStringLiteral("application/x-kde-cutselection")));
        const ClipboardFiles fromList = ReadFileClipboard(other);
        EXPECT_EQ(fromList.cut, cut);
        EXPECT_EQ(fromList.paths, paths);
    }
}

TEST(FileClipboard, WhatOtherProgramsPutThereIsRead) {
    // Both CRLF and LF separators are accepted, percent escapes become bytes, and an empty or
    // localhost host counts as local. Comment lines, blank lines, relative URIs, other hosts and
    // other schemes are dropped. Plain text is never taken as a file list.
    const struct {
        const char* format;
        QByteArray data;
        bool cut;
        QList<QByteArray> paths;
    } cases[] = {
        {"x-special/gnome-copied-files", "cut\r\nfile:///home/u/a%20b\r\nfile://localhost/home/u/c", true,
         {"/home/u/a b", "/home/u/c"}},
        // Files of another host and other schemes are not ours to paste.
        {"x-special/gnome-copied-files", "copy\nfile://server/share/x\nhttps://example.org/y\nfile:///z\n", false, {"/z"}},
        {"text/uri-list", "# a comment\r\nfile:///a/%C3%A9t%C3%A9\r\n\r\nfile:relative\r\n", false, {"/a/\xc3\xa9t\xc3\xa9"}},
        {"text/plain", "/etc/passwd", false, {}},
    };
    for (const auto& c : cases) {
        QMimeData data;
        data.setData(QString::fromLatin1(c.format), c.data);
        const ClipboardFiles got = ReadFileClipboard(data);
        EXPECT_EQ(got.cut, c.cut) << c.data.constData();
        EXPECT_EQ(got.paths, c.paths) << c.data.constData();
    }
}

// A PATH with just these programs.
ExecutableFinder Installed(QSet<QString> names) {
    // Gives /usr/bin/<name> for a listed name and an empty string for any other name, so each case
    // controls exactly what FindTerminal can find.
    return [names](const QString& name) { return names.contains(name) ? QStringLiteral("/usr/bin/") + name : QString(); };
}

TEST(Terminal, TheUsersChoiceThenTheDefaultThenAKnownOne) {
    // The order of choice: the environment's name if it is installed, then x-terminal-emulator,
    // then an installed known terminal, with konsole chosen over xterm. With knownList false only
    // the first two are tried, so xterm alone gives nothing.
    const struct {
        const char* environment;
        QSet<QString> installed;
        bool knownList;
        const char* expected;
    } cases[] = {
        {"myterm", {"myterm", "x-terminal-emulator"}, true, "/usr/bin/myterm"},
        {"", {"myterm", "x-terminal-emulator"}, true, "/usr/bin/x-terminal-emulator"},
        {"not-there", {"x-terminal-emulator", "xterm"}, true, "/usr/bin/x-terminal-emulator"},
        {"not-there", {"xterm", "konsole"}, true, "/usr/bin/konsole"},
        {"", {"xterm"}, true, "/usr/bin/xterm"},
        // Applications that want "-e" get only the two that take it.
        {"", {"xterm"}, false, ""},
        {"  ", {}, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindTerminal(QString::fromUtf8(c.environment), c.knownList, Installed(c.installed)),
                  QString::fromUtf8(c.expected))
            << c.environment << " " << c.knownList;
}

TEST(Terminal, StartsInTheFolderOrSaysThatThereIsNone) {
    struct Start {
        QString program;
        QStringList args;
        QString dir;
    };
    QList<Start> started;
    SetLauncher([&](const QString& program, const QStringList& args, const QString& dir) {
        started.push_back({program, args, dir});
        return true;
    });
    // TERMINAL is cleared so the caller's environment cannot choose another program, and the old
    // value is put back at the end.
    const QByteArray oldTerminal = qgetenv("TERMINAL");
    qunsetenv("TERMINAL");
    QString error;
    // The folder, with its space, semicolon and $( ), is passed only as the working directory, so
    // xterm is started with no arguments at all.
    EXPECT_TRUE(OpenTerminalIn(QStringLiteral("/data/a b;$(x)"), &error, Installed({"xterm"})));
    // An empty folder means the home folder, as the second recorded start shows.
    EXPECT_TRUE(OpenTerminalIn(QString(), &error, Installed({"xterm"})));
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(started[0].program, QStringLiteral("/usr/bin/xterm"));
    EXPECT_TRUE(started[0].args.isEmpty());
    EXPECT_EQ(started[0].dir, QStringLiteral("/data/a b;$(x)"));
    EXPECT_EQ(started[1].dir, QDir::homePath());

    // With no terminal installed the call fails with NoTerminalText and starts nothing.
    EXPECT_FALSE(OpenTerminalIn(QStringLiteral("/data"), &error, Installed({})));
    EXPECT_EQ(error, NoTerminalText());
    EXPECT_EQ(started.size(), 2);

    SetLauncher([](const QString&, const QStringList&, const QString&) {
        errno = EACCES;
        return false;
    });
    // When the launch fails, the error names the program that could not be started.
    EXPECT_FALSE(OpenTerminalIn(QStringLiteral("/data"), &error, Installed({"xterm"})));
    EXPECT_TRUE(error.contains(QStringLiteral("/usr/bin/xterm"))) << error.toStdString();
    SetLauncher({});
    if (!oldTerminal.isNull()) qputenv("TERMINAL", oldTerminal);
}

TEST(Terminal, AProgramNamedByTerminalThatIsNotThereIsNamedAndAnotherIsTried) {
    QStringList started;
    bool launches = true;
    // launches switches the launcher between recording a start and failing with ENOEXEC.
    SetLauncher([&](const QString& program, const QStringList&, const QString&) {
        if (!launches) errno = ENOEXEC;
        else started << program;
        return launches;
    });
    const QByteArray oldTerminal = qgetenv("TERMINAL");
    // TERMINAL names a program the finder never reports, so every case, success or failure, must
    // mention that name first.
    qputenv("TERMINAL", "no-such-term");
    const struct {
        QSet<QString> installed;
        bool launches;
        bool ok;
        const char* started;    // the fallback, when one was started
        const char* alsoSaid;   // in the note or the error, besides the missing name
    } cases[] = {
        {{"xterm"}, true, true, "/usr/bin/xterm", "/usr/bin/xterm was opened instead"},
        {{"x-terminal-emulator", "xterm"}, true, true, "/usr/bin/x-terminal-emulator", "x-terminal-emulator"},
        {{}, true, false, "", "No terminal program was found"},
        {{"xterm"}, false, false, "", "/usr/bin/xterm could not be started"},
    };
    for (const auto& c : cases) {
        started.clear();
        launches = c.launches;
        QString error, note;
        EXPECT_EQ(OpenTerminalIn(QStringLiteral("/data"), &error, Installed(c.installed), &note), c.ok);
        // On success the text is in note and error stays empty; on failure it is in error and note
        // stays empty. Either way it begins with MissingTerminalText for the name.
        const QString said = c.ok ? note : error;
        EXPECT_TRUE(said.startsWith(MissingTerminalText(QStringLiteral("no-such-term")))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.alsoSaid))) << said.toStdString();
        EXPECT_EQ(c.ok ? error : note, QString());
        EXPECT_EQ(started, c.ok ? QStringList{QString::fromUtf8(c.started)} : QStringList{});
    }
    // A $TERMINAL that is there, or none at all, leaves nothing to say.
    launches = true;
    QString error, note;
    qputenv("TERMINAL", "xterm");
    EXPECT_TRUE(OpenTerminalIn(QStringLiteral("/data"), &error, Installed({"xterm"}), &note));
    qunsetenv("TERMINAL");
    EXPECT_TRUE(OpenTerminalIn(QStringLiteral("/data"), &error, Installed({"xterm"}), &note));
    // After an installed TERMINAL and then an unset one, note must be empty.
    EXPECT_TRUE(note.isEmpty()) << note.toStdString();
    SetLauncher({});
    if (!oldTerminal.isNull()) qputenv("TERMINAL", oldTerminal);
}

}  // namespace
