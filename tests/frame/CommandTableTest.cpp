/*
 * Checks the command table, the two lists of command names, the main menu tree and the key
 * bindings against one another, so that a number added, removed or mistyped in any of them fails a
 * test. The helpers flatten the menu tree into pointers, merge both name lists, and fake a policy
 * reader that answers from a set and counts its calls. Each test only reads the tables through
 * FindCommand, PolicyFor, IsGateOpen, RunsExternalTool, EnableRuleFor, MainMenu and KeyBindings,
 * so the tests can run in any order.
 */
#include "frame/CommandTable.h"

#include "corelib/Policies.h"
#include "frame/CommandIds.h"
#include "frame/KeyTables.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Walks the tree depth first and pushes each item before its children, so a popup comes before
// everything inside it.
void CollectItems(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
    for (const MenuItem& m : items) {
        out.push_back(&m);
        CollectItems(m.children, out);
    }
}

// Every item of the main menu in menu order, with popups and separators included, so callers must
// skip the kSeparator and kSubmenu markers themselves.
std::vector<const MenuItem*> AllMenuItems() {
    std::vector<const MenuItem*> out;
    CollectItems(MainMenu(), out);
    return out;
}

// Linear search that returns the first item with this number, or nullptr when no item has it.
const MenuItem* FindMenuItem(int id) {
    for (const MenuItem* m : AllMenuItems())
        if (m->id == id)
            return m;
    return nullptr;
}

// Both lists of command names.
std::vector<Cmd::Named> AllNamed() {
    // The table commands come first and the other commands after them. Duplicates between the two
    // lists are kept, so EachNameAndNumberOnce can catch them.
    std::vector<Cmd::Named> all(std::begin(Cmd::kTableCommands), std::end(Cmd::kTableCommands));
    all.insert(all.end(), std::begin(Cmd::kOtherCommands), std::end(Cmd::kOtherCommands));
    return all;
}

// A policy reader that switches on the given names and counts the questions.
struct FakePolicies {
    QSet<QString> on;
    // Mutable because Fn is const, yet the lambda it returns must still count through this.
    mutable int asked = 0;
    std::function<bool(const QString&)> Fn() const {
        // The lambda captures this, so the FakePolicies must outlive every use of the returned
        // function.
        return [this](const QString& name) {
            ++asked;
            return on.contains(name);
        };
    }
};

}  // namespace

// Each record covers id to lastId inclusive. Records must rise strictly, and no record may start
// at or before the end of the one ahead of it.
TEST(CommandTable, RecordsAreOrderedAndDisjoint) {
    const auto all = AllCommands();
    ASSERT_FALSE(all.empty());
    for (size_t i = 0; i < all.size(); ++i) {
        const CommandInfo& c = all[i];
        SCOPED_TRACE(c.id);
        EXPECT_LE(c.id, c.lastId);
        if (i > 0) {
            EXPECT_GT(c.id, all[i - 1].lastId) << "overlaps " << all[i - 1].id;
        }
        // A record has a policy exactly when it has a gate, and an external policy exactly when it
        // has a tool role.
        EXPECT_EQ(c.gate == Gate::None, c.policy == nullptr);
        EXPECT_EQ(c.tool != ToolRole::None, c.externalPolicy != nullptr);
        // Every number of a record finds that record, and nothing just outside it does.
        EXPECT_EQ(FindCommand(c.id), &c);
        EXPECT_EQ(FindCommand(c.lastId), &c);
    }
    // Numbers that lie between records or outside all of them, including 0, negatives and a value
    // above the highest, must each find nothing.
    for (int gap : {38898, 38899, 39031, 39099, 39200, 39299, 39400, 39412, 1, 0, -1, 70000})
        EXPECT_EQ(FindCommand(gap), nullptr) << gap;
}

TEST(CommandTable, EveryPolicyNameExists) {
    // Spelled exactly as the list of known names has them.
    const QSet<QString> known(Policies::KnownNames().begin(), Policies::KnownNames().end());
    for (const CommandInfo& c : AllCommands()) {
        SCOPED_TRACE(c.id);
        // Any of the three names may be null. Only the names that are set are checked.
        for (const char* name : {c.policy, c.alsoPolicy, c.externalPolicy}) {
            if (name) {
                EXPECT_TRUE(known.contains(QString::fromLatin1(name))) << name;
            }
        }
    }
}

