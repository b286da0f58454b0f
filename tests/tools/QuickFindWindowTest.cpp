/*
 * Tests the search window and the commands that open it, using GoogleTest with Qt Test helpers.
 * The first fixture fills a temporary folder with three text files and one binary file. It opens a
 * DlgQuickFind there whose hooks record navigation, opened matches, running state and help calls,
 * and whose modal and menu runners answer from the queued answers and menuPicks instead of a user.
 * Tests drive the window through OnCommand, then check Items, the list, the status and summary
 * labels and the saved AppOpts. The second fixture puts QuickFindCommands on a real VltrnSplit and
 * a real Quick Editor, over a folder holding a dangling symlink.
 */
#include "app/AppOpts.h"
#include "corelib/Executor.h"
#include "corelib/PIDL.h"
#include "nav/DlgCombo.h"
#include "nav/HistComboBox.h"
#include "panel/FolderModel.h"
#include "panel/ShellView.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "support/RecordingHelp.h"
#include "support/ScriptedMsgService.h"
#include "tools/CHTMLListCtrl.h"
#include "tools/CStaticHtml.h"
#include "tools/DlgQuickEdit.h"
#include "tools/DlgQuickFind.h"
#include "tools/QuickEditCommands.h"
#include "tools/QuickFindCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using QuickFind::Mode;

// Creates the parent folders first, taking every '/'-separated section but the last, so
// "/tmp/x/sub/notes.txt" makes "/tmp/x/sub". Truncate replaces any earlier content; the ASSERT
// only ends this helper, not the calling test.
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An unreadable or missing file gives an empty array, so callers detect it through size checks
// rather than an error.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Separators are left out so that the indexes the tests queue in menuPicks count only real
// entries.
QStringList ActionTexts(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}

