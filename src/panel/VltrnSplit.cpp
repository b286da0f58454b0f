/*
 * Keeps two ViewFrame panels in a splitter, one active and one passive, and ties them to the main
 * frame through callbacks set in the constructor. The bar position lives in m_splitX while side by
 * side and m_splitY while stacked. Remember copies the live size into the field for the current
 * orientation. resizeEvent and ApplyLayout rescale both fields against m_lastSize, and a zero
 * falls back to EvenSplit. m_split decides whether the passive panel is shown at all. Without a
 * frame, posted commands go to the active panel and column slots come from m_ownSlots.
 */
#include "panel/VltrnSplit.h"

#include "frame/iHelp.h"
#include "corelib/Policies.h"
#include "corelib/ns/ShellFolder.h"
#include "corelib/ns/SpecialFolders.h"
#include "corelib/ns/VolumeSource.h"
#include "frame/CMainFrame.h"
#include "panel/PanelCommands.h"
#include "corelib/PathUtil.h"
#include "frame/CmdStatBar.h"
#include "panel/FolderModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QTimer>

VltrnSplit::VltrnSplit(CMainFrame* frame, iHelp& help, QWidget* parent, int historyLimit)
    : CSplitter2(Qt::Horizontal, parent), m_frame(frame), m_help(help) {
    for (int side = 0; side < 2; ++side) {
        m_panels[side] = new ViewFrame(this, this, historyLimit);
        addWidget(m_panels[side]);
    }
    // Dragging the bar is refused only once the frame is ready and the LockPositionMainSplitter
    // policy is on; before that it is always allowed.
    SetCanTrack([this] {
        return !(m_frame && m_frame->IsFrameReady() &&
                 Policies::Get().IsOn(QStringLiteral("LockPositionMainSplitter"), true));
    });
    // Both the end of a drag and every move store the new position, so a later resize or save
    // starts from it.
    connect(this, &CSplitter2::trackingEnded, this, &VltrnSplit::Remember);
    connect(this, &QSplitter::splitterMoved, this, &VltrnSplit::Remember);
    // Built after the panels exist, since it is given the finished pair.
    m_commands = std::make_unique<PanelCommands>(m_frame, *this, help);
    if (m_frame) {
        m_frame->SetPanelFacts([this] {
            return CMainFrame::PanelFacts{Active()->IsFileSystem(), Passive()->IsFileSystem(), Active()->CanRemoveFilter(),
                                          Active()->CurrentPath()};
        });
        // One handler per command in the range from InsertName to InsertPathAlias, each passing
        // its own id on.
        for (int id = Cmd::InsertName; id <= Cmd::InsertPathAlias; ++id)
            m_frame->SetHandler(id, [this, id] { InsertSelection(id); });
        if (CmdStatBar* bar = m_frame->CommandBar())
            bar->SetIndicatorSource([this] { return IndicatorFactsOf(Active()); });
        // At save time the panels write their own state first, then the layout goes into the
        // frame's option bits and split values.
        m_frame->AddSaveHook([this] {
            SaveState();
            const Layout l = CurrentLayout();
            FrameOpts& o = m_frame->Opts();
            o.SetBit(FrameOpts::kSplit, l.split);
            o.SetBit(FrameOpts::kSideBySide, l.sideBySide);
            o.SetBit(FrameOpts::kRightActive, l.activeSide == 1);
            o.v.SplitX = l.splitX;
            o.v.SplitY = l.splitY;
            o.v.SplitCX = l.width;
            o.v.SplitCY = l.height;
        });
    }
    // Runs last so the frame, with its hooks in place, receives the active panel and its folder
    // name.
    MakeActive(0);
}

VltrnSplit::~VltrnSplit() = default;

void VltrnSplit::Start(const std::optional<PIDL>& left, const QByteArray& leftSelect,
                      const std::optional<PIDL>& right, const QByteArray& rightSelect, int activeSide) {
    m_panels[0]->Start(left, leftSelect);
    m_panels[1]->Start(right, rightSelect);
    // Any side other than 1 means the left one.
    MakeActive(activeSide == 1 ? 1 : 0);
    if (iShellView* v = Active()->View()) v->Activate(iShellView::SVUIA_ACTIVATE_FOCUS);
}

VltrnSplit::Layout VltrnSplit::LayoutOf(const FrameOpts& o) {
    Layout l;
    l.split = o.IsOn(FrameOpts::kSplit);
    l.sideBySide = o.IsOn(FrameOpts::kSideBySide);
    l.splitX = o.v.SplitX;
    l.splitY = o.v.SplitY;
    l.activeSide = o.IsOn(FrameOpts::kRightActive) ? 1 : 0;
    l.width = o.v.SplitCX;
    l.height = o.v.SplitCY;
    return l;
}