// The names of CommandIds.h and the table describe the same commands: a record added
// without a name, a name whose record went away, or a number mistyped in either shows.
TEST(CommandIds, NamesAndTableAgree) {
    // Each named table command must resolve to some record, though not necessarily to one that
    // starts at that number.
    for (const Cmd::Named& n : Cmd::kTableCommands)
        EXPECT_NE(FindCommand(n.id), nullptr) << n.name << " " << n.id;
    std::set<int> named;
    for (const Cmd::Named& n : Cmd::kTableCommands)
        named.insert(n.id);
    // The reverse direction: each record's first number must be named, and for a range its last
    // number too. The numbers inside a range need no names.
    for (const CommandInfo& c : AllCommands()) {
        EXPECT_TRUE(named.count(c.id)) << "record " << c.id << " has no name";
        if (c.lastId != c.id) {
            EXPECT_TRUE(named.count(c.lastId)) << "range end " << c.lastId << " has no name";
        }
    }
    // The panels' own numbers stay out of the table: there they would be gated.
    for (const Cmd::Named& n : Cmd::kOtherCommands)
        EXPECT_EQ(FindCommand(n.id), nullptr) << n.name << " " << n.id;
}

// Checks both lists together, so a name or number repeated across the lists fails too.
TEST(CommandIds, EachNameAndNumberOnce) {
    std::map<int, std::string> byNumber;
    std::set<std::string> names;
    for (const Cmd::Named& n : AllNamed()) {
        EXPECT_TRUE(names.insert(n.name).second) << n.name;
        // When the number is already taken, emplace returns the existing entry, which lets the
        // message name both commands.
        const auto [it, fresh] = byNumber.emplace(n.id, n.name);
        EXPECT_TRUE(fresh) << n.name << " and " << it->second << " share " << n.id;
    }
}

// What menus and keys send has a name, so code can always say which command it means.
TEST(CommandIds, MenuAndKeysUseNamedNumbers) {
    std::set<int> named;
    for (const Cmd::Named& n : AllNamed())
        named.insert(n.id);
    // Separators and submenu markers are not commands, so they are skipped.
    for (const MenuItem* m : AllMenuItems()) {
        if (m->id != MenuItem::kSeparator && m->id != MenuItem::kSubmenu) {
            EXPECT_TRUE(named.count(m->id)) << m->text;
        }
    }
    // Bindings from every key table are checked against the same set of names.
    for (const KeyBinding& b : KeyBindings())
        EXPECT_TRUE(named.count(b.command)) << "table " << b.table << " command " << b.command;
}

