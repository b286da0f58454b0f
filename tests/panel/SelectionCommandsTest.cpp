// The panel's selection commands on a real folder: selecting in ranges, the clipboard
// texts, the Column submenu, Insert into the prompt, the terminal and new links.
#include "corelib/ClipText.h"
#include "corelib/Executor.h"
#include "corelib/Terminal.h"
#include "corelib/Policies.h"
#include "corelib/RunFile.h"
#include "corelib/ns/SpecialFolders.h"
#include "frame/CommandIds.h"
#include "panel/DlgNewLink.h"
#include "panel/FolderModel.h"
#include "panel/SelectionCommands.h"
#include "panel/ViewFrame.h"
#include "nav/HistComboBox.h"
#include "platform/RegKey.h"
#include "support/ScriptedMsgService.h"
#include "support/TestPolicies.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A window that holds one panel.
class FakeHost : public PanelHost {
public:
    // Grants every activation request, drops posted commands and folder-change notices, and
    // returns the passive folder the test sets.
    bool RequestActivation(ViewFrame*) override { return true; }
    void PostCommand(int) override {}
    void PanelFolderChanged(ViewFrame*) override {}
    void SetRenaming(bool) override {}
    // Hands out one of three column sets by index, so slot has to be 0, 1 or 2.
    FrameOpts::ColumnSet* ColumnSlot(int slot) override { return &slots[size_t(slot)]; }
    QString PassiveFolder(ViewFrame*) override { return passive; }

    // Reported as the other panel's folder; the new-link dialog uses it as its target.
    QString passive;
    std::array<FrameOpts::ColumnSet, 3> slots;
};

// Nanoseconds per second, the unit FileTimeText and btimeNs use: 1500000000 * kSecond is 1.5e18,
// which still fits in a qint64 (about 9.2e18 at most).
constexpr qint64 kSecond = 1000000000;

class SelectionTest : public ::testing::Test {
protected:
    // Folder f holds seven entries, which the first test relies on: sub, a.txt, b.txt, "c d.txt",
    // "it's.txt", to-sub and to-a. The names with a space and an apostrophe test text that needs
    // quoting, and the links cover both a folder target and a file target.
    void SetUp() override {
        ViewFrame::ResetCounter();
        RegKey::DeleteTree(RegKey::AppPath());
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("f/sub")));
        for (const char* f : {"f/a.txt", "f/b.txt", "f/c d.txt", "f/it's.txt"}) Write(f);
        ASSERT_EQ(::symlink("sub", Native("f/to-sub").constData()), 0);
        ASSERT_EQ(::symlink("a.txt", Native("f/to-a").constData()), 0);
        // Modified and accessed apart, so that a mix-up shows.
        const struct timespec times[2] = {{1600000000, 0}, {1500000000, 0}};  // atime, mtime
        // times[0] is the access time and times[1] the modification time; flag 0 follows links,
        // although a.txt is a regular file.
        ASSERT_EQ(::utimensat(AT_FDCWD, Native("f/a.txt").constData(), times, 0), 0);
        panel = std::make_unique<ViewFrame>(&host);
        panel->resize(800, 500);
        panel->show();
        panel->Start(PIDL::FromNativePath(Native("f")));
        Wait();
        panel->SetActive(true);
        // A known clipboard text, so that a command that should leave the clipboard alone can be
        // detected.
        QApplication::clipboard()->setText(QStringLiteral("before"));
    }
    // The panel is destroyed first, then the default policies and launcher are put back, so a test
    // that blocked a command or recorded launches leaves nothing behind.
    void TearDown() override {
        panel.reset();
        Policies::Install(std::make_unique<Policies>());
        SetLauncher({});
    }
    void Write(const char* rel) {
        QFile f(root + QLatin1Char('/') + QLatin1String(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QByteArray Native(const char* rel) const { return QFile::encodeName(root + QLatin1Char('/') + QLatin1String(rel)); }
    // Waits until loading has ended and at least one row is present, so an empty folder would time
    // out here. Queued events are processed once more so the view catches up.
    void Wait() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !panel->IsLoading() && panel->ItemCount() > 0; }, 10000));
        QCoreApplication::processEvents();
    }
    iShellView* View() const { return panel->View(); }
    // Each name must be found in the listing; a name that is missing fails the test with that name
    // shown.
    void Select(std::initializer_list<const char*> names) {
        View()->DeselectAll();
        for (const char* n : names)
            ASSERT_TRUE(View()->HighlightItem(QByteArray(n), iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED)) << n;
    }
    // Sorted so that comparisons do not depend on the view's sort order.
    QStringList SelectedNames() const {
        QStringList out;
        for (int row : View()->SelectedRows()) out << View()->Model()->EntryAt(row).displayName;
        out.sort();
        return out;
    }
    QStringList AllNames() const {
        QStringList out;
        for (int row = 0; row < panel->ItemCount(); ++row) out << View()->Model()->EntryAt(row).displayName;
        out.sort();
        return out;
    }
    QString Clip() const { return QApplication::clipboard()->text(); }
    // Asks the panel to fill in a CmdUI for the id. The update has to be handled, and only then is
    // the enabled flag returned.
    bool Enabled(int id) {
        CmdUI ui;
        ui.id = id;
        EXPECT_TRUE(panel->OnUpdateCommand(ui)) << id;
        return ui.enabled;
    }
    QString Path(const char* rel) const { return root + QLatin1Char('/') + QLatin1String(rel); }

    QTemporaryDir dir;
    QString root;
    FakeHost host;
    std::unique_ptr<ViewFrame> panel;
};

