/*
 * Checks HeightTree against a plain vector of item heights: Prefix must equal the sum of the
 * heights before an index, and Find must map each offset to the item that covers it. Random
 * heights, including zero for hidden items, are appended, changed with Set, and rebuilt with
 * Assign.
 */
#include "tools/HeightTree.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Checks every prefix and the item found at every offset against a plain walk.
void ExpectMatches(const HeightTree& tree, const std::vector<int>& plain) {
    // For heights {2,0,3}: Prefix(2) = 2, offsets 2..4 find item 2, the zero item covers no
    // offset, and Find(5) returns Size() = 3.
    ASSERT_EQ(tree.Size(), int(plain.size()));
    qint64 sum = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(tree.Prefix(int(i)), sum) << i;
        for (qint64 y = sum; y < sum + plain[i]; ++y) ASSERT_EQ(tree.Find(y), int(i)) << y;
        sum += plain[i];
    }
    EXPECT_EQ(tree.Total(), sum);
    EXPECT_EQ(tree.Find(sum), int(plain.size()));
}

TEST(HeightTree, AppendsSetsAndFindsLikeAPlainWalk) {
    // A fixed seed keeps the random heights the same on every run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> height(0, 6);  // zero: hidden items
    HeightTree tree;
    std::vector<int> plain;
    for (int i = 0; i < 77; ++i) {
        plain.push_back(height(rng));
        tree.PushBack(plain.back());
    }
    ExpectMatches(tree, plain);
    for (int k = 0; k < 60; ++k) {
        const int i = std::uniform_int_distribution<int>(0, 76)(rng);
        plain[size_t(i)] = height(rng);
        tree.Set(i, plain[size_t(i)]);
    }
    ExpectMatches(tree, plain);
    HeightTree built;
    // Building from the whole vector at once must give the same tree as the appends plus the sets.
    built.Assign(plain);
    ExpectMatches(built, plain);
}

TEST(HeightTree, EmptyAndAllHidden) {
    HeightTree tree;
    EXPECT_EQ(tree.Find(0), 0);
    EXPECT_EQ(tree.Total(), 0);
    tree.Assign({0, 0, 0});
    // No item takes space, so offset 0 lies past them all and returns Size().
    EXPECT_EQ(tree.Find(0), 3);  // nothing takes space
    tree.Set(1, 10);
    EXPECT_EQ(tree.Find(0), 1);
    EXPECT_EQ(tree.Find(9), 1);
    // Item 1 covers offsets 0..9; item 2 has height zero, so offset 10 returns the end, 3.
    EXPECT_EQ(tree.Find(10), 3);
}

}  // namespace
