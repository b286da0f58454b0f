/*
 * Checks how FolderView shows a FolderModel through either an items view or a details view. View
 * commands pick a mode, the mode picks the view and its icon size, and one selection model is
 * shared by both views. It also checks activation reported by row, item geometry per mode, the
 * text lines of a tile and the inactive highlight colours. Tests that need entries write files
 * into a QTemporaryDir, call Open and wait until the model stops loading before they touch rows.
 */
#include "panel/FolderModel.h"
#include "panel/FolderView.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Each row pairs a view command with the mode it must select and the menu id that CheckedMenuId
// gives back for that mode.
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
        // Only Details shows the details view; every other mode reuses the items view, so only
        // those modes are checked against IconSize.
        const bool details = c.mode == FolderView::Mode::Details;
        // The cast gives both branches of the conditional one pointer type, because DetailsView
        // and ItemsView return different view classes.
        EXPECT_EQ(view.CurrentView(), details ? static_cast<QAbstractItemView*>(view.DetailsView())
                                              : view.ItemsView());
        if (!details) {
            EXPECT_EQ(view.ItemsView()->iconSize().width(), FolderView::IconSize(c.mode));
        }
    }
    // A command outside the table is not handled, and the view menu holds exactly the seven modes
    // above.
    EXPECT_FALSE(view.OnViewCommand(39401));
    EXPECT_EQ(FolderView::ViewMenu().size(), 7u);
}

// Starting from Medium, four presses step through Small, List, Details and back to Medium, so the
// cycle wraps after four modes.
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
        // Opening for writing creates an empty file, and the QFile closes it when it goes out of
        // scope.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FolderModel model;
    FolderView view(&model);
    model.Open(dir.path());
    // Open loads in the background, so qWaitFor runs the event loop for up to ten seconds until
    // loading ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.IsLoading(); }, 10000));
    view.Selection()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.SetMode(FolderView::Mode::Large);
    EXPECT_TRUE(view.Selection()->isRowSelected(1));
    // The items view uses the same selection model as the panel, which is why row 1 stays selected
    // across the mode change.
    EXPECT_EQ(view.ItemsView()->selectionModel(), view.Selection());

    QSignalSpy opened(&view, &FolderView::itemActivated);
    // Activating an item in the items view must come out as itemActivated carrying the row as an
    // int.
    Q_EMIT view.ItemsView()->activated(model.index(2, 0));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toInt(), 2);
}

