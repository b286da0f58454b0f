#include "corelib/Msg.h"
#include "corelib/PathUtil.h"
#include "corelib/ns/SpecialFolders.h"
#include "nav/DlgBrowseFolder.h"
#include "nav/HistComboBox.h"
#include "nav/JumpBox.h"
#include "panel/PanelCommands.h"
#include "panel/VltrnSplit.h"
#include "platform/RegKey.h"
#include "support/RecordingHelp.h"
#include "support/ScriptedMsgService.h"
#include "support/TempStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList Entries(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
    return out;
}

TEST(HistComboBox, DeleteRemovesOneEntryForGoodAndClearAsksFirst) {
    TempStore tmp;
    ScriptedMsgService msgs;
    {
        CHistComboBox box(nullptr, tmp.get());
        box.Init(QStringLiteral("SelectMRU"), CHistComboBox::kShowClearItem | CHistComboBox::kDeleteKey);
        for (const char* t : {"*.txt", "*.jpg", "*.pdf"}) {
            box.setEditText(QString::fromLatin1(t));
            box.UpdateAndStore();
        }
        EXPECT_EQ(Entries(box), (QStringList{"*.pdf", "*.jpg", "*.txt", "<Clear list...>"}));
        box.DeleteEntry(1);
    }
    CHistComboBox box(nullptr, tmp.get());
    box.Init(QStringLiteral("SelectMRU"), CHistComboBox::kShowClearItem | CHistComboBox::kDeleteKey);
    EXPECT_EQ(Entries(box), (QStringList{"*.pdf", "*.txt", "<Clear list...>"}));
    EXPECT_EQ(box.Text(), QStringLiteral("*.pdf"));

    // Choosing "<Clear list...>" and answering No changes nothing, not even the text.
    box.setEditText(QStringLiteral("typed"));
    msgs.Answer(IDNO);
    Q_EMIT box.activated(box.count() - 1);
    EXPECT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(box.Text(), QStringLiteral("typed"));
    EXPECT_EQ(box.History().Items().size(), 2);
    msgs.Answer(IDYES);
    Q_EMIT box.activated(box.count() - 1);
    EXPECT_EQ(box.Text(), QStringLiteral("typed"));
    EXPECT_EQ(box.History().Items(), QStringList{QStringLiteral("typed")});  // cleared, then the text recorded
}

TEST(DlgBrowseFolder, HiddenFoldersLeaveTheListAndUnhideAllNeedsTwo) {
    TempStore tmp;
    QList<quint32> hidden;
    QByteArray placement;
    DlgBrowseFolder dlg(QDir::homePath(), &hidden, &placement, nullptr, tmp.get());
    dlg.show();
    const auto rowOf = [&](int number) {
        for (int r = 0; r < dlg.List()->count(); ++r)
            if (dlg.List()->item(r)->data(Qt::UserRole).toInt() == number) return r;
        return -1;
    };
    ASSERT_GE(rowOf(40), 0);
    EXPECT_EQ(dlg.List()->currentRow(), rowOf(40));  // the folder shown now is selected
    ASSERT_GE(rowOf(16), 0);

    const auto menuTexts = [&](int row) {
        QMenu menu;
        dlg.FillMenu(menu, row);
        QStringList out;
        for (QAction* a : menu.actions()) {
            out << a->text();
            if (a->menu())
                for (QAction* b : a->menu()->actions()) out << QStringLiteral("  ") + b->text();
        }
        return out;
    };
    QMenu menu;
    dlg.FillMenu(menu, rowOf(16));
    menu.actions()[1]->trigger();  // "&Hide Desktop"
    EXPECT_EQ(hidden, QList<quint32>{16});
    EXPECT_EQ(rowOf(16), -1);
    EXPECT_FALSE(menuTexts(rowOf(40)).contains(QStringLiteral("  &Unhide all")));
    QMenu menu2;
    dlg.FillMenu(menu2, rowOf(40));
    menu2.actions()[1]->trigger();  // hide the profile folder too
    EXPECT_TRUE(menuTexts(-1).contains(QStringLiteral("  &Unhide all")));

    // Choosing and accepting: the path, recorded in the history.
    dlg.List()->setCurrentRow(0);
    const QString path = dlg.List()->item(0)->data(Qt::UserRole + 1).toString();
    ASSERT_TRUE(QFileInfo::exists(path));
    dlg.accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.result() == QDialog::Accepted; }, 5000));
    EXPECT_EQ(dlg.Result(), path);
    EXPECT_EQ(dlg.PathBox()->History().Items().front(), path);
    EXPECT_FALSE(placement.isEmpty());
}

