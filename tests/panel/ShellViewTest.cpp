/*
 * Tests the folder view of a file panel with Qt Test, using a real temporary folder listed by
 * iShellView. The view is driven by simulated keys, mouse clicks and direct calls, and the results
 * are checked on disk, in FolderModel and in what the hosting panel recorded. RecordingPanel
 * stands in for that panel behind KorrinShellBrowser and keeps counters and fields for the calls
 * it receives. ShellViewTest creates six files before each test and keeps every view it opens
 * alive until the fixture ends. Some tests use FolderModel alone, on a trash folder, on odd byte
 * names and on a synthetic source of many rows.
 */
#include "corelib/PathUtil.h"
#include "corelib/RegStream.h"
#include "corelib/listing/Entry.h"
#include "corelib/listing/FileType.h"
#include "panel/FolderModel.h"
#include "panel/PropertiesDlg.h"
#include "panel/ShellBrowser.h"
#include "panel/ShellView.h"
#include "support/ScriptedMsgService.h"
#include "support/SyntheticSource.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A panel that records what its view asks of it.
struct RecordingPanel : BrowserPanel {
    // Returned by PanelWindow; the browser test compares a.window against this address.
    QWidget window;
    // Each OnViewCommand appends its command here in call order, so tests clear it before a key
    // press and then compare the whole list.
    QList<int> commands;
    int defaultCommands = 0;
    int selectionChanges = 0;
    int activations = 0;
    QString status;
    // When empty, IncludeItem lets every item through; tests set it before Open so that the
    // listing is filtered while it loads.
    std::function<bool(const Entry&, quint32)> include;
    RegStream stream;
    iShellView* view = nullptr;

    QWidget* PanelWindow() override { return &window; }
    void ShowStatusText(const QString& t) override { status = t; }
    void BrowseTo(const PIDL&, unsigned) override {}
    // Each call replaces the member stream, opened for writing when mode is nonzero and for
    // reading when it is zero. After SaveViewState, tests Close it before opening a second view,
    // which then reads the state back through a new stream.
    RegStream* ViewStateStream(int mode) override {
        stream = RegStream::OpenFileSys(7, mode ? RegStream::Write : RegStream::Read);
        return &stream;
    }
    QWidget* StatusBar() override { return nullptr; }
    QWidget* ToolBar() override { return nullptr; }
    // Open points this at the newest view; the browser test leaves it null.
    iShellView* HostedView() override { return view; }
    void OnViewActivated() override { ++activations; }
    void RefreshToolbarLater() override {}
    void OnDefaultCommand() override { ++defaultCommands; }
    void OnSelectionChanged() override { ++selectionChanges; }
    bool IncludeItem(const Entry& e, quint32 kinds) override { return !include || include(e, kinds); }
    void OnViewCommand(int command) override { commands << command; }
};

// An ASSERT inside a void helper returns only from Touch, so a failed create marks the test failed
// but the caller carries on.
void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class ShellViewTest : public ::testing::Test {
protected:
    // The six names make natural order differ from plain text order: file2 sorts before file10,
    // giving alpha.txt beta.txt file1 file2 file10 gamma.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* n : {"alpha.txt", "beta.txt", "file1", "file2", "file10", "gamma"}) Touch(dir.filePath(QLatin1String(n)));
        // The browser forwards the view's requests to this fixture's panel.
        browser = std::make_unique<KorrinShellBrowser>(&panel);
    }
    // Each view goes into views, so it outlives the test body, and the panel's HostedView reports
    // it. The helper waits up to 10 s for the model to finish loading; it uses EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    iShellView* Open(const QString& path) {
        auto* v = new iShellView(PIDL::FromPath(path), browser.get(), {}, nullptr);
        panel.view = v;
        views.emplace_back(v);
        v->resize(600, 400);
        v->show();
        EXPECT_TRUE(QTest::qWaitFor([v] { return !v->Model()->IsLoading(); }, 10000));
        return v;
    }
    QTemporaryDir dir;
    RecordingPanel panel;
    std::unique_ptr<KorrinShellBrowser> browser;
    // Members are destroyed in reverse order, so the views go first, before the browser and panel
    // they call into and before the folder is removed.
    std::vector<std::unique_ptr<iShellView>> views;
};

