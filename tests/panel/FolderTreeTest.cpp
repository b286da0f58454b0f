#include "corelib/Policies.h"
#include "frame/CommandIds.h"
#include "frame/CommandTarget.h"
#include "panel/FolderBar.h"
#include "panel/FolderTreeModel.h"
#include "panel/ViewFrame.h"
#include "panel/VltrnSplit.h"
#include "panel/ViewState.h"
#include "platform/RegKey.h"
#include "support/HangingCall.h"
#include "support/RecordingHelp.h"
#include "support/TestPolicies.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Folders under the temporary home, so that the tree reaches them through Home:
//   a/ (b10/, b2/ (c/ (d/)), .hid/, to-b2 -> b2, file.txt), e/
struct Fixture {
    QTemporaryDir dir{QDir::homePath() + QStringLiteral("/tree-XXXXXX")};
    Fixture() {
        for (const char* d : {"a/b10", "a/b2/c/d", "a/.hid", "e"}) QDir(dir.path()).mkpath(QString::fromLatin1(d));
        QFile f(Path("a/file.txt"));
        (void)f.open(QIODevice::WriteOnly);
        QFile::link(QStringLiteral("b2"), Path("a/to-b2"));
    }
    QString Path(const char* rel = "") const {
        return *rel ? dir.path() + QLatin1Char('/') + QLatin1String(rel) : dir.path();
    }
    PIDL P(const char* rel = "") const { return PIDL::FromPath(Path(rel)); }
};

QStringList Names(const QAbstractItemModel& m, const QModelIndex& parent) {
    QStringList out;
    for (int r = 0; r < m.rowCount(parent); ++r) out << m.index(r, 0, parent).data().toString();
    return out;
}

QModelIndex Child(const QAbstractItemModel& m, const QModelIndex& parent, const QString& name) {
    for (int r = 0; r < m.rowCount(parent); ++r)
        if (m.index(r, 0, parent).data().toString() == name) return m.index(r, 0, parent);
    return {};
}

// Expands folder in the model alone and waits until it is read.
bool Read(FolderTreeModel& m, const QModelIndex& folder) {
    if (m.canFetchMore(folder)) m.fetchMore(folder);
    return QTest::qWaitFor([&] { return m.IsRead(folder); }, 10000);
}

// Reads the top folder, then its folder "a"; invalid when either could not be read.
QModelIndex ReadA(FolderTreeModel& m) {
    if (!Read(m, m.RootIndex())) return {};
    const QModelIndex a = Child(m, m.RootIndex(), QStringLiteral("a"));
    return Read(m, a) ? a : QModelIndex();
}

// A source that hangs in Open for folders named "hangs", until released.
struct HangingSource : FolderSource {
    explicit HangingSource(std::shared_ptr<HangingCall> call) : call(std::move(call)) {}
    int Open(const QByteArray& path) override {
        if (path.endsWith("/hangs")) call->Wait();
        return real->Open(path);
    }
    int ReadNames(const NameFn& add) override { return real->ReadNames(add); }
    void Stat(Entry& e) override { real->Stat(e); }
    std::shared_ptr<HangingCall> call;
    std::unique_ptr<FolderSource> real = MakeFileSystemSource();
};

