#pragma once

#include "corelib/PIDL.h"
#include "corelib/RegStream.h"
#include "corelib/ShellObjFilter.h"
#include "panel/CViewTab.h"
#include "frame/CommandTarget.h"
#include "panel/PanelHistory.h"
#include "panel/ShellBrowser.h"
#include "panel/ShellView.h"
#include "panel/ViewState.h"
#include "frame/FrameOpts.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class CMainFrame;
class ElidedLabel;
class FolderBar;
class QHBoxLayout;
class SelectionCommands;
class QMenu;
class QVBoxLayout;

// The selection of a panel as commands see it.
struct SELECTED_DATA {
    virtual ~SELECTED_DATA() = default;
    QString folderPath;  // empty for virtual folders
    QString shellName;   // the folder's display name, when there is no path
    int fileCount = 0;
    int folderCount = 0;
    QStringList files;    // names (the whole path when the name part is empty)
    QStringList folders;
    QStringList invalid;  // items that are neither an existing file nor folder
};

// What a panel needs from the window that holds both panels.
class PanelHost {
public:
    virtual ~PanelHost() = default;
    // A click or focus in a panel asks to make it active; false when refused.
    virtual bool RequestActivation(class ViewFrame* panel) = 0;
    virtual void PostCommand(int id) = 0;  // to the main frame
    virtual void PanelFolderChanged(class ViewFrame* panel) = 0;
    virtual void SetRenaming(bool on) = 0;
    virtual bool PromptHasText() { return false; }
    // Appends a name or path (edit form of file names) to the command prompt.
    virtual void InsertIntoPrompt(const QString& text) { (void)text; }
    // Shortcut numbers before the History menu's entries.
    virtual bool NumberedMenus() { return false; }
    // Shift, Ctrl and Alt as they were when the current command was given.
    virtual Qt::KeyboardModifiers CommandModifiers();
    virtual CMainFrame* Frame() { return nullptr; }
    // The stored column layouts: 0 the user's, 1 and 2 the panels'.
    virtual FrameOpts::ColumnSet* ColumnSlot(int slot) = 0;
    // Paste of files from the clipboard into a panel's folder.
    virtual void PasteInto(class ViewFrame* panel) { (void)panel; }
    // Both history lists are cut to their current entries at close.
    virtual bool ClearHistoryOnExit() { return false; }
    // The folder of the panel that is not this one, as a path; empty when it has none.
    virtual QString PassiveFolder(class ViewFrame* panel) {
        (void)panel;
        return {};
    }
    // The panel that is not this one; null when there is none.
    virtual class ViewFrame* OtherPanel(class ViewFrame* panel) {
        (void)panel;
        return nullptr;
    }
    // Opens the user's guide page of a help context (a dialog's command number).
    virtual void ShowHelp(int context) { (void)context; }
};

// One of the two panels: shows one folder, carries out navigation, keeps the panel's
// histories.
class ViewFrame : public QWidget, public CommandTarget, public BrowserPanel, private TabHost {
    Q_OBJECT
public:
    // Navigate flags.
    enum : unsigned { SBSP_ABSOLUTE = 0, SBSP_RELATIVE = 0x1000, SBSP_PARENT = 0x2000 };

    ViewFrame(PanelHost* host, QWidget* parent = nullptr, int historyLimit = 20);
    ~ViewFrame() override;
    // Restarts the panel numbering (tests build many windows).
    static void ResetCounter();

    int Index() const { return m_index; }
    // Swapping the panels exchanges their indexes; everything stored per panel follows.
    void SetIndex(int index) {
        m_index = index;
        m_state.SetPanelIndex(index);
    }

    // Shows the first folder: the start-up folder, else the saved one, else the Desktop.
    void Start(const std::optional<PIDL>& folder, const QByteArray& selectName = {});

    bool Navigate(const PIDL& pidl, unsigned flags, bool activate, bool addToBackForward);
    bool GoToSpecialFolder(int csidl, const QString& policy);
    void Refresh(bool reselect);
    void SetActive(bool on);
    bool IsActive() const { return m_active; }

