// The command prompt: quoting of inserted names, editing, running a typed command.
#include "corelib/FileClipboard.h"
#include "corelib/KvHistList.h"
#include "corelib/PathUtil.h"
#include "frame/CMainFrame.h"
#include "frame/CmdStatBar.h"
#include "frame/PromptCompleter.h"
#include "frame/PromptText.h"
#include "nav/HistComboBox.h"
#include "support/ScriptedMsgService.h"
#include "support/TempStore.h"
#include "support/StubFrameOwner.h"
#include "support/TestPolicies.h"

#include <QFile>
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What /bin/sh makes of a command line that ends in the quoted word: the number of
// words and the first one's bytes.
QByteArray ShellReads(const QString& word) {
    // Runs the word through a real /bin/sh. set -- splits it into positional parameters, and
    // printf prints their count and the first one's bytes. One correctly quoted name therefore
    // prints 1: followed by the name.
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"), QStringLiteral("set -- ") + word + QStringLiteral("; printf '%s:%s' \"$#\" \"$1\"")});
    // A shell that does not end within 10 s gives a marker no row expects, failing the test
    // instead of hanging.
    if (!sh.waitForFinished(10000)) return "<no answer>";
    return sh.readAllStandardOutput();
}

TEST(PromptText, QuotedNamesReachTheShellByteForByte) {
    struct Case {
        QByteArray name;
        QByteArray arrives;  // empty: the name itself
    };
    const Case cases[] = {
        {"plain.txt", {}},
        {"a b.txt", {}},
        {"it's", {}},
        {"say \"hi\"", {}},
        {"$HOME and ${PATH}", {}},
        {"`date` $(id)", {}},
        {"back\\slash", {}},
        {"line\nbreak\n", {}},
        {"tab\there", {}},
        {"*.txt ?[a]", {}},
        {"~user", {}},
        {"#comment", {}},
        {"a=b", {}},
        {"semi;colon&amp|pipe>out<in", {}},
        {"-rf", "./-rf"},
        {"--", "./--"},
        {"/abs/-dash dir/x", {}},
        {"caf\xe9", {}},              // Latin-1, not UTF-8
        {"\xff\xfe'\x80 mixed", {}},   // escapes next to a quote
        {"M\xc3\xbcller", {}},        // valid UTF-8
        {"", {}},
    };
    for (const Case& c : cases) {
        // FileNameToEdit turns the raw name bytes into editable text, and QuoteForShell quotes it.
        // The shell must get back exactly the original bytes, including Latin-1 bytes that are not
        // UTF-8, and the empty name must still be one word.
        const QString quoted = QuoteForShell(FileNameToEdit(c.name));
        // A name starting with a dash is expected back as ./-rf or ./--, so a command cannot read
        // it as an option.
        const QByteArray want = "1:" + (c.arrives.isEmpty() ? c.name : c.arrives);
        EXPECT_EQ(ShellReads(quoted), want) << c.name.toStdString() << " quoted as " << quoted.toStdString();
    }
    // Plain words are left as they are.
    EXPECT_EQ(QuoteForShell(QStringLiteral("plain.txt")), QStringLiteral("plain.txt"));
    EXPECT_EQ(QuoteForShell(QString::fromUtf8("M\xc3\xbcller")), QString::fromUtf8("M\xc3\xbcller"));
    EXPECT_EQ(QuoteForShell(QStringLiteral("/usr/bin")), QStringLiteral("/usr/bin"));
}

TEST(PromptText, WordsAreAppendedWithOneBlank) {
    struct Case {
        const char* text;
        QStringList words;
        const char* result;
    } cases[] = {
        {"", {"x"}, "x"},
        {"ls", {"x"}, "ls x"},
        {"ls ", {"x"}, "ls x"},
        {"cp", {"a", "'b c'"}, "cp a 'b c'"},
        {"", {}, ""},
    };
    // A trailing blank in the text is reused, not doubled. Words are joined with one blank, and an
    // empty word list leaves the text unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(AppendWords(QString::fromUtf8(c.text), c.words), QString::fromUtf8(c.result)) << c.text;
}

