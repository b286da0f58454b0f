/*
 * Checks the desktop-application layer: turning an Exec line and its field codes into argument
 * lists, loading desktop entries and mimeapps.list associations, rewriting the user's default for
 * one MIME type, and starting applications. A table drives ExpandExecAll, pairing each Exec string
 * and set of files with the exact launches it must give, or with refusal. The XdgApps fixture
 * supplies Write, App, MakeProgram, Path and Set to build a temporary XDG layout. It also supplies
 * the recorded launched list and launchError. With these, AppDatabase::Load, SetDefaultApp and
 * LaunchWith can be observed without real system folders or real processes.
 */
#include "corelib/AppDatabase.h"

#include "corelib/Msg.h"
#include "support/XdgApps.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

namespace {


// ---- Exec expansion

struct ExecCase {
    // Raw UTF-8, turned into a QString with QString::fromUtf8 just before expansion.
    const char* exec;
    // Absolute paths in every accepted case; the last table row shows that a relative name makes
    // the whole Exec refused.
    QStringList files;
    // One argument list per process to start, with the program first; "viewer %f" with two files
    // gives two lists.
    QList<QStringList> launches;  // empty: the Exec is refused
};

// Every row must give exactly its launches, and an error text must be set exactly when the row
// expects refusal.
TEST(ExpandExec, FieldCodesQuotingAndFileNames) {
    DesktopApp app;
    app.name = QStringLiteral("Viewer App");
    app.icon = QStringLiteral("viewer");
    app.file = QStringLiteral("/apps/viewer.desktop");
    const QString a = QStringLiteral("/t/a b.txt");
    const QString b = QStringLiteral("/t/b.txt");
    // Mixes quotes, a shell substitution, a leading dash after a slash and a newline; it must come
    // through as one unchanged argument.
    const QString hostile = QStringLiteral("/t/-rf \"x\"; it's $(rm -rf ~)\nline");
    const ExecCase cases[] = {
        {"viewer %f", {a}, {{"viewer", a}}},
        {"viewer %f", {a, b}, {{"viewer", a}, {"viewer", b}}},
        {"viewer %F", {a, b}, {{"viewer", a, b}}},
        {"viewer %u", {a}, {{"viewer", "file:///t/a%20b.txt"}}},
        {"viewer %U",
         {a, QStringLiteral("/t/\u00e9#?.txt")},
         {{"viewer", "file:///t/a%20b.txt", "file:///t/%C3%A9%23%3F.txt"}}},
        {"viewer --new",
         {a, b},
         {{"viewer", "--new", a}, {"viewer", "--new", b}}},  // no code: as %f
        {"viewer", {}, {{"viewer"}}},
        {"viewer %f --x", {}, {{"viewer", "--x"}}},
        {"viewer %F", {}, {{"viewer"}}},
        {"viewer --file=%f", {hostile}, {{"viewer", "--file=" + hostile}}},
        {"viewer %f", {hostile}, {{"viewer", hostile}}},
        {"viewer %i %c %k",
         {},
         {{"viewer", "--icon", "viewer", "Viewer App", "/apps/viewer.desktop"}}},
        {"viewer 100%% %d %D %n %N %v %m x", {}, {{"viewer", "100%", "x"}}},
        {R"("/opt/my app/run" "say \"hi\"" "\$HOME" "back\\slash" "\`tick\`" "" "a b"c)",
         {},
         {{"/opt/my app/run", "say \"hi\"", "$HOME", "back\\slash", "`tick`", "", "a bc"}}},
        {"  viewer   %f  ", {a}, {{"viewer", a}}},
        // Refused: text from a file name must never reach a shell or become an option.
        {R"(sh -c "cat %f")", {a}, {}},
        {"sh -c 'cat' %f", {a}, {}},
        {"viewer a;b", {}, {}},
        {"viewer $HOME", {}, {}},
        {"viewer a\\ b", {}, {}},
        {"viewer\tx", {}, {}},
        {"viewer\nrm", {}, {}},
        {R"(viewer "unbalanced)", {}, {}},
        {R"(viewer "bad \n escape")", {}, {}},
        {"viewer %f %u", {a}, {}},
        {"viewer x%F", {a}, {}},
        {"viewer --icon=%i", {}, {}},
        {"viewer %x", {}, {}},
        {"viewer 100%", {}, {}},
        {"%f", {a}, {}},
        {R"("")", {}, {}},
        {"", {}, {}},
        {"viewer %f", {QStringLiteral("-rf")}, {}},  // relative
    };
    for (const ExecCase& c : cases) {
        // Names the failing Exec in any assertion message from this iteration.
        SCOPED_TRACE(c.exec);
        QString error;
        const QList<QStringList> got =
            ExpandExecAll(QString::fromUtf8(c.exec), c.files, app, &error);
        EXPECT_EQ(got, c.launches);
        // Printing the error helps when a row is refused unexpectedly.
        EXPECT_EQ(error.isEmpty(), !c.launches.isEmpty()) << error.toStdString();
    }

