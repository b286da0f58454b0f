#include "app/AppOpts.h"
#include "corelib/KvHistList.h"
#include "support/ScriptedMsgService.h"
#include "tools/DlgQE_Find.h"
#include "tools/DlgQuickEdit.h"
#include "tools/QuickEditCommands.h"
#include "nav/HistComboBox.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The editors' host with defaults, no frame, and scripted file dialogs.
class QuickEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        cmds = std::make_unique<QuickEditCommands>(nullptr, nullptr, opts, [this](int c) { helped.push_back(c); });
        cmds->SetFileAsker([this](QWidget*, bool save, const QString&, const QString&, int fmt)
                               -> std::optional<iQEHost::FileChoice> {
            asked.push_back({save, fmt});
            if (fileAnswers.empty()) return std::nullopt;
            const iQEHost::FileChoice c = fileAnswers.front();
            fileAnswers.erase(fileAnswers.begin());
            return c;
        });
    }
    void TearDown() override {
        for (DlgQuickEdit* e : cmds->Editors()) e->Edit()->document()->setModified(false);
        cmds.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString File(const QString& name, const QByteArray& bytes) {
        WriteAll(Path(name), bytes);
        return Path(name);
    }
    // Opens from the panel and waits until the command is done and every window has
    // its text.
    void OpenPanel(const QStringList& paths) {
        bool done = false;
        cmds->OpenFromPanel(paths, dir.path(), false, [&done] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        for (DlgQuickEdit* e : cmds->Editors()) QTRY_VERIFY_WITH_TIMEOUT(!e->IsLoading(), 10000);
    }
    DlgQuickEdit* Open(const QString& path, int fmt = 0) {
        DlgQuickEdit* e = cmds->OpenFile(path, fmt, dir.path());
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!e->IsLoading(), 10000); }();
        return e;
    }
    static void Type(DlgQuickEdit* e, const QString& text, int at = -1) {
        QTextCursor c = e->Edit()->textCursor();
        if (at >= 0) c.setPosition(at);
        c.insertText(text);
        e->Edit()->setTextCursor(c);
    }
    static void Caret(DlgQuickEdit* e, int pos, int anchor = -1) {
        QTextCursor c = e->Edit()->textCursor();
        c.setPosition(anchor < 0 ? pos : anchor);
        c.setPosition(pos, QTextCursor::KeepAnchor);
        e->Edit()->setTextCursor(c);
    }

    QTemporaryDir dir;
    AppOpts opts;
    ScriptedMsgService msgs;
    std::unique_ptr<QuickEditCommands> cmds;
    std::vector<int> helped;
    std::vector<std::pair<bool, int>> asked;
    std::vector<iQEHost::FileChoice> fileAnswers;
};

}  // namespace

