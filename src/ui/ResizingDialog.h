#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <optional>

// The base of every resizable dialog. It opens at its natural size, which is also its
// minimum, or where and as large as it was when last closed with OK or Cancel; the
// place is kept in a 44-byte window placement record owned by the caller.
class CResizingDialog : public QDialog {
    Q_OBJECT
public:
    enum ResizeFlag : int {
        kFixed = 0,
        kResizeWidth = 1,
        kResizeHeight = 2,
        kResizeBoth = kResizeWidth | kResizeHeight,
    };

    // Show states of the record.
    enum ShowCmd : int {
        kHide = 0,
        kShowNormal = 1,
        kShowMinimized = 2,
        kShowMaximized = 3,
        kShowNoActivate = 4,
        kShow = 5,
        kMinimize = 6,
        kShowMinNoActive = 7,
        kShowNA = 8,
        kRestore = 9,
        kShowDefault = 10,
        kForceMinimize = 11,
    };

    // The record's fields; the rectangle is the window's normal (not maximized) place.
    struct Placement {
        quint32 flags = 0;
        int showCmd = kShowNormal;
        QPoint minPosition;
        QPoint maxPosition;
        QRect normal;
        bool operator==(const Placement&) const = default;
    };
    static constexpr int kRecordSize = 44;

    // placement may be null: the dialog then opens centred every time.
    CResizingDialog(int resizeFlags, QByteArray* placement, QWidget* parent = nullptr);

    // Centre over w instead of the parent on first open.
    void SetCenterOn(QWidget* w) { m_centerOn = w; }
    // Open with the top-left corner here (global), at the remembered size if any.
    void SetOpenAt(const QPoint& topLeft) { m_openAt = topLeft; }

    int ResizeFlags() const { return m_flags; }

    // The current place and state, as it would be stored.
    Placement CurrentPlacement() const;

    // Little-endian layout: length, flags, showCmd, min x/y, max x/y, left, top, right,
    // bottom (right and bottom exclusive).
    static QByteArray EncodePlacement(const Placement& p);
    // Nothing for an empty record or one that is short, oversized, has another length
    // field, an unknown show state or a rectangle that cannot be a window.
    static std::optional<Placement> DecodePlacement(const QByteArray& record);

    // r unchanged when it overlaps one of the screens (available geometries); otherwise
    // moved onto the nearest one, shrunk to fit it when larger.
    static QRect FitRectToNearestScreen(QRect r, const QList<QRect>& screens);
    // r moved (and shrunk when larger) so that it lies inside area.
    static QRect MoveInside(QRect r, const QRect& area);

    void done(int result) override;

protected:
    // The natural rectangle, at (0, 0); a dialog may enlarge or shrink it before it
    // becomes the minimum size.
    virtual void OnInitialLayout(QRect& r) { Q_UNUSED(r); }
    // The dialog opens by (dw, dh) larger than its natural size.
    virtual void OnResize(int dw, int dh) {
        Q_UNUSED(dw);
        Q_UNUSED(dh);
    }
    // Runs once the opening place is set, just before the dialog shows.
    virtual void OnAfterLayout() {}

    void showEvent(QShowEvent* e) override;

private:
    void InitialLayout();
    QRect CenterArea() const;
    void StorePlacement();

    int m_flags;
    QByteArray* m_record;
    QPointer<QWidget> m_centerOn;
    std::optional<QPoint> m_openAt;
    bool m_laidOut = false;
};
