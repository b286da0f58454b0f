/*
 * Tests the Compare Folders and Compare Files commands over a VltrnSplit whose two panels show
 * temporary folders, plus the dialogs behind them. The fixture builds a fresh split, waits for
 * both panels to load and only then creates CompareCommands; a modal runner stands in for exec so
 * dialogs are accepted or rejected without showing. Messages are caught by ScriptedMsgService.
 * Static helpers (ChooseFiles, ExternalArguments, DlgCompare's FromOpts and ToOpts) are tested
 * without panels, and DlgCompareFiles is driven directly to check its refusals.
 */
#include "app/AppOpts.h"
#include "commands/CompareCommands.h"
#include "commands/DlgCompare.h"
#include "commands/DlgCompareFiles.h"
#include "panel/FolderModel.h"
#include "panel/ShellView.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "support/RecordingHelp.h"
#include "support/ScriptedMsgService.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// One RecordingHelp for the whole run; being static it outlives every split that holds a reference
// to it.
iHelp& NoHelp() {
    static RecordingHelp help;
    return help;
}

// Creates the parent folders, writes the bytes and sets both access and change times to secs, so
// time comparisons do not depend on when the test runs.
void Write(const QString& path, const QByteArray& bytes, qint64 secs = 1700000000) {
    // section with 0 and -2 keeps every path component but the last, i.e. the parent folder.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const timespec t[2] = {{time_t(secs), 0}, {time_t(secs), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
}

class CompareCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Deleting the application key makes every test start from the default options.
        RegKey::DeleteTree(RegKey::AppPath());
        ViewFrame::ResetCounter();
        ASSERT_TRUE(left.isValid() && right.isValid());
    }
    // Each call replaces the split and the commands, so a second Start in one test gets commands
    // bound to the new panels.
    void Start(const QString& l, const QString& r) {
        split = std::make_unique<VltrnSplit>(nullptr, NoHelp());
        split->resize(900, 500);
        split->show();
        split->Start(PIDL::FromPath(l), {}, PIDL::FromPath(r), {});
        // The commands are created only after both panels have finished loading, since the
        // comparison reads their contents.
        for (int side : {0, 1}) ASSERT_TRUE(QTest::qWaitFor([&] { return !split->Panel(side)->IsLoading(); }, 10000));
        commands = std::make_unique<CompareCommands>(nullptr, split.get(), &opts, nullptr);
    }
    // Display names of the selected rows, in row order.
    QStringList Selected(ViewFrame* panel) const {
        QStringList names;
        for (int row : panel->View()->SelectedRows()) names << panel->View()->Model()->EntryAt(row).displayName;
        return names;
    }
    // Runs Compare Folders with the dialog accepted as it opens (after edit), and waits
    // for the selections.
    void CompareFolders(const std::function<void(DlgCompare&)>& edit = {}) {
        // The runner replaces showing the dialog: it applies the edit hook, then reports Accepted
        // without any user action.
        commands->SetModalRunner([&](QDialog& d) {
            auto& dlg = dynamic_cast<DlgCompare&>(d);
            if (edit) edit(dlg);
            return int(QDialog::Accepted);
        });
        QSignalSpy done(commands.get(), &CompareCommands::foldersCompared);
        commands->CompareFolders(false);
        // foldersCompared may already have been emitted inside CompareFolders, so the count is
        // checked before waiting.
        ASSERT_TRUE(done.count() > 0 || done.wait(10000));
    }
    QTemporaryDir left, right;
    AppOpts opts;
    std::unique_ptr<VltrnSplit> split;
    std::unique_ptr<CompareCommands> commands;
};

