#include "core/settings.h"

#include "core/catalog.h"
#include "core/startup.h"
#include "core/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace kv::core {

TProgramSettings& Settings() {
    static TProgramSettings s;
    return s;
}

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

// Reads a quoted text with \\ and \" escapes starting at s[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> ParseQuoted(std::string_view s, std::size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '\\' && pos + 1 < s.size()) {
            out.push_back(s[++pos]);
        } else if (c == '"') {
            ++pos;
            return out;
        } else {
            out.push_back(c);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view s) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\\' || s[i] == '\n'))
            ++i;
    };
    skip();
    while (i < s.size()) {
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            c = LowerAscii(c);
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        int hi = hex(s[i]);
        int lo = i + 1 < s.size() ? hex(s[i + 1]) : -1;
        if (hi < 0) return std::nullopt;
        if (lo < 0) { // a single digit
            out.push_back(static_cast<std::uint8_t>(hi));
            ++i;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            i += 2;
        }
        skip();
        if (i < s.size()) {
            if (s[i] != ',') return std::nullopt;
            ++i;
            skip();
        }
    }
    return out;
}

std::optional<RegValue> ParseValue(std::string_view v) {
    RegValue r;
    if (!v.empty() && v[0] == '"') {
        std::size_t pos = 0;
        auto text = ParseQuoted(v, pos);
        if (!text || !TrimText(v.substr(pos)).empty()) return std::nullopt;
        r.Type = kRegSz;
        r.Data.assign(text->begin(), text->end());
        r.Data.push_back(0);
        return r;
    }
    if (v.starts_with("dword:")) {
        std::string digits(TrimText(v.substr(6)));
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        char* end = nullptr;
        unsigned long n = std::strtoul(digits.c_str(), &end, 16);
        if (*end != 0) return std::nullopt;
        r.Type = kRegDword;
        for (int i = 0; i < 4; ++i)
            r.Data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        return r;
    }
    std::string_view rest;
    if (v.starts_with("hex:")) {
        r.Type = kRegBinary;
        rest = v.substr(4);
    } else if (v.starts_with("hex(")) {
        auto close = v.find("):");
        if (close == std::string_view::npos) return std::nullopt;
        std::string t(v.substr(4, close - 4));
        char* end = nullptr;
        unsigned long type = std::strtoul(t.c_str(), &end, 16);
        if (t.empty() || *end != 0) return std::nullopt;
        r.Type = static_cast<std::uint32_t>(type);
        rest = v.substr(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(rest);
    if (!bytes) return std::nullopt;
    r.Data = std::move(*bytes);
    return r;
}

std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string HexList(std::string_view prefix, const std::vector<std::uint8_t>& data) {
    std::string out(prefix);
    std::size_t col = out.size();
    char buf[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        out += buf;
        col += 2;
        if (i + 1 < data.size()) {
            out.push_back(',');
            ++col;
            if (col > 74) { // wrapped as regedit wraps long hex values
                out += "\\\n  ";
                col = 2;
            }
        }
    }
    return out;
}

std::string FormatValue(const RegValue& v) {
    if (v.Type == kRegSz && !v.Data.empty() && v.Data.back() == 0) {
        bool plain = true;
        for (std::size_t i = 0; i + 1 < v.Data.size(); ++i)
            if (v.Data[i] < 0x20) plain = false; // NUL, line breaks: only the hex form keeps them
        if (plain)
            return Quote(std::string_view(reinterpret_cast<const char*>(v.Data.data()), v.Data.size() - 1));
    }
    if (v.Type == kRegDword && v.Data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x",
                      static_cast<unsigned>(v.Data[0] | (v.Data[1] << 8) | (v.Data[2] << 16) |
                                            (static_cast<unsigned>(v.Data[3]) << 24)));
        return buf;
    }
    if (v.Type == kRegBinary) return HexList("hex:", v.Data);
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", v.Type);
    return HexList(prefix, v.Data);
}

} // namespace

