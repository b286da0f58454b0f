#include "panel/CViewTab.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

PIDL F(const char* path) { return PIDL::FromPath(QString::fromUtf8(path)); }

TEST(TabTitle, LastPartCutBelowTwentyCharacters) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    const struct {
        QString text;
        QString title;
    } cases[] = {
        {QStringLiteral("Computer"), QStringLiteral("Computer")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("/home/user/projects"), QStringLiteral("projects")},
        {QStringLiteral("/srv/abcdefghijklmnopqrs"), QStringLiteral("abcdefghijklmnopqrs")},  // 19: whole
        {QStringLiteral("/srv/abcdefghijklmnopqrst"), QStringLiteral("abcdefghijklmnop...")},  // 20: cut
        {QStringLiteral("/x/abcdefghijklmnopqrstuvwxy"), QStringLiteral("abcdefghijklmnop...")},
        // Blanks at 15 and 16: back to the "o" at 14, which goes with the rest.
        {QStringLiteral("abcdefghijklmno  xyzw"), QStringLiteral("abcdefghijklmn...")},
        {QStringLiteral("                    x"), QStringLiteral("...")},
        // A character of two units at 15-16 is kept whole or dropped whole.
        {QStringLiteral("abcdefghijklmno") + emoji + QStringLiteral("pqrstu"), QStringLiteral("abcdefghijklmno...")},
        // A letter with its combining accent at 16-17 goes as one.
        {QStringLiteral("abcdefghijklmnoe\u0301qrstu"), QStringLiteral("abcdefghijklmno...")},
    };
    for (const auto& c : cases) EXPECT_EQ(TabTitle(c.text), c.title) << c.text.toStdString();
}

