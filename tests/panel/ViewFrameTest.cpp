/*
 * Google Test and Qt tests for a panel's folder history and for a split of two live folder panels.
 * The PanelHistory tests drive the history object alone: list limits, truncating the forward part,
 * finding the folder one came from on the way up, and clamping stored positions. PanelTest builds
 * a temporary tree with files and symbolic links and swaps the program launcher for one that only
 * records "program args" strings. It then starts a VltrnSplit with the left panel on a and the
 * right on a/b, and waits for both listings before each test sends commands and checks folders,
 * focus, selection, launches and shown messages. ScriptedMsgService lists each message the panel
 * shows and gives the reply set by Answer. PanelTabsTest reuses that setup for tabs: it dates the
 * folders back so kept listings count as fresh, and it waits for background "check " tasks before
 * counting reads.
 */
#include "corelib/Executor.h"
#include "corelib/Policies.h"
#include "corelib/RunFile.h"
#include "frame/CommandIds.h"
#include "panel/FolderModel.h"
#include "panel/PanelHistory.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "panel/ViewFrame.h"
#include "corelib/ns/SpecialFolders.h"
#include "corelib/ns/VolumeSource.h"
#include "frame/CommandIds.h"
#include "support/RecordingHelp.h"
#include "support/ScriptedMsgService.h"
#include "support/TestPolicies.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a PIDL from a UTF-8 path for the history tests; inside PanelTest the member P taking
// native bytes hides this one, so fixture tests always go through Path().
PIDL P(const char* path) { return PIDL::FromPath(QString::fromUtf8(path)); }

// For each limit, 50 visits are made; the back/forward list may hold one entry more than the limit
// while the visited list holds at most the limit, e.g. limit 1 allows 2 and 1. The current
// back/forward entry must still be the last visit, "/f/49".
TEST(PanelHistory, LimitsHoldForBothLists) {
    for (int limit : {1, 3, 20}) {
        PanelHistory h(limit);
        for (int i = 0; i < 50; ++i) h.RecordVisit(P("/f").Append(QByteArray::number(i)), true, false);
        EXPECT_LE(int(h.BackForward().size()), limit + 1) << limit;
        EXPECT_LE(int(h.Visited().size()), limit) << limit;
        EXPECT_EQ(h.BackForward()[size_t(h.BackForwardPos())], P("/f/49"));
    }
}

// After /a../d, two steps back reach /b; a new visit /x then drops /c and /d, leaving a, b, x with
// nothing ahead.
TEST(PanelHistory, NavigatingFromTheMiddleDropsTheForwardPart) {
    PanelHistory h(10);
    for (const char* f : {"/a", "/b", "/c", "/d"}) h.RecordVisit(P(f), true, false);
    ASSERT_EQ(h.Step(-1), P("/c"));
    ASSERT_EQ(h.Step(-1), P("/b"));
    EXPECT_TRUE(h.CanNext());
    h.RecordVisit(P("/x"), true, false);
    EXPECT_EQ(h.BackForward(), (std::vector<PIDL>{P("/a"), P("/b"), P("/x")}));
    EXPECT_FALSE(h.CanNext());
    // Stepping back from /x shows /b, so the following visit to /b is to the folder already shown.
    EXPECT_EQ(h.Step(-1), P("/b"));
    // The shown folder again adds nothing.
    h.RecordVisit(P("/b"), true, false);
    EXPECT_EQ(h.BackForward().size(), 3u);
}

// Each visit to an ancestor returns the child just left: /a/b/c to /a/b returns /a/b/c, and /a/b
// to /a returns /a/b.
TEST(PanelHistory, GoingUpFindsTheFolderOneCameFrom) {
    PanelHistory h(20);
    h.RecordVisit(P("/a"), true, false);
    h.RecordVisit(P("/a/b"), true, false);
    h.RecordVisit(P("/a/b/c"), true, false);
    EXPECT_EQ(h.RecordVisit(P("/a/b"), true, false), P("/a/b/c"));
    EXPECT_EQ(h.RecordVisit(P("/a"), true, false), P("/a/b"));
    // Nothing is looked for while a name is pending.
    EXPECT_EQ(h.RecordVisit(P("/"), true, true), std::nullopt);
}

// A stored position is clamped into the list, trimming keeps the current entry, and an empty list
// gives position -1 without breaking the next visit.
TEST(PanelHistory, TrimAndLoadedListsNeverUnderflow) {
    PanelHistory h(10);
    std::vector<PIDL> list;
    for (int i = 0; i < 10; ++i) list.push_back(P("/v").Append(QByteArray::number(i)));
    h.SetVisited(list, 99);  // a current entry beyond the list
    // 99 on a ten-entry list becomes the last index, 9.
    EXPECT_EQ(h.VisitedPos(), 9);
    // Lowering the limit to 3 keeps three entries, and the current one is still /v/9.
    h.SetLimit(3);
    EXPECT_EQ(h.Visited().size(), 3u);
    EXPECT_EQ(h.Visited()[size_t(h.VisitedPos())], P("/v/9"));
    // Loading ten entries with position 0 under limit 3 still keeps three, and the current entry
    // stays /v/0.
    h.SetVisited(list, 0);
    EXPECT_EQ(h.Visited().size(), 3u);
    EXPECT_EQ(h.Visited()[size_t(h.VisitedPos())], P("/v/0"));
    h.SetVisited({}, -5);
    EXPECT_EQ(h.VisitedPos(), -1);
    h.RecordVisit(P("/z"), true, false);
    EXPECT_EQ(h.Visited().size(), 1u);
}

