#include "app/AppOpts.h"
#include "commands/DlgFileOp.h"
#include "commands/DlgFileOpVirtual.h"
#include "commands/FileOpCommands.h"
#include "commands/FileOpUi.h"
#include "corelib/Executor.h"
#include "corelib/PathUtil.h"
#include "corelib/Policies.h"
#include "corelib/fileop/AskGate.h"
#include "corelib/fileop/FileOpJob.h"
#include "corelib/fileop/ScriptedFileOpAsk.h"
#include "frame/CommandIds.h"
#include "nav/HistComboBox.h"
#include "panel/FolderModel.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "support/HangingCall.h"
#include "support/RecordingHelp.h"
#include "support/ScriptedMsgService.h"
#include "support/TestPolicies.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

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
        split = std::make_unique<VltrnSplit>(nullptr, help);
        split->resize(900, 500);
        split->show();
        split->Start(PIDL::FromPath(dir.filePath(QStringLiteral("src"))), {},
                     PIDL::FromPath(dir.filePath(QStringLiteral("dst"))), {});
        Wait();
        commands = std::make_unique<FileOpCommands>(nullptr, split.get(), &opts, help, &ask);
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
    RecordingHelp help;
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

// The dialog names one chosen item a file or a folder as the view knows it.
TEST_F(FileOpCommandsTest, OneItemIsCalledAFileOrAFolder) {
    QDir(dir.path()).mkpath(QStringLiteral("src/album"));
    split->Active()->Refresh(true);
    for (const auto& [name, label] : {std::pair{"album", "Folder:"}, std::pair{"report 1.txt", "File:"}}) {
        // The panel reloads after the refresh and after each copy.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return split->Active()->View()->HighlightItem(QByteArray(name), iShellView::SVSI_FOCUSED); },
            10000));
        Select({name});
        QStringList labels;
        QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
        AcceptNextDialog([&labels](QDialog* dlg) {
            for (const QLabel* l : dlg->findChildren<QLabel*>()) labels << l->text();
        });
        commands->Run(39401);
        ASSERT_TRUE(done.wait(10000)) << name;
        EXPECT_TRUE(labels.contains(QLatin1String(label))) << name << ": " << labels.join(u'|').toStdString();
    }
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("dst/album"))).isDir());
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
    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    commands->Undo();
    ASSERT_TRUE(done.wait(10000));
    for (const char* n : {"report 1.txt", "report 2.txt", "report 3.txt"})
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/")) + QLatin1String(n))) << n;
}

// F2 then Ctrl+Z: the rename in place is undone, not the batch before it.
TEST_F(FileOpCommandsTest, UndoTakesBackTheRenameInPlace) {
    Select({"report 1.txt", "report 2.txt", "report 3.txt"});
    AcceptNextDialog([&](QDialog* d) { static_cast<DlgFileOp*>(d)->NameBox()->setEditText(QStringLiteral("old *.txt")); });
    commands->Run(39403);
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/old report 2.txt"))));
    split->Active()->Refresh(false);
    Wait();
    FolderModel* model = split->Active()->View()->Model();
    QSignalSpy renamed(model, &FolderModel::renamed);
    model->Rename(model->RowOfName("old report 2.txt"), QStringLiteral("chosen.txt"));
    ASSERT_TRUE(renamed.wait(5000));
    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    commands->Undo();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/old report 2.txt"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("src/chosen.txt"))));
    // The batch before stays as it is.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/old report 1.txt"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("src/report 2.txt"))));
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

    // No trash on the volume: asked before deleting for good; that once does not make
    // deleting for good the choice to remember, nor a wipe of it.
    s = {};
    s.canRecycle = false;
    s.wipe = true;
    DlgFileOp noTrash(DlgFileOp::Delete, src, {"report 1.txt"}, {}, s, nullptr);
    msgs.Answer(IDYES);
    noTrash.accept();
    EXPECT_EQ(noTrash.result(), QDialog::Accepted);
    EXPECT_TRUE(msgs.Shown().back().text.startsWith(QLatin1String("Cannot move to the Trash")));
    EXPECT_TRUE(noTrash.ChosenSettings().recycle);
    const std::unique_ptr<FileOpData> forGood = noTrash.TakeData();
    ASSERT_TRUE(forGood);
    EXPECT_EQ(forGood->kind, FileOp::Delete);
    EXPECT_FALSE(forGood->flags & FOF_ALLOWUNDO);

    // Without asking, where a trash exists, the dialog is skipped.
    s = {};
    s.skipDialog = true;
    DlgFileOp skipped(DlgFileOp::Delete, src, {"report 1.txt"}, {}, s, nullptr);
    EXPECT_TRUE(skipped.WasSkipped());
}

}  // namespace

