// The administrator-mode dumps' reading and naming rules, apart from the window.
#pragma once

#include "core/tables.h"

#include <QString>

#include <cstdint>
#include <string_view>

namespace kv::ui {

// Sector 0 of the drive (512 bytes) into `dest`; false when it cannot be read.
bool ReadBootSectorRaw(char letter, std::uint8_t* dest);
// The raw 1024 bytes at an NTFS record's file record (no fixups applied); false for a record
// that is not NTFS, has no record position, or whose volume cannot be read there.
bool ReadMftRecordRaw(const core::TDeletedFile& record, std::uint8_t* dest);
// The chosen file name with its extension replaced by `extension` (appended when it has none).
QString DumpFileName(const QString& chosen, const QString& extension);
// report.doc -> report.mft.bin, archive.tar.gz -> archive.tar.mft.bin.
QString SuggestedMftName(std::string_view name);

} // namespace kv::ui
