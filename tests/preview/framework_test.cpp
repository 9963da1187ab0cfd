#include "preview/preview.h"

#include "browse/trees.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/tables.h"
#include "drivers/engines.h"
#include "drivers/scan_driver.h"
#include "fixtures.h"
#include "support/recording_host.h"
#include "volume/discovery.h"
#include "volume/source.h"

#include <gtest/gtest.h>

namespace kv::preview {
namespace {

using test::Bytes;
using test::ReadFixture;
using test::Span;

TEST(PreviewerList, IsConsultedInTheFixedOrderWithTheHexViewLastInAdministratorMode) {
    PreviewerList normal, admin;
    RegisterStandardPreviewers(normal, false);
    RegisterStandardPreviewers(admin, true);
    const std::vector<std::string> order = {"image/png",   "image/jpeg", "image/gif",
                                            "image/x-bmp", "text/plain", "image/unknown"};
    EXPECT_EQ(normal.Labels(), order);
    auto withHex = order;
    withHex.push_back("text/plain");
    EXPECT_EQ(admin.Labels(), withHex);
}

std::unique_ptr<TWorkAreaData> AcceptWith(Renderer r) {
    auto w = std::make_unique<TWorkAreaData>();
    w->Render = r;
    return w;
}

TEST(RunPreviewers, ReturnsTheRendererOutcomeOrNoPreviewer) {
    static std::string seenLabel;
    static std::int32_t seenWidth;
    PreviewerList list;
    list.Register([](auto, auto) { return AcceptWith([](Canvas&, TWorkAreaData&) { return false; }); },
                  "failing");
    list.Register(
        [](auto, auto data) {
            return data.size() == 2 ? AcceptWith([](Canvas& c, TWorkAreaData& w) {
                seenLabel = w.TypeLabel;
                seenWidth = w.PreviewWidth;
                return c.SetSize(5, 7);
            })
                                    : nullptr;
        },
        "two");
    Canvas canvas;
    const auto two = Bytes("ab"), three = Bytes("abc");
    EXPECT_EQ(list.Run(&canvas, Span(two), ".x", 321), kPreviewDrawn);
    EXPECT_EQ(seenLabel, "two");
    EXPECT_EQ(seenWidth, 321);
    EXPECT_EQ(canvas.Width(), 5);
    EXPECT_EQ(list.Run(&canvas, Span(three), "", 100), kPreviewRenderFailed);
    EXPECT_EQ(PreviewerList{}.Run(&canvas, Span(two), "", 100), kPreviewNoPreviewer);
}

TEST(RunPreviewers, DetectsByContentNotByName) {
    PreviewerList list;
    RegisterStandardPreviewers(list, false);
    Canvas canvas;
    const auto png = ReadFixture("small.png");
    ASSERT_EQ(list.Run(&canvas, Span(png), ".txt", 400), kPreviewDrawn);
    EXPECT_EQ(canvas.Width(), 64 + 200); // a picture with its info column, not text 400 wide
}

TEST(RunPreviewers, DataNoneAcceptsIsHexInAdministratorModeOnly) {
    PreviewerList normal, admin;
    RegisterStandardPreviewers(normal, false);
    RegisterStandardPreviewers(admin, true);
    std::vector<std::uint8_t> binary(1000);
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<std::uint8_t>(i * 7);
    Canvas canvas;
    EXPECT_EQ(normal.Run(&canvas, Span(binary), ".bin", 400), kPreviewNoPreviewer);
    EXPECT_EQ(admin.Run(&canvas, Span(binary), ".bin", 400), kPreviewDrawn);
    EXPECT_GT(canvas.Height(), 63 * 5);
    const auto small = Bytes("abc"); // three text bytes: too short for the text previewer
    EXPECT_EQ(normal.Run(&canvas, Span(small), ".txt", 400), kPreviewNoPreviewer);
}

TEST(PreviewStatusText, GivesTheFixedTexts) {
    EXPECT_STREQ(PreviewStatusText(0), "");
    EXPECT_STREQ(PreviewStatusText(1), "Empty file");
    EXPECT_STREQ(PreviewStatusText(2), "File too large to be previewed");
    EXPECT_STREQ(PreviewStatusText(3), "Read error");
    EXPECT_STREQ(PreviewStatusText(4), "Invalid or corrupt data");
    EXPECT_STREQ(PreviewStatusText(5), "No previewer available for this file");
}

TEST(NameExtension, TakesTheLastDot) {
    EXPECT_EQ(NameExtension("archive.tar.gz"), ".gz");
    EXPECT_EQ(NameExtension("README"), "");
    EXPECT_EQ(NameExtension("dot."), ".");
}

core::TDeletedFile Record(std::int64_t size, char letter, std::uint8_t kind) {
    core::TDeletedFile r{};
    r.Size = size;
    r.DriveLetter = letter;
    r.FsKind = kind;
    return r;
}

// A record of kind 0 extracts nothing, so a size that passes the limits ends as a read error.
TEST(PreviewFile, AppliesTheSizeLimitsBeforeReading) {
    struct Case {
        std::int64_t size;
        char letter;
        std::int32_t code;
    };
    const Case cases[] = {
        {0, 'c', kPreviewEmpty},          {-5, 'c', kPreviewEmpty},         {4194304, 'c', kPreviewReadError},
        {4194305, 'c', kPreviewTooLarge}, {102400, 'a', kPreviewReadError}, {102401, 'a', kPreviewTooLarge},
    };
    for (const auto& c : cases) {
        Canvas image;
        image.SetSize(10, 10);
        EXPECT_EQ(PreviewFile(Record(c.size, c.letter, core::kFsOther), image, 300), c.code)
            << c.size << " on " << c.letter;
        EXPECT_EQ(image.Width(), 0); // the last picture is gone whatever the outcome
        EXPECT_FALSE(PreviewBusy);
    }
}

TEST(PreviewFile, ANestedCallReturnsAtOnceAndLeavesThePicture) {
    Canvas image;
    image.SetSize(10, 10);
    PreviewBusy = true;
    EXPECT_EQ(PreviewFile(Record(100, 'c', core::kFsOther), image, 300), kPreviewDrawn);
    EXPECT_EQ(image.Width(), 10);
    PreviewBusy = false;
}

TEST(PreviewFile, ShowsADeletedTextFileOfAFatVolume) {
    kv::test::RecordingHost host;
    core::Settings().Language = core::kEnglishBase;
    drivers::InstallEngines();
    volume::DetachAllVolumes();
    core::DriveTable.clear();
    volume::AttachVolume('c', KV_TEST_DATA "/fat12.img");
    volume::DiscoverDrives(false);
    for (auto& d : core::DriveTable)
        d.Ticked = true;
    browse::TreeNode root = browse::MakeRoot();
    ASSERT_TRUE(drivers::ScanAll(root));
    PreviewerList list;
    RegisterStandardPreviewers(list, false);
    bool found = false;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        if (core::Text(core::FileTable[i].Name) != "Draft letter.txt") continue;
        found = true;
        Canvas image;
        EXPECT_EQ(PreviewFile(core::FileTable[i], image, 480, list), kPreviewDrawn);
        EXPECT_EQ(image.Width(), 480); // the text previewer's width
        EXPECT_GT(image.Height(), 0);
    }
    EXPECT_TRUE(found);
    core::ClearFileTable();
    core::ClearFolders();
    core::ResetPools();
    core::DriveTable.clear();
    volume::DetachAllVolumes();
}

} // namespace
} // namespace kv::preview
