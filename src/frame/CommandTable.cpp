#include "frame/CommandTable.h"

#include <algorithm>
#include <array>

namespace {

constexpr CommandInfo Rec(int first, int last, Owner owner, bool viaFrame, const char* policy,
                          Gate gate) {
    return {first, last, owner, viaFrame, policy, policy ? gate : Gate::None,
            nullptr, ToolRole::None, nullptr};
}

// A policy without the "ready" mark is asked every time.
constexpr CommandInfo Panel(int id, const char* policy = nullptr) {
    return Rec(id, id, Owner::ActivePanel, false, policy, Gate::Always);
}
constexpr CommandInfo ToPanel(int id, const char* policy = nullptr) {
    return Rec(id, id, Owner::ActivePanel, true, policy, Gate::Always);
}
constexpr CommandInfo ToPrompt(int id, const char* policy = nullptr) {
    return Rec(id, id, Owner::Prompt, true, policy, Gate::Always);
}
constexpr CommandInfo Frame(int id, const char* policy = nullptr) {
    return Rec(id, id, Owner::Frame, false, policy, Gate::Always);
}
constexpr CommandInfo FrameReady(int id, const char* policy) {
    return Rec(id, id, Owner::Frame, false, policy, Gate::Ready);
}
constexpr CommandInfo App(int id, const char* policy = nullptr) {
    return Rec(id, id, Owner::App, false, policy, Gate::Always);
}
constexpr CommandInfo Range(int first, int last, Owner owner, bool viaFrame,
                            const char* policy = nullptr) {
    return Rec(first, last, owner, viaFrame, policy, Gate::Always);
}
// Full screen and iconize also honour the window lock.
constexpr CommandInfo WindowLocked(int id, const char* policy) {
    CommandInfo c = FrameReady(id, policy);
    c.alsoPolicy = "LockPositionMainFrame";
    return c;
}
constexpr CommandInfo Tool(int id, Owner owner, bool viaFrame, ToolRole role,
                           const char* internal, const char* external) {
    CommandInfo c = Rec(id, id, owner, viaFrame, internal, Gate::Always);
    c.tool = role;
    c.externalPolicy = external;
    return c;
}

constexpr auto kPreferred = ToolRole::Preferred;
constexpr auto kAlternative = ToolRole::Alternative;

constexpr std::array kCommands = {
    // Folder
    Panel(38101),
    Panel(38102, "DisableMenuFolderParent"),
    Panel(38103, "DisableMenuFolderRoot"),
    Panel(32853, "DisableMenuFolderComputer"),
    Panel(38104, "DisableMenuFolderDesktop"),
    FrameReady(38105, "DisableMenuFolderMatch"),
    Panel(38106, "DisableMenuFolderPrevious"),
    Panel(38107, "DisableMenuFolderNext"),
    // The back and forward lists: the panel's own table gates them like History.
    Panel(38118, "DisableMenuFolderHistory"),
    Panel(38119, "DisableMenuFolderHistory"),
    FrameReady(38113, "DisableMenuFolderFavorites"),
    Panel(38108, "DisableMenuFolderHistory"),
    FrameReady(38110, "DisableMenuFolderGoto"),
    FrameReady(38114, "DisableMenuFolderJump"),
    Panel(38117, "DisableMenuFolderNetwork"),
    FrameReady(57665, "DisableMenuFolderExit"),
    // Panel keys and toolbar buttons outside the menu.
    Panel(32802),
    Panel(38120, "DisableMenuFolderParent"),
    Panel(38111, "DisableMenuFolderComputer"),
    Panel(38116, "DisableMenuFolderDocuments"),
    Panel(38123, "DisableMenuFolderProfile"),

    // Command
    FrameReady(39401, "DisableMenuCommandCopy"),
    FrameReady(39402, "DisableMenuCommandMove"),
    FrameReady(39403, "DisableMenuCommandRename"),
    FrameReady(39404, "DisableMenuCommandDelete"),
    FrameReady(39405, "DisableMenuCommandSplit"),
    FrameReady(39406, "DisableMenuCommandMerge"),
    FrameReady(39407, "DisableMenuCommandStamp"),
    FrameReady(39411, "DisableMenuCommandUndo"),
    Panel(39410, "DisableMenuCommandList"),
    Range(38210, 38213, Owner::ActivePanel, true, "DisableMenuCommandCopyToClipboard"),
    Range(38251, 38259, Owner::ActivePanel, true),
    Range(39300, 39399, Owner::ActivePanel, false, "DisableMenuCommandCopyToClipboard"),
    Frame(38205, "DisableMenuCommandSelect"),
    Panel(32847),
    Panel(38207),
    Panel(38206),

    // Prompt
    ToPrompt(38301, "DisableMenuPromptSwitchTo"),
    Rec(38302, 38302, Owner::Prompt, false, "DisableMenuPromptExecute", Gate::Always),
    // Enter: the panel opens the selection or posts the prompt's command, which asks
    // the policy itself; gating here would stop Enter from opening files.
    Panel(32801),
    ToPrompt(38303),
    ToPrompt(38304),
    ToPrompt(32806),
    Range(39051, 39054, Owner::ActivePanel, true),

    // View
    Panel(32877, "DisableMenuViewTabsOpenNewTab"),
    Panel(32897),
    Panel(32876, "DisableMenuViewTabsCloseTab"),
    Panel(32878, "DisableMenuViewTabsSwitchToNextTab"),
    Panel(32880, "DisableMenuViewTabsSwitchToNextTab"),
    Panel(32879, "DisableMenuViewTabsSwitchToPrevTab"),
    Panel(32881, "DisableMenuViewTabsSwitchToPrevTab"),
    Frame(32885, "DisableMenuViewTabsAlwaysShowTabs"),
    Frame(32883, "DisableMenuViewTabsToggleTabs"),
    FrameReady(38402, "DisableMenuViewToolbarShow"),
    Frame(38403, "DisableMenuViewToolbarCustomize"),
    FrameReady(38404, "DisableMenuViewDrivebarShow"),
    FrameReady(38405, "DisableMenuViewDrivebarReset"),
    FrameReady(38406, "DisableMenuViewStatusbarShow"),
    FrameReady(38407, "DisableMenuViewStatusbarIndicators"),
    FrameReady(38408, "DisableMenuViewFontSystem"),
    FrameReady(38409, "DisableMenuViewFontCustom"),
    FrameReady(38410, "DisableMenuViewTextColorSystem"),
    FrameReady(38411, "DisableMenuViewTextColorCustom"),
    FrameReady(38412, "DisableMenuViewBkgColorSystem"),
    FrameReady(38413, "DisableMenuViewBkgColorCustom"),
    WindowLocked(38401, "DisableMenuViewFullScreen"),
    Frame(38416),
    Frame(38417, "DisableMenuViewIconize"),
    FrameReady(38415, "DisableMenuViewRefreshAll"),
    App(38414, "DisableMenuViewOptions"),
    Frame(38604, "DisableMenuToolsImportSettings"),
    Frame(38605, "DisableMenuToolsExportSettings"),

    // Tools
    Tool(38201, Owner::ActivePanel, true, kPreferred, "DisableMenuQuickEdit", "DisableMenuQuickEditAlt"),
    Tool(38603, Owner::ActivePanel, true, kAlternative, "DisableMenuQuickEdit", "DisableMenuQuickEditAlt"),
    Tool(32887, Owner::ActivePanel, true, kPreferred, "DisableMenuQuickView", "DisableMenuQuickViewAlt"),
    Tool(32888, Owner::ActivePanel, true, kAlternative, "DisableMenuQuickView", "DisableMenuQuickViewAlt"),
    Tool(32891, Owner::ActivePanel, false, kPreferred, "DisableMenuQuickFind", "DisableMenuQuickFindAlt"),
    Tool(38601, Owner::ActivePanel, false, kAlternative, "DisableMenuQuickFind", "DisableMenuQuickFindAlt"),
    Tool(32851, Owner::Frame, false, kPreferred, "DisableMenuCompareFiles", "DisableMenuCompareFilesAlt"),
    Tool(32908, Owner::Frame, false, kAlternative, "DisableMenuCompareFiles", "DisableMenuCompareFilesAlt"),
    Tool(39408, Owner::Frame, false, kPreferred, "DisableMenuCompareFolders", "DisableMenuCompareFoldersAlt"),
    Tool(32910, Owner::Frame, false, kAlternative, "DisableMenuCompareFolders", "DisableMenuCompareFoldersAlt"),
    Tool(39409, Owner::Frame, false, kPreferred, "DisableMenuSynchronizeFolders", "DisableMenuSynchronizeFoldersAlt"),
    Tool(32912, Owner::Frame, false, kAlternative, "DisableMenuSynchronizeFolders", "DisableMenuSynchronizeFoldersAlt"),
    Panel(32939, "DisableMenuToolsFindFiles"),
    ToPanel(38203, "DisableMenuToolsNewFolder"),
    Panel(32914),
    Frame(32932),
    FrameReady(38622, "DisableMenuToolsFolderOptions"),
    FrameReady(32867, "DisableMenuToolsEnableZipFolders"),
    Panel(32852, "DisableMenuToolsCommandPromptWindow"),
    // Not in the menu (the process is never elevated); kept so a stray post is gated.
    FrameReady(32855, "DisableMenuToolsRestartElevated"),
    Frame(38620, "DisableMenuToolsMapNetworkDrive"),
    Frame(38621, "DisableMenuToolsDisconnectNetworkDrive"),

    // Panel
    FrameReady(38501, "DisableMenuPanelNext"),
    Panel(32864, "DisableMenuPanelSwitchToFolders"),
    Panel(32862, "DisableMenuPanelFolders"),
    Panel(38503, "DisableMenuPanelToolbar"),
    Panel(32848, "DisableMenuViewDrivebarShow"),
    Panel(38504, "DisableMenuPanelStatusbar"),
    Panel(38505, "DisableMenuPanelCustomizeToolbar"),
    Panel(32849, "DisableMenuViewDrivebarReset"),
    Panel(32858),
    Panel(32859),
    Frame(38511, "DisableMenuPanelSetFilter"),
    Frame(38512, "DisableMenuPanelRemoveFilter"),
    FrameReady(38506, "DisableMenuPanelMaximize"),
    FrameReady(38508, "DisableMenuPanelSplitVertically"),
    FrameReady(38507, "DisableMenuPanelSplitHorizontally"),
    FrameReady(38509, "DisableMenuPanelSwapPanels"),
    FrameReady(38510, "DisableMenuPanelRefresh"),
    Frame(32809),

    // Help
    App(57670, "DisableMenuHelpF1"),
    App(57667, "DisableMenuHelpF1"),
    App(57671, "DisableMenuHelpF1"),
    App(57669, "DisableMenuHelpF1"),
    App(32845, "DisableMenuHelpWelcome"),
    App(32804, "DisableMenuHelpTipOfTheDay"),
    App(38802, "DisableMenuHelpSystemInfo"),
    App(32869, "DisableMenuHelpCheckForUpdates"),
    App(57664, "DisableMenuHelpAbout"),
    FrameReady(32866, "DisableMenuHelpUnhideMessages"),

    // Keys, toolbar buttons and bar menus
    FrameReady(32807, "DisableMenuFolderDrive"),
    FrameReady(32808, "DisableMenuFolderDrive"),
    FrameReady(38122, "DisableMenuFolderDrive"),
    FrameReady(38112, "DisableMenuFolderNetwork"),
    FrameReady(32823, "DisableMenuFolderNetwork"),
    FrameReady(32824, "DisableMenuFolderNetwork"),
    FrameReady(32825, "DisableMenuFolderFavoritesAdd"),
    FrameReady(32826, "DisableMenuFolderFavoritesOrganize"),
    ToPanel(32816),
    ToPanel(32817),
    Frame(32948),
    Frame(32946),
    ToPanel(32803),
    Frame(32850),
    Frame(38419),
    Frame(38422),
    Range(39070, 39075, Owner::Frame, false),
    WindowLocked(59394, "DisableMenuViewIconize"),
    Frame(59395),
    Frame(59396),  // goes through the close check, which asks DisableMenuFolderExit
    App(32870),

    // Items of the menus the frame and the panels build at run time.
    Range(38900, 38999, Owner::Frame, false),  // network menu
    Range(39000, 39030, Owner::Frame, false),  // drives
    Range(39100, 39199, Owner::ActivePanel, false),  // history and back/forward lists
};

const std::vector<CommandInfo>& Sorted() {
    static const std::vector<CommandInfo> sorted = [] {
        std::vector<CommandInfo> v(kCommands.begin(), kCommands.end());
        std::sort(v.begin(), v.end(),
                  [](const CommandInfo& a, const CommandInfo& b) { return a.id < b.id; });
        return v;
    }();
    return sorted;
}

}  // namespace