TEST(TabTitle, TipIsTheWholeTextUpTo79Characters) {
    const QString longPath = QStringLiteral("/") + QString(100, u'p');
    EXPECT_EQ(TabTip(longPath), longPath.left(79));
    EXPECT_EQ(TabTip(QStringLiteral("/srv/data")), QStringLiteral("/srv/data"));
    const QString split = QString(78, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("b");
    EXPECT_EQ(TabTip(split), QString(78, u'a'));
}

TEST(TabRules, NextPreviousAndRowVisibility) {
    const struct {
        int current, count, next, previous;
    } steps[] = {{0, 3, 1, 2}, {2, 3, 0, 1}, {1, 2, 0, 0}, {0, 1, 0, 0}};
    for (const auto& s : steps) {
        EXPECT_EQ(TabList::Next(s.current, s.count), s.next) << s.current << "/" << s.count;
        EXPECT_EQ(TabList::Previous(s.current, s.count), s.previous) << s.current << "/" << s.count;
    }
    for (int disabled = 0; disabled < 2; ++disabled)
        for (int always = 0; always < 2; ++always)
            for (int count : {1, 2, 5})
                EXPECT_EQ(TabList::RowVisible(disabled, always, count), !disabled && (always || count >= 2))
                    << disabled << always << count;
}

// A panel that only records: which folder it shows, and what it was asked.
class FakePanel : public TabHost {
public:
    PIDL shown;
    QByteArray focused;
    QByteArray pending;  // the item to select after the last entry
    std::vector<PIDL> unreadable;
    int entered = 0;
    std::map<quint64, int> leftCount;

    void LeaveTab(TabItem& tab) override {
        tab.remembered = focused;
        ++leftCount[tab.id];
        // The panel's folder goes with the tab it leaves (the panel keeps it current).
        EXPECT_EQ(tab.folder, shown) << "a folder stored into the wrong tab";
    }
    bool EnterTab(TabItem& tab) override {
        ++entered;
        pending = tab.remembered;
        const bool ok = std::find(unreadable.begin(), unreadable.end(), tab.folder) == unreadable.end();
        shown = ok ? tab.folder : PIDL::Desktop();
        tab.folder = shown;
        return ok;
    }
    QString TabText(const PIDL& folder) const override { return folder.Path(); }
    QByteArray FocusedName() const override { return focused; }
};

class TabListTest : public ::testing::Test {
protected:
    // Tabs on /t/a, /t/b, ... with the given one current and shown.
    void Make(std::initializer_list<const char*> names, int current) {
        for (const char* n : names) tabs.Insert(F((std::string("/t/") + n).c_str()));
        tabs.SetCurrent(current);
        panel.shown = tabs.At(current).folder;
    }
    std::vector<QString> Titles() const {
        std::vector<QString> names;
        for (int i = 0; i < tabs.Count(); ++i) names.push_back(tabs.At(i).title);
        return names;
    }
    QString CurrentName() const { return tabs.Current() < 0 ? QString() : tabs.At(tabs.Current()).title; }

    FakePanel panel;
    TabList tabs{&panel};
};

using Names = std::vector<QString>;
QString N(const char* s) { return QString::fromUtf8(s); }

TEST_F(TabListTest, SwitchingRemembersTheFocusedItemOfTheTabLeft) {
    Make({"a", "b"}, 0);
    panel.focused = "x.txt";
    ASSERT_TRUE(tabs.Switch(1));
    EXPECT_EQ(panel.shown, F("/t/b"));
    EXPECT_TRUE(panel.pending.isEmpty());
    panel.focused = "y.txt";
    ASSERT_TRUE(tabs.Switch(0));
    EXPECT_EQ(panel.pending, QByteArray("x.txt"));
    EXPECT_EQ(tabs.At(1).remembered, QByteArray("y.txt"));
    // The shown folder changes inside a tab: only that tab follows.
    panel.shown = F("/t/a/sub");
    tabs.FolderShown(panel.shown);
    EXPECT_EQ(Titles(), (Names{N("sub"), N("b")}));
    EXPECT_EQ(tabs.At(0).remembered, QByteArray("x.txt"));
}

TEST_F(TabListTest, ClosingPicksTheTabThatTakesThePlace) {
    const struct {
        int current, close;
        Names left;
        QString shown;
    } cases[] = {
        {3, 3, {N("a"), N("b"), N("c")}, N("c")},            // last: the new last
        {1, 1, {N("a"), N("c"), N("d")}, N("c")},            // middle: the one that slid in
        {2, 0, {N("b"), N("c"), N("d")}, N("c")},            // left of the current one
        {1, 3, {N("a"), N("b"), N("c")}, N("b")},            // right of it
    };
    for (const auto& c : cases) {
        tabs.RemoveAll();
        Make({"a", "b", "c", "d"}, c.current);
        ASSERT_TRUE(tabs.Close(c.close));
        EXPECT_EQ(Titles(), c.left) << c.current << " " << c.close;
        EXPECT_EQ(CurrentName(), c.shown) << c.current << " " << c.close;
        EXPECT_EQ(panel.shown.Path(), QStringLiteral("/t/") + c.shown);
    }
    // Switching after a tab left of the current one went stores into the right tab
    // (FakePanel checks that the folder it leaves is the shown one).
    tabs.RemoveAll();
    Make({"a", "b", "c", "d"}, 2);
    tabs.Close(0);
    tabs.Switch(0);
    EXPECT_EQ(Titles(), (Names{N("b"), N("c"), N("d")}));
    tabs.RemoveAll();
    Make({"a"}, 0);
    EXPECT_FALSE(tabs.Close(0));
    EXPECT_EQ(tabs.Count(), 1);
}

TEST_F(TabListTest, CloseOthersKeepsTheRightFolder) {
    // Kept tab current or not; either way it ends as the one tab, shown, with its folder.
    for (int current : {0, 1, 2}) {
        tabs.RemoveAll();
        Make({"a", "b", "c"}, current);
        const int entered = panel.entered;
        tabs.CloseOthers(2);
        EXPECT_EQ(Titles(), (Names{N("c")})) << current;
        EXPECT_EQ(tabs.Current(), 0);
        EXPECT_EQ(panel.shown, F("/t/c")) << current;
        // Already shown: nothing is entered again.
        EXPECT_EQ(panel.entered - entered, current == 2 ? 0 : 1);
    }
}

TEST_F(TabListTest, MovingAndDraggingKeepTheCurrentTab) {
    Make({"a", "b", "c"}, 1);
    EXPECT_FALSE(tabs.Move(0, -1));
    EXPECT_FALSE(tabs.Move(2, 1));
    ASSERT_TRUE(tabs.Move(1, -1));
    EXPECT_EQ(Titles(), (Names{N("b"), N("a"), N("c")}));
    EXPECT_EQ(CurrentName(), N("b"));
    EXPECT_EQ(panel.entered, 0);  // the same tab, only in another place
    // A tab that is not current moved: the moved one is shown.
    ASSERT_TRUE(tabs.Move(2, -1));
    EXPECT_EQ(Titles(), (Names{N("b"), N("c"), N("a")}));
    EXPECT_EQ(CurrentName(), N("c"));
    tabs.MoveTo(1, 2);
    EXPECT_EQ(Titles(), (Names{N("b"), N("a"), N("c")}));
    EXPECT_EQ(CurrentName(), N("c"));
    tabs.MoveTo(2, 0);
    EXPECT_EQ(tabs.Current(), 0);
}

TEST_F(TabListTest, DuplicateAndOpenNewWithRollback) {
    Make({"a", "b"}, 0);
    panel.focused = "f.txt";
    ASSERT_TRUE(tabs.Duplicate(0));
    EXPECT_EQ(Titles(), (Names{N("a"), N("b"), N("a")}));
    EXPECT_EQ(tabs.Current(), 2);
    EXPECT_EQ(panel.pending, QByteArray("f.txt"));

    ASSERT_TRUE(tabs.OpenNew(F("/t/n")));
    EXPECT_EQ(tabs.Current(), 3);
    EXPECT_EQ(panel.shown, F("/t/n"));

    panel.unreadable = {F("/t/gone")};
    EXPECT_FALSE(tabs.OpenNew(F("/t/gone")));
    EXPECT_EQ(tabs.Count(), 4);
    EXPECT_EQ(tabs.Current(), 3);
    EXPECT_EQ(panel.shown, F("/t/n"));

    // Taken back later (the folder failed while being read); ids, not places, count.
    const quint64 previous = tabs.At(tabs.Current()).id;
    ASSERT_TRUE(tabs.OpenNew(F("/t/late")));
    const quint64 added = tabs.At(tabs.Current()).id;
    tabs.MoveTo(tabs.Current(), 0);
    ASSERT_TRUE(tabs.Rollback(added, previous));
    EXPECT_EQ(tabs.Count(), 4);
    EXPECT_EQ(CurrentName(), N("n"));
    EXPECT_FALSE(tabs.Rollback(added, previous));  // gone already
}

TEST_F(TabListTest, StoredListsAreBoundedAndTheShownFolderAlwaysHasATab) {
    std::vector<PIDL> many(5000, F("/t/x"));
    tabs.Load(many, 4999);
    EXPECT_EQ(tabs.Count(), TabList::kMaxTabs);
    EXPECT_EQ(tabs.Current(), -1);

    // An index beyond the list selects nothing; the shown folder finds its tab ...
    tabs.Load({F("/t/a"), F("/t/b")}, 7);
    EXPECT_EQ(tabs.Current(), -1);
    tabs.FolderShown(F("/t/b"));
    EXPECT_EQ(tabs.Current(), 1);
    EXPECT_EQ(Titles(), (Names{N("a"), N("b")}));
    // ... or gets one; no stored tab is overwritten.
    tabs.Load({F("/t/a"), F("/t/b")}, -1);
    tabs.FolderShown(F("/t/c"));
    EXPECT_EQ(Titles(), (Names{N("a"), N("b"), N("c")}));
    EXPECT_EQ(tabs.Current(), 2);
    tabs.Load({}, 0);
    tabs.FolderShown(F("/t/z"));
    EXPECT_EQ(tabs.Count(), 1);
}

// The row mirrors the list and turns mouse gestures into requests.
TEST_F(TabListTest, RowMirrorsAndReportsGestures) {
    Make({"a", "b", "c"}, 1);
    CViewTab row;
    row.resize(600, 30);
    row.show();
    QSignalSpy switched(&row, &QTabBar::currentChanged);
    row.Mirror(tabs);
    EXPECT_EQ(row.count(), 3);
    EXPECT_EQ(row.currentIndex(), 1);
    EXPECT_EQ(row.tabText(2), N("c"));
    EXPECT_EQ(switched.count(), 0);  // mirroring starts no switch
    tabs.Close(0);
    row.Mirror(tabs);
    EXPECT_EQ(row.count(), 2);
    EXPECT_EQ(row.tabText(0), N("b"));

    QSignalSpy closes(&row, &CViewTab::closeRequested);
    QSignalSpy opens(&row, &CViewTab::newTabRequested);
    QTest::mouseClick(&row, Qt::MiddleButton, {}, row.tabRect(1).center());
    ASSERT_EQ(closes.count(), 1);
    EXPECT_EQ(closes.front().front().toInt(), 1);
    const QPoint beside(row.tabRect(1).right() + 50, row.tabRect(1).center().y());
    ASSERT_LT(row.tabAt(beside), 0);
    QTest::mouseClick(&row, Qt::MiddleButton, {}, beside);
    EXPECT_EQ(closes.count(), 1);  // outside any tab: nothing
    QTest::mouseDClick(&row, Qt::LeftButton, {}, beside);
    EXPECT_EQ(opens.count(), 1);
    QTest::mouseDClick(&row, Qt::LeftButton, {}, row.tabRect(0).center());
    EXPECT_EQ(opens.count(), 1);
}

}  // namespace
