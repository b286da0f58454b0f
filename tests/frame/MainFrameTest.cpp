// The real main window, offscreen: menus, policy gates, routing, keys, closing.
#include "app/VltrnApp.h"
#include "corelib/Policies.h"
#include "frame/CMainFrame.h"
#include "frame/CommandTable.h"
#include "support/ScriptedMsgService.h"
#include "support/StubFrameOwner.h"
#include "support/TestPolicies.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Records which commands reached it; handles those it is given.
struct RecordingTarget : CommandTarget {
    QString name;
    QList<int> handles;
    QStringList* log;
    RecordingTarget(QString n, QList<int> h, QStringList* l) : name(std::move(n)), handles(std::move(h)), log(l) {}
    // Logs "name:id" for every command offered and returns true only for ids in handles. A false
    // return lets the frame offer the command to the next target in its chain.
    bool OnCommand(int id) override {
        log->append(name + QLatin1Char(':') + QString::number(id));
        return handles.contains(id);
    }
};

// Each test gets a fully initialised application whose main frame is ready. TearDown calls
// ExitInstance before destroying the application. It then reinstalls default Policies, so that
// settings from InstallPolicies do not leak into later tests.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPolicies({});
        m_app = std::make_unique<VltrnApp>(VltrnApp::Environment{{}, QDir::currentPath(), {}, {}, {}, {}});
        ASSERT_TRUE(m_app->InitInstance());
        frame = m_app->MainFrame();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override {
        if (m_app) m_app->ExitInstance();
        m_app.reset();
        Policies::Install(std::make_unique<Policies>());
    }

    // A fresh frame that has not finished its initial update.
    std::unique_ptr<CMainFrame> UnreadyFrame() { return std::make_unique<CMainFrame>(*m_app, m_app->Opts()); }

    int Count(const QList<int>& ran, int id) { return int(ran.count(id)); }

    // Declared before m_app, so it is constructed before the application and destroyed after it.
    ScriptedMsgService msgs;
    std::unique_ptr<VltrnApp> m_app;
    CMainFrame* frame = nullptr;
};

// The menu bar carries one popup per MainMenu() entry, in that order. Actions keep their full
// labels, with the key after the tab, and the frame reports itself ready once SetUp is done.
TEST_F(MainFrameTest, MenuBarHasThePopupsOfTheCommandTable) {
    const QList<QAction*> popups = frame->menuBar()->actions();
    ASSERT_EQ(popups.size(), qsizetype(MainMenu().size()));
    const char* titles[] = {"&Folder", "&Command", "P&rompt", "&View", "&Tools", "&Panel", "&Help"};
    for (size_t i = 0; i < std::size(titles); ++i) EXPECT_EQ(popups[qsizetype(i)]->text(), QLatin1String(titles[i]));
    ASSERT_NE(frame->ActionFor(39404), nullptr);
    EXPECT_EQ(frame->ActionFor(39404)->text(), QStringLiteral("&Delete...\tShift+D"));
    EXPECT_EQ(frame->ActionFor(32855), nullptr);  // no split token here
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Veltrane"));
    EXPECT_TRUE(frame->IsFrameReady());
}

// DisableMenuCommandDelete is consulted only once a frame is ready, while
// DisableMenuToolsNewFolder holds from the start. The unready frame therefore runs delete (39404)
// but refuses new folder (38203), and the ready frame refuses both. Copy (39401) has no policy set
// and runs. A refusal returns false and shows no message.
TEST_F(MainFrameTest, ReadyPoliciesWaitForTheFrameAlwaysPoliciesDoNot) {
    InstallPolicies("\"DisableMenuCommandDelete\"=dword:00000001\n"
                    "\"DisableMenuToolsNewFolder\"=dword:00000001\n");
    QList<int> ran;
    auto early = UnreadyFrame();
    // Both frames get identical handlers, so only their readiness differs.
    for (CMainFrame* f : {early.get(), frame}) {
        f->SetHandler(39404, [&] { ran << 39404; });
        f->SetHandler(38203, [&] { ran << 38203; });
        f->SetHandler(39401, [&] { ran << 39401; });
    }
    EXPECT_TRUE(early->ExecuteCommand(39404));   // ready gate: not yet asked
    EXPECT_FALSE(early->ExecuteCommand(38203));  // always
    EXPECT_FALSE(frame->ExecuteCommand(39404));
    EXPECT_FALSE(frame->ExecuteCommand(38203));
    EXPECT_TRUE(frame->ExecuteCommand(39401));   // its own policy is off
    EXPECT_EQ(ran, (QList<int>{39404, 39401}));
    EXPECT_TRUE(msgs.Shown().empty());  // a refused command says nothing
}

