// Two real processes: this test is the running instance, the program started a second
// time hands its command line over and ends.
#include "app/RunMarker.h"
#include "app/VltrnApp.h"
#include "app/VltrnCmdLn.h"
#include "corelib/Executor.h"
#include "frame/CMainFrame.h"
#include "corelib/Policies.h"
#include "corelib/ns/ShellFolder.h"
#include "platform/DriveTable.h"
#include "platform/InstanceLink.h"
#include "platform/RegKey.h"
#include "support/HangingCall.h"
#include "support/ScriptedMsgService.h"
#include "support/TestPolicies.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Fixture that creates a "left" folder and a "right dir" folder holding an empty file.txt in a
// temporary folder. Handed-over command lines therefore have real relative paths to resolve. It
// also keeps a ScriptedMsgService alive for the whole test.
class HandOver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("left"))));
        // The space in the name checks that a word containing a space still arrives as one path.
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("right dir"))));
        QFile f(m_dir.filePath(QStringLiteral("right dir/file.txt")));
        // Opening write-only creates the empty file; its content is never read.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // The choice "switch to the existing window, don't ask" as a user left it.
    static void ChooseExistingWindow(bool existing) {
        RegKey key;
        ASSERT_TRUE(key.Open(RegKey::AppPath() + QStringLiteral("\\Settings"), true));
        // The base bits are written as given, with the no-prompt bit always set. The argument only
        // toggles kUseExistingWindow.
        quint32 bits = 0x4C001800u | Bit(AppOpts::kNoAnotherInstancePrompt);
        if (existing) bits |= Bit(AppOpts::kUseExistingWindow);
        key.PutDword(QStringLiteral("Bits"), bits);
        // Close is asserted so the bits are in the store before the second process starts and
        // reads them.
        ASSERT_TRUE(key.Close());
    }

    // Runs the program a second time in workingDir and waits while this instance
    // keeps answering.
    int RunSecond(const QStringList& args, const QString& workingDir) {
        QProcess p;
        p.setWorkingDirectory(workingDir);
        // Forwarded channels let the child's output show in the test log.
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(VLTRN64_PATH), args);
        if (!p.waitForStarted(10000)) return -1;
        // qWaitFor keeps processing this process's events while it polls, which lets the running
        // instance answer the child. A blocking waitForFinished would stall that answer.
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
            p.kill();
            p.waitForFinished();
            // -1 means the child never started, and -2 means it ran past 30 seconds and was
            // killed. Both differ from the expected 0.
            return -2;
        }
        return p.exitCode();
    }

    QString Dir(const char* sub) const { return m_dir.filePath(QLatin1String(sub)); }

    QTemporaryDir m_dir;
    ScriptedMsgService m_msgs;
};

TEST_F(HandOver, SecondStartHandsItsFoldersOverAndEnds) {
    ChooseExistingWindow(true);
    // No arguments and the current folder; the remaining environment fields stay empty.
    VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
    ASSERT_TRUE(app.InitInstance());
    // This instance must be the first one, or it would hand over itself instead of receiving.
    ASSERT_FALSE(app.AnotherInstanceExisted());
    QSignalSpy handed(&app, &VltrnApp::slotsHandedOver);

    // Relative words, resolved in the second process's own folder.
    EXPECT_EQ(RunSecond({QStringLiteral("left,right dir/file.txt"), QStringLiteral("-maximize")},
                        m_dir.path()),
              0);
    // The file in it is told from the folders off the window's thread.
    ASSERT_TRUE(handed.count() == 1 || handed.wait(10000));
    // The previous check accepts a signal that arrived before wait() started; this one then
    // rejects a second delivery.
    ASSERT_EQ(handed.count(), 1);
    const StartupSlots& slots = app.Slots();
    ASSERT_TRUE(slots.left.has_value());
    EXPECT_EQ(slots.left->Path(), Dir("left"));
    ASSERT_TRUE(slots.right.has_value());
    EXPECT_EQ(slots.right->Path(), Dir("right dir"));
    // The file name is split off its path: the right panel goes to the file's folder and selects
    // the file.
    EXPECT_EQ(slots.rightSelect, QStringLiteral("file.txt"));
    // The -maximize word is expected to give showMode 2 and a maximized main frame.
    EXPECT_EQ(slots.showMode, 2);
    EXPECT_TRUE(app.MainFrame()->isMaximized());
    // The second start ended normally: it left no sign of a crash behind.
    const QStringList markers =
        QDir(RunMarker::DefaultFolder()).entryList({QStringLiteral("run-*.marker")}, QDir::Files);
    // Only this process's own marker may remain. A marker left by the second process would count
    // as a run that ended without closing.
    EXPECT_EQ(markers, QStringList{QStringLiteral("run-%1.marker").arg(QCoreApplication::applicationPid())});
    app.ExitInstance();
}

