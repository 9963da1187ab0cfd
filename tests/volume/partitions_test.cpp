// Partition tables: MBR with its extended chain, GPT with its CRCs and backup, both sector sizes;
// file systems told by their boot sectors; bad tables giving a message and what can be trusted;
// reads confined to a partition; one letter per partition.
#include "core/tables.h"
#include "support/partition_builder.h"
#include "support/recovery_state.h"
#include "volume/discovery.h"
#include "volume/partitions.h"
#include "volume/source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace kv::volume {
namespace {

using test::DiskImage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Part {
    std::int32_t Number;
    std::uint64_t Offset, Length;
    std::uint8_t Kind;
    friend bool operator==(const Part&, const Part&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Part& p) {
        return o << "#" << p.Number << " at " << p.Offset << " +" << p.Length << " kind " << int(p.Kind);
    }
};

class PartitionsTest : public ::testing::Test {
  protected:
    ~PartitionsTest() override {
        test::ResetRecoveryState();
        std::remove(path_.c_str());
    }
    // Writes the image to a file; returns its path.
    const std::string& Write(const DiskImage& img) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(img.Bytes.data()),
                   static_cast<std::streamsize>(img.Bytes.size()));
        return path_;
    }
    PartitionTable Table(const DiskImage& img) {
        const int fd = ::open(Write(img).c_str(), O_RDONLY);
        PartitionTable t = ReadPartitionTable(fd, img.Bytes.size());
        ::close(fd);
        return t;
    }
    static std::vector<Part> Parts(const PartitionTable& t) {
        std::vector<Part> r;
        for (const Partition& p : t.Partitions)
            r.push_back({p.Number, p.Offset, p.Length, p.Kind});
        return r;
    }
    std::string path_ = ::testing::TempDir() + "/kv-partitions-" + std::to_string(::getpid()) + ".img";
};

TEST_F(PartitionsTest, MbrPrimariesAndLogicalPartitionsInTableOrder) {
    DiskImage img(8192);
    img.MbrEntry(0, 0, 0x0C, 64, 1000);      // FAT32 by type and boot sector
    img.MbrEntry(0, 1, 0x83, 1100, 500);     // "Linux" type byte, but exFAT inside: the boot sector decides
    img.MbrEntry(0, 2, 0x05, 2000, 4000);    // extended: two logical partitions
    img.MbrEntry(0, 3, 0x07, 7000, 1000);    // NTFS type byte, nothing inside
    img.MbrEntry(2000, 0, 0x07, 10, 990);    // logical 5: NTFS at 2010
    img.MbrEntry(2000, 1, 0x05, 1000, 2000); // next EBR at 3000
    img.MbrEntry(3000, 0, 0x0E, 10, 1500);   // logical 6: FAT16 at 3010
    img.BootSector(64, "fat32");
    img.BootSector(1100, "exfat");
    img.BootSector(2010, "ntfs");
    img.BootSector(3010, "fat16");
    const PartitionTable t = Table(img);
    EXPECT_EQ(t.Scheme, "dos");
    EXPECT_THAT(t.Problems, IsEmpty());
    EXPECT_THAT(Parts(t), ElementsAre(Part{1, 64 * 512, 1000 * 512, core::kFsFat32},
                                      Part{2, 1100 * 512, 500 * 512, core::kFsExfat},
                                      Part{4, 7000 * 512, 1000 * 512, core::kFsOther},
                                      Part{5, 2010 * 512, 990 * 512, core::kFsNtfs},
                                      Part{6, 3010 * 512, 1500 * 512, core::kFsFat}));
}

TEST_F(PartitionsTest, GptInBothSectorSizes) {
    for (std::uint32_t ss : {512u, 4096u}) {
        SCOPED_TRACE(ss);
        DiskImage img(ss == 512 ? 8192 : 1024, ss);
        const std::uint64_t first = img.GptFirstUsable() + 10;
        img.Gpt({{first, first + 99}, {first + 200, first + 299}});
        img.BootSector(first, "exfat");
        img.BootSector(first + 200, "ntfs");
        const PartitionTable t = Table(img);
        EXPECT_EQ(t.Scheme, "gpt");
        EXPECT_EQ(t.SectorSize, ss);
        EXPECT_THAT(t.Problems, IsEmpty());
        EXPECT_THAT(Parts(t), ElementsAre(Part{1, first * ss, 100 * ss, core::kFsExfat},
                                          Part{2, (first + 200) * ss, 100 * ss, core::kFsNtfs}));
    }
}

TEST_F(PartitionsTest, GptWithADamagedPrimaryHeaderUsesTheBackup) {
    DiskImage img(8192);
    const std::uint64_t first = img.GptFirstUsable();
    img.Gpt({{first, first + 99}});
    img.BootSector(first, "fat32");
    img.Bytes[512 + 40] ^= 0xFF; // the primary header's first usable LBA, under its CRC
    const PartitionTable t = Table(img);
    EXPECT_EQ(t.Scheme, "gpt");
    EXPECT_THAT(Parts(t), ElementsAre(Part{1, first * 512, 100 * 512, core::kFsFat32}));
    EXPECT_THAT(t.Problems, ElementsAre(HasSubstr("the primary GPT header is damaged")));
}

