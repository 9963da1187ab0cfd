// How kelvaro-cli prints records: a readable table, JSON lines, or TSV.
#pragma once

#include "core/tables.h"
#include "drivers/recovery_manifest.h"
#include "drivers/undelete_driver.h"

#include <cstdio>
#include <string>

namespace kv::cli {

enum class Format { Table, Json, Tsv };

// A JSON string literal of `s`, quotes included.
std::string JsonString(std::string_view s);

// The file-system text of a record: "FAT12/16", "FAT32" or "NTFS".
const char* FsText(std::uint8_t kind);

// With `utc`, dates print in UTC with "+00:00" after them; else in local time.
void SetUtcTimes(bool utc);

std::string JsonRecord(const core::TDeletedFile& r);
// A manifest row of an undelete as one JSON object.
std::string JsonManifestRow(const drivers::ManifestRow& row);
// The line that ends an undelete: files written and their bytes, failed, skipped as already
// there, and `notStarted` files a stop left out.
std::string UndeleteSummaryLine(const drivers::UndeleteSummary& s, std::int32_t notStarted);
std::string TsvHeader();
std::string TsvRecord(const core::TDeletedFile& r);

// Prints the records `rows` (indexes into FileTable) in the chosen format.
void PrintRecords(std::FILE* out, Format f, const std::vector<std::int32_t>& rows);

} // namespace kv::cli