// A file or folder on a mount that does not answer: the window's thread goes on while
// its path is looked at, and the panels go there once it answers, unless a newer line
// came meanwhile.
class HungPath : public HandOver {
protected:
    VltrnApp::Environment Env(QStringList args = {}) {
        VltrnApp::Environment env{std::move(args), QDir::currentPath(), {}, {}, {}, {}};
        // Paths under m_dead block in the shared HangingCall until it is released. After that, the
        // dead root itself reports as a folder and anything below it as a file. Every other path
        // goes to the real ProbePath. The shared_ptr is captured by value, so the probe keeps the
        // HangingCall alive even if the probe outlives the fixture.
        env.probe = [hang = m_hang, dead = m_dead](const QString& path) {
            if (!path.startsWith(dead)) return ProbePath(path);
            hang->Wait();
            return path == dead ? PathKind::Folder : PathKind::File;
        };
        return env;
    }
    // A 10 ms single-shot timer that fires shows the thread's event loop still runs while the
    // probe hangs.
    static bool Ticks() {
        QTimer tick;
        tick.setSingleShot(true);
        QSignalSpy ticked(&tick, &QTimer::timeout);
        tick.start(10);
        return ticked.wait(10000);
    }
    static bool LookingAtPaths() {
        // True while the executor still lists the path-probing task under this description.
        return Executor::Current().Running().contains(QStringLiteral("look at the command line's paths"));
    }
    static IpcMessage Line(const QStringList& words) {
        // Builds the copy-data message that carries the encoded words and the current folder as
        // their base.
        return {IpcMessage::CopyData, 5, 0, EncodeHandOver(words, QDir::currentPath())};
    }

    // Releases the hang even when a test fails early, so no probe stays blocked after the test.
    void TearDown() override { m_hang->Release(); }

    std::shared_ptr<HangingCall> m_hang = std::make_shared<HangingCall>();
    const QString m_dead = QStringLiteral("/net/dead");
};

TEST_F(HungPath, AHandedOverPathLeavesTheWindowTurning) {
    VltrnApp app(Env());
    ASSERT_TRUE(app.InitInstance());
    QSignalSpy handed(&app, &VltrnApp::slotsHandedOver);

    // Returns 1 at once, although the probe for the path has not answered yet.
    EXPECT_EQ(app.OnInstanceMessage(Line({m_dead + QStringLiteral("/report.txt"), QStringLiteral("-maximize")})), 1);
    EXPECT_TRUE(app.MainFrame()->isMaximized());  // what needs no disk is done at once
    // waiting reaching 1 shows the probe is blocked on the dead path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_hang->waiting == 1; }, 10000));
    EXPECT_TRUE(Ticks());
    // No slots may be handed over while the probe hangs.
    EXPECT_EQ(handed.count(), 0);

    m_hang->Release();
    ASSERT_TRUE(handed.wait(10000));
    const StartupSlots& slots = app.Slots();
    ASSERT_TRUE(slots.left.has_value());
    // The probe reported the dead root as a folder and report.txt as a file. The root becomes the
    // left panel and the file its selection.
    EXPECT_EQ(slots.left->Path(), m_dead);
    EXPECT_EQ(slots.leftSelect, QStringLiteral("report.txt"));
    app.ExitInstance();
}

