/*
 * Tests CResizingDialog, which remembers its placement in a 44-byte record of eleven little-endian
 * int32 fields. The fields are the length, flags, show state, minimized and maximized positions,
 * and the normal rect as left, top, exclusive right and bottom. DecodePlacement rejects records
 * that can't be placements, and FitRectToNearestScreen moves a rect that lies off every screen. On
 * show, the dialog either centres at its natural size or restores the saved rect and show state,
 * then writes the record back when closed. TestDialog grows its natural size through
 * OnInitialLayout and records the OnResize and OnAfterLayout calls.
 */
#include "ui/ResizingDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QtEndian>

#include <gtest/gtest.h>

#include <climits>

namespace {

using Placement = CResizingDialog::Placement;

// A dialog whose natural size is known and whose hooks leave a trace.
class TestDialog : public CResizingDialog {
public:
    // The 300 by 200 minimum body sets the base sizeHint. The grow amount is then added by
    // OnInitialLayout, so the test can check that the hook's rect becomes the minimum.
    TestDialog(int flags, QByteArray* record, QWidget* parent = nullptr, QSize grow = {})
        : CResizingDialog(flags, record, parent), m_grow(grow) {
        auto* body = new QWidget(this);
        body->setMinimumSize(300, 200);
        (new QVBoxLayout(this))->addWidget(body);
    }
    // The size the dialog should open at on first show: sizeHint plus the growth that
    // OnInitialLayout adds.
    QSize Natural() const { return sizeHint() + m_grow; }