// One search window on a temporary folder, with its prompts, menus and messages
// answered by the test.
class QuickFindWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the application's saved settings so values a previous test stored cannot change
        // this one's defaults.
        RegKey::DeleteTree(RegKey::AppPath());
        ASSERT_TRUE(dir.isValid());
        // Case-insensitive "beta" matches once in a.txt and twice in sub/notes.txt, none in
        // other.txt; bin.dat holds NUL bytes and is expected to be skipped as not text.
        Write(Path("a.txt"), "alpha beta gamma\n");
        Write(Path("sub/notes.txt"), "one beta\ntwo BETA three\n");
        Write(Path("sub/other.txt"), "nothing here\n");
        // The explicit length of 14 (4 for "beta", 4 NULs, 6 for "binary") is needed because the
        // pointer-only constructor would stop at the first NUL.
        Write(Path("bin.dat"), QByteArray("beta\0\0\0\0binary", 14));
    }
    void TearDown() override {
        // Deleting through QPointer::data() is a no-op when the window is already gone, as in the
        // close-mid-search test; flushing DeferredDelete then destroys anything scheduled with
        // deleteLater before the next test.
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // Builds the window with recording hooks and scripted runners and shows it; an empty
    // folderPath defaults to the temporary folder.
    DlgQuickFind* Open(QuickFind::Params p) {
        if (p.folderPath.isEmpty()) p.folderPath = dir.path();
        DlgQuickFind::Hooks hooks;
        hooks.navigate = [this](const QString& path) { navigated << path; };
        hooks.openAt = [this](const QString& path, const QString& text, qsizetype k, bool mc) {
            // k and mc are stored as given, so tests can check which match of the file was asked
            // for and the case setting.
            opened.push_back({path, text, k, mc});
        };
        hooks.running = [this](bool on) { running.push_back(on); };
        hooks.help = [this](int c) { helped.push_back(c); };
        window = new DlgQuickFind(p, opts, Executor::Current(), &placement, hooks);
        window->SetModalRunner([this](QDialog& d) { return Prompt(d); });
        // Records the menu's entry texts, then takes the next queued pick; with no pick, or one
        // outside the non-separator entries, it returns nullptr as the chosen action.
        window->SetMenuRunner([this](QMenu& m) -> QAction* {
            menus << ActionTexts(m);
            const int pick = menuPicks.empty() ? -1 : menuPicks.takeFirst();
            QList<QAction*> actions;
            for (QAction* a : m.actions())
                if (!a->isSeparator()) actions << a;
            return pick >= 0 && pick < actions.size() ? actions[pick] : nullptr;
        });
        window->show();
        return window;
    }
    DlgQuickFind* OpenQuickFind(const QString& text, bool matchCase = false) {
        QuickFind::Params p;
        p.mode = Mode::QuickFind;
        p.findText = text;
        p.matchCase = matchCase;
        return Open(p);
    }
    // Starts a search and waits for its end.
    void Search() {
        // The spy exists before the command, so a finish signalled synchronously inside OnCommand
        // is counted; otherwise wait up to 10 seconds.
        QSignalSpy done(window.data(), &DlgQuickFind::searchFinished);
        window->OnCommand(DlgQuickFind::kCmdStart);
        ASSERT_TRUE(done.count() > 0 || done.wait(10000));
    }
    // A prompt: records its texts, types the next scripted answer and accepts, or
    // cancels when there is none.
    int Prompt(QDialog& d) {
        // The cast to a reference throws std::bad_cast when the dialog is not a DlgCombo, so every
        // prompt this fixture can answer must be one.
        auto& dlg = dynamic_cast<DlgCombo&>(d);
        // Records "title|history", with the combo's history items joined by commas, for example
        // "Quick Find|*.txt".
        prompts << dlg.windowTitle() + QStringLiteral("|") + dlg.Box()->History().Items().join(u',');
        if (answers.isEmpty()) return QDialog::Rejected;
        dlg.Box()->setEditText(answers.takeFirst());
        dlg.accept();
        return QDialog::Accepted;
    }
    std::vector<int> Kinds() const {
        std::vector<int> k;
        for (const QuickFind::Item& i : window->Items()) k.push_back(i.kind);
        return k;
    }
    // Index of the first item of the given kind in the window's result list, or -1 when there is
    // none.
    int FirstOf(int kind) const {
        for (size_t i = 0; i < window->Items().size(); ++i)
            if (window->Items()[i].kind == kind) return int(i);
        return -1;
    }

    // Arguments of one openAt hook call: the file, the search text, which match in that file, and
    // the case setting.
    struct Opened {
        QString path, text;
        qsizetype k;
        bool matchCase;
    };
    // QTemporaryDir removes the folder and its contents when the fixture is destroyed.
    QTemporaryDir dir;
    AppOpts opts;
    // Its address is passed to the window as its placement storage.
    QByteArray placement;
    // QPointer becomes null by itself once the window is destroyed, which the close test relies
    // on.
    QPointer<DlgQuickFind> window;
    QStringList navigated, answers, prompts;
    std::vector<Opened> opened;
    std::vector<bool> running;
    std::vector<int> helped;
    // Each shown menu's entry texts, in order of showing.
    QList<QStringList> menus;
    // Queue of indexes among non-separator entries, consumed one per shown menu.
    QList<int> menuPicks;
};

// ---- searching ----------------------------------------------------------------------