TEST(PromptText, DeleteWordTakesTheWordBeforeTheCaret) {
    struct Case {
        const char* text;
        int caret;
        int selStart, selLength;
        const char* result;
        int newCaret;
    } cases[] = {
        {"copy foo", 8, -1, 0, "copy", 4},
        {"foo", 3, -1, 0, "", 0},
        {"a  b!!", 6, -1, 0, "a", 1},
        // The caret at the start of a word takes the word before it, not just the blank.
        {"abc def", 4, -1, 0, "def", 0},
        {"abc", 0, -1, 0, "abc", 0},
        {"", 0, -1, 0, "", 0},
        {"one two three", 13, 4, 3, "one  three", 4},
        {"caret beyond", 99, -1, 0, "caret", 5},
    };
    // From the rows: the word before the caret goes together with the blanks before it (copy foo
    // becomes copy). With the caret at a word's start, the previous word and the blank after it go
    // (abc def at 4 becomes def). A selection is deleted instead, leaving the caret at its start,
    // and a caret past the end counts as the end.
    for (const Case& c : cases) {
        const TextAndCaret r = DeleteWordBefore(QString::fromUtf8(c.text), c.caret, c.selStart, c.selLength);
        EXPECT_EQ(r.text, QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(r.caret, c.newCaret) << c.text;
    }
}

TEST(PromptText, DroppedWordsGoWhereTheyAreDroppedWithoutRunningIntoOthers) {
    const struct {
        const char* text;
        int pos;
        QStringList words;
        const char* result;
        int caret;
    } cases[] = {
        {"", 0, {"a", "'b c'"}, "a 'b c'", 7},
        {"ls", 2, {"x"}, "ls x", 4},
        {"ls ", 3, {"x"}, "ls x", 4},
        {"cp  /tmp", 3, {"x"}, "cp x /tmp", 4},
        {"cp /tmp", 3, {"x"}, "cp x /tmp", 4},  // before a word: a blank after
        {"cat'a'", 3, {"x"}, "cat x 'a'", 5},   // inside a word: blanks both sides
        {"ls", 99, {"x"}, "ls x", 4},
        {"ls", 1, {}, "ls", 1},
    };
    // The caret ends after the inserted words. A position beyond the text counts as its end, and
    // an empty word list leaves text and position unchanged.
    for (const auto& c : cases) {
        const TextAndCaret r = InsertWordsAt(QString::fromUtf8(c.text), c.pos, c.words);
        EXPECT_EQ(r.text, QString::fromUtf8(c.result)) << c.text << " at " << c.pos;
        EXPECT_EQ(r.caret, c.caret) << c.text << " at " << c.pos;
    }

    // Names for files of the folder the command runs in; paths for the others, for
    // everything with Shift, and whenever there is no such folder.
    const QList<QByteArray> files = {"/d/a b", "/d/-x", "/d/sub/c", "/e/it's", "/", "/d/caf\xe9"};
    // With folder /d, a b and -x lie directly in it, so they become names: a b is quoted and -x is
    // written ./-x. sub/c and /e/it's stay paths, with the quote in it's written as '\''. Of the
    // six paths, the root / yields no word.
    EXPECT_EQ(DroppedWords(files, "/d", false),
              (QStringList{"'a b'", "./-x", "/d/sub/c", "'/e/it'\\''s'", QuoteForShell(FileNameToEdit("caf\xe9"))}));
    // Shift gives full paths even inside the folder, and the trailing slash in /d/ still matches.
    // /d/-x needs no ./ because it starts with a slash.
    EXPECT_EQ(DroppedWords(files, "/d/", true),
              (QStringList{"'/d/a b'", "/d/-x", "/d/sub/c", "'/e/it'\\''s'", QuoteForShell(FileNameToEdit("/d/caf\xe9"))}));
    // An empty folder means there is no such folder, so the path is kept.
    EXPECT_EQ(DroppedWords({"/d/a"}, "", false), QStringList{"/d/a"});
}

TEST(PromptText, TheShellIsTheUsersWhenItIsAPath) {
    // Only an absolute path is used as given; an empty value or a bare name such as bash falls
    // back to /bin/sh.
    EXPECT_EQ(PromptShell("/bin/bash"), QStringLiteral("/bin/bash"));
    EXPECT_EQ(PromptShell(""), QStringLiteral("/bin/sh"));
    EXPECT_EQ(PromptShell("bash"), QStringLiteral("/bin/sh"));
}

class CmdStatBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with no policies. TearDown installs a fresh Policies object, so
        // settings from one test cannot reach the next.
        InstallPolicies({});
        stub = std::make_unique<StubFrame>();
        frame = &stub->frame;
        // The lambda reads folder through this at call time, so a test can set folder after SetUp
        // and the frame sees it as the active folder.
        frame->SetPanelFacts([this] {
            CMainFrame::PanelFacts f;
            f.activeFolder = folder;
            return f;
        });
        bar = frame->CommandBar();
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override { Policies::Install(std::make_unique<Policies>()); }

    // msgs is declared first, so it outlives the frame; tests read msgs.Shown() to see whether a
    // message was shown.
    ScriptedMsgService msgs;
    QString folder;
    std::unique_ptr<StubFrame> stub;
    CMainFrame* frame = nullptr;
    CmdStatBar* bar = nullptr;
};

