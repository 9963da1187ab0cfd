#include "drivers/engines.h"

#include "browse/trees.h"
#include "fat/fat_engine.h"
#include "ntfs/ntfs_engine.h"
#include "recycler/recycler.h"
#include "volume/discovery.h"

namespace kv::drivers {

using namespace core;

void InstallEngines() {
    recycler::InitRecycleFolderName();
    // The drive tree rediscovers through this; the browsing layer sits below drive discovery.
    browse::SetDriveDiscovery([] { volume::DiscoverDrives(); });
    volume::SetSpaceProbe([](char letter, std::uint8_t kind) -> std::optional<volume::VolumeSpace> {
        if (kind == kFsFat || kind == kFsFat32) {
            if (auto s = fat::ReadFatSpace(letter, kind))
                return volume::VolumeSpace{s->TotalBytes, s->FreeBytes, s->ClusterSize};
        }
        if (kind == kFsNtfs) {
            if (auto s = ntfs::ReadNtfsSpace(letter))
                return volume::VolumeSpace{s->TotalBytes, s->FreeBytes, s->ClusterSize};
        }
        return std::nullopt;
    });
}

} // namespace kv::drivers
