/*
 * Holds the frame's static key tables and the lookups on them. Each row of kBindings maps a table
 * number and a key combination to a command. DispatchKey normalizes a key from the frame and then
 * tries, in a fixed order, the jump box's own keys, the function-key set, the prompt's extra keys,
 * and the current mode's table. Last come the view's guarded shell keys. The result is a command,
 * a swallowed key, the start of a rename, or a key passed to the view. ParseKeyText and
 * MenuKeyText read key names such as "Ctrl+Shift+N" from menu texts.
 */
#include "frame/KeyTables.h"

#include "frame/CommandIds.h"

#include <QKeyEvent>

#include <array>

namespace {

// Short names let the table rows read like key texts; Qt's operator| on a modifier and a key
// builds a QKeyCombination.
constexpr auto CTRL = Qt::CTRL;
constexpr auto SHIFT = Qt::SHIFT;
constexpr auto ALT = Qt::ALT;

// Wraps a bare key, so rows without modifiers have the same type as rows built with |.
constexpr QKeyCombination Key(Qt::Key key) {
    return QKeyCombination(key);
}

// Keys shown in a menu item but bound elsewhere:
// - Enter ("&Selected", "E&xecute") gives Execute, which goes to the prompt when it holds
//   text and opens the selection otherwise.
// - Backspace ("P&arent") gives FolderParentKey and Alt+Backspace ("&Root") FolderRootKey:
//   the same moves, but aware of the folder tree's focus and of already being at a root.
// - Ctrl+Z ("&Undo") is left to the panel's view, so that DisableShellUndo can guard it;
//   the view's undo is what Undo asks for anyway.
// - Ctrl+W opens the Network folder (FolderNetwork) as its menu item says; the network
//   menu (NetworkMenu) stays on the toolbar.
// - Ctrl+Shift+~ and Ctrl+~ also have numbers for the key's virtual code
//   (NextTabByKeyCode, PreviousTabByKeyCode); Qt reports one key, so only NextTab and
//   PreviousTab are bound.
constexpr KeyBinding kBindings[] = {
    // Folder
    {kKeysMain, Key(Qt::Key_Return), Cmd::Execute},
    {kKeysMain, CTRL | SHIFT | Qt::Key_Return, Cmd::OpenSelectedKey},
    {kKeysMain, Key(Qt::Key_Backspace), Cmd::FolderParentKey},
    {kKeysMain, CTRL | Qt::Key_Backspace, Cmd::FolderParentKey},
    {kKeysMain, ALT | Qt::Key_Backspace, Cmd::FolderRootKey},
    {kKeysMain, ALT | SHIFT | Qt::Key_Backspace, Cmd::FolderComputer},
    {kKeysMain, SHIFT | Qt::Key_Backspace, Cmd::FolderDesktop},
    {kKeysMain, ALT | Qt::Key_Equal, Cmd::FolderMatch},
    {kKeysMain, ALT | Qt::Key_Left, Cmd::FolderPrevious},
    {kKeysMain, ALT | Qt::Key_Right, Cmd::FolderNext},
    {kKeysMain, CTRL | SHIFT | Qt::Key_Left, Cmd::BackList},
    {kKeysMain, CTRL | SHIFT | Qt::Key_Right, Cmd::ForwardList},
    {kKeysMain, CTRL | Qt::Key_O, Cmd::Favorites},
    {kKeysMain, CTRL | Qt::Key_H, Cmd::History},
    {kKeysMain, CTRL | Qt::Key_G, Cmd::GoTo},
    {kKeysMain, CTRL | Qt::Key_J, Cmd::Jump},
    {kKeysMain, ALT | Qt::Key_D, Cmd::Jump},
    {kKeysMain, CTRL | Qt::Key_W, Cmd::FolderNetwork},
    {kKeysMain, ALT | Qt::Key_F4, Cmd::Exit},
    {kKeysMain, CTRL | Qt::Key_D, Cmd::DrivesMenu},
    {kKeysMain, ALT | Qt::Key_F1, Cmd::LeftDrivesMenu},
    {kKeysMain, ALT | Qt::Key_F2, Cmd::RightDrivesMenu},
    {kKeysMain, CTRL | Qt::Key_F1, Cmd::LeftNetworkMenu},
    {kKeysMain, CTRL | Qt::Key_F2, Cmd::RightNetworkMenu},
    {kKeysMain, SHIFT | Qt::Key_F, Cmd::AddToFavorites},
    // Command
    {kKeysMain, SHIFT | Qt::Key_C, Cmd::Copy},
    {kKeysMain, SHIFT | Qt::Key_M, Cmd::Move},
    {kKeysMain, SHIFT | Qt::Key_R, Cmd::Rename},
    {kKeysMain, SHIFT | Qt::Key_D, Cmd::Delete},
    {kKeysMain, SHIFT | Qt::Key_T, Cmd::Split},
    {kKeysMain, SHIFT | Qt::Key_G, Cmd::Merge},
    {kKeysMain, SHIFT | Qt::Key_P, Cmd::Stamp},
    {kKeysMain, SHIFT | Qt::Key_L, Cmd::List},
    {kKeysMain, CTRL | SHIFT | Qt::Key_N, Cmd::CopyName},
    {kKeysMain, CTRL | SHIFT | Qt::Key_P, Cmd::CopyPath},
    {kKeysMain, CTRL | SHIFT | ALT | Qt::Key_N, Cmd::CopyNameAlias},
    {kKeysMain, CTRL | SHIFT | ALT | Qt::Key_P, Cmd::CopyPathAlias},
    {kKeysMain, SHIFT | Qt::Key_S, Cmd::Select},
    {kKeysMain, SHIFT | Qt::Key_I, Cmd::InvertSelection},
    {kKeysMain, CTRL | Qt::Key_A, Cmd::SelectAll},
    {kKeysMain, Key(Qt::Key_Escape), Cmd::DeselectAll},
    // Prompt
    {kKeysMain, SHIFT | Qt::Key_Escape, Cmd::PromptSwitchTo},
    {kKeysMain, CTRL | Qt::Key_Delete, Cmd::PromptClear},
    {kKeysMain, CTRL | Qt::Key_Insert, Cmd::InsertName},
    {kKeysMain, SHIFT | Qt::Key_Insert, Cmd::InsertPath},
    {kKeysMain, CTRL | ALT | Qt::Key_Insert, Cmd::InsertNameAlias},
    {kKeysMain, SHIFT | ALT | Qt::Key_Insert, Cmd::InsertPathAlias},
    {kKeysMain, ALT | Qt::Key_Delete, Cmd::PromptUndoInsert},
    // View
    {kKeysMain, CTRL | Qt::Key_T, Cmd::NewTab},
    {kKeysMain, CTRL | ALT | Qt::Key_T, Cmd::DuplicateTab},
    {kKeysMain, CTRL | Qt::Key_F4, Cmd::CloseTab},
    {kKeysMain, CTRL | Qt::Key_QuoteLeft, Cmd::NextTab},
    {kKeysMain, CTRL | SHIFT | Qt::Key_AsciiTilde, Cmd::PreviousTab},
    {kKeysMain, CTRL | Qt::Key_S, Cmd::FullScreen},
    {kKeysMain, CTRL | Qt::Key_M, Cmd::MaximizeRestore},
    {kKeysMain, CTRL | Qt::Key_Pause, Cmd::Iconize},
    {kKeysMain, Key(Qt::Key_F5), Cmd::RefreshAll},
    {kKeysMain, SHIFT | Qt::Key_F5, Cmd::RefreshPassive},
    {kKeysMain, CTRL | Qt::Key_P, Cmd::Options},
    // Tools
    {kKeysMain, CTRL | Qt::Key_Q, Cmd::QuickEdit},
    {kKeysMain, CTRL | SHIFT | Qt::Key_Q, Cmd::QuickEditAlt},
    {kKeysMain, CTRL | Qt::Key_I, Cmd::QuickView},
    {kKeysMain, CTRL | SHIFT | Qt::Key_I, Cmd::QuickViewAlt},
    {kKeysMain, CTRL | Qt::Key_F, Cmd::QuickFind},
    {kKeysMain, CTRL | SHIFT | Qt::Key_F, Cmd::QuickFindAlt},
    {kKeysMain, SHIFT | Qt::Key_E, Cmd::CompareFiles},
    {kKeysMain, CTRL | SHIFT | Qt::Key_E, Cmd::CompareFilesAlt},
    {kKeysMain, SHIFT | Qt::Key_O, Cmd::CompareFolders},
    {kKeysMain, CTRL | SHIFT | Qt::Key_O, Cmd::CompareFoldersAlt},
    {kKeysMain, SHIFT | Qt::Key_Z, Cmd::Synchronize},
    {kKeysMain, CTRL | SHIFT | Qt::Key_Z, Cmd::SynchronizeAlt},
    {kKeysMain, CTRL | ALT | Qt::Key_F, Cmd::FindFiles},
    {kKeysMain, CTRL | Qt::Key_N, Cmd::NewFolder},
    {kKeysMain, SHIFT | Qt::Key_J, Cmd::NewJunctionPoint},
    {kKeysMain, CTRL | ALT | Qt::Key_I, Cmd::ResizeImages},
    // Panel
    {kKeysMain, Key(Qt::Key_Tab), Cmd::SwitchPanel},
    {kKeysMain, Key(Qt::Key_F6), Cmd::SwitchPanel},
    {kKeysMain, SHIFT | Qt::Key_Tab, Cmd::SwitchToFolders},
    {kKeysMain, CTRL | ALT | Qt::Key_U, Cmd::StoreColumns},
    {kKeysMain, CTRL | Qt::Key_U, Cmd::RestoreColumns},
    {kKeysMain, CTRL | Qt::Key_L, Cmd::SetFilter},
    {kKeysMain, CTRL | ALT | Qt::Key_L, Cmd::RemoveFilter},
    {kKeysMain, CTRL | ALT | Qt::Key_M, Cmd::MaximizeOrSplit},
    {kKeysMain, CTRL | ALT | Qt::Key_V, Cmd::SplitVertically},
    {kKeysMain, CTRL | ALT | Qt::Key_H, Cmd::SplitHorizontally},
    {kKeysMain, CTRL | ALT | Qt::Key_P, Cmd::SwapPanels},
    {kKeysMain, CTRL | Qt::Key_R, Cmd::RefreshPanel},
    {kKeysMain, CTRL | ALT | Qt::Key_Up, Cmd::BothPreviousItem},
    {kKeysMain, CTRL | ALT | Qt::Key_Down, Cmd::BothNextItem},
    // Help
    {kKeysMain, Key(Qt::Key_F1), Cmd::UsersGuide},
    {kKeysMain, SHIFT | Qt::Key_F1, Cmd::ContextHelp},

    // While the prompt has the focus: its editing keys, and the commands one wants
    // without leaving it. Alt+= (Match) is the only Alt+character key, so that the
    // menu bar's Alt+letter mnemonics keep working.
    {kKeysPrompt, Key(Qt::Key_Escape), Cmd::PromptSwitchTo},
    {kKeysPrompt, SHIFT | Qt::Key_Escape, Cmd::PromptSwitchTo},
    {kKeysPrompt, CTRL | Qt::Key_Delete, Cmd::PromptClear},
    {kKeysPrompt, CTRL | Qt::Key_Backspace, Cmd::PromptDeleteWord},
    {kKeysPrompt, Key(Qt::Key_Return), Cmd::PromptExecute},
    {kKeysPrompt, CTRL | SHIFT | Qt::Key_Return, Cmd::PromptExecute},
    {kKeysPrompt, SHIFT | Qt::Key_Insert, Cmd::InsertPath},
    {kKeysPrompt, ALT | SHIFT | Qt::Key_Insert, Cmd::InsertPathAlias},
    {kKeysPrompt, CTRL | Qt::Key_Insert, Cmd::InsertName},
    {kKeysPrompt, CTRL | ALT | Qt::Key_Insert, Cmd::InsertNameAlias},
    {kKeysPrompt, ALT | Qt::Key_Delete, Cmd::PromptUndoInsert},
    {kKeysPrompt, ALT | Qt::Key_F1, Cmd::LeftDrivesMenu},
    {kKeysPrompt, ALT | Qt::Key_F2, Cmd::RightDrivesMenu},
    {kKeysPrompt, CTRL | Qt::Key_G, Cmd::GoTo},
    {kKeysPrompt, CTRL | Qt::Key_D, Cmd::DrivesMenu},
    {kKeysPrompt, CTRL | Qt::Key_O, Cmd::Favorites},
    {kKeysPrompt, CTRL | Qt::Key_H, Cmd::History},
    {kKeysPrompt, Key(Qt::Key_F1), Cmd::UsersGuide},
    {kKeysPrompt, CTRL | Qt::Key_F1, Cmd::LeftNetworkMenu},
    {kKeysPrompt, CTRL | Qt::Key_F2, Cmd::RightNetworkMenu},
    {kKeysPrompt, CTRL | Qt::Key_N, Cmd::NewFolder},
    {kKeysPrompt, CTRL | Qt::Key_M, Cmd::MaximizeOrSplit},
    {kKeysPrompt, Key(Qt::Key_F6), Cmd::SwitchPanel},
    {kKeysPrompt, Key(Qt::Key_Tab), Cmd::SwitchPanel},
    {kKeysPrompt, CTRL | Qt::Key_Tab, Cmd::SwitchPanel},
    {kKeysPrompt, SHIFT | Qt::Key_Tab, Cmd::SwitchPanel},
    {kKeysPrompt, CTRL | SHIFT | Qt::Key_Tab, Cmd::SwitchPanel},
    {kKeysPrompt, CTRL | Qt::Key_R, Cmd::RefreshPanel},
    {kKeysPrompt, SHIFT | Qt::Key_F5, Cmd::RefreshPassive},
    {kKeysPrompt, ALT | Qt::Key_Equal, Cmd::FolderMatch},
    {kKeysPrompt, CTRL | Qt::Key_Q, Cmd::QuickEdit},
    {kKeysPrompt, CTRL | Qt::Key_F, Cmd::QuickFind},
    {kKeysPrompt, CTRL | Qt::Key_S, Cmd::FullScreen},
    {kKeysPrompt, Key(Qt::Key_F5), Cmd::RefreshAll},

    // Only help while an edit field takes the keys.
    {kKeysJump, Key(Qt::Key_F1), Cmd::UsersGuide},

    // The function-key set. Its root-folder key, Ctrl+\, is our own pick.
    {kKeysSecond, Key(Qt::Key_F4), Cmd::QuickEdit},
    {kKeysSecond, Key(Qt::Key_F5), Cmd::Copy},
    {kKeysSecond, Key(Qt::Key_F6), Cmd::Move},
    {kKeysSecond, ALT | Qt::Key_F7, Cmd::QuickFind},
    {kKeysSecond, Key(Qt::Key_F7), Cmd::NewFolder},
    {kKeysSecond, Key(Qt::Key_F8), Cmd::Delete},
    {kKeysSecond, ALT | Qt::Key_F8, Cmd::History},
    {kKeysSecond, Key(Qt::Key_F10), Cmd::Exit},
    {kKeysSecond, CTRL | Qt::Key_Backslash, Cmd::FolderRootKey},

    {kKeysShell, CTRL | Qt::Key_C, Cmd::ViewCopy},
    {kKeysShell, CTRL | Qt::Key_X, Cmd::ViewCut},
    {kKeysShell, CTRL | Qt::Key_V, Cmd::ViewPaste},
    {kKeysShell, CTRL | Qt::Key_Z, Cmd::ViewUndo},
    {kKeysShell, Key(Qt::Key_Delete), Cmd::ViewDelete},
    {kKeysShell, ALT | Qt::Key_Return, Cmd::ViewProperties},

    // Tab ends the rename and moves on; the rest belongs to the edit field.
    {kKeysListEdit, Key(Qt::Key_F1), Cmd::UsersGuide},
    {kKeysListEdit, Key(Qt::Key_Tab), Cmd::RenameNext},
};

// Pairs a view command with the name of the policy that blocks it when on.
struct ShellPolicy {
    int command;
    const char* name;
};
// A shell command missing from this list is never swallowed; all six kKeysShell commands appear
// here.
constexpr ShellPolicy kShellPolicies[] = {
    {Cmd::ViewCopy, "DisableShellCopy"},       {Cmd::ViewCut, "DisableShellCut"},
    {Cmd::ViewPaste, "DisableShellPaste"},     {Cmd::ViewUndo, "DisableShellUndo"},
    {Cmd::ViewDelete, "DisableShellDelete"},   {Cmd::ViewProperties, "DisableShellProperties"},
};

struct NamedKey {
    const char* name;
    Qt::Key key;
};
// Names for the keys that are not letters, digits or function keys, matched ignoring case. Several
// names share one key, such as "Del" and "Delete", or "Break" and "Pause".
constexpr NamedKey kNamedKeys[] = {
    {"Enter", Qt::Key_Return},     {"Return", Qt::Key_Return},  {"Esc", Qt::Key_Escape},
    {"Tab", Qt::Key_Tab},          {"BkSp", Qt::Key_Backspace}, {"Backspace", Qt::Key_Backspace},
    {"Ins", Qt::Key_Insert},       {"Insert", Qt::Key_Insert},  {"Del", Qt::Key_Delete},
    {"Delete", Qt::Key_Delete},    {"Break", Qt::Key_Pause},    {"Pause", Qt::Key_Pause},
    {"Left", Qt::Key_Left},        {"Right", Qt::Key_Right},    {"Up", Qt::Key_Up},
    {"Down", Qt::Key_Down},        {"Home", Qt::Key_Home},      {"End", Qt::Key_End},
    {"PgUp", Qt::Key_PageUp},      {"PgDn", Qt::Key_PageDown},  {"Space", Qt::Key_Space},
    {"=", Qt::Key_Equal},          {"-", Qt::Key_Minus},        {"`", Qt::Key_QuoteLeft},
    {"\\", Qt::Key_Backslash},     {",", Qt::Key_Comma},        {".", Qt::Key_Period},
    {"/", Qt::Key_Slash},          {";", Qt::Key_Semicolon},    {"[", Qt::Key_BracketLeft},
    {"]", Qt::Key_BracketRight},   {"'", Qt::Key_Apostrophe},
};

std::optional<Qt::Key> KeyOfName(QStringView name, bool shift) {
    // The ~ key depends on Shift, matching the table rows. "Ctrl+~" gives Ctrl with the back-quote
    // key (NextTab), and "Ctrl+Shift+~" gives Ctrl+Shift with the tilde key (PreviousTab).
    if (name == u"~") return shift ? Qt::Key_AsciiTilde : Qt::Key_QuoteLeft;
    if (name.size() == 1) {
        const QChar c = name.front().toUpper();
        // Lower-case letters are taken too, through toUpper. A lone "F" ends up here as the letter
        // key, since the function-key branch needs two characters.
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            return Qt::Key(c.unicode());  // Qt's letter and digit keys are their ASCII codes
    }
    // "F" or "f" followed by 1 to 24 gives Key_F1 to Key_F24, so "F5" gives Key_F5. The first
    // character after F must be a digit, whatever toInt would accept, and "F25" falls through to
    // the named keys and fails.
    if (name.size() >= 2 && (name.front() == u'F' || name.front() == u'f')) {
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24 && name.mid(1).front().isDigit())
            return Qt::Key(Qt::Key_F1 + n - 1);
    }
    // The last resort: a name in kNamedKeys, or nothing.
    for (const auto& named : kNamedKeys) {
        if (name.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) return named.key;
    }
    return std::nullopt;
}