    SELECTED_DATA GetSelectionData() const;
    // Shows the messages for an unusable selection; false when the command must stop.
    bool ValidateSelection(SELECTED_DATA& data, const QString& verb = {}) const;
    bool SelectByName(const QString& name);
    void GoToFile(const QString& path, bool openInEditor);
    void SaveState();
    // Column layouts: slot 0 is the user's (Store/RestoreColumns), index + 1 the panel's own.
    bool StoreColumns(int slot);
    // The filters, kept in the panel's state. A quick filter (set by Jump) is used
    // instead of the panel filter while it is set. Each change applies at once to the
    // listing shown, which is not read again.
    void SetQuickFilter(const QString& mask);
    void SetFilterOn(bool on);
    // Set Filter: the masks and kinds; the filter is on when any of them is set, and
    // the quick filter goes.
    void SetPanelFilter(const QString& include, const QString& exclude, quint32 flags);
    // Remove Filter: the panel filter off, the quick filter gone.
    void RemoveFilter();
    const ShellObjFilter& PanelFilter() const { return m_filter; }
    bool CanRemoveFilter() const;
    QWidget* TitleBar() const;
    bool RestoreColumns(int slot);
    const ViewState& State() const { return m_state; }

    const PIDL& CurrentPidl() const { return m_pidl; }
    QString CurrentPath() const { return m_path; }
    int DriveNumber() const { return m_drive; }
    bool IsFileSystem() const { return m_fileSystem; }
    bool IsComputer() const { return m_computer; }
    iShellView* View() const { return m_view; }
    bool IsLoading() const;
    int SelectedCount() const;
    int ItemCount() const;
    PanelHistory& History() { return m_history; }
    QByteArray PendingSelection() const { return m_pendingSel; }
    void SetPendingSelection(const QByteArray& name) { m_pendingSel = name; }
    void SetTreeHasFocus(bool on) { m_treeHasFocus = on; }
    bool TreeHasFocus() const { return m_treeHasFocus; }
    // The folder tree at the panel's left; hidden as the panel's state says.
    FolderBar* GetFolderBar() const { return m_folderBar; }
    bool FolderBarVisible() const { return m_folderBar && !m_state.v.folderBarHidden; }
    void SetViewOptions(const ViewOptions& options);
    // Panel colours (invalid: the system's) and font (default: the system's); kept for
    // every view the panel makes.
    void SetAppearance(const QColor& text, const QColor& back, const QFont& font);
    // Moves the focus and the selection by delta items; false when it cannot.
    bool CanStep(int delta) const;
    bool Step(int delta);

    // The menus of the history commands (Cmd::HistoryItemFirst + n), for tests and the toolbar.
    void FillHistoryMenu(QMenu& menu);
    void FillBackForwardMenu(QMenu& menu, bool back);
    // The view modes (Cmd::ViewMenu), the current one checked.
    void FillViewMenu(QMenu& menu);

    // Tabs: several folders per panel, each with its own back/forward list, view and
    // focused item. A tab left keeps its listing (up to kKeptListings of them), so that
    // coming back reads the folder again only when it changed.
    static constexpr int kKeptListings = 8;
    const TabList& Tabs() const { return m_tabs; }
    CViewTab* TabRow() const { return m_tabRow; }
    void SetTabOptions(bool disabled, bool alwaysShow);
    bool TabsDisabled() const { return m_tabsDisabled; }
    bool SwitchToTab(int i);
    bool OpenInNewTab(const PIDL& folder);
    bool CloseTab(int i);  // with the user's rules: policy, tabs on, at least 2
    void CloseOtherTabs(int keep);
    bool MoveTab(int i, int delta);
    bool DuplicateTab(int i);
    // The tab row's menu for tab i (the tab is made current first); runs it when exec.
    void FillTabMenu(QMenu& menu, int i);
    // Where Open in New Tab looks when the folder tree has the focus.
    void SetTreeTarget(std::function<std::optional<PIDL>()> target) { m_treeTarget = std::move(target); }
    // Kept listings are dropped (Refresh All; which: the folders affected, all when empty).
    void ForgetTabListings(const std::function<bool(const PIDL&)>& which = {});

    // CommandTarget
    bool OnCommand(int id) override;
    bool OnUpdateCommand(CmdUI& ui) override;
    // Selecting, copying to the clipboard, the prompt, the terminal and new links.
    SelectionCommands& SelectionCmds() { return *m_selection; }
    bool FillDynamicMenu(int first, std::vector<CmdUI>& items) override;
    bool FillDropDownMenu(QMenu* menu, int command) override;