// F2 opens the in-place editor and emits renamingChanged once. Return commits the text. A direct
// setData onto a name that already exists must show a message and move neither file.
TEST_F(ShellViewTest, RenameInPlaceRenamesTheFileAndRefusesToReplaceOne) {
    ScriptedMsgService msgs;
    iShellView* v = Open(dir.path());
    QSignalSpy renaming(v, &iShellView::renamingChanged);
    ASSERT_TRUE(v->HighlightItem(QByteArray("alpha.txt"), iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED));
    QAbstractItemView* items = v->View()->CurrentView();
    items->setFocus();
    QTest::keyClick(items, Qt::Key_F2);
    ASSERT_EQ(renaming.count(), 1);
    // Lets the delegate create its QLineEdit before the test looks for it.
    QCoreApplication::processEvents();
    auto* editor = items->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("alpha"));  // the extension stays
    editor->setText(QStringLiteral("delta.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath(QStringLiteral("delta.txt"))); }, 5000));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("alpha.txt"))));
    // The focus follows the item under its new name once the model has taken up the rename.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->GetFocusedItemText() == QLatin1String("delta.txt"); }, 5000));

    // Onto an existing name: nothing moves, the user is told.
    const int row = v->Model()->RowOfName("beta.txt");
    // Writing the Name column with EditRole takes the same rename path as the editor, without
    // typing.
    v->Model()->setData(v->Model()->index(row, FolderModel::Name), QStringLiteral("gamma"), Qt::EditRole);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !msgs.Shown().empty(); }, 5000));
    EXPECT_TRUE(msgs.Shown().back().text.contains(QLatin1String("already exists")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("beta.txt"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("gamma"))));
}

// CheckNewName returns an empty string for an accepted name and a message otherwise. The table
// lists names and whether each must be accepted; the failing name is printed with the message.
TEST_F(ShellViewTest, NamesThatCannotBeFileNamesAreRefused) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"", false}, {".", false}, {"..", false}, {"a/b", false}, {"-leading dash", true}, {"with \"quotes\"", true}};
    for (const auto& c : cases) EXPECT_EQ(FolderModel::CheckNewName(QString::fromUtf8(c.name)).isEmpty(), c.ok) << c.name;
    // The limit is 255 characters: 256 'x' is refused and 255 is accepted.
    EXPECT_FALSE(FolderModel::CheckNewName(QString(256, QLatin1Char('x'))).isEmpty());
    EXPECT_TRUE(FolderModel::CheckNewName(QString(255, QLatin1Char('x'))).isEmpty());
    // Bytes that are not text are fine as their escapes; a stray surrogate is no name.
    EXPECT_TRUE(FolderModel::CheckNewName(FileNameToEdit("bad\xff\xfe")).isEmpty());
    EXPECT_FALSE(FolderModel::CheckNewName(QStringLiteral("a") + QChar(0xD800)).isEmpty());
}

// Typing "fi" quickly lands on the first name with that prefix, file1. Waiting longer than
// keyboardInputInterval starts a new prefix, so "g" finds gamma rather than a name starting with
// "fig".
TEST_F(ShellViewTest, TypeAheadAndSelectionRanges) {
    iShellView* v = Open(dir.path());
    QAbstractItemView* items = v->View()->CurrentView();
    items->setFocus();
    QTest::keyClicks(items, QStringLiteral("fi"));
    EXPECT_EQ(v->GetFocusedItemText(), QStringLiteral("file1"));
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(items, QStringLiteral("g"));
    EXPECT_EQ(v->GetFocusedItemText(), QStringLiteral("gamma"));

    // Natural order: alpha.txt beta.txt file1 file2 file10 gamma.
    const auto rowRect = [&](int row) { return items->visualRect(v->Model()->index(row, 0)).center(); };
    // Click row 1 (beta.txt), then Shift+click row 3 (file2), which selects rows 1 to 3, three
    // items. Ctrl+click row 5 (gamma) adds a fourth. Ctrl+click row 2 (file1) toggles it off,
    // leaving three, which Selection returns in row order.
    QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, rowRect(1));
    QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowRect(3));
    EXPECT_EQ(v->SelectedCount(), 3);
    QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::ControlModifier, rowRect(5));
    EXPECT_EQ(v->SelectedCount(), 4);
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // a second click, not a double click
    QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::ControlModifier, rowRect(2));
    const QList<PIDL> sel = v->Selection();
    ASSERT_EQ(sel.size(), 3);
    EXPECT_EQ(sel[0].LastId(), QByteArray("beta.txt"));
    EXPECT_EQ(sel[1].LastId(), QByteArray("file2"));  // file1 was clicked off again
    EXPECT_EQ(sel[2].LastId(), QByteArray("gamma"));
    EXPECT_GT(panel.selectionChanges, 0);
}

// A menu hook goes with its owner: none is left calling into an object that is gone.
TEST_F(ShellViewTest, MenuHooksGoWithTheirOwners) {
    iShellView* v = Open(dir.path());
    const auto count = [v](const QString& text) {
        QMenu menu;
        v->FillContextMenu(menu);
        const QList<QAction*> actions = menu.actions();
        return std::count_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == text; });
    };
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    for (QObject* owner : {first.get(), second.get()})
        iShellView::AddContextMenuHook(owner, [owner](QMenu& menu, iShellView&) { menu.addAction(owner->objectName()); });
    first->setObjectName(QStringLiteral("hooked"));
    second->setObjectName(QStringLiteral("hooked"));
    EXPECT_EQ(count(QStringLiteral("hooked")), 2);
    first.reset();
    EXPECT_EQ(count(QStringLiteral("hooked")), 1);
    second.reset();
    EXPECT_EQ(count(QStringLiteral("hooked")), 0);
}

