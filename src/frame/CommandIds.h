/*
 * Gives every command a named integer in namespace Cmd, plus two arrays pairing each name with its
 * number, all generated from the two X-macro lists in this header. VLTRN_TABLE_COMMANDS holds the
 * numbers the frame's command table has records for, with a range written as a First and a Last
 * entry. VLTRN_OTHER_COMMANDS holds numbers that the panels and views pass among themselves. Each
 * list is expanded twice, once into constants and once into Named entries, so a constant and its
 * array entry always carry the same number. Entries appear in menu order, not number order, and
 * the command table sorts its own copy by number before it searches it.
 */
#pragma once

// Command numbers by what they do. The numbers are the ones menus, keys, toolbars and
// stored toolbar layouts carry, so they never change; only code spells them by name.
//
// The lists below are the single source of the names: each X(name, number) becomes
// Cmd::name, and the lists also feed Cmd::kTableCommands / Cmd::kOtherCommands, which
// the command table's tests compare with the table, so names and table cannot drift.

// Every number the command table (CommandTable.cpp) has a record for. For a range of
// numbers sharing one record, its first and last number; ranges built at run time give
// their items first + n.
#define VLTRN_TABLE_COMMANDS(X)                                                         \
    /* Folder */                                                                         \
    X(OpenSelected, 38101)         /* "&Selected": open the selected items */            \
    X(FolderParent, 38102)                                                               \
    X(FolderRoot, 38103)                                                                 \
    X(FolderComputer, 32853)                                                             \
    X(FolderDesktop, 38104)                                                              \
    X(FolderMatch, 38105)          /* the active panel shows the passive one's folder */ \
    X(FolderPrevious, 38106)                                                             \
    X(FolderNext, 38107)                                                                 \
    X(BackList, 38118)             /* drop-down list of the back entries */              \
    X(ForwardList, 38119)                                                                \
    X(Favorites, 38113)                                                                  \
    X(History, 38108)                                                                    \
    X(GoTo, 38110)                                                                       \
    X(Jump, 38114)                                                                       \
    X(FolderNetwork, 38117)                                                              \
    X(Exit, 57665)                                                                       \
    X(OpenSelectedKey, 32802)      /* Ctrl+Shift+Enter */                                \
    X(FolderParentKey, 38120)      /* Backspace: also moves up in the folder tree */     \
    X(ComputerButton, 38111)       /* toolbar; its drop-down is DrivesMenu */            \
    X(FolderDocuments, 38116)                                                            \
    X(FolderProfile, 38123)                                                              \
    /* Command */                                                                        \
    X(Copy, 39401)                                                                       \
    X(Move, 39402)                                                                       \
    X(Rename, 39403)                                                                     \
    X(Delete, 39404)                                                                     \
    X(Split, 39405)                                                                      \
    X(Merge, 39406)                                                                      \
    X(Stamp, 39407)                                                                      \
    X(Undo, 39411)                                                                       \
    X(List, 39410)                                                                       \
    X(CopyName, 38210)                                                                   \
    X(CopyPath, 38211)                                                                   \
    X(CopyNameAlias, 38212)                                                              \
    X(CopyPathAlias, 38213)                                                              \
    X(CopyTimeFirst, 38251)        /* copy times to the clipboard */                     \
    X(CopyCreatedShort, 38252)                                                           \
    X(CopyAccessedShort, 38253)                                                          \
    X(CopyModifiedShort, 38254)                                                          \
    X(CopyCreatedLong, 38255)                                                            \
    X(CopyModifiedLong, 38256)                                                           \
    X(CopyAccessedLong, 38257)                                                           \
    X(CopyTimeLast, 38259)                                                               \
    X(CopyColumnFirst, 39300)      /* copy a column: the "&Column" submenu */            \
    X(CopyColumnLast, 39399)                                                             \
    X(Select, 38205)                                                                     \
    X(InvertSelection, 32847)                                                            \
    X(SelectAll, 38207)                                                                  \
    X(DeselectAll, 38206)                                                                \
    X(SelectSameNames, 38208)      /* in the passive panel, the active one's names */    \
    /* Prompt */                                                                         \
    X(PromptSwitchTo, 38301)                                                             \
    X(PromptExecute, 38302)                                                              \
    X(Execute, 32801)              /* Enter: the prompt's command or the selection */    \
    X(PromptClear, 38303)                                                                \
    X(PromptUndoInsert, 38304)                                                           \
    X(PromptDeleteWord, 32806)                                                           \
    X(InsertName, 39051)                                                                 \
    X(InsertPath, 39052)                                                                 \
    X(InsertNameAlias, 39053)                                                            \
    X(InsertPathAlias, 39054)                                                            \
    /* View */                                                                           \
    X(NewTab, 32877)                                                                     \
    X(DuplicateTab, 32897)                                                               \
    X(CloseTab, 32876)                                                                   \
    X(NextTab, 32878)                                                                    \
    X(NextTabByKeyCode, 32880)     /* the same, by the key's virtual code */             \
    X(PreviousTab, 32879)                                                                \
    X(PreviousTabByKeyCode, 32881)                                                       \
    X(AlwaysShowTabs, 32885)                                                             \
    X(DisableTabs, 32883)                                                                \
    X(ToolbarShow, 38402)                                                                \
    X(ToolbarCustomize, 38403)                                                           \
    X(DriveBarShow, 38404)                                                               \
    X(DriveBarRefresh, 38405)                                                            \
    X(StatusBarShow, 38406)                                                              \
    X(StatusBarIndicators, 38407)                                                        \
    X(FontSystem, 38408)                                                                 \
    X(FontCustom, 38409)                                                                 \
    X(TextColorSystem, 38410)                                                            \
    X(TextColorCustom, 38411)                                                            \
    X(BkgColorSystem, 38412)                                                             \
    X(BkgColorCustom, 38413)                                                             \
    X(FullScreen, 38401)                                                                 \
    X(MaximizeRestore, 38416)                                                            \
    X(Iconize, 38417)                                                                    \
    X(RefreshAll, 38415)                                                                 \
    X(Options, 38414)                                                                    \
    X(ImportSettings, 38604)                                                             \
    X(ExportSettings, 38605)                                                             \
    /* Tools */                                                                          \
    X(QuickEdit, 38201)                                                                  \
    X(QuickEditAlt, 38603)                                                               \
    X(QuickView, 32887)                                                                  \
    X(QuickViewAlt, 32888)                                                               \
    X(QuickFind, 32891)                                                                  \
    X(QuickFindAlt, 38601)                                                               \
    X(CompareFiles, 32851)                                                               \
    X(CompareFilesAlt, 32908)                                                            \
    X(CompareFolders, 39408)                                                             \
    X(CompareFoldersAlt, 32910)                                                          \
    X(Synchronize, 39409)                                                                \
    X(SynchronizeAlt, 32912)                                                             \
    X(FindFiles, 32939)                                                                  \
    X(NewFolder, 38203)                                                                  \
    X(NewJunctionPoint, 32914)                                                           \
    X(ResizeImages, 32932)                                                               \
    X(FolderOptions, 38622)                                                              \
    X(EnableZipFolders, 32867)                                                           \
    X(CommandPromptWindow, 32852)                                                        \
    X(RestartElevated, 32855)                                                            \
    X(MapNetworkDrive, 38620)                                                            \
    X(DisconnectNetworkDrive, 38621)                                                     \
    /* Panel */                                                                          \
    X(SwitchPanel, 38501)          /* to the opposite panel */                           \
    X(SwitchToFolders, 32864)      /* to or from the folder bar */                       \
    X(ShowFolderBar, 32862)                                                              \
    X(ShowPanelToolbar, 38503)                                                           \
    X(ShowPanelDriveBar, 32848)                                                          \
    X(ShowPanelStatusBar, 38504)                                                         \
    X(CustomizePanelToolbar, 38505)                                                      \
    X(ResetPanelDriveBar, 32849)                                                         \
    X(StoreColumns, 32858)                                                               \
    X(RestoreColumns, 32859)                                                             \
    X(SetFilter, 38511)                                                                  \
    X(RemoveFilter, 38512)                                                               \
    X(MaximizeOrSplit, 38506)                                                            \
    X(SplitVertically, 38508)      /* side by side */                                    \
    X(SplitHorizontally, 38507)    /* one above the other */                             \
    X(SwapPanels, 38509)                                                                 \
    X(RefreshPanel, 38510)         /* the active panel */                                \
    X(RefreshPassive, 32809)                                                             \
    /* Help */                                                                           \
    X(UsersGuide, 57670)                                                                 \
    X(HelpFinder, 57667)                                                                 \
    X(DefaultHelp, 57671)                                                                \
    X(ContextHelp, 57669)                                                                \
    X(Welcome, 32845)                                                                    \
    X(TipOfTheDay, 32804)                                                                \
    X(SystemInfo, 38802)                                                                 \
    X(CheckForUpdates, 32869)                                                            \
    X(About, 57664)                                                                      \
    X(UnhideMessages, 32866)                                                             \
    /* Keys, toolbar buttons and bar menus */                                            \
    X(LeftDrivesMenu, 32807)                                                             \
    X(RightDrivesMenu, 32808)                                                            \
    X(DrivesMenu, 38122)           /* for the active panel */                            \
    X(NetworkMenu, 38112)                                                                \
    X(LeftNetworkMenu, 32823)                                                            \
    X(RightNetworkMenu, 32824)                                                           \
    X(AddToFavorites, 32825)                                                             \
    X(OrganizeFavorites, 32826)                                                          \
    X(PreviousItem, 32816)         /* select in the active panel */                      \
    X(NextItem, 32817)                                                                   \
    X(BothPreviousItem, 32948)     /* select in both panels */                           \
    X(BothNextItem, 32946)                                                               \
    X(NavigationMenu, 32803)                                                             \
    X(TogglePaneFlag, 32850)       /* PaneOpts::kToggledFlag, then apply the options */  \
    X(BoldDriveLetters, 38419)                                                           \
    X(UppercaseDriveLetters, 38422)                                                      \
    X(ButtonSizeFirst, 39070)      /* toolbar menu "&Button size" */                     \
    X(ButtonSizeLast, 39075)                                                             \
    X(TrayIconize, 59394)          /* the notification-area icon */                      \
    X(TrayRestore, 59395)                                                                \
    X(TrayExit, 59396)                                                                   \
    X(HotKeyAction, 32870)         /* Ctrl+Windows key */                                \
    /* Items of menus built at run time */                                               \
    X(NetworkItemFirst, 38900)                                                           \
    X(NetworkItemLast, 38999)                                                            \
    X(DriveFirst, 39000)           /* + drive letter - 'A' */                            \
    X(DriveLast, 39030)                                                                  \
    X(HistoryItemFirst, 39100)     /* history and back/forward lists */                  \
    X(HistoryItemLast, 39199)

