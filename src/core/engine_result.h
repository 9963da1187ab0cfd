// What an engine's work came to: one result for scans, extractions and previews alike.
//
// Engines return it; the drivers turn it into the status lines and result codes the user sees,
// each in one place (UndeleteCodeFor below, the scan driver's drive error).
#pragma once

#include <cstdint>

namespace kv::core {

enum class Outcome : std::uint8_t {
    Found,       // the work was done: a volume scanned, a file written whole
    Stopped,     // the user stopped it; what was found or written so far stays
    Corrupt,     // the structures read hold values that cannot be right
    IoError,     // the volume could not be opened or read
    WriteFailed, // the output refused bytes (a full disk)
};

// What the damage or the failed read was in.
enum class Subject : std::uint8_t {
    File,       // the file itself: its record, its runs, its clusters
    Volume,     // the volume as a whole: it cannot be opened, or its boot sector is unusable
    Mft,        // the master file table: its own record cannot be loaded
    RootFolder, // the root folder cannot be read
};

struct EngineResult {
    Outcome Code = Outcome::Found;
    Subject What = Subject::File;
    int Errno = 0;            // with IoError: the system's error number, when one is known
    std::int64_t Missing = 0; // bytes of a file that could not be read (written as zeros)

    bool Ok() const { return Code == Outcome::Found && Missing == 0; }

    static EngineResult Done() { return {}; }
    static EngineResult Stop() { return {Outcome::Stopped}; }
    static EngineResult Broken(Subject what) { return {Outcome::Corrupt, what}; }
    static EngineResult Unreadable(Subject what, int err = 0) { return {Outcome::IoError, what, err}; }
    static EngineResult Refused() { return {Outcome::WriteFailed}; }
};

// Result codes of writing one file, as the undelete driver reports them.
enum UndeleteResult : std::int32_t {
    kUndeleted = 0,
    kUndeleteStopped = 1,
    kMftNotLoaded = 2,
    kWriteFailed = 3,
    kCreateFailed = 4,
    kUnsupportedFs = 5,
    kReadFailed = 6,
    // An identical file (same size and bytes) is in the target already: not written again.
    kAlreadyRecovered = 7,
};

// The undelete code of an extraction's result. A file written with bytes missing is a read failure:
// it is not what the volume held.
constexpr UndeleteResult UndeleteCodeFor(const EngineResult& r) {
    switch (r.Code) {
    case Outcome::Found:
        return r.Missing > 0 ? kReadFailed : kUndeleted;
    case Outcome::Stopped:
        return kUndeleteStopped;
    case Outcome::WriteFailed:
        return kWriteFailed;
    case Outcome::Corrupt:
    case Outcome::IoError:
        return r.What == Subject::Mft ? kMftNotLoaded : kReadFailed;
    }
    return kReadFailed;
}

} // namespace kv::core
