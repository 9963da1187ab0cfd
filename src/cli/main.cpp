// kelvaro-cli: the command-line front end over the same engines as the window.
#include "browse/file_list.h"
#include "browse/filter.h"
#include "browse/trees.h"
#include "cli/args.h"
#include "cli/output.h"
#include "cli/stderr_host.h"
#include "core/catalog.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/text.h"
#include "drivers/engines.h"
#include "drivers/scan_driver.h"
#include "drivers/undelete_driver.h"
#include "preview/preview.h"
#include "volume/discovery.h"
#include "volume/source.h"

#include <QGuiApplication>
#include <QImage>

#include <filesystem>
#include <set>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace kv;

// Attaches VOLUME arguments; letters given as "x=PATH" are kept, others get the next free letter.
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
        volume::AttachVolume(letter, path);
    }
    return true;
}

int Drives(const cli::Options& o) {
    std::string bad;
    if (!AttachVolumes(o.Volumes, bad)) return cli::UsageError(bad);
    volume::DiscoverDrives(o.Volumes.empty());
    std::printf("%-6s %-5s %-9s %-12s %16s %8s %16s  %s\n", "Drive", "Kind", "Type", "File system", "Size",
                "Cluster", "Free", "Volume");
    for (const auto& d : core::DriveTable) {
        const auto v = volume::FindVolume(d.Letter);
        std::printf("%-6s %-5d %-9s %-12s %16lld %8d %16lld  %s\n", core::DriveRoot(d.Letter).c_str(),
                    d.FsKind, (*cli::FsText(d.FsKind) ? cli::FsText(d.FsKind) : "-"),
                    volume::FileSystemName(d.Letter).c_str(), static_cast<long long>(d.TotalBytes),
                    d.ClusterSize, static_cast<long long>(d.FreeBytes), v ? v->Path.c_str() : "");
    }
    return 0;
}

// Letters of named volumes that could not be scanned.
std::set<char> g_unscanned;

// Scans every named volume; false when one of them could not be scanned or the scan was stopped.
bool ScanVolumes(cli::StderrHost& host, const cli::Options& o) {
    volume::DiscoverDrives(false);
    bool ok = true;
    std::set<char> listed;
    for (auto& d : core::DriveTable) {
        d.Ticked = true;
        listed.insert(d.Letter);
        if (o.Verbose) {
            const auto v = volume::FindVolume(d.Letter);
            const std::string fs = volume::FileSystemName(d.Letter);
            std::fprintf(stderr, "%s = %s (%s, %lld bytes)\n", core::DriveRoot(d.Letter).c_str(),
                         v ? v->Path.c_str() : "", fs.empty() ? "no known file system" : fs.c_str(),
                         static_cast<long long>(d.TotalBytes));
        }
    }
    for (const auto& v : volume::AttachedVolumes())
        if (!listed.contains(v.Letter)) {
            core::ShowStatus(core::DriveRoot(v.Letter) + " " + v.Path + ": smaller than 1 MB, not scanned",
                             core::kError, false);
            g_unscanned.insert(v.Letter);
            ok = false;
        }
    browse::TreeNode folders = browse::MakeRoot();
    std::vector<std::int32_t> unreadable;
    drivers::ScanAll(folders, &unreadable);
    for (const auto i : unreadable)
        g_unscanned.insert(core::DriveTable[i].Letter);
    host.FinishProgress();
    drivers::LogScanTotals();
    if (core::FileCount > 0) browse::AssignTypes();
    return ok && unreadable.empty() && !core::StopRequested;
}

bool ScannedLetter(char letter) {
    return !g_unscanned.contains(letter) && !core::StopRequested;
}

// The records that pass the filter and the --name wildcard, in table order.
std::vector<std::int32_t> ListedRows(const cli::ListOptions& list) {
    std::vector<std::int32_t> rows;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const auto& r = core::FileTable[i];
        if (browse::PassesFilter(r) && cli::MatchesNamePattern(list, core::Text(r.Name))) rows.push_back(i);
    }
    return rows;
}

// Sorts the table by the SORT options: the command line says smallest, oldest or A first, where
// the list's own rule puts the largest and newest first for status, size and dates.
void SortTable(const cli::ListOptions& list) {
    const bool textColumn = list.SortColumn == browse::kColumnName || list.SortColumn == browse::kColumnPath;
    const bool listAscending = textColumn != list.Descending;
    browse::SortFileTable(list.SortColumn, listAscending ? browse::SortDirection::Ascending
                                                         : browse::SortDirection::Descending);
}

int Scan(const cli::Options& o, cli::StderrHost& host) {
    std::string bad;
    if (!AttachVolumes(o.Volumes, bad)) return cli::UsageError(bad);
    const bool ok = ScanVolumes(host, o);
    browse::ActiveFilter = o.List.Filter;
    SortTable(o.List);
    cli::PrintRecords(stdout, o.Output, ListedRows(o.List));
    return ok ? 0 : 1;
}

