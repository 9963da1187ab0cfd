#include "cli/session.h"

#include "browse/file_list.h"
#include "browse/filter.h"
#include "browse/trees.h"
#include "cli/output.h"
#include "core/catalog.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/text.h"
#include "drivers/engines.h"
#include "drivers/scan_driver.h"
#include "volume/discovery.h"
#include "volume/partitions.h"
#include "volume/source.h"

#include <cstdio>
#include <set>
#include <sys/stat.h>

namespace kv::cli {

namespace {
// Letters of named volumes that could not be scanned.
std::set<char> g_unscanned;
} // namespace

void StartSession(const Options& o, StderrHost& host) {
    drivers::InstallEngines();
    core::SetHost(&host);
    core::SetStatusSink(&host);
    InstallStopHandler();
    SetUtcTimes(o.Utc);
}

bool AttachVolumes(const std::vector<std::string>& args, std::string& bad) {
    for (const auto& a : args) {
        char letter = 0;
        std::string path = a;
        if (a.size() > 2 && a[1] == '=' && ((a[0] >= 'a' && a[0] <= 'z') || (a[0] >= 'A' && a[0] <= 'Z'))) {
            letter = static_cast<char>(a[0] | 0x20);
            path = a.substr(2);
            if (volume::FindVolume(letter)) {
                bad = "letter already used: " + a;
                return false;
            }
        } else {
            letter = volume::NextFreeLetter();
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
            bad = "not an image file or block device: " + a;
            return false;
        }
        if (!letter) {
            bad = "no drive letter left for: " + a;
            return false;
        }
        // A partitioned disk or image gives one volume per partition holding a file system.
        std::vector<std::string> problems;
        volume::AttachVolumeArgument(letter, path, &problems);
        for (const auto& p : problems)
            std::fprintf(stderr, "kelvaro-cli: %s: %s\n", path.c_str(), p.c_str());
    }
    return true;
}

bool ScanVolumes(StderrHost& host, const Options& o) {
    core::Settings().ListZoneIdentifiers = o.ZoneIdentifiers;
    volume::DiscoverDrives(false);
    for (auto& d : core::DriveTable) {
        d.Ticked = true;
        if (o.Verbose) {
            const auto v = volume::FindVolume(d.Letter);
            const std::string fs = volume::FileSystemName(d.Letter);
            std::fprintf(stderr, "%s = %s (%s, %lld bytes)\n", core::DriveRoot(d.Letter).c_str(),
                         v ? v->Path.c_str() : "", fs.empty() ? "no known file system" : fs.c_str(),
                         static_cast<long long>(d.TotalBytes));
        }
    }
    browse::TreeNode folders = browse::MakeRoot();
    std::vector<std::int32_t> unreadable;
    drivers::ScanAll(folders, &unreadable);
    for (const auto i : unreadable)
        g_unscanned.insert(core::DriveTable[static_cast<std::size_t>(i)].Letter);
    host.FinishProgress();
    drivers::LogScanTotals();
    if (core::FileCount > 0) browse::AssignTypes();
    return unreadable.empty() && !core::StopRequested;
}

bool ScannedLetter(char letter) {
    return !g_unscanned.contains(letter) && !core::StopRequested;
}

std::vector<std::int32_t> ListedRows(const ListOptions& list) {
    std::vector<std::int32_t> rows;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const auto& r = core::FileTable[i];
        if (browse::PassesFilter(r) && MatchesNamePattern(list, core::Text(r.Name))) rows.push_back(i);
    }
    return rows;
}

// The command line says smallest, oldest or A first, where the list's own rule puts the largest
// and newest first for status, size and dates.
void SortTable(const ListOptions& list) {
    const bool textColumn = list.SortColumn == browse::kColumnName || list.SortColumn == browse::kColumnPath;
    const bool listAscending = textColumn != list.Descending;
    browse::SortFileTable(list.SortColumn, listAscending ? browse::SortDirection::Ascending
                                                         : browse::SortDirection::Descending);
}

} // namespace kv::cli
