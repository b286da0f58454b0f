/*
 * Tests how per-panel view settings, visited-folder and tab lists, and column layouts are written
 * to a key store and read back. Each test uses its own TempStore. It writes through ViewState,
 * StoreVisited, StoreTabs or FrameOpts, then checks the result either through the matching loader
 * or by opening the raw key with RegKey to inspect value names and byte layouts. Seed writes
 * hand-made values so that table-driven cases can check how loaders fall back to defaults, trim
 * data or refuse it. The column tests pin the fixed record sizes that EncodeColumns produces and
 * check how DecodeColumns filters damaged sets.
 */
#include "panel/ColumnSlots.h"
#include "panel/FolderModel.h"
#include "panel/ViewState.h"
#include "support/TempStore.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Panel indexes are zero-based but the key suffix is one-based, so PanelPath(1) is AppPath plus
// "\P2", which is the name checked after panel 1's Load.
QString PanelPath(int panel) { return RegKey::AppPath() + QStringLiteral("\\P%1").arg(panel + 1); }

// Writes values straight into a key, as another version or a damaged file might have.
template <typename Fn>
void Seed(TempStore& t, const QString& path, Fn&& fn) {
    // Open is passed true here but not in the read-back checks below. An ASSERT inside this void
    // helper returns only from Seed, so a failed open skips fn while the calling test keeps
    // running.
    RegKey key(t.get());
    ASSERT_TRUE(key.Open(path, true));
    fn(key);
    ASSERT_TRUE(key.Close());
}

// Builds n distinct folders from /srv/data/dir0 up to dir(n-1); Folders(3) gives dir0, dir1 and
// dir2.
std::vector<PIDL> Folders(int n) {
    std::vector<PIDL> out;
    for (int i = 0; i < n; ++i) out.push_back(PIDL::FromPath(QStringLiteral("/srv/data/dir%1").arg(i)));
    return out;
}

