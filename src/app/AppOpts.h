#pragma once

#include "corelib/BoolOpts.h"

#include <QList>
#include <QString>

// Options of the panels: bits only.
class PaneOpts : public BoolOpts {
public:
    // Bits.
    enum : int {
        kQuickRename = 4,     // an item's name can be edited in place
        kToggleFlag = 5,      // toggled by Cmd::TogglePaneFlag, set again after every load
        kCenterDialogs = 7,   // the program's dialogs open centred over the active panel
        kSingleClick = 16,    // a single click opens an item
        kFullRowSelect = 18,  // a row is selected across all its columns
        kGridLines = 19,
    };
    // List-view style bits (16..23) as the panels' item views understand them.
    static constexpr quint32 kListStyleMask = 0x00BF0000;
    PaneOpts();
    bool DoLoad(RegKey& key) override;
};

class AppOpts2 : public BoolOpts {
public:
    // Bits.
    enum : int {
        kCompareSubfolders = 0,   // Compare Folders: look inside folders on both sides
        kClearHistoryOnExit = 2,  // the recently visited folders lists are emptied at exit
        // Compare Folders, the active side: unique, newer, same time, older; then the
        // passive side's four (8..11).
        kCompareActiveUnique = 4,
        kComparePassiveUnique = 8,
        kSelectFiles = 17,        // Select applies to files
        kSelectFolders = 18,      // Select applies to folders
        kSplitDeleteSource = 19,  // Split and Merge: delete the source file(s) when done
        kStampSubfolders = 20,    // Stamp: include subfolders
        kStampCreated = 21,       // Stamp: the creation time (kept; Linux cannot set it)
        kStampAccessed = 22,
        kStampModified = 23,
    };
    struct Values {
        quint32 SplitSize = 1457152;
        quint32 SplitSizeMod = 0;  // 0..3
        quint32 DefQE_Type = 0;
        QString QE_FontVar;        // empty: the system font
        QString QE_FontFixed;      // empty: the system fixed font
        quint32 DragAndDrop = 0;   // 0..2
        quint32 EscKeyAction = 0;  // 0..2
        bool operator==(const Values&) const = default;
    };
    Values v;

    AppOpts2();
    void Reset() override;
    void CopyFrom(const KvOptsLoader& other) override;
    bool IsDifferent(const KvOptsLoader& other) const override;
    void OnLoad(RegKey& key) override;
    void OnStore(RegKey& key) override;
};

class AppOpts3 : public BoolOpts {
public:
    // Bits.
    enum : int {
        // The Delete dialog's "delete for good" and wipe choices (kNoRecycle, kWipe):
        // no longer kept across a restart, only cleared where older settings hold them.
        kNoRecycle = 2,
        kCompareIgnoreDst = 7,      // Compare Folders: an hour's difference counts as none
        // Compare Folders: larger, same size, smaller for the active side, then the
        // passive side's three (11..13).
        kCompareActiveLarger = 8,
        kComparePassiveLarger = 11,
        kCompareTolerance = 14,     // Compare Folders: IgnoreTimeDiffsSecs applies
        kNumberedMenus = 18,        // History and Favorites menu entries get key numbers
        kActiveFolderInTitle = 19,  // the window title shows the active folder
        kWipe = 24,
        kTabsDisabled = 25,         // Cmd::DisableTabs
        kAlwaysShowTabs = 26,       // even a single tab (Cmd::AlwaysShowTabs)
        kCompareContents = 29,      // Compare Folders: same-size files are read and compared
    };
    AppOpts3();
};

class AppOpts4 : public BoolOpts {
public:
    // Bits: the preferred tool of a Preferred/Alternative pair is the external one, and
    // the search windows' choices.
    enum : int {
        kExternalQuickViewer = 0,
        kQuickFindMatchCase = 8,    // the Quick Find window's "Match case"
        kQuickFindHideSkipped = 9,  // the search windows hide skipped files
        kExternalFileComparer = 10,
        kExternalFolderComparer = 13,
        kExternalSynchronizer = 16,
        kExternalQuickFinder = 20,
    };
    AppOpts4();
};