TEST(FolderTreeModel, FoldersAreReadOnExpansionOnlyAndSortedByName) {
    Fixture fx;
    ASSERT_TRUE(QFile::link(QStringLiteral("e"), fx.Path("to-e")));
    FolderTreeModel m(fx.P());
    const QModelIndex root = m.RootIndex();
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(m.rowCount(), 1);
    // Nothing read before the user opens the level, but it shows an arrow.
    EXPECT_EQ(m.rowCount(root), 0);
    EXPECT_TRUE(m.hasChildren(root));
    EXPECT_TRUE(m.canFetchMore(root));
    m.fetchMore(root);
    // Meanwhile one row says the folder is being read.
    if (!m.IsRead(root)) {
        ASSERT_EQ(m.rowCount(root), 1);
        EXPECT_EQ(m.index(0, 0, root).data().toString(), QStringLiteral("reading..."));
        EXPECT_FALSE(m.flags(m.index(0, 0, root)) & Qt::ItemIsSelectable);
        EXPECT_TRUE(m.PidlOf(m.index(0, 0, root)).IsEmpty());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.IsRead(root); }, 10000));
    EXPECT_EQ(Names(m, root), (QStringList{QStringLiteral("a"), QStringLiteral("e"), QStringLiteral("to-e")}));
    const QModelIndex a = Child(m, root, QStringLiteral("a"));
    ASSERT_TRUE(Read(m, a));
    // Folders and links to folders, natural order, no files; dot-folders shown by default.
    EXPECT_EQ(Names(m, a), (QStringList{QStringLiteral(".hid"), QStringLiteral("b2"), QStringLiteral("b10"),
                                        QStringLiteral("to-b2")}));
    EXPECT_EQ(m.PidlOf(Child(m, a, QStringLiteral("b2"))), fx.P("a/b2"));
    // An empty folder has no arrow: where the link count cannot tell, it loses it once
    // read (a link's own count never tells).
    for (const char* name : {"e", "to-e"}) {
        const QModelIndex e = Child(m, root, QLatin1String(name));
        ASSERT_TRUE(e.isValid()) << name;
        if (QLatin1String(name) == QLatin1String("to-e")) {
            EXPECT_TRUE(m.hasChildren(e));
        }
        if (m.canFetchMore(e)) {
            ASSERT_TRUE(Read(m, e)) << name;
        }
        EXPECT_EQ(m.rowCount(e), 0) << name;
        EXPECT_FALSE(m.hasChildren(e)) << name;
        EXPECT_FALSE(m.canFetchMore(e)) << name;
    }
}

TEST(FolderTreeModel, HiddenFoldersFollowTheOption) {
    Fixture fx;
    FolderTreeModel m(fx.P());
    m.SetShowHidden(false);
    const QModelIndex a = ReadA(m);
    ASSERT_TRUE(a.isValid());
    EXPECT_FALSE(Names(m, a).contains(QStringLiteral(".hid")));
    QSignalSpy read(&m, &FolderTreeModel::folderRead);
    m.SetShowHidden(true);  // what was read is read again
    ASSERT_TRUE(QTest::qWaitFor([&] { return Names(m, a).contains(QStringLiteral(".hid")); }, 10000));
    m.SetShowHidden(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Names(m, a).contains(QStringLiteral(".hid")); }, 10000));
    EXPECT_TRUE(Names(m, a).contains(QStringLiteral("b2")));
}

TEST(FolderTreeModel, ReadingAgainShowsRemovedAndRenamedFoldersAndKeepsTheRest) {
    Fixture fx;
    FolderTreeModel m(fx.P());
    const QModelIndex a = ReadA(m);
    ASSERT_TRUE(a.isValid());
    const QPersistentModelIndex b2 = Child(m, a, QStringLiteral("b2"));
    ASSERT_TRUE(Read(m, b2));
    ASSERT_EQ(Names(m, b2), QStringList{QStringLiteral("c")});

    // Outside the program: b10 renamed, e removed, a new folder.
    ASSERT_TRUE(QDir(fx.Path("a")).rename(QStringLiteral("b10"), QStringLiteral("b11")));
    ASSERT_TRUE(QDir(fx.Path("e")).removeRecursively());
    ASSERT_TRUE(QDir(fx.Path("a")).mkdir(QStringLiteral("b3")));
    m.Refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Names(m, a).contains(QStringLiteral("b11")) && m.IsRead(m.RootIndex()) &&
                                             m.IsRead(a) && m.IsRead(b2); },
                                10000));
    EXPECT_EQ(Names(m, m.RootIndex()), QStringList{QStringLiteral("a")});
    EXPECT_EQ(Names(m, a), (QStringList{QStringLiteral(".hid"), QStringLiteral("b2"), QStringLiteral("b3"),
                                        QStringLiteral("b11"), QStringLiteral("to-b2")}));
    // The folder that stayed kept its row and what was read below it.
    ASSERT_TRUE(b2.isValid());
    EXPECT_EQ(b2.data().toString(), QStringLiteral("b2"));
    EXPECT_EQ(Names(m, b2), QStringList{QStringLiteral("c")});

    // A folder removed with its whole branch, at its next expansion.
    ASSERT_TRUE(QDir(fx.Path("a/b2/c")).removeRecursively());
    m.Reread(b2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.IsRead(b2) && m.rowCount(b2) == 0; }, 10000));
    EXPECT_FALSE(m.hasChildren(b2));
}

