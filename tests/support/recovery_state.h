// Puts the process-wide recovery state back as a fresh process has it, between tests.
#pragma once

#include "core/tables.h"
#include "volume/source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::test {

inline void ResetRecoveryState() {
    core::ClearFileTable();
    core::ClearFolders();
    core::DriveTable.clear();
    core::ResetPools();
    volume::DetachAllVolumes();
    core::StopRequested = false;
}

// Drives of one file-system kind attached for one test; everything the engine left in the tables
// goes with them.
class KindDrives {
  public:
    explicit KindDrives(std::uint8_t kind) : kind_(kind) { core::StopRequested = false; }
    ~KindDrives() { ResetRecoveryState(); }
    KindDrives(const KindDrives&) = delete;
    KindDrives& operator=(const KindDrives&) = delete;

    // Attaches the bytes (or an image file) as `letter`; returns the drive's index.
    std::int32_t Attach(char letter, std::vector<std::uint8_t> bytes) {
        volume::AttachMemoryVolume(letter,
                                   std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
        return AddDrive(letter);
    }
    std::int32_t AttachFile(char letter, const std::string& path) {
        volume::AttachVolume(letter, path);
        return AddDrive(letter);
    }

  private:
    std::int32_t AddDrive(char letter) const {
        core::TDriveInfo d;
        d.Letter = letter;
        d.FsKind = kind_;
        d.Ticked = true;
        core::DriveTable.push_back(std::move(d));
        return static_cast<std::int32_t>(core::DriveTable.size()) - 1;
    }
    std::uint8_t kind_;
};

} // namespace kv::test