namespace {

// Cut in one panel, paste in the other: the files move there.
// A job that asks while its window goes (the program closing, the session ending):
// the question answers Cancel without a dialog, and nothing waits for good.
TEST_F(FileOpCommandsTest, AJobAskingWhileTheWindowGoesEndsWithCancel) {
    for (const bool sessionEnds : {true, false}) {
        SCOPED_TRACE(sessionEnds ? "the session ends" : "the commands go");
        Touch(dir.filePath(QStringLiteral("dst/report 1.txt")), "kept");
        QMimeData copied;
        copied.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("src/report 1.txt")))});
        auto gui = std::make_unique<FileOpCommands>(nullptr, split.get(), &opts, help);  // asks with dialogs
        QSignalSpy done(gui.get(), &FileOpCommands::operationFinished);
        gui->Paste(split->Passive(), &copied);
        // Waits without handling events: the question's dialog must not come up.
        for (int i = 0; i < 10000 && AskGate::Waiting() == 0; ++i) QThread::msleep(1);
        ASSERT_EQ(AskGate::Waiting(), 1);
        if (sessionEnds) {
            AskGate::CloseAll();
            ASSERT_TRUE(done.wait(10000));
            EXPECT_FALSE(done[0][0].toBool());
        }
        gui.reset();
        EXPECT_EQ(AskGate::Waiting(), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        QFile kept(dir.filePath(QStringLiteral("dst/report 1.txt")));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "kept");
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("dst"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("report 1.txt")});
    }
}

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
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/report 2.txt"))));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsLoading() && !shows("report 2.txt") && shows("report 3.txt"); }, 5000));
    selectInTrash("report 3.txt");
    // Its own small dialog first, then the question.
    QString title, selection;
    AcceptNextDialog([&](QDialog* d) {
        title = d->windowTitle();
        selection = static_cast<DlgFileOpVirtual*>(d)->SelectionText();
    });
    msgs.Answer(IDNO);
    commands->Run(39404);
    EXPECT_EQ(title, QStringLiteral("Delete"));
    EXPECT_EQ(selection, QStringLiteral("report 3.txt"));
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/report 3.txt")));
    QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->reject();
    });
    commands->Run(39404);  // cancelled in the dialog: nothing asked
    EXPECT_EQ(msgs.Shown().size(), 1u);
    AcceptNextDialog();
    msgs.Answer(IDYES);
    commands->Run(39404);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/report 3.txt")));
    EXPECT_FALSE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/info/report 3.txt.trashinfo")));
}

}  // namespace

namespace {

// Copy and Move out of the Trash go to the other panel's folder under the name the item
// had before it was deleted, not the one the Trash gave it.
TEST_F(FileOpCommandsTest, CopyAndMoveOutOfTheTrashTakeTheOriginalName) {
    const QString trashFiles = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/");
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();  // earlier tests' items
    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    for (const char* content : {"first", "second"}) {
        ask.AnswerQuestion(YesNoAll::Yes);
        Touch(dir.filePath(QStringLiteral("src/report 1.txt")), content);
        split->Active()->Refresh(true);
        Wait();
        Select({"report 1.txt"});
        AcceptNextDialog();
        commands->Run(39404);
        ASSERT_TRUE(done.wait(10000));
    }
    ViewFrame* panel = split->Active();
    panel->Navigate(PIDL::Trash(), ViewFrame::SBSP_ABSOLUTE, true, true);
    const FolderModel* m = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { m = panel->View()->Model(); return !panel->IsLoading() && m->rowCount() == 2; }, 5000));
    // The second one had to take another name in the Trash.
    int renamed = -1;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->EntryAt(r).name != "report 1.txt") renamed = r;
    ASSERT_GE(renamed, 0);
    const QByteArray trashedName = m->EntryAt(renamed).name;
    const auto selectRenamed = [&] {
        panel->View()->View()->Selection()->clear();
        const int row = m->RowOfName(trashedName);
        ASSERT_GE(row, 0);
        panel->View()->View()->Selection()->setCurrentIndex(m->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    selectRenamed();

    QString title, to;
    bool toReadOnly = false;
    AcceptNextDialog([&](QDialog* d) {
        auto* dlg = static_cast<DlgFileOpVirtual*>(d);
        title = dlg->windowTitle();
        to = dlg->ToFolder()->text();
        toReadOnly = dlg->ToFolder()->isReadOnly();
    });
    commands->Run(39401);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(title, QStringLiteral("Copy"));
    EXPECT_EQ(to, dir.filePath(QStringLiteral("dst")));
    EXPECT_TRUE(toReadOnly);
    QFile copy(dir.filePath(QStringLiteral("dst/report 1.txt")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("second"));
    copy.close();
    EXPECT_TRUE(QFile::exists(trashFiles + QFile::decodeName(trashedName)));  // a copy leaves it there

    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("dst/report 1.txt"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsLoading(); }, 5000));
    selectRenamed();
    AcceptNextDialog();
    commands->Run(39402);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("dst/report 1.txt"))));
    EXPECT_FALSE(QFile::exists(trashFiles + QFile::decodeName(trashedName)));
    EXPECT_FALSE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/info/") +
                               QFile::decodeName(trashedName) + QStringLiteral(".trashinfo")));
    EXPECT_TRUE(QFile::exists(trashFiles + QStringLiteral("report 1.txt")));  // the other stays
}

}  // namespace

