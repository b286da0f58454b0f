/*
 * Holds the command table: one record per command number or number range, saying which owner
 * handles it, which policy can disable it and when that policy is asked, and, for tools, which of
 * two policy names applies. Records are written in menu order through small constexpr builders
 * over Rec, copied once into a vector sorted by first number, and searched by FindCommand, which
 * RunsExternalTool, PolicyFor and IsGateOpen all go through. The file also builds the main menu
 * tree once from the Cmd constants, dropping two commands, and maps numbers to enable rules, where
 * explicit cases take priority over number blocks.
 */
#include "frame/CommandTable.h"

#include "frame/CommandIds.h"

#include <algorithm>
#include <array>

namespace {

// Builds a record covering first..last inclusive; a single command passes the same number twice.
// The fields outside the arguments start empty (null names and ToolRole::None). Of the builders
// here, only WindowLocked and Tool fill them in afterwards, on the copy they return.
constexpr CommandInfo Rec(int first, int last, Owner owner, bool viaFrame, const char* policy,
                          Gate gate) {
    // A record without a policy name gets Gate::None whatever gate was requested, so IsGateOpen
    // lets it through at once. For example, Panel(Cmd::OpenSelected) ends up with Gate::None, not
    // Gate::Always.
    return {first, last, owner, viaFrame, policy, policy ? gate : Gate::None,
            nullptr, ToolRole::None, nullptr};
}

// A policy without the "ready" mark is asked every time.
constexpr CommandInfo Panel(int id, const char* policy = nullptr) {
    // Handled by the active panel with viaFrame off.
    return Rec(id, id, Owner::ActivePanel, false, policy, Gate::Always);
}
constexpr CommandInfo ToPanel(int id, const char* policy = nullptr) {
    // Differs from Panel only in setting viaFrame; NewFolder, PreviousItem, NextItem and
    // NavigationMenu are built this way.
    return Rec(id, id, Owner::ActivePanel, true, policy, Gate::Always);
}
constexpr CommandInfo ToPrompt(int id, const char* policy = nullptr) {
    // Prompt-owned with viaFrame set. PromptExecute is the one prompt record built with Rec
    // directly, which keeps its viaFrame off.
    return Rec(id, id, Owner::Prompt, true, policy, Gate::Always);
}
constexpr CommandInfo Frame(int id, const char* policy = nullptr) {
    // Frame-owned with Gate::Always, so the policy is asked even before the frame reports ready.
    return Rec(id, id, Owner::Frame, false, policy, Gate::Always);
}
constexpr CommandInfo FrameReady(int id, const char* policy) {
    // Gate::Ready: IsGateOpen skips the policy until the frame is ready, so these commands always
    // pass before that point. A policy name is required here, because without one Rec would drop
    // the gate to None.
    return Rec(id, id, Owner::Frame, false, policy, Gate::Ready);
}
constexpr CommandInfo App(int id, const char* policy = nullptr) {
    // Owned by the application rather than the frame or a panel.
    return Rec(id, id, Owner::App, false, policy, Gate::Always);
}
constexpr CommandInfo Range(int first, int last, Owner owner, bool viaFrame,
                            const char* policy = nullptr) {
    // One record for every number from first to last, including numbers built at run time as first
    // + n, all sharing one policy. For example, each number in 38251..38259 asks
    // DisableMenuCommandCopyToClipboard.
    return Rec(first, last, owner, viaFrame, policy, Gate::Always);
}
// Full screen and iconize also honour the window lock.
constexpr CommandInfo WindowLocked(int id, const char* policy) {
    // Starts from a ready-gated record, so before the frame is ready neither policy is asked.
    CommandInfo c = FrameReady(id, policy);
    // A second policy that IsGateOpen also checks: the command is blocked if either policy is on.
    c.alsoPolicy = "LockPositionMainFrame";
    return c;
}
// internal is the policy used when the built-in tool runs, and external the one used when the
// external tool runs. Which one applies follows from role and the caller's preference, as computed
// in RunsExternalTool. The gate is Always, keyed on the internal name.
constexpr CommandInfo Tool(int id, Owner owner, bool viaFrame, ToolRole role,
                           const char* internal, const char* external) {
    CommandInfo c = Rec(id, id, owner, viaFrame, internal, Gate::Always);
    c.tool = role;
    c.externalPolicy = external;
    return c;
}

// Short aliases so each Tool line below stays readable.
constexpr auto kPreferred = ToolRole::Preferred;
constexpr auto kAlternative = ToolRole::Alternative;

// Class template argument deduction makes this a std::array of CommandInfo sized by the entry
// count. Entries follow the menus, not number order, which Sorted puts right. Ranges must not
// overlap each other or any single-number record, because FindCommand relies on last numbers
// rising in the same order as first numbers.
constexpr std::array kCommands = {
    // Folder
    Panel(Cmd::OpenSelected),
    Panel(Cmd::FolderParent, "DisableMenuFolderParent"),
    Panel(Cmd::FolderRoot, "DisableMenuFolderRoot"),
    Panel(Cmd::FolderComputer, "DisableMenuFolderComputer"),
    Panel(Cmd::FolderDesktop, "DisableMenuFolderDesktop"),
    FrameReady(Cmd::FolderMatch, "DisableMenuFolderMatch"),
    Panel(Cmd::FolderPrevious, "DisableMenuFolderPrevious"),
    Panel(Cmd::FolderNext, "DisableMenuFolderNext"),
    // The back and forward lists: the panel's own table gates them like History.
    Panel(Cmd::BackList, "DisableMenuFolderHistory"),
    Panel(Cmd::ForwardList, "DisableMenuFolderHistory"),
    FrameReady(Cmd::Favorites, "DisableMenuFolderFavorites"),
    Panel(Cmd::History, "DisableMenuFolderHistory"),
    FrameReady(Cmd::GoTo, "DisableMenuFolderGoto"),
    FrameReady(Cmd::Jump, "DisableMenuFolderJump"),
    Panel(Cmd::FolderNetwork, "DisableMenuFolderNetwork"),
    FrameReady(Cmd::Exit, "DisableMenuFolderExit"),
    // Panel keys and toolbar buttons outside the menu.
    Panel(Cmd::OpenSelectedKey),
    Panel(Cmd::FolderParentKey, "DisableMenuFolderParent"),
    Panel(Cmd::ComputerButton, "DisableMenuFolderComputer"),
    Panel(Cmd::FolderDocuments, "DisableMenuFolderDocuments"),
    Panel(Cmd::FolderProfile, "DisableMenuFolderProfile"),

    // Command
    FrameReady(Cmd::Copy, "DisableMenuCommandCopy"),
    FrameReady(Cmd::Move, "DisableMenuCommandMove"),
    FrameReady(Cmd::Rename, "DisableMenuCommandRename"),
    FrameReady(Cmd::Delete, "DisableMenuCommandDelete"),
    FrameReady(Cmd::Split, "DisableMenuCommandSplit"),
    FrameReady(Cmd::Merge, "DisableMenuCommandMerge"),
    FrameReady(Cmd::Stamp, "DisableMenuCommandStamp"),
    FrameReady(Cmd::Undo, "DisableMenuCommandUndo"),
    Panel(Cmd::List, "DisableMenuCommandList"),
    Range(Cmd::CopyName, Cmd::CopyPathAlias, Owner::ActivePanel, true,
          "DisableMenuCommandCopyToClipboard"),
    Range(Cmd::CopyTimeFirst, Cmd::CopyTimeLast, Owner::ActivePanel, true,
          "DisableMenuCommandCopyToClipboard"),
    Range(Cmd::CopyColumnFirst, Cmd::CopyColumnLast, Owner::ActivePanel, false,
          "DisableMenuCommandCopyToClipboard"),
    Frame(Cmd::Select, "DisableMenuCommandSelect"),
    Panel(Cmd::InvertSelection),
    Panel(Cmd::SelectAll),
    Panel(Cmd::DeselectAll),
    Panel(Cmd::SelectSameNames),

    // Prompt
    ToPrompt(Cmd::PromptSwitchTo, "DisableMenuPromptSwitchTo"),
    Rec(Cmd::PromptExecute, Cmd::PromptExecute, Owner::Prompt, false, "DisableMenuPromptExecute",
        Gate::Always),
    // Enter: the panel opens the selection or posts the prompt's command, which asks
    // the policy itself; gating here would stop Enter from opening files.
    Panel(Cmd::Execute),
    ToPrompt(Cmd::PromptClear),
    ToPrompt(Cmd::PromptUndoInsert),
    ToPrompt(Cmd::PromptDeleteWord),
    Range(Cmd::InsertName, Cmd::InsertPathAlias, Owner::ActivePanel, true),

    // View
    Panel(Cmd::NewTab, "DisableMenuViewTabsOpenNewTab"),
    Panel(Cmd::DuplicateTab),
    Panel(Cmd::CloseTab, "DisableMenuViewTabsCloseTab"),
    Panel(Cmd::NextTab, "DisableMenuViewTabsSwitchToNextTab"),
    Panel(Cmd::NextTabByKeyCode, "DisableMenuViewTabsSwitchToNextTab"),
    Panel(Cmd::PreviousTab, "DisableMenuViewTabsSwitchToPrevTab"),
    Panel(Cmd::PreviousTabByKeyCode, "DisableMenuViewTabsSwitchToPrevTab"),
    Frame(Cmd::AlwaysShowTabs, "DisableMenuViewTabsAlwaysShowTabs"),
    Frame(Cmd::DisableTabs, "DisableMenuViewTabsToggleTabs"),
    FrameReady(Cmd::ToolbarShow, "DisableMenuViewToolbarShow"),
    Frame(Cmd::ToolbarCustomize, "DisableMenuViewToolbarCustomize"),
    FrameReady(Cmd::DriveBarShow, "DisableMenuViewDrivebarShow"),
    FrameReady(Cmd::DriveBarRefresh, "DisableMenuViewDrivebarReset"),
    FrameReady(Cmd::StatusBarShow, "DisableMenuViewStatusbarShow"),
    FrameReady(Cmd::StatusBarIndicators, "DisableMenuViewStatusbarIndicators"),
    FrameReady(Cmd::FontSystem, "DisableMenuViewFontSystem"),
    FrameReady(Cmd::FontCustom, "DisableMenuViewFontCustom"),
    FrameReady(Cmd::TextColorSystem, "DisableMenuViewTextColorSystem"),
    FrameReady(Cmd::TextColorCustom, "DisableMenuViewTextColorCustom"),
    FrameReady(Cmd::BkgColorSystem, "DisableMenuViewBkgColorSystem"),
    FrameReady(Cmd::BkgColorCustom, "DisableMenuViewBkgColorCustom"),
    WindowLocked(Cmd::FullScreen, "DisableMenuViewFullScreen"),
    Frame(Cmd::MaximizeRestore),
    Frame(Cmd::Iconize, "DisableMenuViewIconize"),
    FrameReady(Cmd::RefreshAll, "DisableMenuViewRefreshAll"),
    App(Cmd::Options, "DisableMenuViewOptions"),
    Frame(Cmd::ImportSettings, "DisableMenuToolsImportSettings"),
    Frame(Cmd::ExportSettings, "DisableMenuToolsExportSettings"),

    // Tools
    Tool(Cmd::QuickEdit, Owner::ActivePanel, true, kPreferred, "DisableMenuQuickEdit", "DisableMenuQuickEditAlt"),
    Tool(Cmd::QuickEditAlt, Owner::ActivePanel, true, kAlternative, "DisableMenuQuickEdit", "DisableMenuQuickEditAlt"),
    Tool(Cmd::QuickView, Owner::ActivePanel, true, kPreferred, "DisableMenuQuickView", "DisableMenuQuickViewAlt"),
    Tool(Cmd::QuickViewAlt, Owner::ActivePanel, true, kAlternative, "DisableMenuQuickView", "DisableMenuQuickViewAlt"),
    Tool(Cmd::QuickFind, Owner::ActivePanel, false, kPreferred, "DisableMenuQuickFind", "DisableMenuQuickFindAlt"),
    Tool(Cmd::QuickFindAlt, Owner::ActivePanel, false, kAlternative, "DisableMenuQuickFind", "DisableMenuQuickFindAlt"),
    Tool(Cmd::CompareFiles, Owner::Frame, false, kPreferred, "DisableMenuCompareFiles", "DisableMenuCompareFilesAlt"),
    Tool(Cmd::CompareFilesAlt, Owner::Frame, false, kAlternative, "DisableMenuCompareFiles", "DisableMenuCompareFilesAlt"),
    Tool(Cmd::CompareFolders, Owner::Frame, false, kPreferred, "DisableMenuCompareFolders", "DisableMenuCompareFoldersAlt"),
    Tool(Cmd::CompareFoldersAlt, Owner::Frame, false, kAlternative, "DisableMenuCompareFolders", "DisableMenuCompareFoldersAlt"),
    Tool(Cmd::Synchronize, Owner::Frame, false, kPreferred, "DisableMenuSynchronizeFolders", "DisableMenuSynchronizeFoldersAlt"),
    Tool(Cmd::SynchronizeAlt, Owner::Frame, false, kAlternative, "DisableMenuSynchronizeFolders", "DisableMenuSynchronizeFoldersAlt"),
    Panel(Cmd::FindFiles, "DisableMenuToolsFindFiles"),
    ToPanel(Cmd::NewFolder, "DisableMenuToolsNewFolder"),
    Panel(Cmd::NewJunctionPoint),
    Frame(Cmd::ResizeImages),
    FrameReady(Cmd::FolderOptions, "DisableMenuToolsFolderOptions"),
    FrameReady(Cmd::EnableZipFolders, "DisableMenuToolsEnableZipFolders"),
    Panel(Cmd::CommandPromptWindow, "DisableMenuToolsCommandPromptWindow"),
    // Not in the menu (the process is never elevated); kept so a stray post is gated.
    FrameReady(Cmd::RestartElevated, "DisableMenuToolsRestartElevated"),
    Frame(Cmd::MapNetworkDrive, "DisableMenuToolsMapNetworkDrive"),
    Frame(Cmd::DisconnectNetworkDrive, "DisableMenuToolsDisconnectNetworkDrive"),

    // Panel
    FrameReady(Cmd::SwitchPanel, "DisableMenuPanelNext"),
    Panel(Cmd::SwitchToFolders, "DisableMenuPanelSwitchToFolders"),
    Panel(Cmd::ShowFolderBar, "DisableMenuPanelFolders"),
    Panel(Cmd::ShowPanelToolbar, "DisableMenuPanelToolbar"),
    Panel(Cmd::ShowPanelDriveBar, "DisableMenuViewDrivebarShow"),
    Panel(Cmd::ShowPanelStatusBar, "DisableMenuPanelStatusbar"),
    Panel(Cmd::CustomizePanelToolbar, "DisableMenuPanelCustomizeToolbar"),
    Panel(Cmd::ResetPanelDriveBar, "DisableMenuViewDrivebarReset"),
    Panel(Cmd::StoreColumns),
    Panel(Cmd::RestoreColumns),
    Frame(Cmd::SetFilter, "DisableMenuPanelSetFilter"),
    Frame(Cmd::RemoveFilter, "DisableMenuPanelRemoveFilter"),
    FrameReady(Cmd::MaximizeOrSplit, "DisableMenuPanelMaximize"),
    FrameReady(Cmd::SplitVertically, "DisableMenuPanelSplitVertically"),
    FrameReady(Cmd::SplitHorizontally, "DisableMenuPanelSplitHorizontally"),
    FrameReady(Cmd::SwapPanels, "DisableMenuPanelSwapPanels"),
    FrameReady(Cmd::RefreshPanel, "DisableMenuPanelRefresh"),
    Frame(Cmd::RefreshPassive),

    // Help
    App(Cmd::UsersGuide, "DisableMenuHelpF1"),
    App(Cmd::HelpFinder, "DisableMenuHelpF1"),
    App(Cmd::DefaultHelp, "DisableMenuHelpF1"),
    App(Cmd::ContextHelp, "DisableMenuHelpF1"),
    App(Cmd::Welcome, "DisableMenuHelpWelcome"),
    App(Cmd::TipOfTheDay, "DisableMenuHelpTipOfTheDay"),
    App(Cmd::SystemInfo, "DisableMenuHelpSystemInfo"),
    App(Cmd::CheckForUpdates, "DisableMenuHelpCheckForUpdates"),
    App(Cmd::About, "DisableMenuHelpAbout"),
    FrameReady(Cmd::UnhideMessages, "DisableMenuHelpUnhideMessages"),

    // Keys, toolbar buttons and bar menus
    FrameReady(Cmd::LeftDrivesMenu, "DisableMenuFolderDrive"),
    FrameReady(Cmd::RightDrivesMenu, "DisableMenuFolderDrive"),
    FrameReady(Cmd::DrivesMenu, "DisableMenuFolderDrive"),
    FrameReady(Cmd::NetworkMenu, "DisableMenuFolderNetwork"),
    FrameReady(Cmd::LeftNetworkMenu, "DisableMenuFolderNetwork"),
    FrameReady(Cmd::RightNetworkMenu, "DisableMenuFolderNetwork"),
    FrameReady(Cmd::AddToFavorites, "DisableMenuFolderFavoritesAdd"),
    FrameReady(Cmd::OrganizeFavorites, "DisableMenuFolderFavoritesOrganize"),
    ToPanel(Cmd::PreviousItem),
    ToPanel(Cmd::NextItem),
    Frame(Cmd::BothPreviousItem),
    Frame(Cmd::BothNextItem),
    ToPanel(Cmd::NavigationMenu),
    Frame(Cmd::TogglePaneFlag),
    Frame(Cmd::BoldDriveLetters),
    Frame(Cmd::UppercaseDriveLetters),
    Range(Cmd::ButtonSizeFirst, Cmd::ButtonSizeLast, Owner::Frame, false),
    WindowLocked(Cmd::TrayIconize, "DisableMenuViewIconize"),
    Frame(Cmd::TrayRestore),
    Frame(Cmd::TrayExit),  // goes through the close check, which asks DisableMenuFolderExit
    App(Cmd::HotKeyAction),

    // Items of the menus the frame and the panels build at run time.
    Range(Cmd::NetworkItemFirst, Cmd::NetworkItemLast, Owner::Frame, false),  // network menu
    Range(Cmd::DriveFirst, Cmd::DriveLast, Owner::Frame, false),  // drives
    // history and back/forward lists
    Range(Cmd::HistoryItemFirst, Cmd::HistoryItemLast, Owner::ActivePanel, false),
};

// Copies the constexpr array into a vector once, on the first call; the function-local static is
// initialised only once, even under concurrent first calls. Sorting by first number suffices for
// FindCommand's search only because no two records overlap.
const std::vector<CommandInfo>& Sorted() {
    static const std::vector<CommandInfo> sorted = [] {
        std::vector<CommandInfo> v(kCommands.begin(), kCommands.end());
        std::sort(v.begin(), v.end(),
                  [](const CommandInfo& a, const CommandInfo& b) { return a.id < b.id; });
        return v;
    }();
    // The vector lives until the program ends, so the pointers FindCommand returns into it stay
    // valid.
    return sorted;
}

}  // namespace