// The application's options, with the records nested in it.
class AppOpts : public BoolOpts {
public:
    struct Values {
        quint32 OptsPage = 0;
        quint32 SelTool = 0;
        quint32 MRVF_HistSize = 20;
        QString QEPath, QEArgs, QVPath, QVArgs;
        QString QFPath, QFArgs, ExtDiffPath, ExtDiffArgs, ExtComparePath, ExtCompareArgs;
        QString ExtSyncPath, ExtSyncArgs;
        QString QFFindText, QFInclMask, QFExclMask, QFInclSubfolders, QFExclSubfolders;
        quint32 QFLimitResults = 1000;
        QString FindFilesInclMask, FindFilesExclMask, FindFilesInclSubfolders,
            FindFilesExclSubfolders;
        quint32 FindFilesLimitResults = 1000;
        quint32 QEConfirmManyFiles = 1;
        quint32 QEConfirmLargeFile = 200;
        quint32 QVConfirmManyFiles = 1;
        quint32 QVConfirmLargeFile = 10000;
        QString SyncInclFiles, SyncExclFiles, SyncInclSubfolders, SyncExclSubfolders;
        QString SyncPhotoMask;
        quint32 SyncPhotoPixels = 0;
        quint32 SyncPhotoMethod = 0;
        quint32 LastWelcomeMsg = 0;
        quint32 IgnoreTimeDiffsSecs = 0;
        quint32 StartupWnd = 1;  // 1 minimized, 2 maximized, 3 iconized
        QString StartupFolder1, StartupFolder2;
        quint32 DontShowAgain = 0;
        quint32 SEMethod = 0;
        QList<quint32> HideGoToFolders;
        quint32 SyncAutoStartSecs = 30;
        quint32 ToolbarSize = 1;       // 0 small, 1 medium, 2 large
        quint32 PanelToolbarSize = 0;
        bool operator==(const Values&) const = default;
    };

    // Bits.
    enum : int {
        kCompactIndicators = 0,
        kRaisedToolbarImages = 1,
        kNavigateToStartupFolders = 4,
        kUseStartupWnd = 5,
        kNoFolderBarAutoresize = 7,
        kOwnZipContextMenu = 16,  // the panels open a selected zip file's menu themselves
        kIconizeOnClose = 17,
        kNoAnotherInstancePrompt = 18,
        kRecycleWithoutAsking = 19,
        kConfirmExit = 20,
        kUseExistingWindow = 21,
        kIconizeOnMinimize = 22,
        kExternalQuickEditor = 23,
        kSecondKeyTable = 29,
        kShowSplash = 30,
        kNoConnectionsWindow = 31,
    };
    // DontShowAgain values.
    static constexpr quint32 kDontShowVirtualCopyNote = 1;
    static constexpr quint32 kDontShowFullScreenHint = 2;

    Values v;
    PaneOpts pane;
    AppOpts2 opts2;
    AppOpts3 opts3;
    AppOpts4 opts4;

    AppOpts();

    // The records nested in this one read and write the same store.
    void SetStores(RegStore* store);
    // True once options were read from the store; until then Store refuses, so a
    // start that ends early cannot write defaults over the user's settings.
    bool IsLoaded() const { return m_loaded; }

    bool Store() override;
    void Reset() override;
    void CopyFrom(const KvOptsLoader& other) override;
    bool IsDifferent(const KvOptsLoader& other) const override;
    void OnLoad(RegKey& key) override;
    void OnStore(RegKey& key) override;

    // The screen resolution the toolbar size defaults depend on.
    static void SetDefaultDpi(int dpi);

private:
    void LoadNested();
    bool m_loaded = false;
    bool m_nestedStored = true;
};