TEST(FolderTreeModel, FindReadsTheLevelsOnTheWay) {
    Fixture fx;
    FolderTreeModel m(fx.P());
    FolderTreeModel::Found f;
    int attempts = 0;
    // Each "pending" answer is followed by a level being read, never by a loop.
    while (!(f = m.Find(fx.P("a/b2/c/d"), attempts == 0)).index.isValid()) {
        ASSERT_TRUE(f.pending);
        ASSERT_LT(++attempts, 10);
        QSignalSpy read(&m, &FolderTreeModel::folderRead);
        ASSERT_TRUE(read.wait(10000));
    }
    EXPECT_EQ(m.PidlOf(f.index), fx.P("a/b2/c/d"));
    ASSERT_EQ(f.path.size(), 4u);
    EXPECT_EQ(m.PidlOf(f.path.front()), fx.P());
    EXPECT_EQ(m.PidlOf(f.path.back()), fx.P("a/b2/c"));
    // The target's own level is not read.
    EXPECT_FALSE(m.IsRead(f.index));

    struct Case {
        const char* what;
        PIDL target;
    } outside[] = {{"outside the root", PIDL::FromPath(QDir::tempPath())}, {"the Desktop", PIDL::Desktop()}};
    for (const Case& c : outside) {
        const FolderTreeModel::Found none = m.Find(c.target, true);
        EXPECT_FALSE(none.index.isValid()) << c.what;
        EXPECT_FALSE(none.pending) << c.what;
    }
    // A folder made after its parent was read: read again when asked to, then found.
    ASSERT_TRUE(QDir(fx.Path("a")).mkdir(QStringLiteral("new")));
    EXPECT_FALSE(m.Find(fx.P("a/new"), false).pending);
    ASSERT_TRUE(m.Find(fx.P("a/new"), true).pending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.Find(fx.P("a/new"), false).index.isValid(); }, 10000));
}

TEST(FolderTreeModel, AFolderThatHangsShowsReadingAndBlocksNothing) {
    Fixture fx;
    ASSERT_TRUE(QDir(fx.Path("a")).mkpath(QStringLiteral("hangs/x")));
    auto call = std::make_shared<HangingCall>();
    {
        auto m = std::make_unique<FolderTreeModel>(fx.P(), [call] { return std::make_unique<HangingSource>(call); });
        const QModelIndex a = ReadA(*m);
        ASSERT_TRUE(a.isValid());
        const QPersistentModelIndex hangs = Child(*m, a, QStringLiteral("hangs"));
        m->fetchMore(hangs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return call->waiting.load() == 1; }, 10000));
        EXPECT_TRUE(m->IsReading(hangs));
        ASSERT_EQ(m->rowCount(hangs), 1);
        EXPECT_EQ(m->index(0, 0, hangs).data().toString(), QStringLiteral("reading..."));
        // Other folders go on being read meanwhile.
        ASSERT_TRUE(Read(*m, Child(*m, a, QStringLiteral("b2"))));
        // Reading everything again, and going away, never wait for the stuck call.
        m->Refresh();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m->IsRead(a); }, 10000));
        EXPECT_TRUE(m->IsReading(hangs));
    }
    call->Release();
}

TEST(FolderTreeModel, AReadingThatIsRefusedKeepsWhatWasRead) {
    Fixture fx;
    FolderTreeModel m(fx.P());
    const QModelIndex a = ReadA(m);
    ASSERT_TRUE(a.isValid());
    const QStringList before = Names(m, a);
    FullMayHangLane full;  // no thread left for anything that may hang
    ASSERT_TRUE(full.taken);
    QSignalSpy read(&m, &FolderTreeModel::folderRead);
    m.Reread(a);
    ASSERT_TRUE(read.wait(10000));
    EXPECT_TRUE(m.IsRead(a));
    EXPECT_EQ(Names(m, a), before);
}

