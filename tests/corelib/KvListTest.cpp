/*
 * Tests KvList, an ordered list of pointers whose positions behave like iterators. A position
 * taken before other entries are removed must still point at its own entry and can be used later
 * to move or remove that entry.
 */
#include "corelib/KvList.h"

#include <gtest/gtest.h>

namespace {

TEST(KvList, OrderPositionsAndRemoval) {
    int a = 1, b = 2, c = 3, d = 4;
    KvList<int> list;
    list.AddTail(&b);
    auto posA = list.AddHead(&a);
    auto posC = list.AddTail(&c);
    // Inserting d before c's position gives the order a, b, d, c.
    list.InsertBefore(posC, &d);
    auto values = [&] {
        std::vector<int> v;
        for (int* p : list) v.push_back(*p);
        return v;
    };
    EXPECT_EQ(values(), (std::vector<int>{1, 2, 4, 3}));
    EXPECT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.GetHead(), &a);
    EXPECT_EQ(list.GetTail(), &c);
    EXPECT_EQ(*list.FindIndex(2), &d);
    // An index past the last entry yields End() rather than an invalid position.
    EXPECT_EQ(list.FindIndex(9), list.End());

    // A position stays valid while others are removed.
    EXPECT_TRUE(list.Remove(&b));
    EXPECT_FALSE(list.Remove(&b));
    EXPECT_EQ(*posC, &c);
    list.MoveToHead(posC);
    EXPECT_EQ(values(), (std::vector<int>{3, 1, 4}));
    EXPECT_EQ(*posA, &a);
    list.RemoveAt(posA);
    EXPECT_EQ(list.Find(&a), list.End());
    EXPECT_EQ(list.RemoveHead(), &c);
    EXPECT_EQ(list.RemoveTail(), &d);
    EXPECT_TRUE(list.IsEmpty());
    // On an empty list, RemoveHead and GetHead return nullptr instead of failing.
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.GetHead(), nullptr);
}

}  // namespace
