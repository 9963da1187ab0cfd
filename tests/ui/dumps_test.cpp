// The administrator-mode dumps through SaveDialog1: names, extensions, raw bytes and hex text.
#include "ui_fixture.h"

#include "ui/dumps.h"

#include <QFile>

#include <fstream>

namespace {

using namespace kv;
using kv::test::UiTest;

// Adds a file reader to UiTest; the prompts recorder it inherits takes scripted save-dialog
// answers in SaveAnswers, and collects each suggested name in Suggested and each message box in
// Messages.
class DumpsTest : public UiTest {
  protected:
    // Reads a whole dump. A file that cannot be opened gives an empty array, so a missing dump
    // fails the size assertions as size 0 rather than throwing.
    static QByteArray Contents(const std::string& path) {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// SuggestedMftName replaces only the last extension, so archive.tar.gz becomes
// archive.tar.mft.bin, and it appends when there is none. DumpFileName swaps the extension of the
// last path component only, so the dot in /x.y is left alone.
TEST_F(DumpsTest, Names) {
    EXPECT_EQ(ui::SuggestedMftName("report.doc"), "report.mft.bin");
    EXPECT_EQ(ui::SuggestedMftName("archive.tar.gz"), "archive.tar.mft.bin");
    EXPECT_EQ(ui::SuggestedMftName("README"), "README.mft.bin");
    EXPECT_EQ(ui::DumpFileName("/x/boot sector - drive c.bin", ".txt"), "/x/boot sector - drive c.txt");
    EXPECT_EQ(ui::DumpFileName("/x/name", ".bin"), "/x/name.bin");
    EXPECT_EQ(ui::DumpFileName("/x.y/name", ".bin"), "/x.y/name.bin");
}

TEST_F(DumpsTest, FirstSectorOfEveryTickedDriveAsBinaryOrHexText) {
    const std::string dir = kv::test::TempDir() + "/dumps";
    std::filesystem::create_directories(dir);
    ui::Ttool tool;
    tool.AttachStartupVolumes({kv::test::DemoImage("fat32"), kv::test::DemoImage("ntfs")});
    // The second value of each answer picks the format. 1 writes the raw sector under the chosen
    // name; 2 writes hex text under the same name with .txt in place of .bin, as the checks below
    // show.
    prompts.SaveAnswers = {{QString::fromStdString(dir + "/c.bin"), 1},
                           {QString::fromStdString(dir + "/boot sector - drive d.bin"), 2}};
    tool.Read1stSectorClick();
    ASSERT_EQ(prompts.Suggested.size(), 2u);
    EXPECT_TRUE(prompts.Suggested[0].endsWith("boot sector - drive c.bin"))
        << prompts.Suggested[0].toStdString();
    EXPECT_TRUE(prompts.Suggested[1].endsWith("boot sector - drive d.bin"));
    const QByteArray raw = Contents(dir + "/c.bin");
    ASSERT_EQ(raw.size(), 512);
    EXPECT_EQ(raw.mid(82, 5), "FAT32");
    const QByteArray hex = Contents(dir + "/boot sector - drive d.txt");
    // 512 bytes in 32 CRLF-ended lines gives 16 bytes per line, each led by a three-digit offset
    // and a colon.
    EXPECT_EQ(hex.count("\r\n"), 32);
    EXPECT_TRUE(hex.startsWith("000: EB 52 90 4E 54 46 53")) << hex.left(40).toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir + "/boot sector - drive d.bin"));
}

TEST_F(DumpsTest, RawFileRecordOfCheckedNtfsFilesOnly) {
    const std::string dir = kv::test::TempDir() + "/mft";
    std::filesystem::create_directories(dir);
    ui::Ttool tool;
    tool.AttachStartupVolumes({kv::test::DemoImage("fat32"), kv::test::DemoImage("ntfs")});
    tool.tbScanClick();
    int ntfs = -1, fat = -1;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const auto& r = core::FileTable[i];
        // The ternary picks which index receives i, so each volume's file of this name is kept
        // apart by its file system kind.
        if (core::Text(r.Name) == "Beach.jpg") (r.FsKind == core::kFsNtfs ? ntfs : fat) = i;
    }
    ASSERT_GE(ntfs, 0);
    ASSERT_GE(fat, 0);
    core::FileTable[ntfs].Checked = 1;
    core::FileTable[fat].Checked = 1;
    prompts.SaveAnswers = {{QString::fromStdString(dir + "/beach"), 1}};
    tool.ReadMFTClick();
    ASSERT_EQ(prompts.Suggested.size(), 1u); // the FAT file asks for no dialog
    EXPECT_TRUE(prompts.Suggested[0].endsWith("Beach.mft.bin"));
    // The answer had no extension, so .bin was appended, as DumpFileName does for /x/name.
    const QByteArray raw = Contents(dir + "/beach.bin");
    ASSERT_EQ(raw.size(), 1024);
    EXPECT_EQ(raw.left(4), "FILE");
}

TEST_F(DumpsTest, CancelSkipsOneBlockAndAWriteErrorEndsTheCommand) {
    const std::string dir = kv::test::TempDir() + "/dumps2";
    std::filesystem::create_directories(dir);
    ui::Ttool tool;
    tool.AttachStartupVolumes({kv::test::DemoImage("fat32"), kv::test::DemoImage("ntfs")});
    // Both dialogs cancelled: each skips its own block, the next drive still asks.
    prompts.SaveAnswers = {};
    tool.Read1stSectorClick();
    EXPECT_EQ(prompts.Suggested.size(), 2u);

    // A folder that cannot exist (its parent is a file): the box shows the error, d is not asked.
    std::ofstream(dir + "/file") << "x";
    prompts.Suggested.clear();
    prompts.SaveAnswers = {{QString::fromStdString(dir + "/file/c.bin"), 1},
                           {QString::fromStdString(dir + "/d.bin"), 1}};
    tool.Read1stSectorClick();
    // Only c's dialog ran. The error box carries kError as its severity, and the same failure also
    // reaches the status log.
    EXPECT_EQ(prompts.Suggested.size(), 1u);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].second, int(core::kError));
    EXPECT_FALSE(std::filesystem::exists(dir + "/d.bin"));
    EXPECT_TRUE(Logged(tool, "Cannot write"));
}

} // namespace
