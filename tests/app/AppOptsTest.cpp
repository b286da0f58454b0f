/*
 * Tests AppOpts, the settings object with a main bit word and the nested pane, opts2, opts3 and
 * opts4 groups. The tests cover its defaults, its bit setters, the rules Load applies to stored
 * values, the names and order that Store writes, and its refusal to store before loading. Each
 * test that touches storage gives AppOpts a fresh TempStore through SetStores and seeds raw values
 * through RegKey, under the application path plus a sub-key name. The last test runs two AppOpts
 * over one store and checks that each Store keeps the other instance's changes.
 */
#include "app/AppOpts.h"
#include "support/TempStore.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace {

// For example, Key("Settings2") is RegKey::AppPath() followed by "\Settings2".
QString Key(const char* sub) { return RegKey::AppPath() + QLatin1Char('\\') + QLatin1String(sub); }

// Writes raw values into the store as an earlier run (or a hand edit) left them.
void Seed(RegStore* store, const char* sub, const std::function<void(RegKey&)>& fill) {
    RegKey key(store);
    // An ASSERT in a void helper returns only from the helper; gtest still records the failure
    // against the running test.
    ASSERT_TRUE(key.Open(Key(sub), true));
    fill(key);
    // Close is checked as well, since a failed write would otherwise show up only as an unexpected
    // default in the case's check.
    ASSERT_TRUE(key.Close());
}

TEST(AppOpts, DefaultsAfterReset) {
    AppOpts o;
    // The whole words are compared as stored constants; the later tests check single bits and
    // fields.
    EXPECT_EQ(o.Bits(), 0x4C001800u);
    EXPECT_EQ(o.pane.Bits(), 0x000C00B4u);
    EXPECT_EQ(o.opts2.Bits(), 0x04F60331u);
    EXPECT_EQ(o.opts3.Bits(), 0x00002D00u);
    EXPECT_EQ(o.opts4.Bits(), 0x3F800018u);
    EXPECT_EQ(o.v.MRVF_HistSize, 20u);
    EXPECT_EQ(o.v.QFLimitResults, 1000u);
    EXPECT_EQ(o.v.QEConfirmLargeFile, 200u);
    EXPECT_EQ(o.v.QVConfirmLargeFile, 10000u);
    EXPECT_EQ(o.v.SyncPhotoMask, QStringLiteral("*.JPG"));
    EXPECT_EQ(o.v.StartupWnd, 1u);
    EXPECT_EQ(o.v.SyncAutoStartSecs, 30u);
    EXPECT_EQ(o.opts2.v.SplitSize, 1457152u);
    EXPECT_FALSE(o.v.QEPath.isEmpty());

    // The default DPI is static and affects only a later Reset: 144 gives toolbar sizes 2 and 2,
    // and 96 gives 1 and 0.
    AppOpts::SetDefaultDpi(144);
    o.Reset();
    EXPECT_EQ(o.v.ToolbarSize, 2u);
    EXPECT_EQ(o.v.PanelToolbarSize, 2u);
    // Setting 96 again also leaves the static default at that value for the tests that follow.
    AppOpts::SetDefaultDpi(96);
    o.Reset();
    EXPECT_EQ(o.v.ToolbarSize, 1u);
    EXPECT_EQ(o.v.PanelToolbarSize, 0u);
}

TEST(AppOpts, SetAndSetBits) {
    AppOpts o;
    o.Set(Bit(4) | Bit(5), true);
    EXPECT_TRUE(o.IsOn(4) && o.IsOn(5));
    o.Set(Bit(4), false);
    EXPECT_FALSE(o.IsOn(4));
    EXPECT_TRUE(o.IsOn(5));
    // Only bits in the mask change: 0x5A & 0xF0 is 0x50, and the low nibble, which is outside the
    // mask, stays 0, so the low byte reads 0x50 and bit 5, set above, is now off. Bit 11, also
    // outside the mask, stays on.
    o.SetBits(0xF0, 0x5A);  // only the masked field changes
    EXPECT_EQ(o.Bits() & 0xFF, 0x50u);
    EXPECT_TRUE(o.IsOn(11));
}