VltrnSplit::Layout VltrnSplit::CurrentLayout() const {
    // The size the positions were last scaled to: the normal one even while minimized.
    const QSize size = m_lastSize.isValid() ? m_lastSize : QSize(0, 0);
    return {m_split, IsSideBySide(), m_splitX, m_splitY, m_active, size.width(), size.height()};
}

void VltrnSplit::ApplyLayout(const Layout& l) {
    setOrientation(l.sideBySide ? Qt::Horizontal : Qt::Vertical);
    // Negative stored positions become 0, which means half.
    m_splitX = std::max(0, l.splitX);
    m_splitY = std::max(0, l.splitY);
    // Positions stored by a window of another size (maximized, say) keep their
    // proportions: scaled now when the size is known, else at the first resize.
    const QSize stored(l.width, l.height);
    // With a window size already known, the positions are scaled from the stored size at once.
    // Otherwise the stored size stands in as m_lastSize, and the first resizeEvent scales from it.
    // For example, splitX 400 stored at width 1000 becomes 200 when the panels open 500 wide.
    if (stored.width() > 0 && stored.height() > 0) {
        if (m_lastSize.isValid())
            Rescale(stored, m_lastSize);
        else
            m_lastSize = stored;
    }
    MakeActive(l.activeSide == 1 ? 1 : 0);
    // Set to true first so that MaximizeOrSplit takes its collapsing branch and hides the passive
    // panel.
    m_split = true;
    if (!l.split) MaximizeOrSplit();
    else {
        Passive()->show();
        const int first = IsSideBySide() ? m_splitX : m_splitY;
        SetFirstSize(first > 0 ? first : EvenSplit());
    }
}

int VltrnSplit::EvenSplit() const {
    const int length = IsSideBySide() ? width() : height();
    // Half of what is left after four borders and one bar, never less than 10 pixels.
    return std::max(10, (length - 4 * kBorder - kBarWidth) / 2);
}

void VltrnSplit::Remember() {
    // Nothing is stored while collapsed or while the first pane has no size, so the last good
    // position survives.
    if (!m_split) return;
    const int first = FirstSize();
    if (first <= 0) return;
    (IsSideBySide() ? m_splitX : m_splitY) = first;
}

void VltrnSplit::resizeEvent(QResizeEvent* event) {
    CSplitter2::resizeEvent(event);
    const QSize now = event->size();
    // Empty sizes and a minimized window are skipped, so m_lastSize keeps the normal size that
    // CurrentLayout reports.
    if (now.width() <= 0 || now.height() <= 0 || (window() && window()->isMinimized())) return;
    // The stored positions follow the new size before they are applied, and Remember then reads
    // back what the splitter actually granted.
    if (m_lastSize.isValid()) Rescale(m_lastSize, now);
    m_lastSize = now;
    if (m_split) {
        const int first = IsSideBySide() ? m_splitX : m_splitY;
        SetFirstSize(first > 0 ? first : EvenSplit());
        Remember();
    }
}

void VltrnSplit::Rescale(const QSize& from, const QSize& to) {
    // The bar keeps its place in proportion: 400 of 1000 becomes 200 of 500.
    if (from.width() > 0) m_splitX = int((qint64(m_splitX) * to.width() + from.width() / 2) / from.width());
    if (from.height() > 0) m_splitY = int((qint64(m_splitY) * to.height() + from.height() / 2) / from.height());
}

void VltrnSplit::MaximizeOrSplit() {
    if (m_split) {
        // The position is saved before collapsing, because Remember ignores a collapsed splitter.
        Remember();
        m_split = false;
        ViewFrame* passive = Passive();
        passive->hide();
        // Disabled as well as hidden, so the hidden panel takes no input; restoring enables it
        // before showing it.
        passive->setEnabled(false);
    } else {
        m_split = true;
        Passive()->setEnabled(true);
        Passive()->show();
        const int first = IsSideBySide() ? m_splitX : m_splitY;
        SetFirstSize(first > 0 ? first : EvenSplit());
    }
}

void VltrnSplit::SplitOrientation(bool sideBySide) {
    if (m_split) {
        const int even = EvenSplit();
        setOrientation(sideBySide ? Qt::Horizontal : Qt::Vertical);
        (sideBySide ? m_splitX : m_splitY) = IsSideBySide() == sideBySide ? EvenSplit() : even;
    } else {
        setOrientation(sideBySide ? Qt::Horizontal : Qt::Vertical);
        // When collapsed, changing the orientation also brings the passive panel back.
        MaximizeOrSplit();
        (sideBySide ? m_splitX : m_splitY) = EvenSplit();
    }
    SetFirstSize(sideBySide ? m_splitX : m_splitY);
    Remember();
    // Pane sizes changed, so each panel scrolls its current item back into view.
    for (ViewFrame* p : m_panels)
        if (iShellView* v = p->View(); v && v->View()->Selection()->currentIndex().isValid())
            v->View()->CurrentView()->scrollTo(v->View()->Selection()->currentIndex());
}

