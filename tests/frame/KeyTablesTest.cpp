/*
 * Checks the key tables and the dispatcher built on them. ParseKeyText turns menu-style key text
 * into a QKeyCombination, and MenuKeyText takes the key part out of a menu label. LookupKey finds
 * a key's command in one table, and KeyOfEvent reduces a Qt key event to the form the tables
 * store. DispatchKey picks a KeyAction from a KeyContext, which carries the mode, the panel and
 * prompt flags, the second-table bit and a policy callback. The dispatch tests build contexts with
 * Normal, InPrompt, InJump and WithPolicies, then compare whole KeyAction values, which PrintTo
 * makes readable in failure messages.
 */
#include "frame/KeyTables.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>

// Defined outside the anonymous namespace because gtest finds PrintTo by argument-dependent
// lookup, which searches KeyAction's own namespace (the global one) and not a nested unnamed one.
void PrintTo(const KeyAction& a, std::ostream* os) {
    *os << "{kind " << a.kind << ", command " << a.command << "}";
}

namespace {

// Renders a key in Qt's portable text form, for example "Ctrl+Shift+N", so failure messages name
// the key rather than a combined integer.
std::string Show(QKeyCombination key) {
    return QKeySequence(key).toString().toStdString();
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function. On bad text
// it records a failure and returns an empty QKeyCombination, so the comparison that follows fails
// instead of dereferencing an empty optional.
QKeyCombination Parsed(const char* text) {
    const auto key = ParseKeyText(QString::fromUtf8(text));
    EXPECT_TRUE(key) << text;
    return key.value_or(QKeyCombination());
}

// The menu bar's items that show a key, with the command the key gives in the main
// table. Where that differs from the item's own number the key has a sibling command
// (or, for Ctrl+Z, belongs to the panel's view); KeyTables.cpp says why.
struct MenuKey {
    // The menu item's own command number.
    int item;
    // The item's label, with the shown key after the tab.
    const char* text;
    // What LookupKey in kKeysMain must return for that key; 0 where the main table has no entry,
    // as for Ctrl+Z.
    int bound;
};
// Several items share a key. For example, "&Selected" (38101) and "E&xecute" (32801) both show
// Enter, and both are bound to 32801. "P&arent" (38102) shows BkSp but that key gives 38120.
const MenuKey kMenuKeys[] = {
    {38101, "&Selected\tEnter", 32801},
    {38102, "P&arent\tBkSp", 38120},
    {38103, "&Root\tAlt+BkSp", 38115},
    {32853, "&Computer\tAlt+Shift+BkSp", 32853},
    {38104, "D&esktop\tShift+BkSp", 38104},
    {38105, "&Match\tAlt+=", 38105},
    {38106, "&Previous\tAlt+Left", 38106},
    {38107, "&Next\tAlt+Right", 38107},
    {38113, "Fav&orites...\tCtrl+O", 38113},
    {38108, "&History...\tCtrl+H", 38108},
    {38110, "&Go to...\tCtrl+G", 38110},
    {38114, "&Jump...\tCtrl+J", 38114},
    {38117, "Net&work...\tCtrl+W", 38117},
    {57665, "E&xit\tAlt+F4", 57665},
    {39401, "&Copy...\tShift+C", 39401},
    {39402, "&Move...\tShift+M", 39402},
    {39403, "&Rename...\tShift+R", 39403},
    {39404, "&Delete...\tShift+D", 39404},
    {39411, "&Undo\tCtrl+Z", 0},
    {39405, "Spli&t...\tShift+T", 39405},
    {39406, "Mer&ge...\tShift+G", 39406},
    {39410, "&List...\tShift+L", 39410},
    {39407, "Stam&p...\tShift+P", 39407},
    {38210, "&Name\tCtrl+Shift+N", 38210},
    {38211, "&Path\tCtrl+Shift+P", 38211},
    {38212, "N&ame Alias\tCtrl+Shift+Alt+N", 38212},
    {38213, "Pa&th Alias\tCtrl+Shift+Alt+P", 38213},
    {38205, "&Select...\tShift+S", 38205},
    {32847, "&Invert Selection\tShift+I", 32847},
    {38207, "Select &All\tCtrl+A", 38207},
    {38206, "D&eselect All\tEsc", 38206},
    {38301, "S&witch To\tShift+Esc", 38301},
    {32801, "E&xecute\tEnter", 32801},
    {38303, "&Clear\tCtrl+Del", 38303},
    {39051, "Insert &Name\tCtrl+Ins", 39051},
    {39052, "Insert &Path\tShift+Ins", 39052},
    {39053, "Insert Name &Alias\tCtrl+Alt+Ins", 39053},
    {39054, "Insert Path A&lias\tShift+Alt+Ins", 39054},
    {38304, "&Undo last Insert\tAlt+Del", 38304},
    {32877, "&Open in New Tab\tCtrl+T", 32877},
    {32897, "D&uplicate Current Tab\tCtrl+Alt+T", 32897},
    {32876, "&Close Current Tab\tCtrl+F4", 32876},
    {32878, "Switch to &Next Tab\tCtrl+~", 32878},
    {32879, "Switch to &Previous Tab\tCtrl+Shift+~", 32879},
    {38401, "F&ull Screen\tCtrl+S", 38401},
    {38416, "&Maximize/Restore\tCtrl+M", 38416},
    {38417, "Iconi&ze\tCtrl+Break", 38417},
    {38415, "&Refresh All\tF5", 38415},
    {38414, "O&ptions...\tCtrl+P", 38414},
    {38201, "&Preferred Editor\tCtrl+Q", 38201},
    {38603, "&Alternative Editor\tCtrl+Shift+Q", 38603},
    {32887, "&Preferred Viewer\tCtrl+I", 32887},
    {32888, "&Alternative Viewer\tCtrl+Shift+I", 32888},
    {32891, "&Preferred Finder\tCtrl+F", 32891},
    {38601, "&Alternative Finder\tCtrl+Shift+F", 38601},
    {32851, "Preferred File Comparer\tShift+E", 32851},
    {32908, "Alternative File Comparer\tCtrl+Shift+E", 32908},
    {39408, "Preferred Folder Comparer\tShift+O", 39408},
    {32910, "Alternative Folder Comparer\tCtrl+Shift+O", 32910},
    {39409, "Preferred Synchronizer\tShift+Z", 39409},
    {32912, "Alternative Synchronizer\tCtrl+Shift+Z", 32912},
    {32939, "&Find Files...\tCtrl+Alt+F", 32939},
    {38203, "&New Folder...\tCtrl+N", 38203},
    {32914, "New &Symbolic Link...\tShift+J", 32914},
    {32932, "Resize &Images...\tCtlr+Alt+I", 32932},
    {38501, "Switch to opposite Panel\tTab", 38501},
    {32864, "Switch to/from Folders\tShift+Tab", 32864},
    {32858, "Store colum&ns\tCtrl+Alt+U", 32858},
    {32859, "Restore col&umns\tCtrl+U", 32859},
    {38511, "Set Fi&lter...\tCtrl+L", 38511},
    {38512, "Remove F&ilter\tCtrl+Alt+L", 38512},
    {38506, "&Maximize/Split\tCtrl+Alt+M", 38506},
    {38508, "Split &Vertically\tCtrl+Alt+V", 38508},
    {38507, "Split &Horizontally\tCtrl+Alt+H", 38507},
    {38509, "S&wap panels\tCtrl+Alt+P", 38509},
    {38510, "&Refresh\tCtrl+R", 38510},
};

// Each label goes through MenuKeyText and ParseKeyText. For example, "P&arent\tBkSp" yields
// "BkSp", which parses to Backspace, and kKeysMain must then give 38120. After the loop, Ctrl+Z,
// which the main table leaves at 0, must have an entry in kKeysShell.
TEST(KeyTables, EveryMenuKeyParsesAndMapsToItsCommand) {
    for (const auto& m : kMenuKeys) {
        const QString text = QString::fromUtf8(m.text);
        const auto key = ParseKeyText(MenuKeyText(text));
        // ASSERT ends the test here, because the next line dereferences key.
        ASSERT_TRUE(key) << m.text;
        EXPECT_EQ(LookupKey(kKeysMain, *key), m.bound) << m.item << " " << Show(*key);
    }
    // Where the key goes instead of the item: Ctrl+Z to the view, under its policy.
    EXPECT_NE(LookupKey(kKeysShell, Parsed("Ctrl+Z")), 0);
}

// Covers name aliases (BkSp, Break as Pause, Enter as Return) and all three modifiers in the order
// Ctrl, Shift, Alt. Case is ignored. The "Ctlr" spelling that one menu label uses must parse as
// Ctrl. The tilde maps by shift state: Ctrl+~ gives Key_QuoteLeft, but Ctrl+Shift+~ gives
// Key_AsciiTilde.
TEST(KeyTables, ParsesKeyTexts) {
    using Qt::Key;
    const struct {
        const char* text;
        QKeyCombination key;
    } cases[] = {
        {"Ctrl+Shift+Alt+N", Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_N},
        {"Alt+BkSp", Qt::ALT | Qt::Key_Backspace},
        {"Ctlr+Alt+I", Qt::CTRL | Qt::ALT | Qt::Key_I},
        {"Ctrl+~", Qt::CTRL | Qt::Key_QuoteLeft},
        {"Ctrl+Shift+~", Qt::CTRL | Qt::SHIFT | Qt::Key_AsciiTilde},
        {"Ctrl+Break", Qt::CTRL | Qt::Key_Pause},
        {"Alt+=", Qt::ALT | Qt::Key_Equal},
        {"Ctrl+\\", Qt::CTRL | Qt::Key_Backslash},
        {"F10", QKeyCombination(Qt::Key_F10)},
        {"Enter", QKeyCombination(Qt::Key_Return)},
        {"ctrl+a", Qt::CTRL | Qt::Key_A},
    };
    for (const auto& c : cases) EXPECT_EQ(Parsed(c.text), c.key) << c.text;

    // Each of these must be rejected: empty text, a dangling or leading plus, a repeated modifier,
    // a modifier after the key, an unknown key name, function keys outside F1..F24, Meta, and
    // modifiers with no key.
    for (const char* bad : {"", "Ctrl+", "+A", "Ctrl+Ctrl+A", "A+Ctrl", "Ctrl+Foo", "F0",
                            "F25", "Meta+A", "Ctrl+Shift"})
        EXPECT_FALSE(ParseKeyText(QString::fromUtf8(bad))) << '"' << bad << '"';

    // A label with no tab has no key text, so the result is empty rather than the whole label.
    EXPECT_TRUE(MenuKeyText(u"Select &All").isEmpty());
}

// seen maps each table number to the combined keys met so far in that table; set::insert returns
// false in .second for a key already present. Each bound key must already be in NormalizeKey's
// form, so that an event reduced the same way can match it. Each command must be non-zero, since 0
// is the "no binding" result that the menu test relies on.
TEST(KeyTables, NoKeyTwiceInATable) {
    std::map<int, std::set<int>> seen;
    for (const auto& b : KeyBindings()) {
        EXPECT_TRUE(seen[b.table].insert(b.key.toCombined()).second)
            << "table " << b.table << " " << Show(b.key);
        EXPECT_EQ(NormalizeKey(b.key), b.key) << Show(b.key);
        EXPECT_NE(b.command, 0);
    }
    // The bindings must span exactly six distinct tables.
    EXPECT_EQ(seen.size(), 6u);
}

// Each raw event must reduce to the stored key. Backtab with Shift becomes Shift+Tab. The keypad
// modifier is dropped, so keypad Enter becomes plain Return and keypad Delete keeps only Alt. An
// event with Key_unknown and the native keysym given here becomes Ctrl+Pause.
TEST(KeyTables, EventsAreNormalizedToTableKeys) {
    const struct {
        QKeyEvent event;
        QKeyCombination key;
    } cases[] = {
        {QKeyEvent(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier),
         Qt::SHIFT | Qt::Key_Tab},
        {QKeyEvent(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier),
         QKeyCombination(Qt::Key_Return)},
        {QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::KeypadModifier | Qt::AltModifier),
         Qt::ALT | Qt::Key_Delete},
        // Ctrl+Pause comes as the Break keysym, which Qt leaves unnamed.
        {QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::ControlModifier, 0, 0xff6b, 0),
         Qt::CTRL | Qt::Key_Pause},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyOfEvent(c.event), c.key) << Show(c.key);
    // The last event, once reduced, must reach 38417, the command that "Iconi&ze\tCtrl+Break"
    // shows in the menu table.
    EXPECT_EQ(LookupKey(kKeysMain, KeyOfEvent(cases[3].event)), 38417);
}

