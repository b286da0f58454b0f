// The status indicators: their texts, their order, and free space that never blocks.
#include "corelib/Executor.h"
#include "frame/CMainFrame.h"
#include "frame/CmdStatBar.h"
#include "frame/DlgIndicators.h"
#include "frame/Indicators.h"
#include "support/HangingCall.h"
#include "support/StubFrameOwner.h"
#include "support/TestPolicies.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// The input is in KB. Fractions are cut to one decimal, not rounded, and a zero decimal is
// dropped: 1126 KB is 1.0996 MB and shows "1 MB", 1127 is 1.1006 and shows "1.1 MB", and 2047
// shows "1.9 MB". GB is the largest unit, so 5 TB still shows as 5120 GB.
TEST(Indicators, SizeTextsFollowTheKbRules) {
    const std::pair<quint64, const char*> cases[] = {
        {0, "0 KB"},           {1023, "1023 KB"},      {1024, "1 MB"},         {1126, "1 MB"},
        {1127, "1.1 MB"},      {1100, "1 MB"},         {1536, "1.5 MB"},       {2047, "1.9 MB"},
        {1048575, "1023.9 MB"}, {1048576, "1 GB"},     {1153024, "1 GB"},      {1154048, "1.1 GB"},
        {3145728, "3 GB"},     {5368709120ull, "5120 GB"},  // beyond 32 bits
    };
    for (const auto& [kb, text] : cases) EXPECT_EQ(KbSizeText(kb), QString::fromLatin1(text)) << kb;
}

TEST(Indicators, PaneTextsWithAndWithoutCompactForm) {
    // The arguments are total and available KB, and used is (16000000 - 4000000) / 16000000 = 75%.
    // With 4000001 available the share is 74.99%, which shows as 74. A total of 0 gives an empty
    // text.
    EXPECT_EQ(RamText(16000000, 4000000, false), QStringLiteral("75% RAM used"));
    EXPECT_EQ(RamText(16000000, 4000001, true), QStringLiteral("74%"));  // truncated
    EXPECT_EQ(RamText(0, 0, true), QString());
    EXPECT_EQ(FreeText(1536, false), QStringLiteral("1.5 MB free"));
    EXPECT_EQ(FreeText(1536, true), QStringLiteral("1.5 MB"));
    // Unknown free space gives no text at all.
    EXPECT_EQ(FreeText(std::nullopt, false), QString());
    struct Case {
        quint64 items, selected;
        bool compact;
        const char* text;
    } cases[] = {
        {40, 1, false, "40 objects"}, {40, 0, true, "40 obj"}, {40, 3, true, "3 sel"}, {40, 2, false, "2 selected"},
    };
    // With 0 or 1 selected, the pane shows the item count. From 2 selected on, it shows the
    // selection count instead.
    for (const Case& c : cases) EXPECT_EQ(NumObjText(c.items, c.selected, c.compact), QString::fromLatin1(c.text));
}

// Panes come in the bar's fixed order whatever the mask. A mask of 0 gives none, and all bits set
// give all ten.
TEST(Indicators, PanesComeInTheBarsOrder) {
    EXPECT_EQ(IndicatorPanes(0), std::vector<int>{});
    EXPECT_EQ(IndicatorPanes(0xFFFFFFFF),
              (std::vector<int>{kPaneCaps, kPaneNum, kPaneScrl, kPaneRam, kPaneFree, kPaneSizeAdaptive, kPaneSizeExact,
                                kPaneNumObj, kPaneDate, kPaneTime}));
    EXPECT_EQ(IndicatorPanes((1u << IndicatorBits::kTime) | (1u << IndicatorBits::kNumObj)),
              (std::vector<int>{kPaneNumObj, kPaneTime}));
}

TEST(Indicators, SelectionSizeTexts) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Exact sizes use the locale's digit grouping, with "b" as the compact suffix. Zero bytes
    // gives an empty text.
    EXPECT_EQ(ExactSizeText(1234567, false, us), QStringLiteral("1,234,567 bytes"));
    EXPECT_EQ(ExactSizeText(1234567, true, us), QStringLiteral("1,234,567b"));
    EXPECT_EQ(ExactSizeText(5368709120000ull, true, us), QStringLiteral("5,368,709,120,000b"));
    EXPECT_EQ(ExactSizeText(0, false, us), QString());
    // Only the number is checked, because the unit word is left to the adaptive formatter.
    EXPECT_TRUE(AdaptiveSizeText(1536, us).startsWith(QStringLiteral("1.5 "))) << AdaptiveSizeText(1536, us).toStdString();
    EXPECT_EQ(AdaptiveSizeText(0, us), QString());
}

