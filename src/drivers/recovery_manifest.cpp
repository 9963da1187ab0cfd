/*
 * Builds and writes the CSV manifest of an undelete batch. ManifestFields turns a row into ordered
 * key/value columns, and CsvLine joins them, keys for the header and values otherwise, quoting
 * each cell through CsvCell. Manifest owns one file descriptor: Create must run first to make the
 * file in the target root and write the header, then Add appends one line per row through Put.
 * Once a write fails, error_ is kept and every later Put and Add does nothing.
 */
#include "drivers/recovery_manifest.h"

#include "core/tables.h"

#include <cerrno>
#include <cstring>

namespace kv::drivers {

std::vector<ManifestField> ManifestFields(const ManifestRow& row) {
    return {
        {"drive", std::string(1, row.Drive), false},
        {"fs", core::FsKindText(row.FsKind), false},
        {"entry_id", std::to_string(row.EntryId), true},
        {"path", row.Path, false},
        {"name", row.Name, false},
        {"output", row.Output, false},
        {"size", std::to_string(row.Size), true},
        {"quality", std::to_string(row.Quality), true},
        {"result", std::to_string(row.Result), true},
        {"result_text", row.ResultText, false},
        {"sha256", row.Sha256, false},
    };
}

std::string ManifestName(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string("kelvaro-recovery-") + stamp + ".csv";
}

namespace {
std::string CsvCell(std::string_view s) {
    // A cell with no comma, quote, CR or LF goes out as it is; otherwise it is wrapped in quotes
    // with each quote doubled, e.g. a"b,c becomes "a""b,c".
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}
} // namespace

std::string CsvLine(const std::vector<ManifestField>& fields, bool header) {
    std::string line;
    for (const auto& f : fields) {
        if (!line.empty()) line += ',';
        line += CsvCell(header ? std::string_view(f.Key) : std::string_view(f.Value));
    }
    return line + "\r\n";
}

Manifest::~Manifest() {
    if (fd_ >= 0) sys_.Close(fd_);
}

std::string Manifest::Create(core::OutputTarget& target, std::time_t when) {
    std::string rel;
    const std::string name = ManifestName(when);
    fd_ = target.CreateInRoot(name, rel);
    if (fd_ < 0) {
        // CreateInRoot gives a negative errno on failure; fd_ goes back to -1 so Put, Add and the
        // destructor see no file.
        const int err = -fd_;
        fd_ = -1;
        return target.FullPath(name) + ": " + std::strerror(err);
    }
    path_ = target.FullPath(rel);
    // Only the keys of a header line are used, so an empty row serves.
    if (!Put(CsvLine(ManifestFields({}), true))) return path_ + ": " + std::strerror(error_);
    return {};
}

bool Manifest::Put(const std::string& line) {
    if (fd_ < 0 || error_) return false;
    // One write a row, so the file read at any moment ends with a whole row.
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t w = sys_.Write(fd_, line.data() + done, line.size() - done);
        // An interrupted write is retried with the same offset.
        if (w == -EINTR) continue;
        if (w <= 0) {
            // A zero-byte write is turned into EIO, so the loop cannot spin forever without
            // progress.
            error_ = w < 0 ? static_cast<int>(-w) : EIO;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

std::string Manifest::Add(const ManifestRow& row) {
    // After the first failure this returns empty, so that failure is reported once and later rows
    // are dropped without a word.
    if (fd_ < 0 || error_) return {};
    if (Put(CsvLine(ManifestFields(row)))) return {};
    return path_ + ": " + std::strerror(error_);
}

} // namespace kv::drivers
