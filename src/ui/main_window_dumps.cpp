// Ttool: the administrator-mode dumps. "Read 1st Sector" saves sector 0 of every ticked drive,
// "Read selected MFT" the raw 1024 bytes at the file record of every checked NTFS file, each
// through SaveDialog1 as raw bytes (.bin) or as hex dump text (.txt).
#include "ui/main_window.h"

#include "core/bytes.h"
#include "core/host.h"
#include "core/tables.h"
#include "diag/hex_dump.h"
#include "ui/dumps.h"
#include "ui/prompts.h"
#include "volume/buffer.h"
#include "volume/volume.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <array>

namespace kv::ui {

namespace {

// Each description is paired with its pattern. SaveDump treats filter index 1 as raw .bin and
// index 2 as hex dump .txt.
constexpr char kDumpFilter[] = "Binary file (*.bin)|*.bin|Hex Dump (*.txt)|*.txt";

} // namespace

// Pumps events before opening the volume. Returns false when the volume cannot be opened, the boot
// sector reader reports a nonzero State, or fewer than 512 bytes arrive. dest must hold 512 bytes.
bool ReadBootSectorRaw(char letter, std::uint8_t* dest) {
    core::CurrentHost().PumpEvents();
    int error = 0;
    const auto vol = volume::Volume::Open(letter, error);
    if (!vol) return false;
    auto reader = volume::TBuffer::OpenBootSector(*vol);
    if (!reader || reader->State != 0 || reader->Data.size() < 512) return false;
    std::copy_n(reader->Data.begin(), 512, dest);
    return true;
}

// Only NTFS records with a positive EntryCluster are read. Sector 0 gives bytes per sector
// (little-endian word at 11, 0 if unreadable) and sectors per cluster (byte 13). Example: 512 and
// 8, cluster 100, EntryOffset 1024 give sector 100*8+2 = 802, read at byte 410624. dest must hold
// 1024 bytes.
bool ReadMftRecordRaw(const core::TDeletedFile& record, std::uint8_t* dest) {
    if (record.FsKind != core::kFsNtfs || record.EntryCluster <= 0) return false;
    int error = 0;
    const auto vol = volume::Volume::Open(record.DriveLetter, error);
    if (!vol) return false;
    auto reader = volume::TBuffer::OpenVolume(*vol, false, 64);
    if (!reader || reader->State != 0) return false;
    std::array<std::uint8_t, 512> boot{};
    if (!reader->Read(512, boot.data(), 0).Whole()) return false;
    core::Bytes b(boot.data(), boot.size());
    const std::int64_t bytesPerSector = core::ReadLeOr<std::uint16_t>(b, 11, 0);
    const std::int64_t sectorsPerCluster = boot[13];
    if (bytesPerSector <= 0 || sectorsPerCluster <= 0) return false;
    // Every factor is a claim from the volume: refuse a position past 64 bits.
    const std::int64_t offset = record.EntryOffset / bytesPerSector;
    if (record.EntryCluster > (INT64_MAX - offset) / sectorsPerCluster) return false;
    const std::int64_t sector = record.EntryCluster * sectorsPerCluster + offset;
    if (sector > INT64_MAX / bytesPerSector) return false;
    return reader->Read(1024, dest, sector * bytesPerSector).Whole();
}

// Strips an extension only when the last dot follows the last slash, so a dotted folder survives.
// For example, "/a.b/c" gives "/a.b/c.txt", and "/a/c.bin" gives "/a/c.txt".
QString DumpFileName(const QString& chosen, const QString& extension) {
    const int slash = static_cast<int>(chosen.lastIndexOf(QLatin1Char('/')));
    const int dot = static_cast<int>(chosen.lastIndexOf(QLatin1Char('.')));
    return (dot > slash ? chosen.left(dot) : chosen) + extension;
}

// "report.doc" becomes "report.mft.bin"; a name without a dot is kept whole.
QString SuggestedMftName(std::string_view name) {
    const auto dot = name.rfind('.');
    return QString::fromStdString(std::string(dot == std::string_view::npos ? name : name.substr(0, dot))) +
           QStringLiteral(".mft.bin");
}

// Shows the dialog and writes the block; false when the file could not be written, which ends the
// command.
bool Ttool::SaveDump(const std::uint8_t* bytes, std::size_t count) {
    QString chosen;
    int filterIndex = 0;
    // A cancelled dialog counts as success, so the calling loop moves on to the next drive or
    // record.
    if (!CurrentPrompts().RunSaveDialog(*SaveDialog1_, chosen, filterIndex)) return true;
    const std::string ext = diag::FilterExtension(kDumpFilter, filterIndex);
    const QString name = DumpFileName(chosen, QString::fromStdString(ext));
    QFile file(name);
    QByteArray contents;
    if (filterIndex == 1) {
        contents = QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
    } else if (filterIndex == 2) {
        contents = QByteArray::fromStdString(diag::HexDump({bytes, count}, count));
    }
    // Opening, a short write and a failed flush all count as failure. The message goes both to the
    // status log and to a message box.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size() ||
        !file.flush()) {
        const QString error = QStringLiteral("Cannot write %1: %2").arg(name, file.errorString());
        core::ShowStatus(error.toStdString(), core::kError, false);
        CurrentPrompts().ShowMessage(this, error, core::kError);
        return false;
    }
    return true;
}

void Ttool::Read1stSectorClick() {
    // The letters first: reading pumps events, and a drive may leave the table meanwhile.
    std::string letters;
    for (const core::TDriveInfo& drive : core::DriveTable)
        if (drive.Ticked) letters += drive.Letter;
    // Drives whose boot sector cannot be read are skipped without a message.
    for (const char letter : letters) {
        std::array<std::uint8_t, 512> block{};
        if (!ReadBootSectorRaw(letter, block.data())) continue;
        SaveDialog1_->selectFile(QStringLiteral("boot sector - drive ") + QLatin1Char(letter) +
                                 QStringLiteral(".bin"));
        // A failed write ends the command, so later drives are not offered.
        if (!SaveDump(block.data(), block.size())) return;
    }
}

void Ttool::ReadMFTClick() {
    // Only records whose Checked is exactly 1 are dumped. Unreadable records are skipped, and a
    // failed write stops the loop.
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const core::TDeletedFile& record = core::FileTable[i];
        if (record.Checked != 1) continue;
        std::array<std::uint8_t, 1024> block{};
        if (!ReadMftRecordRaw(record, block.data())) continue;
        SaveDialog1_->selectFile(SuggestedMftName(core::Text(record.Name)));
        if (!SaveDump(block.data(), block.size())) return;
    }
}

} // namespace kv::ui