// With beta.txt selected, the item menu must list these actions in this order, with Open as its
// default action.
TEST_F(ShellViewTest, ContextMenuCommandsReachTheirHandlers) {
    iShellView* v = Open(dir.path());
    v->HighlightItem(QByteArray("beta.txt"), iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED);
    QMenu menu;
    v->FillContextMenu(menu);
    QStringList texts;
    QHash<QString, QAction*> byText;
    for (QAction* a : menu.actions())
        if (!a->isSeparator()) {
            texts << a->text();
            byText.insert(a->text(), a);
        }
    EXPECT_EQ(texts, (QStringList{"&Open", "Open wit&h...", "Cu&t", "&Copy", "&Delete", "Rena&me", "P&roperties"}));
    EXPECT_EQ(menu.defaultAction(), byText.value(QStringLiteral("&Open")));

    // Open goes to the panel's default command, and Delete is passed to the panel as CmdDelete
    // rather than carried out by the view.
    byText.value(QStringLiteral("&Open"))->trigger();
    EXPECT_EQ(panel.defaultCommands, 1);
    byText.value(QStringLiteral("&Delete"))->trigger();
    EXPECT_EQ(panel.commands, QList<int>{iShellView::CmdDelete});
    // Copy puts the selection on the clipboard twice over: as the GNOME copied-files format, which
    // is the word copy, a newline and a file URL, and as a plain URL list with one local path.
    byText.value(QStringLiteral("&Copy"))->trigger();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    const QByteArray special = clip->data(QStringLiteral("x-special/gnome-copied-files"));
    EXPECT_TRUE(special.startsWith("copy\nfile://")) << special.constData();
    EXPECT_TRUE(special.endsWith("/beta.txt"));
    ASSERT_EQ(clip->urls().size(), 1);
    EXPECT_EQ(clip->urls()[0].toLocalFile(), dir.filePath(QStringLiteral("beta.txt")));

    // On the background: paste and a new folder, which are the panel's to carry out.
    v->View()->Selection()->clear();
    QMenu empty;
    v->FillContextMenu(empty);
    QStringList emptyTexts;
    for (QAction* a : empty.actions())
        if (!a->isSeparator()) emptyTexts << a->text();
    EXPECT_EQ(emptyTexts, (QStringList{"&View", "&Paste", "New &Folder", "P&roperties"}));
    EXPECT_TRUE(v->InvokeCtxMenuCmd(QStringLiteral("paste")));
    EXPECT_EQ(panel.commands.back(), int(iShellView::CmdPaste));
    EXPECT_TRUE(v->InvokeCtxMenuCmd(QStringLiteral("newfolder")));
    EXPECT_EQ(panel.commands.back(), int(iShellView::CmdNewFolder));
    EXPECT_FALSE(v->InvokeCtxMenuCmd(QStringLiteral("no such verb")));
}

TEST_F(ShellViewTest, TheViewsKeysReachThePanel) {
    iShellView* v = Open(dir.path());
    v->HighlightItem(QByteArray("beta.txt"), iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED);
    QWidget* list = v->View()->CurrentView();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int command;
    } cases[] = {
        {Qt::Key_Delete, Qt::NoModifier, iShellView::CmdDelete},
        {Qt::Key_V, Qt::ControlModifier, iShellView::CmdPaste},
        {Qt::Key_Z, Qt::ControlModifier, iShellView::CmdUndo},
    };
    // Each key must produce exactly one command; when it fails, the message names the key
    // sequence.
    for (const auto& c : cases) {
        panel.commands.clear();
        QTest::keyClick(list, c.key, c.mods);
        EXPECT_EQ(panel.commands, QList<int>{c.command}) << QKeySequence(c.key | c.mods).toString().toStdString();
    }
    // A plain letter is type-ahead, not a command.
    panel.commands.clear();
    // Without Ctrl, Z goes to type-ahead and sends nothing to the panel.
    QTest::keyClick(list, Qt::Key_Z);
    EXPECT_TRUE(panel.commands.isEmpty());
}

// The filter drops file1, file2 and file10, leaving alpha.txt, beta.txt and gamma. RowOfName
// returns -1 for a name that is not listed.
TEST_F(ShellViewTest, TheFilterOfThePanelDecidesWhatShows) {
    panel.include = [](const Entry& e, quint32) { return !e.name.startsWith("file"); };
    iShellView* v = Open(dir.path());
    EXPECT_EQ(v->Model()->rowCount(), 3);
    EXPECT_EQ(v->Model()->RowOfName("file1"), -1);
}

