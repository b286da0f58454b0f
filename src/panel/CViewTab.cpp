/*
 * TabList keeps a panel's tabs in order with a current index and calls its TabHost to leave and
 * enter tabs; CViewTab is a tab bar that Mirror copies the list into and whose mouse actions come
 * out as signals. TabTitle and TabTip shorten display text only at grapheme boundaries. Each tab
 * gets an id from m_nextId, which only grows and is never reset, so callers find a tab again after
 * indices shift.
 */
#include "panel/CViewTab.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTextBoundaryFinder>
#include <QToolTip>

#include <algorithm>

namespace {

// The largest position <= pos where a character (with its combining marks) begins.
qsizetype CharacterStart(const QString& text, qsizetype pos) {
    // Grapheme boundaries keep a base character with its combining marks, and surrogate pairs,
    // together.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(pos);
    if (finder.isAtBoundary()) return pos;
    const qsizetype before = finder.toPreviousBoundary();
    // toPreviousBoundary gives -1 when no boundary lies before; that becomes 0.
    return before < 0 ? 0 : before;
}

}  // namespace

QString TabTitle(const QString& displayText) {
    QString title = displayText;
    const qsizetype slash = title.lastIndexOf(u'/');
    if (slash >= 0) {
        // "/a/b" gives "b"; a trailing slash leaves last empty and the whole text stands.
        const QString last = title.mid(slash + 1);
        if (!last.isEmpty() && last != title) title = last;
    }
    // When indices 16 and 15 are blanks and 14 is not, p stops at 14 and the title keeps 14
    // characters plus "...".
    if (title.size() < 20) return title;
    // Back over blanks from position 16; the non-blank reached goes with the rest.
    qsizetype p = 16;
    while (p > 0 && title.at(p).isSpace()) --p;
    // p moves further back when it falls inside a character with combining marks.
    p = CharacterStart(title, p);
    return title.left(p) + QStringLiteral("...");
}

QString TabTip(const QString& displayText) {
    // Texts of up to 79 characters stay whole; longer ones are cut at 79 or at the character start
    // before it.
    if (displayText.size() <= 79) return displayText;
    return displayText.left(CharacterStart(displayText, 79));
}

// ---- TabList ----------------------------------------------------------------------

int TabList::IndexOf(quint64 id) const {
    for (int i = 0; i < Count(); ++i)
        if (m_tabs[size_t(i)].id == id) return i;
    return -1;
}

std::vector<PIDL> TabList::Folders() const {
    std::vector<PIDL> folders;
    folders.reserve(m_tabs.size());
    for (const TabItem& t : m_tabs) folders.push_back(t.folder);
    return folders;
}

void TabList::SetFolder(TabItem& tab, const PIDL& folder) {
    // Titles are made when the folder changes, never while painting.
    if (!tab.text.isNull() && tab.folder == folder) return;
    tab.folder = folder;
    // Without a host the folder's path serves as the text.
    tab.text = m_host ? m_host->TabText(folder) : folder.Path();
    tab.title = TabTitle(tab.text);
}

int TabList::Insert(const PIDL& folder, const QByteArray& remembered, int at) {
    TabItem tab;
    // Ids start at 1, so 0 can stand for no tab in MoveTo and OpenNew.
    tab.id = m_nextId++;
    SetFolder(tab, folder);
    tab.remembered = remembered;
    // Any position outside 0..Count() appends.
    if (at < 0 || at > Count()) at = Count();
    m_tabs.insert(m_tabs.begin() + at, std::move(tab));
    // Current 2 with an insert at 2 becomes 3 and still names the same tab; -1 stays -1.
    if (m_current >= at) ++m_current;
    return at;
}

void TabList::Update(int i, const PIDL& folder, const std::optional<QByteArray>& remembered) {
    if (i < 0 || i >= Count()) return;
    TabItem& tab = m_tabs[size_t(i)];
    SetFolder(tab, folder);
    if (remembered) tab.remembered = *remembered;
}

void TabList::FolderShown(const PIDL& folder) {
    if (m_current >= 0) {
        Update(m_current, folder);
        return;
    }
    // With no current tab, a tab already holding the folder is chosen before a new one is added.
    for (int i = 0; i < Count(); ++i)
        if (m_tabs[size_t(i)].folder == folder) {
            m_current = i;
            return;
        }
    m_current = Insert(folder);
}

bool TabList::Switch(int i) {
    if (i < 0 || i >= Count()) return false;
    // The host stores its state into the tab being left before m_current moves on.
    if (m_current >= 0 && m_host) m_host->LeaveTab(m_tabs[size_t(m_current)]);
    m_current = i;
    // m_current is i even when EnterTab fails.
    return m_host ? m_host->EnterTab(m_tabs[size_t(i)]) : true;
}

void TabList::RemoveAt(int i) {
    if (i < 0 || i >= Count()) return;
    m_tabs.erase(m_tabs.begin() + i);
    // The current index follows its tab, so that nothing is ever stored into the tab
    // that slid into a removed one's place.
    if (i < m_current)
        --m_current;
    else if (i == m_current)
        m_current = -1;
}

bool TabList::Close(int i) {
    // With fewer than two tabs nothing closes, so the last tab stays.
    if (Count() < 2 || i < 0 || i >= Count()) return false;
    const bool wasCurrent = i == m_current;
    RemoveAt(i);
    // RemoveAt set current to -1, so Switch calls no LeaveTab for the removed tab; closing current
    // tab 2 of 3 switches to min(2, 1) = 1.
    if (wasCurrent) Switch(std::min(i, Count() - 1));
    return true;
}

