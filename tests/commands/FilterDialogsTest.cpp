/*
 * Tests the Set Filter, Select by mask and New Folder dialogs as FilterCommands drives them on a
 * live two-panel split over a temporary folder, plus the pure name resolution and folder-making
 * helpers behind New Folder. Modal dialogs are never shown: SetModalRunner installs a lambda that
 * plays the user's part on the dialog and returns its result code. The fixture clears the stored
 * application keys and fills the folder; each test must write any stored panel state before
 * calling Start, because Start builds the panels, waits for both to load and only then makes
 * FilterCommands.
 */
#include "app/AppOpts.h"
#include "commands/DlgFilter.h"
#include "commands/DlgNewFolder.h"
#include "commands/DlgSelect.h"
#include "commands/FilterCommands.h"
#include "corelib/Executor.h"
#include "corelib/KvHistList.h"
#include "corelib/fileop/FileOpSys.h"
#include "nav/HistComboBox.h"
#include "panel/FolderModel.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "support/HangingCall.h"
#include "support/RecordingHelp.h"
#include "support/ScriptedMsgService.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The panels' help: these tests never ask for it.
iHelp& NoHelp() {
    // Static, so one RecordingHelp outlives every split the tests build and can be handed out by
    // reference.
    static RecordingHelp help;
    return help;
}

// Opening write-only creates an empty file; a failed ASSERT here returns from Touch only, not from
// the calling test.
void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class FilterDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Wiping the application's key tree keeps stored panel filters and MRU histories from one
        // test out of the next.
        RegKey::DeleteTree(RegKey::AppPath());
        ViewFrame::ResetCounter();
        ASSERT_TRUE(dir.isValid());
        // Five entries in all: d.DOC differs from a.doc only in case, and folder.doc is a folder
        // that still matches *.doc, so the unfiltered row count is 5.
        for (const char* n : {"a.doc", "b.xls", "c.txt", "d.DOC"}) Touch(dir.filePath(QLatin1String(n)));
        QDir(dir.path()).mkdir(QStringLiteral("folder.doc"));
    }
    void Start() {
        split = std::make_unique<VltrnSplit>(nullptr, NoHelp());
        split->resize(800, 500);
        split->show();
        // Both sides show the same temporary folder, so a change of active panel can be seen on
        // identical contents.
        split->Start(PIDL::FromPath(dir.path()), {}, PIDL::FromPath(dir.path()), {});
        // Loading is asynchronous; each side gets up to ten seconds before the test fails.
        for (int side : {0, 1}) ASSERT_TRUE(QTest::qWaitFor([&] { return !split->Panel(side)->IsLoading(); }, 10000));
        commands = std::make_unique<FilterCommands>(nullptr, split.get(), &opts, nullptr);
    }
    // Sorted so the comparison does not depend on the view's row order.
    QStringList Selected(ViewFrame* panel) const {
        QStringList names;
        for (int row : panel->View()->SelectedRows()) names << panel->View()->Model()->EntryAt(row).displayName;
        names.sort();
        return names;
    }
    QTemporaryDir dir;
    AppOpts opts;
    std::unique_ptr<VltrnSplit> split;
    std::unique_ptr<FilterCommands> commands;
};