const CommandInfo* FindCommand(int id) {
    const auto& v = Sorted();
    // The first record that does not end before id.
    auto it = std::lower_bound(v.begin(), v.end(), id,
                               [](const CommandInfo& c, int n) { return c.lastId < n; });
    if (it == v.end() || it->id > id)
        return nullptr;
    return &*it;
}

std::span<const CommandInfo> AllCommands() {
    return Sorted();
}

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

QString PolicyFor(int id, bool externalToolPreferred) {
    const CommandInfo* c = FindCommand(id);
    if (!c)
        return {};
    const char* name = c->policy;
    if (c->tool != ToolRole::None && RunsExternalTool(id, externalToolPreferred))
        name = c->externalPolicy;
    return name ? QString::fromLatin1(name) : QString();
}

bool IsGateOpen(int id, bool frameReady, const std::function<bool(const QString&)>& policyIsOn,
                bool externalToolPreferred) {
    const CommandInfo* c = FindCommand(id);
    if (!c || c->gate == Gate::None)
        return true;
    if (c->gate == Gate::Ready && !frameReady)
        return true;
    if (policyIsOn(PolicyFor(id, externalToolPreferred)))
        return false;
    return !(c->alsoPolicy && policyIsOn(QString::fromLatin1(c->alsoPolicy)));
}

