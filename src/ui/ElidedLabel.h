#pragma once

#include <QLabel>

// A one-line label for texts that can be of any length (paths above all). It shows as
// much as fits, shortened with "...", and the whole text in its tool tip; a long text
// never widens its window.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

    // The whole text; text() gives what is shown.
    void setText(const QString& text);
    QString FullText() const { return m_full; }
    bool IsElided() const { return QLabel::text() != m_full; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Elide();

    QString m_full;
    Qt::TextElideMode m_mode;
};