    // BrowserPanel
    QWidget* PanelWindow() override { return this; }
    void ShowStatusText(const QString& text) override;
    void BrowseTo(const PIDL& pidl, unsigned flags) override;
    RegStream* ViewStateStream(int mode) override;
    QWidget* StatusBar() override;
    QWidget* ToolBar() override { return nullptr; }
    iShellView* HostedView() override { return m_view; }
    void OnViewActivated() override;
    void RefreshToolbarLater() override {}
    void OnDefaultCommand() override;
    void OnSelectionChanged() override;
    bool IncludeItem(const Entry& e, quint32 kinds) override;
    void OnViewCommand(int command) override;

Q_SIGNALS:
    void folderChanged();
    void activeChanged(bool active);
    // An item of the shown folder was renamed in place (for Undo).
    void itemRenamed(const QByteArray& folder, const QByteArray& oldName, const QByteArray& newName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool ShowFolder(bool activate, bool addToBackForward);
    void OnViewLoaded(iShellView* view, int error);
    void ApplyPendingSelection();
    void Recompute();
    void UpdateTitle();
    void ApplyFilters();
    void UpdateStatus();
    void OpenSelected();
    void RunItems(const QList<PIDL>& items);
    void ShowHistoryMenu(int id);
    void ShowViewMenu();
    void AddClearHistory(QMenu& menu);
    bool GoRoot(bool addToBackForward);
    void WatchChildren(QWidget* w);
    static bool PolicyOn(const QString& name);
    // TabHost
    void LeaveTab(TabItem& tab) override;
    bool EnterTab(TabItem& tab) override;
    QString TabText(const PIDL& folder) const override;
    QByteArray FocusedName() const override;
    void TabsChanged();  // the row follows the list and shows or hides
    void LoadTabs();
    std::optional<PIDL> NewTabTarget() const;
    void CheckKeptListing(const PIDL& folder, qint64 listedAt);
    void TrimKeptListings();
    // The folder bar.
    void SetupFolderBar(QHBoxLayout* row);
    void LayoutFolderBar();
    void OnFolderBarDragged(int width);
    void ShowFolderBar(bool on);
    void SwitchToFolders();
    bool TreeShowsHidden() const;

    PanelHost* m_host;
    int m_index;
    PIDL m_pidl;
    PIDL m_prevPidl;
    QString m_path;
    bool m_fileSystem = true;
    bool m_computer = false;
    int m_drive = -1;
    PIDL m_root;  // the volume's root of a file-system folder; read with the folder, not per update
    QPointer<iShellView> m_view;     // shown
    QPointer<iShellView> m_goodView;  // the last view that loaded, kept until the new one has
    ViewState m_state;
    ShellObjFilter m_filter;  // the panel filter, as the state holds it
    ShellObjFilter m_quick;   // made from the quick-filter text whenever it changes
    FolderSettings m_startSettings;
    PanelHistory m_history;
    PanelHistory m_historyBefore;    // restored when the new folder cannot be read
    QByteArray m_pendingSel;
    bool m_firstItem = false;
    bool m_active = false;
    bool m_treeHasFocus = false;
    bool m_inShowFolder = false;
    bool m_activateAfterLoad = false;
    RegStream m_stream;
    QString m_statusText;
    ViewOptions m_viewOptions;
    QColor m_text, m_back;
    QFont m_font;
    bool m_customFont = false;
    std::unique_ptr<KorrinShellBrowser> m_browser;
    std::unique_ptr<SelectionCommands> m_selection;
    ElidedLabel* m_title;
    ElidedLabel* m_status;
    QVBoxLayout* m_body;
    CViewTab* m_tabRow;
    TabList m_tabs{this};
    bool m_tabsDisabled = false;
    bool m_alwaysShowTabs = false;
    bool m_tabsLoaded = false;
    QPointer<iShellView> m_parkedOut;  // the view LeaveTab just put into its tab
    quint64 m_filterGeneration = 0;    // counts filter changes, for kept listings
    quint64 m_useClock = 0;
    // A new tab whose folder is still being read: taken back when it cannot be.
    struct NewTab {
        quint64 id = 0, previous = 0;
        QPointer<iShellView> view;
    } m_newTab;
    std::function<std::optional<PIDL>()> m_treeTarget;
    FolderBar* m_folderBar = nullptr;
};