TEST_F(SelectionTest, SelectInvertAndDeselectChangeTheSelectionInRanges) {
    const int rows = panel->ItemCount();
    ASSERT_EQ(rows, 7);
    QItemSelectionModel* sel = View()->View()->Selection();
    // Counts selectionChanged signals, to check that a whole selection change arrives as one step
    // and not one per row.
    int changes = 0;
    QObject::connect(sel, &QItemSelectionModel::selectionChanged, [&] { ++changes; });

    // A pending selection set beforehand must be dropped by SelectAll and by DeselectAll.
    panel->SetPendingSelection("b.txt");
    EXPECT_TRUE(Enabled(Cmd::SelectAll));
    panel->OnCommand(Cmd::SelectAll);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(SelectedNames(), AllNames());
    EXPECT_EQ(sel->selection().size(), 1);  // one range, not one per row
    EXPECT_TRUE(panel->PendingSelection().isEmpty());
    EXPECT_FALSE(Enabled(Cmd::SelectAll));

    // Inverting everything leaves nothing; inverting nothing selects everything.
    panel->OnCommand(Cmd::InvertSelection);
    EXPECT_EQ(panel->SelectedCount(), 0);
    EXPECT_FALSE(Enabled(Cmd::DeselectAll));
    panel->OnCommand(Cmd::InvertSelection);
    EXPECT_EQ(panel->SelectedCount(), rows);

    // Files, folders and links alike; the gaps become as many ranges.
    Select({"a.txt", "sub", "to-a"});
    changes = 0;
    panel->OnCommand(Cmd::InvertSelection);
    EXPECT_LE(changes, 2);  // cleared, then the gaps in one step
    QStringList rest = AllNames();
    for (const char* n : {"a.txt", "sub", "to-a"}) rest.removeOne(QLatin1String(n));
    EXPECT_EQ(SelectedNames(), rest);
    // Three selected rows among seven leave at most four gaps (before, between and after them), so
    // inverting gives at most four ranges.
    EXPECT_LE(sel->selection().size(), 4);

    panel->SetPendingSelection("b.txt");
    panel->OnCommand(Cmd::DeselectAll);
    EXPECT_EQ(panel->SelectedCount(), 0);
    EXPECT_TRUE(panel->PendingSelection().isEmpty());
    EXPECT_TRUE(Enabled(Cmd::InvertSelection));
}

// One item is copied as bare text with no line end; several items are copied one per line, each
// ended with '\n', in the list's order.
TEST_F(SelectionTest, CopiesNamesAndPathsAsBareTextOrOneALine) {
    Select({"c d.txt"});
    panel->OnCommand(Cmd::CopyPath);
    EXPECT_EQ(Clip(), Path("f/c d.txt"));
    panel->OnCommand(Cmd::CopyNameAlias);  // no short names: the name itself
    EXPECT_EQ(Clip(), QStringLiteral("c d.txt"));

    // Files, folders and links, each line ended, in the list's order.
    Select({"a.txt", "sub", "to-a"});
    QString names, paths;
    for (int row : View()->SelectedRows()) {
        names += View()->Model()->EntryAt(row).displayName + QLatin1Char('\n');
        paths += root + QStringLiteral("/f/") + View()->Model()->EntryAt(row).displayName + QLatin1Char('\n');
    }
    panel->OnCommand(Cmd::CopyName);
    EXPECT_EQ(Clip(), names);
    EXPECT_EQ(Clip().count(QLatin1Char('\n')), 3);
    panel->OnCommand(Cmd::CopyPathAlias);
    EXPECT_EQ(Clip(), paths);
}