// Encodes four little-endian bytes, so U32(2) + U32(0x81) is the eight-byte FS value 02 00 00 00
// 81 00 00 00.
QByteArray U32(quint32 v) {
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// ---- ViewState -------------------------------------------------------------------

TEST(ViewState, FirstStartGivesDefaults) {
    TempStore t;
    ViewState s(1);
    s.SetStore(t.get());
    // With nothing stored, Load returns false and leaves the constructor's defaults, which the
    // checks below pin.
    EXPECT_FALSE(s.Load());
    EXPECT_EQ(s.GetRegKeyName(), PanelPath(1));
    EXPECT_TRUE(s.v.path.isEmpty());
    EXPECT_TRUE(s.v.folder.IsEmpty());
    EXPECT_EQ(s.v.viewMode, 4u);
    EXPECT_EQ(s.v.viewFlags, 1u);
    EXPECT_EQ(s.v.filterFlags, 0u);
    EXPECT_FALSE(s.v.filterEnabled);
    EXPECT_EQ(s.v.folderBarWidth, 150u);
    EXPECT_EQ(s.v.folderBarRatio, 333u);
    EXPECT_FALSE(s.v.folderBarHidden);
    // After a failed Load the state still compares equal to a freshly constructed state for the
    // same panel.
    EXPECT_FALSE(s.IsDifferent(ViewState(1)));
}

TEST(ViewState, EveryValueRoundTripsPerPanel) {
    TempStore t;
    ViewState a(0), b(1);
    for (ViewState* s : {&a, &b}) s->SetStore(t.get());
    a.v.path = QStringLiteral("/srv/data/photos");
    a.v.folder = PIDL::FromPath(a.v.path);
    a.v.viewMode = 2;
    a.v.viewFlags = 0x81;
    a.v.filterInclude = QStringLiteral("*.jpg;") + QString(300, QLatin1Char('x'));  // longer than 260
    a.v.filterExclude = QStringLiteral("*.tmp");
    a.v.filterFlags = 0xA5;
    a.v.filterEnabled = true;
    a.v.quickFilter = QStringLiteral("img");
    a.v.selected = QStringLiteral("Ölberg 2021.jpg");
    a.v.folderBarWidth = 210;
    a.v.folderBarRatio = 500;
    a.v.folderBarHidden = true;
    // A virtual folder has no path.
    b.v.folder = PIDL::Computer();
    b.v.selected = QStringLiteral("sdb1");
    // Both panels store into the same TempStore, each under its own PanelPath key.
    ASSERT_TRUE(a.Store());
    ASSERT_TRUE(b.Store());

    ViewState a2(0), b2(1);
    for (ViewState* s : {&a2, &b2}) s->SetStore(t.get());
    b2.v.path = QStringLiteral("/stale");  // a stored empty path replaces it
    ASSERT_TRUE(a2.Load());
    ASSERT_TRUE(b2.Load());
    // The whole value struct must match; Bits separately compares the packed booleans that are
    // stored in one value.
    EXPECT_EQ(a2.v, a.v);
    EXPECT_EQ(a2.Bits(), a.Bits());
    EXPECT_EQ(b2.v, b.v);
    EXPECT_TRUE(b2.v.path.isEmpty());
    EXPECT_EQ(b2.v.folder, PIDL::Computer());
    EXPECT_FALSE(a2.IsDifferent(a));

    // Reading the raw keys shows that value names carry the one-based panel number as well: panel
    // 0's key holds Path1, PIDL1 and FS1, and panel 1's key holds Path2.
    RegKey key(t.get());
    ASSERT_TRUE(key.Open(PanelPath(0)));
    EXPECT_EQ(key.GetStr(QStringLiteral("Path1")), a.v.path);
    EXPECT_EQ(key.GetBin(QStringLiteral("PIDL1")), a.v.folder.Serialize());
    // FS1 packs viewMode and then viewFlags, each as four little-endian bytes, eight bytes in all.
    EXPECT_EQ(key.GetBin(QStringLiteral("FS1")), U32(2) + U32(0x81));
    EXPECT_EQ(key.GetDword(QStringLiteral("FilterFlags1")), 0xA5u);
    EXPECT_EQ(key.GetDword(QStringLiteral("FW1")), 210u);
    EXPECT_EQ(key.GetDword(QStringLiteral("FWF1")), 500u);
    EXPECT_FALSE(key.HasValue(QStringLiteral("Path2")));
    RegKey key2(t.get());
    ASSERT_TRUE(key2.Open(PanelPath(1)));
    // Path2 is written even though panel 1's path is empty, which is why b2's "/stale" path was
    // replaced on Load.
    EXPECT_TRUE(key2.HasValue(QStringLiteral("Path2")));
    EXPECT_EQ(key2.GetStr(QStringLiteral("Selected2")), QStringLiteral("sdb1"));
}

TEST(ViewState, FilterAndFolderBarBitsAreStored) {
    TempStore t;
    ViewState s(0);
    s.SetStore(t.get());
    // Loads from an empty store, so the state holds defaults before the first Store.
    s.Load();
    // The 0xDEAD default lets a missing bits value show up as a mismatch instead of looking like
    // zero.
    const auto storedBits = [&] {
        RegKey key(t.get());
        EXPECT_TRUE(key.Open(PanelPath(0)));
        return key.GetDword(BoolOpts::kBitsValue, 0xDEAD);
    };

    s.v.filterEnabled = true;
    ASSERT_TRUE(s.Store());
    // filterEnabled maps to bit 28 and folderBarHidden to bit 29. Each Store rewrites the whole
    // dword, so turning filterEnabled off later leaves only Bit(29).
    EXPECT_EQ(storedBits(), Bit(28));
    s.v.folderBarHidden = true;
    ASSERT_TRUE(s.Store());
    EXPECT_EQ(storedBits(), Bit(28) | Bit(29));
    s.v.filterEnabled = false;
    ASSERT_TRUE(s.Store());
    EXPECT_EQ(storedBits(), Bit(29));

    // A new ViewState reads the bits back: filterEnabled is false and folderBarHidden is true.
    ViewState r(0);
    r.SetStore(t.get());
    r.Load();
    EXPECT_FALSE(r.v.filterEnabled);
    EXPECT_TRUE(r.v.folderBarHidden);
}

TEST(ViewState, StoredValuesOfTheWrongShape) {
    struct Case {
        const char* what;
        void (*seed)(RegKey&);
        void (*check)(const ViewState&);
    } cases[] = {
        {"folder settings of 7 bytes are ignored",
         [](RegKey& k) { k.PutBin(QStringLiteral("FS1"), QByteArray(7, '\x02')); },
         [](const ViewState& s) {
             // The folder settings value must be exactly eight bytes; both the 7-byte and the
             // 9-byte value leave the defaults 4 and 1.
             EXPECT_EQ(s.v.viewMode, 4u);
             EXPECT_EQ(s.v.viewFlags, 1u);
         }},
        {"folder settings of 9 bytes are ignored",
         [](RegKey& k) { k.PutBin(QStringLiteral("FS1"), QByteArray(9, '\x02')); },
         [](const ViewState& s) {
             EXPECT_EQ(s.v.viewMode, 4u);
             EXPECT_EQ(s.v.viewFlags, 1u);
         }},
        {"a folder that does not decode is the Desktop",
         [](RegKey& k) { k.PutBin(QStringLiteral("PIDL1"), QByteArray("\xff\xff\xff\x7f garbage")); },
         [](const ViewState& s) { EXPECT_TRUE(s.v.folder.IsEmpty()); }},
        {"missing filter flags clear them; missing widths stay",
         [](RegKey& k) { k.PutStr(QStringLiteral("Path1"), QStringLiteral("/srv")); },
         [](const ViewState& s) {
             // With only Path1 stored, the missing FilterFlags value resets the preset 0xFF to 0,
             // while the missing FW1 and FWF1 values leave 77 and 444 untouched.
             EXPECT_EQ(s.v.filterFlags, 0u);
             EXPECT_EQ(s.v.folderBarWidth, 77u);
             EXPECT_EQ(s.v.folderBarRatio, 444u);
         }},
    };
    // Each case gets a fresh TempStore so that one case's seeded values cannot reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempStore t;
        Seed(t, PanelPath(0), c.seed);
        ViewState s(0);
        s.SetStore(t.get());
        // The fields are preset before Load so each check can tell whether Load overwrote a field,
        // cleared it or kept it.
        s.v.folder = PIDL::FromPath(QStringLiteral("/before"));
        s.v.filterFlags = 0xFF;
        s.v.folderBarWidth = 77;
        s.v.folderBarRatio = 444;
        s.Load();
        c.check(s);
    }
}