namespace {

// A destination outside the allowed roots, or a rename that fails, is said while the
// dialog stays open for another try; nothing is done.
TEST_F(FileOpCommandsTest, RefusalsKeepTheDialogOpen) {
    const struct {
        const char* what;
        int command;
        QByteArray policy;  // policy values in force
        std::function<void(DlgFileOp*)> fill;
        QString message;
    } cases[] = {
        {"copy outside the root", 39401,
         "\"RootPath\"=\"" + QFile::encodeName(dir.filePath(QStringLiteral("src"))) + "\"\n",
         [](DlgFileOp*) {},
         QStringLiteral("Cannot copy into the folder %1.").arg(dir.filePath(QStringLiteral("dst")))},
        {"rename to a name with a slash", 39403, {},
         [](DlgFileOp* d) { d->NameBox()->setEditText(QStringLiteral("a/b.txt")); }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstallPolicies(c.policy);
        ScriptedMsgService msgs;
        Select({"report 1.txt"});
        bool stayedOpen = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<DlgFileOp*>(QApplication::activeModalWidget());
            if (!dlg) return;
            c.fill(dlg);
            dlg->accept();
            // A rename says so when its work has ended.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !msgs.Shown().empty(); }, 10000));
            stayedOpen = dlg->isVisible();
            dlg->reject();
        });
        commands->Run(c.command);
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(msgs.Shown().size(), 1u);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(msgs.Shown()[0].text, c.message);
        }
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/report 1.txt"))));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("dst/report 1.txt"))));
        EXPECT_TRUE(commands->Log().IsEmpty());
    }
    Policies::Install(std::make_unique<Policies>());
}

}  // namespace