// Every mode shows long names at a readable width and keeps its items close together.
TEST(FolderView, EachModeGivesNamesRoomWithoutWastingThePanel) {
    QTemporaryDir dir;
    const QString longName = QStringLiteral("a rather long file name of forty chars.txt");
    ASSERT_EQ(longName.size(), 42);
    for (const QString& f : {longName, QStringLiteral("b"), QStringLiteral("short.txt")}) {
        QFile file(dir.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }
    FolderModel model;
    FolderView view(&model);
    view.resize(1000, 600);
    view.show();
    model.Open(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.IsLoading(); }, 10000));
    // The last row ("short.txt" sorts last) is what a view of uniform items measures by.
    const int row = int(model.RowOfName(QFile::encodeName(longName)));
    ASSERT_GE(row, 0);
    const int nameWidth = view.ItemsView()->fontMetrics().horizontalAdvance(longName);
    // List and Small put the icon beside the name, so the rect must be wide enough for the whole
    // name plus the icon; layout happens later in the event loop, hence the wait. r is kept only
    // for the failure message.
    for (FolderView::Mode mode : {FolderView::Mode::List, FolderView::Mode::Small}) {
        view.SetMode(mode);
        const QRect r = view.ItemsView()->visualRect(model.index(row, 0));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return view.ItemsView()->visualRect(model.index(row, 0)).width() >= nameWidth + FolderView::IconSize(mode);
        }, 5000)) << int(mode) << " " << r.width() << " < " << nameWidth;
    }
    for (FolderView::Mode mode : {FolderView::Mode::Medium, FolderView::Mode::Large, FolderView::Mode::ExtraLarge,
                                  FolderView::Mode::Tiles}) {
        view.SetMode(mode);
        // Lets the view lay its items out again in the new mode before anything is measured.
        QCoreApplication::processEvents();
        const int icon = FolderView::IconSize(mode);
        const QRect r = view.ItemsView()->visualRect(model.index(row, 0));
        // Measures a second item with a different name: row 0, or row 1 when the long name is
        // itself row 0.
        const QRect next = view.ItemsView()->visualRect(model.index(row == 0 ? 1 : 0, 0));
        const int line = view.ItemsView()->fontMetrics().lineSpacing();
        SCOPED_TRACE(int(mode));
        // Every item is as large as the mode's item, whatever its own name.
        EXPECT_EQ(r.size(), view.ItemSize());
        EXPECT_EQ(next.size(), view.ItemSize());
        if (mode == FolderView::Mode::Tiles) {
            // Icon beside three lines: name, type, size; long enough for most names.
            EXPECT_GE(r.width(), icon + 25 * view.ItemsView()->fontMetrics().averageCharWidth());
            EXPECT_GE(r.height(), 3 * line);
        } else {
            // The icon and at least two lines of name under it, with little room to spare.
            EXPECT_GE(r.width(), icon);
            // The upper bound is the larger of icon plus 48 px and 16 average characters; with a
            // 48 px icon and 7 px characters that is max(96, 112) = 112.
            EXPECT_LE(r.width(), std::max(icon + 48, 16 * view.ItemsView()->fontMetrics().averageCharWidth()));
            EXPECT_GE(r.height(), icon + 2 * line);
            // Height lies between the icon plus two lines and the icon plus four lines plus 16 px.
            EXPECT_LE(r.height(), icon + 4 * line + 16);
        }
    }
}

// A tile's second and third lines: what the item is and how large.
TEST(FolderView, TilesTellTypeAndSize) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 2048 bytes, so the tile's size line must equal FormatSize(2048).
    file.write(QByteArray(2048, 'x'));
    file.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    FolderModel model;
    model.Open(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.IsLoading(); }, 10000));
    const QModelIndex notes = model.index(model.RowOfName("notes.txt"), FolderModel::Name);
    EXPECT_EQ(notes.data(FolderModel::TileLinesRole).toStringList(),
              (QStringList{model.index(notes.row(), FolderModel::Type).data().toString(), FolderModel::FormatSize(2048)}));
    EXPECT_FALSE(model.index(notes.row(), FolderModel::Type).data().toString().isEmpty());
    const QModelIndex sub = model.index(model.RowOfName("sub"), FolderModel::Name);
    // A folder gets a single line and no size.
    EXPECT_EQ(sub.data(FolderModel::TileLinesRole).toStringList(), QStringList{QStringLiteral("Folder")});
}

// The selection of a view without the focus is lighter than the focused one's.
TEST(FolderView, ASelectionWithoutFocusIsDrawnLighter) {
    FolderModel model;
    FolderView view(&model);
    // The assertions below show the inactive highlighted text taking the first colour and the
    // inactive base taking the second.
    view.SetColors(QColor(Qt::black), QColor(Qt::white));
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(view.DetailsView()),
                                 static_cast<QAbstractItemView*>(view.ItemsView())}) {
        const QPalette p = v->palette();
        const QColor active = p.color(QPalette::Active, QPalette::Highlight);
        const QColor inactive = p.color(QPalette::Inactive, QPalette::Highlight);
        EXPECT_NE(active, inactive);
        // The inactive highlight must be lighter than the active one, so an unfocused panel's
        // selection stands apart.
        EXPECT_GT(inactive.lightness(), active.lightness());
        EXPECT_EQ(p.color(QPalette::Inactive, QPalette::HighlightedText), QColor(Qt::black));
        EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Base), QColor(Qt::white));
    }
}

}  // namespace