// The differing items are selected in both panels, each by its own side's choices,
// and anything selected before is replaced.
TEST_F(CompareCommandsTest, CompareFoldersSelectsInBothPanels) {
    // same.txt matches in content and time; each *-only file exists on one side; newer.txt and
    // deep/a/b/c.txt are 100 seconds newer on the left.
    Write(left.filePath(QStringLiteral("same.txt")), "abc");
    Write(right.filePath(QStringLiteral("same.txt")), "abc");
    Write(left.filePath(QStringLiteral("left-only.txt")), "1");
    Write(right.filePath(QStringLiteral("right-only.txt")), "1");
    Write(left.filePath(QStringLiteral("newer.txt")), "abc", 1700000100);
    Write(right.filePath(QStringLiteral("newer.txt")), "abc");
    Write(left.filePath(QStringLiteral("deep/a/b/c.txt")), "x", 1700000100);
    Write(right.filePath(QStringLiteral("deep/a/b/c.txt")), "x");
    Start(left.path(), right.path());
    ScriptedMsgService msgs;
    // The selection made before the comparison is expected to be replaced, not added to.
    split->Panel(0)->View()->SelectNames({"same.txt"});
    CompareFolders();
    // The left panel selects the folder deep because a file inside it differs; the right panel
    // selects only its unique file, since its newer.txt is the older one.
    EXPECT_EQ(Selected(split->Panel(0)), (QStringList{QStringLiteral("deep"), QStringLiteral("left-only.txt"),
                                                      QStringLiteral("newer.txt")}));
    EXPECT_EQ(Selected(split->Panel(1)), QStringList{QStringLiteral("right-only.txt")});
    EXPECT_TRUE(msgs.Shown().empty());

    // Without subfolders and without the passive side's unique choice.
    CompareFolders([](DlgCompare& d) {
        // Without subfolders deep is not looked into, and without the passive unique choice
        // right-only.txt is no longer selected.
        d.Box("recurse")->setChecked(false);
        d.Box("passive.unique")->setChecked(false);
    });
    EXPECT_EQ(Selected(split->Panel(0)), (QStringList{QStringLiteral("left-only.txt"), QStringLiteral("newer.txt")}));
    EXPECT_TRUE(Selected(split->Panel(1)).isEmpty());
    // The choices are kept.
    EXPECT_FALSE(opts.opts2.IsOn(AppOpts2::kCompareSubfolders));
    EXPECT_FALSE(opts.opts2.IsOn(AppOpts2::kComparePassiveUnique));
    EXPECT_TRUE(opts.opts2.IsOn(AppOpts2::kCompareActiveUnique));
}

// Identical folders: a message instead of selections, and the selection made before is cleared.
TEST_F(CompareCommandsTest, IdenticalFoldersSayNoDifferencesAndTheSameFolderIsAskedFirst) {
    Write(left.filePath(QStringLiteral("a")), "1");
    Write(right.filePath(QStringLiteral("a")), "1");
    Start(left.path(), right.path());
    ScriptedMsgService msgs;
    split->Panel(1)->View()->SelectNames({"a"});
    CompareFolders();
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("No differences detected between these folders."));
    EXPECT_TRUE(Selected(split->Panel(1)).isEmpty());

    // One folder in both panels: the question first; No opens nothing.
    Start(left.path(), left.path());
    ScriptedMsgService same;
    same.Answer(IDNO);
    int opened = 0;
    commands->SetModalRunner([&](QDialog&) { return ++opened, int(QDialog::Rejected); });
    commands->CompareFolders(false);
    ASSERT_EQ(same.Shown().size(), 1u);
    EXPECT_EQ(same.Shown()[0].text,
              QStringLiteral("The active and passive folders are the same!\n\nAre you sure you want to compare the panels?"));
    EXPECT_EQ(same.Shown()[0].flags & MB_DEFMASK, unsigned(MB_DEFBUTTON2));
    EXPECT_EQ(opened, 0);
}