const CommandInfo* FindCommand(int id) {
    const auto& v = Sorted();
    // The first record that does not end before id.
    auto it = std::lower_bound(v.begin(), v.end(), id,
                               [](const CommandInfo& c, int n) { return c.lastId < n; });
    // Reaching the end means id is above every record; a first number above id means id falls in a
    // gap just before that record.
    if (it == v.end() || it->id > id)
        return nullptr;
    return &*it;
}

std::span<const CommandInfo> AllCommands() {
    // Every record, sorted by first number, as a view over the static vector; nothing is copied.
    return Sorted();
}

// True only for a tool record whose role matches the preference: Preferred runs the external tool
// when it is preferred, and Alternative runs it when it is not. With externalToolPreferred true,
// QuickEdit gives true and QuickEditAlt gives false. Unknown numbers and non-tool records give
// false.
bool RunsExternalTool(int id, bool externalToolPreferred) {
    const CommandInfo* c = FindCommand(id);
    if (!c)
        return false;
    switch (c->tool) {
    case ToolRole::Preferred:
        return externalToolPreferred;
    case ToolRole::Alternative:
        return !externalToolPreferred;
    case ToolRole::None:
        break;
    }
    return false;
}

// Picks the policy name for id, switching to the external name when the tool record would start
// the external tool. With externalToolPreferred true, QuickEdit yields DisableMenuQuickEditAlt and
// QuickEditAlt yields DisableMenuQuickEdit, so each key is gated by the policy of the tool it
// actually starts.
QString PolicyFor(int id, bool externalToolPreferred) {
    const CommandInfo* c = FindCommand(id);
    if (!c)
        return {};
    const char* name = c->policy;
    if (c->tool != ToolRole::None && RunsExternalTool(id, externalToolPreferred))
        name = c->externalPolicy;
    // Returns an empty QString when there is no record or the record has no name. The names are
    // ASCII literals, so Latin-1 decoding reproduces them exactly.
    return name ? QString::fromLatin1(name) : QString();
}

