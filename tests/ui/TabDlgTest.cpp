/*
 * Tests CTabDlg. Ctrl page keys switch pages with wrap-around before the focused control sees
 * them. SetCurrentPage rejects out-of-range indexes and tells the pages through OnKillActive and
 * OnSetActive. A page whose OnKillActive returns false blocks tab clicks, page keys,
 * SetCurrentPage and OK. OK calls OnOK on every page, and Cancel closes without asking. The
 * fixture builds three TestPages, A, B and C, that share one log, so each test can check the order
 * of these calls.
 */
#include "ui/TabDlg.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Takes every key it is given, as a control with its own use for the page keys would.
class KeyEater : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Ctrl and Shift presses are not counted, so a key that reaches the edit counts exactly once.
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() != Qt::Key_Control && e->key() != Qt::Key_Shift) ++keys;
        // Accepting means the key stops here, so any page switch seen must have happened before
        // the edit got the key.
        e->accept();
    }
};

class TestPage : public CTabPage {
public:
    TestPage(QString title, QStringList* log) : m_title(std::move(title)), m_log(log) {
        auto* layout = new QVBoxLayout(this);
        // The edit is the page's first focusable child, so it gets the focus when the page is
        // entered.
        auto* label = new QWidget(this);  // not focusable: the focus skips it
        layout->addWidget(label);
        edit = new KeyEater(this);
        layout->addWidget(edit);
    }
    QString Title() const override { return m_title; }
    // Logs every time the dialog asks the page, and refuses the switch when mayLeave is false.
    bool OnKillActive() override {
        m_log->append(QStringLiteral("leave ") + m_title);
        return mayLeave;
    }
    void OnSetActive() override { m_log->append(QStringLiteral("enter ") + m_title); }
    void OnOK() override { m_log->append(QStringLiteral("ok ") + m_title); }

    KeyEater* edit;
    bool mayLeave = true;

private:
    QString m_title;
    QStringList* m_log;
};

class TabDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"A", "B", "C"}) {
            pages.append(new TestPage(QString::fromLatin1(t), &log));
            dlg.AddPage(pages.back());
        }
    }
    // The log is cleared after show, so tests see only the calls their own actions cause.
    void Open(int page) {
        dlg.SetCurrentPage(page);
        dlg.show();
        log.clear();
    }
    // What the user sees: the tab, the page and where the focus is.
    void ExpectOn(int i) {
        EXPECT_EQ(dlg.CurrentPage(), i);
        EXPECT_EQ(dlg.Sheet()->TabBar()->currentIndex(), i);
        EXPECT_EQ(dlg.Sheet()->findChild<QStackedWidget*>()->currentIndex(), i);
    }

    QStringList log;
    CTabDlg dlg;
    QList<TestPage*> pages;
};