// Two real panels on a temporary tree; commands go straight to the active panel.
class PanelTest : public ::testing::Test {
protected:
    // Runs before every panel test; each step asserts so a broken tree stops the test at once.
    void SetUp() override {
        // Panel numbering starts over, so each test's panels are numbered the same way as in the
        // others.
        ViewFrame::ResetCounter();
        RegKey::DeleteTree(RegKey::AppPath());  // what earlier panels stored
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        // Tree: a/b/c, the empty files a/one.txt, a/two.txt and a/b/c/deep.txt, plus two links in
        // a.
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("a/b/c")));
        for (const char* f : {"a/one.txt", "a/two.txt", "a/b/c/deep.txt"}) {
            QFile file(root + QLatin1Char('/') + QLatin1String(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Link targets are relative, so a/to-b resolves to the folder a/b and a/to-one to the file
        // a/one.txt; the opening tests use one of each.
        ASSERT_EQ(::symlink("b", QFile::encodeName(root + QStringLiteral("/a/to-b")).constData()), 0);
        ASSERT_EQ(::symlink("one.txt", QFile::encodeName(root + QStringLiteral("/a/to-one")).constData()), 0);
        // Nothing is run: each launch becomes one "program arg arg" string in launched and reports
        // success.
        SetLauncher([this](const QString& program, const QStringList& args, const QString&) {
            launched << program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
            return true;
        });
        // The panels are shown at a real size because several tests check visibility and click on
        // the tab row.
        pair = std::make_unique<VltrnSplit>(nullptr, help);
        pair->resize(1000, 600);
        pair->show();
        // Left starts on a and right on a/b; both listings must finish before any test acts on
        // them.
        pair->Start(P(Path("a")), {}, P(Path("a/b")), {});
        Wait(left());
        Wait(pair->Panel(1));
    }
    // Puts back the default launcher so a recording lambda capturing this fixture is not used
    // after the fixture is gone.
    void TearDown() override { SetLauncher({}); }
    QByteArray Path(const char* rel) const { return QFile::encodeName(root + QLatin1Char('/') + QLatin1String(rel)); }
    PIDL P(const QByteArray& path) const { return PIDL::FromNativePath(path); }
    ViewFrame* left() const { return pair->Panel(0); }
    // Polls for up to ten seconds until the listing is read, then processes events once more so
    // what follows the load, such as restoring focus, has run.
    static void Wait(ViewFrame* p) {
        ASSERT_TRUE(QTest::qWaitFor([p] { return !p->IsLoading(); }, 10000));
        QCoreApplication::processEvents();
    }
    // Absolute navigation followed by a wait, so the caller sees the new folder fully listed.
    void Go(ViewFrame* p, const char* rel) {
        p->Navigate(P(Path(rel)), ViewFrame::SBSP_ABSOLUTE, true, true);
        Wait(p);
    }
    // An opening is recognised by a running Executor task whose name starts with "open ".
    static bool OpenTaskTaken() {
        const QStringList running = Executor::Current().Running();
        return std::any_of(running.begin(), running.end(), [](const QString& n) { return n.startsWith(QLatin1String("open ")); });
    }
    QString Focused(ViewFrame* p) const { return p->View()->GetFocusedItemText(); }
    // Clears the selection first; each name is selected and focused in turn, so the last name ends
    // with the focus, and a missing name fails the test.
    void Select(ViewFrame* p, std::initializer_list<const char*> names) {
        p->View()->View()->Selection()->clear();
        for (const char* n : names) ASSERT_TRUE(p->View()->HighlightItem(QByteArray(n), iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED));
    }

    // Members are destroyed in reverse order, so the panels in pair go first, before the recorder,
    // the help object and the temporary tree.
    QTemporaryDir dir;
    QString root;
    QStringList launched;
    RecordingHelp help;
    std::unique_ptr<VltrnSplit> pair;
};

TEST_F(PanelTest, TheShownFolderAddsNoHistoryEntryAndUpSelectsWhereOneCameFrom) {
    // Going twice to a/b/c must leave the back/forward list as long as after the first visit.
    Go(left(), "a/b/c");
    const size_t entries = left()->History().BackForward().size();
    Go(left(), "a/b/c");
    EXPECT_EQ(left()->History().BackForward().size(), entries);
    const QString rootName = QFileInfo(root).fileName();
    // Command 38102 is sent four times from a/b/c; each time the focus must land on the folder
    // just left: c, b, a, then the temporary root's own name.
    for (const QString& expected : {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a"), rootName}) {
        left()->OnCommand(38102);
        Wait(left());
        EXPECT_EQ(Focused(left()), expected);
    }
    // Four steps from a/b/c end two levels above a, at the temporary root's parent.
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a")).Parent().Parent());
    left()->OnCommand(38106);  // Previous
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a")).Parent());
}

// Uses selections and command 110 on a, checking where the panel goes or what the recording
// launcher receives.
TEST_F(PanelTest, OpeningFollowsFoldersAndLinksAndRunsFiles) {
    ScriptedMsgService msgs;
    // Following the folder link must show the real path a/b, not a/to-b.
    Select(left(), {"to-b"});
    left()->OnCommand(110);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left()->CurrentPidl() == P(Path("a/b")); }, 5000));
    Wait(left());
    // Command 38102 takes the panel from a/b back to a, where the file link lives.
    left()->OnCommand(38102);
    Wait(left());
    Select(left(), {"to-one"});
    left()->OnCommand(110);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launched.isEmpty(); }, 5000));
    // The file link reaches the launcher under its own name, not as the path of its target.
    EXPECT_TRUE(launched.front().contains(QLatin1String("to-one"))) << launched.front().toStdString();

    // Two items ask first; No opens nothing.
    launched.clear();
    // Two selected items bring up message 2016 first; with No nothing is queued or launched.
    Select(left(), {"one.txt", "two.txt"});
    msgs.Answer(IDNO);
    left()->OnCommand(110);
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].id, 2016u);
    // Opening runs as a task; after No none was taken.
    EXPECT_FALSE(OpenTaskTaken());
    EXPECT_TRUE(launched.isEmpty());
    // With Yes both files are launched, one recorded string each.
    msgs.Answer(IDYES);
    left()->OnCommand(110);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launched.size() == 2; }, 5000));
}

