// kelvaro-cli: the command-line front end over the same engines as the window. It loads no Qt
// GUI library: the preview command runs the companion program kelvaro-preview.
#include "browse/filter.h"
#include "cli/args.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/stderr_host.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "drivers/figures.h"
#include "drivers/same_disk.h"
#include "drivers/undelete_driver.h"
#include "volume/discovery.h"
#include "volume/identify.h"
#include "volume/source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kv;

// One drive as a JSON line: the table's columns, what udev and libblkid know of the device, and
// for a volume of kind 0 what is there instead of a file system Kelvaro reads.
std::string DriveJson(const core::TDriveInfo& d) {
    const volume::BlockDevice props = volume::DescribeVolume(d.Letter);
    auto textOrNull = [](const std::string& s) {
        return s.empty() ? std::string("null") : cli::JsonString(s);
    };
    std::string s = "{\"drive\":" + cli::JsonString(std::string(1, d.Letter));
    s += ",\"kind\":" + std::to_string(d.FsKind);
    s += ",\"fs\":" + cli::JsonString(cli::FsText(d.FsKind));
    s += ",\"fs_name\":" + textOrNull(volume::FileSystemName(d.Letter));
    s += ",\"size\":" + std::to_string(d.TotalBytes);
    s += ",\"cluster\":" + std::to_string(d.ClusterSize);
    s += ",\"free\":" + std::to_string(d.FreeBytes);
    s += ",\"path\":" + cli::JsonString(props.Path);
    s += ",\"label\":" + textOrNull(props.Label);
    s += ",\"model\":" + textOrNull(props.Model);
    s += std::string(",\"removable\":") + (props.Removable ? "true" : "false");
    s += ",\"content\":" +
         (d.FsKind == core::kFsOther ? textOrNull(volume::IdentifyContent(props.Path)) : "null");
    s += ",\"partition\":" + (d.Partition ? std::to_string(d.Partition) : std::string("null"));
    s += ",\"offset\":" + std::to_string(d.Offset);
    return s + "}";
}

int Drives(const cli::Options& o) {
    std::string bad;
    if (!cli::AttachVolumes(o.Volumes, bad)) return cli::UsageError(bad);
    volume::DiscoverDrives(o.Volumes.empty());
    if (o.Output == cli::Format::Json) {
        for (const auto& d : core::DriveTable)
            std::printf("%s\n", DriveJson(d).c_str());
        return 0;
    }
    // Part and Offset come after Free, before the path, so the columns scripts read keep their numbers.
    std::printf("%-6s %-5s %-9s %-12s %16s %8s %16s %4s %14s  %s\n", "Drive", "Kind", "Type", "File system",
                "Size", "Cluster", "Free", "Part", "Offset", "Volume");
    for (const auto& d : core::DriveTable) {
        const auto v = volume::FindVolume(d.Letter);
        const std::string part = d.Partition ? std::to_string(d.Partition) : "-";
        std::printf("%-6s %-5d %-9s %-12s %16lld %8d %16lld %4s %14lld  %s\n",
                    core::DriveRoot(d.Letter).c_str(), d.FsKind,
                    (*cli::FsText(d.FsKind) ? cli::FsText(d.FsKind) : "-"),
                    volume::FileSystemName(d.Letter).c_str(), static_cast<long long>(d.TotalBytes),
                    d.ClusterSize, static_cast<long long>(d.FreeBytes), part.c_str(),
                    static_cast<long long>(d.Offset), v ? v->Path.c_str() : "");
    }
    return 0;
}

int Scan(const cli::Options& o, cli::StderrHost& host) {
    std::string bad;
    if (!cli::AttachVolumes(o.Volumes, bad)) return cli::UsageError(bad);
    const bool ok = cli::ScanVolumes(host, o);
    browse::ActiveFilter = o.List.Filter;
    cli::SortTable(o.List);
    cli::PrintRecords(stdout, o.Output, cli::ListedRows(o.List));
    return ok ? 0 : 1;
}