// True means the command may run; false means a policy blocks it. policyIsOn is the caller's way
// of reading a policy by name, and it is called only after the earlier checks pass. It is never
// called for unknown numbers, for Gate::None records, or for Ready records before the frame is
// ready.
bool IsGateOpen(int id, bool frameReady, const std::function<bool(const QString&)>& policyIsOn,
                bool externalToolPreferred) {
    const CommandInfo* c = FindCommand(id);
    // Numbers with no record, such as every number of VLTRN_OTHER_COMMANDS, and records without a
    // policy are never blocked.
    if (!c || c->gate == Gate::None)
        return true;
    // Before the frame is ready, a Ready record passes without asking either its own policy or its
    // second one.
    if (c->gate == Gate::Ready && !frameReady)
        return true;
    // Example: once the frame is ready, Copy returns false while DisableMenuCommandCopy is on.
    if (policyIsOn(PolicyFor(id, externalToolPreferred)))
        return false;
    // Only WindowLocked records carry a second policy. FullScreen with its own policy off but
    // LockPositionMainFrame on returns false; with both off it returns true.
    return !(c->alsoPolicy && policyIsOn(QString::fromLatin1(c->alsoPolicy)));
}

namespace {

// A plain command entry with no children.
MenuItem Item(int id, const char* text) {
    return {id, text, {}};
}
// Separators and submenus carry the marker ids MenuItem defines in place of a command number.
MenuItem Sep() {
    return {MenuItem::kSeparator, nullptr, {}};
}
// The children vector is moved into the item, so nested menus are assembled without copying their
// subtrees.
MenuItem Popup(const char* text, std::vector<MenuItem> children) {
    return {MenuItem::kSubmenu, text, std::move(children)};
}

// Removes every item with that number at this level, then recurses into the children of the items
// that remain, so the command is removed at any depth of submenus. Separators next to a removed
// item stay where they are.
void RemoveCommand(std::vector<MenuItem>& items, int id) {
    std::erase_if(items, [id](const MenuItem& m) { return m.id == id; });
    for (MenuItem& m : items)
        RemoveCommand(m.children, id);
}

// Labels use & before the mnemonic letter and a tab before the key text, e.g. "&Copy...\tShift+C".
// The Column submenu holds a single "Empty" item at CopyColumnFirst; the table's range record
// covers every number up to CopyColumnLast for items added as CopyColumnFirst + n.
std::vector<MenuItem> BuildMainMenu() {
    // The Prompt menu's Execute item carries Cmd::Execute, the Enter command the table gives to
    // the panel, not Cmd::PromptExecute.
    std::vector<MenuItem> menu = {
        Popup("&Folder",
              {Item(Cmd::OpenSelected, "&Selected\tEnter"),
               Item(Cmd::FolderParent, "P&arent\tBkSp"), Item(Cmd::FolderRoot, "&Root\tAlt+BkSp"),
               Item(Cmd::FolderComputer, "&Computer\tAlt+Shift+BkSp"),
               Item(Cmd::FolderDesktop, "D&esktop\tShift+BkSp"), Sep(),
               Item(Cmd::FolderMatch, "&Match\tAlt+="),
               Item(Cmd::FolderPrevious, "&Previous\tAlt+Left"),
               Item(Cmd::FolderNext, "&Next\tAlt+Right"), Sep(),
               Item(Cmd::Favorites, "Fav&orites...\tCtrl+O"),
               Item(Cmd::History, "&History...\tCtrl+H"), Item(Cmd::GoTo, "&Go to...\tCtrl+G"),
               Item(Cmd::Jump, "&Jump...\tCtrl+J"), Item(Cmd::FolderNetwork, "Net&work...\tCtrl+W"),
               Sep(), Item(Cmd::Exit, "E&xit\tAlt+F4")}),
        Popup("&Command",
              {Item(Cmd::Copy, "&Copy...\tShift+C"), Item(Cmd::Move, "&Move...\tShift+M"),
               Item(Cmd::Rename, "&Rename...\tShift+R"), Item(Cmd::Delete, "&Delete...\tShift+D"),
               Item(Cmd::Undo, "&Undo\tCtrl+Z"), Sep(), Item(Cmd::Split, "Spli&t...\tShift+T"),
               Item(Cmd::Merge, "Mer&ge...\tShift+G"), Sep(), Item(Cmd::List, "&List...\tShift+L"),
               Item(Cmd::Stamp, "Stam&p...\tShift+P"), Sep(),
               Popup("Copy to Clip&board",
                     {Item(Cmd::CopyName, "&Name\tCtrl+Shift+N"),
                      Item(Cmd::CopyPath, "&Path\tCtrl+Shift+P"),
                      Item(Cmd::CopyNameAlias, "N&ame Alias\tCtrl+Shift+Alt+N"),
                      Item(Cmd::CopyPathAlias, "Pa&th Alias\tCtrl+Shift+Alt+P"), Sep(),
                      Popup("Time &Short", {Item(Cmd::CopyCreatedShort, "&Created"),
                                            Item(Cmd::CopyModifiedShort, "&Modified"),
                                            Item(Cmd::CopyAccessedShort, "&Accessed")}),
                      Popup("Time &Long", {Item(Cmd::CopyCreatedLong, "&Created"),
                                           Item(Cmd::CopyModifiedLong, "&Modified"),
                                           Item(Cmd::CopyAccessedLong, "&Accessed")}),
                      Sep(), Popup("&Column", {Item(Cmd::CopyColumnFirst, "Empty")})}),
               Sep(), Item(Cmd::Select, "&Select...\tShift+S"),
               Item(Cmd::InvertSelection, "&Invert Selection\tShift+I"),
               Item(Cmd::SelectAll, "Select &All\tCtrl+A"),
               Item(Cmd::DeselectAll, "D&eselect All\tEsc"),
               Item(Cmd::SelectSameNames, "Select Same &Names in Other Panel")}),
        Popup("P&rompt",
              {Item(Cmd::PromptSwitchTo, "S&witch To\tShift+Esc"),
               Item(Cmd::Execute, "E&xecute\tEnter"), Item(Cmd::PromptClear, "&Clear\tCtrl+Del"),
               Sep(), Item(Cmd::InsertName, "Insert &Name\tCtrl+Ins"),
               Item(Cmd::InsertPath, "Insert &Path\tShift+Ins"),
               Item(Cmd::InsertNameAlias, "Insert Name &Alias\tCtrl+Alt+Ins"),
               Item(Cmd::InsertPathAlias, "Insert Path A&lias\tShift+Alt+Ins"), Sep(),
               Item(Cmd::PromptUndoInsert, "&Undo last Insert\tAlt+Del")}),
        Popup(
            "&View",
            {Popup("&Tabs", {Item(Cmd::NewTab, "&Open in New Tab\tCtrl+T"),
                             Item(Cmd::DuplicateTab, "D&uplicate Current Tab\tCtrl+Alt+T"),
                             Item(Cmd::CloseTab, "&Close Current Tab\tCtrl+F4"),
                             Item(Cmd::NextTab, "Switch to &Next Tab\tCtrl+~"),
                             Item(Cmd::PreviousTab, "Switch to &Previous Tab\tCtrl+Shift+~"), Sep(),
                             Item(Cmd::AlwaysShowTabs, "&Always Show Tabs"),
                             Item(Cmd::DisableTabs, "&Disable Tabs")}),
             Popup("T&oolbar", {Item(Cmd::ToolbarShow, "Sho&w"), Sep(),
                                Item(Cmd::ToolbarCustomize, "&Customize...")}),
             Popup("&Drive bar", {Item(Cmd::DriveBarShow, "Sho&w"), Sep(),
                                  Item(Cmd::DriveBarRefresh, "&Refresh")}),
             Popup("&Status bar", {Item(Cmd::StatusBarShow, "Sho&w"), Sep(),
                                   Item(Cmd::StatusBarIndicators, "&Indicators...")}),
             Sep(),
             Popup("&Font",
                   {Item(Cmd::FontSystem, "&System"), Item(Cmd::FontCustom, "&Custom...")}),
             Popup("Te&xt Color", {Item(Cmd::TextColorSystem, "&System"),
                                   Item(Cmd::TextColorCustom, "&Custom...")}),
             Popup("&Background Color",
                   {Item(Cmd::BkgColorSystem, "&System"), Item(Cmd::BkgColorCustom, "&Custom...")}),
             Sep(), Item(Cmd::FullScreen, "F&ull Screen\tCtrl+S"),
             Item(Cmd::MaximizeRestore, "&Maximize/Restore\tCtrl+M"),
             Item(Cmd::Iconize, "Iconi&ze\tCtrl+Break"), Item(Cmd::RefreshAll, "&Refresh All\tF5"),
             Sep(), Item(Cmd::Options, "O&ptions...\tCtrl+P"),
             Item(Cmd::ImportSettings, "I&mport Settings..."),
             Item(Cmd::ExportSettings, "E&xport Settings...")}),
        Popup("&Tools",
              {Popup("Quick Edit", {Item(Cmd::QuickEdit, "&Preferred Editor\tCtrl+Q"),
                                    Item(Cmd::QuickEditAlt, "&Alternative Editor\tCtrl+Shift+Q")}),
               Popup("Quick View", {Item(Cmd::QuickView, "&Preferred Viewer\tCtrl+I"),
                                    Item(Cmd::QuickViewAlt, "&Alternative Viewer\tCtrl+Shift+I")}),
               Popup("Quick Find", {Item(Cmd::QuickFind, "&Preferred Finder\tCtrl+F"),
                                    Item(Cmd::QuickFindAlt, "&Alternative Finder\tCtrl+Shift+F")}),
               Popup("Compare Files",
                     {Item(Cmd::CompareFiles, "Preferred File Comparer\tShift+E"),
                      Item(Cmd::CompareFilesAlt, "Alternative File Comparer\tCtrl+Shift+E")}),
               Popup("Compare Folders",
                     {Item(Cmd::CompareFolders, "Preferred Folder Comparer\tShift+O"),
                      Item(Cmd::CompareFoldersAlt, "Alternative Folder Comparer\tCtrl+Shift+O")}),
               Popup("Synchronize",
                     {Item(Cmd::Synchronize, "Preferred Synchronizer\tShift+Z"),
                      Item(Cmd::SynchronizeAlt, "Alternative Synchronizer\tCtrl+Shift+Z")}),
               Sep(), Item(Cmd::FindFiles, "&Find Files...\tCtrl+Alt+F"),
               Item(Cmd::NewFolder, "&New Folder...\tCtrl+N"),
               Item(Cmd::NewJunctionPoint, "New &Symbolic Link...\tShift+J"),
               Item(Cmd::ResizeImages, "Resize &Images...\tCtlr+Alt+I"),
               Item(Cmd::FolderOptions, "Folder &Options"),
               Item(Cmd::EnableZipFolders, "Enable &Zip folders..."),
               Item(Cmd::CommandPromptWindow, "&Command prompt window"),
               Item(Cmd::RestartElevated, "&Restart Elevated/Restricted..."), Sep(),
               Item(Cmd::MapNetworkDrive, "Map Net&work Drive..."),
               Item(Cmd::DisconnectNetworkDrive, "Di&sconnect Network Drive...")}),
        Popup("&Panel", {Item(Cmd::SwitchPanel, "Switch to opposite Panel\tTab"),
                         Item(Cmd::SwitchToFolders, "Switch to/from Folders\tShift+Tab"),
                         Sep(),
                         Item(Cmd::ShowFolderBar, "Show &Folder bar"),
                         Item(Cmd::ShowPanelToolbar, "Show &Toolbar"),
                         Item(Cmd::ShowPanelDriveBar, "Show &Drive bar"),
                         Item(Cmd::ShowPanelStatusBar, "Show &Status bar"),
                         Sep(),
                         Item(Cmd::CustomizePanelToolbar, "&Customize Panel Toolbar..."),
                         Item(Cmd::ResetPanelDriveBar, "R&eset Panel Drive bar"),
                         Sep(),
                         Item(Cmd::StoreColumns, "Store colum&ns\tCtrl+Alt+U"),
                         Item(Cmd::RestoreColumns, "Restore col&umns\tCtrl+U"),
                         Sep(),
                         Item(Cmd::SetFilter, "Set Fi&lter...\tCtrl+L"),
                         Item(Cmd::RemoveFilter, "Remove F&ilter\tCtrl+Alt+L"),
                         Sep(),
                         Item(Cmd::MaximizeOrSplit, "&Maximize/Split\tCtrl+Alt+M"),
                         Item(Cmd::SplitVertically, "Split &Vertically\tCtrl+Alt+V"),
                         Item(Cmd::SplitHorizontally, "Split &Horizontally\tCtrl+Alt+H"),
                         Sep(),
                         Item(Cmd::SwapPanels, "S&wap panels\tCtrl+Alt+P"),
                         Item(Cmd::RefreshPanel, "&Refresh\tCtrl+R")}),
        Popup("&Help", {Item(Cmd::UsersGuide, "User's &Guide"), Item(Cmd::Welcome, "&Welcome"),
                        Item(Cmd::TipOfTheDay, "Ti&p of the Day"),
                        Item(Cmd::SystemInfo, "System &Information"),
                        Item(Cmd::UnhideMessages, "Un&hide messages..."), Sep(),
                        Item(Cmd::CheckForUpdates, "&Check for updates..."),
                        Item(Cmd::About, "&About Veltrane...")}),
    };
    // Restarting elevated needs a split token, which never exists here; the panel
    // status bar item went away with the panel status bar.
    RemoveCommand(menu, Cmd::RestartElevated);
    // Both commands keep their table records, so a posted number is still gated even though no
    // menu item shows it.
    RemoveCommand(menu, Cmd::ShowPanelStatusBar);
    return menu;
}

}  // namespace

