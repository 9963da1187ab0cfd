// Crafted volumes that claim far more than their image holds: the scan and the copy of a file must
// cost what the image holds, not what it claims. Each case builds its image in memory once; run one
// case per process (--benchmark_filter) to read its peak memory from peak_rss_mb.
#include "support/fat_builder.h"
#include "support/ntfs_builder.h"
#include "support/recording_host.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <ostream>
#include <streambuf>

namespace {

using namespace kv;
using test::ByteVec;
using test::NtfsImage;
using test::NtfsParams;
using test::NtfsRecord;

constexpr std::int64_t kHuge = std::int64_t{1} << 32;

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// 16 MiB: 4096 clusters of 4 KiB, an MFT of 1024 records.
NtfsParams SixteenMiB() {
    NtfsParams p;
    p.Clusters = 4096;
    p.MftRecords = 1024;
    return p;
}

// An output that keeps nothing: the copy's cost is the engine's, not a string's.
class Discard final : public std::streambuf {
  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int overflow(int c) override { return c == EOF ? 0 : c; }
};

// Scans the image, then copies every file found; time and memory are the case's.
void ScanAndCopy(benchmark::State& state, const ByteVec& bytes, const test::FatImage* fat) {
    const bool ntfs = fat == nullptr;
    test::RecordingHost host;
    std::int64_t files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test::NtfsDrives ntfsDrives;
        test::FatDrives fatDrives;
        if (ntfs)
            ntfsDrives.Attach('c', bytes);
        else
            fatDrives.Attach('c', *fat);
        state.ResumeTiming();
        if (ntfs)
            test::ScanNtfs();
        else
            test::ScanFat();
        files = core::FileCount;
        for (std::int32_t i = 0; i < core::FileCount; ++i) {
            Discard sink;
            std::ostream out(&sink);
            if (ntfs)
                test::ExtractNtfs(core::FileTable[i], out);
            else
                test::ExtractFat(core::FileTable[i], out);
        }
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["peak_rss_mb"] = PeakRssMb();
}

// An MFT whose $DATA claims 2^32 clusters (2^32 records' worth) on a 16 MiB image.
void BM_NtfsMftClaims2e32Clusters(benchmark::State& state) {
    NtfsImage img(SixteenMiB());
    img.Put(0, NtfsRecord(test::kInUse)
                   .Name(5, u"$MFT")
                   .NonResident(0x80, {{kHuge, 4}}, kHuge * 4096)
                   .Resident(0xB0, ByteVec(128, 0)));
    img.Put(20, NtfsRecord().Name(5, u"kept.txt").Data("kept"));
    ScanAndCopy(state, img.Build(), nullptr);
}
BENCHMARK(BM_NtfsMftClaims2e32Clusters)->Unit(benchmark::kMillisecond);

// A boot sector claiming 2^32 - 1 clusters, and 200 deleted records whose run covers them all.
void BM_NtfsRunsCover2e32Clusters(benchmark::State& state) {
    NtfsImage img(SixteenMiB());
    for (std::uint32_t r = 20; r < 220; ++r)
        img.Put(r, NtfsRecord()
                       .Name(5, u"everything " + std::u16string(1, static_cast<char16_t>(u'A' + r % 26)))
                       .NonResident(0x80, {{kHuge - 1, 1}}, kHuge * 4096 - 4096));
    ByteVec bytes = img.Build();
    test::PutLe(bytes.data() + 0x28, static_cast<std::uint64_t>(kHuge - 1) * 8, 8);
    ScanAndCopy(state, bytes, nullptr);
}
BENCHMARK(BM_NtfsRunsCover2e32Clusters)->Unit(benchmark::kMillisecond);

// A FAT32 boot sector claiming 2^28 clusters on a 16 MiB image, with 200 deleted 4 GiB files.
void BM_FatClaims2e28Clusters(benchmark::State& state) {
    test::FatParams p;
    p.Fat32 = true;
    p.TotalSectors = 32768;
    test::FatImage img(p);
    img.Chain({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}); // a root of 208 entries
    for (std::uint32_t i = 0; i < 200; ++i)
        img.Add(2, test::File("BIG" + std::to_string(i) + ".BIN", 100 + i, 0xFFFFFFFF));
    test::PutLe(img.Bytes.data() + 32, (std::uint64_t{1} << 28) + 10000, 4); // total sectors
    ScanAndCopy(state, {}, &img);
}
BENCHMARK(BM_FatClaims2e28Clusters)->Unit(benchmark::kMillisecond);

} // namespace