TEST_F(HungPath, ANewerLineWinsOverALateAnswer) {
    VltrnApp app(Env());
    ASSERT_TRUE(app.InitInstance());
    QSignalSpy handed(&app, &VltrnApp::slotsHandedOver);
    app.OnInstanceMessage(Line({m_dead}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_hang->waiting == 1; }, 10000));

    // This line resolves at once because its path is not under the dead root.
    app.OnInstanceMessage(Line({Dir("left")}));
    ASSERT_TRUE(handed.wait(10000));
    m_hang->Release();
    // Its answer is posted before its task ends; then it is delivered, and dropped.
    ASSERT_TRUE(QTest::qWaitFor([] { return !LookingAtPaths(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(handed.count(), 1);
    ASSERT_TRUE(app.Slots().left.has_value());
    EXPECT_EQ(app.Slots().left->Path(), Dir("left"));
    app.ExitInstance();
}

// The start's own command line: the window shows without the answer, and the panel goes
// there when it comes.
TEST_F(HungPath, TheStartDoesNotWaitForIt) {
    // The dead path is the start's own argument, so its probe hangs during InitInstance.
    VltrnApp app(Env({m_dead}));
    ASSERT_TRUE(app.InitInstance());
    // The main frame exists right after InitInstance, while the probe for the start path is still
    // blocked.
    ASSERT_NE(app.MainFrame(), nullptr);
    QSignalSpy handed(&app, &VltrnApp::slotsHandedOver);
    m_hang->Release();
    ASSERT_TRUE(handed.wait(10000));
    ASSERT_TRUE(app.Slots().left.has_value());
    EXPECT_EQ(app.Slots().left->Path(), m_dead);
    app.ExitInstance();
}

TEST_F(HandOver, SecondStartWithoutWordsOnlyAsksToComeForward) {
    ChooseExistingWindow(true);
    VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
    ASSERT_TRUE(app.InitInstance());
    QSignalSpy received(&app, &VltrnApp::messageReceived);
    EXPECT_EQ(RunSecond({}, m_dir.path()), 0);
    bool copyData = false, activate = false;
    // The spy keeps each messageReceived call's arguments: the message type first, then its
    // number.
    for (const auto& args : received) {
        copyData |= args[0].toInt() == IpcMessage::CopyData;
        activate |= args[0].toInt() == IpcMessage::QuorvaneMsg && args[1].toUInt() == 3;
    }
    // No copy-data message arrived, so no words were handed over; only the request to come forward
    // was sent.
    EXPECT_FALSE(copyData);
    EXPECT_TRUE(activate);
    app.ExitInstance();
}

TEST_F(HandOver, NewWindowChoiceStartsASecondInstance) {
    // With the new-window choice, the second start keeps running as its own instance instead of
    // handing over.
    ChooseExistingWindow(false);
    VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
    ASSERT_TRUE(app.InitInstance());
    QSignalSpy received(&app, &VltrnApp::messageReceived);
    QProcess p;
    p.start(QStringLiteral(VLTRN64_PATH), {Dir("left")});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The new window runs and registers as an instance of its own.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return InstanceClient::LiveSockets(app.InstanceFolder()).size() == 1; }, 15000));
    EXPECT_EQ(p.state(), QProcess::Running);
    // terminate asks for a normal shutdown, so exit code 0 is expected rather than a killed
    // process.
    p.terminate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(p.exitCode(), 0);
    // No copy-data message may reach this instance at any point.
    for (const auto& args : received) EXPECT_NE(args[0].toInt(), int(IpcMessage::CopyData));
    app.ExitInstance();
}