TEST_F(QuickFindWindowTest, SearchFillsTheListAndTheStatusLine) {
    // Captures message boxes; an empty Shown() afterwards means the search raised none.
    ScriptedMsgService msgs;
    OpenQuickFind(QStringLiteral("beta"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quick Find"));
    EXPECT_EQ(window->StartButton()->text(), QStringLiteral("&Start search"));
    Search();
    // Three matches in two files, and the binary file skipped.
    int found = 0;
    for (const QuickFind::Item& i : window->Items()) found += i.kind == QuickFind::kFound;
    // 1 in a.txt plus 2 in sub/notes.txt ("beta" and "BETA" with case ignored) makes 3.
    EXPECT_EQ(found, 3);
    EXPECT_EQ(window->List()->Count(), int(window->Items().size()));
    // 2 files with matches, 3 text files searched, and bin.dat counted once under skipped.
    EXPECT_EQ(window->Status()->text(), QStringLiteral("Search finished. Found <a>3 matches</a> in 2 files, total files "
                                                       "searched: 3, <a1>skipped</a1>: <a2>1</a2>."));
    EXPECT_EQ(window->StartButton()->text(), QStringLiteral("Search again"));
    EXPECT_TRUE(window->OptionsButton()->isEnabled());
    EXPECT_TRUE(window->ExportButton()->isEnabled());
    // The running hook reports on at start and off at the end, exactly once each.
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    // The search's choices are kept for the next window.
    EXPECT_EQ(opts.v.QFFindText, QStringLiteral("beta"));
    EXPECT_FALSE(opts.opts4.IsOn(AppOpts4::kQuickFindMatchCase));
    EXPECT_EQ(window->FindBox()->History().Items().value(0), QStringLiteral("beta"));
    EXPECT_TRUE(msgs.Shown().empty());
    // The first item is selected.
    EXPECT_EQ(window->List()->GetCurrentItem(), 0);
}

TEST_F(QuickFindWindowTest, EmptyFindTextIsRefusedAndFindFilesFindsNames) {
    {
        // The message service is scoped to this block so its recorded messages do not reach the
        // Find Files half.
        ScriptedMsgService msgs;
        OpenQuickFind(QString());
        // The edit text is cleared after opening so the start command sees an empty find box.
        window->FindBox()->setEditText(QString());
        window->OnCommand(DlgQuickFind::kCmdStart);
        ASSERT_EQ(msgs.Shown().size(), 1u);
        EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("Please enter the text to search for in the files."));
        EXPECT_FALSE(window->IsRunning());
        EXPECT_TRUE(running.empty());
        // Deleted by hand so that the next Open makes a fresh window in the same fixture.
        delete window.data();
    }
    QuickFind::Params p;
    p.mode = Mode::FindFiles;
    Open(p);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Find Files"));
    EXPECT_FALSE(window->MatchCaseBox()->isVisibleTo(window));
    window->FindBox()->setEditText(QStringLiteral("*.txt"));
    Search();
    // The mask matches a.txt, sub/notes.txt and sub/other.txt; bin.dat is not matched by it.
    EXPECT_EQ(window->Items().size(), 3u);
    // In Find Files mode the find box text becomes the include-files mask, and it is saved under
    // the Find Files option rather than the Quick Find one.
    EXPECT_EQ(window->Params().inclFiles, QStringLiteral("*.txt"));
    EXPECT_EQ(opts.v.FindFilesInclMask, QStringLiteral("*.txt"));
    EXPECT_TRUE(window->Status()->text().startsWith(QStringLiteral("Search finished. Found <a>3 files</a>")));
}

// A long selection or path wraps in the summary line: it never makes the window wider
// than the screen, nor keeps it from being made narrower.
TEST_F(QuickFindWindowTest, ALongSummaryDoesNotWidenTheWindow) {
    QuickFind::Params p;
    p.mode = Mode::QuickFind;
    p.findText = QStringLiteral("x");
    // Sixty long names make the file list in the summary far wider than any screen if it did not
    // wrap.
    for (int i = 0; i < 60; ++i) p.files << QStringLiteral("a-rather-long-file-name-%1.txt").arg(i);
    Open(p);
    EXPECT_LT(window->minimumWidth(), 800);
    EXPECT_LT(window->width(), 1000);
}

TEST_F(QuickFindWindowTest, ShowSkippedTogglesTheSkippedItemsAndTheStatus) {
    OpenQuickFind(QStringLiteral("beta"));
    Search();
    // bin.dat's row, with the kind used for files skipped as not text.
    const int skipped = FirstOf(QuickFind::kSkipNotText);
    ASSERT_GE(skipped, 0);
    EXPECT_TRUE(window->List()->Item(skipped).visible);
    // Off through the options menu's last entry.
    menuPicks << 5;
    window->OnCommand(DlgQuickFind::kCmdOptions);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0], (QStringList{"&Include files...", "&Exclude files...", "&Include subfolders...",
                                     "&Exclude subfolders...", "&Limit the number of results...",
                                     "Show s&kipped files"}));
    EXPECT_FALSE(window->ShowSkipped());
    EXPECT_TRUE(opts.opts4.IsOn(AppOpts4::kQuickFindHideSkipped));
    EXPECT_FALSE(window->List()->Item(skipped).visible);
    // While skipped files are hidden, the count loses its <a2> link.
    EXPECT_TRUE(window->Status()->text().endsWith(QStringLiteral("<a1>skipped</a1>: 1.")));
    // The report leaves hidden skipped files out.
    EXPECT_FALSE(window->Report().contains(QStringLiteral("bin.dat")));
    // On again through the status line's "skipped" link.
    menuPicks << 0;
    window->OnCommand(DlgQuickFind::kCmdSkippedMenu);
    EXPECT_TRUE(window->ShowSkipped());
    EXPECT_TRUE(window->List()->Item(skipped).visible);
    EXPECT_TRUE(window->Status()->text().endsWith(QStringLiteral("<a1>skipped</a1>: <a2>1</a2>.")));
    EXPECT_TRUE(window->Report().contains(QStringLiteral("bin.dat")));
}

