// kelvaro-cli: the command-line front end over the same engines as the window.
#include "browse/file_list.h"
#include "browse/filter.h"
#include "browse/trees.h"
#include "cli/output.h"
#include "cli/stderr_host.h"
#include "core/catalog.h"
#include "drivers/engines.h"
#include "drivers/scan_driver.h"
#include "drivers/undelete_driver.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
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
#include <vector>

namespace {

using namespace kv;

constexpr const char* kUsage = R"(usage:
  kelvaro-cli scan [--json | --tsv] [SORT] [FILTER] VOLUME...
  kelvaro-cli undelete --target DIR [--flat] [--id LETTER:ENTRY_ID]... [FILTER] VOLUME...
  kelvaro-cli drives [VOLUME...]
  kelvaro-cli preview --id LETTER:ENTRY_ID --out FILE.png [--width N] [--admin] VOLUME...
  kelvaro-cli --help | --version

SORT:   --sort name|path|status|size|created|modified [--desc]
        names and paths A to Z; status, size and dates the largest or newest first
        (--desc turns either round)
FILTER: --name TEXT  --modified FROM..TO | --created FROM..TO (YYYY-MM-DD, both days included)
        --at-least KB | --at-most KB (strictly more or less than KB x 1024 bytes)
        --hide-overwritten  --hide-temporary

VOLUME is [LETTER=]PATH: a disk-image file (a bare file system) or a block device.
Volumes are opened read-only; nothing is ever written to them.
)";

int UsageError(const std::string& what) {
    std::fprintf(stderr, "kelvaro-cli: %s (try --help)\n", what.c_str());
    return 2;
}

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

int Drives(const std::vector<std::string>& args) {
    std::string bad;
    if (!AttachVolumes(args, bad)) return UsageError(bad);
    volume::DiscoverDrives(args.empty());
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

// Scans every named volume; false when one of them could not be scanned or the scan was stopped.
bool ScanVolumes(cli::StderrHost& host) {
    volume::DiscoverDrives(false);
    bool ok = true;
    std::set<char> listed;
    for (auto& d : core::DriveTable) {
        d.Ticked = true;
        listed.insert(d.Letter);
    }
    for (const auto& v : volume::AttachedVolumes())
        if (!listed.contains(v.Letter)) {
            core::ShowStatus(core::DriveRoot(v.Letter) + " " + v.Path + ": smaller than 1 MB, not scanned",
                             core::kError, false);
            ok = false;
        }
    core::StopRequested = false;
    browse::TreeNode folders = browse::MakeRoot();
    std::vector<std::int32_t> unreadable;
    drivers::ScanAll(folders, &unreadable);
    host.FinishProgress();
    drivers::LogScanTotals();
    if (core::FileCount > 0) browse::AssignTypes();
    return ok && unreadable.empty() && !core::StopRequested;
}

// The records that pass the active filter, in table order.
std::vector<std::int32_t> ListedRows() {
    std::vector<std::int32_t> rows;
    for (std::int32_t i = 0; i < core::FileCount; ++i)
        if (browse::PassesFilter(core::FileTable[i])) rows.push_back(i);
    return rows;
}

// The list's column sort and the filter's criteria, as SORT and FILTER give them.
struct ListOptions {
    std::int32_t SortColumn = browse::kNoColumn;
    browse::SortDirection Direction = browse::SortDirection::Ascending;
    browse::TCustomFilter Filter;
};

// A day written YYYY-MM-DD.
bool ParseIsoDay(const std::string& s, std::int64_t& day) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    const auto d = browse::ParseShortDate(s, {browse::ShortDateFormat::YMD, '-'}, 0);
    if (d) day = *d;
    return d.has_value();
}