TEST_F(CmdStatBarTest, InsertClearAndUndoExchangeTheText) {
    bar->SetText(QStringLiteral("ls"));
    // a b.txt is quoted for the shell and c.txt is left as is, both appended after one blank.
    bar->InsertItems({QStringLiteral("a b.txt"), QStringLiteral("c.txt")});
    EXPECT_EQ(bar->Text(), QStringLiteral("ls 'a b.txt' c.txt"));
    // PromptUndoInsert swaps the current text with the saved one. The first call goes back to ls,
    // the second to the inserted text, and it also restores text removed by PromptClear.
    frame->ExecuteCommand(Cmd::PromptUndoInsert);
    EXPECT_EQ(bar->Text(), QStringLiteral("ls"));
    frame->ExecuteCommand(Cmd::PromptUndoInsert);
    EXPECT_EQ(bar->Text(), QStringLiteral("ls 'a b.txt' c.txt"));
    frame->ExecuteCommand(Cmd::PromptClear);
    EXPECT_FALSE(bar->HasText());
    frame->ExecuteCommand(Cmd::PromptUndoInsert);
    EXPECT_EQ(bar->Text(), QStringLiteral("ls 'a b.txt' c.txt"));

    // An insert shows a bar the user hid.
    bar->SetUserShown(false);
    ASSERT_TRUE(bar->isHidden());
    // A name starting with a dash is written as ./-x so the command cannot take it as an option.
    bar->Insert(QStringLiteral("-x"));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(bar->Text().endsWith(QStringLiteral(" ./-x")));
}

TEST_F(CmdStatBarTest, ActivePromptHasItsKeyTableAndShowsAHiddenBar) {
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    bar->SetUserShown(false);
    ASSERT_TRUE(bar->isHidden());
    // PromptSwitchTo toggles the prompt. Entering it switches the frame to the Prompt key table
    // and shows the bar. Leaving it returns to Normal and hides the bar again, because the user
    // had hidden it.
    frame->ExecuteCommand(Cmd::PromptSwitchTo);
    EXPECT_TRUE(bar->IsActive());
    EXPECT_TRUE(frame->IsPromptActive());
    EXPECT_EQ(frame->CurrentKeyMode(), KeyMode::Prompt);
    EXPECT_FALSE(bar->isHidden());
    frame->ExecuteCommand(Cmd::PromptSwitchTo);
    EXPECT_FALSE(bar->IsActive());
    EXPECT_EQ(frame->CurrentKeyMode(), KeyMode::Normal);
    EXPECT_TRUE(bar->isHidden());

    // Hiding the bar leaves the prompt first.
    bar->SetUserShown(true);
    bar->SetActive(true);
    // StatusBarShow toggles the bar. Hiding it while the prompt is active first leaves the prompt,
    // and the command's check state then reads false.
    frame->ExecuteCommand(Cmd::StatusBarShow);
    EXPECT_FALSE(bar->IsActive());
    EXPECT_EQ(frame->CurrentKeyMode(), KeyMode::Normal);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(frame->UpdateCommand(Cmd::StatusBarShow).checked, std::optional<bool>(false));
}

