#include "frame/KeyTables.h"

#include <QKeyEvent>

#include <array>

namespace {

constexpr auto CTRL = Qt::CTRL;
constexpr auto SHIFT = Qt::SHIFT;
constexpr auto ALT = Qt::ALT;

constexpr QKeyCombination Key(Qt::Key key) {
    return QKeyCombination(key);
}

// The folder view's own commands behind the keys the shell policies guard.
enum : int {
    kViewDelete = 28689,
    kViewProperties = 28691,
    kViewCut = 28696,
    kViewCopy = 28697,
    kViewPaste = 28698,
    kViewUndo = 28699,
};

// Keys shown in a menu item but bound elsewhere:
// - Enter ("&Selected", "E&xecute") gives 32801, which goes to the prompt when it holds
//   text and opens the selection otherwise.
// - Backspace ("P&arent") gives 38120 and Alt+Backspace ("&Root") 38115: the same
//   moves, but aware of the folder tree's focus and of already being at a root.
// - Ctrl+Z ("&Undo") is left to the panel's view, so that DisableShellUndo can guard it;
//   the view's undo is what 39411 asks for anyway.
// - Ctrl+W opens the Network folder (38117) as its menu item says; the network menu
//   (38112) stays on the toolbar.
// - Ctrl+Shift+~ and Ctrl+~ also have the numbers 32880/32881 for the key's virtual
//   code; Qt reports one key, so only 32878/32879 are bound.
constexpr KeyBinding kBindings[] = {
    // Folder
    {kKeysMain, Key(Qt::Key_Return), 32801},
    {kKeysMain, CTRL | SHIFT | Qt::Key_Return, 32802},
    {kKeysMain, Key(Qt::Key_Backspace), 38120},
    {kKeysMain, CTRL | Qt::Key_Backspace, 38120},
    {kKeysMain, ALT | Qt::Key_Backspace, 38115},
    {kKeysMain, ALT | SHIFT | Qt::Key_Backspace, 32853},
    {kKeysMain, SHIFT | Qt::Key_Backspace, 38104},
    {kKeysMain, ALT | Qt::Key_Equal, 38105},
    {kKeysMain, ALT | Qt::Key_Left, 38106},
    {kKeysMain, ALT | Qt::Key_Right, 38107},
    {kKeysMain, CTRL | SHIFT | Qt::Key_Left, 38118},
    {kKeysMain, CTRL | SHIFT | Qt::Key_Right, 38119},
    {kKeysMain, CTRL | Qt::Key_O, 38113},
    {kKeysMain, CTRL | Qt::Key_H, 38108},
    {kKeysMain, CTRL | Qt::Key_G, 38110},
    {kKeysMain, CTRL | Qt::Key_J, 38114},
    {kKeysMain, ALT | Qt::Key_D, 38114},
    {kKeysMain, CTRL | Qt::Key_W, 38117},
    {kKeysMain, ALT | Qt::Key_F4, 57665},
    {kKeysMain, CTRL | Qt::Key_D, 38122},
    {kKeysMain, ALT | Qt::Key_F1, 32807},
    {kKeysMain, ALT | Qt::Key_F2, 32808},
    {kKeysMain, CTRL | Qt::Key_F1, 32823},
    {kKeysMain, CTRL | Qt::Key_F2, 32824},
    {kKeysMain, SHIFT | Qt::Key_F, 32825},
    // Command
    {kKeysMain, SHIFT | Qt::Key_C, 39401},
    {kKeysMain, SHIFT | Qt::Key_M, 39402},
    {kKeysMain, SHIFT | Qt::Key_R, 39403},
    {kKeysMain, SHIFT | Qt::Key_D, 39404},
    {kKeysMain, SHIFT | Qt::Key_T, 39405},
    {kKeysMain, SHIFT | Qt::Key_G, 39406},
    {kKeysMain, SHIFT | Qt::Key_P, 39407},
    {kKeysMain, SHIFT | Qt::Key_L, 39410},
    {kKeysMain, CTRL | SHIFT | Qt::Key_N, 38210},
    {kKeysMain, CTRL | SHIFT | Qt::Key_P, 38211},
    {kKeysMain, CTRL | SHIFT | ALT | Qt::Key_N, 38212},
    {kKeysMain, CTRL | SHIFT | ALT | Qt::Key_P, 38213},
    {kKeysMain, SHIFT | Qt::Key_S, 38205},
    {kKeysMain, SHIFT | Qt::Key_I, 32847},
    {kKeysMain, CTRL | Qt::Key_A, 38207},
    {kKeysMain, Key(Qt::Key_Escape), 38206},
    // Prompt
    {kKeysMain, SHIFT | Qt::Key_Escape, 38301},
    {kKeysMain, CTRL | Qt::Key_Delete, 38303},
    {kKeysMain, CTRL | Qt::Key_Insert, 39051},
    {kKeysMain, SHIFT | Qt::Key_Insert, 39052},
    {kKeysMain, CTRL | ALT | Qt::Key_Insert, 39053},
    {kKeysMain, SHIFT | ALT | Qt::Key_Insert, 39054},
    {kKeysMain, ALT | Qt::Key_Delete, 38304},
    // View
    {kKeysMain, CTRL | Qt::Key_T, 32877},
    {kKeysMain, CTRL | ALT | Qt::Key_T, 32897},
    {kKeysMain, CTRL | Qt::Key_F4, 32876},
    {kKeysMain, CTRL | Qt::Key_QuoteLeft, 32878},
    {kKeysMain, CTRL | SHIFT | Qt::Key_AsciiTilde, 32879},
    {kKeysMain, CTRL | Qt::Key_S, 38401},
    {kKeysMain, CTRL | Qt::Key_M, 38416},
    {kKeysMain, CTRL | Qt::Key_Pause, 38417},
    {kKeysMain, Key(Qt::Key_F5), 38415},
    {kKeysMain, SHIFT | Qt::Key_F5, 32809},
    {kKeysMain, CTRL | Qt::Key_P, 38414},
    // Tools
    {kKeysMain, CTRL | Qt::Key_Q, 38201},
    {kKeysMain, CTRL | SHIFT | Qt::Key_Q, 38603},
    {kKeysMain, CTRL | Qt::Key_I, 32887},
    {kKeysMain, CTRL | SHIFT | Qt::Key_I, 32888},
    {kKeysMain, CTRL | Qt::Key_F, 32891},
    {kKeysMain, CTRL | SHIFT | Qt::Key_F, 38601},
    {kKeysMain, SHIFT | Qt::Key_E, 32851},
    {kKeysMain, CTRL | SHIFT | Qt::Key_E, 32908},
    {kKeysMain, SHIFT | Qt::Key_O, 39408},
    {kKeysMain, CTRL | SHIFT | Qt::Key_O, 32910},
    {kKeysMain, SHIFT | Qt::Key_Z, 39409},
    {kKeysMain, CTRL | SHIFT | Qt::Key_Z, 32912},
    {kKeysMain, CTRL | ALT | Qt::Key_F, 32939},
    {kKeysMain, CTRL | Qt::Key_N, 38203},
    {kKeysMain, SHIFT | Qt::Key_J, 32914},
    {kKeysMain, CTRL | ALT | Qt::Key_I, 32932},
    // Panel
    {kKeysMain, Key(Qt::Key_Tab), 38501},
    {kKeysMain, Key(Qt::Key_F6), 38501},
    {kKeysMain, SHIFT | Qt::Key_Tab, 32864},
    {kKeysMain, CTRL | ALT | Qt::Key_U, 32858},
    {kKeysMain, CTRL | Qt::Key_U, 32859},
    {kKeysMain, CTRL | Qt::Key_L, 38511},
    {kKeysMain, CTRL | ALT | Qt::Key_L, 38512},
    {kKeysMain, CTRL | ALT | Qt::Key_M, 38506},
    {kKeysMain, CTRL | ALT | Qt::Key_V, 38508},
    {kKeysMain, CTRL | ALT | Qt::Key_H, 38507},
    {kKeysMain, CTRL | ALT | Qt::Key_P, 38509},
    {kKeysMain, CTRL | Qt::Key_R, 38510},
    {kKeysMain, CTRL | ALT | Qt::Key_Up, 32948},
    {kKeysMain, CTRL | ALT | Qt::Key_Down, 32946},
    // Help
    {kKeysMain, Key(Qt::Key_F1), 57670},
    {kKeysMain, SHIFT | Qt::Key_F1, 57669},

    // While the prompt has the focus: its editing keys, and the commands one wants
    // without leaving it. Alt+= (Match) is the only Alt+character key, so that the
    // menu bar's Alt+letter mnemonics keep working.
    {kKeysPrompt, Key(Qt::Key_Escape), 38301},
    {kKeysPrompt, SHIFT | Qt::Key_Escape, 38301},
    {kKeysPrompt, CTRL | Qt::Key_Delete, 38303},
    {kKeysPrompt, CTRL | Qt::Key_Backspace, 32806},
    {kKeysPrompt, Key(Qt::Key_Return), 38302},
    {kKeysPrompt, CTRL | SHIFT | Qt::Key_Return, 38302},
    {kKeysPrompt, SHIFT | Qt::Key_Insert, 39052},
    {kKeysPrompt, ALT | SHIFT | Qt::Key_Insert, 39054},
    {kKeysPrompt, CTRL | Qt::Key_Insert, 39051},
    {kKeysPrompt, CTRL | ALT | Qt::Key_Insert, 39053},
    {kKeysPrompt, ALT | Qt::Key_Delete, 38304},
    {kKeysPrompt, ALT | Qt::Key_F1, 32807},
    {kKeysPrompt, ALT | Qt::Key_F2, 32808},
    {kKeysPrompt, CTRL | Qt::Key_G, 38110},
    {kKeysPrompt, CTRL | Qt::Key_D, 38122},
    {kKeysPrompt, CTRL | Qt::Key_O, 38113},
    {kKeysPrompt, CTRL | Qt::Key_H, 38108},
    {kKeysPrompt, Key(Qt::Key_F1), 57670},
    {kKeysPrompt, CTRL | Qt::Key_F1, 32823},
    {kKeysPrompt, CTRL | Qt::Key_F2, 32824},
    {kKeysPrompt, CTRL | Qt::Key_N, 38203},
    {kKeysPrompt, CTRL | Qt::Key_M, 38506},
    {kKeysPrompt, Key(Qt::Key_F6), 38501},
    {kKeysPrompt, Key(Qt::Key_Tab), 38501},
    {kKeysPrompt, CTRL | Qt::Key_Tab, 38501},
    {kKeysPrompt, SHIFT | Qt::Key_Tab, 38501},
    {kKeysPrompt, CTRL | SHIFT | Qt::Key_Tab, 38501},
    {kKeysPrompt, CTRL | Qt::Key_R, 38510},
    {kKeysPrompt, SHIFT | Qt::Key_F5, 32809},
    {kKeysPrompt, ALT | Qt::Key_Equal, 38105},
    {kKeysPrompt, CTRL | Qt::Key_Q, 38201},
    {kKeysPrompt, CTRL | Qt::Key_F, 32891},
    {kKeysPrompt, CTRL | Qt::Key_S, 38401},
    {kKeysPrompt, Key(Qt::Key_F5), 38415},

    // Only help while an edit field takes the keys.
    {kKeysJump, Key(Qt::Key_F1), 57670},

    // The function-key set. Its root-folder key, Ctrl+\, is our own pick.
    {kKeysSecond, Key(Qt::Key_F4), 38201},
    {kKeysSecond, Key(Qt::Key_F5), 39401},
    {kKeysSecond, Key(Qt::Key_F6), 39402},
    {kKeysSecond, ALT | Qt::Key_F7, 32891},
    {kKeysSecond, Key(Qt::Key_F7), 38203},
    {kKeysSecond, Key(Qt::Key_F8), 39404},
    {kKeysSecond, ALT | Qt::Key_F8, 38108},
    {kKeysSecond, Key(Qt::Key_F10), 57665},
    {kKeysSecond, CTRL | Qt::Key_Backslash, 38115},

    {kKeysShell, CTRL | Qt::Key_C, kViewCopy},
    {kKeysShell, CTRL | Qt::Key_X, kViewCut},
    {kKeysShell, CTRL | Qt::Key_V, kViewPaste},
    {kKeysShell, CTRL | Qt::Key_Z, kViewUndo},
    {kKeysShell, Key(Qt::Key_Delete), kViewDelete},
    {kKeysShell, ALT | Qt::Key_Return, kViewProperties},

    // Tab ends the rename and moves on (295); the rest belongs to the edit field.
    {kKeysListEdit, Key(Qt::Key_F1), 57670},
    {kKeysListEdit, Key(Qt::Key_Tab), 295},
};

struct ShellPolicy {
    int command;
    const char* name;
};
constexpr ShellPolicy kShellPolicies[] = {
    {kViewCopy, "DisableShellCopy"},       {kViewCut, "DisableShellCut"},
    {kViewPaste, "DisableShellPaste"},     {kViewUndo, "DisableShellUndo"},
    {kViewDelete, "DisableShellDelete"},   {kViewProperties, "DisableShellProperties"},
};

enum : int {
    kPrevItem = 32816,
    kNextItem = 32817,
};

struct NamedKey {
    const char* name;
    Qt::Key key;
};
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
    if (name == u"~") return shift ? Qt::Key_AsciiTilde : Qt::Key_QuoteLeft;
    if (name.size() == 1) {
        const QChar c = name.front().toUpper();
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            return Qt::Key(c.unicode());  // Qt's letter and digit keys are their ASCII codes
    }
    if (name.size() >= 2 && (name.front() == u'F' || name.front() == u'f')) {
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24 && name.mid(1).front().isDigit())
            return Qt::Key(Qt::Key_F1 + n - 1);
    }
    for (const auto& named : kNamedKeys) {
        if (name.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) return named.key;
    }
    return std::nullopt;
}