TEST_F(QuickFindWindowTest, HiddenSkippedItemsAreNeverSelected) {
    // Set before opening so the window starts with skipped files hidden.
    opts.opts4.SetBit(AppOpts4::kQuickFindHideSkipped, true);
    // Only the binary file: the one item is hidden and must not become the selection.
    QuickFind::Params p;
    p.mode = Mode::QuickFind;
    p.findText = QStringLiteral("beta");
    // A relative name, taken against the window's folder, which defaults to the temporary folder.
    p.files = QStringList{QStringLiteral("bin.dat")};
    Open(p);
    Search();
    ASSERT_EQ(window->Items().size(), 1u);
    // -1 means no selection; the only item is hidden, so no item may be selected.
    EXPECT_EQ(window->List()->GetCurrentItem(), -1);
    // With nothing selected, the list command must not navigate.
    window->OnCommand(DlgQuickFind::kCmdList);
    EXPECT_TRUE(navigated.isEmpty());
}

// ---- stepping -----------------------------------------------------------------------

TEST(QuickFindStepTest, StepIndexWrapsAndStopsAtTheCurrentItem) {
    // Kinds: match, skipped, match, skipped, match.
    const std::vector<bool> isMatch = {true, false, true, false, true};
    // Both predicates index the same table; one accepts matches, the other skipped entries.
    const auto matches = [&](int i) { return isMatch[size_t(i)]; };
    const auto skipped = [&](int i) { return !isMatch[size_t(i)]; };
    struct Case {
        int current;
        bool backwards, wantSkipped;
        int expected;
    } cases[] = {
        {0, false, false, 2}, {2, false, false, 4}, {4, false, false, 0},  // wraps at the end
        {0, true, false, 4},                                               // and at the start
        {-1, false, false, 0}, {-1, true, false, 4},                      // nothing selected
        {0, false, true, 1},   {3, false, true, 1},  {1, true, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << c.backwards << c.wantSkipped);
        // Arguments are item count, current index (-1 when none), direction, and the test for the
        // sort of item wanted.
        EXPECT_EQ(DlgQuickFind::StepIndex(5, c.current, c.backwards, c.wantSkipped ? std::function<bool(int)>(skipped)
                                                                                   : std::function<bool(int)>(matches)),
                  c.expected);
    }
    // Only the current item is of the sort: nothing changes; fewer than two items: none.
    EXPECT_EQ(DlgQuickFind::StepIndex(3, 1, false, [](int i) { return i == 1; }), -1);
    EXPECT_EQ(DlgQuickFind::StepIndex(1, 0, false, [](int) { return true; }), -1);
}

TEST_F(QuickFindWindowTest, StatusLinksStepThroughMatchesAndSkippedFiles) {
    OpenQuickFind(QStringLiteral("beta"));
    Search();
    std::vector<int> matchRows;
    for (size_t i = 0; i < window->Items().size(); ++i)
        if (window->Items()[i].kind == QuickFind::kFound) matchRows.push_back(int(i));
    ASSERT_EQ(matchRows.size(), 3u);
    window->List()->SelectItem(matchRows[0]);
    std::vector<int> visited;
    for (int n = 0; n < 3; ++n) {
        // Step's first argument chooses skipped items over matches and its second chooses
        // backwards, as the expected rows below show.
        window->Step(false, false);
        visited.push_back(window->List()->GetCurrentItem());
    }
    // Three forward steps from the first match visit the second and third, then wrap back to the
    // first.
    EXPECT_EQ(visited, (std::vector<int>{matchRows[1], matchRows[2], matchRows[0]}));
    window->Step(false, true);
    // Backwards from the first match wraps to the last.
    EXPECT_EQ(window->List()->GetCurrentItem(), matchRows[2]);
    window->Step(true, false);
    // Forward over skipped items reaches bin.dat's row, the only skipped one.
    EXPECT_EQ(window->List()->GetCurrentItem(), FirstOf(QuickFind::kSkipNotText));
}

// ---- prompts ------------------------------------------------------------------------

