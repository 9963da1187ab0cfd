#include "drivers/undelete_driver.h"

#include "core/catalog.h"
#include "core/file_output.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/text.h"
#include "fat/fat_engine.h"
#include "ntfs/ntfs_engine.h"
#include "volume/source.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace kv::drivers {

using namespace core;

namespace fs = std::filesystem;

namespace {
// Output files written by the running batch: a second file of the same name in the same folder
// gets a numbered name instead of replacing the first one.
std::set<std::string>* g_batchOutputs = nullptr;

std::string UniqueInBatch(const std::string& folder, const std::string& name) {
    std::string path = folder + "/" + name;
    if (!g_batchOutputs) return path;
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int n = 2; g_batchOutputs->contains(path); ++n)
        path = folder + "/" + stem + " (" + std::to_string(n) + ")" + ext;
    g_batchOutputs->insert(path);
    return path;
}

// The disk a block device belongs to (itself for a whole disk).
dev_t DiskOf(dev_t dev) {
    const std::string sys = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::error_code ec;
    if (!fs::exists(sys + "/partition", ec)) return dev;
    std::ifstream in(fs::canonical(sys, ec).parent_path() / "dev");
    unsigned ma = 0, mi = 0;
    char colon = 0;
    if (in >> ma >> colon >> mi && colon == ':') return makedev(ma, mi);
    return dev;
}
} // namespace

std::string ExcludeTrailingSeparator(std::string_view s) {
    if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.remove_suffix(1);
    return std::string(s);
}

std::string OutputComponent(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '/' || c == '\0') c = '_';
    if (s.empty()) return "_";
    if (s == "." || s == "..") return "_" + s;
    return s;
}

OutputPlace OutputPathFor(const TDeletedFile& rec, std::string_view target, bool keepFolders) {
    // "/" stays the root (folder "" and files "/name"); no target at all means the current folder.
    std::string folder = target.empty() ? std::string(".") : ExcludeTrailingSeparator(target);
    if (keepFolders) {
        // A record path is "C:\" and folder names each followed by "\"; anything else (an NTFS path
        // that could not be rebuilt reads "Error") has no folders to keep.
        const std::string_view path = Text(rec.Path);
        if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
            std::string_view rest = path.substr(3);
            while (!rest.empty()) {
                const auto cut = rest.find('\\');
                const std::string_view part = rest.substr(0, cut);
                if (!part.empty()) folder += "/" + OutputComponent(part);
                if (cut == std::string_view::npos) break;
                rest.remove_prefix(cut + 1);
            }
        }
    }
    return {folder, UniqueInBatch(folder, OutputComponent(Text(rec.Name)))};
}

bool TargetOnSourceDrive(std::int32_t count, const std::string& target) {
    if (target.empty() || target[0] == '\\') return false;
    // The nearest existing folder of the target tells which device it is on.
    fs::path p = fs::absolute(target);
    struct stat st {};
    while (::stat(p.c_str(), &st) != 0) {
        if (!p.has_parent_path() || p.parent_path() == p) return false;
        p = p.parent_path();
    }
    const dev_t targetDisk = DiskOf(st.st_dev);
    for (std::int32_t i = 0; i < count && i < FileCount; ++i) {
        const TDeletedFile& r = FileTable[i];
        if (r.Checked != 1) continue;
        // Letters that still match the old form: a target given as "D:\..." on drive d.
        if (UpperAscii(target[0]) == UpperAscii(r.DriveLetter) && target.size() > 1 && target[1] == ':')
            return true;
        auto v = volume::FindVolume(r.DriveLetter);
        struct stat vs {};
        if (!v || v->Path.empty() || ::stat(v->Path.c_str(), &vs) != 0 || !S_ISBLK(vs.st_mode)) continue;
        if (vs.st_rdev == st.st_dev || DiskOf(vs.st_rdev) == targetDisk) return true;
    }
    return false;
}

std::int32_t UndeleteFile(TDeletedFile& rec, bool keepFolders) {
    const OutputPlace out = OutputPathFor(rec, Settings().TargetFolder, keepFolders);
    std::int32_t result;
    std::string error;
    if (rec.DriveIndex < 0) {
        result = kReadFailed; // its drive is gone
    } else {
        std::error_code ec;
        fs::create_directories(out.Folder.empty() ? "/" : out.Folder, ec);
        OutputFile file(out.File);
        if (ec)
            error = ec.message();
        else if (!file.Ok())
            error = file.Error();
        if (!error.empty()) {
            result = kCreateFailed;
        } else {
            switch (rec.FsKind) {
            case kFsFat:
            case kFsFat32:
                result = fat::ExtractFatFile(rec, file.Stream(), true);
                break;
            case kFsNtfs:
                result = ntfs::ExtractNtfsFile(rec, file.Stream(), true);
                break;
            default:
                result = kUnsupportedFs;
            }
        }
    }
    switch (result) {
    case kUndeleted:
        ShowStatus(LoadMessage(74) + out.File, kPlain, false);
        break;
    case kUndeleteStopped:
        ShowStatus(LoadMessage(73) + out.File, kPlain, false);
        break;
    case kMftNotLoaded:
        ShowStatus("Cannot load MFT", kError, true);
        break;
    case kWriteFailed:
        ShowStatus("Unable to write to \"" + out.File + "\". Disk full?", kPlain, false);
        break;
    case kCreateFailed:
        ShowStatus(LoadMessage(72) + error, kPlain, false);
        break;
    case kUnsupportedFs:
        ShowStatus(LoadMessage(72) + "Unsupported File System", kPlain, false);
        break;
    default:
        ShowStatus(LoadMessage(72) + "Read Error", kPlain, false);
        break;
    }
    return result;
}

std::int64_t UndeleteBatch(std::int32_t* failures) {
    if (failures) *failures = 0;
    std::vector<TDeletedFile*> batch;
    BatchTotal = 0;
    for (std::int32_t i = 0; i < FileCount; ++i)
        if (FileTable[i].Checked == 1) {
            BatchTotal += FileTable[i].Size;
            batch.push_back(&FileTable[i]);
        }
    BatchDone = 0;
    if (BatchTotal <= 0) {
        ShowStatus(LoadMessage(55), kError, true);
        return CheckedTotal;
    }
    CurrentHost().SetProgress(0);
    ShowStatus(LoadMessage(52), kPlain, false);
    std::set<std::string> outputs;
    g_batchOutputs = &outputs;
    for (TDeletedFile* rec : batch) {
        if (StopRequested) break;
        CurrentDrive = rec->DriveIndex;
        if (UndeleteFile(*rec, Settings().KeepFolders) != kUndeleted && failures) ++*failures;
        rec->Checked = 0;
        CheckedTotal -= rec->Size;
    }
    g_batchOutputs = nullptr;
    ShowStatus(LoadMessage(StopRequested ? 53 : 54), kPlain, false);
    CurrentHost().SetProgress(100);
    return CheckedTotal;
}

} // namespace kv::drivers