namespace {

QStringList TextsOf(const QWidget& w) {
    QStringList out;
    for (const QLabel* l : w.findChildren<QLabel*>()) out << l->text();
    for (const QAbstractButton* b : w.findChildren<QAbstractButton*>()) out << b->text();
    return out;
}

// Every question before something that cannot be taken back says so, and Enter (its
// default button) answers No; the dialog says "Trash" and shows a delete for good
// before OK.
TEST_F(FileOpCommandsTest, DeletingForGoodIsNeverTheQuietDefault) {
    ScriptedMsgService msgs;  // answers every question by its default button
    const QByteArray src = QFile::encodeName(dir.filePath(QStringLiteral("src")));
    const struct {
        const char* what;
        bool recycle;
        bool wipe;
        bool canRecycle;
    } cases[] = {
        {"wipe", false, true, true},
        {"no Trash on the volume", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DlgFileOp::Settings s;
        s.recycle = c.recycle;
        s.wipe = c.wipe;
        s.canRecycle = c.canRecycle;
        DlgFileOp dlg(DlgFileOp::Delete, src, {"report 1.txt"}, {}, s, nullptr);
        dlg.show();
        EXPECT_EQ(dlg.ForGoodNote()->isVisible(), !c.recycle);
        const size_t shown = msgs.Shown().size();
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(msgs.Shown().size(), shown + 1);
        const MsgRequest& q = msgs.Shown().back();
        EXPECT_EQ(MsgDefaultAnswer(q.flags), IDNO);
        EXPECT_TRUE(q.text.contains(QLatin1String("cannot be undone"), Qt::CaseInsensitive)) << q.text.toStdString();
        EXPECT_FALSE(q.text.contains(QLatin1String("Recycle"))) << q.text.toStdString();
        EXPECT_FALSE(TextsOf(dlg).join(u'|').contains(QLatin1String("Recycle")));
        EXPECT_TRUE(TextsOf(dlg).contains(QStringLiteral("Move to the &Trash")));
    }

    // The worker's questions: for good and wiping default to No; to the Trash to Yes.
    GuiFileOpAsk ask(nullptr);
    const struct {
        FileOpQuestion::What what;
        YesNoAll answer;
    } questions[] = {
        {FileOpQuestion::ConfirmDelete, YesNoAll::No},
        {FileOpQuestion::DeleteForGoodInstead, YesNoAll::No},
        {FileOpQuestion::WipeHardLinked, YesNoAll::No},
        {FileOpQuestion::ConfirmTrash, YesNoAll::Yes},
    };
    for (const auto& q : questions) {
        FileOpQuestion question;
        question.what = q.what;
        question.path = src + "/report 1.txt";
        question.count = 1;
        question.error = EXDEV;
        EXPECT_EQ(ask.Question(question), q.answer) << int(q.what);
        if (q.answer == YesNoAll::No) {
            EXPECT_TRUE(msgs.Shown().back().text.contains(QLatin1String("cannot be undone"))) << int(q.what);
        }
    }
}

// A wipe chosen once shows again in the same session, plainly; after a restart the
// dialog starts with the Trash again, and the settings keep no such choice.
TEST_F(FileOpCommandsTest, AWipeIsNotCarriedAcrossARestart) {
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();  // earlier tests' items
    ScriptedMsgService msgs;
    Select({"report 1.txt"});
    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    AcceptNextDialog([](QDialog* d) {
        auto* dlg = static_cast<DlgFileOp*>(d);
        dlg->RecycleBox()->setChecked(false);
        dlg->WipeBox()->click();
    });
    msgs.Answer(IDYES);
    commands->Run(39404);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("src/report 1.txt"))));
    EXPECT_FALSE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/report 1.txt")));
    EXPECT_FALSE(opts.opts3.IsOn(2));   // not to the Trash
    EXPECT_FALSE(opts.opts3.IsOn(24));  // wipe

    const auto look = [this](FileOpCommands& cmds) {
        Wait();
        Select({"report 2.txt"});
        bool recycle = false, wipe = false, note = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<DlgFileOp*>(QApplication::activeModalWidget());
            if (!dlg) return;
            recycle = dlg->RecycleBox()->isChecked();
            wipe = dlg->WipeBox()->isChecked();
            note = dlg->ForGoodNote()->isVisible() && dlg->ForGoodNote()->text().contains(QLatin1String("wiped"));
            dlg->reject();
        });
        cmds.Run(39404);
        return std::tuple{recycle, wipe, note};
    };
    EXPECT_EQ(look(*commands), std::tuple(false, true, true));
    FileOpCommands restarted(nullptr, split.get(), &opts, help, &ask);
    EXPECT_EQ(look(restarted), std::tuple(true, false, false));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/report 2.txt"))));
}

// Names that are not valid UTF-8 keep their bytes through the dialog: a rename edits
// only what the user typed, a copy keeps the name exactly.
TEST_F(FileOpCommandsTest, TheDialogKeepsBytesThatAreNotText) {
    const QByteArray srcDir = QFile::encodeName(dir.filePath(QStringLiteral("src"))) + '/';
    const QByteArray dstDir = QFile::encodeName(dir.filePath(QStringLiteral("dst"))) + '/';
    const QByteArray odd("bad\xff\xfename.txt");
    const int fd = ::open(QByteArray(srcDir + odd).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    split->Active()->Refresh(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return split->Active()->View()->HighlightItem(odd, iShellView::SVSI_FOCUSED); }, 10000));
    Select({odd.constData()});
    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    AcceptNextDialog();
    commands->Run(39401);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(::access(QByteArray(dstDir + odd).constData(), F_OK), 0);

    Wait();
    Select({odd.constData()});
    AcceptNextDialog([](QDialog* d) {
        CHistComboBox* to = static_cast<DlgFileOp*>(d)->NameBox();
        to->setEditText(QStringLiteral("Z") + to->Text());
    });
    commands->Run(39403);
    EXPECT_EQ(::access(QByteArray(srcDir + "Z" + odd).constData(), F_OK), 0);
    EXPECT_NE(::access(QByteArray(srcDir + odd).constData(), F_OK), 0);
    // By bytes: the temporary folder cannot remove names that are not text itself.
    ::unlink(QByteArray(srcDir + "Z" + odd).constData());
    ::unlink(QByteArray(dstDir + odd).constData());

    // A text that cannot be a name is refused; the dialog stays for a correction.
    ScriptedMsgService msgs;
    DlgFileOp dlg(DlgFileOp::Rename, QFile::encodeName(dir.filePath(QStringLiteral("src"))), {"report 1.txt"}, {}, {},
                  nullptr);
    dlg.NameBox()->setEditText(QStringLiteral("x") + QChar(0xD800));
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_TRUE(msgs.Shown()[0].text.contains(QLatin1String("cannot be part of a file name")));
}

}  // namespace