TEST_F(QuickFindWindowTest, LimitPromptRefusesWhatIsNotANumberInRange) {
    OpenQuickFind(QStringLiteral("beta"));
    // "0" and "1000001" are just outside 1..1000000; "-5", "abc" and "12abc" are not whole numbers
    // in range.
    for (const char* bad : {"0", "abc", "1000001", "-5", "12abc"}) {
        SCOPED_TRACE(bad);
        ScriptedMsgService msgs;
        // Cancel on the error box abandons the prompt, so the limit keeps its default of 1000.
        msgs.Answer(IDCANCEL);
        answers << QString::fromUtf8(bad);
        window->OnCommand(DlgQuickFind::kCmdLimitLink);
        ASSERT_EQ(msgs.Shown().size(), 1u);
        EXPECT_EQ(msgs.Shown()[0].text,
                  QStringLiteral("Invalid entry: '%1'. Please enter a number between 1 and 1000000").arg(bad));
        EXPECT_EQ(msgs.Shown()[0].flags, unsigned(MB_OKCANCEL | MB_ICONERROR));
        EXPECT_EQ(window->Params().limit, 1000u);
    }
    // OK on the refusal asks again; a good answer then takes.
    ScriptedMsgService msgs;
    // OK on the refusal of "0" prompts again; "1000000", the upper bound, is then accepted, with
    // one error shown in all.
    msgs.Answer(IDOK);
    answers << QStringLiteral("0") << QStringLiteral("1000000");
    window->OnCommand(DlgQuickFind::kCmdLimit);
    EXPECT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(window->Params().limit, 1000000u);
    EXPECT_TRUE(window->Summary()->text().contains(QStringLiteral("<a4>1000000</a4>")));
    // The prompt carries the window's own title.
    EXPECT_TRUE(prompts.last().startsWith(QStringLiteral("Quick Find|")));
}

TEST_F(QuickFindWindowTest, SummaryLinksOpenTheMaskPromptsWithTheirHistories) {
    OpenQuickFind(QStringLiteral("beta"));
    answers << QStringLiteral("*.txt");
    window->OnCommand(DlgQuickFind::kCmdInclFilesLink);
    EXPECT_EQ(window->Params().inclFiles, QStringLiteral("*.txt"));
    EXPECT_TRUE(window->Summary()->text().contains(QStringLiteral("search in files <a2>*.txt</a2>")));
    answers << QStringLiteral("sub");
    window->OnCommand(DlgQuickFind::kCmdExclDirsLink);
    EXPECT_EQ(window->Params().exclDirs, QStringLiteral("sub"));
    // A second prompt of the same kind offers the first answer from its history.
    window->OnCommand(DlgQuickFind::kCmdInclFiles);
    EXPECT_EQ(prompts.last(), QStringLiteral("Quick Find|*.txt"));
    EXPECT_EQ(window->Params().inclFiles, QStringLiteral("*.txt"));  // cancelled: unchanged
    // The masks take part in the search: the subfolder is left out.
    Search();
    // Excluding the folder "sub" keeps every result outside it.
    for (const QuickFind::Item& i : window->Items()) EXPECT_FALSE(i.path.contains(QStringLiteral("/sub/")));
    EXPECT_EQ(opts.v.QFInclMask, QStringLiteral("*.txt"));
    EXPECT_EQ(opts.v.QFExclSubfolders, QStringLiteral("sub"));
}

// ---- results ------------------------------------------------------------------------

TEST_F(QuickFindWindowTest, ItemLinksAndContextMenuHandTheResultOn) {
    OpenQuickFind(QStringLiteral("beta"));
    Search();
    // The second match of sub/notes.txt ("BETA", found without match case).
    int row = -1;
    for (size_t i = 0; i < window->Items().size(); ++i)
        if (window->Items()[i].path.endsWith(QStringLiteral("notes.txt")) && window->Items()[i].markup.contains("BETA"))
            row = int(i);
    ASSERT_GE(row, 0);
    window->List()->SelectItem(row);
    // Index 1 of the context menu is the Quick Editor entry.
    menuPicks << 1;
    // A right-button-up notify for the row is what opens the item's context menu.
    Q_EMIT window->List()->notify(CHTMLListCtrl::kNotifyRButtonUp, row, nullptr);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0].value(0), QStringLiteral("Navigate to 'sub/notes.txt'"));
    EXPECT_EQ(menus[0].value(1), QStringLiteral("Open with Quick Editor and go to 'BETA'"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, Path("sub/notes.txt"));
    // The hook receives the search text as typed, not the matched "BETA"; k is 1 because this is
    // the second match in that file.
    EXPECT_EQ(opened[0].text, QStringLiteral("beta"));
    EXPECT_EQ(opened[0].k, 1);
    EXPECT_FALSE(opened[0].matchCase);
    // The list command navigates to the selected row's file.
    window->OnCommand(DlgQuickFind::kCmdList);
    EXPECT_EQ(navigated, QStringList{Path("sub/notes.txt")});
}

