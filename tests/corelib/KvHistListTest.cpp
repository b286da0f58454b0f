/*
 * Tests KvHistList, a most-recent-first list of texts kept in a key-value store placed in a
 * temporary location. Load reads a named list and Update puts an entry at the front. Store writes
 * the list back, and a second list built on the same store then reads the same entries.
 */
#include "corelib/KvHistList.h"
#include "platform/RegKey.h"
#include "support/TempStore.h"

#include <gtest/gtest.h>

namespace {

TEST(KvHistList, MostRecentFirstAtMostFifteenAndNeverTheClearItem) {
    TempStore tmp;
    KvHistList h(tmp.get());
    h.Load(QStringLiteral("JumpMRU"));
    // Sixteen updates into a list capped at fifteen push out the first entry, "/data/1".
    for (int i = 1; i <= 16; ++i) h.Update(QStringLiteral("/data/%1").arg(i));
    ASSERT_EQ(h.Items().size(), 15);
    EXPECT_EQ(h.Items().front(), QStringLiteral("/data/16"));
    EXPECT_EQ(h.Items().back(), QStringLiteral("/data/2"));  // the oldest went
    // Matching ignores case by default, so this replaces "/data/10" at the front rather than
    // adding a sixteenth entry.
    h.Update(QStringLiteral("/DATA/10"));                    // moves, not repeats
    EXPECT_EQ(h.Items().front(), QStringLiteral("/DATA/10"));
    EXPECT_EQ(h.Items().size(), 15);
    // With kCaseSensitive, "/data/12" still equals a stored entry exactly, so that entry moves to
    // the front.
    h.Update(QStringLiteral("/data/12"), KvHistList::kCaseSensitive);
    EXPECT_EQ(h.Items().size(), 15);
    // Empty text and the clear-list entry, in any case, are ignored, so the front stays
    // "/data/12".
    for (const char* never : {"", "<Clear list...>", "<CLEAR LIST...>"}) h.Update(QString::fromLatin1(never));
    EXPECT_EQ(h.Items().front(), QStringLiteral("/data/12"));

    // A path longer than any old limit stays whole.
    const QString longPath = QStringLiteral("/") + QString(400, QLatin1Char('x'));
    h.Update(longPath);
    ASSERT_TRUE(h.Store());
    KvHistList again(tmp.get());
    again.Load(QStringLiteral("JumpMRU"));
    EXPECT_EQ(again.Items(), h.Items());
    EXPECT_EQ(again.Items().front(), longPath);
    // Index 0 removes the front entry. Index 99 is out of range and removes nothing, which leaves
    // 14.
    again.Remove(0);
    again.Remove(99);
    EXPECT_EQ(again.Items().size(), 14);
}

TEST(KvHistList, AStoredListIsCleanedOnLoad) {
    TempStore tmp;
    {
        RegKey key(tmp.get());
        ASSERT_TRUE(key.Open(RegKey::AppPath(), true));
        // The stored list holds a duplicate, an empty text, the clear item and forty numbers. Load
        // drops the empty text, the clear item and the second "a", then keeps only the first
        // fifteen entries.
        QStringList stored{QStringLiteral("a"), QString(), QStringLiteral("<clear list...>"), QStringLiteral("a")};
        for (int i = 0; i < 40; ++i) stored << QString::number(i);
        key.PutMultiStr(QStringLiteral("GoToFolderMRU"), stored);
    }
    KvHistList h(tmp.get());
    h.Load(QStringLiteral("GoToFolderMRU"));
    ASSERT_EQ(h.Items().size(), 15);
    EXPECT_EQ(h.Items().front(), QStringLiteral("a"));
    EXPECT_EQ(h.Items()[1], QStringLiteral("0"));
}

}  // namespace
