#pragma once

#include "nav/HistComboBox.h"

// The Jump box: a history box laid over the active panel's title. Enter asks to jump
// to its text; it closes on Escape, when it loses the focus, or after a jump.
class CJumpCB : public CHistComboBox {
    Q_OBJECT
public:
    explicit CJumpCB(QWidget* parent, RegStore* store = nullptr);

    // Shows the box over rect (parent coordinates) with text selected.
    void Open(const QRect& rect, const QString& text);
    // While the owner asks the user something, losing the focus keeps the box open.
    void SetKeepOpen(bool on) { m_keepOpen = on; }
    void Close();
    // Escape: the list first, then the box.
    void Escape();

Q_SIGNALS:
    void jumpRequested(const QString& text);
    void closed();

protected:
    void focusOutEvent(QFocusEvent* e) override;
    bool OnEditKey(QKeyEvent* e) override;

private:
    bool m_keepOpen = false;
    bool m_closing = false;
};