// Reads args[i] (and its value) when it is a SORT option (only if `sort`) or a FILTER option:
// 1 when it was one, 0 when not, -1 with `bad` set when its value is wrong.
int ListOption(const std::vector<std::string>& args, std::size_t& i, bool sort, ListOptions& o,
               std::string& bad) {
    const std::string& a = args[i];
    browse::TCustomFilter& f = o.Filter;
    if (a == "--hide-overwritten") return f.HideOverwritten = true, 1;
    if (a == "--hide-temporary") return f.HideTemporary = true, 1;
    if (sort && a == "--desc") return o.Direction = browse::SortDirection::Descending, 1;
    const bool takesValue = a == "--name" || a == "--modified" || a == "--created" || a == "--at-least" ||
                            a == "--at-most" || (sort && a == "--sort");
    if (!takesValue) return 0;
    if (i + 1 >= args.size()) return bad = a + " needs a value", -1;
    const std::string& v = args[++i];
    if (a == "--sort") {
        static const char* const kColumns[] = {"name", "path", "status", "size", "created", "modified"};
        for (std::int32_t c = 0; c < 6; ++c)
            if (v == kColumns[c]) return o.SortColumn = c, 1;
        return bad = "bad --sort (name|path|status|size|created|modified): " + v, -1;
    }
    if (a == "--name") {
        if (v.size() > 255) return bad = "--name longer than 255 bytes", -1;
        f.NameEnabled = true;
        f.NameText = v;
        return 1;
    }
    if (a == "--modified" || a == "--created") {
        const std::uint8_t kind = a == "--modified" ? browse::kDateModified : browse::kDateCreated;
        if (f.DateEnabled && f.DateKind != kind)
            return bad = "--modified and --created exclude each other", -1;
        const auto dots = v.find("..");
        std::int64_t from = 0, to = 0;
        if (dots == std::string::npos || !ParseIsoDay(v.substr(0, dots), from) ||
            !ParseIsoDay(v.substr(dots + 2), to))
            return bad = "bad " + a + " (FROM..TO, YYYY-MM-DD): " + v, -1;
        f.DateEnabled = true;
        f.DateKind = kind;
        f.FromDate = static_cast<double>(from);
        f.ToDate = static_cast<double>(to) + 0.99999999;
        return 1;
    }
    const std::uint8_t kind = a == "--at-least" ? browse::kSizeAtLeast : browse::kSizeAtMost;
    if (f.SizeEnabled && f.SizeKind != kind) return bad = "--at-least and --at-most exclude each other", -1;
    std::int64_t kb = 0;
    bool digits = !v.empty() && v.size() <= 18;
    for (const char c : v)
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) kb = std::stoll(v);
    if (!digits || kb > INT64_MAX / 1024)
        return bad = "bad " + a + " (KB, 0 to " + std::to_string(INT64_MAX / 1024) + "): " + v, -1;
    f.SizeEnabled = true;
    f.SizeKind = kind;
    f.SizeBytes = kb * 1024;
    return 1;
}

int Scan(const std::vector<std::string>& args, cli::StderrHost& host) {
    cli::Format format = cli::Format::Table;
    ListOptions list;
    std::string bad;
    std::vector<std::string> volumes;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (const int r = ListOption(args, i, true, list, bad); r != 0) {
            if (r < 0) return UsageError(bad);
        } else if (a == "--json") {
            format = cli::Format::Json;
        } else if (a == "--tsv") {
            format = cli::Format::Tsv;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option: " + a);
        } else {
            volumes.push_back(a);
        }
    }
    if (volumes.empty()) return UsageError("no volume given");
    if (!AttachVolumes(volumes, bad)) return UsageError(bad);
    const bool ok = ScanVolumes(host);
    browse::ActiveFilter = list.Filter;
    browse::SortFileTable(list.SortColumn, list.Direction);
    cli::PrintRecords(stdout, format, ListedRows());
    return ok ? 0 : 1;
}

int Undelete(const std::vector<std::string>& args, cli::StderrHost& host) {
    std::string target;
    bool flat = false, sameDiskOk = false;
    std::vector<std::pair<char, std::int32_t>> ids;
    std::vector<std::string> volumes;
    ListOptions list;
    std::string bad;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (const int r = ListOption(args, i, false, list, bad); r != 0) {
            if (r < 0) return UsageError(bad);
        } else if (a == "--target" || a == "--id") {
            if (i + 1 >= args.size()) return UsageError(a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--target") {
                target = v;
                continue;
            }
            char* end = nullptr;
            const long id = v.size() > 2 && v[1] == ':' ? std::strtol(v.c_str() + 2, &end, 10) : -1;
            if (id < 0 || id > INT32_MAX || !end || *end != 0 ||
                !std::isalpha(static_cast<unsigned char>(v[0])))
                return UsageError("bad --id (LETTER:ENTRY_ID): " + v);
            ids.emplace_back(static_cast<char>(v[0] | 0x20), static_cast<std::int32_t>(id));
        } else if (a == "--flat") {
            flat = true;
        } else if (a == "--allow-same-disk") {
            sameDiskOk = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option: " + a);
        } else {
            volumes.push_back(a);
        }
    }
    if (target.empty()) return UsageError("--target DIR is required");
    if (volumes.empty()) return UsageError("no volume given");
    if (!AttachVolumes(volumes, bad)) return UsageError(bad);

    bool ok = ScanVolumes(host);
    browse::ActiveFilter = list.Filter;
    core::CheckedTotal = 0;
    for (std::int32_t i : ListedRows()) {
        auto& r = core::FileTable[i];
        bool wanted = ids.empty();
        for (auto [l, id] : ids)
            wanted = wanted || (l == r.DriveLetter && id == r.EntryId);
        if (!wanted) continue;
        r.Checked = 1;
        core::CheckedTotal += r.Size;
    }
    if (drivers::TargetOnSourceDrive(core::FileCount, target) && !sameDiskOk) {
        std::fprintf(stderr,
                     "kelvaro-cli: the target folder %s is on a disk that holds the files to undelete; "
                     "writing there can destroy them. Choose another disk, or pass --allow-same-disk.\n",
                     target.c_str());
        return 2;
    }
    core::Settings().TargetFolder = std::filesystem::absolute(target).lexically_normal().string();
    core::Settings().KeepFolders = !flat;
    core::StopRequested = false;
    std::int32_t failures = 0;
    drivers::UndeleteBatch(&failures);
    host.FinishProgress();
    return ok && failures == 0 && !core::StopRequested ? 0 : 1;
}

