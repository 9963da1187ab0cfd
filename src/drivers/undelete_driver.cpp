/*
 * Writes recovered copies of the checked records below the target folder and reports each outcome.
 * UndeleteBatch collects the checked records and sets up a BatchRun holding the target, manifest,
 * tally and volumes. It passes each record to UndeleteInto, which builds a safe relative path,
 * extracts through BatchVolumes into the target's stream, then finishes or abandons the file, logs
 * a status line, updates the tally and emits a manifest row. BatchVolumes opens each drive once,
 * on first use, and adds its figures when the run is destroyed. UndeleteFile takes the same path
 * for one record, with no manifest.
 */
#include "drivers/undelete_driver.h"

#include "core/catalog.h"
#include "core/file_output.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/text.h"
#include "drivers/figures.h"
#include "drivers/scan_driver.h"
#include "volume/source.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace kv::drivers {

using namespace core;

std::string ExcludeTrailingSeparator(std::string_view s) {
    // Only one separator is removed, e.g. "out//" becomes "out/".
    if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.remove_suffix(1);
    return std::string(s);
}

std::string OutputComponent(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '/' || c == '\0') c = '_';
    if (s.empty()) return "_";
    // The empty name becomes "_", "." becomes "_." and ".." becomes "_..".
    if (s == "." || s == "..") return "_" + s;
    return s;
}

OutputParts OutputPartsFor(const TDeletedFile& rec, bool keepFolders) {
    OutputParts parts;
    if (keepFolders) {
        // A record path is "C:\" and folder names each followed by "\"; anything else (an NTFS path
        // that could not be rebuilt reads "Error") has no folders to keep.
        const std::string_view path = Text(rec.Path);
        // For "C:\Docs\Old\" the rest is "Docs\Old\", giving the folders Docs and Old; the empty
        // piece after the last "\", and any from doubled "\", are skipped.
        if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
            std::string_view rest = path.substr(3);
            while (!rest.empty()) {
                const auto cut = rest.find('\\');
                const std::string_view part = rest.substr(0, cut);
                if (!part.empty()) parts.Folders.push_back(OutputComponent(part));
                if (cut == std::string_view::npos) break;
                rest.remove_prefix(cut + 1);
            }
        }
    }
    parts.Name = OutputComponent(Text(rec.Name));
    return parts;
}

OutputPlace OutputPathFor(const TDeletedFile& rec, std::string_view target, bool keepFolders) {
    // "/" stays the root (folder "" and files "/name"); no target at all means the current folder.
    std::string folder = target.empty() ? std::string(".") : ExcludeTrailingSeparator(target);
    // With target "out/" and folder Docs, the folder is "out/Docs" and the file is
    // "out/Docs/a.txt".
    const OutputParts parts = OutputPartsFor(rec, keepFolders);
    for (const auto& f : parts.Folders)
        folder += "/" + f;
    return {folder, folder + "/" + parts.Name};
}

BatchVolumes::~BatchVolumes() {
    // One end time serves every volume of the batch.
    const auto now = std::chrono::steady_clock::now();
    // A drive whose volume could not be opened adds no figures; examined is 0 for undelete work.
    for (auto& [drive, o] : open_)
        if (o.Volume)
            AddFigures(o.Volume->Letter(), Work::Undelete, o.Volume->Stats(), 0, o.Files, o.Bytes,
                       std::chrono::duration<double>(now - o.Started).count());
}

EngineResult BatchVolumes::Extract(const TDeletedFile& rec, std::ostream& out, WorkSink& sink) {
    if (rec.DriveIndex < 0 || static_cast<std::size_t>(rec.DriveIndex) >= DriveTable.size())
        return EngineResult::Unreadable(Subject::Volume); // its drive is gone
    const volume::FsEngine* engine = volume::EngineFor(rec.FsKind);
    if (!engine) return EngineResult::Broken(Subject::Volume);
    // try_emplace makes at most one entry per drive index, so only the first record of a drive
    // opens it.
    auto [it, fresh] = open_.try_emplace(rec.DriveIndex);
    Open& o = it->second;
    if (fresh) {
        o.Started = std::chrono::steady_clock::now();
        o.Volume = OpenDriveVolume(DriveTable[static_cast<std::size_t>(rec.DriveIndex)].Letter);
        // The failure is stored, so later records of a drive that failed get the same result
        // without a reopen, and the open error is logged once.
        if (!o.Volume)
            o.Failure = EngineResult::Unreadable(Subject::Volume);
        else
            o.Session = engine->OpenExtraction(*o.Volume, sink, o.Failure);
    }
    // A null session means the open or OpenExtraction failed, and the stored Failure is returned.
    if (!o.Session) return o.Failure;
    return o.Session->Extract(rec, out, sink);
}

void BatchVolumes::CountWritten(std::int32_t drive, std::int64_t bytes) {
    // A drive with no entry is ignored.
    if (auto it = open_.find(drive); it != open_.end()) {
        ++it->second.Files;
        it->second.Bytes += static_cast<std::uint64_t>(bytes);
    }
}