TEST(FolderBarWidth, ClampRatioAndResize) {
    struct Case {
        int w, client, clamped;
    } clamps[] = {
        {30, 900, 50}, {880, 900, 850}, {300, 900, 300}, {50, 100, 50},
        {200, 80, 40},   // narrower than both margins: half of it
        {200, 0, 200},   // no width yet: unchanged
        {200, -5, 200},
    };
    for (const Case& c : clamps) EXPECT_EQ(FolderBarWidth::Clamp(c.w, c.client), c.clamped) << c.w << " in " << c.client;
    EXPECT_EQ(FolderBarWidth::Ratio(300, 900), 333);
    EXPECT_EQ(FolderBarWidth::Ratio(300, 0), std::nullopt);
    EXPECT_EQ(FolderBarWidth::FromRatio(333, 900), 299);
    EXPECT_EQ(FolderBarWidth::FromRatio(10, 900), 50);
    EXPECT_EQ(FolderBarWidth::FromRatio(1000, 900), 850);
    EXPECT_EQ(FolderBarWidth::FromRatio(333, 0), 0);
}

TEST(FolderBarSync, RetriesForOneSecondAfterTheFirstFailure) {
    SyncRetry r;
    EXPECT_TRUE(r.Failed(10000));
    EXPECT_TRUE(r.Failed(10500));
    EXPECT_TRUE(r.Failed(11000));
    EXPECT_FALSE(r.Failed(11001));
    // Given up: a new failure starts a new second.
    EXPECT_TRUE(r.Failed(20000));
    r.Succeeded();
    EXPECT_TRUE(r.Failed(30000));
    EXPECT_TRUE(r.Failed(30900));
}

class FolderBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar = std::make_unique<FolderBar>(fx.P());
        bar->resize(300, 400);
        bar->show();
    }
    QModelIndex Current() const { return bar->Tree()->currentIndex(); }
    Fixture fx;
    std::unique_ptr<FolderBar> bar;
};