// The times set in SetUp are apart, with modification at 1500000000 and access at 1600000000, so
// copying the wrong field gives the wrong text; the second argument picks the long or short form.
TEST_F(SelectionTest, TimesComeFromTheListingAndTheRightField) {
    Select({"a.txt"});
    panel->OnCommand(Cmd::CopyModifiedShort);
    EXPECT_EQ(Clip(), FileTimeText(1500000000 * kSecond, false));
    panel->OnCommand(Cmd::CopyAccessedLong);
    EXPECT_EQ(Clip(), FileTimeText(1600000000 * kSecond, true));
    // Created is known only where the file system keeps birth times.
    const Entry& e = View()->Model()->EntryAt(View()->SelectedRows().front());
    // Reset so that, without birth times, the check can see that the command left the clipboard
    // untouched.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    panel->OnCommand(Cmd::CopyCreatedShort);
    EXPECT_EQ(Clip(), e.hasBirthTime ? FileTimeText(e.btimeNs, false) : QStringLiteral("before"));
}

TEST_F(SelectionTest, ItemsWithoutAPathAreSkippedAndNothingLeavesTheClipboardAlone) {
    // An item without a file-system path next to one with a path.
    FolderModel desktop;
    desktop.Open(PIDL::Desktop());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.IsLoading(); }, 10000));
    std::vector<int> virtualRows, pathRows;
    // Rows split by whether the Desktop item has a file-system path; at least one virtual item is
    // required.
    for (int row = 0; row < desktop.rowCount(); ++row) (desktop.PathAt(row).isEmpty() ? virtualRows : pathRows).push_back(row);
    ASSERT_FALSE(virtualRows.empty());
    EXPECT_TRUE(SelectionCommands::CopyEntries(desktop, virtualRows, Cmd::CopyPath).isEmpty());
    if (!pathRows.empty()) {
        std::vector<int> both = {virtualRows.front(), pathRows.front()};
        // The two rows are put in list order before they are passed in.
        std::sort(both.begin(), both.end());
        EXPECT_EQ(SelectionCommands::CopyEntries(desktop, both, Cmd::CopyPath), QStringList{desktop.PathAt(pathRows.front())});
    }

    // Nothing selected, or the policy on: the clipboard keeps what it had.
    View()->DeselectAll();
    panel->OnCommand(Cmd::CopyName);
    EXPECT_EQ(Clip(), QStringLiteral("before"));
    // With the copy policy on, each command, including a column copy, is still reported as
    // handled, yet the clipboard keeps "before".
    InstallPolicies("\"DisableMenuCommandCopyToClipboard\"=dword:00000001\n");
    Select({"a.txt"});
    for (int id : {Cmd::CopyName, Cmd::CopyPath, Cmd::CopyModifiedLong, Cmd::CopyColumnFirst}) {
        EXPECT_TRUE(panel->OnCommand(id));
        EXPECT_EQ(Clip(), QStringLiteral("before")) << id;
    }
}