// Set Filter reads the panel's stored filter into the dialog and writes back what OK
// gives: masks without blanks (in the filter and in the histories), a pair of flags
// that were both set written back clear.
TEST_F(FilterDialogsTest, TheFilterDialogRoundTripsThroughThePanelState) {
    using F = ShellObjFilter;
    {
        ViewState stored(0);
        stored.v.filterInclude = QStringLiteral("*.doc");
        // Each flag has a show bit and a hide bit shifted by kHideShift: both set reads as
        // partially checked (kHidden), show only as checked (kVirtualObject), hide only as
        // unchecked (kShortcut), and neither also as partially checked (kFile). On OK the both-set
        // and partial boxes write back clear, leaving only kShortcut's hide bit.
        stored.v.filterFlags = F::kHidden | (F::kHidden << F::kHideShift) | F::kVirtualObject | (F::kShortcut << F::kHideShift);
        stored.v.filterEnabled = true;
        stored.Store();
    }
    Start();
    ViewFrame* panel = split->Panel(0);
    // The mask matches regardless of case and also admits the folder.
    EXPECT_EQ(panel->View()->Model()->rowCount(), 3);  // a.doc, d.DOC, folder.doc
    int runs = 0;
    commands->SetModalRunner([&](QDialog& d) {
        ++runs;
        auto& dlg = dynamic_cast<DlgFilter&>(d);
        EXPECT_EQ(dlg.IncludeBox()->Text(), QStringLiteral("*.doc"));
        EXPECT_EQ(dlg.Box(F::kHidden)->checkState(), Qt::PartiallyChecked);
        EXPECT_EQ(dlg.Box(F::kVirtualObject)->checkState(), Qt::Checked);
        EXPECT_EQ(dlg.Box(F::kShortcut)->checkState(), Qt::Unchecked);
        EXPECT_EQ(dlg.Box(F::kFile)->checkState(), Qt::PartiallyChecked);
        // Surrounding blanks are trimmed, and an exclude mask of a single blank is stored as
        // empty.
        dlg.IncludeBox()->setEditText(QStringLiteral("  *.txt  "));
        dlg.ExcludeBox()->setEditText(QStringLiteral(" "));
        dlg.Box(F::kVirtualObject)->setCheckState(Qt::PartiallyChecked);
        dlg.accept();
        // Returning the dialog's own result lets SetFilter see Accepted.
        return dlg.result();
    });
    commands->SetFilter();
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(panel->State().v.filterInclude, QStringLiteral("*.txt"));
    EXPECT_EQ(panel->State().v.filterExclude, QString());
    EXPECT_EQ(panel->State().v.filterFlags, F::kShortcut << F::kHideShift);
    EXPECT_TRUE(panel->State().v.filterEnabled);
    EXPECT_EQ(panel->View()->Model()->rowCount(), 1);  // c.txt
    KvHistList history;
    // The trimmed include mask lands at the front of the FilterInclMRU history.
    history.Load(QStringLiteral("FilterInclMRU"), KvHistList::kDefaultMax);
    ASSERT_FALSE(history.Items().isEmpty());
    EXPECT_EQ(history.Items().front(), QStringLiteral("*.txt"));

    // Saving and reloading through a fresh ViewState shows the new filter reaches the store, not
    // just the live panel.
    panel->SaveState();
    ViewState loaded(0);
    loaded.Load();
    EXPECT_EQ(loaded.v.filterInclude, QStringLiteral("*.txt"));
    EXPECT_EQ(loaded.v.filterFlags, F::kShortcut << F::kHideShift);

    // Reset and OK: no filter.
    commands->SetModalRunner([](QDialog& d) {
        auto& dlg = dynamic_cast<DlgFilter&>(d);
        // Reset brings the dialog back to default values, so OK turns the filter off and all five
        // rows return.
        dlg.Reset();
        EXPECT_EQ(dlg.Result(), DlgFilter::Values{});
        dlg.accept();
        return dlg.result();
    });
    commands->SetFilter();
    EXPECT_FALSE(panel->State().v.filterEnabled);
    EXPECT_EQ(panel->View()->Model()->rowCount(), 5);
    // Cancel changes nothing.
    commands->SetModalRunner([](QDialog& d) {
        dynamic_cast<DlgFilter&>(d).IncludeBox()->setEditText(QStringLiteral("*.x"));
        // Rejected without accept: the edited text must not reach the panel state.
        return int(QDialog::Rejected);
    });
    commands->SetFilter();
    EXPECT_FALSE(panel->State().v.filterEnabled);
}

