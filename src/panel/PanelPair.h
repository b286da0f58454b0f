#pragma once

#include "panel/ViewFrame.h"

#include <QSplitter>

class CMainFrame;

// The two panels of the main window, one active, one passive.
class PanelPair : public QSplitter, public PanelHost {
    Q_OBJECT
public:
    // Without a frame (tests), commands go straight to the active panel.
    explicit PanelPair(CMainFrame* frame, QWidget* parent = nullptr, int historyLimit = 20);

    ViewFrame* Panel(int side) const { return m_panels[side]; }
    ViewFrame* Active() const { return m_panels[m_active]; }
    ViewFrame* Passive() const { return m_panels[1 - m_active]; }
    int ActiveSide() const { return m_active; }

    // Shows the start folders (nullopt: the panel's own) and makes one side active.
    void Start(const std::optional<PIDL>& left, const QByteArray& leftSelect, const std::optional<PIDL>& right,
               const QByteArray& rightSelect, int activeSide = 0);
    void SaveState();
    // Refresh All's part: the history limit read again, both panels refreshed.
    void RefreshAll(int historyLimit);
    void SwitchPanels() { MakeActive(1 - m_active); }
    // Volumes came or went: the panels that list them show it.
    void VolumesChanged();
    void SetViewOptions(const ViewOptions& options);
    void SetNumberedMenus(bool on) { m_numbered = on; }

    // PanelHost
    bool RequestActivation(ViewFrame* panel) override;
    void PostCommand(int id) override;
    void PanelFolderChanged(ViewFrame* panel) override;
    void SetRenaming(bool on) override;
    bool NumberedMenus() override { return m_numbered; }
    Qt::KeyboardModifiers CommandModifiers() override;
    CMainFrame* Frame() override { return m_frame; }

private:
    void MakeActive(int side);

    CMainFrame* m_frame;
    ViewFrame* m_panels[2];
    int m_active = 0;
    bool m_numbered = false;
};