// Built on the first call and shared after that; every caller gets a reference to the same tree.
const std::vector<MenuItem>& MainMenu() {
    static const std::vector<MenuItem> menu = BuildMainMenu();
    return menu;
}

// The switch is checked before the number blocks, so its cases override them. Copy (39401) lies in
// 39400..39499 but returns Always, while Rename (39403) falls through to the block and returns
// ActiveIsFileSystem. Numbers matched by nothing, including the CopyColumn range, return Always.
EnableRule EnableRuleFor(int id) {
    // Both ends are inclusive.
    auto in = [id](int first, int last) { return id >= first && id <= last; };
    switch (id) {
    case Cmd::EnableZipFolders:
        return EnableRule::Never;
    case Cmd::RemoveFilter:
        return EnableRule::ActiveHasFilter;
    // CompareFolders (39408) and Synchronize (39409) also lie in the file-operation block; this
    // case keeps them out of that rule.
    case Cmd::CompareFolders:
    case Cmd::Synchronize:
        return EnableRule::BothFileSystem;
    case Cmd::QuickEdit:
    case Cmd::QuickEditAlt:
    case Cmd::QuickView:
    case Cmd::QuickViewAlt:
        // Only the edit and view tools get this rule; QuickFind and the file comparers fall
        // through to Always.
        return EnableRule::HasActivePanel;
    // Copy, Move and Delete also work in virtual folders (their own dialog).
    case Cmd::Copy:
    case Cmd::Move:
    case Cmd::Delete:
    case Cmd::Undo:
        return EnableRule::Always;
    case Cmd::NewFolder:
    case Cmd::Select:
        // NewFolder (38203) and Select (38205) lie outside every block below, so they need their
        // own case.
        return EnableRule::ActiveIsFileSystem;
    default:
        break;
    }
    // The block of numbers of the Command menu's file operations.
    constexpr int kFileOpFirst = 39400, kFileOpLast = 39499;
    // Everything sent to ActiveIsFileSystem here: the file-operation numbers the switch left over
    // (Rename, Split, Merge, Stamp, List), the four Insert commands, the four name and path
    // copies, and the copy-time range 38251..38259.
    if (in(kFileOpFirst, kFileOpLast) || in(Cmd::InsertName, Cmd::InsertPathAlias) ||
        in(Cmd::CopyName, Cmd::CopyPathAlias) || in(Cmd::CopyTimeFirst, Cmd::CopyTimeLast))
        return EnableRule::ActiveIsFileSystem;
    return EnableRule::Always;
}