TEST(Indicators, MemInfoNeedsBothValues) {
    // Available memory comes from MemAvailable, not MemFree.
    EXPECT_EQ(ParseMemInfo("MemTotal:       16000000 kB\nMemFree:  1 kB\nMemAvailable:    4000000 kB\n")->availableKb,
              4000000u);
    // A missing line, a non-numeric value or zero values all give no result.
    EXPECT_FALSE(ParseMemInfo("MemTotal: 100 kB\n"));
    EXPECT_FALSE(ParseMemInfo("MemTotal: x kB\nMemAvailable: 1 kB\n"));
    EXPECT_FALSE(ParseMemInfo("MemTotal: 0 kB\nMemAvailable: 0 kB\n"));
    EXPECT_FALSE(ParseMemInfo(""));
}

class IndicatorBarTest : public ::testing::Test {
protected:
    // Each test starts with no policies switched on, and a default policy set is installed again
    // afterwards.
    void SetUp() override { InstallPolicies({}); }
    void TearDown() override { Policies::Install(std::make_unique<Policies>()); }
    // Bit 0 is the compact flag, as adding 1u below shows, so it is cleared here.
    static constexpr quint32 kAll = 0xFF01 & ~1u;  // every pane, not compact
};

TEST_F(IndicatorBarTest, PanesShowTheActivePanelsCounts) {
    StubFrame stub;
    CMainFrame& frame = stub.frame;
    // The third argument reads a path's free space in KB. Here it is always 3145728 KB, which is
    // shown as "3 GB".
    CmdStatBar bar(&frame, nullptr, [](const QString&) { return std::optional<quint64>(3145728); });
    IndicatorFacts facts;
    facts.items = 40;
    facts.selected = 1;
    facts.selectedBytes = 1234;
    facts.folder = QStringLiteral("/somewhere");
    facts.volume = QStringLiteral("/");
    // The source captures facts by reference, so each later read sees the edits made below.
    bar.SetIndicatorSource([&] { return facts; });
    bar.SetIndicatorOptions(kAll);
    EXPECT_EQ(bar.IndicatorText(kPaneNumObj), QStringLiteral("40 objects"));
    const QLocale locale = QLocale::system();
    // The size panes put a space before their text.
    EXPECT_EQ(bar.IndicatorText(kPaneSizeExact), QLatin1Char(' ') + ExactSizeText(1234, false, locale));
    EXPECT_EQ(bar.IndicatorText(kPaneSizeAdaptive), QLatin1Char(' ') + AdaptiveSizeText(1234, locale));
    // Free space and RAM arrive asynchronously, so these checks poll until they appear.
    QTRY_COMPARE(bar.IndicatorText(kPaneFree), QStringLiteral("3 GB free"));
    EXPECT_FALSE(bar.IndicatorText(kPaneDate).isEmpty());
    EXPECT_FALSE(bar.IndicatorText(kPaneTime).isEmpty());
    QTRY_VERIFY(bar.IndicatorText(kPaneRam).endsWith(QStringLiteral("% RAM used")));

    // The frame says the panel changed: the bar reads it at once.
    facts.selected = 3;
    // UpdateIndicators makes the bar re-read the source at once, with no polling needed for the
    // count.
    frame.UpdateIndicators();
    EXPECT_EQ(bar.IndicatorText(kPaneNumObj), QStringLiteral("3 selected"));
    bar.SetIndicatorOptions(kAll | 1u);
    EXPECT_EQ(bar.IndicatorText(kPaneNumObj), QStringLiteral("3 sel"));
    // A virtual folder has no free space.
    facts.folder.clear();
    frame.UpdateIndicators();
    EXPECT_EQ(bar.IndicatorText(kPaneFree), QString());
    // Switched off, a pane is gone.
    bar.SetIndicatorOptions(1u << IndicatorBits::kTime);
    // A switched-off pane has no label at all.
    EXPECT_EQ(bar.IndicatorLabel(kPaneNumObj), nullptr);
    EXPECT_NE(bar.IndicatorLabel(kPaneTime), nullptr);
}