TEST_F(PanelTest, AFolderThatCannotBeOpenedLeavesThePreviousOneShown) {
    ScriptedMsgService msgs;
    // a/missing does not exist: an error naming ENOENT is shown and the panel stays on a, visible,
    // with a as the last history entry.
    left()->Navigate(P(Path("a/missing")), ViewFrame::SBSP_ABSOLUTE, true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !msgs.Shown().empty(); }, 5000));
    EXPECT_TRUE(msgs.Shown()[0].text.contains(SystemErrorText(ENOENT)));
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a")));
    EXPECT_EQ(left()->View()->Folder(), P(Path("a")));
    EXPECT_TRUE(left()->View()->isVisible());
    EXPECT_EQ(left()->History().BackForward().back(), P(Path("a")));
}

// The volume's mount list is replaced by one holding "/" and the temporary root; removing a/b/c
// and refreshing must land on the temporary root, the deeper mount point, not on "/" nor on the
// still existing a/b.
TEST_F(PanelTest, RefreshAfterTheFolderVanishedLandsOnTheVolumeRoot) {
    ScriptedMsgService msgs;
    // The volume's root comes from the drive table's snapshot of the mount table: here
    // one that has the temporary folder mounted.
    struct KeepContext {
        // The destructor puts the saved context back at scope end, including when an ASSERT leaves
        // the test early.
        std::shared_ptr<const NsContext> saved = CurrentNsContext();
        ~KeepContext() { SetNsContext(saved); }
    } keep;
    SetVolumeSource(std::make_shared<VolumeList>(
        std::vector<Drive>{}, std::vector<QByteArray>{"/", QFile::encodeName(root)}));
    Go(left(), "a/b/c");
    ASSERT_TRUE(QDir(root + QStringLiteral("/a/b/c")).removeRecursively());
    left()->Refresh(true);
    const PIDL volumeRoot = PIDL::FromPath(root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left()->CurrentPidl() == volumeRoot; }, 5000));
}

// Reading the folder again keeps every selected item and the focus, as after a copy;
// after a delete the item that followed takes the focus alone.
TEST_F(PanelTest, RefreshKeepsTheSelectionOrFocusesWhatFollowed) {
    // Three items are selected and two.txt gets the focus; Refresh(true) must keep all three and
    // the focus.
    Select(left(), {"one.txt", "two.txt", "b"});
    ASSERT_TRUE(left()->View()->HighlightItem(QByteArray("two.txt"), iShellView::SVSI_FOCUSED));
    left()->Refresh(true);
    Wait(left());
    EXPECT_EQ(left()->SelectedCount(), 3);
    EXPECT_EQ(Focused(left()), QStringLiteral("two.txt"));

    // With a pending name, Refresh(false) must select and focus to-b alone.
    left()->SetPendingSelection("to-b");
    left()->Refresh(false);
    Wait(left());
    EXPECT_EQ(left()->SelectedCount(), 1);
    EXPECT_EQ(Focused(left()), QStringLiteral("to-b"));
}

// A browse request on the right panel first makes it active, then loads there; the left panel's
// folder stays a.
TEST_F(PanelTest, APassiveViewActsOnlyWhenItMayBecomeActive) {
    ViewFrame* right = pair->Panel(1);
    EXPECT_EQ(pair->Active(), left());
    right->BrowseTo(P(Path("a/b/c")), ViewFrame::SBSP_ABSOLUTE);
    EXPECT_EQ(pair->Active(), right);
    Wait(right);
    EXPECT_EQ(right->CurrentPidl(), P(Path("a/b/c")));
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a")));  // never the other panel's
}

// 120 folders are visited under a history limit of 500, yet the history menu must list exactly 100
// of them.
TEST_F(PanelTest, TheHistoryMenuOffersAtMostAHundredEntries) {
    for (int i = 0; i < 120; ++i) {
        const QByteArray name = "d" + QByteArray::number(i);
        QDir(root).mkpath(QString::fromLatin1("x/" + name));
    }
    left()->History().SetLimit(500);
    for (int i = 0; i < 120; ++i) {
        // Navigations are issued back to back, with one wait after the last.
        left()->Navigate(P(Path("x")).Append("d" + QByteArray::number(i)), ViewFrame::SBSP_ABSOLUTE, true, true);
    }
    Wait(left());
    QMenu menu;
    left()->FillHistoryMenu(menu);
    int entries = 0;
    // Only actions whose data lies from 39100 to 39199 count as history entries.
    for (QAction* a : menu.actions())
        if (a->data().toInt() >= 39100 && a->data().toInt() < 39200) ++entries;
    EXPECT_EQ(entries, 100);

    // Clear History asks; Yes keeps only the current entries.
    ScriptedMsgService msgs;
    msgs.Answer(IDYES);
    // The last menu action asks for confirmation; after Yes each list keeps one entry.
    menu.actions().back()->trigger();
    EXPECT_EQ(left()->History().Visited().size(), 1u);
    EXPECT_EQ(left()->History().BackForward().size(), 1u);
}