// Draws the preview of one record as the window would and writes it as PNG; a preview that
// cannot be drawn prints its status text and ends with 1.
int Preview(const std::vector<std::string>& args, cli::StderrHost& host) {
    std::string out, idText;
    long width = 500;
    bool admin = false;
    std::vector<std::string> volumes;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--id" || a == "--out" || a == "--width") {
            if (i + 1 >= args.size()) return UsageError(a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--id") {
                idText = v;
            } else if (a == "--out") {
                out = v;
            } else {
                char* end = nullptr;
                width = std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end != 0 || width < 1 || width > 10000)
                    return UsageError("bad --width (1 to 10000): " + v);
            }
        } else if (a == "--admin") {
            admin = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option: " + a);
        } else {
            volumes.push_back(a);
        }
    }
    char* end = nullptr;
    const long id = idText.size() > 2 && idText[1] == ':' ? std::strtol(idText.c_str() + 2, &end, 10) : -1;
    if (id < 0 || id > INT32_MAX || !end || *end != 0 || !std::isalpha(static_cast<unsigned char>(idText[0])))
        return UsageError(idText.empty() ? "--id LETTER:ENTRY_ID is required"
                                         : "bad --id (LETTER:ENTRY_ID): " + idText);
    if (out.empty()) return UsageError("--out FILE.png is required");
    if (volumes.empty()) return UsageError("no volume given");
    std::string bad;
    if (!AttachVolumes(volumes, bad)) return UsageError(bad);

    // Drawing needs a QGuiApplication; the tool never shows a window, so it runs offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char qtName[] = "kelvaro-cli";
    char* qtArgv[] = {qtName, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    core::Settings().AdminMode = admin;
    preview::PreviewerList previewers;
    preview::RegisterStandardPreviewers(previewers, admin);

    ScanVolumes(host);
    const char letter = static_cast<char>(idText[0] | 0x20);
    for (std::int32_t i : ListedRows()) {
        const auto& r = core::FileTable[i];
        if (r.DriveLetter != letter || r.EntryId != id) continue;
        preview::Canvas canvas;
        const std::int32_t code =
            preview::PreviewFile(r, canvas, static_cast<std::int32_t>(width), previewers);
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
        if (!image.save(QString::fromStdString(out), "PNG")) {
            std::fprintf(stderr, "kelvaro-cli: cannot write %s\n", out.c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "kelvaro-cli: no record %s among the deleted files found\n", idText.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only the command's own words go through start-up: volume paths are never taken for switches.
    core::StartupInit({});
    core::Settings().Language = core::kEnglishBase; // the tool's output is English and stable
    drivers::InstallEngines();
    cli::StderrHost host;
    core::SetHost(&host);
    core::SetStatusSink(&host);
    cli::InstallStopHandler();

    if (args.empty()) return UsageError("no command given");
    const std::string cmd = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (cmd == "--help" || cmd == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "--version") {
        std::printf("kelvaro-cli %s\n", core::VersionNumber.c_str());
        return 0;
    }
    if (cmd == "drives") {
        for (const auto& a : rest)
            if (!a.empty() && a[0] == '-') return UsageError("unknown option: " + a);
        return Drives(rest);
    }
    if (cmd == "scan") return Scan(rest, host);
    if (cmd == "undelete") return Undelete(rest, host);
    if (cmd == "preview") return Preview(rest, host);
    return UsageError("unknown command: " + cmd);
}
