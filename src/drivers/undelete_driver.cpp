#include "drivers/undelete_driver.h"

#include "core/catalog.h"
#include "core/file_output.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/text.h"
#include "drivers/figures.h"
#include "drivers/scan_driver.h"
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

BatchVolumes::~BatchVolumes() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [drive, o] : open_)
        if (o.Volume)
            AddFigures(o.Volume->Letter(), o.Volume->Stats(), 0, o.Files, o.Bytes,
                       std::chrono::duration<double>(now - o.Started).count());
}

EngineResult BatchVolumes::Extract(const TDeletedFile& rec, std::ostream& out, WorkSink& sink) {
    if (rec.DriveIndex < 0 || static_cast<std::size_t>(rec.DriveIndex) >= DriveTable.size())
        return EngineResult::Unreadable(Subject::Volume); // its drive is gone
    const volume::FsEngine* engine = volume::EngineFor(rec.FsKind);
    if (!engine) return EngineResult::Broken(Subject::Volume);
    auto [it, fresh] = open_.try_emplace(rec.DriveIndex);
    Open& o = it->second;
    if (fresh) {
        o.Started = std::chrono::steady_clock::now();
        o.Volume = OpenDriveVolume(DriveTable[static_cast<std::size_t>(rec.DriveIndex)].Letter);
        if (!o.Volume)
            o.Failure = EngineResult::Unreadable(Subject::Volume);
        else
            o.Session = engine->OpenExtraction(*o.Volume, sink, o.Failure);
    }
    if (!o.Session) return o.Failure;
    return o.Session->Extract(rec, out, sink);
}

void BatchVolumes::CountWritten(std::int32_t drive, std::int64_t bytes) {
    if (auto it = open_.find(drive); it != open_.end()) {
        ++it->second.Files;
        it->second.Bytes += static_cast<std::uint64_t>(bytes);
    }
}

std::int32_t UndeleteFile(TDeletedFile& rec, bool keepFolders, BatchVolumes* volumes) {
    BatchVolumes alone;
    if (!volumes) volumes = &alone;
    const OutputPlace out = OutputPathFor(rec, Settings().TargetFolder, keepFolders);
    std::int32_t result;
    std::string error;
    EngineResult extracted;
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
        } else if (!volume::EngineFor(rec.FsKind)) {
            result = kUnsupportedFs;
        } else {
            HostSink sink = HostSink::Current(true);
            extracted = volumes->Extract(rec, file.Stream(), sink);
            result = UndeleteCodeFor(extracted);
            if (result == kUndeleted) volumes->CountWritten(rec.DriveIndex, rec.Size);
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
        // A file written with bytes it could not read is not the file: say how much of it is missing.
        if (extracted.Missing > 0)
            ShowStatus(LoadMessage(72) + "Read Error, " + std::to_string(extracted.Missing) + " of " +
                           std::to_string(rec.Size) + " bytes missing: " + out.File,
                       kPlain, false);
        else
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
    {
        BatchVolumes volumes;
        for (TDeletedFile* rec : batch) {
            if (StopRequested) break;
            if (UndeleteFile(*rec, Settings().KeepFolders, &volumes) != kUndeleted && failures) ++*failures;
            rec->Checked = 0;
            CheckedTotal -= rec->Size;
        }
    }
    g_batchOutputs = nullptr;
    ShowStatus(LoadMessage(StopRequested ? 53 : 54), kPlain, false);
    CurrentHost().SetProgress(100);
    return CheckedTotal;
}

} // namespace kv::drivers
