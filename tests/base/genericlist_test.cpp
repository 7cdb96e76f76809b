// CGenericList: order, walking, removal, and a model check that holds the
// list to a std::deque through a long mix of operations, including cycles
// that run through and past the node cache.
#include "base/genericlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

// Checks CGenericList on small fixed lists, then runs one random sequence of operations on a list
// and a std::deque and asserts that they agree. Forward and Backward turn a list into ids by
// walking it from either end, so a wrong link in one direction shows even when the other is right.
// The fixture or the test owns the items; the list stores just their addresses, so they must stay
// alive while it is walked.
struct Item {
    int id;
};

// GetNext takes pos by reference: it returns the object at pos and moves pos on, to null after the
// last, which ends the loop. The object is dereferenced, so a list holding a null entry must not
// be walked here.
std::vector<int> Forward(const CGenericList<Item>& list) {
    std::vector<int> ids;
    for (POSITION pos = list.GetHeadPosition(); pos;) ids.push_back(list.GetNext(pos)->id);
    return ids;
}

std::vector<int> Backward(const CGenericList<Item>& list) {
    std::vector<int> ids;
    for (POSITION pos = list.GetTailPosition(); pos;) ids.push_back(list.GetPrev(pos)->id);
    return ids;
}

class GenericListTest : public ::testing::Test {
protected:
    Item items[6] = {{0}, {1}, {2}, {3}, {4}, {5}};
    // A cache of 2 is smaller than the six items, so a test that adds them all goes beyond it.
    CGenericList<Item> list{L"test list", 2};
};