// The Column submenu has one item per visible header column, with id CopyColumnFirst plus the
// column index and the column's title.
TEST_F(SelectionTest, ColumnMenuFollowsTheHeaderAndCopiesWhatTheListShows) {
    View()->OnCommand(Cmd::ViewModeDetails);
    const std::vector<int> columns = View()->VisibleColumns();
    ASSERT_GE(columns.size(), 2u);
    Select({"a.txt", "b.txt"});
    std::vector<CmdUI> items;
    ASSERT_TRUE(panel->FillDynamicMenu(Cmd::CopyColumnFirst, items));
    ASSERT_EQ(items.size(), columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(items[i].id, Cmd::CopyColumnFirst + columns[i]);
        EXPECT_EQ(items[i].text, FolderModel::ColumnTitle(columns[i]));
        EXPECT_TRUE(items[i].enabled);
    }
    panel->OnCommand(Cmd::CopyColumnFirst + FolderModel::Size);
    QStringList expected;
    // Expected text: the Size cell as the model displays it for each selected row, each line
    // ended.
    for (int row : View()->SelectedRows()) expected << View()->Model()->index(row, FolderModel::Size).data().toString() + QLatin1Char('\n');
    EXPECT_EQ(Clip(), expected.join(QString()));
    // Makes sure the size text is not blank, so the comparison above cannot pass on empty cells.
    EXPECT_FALSE(expected.front().trimmed().isEmpty());

    // Nothing selected: the columns are there but grey.
    View()->DeselectAll();
    EXPECT_FALSE(Enabled(Cmd::CopyColumnFirst + FolderModel::Size));

    // A mode without a header: one grey "Empty".
    View()->OnCommand(Cmd::ViewModeList);
    items.clear();
    ASSERT_TRUE(panel->FillDynamicMenu(Cmd::CopyColumnFirst, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, Cmd::CopyColumnFirst);
    EXPECT_EQ(items[0].text, QStringLiteral("Empty"));
    EXPECT_FALSE(items[0].enabled);
}

// The launcher only records "program|working directory" and reports success, so nothing is really
// started.
TEST_F(SelectionTest, TerminalOpensInThePanelsFolderOrSaysThereIsNone) {
    ScriptedMsgService msgs;
    QStringList started;
    SetLauncher([&](const QString& program, const QStringList&, const QString& wd) {
        started << program + QLatin1Char('|') + wd;
        return true;
    });
    // $TERMINAL names a program by its path; PATH has nothing.
    const QByteArray oldPath = qgetenv("PATH"), oldTerminal = qgetenv("TERMINAL");
    const QString term = Path("myterm");
    {
        QFile f(term);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    ASSERT_TRUE(QFile::setPermissions(term, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // At first PATH points to f/sub, which holds no program, so only $TERMINAL can supply one.
    qputenv("PATH", QFile::encodeName(Path("f/sub")));
    qputenv("TERMINAL", QFile::encodeName(term));
    panel->OnCommand(Cmd::CommandPromptWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !started.isEmpty(); }, 5000));
    // The terminal starts in the panel's folder f.
    EXPECT_EQ(started.front(), term + QLatin1Char('|') + Path("f"));

    // With no $TERMINAL and nothing on PATH, the user gets the no-terminal message and nothing
    // more is started.
    qunsetenv("TERMINAL");
    panel->OnCommand(Cmd::CommandPromptWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !msgs.Shown().empty(); }, 5000));
    EXPECT_EQ(msgs.Shown().front().text, NoTerminalText());
    EXPECT_EQ(started.size(), 1);

    // A $TERMINAL that is not there: another one opens, and the user learns which
    // name was wrong.
    const QString fallback = Path("f/sub/xterm");
    // A copy of the script named xterm in f/sub makes a program findable on PATH.
    ASSERT_TRUE(QFile::copy(term, fallback));
    ASSERT_TRUE(QFile::setPermissions(fallback, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    qputenv("TERMINAL", "no-such-term-here");
    panel->OnCommand(Cmd::CommandPromptWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return msgs.Shown().size() == 2; }, 5000));
    EXPECT_TRUE(msgs.Shown().back().text.contains(QStringLiteral("\"no-such-term-here\""))) << msgs.Shown().back().text.toStdString();
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(started.back(), fallback + QLatin1Char('|') + Path("f"));

    // The policy stops it before anything is looked for.
    qputenv("TERMINAL", QFile::encodeName(term));
    InstallPolicies("\"DisableMenuToolsCommandPromptWindow\"=dword:00000001\n");
    panel->OnCommand(Cmd::CommandPromptWindow);
    // The check is done by name against the executor's running tasks, with no wait, since a
    // blocked command should start no task at all.
    const QStringList running = Executor::Current().Running();
    EXPECT_FALSE(std::any_of(running.begin(), running.end(), [](const QString& n) { return n.startsWith(QLatin1String("terminal")); }));
    qputenv("PATH", oldPath);
    // qgetenv returns a null array when the variable was unset, which tells unset apart from
    // set-but-empty when restoring it.
    if (oldTerminal.isNull()) qunsetenv("TERMINAL"); else qputenv("TERMINAL", oldTerminal);
}