// While the prompt is active it is asked first, and a true answer ends the chain. Otherwise the
// order is prompt, panel, tool window, then the frame's own handler. With the prompt inactive it
// is skipped. For 32869 no target answers, so the application handles it, returns true and shows
// message 61011.
TEST_F(MainFrameTest, RoutingOrder) {
    QStringList log;
    RecordingTarget prompt(QStringLiteral("prompt"), {39401}, &log);
    RecordingTarget panel(QStringLiteral("panel"), {39402}, &log);
    RecordingTarget tool(QStringLiteral("tool"), {39403}, &log);
    QWidget toolWindow;
    frame->RegisterToolWindow(&toolWindow, &tool);
    frame->SetPromptTarget(&prompt);
    frame->SetActivePanelTarget(&panel);
    frame->SetHandler(39405, [&] { log << QStringLiteral("frame:39405"); });

    frame->SetPromptActive(true);
    frame->ExecuteCommand(39401);
    EXPECT_EQ(log, QStringList{QStringLiteral("prompt:39401")});
    log.clear();
    frame->ExecuteCommand(39403);
    EXPECT_EQ(log, (QStringList{"prompt:39403", "panel:39403", "tool:39403"}));
    log.clear();
    frame->SetPromptActive(false);
    frame->ExecuteCommand(39405);
    EXPECT_EQ(log, (QStringList{"panel:39405", "tool:39405", "frame:39405"}));
    log.clear();
    // Nobody before the application answers 32869: the application does.
    EXPECT_TRUE(frame->ExecuteCommand(32869));
    EXPECT_EQ(log, (QStringList{"panel:32869", "tool:32869"}));
    ASSERT_FALSE(msgs.Shown().empty());
    EXPECT_EQ(msgs.Shown().back().id, 61011u);
    // The targets live on this test's stack, so the frame's pointers to them are cleared before
    // the targets are destroyed.
    frame->SetActivePanelTarget(nullptr);
    frame->SetPromptTarget(nullptr);
}

// The frame is shown and activated, so that QTest key clicks go through real key handling. Shift+D
// runs 39404. F5 records nothing at first, because its main-table command 38415 has no recording
// handler. Once kSecondKeyTable is set in the application's options, the next F5 runs 39401 with
// no further call. Later, the delete policy blocks both the key and the menu action.
TEST_F(MainFrameTest, KeysReachCommandsThroughTheTablesAndPolicies) {
    QList<int> ran;
    frame->SetHandler(39404, [&] { ran << 39404; });
    frame->SetHandler(39401, [&] { ran << 39401; });
    frame->show();
    QApplication::setActiveWindow(frame);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    // Clicks go to whichever widget has focus, or to the frame if none does.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frame;

    QTest::keyClick(target, Qt::Key_D, Qt::ShiftModifier);
    EXPECT_EQ(ran, QList<int>{39404});
    // F5 copies only with the second key table.
    QTest::keyClick(target, Qt::Key_F5);
    EXPECT_EQ(ran, QList<int>{39404});
    m_app->Opts().SetBit(AppOpts::kSecondKeyTable, true);
    QTest::keyClick(target, Qt::Key_F5);
    EXPECT_EQ(ran, (QList<int>{39404, 39401}));

    InstallPolicies("\"DisableMenuCommandDelete\"=dword:00000001\n");
    QTest::keyClick(target, Qt::Key_D, Qt::ShiftModifier);
    frame->ActionFor(39404)->trigger();  // the menu item too
    EXPECT_EQ(ran, (QList<int>{39404, 39401}));
}

// op is a plain QObject used only as a token. While it is registered, close() fails and message
// 2067 is shown once. Once it is removed, the same close succeeds.
TEST_F(MainFrameTest, CloseIsRefusedWhileAnOperationRuns) {
    QObject op;
    frame->AddRunningOperation(&op);
    frame->show();
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].id, 2067u);
    EXPECT_TRUE(frame->isVisible());
    frame->RemoveRunningOperation(&op);
    EXPECT_TRUE(frame->close());
}

