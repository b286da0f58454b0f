/*
 * A one-line link widget that opens a web address. The constructor makes sure there is always an
 * opener. SetURL and setText resize the widget to its text through FitToText. The hover and
 * visited flags pick the colour and underline that paintEvent draws. A left-button release inside
 * the widget, or Return, Enter or Space, goes through Open, which checks the address with
 * IsOpenable before the opener sees it and marks the link visited only on success.
 */
#include "tools/CHyperLink.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// TextColour picks among these colours: hover wins over visited, and visited wins over normal.
const QColor kNormal(0x00, 0x00, 0xEE);
const QColor kVisited(0x55, 0x1A, 0x8B);
const QColor kHover(0xFF, 0x00, 0x00);
// sizeHint adds this many pixels on every side and paintEvent leaves them free, so the focus frame
// drawn over rect() does not cover the text.
constexpr int kFocusMargin = 1;

}  // namespace

CHyperLink::CHyperLink(QWidget* parent, Opener opener)
    : QWidget(parent), m_opener(std::move(opener)) {
    // An empty opener falls back to the desktop's URL handler, so m_opener is never empty when
    // Open calls it.
    if (!m_opener) m_opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // With a fixed size policy, layouts keep sizeHint, which FitToText also applies as the
    // geometry.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool CHyperLink::IsOpenable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == u"http" || scheme == u"https");
}

void CHyperLink::SetURL(const QString& url) {
    m_url = url;
    setToolTip(url);
    FitToText();
}

void CHyperLink::setText(const QString& text) {
    m_text = text;
    FitToText();
}

QColor CHyperLink::TextColour() const {
    return m_hover ? kHover : m_visited ? kVisited : kNormal;
}

QSize CHyperLink::sizeHint() const {
    QFont f = font();
    f.setUnderline(true);
    const QFontMetrics fm(f);
    // Measured with the underline on, then a margin added on both sides: text 50 px wide and 16 px
    // high gives 52 x 18.
    return QSize(fm.horizontalAdvance(text()) + 2 * kFocusMargin, fm.height() + 2 * kFocusMargin);
}

// Resizes to sizeHint while keeping the edge or centre named by the alignment; with left and top
// alignment the top-left corner stays put.
void CHyperLink::FitToText() {
    updateGeometry();
    const QRect g = geometry();
    const QSize s = sizeHint();
    int x = g.x();
    int y = g.y();
    // Example: x 100 and width 80 give right 179 and centre 139. A new width of 60 gives x 109
    // when centred, or 180 - 60 = 120 when right-aligned.
    if (m_alignment & Qt::AlignHCenter) x = g.center().x() - s.width() / 2;
    else if (m_alignment & Qt::AlignRight) x = g.right() + 1 - s.width();
    if (m_alignment & Qt::AlignVCenter) y = g.center().y() - s.height() / 2;
    setGeometry(QRect(QPoint(x, y), s));
    update();
}

void CHyperLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont f = font();
    f.setUnderline(m_hover);
    p.setFont(f);
    p.setPen(TextColour());
    const QRect r = rect().adjusted(kFocusMargin, kFocusMargin, -kFocusMargin, -kFocusMargin);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

bool CHyperLink::Open() {
    // Clearing hover repaints the label in its visited or normal colour at once, until the next
    // enter event sets hover again.
    m_hover = false;
    const QUrl url(m_url, QUrl::StrictMode);
    // The && short-circuits, so the opener never sees an address IsOpenable refuses. StrictMode
    // parsing makes a malformed string invalid, and so refused.
    const bool ok = IsOpenable(url) && m_opener(url);
    if (ok) m_visited = true;
    else QApplication::beep();
    update();
    return ok;
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the widget (press, then drag off) opens nothing and goes on to the base
    // class.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Open();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        Open();
        return;
    }
    QWidget::keyPressEvent(event);
}
