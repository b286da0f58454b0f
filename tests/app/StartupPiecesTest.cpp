/*
 * Tests small startup pieces one by one. HelpPages maps a help context number to a page name,
 * remembers the last tool page for the main window's context, and checks and opens pages in the
 * background, reporting failures through the message service. RunMarker leaves a marker per run
 * and finds markers of runs whose process is gone. AfterExit parses one-line restart requests, and
 * DlgAnotherInstance shows and stores the choice made when a second instance starts.
 */
#include "app/AfterExit.h"
#include "app/AppOpts.h"
#include "app/DlgAnotherInstance.h"
#include "app/HelpPages.h"
#include "app/RunMarker.h"
#include "corelib/RunFile.h"
#include "support/ScriptedMsgService.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Only the low 16 bits of a context count, so 0x10000 + 902 gives the same page as 902; an unknown
// context falls back to the welcome page.
TEST(HelpPages, PageTable) {
    const struct {
        int context;
        const char* page;
    } cases[] = {
        {231, "users-guide_wnd-quick-find.htm"},
        {902, "users-guide_dlg-go-to-folder.htm"},
        {1000, "users-guide_dlg-options-appearance.htm"},
        {39404, "users-guide_dlg-delete.htm"},
        {39451, "users-guide_dlg-customize-toolbar.htm"},
        {0x10000 + 902, "users-guide_dlg-go-to-folder.htm"},  // only the low 16 bits count
        {12345, "users-guide_welcome.htm"},
        {100, "users-guide_welcome.htm"},
    };
    // A fresh HelpPages per case, because PageFor remembers the last tool page and that memory
    // changes what 100 maps to.
    for (const auto& c : cases) {
        HelpPages help;
        EXPECT_EQ(help.PageFor(c.context), QLatin1String(c.page)) << c.context;
    }
}

// Context 100 takes the page of the last tool window asked for: after 931 the image-preview page,
// after 924 the quick-editor page, and after 902 the welcome page again.
TEST(HelpPages, MainWindowFollowsTheLastToolPage) {
    HelpPages help;
    EXPECT_EQ(help.PageFor(931), QStringLiteral("users-guide_wnd-image-preview.htm"));
    EXPECT_EQ(help.PageFor(100), QStringLiteral("users-guide_wnd-image-preview.htm"));
    EXPECT_EQ(help.PageFor(924), QStringLiteral("users-guide_wnd-quick-editor.htm"));
    EXPECT_EQ(help.PageFor(100), QStringLiteral("users-guide_wnd-quick-editor.htm"));
    // Any other page clears the memory.
    EXPECT_EQ(help.PageFor(902), QStringLiteral("users-guide_dlg-go-to-folder.htm"));
    EXPECT_EQ(help.PageFor(100), QStringLiteral("users-guide_welcome.htm"));
}