TEST_F(QuickEditTest, OpeningFromAPanel) {
    const QString a = File(QStringLiteral("a.txt"), "alpha\n");
    const QString b = File(QStringLiteral("b.txt"), "beta\n");
    const QString c = File(QStringLiteral("c.txt"), "gamma\n");
    ASSERT_TRUE(QFile::link(a, Path(QStringLiteral("link-to-a"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    // Three files: one question, three windows, newest first.
    msgs.Answer(IDOK);
    OpenPanel({a, b, c});
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("This will open 3 files with Quick Editor.\n\nContinue?"));
    ASSERT_EQ(cmds->Editors().size(), 3u);
    EXPECT_EQ(cmds->Editors()[0]->Path(), c);
    EXPECT_EQ(cmds->Editors()[2]->Edit()->toPlainText(), QStringLiteral("alpha\n"));

    // The link and the file already open: no second window, the link stands for a.
    DlgQuickEdit* first = cmds->EditorOf(a);
    OpenPanel({Path(QStringLiteral("link-to-a"))});
    EXPECT_EQ(cmds->Editors().size(), 3u);
    EXPECT_EQ(cmds->EditorOf(a), first);

    // A folder alone gives one empty, untitled window.
    OpenPanel({Path(QStringLiteral("folder"))});
    ASSERT_EQ(cmds->Editors().size(), 4u);
    EXPECT_TRUE(cmds->Editors()[0]->Path().isEmpty());
    EXPECT_EQ(cmds->Editors()[0]->windowTitle(), QStringLiteral("Quick Edit"));
    EXPECT_EQ(cmds->Editors()[0]->PathPaneText(), QStringLiteral("Untitled"));

    // Cancel to the many-files question opens nothing at all.
    const size_t shown = msgs.Shown().size();
    msgs.Answer(IDCANCEL);
    OpenPanel({Path(QStringLiteral("folder")), b});
    EXPECT_EQ(msgs.Shown().size(), shown + 1);
    EXPECT_EQ(cmds->Editors().size(), 4u);
}

TEST_F(QuickEditTest, LargeFileQuestionAtTheThreshold) {
    const QString exact = File(QStringLiteral("exact"), QByteArray(200 * 1024, 'x'));
    const QString over = File(QStringLiteral("over"), QByteArray(200 * 1024 + 1, 'x'));
    OpenPanel({exact});
    EXPECT_TRUE(msgs.Shown().empty());
    EXPECT_EQ(cmds->Editors().size(), 1u);

    // Cancel skips the file, and a skipped file is no reason for an empty window.
    msgs.Answer(IDCANCEL);
    OpenPanel({over});
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("This will open 'over' with Quick Editor.\n\n(200 KB)\n\nContinue?"));
    EXPECT_EQ(cmds->Editors().size(), 1u);

    // A file already open is activated without the question.
    OpenPanel({exact});
    EXPECT_EQ(msgs.Shown().size(), 1u);
}

TEST_F(QuickEditTest, TooLargeIsRefusedEvenWithoutTheQuestion) {
    // A sparse file just over the limit; the large-file question is switched off.
    const QString huge = Path(QStringLiteral("huge"));
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(KvFile::kMaxEditFileSize + 1));
    f.close();
    opts.SetBit(QEAppOpt::kConfirmLargeFile, false);
    OpenPanel({huge});
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text,
              QStringLiteral("The file %1 is too large and cannot be opened with the Quick Editor.").arg(huge));
    EXPECT_EQ(cmds->EditorOf(huge), nullptr);
}

