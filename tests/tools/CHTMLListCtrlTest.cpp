/*
 * Drives a CHTMLListCtrl shown on screen with simulated keys, clicks and wheel events, and checks
 * layout, scrolling, selection, link commands, notifications and painting. ListFixture gives the
 * list a 320-by-200 viewport without a frame and records every notify signal as a code and index
 * in notes. Tests clear notes just before the action they check. Item heights come either from a
 * fixed value or from measuring the markup in the list's font. Expected pixel positions are
 * derived from kRow and kPage.
 */
#include "tools/CHTMLListCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Base command id: a click on link n sends kId + n.
constexpr int kId = 12;
constexpr int kRow = 40;    // fixed item height of the keyboard fixtures
// 200 / 40 = 5 rows per page.
constexpr int kPage = 200;  // viewport height: five rows a page

struct Note {
    int code;
    int index;
};

class ListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        list.setFrameStyle(QFrame::NoFrame);
        list.resize(320, kPage);
        list.show();
        // Key clicks go to the active, focused window, and item heights depend on the real
        // viewport, so the list must be exposed and active first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        list.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
        // With no frame, the viewport gets the full 200 pixels that the arithmetic below assumes.
        ASSERT_EQ(list.viewport()->height(), kPage);
        // The item data pointer is ignored; only the code and index are recorded.
        QObject::connect(&list, &CHTMLListCtrl::notify, [this](int code, int index, void*) {
            notes.push_back({code, index});
        });
    }

    void FillRows(int n) {
        // Row i covers y = 40·i to 40·i + 39 before scrolling.
        for (int i = 0; i < n; ++i) list.InsertItem(QStringLiteral("row %1").arg(i), kRow);
    }

    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Note& n : notes) codes.push_back(n.code);
        return codes;
    }

    // Centre of a link of an item on screen, in viewport coordinates.
    QPoint LinkPoint(int item, int linkSeq) {
        // The item is drawn first, before its link areas are read.
        list.viewport()->repaint();
        const QRect r = list.ItemRect(item);
        const QRectF area = list.Item(item).links.Bounds(linkSeq);
        EXPECT_FALSE(area.isEmpty());
        // Link bounds are relative to the text origin, so the item's top-left corner and the
        // margins are added.
        return (area.center() + QPointF(r.left() + CHTMLListCtrl::kMarginLeft,
                                        r.top() + CHTMLListCtrl::kMarginTop))
            .toPoint();
    }

    CHTMLListCtrl list{kId};
    std::vector<Note> notes;
};

TEST_F(ListFixture, MeasuredHeightsAndTheScrollRange) {
    html::DrawHTMLTools tools(list.font());
    // The line height is rounded up to whole pixels, as the list's own measurement does.
    const int line = int(std::ceil(tools.LineHeight()));
    const int one = list.InsertItem(QStringLiteral("<a>one line</a>"));
    const int two = list.InsertItem(QStringLiteral("<a>path</a><br><t>a <b> line</t>"));
    const int fixed = list.InsertItem(QStringLiteral("fixed"), 33);
    const int hidden = list.InsertItem(QStringLiteral("hidden"), 0, false);
    // A measured height is 5 pixels above, the lines, then 5 below.
    EXPECT_EQ(list.ItemHeight(one), 5 + line + 5);
    EXPECT_EQ(list.ItemHeight(two), 5 + 2 * line + 5);
    EXPECT_EQ(list.ItemHeight(fixed), 33);
    list.ItemHeight(hidden);
    // The hidden item adds nothing to the scroll range.
    EXPECT_EQ(list.ScrollRange(), qint64(5 + line + 5 + 5 + 2 * line + 5 + 33));
    // An item's id is its insertion index.
    EXPECT_EQ(list.Item(two).id, two);
}

TEST_F(ListFixture, LongTextsWrapAgainWhenTheWidthChanges) {
    QString words;
    for (int i = 0; i < 40; ++i) words += QStringLiteral("word ");
    const int i = list.InsertItem(words);
    const int wide = list.ItemHeight(i);
    list.resize(160, kPage);
    // At half the width the words wrap onto more lines; at the old width the height is the same
    // again.
    EXPECT_GT(list.ItemHeight(i), wide);
    list.resize(320, kPage);
    EXPECT_EQ(list.ItemHeight(i), wide);
}

struct KeyCase {
    const char* name;
    int current;              // before the key
    int scroll;               // scroll position before the key
    std::vector<int> hidden;  // items made invisible
    Qt::Key key;
    int expected;
};

