#include "app/AppOpts.h"
#include "commands/DlgFileOp.h"
#include "commands/FileOpCommands.h"
#include "corelib/fileop/ScriptedFileOpAsk.h"
#include "nav/HistComboBox.h"
#include "panel/FolderModel.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "support/ScriptedMsgService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void Touch(const QString& path, const QByteArray& content = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Accepts the next modal dialog once it is up.
void AcceptNextDialog(std::function<void(QDialog*)> before = {}) {
    QTimer::singleShot(0, [before] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        if (before) before(dlg);
        dlg->accept();
    });
}

class FileOpCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegKey::DeleteTree(RegKey::AppPath());
        ViewFrame::ResetCounter();
        QDir(dir.path()).mkpath(QStringLiteral("src"));
        QDir(dir.path()).mkpath(QStringLiteral("dst"));
        for (const char* n : {"report 1.txt", "report 2.txt", "report 3.txt"})
            Touch(dir.filePath(QStringLiteral("src/")) + QLatin1String(n), n);
        split = std::make_unique<VltrnSplit>(nullptr);
        split->resize(900, 500);
        split->show();
        split->Start(PIDL::FromPath(dir.filePath(QStringLiteral("src"))), {},
                     PIDL::FromPath(dir.filePath(QStringLiteral("dst"))), {});
        Wait();
        commands = std::make_unique<FileOpCommands>(nullptr, split.get(), &opts);
        commands->SetAsk(&ask);
    }
    void Wait() {
        for (int side : {0, 1})
            ASSERT_TRUE(QTest::qWaitFor([this, side] { return !split->Panel(side)->IsLoading(); }, 10000));
    }
    void Select(std::initializer_list<const char*> names) {
        iShellView* v = split->Active()->View();
        v->View()->Selection()->clear();
        for (const char* n : names) ASSERT_TRUE(v->HighlightItem(QByteArray(n), iShellView::SVSI_SELECT));
    }
    QTemporaryDir dir;
    AppOpts opts;
    ScriptedFileOpAsk ask;
    std::unique_ptr<VltrnSplit> split;
    std::unique_ptr<FileOpCommands> commands;
};

TEST_F(FileOpCommandsTest, NothingSelectedSaysSoWithTheVerb) {
    ScriptedMsgService msgs;
    split->Active()->View()->View()->Selection()->clear();
    commands->Run(39401);
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("Please select the files and/or folders you want to copy first."));
}

TEST_F(FileOpCommandsTest, CopyGoesToThePassivePanelsFolder) {
    Select({"report 1.txt", "report 2.txt"});
    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    AcceptNextDialog();
    commands->Run(39401);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(done[0][0].toBool());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("dst/report 1.txt"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("dst/report 2.txt"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("dst/report 3.txt"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/report 1.txt"))));
}

// A rename of several files proposes the merged mask; Undo puts every name back.
TEST_F(FileOpCommandsTest, RenameWithAMaskAndUndo) {
    Select({"report 1.txt", "report 2.txt", "report 3.txt"});
    QString proposedFrom, proposedTo;
    AcceptNextDialog([&](QDialog* d) {
        auto* dlg = static_cast<DlgFileOp*>(d);
        proposedFrom = dlg->FromBox()->Text();
        proposedTo = dlg->NameBox()->Text();
        dlg->NameBox()->setEditText(QStringLiteral("done *.txt"));
    });
    commands->Run(39403);
    EXPECT_EQ(proposedFrom, proposedTo);
    EXPECT_NE(proposedFrom, QStringLiteral("*.*"));
    for (const char* n : {"done report 1.txt", "done report 2.txt", "done report 3.txt"})
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/")) + QLatin1String(n))) << n;
    EXPECT_FALSE(commands->Log().IsEmpty());
    commands->Undo();
    for (const char* n : {"report 1.txt", "report 2.txt", "report 3.txt"})
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/")) + QLatin1String(n))) << n;
}

TEST_F(FileOpCommandsTest, TheStartingNumberIsCheckedOnlyWhenNumbering) {
    ScriptedMsgService msgs;
    DlgFileOp::Settings s;
    for (bool numbering : {true, false}) {
        s.numbering = numbering;
        DlgFileOp dlg(DlgFileOp::Rename, QFile::encodeName(dir.filePath(QStringLiteral("src"))), {"report 1.txt"},
                      {}, s, nullptr);
        dlg.StartValue()->setText(QStringLiteral("40000"));
        dlg.NameBox()->setEditText(QStringLiteral("renamed.txt"));
        dlg.accept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, !numbering) << numbering;
    }
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].text, QStringLiteral("The starting auto-increment value must be between 0 and 32767."));
}