// One load case: the description for SCOPED_TRACE, the raw values to seed and the checks run after
// Load.
struct LoadCase {
    const char* what;
    std::function<void(RegStore*)> seed;
    std::function<void(const AppOpts&)> check;
};

TEST(AppOpts, LoadRules) {
    const LoadCase cases[] = {
        {"StartupWnd 7 loads as 1 with bit 5 cleared",
         [](RegStore* s) {
             Seed(s, "Settings", [](RegKey& k) {
                 k.PutDword(QStringLiteral("StartupWnd"), 7);
                 k.PutDword(QStringLiteral("Bits"), Bit(5) | Bit(4));
                 // A start-up folder is seeded so that the bit-4 rule, which clears bit 4 when
                 // both folders are empty, leaves bit 4 alone here.
                 k.PutStr(QStringLiteral("StartupFolder1"), QStringLiteral("/data"));
             });
         },
         [](const AppOpts& o) {
             // A StartupWnd of 7 loads as 1 with bit 5 cleared, and 0 does the same in the next
             // case, while 3 keeps both the value and bit 5.
             EXPECT_EQ(o.v.StartupWnd, 1u);
             EXPECT_FALSE(o.IsOn(5));
             EXPECT_TRUE(o.IsOn(4));
         }},
        {"StartupWnd 0 loads as 1 with bit 5 cleared",
         [](RegStore* s) {
             Seed(s, "Settings", [](RegKey& k) {
                 k.PutDword(QStringLiteral("StartupWnd"), 0);
                 k.PutDword(QStringLiteral("Bits"), Bit(5));
             });
         },
         [](const AppOpts& o) {
             EXPECT_EQ(o.v.StartupWnd, 1u);
             EXPECT_FALSE(o.IsOn(5));
         }},
        {"StartupWnd 3 keeps bit 5",
         [](RegStore* s) {
             Seed(s, "Settings", [](RegKey& k) {
                 k.PutDword(QStringLiteral("StartupWnd"), 3);
                 k.PutDword(QStringLiteral("Bits"), Bit(5));
             });
         },
         [](const AppOpts& o) {
             EXPECT_EQ(o.v.StartupWnd, 3u);
             EXPECT_TRUE(o.IsOn(5));
         }},
        {"both start-up folders empty clears bit 4",
         [](RegStore* s) {
             Seed(s, "Settings", [](RegKey& k) {
                 k.PutDword(QStringLiteral("Bits"), Bit(4));
                 // An empty StartupFolder1 with no StartupFolder2 stored counts as both folders
                 // being empty.
                 k.PutStr(QStringLiteral("StartupFolder1"), QString());
             });
         },
         [](const AppOpts& o) { EXPECT_FALSE(o.IsOn(4)); }},
        {"one start-up folder keeps bit 4",
         [](RegStore* s) {
             Seed(s, "Settings", [](RegKey& k) {
                 k.PutDword(QStringLiteral("Bits"), Bit(4));
                 k.PutStr(QStringLiteral("StartupFolder2"), QStringLiteral("/srv"));
             });
         },
         [](const AppOpts& o) {
             EXPECT_TRUE(o.IsOn(4));
             EXPECT_EQ(o.v.StartupFolder2, QStringLiteral("/srv"));
         }},
        {"HideGoToFolders of 12 bytes gives 3 numbers; a partial number is dropped",
         [](RegStore* s) {
             Seed(s, "Settings", [](RegKey& k) {
                 // 13 bytes hold three little-endian 32-bit numbers in bytes 0 to 11 and one extra
                 // byte, which Load drops rather than reading as a fourth number.
                 QByteArray b(13, 0);
                 qToLittleEndian<quint32>(5, b.data());
                 qToLittleEndian<quint32>(17, b.data() + 4);
                 qToLittleEndian<quint32>(40, b.data() + 8);
                 k.PutBin(QStringLiteral("HideGoToFolders"), b);
             });
         },
         [](const AppOpts& o) { EXPECT_EQ(o.v.HideGoToFolders, (QList<quint32>{5, 17, 40})); }},
        {"SplitSizeMod 9, DragAndDrop 3, EscKeyAction 5 read as 0",
         [](RegStore* s) {
             Seed(s, "Settings2", [](RegKey& k) {
                 k.PutDword(QStringLiteral("SplitSizeMod"), 9);
                 k.PutDword(QStringLiteral("DragAndDrop"), 3);
                 k.PutDword(QStringLiteral("EscKeyAction"), 5);
                 // SplitSize is within range and loads as stored, so only the three out-of-range
                 // fields come back as 0.
                 k.PutDword(QStringLiteral("SplitSize"), 1000);
             });
         },
         [](const AppOpts& o) {
             EXPECT_EQ(o.opts2.v.SplitSizeMod, 0u);
             EXPECT_EQ(o.opts2.v.DragAndDrop, 0u);
             EXPECT_EQ(o.opts2.v.EscKeyAction, 0u);
             EXPECT_EQ(o.opts2.v.SplitSize, 1000u);
         }},
        {"in-range SplitSizeMod, DragAndDrop, EscKeyAction are kept",
         [](RegStore* s) {
             Seed(s, "Settings2", [](RegKey& k) {
                 k.PutDword(QStringLiteral("SplitSizeMod"), 3);
                 k.PutDword(QStringLiteral("DragAndDrop"), 2);
                 k.PutDword(QStringLiteral("EscKeyAction"), 1);
             });
         },
         [](const AppOpts& o) {
             EXPECT_EQ(o.opts2.v.SplitSizeMod, 3u);
             EXPECT_EQ(o.opts2.v.DragAndDrop, 2u);
             EXPECT_EQ(o.opts2.v.EscKeyAction, 1u);
         }},
        {"MRVF_HistSize 0 and 10^9 are clamped",
         [](RegStore* s) {
             // 10^9 loads as 100, the upper bound; the next case shows the lower bound of 1.
             Seed(s, "Settings", [](RegKey& k) { k.PutDword(QStringLiteral("MRVF_HistSize"), 1000000000); });
         },
         [](const AppOpts& o) { EXPECT_EQ(o.v.MRVF_HistSize, 100u); }},
        {"MRVF_HistSize 0 becomes 1",
         [](RegStore* s) {
             Seed(s, "Settings", [](RegKey& k) { k.PutDword(QStringLiteral("MRVF_HistSize"), 0); });
         },
         [](const AppOpts& o) { EXPECT_EQ(o.v.MRVF_HistSize, 1u); }},
        {"an empty stored string keeps the default; a long one is kept whole",
         [](RegStore* s) {
             Seed(s, "Settings", [](RegKey& k) {
                 k.PutStr(QStringLiteral("QEPath"), QString());
                 // "/x/" plus 600 characters makes 603, and all of them load without being cut.
                 k.PutStr(QStringLiteral("QFPath"), QStringLiteral("/x/") + QString(600, QLatin1Char('y')));
             });
         },
         [](const AppOpts& o) {
             EXPECT_EQ(o.v.QEPath, AppOpts().v.QEPath);
             EXPECT_EQ(o.v.QFPath.size(), 603);
         }},
        {"a value of the wrong type keeps the default",
         [](RegStore* s) {
             // QFLimitResults is stored as a string instead of a number, so the numeric default of
             // 1000 stays.
             Seed(s, "Settings", [](RegKey& k) { k.PutStr(QStringLiteral("QFLimitResults"), QStringLiteral("9")); });
         },
         [](const AppOpts& o) { EXPECT_EQ(o.v.QFLimitResults, 1000u); }},
        {"PaneOpts bit 5 is on after every load",
         [](RegStore* s) { Seed(s, "PaneOpts", [](RegKey& k) { k.PutDword(QStringLiteral("Bits"), 0); }); },
         [](const AppOpts& o) { EXPECT_EQ(o.pane.Bits(), Bit(5)); }},
        {"no key at all: defaults, and loaded",
         [](RegStore*) {},
         [](const AppOpts& o) {
             // Load marks the object as loaded even when the store holds nothing, so a later Store
             // is allowed to write.
             EXPECT_TRUE(o.IsLoaded());
             EXPECT_FALSE(o.IsDifferent(AppOpts()));
             EXPECT_EQ(o.v.MRVF_HistSize, 20u);
         }},
    };
    // Each case gets its own TempStore and AppOpts, so no case sees another case's values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempStore t;
        c.seed(t.get());
        AppOpts o;
        o.SetStores(t.get());
        o.Load();
        c.check(o);
    }
}