// The first view saves its columns, widths and sort; a second view on the same folder must read
// back the column order, the 300-pixel Name width and the sort column.
TEST_F(ShellViewTest, ViewStateRoundTripsAndHostileRecordsAreIgnored) {
    iShellView* v = Open(dir.path());
    v->SetColumns({{FolderModel::Name, 300}, {FolderModel::Owner, 90}, {FolderModel::Size, 70}});
    v->View()->DetailsView()->header()->setSortIndicator(FolderModel::Size, Qt::DescendingOrder);
    v->SaveViewState();
    panel.stream.Close();
    iShellView* again = Open(dir.path());
    EXPECT_EQ(again->VisibleColumns(), (std::vector<int>{FolderModel::Name, FolderModel::Owner, FolderModel::Size}));
    EXPECT_EQ(again->View()->DetailsView()->header()->sectionSize(FolderModel::Name), 300);
    EXPECT_EQ(again->View()->DetailsView()->header()->sortIndicatorSection(), int(FolderModel::Size));

    FolderView::Mode mode;
    std::vector<std::pair<int, int>> cols;
    std::vector<std::pair<int, bool>> sort;
    // A record made by EncodeState must decode to the same mode and columns.
    const QByteArray good = iShellView::EncodeState(FolderView::Mode::List, {{0, 200}, {3, 80}}, {{1, false}});
    ASSERT_TRUE(iShellView::DecodeState(good, &mode, &cols, &sort));
    EXPECT_EQ(mode, FolderView::Mode::List);
    EXPECT_EQ(cols, (std::vector<std::pair<int, int>>{{0, 200}, {3, 80}}));
    // Copies of the good record with the byte at offset 4 or 5 overwritten, which the test names
    // as a count and a column.
    QByteArray hugeCount = good;
    hugeCount[4] = char(200);
    QByteArray badColumn = good;
    badColumn[5] = char(99);
    // Each input must be rejected: empty, three bytes, the good record one byte short, the two
    // edited copies and a six-byte record. The hex dump shows which input was accepted.
    for (const QByteArray& bad : {QByteArray(), QByteArray("VS1"), good.left(good.size() - 1), hugeCount, badColumn,
                                  QByteArray("XX1\x01\x00\x00", 6)})
        EXPECT_FALSE(iShellView::DecodeState(bad, &mode, &cols, &sort)) << bad.toHex().constData();
}

// Call dispatches on a code with an Args block. Each listed code must answer kNotImpl.
TEST(KorrinShellBrowser, CallsAnswerForTheOwningPanel) {
    RecordingPanel panel;
    KorrinShellBrowser b(&panel);
    KorrinShellBrowser::Args a;
    for (int code : {2, 3, 4, 5, 7, 8, 16, 50, 54})
        EXPECT_EQ(b.Call(code, a), KorrinShellBrowser::kNotImpl) << code;
    // GetWindow fills a.window with the panel's widget.
    EXPECT_EQ(b.Call(KorrinShellBrowser::GetWindow, a), KorrinShellBrowser::kOk);
    EXPECT_EQ(a.window, &panel.window);
    // With no viewOut, QueryActiveShellView answers kInvalidArg. With one, it answers
    // kAccessDenied and writes null; out starts as a non-null dummy so that the write can be seen.
    EXPECT_EQ(b.Call(KorrinShellBrowser::QueryActiveShellView, a), KorrinShellBrowser::kInvalidArg);
    iShellView* out = reinterpret_cast<iShellView*>(1);
    a.viewOut = &out;
    EXPECT_EQ(b.Call(KorrinShellBrowser::QueryActiveShellView, a), KorrinShellBrowser::kAccessDenied);
    EXPECT_EQ(out, nullptr);
    a.text = QStringLiteral("hello");
    b.Call(KorrinShellBrowser::SetStatusTextSB, a);
    EXPECT_EQ(panel.status, QStringLiteral("hello"));
    b.Call(KorrinShellBrowser::OnDefaultCommand, a);
    EXPECT_EQ(panel.defaultCommands, 1);
    // OnStateChange with flags 1 must not reach OnSelectionChanged.
    a.flags = 1;  // not a selection change
    b.Call(KorrinShellBrowser::OnStateChange, a);
    EXPECT_EQ(panel.selectionChanges, 0);
    Entry hidden;
    hidden.name = "x";
    // IncludeObject answers kFalse when the panel's filter refuses the entry.
    panel.include = [](const Entry& e, quint32) { return e.name != "x"; };
    a.entry = &hidden;
    EXPECT_EQ(b.Call(KorrinShellBrowser::IncludeObject, a), KorrinShellBrowser::kFalse);
    EXPECT_EQ(b.Call(KorrinShellBrowser::GetViewStateStream, a), KorrinShellBrowser::kOk);
}

