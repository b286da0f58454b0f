// The pair's commands as the main window runs them.
#include "app/AppOpts.h"
#include "corelib/Policies.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "nav/DlgBrowseFolder.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "support/RecordingHelp.h"
#include "support/StubFrameOwner.h"
#include "support/TestPolicies.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test starts with the app's registry tree removed, the view counter reset and no policies.
// Members are built in declaration order, so dir, owner, opts and help exist before frame is built
// from owner and opts.
class PanelCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegKey::DeleteTree(RegKey::AppPath());
        ViewFrame::ResetCounter();
        InstallPolicies({});
        frame.InitialUpdate();
        split = new VltrnSplit(&frame, help, &frame);
        // setCentralWidget gives the frame ownership of the split, so TearDown does not delete it.
        frame.setCentralWidget(split);
        frame.resize(900, 600);
        frame.show();
        split->Start(PIDL::FromPath(dir.path()), {}, PIDL::FromPath(dir.path()), {});
        // Both panels open the same temporary folder and must finish loading before any command
        // runs.
        for (int side : {0, 1})
            ASSERT_TRUE(QTest::qWaitFor([this, side] { return !split->Panel(side)->IsLoading(); }, 10000));
    }
    void TearDown() override {
        // Puts back a default Policies object so later tests see none of the policies installed
        // here.
        Policies::Install(std::make_unique<Policies>());
        RegKey::DeleteTree(RegKey::AppPath());
    }

    QTemporaryDir dir;
    StubFrameOwner owner;
    AppOpts opts;
    RecordingHelp help;
    CMainFrame frame{owner, opts};
    VltrnSplit* split = nullptr;
};

// The steps run in order, and each depends on the state left by the one before it: swap expects
// the left panel on side 1, and the second MaximizeOrSplit undoes the first.
TEST_F(PanelCommandsTest, TheFrameRunsThePairsCommands) {
    FrameOpts& o = frame.Opts();
    ViewFrame* left = split->Panel(0);
    const struct {
        const char* what;
        int command;
        std::function<bool()> done;
    } steps[] = {
        {"switch", Cmd::SwitchPanel, [&] { return split->ActiveSide() == 1; }},
        {"swap", Cmd::SwapPanels, [&] { return split->Panel(1) == left; }},
        {"maximize", Cmd::MaximizeOrSplit, [&] { return !split->IsSplit(); }},
        {"split again", Cmd::MaximizeOrSplit, [&] { return split->IsSplit(); }},
        {"one above the other", Cmd::SplitHorizontally, [&] { return !split->IsSideBySide(); }},
        {"side by side", Cmd::SplitVertically, [&] { return split->IsSideBySide(); }},
        {"system font", Cmd::FontSystem, [&] { return o.v.Font.isEmpty(); }},
        {"system text colour", Cmd::TextColorSystem, [&] { return o.v.TextColor == FrameOpts::kSystemColor; }},
        {"system background", Cmd::BkgColorSystem, [&] { return o.v.BkgColor == FrameOpts::kSystemColor; }},
    };
    // A font and colours that are not the system ones, so the three system commands have something
    // to reset.
    o.v.Font = QStringLiteral("Serif,12,-1,5,400,0,0,0,0,0,0,0,0,0,0,1");
    o.v.TextColor = 0x000000FF;
    o.v.BkgColor = 0x00FF0000;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_TRUE(frame.ExecuteCommand(s.command));
        EXPECT_TRUE(s.done());
    }
    // A new background asks for Refresh All, which the frame's owner answers here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return owner.reached.contains(Cmd::RefreshAll); }, 5000));
}

TEST_F(PanelCommandsTest, SplittingAgainAsksThePolicyOfItsOrientation) {
    ASSERT_TRUE(split->IsSideBySide());
    // The panels start side by side; this maximizes them.
    ASSERT_TRUE(frame.ExecuteCommand(Cmd::MaximizeOrSplit));
    ASSERT_FALSE(split->IsSplit());
    InstallPolicies("\"DisableMenuPanelSplitVertically\"=dword:00000001\n");
    // With vertical splitting disabled, the split cannot come back, because it was side by side.
    frame.ExecuteCommand(Cmd::MaximizeOrSplit);
    EXPECT_FALSE(split->IsSplit());
    InstallPolicies("\"DisableMenuPanelSplitHorizontally\"=dword:00000001\n");
    frame.ExecuteCommand(Cmd::MaximizeOrSplit);
    // Once the second policy set is installed, the same command splits the panels again.
    EXPECT_TRUE(split->IsSplit());
}

TEST_F(PanelCommandsTest, GoToHelpOpensTheDialogsPage) {
    // ExecuteCommand runs the Go To dialog modally, so a 10 ms timer waits for it, clicks Help and
    // rejects it to let the command return.
    bool clicked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<DlgBrowseFolder*>(QApplication::activeModalWidget());
        if (!dlg) return;
        poll.stop();
        dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
        clicked = true;
        dlg->reject();
    });
    poll.start();
    EXPECT_TRUE(frame.ExecuteCommand(Cmd::GoTo));
    EXPECT_TRUE(clicked);
    // Help is asked for exactly once, with the Go To Folder page.
    EXPECT_EQ(help.shown, QList<int>{HelpId::GoToFolder});
}

}  // namespace