std::optional<Qt::KeyboardModifier> ModifierOfName(QStringView name) {
    const auto is = [name](const char* s) {
        return name.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    };
    // Both "Ctrl" and "Ctlr" give the Control modifier.
    if (is("Ctrl") || is("Ctlr")) return Qt::ControlModifier;
    if (is("Shift")) return Qt::ShiftModifier;
    if (is("Alt")) return Qt::AltModifier;
    return std::nullopt;
}

}  // namespace

std::span<const KeyBinding> KeyBindings() {
    // A view over the whole table, in the order the rows are written.
    return kBindings;
}

int LookupKey(int table, QKeyCombination key) {
    // Rows are scanned in order and the first match wins. 0 means no row matched, which every
    // caller tests for.
    for (const auto& b : kBindings) {
        if (b.table == table && b.key == key) return b.command;
    }
    return 0;
}

std::optional<QKeyCombination> ParseKeyText(QStringView text) {
    // Every token but the last must name a modifier, and the last names the key. "Ctrl+Shift+N"
    // gives Ctrl|Shift with N. An unknown or repeated modifier ("Ctrl+Ctrl+N") gives nothing, as
    // does "Ctrl++", whose empty middle token is no modifier. Empty text gives nothing too.
    const auto tokens = text.split(u'+');
    Qt::KeyboardModifiers mods;
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        const auto mod = ModifierOfName(tokens[i].trimmed());
        if (!mod || mods.testFlag(*mod)) return std::nullopt;
        mods |= *mod;
    }
    // Shift is passed on because it decides which key "~" means.
    const auto key = KeyOfName(tokens.back().trimmed(), mods.testFlag(Qt::ShiftModifier));
    if (!key) return std::nullopt;
    return QKeyCombination(mods, *key);
}