TEST_F(HandOver, PathsAndIdListsBecomeThePendingNavigation) {
    VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
    ASSERT_TRUE(app.InitInstance());
    QSignalSpy navigate(&app, &VltrnApp::navigatePending);

    IpcMessage wide{IpcMessage::CopyData, 0, 0, {}};
    const QString path = Dir("left");
    // The path is sent as raw UTF-16 code units with no terminator, two bytes per character: a
    // four-character path such as "/tmp" becomes 8 bytes.
    wide.data = QByteArray(reinterpret_cast<const char*>(path.utf16()), path.size() * 2);
    EXPECT_EQ(app.OnInstanceMessage(wide), 1);
    ASSERT_TRUE(app.PendingNavigation().has_value());
    EXPECT_EQ(app.PendingNavigation()->Path(), path);

    // Type 3 carries a serialized id list instead of text. A later message replaces the pending
    // target.
    IpcMessage list{IpcMessage::CopyData, 3, 0, GetPidlOf(Dir("right dir")).Serialize()};
    app.OnInstanceMessage(list);
    EXPECT_EQ(app.PendingNavigation()->Path(), Dir("right dir"));

    // A damaged id list leaves nothing pending, a relative path neither.
    IpcMessage bad{IpcMessage::CopyData, 3, 0, QByteArray("\x05\0\0\0", 4)};
    app.OnInstanceMessage(bad);
    EXPECT_FALSE(app.PendingNavigation().has_value());
    // Relative text is not accepted as a pending target.
    IpcMessage relative{IpcMessage::CopyData, 1, 0, QByteArray("left")};
    app.OnInstanceMessage(relative);
    EXPECT_FALSE(app.PendingNavigation().has_value());

    IpcMessage go{IpcMessage::VltrnMsg, VltrnApp::kMsgNavigatePending, 0, {}};
    // With nothing pending, the navigate message returns 0 and emits nothing.
    EXPECT_EQ(app.OnInstanceMessage(go), 0);  // nothing pending
    app.OnInstanceMessage(list);
    // Once the list is queued again, the navigate message returns 1, emits navigatePending once
    // and clears the pending target.
    EXPECT_EQ(app.OnInstanceMessage(go), 1);
    EXPECT_EQ(navigate.count(), 1);
    EXPECT_FALSE(app.PendingNavigation().has_value());

    IpcMessage presence{IpcMessage::VltrnMsg, VltrnApp::kMsgPresence, 0, {}};
    EXPECT_EQ(app.OnInstanceMessage(presence), qint64(VltrnApp::kPresenceValue));
    IpcMessage alive{IpcMessage::QuorvaneMsg, VltrnApp::kQmAlive, 1, {}};
    // The alive query answers 1 only when lParam equals kProductNumber, and 0 for any other value.
    EXPECT_EQ(app.OnInstanceMessage(alive), 0);  // not our product number
    alive.lParam = VltrnApp::kProductNumber;
    EXPECT_EQ(app.OnInstanceMessage(alive), 1);
    app.ExitInstance();
}

TEST_F(HandOver, RefusedCloseDisarmsTheRestart) {
    VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
    ASSERT_TRUE(app.InitInstance());
    // An unknown restart word is refused and leaves no request behind.
    EXPECT_FALSE(app.RequestRestart(QStringLiteral("Bogus"), false));
    EXPECT_TRUE(app.RestartRequest().isEmpty());
    EXPECT_TRUE(app.RequestRestart(QStringLiteral("Restart"), false));
    EXPECT_EQ(app.RestartRequest(), QStringLiteral("Restart"));
    // A refused close clears the armed restart, so a later close does not restart.
    app.OnCloseRefused();
    EXPECT_TRUE(app.RestartRequest().isEmpty());
    app.ExitInstance();
}

}  // namespace