TEST_F(PartitionsTest, EntriesThatCannotAllBeRightGiveAMessageAndTheTrustedOnes) {
    DiskImage img(4096);
    img.MbrEntry(0, 0, 0x0C, 100, 1000);
    img.MbrEntry(0, 1, 0x0C, 500, 1000);  // overlaps the first
    img.MbrEntry(0, 2, 0x0C, 9000, 100);  // starts past the end
    img.MbrEntry(0, 3, 0x0C, 3000, 5000); // runs past the end: what is there is kept
    img.BootSector(100, "fat32");
    img.BootSector(3000, "fat32");
    const PartitionTable t = Table(img);
    EXPECT_THAT(Parts(t), ElementsAre(Part{1, 100 * 512, 1000 * 512, core::kFsFat32},
                                      Part{4, 3000 * 512, 1096 * 512, core::kFsFat32}));
    EXPECT_THAT(t.Problems, ElementsAre(HasSubstr("partition 2 overlaps partition 1"),
                                        HasSubstr("partition 3 starts past the end"),
                                        HasSubstr("partition 4 runs 1998848 bytes past the end")));
}

TEST_F(PartitionsTest, ExtendedChainThatComesBackEnds) {
    DiskImage img(8192);
    img.MbrEntry(0, 0, 0x05, 1000, 6000);
    img.MbrEntry(1000, 0, 0x0C, 10, 100); // logical 5
    img.MbrEntry(1000, 1, 0x05, 0, 6000); // "next" EBR is this one again
    img.BootSector(1010, "fat32");
    const PartitionTable t = Table(img);
    ASSERT_FALSE(t.Partitions.empty());
    EXPECT_EQ(Parts(t)[0], (Part{5, 1010 * 512, 100 * 512, core::kFsFat32}));
    for (std::size_t i = 1; i < t.Partitions.size(); ++i)
        EXPECT_EQ(t.Partitions[i].Kind, core::kFsOther) << "a repeat of partition 5 must not be kept";
}

TEST_F(PartitionsTest, SplittingKeepsABareFileSystemWhole) {
    DiskImage bare(4096);
    bare.BootSector(0, "fat16"); // a superfloppy: its boot sector is sector 0
    std::vector<std::string> problems;
    auto slices = SplitVolume(Write(bare), &problems, nullptr);
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].Offset, 0u);
    EXPECT_EQ(slices[0].Partition, 0);
    EXPECT_THAT(problems, IsEmpty());

    DiskImage noFs(4096);
    noFs.MbrEntry(0, 0, 0x83, 100, 1000);
    slices = SplitVolume(Write(noFs), &problems, nullptr);
    ASSERT_EQ(slices.size(), 1u); // listed whole, as kind 0
    EXPECT_EQ(slices[0].Partition, 0);
    EXPECT_THAT(problems, ElementsAre("no partition holds FAT, exFAT or NTFS"));
}

TEST_F(PartitionsTest, EachPartitionIsAVolumeOfItsOwnConfinedToItsBytes) {
    DiskImage img(16384);
    img.MbrEntry(0, 0, 0x07, 2048, 4096);
    img.MbrEntry(0, 1, 0x0C, 8192, 4096);
    img.BootSector(2048, "ntfs");
    img.BootSector(8192, "fat32");
    img.Bytes[(2048 + 4096) * 512 - 1] = 0x11; // last byte of partition 1
    img.Bytes[(2048 + 4096) * 512] = 0x22;     // first byte after it
    std::vector<std::string> problems;
    const auto letters = AttachVolumeArgument('f', Write(img), &problems);
    EXPECT_THAT(letters, ElementsAre('f', 'c'));
    auto f = FindVolume('f');
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Partition, 1);
    EXPECT_EQ(f->DiskOffset, 2048u * 512);
    int error = 0;
    auto h = OpenVolumeHandle('f', error);
    ASSERT_TRUE(h);
    std::uint8_t buf[16] = {};
    EXPECT_EQ(h->ReadAt(buf, 8, 3), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "NTFS    "); // offsets are the partition's own
    EXPECT_EQ(h->ReadAt(buf, 16, 4096 * 512 - 1), 1);                    // stops at its end
    EXPECT_EQ(buf[0], 0x11);
    EXPECT_EQ(h->ReadAt(buf, 16, 4096 * 512), 0);

    DiscoverDrives(false);
    ASSERT_EQ(core::DriveTable.size(), 2u);
    EXPECT_EQ(core::DriveTable[0].Letter, 'c');
    EXPECT_EQ(core::DriveTable[0].Partition, 2);
    EXPECT_EQ(core::DriveTable[0].Offset, 8192 * 512);
    EXPECT_EQ(core::DriveTable[0].FsKind, core::kFsFat32);
    EXPECT_EQ(FileSystemName('f'), "NTFS");
    EXPECT_EQ(core::DriveTable[1].TotalBytes, 4096 * 512); // no engine to ask: the partition's size
}

} // namespace
} // namespace kv::volume