namespace {

// Closing the progress window in any way cancels the operation instead of hiding it
// while the work goes on unseen; the window goes when the operation has stopped.
TEST(FileOpProgressWnd, ClosingItCancelsTheOperation) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("dst"));
    Touch(dir.filePath(QStringLiteral("big.bin")), QByteArray(8 << 20, 'b'));
    static const Policies none;
    auto data = std::make_unique<FileOpData>();
    data->kind = FileOp::Copy;
    data->srcFolder = QFile::encodeName(dir.path());
    data->names = {"big.bin"};
    data->destination = QFile::encodeName(dir.filePath(QStringLiteral("dst")));
    data->policies = &none;
    data->paused = true;  // holds the worker at its first check
    FileOpJob job(std::move(data));
    QPointer<FileOpProgressWnd> wnd = new FileOpProgressWnd(&job, QStringLiteral("Copy"));
    QSignalSpy finished(&job, &FileOpJob::finished);
    job.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd && wnd->isVisible(); }, 5000));

    QTest::keyClick(wnd, Qt::Key_Escape);
    EXPECT_TRUE(wnd && wnd->isVisible());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.at(0).at(1).toInt(), int(FileOpErr::Cancelled));
    EXPECT_TRUE(QTest::qWaitFor([&] { return wnd.isNull(); }, 5000));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("dst"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("big.bin"))));
}

// A paused operation shows how far it got, but no speed and no time left: both would be
// made up while nothing moves.
TEST(FileOpProgressWnd, PausedShowsNoSpeedAndNoTimeLeft) {
    FileOpStatus s;
    s.itemsDone = 1;
    s.itemsTotal = 4;
    s.bytesDone = 50 << 20;
    s.bytesTotal = 200 << 20;
    const QString running = FileOpProgressWnd::Describe(s, 10000);
    EXPECT_TRUE(running.contains(QStringLiteral("/s"))) << running.toStdString();
    EXPECT_TRUE(running.contains(QStringLiteral("left"))) << running.toStdString();
    const QString paused = FileOpProgressWnd::Describe(s, 10000, true);
    EXPECT_FALSE(paused.contains(QStringLiteral("/s"))) << paused.toStdString();
    EXPECT_FALSE(paused.contains(QStringLiteral("left"))) << paused.toStdString();
    EXPECT_TRUE(paused.startsWith(QStringLiteral("1 of 4 items")));
    EXPECT_TRUE(paused.endsWith(QStringLiteral("Paused")));

    // The window says so as soon as Pause is pressed, and again after Resume it goes on.
    auto data = std::make_unique<FileOpData>();
    FileOpJob job(std::move(data));
    FileOpProgressWnd wnd(&job, QStringLiteral("Copy"));
    Q_EMIT job.progress(s);
    QPushButton* pause = nullptr;
    for (QPushButton* b : wnd.findChildren<QPushButton*>())
        if (b->text() == QLatin1String("&Pause")) pause = b;
    ASSERT_NE(pause, nullptr);
    pause->click();
    QStringList labels;
    for (const QLabel* l : wnd.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(paused)) << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(job.Data().paused.load());
    pause->click();
    EXPECT_FALSE(job.Data().paused.load());
    for (const QLabel* l : wnd.findChildren<QLabel*>()) EXPECT_FALSE(l->text().endsWith(QStringLiteral("Paused")));
}

// The name asked for when an item is in the way shows whole, not cut by a narrow box.
TEST(FileOpProgressWnd, TheNewNameQuestionFitsTheName) {
    const QString name = QStringLiteral("a rather long file name that the user wants to read (2).txt");
    const std::unique_ptr<QInputDialog> dlg = NewRenameDialog(nullptr, name);
    dlg->show();
    QCoreApplication::processEvents();
    auto* edit = dlg->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), name);
    EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(name));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Rename"));
}

// Each dialog's Help button opens its command's page; the dialog stays up until closed.
TEST_F(FileOpCommandsTest, EachDialogsHelpOpensItsCommandsPage) {
    for (int command : {Cmd::Copy, Cmd::Move, Cmd::Rename, Cmd::Delete}) {
        SCOPED_TRACE(command);
        help.shown.clear();
        Select({"report 1.txt"});
        bool stayedOpen = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<DlgFileOp*>(QApplication::activeModalWidget());
            if (!dlg) return;
            dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
            stayedOpen = dlg->isVisible();
            dlg->reject();
        });
        commands->Run(command);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(help.shown, QList<int>{command});
    }
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("src/report 1.txt"))));
}

}  // namespace