// With kConfirmExit set and No scripted, close() fails after asking message 2009. RequestRestart
// then posts a close; processEvents runs it, and it closes without asking, since a restart is
// under way. OnCloseRefused is called at the end so the test process does not restart itself.
TEST_F(MainFrameTest, ConfirmExitAsksUnlessARestartIsUnderWay) {
    m_app->Opts().SetBit(AppOpts::kConfirmExit, true);
    frame->show();
    msgs.Answer(IDNO);
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].id, 2009u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("Are you sure you want to exit Veltrane?"));
    // A refused close disarms a restart that waited for it.
    EXPECT_TRUE(m_app->RequestRestart(QStringLiteral("Restart"), false));
    QCoreApplication::processEvents();  // the posted close: not asked during a restart
    EXPECT_EQ(msgs.Shown().size(), 1u);
    EXPECT_FALSE(frame->isVisible());
    m_app->OnCloseRefused();  // keep the test process from restarting itself
}

// A registered tool window that ignores its close event stops the frame's close, and the frame
// stays visible. Once the tool window accepts, the frame closes and takes the tool window down
// with it.
TEST_F(MainFrameTest, AToolWindowThatRefusesStopsTheClose) {
    struct Stubborn : QWidget {
        bool refuse = true;
        void closeEvent(QCloseEvent* e) override { refuse ? e->ignore() : e->accept(); }
    } editor;
    editor.show();
    frame->RegisterToolWindow(&editor, nullptr);
    frame->show();
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    editor.refuse = false;
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(editor.isVisible());
}

// With DisableMenuFolderExit on, neither close() nor the Exit command (57665) hides the frame;
// processEvents gives a posted close its chance to run. EndSession still closes it.
TEST_F(MainFrameTest, ExitPolicyStopsEveryCloseButTheSessionEnd) {
    InstallPolicies("\"DisableMenuFolderExit\"=dword:00000001\n");
    frame->show();
    EXPECT_FALSE(frame->close());
    frame->ExecuteCommand(57665);  // Exit, Alt+F4
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isVisible());
    frame->EndSession();
    EXPECT_FALSE(frame->isVisible());
}

// Closing the frame writes its options, and a fresh FrameOpts reads back 321. A frame destroyed
// before its initial update writes nothing, so the stored value stays at 321 rather than 5.
TEST_F(MainFrameTest, FrameOptionsAreStoredWhenTheWindowCloses) {
    frame->Opts().v.RenAutoIncrement = 321;
    frame->show();
    ASSERT_TRUE(frame->close());
    FrameOpts stored;
    stored.Load();
    EXPECT_EQ(stored.v.RenAutoIncrement, 321u);
    // A frame that never read its options never writes them.
    {
        auto early = UnreadyFrame();
        early->Opts().v.RenAutoIncrement = 5;
    }
    stored.Load();
    EXPECT_EQ(stored.v.RenAutoIncrement, 321u);
}

// Destroying an extra frame must not change the application's main frame pointer.
TEST_F(MainFrameTest, ASecondWindowGoingLeavesTheMainOne) {
    UnreadyFrame().reset();
    EXPECT_EQ(m_app->MainFrame(), frame);
}

