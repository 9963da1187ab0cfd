#include "drivers/figures.h"

#include <cstdio>

namespace kv::drivers {

namespace {
std::vector<VolumeFigures>& Table() {
    static std::vector<VolumeFigures> t;
    return t;
}
} // namespace

const std::vector<VolumeFigures>& Figures() {
    return Table();
}

void ClearFigures() {
    Table().clear();
}

void AddFigures(char letter, Work work, const volume::VolumeStats& read, std::uint64_t examined,
                std::uint64_t files, std::uint64_t bytes, double seconds) {
    VolumeFigures* f = nullptr;
    for (auto& e : Table())
        if (e.Letter == letter && e.For == work) f = &e;
    if (!f) {
        Table().push_back(VolumeFigures{letter, work});
        f = &Table().back();
    }
    f->BytesRead += read.BytesRead;
    f->Reads += read.Reads;
    f->BadSectors += read.BadSectors;
    f->Examined += examined;
    f->FilesWritten += files;
    f->BytesWritten += bytes;
    f->Seconds += seconds;
}

std::string FiguresLine(const VolumeFigures& f) {
    char line[320];
    std::snprintf(line, sizeof line,
                  "stats %c: %s bytes_read=%llu reads=%llu bad_sectors=%llu examined=%llu files_written=%llu "
                  "bytes_written=%llu seconds=%.3f",
                  f.Letter >= 'a' && f.Letter <= 'z' ? f.Letter - 'a' + 'A' : f.Letter,
                  f.For == Work::Scan ? "scan" : "undelete", static_cast<unsigned long long>(f.BytesRead),
                  static_cast<unsigned long long>(f.Reads), static_cast<unsigned long long>(f.BadSectors),
                  static_cast<unsigned long long>(f.Examined),
                  static_cast<unsigned long long>(f.FilesWritten),
                  static_cast<unsigned long long>(f.BytesWritten), f.Seconds);
    return line;
}

} // namespace kv::drivers
