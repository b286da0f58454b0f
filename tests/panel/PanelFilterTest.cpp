#include "corelib/ShellObjFilter.h"
#include "panel/FolderModel.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "ui/ElidedLabel.h"
#include "support/RecordingHelp.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The panels' help: these tests never ask for it.
iHelp& NoHelp() {
    static RecordingHelp help;
    return help;
}

void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

QString Title(const ViewFrame* panel) { return static_cast<ElidedLabel*>(panel->TitleBar())->FullText(); }

QStringList Shown(const ViewFrame* panel) {
    QStringList names;
    const FolderModel* m = panel->View()->Model();
    for (int row = 0; row < m->rowCount(); ++row) names << m->EntryAt(row).displayName;
    names.sort();
    return names;
}

class PanelFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegKey::DeleteTree(RegKey::AppPath());
        ViewFrame::ResetCounter();
        ASSERT_TRUE(dir.isValid());
        for (const char* n : {"a.txt", "b.doc", ".hidden", "old.txt"}) Touch(dir.filePath(QLatin1String(n)));
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        ASSERT_EQ(::symlink("a.txt", QFile::encodeName(dir.filePath(QStringLiteral("link"))).constData()), 0);
    }
    std::unique_ptr<VltrnSplit> Start() {
        auto split = std::make_unique<VltrnSplit>(nullptr, NoHelp());
        split->resize(800, 500);
        split->show();
        split->Start(PIDL::FromPath(dir.path()), {}, PIDL::FromPath(dir.path()), {});
        for (int side : {0, 1})
            EXPECT_TRUE(QTest::qWaitFor([&] { return !split->Panel(side)->IsLoading(); }, 10000));
        return split;
    }
    QTemporaryDir dir;
};

// The filters work on the listing the panel holds: a file made after it was read does
// not come in by filtering, every change shows at once, and the selection stays on the
// items still shown.
TEST_F(PanelFilterTest, FiltersApplyToTheListingHeldWithoutReadingItAgain) {
    auto split = Start();
    ViewFrame* panel = split->Active();
    iShellView* view = panel->View();
    EXPECT_EQ(Shown(panel).size(), 6);
    Touch(dir.filePath(QStringLiteral("late.txt")));
    view->View()->Selection()->clear();
    view->SelectNames({"a.txt", "b.doc"}, "a.txt");

    panel->SetQuickFilter(QStringLiteral("*.txt"));
    EXPECT_EQ(Shown(panel), (QStringList{"a.txt", "old.txt", "sub"}));  // folders stay
    EXPECT_TRUE(Title(panel).endsWith(QLatin1String("/*.txt")));
    EXPECT_EQ(view->SelectedCount(), 1);
    EXPECT_EQ(view->Model()->RowOfName("b.doc"), -1);
    EXPECT_EQ(view->GetFocusedItemText(), QStringLiteral("a.txt"));
    EXPECT_TRUE(panel->CanRemoveFilter());
    // The other panel keeps its own filter.
    EXPECT_EQ(Shown(split->Passive()).size(), 6);

    // Set Filter: the masks and kinds, the quick filter gone.
    using F = ShellObjFilter;
    panel->SetPanelFilter(QStringLiteral("*.txt"), QStringLiteral("old*"), (F::kHidden | F::kShortcut) << F::kHideShift);
    EXPECT_EQ(Shown(panel), (QStringList{"a.txt"}));
    EXPECT_TRUE(panel->State().v.filterEnabled);
    EXPECT_TRUE(panel->State().v.quickFilter.isEmpty());
    EXPECT_TRUE(Title(panel).endsWith(QLatin1String("/#")));
    for (int row = 0; row < view->Model()->rowCount(); ++row)
        EXPECT_EQ(view->Model()->RowOfName(view->Model()->EntryAt(row).name), row);

    panel->RemoveFilter();
    EXPECT_EQ(Shown(panel).size(), 6);
    EXPECT_FALSE(panel->CanRemoveFilter());
    EXPECT_FALSE(panel->State().v.filterEnabled);
    // The masks stay for the next Set Filter.
    EXPECT_EQ(panel->State().v.filterInclude, QStringLiteral("*.txt"));

    // Empty masks and every kind open: no filter at all.
    panel->SetPanelFilter({}, {}, 0);
    EXPECT_FALSE(panel->State().v.filterEnabled);
}

// With every item selected, the items a filter leaves keep their selection (the
// selection model gives up a selection of every item when the rows become fewer).
TEST_F(PanelFilterTest, AFullSelectionStaysOnTheItemsLeft) {
    for (int i = 0; i < 300; ++i) Touch(dir.filePath(QStringLiteral("many%1.%2").arg(i).arg(i % 3 ? "doc" : "txt")));
    auto split = Start();
    ViewFrame* panel = split->Active();
    QItemSelectionModel* sel = panel->View()->View()->Selection();
    const FolderModel* m = panel->View()->Model();
    sel->select(QItemSelection(m->index(0, 0), m->index(m->rowCount() - 1, m->columnCount() - 1)), QItemSelectionModel::Select);
    panel->SetQuickFilter(QStringLiteral("*.txt"));
    EXPECT_EQ(m->rowCount(), 103);
    EXPECT_EQ(panel->View()->SelectedCount(), 103);
    panel->RemoveFilter();
    EXPECT_EQ(panel->View()->SelectedCount(), 103);
}

// A filter that hides every item says so; the panel is not just blank.
TEST_F(PanelFilterTest, AFilterThatHidesEverythingSaysSo) {
    auto split = Start();
    ViewFrame* panel = split->Active();
    iShellView* view = panel->View();
    const auto note = [&] {
        for (QLabel* l : view->findChildren<QLabel*>())
            if (l->text() == QLatin1String("No items match the filter")) return l;
        return static_cast<QLabel*>(nullptr);
    };
    ASSERT_NE(note(), nullptr);
    EXPECT_FALSE(note()->isVisible());
    panel->SetPanelFilter(QStringLiteral("*.nothing"), {}, ShellObjFilter::kFileSystemFolder << ShellObjFilter::kHideShift);
    EXPECT_EQ(view->Model()->rowCount(), 0);
    EXPECT_TRUE(view->IsEmptyByFilter());
    EXPECT_TRUE(note()->isVisible());
    panel->RemoveFilter();
    EXPECT_FALSE(note()->isVisible());
}

// The filters are part of the panel's state: after a restart the folder is listed the
// way it was left.
TEST_F(PanelFilterTest, TheFilterComesBackAfterARestart) {
    {
        auto split = Start();
        split->Panel(0)->SetQuickFilter(QStringLiteral("*.doc"));
        split->Panel(1)->SetPanelFilter({}, {}, ShellObjFilter::kFile << ShellObjFilter::kHideShift);
        split->SaveState();
    }
    ViewFrame::ResetCounter();
    VltrnSplit split(nullptr, NoHelp());
    split.Start(std::nullopt, {}, std::nullopt, {});
    for (int side : {0, 1}) ASSERT_TRUE(QTest::qWaitFor([&] { return !split.Panel(side)->IsLoading(); }, 10000));
    EXPECT_EQ(Shown(split.Panel(0)), (QStringList{"b.doc", "sub"}));
    EXPECT_EQ(Shown(split.Panel(1)), (QStringList{"sub"}));
}

}  // namespace