// --- dispatching ---------------------------------------------------------------------

KeyContext Normal() {
    // The baseline context: a panel is active and every other field keeps its default.
    KeyContext c;
    c.hasActivePanel = true;
    return c;
}
KeyContext InPrompt() {
    // Sets both the mode and the promptActive flag, so the dispatcher sees the prompt from either
    // one.
    KeyContext c = Normal();
    c.mode = KeyMode::Prompt;
    c.promptActive = true;
    return c;
}
KeyContext InJump() {
    // Sets both the mode and the jumpActive flag; a plain JumpOrTreeEdit mode without the flag
    // stands for tree editing in the next test.
    KeyContext c = Normal();
    c.mode = KeyMode::JumpOrTreeEdit;
    c.jumpActive = true;
    return c;
}
KeyContext WithPolicies(KeyContext c, QStringList on) {
    // The lambda captures the list by value, so the returned context stays usable after the
    // caller's list is gone.
    c.policyIsOn = [on](const QString& name) { return on.contains(name); };
    return c;
}

KeyAction Cmd(int command) {
    return {KeyAction::Command, command};
}
// The three non-command outcomes. PassToView leaves the key to the focused view, None makes no
// command, and Swallow consumes the key.
const KeyAction kPass{KeyAction::PassToView, 0};
const KeyAction kNone{KeyAction::None, 0};
const KeyAction kSwallow{KeyAction::Swallow, 0};