// Select by mask: files and folders as chosen, one change of the selection, on the
// panel that is active when the button is pressed; a mask never reaches outside the
// folder.
TEST_F(FilterDialogsTest, SelectByMaskForFilesOrFolders) {
    ScriptedMsgService msgs;
    Start();
    // Select leaves the dialog open and returns; a second call hands back the same dialog.
    commands->Select();
    DlgSelect* dlg = commands->SelectDialog();
    ASSERT_NE(dlg, nullptr);
    commands->Select();  // a second one is not made
    EXPECT_EQ(commands->SelectDialog(), dlg);
    ViewFrame* panel = split->Active();
    panel->View()->View()->Selection()->clear();
    // The spy starts after clearing, so it counts only the changes Apply makes; three items must
    // arrive as one selectionChanged.
    QSignalSpy changes(panel->View()->View()->Selection(), &QItemSelectionModel::selectionChanged);

    dlg->FilesBox()->setChecked(true);
    dlg->FoldersBox()->setChecked(false);
    dlg->MaskBox()->setEditText(QStringLiteral("*.doc;*.xls"));
    // Apply(true) selects and returns the number matched; folder.doc is left out because folders
    // are off.
    EXPECT_EQ(dlg->Apply(true), 3);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(Selected(panel), (QStringList{"a.doc", "b.xls", "d.DOC"}));
    EXPECT_EQ(dlg->ResultText(), QStringLiteral("Selected 3 objects. Total selected: 3"));

    // Folders only: the files keep their state.
    dlg->FilesBox()->setChecked(false);
    dlg->FoldersBox()->setChecked(true);
    dlg->MaskBox()->setEditText(QStringLiteral("*.doc"));
    // Only folder.doc matches; the three files already selected stay selected.
    EXPECT_EQ(dlg->Apply(true), 1);
    EXPECT_EQ(Selected(panel), (QStringList{"a.doc", "b.xls", "d.DOC", "folder.doc"}));
    dlg->FilesBox()->setChecked(true);
    // Apply(false) deselects a.doc, d.DOC and folder.doc, leaving b.xls.
    EXPECT_EQ(dlg->Apply(false), 3);
    EXPECT_EQ(Selected(panel), (QStringList{"b.xls"}));
    EXPECT_EQ(dlg->ResultText(), QStringLiteral("Deselected 3 objects. Total selected: 1"));
    EXPECT_TRUE(msgs.Shown().empty());

    // Nothing matches: said, and the result line stays. A mask with a path matches nothing.
    for (const char* mask : {"*.zzz", "../*", "*/c.txt"}) {
        dlg->MaskBox()->setEditText(QString::fromLatin1(mask));
        EXPECT_EQ(dlg->Apply(true), 0) << mask;
        EXPECT_EQ(msgs.Shown().back().text,
                  QStringLiteral("This folder contains no files matching the mask '%1'!").arg(QLatin1String(mask)));
    }
    EXPECT_EQ(Selected(panel), (QStringList{"b.xls"}));
    EXPECT_EQ(dlg->ResultText(), QStringLiteral("Deselected 3 objects. Total selected: 1"));

    // Neither box: the warning, nothing done.
    dlg->FilesBox()->setChecked(false);
    dlg->FoldersBox()->setChecked(false);
    EXPECT_EQ(dlg->Apply(true), 0);
    EXPECT_EQ(msgs.Shown().back().text,
              QStringLiteral("Please select at least one of the options: Apply to files and/or Apply to folders."));

    // Select All acts on the panel active now.
    split->SwitchPanels();
    ViewFrame* other = split->Active();
    ASSERT_NE(other, panel);
    other->View()->View()->Selection()->clear();
    EXPECT_EQ(dlg->ApplyAll(true), 5);
    EXPECT_EQ(other->View()->SelectedCount(), 5);
    EXPECT_EQ(Selected(panel), (QStringList{"b.xls"}));

    // Close remembers the boxes and ends the dialog.
    QPointer<DlgSelect> guard(dlg);
    dlg->reject();
    EXPECT_FALSE(opts.opts2.IsOn(AppOpts2::kSelectFiles));
    EXPECT_FALSE(opts.opts2.IsOn(AppOpts2::kSelectFolders));
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
    EXPECT_EQ(commands->SelectDialog(), nullptr);
}

