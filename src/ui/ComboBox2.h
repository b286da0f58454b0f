#pragma once

#include <QComboBox>

class QKeyEvent;

// The base of the history boxes: an editable combo box that never completes what the
// user types, and whose edit is left alone while its list is open.
class CComboBox2 : public QComboBox {
    Q_OBJECT
public:
    explicit CComboBox2(QWidget* parent = nullptr);

    // The way to set the edit's text from code. Ignored (false) while the list is dropped
    // down, and an empty text right after the selection was lost is ignored once.
    // Qt's own setEditText and its changes on index moves go around these rules.
    bool SetEditText(const QString& text);

    bool IsDroppedDown() const { return m_droppedDown; }

Q_SIGNALS:
    // The edit's text was set through SetEditText or by accepting a list entry.
    void editTextSet();

protected:
    // Key presses in the edit and in the open list (row: the highlighted entry, -1 for
    // none); true when handled, which keeps the key from the box. The list hook watches
    // the view the box was built with, not one given later to setView.
    virtual bool OnEditKey(QKeyEvent* e) {
        Q_UNUSED(e);
        return false;
    }
    virtual bool OnListKey(QKeyEvent* e, int row) {
        Q_UNUSED(e);
        Q_UNUSED(row);
        return false;
    }

    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnIndexChanged(int index);
    void OnActivated(int index);

    QWidget* m_popup = nullptr;
    bool m_droppedDown = false;
    bool m_ignoreEmptyOnce = false;
};