TEST_F(QuickEditTest, StatusPanes) {
    // A, U+0100, line break, b.
    DlgQuickEdit* e = Open(File(QStringLiteral("s.txt"), "A\xC4\x80\nb"));
    e->resize(600, 400);
    struct Case {
        int pos, anchor;
        const char* expected;
    } cases[] = {
        {0, -1, "Line 1 Pos 1 Code 65 Hex 41"},
        {1, -1, "Line 1 Pos 2 Code 256 Hex 100"},
        {2, -1, "Line 1 Pos 3 Code EOL"},
        {3, -1, "Line 2 Pos 1 Code 98 Hex 62"},
        {4, -1, "Line 2 Pos 2 Code EOF"},
        {3, 0, "Sel: 1 - 3 (3 chars)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Caret(e, c.pos, c.anchor);
        EXPECT_EQ(e->PositionPaneText(), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(e->FormatPaneText(), QStringLiteral("UTF-8 (UNIX)"));
    EXPECT_EQ(e->PathPaneText(), Path(QStringLiteral("s.txt")));
    EXPECT_EQ(e->windowTitle(), QStringLiteral("s.txt"));
}

TEST_F(QuickEditTest, SaveWritesBackAndReadOnlyAsksFirst) {
    const QString path = File(QStringLiteral("ro.txt"), "one\r\ntwo\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    DlgQuickEdit* e = Open(path);
    EXPECT_EQ(e->FormatPaneText(), QStringLiteral("UTF-8"));
    Type(e, QStringLiteral("zero "), 0);

    // No leaves the file as it was and the text modified.
    msgs.Answer(IDNO);
    EXPECT_FALSE(e->Save());
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("File %1 is read-only.\n\nAre you sure you want to overwrite it? ").arg(path));
    EXPECT_EQ(ReadAll(path), QByteArray("one\r\ntwo\r\n"));
    EXPECT_TRUE(e->IsModified());

    // Yes writes, with the file's own line ends, and the file stays read-only.
    msgs.Answer(IDYES);
    EXPECT_TRUE(e->Save());
    EXPECT_EQ(ReadAll(path), QByteArray("zero one\r\ntwo\r\n"));
    EXPECT_FALSE(e->IsModified());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(QuickEditTest, UnmappableTextAsksAndNoKeepsEverything) {
    // e-acute in Windows-1252 with CR LF: an ANSI file.
    const QString path = File(QStringLiteral("ansi.txt"), "caf\xE9\r\n");
    DlgQuickEdit* e = Open(path);
    ASSERT_EQ(e->FormatPaneText(), QStringLiteral("ANSI"));
    Type(e, QString(QChar(0x0100)), 0);

    msgs.Answer(IDNO);
    EXPECT_FALSE(e->Save());
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_TRUE(msgs.Shown()[0].text.startsWith(QStringLiteral("The text contains characters that may be lost")));
    EXPECT_EQ(msgs.Shown()[0].flags & MB_DEFMASK, unsigned(MB_DEFBUTTON2));
    EXPECT_EQ(ReadAll(path), QByteArray("caf\xE9\r\n"));
    EXPECT_TRUE(e->IsModified());

    // Closing asks to save; Yes meets the same question, whose No keeps the window.
    QPointer<DlgQuickEdit> guard(e);
    msgs.Answer(IDYES);
    msgs.Answer(IDNO);
    EXPECT_FALSE(e->close());
    EXPECT_EQ(msgs.Shown()[1].text, QStringLiteral("Save changes to %1?").arg(path));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(guard);
    EXPECT_EQ(ReadAll(path), QByteArray("caf\xE9\r\n"));
}

TEST_F(QuickEditTest, NewTextAsksForANameAndTheFilterPicksTheFormat) {
    DlgQuickEdit* e = cmds->OpenEmpty(dir.path());
    Type(e, QStringLiteral("a\nb"));
    // Cancelled: nothing written, nothing changed.
    EXPECT_FALSE(e->Save());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].first);
    EXPECT_TRUE(e->IsModified());
    EXPECT_TRUE(e->Path().isEmpty());

    // "Unicode" (entry 2 of Save As) writes UTF-16 little-endian with its mark.
    ASSERT_EQ(QuickEditCommands::SaveFilterNames().indexOf(QStringLiteral("Unicode")) + 1, 2);
    fileAnswers.push_back({Path(QStringLiteral("u16.txt")), 2});
    EXPECT_TRUE(e->Save());
    const QByteArray bytes = ReadAll(Path(QStringLiteral("u16.txt")));
    EXPECT_TRUE(bytes.startsWith(QByteArrayView("\xFF\xFE" "a\0", 4))) << bytes.toHex().toStdString();
    QTRY_VERIFY(!e->IsLoading());
    EXPECT_EQ(e->FormatPaneText(), QStringLiteral("UNICODE"));
    EXPECT_EQ(e->windowTitle(), QStringLiteral("u16.txt"));
    // Open's entries: "Detect type" is 0, then the formats in order.
    EXPECT_EQ(QuickEditCommands::OpenFilterNames().indexOf(QStringLiteral("UTF-8")), 4);
    EXPECT_EQ(QuickEditCommands::OpenFilterNames().indexOf(QStringLiteral("Detect type")), 0);
}

TEST_F(QuickEditTest, KeysFindAndReplace) {
    KvHistList finds;
    finds.Load(QStringLiteral("QEFindMRU"));
    finds.Update(QStringLiteral("needle"));
    ASSERT_TRUE(finds.Store());
    DlgQuickEdit* e = Open(File(QStringLiteral("f.txt"), "hay needle hay NEEDLE\n"));

    // F3 right after opening finds the newest remembered text without the dialog.
    EXPECT_TRUE(e->Execute(QECmd::FindNext));
    EXPECT_EQ(e->Selection(), (QESearch::Range{4, 10}));
    EXPECT_EQ(e->FindDialog(), nullptr);
    EXPECT_TRUE(e->Execute(QECmd::FindNext));
    EXPECT_EQ(e->Selection(), (QESearch::Range{15, 21}));

    // F7 leaves a selection that is not a match alone and only searches.
    Caret(e, 3, 0);  // "hay"
    e->SetFindState(QStringLiteral("needle"), false);
    EXPECT_TRUE(e->Execute(QECmd::ReplaceNext));
    EXPECT_TRUE(e->Edit()->toPlainText().startsWith(QStringLiteral("hay needle")));
    EXPECT_EQ(e->Selection(), (QESearch::Range{4, 10}));
}

TEST_F(QuickEditTest, FindDialogReplaceAllIsOneUndoStep) {
    DlgQuickEdit* e = Open(File(QStringLiteral("r.txt"), "x\ty a a\n"));
    Caret(e, 3, 0);  // x, tab, y
    ASSERT_TRUE(e->Execute(QECmd::Find));
    DlgQE_Find* f = e->FindDialog();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FindBox()->Text(), QStringLiteral("x"));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Find text in r.txt"));
    f->ReplaceOnBox()->setChecked(true);
    EXPECT_TRUE(f->ReplaceAllButton()->isEnabled());

    f->FindBox()->setEditText(QStringLiteral("a"));
    f->ReplaceBox()->setEditText(QStringLiteral("aa"));
    Caret(e, 4);  // after "x\ty ": nothing before holds an a
    msgs.Answer(IDNO);
    f->ReplaceAll();
    EXPECT_EQ(e->Edit()->toPlainText(), QStringLiteral("x\ty aa aa\n"));
    EXPECT_EQ(f->StatusText(), QStringLiteral("2 occurrance(s) have been replaced."));
    // One question: go on from the beginning.
    EXPECT_EQ(msgs.Shown().size(), 1u);
    e->Execute(QECmd::Undo);
    EXPECT_EQ(e->Edit()->toPlainText(), QStringLiteral("x\ty a a\n"));

    // Closing the dialog keeps its choices and texts for next time.
    f->CloseButton()->click();
    QTRY_VERIFY(e->FindDialog() == nullptr);
    EXPECT_TRUE(opts.opts2.IsOn(QEOpt::kFindReplaceOn));
    KvHistList replaces;
    replaces.Load(QStringLiteral("QEReplaceMRU"));
    ASSERT_FALSE(replaces.Items().isEmpty());
    EXPECT_EQ(replaces.Items().first(), QStringLiteral("aa"));
}

TEST_F(QuickEditTest, QuickFindHandOffGoesToItsFileOnly) {
    const QString other = File(QStringLiteral("other.txt"), "\xC3\x89 \xC3\x89 \xC3\x89\n");
    DlgQuickEdit* o = Open(other);
    Caret(o, 0);
    // "é x É": Quick Find's second match of É without match case is the one at 4.
    DlgQuickEdit* e = cmds->OpenAt(File(QStringLiteral("h.txt"), "\xC3\xA9 x \xC3\x89\n"), QString(QChar(0x00C9)), 1,
                                   false);
    QTRY_VERIFY(!e->IsLoading());
    EXPECT_EQ(e->Selection(), (QESearch::Range{4, 5}));
    o->activateWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(o->Selection(), (QESearch::Range{0, 0}));
}

TEST_F(QuickEditTest, EscFollowsItsOption) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        opts.opts2.SetBit(QEOpt::kEscCloses, on);
        DlgQuickEdit* e = cmds->OpenEmpty(dir.path());
        QPointer<DlgQuickEdit> guard(e);
        QTest::keyClick(e->Edit(), Qt::Key_Escape);
        if (on) QTRY_VERIFY(guard.isNull());
        QCoreApplication::processEvents();
        EXPECT_EQ(guard.isNull(), on);
        if (guard) {
            EXPECT_TRUE(guard->Edit()->toPlainText().isEmpty());
            guard->close();
        }
    }
}

