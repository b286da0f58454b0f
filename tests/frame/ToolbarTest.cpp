// The toolbar widgets against a recording host, offscreen.
#include "frame/CToolBar2.h"
#include "frame/CommandIds.h"
#include "frame/DlgCustomizeToolbar.h"
#include "platform/RegKey.h"
#include "support/TempStore.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// Records every command run, every update query and every menu fill so tests can check what the
// bar asked of its host. rules holds the CmdUI answers for chosen ids, and any other id gets a
// default CmdUI.
struct RecordingHost : iToolbarHost {
    QList<int> ran, asked, menus;
    std::map<int, CmdUI> rules;
    bool ExecuteCommand(int id) override {
        ran << id;
        return true;
    }
    CmdUI UpdateCommand(int id) override {
        asked << id;
        CmdUI ui;
        if (auto it = rules.find(id); it != rules.end()) ui = it->second;
        // The id is set after copying the rule, so the answer always carries the id that was asked
        // for.
        ui.id = id;
        return ui;
    }
    void FillCommandMenu(QMenu* menu, int menuCommand) override {
        menus << menuCommand;
        // One entry per fill, so a menu refilled without being cleared first would show two
        // entries.
        menu->addAction(QStringLiteral("entry"));
    }
    void AddBarMenuItems(QMenu*) override {}
    // Posted commands land in the same list as executed ones, so a click counts once whichever
    // path the bar takes.
    void PostCommand(int id) override { ran << id; }
};

// Each test gets a fresh host and a main toolbar bound to it. host is declared first, so the bar
// is destroyed before the host it refers to.
class ToolbarTest : public ::testing::Test {
protected:
    RecordingHost host;
    CMainTBar bar{host};
};

TEST_F(ToolbarTest, BuildsTheLayoutInOrderSkippingUnknownIds) {
    // 12345 is unknown and Exit is not a toolbar command, so both are dropped without leaving a
    // gap. Separators are kept, which leaves five actions.
    bar.ApplyLayout({Cmd::Copy, 0, 12345, Cmd::Exit, Cmd::Move, 0, Cmd::History});
    EXPECT_EQ(bar.Layout(), (std::vector<int>{Cmd::Copy, 0, Cmd::Move, 0, Cmd::History}));
    ASSERT_EQ(bar.actions().size(), 5);
    EXPECT_TRUE(bar.actions()[1]->isSeparator());
    // ButtonFor returns null for an id that has no button on the bar.
    EXPECT_EQ(bar.ButtonFor(Cmd::Exit), nullptr);
    ASSERT_NE(bar.ButtonFor(Cmd::Copy), nullptr);
    EXPECT_EQ(bar.ButtonFor(Cmd::Copy)->toolTip(), QStringLiteral("Copy"));
    EXPECT_FALSE(bar.ButtonFor(Cmd::Copy)->icon().isNull());

    // Applying again replaces the buttons; a single 0 leaves the bar empty.
    bar.ApplyLayout({Cmd::Delete});
    EXPECT_EQ(bar.Layout(), std::vector<int>{Cmd::Delete});
    bar.ApplyLayout({});
    EXPECT_TRUE(bar.actions().isEmpty());
}

