/*
 * Builds a tabbed dialog: CTabSheet keeps a QTabBar and a QStackedWidget in step over a list of
 * CTabPage objects, and CTabDlg puts the sheet above OK and Cancel buttons. Every page change goes
 * through SetCurrentIndex, whether it comes from a tab click, a key or a call. SetCurrentIndex
 * asks the current page's OnKillActive before ShowPage moves the stack and bar and calls the new
 * page's OnSetActive. The m_syncing flag marks the sheet's own changes to the bar, so the bar's
 * currentChanged signal does not come back into SetCurrentIndex. While the dialog is shown, an
 * application-wide event filter turns the page keys into Step calls.
 */
#include "ui/TabDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHideEvent>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

CTabSheet::CTabSheet(QWidget* parent)
    : QWidget(parent), m_bar(new QTabBar(this)), m_stack(new QStackedWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_stack, 1);
    m_bar->setDrawBase(false);
    // Tab clicks reach SetCurrentIndex through OnBarChanged, so a page that refuses to be left can
    // put the bar back.
    connect(m_bar, &QTabBar::currentChanged, this, &CTabSheet::OnBarChanged);
}

void CTabSheet::AddPage(CTabPage* page) {
    // A null or repeated page is ignored, which keeps the indices of m_pages, the stack and the
    // bar equal.
    if (!page || m_pages.contains(page)) return;
    m_pages.append(page);
    m_stack->addWidget(page);
    // Adding a tab can move the bar's current tab and emit currentChanged, so this runs under
    // m_syncing and then puts the bar back on the current page, or on 0 for the first page.
    m_syncing = true;
    m_bar->addTab(page->Title().left(kMaxTitle));
    m_bar->setCurrentIndex(m_current < 0 ? 0 : m_current);
    m_syncing = false;
    if (m_current < 0) {
        m_current = 0;
        m_stack->setCurrentIndex(0);
    }
}

bool CTabSheet::SetCurrentIndex(int i) {
    if (i < 0 || i >= PageCount()) return false;
    if (i == m_current) return true;
    // OnKillActive is asked only while m_active, so before the sheet shows or after it hides the
    // page changes without asking the pages. Example: if page 0 refuses a move to 2, the bar
    // returns to 0, m_current stays 0 and the call returns false.
    if (m_active && !CurrentPage()->OnKillActive()) {
        m_syncing = true;
        m_bar->setCurrentIndex(m_current);  // the tab goes back
        m_syncing = false;
        return false;
    }
    ShowPage(i);
    return true;
}

bool CTabSheet::Step(int step) {
    const int n = PageCount();
    if (n == 0) return false;
    // The double modulo keeps negative steps in 0..n-1: with n = 3, m_current = 0 and step -1, (0
    // - 1) % 3 is -1, plus 3 is 2, and 2 % 3 is 2.
    return SetCurrentIndex(((m_current + step) % n + n) % n);
}

void CTabSheet::OnBarChanged(int i) {
    if (!m_syncing) SetCurrentIndex(i);
}

void CTabSheet::ShowPage(int i) {
    m_current = i;
    m_stack->setCurrentIndex(i);
    m_syncing = true;
    m_bar->setCurrentIndex(i);
    m_syncing = false;
    // Pages chosen before the sheet shows become active when it does.
    if (isVisible()) {
        m_active = true;
        CTabPage* page = m_pages[i];
        page->OnSetActive();
        // Focus stays on the tab bar when it already has it, for example while keys move along the
        // tabs; otherwise the page's first Tab-focusable control takes it.
        if (!m_bar->hasFocus()) FocusPage(page);
    }
    Q_EMIT currentChanged(i);
}

void CTabSheet::FocusPage(CTabPage* page) {
    // The focus chain runs round every widget of the window, back to the page.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(page) &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void CTabSheet::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_active || !CurrentPage()) return;
    m_active = true;
    CurrentPage()->OnSetActive();
    FocusPage(CurrentPage());
}

// Closed, no page is active: the page chosen for the next opening is not asked to be
// left, and becomes active again when the sheet shows.
void CTabSheet::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // A spontaneous hide, such as minimizing, keeps m_active, so showing again does not call
    // OnSetActive a second time.
    if (!e->spontaneous()) m_active = false;
}

CTabDlg::CTabDlg(QWidget* parent)
    : QDialog(parent),
      m_sheet(new CTabSheet(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_sheet, 1);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CTabDlg::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CTabDlg::reject);
}

CTabDlg::~CTabDlg() {
    if (m_filtering) qApp->removeEventFilter(this);
}

int CTabDlg::CurrentPage() const {
    return m_sheet->CurrentIndex();
}

void CTabDlg::accept() {
    CTabPage* current = m_sheet->CurrentPage();
    // A refusing current page keeps the dialog open, and no page's OnOK runs.
    if (current && !current->OnKillActive()) return;
    for (int i = 0; i < PageCount(); ++i)
        if (Page(i) != current) Page(i)->OnOK();
    if (current) current->OnOK();
    QDialog::accept();
}

int CTabDlg::PageStep(const QKeyEvent* k) {
    // Only these four modifiers count, so flags such as the keypad one do not stop a match.
    const Qt::KeyboardModifiers mods = k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                                         Qt::AltModifier | Qt::MetaModifier);
    const bool ctrl = mods == Qt::ControlModifier;
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    switch (k->key()) {
    case Qt::Key_Tab:
        return ctrl ? 1 : ctrlShift ? -1 : 0;
    case Qt::Key_Backtab:
        // Qt reports Shift+Tab as Key_Backtab, so Backtab with Ctrl or with Ctrl+Shift steps back.
        return ctrl || ctrlShift ? -1 : 0;
    case Qt::Key_PageDown:
        return ctrl ? 1 : 0;
    case Qt::Key_PageUp:
        return ctrl ? -1 : 0;
    default:
        return 0;
    }
}

// The page keys must work whichever control has the focus, even one that takes
// Ctrl+Tab or Ctrl+PageDown itself, so they are caught before any widget sees them.
bool CTabDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        const auto* w = qobject_cast<QWidget*>(watched);
        // The filter sees the events of every object in the application; only widgets in this
        // dialog's window are handled.
        if (w && w->window() == this) {
            if (const int step = PageStep(static_cast<QKeyEvent*>(e))) {
                if (e->type() == QEvent::ShortcutOverride)
                    e->accept();  // deliver it as a key press, not to a shortcut
                else
                    m_sheet->Step(step);
                // Returning true consumes the event, so the focused control never receives the
                // page key.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CTabDlg::showEvent(QShowEvent* e) {
    // The filter is installed only while the dialog is visible; m_filtering keeps it from being
    // installed twice and lets the destructor remove it when the dialog dies while shown.
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    QDialog::showEvent(e);
}

void CTabDlg::hideEvent(QHideEvent* e) {
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    QDialog::hideEvent(e);
}