namespace {

// Lets a hanging call go at the end of a test, whatever happened.
struct Releaser {
    std::shared_ptr<HangingCall> hang;
    ~Releaser() { hang->Release(); }
};

// While a call hangs the window's events go on: a timer started now fires.
void ExpectTheWindowTurns(const HangingCall& hang) {
    QTimer tick;
    tick.setSingleShot(true);
    QSignalSpy fired(&tick, &QTimer::timeout);
    tick.start(20);
    EXPECT_TRUE(fired.wait(5000));
    EXPECT_EQ(hang.waiting.load(), 1);
}

FileOpProgressWnd* ShownProgressWindow() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* wnd = qobject_cast<FileOpProgressWnd*>(w); wnd && wnd->isVisible()) return wnd;
    return nullptr;
}

// The tasks left behind have ended and what they posted has been handled.
void SettleBackgroundWork() {
    ASSERT_TRUE(QTest::qWaitFor([] { return Executor::Current().MayHangCount() == 0; }, 10000));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class FileOpCommandsHangTest : public FileOpCommandsTest {
protected:
    void UseCalls(FileOpCommands::Calls calls) {
        commands = std::make_unique<FileOpCommands>(nullptr, split.get(), &opts, help, &ask, nullptr, std::move(calls));
    }
    QString Src(const char* name) const { return dir.filePath(QStringLiteral("src/")) + QLatin1String(name); }
    static QString Trashed(const char* name) {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/") + QLatin1String(name);
    }
    // Deletes the items to the Trash, shows the Trash in the active panel and selects them.
    ViewFrame* TrashAndSelect(std::initializer_list<const char*> names) {
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();
        Select(names);
        ask.AnswerQuestion(YesNoAll::Yes);
        QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
        AcceptNextDialog();
        commands->Run(39404);
        EXPECT_TRUE(done.wait(10000));
        ViewFrame* panel = split->Active();
        panel->Navigate(PIDL::Trash(), ViewFrame::SBSP_ABSOLUTE, true, true);
        const FolderModel* m = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { m = panel->View()->Model(); return !panel->IsLoading() && m->rowCount() == int(names.size()); }, 5000));
        panel->View()->View()->Selection()->clear();
        for (const char* n : names)
            panel->View()->View()->Selection()->select(m->index(m->RowOfName(n), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return panel;
    }
};

// Restore on a volume that does not answer: the window goes on meanwhile; then the item
// that came back is selected where a panel shows its folder, and what could not is said.
TEST_F(FileOpCommandsHangTest, RestoreOnAVolumeThatDoesNotAnswer) {
    ScriptedMsgService msgs;
    auto hang = std::make_shared<HangingCall>();
    const Releaser releaser{hang};
    FileOpCommands::Calls calls;
    calls.restore = [hang](const QByteArray& from, const QByteArray& to) {
        if (!from.endsWith("report 2.txt")) return EEXIST;  // something took its name meanwhile
        hang->Wait();
        return renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    };
    UseCalls(calls);
    ViewFrame* trash = TrashAndSelect({"report 2.txt", "report 3.txt"});
    ViewFrame* other = split->Passive();
    other->Navigate(PIDL::FromPath(dir.filePath(QStringLiteral("src"))), ViewFrame::SBSP_ABSOLUTE, false, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !other->IsLoading(); }, 5000));

    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    commands->Restore(trash);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hang->waiting == 1; }, 5000));
    ExpectTheWindowTurns(*hang);
    EXPECT_TRUE(done.isEmpty());
    EXPECT_FALSE(QFile::exists(Src("report 2.txt")));

    hang->Release();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done[0][0].toBool());
    EXPECT_TRUE(QFile::exists(Src("report 2.txt")));
    EXPECT_FALSE(QFile::exists(Src("report 3.txt")));
    EXPECT_TRUE(QFile::exists(Trashed("report 3.txt")));
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_TRUE(msgs.Shown()[0].text.contains(QLatin1String("report 3.txt: ") + SystemErrorText(EEXIST)))
        << msgs.Shown()[0].text.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !other->IsLoading(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return other->View()->GetFocusedItemText() == QLatin1String("report 2.txt"); }, 5000));
}