std::optional<Qt::KeyboardModifier> ModifierOfName(QStringView name) {
    const auto is = [name](const char* s) {
        return name.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    };
    if (is("Ctrl") || is("Ctlr")) return Qt::ControlModifier;
    if (is("Shift")) return Qt::ShiftModifier;
    if (is("Alt")) return Qt::AltModifier;
    return std::nullopt;
}

}  // namespace

std::span<const KeyBinding> KeyBindings() {
    return kBindings;
}

int LookupKey(int table, QKeyCombination key) {
    for (const auto& b : kBindings) {
        if (b.table == table && b.key == key) return b.command;
    }
    return 0;
}

std::optional<QKeyCombination> ParseKeyText(QStringView text) {
    const auto tokens = text.split(u'+');
    Qt::KeyboardModifiers mods;
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        const auto mod = ModifierOfName(tokens[i].trimmed());
        if (!mod || mods.testFlag(*mod)) return std::nullopt;
        mods |= *mod;
    }
    const auto key = KeyOfName(tokens.back().trimmed(), mods.testFlag(Qt::ShiftModifier));
    if (!key) return std::nullopt;
    return QKeyCombination(mods, *key);
}

QStringView MenuKeyText(QStringView menuText) {
    const auto tab = menuText.indexOf(u'\t');
    return tab < 0 ? QStringView() : menuText.mid(tab + 1);
}

