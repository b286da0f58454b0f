#pragma once

#include "corelib/DrawHTML.h"

#include <QWidget>

// A static text in the mark-up language whose links are commands: link n sends the
// control's id + n through command(). Links show the hand cursor and a highlight under
// the mouse, and are reached with Tab and run with Enter or Space like buttons.
// Clicks beside the links: with the notify style they are taken and dropped; without
// it they go on to the parent, as if the text were not there.
class CStaticHtml : public QWidget {
    Q_OBJECT
public:
    explicit CStaticHtml(int id, QWidget* parent = nullptr);

    int Id() const { return m_draw.BaseId(); }
    void setText(const QString& markup);
    const QString& text() const { return m_text; }
    int TextLength() const { return int(m_text.size()); }

    void SetNotify(bool on) { m_notify = on; }
    bool Notify() const { return m_notify; }

    // The link with the keyboard focus (its number in writing order), kNoLink for none.
    int FocusedLink() const { return m_focusSeq; }
    // Where a link was last laid out, in widget coordinates (empty if it is not there).
    QRect LinkRect(int linkSeq);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void command(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;

private:
    const html::Layout& Laid();
    void Click(QMouseEvent* event);
    void RunLink(int linkSeq);

    html::DrawHTMLTools m_tools;
    html::DrawHTML m_draw;
    QString m_text;
    html::Doc m_doc;
    html::Layout m_layout;
    int m_layoutWidth = -1;
    bool m_notify = false;
    int m_hoverSeq = html::kNoLink;
    int m_focusSeq = html::kNoLink;
};
