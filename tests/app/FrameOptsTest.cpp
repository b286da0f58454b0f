/*
 * Checks FrameOpts three ways: the values a fresh object starts with, a store-then-load round
 * trip, and loads from stored values that were written inconsistent on purpose. Each test that
 * touches storage points its options at its own TempStore with SetStore before calling Store or
 * Load, so no test reads another's values. The round trip then opens the same store with RegKey
 * under FramePath to see which value names were written.
 */
#include "frame/FrameOpts.h"
#include "support/TempStore.h"

#include <gtest/gtest.h>

namespace {

// Key under which all frame values are kept. Both the round-trip check and the seeding of bad data
// open it, so it must match where FrameOpts writes.
QString FramePath() { return RegKey::AppPath() + QStringLiteral("\\Frame"); }

TEST(FrameOpts, Defaults) {
    FrameOpts f;
    // The default bit mask is compared as a whole, so changing any default bit changes this
    // constant.
    EXPECT_EQ(f.Bits(), 0x000008C3u);
    EXPECT_EQ(f.v.FTreeL, 50);
    EXPECT_EQ(f.v.FTreeX, 320);
    EXPECT_EQ(f.v.FTreeY, 240);
    EXPECT_EQ(f.v.ImgRunDelay, 5u);
    EXPECT_EQ(f.v.TextColor, FrameOpts::kSystemColor);
    EXPECT_EQ(f.v.CustomColors[15], 0x00FFFFFFu);
    EXPECT_EQ(f.v.RenAutoIncrement, 1u);
    // A placement nobody set reads back as empty, not as a zeroed record.
    EXPECT_TRUE(f.Placement(QStringLiteral("DlgFileOp")).isEmpty());
}

TEST(FrameOpts, RoundTripOfEveryValue) {
    TempStore t;
    FrameOpts a;
    a.SetStore(t.get());
    a.v.SplitX = 400;
    a.v.SplitY = -1;
    a.v.SplitCX = 1400;
    a.v.SplitCY = 820;
    a.v.FTreeL = 7;
    // The lower-case name is read back below as "DlgFileOp", so placement names must match
    // regardless of case.
    a.SetPlacement(QStringLiteral("dlgfileop"), QByteArray(44, '\x01'));
    a.SetPlacement(QStringLiteral("DlgYesNoToAll"), QByteArray(44, '\x02'));
    // It is not only skipped on load: the key check after the load shows that no DlgGoto value is
    // written at all.
    a.SetPlacement(QStringLiteral("DlgGoto"), QByteArray(43, '\x03'));  // not a placement record
    a.v.ImgRunDelay = 9;
    // Set 1 is filled while set 0 stays empty, so the store should hold ColumnData1 but no
    // ColumnData.
    auto& set = a.v.columns[1];
    set.count = 2;
    set.columnData = QByteArray(40, 'd');
    // These sizes fit a count of 2. The hostile-data test gives set 2 the same sizes with a count
    // of 3 and expects that set to be dropped.
    set.columnInfo = QByteArray(368, 'i');
    set.columnWidth = QByteArray(4, 'w');
    set.sortCount = 1;
    set.sortData = QByteArray(24, 's');
    a.v.TextColor = 0x00102030;
    a.v.Font = QStringLiteral("Sans,10,-1,5,400,0,0,0,0,0");
    a.v.CustomColors[3] = 0x00ABCDEF;
    a.v.RenAutoIncrement = 42;
    a.SetBit(FrameOpts::kRightActive, true);
    ASSERT_TRUE(a.Store());

    FrameOpts b;
    b.SetStore(t.get());
    b.Load();
    // False means every value written by a came back unchanged into b.
    EXPECT_FALSE(b.IsDifferent(a));
    EXPECT_EQ(b.Placement(QStringLiteral("DlgFileOp")), QByteArray(44, '\x01'));
    EXPECT_TRUE(b.Placement(QStringLiteral("DlgGoto")).isEmpty());
    // A negative split coordinate must come back as -1, not clamped.
    EXPECT_EQ(b.v.SplitY, -1);

    // Sets with no columns keep no data values.
    RegKey key(t.get());
    ASSERT_TRUE(key.Open(FramePath()));
    // The fallback of 99 would show if the value were missing. Getting 0 shows that the empty
    // set's count is written while its data values are not.
    EXPECT_EQ(key.GetDword(QStringLiteral("ColumnDataCount"), 99), 0u);
    EXPECT_FALSE(key.HasValue(QStringLiteral("ColumnData")));
    EXPECT_TRUE(key.HasValue(QStringLiteral("ColumnData1")));
    EXPECT_FALSE(key.HasValue(QStringLiteral("DlgGoto")));
    // The test expects Bits to be the last value name listed in the key.
    EXPECT_EQ(key.ValueNames().last(), QStringLiteral("Bits"));
}

// Each case seeds a fresh store with one inconsistent value, loads it, and checks that the loader
// fell back to an empty set or a default instead of using the data.
TEST(FrameOpts, HostileStoredDataIsNotTrusted) {
    struct Case {
        const char* what;
        void (*seed)(RegKey&);
        void (*check)(const FrameOpts&);
    } cases[] = {
        {"a huge count with short data drops the set",
         [](RegKey& k) {
             // A count near the top of the signed 32-bit range, paired with only 20 bytes of data.
             k.PutDword(QStringLiteral("ColumnDataCount"), 0x7FFFFFFF);
             k.PutBin(QStringLiteral("ColumnData"), QByteArray(20, 'x'));
         },
         [](const FrameOpts& f) { EXPECT_EQ(f.v.columns[0].count, 0u); }},
        {"a count larger than the data drops the set",
         [](RegKey& k) {
             // Set 2 gets data sizes that round-trip with a count of 2. With a count of 3 the
             // whole set, data included, must be cleared.
             k.PutDword(QStringLiteral("ColumnDataCount2"), 3);
             k.PutBin(QStringLiteral("ColumnData2"), QByteArray(40, 'x'));
             k.PutBin(QStringLiteral("ColumnInfoData2"), QByteArray(368, 'x'));
             k.PutBin(QStringLiteral("ColumnWidthData2"), QByteArray(4, 'x'));
         },
         [](const FrameOpts& f) {
             EXPECT_EQ(f.v.columns[2].count, 0u);
             EXPECT_TRUE(f.v.columns[2].columnData.isEmpty());
         }},
        {"a sort count without its data is dropped",
         [](RegKey& k) { k.PutDword(QStringLiteral("SortColumnCount"), 4); },
         [](const FrameOpts& f) { EXPECT_EQ(f.v.columns[0].sortCount, 0u); }},
        {"short custom colours keep the defaults",
         [](RegKey& k) { k.PutBin(QStringLiteral("CustomColors"), QByteArray(10, '\0')); },
         [](const FrameOpts& f) { EXPECT_EQ(f.v.CustomColors[0], 0x00FFFFFFu); }},
        {"a placement of the wrong size is ignored",
         [](RegKey& k) { k.PutBin(QStringLiteral("DlgList"), QByteArray(200, 'p')); },
         [](const FrameOpts& f) { EXPECT_TRUE(f.Placement(QStringLiteral("DlgList")).isEmpty()); }},
    };
    // Each case gets its own TempStore, so values seeded for one case never reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempStore t;
        {
            RegKey key(t.get());
            // The key is opened with creation allowed and is released when this block ends, before
            // FrameOpts reads the store.
            ASSERT_TRUE(key.Open(FramePath(), true));
            c.seed(key);
        }
        FrameOpts f;
        f.SetStore(t.get());
        f.Load();
        c.check(f);
    }
}

}  // namespace