    int resizes = 0, afterLayouts = 0;
    QSize resizeDelta;
    QRect geometryAfterLayout;

protected:
    void OnInitialLayout(QRect& r) override { r.setSize(r.size() + m_grow); }
    // Records how much the restored size differs from the natural one. After a 100 by 80 larger
    // save, this is (100, 80).
    void OnResize(int dw, int dh) override {
        ++resizes;
        resizeDelta = QSize(dw, dh);
    }
    void OnAfterLayout() override {
        ++afterLayouts;
        // Saves the geometry at the time of the call, so tests can check that the hook ran after
        // the final placement.
        geometryAfterLayout = geometry();
    }

private:
    QSize m_grow;
};

QRect Screen() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Only showCmd and the normal rect are set; the other fields keep their Placement defaults.
QByteArray Record(int showCmd, const QRect& normal) {
    Placement p;
    p.showCmd = showCmd;
    p.normal = normal;
    return CResizingDialog::EncodePlacement(p);
}

// A record that doesn't decode fails the test, and the default Placement lets later checks still
// run.
Placement Decoded(const QByteArray& record) {
    const auto p = CResizingDialog::DecodePlacement(record);
    EXPECT_TRUE(p.has_value());
    return p.value_or(Placement{});
}

TEST(ResizingDialog, PlacementRecordRoundTripsInTheWindowsLayout) {
    Placement p;
    p.flags = 2;
    p.showCmd = CResizingDialog::kShowMaximized;
    p.minPosition = QPoint(-1, -1);
    p.maxPosition = QPoint(-8, -30);
    p.normal = QRect(-1200, 40, 640, 480);
    const QByteArray record = CResizingDialog::EncodePlacement(p);
    ASSERT_EQ(record.size(), 44);
    const auto field = [&record](int i) {
        return qFromLittleEndian<qint32>(record.constData() + 4 * i);
    };
    EXPECT_EQ(field(0), 44);
    // kShowMaximized is stored as 3 in the show-state field.
    EXPECT_EQ(field(2), 3);
    EXPECT_EQ(field(7), -1200);
    // -1200 + 640 = -560.
    EXPECT_EQ(field(9), -560);  // right edge, exclusive
    // Bottom is 40 + 480 = 520, also exclusive.
    EXPECT_EQ(field(10), 520);
    EXPECT_EQ(CResizingDialog::DecodePlacement(record), p);
}

TEST(ResizingDialog, RecordsThatCannotBePlacementsAreIgnored) {
    // The good record holds left 10, top 20, right 310 and bottom 220.
    const QByteArray good = Record(1, QRect(10, 20, 300, 200));
    const auto patched = [&good](int field, qint32 value) {
        QByteArray r = good;
        qToLittleEndian<qint32>(value, r.data() + 4 * field);
        return r;
    };
    const struct {
        const char* what;
        QByteArray record;
    } cases[] = {
        {"empty", {}},
        {"short", good.left(43)},
        {"oversized", good + QByteArray(4, '\0')},
        {"all zero", QByteArray(44, '\0')},
        {"other length field", patched(0, 40)},
        {"unknown show state", patched(2, 12)},
        {"negative show state", patched(2, -1)},
        {"right left of left", patched(9, 5)},
        {"no height", patched(10, 20)},
        {"edge at the integer limit", patched(9, INT_MAX)},
        {"edge at the negative limit", patched(7, INT_MIN)},
        {"garbage", QByteArray(44, '\xA5')},
    };
    // Each case differs from the good record in one way: wrong size, wrong length field, a show
    // state outside the accepted set, an empty or inverted rect, or an edge at an int limit.
    for (const auto& c : cases)
        EXPECT_FALSE(CResizingDialog::DecodePlacement(c.record).has_value()) << c.what;
    EXPECT_TRUE(CResizingDialog::DecodePlacement(good).has_value());
}

// Two side-by-side screens. The right one spans x 1920 to 3199 and y 0 to 1023.
TEST(ResizingDialog, FitMovesOnlyRectsOffEveryScreenOntoTheNearest) {
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const struct {
        const char* what;
        QRect in, out;
    } cases[] = {
        {"inside", QRect(100, 100, 400, 300), QRect(100, 100, 400, 300)},
        {"partly off", QRect(-200, 900, 400, 300), QRect(-200, 900, 400, 300)},
        {"right of the second", QRect(5000, 100, 400, 300), QRect(2800, 100, 400, 300)},
        {"below the second", QRect(2500, 3000, 400, 300), QRect(2500, 724, 400, 300)},
        {"above left of the first", QRect(-3000, -3000, 400, 300), QRect(0, 0, 400, 300)},
        {"larger than the screen", QRect(5000, 0, 2000, 1500), QRect(1920, 0, 1280, 1024)},
    };
    // Only rects that touch no screen move, so "partly off" stays put. The x 5000 case moves left
    // to 1920 + 1280 - 400 = 2800. The y 3000 case moves up to 1024 - 300 = 724. The rect larger
    // than the screen is cut to the whole screen. With no screens, the rect is returned unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(CResizingDialog::FitRectToNearestScreen(c.in, screens), c.out) << c.what;
    EXPECT_EQ(CResizingDialog::FitRectToNearestScreen(QRect(-9000, 0, 10, 10), {}),
              QRect(-9000, 0, 10, 10));
}

TEST(ResizingDialog, FirstOpenIsCentredAtItsNaturalSizeAndWritesTheRecord) {
    QWidget parent;
    parent.setGeometry(100, 50, 600, 500);
    QWidget other;
    other.setGeometry(300, 200, 200, 100);
    QWidget corner;
    corner.setGeometry(Screen().right() - 50, Screen().bottom() - 50, 100, 100);
    const struct {
        const char* what;
        QWidget* parent;
        QWidget* centerOn;
        // Centring on the corner parent would push the dialog past the screen, so it is expected
        // to be moved in until its bottom-right meets the available area's bottom-right.
        QPoint center;  // null: pushed into the screen's corner instead
    } cases[] = {
        {"parent", &parent, nullptr, parent.geometry().center()},
        {"given widget", &parent, &other, other.geometry().center()},
        {"no parent", nullptr, nullptr, Screen().center()},
        {"parent at the screen's corner", &corner, nullptr, QPoint()},
    };
    for (const auto& c : cases) {
        QByteArray record;
        TestDialog d(CResizingDialog::kResizeBoth, &record, c.parent);
        if (c.centerOn) d.SetCenterOn(c.centerOn);
        const QSize natural = d.Natural();
        d.show();
        const QRect g = d.geometry();
        EXPECT_EQ(g.size(), natural) << c.what;
        EXPECT_EQ(d.minimumSize(), natural) << c.what;
        if (c.center.isNull()) {
            EXPECT_EQ(g.bottomRight(), Screen().bottomRight()) << c.what;
        } else {
            // Up to 2 pixels of error are allowed, since halving odd sizes rounds.
            EXPECT_LE((g.center() - c.center).manhattanLength(), 2) << c.what;
        }
        // A first open never calls OnResize, and calls OnAfterLayout once, with the final
        // geometry.
        EXPECT_EQ(d.resizes, 0) << c.what;
        EXPECT_EQ(d.afterLayouts, 1) << c.what;
        EXPECT_EQ(d.geometryAfterLayout, g) << c.what;
        const Placement p = Decoded(record);
        EXPECT_EQ(p.showCmd, CResizingDialog::kShowNormal) << c.what;
        // Showing is enough to write the record; it holds the centred rect as the normal one.
        EXPECT_EQ(p.normal, g) << c.what;
        d.reject();
    }
}

TEST(ResizingDialog, InitialLayoutHookSetsTheMinimum) {
    QByteArray record;
    TestDialog d(CResizingDialog::kResizeBoth, &record, nullptr, QSize(60, 10));
    const QSize natural = d.Natural();
    d.show();
    EXPECT_EQ(d.size(), natural);
    EXPECT_EQ(d.minimumSize(), natural);
    d.resize(10, 10);
    EXPECT_EQ(d.size(), natural);
    d.reject();
}

TEST(ResizingDialog, ReopensWhereAndAsLargeAsItWasClosed) {
    QByteArray record;
    QSize natural;
    const QRect moved(40, 30, 0, 0);
    QRect closedAt;
    {
        TestDialog d(CResizingDialog::kResizeBoth, &record);
        natural = d.Natural();
        d.show();
        closedAt = QRect(moved.topLeft(), natural + QSize(100, 80));
        d.setGeometry(closedAt);
        // Accepting the dialog writes the rect it has at that moment into the record.
        d.accept();
    }
    EXPECT_EQ(Decoded(record).normal, closedAt);

    TestDialog d(CResizingDialog::kResizeBoth, &record);
    d.show();
    EXPECT_EQ(d.geometry(), closedAt);
    EXPECT_EQ(d.minimumSize(), natural);  // still allowed back to its natural size
    // Restoring a larger saved size calls OnResize once, with the growth over the natural size.
    EXPECT_EQ(d.resizes, 1);
    EXPECT_EQ(d.resizeDelta, QSize(100, 80));
    d.reject();
}

TEST(ResizingDialog, PlaceOnAScreenThatIsGoneMovesOntoTheScreen) {
    const QRect far(Screen().right() + 5000, Screen().bottom() + 4000, 400, 300);
    QByteArray record = Record(CResizingDialog::kShowNormal, far);
    TestDialog d(CResizingDialog::kResizeBoth, &record);
    d.show();
    // The saved 400 by 300 is never taken below the natural size. The rect is then moved from the
    // far, screen-less place onto the screen.
    EXPECT_EQ(d.size(), QSize(400, 300).expandedTo(d.Natural()));
    EXPECT_TRUE(Screen().contains(d.geometry())) << d.geometry().x() << "," << d.geometry().y();
    d.reject();
}

TEST(ResizingDialog, SavedHiddenOrMinimizedOpensNormal) {
    QByteArray record;
    {
        TestDialog d(CResizingDialog::kResizeBoth, &record);
        d.show();
        d.setWindowState(Qt::WindowMinimized);
        d.reject();
    }
    // A minimized dialog records kShowMinimized when it is closed.
    EXPECT_EQ(Decoded(record).showCmd, CResizingDialog::kShowMinimized);

    const QRect normal(50, 60, 500, 400);
    // The minimized record from above, plus records with show states 0, 6, 7 and 11.
    const QByteArray records[] = {record, Record(0, normal), Record(6, normal), Record(7, normal),
                                  Record(11, normal)};
    for (const QByteArray& saved : records) {
        record = saved;
        const int showCmd = Decoded(saved).showCmd;
        TestDialog d(CResizingDialog::kResizeBoth, &record);
        d.show();
        EXPECT_FALSE(d.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) << showCmd;
        // Each opens normal at its saved rect and rewrites its show state as kShowNormal.
        EXPECT_EQ(d.geometry(), Decoded(saved).normal) << showCmd;
        EXPECT_EQ(Decoded(record).showCmd, CResizingDialog::kShowNormal) << showCmd;
        d.reject();
    }
}

TEST(ResizingDialog, SavedMaximizedOpensMaximizedAndKeepsItsNormalPlace) {
    const QRect normal(50, 60, 500, 400);
    QByteArray record = Record(CResizingDialog::kShowMaximized, normal);
    TestDialog d(CResizingDialog::kResizeBoth, &record);
    d.show();
    EXPECT_TRUE(d.isMaximized());
    // The frame, title bar and all, fills the screen's available area.
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.frameGeometry() == Screen(); }));
    d.accept();
    const Placement p = Decoded(record);
    EXPECT_EQ(p.showCmd, CResizingDialog::kShowMaximized);
    // While maximized, the record keeps the rect the dialog had before it was maximized, so
    // restoring it later returns there.
    EXPECT_EQ(p.normal, normal);
}

