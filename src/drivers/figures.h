// What the drivers took from each volume and gave back: the figures `kelvaro-cli --stats` prints,
// and what a user sees of a slow or failing device.
#pragma once

#include "volume/volume.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::drivers {

// The work a volume's figures were gathered for.
enum class Work : std::uint8_t { Scan, Undelete };

struct VolumeFigures {
    char Letter = 0;
    Work For = Work::Scan;
    std::uint64_t BytesRead = 0;  // from the volume
    std::uint64_t Reads = 0;      // read calls that reached it
    std::uint64_t BadSectors = 0; // sectors that could not be read
    std::uint64_t Examined = 0;   // directory entries or MFT records looked at
    std::uint64_t FilesWritten = 0;
    std::uint64_t BytesWritten = 0;
    double Seconds = 0; // wall time spent on the volume
};

// The figures gathered since the last ClearFigures, one entry per volume and work in the order
// first met.
const std::vector<VolumeFigures>& Figures();
void ClearFigures();
// Adds to the entry of `letter` and `work` what `volume` was asked for, and the rest.
void AddFigures(char letter, Work work, const volume::VolumeStats& read, std::uint64_t examined,
                std::uint64_t files, std::uint64_t bytes, double seconds);

// One entry as a line of words and key=value pairs, e.g.
// "stats C: scan bytes_read=207618048 reads=215 bad_sectors=0 examined=202404 files_written=0
// bytes_written=0 seconds=0.412" (on one line).
std::string FiguresLine(const VolumeFigures& f);

} // namespace kv::drivers