TEST_F(IndicatorBarTest, HangingVolumeNeverBlocksTheBar) {
    auto hang = std::make_shared<HangingCall>();
    std::atomic<int> reads{0};
    StubFrame stub;
    CMainFrame& frame = stub.frame;
    // Reads under /dead block until Release. Every other path answers 2048 KB, which is 2 MB.
    CmdStatBar bar(&frame, nullptr, [hang, &reads](const QString& path) -> std::optional<quint64> {
        ++reads;
        if (path.startsWith(QLatin1String("/dead"))) hang->Wait();
        return 2048;
    });
    IndicatorFacts facts;
    facts.folder = QStringLiteral("/dead/share");
    facts.volume = QStringLiteral("/dead");
    bar.SetIndicatorSource([&] { return facts; });
    bar.SetIndicatorOptions(1u << IndicatorBits::kFree);
    // Each refresh returns at once; the hung volume is asked once, not once a refresh.
    QTRY_COMPARE(hang->waiting.load(), 1);
    for (int i = 0; i < 5; ++i) frame.UpdateIndicators();
    // The repeated refreshes did not start new reads of the volume that is still pending.
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(bar.IndicatorText(kPaneFree), QString());
    // Another volume is read meanwhile.
    facts.folder = QStringLiteral("/home/user");
    facts.volume = QStringLiteral("/home");
    frame.UpdateIndicators();
    QTRY_COMPARE(bar.IndicatorText(kPaneFree), QStringLiteral("2 MB free"));
    // The late answer of the dead volume is not shown for the other one.
    hang->Release();
    // Waits until the executor has no hanging call left, so the late answer has come back before
    // the check.
    QTRY_COMPARE(Executor::Current().MayHangCount(), 0);
    frame.UpdateIndicators();
    EXPECT_EQ(bar.IndicatorText(kPaneFree), QStringLiteral("2 MB free"));
}

TEST_F(IndicatorBarTest, RemovableVolumesAreReadOncePerVisit) {
    std::atomic<int> reads{0};
    StubFrame stub;
    CMainFrame& frame = stub.frame;
    CmdStatBar bar(&frame, nullptr, [&reads](const QString&) -> std::optional<quint64> {
        ++reads;
        return 1024;
    });
    IndicatorFacts facts;
    facts.folder = QStringLiteral("/media/stick/dir");
    facts.volume = QStringLiteral("/media/stick");
    // A volume that is not fixed is read only when first visited, not on every refresh.
    facts.volumeFixed = false;
    bar.SetIndicatorSource([&] { return facts; });
    bar.SetIndicatorOptions(1u << IndicatorBits::kFree);
    QTRY_COMPARE(bar.IndicatorText(kPaneFree), QStringLiteral("1 MB free"));
    for (int i = 0; i < 3; ++i) frame.UpdateIndicators();
    EXPECT_EQ(reads.load(), 1);
    // Another volume is a new visit.
    facts.folder = QStringLiteral("/media/other");
    facts.volume = QStringLiteral("/media/other");
    frame.UpdateIndicators();
    QTRY_COMPARE(reads.load(), 2);
    // Clearing the cache (drives refreshed) reads it again.
    bar.ClearFreeSpaceCache();
    frame.UpdateIndicators();
    QTRY_COMPARE(reads.load(), 3);
}

// The bar refreshes when a reading arrives; a reading must not start the next one at
// once, or the program spins reading /proc while idle.
TEST(SystemProbeTest, AReadingArrivingDoesNotStartAnother) {
    SystemProbe probe;
    QSignalSpy spy(&probe, &SystemProbe::changed);
    // Connects the probe the way the bar does. After the first reading, 300 ms pass with no second
    // signal expected.
    QObject::connect(&probe, &SystemProbe::changed, &probe, &SystemProbe::Refresh);
    probe.Refresh();
    ASSERT_TRUE(spy.wait());
    QTest::qWait(300);
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace

namespace {

TEST(DlgIndicatorsTest, BoxesShowAndSetTheirBitsOnly) {
    // Bits owned by other options must pass through the dialog unchanged.
    const quint32 foreign = (1u << 20) | (1u << 30);  // bits of other options
    const quint32 start = foreign | (1u << IndicatorBits::kRam) | (1u << IndicatorBits::kCompact);
    DlgIndicators dlg(start);
    EXPECT_TRUE(dlg.Box(IndicatorBits::kRam)->isChecked());
    EXPECT_TRUE(dlg.Box(IndicatorBits::kCompact)->isChecked());
    EXPECT_FALSE(dlg.Box(IndicatorBits::kTime)->isChecked());
    EXPECT_EQ(dlg.Bits(), start);
    dlg.Box(IndicatorBits::kRam)->setChecked(false);
    dlg.Box(IndicatorBits::kSizeExact)->setChecked(true);
    dlg.Box(IndicatorBits::kKeys)->setChecked(true);
    EXPECT_EQ(dlg.Bits(),
              foreign | (1u << IndicatorBits::kCompact) | (1u << IndicatorBits::kSizeExact) | (1u << IndicatorBits::kKeys));
    // Bit 1 has no box.
    EXPECT_EQ(dlg.Box(1), nullptr);
}

}  // namespace
