#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

// A one-line label that opens a web address: blue, purple once opened, red and
// underlined under the mouse, the address as its tool tip. Only http and https
// addresses are opened; any other scheme (file:, a program's own scheme, ...) is refused
// with a beep, so that a label never runs something local.
class CHyperLink : public QWidget {
    Q_OBJECT
public:
    // Opens an address; true on success. By default the desktop's browser.
    using Opener = std::function<bool(const QUrl&)>;

    explicit CHyperLink(QWidget* parent = nullptr, Opener opener = {});

    // The address; the label takes its size from its text, keeping its place by the
    // alignment (centred, right-aligned, vertically centred).
    void SetURL(const QString& url);
    QString URL() const { return m_url; }
    // The text shown; empty shows the address.
    void setText(const QString& text);
    QString text() const { return m_text.isEmpty() ? m_url : m_text; }
    void SetAlignment(Qt::Alignment alignment) { m_alignment = alignment; }

    bool Visited() const { return m_visited; }
    bool Hover() const { return m_hover; }
    QColor TextColour() const;

    static bool IsOpenable(const QUrl& url);
    // Opens the address as a click does; false when it was refused or failed.
    bool Open();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FitToText();

    Opener m_opener;
    QString m_url;
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignTop;
    bool m_visited = false;
    bool m_hover = false;
};