// Builds a trash under XDG_DATA_HOME with files and info folders and one file plus its trashinfo
// record. The model lists the file by name, shows the folder part of Path with %20 decoded to a
// space, and shows the deletion date to the minute.
TEST(FolderModelVirtual, TheTrashListsOriginsAndDeletionDates) {
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
    Touch(trash + QStringLiteral("/files/report.txt"));
    QFile info(trash + QStringLiteral("/info/report.txt.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write("[Trash Info]\nPath=/home/ann/My%20Docs/report.txt\nDeletionDate=2026-03-04T05:06:07\n");
    info.close();
    FolderModel m;
    m.Open(PIDL::Trash());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.IsLoading(); }, 10000));
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.data(m.index(0, FolderModel::Name), Qt::DisplayRole).toString(), QStringLiteral("report.txt"));
    EXPECT_EQ(m.data(m.index(0, FolderModel::OrigLocation), Qt::DisplayRole).toString(), QStringLiteral("/home/ann/My Docs"));
    EXPECT_EQ(m.data(m.index(0, FolderModel::DateDeleted), Qt::DisplayRole).toString(), QStringLiteral("2026-03-04 05:06"));
    // A trashed file is still a text document, as it was before and as Properties says.
    EXPECT_EQ(m.data(m.index(0, FolderModel::Type), Qt::DisplayRole).toString(), FileTypeText(QStringLiteral("report.txt"), EntryType::File));
    // Items in the trash cannot be renamed in place.
    EXPECT_FALSE(m.flags(m.index(0, FolderModel::Name)) & Qt::ItemIsEditable);
    EXPECT_EQ(m.PidlAt(0).Parent(), PIDL::Trash());
    // Runs only if every ASSERT above passed; otherwise the trash folder is left behind.
    QDir(trash).removeRecursively();
}

// Names a shell would trip over show and keep their exact bytes.
TEST(FolderModelNames, OddNamesShowAndKeepTheirBytes) {
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    const QList<QByteArray> names = {"line\nbreak", "bad\xff\xfeutf8", "-rf", "it's \"quoted\"", QByteArray(255, 'n')};
    for (const QByteArray& n : names) {
        // By bytes: a QString could not carry the invalid UTF-8.
        const int fd = ::open(QByteArray(base + n).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << n.toHex().constData();
        ::close(fd);
    }
    FolderModel m;
    m.Open(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.IsLoading(); }, 10000));
    ASSERT_EQ(m.rowCount(), names.size());
    for (const QByteArray& n : names) {
        const int row = m.RowOfName(n);
        ASSERT_GE(row, 0) << n.toHex().constData();
        EXPECT_FALSE(m.data(m.index(row, 0), Qt::DisplayRole).toString().isEmpty());
        EXPECT_EQ(m.PidlAt(row).NativePath(), base + n);
    }
}

}  // namespace

namespace {

// A slow second click on the one selected item renames it, unless quick rename is off;
// F2 always does.
TEST_F(ShellViewTest, QuickRenameFollowsItsOption) {
    // Each pass opens a new view (the earlier one stays in views) and clicks row 2, file1, twice
    // with a pause longer than a double click. The rename starts after a delay, so the count is
    // read 200 ms past the interval.
    for (bool quick : {true, false}) {
        iShellView* v = Open(dir.path());
        ViewOptions o;
        o.quickRename = quick;
        v->SetOptions(o);
        QAbstractItemView* items = v->View()->CurrentView();
        const QPoint at = items->visualRect(v->Model()->index(2, 0)).center();
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QSignalSpy renaming(v, &iShellView::renamingChanged);
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        EXPECT_EQ(renaming.count(), quick ? 1 : 0) << quick;
        if (!quick) {
            // With quick rename off, F2 still starts a rename.
            QTest::keyClick(items, Qt::Key_F2);
            EXPECT_EQ(renaming.count(), 1);
        }
    }
}

// The click that moves the focus into a view (from the other panel) does not rename
// the selected item; the next slow click does.
TEST_F(ShellViewTest, TheClickThatBringsTheFocusDoesNotRename) {
    iShellView* v = Open(dir.path());
    v->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(v));
    auto* elsewhere = new QLineEdit(v);  // stands in for the other panel
    elsewhere->show();
    elsewhere->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere->hasFocus(); }, 2000));
    ASSERT_TRUE(v->HighlightItem(QByteArray("file1"), iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED));
    QAbstractItemView* items = v->View()->CurrentView();
    const QPoint at = items->visualRect(v->Model()->index(v->Model()->RowOfName("file1"), 0)).center();
    QSignalSpy renaming(v, &iShellView::renamingChanged);
    QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    ASSERT_TRUE(items->hasFocus());
    EXPECT_EQ(renaming.count(), 0);
    QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(renaming.wait(QApplication::doubleClickInterval() + 2000));
}

}  // namespace