RegFile RegFile::Parse(std::string_view text, int* damagedLines) {
    RegFile f;
    Key* current = nullptr;
    std::string logical;
    std::size_t pos = 0;
    int damaged = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The file is written whole, ending in a line break: a last line without one was cut off
        // (a dword cut short would read as another number), and a NUL never belongs in the text.
        const bool torn = nl == std::string_view::npos || line.find('\0') != std::string_view::npos;

        // A value line ending in "\" continues on the next line.
        std::string_view trimmed = TrimText(line);
        if (!logical.empty())
            logical += trimmed;
        else
            logical = std::string(line);
        if (!torn && !trimmed.empty() && trimmed.back() == '\\' &&
            logical.find("=hex") != std::string::npos) {
            logical.pop_back();
            if (pos < text.size()) continue;
        }
        std::string l = std::move(logical);
        logical.clear();

        std::string_view s = TrimText(l);
        if (s.empty() || s[0] == ';') continue;
        if (torn) {
            ++damaged;
            continue;
        }
        if (s == "REGEDIT4" || s == "Windows Registry Editor Version 5.00") continue;
        if (s[0] == '[') {
            current = nullptr;
            if (s.size() < 2 || s.back() != ']') {
                ++damaged;
                continue;
            }
            if (s[1] == '-') continue; // a key deletion: nothing to keep
            f.AddKey(s.substr(1, s.size() - 2));
            current = f.FindKey(s.substr(1, s.size() - 2));
            continue;
        }
        std::string name;
        std::size_t at = 0;
        std::optional<RegValue> value;
        if (s[0] == '@') {
            at = 1;
        } else if (auto q = ParseQuoted(s, at)) {
            name = std::move(*q);
        }
        if (at > 0 && at < s.size() && s[at] == '=') {
            const std::string_view v = TrimText(s.substr(at + 1));
            if (v == "-") continue; // a value deletion
            value = ParseValue(v);
        }
        if (!current || !value) {
            ++damaged;
            continue;
        }
        bool replaced = false;
        for (auto& [n, v] : current->Values)
            if (SameName(n, name)) {
                v = std::move(*value);
                replaced = true;
                break;
            }
        if (!replaced) current->Values.emplace_back(std::move(name), std::move(*value));
    }
    if (damagedLines) *damagedLines = damaged;
    return f;
}

std::string RegFile::Serialize() const {
    std::string out = "REGEDIT4\n";
    for (const auto& k : keys_) {
        out += "\n[" + k.Name + "]\n";
        for (const auto& [name, v] : k.Values)
            out += (name.empty() ? "@" : Quote(name)) + "=" + FormatValue(v) + "\n";
    }
    return out;
}

RegFile::Key* RegFile::FindKey(std::string_view key) {
    for (auto& k : keys_)
        if (SameName(k.Name, key)) return &k;
    return nullptr;
}
const RegFile::Key* RegFile::FindKey(std::string_view key) const {
    for (const auto& k : keys_)
        if (SameName(k.Name, key)) return &k;
    return nullptr;
}
bool RegFile::HasKey(std::string_view key) const {
    return FindKey(key) != nullptr;
}
void RegFile::AddKey(std::string_view key) {
    if (!FindKey(key)) keys_.push_back(Key{std::string(key), {}});
}

const RegValue* RegFile::Find(std::string_view key, std::string_view name) const {
    const Key* k = FindKey(key);
    if (!k) return nullptr;
    for (const auto& [n, v] : k->Values)
        if (SameName(n, name)) return &v;
    return nullptr;
}

void RegFile::Set(std::string_view key, std::string_view name, RegValue v) {
    AddKey(key);
    Key* k = FindKey(key);
    for (auto& [n, old] : k->Values)
        if (SameName(n, name)) {
            old = std::move(v);
            return;
        }
    k->Values.emplace_back(std::string(name), std::move(v));
}

bool WriteFileAtomic(const std::string& path, std::string_view contents) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str()); // left over by a crashed run of the same number
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // On the disk before the rename: otherwise a crash can leave the new name over empty blocks.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename itself is durable once the folder is.
    const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return true;
}

void RegKey::Set(std::string_view name, RegValue v) {
    data_.Set(key_, name, std::move(v));
    dirty_ = true;
}

bool RegKey::Close() {
    if (!dirty_) return true;
    dirty_ = false;
    return WriteFileAtomic(file_, data_.Serialize());
}

std::string SettingsFilePath() {
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = ".config";
    return base + "/kelvaro/settings.reg";
}

namespace {

// The settings file's text and how many of its lines could not be read; nothing when it exists
// but cannot be read at all.
struct SettingsText {
    RegFile Data;
    int Damaged = 0;
    std::string Raw;
};
std::optional<SettingsText> ReadSettingsFile(const std::string& path) {
    SettingsText t;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream ss;
        ss << in.rdbuf();
        t.Raw = ss.str();
    }
    t.Data = RegFile::Parse(t.Raw, &t.Damaged);
    return t;
}

