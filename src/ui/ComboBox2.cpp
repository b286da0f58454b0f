/*
 * An editable combo box base that sends key presses from its line edit and its list to two virtual
 * hooks, and knows whether its list is open from the show and hide events of the popup window.
 * SetEditText checks that state and a one-shot flag set when the current index becomes -1.
 */
#include "ui/ComboBox2.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

CComboBox2::CComboBox2(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Inline completion would replace what the user types with a longer entry.
    setCompleter(nullptr);
    // The history boxes decide what goes into the list.
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->installEventFilter(this);
    // view() builds the popup; the list sits in it.
    view()->installEventFilter(this);
    // The view's top-level window is the popup; its Show and Hide events drive m_droppedDown.
    m_popup = view()->window();
    m_popup->installEventFilter(this);
    connect(this, &QComboBox::currentIndexChanged, this, &CComboBox2::OnIndexChanged);
    connect(this, &QComboBox::activated, this, &CComboBox2::OnActivated);
}

bool CComboBox2::SetEditText(const QString& text) {
    if (m_droppedDown) return false;
    // Every call uses up the flag, even one that sets a non-empty text.
    const bool ignoreEmpty = m_ignoreEmptyOnce;
    m_ignoreEmptyOnce = false;
    if (ignoreEmpty && text.isEmpty()) return false;
    setEditText(text);
    Q_EMIT editTextSet();
    return true;
}

void CComboBox2::OnIndexChanged(int index) {
    // Losing the current index arms the one-shot skip of an empty text; any valid index disarms
    // it.
    m_ignoreEmptyOnce = index < 0;
}

void CComboBox2::OnActivated(int index) {
    if (index < 0 || index >= count()) return;
    // Going through SetEditText makes editTextSet fire; selecting all lets typing replace the
    // accepted entry.
    SetEditText(itemText(index));
    lineEdit()->selectAll();
}

bool CComboBox2::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_popup) {
        if (e->type() == QEvent::Show) m_droppedDown = true;
        if (e->type() == QEvent::Hide) m_droppedDown = false;
    } else if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (watched == lineEdit() && OnEditKey(k)) return true;
        if (watched == view() && OnListKey(k, view()->currentIndex().row())) return true;
    }
    return QComboBox::eventFilter(watched, e);
}
