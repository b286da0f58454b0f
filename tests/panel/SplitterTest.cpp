#include "corelib/Policies.h"
#include "panel/CSplitter2.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "support/RecordingHelp.h"
#include "ui/ElidedLabel.h"

#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SplitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ViewFrame::ResetCounter();
        RegKey::DeleteTree(RegKey::AppPath());  // what earlier panels stored
        split = std::make_unique<VltrnSplit>(nullptr, help);
        split->resize(1000, 600);
        split->show();
        QCoreApplication::processEvents();
    }
    RecordingHelp help;
    std::unique_ptr<VltrnSplit> split;
};

TEST_F(SplitterTest, ThePositionScalesWithTheWindowAndNeverCollapsesAPane) {
    split->ApplyLayout({true, true, 400, 0, 0});
    EXPECT_EQ(split->FirstSize(), 400);
    split->resize(500, 600);
    EXPECT_EQ(split->FirstSize(), 200);
    EXPECT_EQ(split->CurrentLayout().splitX, 200);

    // Scaled down and up again, a small pane keeps its minimum; so does the other one.
    split->ApplyLayout({true, true, 12, 0, 0});
    split->resize(100, 600);
    EXPECT_GE(split->FirstSize(), 10);
    split->ApplyLayout({true, true, 5000, 0, 0});
    split->resize(300, 600);
    EXPECT_GE(split->sizes().value(1), 50);
}

TEST_F(SplitterTest, SplitCommandsCentreTheBarAndChangeTheOrientation) {
    split->ApplyLayout({true, true, 300, 0, 0});
    split->SplitOrientation(true);  // already side by side: centred again
    EXPECT_EQ(split->FirstSize(), (1000 - 4 * CSplitter2::kBorder - CSplitter2::kBarWidth) / 2);
    split->SplitOrientation(false);
    EXPECT_FALSE(split->IsSideBySide());
    EXPECT_EQ(split->FirstSize(), (600 - 4 * CSplitter2::kBorder - CSplitter2::kBarWidth) / 2);
    EXPECT_EQ(split->widget(0), split->Panel(0));  // side 0 stays first
}

TEST_F(SplitterTest, MaximizeSwapAndSwitch) {
    ViewFrame* left = split->Panel(0);
    ViewFrame* right = split->Panel(1);
    ASSERT_EQ(split->Active(), left);
    split->MaximizeOrSplit();
    EXPECT_FALSE(split->IsSplit());
    EXPECT_TRUE(left->isVisible());
    EXPECT_FALSE(right->isVisible());

    left->setFocus();
    split->SwitchPanels();  // the other panel fills the window, usable
    EXPECT_EQ(split->Active(), right);
    EXPECT_TRUE(right->isVisible());
    EXPECT_TRUE(right->isEnabled());
    EXPECT_FALSE(left->isVisible());

    split->Swap();  // while maximized: the other panel, now on the other side, shows
    EXPECT_EQ(split->Active(), left);
    EXPECT_TRUE(left->isVisible());
    EXPECT_EQ(split->Panel(1), left);
    EXPECT_EQ(left->Index(), 1);
    EXPECT_EQ(right->Index(), 0);

    split->MaximizeOrSplit();
    EXPECT_TRUE(split->IsSplit());
    EXPECT_TRUE(left->isVisible() && right->isVisible());
    EXPECT_EQ(split->widget(0), right);  // swapped places
    split->Swap();
    EXPECT_EQ(split->widget(0), left);
    EXPECT_EQ(split->Active(), left);  // the active panel stays active
}

// A position stored by a window of another size (a maximized one) keeps its share of
// the width, whether the panels are already laid out or not yet shown.
TEST_F(SplitterTest, AStoredPositionKeepsItsProportionInAnotherSize) {
    VltrnSplit::Layout stored{true, true, 980, 0, 0};
    stored.width = 1400;
    stored.height = 800;
    split->ApplyLayout(stored);
    EXPECT_NEAR(split->FirstSize(), 700, 1);  // 70 % of 1000

    VltrnSplit hidden(nullptr, help);
    stored.splitX = 700;
    hidden.ApplyLayout(stored);
    hidden.resize(1000, 600);
    hidden.show();
    QCoreApplication::processEvents();
    EXPECT_NEAR(hidden.FirstSize(), 500, 1);
    const VltrnSplit::Layout now = hidden.CurrentLayout();
    EXPECT_EQ(now.width, 1000);
    EXPECT_NEAR(now.splitX, 500, 1);
}

TEST_F(SplitterTest, AStoredLayoutComesBack) {
    split->ApplyLayout({false, false, 0, 250, 1});
    const VltrnSplit::Layout l = split->CurrentLayout();
    EXPECT_FALSE(l.split);
    EXPECT_FALSE(l.sideBySide);
    EXPECT_EQ(l.activeSide, 1);
    EXPECT_TRUE(split->Panel(1)->isVisible());
    EXPECT_FALSE(split->Panel(0)->isVisible());
}