void TabList::CloseOthers(int keep) {
    if (keep < 0 || keep >= Count()) return;
    const bool wasCurrent = keep == m_current;
    // Going backwards keeps every index not yet visited valid; the kept tab ends at index 0.
    for (int i = Count() - 1; i >= 0; --i)
        if (i != keep) RemoveAt(i);
    // A kept current tab reaches 0 through RemoveAt's decrements, with no leave or enter;
    // otherwise current is -1 and Switch(0) shows the kept tab.
    if (wasCurrent)
        m_current = 0;
    else
        Switch(0);
}

bool TabList::Move(int i, int delta) {
    const int j = i + delta;
    if ((delta != -1 && delta != 1) || i < 0 || i >= Count() || j < 0 || j >= Count()) return false;
    // Whole tabs change places: each keeps its folder, its item and what the panel
    // keeps for it.
    std::swap(m_tabs[size_t(i)], m_tabs[size_t(j)]);
    if (m_current == i)
        m_current = j;
    else if (m_current == j)
        m_current = i;
    // The moved tab, now at j, ends current in every case; a switch happens only when it was not
    // current already.
    if (m_current != j) Switch(j);
    return true;
}

void TabList::MoveTo(int from, int to) {
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
    // The current tab is followed by id, since erase and insert shift indices.
    const quint64 currentId = m_current >= 0 ? m_tabs[size_t(m_current)].id : 0;
    TabItem tab = std::move(m_tabs[size_t(from)]);
    m_tabs.erase(m_tabs.begin() + from);
    m_tabs.insert(m_tabs.begin() + to, std::move(tab));
    if (currentId) m_current = IndexOf(currentId);
}

bool TabList::Duplicate(int i) {
    if (i < 0 || i >= Count()) return false;
    // For the current tab the focused item comes live from the host, since the stored one dates
    // from when the tab was last left.
    const QByteArray focused = i == m_current && m_host ? m_host->FocusedName() : m_tabs[size_t(i)].remembered;
    return Switch(Insert(m_tabs[size_t(i)].folder, focused));
}

bool TabList::OpenNew(const PIDL& folder) {
    // With no current tab previous is 0, which IndexOf never finds, so a failed Rollback then
    // returns false.
    const quint64 previous = m_current >= 0 ? m_tabs[size_t(m_current)].id : 0;
    const int added = Insert(folder);
    const quint64 id = m_tabs[size_t(added)].id;
    if (Switch(added)) return true;
    Rollback(id, previous);
    return false;
}

bool TabList::Rollback(quint64 newTab, quint64 previousTab) {
    const int added = IndexOf(newTab);
    if (added < 0) return false;
    // Removing the tab never asks for the user's close rules: it was never really there.
    RemoveAt(added);
    const int back = IndexOf(previousTab);
    if (back < 0) return false;
    // Set directly, with no LeaveTab, since the failed tab is gone.
    m_current = back;
    return m_host ? m_host->EnterTab(m_tabs[size_t(back)]) : true;
}

void TabList::RemoveAll() {
    m_tabs.clear();
    m_current = -1;
}

void TabList::Load(std::vector<PIDL> folders, int current) {
    RemoveAll();
    // Folders beyond kMaxTabs are dropped before any tab is made.
    if (int(folders.size()) > kMaxTabs) folders.resize(size_t(kMaxTabs));
    for (const PIDL& f : folders) Insert(f);
    // SetCurrent calls no host, so loading shows nothing by itself.
    SetCurrent(current);
}

// ---- CViewTab ---------------------------------------------------------------------

CViewTab::CViewTab(QWidget* parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("TabCtrl"));
    setFocusPolicy(Qt::NoFocus);
    setDocumentMode(true);
    setExpanding(false);
    setElideMode(Qt::ElideNone);  // the titles are cut already
    setMovable(true);
    setUsesScrollButtons(true);
    setDrawBase(true);
}

void CViewTab::Mirror(const TabList& tabs) {
    // No currentChanged or other signal leaves the bar while it is synced.
    const QSignalBlocker block(this);
    while (count() > tabs.Count()) removeTab(count() - 1);
    while (count() < tabs.Count()) addTab(QString());
    for (int i = 0; i < tabs.Count(); ++i)
        if (tabText(i) != tabs.At(i).title) setTabText(i, tabs.At(i).title);
    // With no current tab the bar's selection stays as it was.
    if (tabs.Current() >= 0) setCurrentIndex(tabs.Current());
}

bool CViewTab::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = tabAt(help->pos());
        const QString tip = i >= 0 && m_tip ? m_tip(i) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, tabRect(i));
        return true;
    }
    return QTabBar::event(event);
}

void CViewTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        // Taken here, or the release would go to the panel behind the row.
        m_middlePressed = tabAt(event->position().toPoint());
        event->accept();
        return;
    }
    QTabBar::mousePressEvent(event);
}

void CViewTab::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        const int i = tabAt(event->position().toPoint());
        // The press is reset to -1 on every middle release, so an old press never pairs with a
        // later release.
        const int pressed = std::exchange(m_middlePressed, -1);
        event->accept();
        // Only a release over the same tab that was pressed asks to close it.
        if (i >= 0 && i == pressed) Q_EMIT closeRequested(i);
        return;
    }
    QTabBar::mouseReleaseEvent(event);
}

void CViewTab::mouseDoubleClickEvent(QMouseEvent* event) {
    // A left double click on the empty part of the row, beside the tabs.
    if (event->button() == Qt::LeftButton && tabAt(event->position().toPoint()) < 0) {
        event->accept();
        Q_EMIT newTabRequested();
        return;
    }
    QTabBar::mouseDoubleClickEvent(event);
}

void CViewTab::contextMenuEvent(QContextMenuEvent* event) {
    const int i = tabAt(event->pos());
    // Outside a tab no menu is requested.
    if (i < 0) return;
    event->accept();
    Q_EMIT menuRequested(i, event->globalPos());
}