// One row per key, with the expected action in four modes. Enter gives 32801 normally and 38302 in
// the prompt, but passes to the view while a tree or list item is edited. Tab still switches
// panels in the prompt and becomes 295 in list editing. F1 gives 57670 in every mode. In the
// prompt, Shift+C yields None rather than passing on.
TEST(KeyDispatch, TableInForceFollowsTheMode) {
    KeyContext treeEdit = Normal();
    treeEdit.mode = KeyMode::JumpOrTreeEdit;
    KeyContext listEdit = Normal();
    listEdit.mode = KeyMode::ListEdit;

    const struct {
        const char* key;
        KeyAction normal, prompt, tree, list;
    } cases[] = {
        {"Enter", Cmd(32801), Cmd(38302), kPass, kPass},
        {"Esc", Cmd(38206), Cmd(38301), kPass, kPass},
        {"Ctrl+BkSp", Cmd(38120), Cmd(32806), kPass, kPass},
        {"Ctrl+M", Cmd(38416), Cmd(38506), kPass, kPass},
        {"Shift+Tab", Cmd(32864), Cmd(38501), kPass, kPass},
        {"Tab", Cmd(38501), Cmd(38501), kPass, Cmd(295)},
        {"F1", Cmd(57670), Cmd(57670), Cmd(57670), Cmd(57670)},
        {"Shift+C", Cmd(39401), kNone, kPass, kPass},
    };
    for (const auto& c : cases) {
        const QKeyCombination key = Parsed(c.key);
        EXPECT_EQ(DispatchKey(Normal(), key), c.normal) << c.key;
        EXPECT_EQ(DispatchKey(InPrompt(), key), c.prompt) << c.key;
        EXPECT_EQ(DispatchKey(treeEdit, key), c.tree) << c.key;
        EXPECT_EQ(DispatchKey(listEdit, key), c.list) << c.key;
    }
}

