// The file list on a big disk: building the views, sorting by each column both ways, and the
// select-all and reverse commands, over a file table of a million synthetic records spread
// over 5,000 folders. Each should stay well under a second.
#include "browse/file_list.h"
#include "browse/filter.h"
#include "core/datetime.h"
#include "core/tables.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kv;

constexpr std::int32_t kRecords = 1000000;
constexpr std::int32_t kFolders = 5000;
constexpr std::uint16_t kJpegGroup = 9;

// The table as the scan left it, to start every sort from the same order.
std::vector<core::TDeletedFile>& Original() {
    static std::vector<core::TDeletedFile> records;
    return records;
}

void MakeTable() {
    if (!Original().empty()) return;
    std::mt19937_64 rng(20240612);
    const char* exts[] = {".jpg", ".JPG", ".docx", ".txt", ".pdf", ".mp3", ".tmp", ".xlsx"};
    const std::uint16_t groups[] = {kJpegGroup, kJpegGroup, 31, 42, 36, 57, 43, 23};
    std::vector<core::PStr> paths;
    for (std::int32_t f = 0; f < kFolders; ++f)
        paths.push_back(core::StorePath("C:\\Users\\user" + std::to_string(f % 7) + "\\Documents\\Project " +
                                        std::to_string(f) + "\\"));
    core::DriveTable.clear();
    core::DriveTable.emplace_back().Letter = 'c';
    const double from = core::DateTimeValue(2005, 1, 1, 0, 0, 0);
    for (std::int32_t i = 0; i < kRecords; ++i) {
        core::TDeletedFile& r = core::AppendFileRecord();
        r = core::TDeletedFile{};
        const std::size_t e = rng() % std::size(exts);
        std::string name;
        if (rng() % 3 == 0) {
            // Camera names share their first 8 bytes in runs of ten.
            name = "IMG_" + std::to_string(10000 + rng() % 90000) + exts[e];
        } else {
            for (int k = 4 + static_cast<int>(rng() % 12); k > 0; --k)
                name += static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 26);
            name += exts[e];
        }
        r.Name = core::StoreText(name);
        const auto folder = static_cast<std::int32_t>(rng() % kFolders);
        r.Path = paths[static_cast<std::size_t>(folder)];
        r.ParentId = 6 + folder;
        r.DriveLetter = 'c';
        r.DriveIndex = 0;
        r.FsKind = core::kFsFat32;
        r.EntryId = i;
        r.Size = static_cast<std::int64_t>(rng() % 50000000);
        r.Quality = static_cast<std::int8_t>(static_cast<int>(rng() % 104) - 3);
        r.Created = from + static_cast<double>(rng() % (20 * 365 * 86400)) / 86400.0;
        r.Modified = r.Created + static_cast<double>(rng() % (365 * 86400)) / 86400.0;
        r.TypeIndex = groups[e];
        ++core::FileCount;
    }
    Original().assign(core::FileTable.Data(), core::FileTable.Data() + core::FileCount);
}

void Restore() {
    std::memcpy(static_cast<void*>(core::FileTable.Data()), Original().data(),
                Original().size() * sizeof(core::TDeletedFile));
}

void BM_BuildView(benchmark::State& state) {
    MakeTable();
    Restore();
    browse::ActiveFilter = {};
    browse::FileList list;
    const browse::ViewRequest requests[] = {{0, 0, 0}, {0, 0, kJpegGroup}, {6 + 1234, 'c', 0}};
    const browse::ViewRequest request = requests[state.range(0)];
    for (auto _ : state) {
        list.BuildView(request);
        benchmark::DoNotOptimize(list.RowCount());
    }
    state.counters["rows"] = list.RowCount();
}
BENCHMARK(BM_BuildView)
    ->ArgName("root0_type1_folder2")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_SortFileTable(benchmark::State& state) {
    MakeTable();
    const auto column = static_cast<std::int32_t>(state.range(0));
    const auto direction =
        state.range(1) ? browse::SortDirection::Descending : browse::SortDirection::Ascending;
    for (auto _ : state) {
        state.PauseTiming();
        Restore();
        state.ResumeTiming();
        if (!browse::SortFileTable(column, direction)) state.SkipWithError("sort failed");
    }
}
BENCHMARK(BM_SortFileTable)
    ->ArgNames({"column", "desc"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CheckAllVisible(benchmark::State& state) {
    MakeTable();
    Restore();
    core::CheckedTotal = 0;
    browse::ActiveFilter = {};
    browse::FileList list;
    list.BuildView(0, 0, 0);
    bool value = true;
    for (auto _ : state) {
        list.CheckAllVisible(value);
        value = !value;
    }
    benchmark::DoNotOptimize(core::CheckedTotal);
}
BENCHMARK(BM_CheckAllVisible)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReverseVisible(benchmark::State& state) {
    MakeTable();
    Restore();
    core::CheckedTotal = 0;
    browse::ActiveFilter = {};
    browse::FileList list;
    list.BuildView(0, 0, 0);
    for (auto _ : state)
        list.ReverseVisible();
    benchmark::DoNotOptimize(core::CheckedTotal);
}
BENCHMARK(BM_ReverseVisible)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Drawing one screen of rows, for the record: no allocation per row.
void BM_RowData(benchmark::State& state) {
    MakeTable();
    Restore();
    browse::ActiveFilter = {};
    browse::FileList list;
    list.BuildView(0, 0, 0);
    browse::TRowData row;
    std::int32_t r = 0;
    for (auto _ : state) {
        list.RowData(r, row);
        benchmark::DoNotOptimize(row.Columns);
        r = (r + 7919) % list.RowCount();
    }
}
BENCHMARK(BM_RowData);

} // namespace
