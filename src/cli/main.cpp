// kelvaro-cli: the command-line front end over the same engines as the window.
#include "cli/stderr_host.h"
#include "core/startup.h"
#include "core/tables.h"
#include "volume/discovery.h"
#include "volume/source.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace kv;

constexpr const char* kUsage = R"(usage:
  kelvaro-cli scan [--json | --tsv] [SORT] [FILTER] VOLUME...
  kelvaro-cli undelete --target DIR [--flat] [--id LETTER:ENTRY_ID]... [FILTER] VOLUME...
  kelvaro-cli drives [VOLUME...]
  kelvaro-cli --help | --version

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

const char* KindText(std::uint8_t kind) {
    switch (kind) {
    case core::kFsFat: return "FAT12/16";
    case core::kFsFat32: return "FAT32";
    case core::kFsNtfs: return "NTFS";
    default: return "-";
    }
}

int Drives(const std::vector<std::string>& args) {
    std::string bad;
    if (!AttachVolumes(args, bad)) return UsageError(bad);
    volume::DiscoverDrives(args.empty());
    std::printf("%-6s %-5s %-9s %-12s %16s %8s %16s  %s\n", "Drive", "Kind", "Type", "File system", "Size", "Cluster",
                "Free", "Volume");
    for (const auto& d : core::DriveTable) {
        const auto v = volume::FindVolume(d.Letter);
        std::printf("%-6s %-5d %-9s %-12s %16lld %8d %16lld  %s\n", core::DriveRoot(d.Letter).c_str(), d.FsKind,
                    KindText(d.FsKind), volume::FileSystemName(d.Letter).c_str(),
                    static_cast<long long>(d.TotalBytes), d.ClusterSize, static_cast<long long>(d.FreeBytes),
                    v ? v->Path.c_str() : "");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only the command's own words go through start-up: volume paths are never taken for switches.
    core::StartupInit({});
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
    if (cmd == "scan" || cmd == "undelete") return UsageError("'" + cmd + "' is not available in this build yet");
    return UsageError("unknown command: " + cmd);
}