void VltrnSplit::Swap() {
    std::swap(m_panels[0], m_panels[1]);
    // The active panel stays active even though it changed places.
    m_active = 1 - m_active;
    // The panels also exchange their Index values, so each one takes on its new place.
    const int index0 = m_panels[0]->Index();
    m_panels[0]->SetIndex(m_panels[1]->Index());
    m_panels[1]->SetIndex(index0);
    // Moves the panel that is now first to the front of the splitter.
    insertWidget(0, m_panels[0]);
    if (m_split) {
        const int first = IsSideBySide() ? m_splitX : m_splitY;
        SetFirstSize(first > 0 ? first : EvenSplit());
    } else {
        // When collapsed, the panel now in the shown place was the hidden one, so the view
        // switches to it.
        SwitchPanels();
    }
}

void VltrnSplit::SwitchPanels() {
    // Fixed first: hiding the focused panel moves the focus, which activates the other.
    const int was = m_active, other = 1 - m_active;
    if (!m_split) {
        // The hidden panel is enabled and shown before the visible one is hidden.
        m_panels[other]->setEnabled(true);
        m_panels[other]->show();
        MakeActive(other);
        m_panels[was]->hide();
        m_panels[was]->setEnabled(false);
    }
    MakeActive(other);
    if (iShellView* v = Active()->View()) v->Activate(iShellView::SVUIA_ACTIVATE_FOCUS);
}

FrameOpts::ColumnSet* VltrnSplit::ColumnSlot(int slot) {
    // Only slots 0 to 2 exist; anything else gets null.
    if (slot < 0 || slot > 2) return nullptr;
    return m_frame ? &m_frame->Opts().v.columns[size_t(slot)] : &m_ownSlots[size_t(slot)];
}

void VltrnSplit::Match() {
    const PIDL other = Passive()->CurrentPidl();
    // Nothing happens when the passive panel's folder cannot be bound.
    if (!iShellFolder::BindToAbs(other)) return;
    Active()->Navigate(other, ViewFrame::SBSP_ABSOLUTE, true, true);
}

void VltrnSplit::StepSelection(int delta, bool both) {
    if (!both) {
        Active()->Step(delta);
        return;
    }
    // In both-panel mode a step happens only when both panels can take it, so they stay in line.
    if (!Active()->CanStep(delta) || !Passive()->CanStep(delta)) return;
    Active()->Step(delta);
    Passive()->Step(delta);
}

void VltrnSplit::SetAppearance(quint32 text, quint32 back, const QString& font) {
    QFont f;
    if (!font.isEmpty()) f.fromString(font);
    for (ViewFrame* p : m_panels)
        p->SetAppearance(text == FrameOpts::kSystemColor ? QColor() : FrameOpts::ColorOf(text),
                         back == FrameOpts::kSystemColor ? QColor() : FrameOpts::ColorOf(back), font.isEmpty() ? QFont() : f);
}

void VltrnSplit::RefreshAll(int historyLimit) {
    for (ViewFrame* p : m_panels) {
        p->History().SetLimit(historyLimit);
        p->ForgetTabListings();
        p->Refresh(true);
    }
}

void VltrnSplit::VolumesChanged() {
    if (m_frame && m_frame->CommandBar()) m_frame->CommandBar()->ClearFreeSpaceCache();
    // Only the Computer and Network folders list volumes. Their cached tab listings are dropped,
    // and only panels showing one of them reload.
    const auto listsVolumes = [](const PIDL& f) { return f == PIDL::Computer() || f == PIDL::Network(); };
    for (ViewFrame* p : m_panels) {
        p->ForgetTabListings(listsVolumes);
        if (listsVolumes(p->CurrentPidl())) p->Refresh(true);
    }
}

void VltrnSplit::SaveState() {
    for (ViewFrame* p : m_panels) p->SaveState();
}

void VltrnSplit::SetViewOptions(const ViewOptions& options) {
    for (ViewFrame* p : m_panels) p->SetViewOptions(options);
}