namespace {

// A run that ended without closing left its marker behind.
void LeaveCrashMarker() {
    // The default marker folder may not exist yet on a fresh machine.
    QDir().mkpath(RunMarker::DefaultFolder());
    // The marker carries a process id other than this one, so it looks left behind by a run that
    // ended.
    QFile f(RunMarker::DefaultFolder() + QStringLiteral("/run-999999.marker"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("boot 999999 1\n");
}

// Writes a history size to the stored settings, so whether the start reset or kept the settings
// shows in MRVF_HistSize.
void SeedHistorySize(quint32 n) {
    RegKey key;
    ASSERT_TRUE(key.Open(RegKey::AppPath() + QStringLiteral("\\Settings"), true));
    key.PutDword(QStringLiteral("MRVF_HistSize"), n);
    ASSERT_TRUE(key.Close());
}

TEST(CrashNotice, AnswersResetKeepOrEndTheStart) {
    const struct {
        int answer;
        bool started;
        quint32 histSize;
    } cases[] = {
        {IDYES, true, 20},     // reset to the defaults
        {IDNO, true, 55},      // keep the settings
        {IDCANCEL, false, 0},  // no start at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Seeded anew in each round, because a yes answer overwrote it in the previous round.
        SeedHistorySize(55);
        LeaveCrashMarker();
        ScriptedMsgService msgs;
        msgs.Answer(c.answer);
        VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
        EXPECT_EQ(app.InitInstance(), c.started);
        // Exactly one message is shown, and it must be the crash notice.
        ASSERT_EQ(msgs.Shown().size(), 1u);
        EXPECT_EQ(msgs.Shown()[0].id, 61009u);
        if (c.started) {
            EXPECT_EQ(app.Opts().v.MRVF_HistSize, c.histSize);
            app.ExitInstance();
        }
    }
}

TEST(CrashNotice, CanBeHiddenForGood) {
    SeedHistorySize(55);
    LeaveCrashMarker();
    {
        ScriptedMsgService msgs;
        // The extra true answers with the notice's hide-for-good choice ticked.
        msgs.Answer(IDNO, true);
        VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
        ASSERT_TRUE(app.InitInstance());
        app.ExitInstance();
    }
    // A second leftover marker: the notice now stays hidden, and the settings are kept without
    // asking.
    LeaveCrashMarker();
    ScriptedMsgService msgs;
    VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(msgs.Shown().empty());
    EXPECT_EQ(app.Opts().v.MRVF_HistSize, 55u);
    app.ExitInstance();
}

}  // namespace

namespace {

TEST_F(HandOver, NoAnsweringWindowMeansANewWindowInsteadOfNothing) {
    ChooseExistingWindow(true);
    // Another instance holds the lock but answers nobody (closing, or hung).
    InstanceLock silent;
    // This lock is held but never served, so the new process finds a holder that does not answer.
    ASSERT_TRUE(silent.IsValid());
    QProcess p;
    p.start(QStringLiteral(VLTRN64_PATH), {Dir("left")});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The new process gives up on the silent holder and registers its own socket in the lock's
    // folder.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return InstanceClient::LiveSockets(silent.Folder()).size() == 1; }, 20000));
    EXPECT_EQ(p.state(), QProcess::Running);
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(HandOver, PoliciesAtStart) {
    const struct {
        const char* what;
        QByteArray values;
        bool started;
        unsigned message;
    } cases[] = {
        {"root path missing", "\"RootPath\"=\"/no/such/folder\"\n", false, 2034},
        {"alternative root missing", "\"AltRootPath\"=\"/no/such/folder\"\n", false, 2039},
        {"root path fine", "\"RootPath\"=\"/tmp\"\n", true, 0},
        {"preload file missing", "\"PreloadSettings\"=\"/no/such.opt\"\n", false, 61013},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case installs its own policy text. A missing path must stop the start with the
        // listed message id, and a valid one must start with no message.
        InstallPolicies(c.values);
        ScriptedMsgService msgs;
        VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
        EXPECT_EQ(app.InitInstance(), c.started);
        if (c.message) {
            ASSERT_EQ(msgs.Shown().size(), 1u);
            EXPECT_EQ(msgs.Shown()[0].id, c.message);
        } else {
            EXPECT_TRUE(msgs.Shown().empty());
        }
        if (c.started) app.ExitInstance();
    }
    // Restores empty policies, so later tests start without the last case's values.
    Policies::Install(std::make_unique<Policies>());
}

TEST_F(HandOver, PreloadedSettingsAreImportedBeforeTheOptionsLoad) {
    const QString file = Dir("preload.opt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // dword 4d in hex is 77, the value the options are expected to load.
        f.write("Windows Registry Editor Version 5.00\n\n"
                "[HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane\\Settings]\n"
                "\"MRVF_HistSize\"=dword:0000004d\n");
    }
    // The policy points at the file. InitInstance must import it before the options load, so the
    // loaded history size is 77.
    Policies::Install(Policies::FromText("Windows Registry Editor Version 5.00\n\n"
                                         "[HKEY_LOCAL_MACHINE\\Software\\Policies\\Quorvane\\Veltrane]\n"
                                         "\"PreloadSettings\"=\"" + file.toUtf8() + "\"\n"));
    VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.Opts().v.MRVF_HistSize, 77u);
    app.ExitInstance();
    Policies::Install(std::make_unique<Policies>());
}

}  // namespace

namespace {

TEST_F(HandOver, ComputerShowsTheVolumesOfTheDriveTable) {
    VltrnApp app({{}, QDir::currentPath(), {}, {}, {}, {}});
    ASSERT_TRUE(app.InitInstance());
    // The drive table must list at least one drive, the first being C.
    ASSERT_FALSE(app.Drives().Drives().empty());
    EXPECT_EQ(app.Drives().Drives().front().letter, QLatin1Char('C'));
    const iShellFolder::Ptr computer = iShellFolder::BindToAbs(PIDL::Computer());
    ASSERT_TRUE(computer);
    const auto listed = computer->Enumerate();
    ASSERT_FALSE(listed.items.empty());
    // The Computer folder's first item is that volume, named with "(C:)" and mapped to the root
    // path.
    EXPECT_TRUE(listed.items.front().name.endsWith(QStringLiteral("(C:)")));
    EXPECT_EQ(listed.items.front().pidl.Path(), QStringLiteral("/"));
    app.ExitInstance();
}

}  // namespace
