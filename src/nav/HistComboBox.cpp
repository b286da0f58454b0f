/*
 * Pairs an editable combo box with a KvHistList. Init loads the list under a value name and fills
 * the items; UpdateAndStore records the accepted text, stores the list and refills it; DeleteEntry
 * and ClearHistory change the list and store it at once. Fill rebuilds the items with signals
 * blocked and keeps the edit text. m_textBefore follows every typed text except the clear item's,
 * so choosing the clear item or deleting an entry can put the earlier text back.
 */
#include "nav/HistComboBox.h"

#include "corelib/Msg.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

CHistComboBox::CHistComboBox(QWidget* parent, RegStore* store) : CComboBox2(parent), m_hist(store) {
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(16);
    connect(this, &QComboBox::activated, this, &CHistComboBox::OnChosen);
    connect(this, &QComboBox::editTextChanged, this, [this](const QString& text) {
        // The clear item's own text is skipped, so choosing it never overwrites the text to be
        // restored.
        if (text.compare(KvHistList::kClearItem, Qt::CaseInsensitive) != 0) m_textBefore = text;
    });
}

void CHistComboBox::Init(const QString& valueName, quint32 flags) {
    m_flags = flags;
    m_hist.Load(valueName, KvHistList::kDefaultMax);
    Fill();
    const QString first = m_hist.Items().isEmpty() ? QString() : m_hist.Items().front();
    setEditText(first);
    m_textBefore = first;
}

void CHistComboBox::Fill() {
    const QString text = currentText();
    // With signals blocked, clear() and addItems fire no activated or editTextChanged, so
    // m_textBefore survives the refill.
    const QSignalBlocker block(this);
    clear();
    addItems(m_hist.Items());
    if ((m_flags & kShowClearItem) && !m_hist.Items().isEmpty()) addItem(KvHistList::kClearItem);
    // Index -1 selects no entry, and the saved text goes back into the edit that clear() emptied.
    setCurrentIndex(-1);
    setEditText(text);
}

bool CHistComboBox::IsClearItem(int index) const {
    // The clear item is the last row, past every history entry: with kShowClearItem and 3 entries
    // it is row 3 of a count of 4.
    return (m_flags & kShowClearItem) && index >= 0 && index == count() - 1 && index >= m_hist.Items().size();
}

void CHistComboBox::UpdateAndStore() {
    const QString text = currentText();
    // The clear item's text typed by hand never becomes an entry, but the list is still stored and
    // refilled.
    if (text.compare(KvHistList::kClearItem, Qt::CaseInsensitive) != 0) {
        unsigned flags = 0;
        if (m_flags & kUpdateFlag8) flags |= KvHistList::kReserved;
        if (m_flags & kUpdateFlag10) flags |= KvHistList::kCaseSensitive;
        m_hist.Update(text, flags);
    }
    m_hist.Store();
    Fill();
}

bool CHistComboBox::ClearHistory() {
    if (MsgText(QStringLiteral("Are you sure you want to clear the history list?"), MB_YESNO | MB_ICONQUESTION,
                parentWidget()) != IDYES)
        return false;
    m_hist.Clear();
    m_hist.Store();
    Fill();
    return true;
}

void CHistComboBox::DeleteEntry(int index) {
    if (index < 0 || index >= m_hist.Items().size()) return;
    m_hist.Remove(index);
    m_hist.Store();
    // Fill keeps the current text, which may be the deleted entry's; the text from before the
    // choice is put back instead.
    const QString text = m_textBefore;
    Fill();
    setEditText(text);
}

void CHistComboBox::OnChosen(int index) {
    if (IsClearItem(index)) {
        // The clear item never becomes the text.
        const QString before = m_textBefore;
        // The earlier text goes in before clearing, so UpdateAndStore records it into the emptied
        // list, and again afterwards, so the edit ends up holding it.
        setEditText(before);
        if (!(m_flags & kOwnerHandlesClear) && ClearHistory()) UpdateAndStore();
        setEditText(before);
        return;
    }
    // A zero timer emits enterPressed from the event loop, after this activation has returned.
    if (m_flags & kChooseIsEnter) QTimer::singleShot(0, this, [this] { Q_EMIT enterPressed(); });
}

bool CHistComboBox::OnListKey(QKeyEvent* e, int row) {
    // Delete with no highlighted row or on the clear row returns false and removes nothing.
    if (e->key() != Qt::Key_Delete || !(m_flags & kDeleteKey) || row < 0 || IsClearItem(row)) return false;
    DeleteEntry(row);
    hidePopup();
    return true;
}

bool CHistComboBox::OnEditKey(QKeyEvent* e) {
    // Enter while the list is open returns false and does not become enterPressed.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !IsDroppedDown()) {
        Q_EMIT enterPressed();
        return true;
    }
    return false;
}