TEST_F(GenericListTest, EmptyListHasNothingToRemoveOrWalk) {
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);
    EXPECT_EQ(list.Remove(nullptr), nullptr);
    EXPECT_EQ(list.Get(nullptr), nullptr);
    EXPECT_EQ(list.Find(&items[0]), nullptr);
    POSITION pos = nullptr;
    EXPECT_EQ(list.GetNext(pos), nullptr);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(GenericListTest, AddHeadAndAddTailKeepOrderBothWays) {
    ASSERT_NE(list.AddTail(&items[2]), nullptr);
    ASSERT_NE(list.AddHead(&items[1]), nullptr);
    ASSERT_NE(list.AddTail(&items[3]), nullptr);
    ASSERT_NE(list.AddHead(&items[0]), nullptr);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(Forward(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(GenericListTest, GetNextReturnsCurrentAndEndsWithNullPosition) {
    list.AddTail(&items[0]);
    list.AddTail(&items[1]);
    POSITION pos = list.GetHeadPosition();
    EXPECT_EQ(list.Get(pos), &items[0]);
    EXPECT_EQ(list.GetNext(pos), &items[0]);
    EXPECT_EQ(list.GetNext(pos), &items[1]);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(list.GetNext(pos), nullptr);
    EXPECT_EQ(pos, nullptr);
}

// Taking 3, 0 and 5 out of 0 to 5 leaves 1, 2, 4. Middle, head and tail removal repair different
// links, hence the walks both ways afterwards.
TEST_F(GenericListTest, RemoveAtPositionUnlinksOnlyThatNode) {
    for (Item& it : items) list.AddTail(&it);
    EXPECT_EQ(list.Remove(list.Find(&items[3])), &items[3]);  // middle
    EXPECT_EQ(list.Remove(list.GetHeadPosition()), &items[0]);
    EXPECT_EQ(list.Remove(list.GetTailPosition()), &items[5]);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(Backward(list), (std::vector<int>{4, 2, 1}));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.Find(&items[3]), nullptr);
}

TEST_F(GenericListTest, FindReturnsTheFirstOccurrence) {
    list.AddTail(&items[1]);
    // Adding an object twice makes two nodes, so the position, not the object, tells which one
    // Find returned.
    POSITION first = list.AddTail(&items[2]);
    list.AddTail(&items[2]);
    EXPECT_EQ(list.Find(&items[2]), first);
}

TEST_F(GenericListTest, RemoveHeadAndTailTakeFromTheEnds) {
    for (int i = 0; i < 4; ++i) list.AddTail(&items[i]);
    EXPECT_EQ(list.RemoveHead(), &items[0]);
    EXPECT_EQ(list.RemoveTail(), &items[3]);
    EXPECT_EQ(list.RemoveTail(), &items[2]);
    // Item 1 is the only node left, so this removal has to clear both ends of the list.
    EXPECT_EQ(list.RemoveHead(), &items[1]);
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(GenericListTest, RemoveAllEmptiesAndTheListIsReusable) {
    for (Item& it : items) list.AddTail(&it);  // more nodes than the cache holds
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    list.AddTail(&items[4]);
    list.AddHead(&items[5]);
    EXPECT_EQ(Forward(list), (std::vector<int>{5, 4}));
}

TEST(GenericListObjects, ListHoldsPointersNotCopiesAndAcceptsNull) {
    CGenericList<const Item> list(L"const items");
    const Item a{7};
    list.AddTail(&a);
    list.AddTail(nullptr);  // a null object is stored like any other
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.RemoveHead(), &a);
    // This null is the stored object, not the sign of an empty list; the count tells the two
    // apart.
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

// Deterministic xorshift so any failure reproduces.
uint32_t Next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

class GenericListModel : public ::testing::TestWithParam<int> {};

TEST_P(GenericListModel, MatchesADequeThroughRandomOperations) {
    const int cacheSize = GetParam();
    CGenericList<Item> list(L"model", cacheSize);
    std::deque<Item*> model;
    std::vector<Item> pool(64);
    for (int i = 0; i < 64; ++i) pool[i].id = i;

    // Each cache size gets its own sequence. For -3 the sum wraps to 0x9e3779b6. The seed must not
    // be zero, because Next would then return zero for good.
    uint32_t seed = 0x9e3779b9u + static_cast<uint32_t>(cacheSize);
    for (int step = 0; step < 20000; ++step) {
        Item* obj = &pool[Next(seed) % pool.size()];
        switch (Next(seed) % 7) {
            case 0: ASSERT_NE(list.AddTail(obj), nullptr); model.push_back(obj); break;
            case 1: ASSERT_NE(list.AddHead(obj), nullptr); model.push_front(obj); break;
            case 2: {
                // The deque is tested first because front and pop_front are undefined when it is
                // empty, where the list must return null.
                Item* expect = model.empty() ? nullptr : model.front();
                if (!model.empty()) model.pop_front();
                ASSERT_EQ(list.RemoveHead(), expect);
                break;
            }
            case 3: {
                Item* expect = model.empty() ? nullptr : model.back();
                if (!model.empty()) model.pop_back();
                ASSERT_EQ(list.RemoveTail(), expect);
                break;
            }
            case 4: {
                POSITION pos = list.Find(obj);
                // Both searches stop at the first match. Items can repeat, so removing different
                // occurrences would leave the two in different orders.
                auto it = std::find(model.begin(), model.end(), obj);
                ASSERT_EQ(pos == nullptr, it == model.end());
                if (pos) {
                    ASSERT_EQ(list.Remove(pos), obj);
                    model.erase(it);
                }
                break;
            }
            case 5:
                // Clears on one step in 350 on average (1/7 times 1/50), about 57 times in a run,
                // so the list can grow in between.
                if (Next(seed) % 50 == 0) {
                    list.RemoveAll();
                    model.clear();
                }
                break;
            default: break;
        }
        ASSERT_EQ(list.GetCount(), static_cast<int>(model.size()));
    }
    // The steps compare counts and removed objects; this walk checks the order of what remains.
    std::vector<Item*> walked;
    for (POSITION pos = list.GetHeadPosition(); pos;) walked.push_back(list.GetNext(pos));
    EXPECT_EQ(walked, std::vector<Item*>(model.begin(), model.end()));
}

INSTANTIATE_TEST_SUITE_P(CacheSizes, GenericListModel, ::testing::Values(0, 1, 10, 100, -3));

}  // namespace