// Each row gives a record's owner, the policy it reports while the internal tool is preferred, and
// its gate.
TEST(CommandTable, PoliciesAndGatesOfCommands) {
    struct Row {
        int id;
        Owner owner;
        const char* policy;  // nullptr: none
        Gate gate;
    };
    const Row rows[] = {
        {38102, Owner::ActivePanel, "DisableMenuFolderParent", Gate::Always},
        {38105, Owner::Frame, "DisableMenuFolderMatch", Gate::Ready},
        {38101, Owner::ActivePanel, nullptr, Gate::None},
        {57665, Owner::Frame, "DisableMenuFolderExit", Gate::Ready},
        {39401, Owner::Frame, "DisableMenuCommandCopy", Gate::Ready},
        {39404, Owner::Frame, "DisableMenuCommandDelete", Gate::Ready},
        {39407, Owner::Frame, "DisableMenuCommandStamp", Gate::Ready},
        {39410, Owner::ActivePanel, "DisableMenuCommandList", Gate::Always},
        {39411, Owner::Frame, "DisableMenuCommandUndo", Gate::Ready},
        {38205, Owner::Frame, "DisableMenuCommandSelect", Gate::Always},
        {38212, Owner::ActivePanel, "DisableMenuCommandCopyToClipboard", Gate::Always},
        {38256, Owner::ActivePanel, "DisableMenuCommandCopyToClipboard", Gate::Always},
        {39300, Owner::ActivePanel, "DisableMenuCommandCopyToClipboard", Gate::Always},
        {39399, Owner::ActivePanel, "DisableMenuCommandCopyToClipboard", Gate::Always},
        {38301, Owner::Prompt, "DisableMenuPromptSwitchTo", Gate::Always},
        {38302, Owner::Prompt, "DisableMenuPromptExecute", Gate::Always},
        {39053, Owner::ActivePanel, nullptr, Gate::None},
        {32880, Owner::ActivePanel, "DisableMenuViewTabsSwitchToNextTab", Gate::Always},
        {32897, Owner::ActivePanel, nullptr, Gate::None},
        {38403, Owner::Frame, "DisableMenuViewToolbarCustomize", Gate::Always},
        {38404, Owner::Frame, "DisableMenuViewDrivebarShow", Gate::Ready},
        {32848, Owner::ActivePanel, "DisableMenuViewDrivebarShow", Gate::Always},
        {38411, Owner::Frame, "DisableMenuViewTextColorCustom", Gate::Ready},
        {38401, Owner::Frame, "DisableMenuViewFullScreen", Gate::Ready},
        {38417, Owner::Frame, "DisableMenuViewIconize", Gate::Always},
        {38414, Owner::App, "DisableMenuViewOptions", Gate::Always},
        {38203, Owner::ActivePanel, "DisableMenuToolsNewFolder", Gate::Always},
        {32867, Owner::Frame, "DisableMenuToolsEnableZipFolders", Gate::Ready},
        {38501, Owner::Frame, "DisableMenuPanelNext", Gate::Ready},
        {32849, Owner::ActivePanel, "DisableMenuViewDrivebarReset", Gate::Always},
        {38508, Owner::Frame, "DisableMenuPanelSplitVertically", Gate::Ready},
        {38512, Owner::Frame, "DisableMenuPanelRemoveFilter", Gate::Always},
        {57667, Owner::App, "DisableMenuHelpF1", Gate::Always},
        {57664, Owner::App, "DisableMenuHelpAbout", Gate::Always},
        {32866, Owner::Frame, "DisableMenuHelpUnhideMessages", Gate::Ready},
        {38122, Owner::Frame, "DisableMenuFolderDrive", Gate::Ready},
        {32824, Owner::Frame, "DisableMenuFolderNetwork", Gate::Ready},
        {32826, Owner::Frame, "DisableMenuFolderFavoritesOrganize", Gate::Ready},
        {59394, Owner::Frame, "DisableMenuViewIconize", Gate::Ready},
        {32870, Owner::App, nullptr, Gate::None},
        {39000, Owner::Frame, nullptr, Gate::None},
        {39030, Owner::Frame, nullptr, Gate::None},
        {38950, Owner::Frame, nullptr, Gate::None},
        {39150, Owner::ActivePanel, nullptr, Gate::None},
        {39072, Owner::Frame, nullptr, Gate::None},
        // Tool commands with the internal tool preferred.
        {32851, Owner::Frame, "DisableMenuCompareFiles", Gate::Always},
        {32908, Owner::Frame, "DisableMenuCompareFilesAlt", Gate::Always},
        {38601, Owner::ActivePanel, "DisableMenuQuickFindAlt", Gate::Always},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const CommandInfo* c = FindCommand(r.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->owner, r.owner);
        // A row with no policy expects a null QString, which is what PolicyFor returns for such a
        // record.
        EXPECT_EQ(PolicyFor(r.id, false), r.policy ? QString::fromLatin1(r.policy) : QString());
        EXPECT_EQ(c->gate, r.gate);
    }
}

// The result of FindCommand is dereferenced without a check, so every number listed here must have
// a record.
TEST(CommandTable, CommandsTheFrameHandsOn) {
    for (int id : {38210, 38252, 39051, 38203, 38201, 32887, 38301, 38303, 32806})
        EXPECT_TRUE(FindCommand(id)->viaFrame) << id;
    for (int id : {38102, 39300, 32891, 38302, 32801, 39401, 38414})
        EXPECT_FALSE(FindCommand(id)->viaFrame) << id;
}

// Each row is a command, whether the frame is ready, whether its policy is switched on, and
// whether the gate should then be open.
TEST(CommandTable, GateTruthTable) {
    struct Row {
        int id;
        bool frameReady;
        bool policyOn;
        bool open;
    };
    const Row rows[] = {
        // Ready: the start-up is never blocked.
        {38105, false, true, true},
        {38105, true, true, false},
        {38105, true, false, true},
        {38105, false, false, true},
        // Always: blocked during the start-up too.
        {38205, false, true, false},
        {38205, true, true, false},
        {38205, false, false, true},
        {38205, true, false, true},
        // No policy.
        {38101, true, true, true},
        {39000, true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << " ready " << r.frameReady << " on " << r.policyOn);
        // A fresh reader for each row, so no switched-on name or call count carries over.
        FakePolicies p;
        if (r.policyOn)
            p.on = {PolicyFor(r.id, false), "LockPositionMainFrame"};
        EXPECT_EQ(IsGateOpen(r.id, r.frameReady, p.Fn()), r.open);
    }
    // The reader may tell the user, so a "ready" policy is not even asked before then.
    FakePolicies p;
    p.on = {"DisableMenuFolderMatch"};
    // 38105 has a Ready gate and the frame is not ready, so the gate opens without calling the
    // reader, and asked stays 0.
    IsGateOpen(38105, false, p.Fn());
    EXPECT_EQ(p.asked, 0);

    // An unrelated policy blocks nothing.
    p.on = {"DisableMenuCommandMove"};
    EXPECT_TRUE(IsGateOpen(39401, true, p.Fn()));
}