// Numbers the panels and their views handle among themselves; the frame's table has no
// record for them, so no policy is asked on the way.
#define VLTRN_OTHER_COMMANDS(X)                                                          \
    X(OpenSelection, 110)          /* the panel opens its selection */                   \
    X(RenameNext, 295)             /* Tab in an item's name: on to the next one */       \
    X(FolderRootKey, 38115)        /* Alt+Backspace: root, or Desktop at a root */       \
    X(RestoreOwnColumns, 38121)    /* the panel's own stored columns */                  \
    X(ClearHistory, 32810)                                                               \
    X(ViewMenu, 32815)             /* the view-mode menu */                              \
    /* The folder view's own commands */                                                 \
    X(ViewDelete, 28689)                                                                 \
    X(ViewProperties, 28691)                                                             \
    X(ViewCut, 28696)                                                                    \
    X(ViewCopy, 28697)                                                                   \
    X(ViewPaste, 28698)                                                                  \
    X(ViewUndo, 28699)                                                                   \
    X(ViewMoveTo, 28702)                                                                 \
    X(ViewCopyTo, 28703)                                                                 \
    X(ViewRename, 28705)                                                                 \
    X(ViewNewFolder, 28706)                                                              \
    X(ViewOpenWith, 28707)                                                               \
    X(ViewOpen, 28708)                                                                   \
    X(ViewIcons, 28713)            /* the classic view modes */                          \
    X(ViewSmallIcons, 28714)                                                             \
    X(ViewList, 28715)                                                                   \
    X(ViewReport, 28716)                                                                 \
    X(ViewButton, 28718)           /* cycles the classic modes */                        \
    X(ViewModeDetails, 28747)      /* the view modes of the view menu */                 \
    X(ViewModeTiles, 28748)                                                              \
    X(ViewModeExtraLarge, 28749)                                                         \
    X(ViewModeMedium, 28750)                                                             \
    X(ViewModeLarge, 28751)                                                              \
    X(ViewModeSmall, 28752)                                                              \
    X(ViewModeList, 28753)