QStringView MenuKeyText(QStringView menuText) {
    // Menu texts carry their key after a tab: "&Copy\tShift+C" gives "Shift+C". With no tab the
    // result is a null view. Otherwise it is a view into menuText and lives only as long as that
    // text.
    const auto tab = menuText.indexOf(u'\t');
    return tab < 0 ? QStringView() : menuText.mid(tab + 1);
}

QKeyCombination NormalizeKey(QKeyCombination key) {
    Qt::KeyboardModifiers mods = key.keyboardModifiers();
    // The keypad and group-switch flags are dropped, so keypad keys and keys under another layout
    // group match the table rows.
    mods &= ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    Qt::Key k = key.key();
    // Keypad Enter becomes Return, so both give Execute.
    if (k == Qt::Key_Enter) k = Qt::Key_Return;
    // Qt reports Shift+Tab as Backtab; turning it back into Shift+Tab lets it match the SHIFT |
    // Tab rows.
    if (k == Qt::Key_Backtab) {
        k = Qt::Key_Tab;
        mods |= Qt::ShiftModifier;
    }
    return QKeyCombination(mods, k);
}

QKeyCombination KeyOfEvent(const QKeyEvent& event) {
    constexpr quint32 kBreakKeysym = 0xff6b;
    QKeyCombination key = event.keyCombination();
    // A native key equal to kBreakKeysym is taken as Pause, so it matches the Ctrl+Pause row
    // (Iconize).
    if (event.nativeVirtualKey() == kBreakKeysym)
        key = QKeyCombination(key.keyboardModifiers(), Qt::Key_Pause);
    return NormalizeKey(key);
}