namespace {

// What one batch shares: the target, its manifest and its tally.
struct BatchRun {
    BatchRun(OutputSys& sys, const UndeleteOptions& o)
        : Options(o), Target(Settings().TargetFolder.empty() ? "." : Settings().TargetFolder, sys, o.Owner),
          Rows(sys) {}
    const UndeleteOptions& Options;
    OutputTarget Target;
    std::string TargetError; // the target folder itself could not be opened
    Manifest Rows;
    bool WithManifest = false;
    UndeleteSummary Tally;
    BatchVolumes Volumes; // each volume of the batch opened once
};

std::string Reason(int err) {
    return std::strerror(err);
}

// The manifest's text of a result: the status line's words, in English, without the path.
std::string ResultText(std::int32_t result, const std::string& error) {
    switch (result) {
    case kUndeleted:
        return "Undeleted successfully";
    case kUndeleteStopped:
        return "Process interrupted";
    case kMftNotLoaded:
        return "Cannot load MFT";
    case kWriteFailed:
        return "Unable to write: " + error;
    case kCreateFailed:
        return "Error: " + error;
    case kUnsupportedFs:
        return "Unsupported File System";
    case kAlreadyRecovered:
        return "Already recovered";
    // kReadFailed and any code not listed read "Read Error".
    default:
        return "Read Error";
    }
}

std::int32_t UndeleteInto(BatchRun& run, TDeletedFile& rec, bool keepFolders) {
    OutputTarget& target = run.Target;
    const OutputParts parts = OutputPartsFor(rec, keepFolders);
    std::string rel;
    for (const auto& f : parts.Folders)
        rel += f + "/";
    rel += parts.Name;
    std::int32_t result;
    std::string error;
    EngineResult extracted;
    Placement placed;
    // The checks run in this order and the first that applies sets the result; only the last
    // branch reads from the volume.
    if (rec.DriveIndex < 0) {
        result = kReadFailed; // its drive is gone
    } else if (!run.TargetError.empty()) {
        result = kCreateFailed;
        error = run.TargetError;
    } else if (!volume::EngineFor(rec.FsKind)) {
        result = kUnsupportedFs;
    } else if (!target.Begin(parts.Folders, parts.Name, error)) {
        result = kCreateFailed;
    } else {
        HostSink sink = HostSink::Current(true);
        extracted = run.Volumes.Extract(rec, target.Stream(), sink);
        result = UndeleteCodeFor(extracted);
        if (result == kUndeleted) {
            // The record's modification time is passed only when RestoreTimes is on, and Finish's
            // placement can still turn the result into a clash, write or create failure.
            placed = target.Finish(Settings().RestoreTimes ? FileTimeFromLocal(rec.Modified) : std::nullopt);
            if (placed.Result == Placement::AlreadyThere) {
                result = kAlreadyRecovered;
            } else if (placed.Result == Placement::WriteFailed) {
                result = kWriteFailed;
                error = placed.Error;
            } else if (placed.Result == Placement::CreateFailed) {
                result = kCreateFailed;
                error = placed.Error;
            }
        } else {
            // The target's own write error is reported if it has one, otherwise EIO.
            if (result == kWriteFailed) error = Reason(target.WriteError() ? target.WriteError() : EIO);
            target.Abandon(); // nothing half-written keeps a name
        }
    }
    // Link notes are shown for every record, whatever its result.
    for (const std::string& link : target.TakeLinkNotes())
        ShowStatus("Link in the way, not followed: " + link, kPlain, false);
    // When Finish placed the file under another relative path, that path is the one shown and
    // recorded.
    if (!placed.Rel.empty()) rel = placed.Rel;
    const std::string file = target.FullPath(rel);
    switch (result) {
    case kUndeleted:
        ShowStatus(LoadMessage(74) + file, kPlain, false);
        break;
    case kAlreadyRecovered:
        ShowStatus("Already recovered: " + file, kPlain, false);
        break;
    case kUndeleteStopped:
        ShowStatus(LoadMessage(73) + file, kPlain, false);
        break;
    case kMftNotLoaded:
        ShowStatus("Cannot load MFT", kError, true);
        break;
    case kWriteFailed:
        ShowStatus("Unable to write to \"" + file + "\". Disk full? (" + error + ")", kPlain, false);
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
                           std::to_string(rec.Size) + " bytes missing: " + file,
                       kPlain, false);
        else
            ShowStatus(LoadMessage(72) + "Read Error", kPlain, false);
        break;
    }