// ---- export -------------------------------------------------------------------------

TEST_F(QuickFindWindowTest, ExportWritesTheReportAsUtf16WithCrLf) {
    OpenQuickFind(QStringLiteral("beta"));
    {
        // Nothing found yet: nothing to export, and no file is asked for.
        ScriptedMsgService msgs;
        bool asked = false;
        // The asker must not be reached when there is nothing to export.
        window->SetExportAsker([&asked](QWidget*) {
            asked = true;
            return QString();
        });
        window->OnCommand(DlgQuickFind::kCmdExport);
        ASSERT_EQ(msgs.Shown().size(), 1u);
        EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("There are no results to export!"));
        EXPECT_FALSE(asked);
    }
    Search();
    const QString target = Path("out/report.txt");
    QDir().mkpath(Path("out"));
    window->SetExportAsker([&target](QWidget*) { return target; });
    // exported is emitted once per attempt; its second argument is the success flag.
    QSignalSpy done(window.data(), &DlgQuickFind::exported);
    window->OnCommand(DlgQuickFind::kCmdExport);
    ASSERT_TRUE(done.count() > 0 || done.wait(10000));
    EXPECT_TRUE(done[0][1].toBool());
    const QByteArray bytes = ReadAll(target);
    ASSERT_GE(bytes.size(), 4);
    // FF FE is the UTF-16 little-endian byte order mark.
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    // The remaining bytes are read as 16-bit units: their count minus the two mark bytes, halved.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2);
    // The expected text is the report with any CRLF first folded to LF and then every LF turned
    // into CRLF, so existing CRLFs are not doubled.
    EXPECT_EQ(text, [&] {
        QString t = window->Report();
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    }());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Veltrane Quick Find results:\r\nFind text: 'beta' (Ignore case)\r\n")));
    // No LF may appear without a CR before it.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    // A folder that cannot take the file: the error with the system's reason.
    ScriptedMsgService msgs;
    // The "missing" folder is never created, so writing there fails.
    const QString bad = Path("missing/report.txt");
    window->SetExportAsker([&bad](QWidget*) { return bad; });
    window->OnCommand(DlgQuickFind::kCmdExport);
    // The failed attempt is the second emission, at index 1.
    ASSERT_TRUE(done.count() > 1 || done.wait(10000));
    EXPECT_FALSE(done[1][1].toBool());
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_TRUE(msgs.Shown()[0].text.startsWith(QStringLiteral("Cannot export the results.\n\n")));
    EXPECT_GT(msgs.Shown()[0].text.size(), 30);
    // No partial file may be left behind.
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(QuickFindWindowTest, ClosingMidSearchReturnsAtOnceAndDropsWhatFollows) {
    // A tree large enough that the search is still under way when the window goes.
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 50; ++f)
            Write(dir.filePath(QStringLiteral("many/%1/%2.txt").arg(d).arg(f)), QByteArray(4000, 'x') + "beta\n");
    OpenQuickFind(QStringLiteral("beta"));
    window->OnCommand(DlgQuickFind::kCmdStart);
    ASSERT_TRUE(window->IsRunning());
    // After close, flushing DeferredDelete is expected to destroy the window, which the null
    // QPointer then confirms.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    // The running operation is over for the program at once.
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    // Whatever the search still sends finds no window; the executor ends it.
    QTRY_VERIFY_WITH_TIMEOUT(Executor::Current().Running().isEmpty(), 20000);
    QCoreApplication::processEvents();
}

// ---- the commands ---------------------------------------------------------------------

iHelp& NoHelp() {
    // A function-local static, so one instance outlives every split that receives it.
    static RecordingHelp help;
    return help;
}