TEST(AppOpts, StoresValuesInOrderAndBitsLast) {
    TempStore t;
    AppOpts o;
    o.SetStores(t.get());
    o.Load();
    o.v.HideGoToFolders = {10, 16};
    ASSERT_TRUE(o.Store());
    RegKey key(t.get());
    ASSERT_TRUE(key.Open(Key("Settings")));
    const QStringList names = key.ValueNames();
    const QStringList expected = QStringList{
        "OptsPage", "SelTool", "MRVF_HistSize", "QEPath", "QEArgs", "QVPath", "QVArgs", "QFPath",
        "QFArgs", "ExtDiffPath", "ExtDiffArgs", "ExtComparePath", "ExtCompareArgs", "ExtSyncPath",
        "ExtSyncArgs", "QFFindText", "QFInclMask", "QFExclMask", "QFInclSubfolders",
        "QFExclSubfolders", "QFLimitResults", "FindFilesInclMask", "FindFilesExclMask",
        "FindFilesInclSubfolders", "FindFilesExclSubfolders", "FindFilesLimitResults",
        "QEConfirmManyFiles", "QEConfirmLargeFile", "QVConfirmManyFiles", "QVConfirmLargeFile",
        "SyncInclFiles", "SyncExclFiles", "SyncInclSubfolders", "SyncExclSubfolders",
        "SyncPhotoMask", "SyncPhotoPixels", "SyncPhotoMethod", "LastWelcomeMsg",
        "IgnoreTimeDiffsSecs", "StartupWnd", "StartupFolder1", "StartupFolder2", "DontShowAgain",
        "SEMethod", "HideGoToFolders", "SyncAutoStartSecs", "ToolbarSize", "PanelToolbarSize",
        "Bits"};
    EXPECT_EQ(names, expected);
    // Two 32-bit numbers make 8 bytes, the same layout that LoadRules reads.
    EXPECT_EQ(key.GetBin(QStringLiteral("HideGoToFolders")).size(), 8);
    // Store also creates every nested group's key, and each ends with its own Bits value, as shown
    // here for Settings2.
    for (const char* nested : {"PaneOpts", "Settings2", "Settings3", "Settings4"})
        EXPECT_TRUE(RegKey::Exists(Key(nested), t.get())) << nested;
    RegKey k2(t.get());
    ASSERT_TRUE(k2.Open(Key("Settings2")));
    EXPECT_EQ(k2.ValueNames().last(), QStringLiteral("Bits"));

    // An empty list removes the value.
    o.v.HideGoToFolders.clear();
    ASSERT_TRUE(o.Store());
    ASSERT_TRUE(key.Open(Key("Settings")));
    // An empty list removes the value instead of storing zero bytes.
    EXPECT_FALSE(key.HasValue(QStringLiteral("HideGoToFolders")));
}