class ListKeys : public ListFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ListKeys, MovesTheCurrentItem) {
    const KeyCase& c = GetParam();
    // 20 rows of 40 pixels make 800 pixels, so the largest scroll position is 600.
    FillRows(20);  // 20 rows of 40 pixels, five a page
    for (int h : c.hidden) list.SetItemVisible(h, false);
    if (c.current >= 0) list.SelectItem(c.current);
    // The scroll position is set after SelectItem, which would otherwise scroll the item into
    // view.
    list.verticalScrollBar()->setValue(c.scroll);
    // Notices from the setup are dropped, so only the key's notices are checked.
    notes.clear();
    QTest::keyClick(&list, c.key);
    EXPECT_EQ(list.GetCurrentItem(), c.expected) << c.name;
    if (c.expected != c.current) {
        ASSERT_FALSE(notes.empty()) << c.name;
        EXPECT_EQ(notes.back().code, CHTMLListCtrl::kNotifyCurrentChanged);
        EXPECT_EQ(notes.back().index, c.expected);
        // The new current item is on screen.
        const QRect r = list.ItemRect(c.expected);
        EXPECT_GE(r.top(), 0) << c.name;
        EXPECT_LE(r.bottom(), kPage) << c.name;
    } else {
        EXPECT_TRUE(notes.empty()) << c.name;
    }
}