// 38401 and 59394 have Ready gates. The lock therefore closes them once the frame is ready and
// does not close them during start-up, while 38416 ignores it.
TEST(CommandTable, WindowLockBlocksFullScreenAndIconize) {
    FakePolicies lock;
    lock.on = {"LockPositionMainFrame"};
    for (int id : {38401, 59394}) {
        EXPECT_FALSE(IsGateOpen(id, true, lock.Fn())) << id;
        EXPECT_TRUE(IsGateOpen(id, false, lock.Fn())) << id;
    }
    EXPECT_TRUE(IsGateOpen(38416, true, lock.Fn()));
}

// For a tool command, the second argument of PolicyFor picks the policy of the tool that would
// run. 32851 reports its own policy while internal is preferred and the Alt one while external is,
// and 32908 is the reverse. RunsExternalTool must agree, meaning it is true exactly when that
// policy ends in Alt.
TEST(CommandTable, ToolPolicyFollowsTheToolThatRuns) {
    struct Row {
        int id;
        bool externalPreferred;
        const char* policy;
    };
    const Row rows[] = {
        {32851, false, "DisableMenuCompareFiles"},
        {32851, true, "DisableMenuCompareFilesAlt"},
        {32908, false, "DisableMenuCompareFilesAlt"},
        {32908, true, "DisableMenuCompareFiles"},
        {39408, true, "DisableMenuCompareFoldersAlt"},
        {32910, true, "DisableMenuCompareFolders"},
        {39409, false, "DisableMenuSynchronizeFolders"},
        {32912, false, "DisableMenuSynchronizeFoldersAlt"},
        {38201, true, "DisableMenuQuickEditAlt"},
        {38603, true, "DisableMenuQuickEdit"},
        {32887, false, "DisableMenuQuickView"},
        {32888, false, "DisableMenuQuickViewAlt"},
        {32891, true, "DisableMenuQuickFindAlt"},
        {38601, true, "DisableMenuQuickFind"},
        // Not a tool command: the flag changes nothing.
        {38102, true, "DisableMenuFolderParent"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(PolicyFor(r.id, r.externalPreferred), QString::fromLatin1(r.policy))
            << r.id << " external preferred " << r.externalPreferred;
        EXPECT_EQ(RunsExternalTool(r.id, r.externalPreferred),
                  QByteArray(r.policy).endsWith("Alt"))
            << r.id;
    }
    // A number without a record gets the null QString.
    EXPECT_EQ(PolicyFor(12345, true), QString());

    // The external comparer switched off blocks Shift+E only while it is the preferred one.
    FakePolicies p;
    p.on = {"DisableMenuCompareFilesAlt"};
    // The fourth argument says the external tool is preferred. With it, 32851 runs the external
    // comparer, whose Alt policy is on, so the gate is closed. Without it, the internal policy
    // applies, which is off.
    EXPECT_FALSE(IsGateOpen(32851, true, p.Fn(), true));
    EXPECT_TRUE(IsGateOpen(32851, true, p.Fn(), false));
    // Here the frame is not ready: 32908 with internal preferred runs the external tool, and its
    // Always gate blocks even during start-up.
    EXPECT_FALSE(IsGateOpen(32908, false, p.Fn(), false));
}

// The top level holds exactly these seven popups in this order, each a submenu, with titles
// compared after UTF-8 decoding.
TEST(MenuBar, PopupsInOrder) {
    const auto& menu = MainMenu();
    const QStringList titles = {"&Folder", "&Command", "P&rompt", "&View",
                                "&Tools", "&Panel", "&Help"};
    ASSERT_EQ(menu.size(), size_t(titles.size()));
    for (size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].id, MenuItem::kSubmenu);
        EXPECT_EQ(QString::fromUtf8(menu[i].text), titles[int(i)]);
    }
}

