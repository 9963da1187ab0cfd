// The main window on a big disk: with a million records in the table, the root view, a sort from
// a header click, Check All and scrolling to the end must each be back in the event loop (painted)
// within a second. And a scan started from the window against the same scan without a window
// (what kelvaro-cli runs): the window's share is its event pumping, status lines and trees.
//
// Every figure is the time from the action to the moment the event loop has nothing left to do,
// painting included, on the offscreen platform.
#include "support/fat_builder.h"

#include "browse/trees.h"
#include "core/datetime.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "drivers/engines.h"
#include "drivers/scan_driver.h"
#include "preview/preview.h"
#include "ui/file_list_model.h"
#include "ui/main_window.h"
#include "volume/discovery.h"
#include "volume/source.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kv;

constexpr std::int32_t kRecords = 1000000;
constexpr std::int32_t kFolders = 5000;

std::vector<core::TDeletedFile>& Original() {
    static std::vector<core::TDeletedFile> records;
    return records;
}

void MakeTable() {
    if (!Original().empty()) return;
    std::mt19937_64 rng(20240612);
    const char* exts[] = {".jpg", ".JPG", ".docx", ".txt", ".pdf", ".mp3", ".tmp", ".xlsx"};
    std::vector<core::PStr> paths;
    for (std::int32_t f = 0; f < kFolders; ++f)
        paths.push_back(core::StorePath("C:\\Users\\user" + std::to_string(f % 7) + "\\Documents\\Project " +
                                        std::to_string(f) + "\\"));
    const double from = core::DateTimeValue(2005, 1, 1, 0, 0, 0);
    for (std::int32_t i = 0; i < kRecords; ++i) {
        core::TDeletedFile& r = core::AppendFileRecord();
        r = core::TDeletedFile{};
        std::string name;
        for (int k = 4 + static_cast<int>(rng() % 12); k > 0; --k)
            name += static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 26);
        name += exts[rng() % std::size(exts)];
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
        ++core::FileCount;
    }
    Original().assign(core::FileTable.Data(), core::FileTable.Data() + core::FileCount);
}

void Restore() {
    std::memcpy(static_cast<void*>(core::FileTable.Data()), Original().data(),
                Original().size() * sizeof(core::TDeletedFile));
}

// Back in the event loop: everything posted, laid out and painted.
void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// One window over the million records for the whole program.
ui::Ttool& Window() {
    static std::unique_ptr<ui::Ttool> tool = [] {
        core::DriveTable.clear();
        core::DriveTable.emplace_back().Letter = 'c';
        MakeTable();
        auto t = std::make_unique<ui::Ttool>();
        // The drive tree's discovery left only attached volumes; keep the synthetic drive.
        core::DriveTable.clear();
        core::DriveTable.emplace_back().Letter = 'c';
        t->show();
        Settle();
        return t;
    }();
    return *tool;
}

QTableView* List() {
    return Window().findChild<QTableView*>(QStringLiteral("AdvListView"));
}

void BM_RootView(benchmark::State& state) {
    ui::Ttool& tool = Window();
    for (auto _ : state) {
        tool.SelectFolderNode(nullptr);
        Settle();
    }
    state.counters["rows"] = tool.ListModel().rowCount();
}
BENCHMARK(BM_RootView)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HeaderClickSort(benchmark::State& state) {
    ui::Ttool& tool = Window();
    tool.SelectFolderNode(nullptr);
    Settle();
    QHeaderView* header = List()->horizontalHeader();
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Restore();
        tool.List().RefreshView();
        tool.ListModel().ViewRebuilt();
        Settle();
        state.ResumeTiming();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        Settle();
    }
}
BENCHMARK(BM_HeaderClickSort)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Arg(5)
    ->ArgName("column")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_CheckAll(benchmark::State& state) {
    ui::Ttool& tool = Window();
    tool.SelectFolderNode(nullptr);
    Settle();
    QAction* all = tool.findChild<QAction*>(QStringLiteral("SelectAllFiles"));
    QAction* none = tool.findChild<QAction*>(QStringLiteral("UnSelectAllFiles"));
    bool on = true;
    for (auto _ : state) {
        (on ? all : none)->trigger();
        Settle();
        on = !on;
    }
}
BENCHMARK(BM_CheckAll)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_ScrollToEnd(benchmark::State& state) {
    ui::Ttool& tool = Window();
    tool.SelectFolderNode(nullptr);
    Settle();
    bool end = true;
    for (auto _ : state) {
        if (end)
            List()->scrollToBottom();
        else
            List()->scrollToTop();
        Settle();
        end = !end;
    }
}
BENCHMARK(BM_ScrollToEnd)->Unit(benchmark::kMillisecond)->Iterations(6);

// ---- Scan: window against no window ------------------------------------------------------------

// A FAT16 volume of 200 folders of 1000 deleted files each (200,000 records).
std::shared_ptr<const std::vector<std::uint8_t>> ScanVolume() {
    static std::shared_ptr<const std::vector<std::uint8_t>> bytes = [] {
        kv::test::FatParams p;
        p.SectorsPerCluster = 64;
        p.RootEntries = 512;
        const int folders = 200;
        p.TotalSectors = 64 * (folders + 8) + 64;
        kv::test::FatImage img(p);
        for (int f = 0; f < folders; ++f) {
            const auto folder = static_cast<std::uint32_t>(2 + f);
            img.SetFat(folder, img.EndMark());
            img.Add(img.Root(), kv::test::Dir("DIR" + std::to_string(f), folder));
            img.AddDots(folder, img.Root());
            for (int i = 0; i < 1000; ++i)
                img.Add(folder, kv::test::File("F" + std::to_string(i) + ".TXT", 0, 100));
        }
        return std::make_shared<const std::vector<std::uint8_t>>(img.Bytes);
    }();
    return bytes;
}

// The command-line tool's scan: the drivers with a host that does nothing.
void BM_ScanWithoutWindow(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        volume::DetachAllVolumes();
        volume::AttachMemoryVolume('x', ScanVolume());
        volume::DiscoverDrives(false);
        for (auto& d : core::DriveTable)
            d.Ticked = true;
        core::SetHost(nullptr);
        core::SetStatusSink(nullptr);
        state.ResumeTiming();
        core::StopRequested = false;
        browse::TreeNode folders = browse::MakeRoot();
        drivers::ScanAll(folders);
        drivers::LogScanTotals();
        if (core::FileCount > 0) browse::AssignTypes();
    }
    state.counters["records"] = core::FileCount;
}

// The same scan from the Start Scan button: states, pumping, status lines, trees and first view.
void BM_ScanFromWindow(benchmark::State& state) {
    ui::Ttool& tool = Window();
    for (auto _ : state) {
        state.PauseTiming();
        volume::DetachAllVolumes();
        volume::AttachMemoryVolume('x', ScanVolume());
        volume::DiscoverDrives(false);
        for (auto& d : core::DriveTable)
            d.Ticked = true;
        tool.DriveTree() = browse::BuildDriveTree(false);
        state.ResumeTiming();
        tool.tbScanClick();
        Settle();
    }
    state.counters["records"] = core::FileCount;
}
BENCHMARK(BM_ScanWithoutWindow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanFromWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray home = QDir::tempPath().toLocal8Bit() + "/kv-ui-bench-home";
    QDir().mkpath(QString::fromLocal8Bit(home + "/.config"));
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    core::StartupInit({});
    core::LoadSettings();
    preview::RegisterPreviewers();
    ui::OfferBlockDevices() = false;
    drivers::InstallEngines();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
