// Reads the version record a Kelvaro program file carries in its ".kvversion"
// ELF section: the file version as four 16-bit numbers, a translation entry
// and a string table (ProductName and friends). Layout in docs/formats/version-record.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::core {

constexpr std::string_view kVersionSection = ".kvversion";
constexpr std::string_view kVersionMagic = "KVVERSN1";

class TVersionInfo {
  public:
    explicit TVersionInfo(std::string fileName);
    // Parses a record already in memory (the section's bytes).
    static TVersionInfo FromRecord(std::vector<std::uint8_t> record);

    std::string FileVersion() const; // "3.0.0.602"; empty without a record
    std::string GetString(std::string_view key) const;
    std::string ProductName() const { return GetString("ProductName"); }

    std::string FileName;
    bool Valid = false;
    std::uint32_t Size = 0;
    std::vector<std::uint8_t> Buffer;
    std::string Translation; // e.g. "040904E4"

  private:
    TVersionInfo() = default;
    void ParseBuffer();
};

} // namespace kv::core