// With secondTable set, these keys give the second table's commands in both the normal and the
// prompt mode, ahead of the main table. F5, for example, becomes 39401 where it otherwise gives
// 38415.
TEST(KeyDispatch, SecondTableOnlyWithItsBitAndBeforeTheOthers) {
    const struct {
        const char* key;
        int command;
    } second[] = {
        {"F4", 38201}, {"F5", 39401},     {"F6", 39402},  {"Alt+F7", 32891},  {"F7", 38203},
        {"F8", 39404}, {"Alt+F8", 38108}, {"F10", 57665}, {"Ctrl+\\", 38115},
    };
    for (const auto& c : second) {
        // ctx is a copy, so setting the bit does not change the helpers' results.
        for (KeyContext ctx : {Normal(), InPrompt()}) {
            ctx.secondTable = true;
            EXPECT_EQ(DispatchKey(ctx, Parsed(c.key)), Cmd(c.command)) << c.key;
        }
    }
    // Without the bit the main table, or the view, has these keys.
    EXPECT_EQ(DispatchKey(Normal(), Parsed("F5")), Cmd(38415));
    EXPECT_EQ(DispatchKey(Normal(), Parsed("F6")), Cmd(38501));
    // Without the bit, F10 has no main-table entry, so it goes to the view.
    EXPECT_EQ(DispatchKey(Normal(), Parsed("F10")), kPass);
    EXPECT_EQ(DispatchKey(InPrompt(), Parsed("F5")), Cmd(38415));
}