TEST_F(ToolbarTest, EveryAvailableButtonHasATextAndAnIcon) {
    const auto& available = MainToolbarSpec().available;
    // Puts every available command on the bar at once so each one gets a button.
    bar.ApplyLayout({available.begin(), available.end()});
    for (int id : available) {
        QToolButton* b = bar.ButtonFor(id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_FALSE(b->toolTip().isEmpty()) << id;
        EXPECT_FALSE(b->icon().isNull()) << id;
    }
}

TEST_F(ToolbarTest, PressingAButtonRunsItsCommand) {
    bar.ApplyLayout({Cmd::Copy, Cmd::Delete});
    bar.ButtonFor(Cmd::Delete)->click();
    // Only the clicked command reaches the host, and only once.
    EXPECT_EQ(host.ran, QList<int>{Cmd::Delete});
}

TEST_F(ToolbarTest, DropDownsOpenTheMenuOfTheirCommand) {
    const struct {
        int button;
        QToolButton::ToolButtonPopupMode mode;
        // Split buttons open the menu of a different list command. Instant-popup buttons fill a
        // menu under their own id. A 0 here means the button must have no menu at all.
        int menu;  // 0: a plain button
    } cases[] = {
        {Cmd::FolderPrevious, QToolButton::MenuButtonPopup, Cmd::BackList},
        {Cmd::FolderNext, QToolButton::MenuButtonPopup, Cmd::ForwardList},
        {Cmd::ComputerButton, QToolButton::MenuButtonPopup, Cmd::DrivesMenu},
        {Cmd::History, QToolButton::InstantPopup, Cmd::History},
        {Cmd::Favorites, QToolButton::InstantPopup, Cmd::Favorites},
        {Cmd::ViewMenu, QToolButton::InstantPopup, Cmd::ViewMenu},
        {Cmd::Copy, QToolButton::DelayedPopup, 0},
        {Cmd::NetworkMenu, QToolButton::DelayedPopup, 0},
    };
    for (const auto& c : cases) {
        bar.ApplyLayout({c.button});
        QToolButton* b = bar.ButtonFor(c.button);
        ASSERT_NE(b, nullptr);
        if (!c.menu) {
            EXPECT_EQ(b->menu(), nullptr) << c.button;
            continue;
        }
        EXPECT_EQ(b->popupMode(), c.mode) << c.button;
        ASSERT_NE(b->menu(), nullptr) << c.button;
        // Cleared so that only the fills caused by the two shows below are counted.
        host.menus.clear();
        // Made afresh each time it opens.
        Q_EMIT b->menu()->aboutToShow();
        Q_EMIT b->menu()->aboutToShow();
        EXPECT_EQ(host.menus, (QList<int>{c.menu, c.menu})) << c.button;
        // Two fills under the menu command and one entry left show that the menu is emptied before
        // each refill.
        EXPECT_EQ(b->menu()->actions().size(), 1) << c.button;
    }
}

TEST_F(ToolbarTest, ButtonsFollowTheUpdateRulesOnlyWhileShown) {
    bar.ApplyLayout({Cmd::Copy, 0, Cmd::Delete, Cmd::FullScreen});
    CmdUI off;
    off.enabled = false;
    CmdUI on;
    on.checked = true;
    // Delete is disabled and FullScreen checked; Copy has no rule and gets the default answer.
    host.rules[Cmd::Delete] = off;
    host.rules[Cmd::FullScreen] = on;
    bar.UpdateButtons();
    EXPECT_TRUE(bar.ButtonFor(Cmd::Copy)->isEnabled());
    EXPECT_FALSE(bar.ButtonFor(Cmd::Delete)->isEnabled());
    EXPECT_TRUE(bar.ButtonFor(Cmd::FullScreen)->isChecked());

    host.rules.clear();
    bar.hide();
    host.asked.clear();
    bar.UpdateButtons();
    // While hidden, the bar asks the host nothing and keeps the states it last had.
    EXPECT_TRUE(host.asked.isEmpty());
    EXPECT_FALSE(bar.ButtonFor(Cmd::Delete)->isEnabled());
    bar.show();
    bar.UpdateButtons();
    EXPECT_TRUE(bar.ButtonFor(Cmd::Delete)->isEnabled());
    // Once shown again, the default answer re-enables Delete and leaves FullScreen no longer
    // checkable.
    EXPECT_FALSE(bar.ButtonFor(Cmd::FullScreen)->isCheckable());
}

TEST_F(ToolbarTest, ButtonSizes) {
    bar.ApplyLayout({Cmd::Copy});
    const struct {
        int size, image, button;
    } cases[] = {{0, 16, 23}, {1, 24, 31}, {2, 32, 39}, {7, 24, 31}, {-1, 24, 31}};
    for (const auto& c : cases) {
        bar.SetButtonSize(c.size);
        EXPECT_EQ(bar.iconSize(), QSize(c.image, c.image)) << c.size;
        EXPECT_EQ(bar.ButtonFor(Cmd::Copy)->iconSize(), QSize(c.image, c.image)) << c.size;
        EXPECT_EQ(bar.ButtonFor(Cmd::Copy)->minimumSize(), QSize(c.button, c.button)) << c.size;
    }
    // Buttons made later get the size in force.
    bar.SetButtonSize(2);
    bar.ApplyLayout({Cmd::Move});
    EXPECT_EQ(bar.ButtonFor(Cmd::Move)->iconSize(), QSize(32, 32));
}

TEST_F(ToolbarTest, LayoutIsStoredAndLoaded) {
    TempStore store;
    bar.LoadLayout(store.get());
    const auto& d = MainToolbarSpec().defaults;
    EXPECT_EQ(bar.Layout(), std::vector<int>(d.begin(), d.end()));

    bar.ApplyLayout({Cmd::Delete, 0, Cmd::Copy});
    ASSERT_TRUE(bar.StoreLayout(store.get()));
    RecordingHost otherHost;
    // A second bar with its own host reads the layout the first one stored, so the layout lives in
    // the store and not in the bar.
    CMainTBar other(otherHost);
    other.LoadLayout(store.get());
    EXPECT_EQ(other.Layout(), (std::vector<int>{Cmd::Delete, 0, Cmd::Copy}));

    // The emptied bar comes back empty, not as the default.
    bar.ApplyLayout({});
    ASSERT_TRUE(bar.StoreLayout(store.get()));
    other.LoadLayout(store.get());
    EXPECT_TRUE(other.Layout().empty());
}

// ---- customizing ----------------------------------------------------------------

TEST(ToolbarEdit, Operations) {
    using V = std::vector<int>;
    // Each case starts from {C, M}, and its op is true only when every return value matches. Add
    // returns the index used or -1, and an index past the end lands at the end, so 99 gives 2.
    const int C = Cmd::Copy, M = Cmd::Move, D = Cmd::Delete;
    const struct {
        const char* what;
        std::function<bool(ToolbarEdit&)> op;
        V result;
    } cases[] = {
        {"add at the end", [&](ToolbarEdit& e) { return e.Add(D, 99) == 2; }, V{C, M, D}},
        {"add in front", [&](ToolbarEdit& e) { return e.Add(D, 0) == 0; }, V{D, C, M}},
        {"a second copy is refused", [&](ToolbarEdit& e) { return e.Add(M, 0) == -1; }, V{C, M}},
        {"an unavailable command is refused", [&](ToolbarEdit& e) { return e.Add(Cmd::Exit, 0) == -1; }, V{C, M}},
        {"separators as many as wanted", [&](ToolbarEdit& e) { return e.Add(0, 1) == 1 && e.Add(0, 1) == 1; },
         V{C, 0, 0, M}},
        {"remove", [&](ToolbarEdit& e) { return e.Remove(0); }, V{M}},
        {"remove out of range", [&](ToolbarEdit& e) { return !e.Remove(2) && !e.Remove(-1); }, V{C, M}},
        {"up", [&](ToolbarEdit& e) { return e.MoveUp(1); }, V{M, C}},
        {"up at the top", [&](ToolbarEdit& e) { return !e.MoveUp(0); }, V{C, M}},
        {"down", [&](ToolbarEdit& e) { return e.MoveDown(0); }, V{M, C}},
        {"down at the bottom", [&](ToolbarEdit& e) { return !e.MoveDown(1) && !e.MoveDown(-1); }, V{C, M}},
        {"remove all", [&](ToolbarEdit& e) { return e.Remove(0) && e.Remove(0); }, V{}},
    };
    for (const auto& c : cases) {
        ToolbarEdit edit(MainToolbarSpec(), {C, M});
        EXPECT_TRUE(c.op(edit)) << c.what;
        EXPECT_EQ(edit.Current(), c.result) << c.what;
    }
    ToolbarEdit edit(MainToolbarSpec(), {C, M});
    // The available list starts with the separator 0 and omits commands already on the bar. With C
    // and M on the bar, 26 - 2 + 1 gives 25, one fewer than the spec's count.
    const V available = edit.Available();
    EXPECT_EQ(available.front(), 0);
    EXPECT_EQ(available.size(), MainToolbarSpec().available.size() - 1);
    EXPECT_EQ(std::count(available.begin(), available.end(), C), 0);
    // Reset replaces the current layout with the spec's defaults.
    edit.Reset();
    const auto& d = MainToolbarSpec().defaults;
    EXPECT_EQ(edit.Current(), V(d.begin(), d.end()));
}

TEST_F(ToolbarTest, CustomizeDialogChangesTheBarAtOnceAndStoresOnClose) {
    TempStore store;
    bar.ApplyLayout({Cmd::Copy, Cmd::Move});
    DlgCustomizeToolbar dlg(bar, MainToolbarSpec(), store.get());
    const auto pick = [&](QListWidget* list, int command) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toInt() == command) list->setCurrentRow(i);
    };
    // Added before the current button.
    pick(dlg.AvailableList(), Cmd::Delete);
    pick(dlg.CurrentList(), Cmd::Move);
    dlg.Button(QStringLiteral("&Add ->"))->click();
    // Add puts the chosen command before the selected current row, so Delete goes in front of
    // Move, and the bar changes at once.
    EXPECT_EQ(bar.Layout(), (std::vector<int>{Cmd::Copy, Cmd::Delete, Cmd::Move}));
    // Copy, Delete and Move are no longer offered, and the separator entry adds one row: 26 - 3 +
    // 1 gives 24.
    EXPECT_EQ(dlg.AvailableList()->count(), int(MainToolbarSpec().available.size()) - 3 + 1);
    // The available list stays where the user was: the row that was picked now holds the
    // button after it, ready for the next Add.
    {
        QListWidget* available = dlg.AvailableList();
        // The middle row is picked so that the row after it exists.
        const int row = available->count() / 2;
        available->setCurrentRow(row);
        const int next = available->item(row + 1)->data(Qt::UserRole).toInt();
        dlg.Button(QStringLiteral("&Add ->"))->click();
        EXPECT_EQ(available->currentRow(), row);
        EXPECT_EQ(available->currentItem()->data(Qt::UserRole).toInt(), next);
        // Takes the just-added button off again. The Move Up below expects Copy, Delete, Move with
        // Delete selected.
        dlg.Button(QStringLiteral("<- &Remove"))->click();
    }
    dlg.Button(QStringLiteral("Move &Up"))->click();
    EXPECT_EQ(bar.Layout(), (std::vector<int>{Cmd::Delete, Cmd::Copy, Cmd::Move}));
    dlg.Button(QStringLiteral("<- &Remove"))->click();
    EXPECT_EQ(bar.Layout(), (std::vector<int>{Cmd::Copy, Cmd::Move}));

    // Reset shows the default at once and drops the stored value.
    ASSERT_TRUE(StoreToolbarLayout(MainToolbarSpec(), {Cmd::List}, store.get()));
    dlg.Button(QStringLiteral("R&eset"))->click();
    const auto& d = MainToolbarSpec().defaults;
    EXPECT_EQ(bar.Layout(), std::vector<int>(d.begin(), d.end()));
    {
        RegKey key(store.get());
        ASSERT_TRUE(key.Open(RegKey::AppPath()));
        EXPECT_TRUE(key.GetBin(QStringLiteral("ToolBar")).isEmpty());
    }

    // Emptied and closed: stored as the empty bar.
    dlg.CurrentList()->setCurrentRow(0);
    // Removes from the top until the bar is empty; the cap of 50 ends the loop if a removal does
    // nothing.
    for (int i = 0; i < 50 && !bar.Layout().empty(); ++i) dlg.Button(QStringLiteral("<- &Remove"))->click();
    dlg.Button(QStringLiteral("&Close"))->click();
    RegKey key(store.get());
    ASSERT_TRUE(key.Open(RegKey::AppPath()));
    // Close stores the emptied bar as one zero entry, two zero bytes.
    EXPECT_EQ(key.GetBin(QStringLiteral("ToolBar")), QByteArray(2, '\0'));
}

}  // namespace