// ---- Visited folders and tabs -----------------------------------------------------

TEST(VisitedFolders, RoundTripAndEmptyList) {
    TempStore t;
    const std::vector<PIDL> list = Folders(10);
    // Visited lists live under AppPath itself, not the panel key, as MRVF1Count, MRVF1Ind and the
    // MRVF1 blob for panel 0 with current index 2.
    ASSERT_TRUE(StoreVisited(0, list, 2, t.get()));
    {
        RegKey key(t.get());
        ASSERT_TRUE(key.Open(RegKey::AppPath()));
        EXPECT_EQ(key.GetDword(QStringLiteral("MRVF1Count")), 10u);
        // The 99 default makes a missing index distinguishable from a stored one.
        EXPECT_EQ(key.GetDword(QStringLiteral("MRVF1Ind"), 99), 2u);
        EXPECT_TRUE(key.HasValue(QStringLiteral("MRVF1")));
        EXPECT_FALSE(key.HasValue(QStringLiteral("MRVF2")));
    }
    std::vector<PIDL> read;
    int current = 0;
    ASSERT_TRUE(LoadVisited(0, &read, &current, t.get()));
    EXPECT_EQ(read, list);
    EXPECT_EQ(current, 2);
    // Nothing is stored for panel 1, so LoadVisited returns false, empties read (which held ten
    // entries) and sets current to -1.
    EXPECT_FALSE(LoadVisited(1, &read, &current, t.get()));
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(current, -1);

    // An emptied list leaves no blob behind.
    ASSERT_TRUE(StoreVisited(0, {}, -1, t.get()));
    RegKey key(t.get());
    ASSERT_TRUE(key.Open(RegKey::AppPath()));
    // Storing an empty list writes a count and an index of 0 and removes the blob.
    EXPECT_EQ(key.GetDword(QStringLiteral("MRVF1Count"), 99), 0u);
    EXPECT_EQ(key.GetDword(QStringLiteral("MRVF1Ind"), 99), 0u);
    EXPECT_FALSE(key.HasValue(QStringLiteral("MRVF1")));
    EXPECT_FALSE(LoadVisited(0, &read, &current, t.get()));
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(current, -1);
}

