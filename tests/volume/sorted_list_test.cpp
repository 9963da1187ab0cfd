#include "volume/sorted_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kv::volume {
namespace {

// Ints ordered by value; the test keeps the ints, the list only points at them.
class IntList : public TListSorted {
  public:
    int Compare(const void* a, const void* b) const override {
        int x = *static_cast<const int*>(a);
        int y = *static_cast<const int*>(b);
        if (x == y) return 0;
        return x < y ? -1 : 1;
    }
};

// Answers with the raw difference, so anything but -1 and 1 must count as a match.
class LooseIntList : public TListSorted {
  public:
    int Compare(const void* a, const void* b) const override {
        return *static_cast<const int*>(a) - *static_cast<const int*>(b);
    }
};

TEST(SortedList, EmptyListFindsNothing) {
    IntList list;
    int key = 1;
    EXPECT_EQ(list.FindSorted(&key), -1);
    EXPECT_EQ(list.Get(0), nullptr);

    std::deque<int> items{1, 2, 3};
    for (int& v : items)
        list.AddSorted(&v);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FindSorted(&key), -1);
    EXPECT_EQ(list.AddSorted(&items[0]), 0);
}

TEST(SortedList, AddSortedPlacesTheItem) {
    struct Case {
        std::string name;
        std::vector<int> existing;
        int value;
        int index;
    };
    const Case cases[] = {
        {"into empty list", {}, 7, 0},
        {"below every entry", {10, 20, 30}, 5, 0},
        {"above every entry", {10, 20, 30}, 40, 3},
        {"between entries", {10, 20, 30}, 25, 2},
        {"before existing equal ones", {10, 20, 20, 30}, 20, 1},
        {"before an equal last entry", {10, 20, 30}, 30, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<int> items(c.existing.begin(), c.existing.end());
        IntList list;
        for (int& v : items)
            list.AddSorted(&v);
        int value = c.value;
        EXPECT_EQ(list.AddSorted(&value), c.index);
        EXPECT_EQ(list.Get(c.index), &value);
        EXPECT_EQ(list.Count(), static_cast<int>(c.existing.size()) + 1);
    }
}

TEST(SortedList, FindSortedReturnsTheFirstProbeThatMatches) {
    struct Case {
        std::vector<int> existing;
        int key;
        int index;
    };
    // With runs of equal items the result is the probe that hit, not the first of the run.
    const Case cases[] = {
        {{5, 5, 5, 5, 5}, 5, 2},
        {{1, 5, 5, 5}, 5, 1},
        {{1, 2, 3, 5, 5, 5, 5}, 5, 3},
        {{1, 2, 3, 5, 5, 5, 5}, 2, 1},
        {{1, 3, 5}, 4, -1},
        {{1, 3, 5}, 0, -1},
        {{1, 3, 5}, 6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.existing) + " key " + std::to_string(c.key));
        std::deque<int> items(c.existing.begin(), c.existing.end());
        IntList list;
        for (int& v : items)
            list.AddSorted(&v);
        EXPECT_EQ(list.FindSorted(&c.key), c.index);
    }
}

TEST(SortedList, FindSortedTakesAnyOtherCompareResultAsAMatch) {
    std::deque<int> items{1, 3, 5, 7, 9};
    LooseIntList list;
    for (int& v : items)
        list.AddSorted(&v);
    struct Case {
        int key;
        int index;
    };
    const Case cases[] = {
        {7, 2},  // 5 gives 2
        {4, 0},  // 5 gives -1, then 1 gives 3
        {6, -1}, // 5 gives 1, then 7 gives -1
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.FindSorted(&c.key), c.index) << "key " << c.key;
}