// CreateLink returns an errno value, or 0 on success. An existing file and a dangling link both
// give EEXIST, so the existence check does not follow links; a missing folder gives ENOENT.
// Neither existing entry is changed.
TEST(NewLink, NeverReplacesWhatIsThere) {
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    {
        QFile f(dir.filePath(QStringLiteral("taken")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    ASSERT_EQ(::symlink("nowhere", QByteArray(folder + "/dangling").constData()), 0);
    EXPECT_EQ(DlgNewLink::CreateLink(folder, "taken", "/etc"), EEXIST);
    EXPECT_EQ(DlgNewLink::CreateLink(folder, "dangling", "/etc"), EEXIST);
    EXPECT_EQ(DlgNewLink::CreateLink(folder + "/missing", "x", "/etc"), ENOENT);
    QFile kept(dir.filePath(QStringLiteral("taken")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
    EXPECT_EQ(QFile::symLinkTarget(dir.filePath(QStringLiteral("dangling"))), dir.filePath(QStringLiteral("nowhere")));

    // The target is stored as written, relative and with its space.
    EXPECT_EQ(DlgNewLink::CreateLink(folder, "new", "../x y"), 0);
    char target[64] = {};
    // readlink adds no terminating NUL; the buffer starts zeroed and is read to one byte short, so
    // the 6 bytes of "../x y" stay terminated.
    ASSERT_EQ(::readlink(QByteArray(folder + "/new").constData(), target, sizeof target - 1), 6);
    EXPECT_STREQ(target, "../x y");
}

// The dialog is prefilled from the passive folder: the target is its path and the name is its last
// part, "sub". That name is already taken in f, so the first accept must show "already exists" and
// keep the dialog open.
TEST_F(SelectionTest, NewLinkDialogStaysOpenOnATakenNameAndTheLinkIsSelected) {
    ScriptedMsgService msgs;
    host.passive = Path("f/sub");
    EXPECT_TRUE(Enabled(Cmd::NewJunctionPoint));
    // The dialog is modal: it is driven once it shows.
    bool sawTaken = false;
    // OnCommand blocks in the modal dialog's event loop, so this zero-delay timer runs inside that
    // loop once the dialog is up.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<DlgNewLink*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        // A failure below must not leave the dialog open for good.
        QTimer::singleShot(20000, dlg, &QDialog::reject);
        EXPECT_EQ(dlg->TargetBox()->Text(), Path("f/sub"));
        EXPECT_EQ(dlg->NameEdit()->text(), QStringLiteral("sub"));
        dlg->accept();  // "sub" is there
        ASSERT_TRUE(QTest::qWaitFor([&] { return !msgs.Shown().empty(); }, 5000));
        sawTaken = msgs.Shown().front().text.contains(QStringLiteral("already exists"));
        EXPECT_TRUE(dlg->isVisible());
        dlg->NameEdit()->setText(QStringLiteral("link to sub"));
        dlg->accept();
    });
    panel->OnCommand(Cmd::NewJunctionPoint);
    EXPECT_TRUE(sawTaken);
    EXPECT_EQ(QFile::symLinkTarget(Path("f/link to sub")), Path("f/sub"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return SelectedNames() == QStringList{QStringLiteral("link to sub")}; }, 5000));
}

// Here the desktop folder is redirected to "desk", and the panel is moved to the Desktop;
// accepting the default name must create desk/sub and must not place a link inside the target
// f/sub.
TEST_F(SelectionTest, NewLinkOnTheDesktopGoesIntoTheDesktopFolderAndNowhereElseVirtual) {
    ScriptedMsgService msgs;
    const std::shared_ptr<const NsContext> saved = CurrentNsContext();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("desk")));
    auto context = std::make_shared<NsContext>(*saved);
    context->dirs.desktop = Native("desk");
    SetNsContext(context);
    host.passive = Path("f/sub");
    panel->Navigate(PIDL::Desktop(), ViewFrame::SBSP_ABSOLUTE, true, true);
    Wait();
    EXPECT_TRUE(Enabled(Cmd::NewJunctionPoint));
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<DlgNewLink*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        QTimer::singleShot(20000, dlg, &QDialog::reject);
        dlg->accept();
    });
    panel->OnCommand(Cmd::NewJunctionPoint);
    EXPECT_TRUE(msgs.Shown().empty());
    EXPECT_EQ(QFile::symLinkTarget(Path("desk/sub")), Path("f/sub"));
    EXPECT_FALSE(QFileInfo::exists(Path("f/sub/sub")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return SelectedNames() == QStringList{QStringLiteral("sub")}; }, 5000));

    // A desktop directory that is the home folder shows no files on the Desktop; virtual
    // folders have no place for a link at all.
    context = std::make_shared<NsContext>(*saved);
    // With the desktop folder set to the home folder the command is disabled, and on the Computer
    // folder it is disabled as well.
    context->dirs.desktop = context->dirs.home;
    SetNsContext(context);
    EXPECT_FALSE(Enabled(Cmd::NewJunctionPoint));
    SetNsContext(saved);
    panel->Navigate(PIDL::Computer(), ViewFrame::SBSP_ABSOLUTE, true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsLoading(); }, 10000));
    EXPECT_FALSE(Enabled(Cmd::NewJunctionPoint));
}

}  // namespace