TEST(VisitedFolders, HostileStoredLists) {
    // Two serialized entries; every successful case expects the first one, "/a", to come back
    // first.
    const QByteArray two = PIDL::SerializeList({PIDL::FromPath(QStringLiteral("/a")), PIDL::Computer()});
    // A blob that claims a million lists but holds two.
    QByteArray overclaim = two;
    // Writes 1000000 into the four bytes at offset 1 of a copy of the pair, leaving the blob's
    // length unchanged.
    qToLittleEndian<quint32>(1000000, overclaim.data() + 1);
    // count and index are seeded as MRVF2Count and MRVF2Ind; entries and current are the expected
    // result. An index at or past the end keeps the entries but gives -1, and a count below the
    // blob's size trims the list to that count.
    struct Case {
        const char* what;
        QByteArray blob;
        quint32 count, index;
        size_t entries;
        int current;
    } cases[] = {
        {"a huge count with a blob of two", two, 1000000, 1, 2, 1},
        {"a count below the blob shortens it", two, 1, 0, 1, 0},
        {"an index beyond the end", two, 2, 2, 2, -1},
        {"an enormous index", two, 2, 0xFFFFFFFF, 2, -1},
        {"a garbage blob", QByteArray("\x01garbage"), 2, 0, 0, -1},
        {"a blob that overclaims its own count", overclaim, 2, 0, 0, -1},
        {"a truncated blob", two.left(two.size() - 1), 2, 0, 0, -1},
        {"an empty blob", QByteArray(), 2, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempStore t;
        // Panel 1 uses the "2" suffix in every value name.
        Seed(t, RegKey::AppPath(), [&](RegKey& k) {
            k.PutDword(QStringLiteral("MRVF2Count"), c.count);
            k.PutDword(QStringLiteral("MRVF2Ind"), c.index);
            k.PutBin(QStringLiteral("MRVF2"), c.blob);
        });
        std::vector<PIDL> list;
        // current starts at 5 so that each case proves LoadVisited writes it, including on
        // failure.
        int current = 5;
        // LoadVisited returns true exactly when at least one entry was read.
        EXPECT_EQ(LoadVisited(1, &list, &current, t.get()), c.entries > 0);
        EXPECT_EQ(list.size(), c.entries);
        EXPECT_EQ(current, c.current);
        if (c.entries > 0) {
            EXPECT_EQ(list[0], PIDL::FromPath(QStringLiteral("/a")));
        }
    }
}

TEST(Tabs, RoundTripKeepsTheSelectedTab) {
    TempStore t;
    const std::vector<PIDL> tabs = {PIDL::FromPath(QStringLiteral("/srv")), PIDL::Trash(),
                                    PIDL::FromPath(QStringLiteral("/srv/data"))};
    // Tabs are stored like visited lists, as Tabs1Count, Tabs1Ind and a Tabs1 blob, here with tab
    // 1 selected.
    ASSERT_TRUE(StoreTabs(0, tabs, 1, t.get()));
    ASSERT_TRUE(StoreVisited(0, Folders(3), 0, t.get()));  // a list of the same panel
    {
        RegKey key(t.get());
        ASSERT_TRUE(key.Open(RegKey::AppPath()));
        // The visited list stored right after the tabs has not touched the Tabs1 values.
        EXPECT_EQ(key.GetDword(QStringLiteral("Tabs1Count")), 3u);
        EXPECT_EQ(key.GetDword(QStringLiteral("Tabs1Ind")), 1u);
    }
    std::vector<PIDL> read;
    int current = -1;
    ASSERT_TRUE(LoadTabs(0, &read, &current, t.get()));
    EXPECT_EQ(read, tabs);
    EXPECT_EQ(current, 1);

    // An empty tab list for panel 1 stores a count and an index of 0 and no Tabs2 blob, just as
    // the empty visited list does.
    ASSERT_TRUE(StoreTabs(1, {}, 0, t.get()));
    RegKey key(t.get());
    ASSERT_TRUE(key.Open(RegKey::AppPath()));
    EXPECT_EQ(key.GetDword(QStringLiteral("Tabs2Count"), 99), 0u);
    EXPECT_EQ(key.GetDword(QStringLiteral("Tabs2Ind"), 99), 0u);
    EXPECT_FALSE(key.HasValue(QStringLiteral("Tabs2")));
}

// ---- Column slots -----------------------------------------------------------------

ColumnLayout SampleLayout() {
    // Three columns with widths 300, 140 and 90. Two sort keys follow: Modified with false, then
    // Name with true.
    return {{{FolderModel::Name, 300}, {FolderModel::Modified, 140}, {FolderModel::Size, 90}},
            {{FolderModel::Modified, false}, {FolderModel::Name, true}}};
}

TEST(ColumnSlots, EncodesRecordsAndRoundTripsThroughTheStore) {
    const ColumnLayout layout = SampleLayout();
    // EncodeColumns makes fixed-size records per column: 20 bytes of column data, 184 bytes of
    // info and a 2-byte width. Each sort key gets a 24-byte record.
    const FrameOpts::ColumnSet set = EncodeColumns(layout);
    ASSERT_EQ(set.count, 3u);
    ASSERT_EQ(set.columnData.size(), 3 * 20);
    ASSERT_EQ(set.columnInfo.size(), 3 * 184);
    ASSERT_EQ(set.columnWidth.size(), 3 * 2);
    ASSERT_EQ(set.sortCount, 2u);
    ASSERT_EQ(set.sortData.size(), 2 * 24);

    // The second column's record starts at byte 20. Its last four bytes, at 20 + 16 = 36, hold the
    // column id in little-endian.
    EXPECT_EQ(set.columnData.mid(20, 20), ColumnSlots::Key(FolderModel::Modified));
    EXPECT_EQ(qFromLittleEndian<quint32>(set.columnData.constData() + 36), quint32(FolderModel::Modified));
    // Inside an info record: the record size (184) is at byte 0, 0x1F at byte 4, 0 at byte 8, the
    // signed width at byte 12 and the UTF-16 title at byte 24. A 160-byte title field makes 24 +
    // 160 = 184.
    const char* info = set.columnInfo.constData() + 184;  // the second column
    EXPECT_EQ(qFromLittleEndian<quint32>(info), 184u);
    EXPECT_EQ(qFromLittleEndian<quint32>(info + 4), 0x1Fu);
    EXPECT_EQ(qFromLittleEndian<quint32>(info + 8), 0u);
    EXPECT_EQ(qFromLittleEndian<qint32>(info + 12), 140);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(info + 24)), QStringLiteral("Date modified"));
    // Widths are 16-bit values; the first one is Name's 300.
    EXPECT_EQ(qFromLittleEndian<quint16>(set.columnWidth.constData()), 300);
    // Sort direction is a signed 32-bit value at byte 20 of each 24-byte record. Modified's false
    // becomes -1, and Name's true becomes 1 at 24 + 20 = 44.
    EXPECT_EQ(qFromLittleEndian<qint32>(set.sortData.constData() + 20), -1);
    EXPECT_EQ(qFromLittleEndian<qint32>(set.sortData.constData() + 44), 1);

    TempStore t;
    FrameOpts f;
    f.SetStore(t.get());
    // The set goes through FrameOpts slot 2 and a full Store and Load, and must decode back to the
    // same layout.
    f.v.columns[2] = set;
    ASSERT_TRUE(f.Store());
    FrameOpts g;
    g.SetStore(t.get());
    g.Load();
    EXPECT_EQ(DecodeColumns(g.v.columns[2]), layout);
}