TEST_F(CmdStatBarTest, PolicyKeepsThePromptInactiveOnceTheFrameIsReady) {
    // The policy text sets one value that turns the switch off. Once InitialUpdate has run,
    // SetActive(true) has no effect and the command reports failure.
    InstallPolicies("\"DisableMenuPromptSwitchTo\"=dword:00000001\n");
    frame->InitialUpdate();
    bar->SetActive(true);
    EXPECT_FALSE(bar->IsActive());
    EXPECT_FALSE(frame->ExecuteCommand(Cmd::PromptSwitchTo));
    EXPECT_FALSE(bar->IsActive());
}

TEST_F(CmdStatBarTest, TypedCommandRunsInTheActiveFolderAndIsRemembered) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder name with a space, single quotes and a dollar sign must reach the command
    // unchanged: pwd has to print it exactly.
    folder = dir.path() + QStringLiteral("/with 'odd' $name");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString command = QStringLiteral("pwd > \"out put.txt\"");
    bar->SetText(command);
    QSignalSpy started(bar, &CmdStatBar::commandStarted);
    frame->ExecuteCommand(Cmd::PromptExecute);
    ASSERT_EQ(started.size(), 1);
    // The second argument of commandStarted is the folder the command runs in.
    EXPECT_EQ(started.front().at(1).toString(), folder);
    QFile out(folder + QStringLiteral("/out put.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(out.exists() && out.size() > 0, 10000);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(out.readAll()).trimmed(), folder);
    // After a start, the prompt is cleared and the command becomes the newest history entry.
    EXPECT_FALSE(bar->HasText());
    ASSERT_FALSE(bar->Combo()->History().Items().isEmpty());
    EXPECT_EQ(bar->Combo()->History().Items().front(), command);
}

TEST_F(CmdStatBarTest, CommandLongerThanOneArgumentStillRunsWhole) {
    // The kernel refuses a single argument of 128 KiB; thousands of inserted names
    // make such a line.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    folder = dir.path();
    // 140000 characters is more than 128 KiB (131072 bytes). The run must still succeed with no
    // message shown.
    const QString word(140000, QLatin1Char('a'));
    bar->SetText(QStringLiteral("printf %s '") + word + QStringLiteral("' | wc -c > out.txt; cat > in.txt"));
    QSignalSpy started(bar, &CmdStatBar::commandStarted);
    frame->ExecuteCommand(Cmd::PromptExecute);
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(msgs.Shown().empty());
    QFile out(folder + QStringLiteral("/out.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(out.exists() && out.size() > 0, 10000);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // wc -c counts what printf wrote, so 140000 proves the whole word arrived.
    EXPECT_EQ(out.readAll().trimmed(), QByteArray("140000"));
    // The command's own standard input ends; it does not see the command line.
    QFile in(folder + QStringLiteral("/in.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(in.exists(), 10000);
    EXPECT_EQ(in.size(), 0);
}

TEST_F(CmdStatBarTest, CommandThatCannotStartKeepsItsText) {
    // A missing folder makes the start fail: no commandStarted, the text stays for another try,
    // and a message is shown.
    folder = QStringLiteral("/nonexistent/folder/for/the/prompt");
    bar->SetText(QStringLiteral("true"));
    QSignalSpy started(bar, &CmdStatBar::commandStarted);
    frame->ExecuteCommand(Cmd::PromptExecute);
    EXPECT_EQ(started.size(), 0);
    EXPECT_EQ(bar->Text(), QStringLiteral("true"));
    EXPECT_FALSE(msgs.Shown().empty());
}

TEST_F(CmdStatBarTest, FilesDroppedOnThePromptAreInsertedWhereTheyFall) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    folder = dir.path();
    const QByteArray here = QFile::encodeName(folder);
    frame->resize(900, 500);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QLineEdit* edit = bar->Edit();
    // at: the character the pointer is over; -1 beyond the end of the text.
    const auto drop = [&](const QList<QByteArray>& paths, Qt::KeyboardModifiers mods, int at) {
        std::unique_ptr<QMimeData> data(MakeFileClipboard(paths, false));
        edit->setCursorPosition(std::max(at, 0));
        // For a negative at, the pointer sits 2 pixels inside the right edge, past the text.
        // Otherwise it is the middle of the caret rectangle at position at, so the drop falls on
        // that character. Both the enter and the drop event must be accepted.
        const QPoint p(at < 0 ? edit->width() - 2 : edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), edit->height() / 2);
        QDragEnterEvent enter(p, Qt::CopyAction, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(edit, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(p), Qt::CopyAction, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(edit, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
    };
    bar->SetText(QStringLiteral("cp"));
    // The first path lies in the active folder and becomes its quoted name. The other stays a
    // quoted full path, so $x is kept literally.
    drop({here + "/a b.txt", "/elsewhere/$x"}, Qt::NoModifier, -1);
    EXPECT_EQ(bar->Text(), QStringLiteral("cp 'a b.txt' '/elsewhere/$x'"));
    EXPECT_EQ(edit->cursorPosition(), bar->Text().size());
    // A drop counts as an insert, so PromptUndoInsert takes it back.
    frame->ExecuteCommand(Cmd::PromptUndoInsert);
    EXPECT_EQ(bar->Text(), QStringLiteral("cp"));

    bar->SetText(QStringLiteral("ls /tmp"));
    // With Shift, the full path is inserted even for a file in the folder. It lands at position 3,
    // before /tmp, with blanks on both sides.
    drop({here + "/-n"}, Qt::ShiftModifier, 3);
    EXPECT_EQ(bar->Text(), QStringLiteral("ls ") + QuoteForShell(folder + QStringLiteral("/-n")) + QStringLiteral(" /tmp"));
}

TEST(CmdStatBarHistory, LongEntriesAreKeptWhole) {
    TempStore store;
    const QString longCommand = QStringLiteral("echo ") + QString(40000, QLatin1Char('x'));
    {
        // The entry is stored under RunMRU, and the list is destroyed before the bar is built. The
        // bar can therefore get the command only from the store.
        KvHistList h(store.get());
        h.Load(QStringLiteral("RunMRU"));
        h.Update(longCommand);
        ASSERT_TRUE(h.Store());
    }
    StubFrame stub;
    CMainFrame& frame = stub.frame;
    CmdStatBar bar(&frame, store.get());
    // Index 0 is the stored command; selecting it must put all 40005 characters into the text.
    bar.Combo()->setCurrentIndex(0);
    EXPECT_EQ(bar.Text(), longCommand);
    // Text twice as long, 80010 characters, must also be kept whole.
    bar.SetText(longCommand + longCommand);
    EXPECT_EQ(bar.Text().size(), 2 * longCommand.size());
}

}  // namespace

TEST(PromptText, WordBeforeTheCaretIsReadAsTheShellReadsIt) {
    struct Case {
        QString text;
        int caret;  // -1: the end
        int start;
        QString unquoted;
        bool ok;
    };
    const Case cases[] = {
        {"ls", -1, 0, "ls", true},
        {"cat al", -1, 4, "al", true},
        {"cat ", -1, 4, "", true},
        {"cat 'my fi", -1, 4, "my fi", true},
        {"cat my\\ fi", -1, 4, "my fi", true},
        {"cat \"a \\\"b\" c", 11, 4, "a \"b", true},
        {"cat ~/'My Files'/Su", -1, 4, "~/My Files/Su", true},
        {"a|b;c&&d>e", -1, 9, "e", true},
        {"cat $HOME/x", -1, 4, "$HOME/x", false},
        {"cat `pwd`/x", -1, 4, "`pwd`/x", false},
        {"cat one two", 7, 4, "one", true},
    };
    for (const Case& c : cases) {
        // start is where the word begins, and unquoted is the word as the shell reads it, with
        // quotes and backslashes removed. ok is false for words containing $ or backquote
        // expansion. For example, in cat "a \"b" c with caret 11 the word starts at 4 and reads a
        // "b. In a|b;c&&d>e the operators end words, so the last word starts at 9.
        const WordAtCaret w = WordBeforeCaret(c.text, c.caret < 0 ? int(c.text.size()) : c.caret);
        EXPECT_EQ(w.start, c.start) << c.text.toStdString();
        EXPECT_EQ(w.unquoted, c.unquoted) << c.text.toStdString();
        EXPECT_EQ(w.ok, c.ok) << c.text.toStdString();
    }
}

TEST(PromptText, CompletedWordsReadBackAsTheNameAndKeepTheTilde) {
    struct Case {
        QString dir, name;
        bool folder;
        QString word;
    };
    const Case cases[] = {
        {"", "plain.txt", false, "plain.txt"},
        {"", "my file", false, "'my file'"},
        {"", "-x", false, "./-x"},
        {"sub dir/", "it's", true, "'sub dir/it'\\''s'/"},
        {"~/", "My Files", true, "~/'My Files'/"},
        {"~/", "-dash", false, "~/-dash"},
        {"/abs/", "a$b", false, "'/abs/a$b'"},
    };
    for (const Case& c : cases) {
        // The completed word quotes only what needs it and leaves ~/ outside the quotes, so the
        // shell still expands it. A dash name with no folder gets ./.
        const QString word = CompletedWord(c.dir, c.name, c.folder);
        EXPECT_EQ(word, c.word) << c.name.toStdString();
        // Whatever the spelling, the shell reads the name (the tilde left to it).
        const WordAtCaret back = WordBeforeCaret(word, int(word.size()));
        EXPECT_TRUE(back.ok);
        // The expected reading adds ./ exactly when the word is a bare dash name, matching how
        // CompletedWord writes it.
        const QString dotSlash = c.dir.isEmpty() && c.name.startsWith('-') ? "./" : "";
        EXPECT_EQ(back.unquoted, dotSlash + c.dir + c.name + (c.folder ? "/" : ""))
            << word.toStdString();
    }
}

TEST_F(CmdStatBarTest, NamesAreOfferedForTheWordBeingTypedAndTabEnterTakesOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    folder = dir.path();
    // Four files and one folder. Three names start with al; .alpha-hidden starts with a dot and
    // beta does not match.
    for (const char* name : {"alpha one.txt", "alpha-two", ".alpha-hidden", "beta"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("alpha dir")));
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    frame->ExecuteCommand(Cmd::PromptSwitchTo);
    QLineEdit* edit = bar->Edit();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, QStringLiteral("cat al"));
    PromptCompleter* c = bar->Completer();
    // The list is sorted by name and shows a folder with a trailing slash; QTRY waits up to 5 s
    // for it to appear.
    QTRY_COMPARE_WITH_TIMEOUT(c->Shown(),
                              QStringList({QStringLiteral("alpha dir/"), QStringLiteral("alpha one.txt"),
                                           QStringLiteral("alpha-two")}),
                              5000);
    // Tab moves in the list, Enter takes the name, quoted, and a folder's names follow.
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // Tab selects the first entry, alpha dir/. Return takes it, quoting the name but leaving the
    // slash outside so typing can continue into the folder.
    QTest::keyClick(popup, Qt::Key_Tab);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("cat 'alpha dir'/"));
    EXPECT_EQ(msgs.Shown().size(), 0u);
    // The chosen folder is empty, so no list follows. zz then matches nothing, so after 400 ms the
    // popup must still be hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!c->PopupVisible(), 5000);  // an empty folder offers nothing
    QTest::keyClicks(edit, QStringLiteral(" zz"));
    QTest::qWait(400);
    EXPECT_FALSE(c->PopupVisible());

    // Enter with nothing chosen in the list runs the command as typed.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("touch al"));
    QTRY_VERIFY_WITH_TIMEOUT(c->PopupVisible(), 5000);
    QSignalSpy started(bar, &CmdStatBar::commandStarted);
    // Return with no entry chosen runs touch al in the active folder, which creates a file named
    // al.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
    EXPECT_EQ(started.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("/al")), 10000);
}