TEST_F(FolderBarTest, SyncSelectsTheFolderExpandsTheWayAndCollapsesItsChildren) {
    QSignalSpy chosen(bar.get(), &FolderBar::folderChosen);
    bar->SyncTo(fx.P("a/b2/c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->SelectedFolder() == fx.P("a/b2/c"); }, 10000));
    FolderTreeModel* m = bar->Model();
    for (QModelIndex i = Current().parent(); i.isValid(); i = i.parent()) EXPECT_TRUE(bar->Tree()->isExpanded(i));
    // The folder's own level is read and its children stay closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->IsRead(Current()); }, 10000));
    ASSERT_EQ(m->rowCount(Current()), 1);
    EXPECT_FALSE(bar->Tree()->isExpanded(m->index(0, 0, Current())));
    // What the panel selects is never taken for the user's choice.
    EXPECT_EQ(chosen.count(), 0);

    // Backspace in the tree: the parent is selected, nothing is opened.
    QTest::keyClick(bar->Tree(), Qt::Key_Backspace);
    EXPECT_EQ(bar->SelectedFolder(), fx.P("a/b2"));
    EXPECT_EQ(chosen.count(), 0);
    // Enter opens the selected folder.
    QTest::keyClick(bar->Tree(), Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<PIDL>(), fx.P("a/b2"));
    // A click on an item's label opens it.
    const QRect r = bar->Tree()->visualRect(Current());
    QTest::mouseClick(bar->Tree()->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(chosen.count(), 2);
}

TEST_F(FolderBarTest, AFolderOutsideTheTreeLeavesTheSelectionAlone) {
    bar->SyncTo(fx.P("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->SelectedFolder() == fx.P("a"); }, 10000));
    bar->SyncTo(PIDL::FromPath(QDir::tempPath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->SyncPending(); }, 10000));
    EXPECT_EQ(bar->SelectedFolder(), fx.P("a"));
}

TEST_F(FolderBarTest, TheMenuOffersTheItemCommandsOnAFolderAndTheBarMenuElsewhere) {
    bar->SyncTo(fx.P("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->SelectedFolder() == fx.P("a"); }, 10000));
    const auto texts = [](const QMenu& menu) {
        QStringList out;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    };
    QMenu item;
    bar->FillMenu(item, Current());
    EXPECT_EQ(texts(item), (QStringList{QStringLiteral("&Open"), QStringLiteral("Open wit&h..."), QStringLiteral("Cu&t"),
                                        QStringLiteral("&Copy"), QStringLiteral("P&roperties")}));
    QSignalSpy chosen(bar.get(), &FolderBar::folderChosen);
    item.defaultAction()->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<PIDL>(), fx.P("a"));

    QMenu outside;
    bar->FillMenu(outside, {});
    EXPECT_EQ(texts(outside), QStringList{QStringLiteral("Show &Folder bar")});
    QSignalSpy commands(bar.get(), &FolderBar::commandRequested);
    outside.actions().front()->trigger();
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toInt(), int(Cmd::ShowFolderBar));
}

// Panels whose folders lie under the temporary home, reached in the tree through Home.
class PanelTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ViewFrame::ResetCounter();
        RegKey::DeleteTree(RegKey::AppPath());
        Policies::Install(std::make_unique<Policies>());
        pair = std::make_unique<VltrnSplit>(nullptr, help);
        pair->resize(1000, 600);
        pair->show();
        pair->Start(fx.P("a"), {}, fx.P("e"), {});
        Wait(left());
    }
    void TearDown() override { Policies::Install(std::make_unique<Policies>()); }
    ViewFrame* left() const { return pair->Panel(0); }
    static void Wait(ViewFrame* p) { ASSERT_TRUE(QTest::qWaitFor([p] { return !p->IsLoading(); }, 10000)); }
    bool TreeShows(const PIDL& folder) const {
        return QTest::qWaitFor([&] { return left()->GetFolderBar()->SelectedFolder() == folder; }, 10000);
    }
    bool KeyboardInTree() const { return left()->GetFolderBar()->TreeHasFocus(); }
    CmdUI Update(int id) {
        CmdUI ui;
        ui.id = id;
        EXPECT_TRUE(left()->OnUpdateCommand(ui));
        return ui;
    }
    Fixture fx;
    RecordingHelp help;
    std::unique_ptr<VltrnSplit> pair;
};

TEST_F(PanelTreeTest, TheTreeFollowsThePanelAndThePanelTheTree) {
    FolderBar* bar = left()->GetFolderBar();
    ASSERT_TRUE(left()->FolderBarVisible());
    ASSERT_TRUE(TreeShows(fx.P("a")));
    left()->Navigate(fx.P("a/b2/c"), ViewFrame::SBSP_ABSOLUTE, true, true);
    Wait(left());
    ASSERT_TRUE(TreeShows(fx.P("a/b2/c")));
    left()->OnCommand(Cmd::FolderPrevious);
    Wait(left());
    ASSERT_TRUE(TreeShows(fx.P("a")));

    // A folder chosen in the tree opens in the panel, and Back returns from it.
    Q_EMIT bar->folderChosen(fx.P("a/b10"));
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), fx.P("a/b10"));
    ASSERT_TRUE(TreeShows(fx.P("a/b10")));
    left()->OnCommand(Cmd::FolderPrevious);
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), fx.P("a"));
    ASSERT_TRUE(TreeShows(fx.P("a")));
}