// A window made by something other than the application: its owner is last on the
// routing chain and hears how the close went.
TEST(MainFrameOwner, IsLastOnTheChainAndHearsOfTheClose) {
    // Builds frames on a StubFrameOwner instead of the application. The owner handles About, so
    // that command returns true, while CheckForUpdates goes unanswered and returns false;
    // owner.reached shows both arrived. Closing asks the exit question only when confirmExit is
    // set and no restart is pending. The owner counts refusals and is told which frame was
    // destroyed. With no fixture here, policies are installed and reset by hand.
    InstallPolicies({});
    const struct {
        const char* what;
        bool confirmExit;
        bool restartPending;
        int answer;  // to the exit question, when asked
        bool closes;
        bool asked;
    } cases[] = {
        {"no question", false, false, IDNO, true, false},
        {"question answered No", true, false, IDNO, false, true},
        {"question answered Yes", true, false, IDYES, true, true},
        {"restart under way", true, true, IDNO, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh message service per case, so Shown() counts only this case's question.
        ScriptedMsgService msgs;
        msgs.Answer(c.answer);
        StubFrameOwner owner;
        owner.handles = {Cmd::About};
        owner.restartPending = c.restartPending;
        AppOpts opts;
        opts.SetBit(AppOpts::kConfirmExit, c.confirmExit);
        auto frame = std::make_unique<CMainFrame>(owner, opts);
        // Makes the frame ready.
        frame->InitialUpdate();
        EXPECT_TRUE(frame->ExecuteCommand(Cmd::About));
        EXPECT_FALSE(frame->ExecuteCommand(Cmd::CheckForUpdates));
        EXPECT_EQ(owner.reached, (QList<int>{Cmd::About, Cmd::CheckForUpdates}));

        frame->show();
        EXPECT_EQ(frame->close(), c.closes);
        EXPECT_EQ(msgs.Shown().size(), c.asked ? 1u : 0u);
        EXPECT_EQ(owner.closeRefusals, c.closes ? 0 : 1);
        // Kept before reset, so it can be compared with the pointer the owner was given during
        // destruction.
        const CMainFrame* was = frame.get();
        frame.reset();
        EXPECT_EQ(owner.destroyed, was);
    }
    Policies::Install(std::make_unique<Policies>());
}

// Command 32866 asks first. Answered No, it leaves DontShowAgain at 7; answered Yes, it clears it
// to 0 and then shows message 61010.
TEST_F(MainFrameTest, UnhideMessagesClearsTheHiddenNotes) {
    m_app->Opts().v.DontShowAgain = 7;
    msgs.Answer(IDNO);
    frame->ExecuteCommand(32866);
    EXPECT_EQ(m_app->Opts().v.DontShowAgain, 7u);
    msgs.Answer(IDYES);
    frame->ExecuteCommand(32866);
    EXPECT_EQ(m_app->Opts().v.DontShowAgain, 0u);
    EXPECT_EQ(msgs.Shown().back().id, 61010u);
}

// Adding c, b, a with MoveToHead leaves the order a, b, c. Stepping forward from a gives b, c,
// then a again. After b is destroyed, a cycle skips it, and EndCycle puts the window stepped to,
// c, at the head, giving c, a. Stepping backwards from the head wraps to the other end. Once c is
// disabled, no other window can be reached, so Step returns nullptr.
TEST(WindowCycling, StepsThroughTheListSkippingClosedWindowsAndStopsAtTheStart) {
    WindowList list;
    auto a = std::make_unique<QWidget>();
    auto b = std::make_unique<QWidget>();
    auto c = std::make_unique<QWidget>();
    for (QWidget* w : {c.get(), b.get(), a.get()}) {
        w->show();
        list.MoveToHead(w);
    }
    // a, b, c: forward from a.
    list.BeginCycle();
    EXPECT_EQ(list.Step(false), b.get());
    EXPECT_EQ(list.Step(false), c.get());
    EXPECT_EQ(list.Step(false), a.get());
    list.EndCycle();
    EXPECT_EQ(list.Windows().front(), a.get());

    b.reset();  // closed while in the list
    list.BeginCycle();
    EXPECT_EQ(list.Step(false), c.get());
    list.EndCycle();
    EXPECT_EQ(list.Windows(), (std::vector<QWidget*>{c.get(), a.get()}));
    list.BeginCycle();
    EXPECT_EQ(list.Step(true), a.get());  // backwards wraps
    list.EndCycle();

    // A disabled window without a pop-up is skipped; with one alone, nothing to do.
    c->setEnabled(false);
    list.BeginCycle();
    EXPECT_EQ(list.Step(false), nullptr);
    list.EndCycle();
}

}  // namespace

