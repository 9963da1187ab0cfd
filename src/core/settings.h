// The user's settings and the store they live in: a registry file in the
// REGEDIT4 text form under $XDG_CONFIG_HOME/kelvaro/settings.reg, with the
// value names, types and defaults of the Windows registry key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::core {

struct TProgramSettings {
    std::int32_t Language = 10000; // language base; English until the settings are read
    bool AdminMode = false;
    bool KeepFolders = false;
    // Recovered files get their original modified time (and their folders the newest of theirs).
    bool RestoreTimes = true;
    // NTFS scans also list the Zone.Identifier streams (the mark a browser puts on a download).
    bool ListZoneIdentifiers = false;
    std::string TargetFolder;
};

TProgramSettings& Settings();

// ---- Registry values and the file that holds them --------------------------------------------

enum RegType : std::uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
};

struct RegValue {
    std::uint32_t Type = kRegNone;
    std::vector<std::uint8_t> Data; // as the registry stores it: strings with their terminating NUL
};

// All keys of a registry file, in file order. Keys and value names compare
// without regard to ASCII case, as in the registry.
class RegFile {
  public:
    // Parses REGEDIT4 text as far as it is whole: lines it cannot read (and a last line that
    // the file's end cut off) are skipped, never fatal; `damagedLines` receives how many.
    static RegFile Parse(std::string_view text, int* damagedLines = nullptr);
    std::string Serialize() const;

    const RegValue* Find(std::string_view key, std::string_view name) const;
    void Set(std::string_view key, std::string_view name, RegValue v);
    bool HasKey(std::string_view key) const;
    void AddKey(std::string_view key);

  private:
    struct Key {
        std::string Name;
        std::vector<std::pair<std::string, RegValue>> Values;
    };
    Key* FindKey(std::string_view key);
    const Key* FindKey(std::string_view key) const;
    std::vector<Key> keys_;
};

// Writes `contents` to `path` through a temporary file beside it, flushed to the disk before
// it is renamed over the old one: a crash leaves either the old file or the new one, never half
// of one.
bool WriteFileAtomic(const std::string& path, std::string_view contents);

// An open settings key. Changes are written to the file when the key is closed.
class RegKey {
  public:
    RegKey(std::string file, std::string key, RegFile data)
        : file_(std::move(file)), key_(std::move(key)), data_(std::move(data)) {}
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    const RegValue* Query(std::string_view name) const { return data_.Find(key_, name); }
    void Set(std::string_view name, RegValue v);
    // Writes pending changes; false when the file could not be written.
    bool Close();

  private:
    std::string file_;
    std::string key_;
    RegFile data_;
    bool dirty_ = false;
};

// The full path of the key, as the registry file names it.
constexpr std::string_view kSettingsKeyPath = R"(HKEY_CURRENT_USER\SOFTWARE\Brackwater\Kelvaro)";
// $XDG_CONFIG_HOME/kelvaro/settings.reg, or ~/.config/kelvaro/settings.reg.
std::string SettingsFilePath();

// Opens the settings key, creating the file and the key when missing; null when that fails.
// A leading "\" of `keyPath` is dropped first.
std::unique_ptr<RegKey> OpenSettingsKey(std::string_view keyPath = "SOFTWARE\\Brackwater\\Kelvaro");

std::string ReadRegText(const RegKey& key, std::string_view name, std::string_view fallback);
std::int32_t ReadRegNumber(const RegKey& key, std::string_view name, std::int32_t fallback);
void WriteRegText(RegKey& key, std::string_view name, std::string_view text);
void WriteRegNumber(RegKey& key, std::string_view name, std::int32_t number);

// Reads the settings; what the file does not give whole takes its default. Returns a line for
// the status log when the file was damaged (its damaged copy is kept beside it as
// settings.reg.damaged before anything rewrites it), else an empty text.
std::string LoadSettings();
void SaveSettings();

// The language the settings file holds, read without creating or changing anything; the
// desktop's language when none is stored. For kelvaro-cli, which leaves the settings alone.
std::int32_t StoredLanguage();

} // namespace kv::core
