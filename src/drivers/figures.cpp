#include "drivers/figures.h"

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

void AddFigures(char letter, const volume::VolumeStats& read, std::uint64_t examined, std::uint64_t files,
                std::uint64_t bytes, double seconds) {
    VolumeFigures* f = nullptr;
    for (auto& e : Table())
        if (e.Letter == letter) f = &e;
    if (!f) {
        Table().push_back(VolumeFigures{letter});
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

} // namespace kv::drivers