// The commands on two real panels, with the Quick Editor behind them.
class QuickFindCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears saved settings and resets ViewFrame::ResetCounter's state so panel setup starts
        // the same in each test.
        RegKey::DeleteTree(RegKey::AppPath());
        ViewFrame::ResetCounter();
        ASSERT_TRUE(dir.isValid());
        // With case ignored, a.txt has three matches, at offsets 0, 7 and 14.
        Write(dir.filePath(QStringLiteral("a.txt")), "beta x Beta y BETA\n");
        Write(dir.filePath(QStringLiteral("sub/b.txt")), "beta\n");
        // A dangling symlink, the entry that selections cannot search in.
        ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dir.filePath(QStringLiteral("dead"))).constData()), 0);
    }
    void TearDown() override {
        // Editors are marked unmodified so destroying them raises no question about unsaved
        // changes.
        if (editors)
            for (DlgQuickEdit* e : editors->Editors()) e->Edit()->document()->setModified(false);
        // Commands go first, then editors, then the split, since each later one is handed to the
        // earlier ones; the flush then ends deferred deletions while the temporary folder still
        // exists.
        cmds.reset();
        editors.reset();
        split.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Start(const PIDL& folder) {
        split = std::make_unique<VltrnSplit>(nullptr, NoHelp());
        split->resize(900, 500);
        split->show();
        split->Start(folder, {}, PIDL::FromPath(dir.path()), {});
        // Waits up to 10 seconds for each panel to finish loading before the commands are built.
        for (int side : {0, 1}) ASSERT_TRUE(QTest::qWaitFor([&] { return !split->Panel(side)->IsLoading(); }, 10000));
        editors = std::make_unique<QuickEditCommands>(nullptr, split.get(), opts, nullptr);
        cmds = std::make_unique<QuickFindCommands>(nullptr, split.get(), opts, editors.get(), nullptr);
    }
    // Runs the command and waits for the window (null: abandoned).
    DlgQuickFind* QuickFind() {
        bool ended = false;
        DlgQuickFind* got = nullptr;
        const QMetaObject::Connection c =
            QObject::connect(cmds.get(), &QuickFindCommands::windowOpened, [&](DlgQuickFind* w) {
                ended = true;
                got = w;
            });
        cmds->QuickFind(false);
        // QTRY_VERIFY_WITH_TIMEOUT returns without a value on failure, so it runs inside a void
        // lambda in this pointer-returning function.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(ended, 10000); }();
        QObject::disconnect(c);
        return got;
    }
    ViewFrame* Active() const { return split->Active(); }
    QStringList SelectedNames() const {
        QStringList names;
        for (int row : Active()->View()->SelectedRows()) names << Active()->View()->Model()->EntryAt(row).displayName;
        return names;
    }

    QTemporaryDir dir;
    AppOpts opts;
    std::unique_ptr<VltrnSplit> split;
    std::unique_ptr<QuickEditCommands> editors;
    std::unique_ptr<QuickFindCommands> cmds;
};