TEST(ColumnSlots, TitleIsCutOnACharacterBoundary) {
    // One character outside the Basic Multilingual Plane, which takes two UTF-16 units.
    const QString pair = QString::fromUtf16(u"\U0001F600");
    struct Case {
        const char* what;
        QString title;
        QString expected;
    } cases[] = {
        {"short", QStringLiteral("Name"), QStringLiteral("Name")},
        {"79 units fit", QString(79, QLatin1Char('a')), QString(79, QLatin1Char('a'))},
        {"80 units lose the last", QString(80, QLatin1Char('a')), QString(79, QLatin1Char('a'))},
        {"a pair across the cut goes whole", QString(78, QLatin1Char('a')) + pair, QString(78, QLatin1Char('a'))},
        {"a pair before the cut stays", QString(77, QLatin1Char('a')) + pair + QLatin1Char('b'),
         QString(77, QLatin1Char('a')) + pair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The field is 160 bytes, or 80 UTF-16 units, in every case; at most 79 units of text are
        // kept. With 78 'a' plus the pair (80 units), the pair cannot fit before the terminator,
        // so it is dropped whole. With 77 'a' plus the pair, the pair ends at unit 78 and only 'b'
        // is cut.
        const QByteArray field = ColumnSlots::TitleField(c.title);
        ASSERT_EQ(field.size(), 160);
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(field.constData())), c.expected);
        // Every byte after the kept text is zero.
        EXPECT_EQ(field.mid(c.expected.size() * 2), QByteArray(160 - c.expected.size() * 2, '\0'));
    }
}

