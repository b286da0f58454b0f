#include "app/StartupChecks.h"
#include "platform/RegStore.h"
#include "support/ScriptedMsgService.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(StartupChecks, DamagedSettingsAreReportedOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.db"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'z'));
    }
    ScriptedMsgService s;
    RegStore damaged(path);
    ReportSettingsStoreState(damaged);
    ASSERT_EQ(s.Shown().size(), 1u);
    EXPECT_EQ(s.Shown()[0].id, 61001u);
    EXPECT_TRUE(s.Shown()[0].text.contains(damaged.MovedAsidePath()));

    // The next start finds a good database and says nothing.
    RegStore good(path);
    ReportSettingsStoreState(good);
    EXPECT_EQ(s.Shown().size(), 1u);
}

TEST(StartupChecks, UnopenableSettingsAreReported) {
    ScriptedMsgService s;
    // A folder where the database file should be cannot be opened nor moved usefully.
    QTemporaryDir dir;
    RegStore store(dir.path());
    ASSERT_FALSE(store.IsOpen());
    EXPECT_TRUE(store.MovedAsidePath().isEmpty());  // not damaged: left where it is
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    ReportSettingsStoreState(store);
    ASSERT_EQ(s.Shown().size(), 1u);
    EXPECT_EQ(s.Shown()[0].id, 61004u);
}

}  // namespace
