/*
 * A splitter whose handles track a drag themselves. A left press starts tracking: the handle takes
 * the focus, filters every key event of the application and shows a dark band. Mouse moves and
 * arrow keys move the band through MoveTo, which clamps it to the panes' minimums. Release or
 * Enter ends the drag and sets the first pane's size with SetFirstSize; Escape or a double click
 * cancels. Either way the focus goes back to the widget that held it before.
 */
#include "panel/CSplitter2.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>

CSplitter2::CSplitter2(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    setHandleWidth(kBarWidth);
    setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    setChildrenCollapsible(false);
    // The bar moves when the drag ends, as a tracked bar does.
    setOpaqueResize(false);
}

QSplitterHandle* CSplitter2::createHandle() { return new CSplitter2Handle(orientation(), this); }

int CSplitter2::FirstSize() const {
    const QList<int> s = sizes();
    return s.isEmpty() ? 0 : s.front();
}

void CSplitter2::SetFirstSize(int size, int firstMin, int secondMin) {
    if (count() < 2) return;
    // The length the two panes share: contents 800 pixels wide leave 800 - 7 = 793.
    const int total = (orientation() == Qt::Horizontal ? contentsRect().width() : contentsRect().height()) - handleWidth();
    if (total <= 0) return;
    // Never below a pane's minimum, however the size came about.
    const int first = std::clamp(size, firstMin, std::max(firstMin, total - secondMin));
    setSizes({first, std::max(0, total - first)});
}

CSplitter2Handle::CSplitter2Handle(Qt::Orientation orientation, CSplitter2* parent)
    : QSplitterHandle(orientation, parent), m_splitter(parent) {
    // Outside a drag the handle never takes the focus; StartTracking switches to StrongFocus and
    // EndTracking back.
    setFocusPolicy(Qt::NoFocus);
}

int CSplitter2Handle::Along(const QPoint& p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }

void CSplitter2Handle::StartTracking(int pos) {
    m_tracking = true;
    // Remembered so EndTracking can hand the focus back, accepted or not.
    m_focusBefore = QApplication::focusWidget();
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
    // First in line for keys: the main window's key tables must not see them now.
    qApp->installEventFilter(this);
    // The band is made once and reused for each drag; it lets mouse events pass through it.
    if (!m_band) {
        m_band = new QWidget(m_splitter);
        m_band->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_band->setAutoFillBackground(true);
        QPalette p = m_band->palette();
        p.setColor(QPalette::Window, p.color(QPalette::Dark));
        m_band->setPalette(p);
    }
    MoveTo(pos);
    m_band->show();
    m_band->raise();
}

void CSplitter2Handle::MoveTo(int pos) {
    // Limited by the panes' minimums: 10 for the first, 50 for the second.
    const QRect r = m_splitter->contentsRect();
    const int length = orientation() == Qt::Horizontal ? r.width() : r.height();
    const int start = orientation() == Qt::Horizontal ? r.left() : r.top();
    // m_pos is the band's leading edge in splitter coordinates: with contents starting at 2 and
    // 800 long it stays within 12..745, since 2 + 800 - 50 - 7 = 745.
    m_pos = std::clamp(pos, start + 10, std::max(start + 10, start + length - 50 - CSplitter2::kBarWidth));
    if (!m_band) return;
    if (orientation() == Qt::Horizontal)
        m_band->setGeometry(m_pos, r.top(), CSplitter2::kBarWidth, r.height());
    else
        m_band->setGeometry(r.left(), m_pos, r.width(), CSplitter2::kBarWidth);
}

void CSplitter2Handle::EndTracking(bool accept) {
    // A second end, such as a release after Escape has cancelled, does nothing.
    if (!m_tracking) return;
    m_tracking = false;
    // The filter goes first, so keys reach the rest of the application again.
    qApp->removeEventFilter(this);
    setFocusPolicy(Qt::NoFocus);
    if (m_band) m_band->hide();
    if (accept) {
        const int start = orientation() == Qt::Horizontal ? m_splitter->contentsRect().left()
                                                          : m_splitter->contentsRect().top();
        // The band's edge minus the contents start is the first pane's size: m_pos 302 with start
        // 2 gives 300.
        m_splitter->SetFirstSize(m_pos - start);
        Q_EMIT m_splitter->trackingEnded();
    }
    if (m_focusBefore) m_focusBefore->setFocus(Qt::OtherFocusReason);
    m_focusBefore = nullptr;
}

void CSplitter2Handle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_splitter->CanTrack()) return;
    // Where inside the handle the press landed; moves subtract it, so the band keeps that distance
    // from the cursor.
    m_grabOffset = Along(event->position().toPoint());
    // Tracking begins at the handle's present place in splitter coordinates.
    StartTracking(Along(mapToParent(QPoint(0, 0))));
}

void CSplitter2Handle::mouseMoveEvent(QMouseEvent* event) {
    if (m_tracking) MoveTo(Along(mapToParent(event->position().toPoint())) - m_grabOffset);
}

void CSplitter2Handle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_tracking) EndTracking(true);
}

void CSplitter2Handle::mouseDoubleClickEvent(QMouseEvent*) { EndTracking(false); }

void CSplitter2Handle::keyPressEvent(QKeyEvent* event) {
    if (!m_tracking) return QSplitterHandle::keyPressEvent(event);
    // Arrows move by 16 pixels, or 1 with Ctrl; arrows across the orientation do nothing.
    const int step = (event->modifiers() & Qt::ControlModifier) ? 1 : 16;
    const bool horizontal = orientation() == Qt::Horizontal;
    switch (event->key()) {
        case Qt::Key_Left:
            if (horizontal) MoveTo(m_pos - step);
            break;
        case Qt::Key_Right:
            if (horizontal) MoveTo(m_pos + step);
            break;
        case Qt::Key_Up:
            if (!horizontal) MoveTo(m_pos - step);
            break;
        case Qt::Key_Down:
            if (!horizontal) MoveTo(m_pos + step);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EndTracking(true);
            break;
        case Qt::Key_Escape:
            EndTracking(false);
            break;
        default:
            break;
    }
    // Every key is accepted during a drag, so none goes further.
    event->accept();
}

bool CSplitter2Handle::eventFilter(QObject* watched, QEvent* event) {
    if (m_tracking && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        // Returning true consumes the key whatever it was aimed at; the handle's own keyPressEvent
        // acts on it instead.
        return true;
    }
    // Shortcut overrides and key releases are swallowed too, so no shortcut fires during a drag.
    if (m_tracking && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyRelease)) return true;
    return QSplitterHandle::eventFilter(watched, event);
}
