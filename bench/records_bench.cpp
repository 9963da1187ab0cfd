// Memory cost of the file table: bytes per record, names and paths included,
// for a scan that yields a million records spread over 20,000 folders.
#include "core/tables.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace kv::core;

void BM_FileTableMillionRecords(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    double bytes_per_record = 0;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < n; ++i) {
            TDeletedFile& r = AppendFileRecord();
            r = TDeletedFile{};
            r.EntryId = i;
            r.Size = i * 1000LL;
            // Names of typical length: "IMG_20240612_123456.jpg" is 23 bytes.
            r.Name =
                StoreText("IMG_" + std::to_string(20240000 + i) + "_" + std::to_string(i % 1000000) + ".jpg");
            r.Path = StorePath("C:\\Users\\someone\\Pictures\\Trip " + std::to_string(i % 20000) + "\\");
            ++FileCount;
        }
        const double table = static_cast<double>(FileTable.Capacity()) * sizeof(TDeletedFile);
        bytes_per_record = (table + static_cast<double>(TextPoolBytes())) / n;
        state.PauseTiming();
        ClearFileTable();
        ResetPools();
        state.ResumeTiming();
    }
    state.counters["bytes_per_record"] = bytes_per_record;
    state.counters["record_struct_bytes"] = sizeof(TDeletedFile);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FileTableMillionRecords)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
