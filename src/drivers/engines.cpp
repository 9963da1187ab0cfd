#include "drivers/engines.h"

#include "browse/trees.h"
#include "exfat/exfat_engine.h"
#include "fat/fat_engine.h"
#include "ntfs/ntfs_engine.h"
#include "recycler/recycler.h"
#include "volume/discovery.h"
#include "volume/engine.h"

namespace kv::drivers {

using namespace core;

void InstallEngines() {
    recycler::InitRecycleFolderName();
    // The drive tree rediscovers through this; the browsing layer sits below drive discovery.
    browse::SetDriveDiscovery([] { volume::DiscoverDrives(); });
    // Probed in this order: NTFS first, whose boot sector also carries FAT-like fields.
    volume::RegisterEngine(ntfs::NtfsEngine());
    // Before FAT: an exFAT boot sector is refused by FAT's probe, but is told by its own name first.
    volume::RegisterEngine(exfat::ExfatEngine());
    volume::RegisterEngine(fat::FatEngine(kFsFat32));
    volume::RegisterEngine(fat::FatEngine(kFsFat));
}

} // namespace kv::drivers