QKeyCombination NormalizeKey(QKeyCombination key) {
    Qt::KeyboardModifiers mods = key.keyboardModifiers();
    mods &= ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    Qt::Key k = key.key();
    if (k == Qt::Key_Enter) k = Qt::Key_Return;
    if (k == Qt::Key_Backtab) {
        k = Qt::Key_Tab;
        mods |= Qt::ShiftModifier;
    }
    return QKeyCombination(mods, k);
}

QKeyCombination KeyOfEvent(const QKeyEvent& event) {
    constexpr quint32 kBreakKeysym = 0xff6b;
    QKeyCombination key = event.keyCombination();
    if (event.nativeVirtualKey() == kBreakKeysym)
        key = QKeyCombination(key.keyboardModifiers(), Qt::Key_Pause);
    return NormalizeKey(key);
}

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
    if (ctx.jumpActive) {
        if (key == Key(Qt::Key_Escape)) return {KeyAction::JumpClose, 0};
        if (key == Key(Qt::Key_Return)) return {KeyAction::JumpGo, 0};
    }
    if (ctx.secondTable) {
        if (const int cmd = LookupKey(kKeysSecond, key)) return {KeyAction::Command, cmd};
    }
    if (ctx.promptActive) {
        if (key == (CTRL | Qt::Key_Up)) return {KeyAction::Command, kPrevItem};
        if (key == (CTRL | Qt::Key_Down)) return {KeyAction::Command, kNextItem};
    }
    if (const int cmd = LookupKey(KeyTableFor(ctx.mode), key)) return {KeyAction::Command, cmd};

    // Edit fields (the prompt, the jump box) and a frame without panels take their
    // keys themselves; only a panel's view is guarded and fed from here.
    if (ctx.promptActive || ctx.jumpActive || !ctx.hasActivePanel) return {};
    if (const int viewCmd = LookupKey(kKeysShell, key); viewCmd && ctx.policyIsOn) {
        for (const auto& p : kShellPolicies) {
            if (p.command == viewCmd && ctx.policyIsOn(QString::fromLatin1(p.name)))
                return {KeyAction::Swallow, 0};
        }
    }
    if (key == Key(Qt::Key_F2)) return {KeyAction::RenameStarts, 0};
    return {KeyAction::PassToView, 0};
}