TEST_F(PanelTreeTest, ShowFolderBarAndSwitchToFoldersWithTheirUpdateHandlers) {
    EXPECT_EQ(Update(Cmd::ShowFolderBar).checked, std::optional<bool>(true));
    EXPECT_TRUE(Update(Cmd::SwitchToFolders).enabled);
    ASSERT_TRUE(TreeShows(fx.P("a")));

    // To the tree and back; Backspace there climbs the tree without opening anything.
    left()->OnCommand(Cmd::SwitchToFolders);
    EXPECT_TRUE(left()->TreeHasFocus());
    left()->OnCommand(Cmd::FolderParentKey);
    EXPECT_EQ(left()->GetFolderBar()->SelectedFolder(), fx.P());
    EXPECT_EQ(left()->CurrentPidl(), fx.P("a"));
    // Enter (the frame's Execute) with the keyboard in the tree shows the tree's folder,
    // not the list's selection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return KeyboardInTree(); }, 5000));
    left()->OnCommand(Cmd::Execute);
    Wait(left());
    EXPECT_EQ(left()->CurrentPidl(), fx.P());
    left()->OnCommand(Cmd::SwitchToFolders);
    EXPECT_FALSE(left()->TreeHasFocus());
    EXPECT_FALSE(KeyboardInTree());

    left()->OnCommand(Cmd::ShowFolderBar);
    EXPECT_FALSE(left()->FolderBarVisible());
    EXPECT_FALSE(left()->GetFolderBar()->isVisible());
    EXPECT_EQ(Update(Cmd::ShowFolderBar).checked, std::optional<bool>(false));
    EXPECT_FALSE(Update(Cmd::SwitchToFolders).enabled);
    // Shown again, it shows the panel's folder of now.
    left()->Navigate(fx.P("a/b2"), ViewFrame::SBSP_ABSOLUTE, true, true);
    Wait(left());
    left()->OnCommand(Cmd::ShowFolderBar);
    EXPECT_TRUE(left()->GetFolderBar()->isVisible());
    ASSERT_TRUE(TreeShows(fx.P("a/b2")));
}

TEST_F(PanelTreeTest, TheWidthFollowsTheGripAndSurvivesARestart) {
    FolderBar* bar = left()->GetFolderBar();
    const int client = left()->width();
    ASSERT_GT(client, 200);
    Q_EMIT bar->widthDragged(10);
    EXPECT_EQ(bar->width(), 50);
    Q_EMIT bar->widthDragged(client + 40);
    EXPECT_EQ(bar->width(), client - 50);
    Q_EMIT bar->widthDragged(200);
    EXPECT_EQ(bar->width(), 200);
    EXPECT_EQ(left()->State().v.folderBarWidth, 200u);
    EXPECT_EQ(left()->State().v.folderBarRatio, quint32(200 * 1000 / client));

    // The panel twice as wide: the same share.
    pair->resize(pair->width() * 2, pair->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return left()->width() != client; }, 5000));
    EXPECT_NEAR(bar->width(), left()->width() * int(left()->State().v.folderBarRatio) / 1000, 1);

    left()->OnCommand(Cmd::ShowFolderBar);  // hidden, too, is kept
    left()->SaveState();
    ViewState stored(0);
    stored.Load();
    EXPECT_EQ(stored.v.folderBarRatio, quint32(200 * 1000 / client));
    EXPECT_EQ(stored.v.folderBarWidth, left()->State().v.folderBarWidth);
    EXPECT_TRUE(stored.v.folderBarHidden);
}

TEST_F(PanelTreeTest, ALockedGripDoesNotMove) {
    InstallPolicies("\"LockPositionPanelFolderbar\"=dword:00000001\n");
    FolderBar* bar = left()->GetFolderBar();
    const int before = bar->width();
    Q_EMIT bar->widthDragged(before + 100);
    EXPECT_EQ(bar->width(), before);
}

TEST_F(PanelTreeTest, AFilterThatHidesHiddenItemsHidesDotFoldersInTheTree) {
    FolderTreeModel* m = left()->GetFolderBar()->Model();
    ASSERT_TRUE(TreeShows(fx.P("a")));
    EXPECT_TRUE(m->ShowHidden());
    left()->SetPanelFilter({}, {}, ShellObjFilter::WithState(0, ShellObjFilter::kHidden, ShellObjFilter::State::Hide));
    left()->SetFilterOn(true);
    EXPECT_FALSE(m->ShowHidden());
    left()->SetFilterOn(false);
    EXPECT_TRUE(m->ShowHidden());
}

}  // namespace