std::unique_ptr<RegKey> OpenKeyOf(SettingsText text, std::string_view keyPath, const std::string& path) {
    if (!keyPath.empty() && keyPath[0] == '\\') keyPath.remove_prefix(1);
    const std::string full = "HKEY_CURRENT_USER\\" + std::string(keyPath);
    if (!text.Data.HasKey(full)) {
        text.Data.AddKey(full);
        if (!WriteFileAtomic(path, text.Data.Serialize())) return nullptr;
    }
    return std::make_unique<RegKey>(path, full, std::move(text.Data));
}

} // namespace

std::unique_ptr<RegKey> OpenSettingsKey(std::string_view keyPath) {
    const std::string path = SettingsFilePath();
    auto text = ReadSettingsFile(path);
    if (!text) return nullptr;
    return OpenKeyOf(std::move(*text), keyPath, path);
}

std::string ReadRegText(const RegKey& key, std::string_view name, std::string_view fallback) {
    const RegValue* v = key.Query(name);
    if (!v) return std::string(fallback);
    switch (v->Type) {
    case kRegSz:
    case kRegExpandSz: {
        std::string s(v->Data.begin(), v->Data.end());
        if (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
    case kRegDword:
    case kRegBinary:
        if (v->Type == kRegBinary && v->Data.size() != 4) return {};
        return std::to_string(ReadRegNumber(key, name, 0));
    default:
        return {};
    }
}

std::int32_t ReadRegNumber(const RegKey& key, std::string_view name, std::int32_t fallback) {
    const RegValue* v = key.Query(name);
    if (!v || (v->Type != kRegDword && v->Type != kRegBinary)) return fallback;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < v->Data.size() && i < 4; ++i)
        n |= static_cast<std::uint32_t>(v->Data[i]) << (8 * i);
    return static_cast<std::int32_t>(n);
}

void WriteRegText(RegKey& key, std::string_view name, std::string_view text) {
    RegValue v{kRegSz, std::vector<std::uint8_t>(text.begin(), text.end())};
    v.Data.push_back(0);
    key.Set(name, std::move(v));
}

void WriteRegNumber(RegKey& key, std::string_view name, std::int32_t number) {
    auto n = static_cast<std::uint32_t>(number);
    key.Set(name, RegValue{kRegDword,
                           {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}});
}

std::string LoadSettings() {
    const std::string path = SettingsFilePath();
    auto text = ReadSettingsFile(path);
    if (!text) return {};
    std::string problem;
    if (text->Damaged > 0) {
        // Kept before anything rewrites the file: the lines left out may still matter to someone.
        const std::string copy = path + ".damaged";
        const bool kept = WriteFileAtomic(copy, text->Raw);
        problem = "The settings file " + path + " is damaged: " + std::to_string(text->Damaged) +
                  (text->Damaged == 1 ? " line" : " lines") +
                  " could not be read, their settings take their defaults" +
                  (kept ? " (the damaged file is kept as " + copy + ")" : "");
    }
    auto key = OpenKeyOf(std::move(*text), "SOFTWARE\\Brackwater\\Kelvaro", path);
    if (!key) return problem;
    auto& s = Settings();
    s.TargetFolder = std::string(TrimText(ReadRegText(*key, "path", DocumentsFolder)));
    // No language stored yet: the desktop's, kept from now on so that later starts agree.
    if (key->Query("language")) {
        s.Language = ReadRegNumber(*key, "language", kEnglishBase);
    } else {
        s.Language = LanguageFromEnvironment();
        WriteRegNumber(*key, "language", s.Language);
    }
    s.KeepFolders = ReadRegNumber(*key, "kfs", 1) != 0;
    s.RestoreTimes = ReadRegNumber(*key, "times", 1) != 0;
    key.reset();
    std::error_code ec;
    if (!s.TargetFolder.empty()) std::filesystem::create_directories(s.TargetFolder, ec);
    return problem;
}

std::int32_t StoredLanguage() {
    const std::string path = SettingsFilePath();
    if (auto text = ReadSettingsFile(path)) {
        // Never closed dirty, so nothing is written back.
        const RegKey key(path, std::string(kSettingsKeyPath), std::move(text->Data));
        if (key.Query("language")) return ReadRegNumber(key, "language", kEnglishBase);
    }
    return LanguageFromEnvironment();
}

void SaveSettings() {
    auto key = OpenSettingsKey();
    if (!key) return;
    const auto& s = Settings();
    if (s.TargetFolder != DocumentsFolder) WriteRegText(*key, "path", s.TargetFolder);
    WriteRegNumber(*key, "language", s.Language);
    WriteRegNumber(*key, "kfs", s.KeepFolders ? 1 : 0);
    WriteRegNumber(*key, "times", s.RestoreTimes ? 1 : 0);
    key->Close();
}

} // namespace kv::core