void VltrnSplit::MakeActive(int side) {
    // Focus moves with activity only when the panel losing it held the focus.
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

bool VltrnSplit::RequestActivation(ViewFrame* panel) {
    if (panel == Active()) return true;
    // When the DisableMenuPanelNext policy is on, another panel cannot take over; asking for the
    // active one still succeeds.
    if (Policies::Get().IsOn(QStringLiteral("DisableMenuPanelNext"), true)) return false;
    MakeActive(panel == m_panels[0] ? 0 : 1);
    return true;
}

void VltrnSplit::PostCommand(int id) {
    // A zero-delay timer runs the command after the current event handler has returned.
    QTimer::singleShot(0, this, [this, id] {
        if (m_frame)
            m_frame->ExecuteCommand(id);
        else
            Active()->OnCommand(id);
    });
}

bool VltrnSplit::PromptHasText() { return m_frame && m_frame->CommandBar() && m_frame->CommandBar()->HasText(); }

void VltrnSplit::InsertIntoPrompt(const QString& text) {
    if (m_frame && m_frame->CommandBar()) m_frame->CommandBar()->Insert(text);
}

QStringList VltrnSplit::PromptItems(const ViewFrame* panel, bool asPath) {
    QStringList items;
    const iShellView* view = panel->View();
    if (!view) return items;
    const FolderModel* model = view->Model();
    for (int row : view->SelectedRows()) {
        const Entry& e = model->EntryAt(row);
        const PIDL p = model->PidlAt(row);
        // Items outside the file system and broken links cannot be typed into a prompt.
        if (!p.IsFileSystem() || e.type == EntryType::DanglingLink) continue;
        // Bytes, not display names: a name that is not valid text must reach the
        // command as it is on disk.
        const bool ownItem = p.Parent() == panel->CurrentPidl();
        items << FileNameToEdit(asPath || !ownItem ? p.NativePath() : e.name);
    }
    return items;
}

IndicatorFacts VltrnSplit::IndicatorFactsOf(const ViewFrame* panel) {
    IndicatorFacts f;
    f.items = quint64(panel->ItemCount());
    f.selected = quint64(panel->SelectedCount());
    f.folder = panel->CurrentPath();
    if (const iShellView* view = panel->View()) {
        // Sizes the listing already has; folders are not walked for this.
        const FolderModel* model = view->Model();
        for (int row : view->SelectedRows()) {
            const Entry& e = model->EntryAt(row);
            if (e.type == EntryType::File || e.type == EntryType::LinkToFile) f.selectedBytes += e.size;
        }
    }
    if (panel->DriveNumber() >= 0)
        if (const auto vols = CurrentNsContext()->volumes)
            for (const Drive& d : vols->Volumes())
                if (!d.letter.isNull() && d.letter.unicode() - u'A' == panel->DriveNumber()) {
                    f.volume = d.mountPoint;
                    f.volumeFixed = d.kind == DriveKind::Fixed || d.kind == DriveKind::RamDisk;
                }
    return f;
}

void VltrnSplit::InsertSelection(int id) {
    // There are no short names: the alias forms insert the name or path itself.
    const bool asPath = id == Cmd::InsertPath || id == Cmd::InsertPathAlias;
    const QStringList items = PromptItems(Active(), asPath);
    if (items.isEmpty() || !m_frame || !m_frame->CommandBar()) return;
    m_frame->CommandBar()->InsertItems(items);
    // One name at a time: the next one is ready for the next insert.
    if (items.size() == 1) Active()->Step(1);
}

void VltrnSplit::PanelFolderChanged(ViewFrame* panel) {
    if (!m_frame || panel != Active()) return;
    const PIDL& pidl = panel->CurrentPidl();
    // File system folders show their path; other folders show their normal display name.
    m_frame->SetActiveFolderName(pidl.IsFileSystem()
                                     ? pidl.Path()
                                     : GetDisplayNameOf(pidl, iShellFolder::NameKind::Normal, *CurrentNsContext()));
}

void VltrnSplit::SetRenaming(bool on) {
    // Renaming switches the frame's keys to list editing until it ends.
    if (m_frame) m_frame->SetKeyMode(on ? KeyMode::ListEdit : KeyMode::Normal);
}

Qt::KeyboardModifiers VltrnSplit::CommandModifiers() {
    if (!m_frame) return Qt::NoModifier;  // no clicks recorded without a main frame
    // Only Shift, Ctrl and Alt are carried over from the frame's recorded key state.
    const CMainFrame::KeyState k = m_frame->CurrentKeyState();
    Qt::KeyboardModifiers m;
    if (k.shift) m |= Qt::ShiftModifier;
    if (k.ctrl) m |= Qt::ControlModifier;
    if (k.alt) m |= Qt::AltModifier;
    return m;
}

void VltrnSplit::ShowHelp(int context) {
    m_help.Show(context);
}