// Selection data splits files from folders; validation shows nothing when every item qualifies.
TEST_F(PanelTest, SelectionDataAndItsValidation) {
    ScriptedMsgService msgs;
    Select(left(), {"one.txt", "b"});
    SELECTED_DATA d = left()->GetSelectionData();
    // one.txt and b give one file and one folder, and files holds the file name alone.
    EXPECT_EQ(d.fileCount, 1);
    EXPECT_EQ(d.folderCount, 1);
    EXPECT_EQ(d.files, QStringList{QStringLiteral("one.txt")});
    EXPECT_TRUE(left()->ValidateSelection(d));
    EXPECT_TRUE(msgs.Shown().empty());

    // On the Desktop: Home is a folder of the file system, Computer is not.
    left()->GoToSpecialFolder(CSIDL_DESKTOP, {});
    Wait(left());
    left()->View()->View()->Selection()->clear();
    ASSERT_TRUE(left()->View()->HighlightItem(PIDL::Computer(), iShellView::SVSI_SELECT));
    SELECTED_DATA mixed = left()->GetSelectionData();
    EXPECT_FALSE(left()->ValidateSelection(mixed, QStringLiteral("copy")));
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("Cannot copy in:\n\nComputer\n\nChange the selection and try again."));
    // With the home folder added, one item remains: the second message asks to continue, so Yes
    // passes and No (the third message) fails.
    ASSERT_TRUE(left()->View()->HighlightItem(PIDL::FromPath(QDir::homePath()), iShellView::SVSI_SELECT));
    mixed = left()->GetSelectionData();
    msgs.Answer(IDYES);
    EXPECT_TRUE(left()->ValidateSelection(mixed, QStringLiteral("copy")));
    ASSERT_EQ(msgs.Shown().size(), 2u);
    EXPECT_EQ(msgs.Shown()[1].text,
              QStringLiteral("Cannot copy in:\n\nComputer\n\nContinue in the 1 remaining item(s) you've selected?"));
    msgs.Answer(IDNO);
    EXPECT_FALSE(left()->ValidateSelection(mixed, QStringLiteral("copy")));

    // In the drives folder with nothing selected, validation fails with a fourth message asking
    // for a selection.
    left()->GoToSpecialFolder(CSIDL_DRIVES, {});
    Wait(left());
    left()->View()->View()->Selection()->clear();
    SELECTED_DATA none = left()->GetSelectionData();
    EXPECT_FALSE(left()->ValidateSelection(none, QStringLiteral("copy")));
    ASSERT_EQ(msgs.Shown().size(), 4u);
    EXPECT_EQ(msgs.Shown()[3].text, QStringLiteral("Please select the item(s) in which to copy and try again."));
}

}  // namespace

namespace {

// With the other panel locked out, a double click in the passive view opens nothing in
// either panel, and its browse requests are not served by the active one.
TEST_F(PanelTest, APassivePanelThatMayNotBecomeActiveOpensNothing) {
    // The policy keeps the right panel from becoming active, so neither the default command nor a
    // browse request there may start work in either panel.
    InstallPolicies("\"DisableMenuPanelNext\"=dword:00000001\n");
    ViewFrame* right = pair->Panel(1);
    Select(left(), {"one.txt"});
    Select(right, {"c"});
    right->OnDefaultCommand();
    right->BrowseTo(P(Path("a/b/c")), ViewFrame::SBSP_ABSOLUTE);
    // Both would have started at once: an opening task, or a listing in either panel.
    EXPECT_FALSE(OpenTaskTaken());
    EXPECT_FALSE(left()->IsLoading());
    EXPECT_FALSE(right->IsLoading());
    // The default policies are put back before the remaining checks; the left panel must still be
    // active and both folders unchanged.
    Policies::Install(std::make_unique<Policies>());
    EXPECT_EQ(pair->Active(), left());
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a")));
    EXPECT_EQ(right->CurrentPidl(), P(Path("a/b")));
}

}  // namespace

namespace {

// A volume that never answers: the panel says it is reading, stays usable and can go
// elsewhere; the window never waits.
TEST_F(PanelTest, AHangingFolderNeverBlocksThePanel) {
    // Static because a local class cannot use the test's locals; atomic because Open sets it where
    // the test does not run and the test polls it.
    static std::atomic<bool> entered;
    entered = false;
    struct Hang : FolderSource {
        // Opening a path that ends in /hangs never returns; every other call goes to the real file
        // system source.
        int Open(const QByteArray& path) override {
            if (path.endsWith("/hangs")) {
                entered = true;
                for (;;) QThread::sleep(3600);
            }
            return real->Open(path);
        }
        int ReadNames(const NameFn& add) override { return real->ReadNames(add); }
        void Stat(Entry& e) override { real->Stat(e); }
        std::unique_ptr<FolderSource> real = MakeFileSystemSource();
    };
    FolderModel::SetDefaultSource([] { return std::make_unique<Hang>(); });
    // The panel must report loading and already name the hanging folder as current while the read
    // never finishes.
    left()->Navigate(P(Path("hangs")), ViewFrame::SBSP_ABSOLUTE, true, true);
    ASSERT_TRUE(QTest::qWaitFor([] { return entered.load(); }, 5000));
    EXPECT_TRUE(left()->IsLoading());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("hangs")));
    // Going elsewhere must still work while the hanging read sleeps.
    Go(left(), "a/b");
    // The default source is put back so later panels read the disk directly.
    FolderModel::SetDefaultSource({});
    EXPECT_FALSE(left()->IsLoading());
    // a/b holds the folder c alone.
    EXPECT_EQ(left()->ItemCount(), 1);  // c
}

TEST_F(PanelTest, ToolbarDropDownsListTheBackAndForwardEntriesAndTheViewModes) {
    // History is a, a/b, a/b/c, so the back list holds b then a, nearest first.
    Go(left(), "a/b");
    Go(left(), "a/b/c");
    // The entries of a list, nearest first.
    const auto entries = [](QMenu& menu) {
        QList<QAction*> out;
        for (QAction* a : menu.actions())
            if (a->data().toInt() >= Cmd::HistoryItemFirst && a->data().toInt() <= Cmd::HistoryItemLast) out << a;
        return out;
    };
    QMenu back;
    ASSERT_TRUE(left()->FillDropDownMenu(&back, Cmd::BackList));
    QList<QAction*> list = entries(back);
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0]->text().endsWith(QLatin1Char('b'))) << list[0]->text().toStdString();
    EXPECT_TRUE(list[1]->text().endsWith(QLatin1Char('a'))) << list[1]->text().toStdString();
    // Picking the farther back entry jumps straight to a; the forward list then holds b then c.
    list[1]->trigger();
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a")));
    QMenu forward;
    ASSERT_TRUE(left()->FillDropDownMenu(&forward, Cmd::ForwardList));
    list = entries(forward);
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[1]->text().endsWith(QLatin1Char('c'))) << list[1]->text().toStdString();

    QMenu history;
    // The history list shows all three folders.
    ASSERT_TRUE(left()->FillDropDownMenu(&history, Cmd::History));
    EXPECT_EQ(entries(history).size(), 3);

    // The view modes, the one in force checked; opening the menu again adds nothing.
    QMenu views;
    // The view menu is filled twice into one cleared menu: seven modes, one checked, and one
    // action group, so filling again adds no second group.
    for (int i = 0; i < 2; ++i) {
        views.clear();
        ASSERT_TRUE(left()->FillDropDownMenu(&views, Cmd::ViewMenu));
    }
    const QList<QAction*> modes = views.actions();
    ASSERT_EQ(modes.size(), 7);
    EXPECT_EQ(std::count_if(modes.begin(), modes.end(), [](QAction* a) { return a->isChecked(); }), 1);
    EXPECT_EQ(views.findChildren<QActionGroup*>().size(), 1);

    // What the panel has no list for is left to the frame.
    QMenu favorites;
    // False tells the caller the panel has no list for that id.
    EXPECT_FALSE(left()->FillDropDownMenu(&favorites, Cmd::Favorites));
}