TEST_F(QuickEditTest, ClosedWhileLoadingDropsTheText) {
    const QString path = File(QStringLiteral("late.txt"), "late\n");
    QPointer<DlgQuickEdit> e = cmds->OpenFile(path, 0, dir.path());
    ASSERT_TRUE(e);
    e->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(e.isNull());
    // The result arrives for nobody; opening again gives a window of its own.
    DlgQuickEdit* again = Open(path);
    EXPECT_EQ(again->Edit()->toPlainText(), QStringLiteral("late\n"));
    EXPECT_EQ(cmds->Editors().size(), 1u);
}

TEST_F(QuickEditTest, ExternalEditorChoiceAndStart) {
    struct Case {
        bool alternative, preferExternal, shift, external;
    } cases[] = {
        {false, false, false, false}, {false, false, true, true}, {false, true, false, true},
        {false, true, true, false},   {true, false, false, true}, {true, false, true, true},
        {true, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickEditCommands::UseExternal(c.alternative, c.preferExternal, c.shift), c.external);

    // The external editor gets each file in its argument template; none: no argument.
    std::vector<QStringList> started;
    cmds->SetLauncher([&started](const QString& program, const QStringList& args, const QString&) {
        started.push_back(QStringList{program} + args);
    });
    opts.v.QEPath = QStringLiteral("myedit");
    opts.v.QEArgs = QStringLiteral("--line 1 %1");
    const QString a = File(QStringLiteral("with blank.txt"), "x");
    cmds->OpenFromPanel({a}, dir.path(), true);
    cmds->OpenFromPanel({}, dir.path(), true);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], (QStringList{QStringLiteral("myedit"), QStringLiteral("--line"), QStringLiteral("1"), a}));
    EXPECT_EQ(started[1], (QStringList{QStringLiteral("myedit"), QStringLiteral("--line"), QStringLiteral("1")}));
    EXPECT_TRUE(cmds->Editors().empty());
}