// Page down from row 1 at scroll 0: its centre, y = 60, plus 200 gives 260, which is in row 6.
// Page up from row 12 at scroll 400: 500 − 200 = 300 gives row 7. When the view cannot move a
// whole page, such as only 120 pixels from scroll 480 or 120, the last or first visible row is
// taken.
const KeyCase kKeyCases[] = {
    {"up at the first stays", 0, 0, {}, Qt::Key_Up, 0},
    {"up with none takes the first", -1, 0, {}, Qt::Key_Up, 0},
    {"down at the last stays", 19, 600, {}, Qt::Key_Down, 19},
    {"down with none takes the last", -1, 0, {}, Qt::Key_Down, 19},
    {"down", 3, 0, {}, Qt::Key_Down, 4},
    {"home", 7, 120, {}, Qt::Key_Home, 0},
    {"end", 7, 120, {}, Qt::Key_End, 19},
    {"up skips hidden items", 5, 0, {3, 4}, Qt::Key_Up, 2},
    {"down skips hidden items", 2, 0, {3, 4}, Qt::Key_Down, 5},
    {"home and end take visible items", 7, 0, {0, 1}, Qt::Key_Home, 2},
    {"end takes the last visible item", 7, 0, {19}, Qt::Key_End, 18},
    {"up at the first visible stays", 1, 0, {0}, Qt::Key_Up, 1},
    // Page keys: the item at the current item's centre moved by one page.
    {"page down", 1, 0, {}, Qt::Key_PageDown, 6},
    {"page up", 12, 400, {}, Qt::Key_PageUp, 7},
    {"page down on the last page takes the last", 16, 600, {}, Qt::Key_PageDown, 19},
    {"page down hitting the end takes the last", 12, 480, {}, Qt::Key_PageDown, 19},
    {"page up hitting the top takes the first", 5, 120, {}, Qt::Key_PageUp, 0},
    {"page up hitting the top skips hidden", 5, 120, {0}, Qt::Key_PageUp, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, ListKeys, ::testing::ValuesIn(kKeyCases));

// Without a current item, page down only scrolls by one viewport height.
TEST_F(ListFixture, PageKeysWithoutACurrentItemOnlyScroll) {
    FillRows(20);
    QTest::keyClick(&list, Qt::Key_PageDown);
    EXPECT_EQ(list.ScrollPos(), kPage);
    EXPECT_EQ(list.GetCurrentItem(), -1);
    EXPECT_TRUE(notes.empty());
}

TEST_F(ListFixture, TheScrollBarCoversAllShownItemsAfterABurst) {
    FillRows(20);
    list.SetItemVisible(3, false);
    QScrollBar* bar = list.verticalScrollBar();
    // 19 shown rows × 40 − 200 = 560. QTRY retries until the scroll bar has been updated.
    QTRY_COMPARE(bar->maximum(), 19 * kRow - kPage);
    EXPECT_EQ(bar->pageStep(), kPage);
    // A hidden insert must not change the range; only the shown row raises it to 20 × 40 − 200 =
    // 600.
    list.InsertItem(QStringLiteral("hidden"), kRow, false);
    list.InsertItem(QStringLiteral("shown"), kRow);
    QTRY_COMPARE(bar->maximum(), 20 * kRow - kPage);
}

TEST_F(ListFixture, ScrollingAnItemIntoView) {
    FillRows(20);
    list.SelectItem(10);  // below the page: its bottom at the bottom
    // Row 10 ends at 440, and 440 − 200 = 240 = 11 × 40 − 200.
    EXPECT_EQ(list.ScrollPos(), 11 * kRow - kPage);
    list.SelectItem(12);  // also below
    EXPECT_EQ(list.ScrollPos(), 13 * kRow - kPage);
    list.SelectItem(10);  // in view: stays
    EXPECT_EQ(list.ScrollPos(), 13 * kRow - kPage);
    list.SelectItem(2);   // above: its top at the top
    // Row 2 starts at 80, which becomes the scroll position.
    EXPECT_EQ(list.ScrollPos(), 2 * kRow);
}

TEST_F(ListFixture, WheelAndScrollBarSteps) {
    FillRows(20);
    // A delta of −120 is one wheel notch downward.
    QWheelEvent wheel(QPointF(10, 10), list.mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &wheel);
    EXPECT_EQ(list.ScrollPos(), CHTMLListCtrl::kWheelStep);
    list.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(list.ScrollPos(), CHTMLListCtrl::kWheelStep + CHTMLListCtrl::kScrollStep);
    list.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(list.ScrollPos(), CHTMLListCtrl::kWheelStep);
    // The wheel stops at the ends.
    QWheelEvent up(QPointF(10, 10), list.mapToGlobal(QPointF(10, 10)), QPoint(),
                   QPoint(0, 1200), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &up);
    EXPECT_EQ(list.ScrollPos(), 0);
}

TEST_F(ListFixture, ClicksSelectAndLinksSendCommands) {
    // <a> is link 0 and <a1> is link 1 of the first item.
    list.InsertItem(QStringLiteral("<a>sub/notes.txt</a><br><t>alpha </t><a1>beta</a1><t> gamma</t>"));
    list.InsertItem(QStringLiteral("<a>other.txt</a><br>plain text only"));
    QSignalSpy commands(&list, &CHTMLListCtrl::command);

    // Plain text of an item: selected, no command.
    const QRect second = list.ItemRect(1);
    // A point on the plain-text second line of item 1, away from any link.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(200, second.bottom() - 8));
    EXPECT_EQ(list.GetCurrentItem(), 1);
    EXPECT_EQ(commands.count(), 0);
    // Left click on a new item: codes 2, 1 and 3, with 1 between them when the current item
    // changes.
    EXPECT_EQ(Codes(), (std::vector<int>{2, 1, 3}));
    EXPECT_TRUE(list.hasFocus());

    // The match link of the first: selected, then base id + 1.
    notes.clear();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, LinkPoint(0, 1));
    EXPECT_EQ(list.GetCurrentItem(), 0);
    EXPECT_EQ(Codes(), (std::vector<int>{2, 1, 3}));
    ASSERT_EQ(commands.count(), 1);
    // Link 1 sends kId + 1.
    EXPECT_EQ(commands.at(0).at(0).toInt(), kId + 1);

    // Its path link: the base id itself.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, LinkPoint(0, 0));
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands.at(1).at(0).toInt(), kId);

    // Right button: codes 6, (1 when the item changes), 7, never a command.
    notes.clear();
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, QPoint(200, second.bottom() - 8));
    EXPECT_EQ(Codes(), (std::vector<int>{6, 1, 7}));
    EXPECT_EQ(commands.count(), 2);

    // Empty space below the items: nothing is current.
    notes.clear();
    // Three pixels above the viewport bottom, below both items.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(100, kPage - 3));
    EXPECT_EQ(list.GetCurrentItem(), -1);
    EXPECT_EQ(Codes(), (std::vector<int>{2, 1, 3}));

    notes.clear();
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(200, second.bottom() - 8));
    const std::vector<int> codes = Codes();
    // Only the presence of code 4 is checked, not the full sequence of the double click.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 4), codes.end());
}

TEST_F(ListFixture, EnterRunsTheCurrentItemsFirstLink) {
    list.InsertItem(QStringLiteral("no link"));
    // <a1> comes first in the text, so Enter runs it and sends kId + 1, even though <a> is link 0.
    list.InsertItem(QStringLiteral("x <a1>match</a1> <a>path</a>"));
    QSignalSpy commands(&list, &CHTMLListCtrl::command);
    list.SelectItem(0);
    QTest::keyClick(&list, Qt::Key_Return);
    // An item without links sends no command.
    EXPECT_EQ(commands.count(), 0);
    list.SelectItem(1);
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toInt(), kId + 1);
}

