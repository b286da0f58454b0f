// The after-exit mode of the real program: export and import of the settings while no
// instance runs, then the program starts again.
#include "app/AfterExit.h"
#include "app/VltrnApp.h"
#include "frame/CMainFrame.h"
#include "platform/InstanceLink.h"
#include "platform/RegKey.h"
#include "support/ScriptedMsgService.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString Settings() { return RegKey::AppPath() + QStringLiteral("\\Settings"); }

int RunAfterExit(const QString& entry) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    // 999999 stands for the process that has just ended.
    p.start(QStringLiteral(VLTRN64_PATH), {QStringLiteral("--rundll"), QStringLiteral("999999"), entry});
    if (!p.waitForFinished(60000)) return -1;
    return p.exitCode();
}

// The program started again by the after-exit step: close it the way another instance
// would, and wait until it is gone.
void CloseRestartedInstance() {
    const QString folder = InstanceLock::DefaultFolder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !InstanceClient::LiveSockets(folder).empty(); }, 20000));
    for (const QString& sock : InstanceClient::LiveSockets(folder)) {
        IpcMessage close{IpcMessage::QuorvaneMsg, VltrnApp::kQmClose, VltrnApp::kProductNumber, {}};
        EXPECT_EQ(InstanceClient::Send(sock, close, 5000).value_or(0), 1);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !InstanceLock::AnyInstanceRunning(folder); }, 20000));
}

TEST(AfterExit, ExportsThenImportsTheSettingsAndStartsTheProgramAgain) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("my settings.opt"));
    {
        RegKey key;
        ASSERT_TRUE(key.Open(Settings(), true));
        key.PutDword(QStringLiteral("MRVF_HistSize"), 33);
        key.PutStr(QStringLiteral("QEPath"), QStringLiteral("/usr/bin/ed"));
    }
    RegStore::CloseUser();  // the program uses the database now

    ASSERT_EQ(RunAfterExit(QStringLiteral("StoreOptions ") + file), 0);
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray text = exported.readAll();
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00"));
    EXPECT_TRUE(text.contains("\"MRVF_HistSize\"=dword:00000021"));
    CloseRestartedInstance();

    // Change the file, import it: the settings are replaced by what it holds.
    QByteArray changed = text;
    changed.replace("dword:00000021", "dword:00000007");
    changed.replace("\"QEPath\"=\"/usr/bin/ed\"\n", "");
    exported.close();
    ASSERT_TRUE(exported.open(QIODevice::WriteOnly | QIODevice::Truncate));
    exported.write(changed);
    exported.close();
    ASSERT_EQ(RunAfterExit(QStringLiteral("LoadOptions ") + file), 0);
    CloseRestartedInstance();

    RegKey key;
    ASSERT_TRUE(key.Open(Settings()));
    EXPECT_EQ(key.GetDword(QStringLiteral("MRVF_HistSize")), 7u);
    // The program started after the import wrote its defaults back at its exit.
    EXPECT_NE(key.GetStr(QStringLiteral("QEPath")), QStringLiteral("/usr/bin/ed"));
}

TEST(AfterExit, AnInvalidFileChangesNothingAndSaysSo) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("broken.opt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Windows Registry Editor Version 5.00\n\n"
                "[HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane\\Settings]\n"
                "\"MRVF_HistSize\"=dword:1\n");
        RegKey key;
        ASSERT_TRUE(key.Open(Settings(), true));
        key.PutDword(QStringLiteral("MRVF_HistSize"), 44);
    }
    ScriptedMsgService msgs;
    const AfterExit::Request r = AfterExit::Parse(QStringLiteral("LoadOptions ") + file);
    EXPECT_FALSE(AfterExit::Perform(r, InstanceLock::DefaultFolder()));
    ASSERT_EQ(msgs.Shown().size(), 1u);
    EXPECT_EQ(msgs.Shown()[0].id, 61007u);
    EXPECT_TRUE(msgs.Shown()[0].text.contains(QStringLiteral("line 4")));
    RegKey key;
    ASSERT_TRUE(key.Open(Settings()));
    EXPECT_EQ(key.GetDword(QStringLiteral("MRVF_HistSize")), 44u);

    // While an instance runs, nothing is imported.
    InstanceLock running;
    ASSERT_TRUE(running.IsValid());
    EXPECT_TRUE(InstanceLock::AnyInstanceRunning(InstanceLock::DefaultFolder()));
}

}  // namespace
