/*
 * A horizontal splitter holding two ViewFrame panels, with m_active choosing which is active; it
 * is also their PanelHost, so the panels ask it for activation, post commands and report folder
 * changes through it. With a frame, it registers a facts callback and three handlers, and
 * MakeActive keeps the frame's active-panel target and folder name in step. Without one, posted
 * commands go straight to the active panel.
 */
#include "panel/PanelPair.h"

#include "corelib/Policies.h"
#include "corelib/ns/ShellFolder.h"
#include "corelib/ns/SpecialFolders.h"
#include "frame/CMainFrame.h"

#include <QApplication>
#include <QTimer>

PanelPair::PanelPair(CMainFrame* frame, QWidget* parent, int historyLimit)
    : QSplitter(Qt::Horizontal, parent), m_frame(frame) {
    for (int side = 0; side < 2; ++side) {
        // Each panel gets this pair as both parent and host.
        m_panels[side] = new ViewFrame(this, this, historyLimit);
        addWidget(m_panels[side]);
    }
    setChildrenCollapsible(false);
    if (m_frame) {
        m_frame->SetPanelFacts([this] {
            // The third fact is always false here.
            return CMainFrame::PanelFacts{Active()->IsFileSystem(), Passive()->IsFileSystem(), false};
        });
        // These handlers capture this, so the frame must not call them after the pair is
        // destroyed; 38501 swaps the active side.
        m_frame->SetHandler(38510, [this] { Active()->Refresh(true); });
        m_frame->SetHandler(32809, [this] { Passive()->Refresh(true); });
        m_frame->SetHandler(38501, [this] { MakeActive(1 - m_active); });
    }
    // Side 0 starts active; with a frame this also sets the folder name.
    MakeActive(0);
}

void PanelPair::Start(const std::optional<PIDL>& left, const QByteArray& leftSelect,
                      const std::optional<PIDL>& right, const QByteArray& rightSelect, int activeSide) {
    m_panels[0]->Start(left, leftSelect);
    m_panels[1]->Start(right, rightSelect);
    // Any value other than 1 selects the left side.
    MakeActive(activeSide == 1 ? 1 : 0);
    if (iShellView* v = Active()->View()) v->Activate(iShellView::SVUIA_ACTIVATE_FOCUS);
}

void PanelPair::RefreshAll(int historyLimit) {
    for (ViewFrame* p : m_panels) {
        // The limit is set before each refresh.
        p->History().SetLimit(historyLimit);
        p->Refresh(true);
    }
}

void PanelPair::VolumesChanged() {
    for (ViewFrame* p : m_panels)
        if (p->CurrentPidl() == PIDL::Computer() || p->CurrentPidl() == PIDL::Network()) p->Refresh(true);
}

void PanelPair::SaveState() {
    for (ViewFrame* p : m_panels) p->SaveState();
}

void PanelPair::SetViewOptions(const ViewOptions& options) {
    for (ViewFrame* p : m_panels) p->SetViewOptions(options);
}

void PanelPair::MakeActive(int side) {
    // Focus is checked on the side being left, before the switch; the new side's view takes focus
    // only if the old side held it.
    const bool hadFocus = m_panels[1 - side]->isAncestorOf(QApplication::focusWidget());
    m_active = side;
    m_panels[1 - side]->SetActive(false);
    m_panels[side]->SetActive(true);
    if (hadFocus && m_panels[side]->View()) m_panels[side]->View()->Activate(iShellView::SVUIA_ACTIVATE_FOCUS);
    if (m_frame) {
        m_frame->SetActivePanelTarget(m_panels[side]);
        PanelFolderChanged(m_panels[side]);
    }
}

bool PanelPair::RequestActivation(ViewFrame* panel) {
    if (panel == Active()) return true;
    // While the policy is on, the passive panel stays passive and false is returned.
    if (Policies::Get().IsOn(QStringLiteral("DisableMenuPanelNext"), true)) return false;
    MakeActive(panel == m_panels[0] ? 0 : 1);
    return true;
}

void PanelPair::PostCommand(int id) {
    // Zero delay runs the command from the event loop after the current handler returns, on
    // whichever panel is active then.
    QTimer::singleShot(0, this, [this, id] {
        if (m_frame)
            m_frame->ExecuteCommand(id);
        else
            Active()->OnCommand(id);
    });
}

void PanelPair::PanelFolderChanged(ViewFrame* panel) {
    if (!m_frame || panel != Active()) return;
    const PIDL& pidl = panel->CurrentPidl();
    // File-system folders show their path, others their display name in the current namespace
    // context.
    m_frame->SetActiveFolderName(pidl.IsFileSystem()
                                     ? pidl.Path()
                                     : GetDisplayNameOf(pidl, iShellFolder::NameKind::Normal, *CurrentNsContext()));
}

void PanelPair::SetRenaming(bool on) {
    // Renaming switches the frame to the list-edit key table until it ends.
    if (m_frame) m_frame->SetKeyMode(on ? KeyMode::ListEdit : KeyMode::Normal);
}

Qt::KeyboardModifiers PanelPair::CommandModifiers() {
    // Without a frame the live keyboard state is used; with one, the frame's current key state is
    // turned into Qt modifiers.
    if (!m_frame) return QApplication::keyboardModifiers();
    const CMainFrame::KeyState k = m_frame->CurrentKeyState();
    Qt::KeyboardModifiers m;
    if (k.shift) m |= Qt::ShiftModifier;
    if (k.ctrl) m |= Qt::ControlModifier;
    if (k.alt) m |= Qt::AltModifier;
    return m;
}
