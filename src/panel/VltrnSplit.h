#pragma once

#include "panel/CSplitter2.h"
#include "frame/Indicators.h"
#include "panel/ViewFrame.h"

#include <memory>

class CMainFrame;
class PanelCommands;
class iHelp;

// The two panels of the main window, one active, one passive.
class VltrnSplit : public CSplitter2, public PanelHost {
    Q_OBJECT
public:
    // Without a frame (tests), commands go straight to the active panel.
    VltrnSplit(CMainFrame* frame, iHelp& help, QWidget* parent = nullptr, int historyLimit = 20);
    ~VltrnSplit() override;

    ViewFrame* Panel(int side) const { return m_panels[side]; }
    // The main window's commands on this pair.
    PanelCommands& Commands() { return *m_commands; }
    ViewFrame* Active() const { return m_panels[m_active]; }
    ViewFrame* Passive() const { return m_panels[1 - m_active]; }
    int ActiveSide() const { return m_active; }

    // Shows the start folders (nullopt: the panel's own) and makes one side active.
    void Start(const std::optional<PIDL>& left, const QByteArray& leftSelect, const std::optional<PIDL>& right,
               const QByteArray& rightSelect, int activeSide = 0);
    void SaveState();
    // Refresh All's part: the history limit read again, both panels refreshed.
    void RefreshAll(int historyLimit);
    // The layout as the main frame stores it.
    struct Layout {
        bool split = true;
        bool sideBySide = true;
        int splitX = 0;  // width of the left pane; 0: half
        int splitY = 0;  // height of the top pane; 0: half
        int activeSide = 0;
        // The panels' width and height that splitX and splitY belong to (0: unknown);
        // a window of another size gets the same proportions.
        int width = 0;
        int height = 0;
    };
    Layout CurrentLayout() const;
    static Layout LayoutOf(const FrameOpts& opts);
    // Applies a stored layout (at the start).
    void ApplyLayout(const Layout& layout);
    bool IsSplit() const { return m_split; }
    bool IsSideBySide() const { return orientation() == Qt::Horizontal; }

    // The commands of the splitter (Cmd::MaximizeOrSplit and the others of that name).
    void MaximizeOrSplit();
    void SplitOrientation(bool sideBySide);  // SplitVertically (true), SplitHorizontally
    void Swap();
    void SwitchPanels();
    void Match();  // FolderMatch: the active panel shows the other's folder
    // PreviousItem/NextItem (active panel), BothPreviousItem/BothNextItem (both, when
    // both can).
    void StepSelection(int delta, bool both);
    // Panel colours in the stored form (0x00BBGGRR; 0x0FFFFFFF: the system's) and font.
    void SetAppearance(quint32 text, quint32 back, const QString& font);
    // Volumes came or went: the panels that list them show it.
    void VolumesChanged();
    void SetViewOptions(const ViewOptions& options);
    void SetNumberedMenus(bool on) { m_numbered = on; }
    // Disable Tabs and Always Show Tabs, for both panels.
    void SetTabOptions(bool disabled, bool alwaysShow) {
        for (ViewFrame* p : m_panels) p->SetTabOptions(disabled, alwaysShow);
    }

    // PanelHost
    bool RequestActivation(ViewFrame* panel) override;
    void PostCommand(int id) override;
    void PanelFolderChanged(ViewFrame* panel) override;
    void SetRenaming(bool on) override;
    bool NumberedMenus() override { return m_numbered; }
    bool PromptHasText() override;
    void InsertIntoPrompt(const QString& text) override;
    Qt::KeyboardModifiers CommandModifiers() override;
    CMainFrame* Frame() override { return m_frame; }
    FrameOpts::ColumnSet* ColumnSlot(int slot) override;
    bool ClearHistoryOnExit() override { return m_clearHistory; }
    void PasteInto(ViewFrame* panel) override {
        if (m_paste) m_paste(panel);
    }
    void SetPasteHandler(std::function<void(ViewFrame*)> paste) { m_paste = std::move(paste); }
    void SetClearHistoryOnExit(bool on) { m_clearHistory = on; }
    QString PassiveFolder(ViewFrame* panel) override {
        return m_panels[panel == m_panels[0] ? 1 : 0]->CurrentPath();
    }
    ViewFrame* OtherPanel(ViewFrame* panel) override { return panel == m_panels[0] ? m_panels[1] : m_panels[0]; }
    void ShowHelp(int context) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void MakeActive(int side);
    // The selected items of the panel that exist in the file system, as names or paths
    // for the prompt.
    static QStringList PromptItems(const ViewFrame* panel, bool asPath);
    // What the status indicators show of a panel.
    static IndicatorFacts IndicatorFactsOf(const ViewFrame* panel);
    void InsertSelection(int id);
    void Remember();
    int EvenSplit() const;
    // splitX and splitY taken from the size `from` to the size `to`.
    void Rescale(const QSize& from, const QSize& to);

    CMainFrame* m_frame;
    iHelp& m_help;
    ViewFrame* m_panels[2];
    int m_active = 0;
    bool m_numbered = false;
    bool m_clearHistory = false;
    std::function<void(ViewFrame*)> m_paste;
    std::array<FrameOpts::ColumnSet, 3> m_ownSlots;  // without a main frame
    bool m_split = true;
    int m_splitX = 0, m_splitY = 0;
    QSize m_lastSize;
    std::unique_ptr<PanelCommands> m_commands;  // last: built on the panels, gone before them
};