namespace Cmd {

// Turns one list entry into an inline constexpr int of that name, so every file that includes this
// header shares one definition per constant. Both lists expand into the same namespace, so a name
// used twice, within one list or across both, is a redefinition error at compile time. Two names
// that share a number compile without complaint, and nothing here catches them. For example,
// X(DriveFirst, 39000) becomes Cmd::DriveFirst = 39000, and by the list's "+ drive letter - 'A'"
// note, drive C's menu item gets DriveFirst + 'C' - 'A' = 39002.
#define VLTRN_COMMAND_CONSTANT(name, number) inline constexpr int name = number;
// A range entry yields only its two end constants. Numbers between the ends have no name of their
// own: 38258 lies inside CopyTimeFirst..CopyTimeLast but is no constant, and
// CopyColumnFirst..CopyColumnLast spans 100 numbers (39300..39399) with just two names. Code
// reaches the numbers in between only as first + n. The table's range records cover them all, so a
// lookup by such a number still finds its record.
VLTRN_TABLE_COMMANDS(VLTRN_COMMAND_CONSTANT)
VLTRN_OTHER_COMMANDS(VLTRN_COMMAND_CONSTANT)
#undef VLTRN_COMMAND_CONSTANT

struct Named {
    // The stringized macro argument, a string literal, so it stays valid for the whole program and
    // is never freed. It spells the constant without the Cmd:: prefix, e.g. "OpenSelected" for
    // Cmd::OpenSelected. This is what lets a test report a mismatch by name rather than by bare
    // number.
    const char* name;
    // The same number the constant of that name holds, taken from the same list entry, so the two
    // cannot drift apart.
    int id;
};

// #name stringizes the entry's first argument, so X(Exit, 57665) expands to Named{"Exit", 57665}.
// The trailing comma lets a whole list expand straight into a braced initializer with no separator
// handling. A comma left after the last element is legal in C++.
#define VLTRN_COMMAND_ENTRY(name, number) Named{#name, number},
// One element per entry of the table list, in list order, so the array's length equals that list's
// entry count and each range contributes two elements, its First and its Last. The order is not by
// number: FolderComputer (32853) sits between FolderRoot (38103) and FolderDesktop (38104).
// Anything that needs number order has to sort a copy first. Being constexpr, the array can also
// be read in constant expressions.
inline constexpr Named kTableCommands[] = {VLTRN_TABLE_COMMANDS(VLTRN_COMMAND_ENTRY)};
// The same for the other list. None of its numbers falls inside any record or range of the command
// table, so FindCommand returns null for each of them, and IsGateOpen therefore lets every one of
// them through without asking a policy.
inline constexpr Named kOtherCommands[] = {VLTRN_OTHER_COMMANDS(VLTRN_COMMAND_ENTRY)};
#undef VLTRN_COMMAND_ENTRY

}  // namespace Cmd