// The Delete dialog opens while the volume does not say whether it has a trash: the
// choice shows as pending, and the answer fills it in when it comes.
TEST_F(FileOpCommandsHangTest, TheDeleteDialogOpensWhileTheTrashQuestionHangs) {
    ScriptedMsgService msgs;
    auto hang = std::make_shared<HangingCall>();
    const Releaser releaser{hang};
    FileOpCommands::Calls calls;
    calls.canRecycle = [hang](const QByteArray&) {
        hang->Wait();
        return false;
    };
    UseCalls(calls);
    Select({"report 1.txt"});
    bool pending = false, answered = false, stayedOpen = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<DlgFileOp*>(QApplication::activeModalWidget());
        if (!dlg) return;
        QCheckBox* trash = dlg->RecycleBox();
        pending = QTest::qWaitFor([&] { return hang->waiting == 1; }, 5000) && !trash->isEnabled() && trash->isChecked();
        ExpectTheWindowTurns(*hang);
        hang->Release();
        answered = QTest::qWaitFor([&] { return trash->isEnabled(); }, 5000) &&
                   trash->text() == QLatin1String("Move to the &Trash");
        msgs.Answer(IDNO);
        dlg->accept();  // no trash there: asked before deleting for good, No keeps the dialog
        stayedOpen = dlg->isVisible();
        dlg->reject();
    });
    commands->Run(39404);
    EXPECT_TRUE(pending);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_TRUE(msgs.Shown()[0].text.startsWith(QLatin1String("Cannot move to the Trash")));
    EXPECT_TRUE(QFile::exists(Src("report 1.txt")));
}

// OK before the answer (or no dialog at all): the work tries the Trash itself and would
// ask before deleting anything for good; the late answer finds no dialog to fill in.
TEST_F(FileOpCommandsHangTest, ADeleteBeforeTheTrashAnswersGoesToTheTrash) {
    for (const bool withoutAsking : {false, true}) {
        SCOPED_TRACE(withoutAsking ? "without the dialog" : "OK at once");
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();
        Touch(Src("report 1.txt"));
        split->Active()->Refresh(true);
        Wait();
        ScriptedMsgService msgs;
        auto hang = std::make_shared<HangingCall>();
        const Releaser releaser{hang};
        FileOpCommands::Calls calls;
        calls.canRecycle = [hang](const QByteArray&) {
            hang->Wait();
            return false;  // too late to matter
        };
        UseCalls(calls);
        opts.SetBit(AppOpts::kRecycleWithoutAsking, withoutAsking);
        ask.questions.clear();
        if (!withoutAsking) ask.AnswerQuestion(YesNoAll::Yes);  // "to the Trash?"
        Select({"report 1.txt"});
        QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
        AcceptNextDialog();
        commands->Run(39404);
        ASSERT_TRUE(done.wait(10000));
        EXPECT_TRUE(QFile::exists(Trashed("report 1.txt")));
        for (const FileOpQuestion& q : ask.questions) EXPECT_EQ(q.what, FileOpQuestion::ConfirmTrash);
        EXPECT_TRUE(msgs.Shown().empty());
        hang->Release();
        SettleBackgroundWork();
    }
    opts.SetBit(AppOpts::kRecycleWithoutAsking, false);
}

// Undo on a volume that does not answer: a progress window with Cancel, the window goes
// on; cancelled, nothing changes and Undo can still be done later.
TEST_F(FileOpCommandsHangTest, UndoWhileTheCallHangsCanBeCancelled) {
    auto hang = std::make_shared<HangingCall>();
    const Releaser releaser{hang};
    std::atomic<bool> first{true};
    FileOpCommands::Calls calls;
    calls.undo = [hang, &first](RenameLog& log, const std::function<bool()>& cancelled) {
        if (first.exchange(false)) hang->Wait();
        return log.Undo(cancelled);
    };
    UseCalls(calls);
    Select({"report 1.txt", "report 2.txt", "report 3.txt"});
    AcceptNextDialog([](QDialog* d) { static_cast<DlgFileOp*>(d)->NameBox()->setEditText(QStringLiteral("done *.txt")); });
    commands->Run(39403);
    ASSERT_TRUE(QFile::exists(Src("done report 1.txt")));

    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    commands->Undo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hang->waiting == 1; }, 5000));
    ExpectTheWindowTurns(*hang);
    QPointer<FileOpProgressWnd> wnd;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (wnd = ShownProgressWindow()) != nullptr; }, 5000));
    EXPECT_EQ(commands->RunningJobs(), 1);
    QTest::keyClick(wnd, Qt::Key_Escape);  // Cancel
    EXPECT_TRUE(wnd && wnd->isVisible());  // until the work has stopped
    hang->Release();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done[0][0].toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return wnd.isNull() || !wnd->isVisible(); }, 5000));
    for (const char* n : {"done report 1.txt", "done report 2.txt", "done report 3.txt"})
        EXPECT_TRUE(QFile::exists(Src(n))) << n;
    EXPECT_FALSE(commands->Log().IsEmpty());

    commands->Undo();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(done[1][0].toBool());
    for (const char* n : {"report 1.txt", "report 2.txt", "report 3.txt"}) EXPECT_TRUE(QFile::exists(Src(n))) << n;
}