// Against a flat vector kept with lower_bound, over enough items to split many chunks.
TEST(SortedList, AgreesWithAFlatSortedVector) {
    struct Config {
        const char* name;
        int maxValue;
    };
    const Config configs[] = {{"many duplicates", 3000}, {"mostly distinct", INT_MAX / 2}};
    for (const Config& cfg : configs) {
        SCOPED_TRACE(cfg.name);
        std::mt19937 rng(20240611);
        std::uniform_int_distribution<int> dist(0, cfg.maxValue);
        constexpr int kItems = 20000;
        std::deque<int> items;
        std::vector<const int*> ref;
        IntList list;
        auto less = [](const int* a, const int* b) { return *a < *b; };
        for (int i = 0; i < kItems; ++i) {
            int& v = items.emplace_back(dist(rng));
            auto at = std::lower_bound(ref.begin(), ref.end(), &v, less);
            int expected = static_cast<int>(at - ref.begin());
            ref.insert(at, &v);
            ASSERT_EQ(list.AddSorted(&v), expected) << "item " << i;
        }
        ASSERT_EQ(list.Count(), kItems);
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(list.Get(i), ref[static_cast<std::size_t>(i)]) << "index " << i;

        std::vector<int> keys(items.begin(), items.end());
        for (int v : items)
            keys.push_back(v + 1);
        keys.push_back(-1);
        for (int key : keys) {
            auto [first, last] = std::equal_range(ref.begin(), ref.end(), &key, less);
            int found = list.FindSorted(&key);
            if (first == last) {
                ASSERT_EQ(found, -1) << "key " << key;
            } else {
                ASSERT_GE(found, first - ref.begin()) << "key " << key;
                ASSERT_LT(found, last - ref.begin()) << "key " << key;
                if (last - first == 1) {
                    ASSERT_EQ(found, first - ref.begin()) << "key " << key;
                }
            }
        }
    }
}

TEST(ClusterList, CompareIsEqualExactlyForTheSameCluster) {
    struct Case {
        std::int32_t a;
        std::int32_t b;
        int result;
    };
    const Case cases[] = {
        {0, 0, 0},
        {7, 7, 0},
        {INT32_MIN, INT32_MIN, 0},
        {1, 2, -1},
        {2, 1, 1},
        {-1, 0, -1},
        {INT32_MIN, INT32_MAX, -1}, // a subtraction would overflow here
        {INT32_MAX, INT32_MIN, 1},
    };
    tClusterList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        // Count must not take part in the order.
        TClusterUsage a{c.a, 1};
        TClusterUsage b{c.b, kClusterClaimed};
        EXPECT_EQ(list.Compare(&a, &b), c.result);
    }
}

TEST(ClusterList, CountClusterCountsFilesUpToTheCap) {
    struct Case {
        int files;
        std::uint16_t count;
    };
    const Case cases[] = {{1, 1}, {9, 9}, {10, 10}, {12, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        tClusterList list;
        for (int i = 0; i < c.files; ++i)
            ASSERT_TRUE(list.CountCluster(4242));
        ASSERT_EQ(list.Count(), 1);
        TClusterUsage* e = list.FindEntry(4242);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Cluster, 4242);
        EXPECT_EQ(e->Count, c.count);
        EXPECT_EQ(list.FindEntry(4243), nullptr);
    }
}

TEST(ClusterList, ClaimedClusterStaysClaimed) {
    tClusterList list;
    list.CountCluster(9);
    list.FindEntry(9)->Count = kClusterClaimed;
    list.CountCluster(9);
    EXPECT_EQ(list.FindEntry(9)->Count, kClusterClaimed);
}

TEST(ClusterList, CountsEntriesTheCallerAddedDirectly) {
    TClusterUsage own{5, 3};
    tClusterList list;
    ASSERT_TRUE(list.CountCluster(9));
    ASSERT_EQ(list.AddSorted(&own), 0);
    ASSERT_TRUE(list.CountCluster(5));
    ASSERT_TRUE(list.CountCluster(7));
    EXPECT_EQ(own.Count, 4);
    EXPECT_EQ(list.FindEntry(5), &own);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(static_cast<TClusterUsage*>(list.Get(1))->Cluster, 7);
    EXPECT_EQ(list.FindEntry(9)->Count, 1);
}

TEST(ClusterList, KeepsOneEntryPerClusterInAscendingOrder) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> dist(-50, 4000);
    std::map<std::int32_t, int> ref;
    tClusterList list;
    for (int i = 0; i < 30000; ++i) {
        std::int32_t cluster = dist(rng);
        ASSERT_TRUE(list.CountCluster(cluster));
        ++ref[cluster];
    }
    ASSERT_EQ(list.Count(), static_cast<int>(ref.size()));
    int i = 0;
    for (auto [cluster, files] : ref) {
        const auto* e = static_cast<const TClusterUsage*>(list.Get(i++));
        ASSERT_EQ(e->Cluster, cluster);
        ASSERT_EQ(e->Count, std::min(files, int{kClusterCountCap}));
        ASSERT_EQ(list.FindEntry(cluster), e);
    }

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FindEntry(ref.begin()->first), nullptr);
}

} // namespace
} // namespace kv::volume