TEST_F(QuickFindCommandsTest, OpeningChecksTheSelectionWithTheActionWordSearch) {
    Start(PIDL::FromPath(dir.path()));
    // a.txt and dead leave 1 searchable item; with sub added the third case leaves 2.
    const QString some = QStringLiteral("Cannot search in:\n\ndead\n\nContinue in the 1 remaining item(s) you've selected?");
    const QString none = QStringLiteral("Cannot search in:\n\ndead\n\nChange the selection and try again.");
    struct Case {
        QList<QByteArray> select;
        int answer;
        QString message;
        unsigned flags;
        bool opens;
    } cases[] = {
        {{"a.txt", "dead"}, IDNO, some, MB_YESNO | MB_ICONEXCLAMATION, false},
        {{"dead"}, IDOK, none, MB_OK | MB_ICONERROR, false},
        {{"a.txt", "dead", "sub"}, IDYES,
         QStringLiteral("Cannot search in:\n\ndead\n\nContinue in the 2 remaining item(s) you've selected?"),
         MB_YESNO | MB_ICONEXCLAMATION, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        ScriptedMsgService msgs;
        msgs.Answer(c.answer);
        Active()->View()->SelectOnlyNames(c.select);
        DlgQuickFind* w = QuickFind();
        ASSERT_EQ(msgs.Shown().size(), 1u);
        EXPECT_EQ(msgs.Shown()[0].text, c.message);
        // Only the button and icon parts of the flags are compared.
        EXPECT_EQ(msgs.Shown()[0].flags & (MB_BUTTONMASK | MB_ICONMASK), c.flags);
        EXPECT_EQ(w != nullptr, c.opens);
        // The command's record of the open window matches what was reported, null included.
        EXPECT_EQ(cmds->Window(Mode::QuickFind), w);
    }
    DlgQuickFind* w = cmds->Window(Mode::QuickFind);
    ASSERT_TRUE(w);
    // The accepted case splits the remaining selection into files and folders, leaving dead out.
    EXPECT_EQ(w->Params().files, QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(w->Params().folders, QStringList{QStringLiteral("sub")});
    EXPECT_EQ(w->Params().folderPath, Active()->CurrentPath());
    // Asked again, the open window comes forward unchanged: no question, same window.
    ScriptedMsgService msgs;
    Active()->View()->SelectOnlyNames({"dead"});
    // With a window already open it comes forward as is: the dead selection raises no message and
    // the files stay unchanged.
    EXPECT_EQ(QuickFind(), w);
    EXPECT_TRUE(msgs.Shown().empty());
    EXPECT_EQ(w->Params().files, QStringList{QStringLiteral("a.txt")});
}

TEST_F(QuickFindCommandsTest, NothingSelectedInAFolderWithoutAPathIsRefused) {
    // Trash has no file-system path, so with nothing selected there is nowhere to search.
    Start(PIDL::Trash());
    ScriptedMsgService msgs;
    EXPECT_EQ(QuickFind(), nullptr);
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("Please select the item(s) in which to search and try again."));
    EXPECT_EQ(msgs.Shown()[0].flags & MB_ICONMASK, unsigned(MB_ICONINFORMATION));
}

TEST_F(QuickFindCommandsTest, OpenAtTheKthMatchSelectsItInTheEditorAndThePanel) {
    Start(PIDL::FromPath(dir.path()));
    ScriptedMsgService msgs;
    Active()->View()->SelectOnlyNames({"a.txt"});
    DlgQuickFind* w = QuickFind();
    ASSERT_TRUE(w);
    QSignalSpy done(w, &DlgQuickFind::searchFinished);
    w->FindBox()->setEditText(QStringLiteral("beta"));
    w->OnCommand(DlgQuickFind::kCmdStart);
    ASSERT_TRUE(done.count() > 0 || done.wait(10000));
    ASSERT_EQ(w->Items().size(), 3u);
    // The panel selection is moved away so the later check shows that opening a match selects its
    // file again.
    Active()->View()->SelectOnlyNames({"sub"});
    // The third match: "BETA" at 14.
    w->List()->SelectItem(2);
    QSignalSpy handed(cmds.get(), &QuickFindCommands::handedOver);
    w->OnCommand(DlgQuickFind::kCmdOpenAt);
    ASSERT_TRUE(handed.count() > 0 || handed.wait(10000));
    DlgQuickEdit* e = editors->EditorOf(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(e);
    QTRY_VERIFY_WITH_TIMEOUT(!e->IsLoading(), 10000);
    EXPECT_EQ(e->Selection(), (QESearch::Range{14, 18}));
    EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("a.txt")});
    EXPECT_TRUE(msgs.Shown().empty());
}

TEST_F(QuickFindCommandsTest, FindFilesUsesItsOwnSavedValuesAndClampsTheLimit) {
    opts.v.FindFilesExclMask = QStringLiteral("*.bak");
    // A limit of 0 is clamped up to 1, and 5000000 down to 1000000.
    opts.v.FindFilesLimitResults = 0;
    opts.v.QFLimitResults = 5000000;
    const QuickFind::Params ff = QuickFindCommands::SavedParams(Mode::FindFiles, opts);
    EXPECT_EQ(ff.exclFiles, QStringLiteral("*.bak"));
    EXPECT_EQ(ff.limit, 1u);
    EXPECT_EQ(QuickFindCommands::SavedParams(Mode::QuickFind, opts).limit, 1000000u);
    Start(PIDL::FromPath(dir.path()));
    bool ended = false;
    DlgQuickFind* got = nullptr;
    QObject::connect(cmds.get(), &QuickFindCommands::windowOpened, [&](DlgQuickFind* w) {
        ended = true;
        got = w;
    });
    // windowOpened is checked with no waiting, so FindFiles is expected to emit it before
    // returning.
    cmds->FindFiles();
    ASSERT_TRUE(ended && got);
    EXPECT_EQ(got->GetMode(), Mode::FindFiles);
    EXPECT_EQ(got->Params().folderPath, Active()->CurrentPath());
    EXPECT_EQ(got->windowTitle(), QStringLiteral("Find Files"));
}

}  // namespace
