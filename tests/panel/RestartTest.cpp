/*
 * Tests that the main window's two panels come back after a close and a new start. Each test
 * builds a Window, starts the split, changes folders, view modes, sort keys, the active panel or
 * the bar position, closes the frame, then builds a second Window started without folders and
 * checks what it restores. The Restart fixture deletes the application's registry tree before and
 * after every test, so each one begins from a first start and leaves nothing for the next.
 */
#include "app/AppOpts.h"
#include "frame/CMainFrame.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "support/RecordingHelp.h"
#include "support/StubFrameOwner.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Members are built in declaration order, so owner, opts and help exist before frame takes the
// first two by reference and the split is given help. The split is created after InitialUpdate and
// is parented to the frame, which therefore owns it. The panel counter is reset before each new
// frame.
struct Window {
    StubFrameOwner owner;
    AppOpts opts;
    RecordingHelp help;
    CMainFrame frame{owner, opts};
    VltrnSplit* split = nullptr;
    explicit Window(int width = 1000) {
        ViewFrame::ResetCounter();
        frame.InitialUpdate();
        split = new VltrnSplit(&frame, help, &frame);
        frame.setCentralWidget(split);
        frame.resize(width, 700);
        frame.show();
    }
    // The layout is read from the frame's options and is used both to pick the active side at
    // start and to apply the split afterwards. Passing nullopt lets the split choose: the Desktop
    // on a first start, the stored folder on a restart, as the tests below check. Each panel then
    // gets up to 10 seconds to finish loading.
    void Start(const std::optional<PIDL>& left, const std::optional<PIDL>& right) {
        const VltrnSplit::Layout layout = VltrnSplit::LayoutOf(frame.Opts());
        split->Start(left, {}, right, {}, layout.activeSide);
        split->ApplyLayout(layout);
        for (int side : {0, 1})
            EXPECT_TRUE(QTest::qWaitFor([this, side] { return !split->Panel(side)->IsLoading(); }, 10000));
    }
};

// Every test starts as a first start.
class Restart : public ::testing::Test {
protected:
    void SetUp() override { RegKey::DeleteTree(RegKey::AppPath()); }
    void TearDown() override { RegKey::DeleteTree(RegKey::AppPath()); }
};

// First-start defaults: both panels on the Desktop in Details with one history entry, folder bar
// width 150 and ratio 333, a side-by-side split, and the left panel active.
TEST_F(Restart, AFirstStartShowsTheDesktopTwiceInDetails) {
    Window w;
    w.Start(std::nullopt, std::nullopt);
    for (int side : {0, 1}) {
        ViewFrame* p = w.split->Panel(side);
        EXPECT_EQ(p->CurrentPidl(), PIDL::Desktop()) << side;
        EXPECT_EQ(p->View()->View()->CurrentMode(), FolderView::Mode::Details) << side;
        EXPECT_EQ(p->History().Visited().size(), 1u) << side;
        EXPECT_EQ(p->State().v.folderBarWidth, 150u);
        EXPECT_EQ(p->State().v.folderBarRatio, 333u);
    }
    EXPECT_TRUE(w.split->IsSplit());
    EXPECT_TRUE(w.split->IsSideBySide());
    EXPECT_EQ(w.split->Active(), w.split->Panel(0));
}

