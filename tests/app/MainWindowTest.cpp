/*
 * Checks the main frame's window title and runs the built program as a child process. The second
 * test checks that the program starts, creates its settings database, exits with code 0 on SIGTERM
 * and leaves the Settings key in that database.
 */
#include "app/AppOpts.h"
#include "frame/CMainFrame.h"
#include "platform/RegStore.h"
#include "support/StubFrameOwner.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(MainWindow, IsTitledVeltrane) {
    StubFrameOwner owner;
    AppOpts opts;
    CMainFrame frame(owner, opts);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Veltrane"));
}

// The program starts, shows its window and, asked to end as a session logout would,
// closes cleanly and keeps its settings.
TEST(MainWindow, ProgramStartsAndEndsCleanlyOnTerminate) {
    // HOME and XDG_CONFIG_HOME point into a temporary folder so the run uses a fresh settings
    // database; the offscreen platform needs no display.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(VLTRN64_PATH), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    const QString db = home.filePath(QStringLiteral("config/Quorvane/Veltrane/registry.db"));
    // Polls at most 300 times at 50 ms, about 15 seconds, for the database file to appear.
    for (int i = 0; i < 300 && !QFile::exists(db); ++i) QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(db));
    // A short extra wait, after which the process must still be running before it is signalled.
    QThread::msleep(300);
    ASSERT_EQ(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // The store is opened only after the process has ended, so the Settings key must have been
    // written before exit.
    RegStore store(db);
    EXPECT_TRUE(store.KeyExists(QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane\\Settings")));
}

}  // namespace
