#pragma once

#include <QSplitter>
#include <QSplitterHandle>

#include <functional>

// A two-pane splitter with a 7-pixel bar. Dragging the bar shows where it will go and
// moves it on release; while a drag runs, the arrow keys move the bar by 16 pixels
// (1 with Ctrl), Enter takes the place and Esc cancels.
class CSplitter2 : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kBarWidth = 7;
    static constexpr int kBorder = 2;

    explicit CSplitter2(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Asked when a drag would start; false keeps the bar where it is (a locked bar).
    void SetCanTrack(std::function<bool()> canTrack) { m_canTrack = std::move(canTrack); }
    bool CanTrack() const { return !m_canTrack || m_canTrack(); }

    // The first pane's size along the orientation.
    int FirstSize() const;
    // Sets the first pane's size, keeping both panes at least at their minimums
    // (first, second).
    void SetFirstSize(int size, int firstMin = 10, int secondMin = 50);

Q_SIGNALS:
    // A drag ended with the bar in a new place (not cancelled).
    void trackingEnded();

protected:
    QSplitterHandle* createHandle() override;
    friend class CSplitter2Handle;

private:
    std::function<bool()> m_canTrack;
};

class CSplitter2Handle : public QSplitterHandle {
    Q_OBJECT
public:
    CSplitter2Handle(Qt::Orientation orientation, CSplitter2* parent);
    bool IsTracking() const { return m_tracking; }
    // The bar's place while tracking (splitter coordinates along the orientation).
    int TrackPos() const { return m_pos; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartTracking(int pos);
    void MoveTo(int pos);
    void EndTracking(bool accept);
    int Along(const QPoint& splitterPoint) const;

    CSplitter2* m_splitter;
    bool m_tracking = false;
    int m_pos = 0;
    int m_grabOffset = 0;
    QWidget* m_focusBefore = nullptr;
    QWidget* m_band = nullptr;
};