TEST_F(TabDlgTest, PageKeysSwitchAndWrapBeforeTheFocusedControlSeesThem) {
    const struct {
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int to;
    } cases[] = {
        {0, Qt::Key_PageUp, Qt::ControlModifier, 2},
        {2, Qt::Key_PageDown, Qt::ControlModifier, 0},
        {0, Qt::Key_PageDown, Qt::ControlModifier, 1},
        {0, Qt::Key_Tab, Qt::ControlModifier, 1},
        {2, Qt::Key_Tab, Qt::ControlModifier, 0},
        {0, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {1, Qt::Key_PageDown, Qt::NoModifier, 1},  // no Ctrl: the control's key
    };
    Open(0);
    for (const auto& c : cases) {
        ASSERT_TRUE(dlg.SetCurrentPage(c.from));
        pages[c.from]->edit->keys = 0;
        QTest::keyClick(pages[c.from]->edit, c.key, c.mods);
        ExpectOn(c.to);
        // The edit sees the key only in the no-Ctrl row, where the page does not change.
        EXPECT_EQ(pages[c.from]->edit->keys, c.from == c.to ? 1 : 0) << c.from << "->" << c.to;
        // After a switch, the focus moves to the new page's edit.
        EXPECT_EQ(dlg.focusWidget(), pages[c.to]->edit) << c.from << "->" << c.to;
    }
}

TEST_F(TabDlgTest, SettingThePageRefusesOutOfRangeAndTellsThePages) {
    const QString longTitle(50, QLatin1Char('x'));
    dlg.AddPage(new TestPage(longTitle, &log));
    // Tab text is cut to its first 39 characters.
    EXPECT_EQ(dlg.Sheet()->TabBar()->tabText(3), longTitle.left(39));

    ASSERT_TRUE(dlg.SetCurrentPage(2));
    EXPECT_TRUE(log.isEmpty());  // not shown: no page is active yet
    dlg.show();
    EXPECT_EQ(log, QStringList{QStringLiteral("enter C")});
    EXPECT_EQ(dlg.focusWidget(), pages[2]->edit);
    log.clear();

    // With the fourth page there are indexes 0 to 3, so 4 and -1 are refused, and no page is
    // asked.
    EXPECT_FALSE(dlg.SetCurrentPage(4));
    EXPECT_FALSE(dlg.SetCurrentPage(-1));
    ExpectOn(2);
    EXPECT_TRUE(log.isEmpty());

    EXPECT_TRUE(dlg.SetCurrentPage(0));
    ExpectOn(0);
    // The old page is asked to leave before the new one is entered.
    EXPECT_EQ(log, (QStringList{QStringLiteral("leave C"), QStringLiteral("enter A")}));
}

TEST_F(TabDlgTest, PageThatRefusesToBeLeftKeepsTheDialogOnIt) {
    Open(1);
    pages[1]->mayLeave = false;

    dlg.Sheet()->TabBar()->setCurrentIndex(2);  // as a click on the tab does
    ExpectOn(1);
    QTest::keyClick(pages[1]->edit, Qt::Key_PageDown, Qt::ControlModifier);
    ExpectOn(1);
    EXPECT_FALSE(dlg.SetCurrentPage(0));
    ExpectOn(1);

    // OK first asks the current page; its refusal keeps the dialog open, with no OnOK calls.
    dlg.Buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(dlg.isVisible());
    ExpectOn(1);
    EXPECT_FALSE(log.filter(QStringLiteral("enter")).size() ||
                 log.filter(QStringLiteral("ok")).size())
        << log.join(QLatin1Char(',')).toStdString();

    pages[1]->mayLeave = true;
    log.clear();
    dlg.Buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // After B allows leaving, OnOK runs for A and C in order, and for the current page B last.
    EXPECT_EQ(log, (QStringList{QStringLiteral("leave B"), QStringLiteral("ok A"),
                                QStringLiteral("ok C"), QStringLiteral("ok B")}));
    // Accepting keeps the page the dialog closed on.
    EXPECT_EQ(dlg.CurrentPage(), 1);
}

TEST_F(TabDlgTest, CancelClosesOnThePageItReopensOn) {
    Open(0);
    ASSERT_TRUE(dlg.SetCurrentPage(2));
    pages[2]->mayLeave = false;  // Cancel does not ask
    dlg.Buttons()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.CurrentPage(), 2);
    EXPECT_TRUE(log.filter(QStringLiteral("ok")).isEmpty());

    log.clear();
    dlg.show();
    ExpectOn(2);
    // Reopening enters the closing page again, without asking it to leave.
    EXPECT_EQ(log, QStringList{QStringLiteral("enter C")});
    dlg.reject();

    // Closed, the page is chosen without asking the one it was closed on.
    log.clear();
    // While closed, the switch logs no leave, and the new page is entered only once shown.
    EXPECT_TRUE(dlg.SetCurrentPage(0));
    dlg.show();
    ExpectOn(0);
    EXPECT_EQ(log, QStringList{QStringLiteral("enter A")});
    EXPECT_EQ(dlg.focusWidget(), pages[0]->edit);
    dlg.reject();
}

}  // namespace
