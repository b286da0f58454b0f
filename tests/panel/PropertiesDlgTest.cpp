/*
 * Tests the properties dialog against real files in a temporary folder: the file, folder and byte
 * totals, the fields shown for one file, a link and a missing path, and permission changes made
 * through checkboxes, octal text, Apply and Ok. The fixture makes files with a set content and
 * mode, reads modes back with stat, and waits for the dialog's stat pass. Each test builds a
 * dialog, waits for IsStatDone or IsSizeDone before it reads any field, then clicks buttons and
 * waits on the applied signal, whose first argument tells whether the change worked.
 */
#include "panel/PropertiesDlg.h"

#include "corelib/Msg.h"
#include "support/ScriptedMsgService.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>

namespace {

class PropertiesTest : public ::testing::Test {
protected:
    // Creates any missing parent folders, writes the content and then sets the mode with chmod, so
    // the mode is exactly the one given and does not depend on the umask at creation. A failed
    // open is reported with the relative name, but the path is still returned.
    QString Make(const char* rel, const QByteArray& content = {}, mode_t mode = 0644) {
        const QString path = dir.filePath(QString::fromUtf8(rel));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << rel;
        f.write(content);
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }
    QString Folder(const char* rel) {
        const QString path = dir.filePath(QString::fromUtf8(rel));
        QDir().mkpath(path);
        return path;
    }
    // Keeps the permission bits plus setuid, setgid and sticky, and drops the file type, so a
    // regular 0644 file compares as 0644 rather than 0100644. The stat result is not checked: if
    // the call fails, st stays zeroed and 0 comes back.
    static mode_t Mode(const QString& path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    }
    // Keeps processing events for up to 20 seconds; returns false if the dialog never reports the
    // stat as done.
    static bool WaitStat(PropertiesDlg& d) {
        return QTest::qWaitFor([&] { return d.IsStatDone(); }, 20000);
    }

    // The temporary folder and everything the tests put in it are removed when the fixture is
    // destroyed.
    QTemporaryDir dir;
};

TEST_F(PropertiesTest, FoldersAndSelectionsAddUpWithoutFollowingLinks) {
    Make("top/a", "123");
    Make("top/b", "12345");
    Make("top/sub/c", "1234567");
    Folder("top/sub/deeper");
    // A link back to the folder: followed, the walk would never end.
    ASSERT_TRUE(QFile::link(QStringLiteral("."), dir.filePath(QStringLiteral("top/sub/loop"))));

    // Totals for "top": files a, b, c and the link "loop" make 4, and folders sub and deeper make
    // 2, so top itself is not counted. Bytes 3 + 5 + 7 + 1: the link counts with its own size,
    // which is the length of its target "." (1 byte), not with the folder it points to. Selecting
    // a and sub gives 3 files (a, c, loop), 2 folders (sub, deeper) and 3 + 7 + 1 bytes.
    const struct {
        QStringList paths;
        quint64 files, folders, bytes;
    } cases[] = {
        {{dir.filePath(QStringLiteral("top"))}, 4, 2, 3 + 5 + 7 + 1},
        {{dir.filePath(QStringLiteral("top/a")), dir.filePath(QStringLiteral("top/sub"))},
         3,
         2,
         3 + 7 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paths.join(QLatin1Char(' ')).toStdString());
        PropertiesDlg d(c.paths);
        // The size walk finishes on its own schedule, separate from the stat, so it is waited for
        // here before the totals are read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.IsSizeDone(); }, 20000));
        const PropertiesDlg::Totals t = d.SizeTotals();
        EXPECT_EQ(t.files, c.files);
        EXPECT_EQ(t.folders, c.folders);
        EXPECT_EQ(t.bytes, c.bytes);
        EXPECT_EQ(t.unreadable, 0u);
        EXPECT_TRUE(d.FieldShown(PropertiesDlg::Contains));
        EXPECT_EQ(d.FieldText(PropertiesDlg::Contains),
                  QStringLiteral("%1 files, %2 folders").arg(c.files).arg(c.folders));
        EXPECT_EQ(d.FieldText(PropertiesDlg::Size), QStringLiteral("%1 bytes").arg(c.bytes));
    }
}

TEST_F(PropertiesTest, SingleItemsShowWhatTheyAre) {
    const QString file = Make("folder/notes.txt", "hello");
    const QString link = dir.filePath(QStringLiteral("folder/to notes"));
    ASSERT_TRUE(QFile::link(QStringLiteral("notes.txt"), link));

    // Size reads "..." right after construction, which shows that the stat has not yet filled it.
    PropertiesDlg f({file});
    EXPECT_EQ(f.FieldText(PropertiesDlg::Size), QStringLiteral("..."));
    ASSERT_TRUE(WaitStat(f));
    EXPECT_EQ(f.FieldText(PropertiesDlg::Name), QStringLiteral("notes.txt"));
    EXPECT_EQ(f.FieldText(PropertiesDlg::Location), dir.filePath(QStringLiteral("folder")));
    EXPECT_EQ(f.FieldText(PropertiesDlg::Size), QStringLiteral("5 bytes"));
    EXPECT_FALSE(f.FieldText(PropertiesDlg::Modified).isEmpty());
    EXPECT_FALSE(f.FieldShown(PropertiesDlg::Contains));
    EXPECT_FALSE(f.FieldShown(PropertiesDlg::LinkTarget));
    // The octal field shows four digits, including the leading zero.
    EXPECT_EQ(f.OctalEdit()->text(), QStringLiteral("0644"));

    PropertiesDlg l({link});
    ASSERT_TRUE(WaitStat(l));
    EXPECT_TRUE(l.FieldShown(PropertiesDlg::LinkTarget));
    // The link target is shown as stored in the link, relative and unresolved.
    EXPECT_EQ(l.FieldText(PropertiesDlg::LinkTarget), QStringLiteral("notes.txt"));
    EXPECT_TRUE(l.FieldText(PropertiesDlg::Type).startsWith(QLatin1String("Link to")));

    // A path that does not exist still opens a dialog: Type carries the system text for ENOENT and
    // the permission boxes are disabled.
    PropertiesDlg gone({dir.filePath(QStringLiteral("missing"))});
    ASSERT_TRUE(WaitStat(gone));
    EXPECT_TRUE(gone.FieldText(PropertiesDlg::Type).contains(SystemErrorText(ENOENT)));
    EXPECT_FALSE(gone.PermissionBox(0, 0)->isEnabled());
}

// PermissionBox(row, column) takes owner, group and others as rows 0 to 2 and read, write and
// execute as columns 0 to 2, as the inline comments show. Group write turns 0644 into 0664. Apply
// is enabled only while there is an unapplied change.
TEST_F(PropertiesTest, PermissionsChangeThroughApplyAndOk) {
    const QString file = Make("f.txt", "x", 0644);
    PropertiesDlg d({file});
    d.show();
    ASSERT_TRUE(WaitStat(d));
    QPushButton* apply = d.Buttons()->button(QDialogButtonBox::Apply);
    EXPECT_FALSE(apply->isEnabled());
    QSignalSpy applied(&d, &PropertiesDlg::applied);

    d.PermissionBox(1, 1)->click();  // group write
    EXPECT_EQ(d.OctalEdit()->text(), QStringLiteral("0664"));
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.count() == 1; }, 20000));
    EXPECT_TRUE(applied[0][0].toBool());
    EXPECT_EQ(Mode(file), mode_t(0664));
    EXPECT_FALSE(apply->isEnabled());

    // Typing octal text updates the checkboxes: 600 clears group read at (1, 0). Ok applies the
    // change and hides the dialog.
    d.OctalEdit()->clear();
    QTest::keyClicks(d.OctalEdit(), QStringLiteral("600"));
    EXPECT_FALSE(d.PermissionBox(1, 0)->isChecked());
    d.Buttons()->button(QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.count() == 2; }, 20000));
    EXPECT_EQ(Mode(file), mode_t(0600));
    EXPECT_FALSE(d.isVisible());
}