// Maps the focus mode to its table, falling back to the main table for any other value.
int KeyTableFor(KeyMode mode) {
    switch (mode) {
    case KeyMode::Normal:
        return kKeysMain;
    case KeyMode::Prompt:
        return kKeysPrompt;
    case KeyMode::JumpOrTreeEdit:
        return kKeysJump;
    case KeyMode::ListEdit:
        return kKeysListEdit;
    }
    return kKeysMain;
}

KeyAction DispatchKey(const KeyContext& ctx, QKeyCombination key) {
    key = NormalizeKey(key);
    // In the jump box, Escape and Return are handled before any table, so they close or follow the
    // jump rather than giving DeselectAll or Execute.
    if (ctx.jumpActive) {
        if (key == Key(Qt::Key_Escape)) return {KeyAction::JumpClose, 0};
        if (key == Key(Qt::Key_Return)) return {KeyAction::JumpGo, 0};
    }
    // The function-key set is tried before the mode's table. So with secondTable on, F5 gives Copy
    // rather than RefreshAll, in the prompt as well.
    if (ctx.secondTable) {
        if (const int cmd = LookupKey(kKeysSecond, key)) return {KeyAction::Command, cmd};
    }
    // While the prompt has focus, Ctrl+Up and Ctrl+Down step through the items; no table holds
    // them.
    if (ctx.promptActive) {
        if (key == (CTRL | Qt::Key_Up)) return {KeyAction::Command, Cmd::PreviousItem};
        if (key == (CTRL | Qt::Key_Down)) return {KeyAction::Command, Cmd::NextItem};
    }
    // Only the mode's table is tried here. The shell table is reached solely through the policy
    // check below.
    if (const int cmd = LookupKey(KeyTableFor(ctx.mode), key)) return {KeyAction::Command, cmd};

    // Edit fields (the prompt, the jump box) and a frame without panels take their
    // keys themselves; only a panel's view is guarded and fed from here.
    if (ctx.promptActive || ctx.jumpActive || !ctx.hasActivePanel) return {};
    // Shell keys are checked only when a policyIsOn callback is given. A key whose policy is on is
    // swallowed, so neither the view nor a command sees it. Without a callback, or with the policy
    // off, the key goes on to the view.
    if (const int viewCmd = LookupKey(kKeysShell, key); viewCmd && ctx.policyIsOn) {
        for (const auto& p : kShellPolicies) {
            if (p.command == viewCmd && ctx.policyIsOn(QString::fromLatin1(p.name)))
                return {KeyAction::Swallow, 0};
        }
    }
    // Bare F2 is bound in no table and is only reached when a panel's view has the keys; it starts
    // a rename there.
    if (key == Key(Qt::Key_F2)) return {KeyAction::RenameStarts, 0};
    // Everything else goes to the view, including shell keys whose policy is off.
    return {KeyAction::PassToView, 0};
}
