#include "panel/FolderModel.h"
#include "panel/FolderView.h"

#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

TEST(FolderView, ViewCommandsChooseTheirModes) {
    const struct {
        int command;
        FolderView::Mode mode;
        int checkedMenuId;
    } cases[] = {
        {28749, FolderView::Mode::ExtraLarge, 32832}, {28751, FolderView::Mode::Large, 32833},
        {28750, FolderView::Mode::Medium, 32834},     {28752, FolderView::Mode::Small, 32835},
        {28753, FolderView::Mode::List, 32836},       {28747, FolderView::Mode::Details, 32837},
        {28748, FolderView::Mode::Tiles, 32838},
    };
    FolderModel model;
    FolderView view(&model);
    for (const auto& c : cases) {
        ASSERT_TRUE(view.OnViewCommand(c.command)) << c.command;
        EXPECT_EQ(view.CurrentMode(), c.mode) << c.command;
        EXPECT_EQ(FolderView::CheckedMenuId(view.CurrentMode()), c.checkedMenuId);
        const bool details = c.mode == FolderView::Mode::Details;
        EXPECT_EQ(view.CurrentView(), details ? static_cast<QAbstractItemView*>(view.DetailsView())
                                              : view.ItemsView());
        if (!details) {
            EXPECT_EQ(view.ItemsView()->iconSize().width(), FolderView::IconSize(c.mode));
        }
    }
    EXPECT_FALSE(view.OnViewCommand(39401));
    EXPECT_EQ(FolderView::ViewMenu().size(), 7u);
}

TEST(FolderView, TheViewButtonCyclesTheClassicModes) {
    FolderModel model;
    FolderView view(&model);
    view.SetMode(FolderView::Mode::Medium);
    const FolderView::Mode expected[] = {FolderView::Mode::Small, FolderView::Mode::List,
                                         FolderView::Mode::Details, FolderView::Mode::Medium};
    for (FolderView::Mode m : expected) {
        view.OnViewCommand(28718);
        EXPECT_EQ(view.CurrentMode(), m);
    }
}

TEST(FolderView, SelectionSurvivesAModeChangeAndOpeningReportsTheItem) {
    QTemporaryDir dir;
    for (const char* f : {"one", "two", "three"}) {
        QFile file(dir.filePath(QLatin1String(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FolderModel model;
    FolderView view(&model);
    model.Open(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.IsLoading(); }, 10000));
    view.Selection()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.SetMode(FolderView::Mode::Large);
    EXPECT_TRUE(view.Selection()->isRowSelected(1));
    EXPECT_EQ(view.ItemsView()->selectionModel(), view.Selection());

    QSignalSpy opened(&view, &FolderView::itemActivated);
    Q_EMIT view.ItemsView()->activated(model.index(2, 0));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toInt(), 2);
}

}  // namespace
