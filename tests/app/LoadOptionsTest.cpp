/*
 * Tests LoadOptionsAtStart, which fills an AppOpts from the settings store of a TempStore and,
 * while the application key is missing, first imports a registry-export text file. Each test makes
 * its own TempStore, so the store starts with no key. Key and WriteFile build store paths and
 * fixture files. The tests check that the import runs only on a first start, that a failed import
 * leaves no key yet still loads defaults, and that ResetRequest::Reset removes the whole tree
 * before loading.
 */
#include "app/AppOpts.h"
#include "app/LoadOptions.h"
#include "support/TempStore.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Store key names use backslashes, so Key("Settings") gives AppPath() followed by "\Settings".
QString Key(const char* sub) { return RegKey::AppPath() + QLatin1Char('\\') + QLatin1String(sub); }

// Returns the full path so the caller can pass it to LoadOptionsAtStart as the defaults file.
QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// MRVF_HistSize is hex 1e, which is 30; the built-in default is 20, so a test can tell an imported
// value from a default one.
const QByteArray kDefaultOpt =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane\\Settings]\r\n"
    "\"MRVF_HistSize\"=dword:0000001e\r\n"
    "\"QEPath\"=\"/usr/bin/editor\"\r\n";

TEST(LoadOptions, DefaultOptIsImportedOnTheFirstStartOnly) {
    TempStore t;
    const QString file = WriteFile(t.dir, "Default.opt", kDefaultOpt);

    AppOpts first;
    EXPECT_TRUE(LoadOptionsAtStart(first, ResetRequest::None, file, t.get()));
    EXPECT_EQ(first.v.MRVF_HistSize, 30u);
    EXPECT_EQ(first.v.QEPath, QStringLiteral("/usr/bin/editor"));
    // Storing 12 creates the key; a second import would bring back 30, so 12 on the next load
    // proves the file was skipped.
    first.v.MRVF_HistSize = 12;
    ASSERT_TRUE(first.Store());

    // The key exists now: the file is not read again.
    AppOpts second;
    EXPECT_TRUE(LoadOptionsAtStart(second, ResetRequest::None, file, t.get()));
    EXPECT_EQ(second.v.MRVF_HistSize, 12u);
}

TEST(LoadOptions, FailedImportLeavesNoKey) {
    TempStore t;
    // One malformed dword line makes the whole import fail, even though every line before it is
    // valid.
    QByteArray broken = kDefaultOpt + "\"Bad\"=dword:zz\r\n";
    const QString file = WriteFile(t.dir, "Default.opt", broken);
    AppOpts o;
    EXPECT_FALSE(LoadOptionsAtStart(o, ResetRequest::None, file, t.get()));
    EXPECT_FALSE(RegKey::Exists(RegKey::AppPath(), t.get()));
    EXPECT_EQ(o.v.MRVF_HistSize, 20u);
    EXPECT_TRUE(o.IsLoaded());
}

TEST(LoadOptions, ResetRequestDeletesTheWholeKeyFirst) {
    TempStore t;
    {
        RegKey key(t.get());
        ASSERT_TRUE(key.Open(Key("Settings"), true));
        key.PutDword(QStringLiteral("MRVF_HistSize"), 44);
        ASSERT_TRUE(key.Open(Key("Favorites\\1"), true));
        key.PutStr(QStringLiteral("Name"), QStringLiteral("x"));
    }
    AppOpts kept;
    // No defaults file and an existing key: the stored 44 is read as it is.
    LoadOptionsAtStart(kept, ResetRequest::None, QString(), t.get());
    EXPECT_EQ(kept.v.MRVF_HistSize, 44u);

    const QString file = WriteFile(t.dir, "Default.opt", kDefaultOpt);
    AppOpts reset;
    // Reset deletes Settings and Favorites alike, so the key is missing again and the file is
    // imported, giving 30.
    LoadOptionsAtStart(reset, ResetRequest::Reset, file, t.get());
    EXPECT_FALSE(RegKey::Exists(Key("Favorites"), t.get()));
    // After the reset the start is a first start again, with the shipped defaults.
    EXPECT_EQ(reset.v.MRVF_HistSize, 30u);
}

}  // namespace
