/*
 * Tests for CStaticHtml, a label whose <a>, <a1> and <a2> tags become links 0, 1 and 2. Clicking a
 * link, or pressing Return, Space or Enter while it has focus, emits command with the control id
 * plus the link number. The fixture puts the label between two line edits in an active window, so
 * Tab and Shift+Tab can be traced through the links and out again. Clicks beside a link reach the
 * parent only while notify is off. Text without links takes no focus, and height follows width.
 */
#include "tools/CStaticHtml.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A dialog stand-in that records the clicks reaching it.
class Parent : public QWidget {
public:
    // Counts mouse presses that the label passes on to its parent.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class StaticFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Layout order before, status, after matches the Tab order set below.
        auto* layout = new QVBoxLayout(&parent);
        before = new QLineEdit(&parent);
        layout->addWidget(before);
        layout->addWidget(status);
        after = new QLineEdit(&parent);
        layout->addWidget(after);
        // Three links, numbered 0, 1 and 2 by tag, so their commands are 1430, 1431 and 1432.
        status->setText(QStringLiteral(
            "Search finished. Found <a>3 matches</a> in 2 files, <a1>skipped</a1>: <a2>4</a2>."));
        // A widget without a focus policy keeps its place in the Tab order only once the
        // text with links has given it one.
        QWidget::setTabOrder(before, status);
        QWidget::setTabOrder(status, after);
        parent.resize(700, 150);
        parent.show();
        // Key clicks move focus only in an exposed, active window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        parent.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    }

    // Centre of link seq's rectangle in the label's coordinates, the point the tests click.
    QPoint LinkCentre(int seq) { return status->LinkRect(seq).center(); }

    Parent parent;
    QLineEdit* before = nullptr;
    // Declared after parent so that parent exists when this initialiser runs and is destroyed
    // after the label.
    CStaticHtml* status = new CStaticHtml(1430, &parent);
    QLineEdit* after = nullptr;
};

TEST_F(StaticFixture, LinksSendTheControlIdPlusTheirNumber) {
    QSignalSpy commands(status, &CStaticHtml::command);
    // Notify must not change link clicks: both passes emit the same three commands and the parent
    // sees no press.
    for (bool notify : {false, true}) {
        status->SetNotify(notify);
        commands.clear();
        QTest::mouseClick(status, Qt::LeftButton, {}, LinkCentre(2));
        QTest::mouseClick(status, Qt::LeftButton, {}, LinkCentre(0));
        QTest::mouseClick(status, Qt::LeftButton, {}, LinkCentre(1));
        ASSERT_EQ(commands.count(), 3) << notify;
        // First click was on link 2: 1430 + 2 = 1432.
        EXPECT_EQ(commands.at(0).at(0).toInt(), 1432);
        EXPECT_EQ(commands.at(1).at(0).toInt(), 1430);
        EXPECT_EQ(commands.at(2).at(0).toInt(), 1431);
    }
    EXPECT_EQ(parent.presses, 0);
}

TEST_F(StaticFixture, ClicksBesideLinksReachTheParentOnlyWithoutNotify) {
    QSignalSpy commands(status, &CStaticHtml::command);
    // x = 3 falls on the first word, left of every link, at link 0's height.
    const QPoint plain(3, status->LinkRect(0).center().y());  // on "Search"
    QTest::mouseClick(status, Qt::LeftButton, {}, plain);
    // Without notify the plain click is handed to the parent; with notify it is consumed and no
    // command is sent.
    EXPECT_EQ(parent.presses, 1);
    status->SetNotify(true);
    QTest::mouseClick(status, Qt::LeftButton, {}, plain);
    EXPECT_EQ(parent.presses, 1);
    EXPECT_EQ(commands.count(), 0);
}

TEST_F(StaticFixture, HoverShowsTheHandOverLinksOnly) {
    QTest::mouseMove(status, LinkCentre(1));
    EXPECT_EQ(status->cursor().shape(), Qt::PointingHandCursor);
    // Off the link the hand cursor is dropped again.
    QTest::mouseMove(status, QPoint(3, LinkCentre(1).y()));
    EXPECT_NE(status->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(StaticFixture, TabWalksTheLinksAndEnterRunsThem) {
    QSignalSpy commands(status, &CStaticHtml::command);
    before->setFocus();
    ASSERT_TRUE(before->hasFocus());
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(status->hasFocus());
    // Tab into the label focuses the first link, not the widget as a whole.
    EXPECT_EQ(status->FocusedLink(), 0);
    QTest::keyClick(status, Qt::Key_Return);
    QTest::keyClick(status, Qt::Key_Tab);
    EXPECT_EQ(status->FocusedLink(), 1);
    QTest::keyClick(status, Qt::Key_Space);
    QTest::keyClick(status, Qt::Key_Tab);
    // Key_Enter is the keypad key; it runs link 2 just like Return.
    QTest::keyClick(status, Qt::Key_Enter);
    ASSERT_EQ(commands.count(), 3);
    EXPECT_EQ(commands.at(0).at(0).toInt(), 1430);
    EXPECT_EQ(commands.at(1).at(0).toInt(), 1431);
    EXPECT_EQ(commands.at(2).at(0).toInt(), 1432);
    // Past the last link the focus moves on; Shift+Tab comes back to the last link.
    QTest::keyClick(status, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_TRUE(status->hasFocus());
    EXPECT_EQ(status->FocusedLink(), 2);
}

TEST_F(StaticFixture, ATextWithoutLinksIsNotATabStop) {
    // Unknown tags and an unclosed "<b" contain no link, so the label must give up its focus
    // policy.
    status->setText(QStringLiteral("<green>name</green> <i>unknown</i> <b"));
    EXPECT_EQ(status->focusPolicy(), Qt::NoFocus);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    EXPECT_EQ(status->text(), QStringLiteral("<green>name</green> <i>unknown</i> <b"));
    // With no links, the raw text is kept unchanged and TextLength counts every character of it.
    EXPECT_EQ(status->TextLength(), status->text().size());
    // Forces the unparsed text to paint at once.
    status->repaint();
}

TEST(StaticHtml, HeightFollowsTheWidth) {
    CStaticHtml label(1470);
    label.setText(QStringLiteral("masks: <a1>*.txt;*.doc;*.pdf</a1>, exclude <a2>*.bak *.tmp</a2>"));
    // A width of 10000 fits the whole text on one line, which is also the height sizeHint reports.
    const int oneLine = label.heightForWidth(10000);
    EXPECT_EQ(label.sizeHint().height(), oneLine);
    // At 60 pixels the text wraps, so the height grows.
    EXPECT_GT(label.heightForWidth(60), oneLine);
}

}  // namespace