// Right is on x with extra selected; left selects one.txt, two.txt, b and to-b.
TEST_F(PanelTest, SelectSameNamesSelectsThemInTheOtherPanelInOneGo) {
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("x/b")));
    for (const char* f : {"x/one.txt", "x/TWO.txt", "x/to-b", "x/extra"}) {
        QFile file(root + QLatin1Char('/') + QLatin1String(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ViewFrame* right = pair->Panel(1);
    Go(right, "x");
    Select(right, {"extra"});
    Select(left(), {"one.txt", "two.txt", "b", "to-b"});
    // Reads whether the panel would enable the command; the panel must handle the update itself.
    const auto enabled = [this] {
        CmdUI ui;
        ui.id = Cmd::SelectSameNames;
        EXPECT_TRUE(left()->OnUpdateCommand(ui));
        return ui.enabled;
    };
    EXPECT_TRUE(enabled());

    QItemSelectionModel* sel = right->View()->View()->Selection();
    int changes = 0;
    QObject::connect(sel, &QItemSelectionModel::selectionChanged, [&] { ++changes; });
    // Names match exactly: one.txt, b and to-b are found in x, two.txt is not matched by TWO.txt,
    // and the link to-b is matched by a file of that name.
    ASSERT_TRUE(left()->OnCommand(Cmd::SelectSameNames));
    // Exact names: "two.txt" is not "TWO.txt"; a file may match a link of that name.
    QList<QByteArray> got = right->View()->SelectedNames();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (QList<QByteArray>{"b", "one.txt", "to-b"}));
    // At most two selection changes and three ranges: the old selection cleared, the new one set
    // in one step rather than one change per name.
    EXPECT_LE(changes, 2);  // the old selection cleared, the new one in one step
    EXPECT_LE(sel->selection().size(), 3);
    // The active panel keeps its own selection.
    EXPECT_EQ(left()->SelectedCount(), 4);

    // Nothing selected here: nothing to look for.
    left()->View()->DeselectAll();
    // With nothing selected in the active panel the command is disabled.
    EXPECT_FALSE(enabled());
}

TEST_F(PanelTest, TheViewMenuChecksTheModeAndDetailsRestoresColumns) {
    QMenu menu;
    // Seven view modes, one checked; the panel starts in the mode with data 32837.
    left()->FillViewMenu(menu);
    ASSERT_EQ(menu.actions().size(), 7);
    QAction* checked = nullptr;
    for (QAction* a : menu.actions())
        if (a->isChecked()) checked = a;
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->data().toInt(), 32837);  // Details
    // Choosing the second mode switches the listing to thumbnails of size 96, and a freshly filled
    // menu checks that entry.
    menu.actions()[1]->trigger();  // L&arge
    EXPECT_EQ(left()->View()->GetCurrentInfo().viewMode, int(FVM_THUMBNAIL));
    EXPECT_EQ(left()->View()->GetCurrentInfo().iconSize, 96);
    QMenu again;
    left()->FillViewMenu(again);
    EXPECT_TRUE(again.actions()[1]->isChecked());
    // A new folder keeps the panel's mode.
    Go(left(), "a/b");
    // The mode stays Large after the panel moves to another folder.
    EXPECT_EQ(left()->View()->View()->CurrentMode(), FolderView::Mode::Large);
}

}  // namespace

namespace {

// Names a shell or an option parser would misread reach the opener whole: absolute
// paths, and a file URL for bytes that are not text.
TEST_F(PanelTest, OddNamesOpenAsThemselves) {
    ScriptedMsgService msgs;
    // These names begin with a dash, hold quotes, hold a byte that is not UTF-8, or hold a
    // newline.
    const QList<QByteArray> names = {"-rf", "it's \"q\"", "bad\xff", "line\nbreak"};
    for (const QByteArray& n : names) {
        // Files are made with open() on raw bytes so the non-text name reaches the disk unchanged.
        const int fd = ::open(QByteArray(Path("a") + '/' + n).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    left()->Refresh(false);
    Wait(left());
    left()->View()->View()->Selection()->clear();
    for (const QByteArray& n : names) ASSERT_TRUE(left()->View()->HighlightItem(n, iShellView::SVSI_SELECT)) << n.constData();
    // Four items bring up the question first; Yes lets every item be launched.
    msgs.Answer(IDYES);
    left()->OnCommand(110);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launched.size() == names.size(); }, 5000));
    const QString a = QFile::decodeName(Path("a"));
    // Each name is passed as one absolute path after xdg-open, so "-rf" cannot read as an option.
    EXPECT_TRUE(launched.contains(QStringLiteral("xdg-open ") + a + QStringLiteral("/-rf"))) << launched.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(launched.contains(QStringLiteral("xdg-open ") + a + QStringLiteral("/it's \"q\"")));
    EXPECT_TRUE(launched.contains(QStringLiteral("xdg-open ") + a + QStringLiteral("/line\nbreak")));
    // The non-text name becomes a file URL with its path percent-encoded, slashes kept.
    EXPECT_TRUE(launched.contains(QStringLiteral("xdg-open file://") + QString::fromLatin1(Path("a").toPercentEncoding("/")) +
                                  QStringLiteral("/bad%FF")));
}

}  // namespace