TEST(ColumnSlots, HostileSetsAreRefusedOrFiltered) {
    // Each case mutates a copy of this valid encoding of SampleLayout.
    const FrameOpts::ColumnSet good = EncodeColumns(SampleLayout());
    using Mutate = void (*)(FrameOpts::ColumnSet&);
    struct Case {
        const char* what;
        Mutate mutate;
        std::optional<ColumnLayout> expected;
    } cases[] = {
        {"an empty set", [](FrameOpts::ColumnSet& s) { s = {}; }, std::nullopt},
        {"a huge count with data for three", [](FrameOpts::ColumnSet& s) { s.count = 0xFFFFFFFF; }, std::nullopt},
        {"a count of four with data for three", [](FrameOpts::ColumnSet& s) { s.count = 4; }, std::nullopt},
        {"column info one byte short", [](FrameOpts::ColumnSet& s) { s.columnInfo.chop(1); }, std::nullopt},
        {"widths missing", [](FrameOpts::ColumnSet& s) { s.columnWidth.clear(); }, std::nullopt},
        {"a huge sort count", [](FrameOpts::ColumnSet& s) { s.sortCount = 0x40000000; }, std::nullopt},
        {"sort data longer than its count", [](FrameOpts::ColumnSet& s) { s.sortCount = 1; }, std::nullopt},
        {"a foreign format id is skipped",
         [](FrameOpts::ColumnSet& s) {
             // Flips bit 0x40 in the first byte of the second column's record and of the first
             // sort record. Modified drops out of both the columns and the sort keys, and the rest
             // stays in order.
             s.columnData[20] = char(s.columnData[20] ^ 0x40);
             s.sortData[0] = char(s.sortData[0] ^ 0x40);
         },
         ColumnLayout{{{FolderModel::Name, 300}, {FolderModel::Size, 90}}, {{FolderModel::Name, true}}}},
        {"unknown columns are skipped",
         [](FrameOpts::ColumnSet& s) {
             // Byte 16 is the first column's id field; ColumnCount is one past the known ids. Byte
             // 56 = 40 + 16 is the third column's id. Both columns are skipped and the sort keys
             // are left as they were.
             qToLittleEndian<quint32>(FolderModel::ColumnCount, s.columnData.data() + 16);
             qToLittleEndian<quint32>(0xFFFFFFFF, s.columnData.data() + 56);
         },
         ColumnLayout{{{FolderModel::Modified, 140}}, SampleLayout().sort}},
        {"a repeated column keeps its first place",
         [](FrameOpts::ColumnSet& s) { s.columnData.replace(40, 20, s.columnData.mid(0, 20)); },
         ColumnLayout{{{FolderModel::Name, 300}, {FolderModel::Modified, 140}}, SampleLayout().sort}},
        {"widths are brought into range",
         [](FrameOpts::ColumnSet& s) {
             // The width sits at byte 12 of each info record. The expected layout shows -5 and 0
             // raised to 16 and 100000 lowered to 4000.
             qToLittleEndian<qint32>(-5, s.columnInfo.data() + 12);
             qToLittleEndian<qint32>(0, s.columnInfo.data() + 184 + 12);
             qToLittleEndian<qint32>(100000, s.columnInfo.data() + 2 * 184 + 12);
         },
         ColumnLayout{{{FolderModel::Name, 16}, {FolderModel::Modified, 16}, {FolderModel::Size, 4000}},
                      SampleLayout().sort}},
    };
    // In the first seven cases the counts and byte lengths do not agree, and the whole set is
    // refused. In the repeated-column case the third record becomes a copy of the first; the
    // result keeps Name in first place with width 300 and drops the copy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameOpts::ColumnSet s = good;
        c.mutate(s);
        EXPECT_EQ(DecodeColumns(s), c.expected);
    }
}

}  // namespace