// Show returns true at once; whether the page exists is decided later, so the test waits for
// either the opener call or a message.
TEST(HelpPages, OpensShippedPagesAndReportsMissingOnes) {
    QTemporaryDir dir;
    QFile page(dir.filePath(QStringLiteral("users-guide_welcome.htm")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    ScriptedMsgService s;
    HelpPages help;
    help.SetHelpFolder(dir.path());
    QStringList opened;
    // The opener stub records paths instead of starting a program, and reports success.
    help.SetOpener([&](const QString& f) {
        opened << f;
        return true;
    });
    // The page is looked for in the background; the answer comes as an event.
    EXPECT_TRUE(help.Show(100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(opened, QStringList{page.fileName()});
    EXPECT_TRUE(s.Shown().empty());
    // 39401 maps to a page that is not in the temporary folder, so a message is shown and the
    // opener is not called a second time.
    EXPECT_TRUE(help.Show(39401));  // no such page shipped
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.Shown().empty(); }, 10000));
    ASSERT_EQ(s.Shown().size(), 1u);
    EXPECT_TRUE(s.Shown()[0].text.contains(QLatin1String("users-guide_")));
    EXPECT_TRUE(s.Shown()[0].text.contains(QLatin1String("not installed")));
    EXPECT_FALSE(s.Shown()[0].text.contains(QLatin1String("Windows")));
    EXPECT_EQ(opened.size(), 1);
}

// When the desktop's opener fails (no browser, say), the user is told why instead of
// nothing happening.
TEST(HelpPages, AFailingBrowserIsReported) {
    QTemporaryDir dir;
    QFile page(dir.filePath(QStringLiteral("users-guide_welcome.htm")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    // The script writes an error line to stderr and exits with 3, as a desktop opener that finds
    // no handler would; the message must carry that stderr text.
    const QString opener = dir.filePath(QStringLiteral("opener.sh"));
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'xdg-open: no method available for opening it' >&2\nexit 3\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    // The opener program is a process-wide setting, so it is set back to empty after the wait and
    // later tests use the default.
    SetOpenerProgram(opener);
    ScriptedMsgService s;
    HelpPages help;
    help.SetHelpFolder(dir.path());
    EXPECT_TRUE(help.Show(100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.Shown().empty(); }, 10000));
    SetOpenerProgram({});
    ASSERT_EQ(s.Shown().size(), 1u);
    EXPECT_TRUE(s.Shown()[0].text.contains(QLatin1String("users-guide_welcome.htm")));
    EXPECT_TRUE(s.Shown()[0].text.contains(QLatin1String("no method available")));
}

// The pages the program's dialogs open ship with it, and the pages link only to pages
// that ship.
TEST(HelpPages, ShippedPagesAndTheirLinks) {
    // VLTRN_SOURCE_DIR is given at build time and points at the source tree, so the pages checked
    // are the ones that ship.
    const QString folder = QStringLiteral(VLTRN_SOURCE_DIR "/help/");
    for (int context : {100, 902, 39401, 39402, 39403, 39404}) {
        HelpPages help;
        EXPECT_TRUE(QFile::exists(folder + help.PageFor(context))) << context;
    }
    // The capture stops at a quote, # or colon, so anchors and links with a scheme are skipped;
    // each remaining relative target must be a file in the help folder.
    const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)"));
    for (const QFileInfo& page : QDir(folder).entryInfoList({QStringLiteral("*.htm")})) {
        QFile f(page.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        for (auto m = link.globalMatch(html); m.hasNext();)
            EXPECT_TRUE(QFile::exists(folder + m.next().captured(1))) << page.fileName().toStdString();
    }
}

// Begin writes this run's marker and Finish removes it; CollectAbnormalEnds is true only for a
// marker whose process no longer runs, and it deletes that marker, so a second call finds nothing.
TEST(RunMarker, AMarkerLeftByAnEndedRunIsFoundOnce) {
    QTemporaryDir dir;
    {
        RunMarker current(dir.path());
        EXPECT_FALSE(current.CollectAbnormalEnds());
        ASSERT_TRUE(current.Begin());
        // Another live run of ours is not a crash.
        EXPECT_FALSE(RunMarker(dir.path()).CollectAbnormalEnds());
        current.Finish();
        EXPECT_FALSE(QFile::exists(current.MarkerPath()));
    }
    // A run that was killed: its process is gone, its marker stayed.
    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    ASSERT_TRUE(child.waitForFinished());
    // QProcess gives 0 as the id once the process has finished, so the fallback number stands for
    // a process assumed not to exist.
    const qint64 deadPid = child.processId() ? child.processId() : 999999;
    QFile stale(dir.filePath(QStringLiteral("run-%1.marker").arg(deadPid)));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("bootid " + QByteArray::number(deadPid) + " 123\n");
    stale.close();
    // An unreadable marker must not stop the scan; the second call returning false shows it is not
    // reported as a crash again.
    QFile junk(dir.filePath(QStringLiteral("run-x.marker")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(10000, '\xff'));
    junk.close();

    RunMarker next(dir.path());
    EXPECT_TRUE(next.CollectAbnormalEnds());
    EXPECT_FALSE(stale.exists());
    EXPECT_FALSE(next.CollectAbnormalEnds());
}

// The keyword is matched case-insensitively; LoadOptions and StoreOptions take the rest of the
// line as one path, spaces included; a missing path, extra words or an unknown keyword give
// Invalid.
TEST(AfterExit, ParsesTheRestartEntries) {
    const struct {
        const char* entry;
        AfterExit::Request::Kind kind;
        const char* file;
    } cases[] = {
        {"Restart", AfterExit::Request::Restart, ""},
        {"restart", AfterExit::Request::Restart, ""},
        {"LoadOptions /home/ann/my settings.opt", AfterExit::Request::LoadOptions, "/home/ann/my settings.opt"},
        {"StoreOptions /tmp/Veltrane.opt", AfterExit::Request::StoreOptions, "/tmp/Veltrane.opt"},
        {"LoadOptions", AfterExit::Request::Invalid, ""},
        {"Restart now", AfterExit::Request::Invalid, ""},
        {"RestartElevated", AfterExit::Request::Invalid, ""},
        {"", AfterExit::Request::Invalid, ""},
    };
    for (const auto& c : cases) {
        const AfterExit::Request r = AfterExit::Parse(QString::fromUtf8(c.entry));
        EXPECT_EQ(r.kind, c.kind) << c.entry;
        EXPECT_EQ(r.file, QString::fromUtf8(c.file)) << c.entry;
    }
    // Run returns 2 for arguments it cannot use, whether the request is unknown or the first
    // argument is not a number.
    EXPECT_EQ(AfterExit::Run({QStringLiteral("1"), QStringLiteral("Bogus")}), 2);
    EXPECT_EQ(AfterExit::Run({QStringLiteral("x"), QStringLiteral("Restart")}), 2);
}

// The constructor's flag picks which radio button starts checked; the "don't ask" box always
// starts unchecked.
TEST(DlgAnotherInstance, PresetAndChoicesAsStored) {
    for (bool preset : {false, true}) {
        DlgAnotherInstance dlg(preset);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Veltrane"));
        EXPECT_EQ(dlg.ExistingButton()->isChecked(), preset);
        EXPECT_EQ(dlg.NewWindowButton()->isChecked(), !preset);
        EXPECT_FALSE(dlg.DontAskBox()->isChecked());
    }
    const struct {
        bool useExisting, dontAsk, bit21, bit18;
    } cases[] = {
        {true, false, true, false},
        {false, true, false, true},
        {true, true, true, true},
    };
    for (const auto& c : cases) {
        AppOpts opts;
        // The bit is first set opposite to the choice, so the check shows that Apply actually
        // writes it.
        opts.SetBit(AppOpts::kUseExistingWindow, !c.useExisting);
        DlgAnotherInstance::Apply(opts, {c.useExisting, c.dontAsk});
        EXPECT_EQ(opts.IsOn(AppOpts::kUseExistingWindow), c.bit21);
        EXPECT_EQ(opts.IsOn(AppOpts::kNoAnotherInstancePrompt), c.bit18);
    }
    // The box never clears bit 18 once set.
    AppOpts opts;
    opts.SetBit(AppOpts::kNoAnotherInstancePrompt, true);
    // Apply only turns kNoAnotherInstancePrompt on when dontAsk is set and leaves it as it is
    // otherwise.
    DlgAnotherInstance::Apply(opts, {false, false});
    EXPECT_TRUE(opts.IsOn(AppOpts::kNoAnotherInstancePrompt));
}

// Result reads the controls as they are at the moment of the call.
TEST(DlgAnotherInstance, DialogResultFollowsTheControls) {
    DlgAnotherInstance dlg(false);
    dlg.ExistingButton()->setChecked(true);
    dlg.DontAskBox()->setChecked(true);
    const auto r = dlg.Result();
    EXPECT_TRUE(r.useExisting);
    EXPECT_TRUE(r.dontAsk);
}

}  // namespace
