// Puts the process-wide recovery state back as a fresh process has it, between tests.
#pragma once

#include "core/tables.h"
#include "volume/source.h"

namespace kv::test {

inline void ResetRecoveryState() {
    core::ClearFileTable();
    core::ClearFolders();
    core::DriveTable.clear();
    core::ResetPools();
    volume::DetachAllVolumes();
    core::StopRequested = false;
}

} // namespace kv::test