// Go to opens with the keyboard in the path box; a path that is not there is said so
// and the dialog stays; a place that does not answer in time is said so too, while the
// dialog keeps working.
TEST(DlgBrowseFolder, TheTypedPathIsCheckedBeforeTheDialogCloses) {
    TempStore tmp;
    ScriptedMsgService msgs;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("here"));
    QList<quint32> hidden;
    QByteArray placement;
    DlgBrowseFolder dlg(dir.path(), &hidden, &placement, nullptr, tmp.get());
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.PathBox()->isAncestorOf(QApplication::focusWidget()) ||
                                             QApplication::focusWidget() == dlg.PathBox(); }, 5000));

    // Typed and Enter: a missing folder, relative to the panel's folder.
    QLineEdit* edit = dlg.PathBox()->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("nowhere"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !msgs.Shown().empty(); }, 5000));
    EXPECT_TRUE(msgs.Shown()[0].text.startsWith(QStringLiteral("nowhere\n\n")));
    EXPECT_TRUE(msgs.Shown()[0].text.contains(SystemErrorText(ENOENT)));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.IsChecking());

    // A check that does not come back: the time-out answers.
    auto release = std::make_shared<std::atomic<bool>>(false);
    dlg.SetPathCheck([release](const QString&) {
        for (int i = 0; i < 500 && !*release; ++i) QThread::msleep(10);
        return 0;
    }, 200);
    edit->setText(QStringLiteral("here"));
    dlg.accept();
    EXPECT_TRUE(dlg.IsChecking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return msgs.Shown().size() == 2; }, 5000));
    EXPECT_TRUE(msgs.Shown()[1].text.contains(QStringLiteral("no answer")));
    EXPECT_TRUE(dlg.isVisible());
    *release = true;

    // A folder that is there closes the dialog with what was typed.
    dlg.SetPathCheck({}, 3000);
    dlg.accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.result() == QDialog::Accepted; }, 5000));
    EXPECT_EQ(dlg.Result(), QStringLiteral("here"));
    EXPECT_EQ(msgs.Shown().size(), 2u);
}

// Jump: a drive letter, a mask, "#x", and a folder that is not there.
TEST(Jump, GoesToFoldersSetsFiltersAndFailsWithoutChangingThem) {
    RegKey::DeleteTree(RegKey::AppPath());
    ViewFrame::ResetCounter();
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    RecordingHelp help;
    VltrnSplit split(nullptr, help);
    split.resize(800, 500);
    split.show();
    split.Start(PIDL::FromPath(dir.path()), {}, std::nullopt, {});
    ViewFrame* panel = split.Active();
    const auto jump = [&](const QString& text) {
        std::optional<bool> result;
        split.Commands().Jump(text, [&](bool ok) { result = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->IsLoading(); }, 5000));
        return result.value_or(false);
    };
    const QString data = dir.path() + QStringLiteral("/data");
    EXPECT_TRUE(jump(data + QStringLiteral("/*.txt")));
    EXPECT_EQ(panel->CurrentPidl(), PIDL::FromPath(data));
    EXPECT_EQ(panel->State().v.quickFilter, QStringLiteral("*.txt"));
    EXPECT_FALSE(panel->State().v.filterEnabled);

    EXPECT_TRUE(jump(data + QStringLiteral("/#x")));
    EXPECT_EQ(panel->State().v.quickFilter, QString());
    EXPECT_TRUE(panel->State().v.filterEnabled);

    EXPECT_FALSE(jump(dir.path() + QStringLiteral("/missing/*.txt")));
    EXPECT_EQ(panel->CurrentPidl(), PIDL::FromPath(data));
    EXPECT_TRUE(panel->State().v.filterEnabled);  // untouched by the failed jump

    // The box: a failed jump keeps it open with its text.
    CJumpCB box(&split);
    box.Open(QRect(0, 0, 300, 24), dir.path() + QStringLiteral("/nowhere"));
    bool asked = false;
    QObject::connect(&box, &CJumpCB::jumpRequested, [&] { asked = true; });
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.currentText(), dir.path() + QStringLiteral("/nowhere"));
}

// Jump and Go to reach folders whose names are not valid UTF-8, and the Jump box's
// first text names the focused item by its bytes.
TEST(Jump, ReachesFoldersWhoseNamesAreNotText) {
    RegKey::DeleteTree(RegKey::AppPath());
    ViewFrame::ResetCounter();
    QTemporaryDir dir;
    const QByteArray odd = QFile::encodeName(dir.path()) + "/d\xff";
    const QByteArray inner = odd + "/in\xfe";
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(inner.constData(), 0755), 0);
    RecordingHelp help;
    VltrnSplit split(nullptr, help);
    split.resize(800, 500);
    split.show();
    split.Start(PIDL::FromPath(dir.path()), {}, std::nullopt, {});
    ViewFrame* panel = split.Active();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsLoading(); }, 5000));

    std::optional<bool> result;
    split.Commands().Jump(FileNameToEdit(odd), [&](bool ok) { result = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_TRUE(*result);
    EXPECT_EQ(panel->CurrentPidl(), PIDL::FromNativePath(odd));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !panel->IsLoading() && panel->View()->HighlightItem(QByteArray("in\xfe"), iShellView::SVSI_FOCUSED); },
        5000));
    split.Commands().OpenJump();
    auto* box = split.findChild<CJumpCB*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(FileNameFromEdit(box->currentText()), inner);
    box->Close();

    split.Commands().GoToOrOpen(QStringLiteral("in") + FileNameToEdit("\xfe"));  // relative to the folder shown
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->CurrentPidl() == PIDL::FromNativePath(inner); }, 5000));
    // By bytes: the temporary folder cannot remove names that are not text itself.
    ::rmdir(inner.constData());
    ::rmdir(odd.constData());
}

}  // namespace