TEST(AppOpts, NeverStoresBeforeLoaded) {
    TempStore t;
    Seed(t.get(), "Settings", [](RegKey& k) { k.PutDword(QStringLiteral("MRVF_HistSize"), 55); });
    AppOpts early;
    early.SetStores(t.get());
    EXPECT_FALSE(early.IsLoaded());
    // Store fails before Load, writes no nested keys and leaves the seeded 55, instead of
    // overwriting it with defaults.
    EXPECT_FALSE(early.Store());
    EXPECT_FALSE(RegKey::Exists(Key("Settings2"), t.get()));
    RegKey key(t.get());
    ASSERT_TRUE(key.Open(Key("Settings")));
    EXPECT_EQ(key.GetDword(QStringLiteral("MRVF_HistSize")), 55u);
}

TEST(AppOpts, RoundTripThroughTheStore) {
    TempStore t;
    AppOpts a;
    a.SetStores(t.get());
    a.Load();
    a.v.QEPath = QStringLiteral("/usr/bin/kate ü");
    a.v.StartupFolder1 = QStringLiteral("/data");
    a.v.StartupWnd = 2;
    a.Set(Bit(4) | Bit(5) | Bit(29), true);
    a.v.DontShowAgain = 3;
    a.v.HideGoToFolders = {5, 10, 40};
    a.pane.SetBit(16, true);
    a.opts2.v.QE_FontFixed = QStringLiteral("Monospace,11,-1,5,400,0,0,0,0,0");
    a.opts3.SetBit(18, true);
    a.opts4.SetBit(0, true);
    ASSERT_TRUE(a.Store());

    AppOpts b;
    b.SetStores(t.get());
    b.Load();
    // Every group survives the round trip; changing a single opts4 bit makes IsDifferent true, so
    // IsDifferent compares the nested groups as well.
    EXPECT_FALSE(b.IsDifferent(a));
    b.opts4.SetBit(0, false);
    EXPECT_TRUE(b.IsDifferent(a));
    AppOpts c;
    c.CopyFrom(a);
    EXPECT_FALSE(c.IsDifferent(a));
}

}  // namespace