TEST(ResizingDialog, DirectionsThatMayNotChangeStayAtTheNaturalSize) {
    const QRect saved(20, 20, 700, 500);
    const struct {
        int flags;
        bool widthFollows, heightFollows;
    } cases[] = {
        {CResizingDialog::kFixed, false, false},
        {CResizingDialog::kResizeWidth, true, false},
        {CResizingDialog::kResizeHeight, false, true},
        {CResizingDialog::kResizeBoth, true, true},
    };
    for (const auto& c : cases) {
        QByteArray record = Record(CResizingDialog::kShowNormal, saved);
        TestDialog d(c.flags, &record);
        const QSize natural = d.Natural();
        d.show();
        // A direction that may not change uses the natural size, both from the record and from
        // later resize calls. Only kResizeBoth shows a size grip.
        EXPECT_EQ(d.width(), c.widthFollows ? saved.width() : natural.width()) << c.flags;
        EXPECT_EQ(d.height(), c.heightFollows ? saved.height() : natural.height()) << c.flags;
        d.resize(900, 550);
        EXPECT_EQ(d.width(), c.widthFollows ? 900 : natural.width()) << c.flags;
        EXPECT_EQ(d.height(), c.heightFollows ? 550 : natural.height()) << c.flags;
        EXPECT_EQ(d.isSizeGripEnabled(), c.flags == CResizingDialog::kResizeBoth) << c.flags;
        d.reject();
        // Closing writes the size the dialog really had, including any direction kept at its
        // natural size.
        EXPECT_EQ(Decoded(record).normal.size(), d.size()) << c.flags;
    }
}

}  // namespace