TEST_F(CompareCommandsTest, TheFolderDialogKeepsItsChoices) {
    // FromOpts on default options gives the default side choices, subfolders on and the tolerance
    // off.
    DlgCompare::Values start = DlgCompare::FromOpts(opts);
    // The defaults: unique, newer, larger and smaller on both sides, subfolders.
    EXPECT_EQ(start.options.active, compare::SideChoices{});
    EXPECT_EQ(start.options.passive, compare::SideChoices{});
    EXPECT_TRUE(start.options.recurse);
    EXPECT_FALSE(start.toleranceOn);
    start.options.toleranceSecs = 5;
    DlgCompare dlg(QStringLiteral("/a"), QStringLiteral("/b"), start, nullptr);
    EXPECT_FALSE(dlg.SecondsBox()->isEnabled());
    // Unchecked, the seconds do not count even while the box holds 5.
    EXPECT_EQ(dlg.Result().Effective().toleranceSecs, 0);
    dlg.Box("tolerance")->setChecked(true);
    EXPECT_TRUE(dlg.SecondsBox()->isEnabled());
    // 12 comes back as 9, so the seconds are capped at 9; ToOpts stores that same 9 in
    // IgnoreTimeDiffsSecs.
    dlg.SecondsBox()->setValue(12);
    EXPECT_EQ(dlg.Result().Effective().toleranceSecs, 9);
    dlg.Box("passive.sameTime")->setChecked(true);
    dlg.Box("dst")->setChecked(true);
    DlgCompare::ToOpts(dlg.Result(), opts);
    EXPECT_EQ(opts.v.IgnoreTimeDiffsSecs, 9u);
    // The options round trip: what ToOpts wrote, FromOpts reads back equal to the dialog's result.
    EXPECT_EQ(DlgCompare::FromOpts(opts), dlg.Result());

    // A known file system is shown in brackets after the path; an empty one leaves the label as
    // the path alone.
    dlg.SetFileSystems(QStringLiteral("ext4"), QString());
    EXPECT_EQ(dlg.ActiveLabel()->text(), QStringLiteral("/a [ext4]"));
    EXPECT_EQ(dlg.PassiveLabel()->text(), QStringLiteral("/b"));
}

// ChooseFiles takes two files in the active panel, or one in each panel with the active one first;
// anything else, or a passive panel whose flag is false, gives no pair and so the two-files
// message.
TEST(CompareFiles, WhichTwoFiles) {
    using Pick = CompareCommands::PanelPick;
    const QString a = QStringLiteral("/l/a"), b = QStringLiteral("/l/b"), c = QStringLiteral("/l/c"),
                  x = QStringLiteral("/r/x");
    struct Case {
        const char* what;
        Pick active, passive;
        QString first, second;  // empty: the two-files message
    } cases[] = {
        {"two in the active panel", {true, {a, b}}, {true, {x}}, a, b},
        {"one in each panel", {true, {a}}, {true, {x}}, a, x},
        {"three selected", {true, {a, b, c}}, {true, {}}, {}, {}},
        {"one and none", {true, {a}}, {true, {}}, {}, {}},
        {"the passive panel is virtual", {true, {a}}, {false, {x}}, {}, {}},
    };
    for (const Case& t : cases) {
        const auto chosen = CompareCommands::ChooseFiles(t.active, t.passive);
        if (t.first.isEmpty()) {
            EXPECT_FALSE(chosen.has_value()) << t.what;
        } else {
            ASSERT_TRUE(chosen.has_value()) << t.what;
            EXPECT_EQ(chosen->first, t.first) << t.what;
            EXPECT_EQ(chosen->second, t.second) << t.what;
        }
    }
}

// The template is split into words before %1 and %2 are put in, so each path stays one argument
// whatever spaces, quotes or semicolons it holds, and the quotes around %1 are dropped; an empty
// template passes the paths alone.
TEST(CompareFiles, ExternalArgumentsKeepEachPathWhole) {
    const QStringList paths{QStringLiteral("/a b/it's; rm -rf x"), QStringLiteral("/c/\"d\"")};
    EXPECT_EQ(CompareCommands::ExternalArguments(QStringLiteral("--left \"%1\" --right=%2"), paths),
              (QStringList{QStringLiteral("--left"), paths[0], QStringLiteral("--right=") + paths[1]}));
    EXPECT_EQ(CompareCommands::ExternalArguments(QString(), paths), paths);
    // With no program to run, RunExternalTool returns false.
    EXPECT_FALSE(CompareCommands::RunExternalTool(QString(), QString(), paths, QString()));
}

