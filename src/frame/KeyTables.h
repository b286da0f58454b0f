#pragma once

#include <QKeyCombination>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <span>

class QKeyEvent;

// The main frame's key tables. Each maps a key to a command number; which table is in
// force depends on where the keyboard is (KeyMode below).
enum : int {
    kKeysMain = 100,      // normal use
    kKeysPrompt = 102,    // the command prompt has the focus
    kKeysJump = 103,      // the jump box is open, or a folder-tree name is being edited
    kKeysSecond = 109,    // optional function-key set (AppOpts::kSecondKeyTable), tried first
    kKeysShell = 117,     // the keys the DisableShell* policies guard
    kKeysListEdit = 119,  // an item name is being edited in a panel's list
};

struct KeyBinding {
    int table;
    QKeyCombination key;
    int command;
};

// Every binding of every table, in table order.
std::span<const KeyBinding> KeyBindings();
// The command bound to the key in the table, or 0. The key must be normalized.
int LookupKey(int table, QKeyCombination key);

// Parses a key as menu texts write it: "Ctrl+Shift+N", "Alt+BkSp", "Shift+Esc",
// "Ctrl+Break", "F5", "Alt+=". Modifiers come first and each only once. "~" names the
// key left of "1": Ctrl+~ is Ctrl+` and Ctrl+Shift+~ is Ctrl+Shift+~ as Qt reports them.
// The menu's misspelt "Ctlr" is read as Ctrl. Nothing when the text is not a key.
std::optional<QKeyCombination> ParseKeyText(QStringView text);
// The key text of a menu item: what follows the tab, or an empty view.
QStringView MenuKeyText(QStringView menuText);

// Brings a key to the form the tables hold: keypad and AltGr flags dropped, keypad
// Enter as Return, Backtab as Tab.
QKeyCombination NormalizeKey(QKeyCombination key);
// The normalized key of a key press. Ctrl+Pause arrives as the Break keysym, which Qt
// does not name; it is taken as Ctrl+Pause.
QKeyCombination KeyOfEvent(const QKeyEvent& event);

enum class KeyMode { Normal, Prompt, JumpOrTreeEdit, ListEdit };
int KeyTableFor(KeyMode mode);

// What the main frame knows when a key arrives.
struct KeyContext {
    KeyMode mode = KeyMode::Normal;
    bool secondTable = false;  // AppOpts::kSecondKeyTable
    bool promptActive = false;
    bool jumpActive = false;
    bool hasActivePanel = false;
    // Whether a policy is in force; callers answer false until the frame is ready.
    // Unset means no policy is on.
    std::function<bool(const QString& name)> policyIsOn;
};

struct KeyAction {
    enum Kind {
        None,          // not the frame's: deliver the key as usual
        Command,       // post `command` to the main frame
        Swallow,       // a shell policy forbids the key: drop it
        JumpClose,     // close the jump box (its drop-down list first when dropped)
        JumpGo,        // navigate to the jump box's text
        RenameStarts,  // tell the active panel a rename starts, then as PassToView
        PassToView,    // offer the key to the active panel's view; as None if it declines
    };
    Kind kind = None;
    int command = 0;
    bool operator==(const KeyAction&) const = default;
};

// Decides what a key press does before any widget sees it, in this order: jump box,
// second table, the prompt's Ctrl+Up/Down, the table in force, then the shell policies
// and the panel's view. The key is normalized here.
KeyAction DispatchKey(const KeyContext& ctx, QKeyCombination key);