namespace {

// Tab runs 38501. Once DisableMenuPanelNext is on, the same key runs nothing.
TEST_F(MainFrameTest, TabSwitchesPanelsUnlessThePolicySaysNo) {
    QList<int> ran;
    frame->SetHandler(38501, [&] { ran << 38501; });
    frame->show();
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frame;
    QTest::keyClick(target, Qt::Key_Tab);
    EXPECT_EQ(ran, QList<int>{38501});
    InstallPolicies("\"DisableMenuPanelNext\"=dword:00000001\n");
    QTest::keyClick(target, Qt::Key_Tab);
    EXPECT_EQ(ran, QList<int>{38501});
}

// Ctrl+Up runs nothing while the normal table is in force. SetPromptActive(true) switches
// CurrentKeyMode to Prompt, after which Ctrl+Up runs 32816. Switching back returns the mode to
// Normal.
TEST_F(MainFrameTest, ThePromptHasItsOwnKeyTable) {
    QList<int> ran;
    for (int id : {38301, 32801, 38303, 32816, 32817})
        frame->SetHandler(id, [&ran, id] { ran << id; });
    frame->show();
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frame;
    // Ctrl+Up selects the previous item only while the prompt has the keyboard.
    QTest::keyClick(target, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_TRUE(ran.isEmpty());
    frame->SetPromptActive(true);
    EXPECT_EQ(frame->CurrentKeyMode(), KeyMode::Prompt);
    QTest::keyClick(target, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(ran, QList<int>{32816});
    frame->SetPromptActive(false);
    EXPECT_EQ(frame->CurrentKeyMode(), KeyMode::Normal);
}

// The folder name reaches the window title only after bit 19 of opts3 is set and ApplyOptions
// runs; before that, the title stays the application name.
TEST_F(MainFrameTest, TitleShowsTheActiveFolderOnlyWhenAsked) {
    frame->SetActiveFolderName(QStringLiteral("/home/ann/Documents"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Veltrane"));
    m_app->Opts().opts3.SetBit(19, true);
    frame->ApplyOptions();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("/home/ann/Documents"));
}

// Actions registered with AddIdleUpdate carry their command in data(). RunIdleUpdate reevaluates
// them from the facts that the SetPanelFacts callback returns. The callback captures fileSystem by
// reference, so changing it affects the next run: 39403 turns on only when the first fact is true.
TEST_F(MainFrameTest, IdleUpdatesFollowTheUpdateRules) {
    QAction rename;
    rename.setData(39403);  // needs a file-system folder in the active panel
    QAction copy;
    copy.setData(39401);  // always enabled
    frame->AddIdleUpdate(&rename);
    frame->AddIdleUpdate(&copy);
    bool fileSystem = false;
    frame->SetPanelFacts([&] { return CMainFrame::PanelFacts{fileSystem, true, false, {}}; });
    frame->RunIdleUpdate();
    EXPECT_FALSE(rename.isEnabled());
    EXPECT_TRUE(copy.isEnabled());
    fileSystem = true;
    frame->RunIdleUpdate();
    EXPECT_TRUE(rename.isEnabled());
}

}  // namespace

namespace {

// A panel whose view has the columns it is given.
struct ColumnsTarget : CommandTarget {
    // Claims every command, recording it. It supplies the column list only for the group starting
    // at 39300, replacing items wholesale.
    std::vector<CmdUI> columns;
    QList<int> ran;
    bool OnCommand(int id) override {
        ran << id;
        return true;
    }
    bool FillDynamicMenu(int first, std::vector<CmdUI>& items) override {
        if (first != 39300) return false;
        items = columns;
        return true;
    }
};

// Searches all descendant menus for an exact title, including the '&' marker, and returns null if
// none matches.
QMenu* FindMenu(QWidget* root, const QString& title) {
    for (QMenu* m : root->findChildren<QMenu*>())
        if (m->title() == title) return m;
    return nullptr;
}

// The Column submenu is refilled on each aboutToShow. With no panel it holds a single disabled
// "Empty" item. With a panel it holds the panel's columns, keeping each one's enabled state.
// Triggering an item sends its id to the panel. When the panel's list shrinks to one column, the
// next opening holds just that one, not three.
TEST_F(MainFrameTest, ColumnSubmenuIsMadeFromTheActivePanelEachTimeItOpens) {
    std::unique_ptr<CMainFrame> own = UnreadyFrame();
    QMenu* column = FindMenu(own.get(), QStringLiteral("&Column"));
    ASSERT_NE(column, nullptr);
    // No panel: one grey "Empty".
    Q_EMIT column->aboutToShow();
    ASSERT_EQ(column->actions().size(), 1);
    EXPECT_EQ(column->actions()[0]->text(), QStringLiteral("Empty"));
    EXPECT_FALSE(column->actions()[0]->isEnabled());

    ColumnsTarget panel;
    CmdUI name, size;
    name.id = 39300;
    name.text = QStringLiteral("Name");
    size.id = 39301;
    size.text = QStringLiteral("Size");
    size.enabled = false;
    panel.columns = {name, size};
    own->SetActivePanelTarget(&panel);
    Q_EMIT column->aboutToShow();
    ASSERT_EQ(column->actions().size(), 2);
    EXPECT_EQ(column->actions()[1]->text(), QStringLiteral("Size"));
    EXPECT_FALSE(column->actions()[1]->isEnabled());
    column->actions()[0]->trigger();
    EXPECT_EQ(panel.ran, QList<int>{39300});

    // The columns changed: the next opening shows the new ones.
    panel.columns = {size};
    Q_EMIT column->aboutToShow();
    ASSERT_EQ(column->actions().size(), 1);
    EXPECT_EQ(column->actions()[0]->data().toInt(), 39301);
    own->SetActivePanelTarget(nullptr);
}

// ---- the main toolbar ---------------------------------------------------------------

TEST_F(MainFrameTest, ToolbarButtonsGoThroughTheRoutingAndItsPolicies) {
    // The toolbar starts with the spec's default layout, in the top area, and its buttons run
    // commands through the same handlers. With the delete policy on, the button stays visible and
    // enabled even after an idle update, but pressing it runs nothing.
    CMainTBar* bar = frame->MainToolbar();
    ASSERT_NE(bar, nullptr);
    const auto& d = MainToolbarSpec().defaults;
    EXPECT_EQ(bar->Layout(), std::vector<int>(d.begin(), d.end()));
    EXPECT_EQ(frame->toolBarArea(bar), Qt::TopToolBarArea);

    QList<int> ran;
    frame->SetHandler(39404, [&] { ran << 39404; });
    QToolButton* del = bar->ButtonFor(39404);
    ASSERT_NE(del, nullptr);
    del->click();
    EXPECT_EQ(ran, QList<int>{39404});

    // A policy neither hides nor greys the button; pressing it does nothing.
    InstallPolicies("\"DisableMenuCommandDelete\"=dword:00000001\n");
    frame->RunIdleUpdate();
    EXPECT_TRUE(del->isEnabled());
    EXPECT_TRUE(del->isVisibleTo(bar));
    del->click();
    EXPECT_EQ(ran, QList<int>{39404});
}

// Idle updates copy CmdUI results onto buttons. enabled sets the button's state, and setting
// checked makes it checkable, with its value becoming the check state.
TEST_F(MainFrameTest, ToolbarButtonsFollowTheIdleUpdate) {
    QToolButton* del = frame->MainToolbar()->ButtonFor(39404);
    QToolButton* full = frame->MainToolbar()->ButtonFor(38401);
    ASSERT_TRUE(del && full);
    bool allowed = false;
    frame->SetUpdateHandler(39404, [&](CmdUI& ui) { ui.enabled = allowed; });
    frame->SetUpdateHandler(38401, [&](CmdUI& ui) { ui.checked = allowed; });
    frame->RunIdleUpdate();
    EXPECT_FALSE(del->isEnabled());
    EXPECT_TRUE(full->isCheckable());
    EXPECT_FALSE(full->isChecked());
    allowed = true;
    frame->RunIdleUpdate();
    EXPECT_TRUE(del->isEnabled());
    EXPECT_TRUE(full->isChecked());
}

// 38402 toggles the toolbar, and its checked state follows visibility. 39072 sets 32×32 icons and
// stores ToolbarSize 2, while 39070 returns the icons to 16×16; each reports checked only when its
// size is current. Once the frame is ready, the show command's policy makes 38402 fail and leaves
// the bar visible.
TEST_F(MainFrameTest, ToolbarShowAndButtonSizeCommands) {
    CMainTBar* bar = frame->MainToolbar();
    EXPECT_EQ(frame->UpdateCommand(38402).checked, std::optional<bool>(true));
    ASSERT_TRUE(frame->ExecuteCommand(38402));
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(frame->UpdateCommand(38402).checked, std::optional<bool>(false));
    ASSERT_TRUE(frame->ExecuteCommand(38402));
    EXPECT_FALSE(bar->isHidden());

    ASSERT_TRUE(frame->ExecuteCommand(39072));
    EXPECT_EQ(bar->iconSize(), QSize(32, 32));
    EXPECT_EQ(m_app->Opts().v.ToolbarSize, 2u);
    EXPECT_EQ(frame->UpdateCommand(39072).checked, std::optional<bool>(true));
    EXPECT_EQ(frame->UpdateCommand(39070).checked, std::optional<bool>(false));
    ASSERT_TRUE(frame->ExecuteCommand(39070));
    EXPECT_EQ(bar->iconSize(), QSize(16, 16));

    // The show command asks its policy once the frame is ready.
    InstallPolicies("\"DisableMenuViewToolbarShow\"=dword:00000001\n");
    EXPECT_FALSE(frame->ExecuteCommand(38402));
    EXPECT_FALSE(bar->isHidden());
}

// The strip sits in the menu bar's top-right corner, and each of its buttons has a tooltip and an
// icon. They run 38508 then 38507, and clicks go through the routing, so the vertical-split policy
// blocks the first. ButtonSizeFor steps with the DPI: 96 gives 16, anything from 120 through 191
// gives 24, and 192 gives 32.
TEST_F(MainFrameTest, CaptionButtonsSitInTheMenuLineAndRunTheSplitCommands) {
    CCtrlBtnWnd* strip = frame->CaptionButtons();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(frame->menuBar()->cornerWidget(Qt::TopRightCorner), strip);
    QList<int> ran;
    std::vector<int> commands;
    for (QAction* a : strip->actions()) {
        QToolButton* b = CToolBar2::ButtonOf(a);
        ASSERT_NE(b, nullptr);
        const int id = CToolBar2::CommandOf(b->defaultAction());
        commands.push_back(id);
        EXPECT_FALSE(b->toolTip().isEmpty()) << id;
        EXPECT_FALSE(b->icon().isNull()) << id;
        frame->SetHandler(id, [&ran, id] { ran << id; });
    }
    EXPECT_EQ(commands, (std::vector<int>{38508, 38507}));
    for (QAction* a : strip->actions()) QTest::mouseClick(CToolBar2::ButtonOf(a), Qt::LeftButton);
    EXPECT_EQ(ran, (QList<int>{38508, 38507}));

    // Their policies hold for the strip as for the menu.
    InstallPolicies("\"DisableMenuPanelSplitVertically\"=dword:00000001\n");
    CToolBar2::ButtonOf(strip->actions()[0])->click();
    EXPECT_EQ(ran, (QList<int>{38508, 38507}));

    EXPECT_EQ(CCtrlBtnWnd::ButtonSizeFor(96), 16);
    EXPECT_EQ(CCtrlBtnWnd::ButtonSizeFor(120), 24);
    EXPECT_EQ(CCtrlBtnWnd::ButtonSizeFor(191), 24);
    EXPECT_EQ(CCtrlBtnWnd::ButtonSizeFor(192), 32);
}

// Command 39073 plus n stores PanelToolbarSize n and checks only that size's command. Each of the
// three runs emits panelBarsChanged once and leaves the main toolbar's size untouched. The
// zero-delay timer fires inside the customize dialog's event loop and closes it, so 38403 returns
// and the signal count reaches 4.
TEST_F(MainFrameTest, PanelButtonSizesAreStoredCheckedAndRebuildThePanelBars) {
    QSignalSpy rebuilt(frame, &CMainFrame::panelBarsChanged);
    const quint32 mainSize = m_app->Opts().v.ToolbarSize;
    for (int size = 0; size <= 2; ++size) {
        ASSERT_TRUE(frame->ExecuteCommand(39073 + size));
        EXPECT_EQ(m_app->Opts().v.PanelToolbarSize, quint32(size));
        for (int other = 0; other <= 2; ++other)
            EXPECT_EQ(frame->UpdateCommand(39073 + other).checked, std::optional<bool>(other == size)) << size;
    }
    EXPECT_EQ(rebuilt.size(), 3);
    // The main toolbar's size is its own.
    EXPECT_EQ(m_app->Opts().v.ToolbarSize, mainSize);

    // Customizing rebuilds them too (the dialog is closed as soon as it shows).
    QTimer::singleShot(0, [] {
        if (QWidget* dlg = QApplication::activeModalWidget()) dlg->close();
    });
    ASSERT_TRUE(frame->ExecuteCommand(38403));
    EXPECT_EQ(rebuilt.size(), 4);
}

// Fills the drop-down lists it is asked for with one entry named after the command.
struct ListsTarget : CommandTarget {
    QList<int> lists;
    // Never claims a command, so only drop-down filling is exercised.
    bool OnCommand(int) override { return false; }
    // Adds one action named after the command, and only for commands listed in lists; otherwise it
    // returns false and leaves the menu alone.
    bool FillDropDownMenu(QMenu* menu, int command) override {
        if (!lists.contains(command)) return false;
        menu->addAction(QString::number(command));
        return true;
    }
};

// The back and forward buttons ask the panel for lists 38118 and 38119, while 38108 and 32815 ask
// under their own numbers. Each opening rebuilds the menu rather than appending to it. The
// favorites button 38113 is not in the panel's lists, so it shows "Empty".
TEST_F(MainFrameTest, DropDownButtonsShowTheActivePanelsLists) {
    std::unique_ptr<CMainFrame> own = UnreadyFrame();
    own->InitialUpdate();
    own->MainToolbar()->ApplyLayout({38106, 38107, 38108, 38113, 32815});
    ListsTarget panel;
    panel.lists = {38118, 38119, 38108, 32815};
    own->SetActivePanelTarget(&panel);
    // Emits aboutToShow to make the frame fill the menu, then returns the action texts. If the
    // button or its menu is missing, it returns an empty list after recording the failure.
    const auto shown = [&](int button) {
        QToolButton* b = own->MainToolbar()->ButtonFor(button);
        EXPECT_TRUE(b && b->menu()) << button;
        if (!b || !b->menu()) return QStringList();
        Q_EMIT b->menu()->aboutToShow();
        QStringList texts;
        for (QAction* a : b->menu()->actions()) texts << a->text();
        return texts;
    };
    // Back and forward open their lists; the others are lists of their own.
    EXPECT_EQ(shown(38106), QStringList{QStringLiteral("38118")});
    EXPECT_EQ(shown(38107), QStringList{QStringLiteral("38119")});
    EXPECT_EQ(shown(38108), QStringList{QStringLiteral("38108")});
    EXPECT_EQ(shown(32815), QStringList{QStringLiteral("32815")});
    // Opened again, the list is made anew, not added to.
    EXPECT_EQ(shown(38106), QStringList{QStringLiteral("38118")});
    // No favorites: one grey "Empty".
    EXPECT_EQ(shown(38113), QStringList{QStringLiteral("Empty")});
    own->SetActivePanelTarget(nullptr);
}

// The first frame moves its toolbar to the left area and hides it; destroying that frame stores
// the layout. The next frame restores the area and the hidden state and leaves the bar movable.
// With LockPositionMainToolbar on, the stored area still applies, but the bar can be neither moved
// nor floated.
TEST_F(MainFrameTest, ToolbarPlaceIsKeptWithTheWindowAndLockedByThePolicy) {
    {
        auto own = UnreadyFrame();
        own->InitialUpdate();
        own->addToolBar(Qt::LeftToolBarArea, own->MainToolbar());
        own->MainToolbar()->hide();
    }  // stores its state as it goes
    {
        auto own = UnreadyFrame();
        own->InitialUpdate();
        EXPECT_EQ(own->toolBarArea(own->MainToolbar()), Qt::LeftToolBarArea);
        EXPECT_TRUE(own->MainToolbar()->isHidden());
        EXPECT_TRUE(own->MainToolbar()->isMovable());
    }
    InstallPolicies("\"LockPositionMainToolbar\"=dword:00000001\n");
    auto locked = UnreadyFrame();
    locked->InitialUpdate();
    EXPECT_EQ(locked->toolBarArea(locked->MainToolbar()), Qt::LeftToolBarArea);
    EXPECT_FALSE(locked->MainToolbar()->isMovable());
    EXPECT_FALSE(locked->MainToolbar()->isFloatable());
}

}  // namespace