// Ctrl+Up and Ctrl+Down give 32816 and 32817 only in the prompt; in the normal mode the view gets
// them. Ctrl+Alt+Up in the prompt is None, not a pass.
TEST(KeyDispatch, PromptSelectsNeighbourItemsWithCtrlUpDown) {
    EXPECT_EQ(DispatchKey(InPrompt(), Parsed("Ctrl+Up")), Cmd(32816));
    EXPECT_EQ(DispatchKey(InPrompt(), Parsed("Ctrl+Down")), Cmd(32817));
    EXPECT_EQ(DispatchKey(Normal(), Parsed("Ctrl+Up")), kPass);
    EXPECT_EQ(DispatchKey(Normal(), Parsed("Ctrl+Down")), kPass);
    EXPECT_EQ(DispatchKey(InPrompt(), Parsed("Ctrl+Alt+Up")), kNone);
}

// Esc and Enter close or go in the jump box even with the second table and a copy policy on.
// Keypad Enter, given straight to DispatchKey with its keypad modifier, also goes. Other keys give
// None except F1, which still reaches 57670.
TEST(KeyDispatch, JumpBoxTakesEscAndEnterFirst) {
    KeyContext withSecond = InJump();
    withSecond.secondTable = true;
    for (const KeyContext& ctx : {InJump(), withSecond}) {
        const KeyContext c = WithPolicies(ctx, {"DisableShellCopy"});
        EXPECT_EQ(DispatchKey(c, Parsed("Esc")), (KeyAction{KeyAction::JumpClose, 0}));
        EXPECT_EQ(DispatchKey(c, Parsed("Enter")), (KeyAction{KeyAction::JumpGo, 0}));
        EXPECT_EQ(DispatchKey(c, Qt::Key_Enter | Qt::KeypadModifier),
                  (KeyAction{KeyAction::JumpGo, 0}));
        // Other keys stay with the box's edit field, policies or not.
        EXPECT_EQ(DispatchKey(c, Parsed("Shift+Esc")), kNone);
        EXPECT_EQ(DispatchKey(c, Parsed("Ctrl+C")), kNone);
        EXPECT_EQ(DispatchKey(c, Parsed("F1")), Cmd(57670));
    }
    // Closed, Esc is the main table's Deselect All.
    EXPECT_EQ(DispatchKey(Normal(), Parsed("Esc")), Cmd(38206));
}

