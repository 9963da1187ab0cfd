// The conflict pass's use of the cluster list: count every cluster once, then look
// each one up again, on a million distinct clusters met in random order.
#include "volume/sorted_list.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

std::vector<std::int32_t> ShuffledClusters(std::int64_t n) {
    std::vector<std::int32_t> clusters(static_cast<std::size_t>(n));
    std::iota(clusters.begin(), clusters.end(), 2); // FAT data clusters start at 2
    std::shuffle(clusters.begin(), clusters.end(), std::mt19937(0x5eed));
    return clusters;
}

void BM_ClusterListCountThenFind(benchmark::State& state) {
    const auto clusters = ShuffledClusters(state.range(0));
    for (auto _ : state) {
        kv::volume::tClusterList list;
        for (std::int32_t c : clusters)
            list.CountCluster(c);
        for (std::int32_t c : clusters)
            benchmark::DoNotOptimize(list.FindEntry(c));
        if (list.Count() != static_cast<int>(clusters.size())) state.SkipWithError("lost an entry");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClusterListCountThenFind)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