// Separators carry no text and submenus are never empty. Every other item is a leaf whose number
// has a record and appears only once in the whole tree.
TEST(MenuBar, EveryCommandHasARecordAndAppearsOnce) {
    std::set<int> seen;
    for (const MenuItem* m : AllMenuItems()) {
        if (m->id == MenuItem::kSeparator) {
            EXPECT_EQ(m->text, nullptr);
            continue;
        }
        // This is an assert, so the first item without text stops the test before its text is
        // streamed.
        ASSERT_NE(m->text, nullptr);
        if (m->id == MenuItem::kSubmenu) {
            EXPECT_FALSE(m->children.empty()) << m->text;
            continue;
        }
        EXPECT_TRUE(m->children.empty()) << m->id;
        EXPECT_NE(FindCommand(m->id), nullptr) << m->id << " " << m->text;
        EXPECT_TRUE(seen.insert(m->id).second) << "twice: " << m->id;
    }
}

// Only items with children are checked. No popup may start or end with a separator or hold two
// separators in a row.
TEST(MenuBar, SeparatorsOnlyBetweenItems) {
    for (const MenuItem* popup : AllMenuItems()) {
        const auto& items = popup->children;
        if (items.empty())
            continue;
        SCOPED_TRACE(popup->text);
        EXPECT_NE(items.front().id, MenuItem::kSeparator);
        EXPECT_NE(items.back().id, MenuItem::kSeparator);
        for (size_t i = 1; i < items.size(); ++i)
            EXPECT_FALSE(items[i].id == MenuItem::kSeparator &&
                         items[i - 1].id == MenuItem::kSeparator);
    }
}

TEST(MenuBar, PlatformRemovals) {
    EXPECT_EQ(FindMenuItem(32855), nullptr);  // restart elevated
    EXPECT_EQ(FindMenuItem(38504), nullptr);  // panel status bar
    // The main status bar's submenu stays, and so do the column items.
    EXPECT_NE(FindMenuItem(38406), nullptr);
    EXPECT_NE(FindMenuItem(32858), nullptr);
    EXPECT_NE(FindMenuItem(32859), nullptr);
}

// The texts are compared byte for byte, including the accelerator text after the tab.
TEST(MenuBar, ExactTexts) {
    struct Row {
        int id;
        const char* text;
    };
    const Row rows[] = {
        {32932, "Resize &Images...\tCtlr+Alt+I"},
        {38101, "&Selected\tEnter"},
        {38105, "&Match\tAlt+="},
        {38212, "N&ame Alias\tCtrl+Shift+Alt+N"},
        {39300, "Empty"},
        {32879, "Switch to &Previous Tab\tCtrl+Shift+~"},
        {32858, "Store colum&ns\tCtrl+Alt+U"},
        {38417, "Iconi&ze\tCtrl+Break"},
        {57670, "User's &Guide"},
        {57664, "&About Veltrane..."},
    };
    for (const Row& r : rows) {
        const MenuItem* m = FindMenuItem(r.id);
        ASSERT_NE(m, nullptr) << r.id;
        EXPECT_STREQ(m->text, r.text) << r.id;
    }
}

// The rule that decides when each command is enabled, looked up by number.
TEST(CommandTable, EnableRules) {
    struct Row {
        int id;
        EnableRule rule;
    };
    const Row rows[] = {
        {39401, EnableRule::Always},
        {39402, EnableRule::Always},
        {39404, EnableRule::Always},
        {39403, EnableRule::ActiveIsFileSystem},
        {39407, EnableRule::ActiveIsFileSystem},
        {39410, EnableRule::ActiveIsFileSystem},
        {39411, EnableRule::Always},
        {39408, EnableRule::BothFileSystem},
        {39409, EnableRule::BothFileSystem},
        {38203, EnableRule::ActiveIsFileSystem},
        {38205, EnableRule::ActiveIsFileSystem},
        {38213, EnableRule::ActiveIsFileSystem},
        {38251, EnableRule::ActiveIsFileSystem},
        {38259, EnableRule::ActiveIsFileSystem},
        {39054, EnableRule::ActiveIsFileSystem},
        {38201, EnableRule::HasActivePanel},
        {32888, EnableRule::HasActivePanel},
        {38512, EnableRule::ActiveHasFilter},
        {32867, EnableRule::Never},
        {32866, EnableRule::Always},
        {39076, EnableRule::Always},
        {38209, EnableRule::Always},
        {38260, EnableRule::Always},
        {39050, EnableRule::Always},
    };
    for (const Row& r : rows)
        EXPECT_EQ(EnableRuleFor(r.id), r.rule) << r.id;
}
