// The toolbar widgets against a recording host, offscreen.
#include "frame/CToolBar2.h"
#include "frame/CommandIds.h"
#include "support/TempStore.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace {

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
        ui.id = id;
        return ui;
    }
    void FillCommandMenu(QMenu* menu, int menuCommand) override {
        menus << menuCommand;
        menu->addAction(QStringLiteral("entry"));
    }
    void AddBarMenuItems(QMenu*) override {}
    void PostCommand(int id) override { ran << id; }
};

class ToolbarTest : public ::testing::Test {
protected:
    RecordingHost host;
    CMainTBar bar{host};
};

TEST_F(ToolbarTest, BuildsTheLayoutInOrderSkippingUnknownIds) {
    bar.ApplyLayout({Cmd::Copy, 0, 12345, Cmd::Exit, Cmd::Move, 0, Cmd::History});
    EXPECT_EQ(bar.Layout(), (std::vector<int>{Cmd::Copy, 0, Cmd::Move, 0, Cmd::History}));
    ASSERT_EQ(bar.actions().size(), 5);
    EXPECT_TRUE(bar.actions()[1]->isSeparator());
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
    EXPECT_EQ(host.ran, QList<int>{Cmd::Delete});
}

TEST_F(ToolbarTest, DropDownsOpenTheMenuOfTheirCommand) {
    const struct {
        int button;
        QToolButton::ToolButtonPopupMode mode;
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
        host.menus.clear();
        // Made afresh each time it opens.
        Q_EMIT b->menu()->aboutToShow();
        Q_EMIT b->menu()->aboutToShow();
        EXPECT_EQ(host.menus, (QList<int>{c.menu, c.menu})) << c.button;
        EXPECT_EQ(b->menu()->actions().size(), 1) << c.button;
    }
}

TEST_F(ToolbarTest, ButtonsFollowTheUpdateRulesOnlyWhileShown) {
    bar.ApplyLayout({Cmd::Copy, 0, Cmd::Delete, Cmd::FullScreen});
    CmdUI off;
    off.enabled = false;
    CmdUI on;
    on.checked = true;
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
    EXPECT_TRUE(host.asked.isEmpty());
    EXPECT_FALSE(bar.ButtonFor(Cmd::Delete)->isEnabled());
    bar.show();
    bar.UpdateButtons();
    EXPECT_TRUE(bar.ButtonFor(Cmd::Delete)->isEnabled());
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
    CMainTBar other(otherHost);
    other.LoadLayout(store.get());
    EXPECT_EQ(other.Layout(), (std::vector<int>{Cmd::Delete, 0, Cmd::Copy}));

    // The emptied bar comes back empty, not as the default.
    bar.ApplyLayout({});
    ASSERT_TRUE(bar.StoreLayout(store.get()));
    other.LoadLayout(store.get());
    EXPECT_TRUE(other.Layout().empty());
}

}  // namespace