int Undelete(const cli::Options& o, cli::StderrHost& host) {
    std::string bad;
    if (!cli::AttachVolumes(o.Volumes, bad)) return cli::UsageError(bad);
    for (const auto& id : o.Ids)
        if (!volume::FindVolume(id.Letter))
            return cli::UsageError("--id " + id.Text + " names no volume given");

    bool ok = cli::ScanVolumes(host, o);
    browse::ActiveFilter = o.List.Filter;
    // A record named with --id must exist, unless its volume could not be scanned (that is
    // reported as the drive's error).
    for (const auto& id : o.Ids) {
        bool found = false;
        for (std::int32_t i = 0; i < core::FileCount && !found; ++i)
            found = core::FileTable[i].DriveLetter == id.Letter && core::FileTable[i].EntryId == id.EntryId;
        if (!found && cli::ScannedLetter(id.Letter))
            return cli::UsageError("--id " + id.Text + ": no such record among the deleted files found");
    }
    core::CheckedTotal = 0;
    std::int32_t picked = 0;
    for (std::int32_t i : cli::ListedRows(o.List)) {
        auto& r = core::FileTable[i];
        bool wanted = o.Ids.empty();
        for (const auto& id : o.Ids)
            wanted = wanted || (id.Letter == r.DriveLetter && id.EntryId == r.EntryId);
        if (!wanted) continue;
        r.Checked = 1;
        core::CheckedTotal += r.Size;
        ++picked;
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
    // One line for the whole batch; with failures it is a warning, so -q still shows it.
    if (picked > 0)
        host.AddStatusLine(cli::UndeleteSummaryLine(summary, picked - summary.Files),
                           summary.Failed > 0 || summary.Files < picked ? core::kWarning : core::kPlain,
                           false);
    return ok && summary.Failed == 0 && !core::StopRequested ? 0 : 1;
}

// Previews draw with Qt: the companion program does it, with this very command line. It lies
// beside this program in the build, and in ../libexec/kelvaro/ when installed.
int Preview(char** argv) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (const auto& place :
         {self / "kelvaro-preview", self / KELVARO_LIBEXEC_FROM_BIN / "kelvaro-preview"}) {
        if (::access(place.c_str(), X_OK) != 0) continue;
        ::execv(place.c_str(), argv);
        std::fprintf(stderr, "kelvaro-cli: cannot run %s: %s\n", place.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "kelvaro-cli: the preview program kelvaro-preview is not installed beside %s\n",
                 self.c_str());
    return 1;
}

// The catalog of the current language as compiled in, one NUMBER<TAB>TEXT line per number; a
// stored language that is none of the catalog's shows English, as every lookup then does.
int Messages() {
    std::int32_t base = core::Settings().Language;
    if (!core::FindLanguage(base)) base = core::kEnglishBase;
    for (std::int32_t n = 0; n < core::FindLanguage(base)->Entries; ++n)
        std::printf("%d\t%s\n", n, core::LoadMessage(n, base).c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// With --stats, the figures of every volume after the command's own output; returns `code`.
int WithStats(const cli::Options& o, int code) {
    if (o.Stats)
        for (const auto& f : drivers::Figures())
            std::fprintf(stderr, "%s\n", drivers::FiguresLine(f).c_str());
    return code;
}

} // namespace

int main(int argc, char** argv) {
    // Only the command's own words go through start-up: volume paths are never taken for switches.
    core::StartupInit({});
    cli::Options o;
    if (const int code = cli::ParseArguments(argc, argv, o); code >= 0) return code;
    // The window's language unless --language names another; the settings file is only read.
    core::Settings().Language = o.Language >= 0 ? o.Language : core::StoredLanguage();
    if (o.Cmd == cli::Command::Messages) return Messages();
    if (o.Cmd == cli::Command::Preview) return Preview(argv);

    cli::StderrHost host(o.Quiet);
    cli::StartSession(o, host);
    switch (o.Cmd) {
    case cli::Command::Scan:
        return WithStats(o, Scan(o, host));
    case cli::Command::Undelete:
        return WithStats(o, Undelete(o, host));
    case cli::Command::Drives:
        return Drives(o);
    case cli::Command::Preview:  // answered above, by the companion program
    case cli::Command::Messages: // answered above, before the engines
    case cli::Command::None:
        break;
    }
    return 2;
}