    // With an empty icon, %i drops out completely instead of leaving a lone "--icon".
    DesktopApp noIcon = app;
    noIcon.icon.clear();
    EXPECT_EQ(ExpandExec(QStringLiteral("viewer %i %f"), {a}, noIcon), (QStringList{"viewer", a}));
    QString error;
    // ExpandExec returns a single argument list, so a %f line with two files, which would need two
    // launches, comes back empty with an error.
    EXPECT_TRUE(ExpandExec(QStringLiteral("viewer %f"), {a, b}, app, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// Checks that %u keeps the raw bytes of a name that does not decode as UTF-8.
TEST(ExpandExec, UrlsCarryTheBytesOfTheName) {
    // A name that is not UTF-8: the URL and the path stand for the same bytes.
    const QString path = QFile::decodeName(QByteArray("/t/caf\xe9 \xff.txt"));
    // A default DesktopApp is enough, because neither line uses %i, %c or %k.
    const QStringList asUrl = ExpandExec(QStringLiteral("v %u"), {path}, {});
    const QStringList asPath = ExpandExec(QStringLiteral("v %f"), {path}, {});
    ASSERT_EQ(asUrl.size(), 2);
    ASSERT_EQ(asPath.size(), 2);
    ASSERT_TRUE(asUrl[1].startsWith(QLatin1String("file:///t/")));
    // Every character of the URL must be ASCII: the stray bytes are percent-escaped rather than
    // widened.
    for (QChar c : asUrl[1]) EXPECT_LT(c.unicode(), 0x80);
    EXPECT_EQ(QByteArray::fromPercentEncoding(asUrl[1].mid(7).toLatin1()),
              QFile::encodeName(asPath[1]));
}

// ---- Desktop folders and associations, all in a temporary XDG layout

TEST_F(XdgApps, DesktopFoldersEarlierWinAndOnlyUsableApplicationsCount) {
    // The data folder comes before sys1, so this viewer shadows the one below. Its Exec uses
    // desktop-file string escapes (\s and \\), which are undone before the Exec quoting is
    // applied. The Exec of the action group must not be taken as the entry's own.
    Write("data/applications/viewer.desktop",
          "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\nIcon=viewer\n"
          "Exec=tool \"say\\s\\\\\"hi\\\\\"\" %f\nMimeType=text/plain;\n"
          "[Desktop Action other]\nName=Other\nExec=evil\n");
    // Same id in a later folder: ignored, since the earlier copy wins.
    App("sys1/applications/viewer.desktop", "Old viewer", "text/plain;");
    // A subfolder becomes part of the id, joined with a dash: kde-editor.desktop.
    App("sys1/applications/kde/editor.desktop", "Editor", "text/plain;");
    // Hidden=true in the earlier folder removes the id altogether; the sys2 copy below it does not
    // come back.
    App("sys1/applications/gone.desktop", "Gone", "text/plain;", "Hidden=true\n");
    App("sys2/applications/gone.desktop", "Gone below", "text/plain;");
    // NoDisplay and OnlyShowIn for another desktop keep the entry findable but off the listed set.
    App("sys1/applications/helper.desktop", "Helper", "text/plain;", "NoDisplay=true\n");
    App("sys1/applications/elsewhere.desktop", "Elsewhere", "text/plain;", "OnlyShowIn=Other;\n");
    // TryExec naming a program that is not found drops the entry.
    App("sys1/applications/notthere.desktop", "Not there", "text/plain;",
        "TryExec=no-such-program-here\n");
    // Makes fakeprog exist, so this TryExec passes and Terminal and Path are read into the entry.
    MakeProgram("bin/fakeprog");
    App("sys1/applications/there.desktop", "There", "text/plain;",
        "TryExec=fakeprog\nTerminal=true\nPath=/srv\n");
    // Type=Link is not an application, so it is not loaded.
    Write("sys1/applications/link.desktop",
          "[Desktop Entry]\nType=Link\nName=Link\nURL=http://x\n");
    // Without an Exec key the entry is dropped.
    Write("sys1/applications/noexec.desktop", "[Desktop Entry]\nType=Application\nName=No exec\n");
    // The size is given explicitly so the embedded NUL bytes are kept. The garbled header and bad
    // bytes must not stop the other entries from loading.
    Write("sys1/applications/broken.desktop",
          QByteArray("\xff\xfe[Desktop Entry\nExec=x\n\0\0", 22));

    const AppDatabase db = AppDatabase::Load();
    // Only three entries are both usable and shown in menus; helper and elsewhere load but are
    // left out.
    EXPECT_EQ(Ids(db.ListedApps()),
              (QStringList{"kde-editor.desktop", "there.desktop", "viewer.desktop"}));
    const DesktopApp* viewer = db.Find(QStringLiteral("viewer.desktop"));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->name, QStringLiteral("Viewer"));
    EXPECT_EQ(viewer->icon, QStringLiteral("viewer"));
    EXPECT_EQ(viewer->file, Path("data/applications/viewer.desktop"));
    // String escapes first, then the Exec quoting; keys of other groups stay out.
    EXPECT_EQ(ExpandExec(viewer->exec, {QStringLiteral("/f")}, *viewer),
              (QStringList{"tool", "say \"hi\"", "/f"}));
    // Each of these was hidden, failed TryExec, was not an application, had no Exec or could not
    // be parsed, so none can be found by id.
    for (const char* id :
         {"gone.desktop", "notthere.desktop", "link.desktop", "noexec.desktop", "broken.desktop"})
        EXPECT_EQ(db.Find(QLatin1String(id)), nullptr) << id;
    ASSERT_NE(db.Find(QStringLiteral("helper.desktop")), nullptr);
    EXPECT_FALSE(db.Find(QStringLiteral("helper.desktop"))->listed);
    EXPECT_FALSE(db.Find(QStringLiteral("elsewhere.desktop"))->listed);
    const DesktopApp* there = db.Find(QStringLiteral("there.desktop"));
    ASSERT_NE(there, nullptr);
    EXPECT_TRUE(there->terminal);
    EXPECT_EQ(there->path, QStringLiteral("/srv"));
    // Associated even when not listed.
    EXPECT_TRUE(Ids(db.AppsForMimeType(QStringLiteral("text/plain")))
                    .contains(QStringLiteral("helper.desktop")));

    // A fresh Load under a German locale picks Name[de]; the db built above keeps the names it
    // had.
    Set("LC_ALL", QStringLiteral("de_DE.UTF-8"));
    EXPECT_EQ(AppDatabase::Load().Find(QStringLiteral("viewer.desktop"))->name,
              QStringLiteral("Betrachter"));
}

// Expected text/plain list: the missing default is skipped, so c is the default. e is added from
// etc, while f, added there too, is removed by the earlier config list, as is b. a and the
// hidden-from-menus g follow.
TEST_F(XdgApps, AssociationListsDefaultAddAndRemoveInTheirOrder) {
    App("sys1/applications/a.desktop", "A app", "text/plain;");
    App("sys1/applications/b.desktop", "B app", "text/plain;");
    App("sys1/applications/c.desktop", "C app", "");
    App("sys1/applications/d.desktop", "D app", "text/x-csrc;");
    App("sys1/applications/e.desktop", "E app", "");
    App("sys1/applications/f.desktop", "F app", "");
    App("sys1/applications/g.desktop", "G helper", "text/plain;", "NoDisplay=true\n");
    App("sys1/applications/h.desktop", "H app", "image/png;");
    App("sys2/applications/i.desktop", "I app", "image/png;");
    App("data/applications/j.desktop", "J app", "image/png;");
    Write("config/mimeapps.list",
          "[Default Applications]\ntext/plain=missing.desktop;c.desktop;\nimage/png=a.desktop\n"
          "[Removed Associations]\ntext/plain=b.desktop;f.desktop;\n");
    // The desktop's own list comes before the plain one of the same folder.
    Write("config/test-mimeapps.list", "[Default Applications]\nimage/png=d.desktop;\n");
    Write("etc/mimeapps.list",
          "[Default Applications]\ntext/plain=a.desktop;\n"
          "[Added Associations]\ntext/plain=e.desktop;f.desktop;missing.desktop;\n");
    // A data folder's list removes what its own entries and those of later folders declare.
    Write("sys1/applications/mimeapps.list",
          "[Removed Associations]\nimage/png=h.desktop;i.desktop;j.desktop;\n");

    const AppDatabase db = AppDatabase::Load();
    // missing.desktop comes first in the default list but does not exist, so the next entry, c, is
    // used.
    EXPECT_EQ(db.DefaultAppId(QStringLiteral("text/plain")), QStringLiteral("c.desktop"));
    EXPECT_EQ(Ids(db.AppsForMimeType(QStringLiteral("text/plain"))),
              (QStringList{"c.desktop", "e.desktop", "a.desktop", "g.desktop"}));
    // A C source is text: its own applications first, then those of text/plain.
    EXPECT_EQ(db.DefaultAppId(QStringLiteral("text/x-csrc")), QStringLiteral("c.desktop"));
    EXPECT_EQ(Ids(db.AppsForMimeType(QStringLiteral("text/x-csrc"))),
              (QStringList{"c.desktop", "d.desktop", "e.desktop", "a.desktop", "g.desktop"}));
    // d is the default from the desktop-specific list, which outranks a in the plain list. sys1's
    // removals drop its own h and sys2's i, but not j from the earlier data folder.
    EXPECT_EQ(Ids(db.AppsForMimeType(QStringLiteral("image/png"))),
              (QStringList{"d.desktop", "j.desktop"}));
    // An unknown type yields an empty list rather than a failure.
    EXPECT_TRUE(db.AppsForMimeType(QStringLiteral("application/x-no-such-type")).isEmpty());
    // The free function must agree with a loaded database.
    EXPECT_EQ(Ids(AppsForMimeType(QStringLiteral("text/plain"))),
              Ids(db.AppsForMimeType(QStringLiteral("text/plain"))));
}

// SetDefaultApp must change only the default entry for its own type, leaving everything else in
// the file byte for byte.
TEST_F(XdgApps, SetDefaultAppRewritesOnlyItsOwnEntry) {
    App("sys1/applications/b.desktop", "B app", "text/plain;");
    App("sys1/applications/c.desktop", "C app", "text/plain;");
    // Holds a comment with bytes that are not UTF-8, a duplicate text/plain default written with
    // spaces, and b.desktop in text/plain's removed list.
    const QByteArray before =
        "# mine \xff\xfe kept as bytes\n"
        "[Added Associations]\ntext/plain=c.desktop;\n\n"
        "[Default Applications]\nimage/png=c.desktop;\ntext/plain=c.desktop;\ntext/plain = "
        "old.desktop\n"
        "text/html=c.desktop;\n\n"
        "[Removed Associations]\ntext/plain=x.desktop;b.desktop;\nimage/png=b.desktop;\n";
    Write("config/mimeapps.list", before);
    ASSERT_TRUE(SetDefaultApp(QStringLiteral("text/plain"), QStringLiteral("b.desktop")));
    QFile f(Path("config/mimeapps.list"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // After setting b: the first text/plain default is rewritten and the duplicate is deleted. b
    // is taken out of text/plain's removals, which would otherwise hide it, while x and
    // image/png's removal of b stay.
    EXPECT_EQ(f.readAll(),
              QByteArray("# mine \xff\xfe kept as bytes\n"
                         "[Added Associations]\ntext/plain=c.desktop;\n\n"
                         "[Default Applications]\nimage/png=c.desktop;\ntext/plain=b.desktop;\n"
                         "text/html=c.desktop;\n\n"
                         "[Removed Associations]\ntext/plain=x.desktop;\nimage/png=b.desktop;\n"));
    f.close();
    EXPECT_EQ(AppDatabase::Load().DefaultAppId(QStringLiteral("text/plain")),
              QStringLiteral("b.desktop"));

    // A new type goes into the existing group; a missing file or group is made.
    ASSERT_TRUE(SetDefaultApp(QStringLiteral("image/gif"), QStringLiteral("c.desktop")));
    EXPECT_EQ(AppDatabase::Load().DefaultAppId(QStringLiteral("image/gif")),
              QStringLiteral("c.desktop"));
    QFile::remove(Path("config/mimeapps.list"));
    // With the file deleted, SetDefaultApp creates it holding only the one group and line; f still
    // points at the same path.
    ASSERT_TRUE(SetDefaultApp(QStringLiteral("text/plain"), QStringLiteral("c.desktop")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Default Applications]\ntext/plain=c.desktop;\n"));
    f.close();

    // Names that would break the file are refused and change nothing.
    for (const auto& [mime, id] :
         {std::pair{"text/plain", "x\n[Default Applications]\nimage/png=x.desktop"},
          std::pair{"text/plain", "a;b.desktop"}, std::pair{"text/plain", ".desktop"},
          std::pair{"text/plain\nimage/png", "c.desktop"}, std::pair{"plain", "c.desktop"}}) {
        QString error;
        EXPECT_FALSE(SetDefaultApp(QString::fromUtf8(mime), QString::fromUtf8(id), &error)) << id;
        EXPECT_FALSE(error.isEmpty());
    }
    // None of the refused calls touched the file.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Default Applications]\ntext/plain=c.desktop;\n"));
}

// Launches are recorded by the fixture rather than started; launchError makes a start fail with
// that errno.
TEST_F(XdgApps, LaunchWithStartsThroughTheLauncher) {
    DesktopApp app;
    app.name = QStringLiteral("Viewer");
    app.exec = QStringLiteral("viewer --open %F");
    const QString wd = Path("work");
    // %F gives one launch holding all files in order.
    ASSERT_TRUE(LaunchWith(app, {QStringLiteral("-rf"), QStringLiteral("/abs/b c")}, wd));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, QStringLiteral("viewer"));
    // A relative name becomes absolute in the working folder: never an option.
    EXPECT_EQ(launched[0].args, (QStringList{"--open", wd + QStringLiteral("/-rf"), "/abs/b c"}));
    // With app.path empty, the caller's folder is the working directory.
    EXPECT_EQ(launched[0].workingDir, wd);

    launched.clear();
    app.exec = QStringLiteral("viewer %f");
    app.path = QStringLiteral("/srv");
    // %f with two files starts twice, and a set app.path overrides the caller's folder.
    ASSERT_TRUE(LaunchWith(app, {QStringLiteral("/a"), QStringLiteral("/b")}, wd));
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[1].args, QStringList{"/b"});
    EXPECT_EQ(launched[1].workingDir, QStringLiteral("/srv"));

    // Terminal applications: the program and its arguments follow -e as separate words.
    launched.clear();
    app.terminal = true;
    // A space in the terminal's path checks that it is used as one program name, not split.
    const QString term = MakeProgram("bin/my term");
    Set("TERMINAL", term);
    ASSERT_TRUE(LaunchWith(app, {QStringLiteral("/a b")}, wd));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, term);
    EXPECT_EQ(launched[0].args, (QStringList{"-e", "viewer", "/a b"}));
    // TERMINAL naming nothing runnable falls back to x-terminal-emulator; TerminalProgram returns
    // its full path.
    Set("TERMINAL", QStringLiteral("no-such-terminal"));
    MakeProgram("bin/x-terminal-emulator");
    EXPECT_EQ(TerminalProgram(), Path("bin/x-terminal-emulator"));
    // With that program removed and PATH limited to bin, no terminal can be found, so a terminal
    // application cannot start.
    QFile::remove(Path("bin/x-terminal-emulator"));
    Set("PATH", Path("bin"));
    QString error;
    launched.clear();
    EXPECT_FALSE(LaunchWith(app, {QStringLiteral("/a")}, wd, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(launched.empty());

    // Failures carry the reason; an invalid Exec starts nothing.
    app.terminal = false;
    // A failed start must report both the program and the system's text for the errno.
    launchError = ENOENT;
    error.clear();
    EXPECT_FALSE(LaunchWith(app, {QStringLiteral("/a")}, wd, &error));
    EXPECT_TRUE(error.contains(QLatin1String("viewer"))) << error.toStdString();
    EXPECT_TRUE(error.contains(SystemErrorText(ENOENT))) << error.toStdString();
    // Resets the simulated failure so that the next call fails only because of its Exec.
    launchError = 0;
    launched.clear();
    // A shell running a field code is refused during expansion, before anything is started.
    app.exec = QStringLiteral("sh -c \"cat %f\"");
    EXPECT_FALSE(LaunchWith(app, {QStringLiteral("/a")}, wd, &error));
    EXPECT_TRUE(launched.empty());
}

}  // namespace
