/*
 * A history box stored under "JumpMRU" whose Enter emits jumpRequested with its text or, when the
 * clear item is current, clears the history and closes. The flags 0x7000001 combine
 * kShowClearItem, kOwnerHandlesClear, kChooseIsEnter and kDeleteKey. Close hides the box, emits
 * closed and deletes it later; Escape with the list shut and a focus loss both lead there.
 */
#include "nav/JumpBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

CJumpCB::CJumpCB(QWidget* parent, RegStore* store) : CHistComboBox(parent, store) {
    Init(QStringLiteral("JumpMRU"), 0x7000001);
    view()->setMinimumWidth(300);
    connect(this, &CHistComboBox::enterPressed, this, [this] {
        // "<Clear list...>" chosen: clear (with its question), then close.
        if (IsClearItem(currentIndex()) && currentText() == KvHistList::kClearItem) {
            // The question box takes the focus; m_keepOpen stops the focus-out check from closing
            // the box under it.
            m_keepOpen = true;
            ClearHistory();
            m_keepOpen = false;
            Close();
            return;
        }
        Q_EMIT jumpRequested(currentText());
    });
}

void CJumpCB::Open(const QRect& rect, const QString& text) {
    setGeometry(rect);
    setEditText(text);
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    if (lineEdit()) lineEdit()->selectAll();
}

void CJumpCB::Close() {
    // Close runs once: a focus-out timer firing after hide would otherwise emit closed again and
    // schedule a second delete.
    if (m_closing) return;
    m_closing = true;
    hide();
    Q_EMIT closed();
    deleteLater();
}

void CJumpCB::Escape() {
    if (IsDroppedDown())
        hidePopup();
    else
        Close();
}

void CJumpCB::focusOutEvent(QFocusEvent* e) {
    CHistComboBox::focusOutEvent(e);
    // The focus moving into our own list is no reason to close.
    QTimer::singleShot(0, this, [this] {
        QWidget* f = QApplication::focusWidget();
        if (m_keepOpen || IsDroppedDown() || (f && (f == this || isAncestorOf(f) || view()->isAncestorOf(f)))) return;
        Close();
    });
}

bool CJumpCB::OnEditKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        Escape();
        return true;
    }
    return CHistComboBox::OnEditKey(e);
}