namespace {

// Shift+click on a second header sorts by it within equal values of the first.
TEST_F(ShellViewTest, ShiftClickAddsASortColumn) {
    for (const char* n : {"b.txt", "a.log", "c.log"}) Touch(dir.filePath(QLatin1String(n)));
    iShellView* v = Open(dir.path());
    v->SetColumns({{FolderModel::Name, 200}, {FolderModel::Type, 120}});
    QHeaderView* header = v->View()->DetailsView()->header();
    const auto clickHeader = [&](int column, Qt::KeyboardModifiers mods) {
        // Aims at the middle of the section, then waits out the double-click interval so that the
        // next click is a separate one.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, mods, at);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    };
    clickHeader(FolderModel::Type, {});
    clickHeader(FolderModel::Name, Qt::ShiftModifier);
    clickHeader(FolderModel::Name, Qt::ShiftModifier);  // the name, now descending
    QStringList logs;
    for (int r = 0; r < v->Model()->rowCount(); ++r) {
        const QString name = v->Model()->index(r, 0).data().toString();
        if (name.endsWith(QLatin1String(".log"))) logs << name;
    }
    EXPECT_EQ(logs, (QStringList{"c.log", "a.log"}));
    v->SaveViewState();
    panel.stream.Close();
    iShellView* again = Open(dir.path());
    QStringList logs2;
    for (int r = 0; r < again->Model()->rowCount(); ++r) {
        const QString name = again->Model()->index(r, 0).data().toString();
        if (name.endsWith(QLatin1String(".log"))) logs2 << name;
    }
    EXPECT_EQ(logs2, logs);
}


// Reading a large folder again with most of it selected gives the selection and the
// focus back in one change: item by item, every change cost a pass over the rest.
TEST_F(ShellViewTest, ReadingAgainRestoresALargeScatteredSelectionInOneStep) {
    static constexpr int kCount = 100000;
    auto* model = new FolderModel(nullptr, [] { return std::make_unique<SyntheticSource>(kCount); });
    auto* v = new iShellView(PIDL::FromPath(QStringLiteral("/synthetic")), browser.get(), {}, nullptr, model);
    panel.view = v;
    views.emplace_back(v);
    v->resize(600, 400);
    v->show();
    ASSERT_TRUE(QTest::qWaitFor([v] { return !v->Model()->IsLoading(); }, 60000));
    ASSERT_EQ(model->rowCount(), kCount);

    // Every row but each tenth: 10,000 separate runs.
    QItemSelection most;
    for (int first = 1; first < kCount; first += 10)
        most.append(QItemSelectionRange(model->index(first, 0), model->index(std::min(first + 8, kCount - 1), FolderModel::ColumnCount - 1)));
    v->View()->Selection()->select(most, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current index without changing the selection.
    v->View()->Selection()->setCurrentIndex(model->index(54321, 0), QItemSelectionModel::NoUpdate);
    const int selected = v->SelectedCount();
    ASSERT_EQ(selected, kCount / 10 * 9);
    const QByteArray focused = model->EntryAt(54321).name;

    panel.selectionChanges = 0;
    const quint64 work = model->LookupWork();
    v->Refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->IsLoading() && v->SelectedCount() == selected; }, 60000));
    EXPECT_LE(panel.selectionChanges, 2);
    EXPECT_LE(model->LookupWork() - work, quint64(3 * kCount));
    EXPECT_EQ(v->FocusedItem().LastId(), focused);
    const std::vector<int> rows = v->SelectedRows();
    ASSERT_EQ(int(rows.size()), selected);
    // binary_search relies on SelectedRows returning rows in ascending order. Row 99990 is a
    // multiple of 10 and stays out; 54321 and 99999 are in.
    for (int row : {0, 10, 99990}) EXPECT_FALSE(std::binary_search(rows.begin(), rows.end(), row)) << row;
    for (int row : {1, 9, 54321, 99999}) EXPECT_TRUE(std::binary_search(rows.begin(), rows.end(), row)) << row;
}

}  // namespace

namespace {

// Turns the last id bytes of each selected item into text for comparing names.
QStringList SelectedNames(iShellView* v) {
    QStringList out;
    for (const PIDL& p : v->Selection()) out << QFile::decodeName(p.LastId());
    return out;
}

void ClickHeader(QHeaderView* header, int column, Qt::KeyboardModifiers mods) {
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, mods, at);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
}

// Sorting by another column keeps what is selected and focused; the keys after the first
// show in their titles, the first keeps the header's arrow.
TEST_F(ShellViewTest, HeaderClicksKeepTheSelectionAndMarkEverySortKey) {
    for (const char* n : {"b.txt", "a.log", "c.log"}) Touch(dir.filePath(QLatin1String(n)));
    iShellView* v = Open(dir.path());
    v->SetColumns({{FolderModel::Name, 200}, {FolderModel::Type, 120}, {FolderModel::Size, 80}});
    ASSERT_TRUE(v->HighlightItem(QByteArray("file2"), iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED));
    ASSERT_TRUE(v->HighlightItem(QByteArray("b.txt"), iShellView::SVSI_SELECT));
    QHeaderView* header = v->View()->DetailsView()->header();

    ClickHeader(header, FolderModel::Type, {});
    QStringList selected = SelectedNames(v);
    selected.sort();
    EXPECT_EQ(selected, (QStringList{"b.txt", "file2"}));
    EXPECT_EQ(v->GetFocusedItemText(), QStringLiteral("file2"));
    ClickHeader(header, FolderModel::Name, Qt::ShiftModifier);
    EXPECT_EQ(SelectedNames(v).size(), 2);
    EXPECT_TRUE(SelectedNames(v).contains(QStringLiteral("b.txt")));
    EXPECT_EQ(v->GetFocusedItemText(), QStringLiteral("file2"));

    EXPECT_EQ(header->sortIndicatorSection(), int(FolderModel::Type));
    const auto title = [&](int c) { return v->Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); };
    EXPECT_EQ(title(FolderModel::Name), QStringLiteral("Name ") + QChar(0x25B2) + QLatin1Char('2'));
    EXPECT_EQ(title(FolderModel::Type), QStringLiteral("Type"));
    ClickHeader(header, FolderModel::Name, Qt::ShiftModifier);
    EXPECT_EQ(title(FolderModel::Name), QStringLiteral("Name ") + QChar(0x25BC) + QLatin1Char('2'));
    ClickHeader(header, FolderModel::Size, {});
    EXPECT_EQ(title(FolderModel::Name), QStringLiteral("Name"));
    EXPECT_EQ(header->sortIndicatorSection(), int(FolderModel::Size));
}

