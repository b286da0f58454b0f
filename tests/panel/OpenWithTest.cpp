/*
 * Checks DlgOpenWith inside the XdgApps fixture, which writes desktop entries and a mimeapps list
 * into a scratch tree and records launches in launched. A ScriptedMsgService collects message
 * boxes instead of showing them. One test covers list order, the default mark, launching and
 * storing a new default. The other covers the custom command line, which is split into arguments
 * rather than handed to a shell.
 */
#include "panel/OpenWith.h"

#include "corelib/Msg.h"
#include "support/ScriptedMsgService.h"
#include "support/XdgApps.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST_F(XdgApps, DialogListsRecommendedFirstAndLaunchesTheChoice) {
    App("sys1/applications/a.desktop", "A app", "text/plain;");
    App("sys1/applications/c.desktop", "C app", "");
    // This app declares text/plain but is marked NoDisplay, and the expected list still includes
    // it.
    App("sys1/applications/g.desktop", "G helper", "text/plain;", "NoDisplay=true\n");
    App("sys1/applications/z.desktop", "Z app", "image/png;");
    // c.desktop declares no MIME type, yet this list makes it the default for text/plain.
    Write("config/mimeapps.list", "[Default Applications]\ntext/plain=c.desktop;\n");
    Write("work/notes.txt", "plain words\n");
    const QString file = Path("work/notes.txt");
    ScriptedMsgService msgs;

    DlgOpenWith dlg({file}, Path("work"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Open with"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.IsLoaded(); }, 20000));
    EXPECT_EQ(dlg.MimeType(), QStringLiteral("text/plain"));
    QStringList rows;
    for (int i = 0; i < dlg.AppList()->count(); ++i) rows << dlg.AppList()->item(i)->text();
    // Six rows: the Recommended heading, three apps for text/plain with the default first, the
    // Other applications heading, then Z app.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_TRUE(rows[0].startsWith(QLatin1String("Recommended")));
    EXPECT_EQ(rows.mid(1),
              (QStringList{"C app (default)", "A app", "G helper", "Other applications", "Z app"}));
    // The default app is preselected, not the heading above it.
    EXPECT_EQ(dlg.AppList()->currentRow(), 1);

    // Always: the choice becomes the type's default.
    ASSERT_TRUE(dlg.SelectApp(QStringLiteral("a.desktop")));
    ASSERT_TRUE(dlg.AlwaysBox()->isEnabled());
    dlg.AlwaysBox()->setChecked(true);
    dlg.Buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The chosen app runs with the file as its only argument.
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, QStringLiteral("a-app"));
    EXPECT_EQ(launched[0].args, QStringList{file});
    // AppDatabase::Load reads the files again, so this shows that the new default was written out.
    EXPECT_EQ(AppDatabase::Load().DefaultAppId(QStringLiteral("text/plain")),
              QStringLiteral("a.desktop"));
    EXPECT_TRUE(msgs.Shown().empty());
}

TEST_F(XdgApps, DialogCustomCommandIsParsedNotShelled) {
    Write("work/-notes.txt", "plain words\n");
    const QString file = Path("work/-notes.txt");
    ScriptedMsgService msgs;
    DlgOpenWith dlg({file}, Path("work"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.IsLoaded(); }, 20000));

    // A typed command disables Always, and one with a semicolon is refused with an error box;
    // nothing is launched and the dialog stays open.
    dlg.CommandEdit()->setText(QStringLiteral("mytool 'x'; rm %f"));
    EXPECT_FALSE(dlg.AlwaysBox()->isEnabled());
    dlg.Buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(launched.empty());
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].flags & MB_ICONMASK, unsigned(MB_ICONERROR));
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    dlg.CommandEdit()->setText(QStringLiteral("\"my tool\" --view %f"));
    dlg.Buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, QStringLiteral("my tool"));
    // The quoted program name with a space stays one program, and %f becomes the file path as a
    // single argument. No mimeapps.list is written.
    EXPECT_EQ(launched[0].args, (QStringList{"--view", file}));
    EXPECT_FALSE(QFile::exists(Path("config/mimeapps.list")));
}

}  // namespace