namespace {

// Stored columns apply in another folder; in a virtual folder both commands are off.
TEST_F(PanelTest, StoreAndRestoreColumns) {
    // Columns Name 333 and Owner 77, sorted by Owner with false, are set on the left panel.
    iShellView* v = left()->View();
    v->SetColumns({{FolderModel::Name, 333}, {FolderModel::Owner, 77}});
    v->SetSortKeys({{FolderModel::Owner, false}});
    // The command kept in restore is disabled until command 32858 has stored a layout.
    CmdUI restore;
    restore.id = 32859;
    left()->OnUpdateCommand(restore);
    EXPECT_FALSE(restore.enabled);  // nothing stored yet
    ASSERT_TRUE(left()->OnCommand(32858));
    left()->OnUpdateCommand(restore);
    EXPECT_TRUE(restore.enabled);

    // The right panel shows other columns until it restores the stored ones: same widths and same
    // sort key.
    ViewFrame* right = pair->Panel(1);
    EXPECT_NE(right->View()->VisibleColumns(), (std::vector<int>{FolderModel::Name, FolderModel::Owner}));
    right->OnCommand(32859);
    EXPECT_EQ(right->View()->ColumnWidths(), (std::vector<std::pair<int, int>>{{FolderModel::Name, 333}, {FolderModel::Owner, 77}}));
    EXPECT_EQ(right->View()->SortKeys(), (std::vector<std::pair<int, bool>>{{FolderModel::Owner, false}}));

    // In the drives folder both commands are handled but disabled.
    left()->GoToSpecialFolder(CSIDL_DRIVES, {});
    Wait(left());
    for (int id : {32858, 32859}) {
        CmdUI ui;
        ui.id = id;
        ASSERT_TRUE(left()->OnUpdateCommand(ui));
        EXPECT_FALSE(ui.enabled) << id;
    }
    // The panel's own layout followed it: back in a folder, the left panel has its columns.
    Go(left(), "a/b");
    EXPECT_EQ(left()->View()->VisibleColumns(), (std::vector<int>{FolderModel::Name, FolderModel::Owner}));
}

// A file the desktop has no application for: Enter says why and offers another
// application instead of doing nothing; a link loop says it is one.
TEST_F(PanelTest, AFileThatCannotBeOpenedSaysWhyAndOffersOpenWith) {
    ScriptedMsgService msgs;
    // The opener script prints an xdg-open style error on stderr and exits 3.
    const QString opener = root + QStringLiteral("/opener.sh");
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    // The real launcher runs again so the script's output and exit status reach the panel.
    SetLauncher({});
    SetOpenerProgram(opener);
    Select(left(), {"one.txt"});
    msgs.Answer(IDNO);
    left()->OnCommand(110);
    // The opener is reset before the ASSERT, so a failed wait still leaves no script in place.
    const bool shown = QTest::qWaitFor([&] { return !msgs.Shown().empty(); }, 10000);
    SetOpenerProgram({});
    ASSERT_TRUE(shown);
    const MsgRequest& m = msgs.Shown()[0];
    // The message starts with the file's path, quotes the opener's error, offers another
    // application and has Yes/No buttons; No was answered, so nothing further opens.
    EXPECT_TRUE(m.text.startsWith(QString::fromLocal8Bit(Path("a/one.txt")))) << m.text.toStdString();
    EXPECT_TRUE(m.text.contains(QLatin1String("no method available"))) << m.text.toStdString();
    EXPECT_TRUE(m.text.contains(QLatin1String("Choose another application")));
    EXPECT_EQ(m.flags & 0xF, unsigned(MB_YESNO));

    // A link pointing at itself; opening it must show the ELOOP text in a second message.
    ASSERT_EQ(::symlink("loop", Path("a/loop").constData()), 0);
    left()->Refresh(false);
    Wait(left());
    Select(left(), {"loop"});
    left()->OnCommand(110);
    ASSERT_TRUE(QTest::qWaitFor([&] { return msgs.Shown().size() == 2; }, 10000));
    EXPECT_TRUE(msgs.Shown()[1].text.contains(SystemErrorText(ELOOP))) << msgs.Shown()[1].text.toStdString();
}

}  // namespace

// ---- Tabs -----------------------------------------------------------------------------