namespace {

MenuItem Item(int id, const char* text) {
    return {id, text, {}};
}
MenuItem Sep() {
    return {MenuItem::kSeparator, nullptr, {}};
}
MenuItem Popup(const char* text, std::vector<MenuItem> children) {
    return {MenuItem::kSubmenu, text, std::move(children)};
}

void RemoveCommand(std::vector<MenuItem>& items, int id) {
    std::erase_if(items, [id](const MenuItem& m) { return m.id == id; });
    for (MenuItem& m : items)
        RemoveCommand(m.children, id);
}

std::vector<MenuItem> BuildMainMenu() {
    std::vector<MenuItem> menu = {
        Popup("&Folder",
              {Item(38101, "&Selected\tEnter"), Item(38102, "P&arent\tBkSp"),
               Item(38103, "&Root\tAlt+BkSp"), Item(32853, "&Computer\tAlt+Shift+BkSp"),
               Item(38104, "D&esktop\tShift+BkSp"), Sep(), Item(38105, "&Match\tAlt+="),
               Item(38106, "&Previous\tAlt+Left"), Item(38107, "&Next\tAlt+Right"), Sep(),
               Item(38113, "Fav&orites...\tCtrl+O"), Item(38108, "&History...\tCtrl+H"),
               Item(38110, "&Go to...\tCtrl+G"), Item(38114, "&Jump...\tCtrl+J"),
               Item(38117, "Net&work...\tCtrl+W"), Sep(), Item(57665, "E&xit\tAlt+F4")}),
        Popup("&Command",
              {Item(39401, "&Copy...\tShift+C"), Item(39402, "&Move...\tShift+M"),
               Item(39403, "&Rename...\tShift+R"), Item(39404, "&Delete...\tShift+D"),
               Item(39411, "&Undo\tCtrl+Z"), Sep(), Item(39405, "Spli&t...\tShift+T"),
               Item(39406, "Mer&ge...\tShift+G"), Sep(), Item(39410, "&List...\tShift+L"),
               Item(39407, "Stam&p...\tShift+P"), Sep(),
               Popup("Copy to Clip&board",
                     {Item(38210, "&Name\tCtrl+Shift+N"), Item(38211, "&Path\tCtrl+Shift+P"),
                      Item(38212, "N&ame Alias\tCtrl+Shift+Alt+N"),
                      Item(38213, "Pa&th Alias\tCtrl+Shift+Alt+P"), Sep(),
                      Popup("Time &Short", {Item(38252, "&Created"), Item(38254, "&Modified"),
                                            Item(38253, "&Accessed")}),
                      Popup("Time &Long", {Item(38255, "&Created"), Item(38256, "&Modified"),
                                           Item(38257, "&Accessed")}),
                      Sep(), Popup("&Column", {Item(39300, "Empty")})}),
               Sep(), Item(38205, "&Select...\tShift+S"),
               Item(32847, "&Invert Selection\tShift+I"), Item(38207, "Select &All\tCtrl+A"),
               Item(38206, "D&eselect All\tEsc")}),
        Popup("P&rompt",
              {Item(38301, "S&witch To\tShift+Esc"), Item(32801, "E&xecute\tEnter"),
               Item(38303, "&Clear\tCtrl+Del"), Sep(), Item(39051, "Insert &Name\tCtrl+Ins"),
               Item(39052, "Insert &Path\tShift+Ins"),
               Item(39053, "Insert Name &Alias\tCtrl+Alt+Ins"),
               Item(39054, "Insert Path A&lias\tShift+Alt+Ins"), Sep(),
               Item(38304, "&Undo last Insert\tAlt+Del")}),
        Popup("&View",
              {Popup("&Tabs",
                     {Item(32877, "&Open in New Tab\tCtrl+T"),
                      Item(32897, "D&uplicate Current Tab\tCtrl+Alt+T"),
                      Item(32876, "&Close Current Tab\tCtrl+F4"),
                      Item(32878, "Switch to &Next Tab\tCtrl+~"),
                      Item(32879, "Switch to &Previous Tab\tCtrl+Shift+~"), Sep(),
                      Item(32885, "&Always Show Tabs"), Item(32883, "&Disable Tabs")}),
               Popup("T&oolbar", {Item(38402, "Sho&w"), Sep(), Item(38403, "&Customize...")}),
               Popup("&Drive bar", {Item(38404, "Sho&w"), Sep(), Item(38405, "&Refresh")}),
               Popup("&Status bar", {Item(38406, "Sho&w"), Sep(), Item(38407, "&Indicators...")}),
               Sep(),
               Popup("&Font", {Item(38408, "&System"), Item(38409, "&Custom...")}),
               Popup("Te&xt Color", {Item(38410, "&System"), Item(38411, "&Custom...")}),
               Popup("&Background Color", {Item(38412, "&System"), Item(38413, "&Custom...")}),
               Sep(), Item(38401, "F&ull Screen\tCtrl+S"),
               Item(38416, "&Maximize/Restore\tCtrl+M"), Item(38417, "Iconi&ze\tCtrl+Break"),
               Item(38415, "&Refresh All\tF5"), Sep(), Item(38414, "O&ptions...\tCtrl+P"),
               Item(38604, "I&mport Settings..."), Item(38605, "E&xport Settings...")}),
        Popup("&Tools",
              {Popup("Quick Edit", {Item(38201, "&Preferred Editor\tCtrl+Q"),
                                    Item(38603, "&Alternative Editor\tCtrl+Shift+Q")}),
               Popup("Quick View", {Item(32887, "&Preferred Viewer\tCtrl+I"),
                                    Item(32888, "&Alternative Viewer\tCtrl+Shift+I")}),
               Popup("Quick Find", {Item(32891, "&Preferred Finder\tCtrl+F"),
                                    Item(38601, "&Alternative Finder\tCtrl+Shift+F")}),
               Popup("Compare Files", {Item(32851, "Preferred File Comparer\tShift+E"),
                                       Item(32908, "Alternative File Comparer\tCtrl+Shift+E")}),
               Popup("Compare Folders",
                     {Item(39408, "Preferred Folder Comparer\tShift+O"),
                      Item(32910, "Alternative Folder Comparer\tCtrl+Shift+O")}),
               Popup("Synchronize", {Item(39409, "Preferred Synchronizer\tShift+Z"),
                                     Item(32912, "Alternative Synchronizer\tCtrl+Shift+Z")}),
               Sep(), Item(32939, "&Find Files...\tCtrl+Alt+F"),
               Item(38203, "&New Folder...\tCtrl+N"),
               Item(32914, "New &Junction Point...\tShift+J"),
               Item(32932, "Resize &Images...\tCtlr+Alt+I"), Item(38622, "Folder &Options"),
               Item(32867, "Enable &Zip folders..."), Item(32852, "&Command prompt window"),
               Item(32855, "&Restart Elevated/Restricted..."), Sep(),
               Item(38620, "Map Net&work Drive..."),
               Item(38621, "Di&sconnect Network Drive...")}),
        Popup("&Panel",
              {Item(38501, "Switch to opposite Panel\tTab"),
               Item(32864, "Switch to/from Folders\tShift+Tab"), Sep(),
               Item(32862, "Show &Folder bar"), Item(38503, "Show &Toolbar"),
               Item(32848, "Show &Drive bar"), Item(38504, "Show &Status bar"), Sep(),
               Item(38505, "&Customize Panel Toolbar..."), Item(32849, "R&eset Panel Drive bar"),
               Sep(), Item(32858, "Store colum&ns\tCtrl+Alt+U"),
               Item(32859, "Restore col&umns\tCtrl+U"), Sep(),
               Item(38511, "Set Fi&lter...\tCtrl+L"), Item(38512, "Remove F&ilter\tCtrl+Alt+L"),
               Sep(), Item(38506, "&Maximize/Split\tCtrl+Alt+M"),
               Item(38508, "Split &Vertically\tCtrl+Alt+V"),
               Item(38507, "Split &Horizontally\tCtrl+Alt+H"), Sep(),
               Item(38509, "S&wap panels\tCtrl+Alt+P"), Item(38510, "&Refresh\tCtrl+R")}),
        Popup("&Help",
              {Item(57670, "User's &Guide"), Item(32845, "&Welcome"),
               Item(32804, "Ti&p of the Day"), Item(38802, "System &Information"),
               Item(32866, "Un&hide messages..."), Sep(), Item(32869, "&Check for updates..."),
               Item(57664, "&About Veltrane...")}),
    };
    // Restarting elevated needs a split token, which never exists here; the panel
    // status bar item went away with the panel status bar.
    RemoveCommand(menu, 32855);
    RemoveCommand(menu, 38504);
    return menu;
}

}  // namespace

const std::vector<MenuItem>& MainMenu() {
    static const std::vector<MenuItem> menu = BuildMainMenu();
    return menu;
}

EnableRule EnableRuleFor(int id) {
    auto in = [id](int first, int last) { return id >= first && id <= last; };
    switch (id) {
    case 32867:
        return EnableRule::Never;
    case 38512:
        return EnableRule::ActiveHasFilter;
    case 39408:
    case 39409:
        return EnableRule::BothFileSystem;
    case 38201:
    case 38603:
    case 32887:
    case 32888:
        return EnableRule::HasActivePanel;
    // Copy, Move and Delete also work in virtual folders (their own dialog).
    case 39401:
    case 39402:
    case 39404:
    case 39411:
        return EnableRule::Always;
    case 38203:
    case 38205:
        return EnableRule::ActiveIsFileSystem;
    default:
        break;
    }
    if (in(39400, 39499) || in(39051, 39054) || in(38210, 38213) || in(38251, 38259))
        return EnableRule::ActiveIsFileSystem;
    return EnableRule::Always;
}