int Undelete(const cli::Options& o, cli::StderrHost& host) {
    std::string bad;
    if (!AttachVolumes(o.Volumes, bad)) return cli::UsageError(bad);
    for (const auto& id : o.Ids)
        if (!volume::FindVolume(id.Letter))
            return cli::UsageError("--id " + id.Text + " names no volume given");

    bool ok = ScanVolumes(host, o);
    browse::ActiveFilter = o.List.Filter;
    // A record named with --id must exist, unless its volume could not be scanned (that is
    // reported as the drive's error).
    for (const auto& id : o.Ids) {
        bool found = false;
        for (std::int32_t i = 0; i < core::FileCount && !found; ++i)
            found = core::FileTable[i].DriveLetter == id.Letter && core::FileTable[i].EntryId == id.EntryId;
        if (!found && ScannedLetter(id.Letter))
            return cli::UsageError("--id " + id.Text + ": no such record among the deleted files found");
    }
    core::CheckedTotal = 0;
    for (std::int32_t i : ListedRows(o.List)) {
        auto& r = core::FileTable[i];
        bool wanted = o.Ids.empty();
        for (const auto& id : o.Ids)
            wanted = wanted || (id.Letter == r.DriveLetter && id.EntryId == r.EntryId);
        if (!wanted) continue;
        r.Checked = 1;
        core::CheckedTotal += r.Size;
    }
    if (drivers::TargetOnSourceDrive(core::FileCount, o.Target) && !o.AllowSameDisk) {
        std::fprintf(stderr,
                     "kelvaro-cli: the target folder %s is on a disk that holds the files to undelete; "
                     "writing there can destroy them. Choose another disk, or pass --allow-same-disk.\n",
                     o.Target.c_str());
        return 2;
    }
    core::Settings().TargetFolder = std::filesystem::absolute(o.Target).lexically_normal().string();
    core::Settings().KeepFolders = !o.Flat;
    core::Settings().RestoreTimes = !o.NoTimes;
    // A stop during the scan (Ctrl-C, SIGTERM) stays set: the batch then writes nothing.
    drivers::UndeleteOptions options;
    // Run through sudo, the files belong to the user who asked for them.
    options.Owner = core::SudoOwner(::geteuid(), std::getenv("SUDO_UID"), std::getenv("SUDO_GID"));
    if (o.Output == cli::Format::Json)
        options.OnRow = [](const drivers::ManifestRow& row) {
            std::printf("%s\n", cli::JsonManifestRow(row).c_str());
            std::fflush(stdout);
        };
    drivers::UndeleteSummary summary;
    drivers::UndeleteBatch(options, &summary);
    host.FinishProgress();
    return ok && summary.Failed == 0 && !core::StopRequested ? 0 : 1;
}

// Draws the preview of one record as the window would and writes it as PNG; a preview that
// cannot be drawn prints its status text and ends with 1.
int Preview(const cli::Options& o, cli::StderrHost& host) {
    std::string bad;
    if (!AttachVolumes(o.Volumes, bad)) return cli::UsageError(bad);

    // Drawing needs a QGuiApplication; the tool never shows a window, so it runs offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char qtName[] = "kelvaro-cli";
    char* qtArgv[] = {qtName, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    core::Settings().AdminMode = o.Admin;
    preview::PreviewerList previewers;
    preview::RegisterStandardPreviewers(previewers, o.Admin);

    ScanVolumes(host, o);
    const cli::RecordId& id = o.Ids.front();
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const auto& r = core::FileTable[i];
        if (r.DriveLetter != id.Letter || r.EntryId != id.EntryId) continue;
        preview::Canvas canvas;
        const std::int32_t code = preview::PreviewFile(r, canvas, o.PreviewWidth, previewers);
        if (code != preview::kPreviewDrawn) {
            std::printf("%s\n", preview::PreviewStatusText(code));
            return 1;
        }
        // A preview with a side of 0 pixels is stored one pixel wide or high: PNG has no empty image.
        QImage image = canvas.Image();
        if (image.isNull()) {
            image = QImage(std::max(1, canvas.Width()), std::max(1, canvas.Height()), QImage::Format_RGB32);
            image.fill(Qt::white);
        }
        if (!image.save(QString::fromStdString(o.PreviewOut), "PNG")) {
            std::fprintf(stderr, "kelvaro-cli: cannot write %s\n", o.PreviewOut.c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "kelvaro-cli: no record %s among the deleted files found\n", id.Text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Only the command's own words go through start-up: volume paths are never taken for switches.
    core::StartupInit({});
    core::Settings().Language = core::kEnglishBase; // the tool's output is English and stable
    cli::Options o;
    if (const int code = cli::ParseArguments(argc, argv, o); code >= 0) return code;

    drivers::InstallEngines();
    cli::StderrHost host(o.Quiet);
    core::SetHost(&host);
    core::SetStatusSink(&host);
    cli::InstallStopHandler();
    cli::SetUtcTimes(o.Utc);

    switch (o.Cmd) {
    case cli::Command::Scan:
        return Scan(o, host);
    case cli::Command::Undelete:
        return Undelete(o, host);
    case cli::Command::Drives:
        return Drives(o);
    case cli::Command::Preview:
        return Preview(o, host);
    case cli::Command::None:
        break;
    }
    return 2;
}