// The list and Properties call a file the same, also one without a suffix.
TEST_F(ShellViewTest, TypeColumnSaysWhatPropertiesSays) {
    iShellView* v = Open(dir.path());
    for (const char* n : {"alpha.txt", "gamma"}) {
        const int row = v->Model()->RowOfName(n);
        ASSERT_GE(row, 0) << n;
        const QString shown = v->Model()->index(row, FolderModel::Type).data().toString();
        PropertiesDlg props({dir.filePath(QLatin1String(n))});
        ASSERT_TRUE(QTest::qWaitFor([&] { return props.IsStatDone(); }, 10000));
        EXPECT_EQ(props.FieldText(PropertiesDlg::Type), shown) << n;
        EXPECT_NE(shown, QStringLiteral("unknown"));
    }
    EXPECT_EQ(v->Model()->index(v->Model()->RowOfName("gamma"), FolderModel::Type).data().toString(),
              QStringLiteral("File"));
}

// The default columns fit a half-width panel; widths the user or a stored layout chose stay.
TEST_F(ShellViewTest, DefaultColumnsFitTheViewAndUserWidthsStay) {
    // An empty list asks for the default columns. At each width they must fit without a horizontal
    // scroll bar, keep Modified visible and wide enough for a full date-and-time sample, and keep
    // Name at least 120 pixels wide.
    iShellView* v = Open(dir.path());
    v->SetColumns({});  // what a folder never seen before shows
    QTreeView* details = v->View()->DetailsView();
    QHeaderView* header = details->header();
    const auto fits = [&] {
        return header->length() <= details->viewport()->width() && !details->horizontalScrollBar()->isVisible();
    };
    for (int width : {690, 520, 1000}) {
        v->resize(width, 400);
        EXPECT_TRUE(QTest::qWaitFor(fits, 5000)) << width << ": " << header->length() << " in " << details->viewport()->width();
        EXPECT_FALSE(header->isSectionHidden(FolderModel::Modified));
        // Date modified is read whole.
        EXPECT_GE(header->sectionSize(FolderModel::Modified),
                  details->fontMetrics().horizontalAdvance(QStringLiteral("2024-12-31 23:59")));
        EXPECT_GE(header->sectionSize(FolderModel::Name), 120);
    }

    // The user drags the Name column's edge.
    const int edge = header->sectionViewportPosition(FolderModel::Name) + header->sectionSize(FolderModel::Name) - 1;
    const QPoint from(edge, header->height() / 2), to(edge - 50, header->height() / 2);
    QWidget* hv = header->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, from, hv->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent move(QEvent::MouseMove, to, hv->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, to, hv->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(hv, &press);
    QApplication::sendEvent(hv, &move);
    QApplication::sendEvent(hv, &release);
    const int userWidth = header->sectionSize(FolderModel::Name);
    // After a manual resize, a new view width must leave Name alone, and ColumnsFit reports false.
    v->resize(700, 400);
    QTest::qWait(50);
    EXPECT_EQ(header->sectionSize(FolderModel::Name), userWidth);
    EXPECT_FALSE(v->View()->ColumnsFit());

    // Widths given explicitly, as from a stored layout, stay as given through a resize.
    v->SetColumns({{FolderModel::Name, 333}, {FolderModel::Size, 90}});
    v->resize(640, 400);
    QTest::qWait(50);
    EXPECT_EQ(header->sectionSize(FolderModel::Name), 333);
}

}  // namespace

