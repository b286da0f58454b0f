#pragma once

#include <QString>

#include <functional>
#include <span>
#include <vector>

// The program's command table: for every command number, who handles it and which
// administrative policy switches it off; the main menu bar as data; and the main
// frame's pure enable rules. Plain data, so the frame, the toolbars and the key
// tables all read the same numbers. Their names are in CommandIds.h.
// The object whose handler does the work.
enum class Owner {
    Prompt,       // the command bar's prompt
    ActivePanel,  // the active panel
    Frame,        // the main frame
    App,          // the application object
};

// When the policy is asked.
enum class Gate {
    None,    // no policy
    Ready,   // only once the main frame has finished its initial update
    Always,  // every time, start-up included
};

// Commands that come in a preferred and an alternative form, each running either the
// internal or the external tool. The policy follows the tool that actually runs.
enum class ToolRole {
    None,
    Preferred,    // runs the external tool when that is the preferred one
    Alternative,  // runs the one that is not preferred
};

struct CommandInfo {
    int id;
    int lastId;      // == id, except for a range of numbers sharing one record
    Owner owner;
    bool viaFrame;   // the frame receives it and hands it to the owner, so it works
                     // even while the owner is not on the routing chain
    const char* policy;  // nullptr when none; with a tool role: the internal tool's
    Gate gate;
    const char* alsoPolicy;  // asked as well, under the same gate (the window lock)
    ToolRole tool;
    const char* externalPolicy;  // with a tool role: the external tool's policy
};

// The record whose number or range holds id; nullptr when the table has none.
const CommandInfo* FindCommand(int id);

// Every record, ordered by number, ranges not overlapping.
std::span<const CommandInfo> AllCommands();

// Whether the tool command id runs the external tool. externalToolPreferred is the
// option that makes the external tool the preferred one, already inverted by the
// caller when a held key turns the preferred command into the alternative (Shift for
// Quick Edit, View and Find; Ctrl for the comparers and the synchronizer).
bool RunsExternalTool(int id, bool externalToolPreferred);

// The policy id asks: for tool commands the one of the tool that would run. Empty when
// the command has no policy or is unknown. The window lock of Cmd::FullScreen and
// Cmd::TrayIconize is not included (alsoPolicy).
QString PolicyFor(int id, bool externalToolPreferred);

// Whether the handler of id may go on: false when a policy that applies now is on.
// "Ready" policies are not asked before the frame is ready, so the start-up never
// blocks itself. Cmd::MaximizeOrSplit names DisableMenuPanelMaximize; when it splits
// instead, its handler asks the orientation's policy itself. Unknown numbers are open.
bool IsGateOpen(int id, bool frameReady, const std::function<bool(const QString&)>& policyIsOn,
                bool externalToolPreferred = false);

// The main menu bar.
struct MenuItem {
    static constexpr int kSeparator = 0;
    static constexpr int kSubmenu = -1;

    int id;            // command number, kSeparator or kSubmenu
    const char* text;  // nullptr for a separator; '&' marks the mnemonic, '\t' the key
    std::vector<MenuItem> children;
};

// The popups of the menu bar in order, each a kSubmenu item.
const std::vector<MenuItem>& MainMenu();

// The frame's own enable rules that depend only on the panels. Checks, texts and the
// rules of commands the active panel answers first (routing) are decided elsewhere.
enum class EnableRule {
    Always,
    Never,               // no counterpart on this platform (zip folders)
    ActiveIsFileSystem,  // the active panel shows a file-system folder
    BothFileSystem,      // both panels show file-system folders
    HasActivePanel,
    ActiveHasFilter,     // the active panel has a filter or a quick filter on
};

EnableRule EnableRuleFor(int id);