TEST_F(FileOpCommandsTest, DeleteChoicesAndTheirQuestions) {
    ScriptedMsgService msgs;
    const QByteArray src = QFile::encodeName(dir.filePath(QStringLiteral("src")));
    DlgFileOp::Settings s;
    // Wiping shows only while deleting for good.
    s.wipe = true;
    DlgFileOp dlg(DlgFileOp::Delete, src, {"report 1.txt"}, {}, s, nullptr);
    EXPECT_FALSE(dlg.WipeBox()->isEnabled());
    EXPECT_FALSE(dlg.WipeBox()->isChecked());
    dlg.RecycleBox()->setChecked(false);
    EXPECT_TRUE(dlg.WipeBox()->isChecked());
    msgs.Answer(IDNO);
    dlg.accept();  // the wipe warning, answered No: the dialog stays
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_TRUE(msgs.Shown()[0].text.contains(QLatin1String("CANNOT be UNDONE")));

    // No trash on the volume: asked before deleting for good.
    s = {};
    s.canRecycle = false;
    DlgFileOp noTrash(DlgFileOp::Delete, src, {"report 1.txt"}, {}, s, nullptr);
    msgs.Answer(IDYES);
    noTrash.accept();
    EXPECT_EQ(noTrash.result(), QDialog::Accepted);
    EXPECT_TRUE(msgs.Shown().back().text.startsWith(QLatin1String("Cannot move to the Recycle Bin")));
    EXPECT_FALSE(noTrash.ChosenSettings().recycle);

    // Without asking, where a trash exists, the dialog is skipped.
    s = {};
    s.skipDialog = true;
    DlgFileOp skipped(DlgFileOp::Delete, src, {"report 1.txt"}, {}, s, nullptr);
    EXPECT_TRUE(skipped.WasSkipped());
}

}  // namespace

namespace {

// Cut in one panel, paste in the other: the files move there.
TEST_F(FileOpCommandsTest, CutAndPasteMoveTheFiles) {
    Select({"report 3.txt"});
    split->Active()->View()->InvokeCtxMenuCmd(QStringLiteral("cut"));
    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    commands->Paste(split->Passive());
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("dst/report 3.txt"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("src/report 3.txt"))));
}

}  // namespace

namespace {

// After a delete, the item that followed the deleted ones has the focus.
TEST_F(FileOpCommandsTest, DeleteToTheTrashFocusesTheNextItem) {
    Select({"report 1.txt"});
    ask.AnswerQuestion(YesNoAll::Yes);
    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    AcceptNextDialog();
    commands->Run(39404);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("src/report 1.txt"))));
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/report 1.txt")));
    ViewFrame* panel = split->Panel(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsLoading(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->View()->GetFocusedItemText(), QStringLiteral("report 2.txt"));
}

}  // namespace

namespace {

// To the Trash and back; then from the Trash for good, after its question.
TEST_F(FileOpCommandsTest, TheTrashViewRestoresAndDeletesForGood) {
    ScriptedMsgService msgs;
    Select({"report 2.txt", "report 3.txt"});
    ask.AnswerQuestion(YesNoAll::Yes);
    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    AcceptNextDialog();
    commands->Run(39404);
    ASSERT_TRUE(done.wait(10000));
    ASSERT_FALSE(QFile::exists(dir.filePath(QStringLiteral("src/report 2.txt"))));

    ViewFrame* panel = split->Active();
    panel->Navigate(PIDL::Trash(), ViewFrame::SBSP_ABSOLUTE, true, true);
    const auto shows = [&](const QByteArray& name) { return panel->View()->Model()->RowOfName(name) >= 0; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsLoading() && shows("report 2.txt") && shows("report 3.txt"); }, 5000));
    const auto selectInTrash = [&](const QByteArray& name) {
        panel->View()->View()->Selection()->clear();
        const FolderModel* m = panel->View()->Model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->EntryAt(r).name == name)
                panel->View()->View()->Selection()->select(m->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    selectInTrash("report 2.txt");
    commands->Restore(panel);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/report 2.txt"))));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsLoading() && !shows("report 2.txt") && shows("report 3.txt"); }, 5000));
    selectInTrash("report 3.txt");
    msgs.Answer(IDNO);
    commands->Run(39404);
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/report 3.txt")));
    msgs.Answer(IDYES);
    commands->Run(39404);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/report 3.txt")));
    EXPECT_FALSE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/info/report 3.txt.trashinfo")));
}

}  // namespace