// The bar follows the keys while it is being dragged: 16 pixels, 1 with Ctrl; Esc
// puts it back, Enter keeps it.
TEST(CSplitter2, KeyboardTrackingAndTheLock) {
    CSplitter2 s(Qt::Horizontal);
    s.addWidget(new QLabel(QStringLiteral("a")));
    s.addWidget(new QLabel(QStringLiteral("b")));
    s.resize(800, 400);
    s.show();
    QCoreApplication::processEvents();
    s.SetFirstSize(300);
    QSplitterHandle* handle = s.handle(1);
    const auto press = [&] { QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 100)); };
    const auto release = [&] { QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(3, 100)); };

    press();
    QTest::keyClick(handle, Qt::Key_Right);
    QTest::keyClick(handle, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(handle, Qt::Key_Escape);
    release();
    EXPECT_EQ(s.FirstSize(), 300);

    press();
    QTest::keyClick(handle, Qt::Key_Right);
    QTest::keyClick(handle, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(handle, Qt::Key_Return);
    EXPECT_EQ(s.FirstSize(), 317);

    s.SetCanTrack([] { return false; });
    press();
    QTest::keyClick(handle, Qt::Key_Left);
    QTest::keyClick(handle, Qt::Key_Return);
    release();
    EXPECT_EQ(s.FirstSize(), 317);
}

}  // namespace

namespace {

TEST_F(SplitterTest, MatchStepAndAppearanceActOnThePanels) {
    QTemporaryDir dir;
    for (const char* n : {"a", "b", "c"}) QDir(dir.path()).mkdir(QLatin1String(n));
    split->Start(PIDL::FromPath(dir.path()), {}, PIDL::FromPath(dir.path() + QStringLiteral("/b")), {});
    const auto wait = [](ViewFrame* p) { return QTest::qWaitFor([p] { return !p->IsLoading(); }, 10000); };
    ASSERT_TRUE(wait(split->Panel(0)) && wait(split->Panel(1)));

    // Both step only when both can: the right panel (b is empty) cannot.
    const QString before = split->Active()->View()->GetFocusedItemText();
    split->StepSelection(1, true);
    EXPECT_EQ(split->Active()->View()->GetFocusedItemText(), before);
    split->StepSelection(1, false);
    EXPECT_NE(split->Active()->View()->GetFocusedItemText(), before);

    split->Match();
    ASSERT_TRUE(wait(split->Active()));
    EXPECT_EQ(split->Active()->CurrentPidl(), PIDL::FromPath(dir.path() + QStringLiteral("/b")));

    split->SetAppearance(0x000000FF, 0x00FF0000, {});  // red text on blue
    const QPalette p = split->Panel(1)->View()->View()->DetailsView()->palette();
    EXPECT_EQ(p.color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(p.color(QPalette::Base), QColor(0, 0, 255));
    // A new view of the panel keeps them.
    split->Panel(0)->Navigate(PIDL::FromPath(dir.path()), ViewFrame::SBSP_ABSOLUTE, true, true);
    EXPECT_EQ(split->Panel(0)->View()->View()->DetailsView()->palette().color(QPalette::Base), QColor(0, 0, 255));
}

// A folder with a very long path: its title is shortened in the middle with the whole
// path in the tool tip, and the window never grows for it, not even for a moment.
TEST(PanelTitle, ALongPathNeverWidensTheWindow) {
    ViewFrame::ResetCounter();
    RegKey::DeleteTree(RegKey::AppPath());
    QTemporaryDir dir;
    QString deep = dir.path();
    while (deep.size() < 300) deep += QStringLiteral("/a-rather-long-folder-name");
    ASSERT_TRUE(QDir().mkpath(deep));
    RecordingHelp help;
    QMainWindow window;
    auto* split = new VltrnSplit(nullptr, help);
    window.setCentralWidget(split);
    window.resize(700, 500);
    window.show();
    split->Start(PIDL::FromPath(dir.path()), {}, PIDL::FromPath(dir.path()), {});
    const int screenWidth = window.screen()->availableGeometry().width();
    ViewFrame* panel = split->Panel(0);
    panel->Navigate(PIDL::FromPath(deep), ViewFrame::SBSP_ABSOLUTE, true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsLoading(); }, 10000));
    QCoreApplication::processEvents();

    EXPECT_LT(window.minimumSizeHint().width(), screenWidth);
    EXPECT_LT(split->minimumSizeHint().width(), 400);
    EXPECT_EQ(window.width(), 700);
    auto* title = qobject_cast<ElidedLabel*>(panel->TitleBar());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->FullText(), deep);
    EXPECT_TRUE(title->IsElided());
    EXPECT_TRUE(title->text().contains(QStringLiteral("\u2026")));
    EXPECT_TRUE(title->text().startsWith(dir.path().left(5)));  // the start and the end stay
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("name")));
    EXPECT_EQ(title->toolTip(), deep);

    // More room shows more of it, and a short path shows whole, without a tool tip.
    const int before = title->text().size();
    window.resize(1000, 500);
    QCoreApplication::processEvents();
    EXPECT_GT(title->text().size(), before);
    panel->Navigate(PIDL::FromPath(dir.path()), ViewFrame::SBSP_ABSOLUTE, true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsLoading(); }, 10000));
    EXPECT_EQ(title->text(), dir.path());
    EXPECT_TRUE(title->toolTip().isEmpty());
}

}  // namespace