namespace {

// Two windows of the program share the settings: what one changes survives the other
// storing its own (older) copy at exit.
TEST(AppOpts, TwoInstancesDoNotUndoEachOthersChanges) {
    TempStore t;
    AppOpts a, b;
    for (AppOpts* o : {&a, &b}) {
        o->SetStores(t.get());
        o->Load();
    }
    // Both objects then hold the same stored state before they change different fields.
    ASSERT_TRUE(a.Store());  // a first start writes everything
    b.Load();

    a.v.MRVF_HistSize = 50;
    a.SetBit(AppOpts::kConfirmExit, true);
    a.opts3.SetBit(19, true);
    ASSERT_TRUE(a.Store());

    b.v.QEPath = QStringLiteral("/usr/bin/vi");
    b.SetBit(AppOpts::kIconizeOnClose, true);
    // b still holds the older values of MRVF_HistSize and kConfirmExit, yet its Store does not
    // overwrite a's changes to them.
    ASSERT_TRUE(b.Store());

    AppOpts c;
    c.SetStores(t.get());
    c.Load();
    EXPECT_EQ(c.v.MRVF_HistSize, 50u);
    EXPECT_EQ(c.v.QEPath, QStringLiteral("/usr/bin/vi"));
    EXPECT_TRUE(c.IsOn(AppOpts::kConfirmExit));
    EXPECT_TRUE(c.IsOn(AppOpts::kIconizeOnClose));
    EXPECT_TRUE(c.opts3.IsOn(19));
    // The one that stored last took the other's bits over.
    EXPECT_TRUE(b.IsOn(AppOpts::kConfirmExit));

    // A value changed back to what was read is still this instance's change.
    b.v.MRVF_HistSize = 20;
    // b read 20 at its Load and a has since stored 50; setting 20 again still counts as b's own
    // change, so it replaces a's 50.
    ASSERT_TRUE(b.Store());
    c.Load();
    EXPECT_EQ(c.v.MRVF_HistSize, 20u);
}

}  // namespace