namespace {

class PanelTabsTest : public PanelTest {
protected:
    // Sets up the PanelTest tree and panels first, then dates the folders back.
    void SetUp() override {
        PanelTest::SetUp();
        // The folders were made just now: dated back, a kept listing of them is fresh.
        for (const char* rel : {"a", "a/b", "a/b/c"}) Age(rel);
    }
    // Sets both access and change times of a folder to one fixed past time, so any later change to
    // it gives a newer time.
    void Age(const char* rel) {
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path(rel).constData(), old, 0), 0);
    }
    // Switches the left panel's tab and waits for any listing that starts.
    void SwitchTo(int i) {
        left()->SwitchToTab(i);
        Wait(left());
    }
    std::vector<PIDL> Folders() const { return left()->Tabs().Folders(); }
    // Waits until no background task named "check " runs, then processes events a few times so
    // their results are delivered.
    static void WaitForChecks() {
        ASSERT_TRUE(QTest::qWaitFor([] {
            const QStringList running = Executor::Current().Running();
            return std::none_of(running.begin(), running.end(), [](const QString& n) { return n.startsWith(QLatin1String("check ")); });
        }, 5000));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(PanelTabsTest, EachTabKeepsItsFolderHistoryListingAndFocus) {
    // One tab: the tab row stays hidden.
    EXPECT_EQ(left()->Tabs().Count(), 1);
    EXPECT_FALSE(left()->TabRow()->isVisible());
    iShellView* listingA = left()->View();
    Select(left(), {"b"});
    CmdUI ui;
    ui.id = Cmd::NewTab;
    ASSERT_TRUE(left()->OnUpdateCommand(ui));
    EXPECT_TRUE(ui.enabled);
    // With b selected and the command enabled, a new tab opens on a/b as the second, current tab,
    // and the row appears titled "b".
    left()->OnCommand(Cmd::NewTab);
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a/b")));
    EXPECT_EQ(left()->Tabs().Count(), 2);
    EXPECT_EQ(left()->Tabs().Current(), 1);
    EXPECT_TRUE(left()->TabRow()->isVisible());
    EXPECT_EQ(left()->TabRow()->tabText(1), QStringLiteral("b"));
    Go(left(), "a/b/c");

    // Back in the first tab: the same listing, not read again, with its focus.
    QSignalSpy reads(listingA->Model(), &FolderModel::loaded);
    // The first tab comes back with the same listing object, no loading, its focus on b and its
    // own history, just a.
    left()->SwitchToTab(0);
    EXPECT_EQ(left()->View(), listingA);
    EXPECT_FALSE(left()->IsLoading());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a")));
    EXPECT_EQ(Focused(left()), QStringLiteral("b"));
    EXPECT_EQ(left()->History().BackForward(), (std::vector<PIDL>{P(Path("a"))}));
    // After the freshness checks end, the listing must not have been read again.
    WaitForChecks();
    EXPECT_EQ(reads.count(), 0);

    // The second tab kept its own way back.
    SwitchTo(1);
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a/b/c")));
    // The second tab's own history goes back from a/b/c to a/b, and the tab's folder follows.
    left()->OnCommand(Cmd::FolderPrevious);
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a/b")));
    EXPECT_EQ(Folders(), (std::vector<PIDL>{P(Path("a")), P(Path("a/b"))}));
}

TEST_F(PanelTabsTest, AKeptListingOfAFolderThatChangedIsReadAgain) {
    // one.txt is focused before a second tab opens on a/b.
    Select(left(), {"one.txt"});
    ASSERT_TRUE(left()->OpenInNewTab(P(Path("a/b"))));
    Wait(left());
    // A new file in a changes the folder's time, so the kept listing no longer counts as fresh.
    QFile added(QFile::decodeName(Path("a/three.txt")));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.close();
    // On return the listing is read again and shows three.txt, with the focus still on one.txt.
    left()->SwitchToTab(0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return left()->View()->Model()->RowOfName("three.txt") >= 0; }, 5000));
    Wait(left());
    EXPECT_EQ(Focused(left()), QStringLiteral("one.txt"));
}

TEST_F(PanelTabsTest, CommandsCycleCloseAndObeyTheOptions) {
    ASSERT_TRUE(left()->OpenInNewTab(P(Path("a/b"))));
    ASSERT_TRUE(left()->OpenInNewTab(P(Path("a/b/c"))));
    Wait(left());
    const std::vector<PIDL> three{P(Path("a")), P(Path("a/b")), P(Path("a/b/c"))};
    ASSERT_EQ(Folders(), three);
    // Three tabs with the last current; next wraps to the first and previous wraps back to the
    // last.
    left()->OnCommand(Cmd::NextTab);  // after the last, the first
    Wait(left());
    EXPECT_EQ(left()->Tabs().Current(), 0);
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a")));
    left()->OnCommand(Cmd::PreviousTab);  // before the first, the last
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a/b/c")));

    // Disabled: the row goes, and no tab command does anything.
    left()->SetTabOptions(true, true);
    EXPECT_FALSE(left()->TabRow()->isVisible());
    EXPECT_FALSE(left()->OpenInNewTab(P(Path("a"))));
    for (int id : {int(Cmd::NewTab), int(Cmd::DuplicateTab), int(Cmd::CloseTab), int(Cmd::NextTab), int(Cmd::PreviousTab)}) {
        // deep.txt lives in a/b/c, the folder of the current third tab; tabs and current index
        // must stay as they were.
        Select(left(), {"deep.txt"});
        left()->OnCommand(id);
        Wait(left());
        CmdUI ui;
        ui.id = id;
        ASSERT_TRUE(left()->OnUpdateCommand(ui));
        EXPECT_FALSE(ui.enabled) << id;
        EXPECT_EQ(Folders(), three) << id;
        EXPECT_EQ(left()->Tabs().Current(), 2) << id;
    }
    left()->SetTabOptions(false, false);
    EXPECT_TRUE(left()->TabRow()->isVisible());

    // Closing the last tab shows the one before it, a/b; closing again leaves one tab and hides
    // the row.
    left()->OnCommand(Cmd::CloseTab);  // the last: the new last is shown
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a/b")));
    left()->OnCommand(Cmd::CloseTab);
    Wait(left());
    EXPECT_EQ(Folders(), (std::vector<PIDL>{P(Path("a"))}));
    EXPECT_FALSE(left()->TabRow()->isVisible());
    left()->OnCommand(Cmd::CloseTab);  // the one tab stays
    EXPECT_EQ(left()->Tabs().Count(), 1);
    // SetTabOptions(false, true) shows the row even with one tab.
    left()->SetTabOptions(false, true);
    EXPECT_TRUE(left()->TabRow()->isVisible());

    // The policy blocks new tabs; after clearing it the count is still one.
    InstallPolicies("\"DisableMenuViewTabsOpenNewTab\"=dword:00000001\n");
    EXPECT_FALSE(left()->OpenInNewTab(P(Path("a/b"))));
    InstallPolicies({});
    EXPECT_EQ(left()->Tabs().Count(), 1);
}