// one is 90 seconds newer than two, giving "1 minute(s) 30 second(s)"; both are 11 bytes, and the
// first differing byte is at offset 6, w against W, shown in hex and as text.
TEST_F(CompareCommandsTest, CompareFilesNeedsTwoFilesAndReportsAtOnce) {
    Write(left.filePath(QStringLiteral("one")), "hello world", 1700000090);
    Write(left.filePath(QStringLiteral("two")), "hello World");
    Write(left.filePath(QStringLiteral("three")), "x");
    Start(left.path(), right.path());
    ScriptedMsgService msgs;
    int opened = 0;
    commands->SetModalRunner([&](QDialog& d) {
        ++opened;
        auto& dlg = dynamic_cast<DlgCompareFiles&>(d);
        QSignalSpy answered(&dlg, &DlgCompareFiles::answered);
        // The report is built in the background, so the runner waits for answered before reading
        // it.
        EXPECT_TRUE(answered.wait(10000));
        EXPECT_EQ(dlg.ReportText(), QStringLiteral("Last Modification: \r\n   File 1 is newer by 1 minute(s) 30 "
                                                   "second(s)\r\n\r\nFile sizes: No Difference\r\n\r\nContents: "
                                                   "\r\n   Found difference at byte offset 6 (0x6):\r\n   File 1: 77 "
                                                   "6f 72 6c 64 [ w o r l d ]\r\n   File 2: 57 6f 72 6c 64 [ W o r l d "
                                                   "]\r\n"));
        return int(QDialog::Rejected);
    });
    // Three files selected: the two-files message is shown and no dialog opens.
    split->Panel(0)->View()->SelectNames({"one", "two", "three"});
    commands->CompareFiles(false);
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("Please select two files (in the same or opposite panels) to find "
                                                   "the differences between them."));
    EXPECT_EQ(opened, 0);
    split->Panel(0)->View()->SelectOnlyNames({"one", "two"});
    commands->CompareFiles(false);
    EXPECT_EQ(opened, 1);

    // The alternative comparer is the external one: here none is set.
    commands->CompareFiles(true);
    ASSERT_EQ(msgs.Shown().size(), 2u);
    EXPECT_EQ(msgs.Shown()[1].text, QStringLiteral("Cannot  run the external file comparer. Make sure it is "
                                                   "configured properly and then try again."));
}

// Missing files are refused before any report; a file that is not there at the start
// is cleared; a FIFO is refused rather than blocking.
TEST_F(CompareCommandsTest, TheFilesDialogRefusesMissingFiles) {
    ScriptedMsgService msgs;
    Write(left.filePath(QStringLiteral("f")), "data");
    ASSERT_EQ(::mkfifo(QFile::encodeName(left.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    // The second file does not exist when the dialog opens, so its field is emptied and no report
    // is made; Compare with an empty field asks for the files.
    DlgCompareFiles dlg(left.filePath(QStringLiteral("f")), left.filePath(QStringLiteral("gone")), nullptr);
    QSignalSpy answered(&dlg, &DlgCompareFiles::answered);
    ASSERT_TRUE(answered.wait(10000));
    EXPECT_EQ(dlg.File2()->text(), QString());
    EXPECT_TRUE(dlg.ReportText().isEmpty());
    dlg.Compare();
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("Please specify the file(s) to compare."));
    // Each refusal says what the name is: only a name that is not there is "missing".
    const QString fifo = left.filePath(QStringLiteral("fifo"));
    const struct {
        QString path, text;
    } cases[] = {
        {fifo, fifo + QStringLiteral(" is not a regular file.")},
        {left.path(), left.path() + QStringLiteral(" is a folder, not a file.")},
        {left.filePath(QStringLiteral("gone")), QStringLiteral("File %1 does not exist.").arg(left.filePath(QStringLiteral("gone")))},
        {left.filePath(QStringLiteral("f/under")), QStringLiteral("File %1 does not exist.").arg(left.filePath(QStringLiteral("f/under")))},
    };
    // For each refusal the dialog answers, shows one message naming what the path is, keeps
    // Compare enabled and shows no report.
    for (const auto& c : cases) {
        const std::size_t before = msgs.Shown().size();
        dlg.File2()->setText(c.path);
        dlg.Compare();
        ASSERT_TRUE(answered.wait(10000));
        ASSERT_EQ(msgs.Shown().size(), before + 1);
        EXPECT_EQ(msgs.Shown().back().text, c.text);
        EXPECT_TRUE(dlg.CompareButton()->isEnabled());
        EXPECT_TRUE(dlg.ReportText().isEmpty());
    }
    // RefusalText puts the path, a blank line and the system's text for the error code.
    EXPECT_EQ(DlgCompareFiles::RefusalText(QStringLiteral("/x"), EACCES),
              QStringLiteral("/x\n\n") + SystemErrorText(EACCES));
    // No progress window is left to pop up over the message later.
    EXPECT_EQ(dlg.findChild<QProgressDialog*>(), nullptr);
}

}  // namespace