// Rename on a volume that does not answer: the dialog waits with its progress window and
// Cancel; Cancel closes it at once, and the work stops when the call returns.
TEST_F(FileOpCommandsHangTest, RenameWhileTheCallHangsCanBeCancelled) {
    auto hang = std::make_shared<HangingCall>();
    const Releaser releaser{hang};
    FileOpCommands::Calls calls;
    calls.rename = [hang](FileOpData& data, FileOpProgress* progress, FileOpAsk* ask) {
        hang->Wait();
        return FileOp_DoWork(data, progress, ask);
    };
    UseCalls(calls);
    Select({"report 1.txt", "report 2.txt"});
    bool busy = false, progressShown = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<DlgFileOp*>(QApplication::activeModalWidget());
        if (!dlg) return;
        dlg->NameBox()->setEditText(QStringLiteral("done *.txt"));
        dlg->accept();
        QPushButton* ok = dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        busy = dlg->isVisible() && !ok->isEnabled() && !dlg->NameBox()->isEnabled();
        if (!QTest::qWaitFor([&] { return hang->waiting == 1; }, 5000)) return;
        ExpectTheWindowTurns(*hang);
        progressShown = QTest::qWaitFor([&] {
            FileOpProgressWnd* wnd = ShownProgressWindow();
            return wnd && wnd->parentWidget() == dlg;
        }, 5000);
        dlg->reject();
    });
    QSignalSpy done(commands.get(), &FileOpCommands::operationFinished);
    commands->Run(39403);  // back while the call still hangs
    EXPECT_TRUE(busy);
    EXPECT_TRUE(progressShown);
    ExpectTheWindowTurns(*hang);
    EXPECT_TRUE(done.isEmpty());

    hang->Release();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done[0][0].toBool());
    EXPECT_TRUE(QFile::exists(Src("report 1.txt")));
    EXPECT_FALSE(QFile::exists(Src("done report 1.txt")));
    EXPECT_TRUE(commands->Log().IsEmpty());
    EXPECT_EQ(commands->RunningJobs(), 0);
}

// Work still held by a volume when the commands go (the window closed): when it ends,
// its results, errors included, go nowhere.
TEST_F(FileOpCommandsHangTest, WorkThatEndsAfterTheCommandsWentDeliversNothing) {
    const struct {
        const char* what;
        std::function<void(FileOpCommands::Calls&, std::shared_ptr<HangingCall>)> prepare;
        std::function<void()> start;
    } cases[] = {
        {"restore",
         [this](FileOpCommands::Calls& calls, std::shared_ptr<HangingCall> hang) {
             TrashAndSelect({"report 1.txt"});
             calls.restore = [hang](const QByteArray&, const QByteArray&) {
                 hang->Wait();
                 return EEXIST;
             };
         },
         [this] { commands->Restore(split->Active()); }},
        {"undo",
         [](FileOpCommands::Calls& calls, std::shared_ptr<HangingCall> hang) {
             calls.undo = [hang](RenameLog& log, const std::function<bool()>&) {
                 hang->Wait();
                 RenameLog::UndoResult r;
                 for (const auto& p : log.Pairs()) r.kept.push_back(p.second);
                 return r;
             };
         },
         [this] {
             Select({"report 2.txt"});
             AcceptNextDialog([](QDialog* d) { static_cast<DlgFileOp*>(d)->NameBox()->setEditText(QStringLiteral("two.txt")); });
             commands->Run(39403);
             commands->Undo();
         }},
        {"rename",
         [](FileOpCommands::Calls& calls, std::shared_ptr<HangingCall> hang) {
             calls.rename = [hang](FileOpData& data, FileOpProgress*, FileOpAsk*) {
                 hang->Wait();
                 data.errorKind = FileOpErr::BadName;
                 return false;
             };
         },
         [this] {
             Select({"report 3.txt"});
             QTimer::singleShot(0, [] {
                 auto* dlg = qobject_cast<DlgFileOp*>(QApplication::activeModalWidget());
                 if (!dlg) return;
                 dlg->accept();
                 dlg->reject();  // the dialog goes, the work goes on
             });
             commands->Run(39403);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto hang = std::make_shared<HangingCall>();
        const Releaser releaser{hang};
        FileOpCommands::Calls calls;
        c.prepare(calls, hang);
        UseCalls(calls);
        ScriptedMsgService msgs;
        c.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hang->waiting == 1; }, 5000));
        commands.reset();
        hang->Release();
        SettleBackgroundWork();
        EXPECT_TRUE(msgs.Shown().empty()) << msgs.Shown().front().text.toStdString();
        UseCalls({});
        split->Panel(0)->Navigate(PIDL::FromPath(dir.filePath(QStringLiteral("src"))), ViewFrame::SBSP_ABSOLUTE, true, true);
        Wait();
    }
}

}  // namespace