// The two modes differ in group read (0644 and 0600), so that box is partly checked and no single
// octal value can be shown. Setting owner execute adds 0100 to each file and keeps the bits that
// differ: 0644 becomes 0744 and 0600 becomes 0700.
TEST_F(PropertiesTest, SeveralItemsKeepTheBitsNobodyTouched) {
    const QString a = Make("a", "", 0644);
    const QString b = Make("b", "", 0600);
    PropertiesDlg d({a, b});
    ASSERT_TRUE(WaitStat(d));
    EXPECT_EQ(d.PermissionBox(1, 0)->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(d.OctalEdit()->text().isEmpty());
    QSignalSpy applied(&d, &PropertiesDlg::applied);
    d.PermissionBox(0, 2)->click();  // owner execute
    d.Buttons()->button(QDialogButtonBox::Apply)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.count() == 1; }, 20000));
    EXPECT_EQ(Mode(a), mode_t(0744));
    EXPECT_EQ(Mode(b), mode_t(0700));
}

// The file is removed after the stat, so the change fails when Ok is pressed. applied(false) is
// emitted, msgs records exactly one error message naming the path and the ENOENT text, and the
// dialog stays open with Apply still enabled.
TEST_F(PropertiesTest, AFailedChangeIsReportedAndTheDialogStays) {
    const QString file = Make("doomed", "", 0644);
    ScriptedMsgService msgs;
    PropertiesDlg d({file});
    d.show();
    ASSERT_TRUE(WaitStat(d));
    QSignalSpy applied(&d, &PropertiesDlg::applied);
    d.PermissionBox(2, 1)->click();  // others write
    ASSERT_TRUE(QFile::remove(file));
    d.Buttons()->button(QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.count() == 1; }, 20000));
    EXPECT_FALSE(applied[0][0].toBool());
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_TRUE(msgs.Shown()[0].text.contains(SystemErrorText(ENOENT)));
    EXPECT_TRUE(msgs.Shown()[0].text.contains(file));
    EXPECT_EQ(msgs.Shown()[0].flags & MB_ICONMASK, unsigned(MB_ICONERROR));
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.Buttons()
                    ->button(QDialogButtonBox::Apply)
                    ->isEnabled());  // the change can be tried again
}

}  // namespace
