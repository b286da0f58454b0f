/*
 * Keeps the top-level windows most recent first, as QPointers, so a destroyed window becomes a
 * null entry that Prune drops. Every public method except IsCycling takes m_mutex; Prune takes no
 * lock and is called only with the lock held. Cycling runs in order: BeginCycle marks the head as
 * current, each Step activates another window counted from m_current without reordering the list,
 * and EndCycle moves the last chosen window to the head.
 */
#include "frame/WindowList.h"

#include <QApplication>
#include <QMutexLocker>

#include <algorithm>

namespace {

// Returns the first visible modal top-level whose parent lies inside w's window, in Qt's top-level
// order, or null.
QWidget* ModalPopupOf(QWidget* w) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != w && top->isVisible() && top->isModal() && top->parentWidget() &&
            top->parentWidget()->window() == w)
            return top;
    return nullptr;
}

}  // namespace

// The caller must hold m_mutex.
void WindowList::Prune() {
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [](const QPointer<QWidget>& w) { return w.isNull(); }),
                    m_windows.end());
}

void WindowList::MoveToHead(QWidget* w) {
    if (!w) return;
    QMutexLocker lock(&m_mutex);
    // Removing the window first keeps it in the list only once.
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), w), m_windows.end());
    m_windows.insert(m_windows.begin(), QPointer<QWidget>(w));
}

void WindowList::Remove(QWidget* w) {
    QMutexLocker lock(&m_mutex);
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), w), m_windows.end());
    // Remove also drops any dead entries on the way.
    Prune();
}

std::vector<QWidget*> WindowList::Windows() {
    QMutexLocker lock(&m_mutex);
    Prune();
    std::vector<QWidget*> out;
    // The list was pruned under the lock, so no pointer is null at this point; the pointers stay
    // valid only while their windows live.
    for (const auto& w : m_windows) out.push_back(w.data());
    return out;
}

int WindowList::Count() {
    QMutexLocker lock(&m_mutex);
    Prune();
    return int(m_windows.size());
}

void WindowList::BeginCycle() {
    QMutexLocker lock(&m_mutex);
    Prune();
    m_cycling = true;
    // m_current is a QPointer, so if that window closes during the cycle it turns null.
    m_current = m_windows.empty() ? nullptr : m_windows.front().data();
}

QWidget* WindowList::Step(bool backwards) {
    QMutexLocker lock(&m_mutex);
    if (!m_cycling) return nullptr;
    Prune();
    const int n = int(m_windows.size());
    if (n == 0) return nullptr;
    auto index = [&](QWidget* w) {
        const auto it = std::find(m_windows.begin(), m_windows.end(), w);
        return it == m_windows.end() ? 0 : int(it - m_windows.begin());
    };
    // index gives 0 for a null or unlisted window, so the walk then starts again from the head.
    const int start = index(m_current);
    for (int step = 1; step < n; ++step) {
        // Example with n = 4 and start = 1: forwards visits 2, 3, 0; backwards visits 0, 3, 2. The
        // starting window itself is never visited.
        const int i = backwards ? (start - step + n) % n : (start + step) % n;
        QWidget* w = m_windows[size_t(i)].data();
        QWidget* target = w;
        if (!w->isEnabled()) {
            // A window behind a modal pop-up: the pop-up is what the user can use.
            target = ModalPopupOf(w);
            // A disabled window with no modal pop-up is skipped, and m_current stays where it was.
            if (!target) continue;
        }
        // m_current records the listed window, not its pop-up, so the next Step continues from
        // that window's place in the list.
        m_current = w;
        target->show();
        target->raise();
        target->activateWindow();
        return target;
    }
    // Round the whole list back to the first one: nothing to activate.
    return nullptr;
}

void WindowList::EndCycle() {
    QMutexLocker lock(&m_mutex);
    if (!m_cycling) return;
    m_cycling = false;
    // This is read before m_current is cleared. It is the head when no Step moved on, and null
    // when that window has died.
    QWidget* chosen = m_current.data();
    m_current = nullptr;
    if (!chosen) return;
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), chosen), m_windows.end());
    m_windows.insert(m_windows.begin(), QPointer<QWidget>(chosen));
}