namespace {

// The name editor that is open now (closed ones linger hidden until deleted).
QLineEdit* OpenEditor(QAbstractItemView* items) {
    for (QLineEdit* e : items->findChildren<QLineEdit*>())
        if (e->isVisible()) return e;
    return nullptr;
}

// F2, Home, a letter, Enter on a name that is not valid UTF-8: on disk only the letter
// is new; the bytes that are not text stay as they were.
TEST_F(ShellViewTest, RenameInPlaceKeepsBytesThatAreNotText) {
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    const QByteArray odd("bad\xff\xfename.txt");
    const int fd = ::open(QByteArray(base + odd).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    iShellView* v = Open(dir.path());
    ASSERT_TRUE(v->HighlightItem(odd, iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED));
    QAbstractItemView* items = v->View()->CurrentView();
    items->setFocus();
    QTest::keyClick(items, Qt::Key_F2);
    QCoreApplication::processEvents();
    QLineEdit* editor = OpenEditor(items);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClicks(editor, QStringLiteral("Z"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::access(QByteArray(base + "Z" + odd).constData(), F_OK) == 0; }, 5000));
    EXPECT_NE(::access(QByteArray(base + odd).constData(), F_OK), 0);
    EXPECT_NE(::access(QByteArray(base + "Zbad\xef\xbf\xbd\xef\xbf\xbdname.txt").constData(), F_OK), 0);
    ::unlink(QByteArray(base + "Z" + odd).constData());  // by bytes: the temporary folder cannot
}

// Tab saves the name and opens the next item's name, the one that was next before the
// save even though the new name sorts elsewhere; Shift+Tab goes back; the panel's own
// Tab (the main window's key) does the same.
TEST_F(ShellViewTest, TabSavesAndEditsTheNextName) {
    // Sorted by Name ascending. Tab saves zeta.txt, which resorts to the last row, and opens
    // beta.txt, the item that followed alpha.txt before the save.
    iShellView* v = Open(dir.path());
    v->SetSortKeys({{FolderModel::Name, true}});  // alpha.txt beta.txt file1 file2 file10 gamma
    QSignalSpy renamed(v->Model(), &FolderModel::renamed);
    ASSERT_TRUE(v->HighlightItem(QByteArray("alpha.txt"), iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED));
    QAbstractItemView* items = v->View()->CurrentView();
    items->setFocus();
    QTest::keyClick(items, Qt::Key_F2);
    QLineEdit* editor = OpenEditor(items);
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("zeta.txt"));
    QTest::keyClick(editor, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return renamed.count() == 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(v->Model()->RowOfName("zeta.txt"), v->Model()->rowCount() - 1);  // resorted to the end
    editor = OpenEditor(items);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("beta.txt"));
    EXPECT_EQ(v->GetFocusedItemText(), QStringLiteral("beta.txt"));

    // Tab with the text unchanged saves nothing, which the later check for a second renamed signal
    // relies on, and moves on to file1. Backtab returns to beta.txt.
    QTest::keyClick(editor, Qt::Key_Tab);  // unchanged: straight on
    editor = OpenEditor(items);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("file1"));
    QTest::keyClick(editor, Qt::Key_Backtab);
    editor = OpenEditor(items);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("beta.txt"));

    // The editor must have the focus before OnQuickEditTabKey(false) is called. Here that call
    // acts as Tab: it saves b.txt and opens file1, which followed beta.txt before the save.
    editor->setText(QStringLiteral("b.txt"));
    editor->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), editor);
    v->OnQuickEditTabKey(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return renamed.count() == 2; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("b.txt"))));
    editor = OpenEditor(items);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("file1"));
}

// A refused name comes back in the editor for correction, and the message says why;
// after Tab the next item's editor gives way to it without saving anything.
TEST_F(ShellViewTest, ARefusedNameStaysInTheEditor) {
    // Each case types a name that is refused and presses Return or Tab. Each must show exactly one
    // new message containing the reason, and the editor must come back with the typed text, still
    // on beta.txt.
    ScriptedMsgService msgs;
    iShellView* v = Open(dir.path());
    v->SetSortKeys({{FolderModel::Name, true}});
    ASSERT_TRUE(v->HighlightItem(QByteArray("beta.txt"), iShellView::SVSI_SELECT | iShellView::SVSI_FOCUSED));
    QAbstractItemView* items = v->View()->CurrentView();
    items->setFocus();
    QTest::keyClick(items, Qt::Key_F2);
    const struct {
        const char* typed;
        Qt::Key key;
        const char* why;
    } cases[] = {
        {"gamma", Qt::Key_Return, "already exists"},
        {"a/b", Qt::Key_Return, "character /"},
        {"gamma", Qt::Key_Tab, "already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t shown = msgs.Shown().size();
        QLineEdit* editor = OpenEditor(items);
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(editor, c.key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return msgs.Shown().size() == shown + 1; }, 5000));
        EXPECT_TRUE(msgs.Shown().back().text.contains(QLatin1String(c.why))) << msgs.Shown().back().text.toStdString();
        QCoreApplication::processEvents();
        editor = OpenEditor(items);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(v->GetFocusedItemText(), QStringLiteral("beta.txt"));
    }
    // Neither file moved: Tab with a refused name did not go on to rename file1.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("beta.txt"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("file1"))));

    // A valid name typed into the same editor is saved normally.
    QLineEdit* editor = OpenEditor(items);
    editor->setText(QStringLiteral("delta.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath(QStringLiteral("delta.txt"))); }, 5000));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("beta.txt"))));
}

}  // namespace