// New Folder: nested names make every level and the first one is selected; a name that
// is there, one that cannot be used, or no name keeps the dialog open and makes nothing.
TEST_F(FilterDialogsTest, NewFolderMakesNestedFoldersAndRefusesWhatCannotBe) {
    ScriptedMsgService msgs;
    Start();
    ViewFrame* panel = split->Active();
    QString typed;
    // accept may answer later; if answered has not yet been emitted the runner waits up to five
    // seconds for it before returning the result.
    commands->SetModalRunner([&](QDialog& d) {
        auto& dlg = dynamic_cast<DlgNewFolder&>(d);
        QSignalSpy answered(&dlg, &DlgNewFolder::answered);
        dlg.NameBox()->setEditText(typed);
        dlg.accept();
        if (answered.isEmpty()) {
            EXPECT_TRUE(answered.wait(5000)) << typed.toStdString();
        }
        return dlg.result();
    });
    const auto Entries = [&] { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); };

    typed = QStringLiteral("a/b/c");
    commands->NewFolder();
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("a/b/c"))).isDir());
    // Focus moves to the first new level once the panel shows it, so the test waits for the
    // refresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->View()->GetFocusedItemText() == QLatin1String("a"); }, 5000));
    EXPECT_EQ(Selected(panel), (QStringList{"a"}));
    EXPECT_TRUE(msgs.Shown().empty());
    // Snapshot of the folder, compared after the refused names to prove they made nothing.
    const QStringList made = Entries();

    const struct {
        const char* typed;
        const char* message;
    } refused[] = {
        {"a", "The folder 'a' already exists."},
        {"x/../y", "The name \"..\" cannot be used."},
        {"  ", "Please enter a name for the new folder to create."},
    };
    // Each refused name leaves the dialog open with its message; x/../y must not make x even
    // though that level comes before the bad one.
    for (const auto& r : refused) {
        typed = QString::fromLatin1(r.typed);
        commands->NewFolder();
        ASSERT_FALSE(msgs.Shown().empty()) << r.typed;
        EXPECT_EQ(msgs.Shown().back().text, QString::fromLatin1(r.message));
    }
    EXPECT_EQ(Entries(), made);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("y"))));
    KvHistList history;
    history.Load(QStringLiteral("NewFolderMRU"), KvHistList::kDefaultMax);
    EXPECT_TRUE(history.Items().contains(QStringLiteral("a/b/c")));
}

// Resolve joins relative names to the panel folder and collapses repeated and trailing slashes,
// keeps absolute names as typed, treats a backslash as an ordinary character, and names the first
// level under the base as the one to select, empty when the path lies elsewhere; "..", a "." level
// and an empty name set problem.
TEST(NewFolder, ResolvesNamesInThePanelsFolder) {
    const struct {
        const char* typed;
        const char* path;
        const char* select;
        bool refused;
    } cases[] = {
        {"new", "/data/f/new", "new", false},
        {"a/b/c", "/data/f/a/b/c", "a", false},
        {"a//b/", "/data/f/a/b", "a", false},
        {"/data/f/z", "/data/f/z", "z", false},
        {"/elsewhere/q", "/elsewhere/q", "", false},
        {"back\\slash", "/data/f/back\\slash", "back\\slash", false},
        {"..", "", "", true},
        {"a/./b", "", "", true},
        {"", "", "", true},
    };
    for (const auto& c : cases) {
        const DlgNewFolder::Target t = DlgNewFolder::Resolve(QString::fromLatin1(c.typed), "/data/f");
        EXPECT_EQ(!t.problem.isEmpty(), c.refused) << c.typed;
        if (c.refused) continue;
        EXPECT_EQ(t.path, QByteArray(c.path)) << c.typed;
        EXPECT_EQ(t.selectName, QByteArray(c.select)) << c.typed;
    }
}

// A level that cannot be made takes back the levels made before it; a worker that
// cannot be had is said, and nothing is made.
TEST(NewFolder, FailuresLeaveNothingBehind) {
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    // The 300-character last level fails with ENAMETOOLONG after n1 and n2 were made, and n1 must
    // be gone afterwards.
    EXPECT_EQ(fileop::CreateFolderEx(base + "/n1/n2/" + QByteArray(300, 'x')), ENAMETOOLONG);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("n1"))));
    Touch(dir.filePath(QStringLiteral("file")));
    // A file as parent gives ENOTDIR; an existing path gives EEXIST.
    EXPECT_EQ(fileop::CreateFolderEx(base + "/file/sub"), ENOTDIR);
    EXPECT_EQ(fileop::CreateFolderEx(base + "/file"), EEXIST);

    ScriptedMsgService msgs;
    DlgNewFolder dlg(dir.path(), base, 0, nullptr);
    {
        // While FullMayHangLane is held the executor lane is full, so accept cannot start the
        // work: it shows ExecutorLaneFullText, does not stay busy, leaves result 0 and makes
        // nothing.
        FullMayHangLane full;
        ASSERT_TRUE(full.taken);
        dlg.NameBox()->setEditText(QStringLiteral("made"));
        dlg.accept();
    }
    EXPECT_FALSE(dlg.IsBusy());
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_FALSE(msgs.Shown().empty());
    EXPECT_EQ(msgs.Shown().back().text, ExecutorLaneFullText());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("made"))));
}

}  // namespace
