#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The layout gives what there is; the text adapts to it, not the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_full && !text.isEmpty()) return;
    m_full = text;
    Elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("...")) + m.left() + m.right() + 2 * margin(),
            fm.height() + m.top() + m.bottom() + 2 * margin()};
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const QFontMetrics fm(font());
    // Single line; the width asks for the whole text but is never a minimum.
    return {fm.horizontalAdvance(m_full) + m.left() + m.right() + 2 * margin(),
            fm.height() + m.top() + m.bottom() + 2 * margin()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Elide();
}

void ElidedLabel::Elide() {
    const int room = contentsRect().width() - 2 * margin();
    // One line: a line break in a name would make the label taller than its row.
    QString line = m_full;
    line.replace(QLatin1Char('\n'), QChar(0x23CE));
    const QString shown = room > 0 ? fontMetrics().elidedText(line, m_mode, room) : line;
    if (QLabel::text() != shown) QLabel::setText(shown);
    const QString tip = shown != m_full ? m_full : QString();
    if (toolTip() != tip) setToolTip(tip);
}
