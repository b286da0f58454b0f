// The main toolbar's stored button layout.
#include "frame/CommandIds.h"
#include "frame/ToolbarLayout.h"
#include "platform/RegKey.h"
#include "support/TempStore.h"

#include <gtest/gtest.h>

namespace {

// Packs each id as two bytes, low byte first, in the stored format, keeping only the low 16 bits;
// for example 258 becomes the bytes 02 01.
QByteArray Le(std::initializer_list<int> ids) {
    QByteArray out;
    for (int id : ids) {
        out.append(char(id & 0xFF));
        out.append(char((id >> 8) & 0xFF));
    }
    return out;
}

// Copies the spec's defaults into a vector so they can be compared with decoded layouts through
// EXPECT_EQ.
std::vector<int> Default() {
    const auto& d = MainToolbarSpec().defaults;
    return {d.begin(), d.end()};
}

// A blob of the wrong shape (odd size, a lone byte, or more than kMaxStoredToolbarEntries entries)
// falls back to the default. A well-formed blob whose ids all filter out gives an empty bar
// instead. A blob of exactly the maximum size is kept as that many separators.
TEST(ToolbarLayout, StoredValuesAndWhatTheyGive) {
    const std::vector<int> def = Default();
    struct Case {
        const char* what;
        QByteArray stored;
        std::vector<int> layout;
    } cases[] = {
        {"missing or empty", {}, def},
        {"odd size", Le({Cmd::Copy}) + QByteArray(1, '\0'), def},
        {"one byte", QByteArray(1, '\x01'), def},
        {"a single 0 is the emptied bar", Le({0}), {}},
        {"separators stay", Le({Cmd::Copy, 0, Cmd::Move}), {Cmd::Copy, 0, Cmd::Move}},
        {"an unknown id leaves no gap", Le({Cmd::Copy, 12345, Cmd::Move}), {Cmd::Copy, Cmd::Move}},
        {"only unknown ids", Le({1, 2, 65535}), {}},
        {"a command not on the toolbar", Le({Cmd::Exit, Cmd::Delete}), {Cmd::Delete}},
        {"huge blob of zeros", QByteArray(2 * (kMaxStoredToolbarEntries + 1), '\0'), def},
        {"largest accepted", QByteArray(2 * kMaxStoredToolbarEntries, '\0'),
         std::vector<int>(size_t(kMaxStoredToolbarEntries), 0)},
    };
    // Each case is decoded against the main toolbar's spec, and its description is streamed so
    // that a failure names it.
    for (const Case& c : cases) EXPECT_EQ(DecodeToolbarLayout(c.stored, MainToolbarSpec()), c.layout) << c.what;
}

TEST(ToolbarLayout, EncodingIsLittleEndianAndEmptyIsOneZero) {
    EXPECT_EQ(EncodeToolbarLayout({Cmd::Copy}), QByteArray("\xE9\x99", 2));  // 39401 = 0x99E9
    // The empty layout is written as a single zero entry, the same two bytes that decode to the
    // emptied bar, so it stays distinct from a missing value.
    EXPECT_EQ(EncodeToolbarLayout({}), QByteArray(2, '\0'));
    EXPECT_EQ(EncodeToolbarLayout({Cmd::Copy, 0, Cmd::FullScreen}), Le({Cmd::Copy, 0, Cmd::FullScreen}));
}

TEST(ToolbarLayout, DefaultsAndImagesOfTheMainToolbar) {
    EXPECT_EQ(Default(), (std::vector<int>{39401, 39402, 39403, 39404, 0, 39409, 38201, 38203, 32891, 32887, 32852, 0,
                                           38414, 38401}));
    EXPECT_EQ(MainToolbarSpec().available.size(), 26u);
    // The first and last image indexes, 0 and 25, match the 26 available commands, and an id
    // outside the spec gives -1.
    EXPECT_EQ(ToolbarImageIndex(MainToolbarSpec(), 38102), 0);
    EXPECT_EQ(ToolbarImageIndex(MainToolbarSpec(), 32815), 25);
    EXPECT_EQ(ToolbarImageIndex(MainToolbarSpec(), 12345), -1);
    // Every default button is available.
    for (int id : Default()) {
        // 0 is a separator and has no image, so it is skipped.
        if (id == 0) continue;
        EXPECT_GE(ToolbarImageIndex(MainToolbarSpec(), id), 0) << id;
    }
}

TEST(ToolbarLayout, RoundTripThroughTheSettingsStore) {
    TempStore store;
    // A fresh store holds no value, so loading gives the default.
    EXPECT_EQ(LoadToolbarLayout(MainToolbarSpec(), store.get()), Default());
    const std::vector<int> mine = {Cmd::Delete, 0, Cmd::Copy};
    ASSERT_TRUE(StoreToolbarLayout(MainToolbarSpec(), mine, store.get()));
    EXPECT_EQ(LoadToolbarLayout(MainToolbarSpec(), store.get()), mine);
    // Emptied stays empty after a restart, not the default.
    ASSERT_TRUE(StoreToolbarLayout(MainToolbarSpec(), {}, store.get()));
    EXPECT_EQ(LoadToolbarLayout(MainToolbarSpec(), store.get()), std::vector<int>{});
    // A value of another type is no layout.
    {
        RegKey key(store.get());
        ASSERT_TRUE(key.Open(RegKey::AppPath(), true));
        // A DWORD written under the same "ToolBar" name is not a binary layout, so the load below
        // returns the default.
        key.PutDword(QStringLiteral("ToolBar"), 7);
        ASSERT_TRUE(key.Close());
    }
    EXPECT_EQ(LoadToolbarLayout(MainToolbarSpec(), store.get()), Default());
    ASSERT_TRUE(StoreToolbarLayout(MainToolbarSpec(), mine, store.get()));
    // Deleting the stored value restores the default rather than the layout stored just before.
    ASSERT_TRUE(DeleteStoredToolbarLayout(MainToolbarSpec(), store.get()));
    EXPECT_EQ(LoadToolbarLayout(MainToolbarSpec(), store.get()), Default());
}

}  // namespace