TEST_F(QuickEditTest, EnterInTheFindBoxFindsNext) {
    DlgQuickEdit* e = Open(File(QStringLiteral("enter.txt"), "a b a\n"));
    ASSERT_TRUE(e->Execute(QECmd::Find));
    DlgQE_Find* f = e->FindDialog();
    ASSERT_NE(f, nullptr);
    f->FindBox()->setEditText(QStringLiteral("b"));
    QTest::keyClick(f->FindBox()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(e->Selection(), (QESearch::Range{2, 3}));
}

// Open in one window of a file another window shows brings that window forward: two
// windows on one file would save over each other's text.
TEST_F(QuickEditTest, OpenOfAFileShownElsewhereGoesToItsWindow) {
    const QString a = File(QStringLiteral("a.txt"), "alpha\n");
    const QString b = File(QStringLiteral("b.txt"), "beta\n");
    DlgQuickEdit* ea = Open(a);
    DlgQuickEdit* eb = Open(b);
    fileAnswers.push_back({a, 0});
    eb->Execute(QECmd::Open);
    EXPECT_EQ(eb->Path(), b);
    EXPECT_EQ(cmds->Editors().size(), 2u);
    EXPECT_EQ(ea->Path(), a);
}

// Another program's changes since the file was read are not overwritten unasked.
TEST_F(QuickEditTest, SaveAsksWhenTheFileChangedSinceItWasRead) {
    const QString path = File(QStringLiteral("shared.txt"), "mine\n");
    DlgQuickEdit* e = Open(path);
    Type(e, QStringLiteral("edited "), 0);
    // Same size, other contents, and a time that is not newer than the read.
    WriteAll(path, "them\n");
    const timespec past[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), past, 0), 0);

    msgs.Answer(IDNO);
    EXPECT_FALSE(e->Save());
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text,
              QStringLiteral("%1\n\nhas been changed by another program since it was opened. Save and overwrite "
                             "those changes?")
                  .arg(path));
    EXPECT_EQ(msgs.Shown()[0].flags & MB_DEFMASK, unsigned(MB_DEFBUTTON2));
    EXPECT_EQ(ReadAll(path), QByteArray("them\n"));
    EXPECT_TRUE(e->IsModified());
    EXPECT_FALSE(e->LastSaveFailed());  // declined: Save All goes on with the next window

    msgs.Answer(IDYES);
    EXPECT_TRUE(e->Save());
    EXPECT_EQ(ReadAll(path), QByteArray("edited mine\n"));
    QTRY_VERIFY(!e->IsLoading());

    // Its own save is no change by another program: the next save asks nothing.
    Type(e, QStringLiteral("again "), 0);
    EXPECT_TRUE(e->Save());
    EXPECT_EQ(msgs.Shown().size(), 2u);
    EXPECT_EQ(ReadAll(path), QByteArray("again edited mine\n"));
}

TEST_F(QuickEditTest, FormatPaneSaysCrAndMixedLineEnds) {
    const std::pair<QByteArray, const char*> cases[] = {
        {"one\rtwo\r", "UTF-8 (CR)"},
        {"one\r\ntwo\nthree\r\n", "UTF-8 (mixed)"},
        {"one\r\ntwo\r\n", "UTF-8"},
    };
    int i = 0;
    for (const auto& [bytes, text] : cases) {
        DlgQuickEdit* e = Open(File(QStringLiteral("le%1.txt").arg(i++), bytes));
        EXPECT_EQ(e->FormatPaneText(), QLatin1String(text));
        EXPECT_EQ(e->findChild<QLabel*>(QStringLiteral("FormatPane"))->text(), QLatin1String(text));
    }
}