// Closing and starting again brings back the folders, view modes, the active panel and
// the split state; a panel closed on a virtual folder comes back to it.
TEST_F(Restart, TheWindowComesBackAsItWasLeft) {
    QTemporaryDir dir;
    // left/sub gives the left panel an item to focus, so the restart can show that the focused
    // item comes back.
    QDir(dir.path()).mkpath(QStringLiteral("left/sub"));
    QDir(dir.path()).mkpath(QStringLiteral("right"));
    {
        Window w;
        w.Start(PIDL::FromPath(dir.path() + QStringLiteral("/left")), PIDL::Computer());
        ViewFrame* left = w.split->Panel(0);
        ASSERT_TRUE(left->View()->HighlightItem(QByteArray("sub"), iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED));
        left->View()->OnCommand(28751);  // Large
        // SwitchPanels makes the right panel active, and MaximizeOrSplit then leaves only that
        // panel shown; the checks below expect right visible and left hidden after the restart.
        w.split->SwitchPanels();
        w.split->MaximizeOrSplit();
        // close() has to return true for the state to count as saved on a normal close.
        ASSERT_TRUE(w.frame.close());
    }
    Window again;
    again.Start(std::nullopt, std::nullopt);
    ViewFrame* left = again.split->Panel(0);
    ViewFrame* right = again.split->Panel(1);
    EXPECT_EQ(left->CurrentPidl(), PIDL::FromPath(dir.path() + QStringLiteral("/left")));
    EXPECT_EQ(right->CurrentPidl(), PIDL::Computer());
    EXPECT_EQ(left->View()->View()->CurrentMode(), FolderView::Mode::Large);
    EXPECT_EQ(left->View()->GetFocusedItemText(), QStringLiteral("sub"));
    EXPECT_EQ(again.split->Active(), right);
    EXPECT_FALSE(again.split->IsSplit());
    EXPECT_TRUE(right->isVisible());
    EXPECT_FALSE(left->isVisible());
    // Only at least one history entry is required after a restart.
    EXPECT_GE(left->History().Visited().size(), 1u);
}

// Swapped panels come back swapped, each with its own folder and its own sort order.
TEST_F(Restart, SwappedPanelsComeBackWithTheirOwnSettings) {
    QTemporaryDir dir;
    for (const char* f : {"first", "second"}) QDir(dir.path()).mkdir(QLatin1String(f));
    const PIDL first = PIDL::FromPath(dir.path() + QStringLiteral("/first"));
    const PIDL second = PIDL::FromPath(dir.path() + QStringLiteral("/second"));
    // The two panels get different sort keys, so that a mix-up between them would show after the
    // restart.
    const std::vector<std::pair<int, bool>> byName{{0, false}}, bySize{{1, true}};
    {
        Window w;
        w.Start(first, second);
        ViewFrame* a = w.split->Panel(0);
        ViewFrame* b = w.split->Panel(1);
        a->View()->SetSortKeys(byName);
        b->View()->SetSortKeys(bySize);
        // Swap moves panel b to the left. Panel a was active from the start (the left panel is
        // active on a first start) and ends up on the right, which is why the right panel is
        // expected to be active again.
        w.split->Swap();
        ASSERT_EQ(w.split->Panel(0), b);
        ASSERT_TRUE(w.frame.close());
    }
    Window again;
    again.Start(std::nullopt, std::nullopt);
    ViewFrame* left = again.split->Panel(0);
    ViewFrame* right = again.split->Panel(1);
    EXPECT_EQ(left->CurrentPidl(), second);
    EXPECT_EQ(right->CurrentPidl(), first);
    EXPECT_EQ(left->View()->SortKeys(), bySize);
    EXPECT_EQ(right->View()->SortKeys(), byName);
    EXPECT_EQ(again.split->Active(), right);  // the panel that was active
}

// The bar of a wide (maximized) window keeps its share in a narrower one.
TEST_F(Restart, TheSplitKeepsItsShareInANarrowerWindow) {
    {
        Window wide(1400);
        wide.Start(std::nullopt, std::nullopt);
        // Events are processed so that the split has its real width before it is read.
        QCoreApplication::processEvents();
        const int length = wide.split->width();
        // 70% of the split's width, in integer pixels.
        wide.split->SetFirstSize(length * 7 / 10);
        // Emitted by hand, as a drag of the bar would do, so that whatever listens for moves
        // records the new position.
        Q_EMIT wide.split->splitterMoved(length * 7 / 10, 1);
        ASSERT_TRUE(wide.frame.close());
    }
    Window narrow(1000);
    narrow.Start(std::nullopt, std::nullopt);
    QCoreApplication::processEvents();
    // The share is restored, not the pixel count: 70% of a split about 1400 wide is about 980
    // pixels, and restoring 980 pixels in a 1000-wide window would give a share near 0.98, well
    // outside 0.7 ± 0.01.
    const double share = double(narrow.split->FirstSize()) / narrow.split->width();
    EXPECT_NEAR(share, 0.7, 0.01);
}

}  // namespace