// Each shell policy swallows only its own key, and only in the normal mode with an active panel.
// In the prompt, in the jump box, or with no panel, the same key gives None. With only the other
// policies on, or none at all, the key passes to the view.
TEST(KeyDispatch, ShellPoliciesSwallowTheirKeysOnlyForThePanel) {
    const struct {
        const char* key;
        const char* policy;
    } cases[] = {
        {"Ctrl+C", "DisableShellCopy"}, {"Ctrl+V", "DisableShellPaste"},
        {"Ctrl+X", "DisableShellCut"},  {"Ctrl+Z", "DisableShellUndo"},
        {"Del", "DisableShellDelete"},  {"Alt+Enter", "DisableShellProperties"},
    };
    // all collects every policy name, so each case can be checked against all policies but its
    // own.
    QStringList all;
    for (const auto& c : cases) all << QString::fromUtf8(c.policy);
    KeyContext noPanel = Normal();
    noPanel.hasActivePanel = false;

    for (const auto& c : cases) {
        const QKeyCombination key = Parsed(c.key);
        const QStringList only = {QString::fromUtf8(c.policy)};
        EXPECT_EQ(DispatchKey(WithPolicies(Normal(), only), key), kSwallow) << c.key;
        EXPECT_EQ(DispatchKey(WithPolicies(InPrompt(), only), key), kNone) << c.key;
        EXPECT_EQ(DispatchKey(WithPolicies(InJump(), only), key), kNone) << c.key;
        EXPECT_EQ(DispatchKey(WithPolicies(noPanel, only), key), kNone) << c.key;

        QStringList others = all;
        others.removeAll(only.front());
        EXPECT_EQ(DispatchKey(WithPolicies(Normal(), others), key), kPass) << c.key;
        EXPECT_EQ(DispatchKey(Normal(), key), kPass) << c.key;
    }

    // With all six policies on, only the exact guarded keys are swallowed. Shift+Del and
    // Ctrl+Shift+C still pass, Ctrl+Del still runs 38303 from the table, and keypad Delete counts
    // as Delete.
    const KeyContext every = WithPolicies(Normal(), all);
    // Shift+Delete is not the guarded Delete; Ctrl+Delete is the prompt's Clear.
    EXPECT_EQ(DispatchKey(every, Parsed("Shift+Del")), kPass);
    EXPECT_EQ(DispatchKey(every, Parsed("Ctrl+Del")), Cmd(38303));
    EXPECT_EQ(DispatchKey(every, Parsed("Ctrl+Shift+C")), kPass);
    // The keypad's Delete is the same key.
    EXPECT_EQ(DispatchKey(every, Qt::Key_Delete | Qt::KeypadModifier), kSwallow);
}

// F2 starts a rename only in the normal mode with an active panel; otherwise it gives None.
// Shift+F2 is not F2, so it passes to the view.
TEST(KeyDispatch, F2StartsARenameInThePanelOnly) {
    KeyContext noPanel = Normal();
    noPanel.hasActivePanel = false;
    EXPECT_EQ(DispatchKey(Normal(), Parsed("F2")), (KeyAction{KeyAction::RenameStarts, 0}));
    EXPECT_EQ(DispatchKey(InPrompt(), Parsed("F2")), kNone);
    EXPECT_EQ(DispatchKey(InJump(), Parsed("F2")), kNone);
    EXPECT_EQ(DispatchKey(noPanel, Parsed("F2")), kNone);
    EXPECT_EQ(DispatchKey(Normal(), Parsed("Shift+F2")), kPass);
}

}  // namespace