TEST_F(PanelTabsTest, RowGesturesAndMenuActOnTheRightTab) {
    for (const char* rel : {"a/b", "a/b/c"}) ASSERT_TRUE(left()->OpenInNewTab(P(Path(rel))));
    Wait(left());
    CViewTab* row = left()->TabRow();
    // The row must be on screen for the clicks to reach real tab rectangles.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row->window()));
    // Middle click on a tab left of the current one; the next switch must not put a
    // folder into the wrong tab.
    QTest::mouseClick(row, Qt::MiddleButton, {}, row->tabRect(0).center());
    ASSERT_EQ(Folders(), (std::vector<PIDL>{P(Path("a/b")), P(Path("a/b/c"))}));
    EXPECT_EQ(left()->Tabs().Current(), 1);
    // Left click on the first tab switches to a/b without changing the folders of either tab.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->tabRect(0).center());
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a/b")));
    EXPECT_EQ(Folders(), (std::vector<PIDL>{P(Path("a/b")), P(Path("a/b/c"))}));

    // The menu of the second tab switches to it first; Move left swaps the titles.
    QMenu menu;
    // Opening the menu for the second tab first switches to it.
    left()->FillTabMenu(menu, 1);
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a/b/c")));
    std::map<int, QAction*> items;
    for (QAction* a : menu.actions()) items[a->data().toInt()] = a;
    // Five items; as the last tab cannot move right, item 13 is disabled and item 12 enabled.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[13]->text(), QStringLiteral("Move &right"));
    EXPECT_FALSE(items[13]->isEnabled());
    EXPECT_TRUE(items[12]->isEnabled());
    // Item 12 moves a/b/c to the front: first title "c", current index 0.
    items[12]->trigger();
    EXPECT_EQ(row->tabText(0), QStringLiteral("c"));
    EXPECT_EQ(left()->Tabs().Current(), 0);
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a/b/c")));
    QMenu again;
    left()->FillTabMenu(again, 0);
    for (QAction* a : again.actions())
        if (a->data().toInt() == 11) a->trigger();  // Close others
    EXPECT_EQ(Folders(), (std::vector<PIDL>{P(Path("a/b/c"))}));
    // Double click on the row's empty right end opens a new tab on the current folder, so two tabs
    // show a/b/c.
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(row->width() - 5, row->height() / 2));
    Wait(left());
    EXPECT_EQ(Folders(), (std::vector<PIDL>{P(Path("a/b/c")), P(Path("a/b/c"))}));
}

TEST_F(PanelTabsTest, TabsComeBackAfterARestartAndBadStoredDataGivesOneTab) {
    for (const char* rel : {"a/b", "a/b/c"}) ASSERT_TRUE(left()->OpenInNewTab(P(Path(rel))));
    Wait(left());
    SwitchTo(1);
    // Three tabs with the second current are stored as a count of 3 and an index of 1.
    pair->SaveState();
    {
        RegKey key;
        ASSERT_TRUE(key.Open(RegKey::AppPath()));
        EXPECT_EQ(key.GetDword(QStringLiteral("Tabs1Count")), 3u);
        EXPECT_EQ(key.GetDword(QStringLiteral("Tabs1Ind")), 1u);
    }
    // Drops the panels and starts new ones with no starting folders, so they take the stored tabs.
    const auto restart = [this] {
        pair.reset();
        ViewFrame::ResetCounter();
        pair = std::make_unique<VltrnSplit>(nullptr, help);
        pair->show();
        pair->Start(std::nullopt, {}, std::nullopt, {});
        Wait(left());
    };
    restart();
    // All three tabs return, the second current and shown.
    EXPECT_EQ(Folders(), (std::vector<PIDL>{P(Path("a")), P(Path("a/b")), P(Path("a/b/c"))}));
    EXPECT_EQ(left()->Tabs().Current(), 1);
    EXPECT_EQ(left()->CurrentPidl(), P(Path("a/b")));

    // Stored values that cannot all hold: bytes that are no serialized list, an empty list with
    // the largest count, and a one-entry list with the largest count and index.
    const struct {
        const char* what;
        QByteArray blob;
        quint32 count, index;
    } hostile[] = {
        {"garbage", QByteArray("\x01\xff\xff\xff\x7f junk", 10), 5, 0},
        {"empty", QByteArray(), 0xFFFFFFFFu, 0},
        {"index beyond", PIDL::SerializeList({P(Path("a/b/c"))}), 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    // Each case writes the values, restarts with a/b as the starting folder and expects a/b in the
    // current tab with at most two tabs.
    for (const auto& h : hostile) {
        {
            RegKey key;
            ASSERT_TRUE(key.Open(RegKey::AppPath(), true));
            key.PutBin(QStringLiteral("Tabs1"), h.blob);
            key.PutDword(QStringLiteral("Tabs1Count"), h.count);
            key.PutDword(QStringLiteral("Tabs1Ind"), h.index);
            ASSERT_TRUE(key.Close());
        }
        pair.reset();  // nothing stored over it
        ViewFrame::ResetCounter();
        pair = std::make_unique<VltrnSplit>(nullptr, help);
        pair->Start(P(Path("a/b")), {}, std::nullopt, {});
        Wait(left());
        EXPECT_EQ(left()->CurrentPidl(), P(Path("a/b"))) << h.what;
        EXPECT_EQ(left()->Tabs().At(left()->Tabs().Current()).folder, P(Path("a/b"))) << h.what;
        EXPECT_LE(left()->Tabs().Count(), 2) << h.what;
    }
}

TEST_F(PanelTabsTest, ANewTabOnAnUnreadableFolderGoesAgain) {
    // A folder gone before it was read, and one without permission (which root has).
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("a/locked")));
    // chmod 0 removes every permission; root can still read such a folder, so the locked case runs
    // only for other users.
    ASSERT_EQ(::chmod(Path("a/locked").constData(), 0), 0);
    std::vector<const char*> unreadable{"a/missing"};
    if (::geteuid() != 0) unreadable.push_back("a/locked");
    // Each failed new tab shows one message and leaves one tab, the same listing on a and the
    // focus on two.txt.
    for (const char* rel : unreadable) {
        ScriptedMsgService msgs;
        iShellView* listing = left()->View();
        Select(left(), {"two.txt"});
        left()->OpenInNewTab(P(Path(rel)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return msgs.Shown().size() == 1; }, 5000)) << rel;
        EXPECT_EQ(left()->Tabs().Count(), 1) << rel;
        EXPECT_EQ(left()->CurrentPidl(), P(Path("a"))) << rel;
        EXPECT_EQ(left()->View(), listing) << rel;
        EXPECT_EQ(Focused(left()), QStringLiteral("two.txt")) << rel;
    }
    ::chmod(Path("a/locked").constData(), 0700);
}

}  // namespace
