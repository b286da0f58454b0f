/*
 * A dialog base that takes its minimum size from the laid-out content, lets it grow only in the
 * directions its flags allow, and places it on first show, either from a saved placement record or
 * centered on a widget or screen. The record is 11 little-endian 32-bit fields whose first must
 * equal the record size; a record that fails the checks is ignored, and a hidden or minimized one
 * is turned normal and written back. Geometry is moved onto the nearest available screen when it
 * lies off all of them. The placement is written back when the dialog is done, and subclasses hook
 * the initial rect, the growth beyond the minimum and the end of layout.
 */
#include "ui/ResizingDialog.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QShowEvent>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

// Far beyond any desktop, near enough to zero that no sum of two overflows.
constexpr qint64 kCoordLimit = 1 << 24;

qint64 Area(const QRect& r) {
    // Empty rects count as zero so a failed intersection never wins; the product is taken in 64
    // bits because two large ints would overflow int.
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

// The screen r overlaps most, or else the one closest to it; -1 without screens.
int NearestScreen(const QRect& r, const QList<QRect>& screens) {
    int best = -1;
    qint64 bestOverlap = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const qint64 overlap = Area(r.intersected(screens[i]));
        // The strict comparison keeps the first screen on a tie.
        if (overlap > bestOverlap) best = i, bestOverlap = overlap;
    }
    if (best >= 0) return best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (int i = 0; i < screens.size(); ++i) {
        const QRect& s = screens[i];
        if (s.isEmpty()) continue;
        // dx is the horizontal gap, zero where the ranges overlap: r spanning x 0..99 and a screen
        // starting at 300 give dx = 300 - 99 = 201.
        const qint64 dx =
            std::max({qint64(0), qint64(s.left()) - r.right(), qint64(r.left()) - s.right()});
        const qint64 dy =
            std::max({qint64(0), qint64(s.top()) - r.bottom(), qint64(r.top()) - s.bottom()});
        const qint64 distance = dx * dx + dy * dy;
        if (distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

QList<QRect> AvailableScreens() {
    QList<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens.append(s->availableGeometry());
    return screens;
}

}  // namespace

// Bits outside kResizeBoth are dropped, so later tests see only the two resize flags.
CResizingDialog::CResizingDialog(int resizeFlags, QByteArray* placement, QWidget* parent)
    : QDialog(parent), m_flags(resizeFlags & kResizeBoth), m_record(placement) {
    // The window's frame resizes it; a corner grip says more only where both directions
    // follow the mouse (a grip on a dialog that only widens would promise what it cannot).
    setSizeGripEnabled(m_flags == kResizeBoth);
}

QByteArray CResizingDialog::EncodePlacement(const Placement& p) {
    // The normal rect is stored as left, top and exclusive right and bottom: at 10,20 sized
    // 300x200 it stores 310 and 220.
    const qint32 fields[11] = {
        kRecordSize,
        qint32(p.flags),
        p.showCmd,
        p.minPosition.x(),
        p.minPosition.y(),
        p.maxPosition.x(),
        p.maxPosition.y(),
        p.normal.left(),
        p.normal.top(),
        p.normal.left() + p.normal.width(),
        p.normal.top() + p.normal.height(),
    };
    QByteArray record(kRecordSize, '\0');
    for (int i = 0; i < 11; ++i) qToLittleEndian<qint32>(fields[i], record.data() + 4 * i);
    return record;
}

std::optional<CResizingDialog::Placement> CResizingDialog::DecodePlacement(
    const QByteArray& record) {
    if (record.size() != kRecordSize) return std::nullopt;
    qint32 f[11];
    for (int i = 0; i < 11; ++i) f[i] = qFromLittleEndian<qint32>(record.constData() + 4 * i);
    // A record of the right length with a wrong size field or an out-of-range show command counts
    // as absent, so the dialog falls back to centering.
    if (f[0] != kRecordSize || f[2] < kHide || f[2] > kForceMinimize) return std::nullopt;
    // Read as 64-bit so that right - left below cannot overflow int.
    const qint64 left = f[7], top = f[8], right = f[9], bottom = f[10];
    for (const qint64 c : {left, top, right, bottom})
        if (c < -kCoordLimit || c > kCoordLimit) return std::nullopt;
    // An empty or inverted normal rect is rejected rather than repaired.
    if (right <= left || bottom <= top) return std::nullopt;
    Placement p;
    p.flags = quint32(f[1]);
    p.showCmd = f[2];
    p.minPosition = QPoint(f[3], f[4]);
    p.maxPosition = QPoint(f[5], f[6]);
    p.normal = QRect(int(left), int(top), int(right - left), int(bottom - top));
    return p;
}

QRect CResizingDialog::MoveInside(QRect r, const QRect& area) {
    if (area.isEmpty()) return r;
    // Shrinking first keeps each clamp's lower bound at or below its upper one: in area 0,0
    // 1920x1080, r at 1800,50 sized 400x300 moves to x 1520.
    r.setSize(r.size().boundedTo(area.size()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.left() + area.width() - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.top() + area.height() - r.height()));
    return r;
}

QRect CResizingDialog::FitRectToNearestScreen(QRect r, const QList<QRect>& screens) {
    for (const QRect& s : screens)
        if (r.intersects(s)) return r;  // partly visible: where the user left it
    const int i = NearestScreen(r, screens);
    // With no screens at all the rect is returned unchanged.
    return i < 0 ? r : MoveInside(r, screens[i]);
}

CResizingDialog::Placement CResizingDialog::CurrentPlacement() const {
    Placement p;
    p.showCmd = isMaximized() ? kShowMaximized : isMinimized() ? kShowMinimized : kShowNormal;
    p.normal = normalGeometry();
    // When normalGeometry holds no valid rect, the current geometry is recorded instead.
    if (!p.normal.isValid()) p.normal = geometry();
    return p;
}

QRect CResizingDialog::CenterArea() const {
    if (const QWidget* w = m_centerOn ? m_centerOn.data() : parentWidget()) {
        // A top-level widget's geometry is already in screen coordinates; a child is mapped to
        // them.
        if (w->isWindow()) return w->geometry();
        return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    }
    // With neither a center widget nor a parent, the dialog centers on its own screen's available
    // area, or the primary screen's.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

void CResizingDialog::InitialLayout() {
    // Activating the layout first makes sizeHint reflect the finished content.
    if (QLayout* l = layout()) l->activate();
    QSize natural = sizeHint();
    // Without a valid hint, the current size is used.
    natural = natural.isValid() ? natural.expandedTo(minimumSizeHint()) : size();
    QRect r(QPoint(0, 0), natural.expandedTo(minimumSize()));
    // Subclasses may change r; its size then becomes the minimum, at least 1x1.
    OnInitialLayout(r);
    const QSize min = r.size().expandedTo(QSize(1, 1));
    setMinimumSize(min);
    // A direction that may not resize has its maximum pinned to the minimum, which fixes the size
    // there.
    setMaximumSize(
        m_flags & kResizeWidth ? std::max(maximumWidth(), min.width()) : min.width(),
        m_flags & kResizeHeight ? std::max(maximumHeight(), min.height()) : min.height());

    const QList<QRect> screens = AvailableScreens();
    std::optional<Placement> saved = m_record ? DecodePlacement(*m_record) : std::nullopt;
    QRect target;
    bool maximized = false;
    if (saved) {
        switch (saved->showCmd) {
        // The corrected record is written back at once, so the hidden state is gone even if the
        // dialog is never done.
        case kHide:
        case kShowMinimized:
        case kMinimize:
        case kShowMinNoActive:
        case kForceMinimize:
            // Opening hidden or as an icon would look like the dialog never came.
            saved->showCmd = kShowNormal;
            *m_record = EncodePlacement(*saved);
            break;
        default:
            break;
        }
        // Maximized is restored only for a dialog that resizes both ways.
        maximized = saved->showCmd == kShowMaximized && m_flags == kResizeBoth;
        // The saved size is held between the current minimum and maximum, so content that grew
        // since it was saved still fits.
        const QSize size = saved->normal.size().expandedTo(min).boundedTo(maximumSize());
        target = FitRectToNearestScreen(QRect(saved->normal.topLeft(), size), screens);
        // Fitting to a screen may shrink the rect below the minimum; the minimum wins, even past
        // the screen edge.
        target.setSize(target.size().expandedTo(min));
    } else {
        target = QRect(QPoint(0, 0), min);
        target.moveCenter(CenterArea().center());
        if (const int i = NearestScreen(target, screens); i >= 0) {
            target = MoveInside(target, screens[i]);
            target.setSize(min);
        }
        maximized = windowState().testFlag(Qt::WindowMaximized);
        // A first opening writes its record straight away.
        if (m_record) {
            Placement p;
            p.showCmd = maximized ? kShowMaximized : kShowNormal;
            p.normal = target;
            *m_record = EncodePlacement(p);
        }
    }

    // An explicit opening point overrides the saved or centered position and cancels maximizing.
    if (m_openAt) {
        target.moveTopLeft(*m_openAt);
        if (const int i = NearestScreen(target, screens); i >= 0) target = MoveInside(target, screens[i]);
        target.setSize(target.size().expandedTo(min));
        maximized = false;
    }
    setGeometry(target);
    if (maximized) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    const int dw = target.width() - min.width(), dh = target.height() - min.height();
    // OnResize gets only the growth beyond the minimum: a 500x300 target with a 400x300 minimum
    // calls OnResize(100, 0).
    if (dw || dh) OnResize(dw, dh);
    OnAfterLayout();
    m_laidOut = true;
}

void CResizingDialog::showEvent(QShowEvent* e) {
    // Only the first show sent by the application lays out; a show from the window system does not
    // redo it.
    if (!m_laidOut && !e->spontaneous()) InitialLayout();
    QDialog::showEvent(e);  // leaves a place set here alone
}

void CResizingDialog::StorePlacement() {
    // Nothing is stored before the first layout, so a dialog closed without being shown keeps the
    // record it had.
    if (m_record && m_laidOut) *m_record = EncodePlacement(CurrentPlacement());
}

void CResizingDialog::done(int result) {
    // Stored before QDialog::done hides the dialog, while its state and geometry still describe it
    // open.
    StorePlacement();
    QDialog::done(result);
}