TEST_F(ListFixture, HiddenItemsTakeNoSpaceAndCannotBeHit) {
    FillRows(3);
    list.SetItemVisible(1, false);
    EXPECT_EQ(list.ScrollRange(), 2 * kRow);
    // With row 1 hidden, row 2 moves up to y = 40–79, so y = 45 hits it.
    EXPECT_EQ(list.ItemAt(QPoint(5, kRow + 5)), 2);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(5, kRow + 5));
    EXPECT_EQ(list.GetCurrentItem(), 2);

    // Made visible again through a walk: its height is back.
    int walked = 0;
    // The callback returns whether to go on: id 0 returns true and id 1 returns false, so the walk
    // stops after two items.
    list.Walk([&walked](HTMLLIST_ITEM& item) {
        ++walked;
        item.visible = true;
        return item.id < 1;  // stops after the second item
    });
    EXPECT_EQ(walked, 2);
    // Row 1 is visible again, and its 40 pixels return to the range.
    EXPECT_EQ(list.ScrollRange(), 3 * kRow);
    EXPECT_EQ(list.ItemAt(QPoint(5, kRow + 5)), 1);
}

TEST_F(ListFixture, DeleteAllAnnouncesEveryItemOnce) {
    int data[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) list.SetItemData(list.InsertItem(QStringLiteral("x")), &data[i]);
    list.SelectItem(1);
    std::vector<void*> freed;
    int countSeen = -1;
    // Connected after SelectItem, so only the deletion notices are seen; countSeen keeps the count
    // from the last notice.
    QObject::connect(&list, &CHTMLListCtrl::notify, [&](int code, int, void* d) {
        if (code == CHTMLListCtrl::kNotifyDeleteItem) {
            freed.push_back(d);
            countSeen = list.Count();
        }
    });
    list.DeleteAllItems();
    // Each data pointer is announced once, in insertion order.
    EXPECT_EQ(freed, (std::vector<void*>{&data[0], &data[1], &data[2]}));
    EXPECT_EQ(countSeen, 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetCurrentItem(), -1);
    EXPECT_EQ(list.ScrollRange(), 0);
    list.viewport()->repaint();  // paints an empty list
}

TEST_F(ListFixture, CopyPutsTheCurrentItemsTextWithoutTags) {
    list.InsertItem(QStringLiteral("<a>sub/a&amp;b.txt</a><br><t>x <y> z</t>"));
    list.SelectItem(0);
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    // &amp; becomes &, <br> becomes a newline, and the known tags are dropped; "<y>" inside the
    // text part comes out unchanged.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("sub/a&b.txt\nx <y> z"));
}

TEST_F(ListFixture, ALongListMeasuresOnlyWhatItShows) {
    for (int i = 0; i < 100000; ++i)
        list.InsertItem(QStringLiteral("<a>folder/file%1.txt</a><br><t>context</t> <a1>m</a1>").arg(i));
    // Counts the items measured exactly rather than estimated.
    const auto exactCount = [this] {
        int n = 0;
        list.Walk([&n](HTMLLIST_ITEM& item) {
            n += item.exact ? 1 : 0;
            return true;
        });
        return n;
    };
    list.viewport()->repaint();
    QTest::keyClick(&list, Qt::Key_End);
    list.viewport()->repaint();
    EXPECT_EQ(list.GetCurrentItem(), 99999);
    // Painting the first and the last page measured fewer than 50 of the 100000 items.
    EXPECT_LT(exactCount(), 50);
    // The last item sits at the bottom of the view.
    const QRect last = list.ItemRect(99999);
    // QRect::bottom is top + height − 1, so bottom + 1 = 200 puts the item flush with the viewport
    // bottom.
    EXPECT_EQ(last.bottom() + 1, kPage);
    // A new width re-estimates everything and again measures only what shows.
    list.resize(200, kPage);
    list.viewport()->repaint();
    // The new width drops the old measurements, and again only the shown items are measured.
    EXPECT_LT(exactCount(), 50);
    EXPECT_EQ(list.GetCurrentItem(), 99999);
}

TEST_F(ListFixture, SeparatorsAndTheCurrentBackgroundArePainted) {
    list.SetStyle(CHTMLListCtrl::kStyleSeparators);
    FillRows(3);
    list.SelectItem(1);
    const QImage img = list.viewport()->grab().toImage();
    // y = 60 is inside row 1, the current item.
    EXPECT_EQ(QColor(img.pixel(200, kRow + 20)), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(QColor(img.pixel(200, 20)), QColor(Qt::white));
    // y = 39 is the last pixel of row 0, where its separator is drawn.
    EXPECT_EQ(QColor(img.pixel(200, kRow - 1)), QColor(0xC8, 0xC8, 0xC8));
}

}  // namespace
