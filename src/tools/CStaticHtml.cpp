/*
 * Shows parsed mark-up whose links act as commands. setText parses into m_doc and invalidates the
 * cached layout; Laid lays the text out again only when the width differs from the one last used.
 * Painting, hit tests and LinkRect all read that cache. Mouse moves and leaves keep m_hoverSeq,
 * while focus and Tab handling keep m_focusSeq among the links. A click, or Enter or Space, ends
 * in RunLink, which emits command. The size hints use fresh layouts rather than the cache.
 */
#include "tools/CStaticHtml.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

CStaticHtml::CStaticHtml(int id, QWidget* parent)
    : QWidget(parent), m_tools(font()), m_draw(id, &m_tools) {
    // Mouse tracking lets mouseMoveEvent update the hovered link without a button held down.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CStaticHtml::setText(const QString& markup) {
    m_text = markup;
    m_doc = html::Parse(m_text);
    // -1 never equals a width, so the next Laid lays the text out again.
    m_layoutWidth = -1;
    m_hoverSeq = html::kNoLink;
    // Keeps the focused link number valid for the new text. Focus on link 4 and a new text with 2
    // links moves it to link 0; with no links it becomes kNoLink.
    if (m_focusSeq >= m_doc.linkCount) m_focusSeq = m_doc.linkCount > 0 ? 0 : html::kNoLink;
    // Only a text with links takes part in the Tab order (strong focus: desktops that
    // tab through text fields only still reach links, as they reach buttons).
    setFocusPolicy(m_doc.linkCount > 0 ? Qt::StrongFocus : Qt::NoFocus);
    // A text with no links leaves the Tab order, so focus moves on. m_focusSeq is kNoLink here, so
    // focusNextPrevChild goes straight to the base class.
    if (m_doc.linkCount == 0 && hasFocus()) focusNextPrevChild(true);
    unsetCursor();
    updateGeometry();
    update();
}

const html::Layout& CStaticHtml::Laid() {
    // The cache is keyed on width alone, so any other change that affects layout must reset
    // m_layoutWidth to -1.
    if (m_layoutWidth != width()) {
        m_layout = m_draw.LayOut(m_doc, width());
        m_layoutWidth = width();
    }
    return m_layout;
}

QRect CStaticHtml::LinkRect(int linkSeq) {
    return Laid().links.Bounds(linkSeq).toAlignedRect();
}

QSize CStaticHtml::sizeHint() const {
    // As a const method it cannot fill the cache, so each call lays the text out anew with width
    // 0. ceil rounds fractional sizes up so the text is not clipped.
    const html::Layout l = m_draw.LayOut(m_doc, 0);
    return QSize(int(std::ceil(l.width)), int(std::ceil(l.height)));
}

QSize CStaticHtml::minimumSizeHint() const {
    return QSize(0, int(std::ceil(m_tools.LineHeight())));
}

int CStaticHtml::heightForWidth(int width) const {
    // A fresh layout at the asked width; the cached layout is left untouched.
    return int(std::ceil(m_draw.LayOut(m_doc, width).height));
}

void CStaticHtml::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The focus highlight is drawn only while the widget has focus. m_focusSeq is kept meanwhile,
    // so focus coming back shows the same link.
    m_draw.Draw(p, m_doc, Laid(), QPointF(0, 0), m_hoverSeq,
                hasFocus() ? m_focusSeq : html::kNoLink);
}

// Emits the id plus the link value of the first run that carries this link number. A number that
// no run carries sends nothing.
void CStaticHtml::RunLink(int linkSeq) {
    for (const html::Run& r : m_doc.runs) {
        if (r.linkSeq == linkSeq) {
            Q_EMIT command(Id() + r.link);
            return;
        }
    }
}

void CStaticHtml::Click(QMouseEvent* event) {
    // Buttons other than the left one are ignored, so they reach the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (const html::LinkArea* link = Laid().links.HitTest(event->position())) {
        event->accept();
        // A link can replace the text (and this layout) while it runs.
        const int seq = link->linkSeq;
        // The clicked link becomes the focused one, so Enter or Space afterwards runs it again.
        m_focusSeq = seq;
        RunLink(seq);
        return;
    }
    // Outside any link, the notify style decides whether the parent sees the click.
    if (m_notify) event->accept();
    else event->ignore();
}

void CStaticHtml::mousePressEvent(QMouseEvent* event) { Click(event); }

// The second press of a double click arrives here rather than in mousePressEvent, and is handled
// like any press.
void CStaticHtml::mouseDoubleClickEvent(QMouseEvent* event) { Click(event); }

void CStaticHtml::mouseReleaseEvent(QMouseEvent* event) {
    // Makes the same choice as Click, so the parent sees a release only when it saw the press.
    if (m_notify || Laid().links.HitTest(event->position())) event->accept();
    else event->ignore();
}

void CStaticHtml::mouseMoveEvent(QMouseEvent* event) {
    const html::LinkArea* link = Laid().links.HitTest(event->position());
    const int seq = link ? link->linkSeq : html::kNoLink;
    // The cursor and the repaint change only when the link under the mouse changes, not on every
    // move.
    if (seq != m_hoverSeq) {
        m_hoverSeq = seq;
        if (link) setCursor(Qt::PointingHandCursor);
        else unsetCursor();
        update();
    }
    // Without the notify style, moves away from links go on to the parent.
    if (!link && !m_notify) event->ignore();
}

void CStaticHtml::leaveEvent(QEvent* event) {
    if (m_hoverSeq != html::kNoLink) {
        m_hoverSeq = html::kNoLink;
        unsetCursor();
        update();
    }
    QWidget::leaveEvent(event);
}

void CStaticHtml::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_focusSeq != html::kNoLink && event->modifiers() == Qt::NoModifier) {
            RunLink(m_focusSeq);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void CStaticHtml::focusInEvent(QFocusEvent* event) {
    if (m_doc.linkCount > 0) {
        // Shift+Tab enters at the last link (link 2 of 3) and Tab at the first. Any other reason,
        // such as a click or a programmatic focus, keeps the current link unless there was none.
        if (event->reason() == Qt::BacktabFocusReason) m_focusSeq = m_doc.linkCount - 1;
        else if (event->reason() == Qt::TabFocusReason || m_focusSeq == html::kNoLink)
            m_focusSeq = 0;
    }
    // Repaints so the focused link's highlight appears.
    update();
    QWidget::focusInEvent(event);
}

void CStaticHtml::focusOutEvent(QFocusEvent* event) {
    // Repaints so the highlight disappears, since paintEvent passes kNoLink without focus.
    update();
    QWidget::focusOutEvent(event);
}

bool CStaticHtml::focusNextPrevChild(bool next) {
    // Tab walks the links first and leaves after the last one.
    if (hasFocus() && m_focusSeq != html::kNoLink) {
        // Example with 3 links: Tab from link 1 moves to link 2 and stays inside. Tab from link 2
        // gives 3, which is out of range, so the base class moves focus to the next widget.
        // Shift+Tab from link 0 leaves the same way.
        const int to = m_focusSeq + (next ? 1 : -1);
        if (to >= 0 && to < m_doc.linkCount) {
            m_focusSeq = to;
            update();
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void CStaticHtml::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The tools measure with the font, so they get the new font and the layout cache is
        // invalidated.
        m_tools.SetFont(font());
        m_layoutWidth = -1;
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}