    UndeleteSummary& tally = run.Tally;
    // Every record is counted once in Files and in exactly one of Written, AlreadyThere or Failed.
    ++tally.Files;
    if (result == kUndeleted) {
        // The figures count the record's size, while the tally counts the bytes Finish reports.
        run.Volumes.CountWritten(rec.DriveIndex, rec.Size);
        ++tally.Written;
        tally.BytesWritten += placed.Bytes;
    } else if (result == kAlreadyRecovered) {
        ++tally.AlreadyThere;
    } else {
        ++tally.Failed;
    }
    // Output and hash are filled only for files written or already there, and are left empty
    // otherwise.
    const bool kept = result == kUndeleted || result == kAlreadyRecovered;
    ManifestRow row{rec.DriveLetter,
                    rec.FsKind,
                    rec.EntryId,
                    std::string(Text(rec.Path)),
                    std::string(Text(rec.Name)),
                    kept ? rel : std::string(),
                    rec.Size,
                    rec.Quality,
                    result,
                    ResultText(result, error),
                    kept ? placed.Sha256 : std::string()};
    if (run.WithManifest) {
        // Add returns text only for the first failed write, so this error is logged at most once.
        if (const std::string failed = run.Rows.Add(row); !failed.empty())
            ShowStatus("Unable to write to the manifest " + failed, kError, false);
    }
    // OnRow receives each row even when no manifest file is written.
    if (run.Options.OnRow) run.Options.OnRow(row);
    return result;
}

// Opens the target folder of a batch; its error fails every file of the batch.
void OpenTarget(BatchRun& run) {
    // An empty string means the target opened; any text fails every record of the batch.
    run.TargetError = run.Target.Open();
}

} // namespace

std::int32_t UndeleteFile(TDeletedFile& rec, bool keepFolders) {
    const UndeleteOptions options;
    // Create is never called here, so WithManifest stays false and no manifest is written.
    BatchRun run(SystemOutput(), options);
    OpenTarget(run);
    const std::int32_t result = UndeleteInto(run, rec, keepFolders);
    // Folder times are set after the file, since writing into a folder changes its time.
    if (Settings().RestoreTimes) run.Target.SetFolderTimes();
    return result;
}

std::int64_t UndeleteBatch(std::int32_t* failures) {
    UndeleteSummary summary;
    const std::int64_t left = UndeleteBatch(UndeleteOptions{}, &summary);
    if (failures) *failures = summary.Failed;
    return left;
}

std::int64_t UndeleteBatch(const UndeleteOptions& options, UndeleteSummary* summary) {
    if (summary) *summary = {};
    std::vector<TDeletedFile*> batch;
    BatchTotal = 0;
    // Pointers are taken in table order and their sizes summed into BatchTotal; BatchDone restarts
    // at 0.
    for (std::int32_t i = 0; i < FileCount; ++i)
        if (FileTable[i].Checked == 1) {
            BatchTotal += FileTable[i].Size;
            batch.push_back(&FileTable[i]);
        }
    BatchDone = 0;
    // When the checked sizes sum to 0 or less, nothing is written and CheckedTotal is returned
    // unchanged.
    if (BatchTotal <= 0) {
        ShowStatus(LoadMessage(55), kError, true);
        return CheckedTotal;
    }
    if (StopRequested) {
        // Stopped before it began (during the scan of a command-line undelete): nothing is written.
        ShowStatus(LoadMessage(53), kPlain, false);
        ShowStatus("Files finished: 0 of " + std::to_string(batch.size()), kPlain, false);
        return CheckedTotal;
    }
    CurrentHost().SetProgress(0);
    ShowStatus(LoadMessage(52), kPlain, false);
    BatchRun run(options.Sys ? *options.Sys : SystemOutput(), options);
    OpenTarget(run);
    // A manifest is tried only if the target opened; if it cannot be created, that is logged and
    // the batch goes on without it.
    if (run.TargetError.empty()) {
        const std::string error = run.Rows.Create(run.Target, std::time(nullptr));
        if (error.empty()) {
            run.WithManifest = true;
            run.Tally.Manifest = run.Rows.Path();
        } else {
            ShowStatus("Unable to write the manifest " + error, kError, false);
        }
    }
    for (TDeletedFile* rec : batch) {
        // The stop check runs before each record, so records not reached stay checked and keep
        // their size in CheckedTotal.
        if (StopRequested) break;
        UndeleteInto(run, *rec, Settings().KeepFolders);
        // Each record handled is unchecked and its size taken off CheckedTotal, whatever its
        // result.
        rec->Checked = 0;
        CheckedTotal -= rec->Size;
    }
    // Writing into a folder changes its time: the folders' own come last.
    if (Settings().RestoreTimes) run.Target.SetFolderTimes();
    ShowStatus(LoadMessage(StopRequested ? 53 : 54), kPlain, false);
    if (StopRequested)
        ShowStatus("Files finished: " + std::to_string(run.Tally.Written + run.Tally.AlreadyThere) + " of " +
                       std::to_string(batch.size()),
                   kPlain, false);
    CurrentHost().SetProgress(100);
    // The tally is copied out before the run is destroyed, and the destruction of BatchVolumes
    // adds the figures.
    if (summary) *summary = run.Tally;
    return CheckedTotal;
}

} // namespace kv::drivers