// A text larger than one piece of a read comes whole; a save reads it back, and the
// text being equal keeps the caret and the undo history.
TEST_F(QuickEditTest, LargeTextArrivesWholeAndSurvivesItsSave) {
    QByteArray bytes;
    for (int i = 0; bytes.size() < 3 * CQEditBox::kLoadPieceBytes; ++i)
        bytes += "line " + QByteArray::number(i) + " caf\xC3\xA9\r\n";
    bytes += "last";
    const QString path = File(QStringLiteral("big.txt"), bytes);
    DlgQuickEdit* e = Open(path);
    EXPECT_EQ(e->Edit()->Text(), QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_FALSE(e->IsModified());
    EXPECT_FALSE(e->Edit()->document()->isUndoAvailable());

    Type(e, QStringLiteral("x"), 5);
    ASSERT_TRUE(e->Save());
    QTRY_VERIFY(!e->IsLoading());
    EXPECT_EQ(ReadAll(path), bytes.left(5) + "x" + bytes.mid(5));
    EXPECT_EQ(e->Edit()->textCursor().position(), 6);
    EXPECT_TRUE(e->Edit()->document()->isUndoAvailable());
    EXPECT_FALSE(e->IsModified());
}

// A text of several pieces goes into the document between events, so the window answers
// while it fills: it stays read-only and unmodified meanwhile, a new read mid-way starts
// over, the end is the whole text (a character of two halves on every line), and a
// close mid-way asks nothing.
TEST_F(QuickEditTest, LargeTextFillsBetweenEvents) {
    QByteArray bytes = "x" + QByteArray("\xF0\x9F\x98\x80").repeated(40000) + "\n";  // longer than a slice
    for (int i = 0; bytes.size() < 4 * CQEditBox::kLoadPieceBytes; ++i)
        bytes += "row " + QByteArray::number(i) + " \xF0\x9F\x98\x80 smile\n";
    const QString path = File(QStringLiteral("fill.txt"), bytes);
    const QString whole = QString::fromUtf8(bytes);

    auto partFilled = [&whole](DlgQuickEdit* e) {
        QTRY_VERIFY_WITH_TIMEOUT(e->Edit()->document()->characterCount() > 1, 10000);
        EXPECT_TRUE(e->IsLoading());
        EXPECT_TRUE(e->Edit()->isReadOnly());
        EXPECT_FALSE(e->IsModified());
        EXPECT_LT(e->Edit()->document()->characterCount(), whole.size());
        EXPECT_TRUE(e->FormatPaneText().startsWith(QLatin1String("UTF-8")));  // known once read
    };
    QPointer<DlgQuickEdit> e = cmds->OpenFile(path, 0, dir.path());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->FormatPaneText(), QString());  // not a guess while the read goes on
    partFilled(e);
    e->Load(path, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!e->IsLoading(), 20000);
    EXPECT_EQ(e->Edit()->Text(), whole);
    EXPECT_FALSE(e->IsModified());
    EXPECT_FALSE(e->Edit()->isReadOnly());
    EXPECT_FALSE(e->Edit()->document()->isUndoAvailable());
    EXPECT_EQ(e->Edit()->textCursor().position(), 0);

    e->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(e.isNull());
    e = cmds->OpenFile(path, 0, dir.path());
    ASSERT_TRUE(e);
    partFilled(e);
    const std::size_t shown = msgs.Shown().size();
    e->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(e.isNull());
    EXPECT_EQ(msgs.Shown().size(), shown);
}

TEST_F(QuickEditTest, NewWindowsCascade) {
    const QRect area(0, 0, 1000, 800);
    const QSize size(600, 400);
    struct Case {
        QPoint last, expected;
    } cases[] = {
        {{100, 100}, {124, 124}},
        {{390, 100}, {0, 124}},   // past the right edge: back to the left
        {{100, 390}, {124, 0}},   // past the bottom: back to the top
        {{400, 400}, {0, 0}},
        {{-50, 10}, {0, 34}},     // partly off the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickEditCommands::CascadePosition(QRect(c.last, size), size, 24, area), c.expected)
            << c.last.x() << "," << c.last.y();

    // The second window steps away from the first; the shared place stays the first's
    // until a window closes.
    DlgQuickEdit* a = Open(File(QStringLiteral("a.txt"), "a\n"));
    DlgQuickEdit* b = Open(File(QStringLiteral("b.txt"), "b\n"));
    const QPoint step = b->geometry().topLeft() - a->geometry().topLeft();
    EXPECT_GT(step.x(), 0);
    EXPECT_EQ(step.x(), step.y());
    // The third one wraps where the screen ends.
    DlgQuickEdit* c = Open(File(QStringLiteral("c.txt"), "c\n"));
    // (The platform may keep a frame's width off the screen's edge.)
    const QPoint expected =
        QuickEditCommands::CascadePosition(b->geometry(), b->size(), step.x(), b->screen()->availableGeometry());
    EXPECT_LE((c->geometry().topLeft() - expected).manhattanLength(), 4)
        << c->geometry().x() << "," << c->geometry().y() << " for " << expected.x() << "," << expected.y();
}
