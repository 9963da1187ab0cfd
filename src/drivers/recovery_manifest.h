// The manifest of an undelete batch: one row per file of the batch, saying where it came from,
// where it went and whether it came back whole, with the SHA-256 of the bytes written so a user
// can prove later that a file is what was recovered. Written as CSV beside the recovered files;
// the command line also prints the rows as JSON lines.
#pragma once

#include "core/file_output.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kv::drivers {

struct ManifestRow {
    char Drive = 0;
    std::uint8_t FsKind = 0;
    std::int32_t EntryId = 0;
    std::string Path, Name;
    std::string Output; // below the target, "/"-separated; empty when nothing was written
    std::int64_t Size = 0;
    std::int32_t Quality = 0;
    std::int32_t Result = 0;
    std::string ResultText;
    std::string Sha256; // hex; empty when nothing was written
};

// One column of a row: its key (the CSV header and the JSON key) and its value as text.
struct ManifestField {
    const char* Key;
    std::string Value;
    bool Number;
};
// The columns of a row, in order.
std::vector<ManifestField> ManifestFields(const ManifestRow& row);

// "kelvaro-recovery-YYYYMMDD-HHMMSS.csv" for a local time.
std::string ManifestName(std::time_t when);
// A CSV line (RFC 4180 quoting) ending in CRLF; the header line from the keys when `header`.
std::string CsvLine(const std::vector<ManifestField>& fields, bool header = false);

// The manifest file of one batch, in the target folder.
class Manifest {
  public:
    explicit Manifest(core::OutputSys& sys) : sys_(sys) {}
    ~Manifest();
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;
    // Creates the file (never over another) and writes the header; empty, or the error.
    std::string Create(core::OutputTarget& target, std::time_t when);
    // Appends a row; the first failed write is returned as its error text, later rows are dropped.
    std::string Add(const ManifestRow& row);
    // The full path of the file, once created.
    const std::string& Path() const { return path_; }

  private:
    bool Put(const std::string& line);
    core::OutputSys& sys_;
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

} // namespace kv::drivers
