#include "preview/thumbnail.h"

#include "core/settings.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv::preview {
namespace {

class ThumbnailTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        saved_ = core::Settings().TargetFolder;
        core::Settings().TargetFolder = folder_.path().toStdString() + "/"; // one trailing slash is dropped
    }
    void TearDown() override { core::Settings().TargetFolder = saved_; }
    QStringList Left() const { return QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir folder_;
    std::string saved_;
};

std::vector<std::uint8_t> Ppm() {
    std::string s = "P6\n40 20\n255\n";
    for (int i = 0; i < 40 * 20; ++i)
        s += std::string{static_cast<char>(i * 3), static_cast<char>(i), static_cast<char>(200)};
    return {s.begin(), s.end()};
}

TEST_F(ThumbnailTest, DrawsWhatTheSystemThumbnailerDrawsAndLeavesNoFileBehind) {
    if (QStandardPaths::findExecutable(QStringLiteral("gdk-pixbuf-thumbnailer")).isEmpty())
        GTEST_SKIP() << "no gdk-pixbuf thumbnailer on this system";
    const auto ppm = Ppm();
    auto work = DetectThumbnail(".ppm", {ppm.data(), ppm.size()});
    EXPECT_TRUE(Left().isEmpty()) << Left().join(", ").toStdString();
    ASSERT_NE(work, nullptr);
    EXPECT_FALSE(work->Attachment.empty());
    Canvas canvas;
    ASSERT_TRUE(RenderThumbnail(canvas, *work));
    // The thumbnailer decides the thumbnail's size; fitted, it is 64 to 300 wide, plus the column.
    EXPECT_GE(canvas.Width(), 64 + 200);
    EXPECT_LE(canvas.Width(), 300 + 200);
    EXPECT_TRUE(work->Attachment.empty()); // the renderer frees it
}

TEST_F(ThumbnailTest, DeclinesDataNoThumbnailerTakes) {
    std::vector<std::uint8_t> binary(3000);
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<std::uint8_t>(i * 13 + 1);
    for (const char* ext : {".bin", "", ".x/../y", ".dat"})
        EXPECT_EQ(DetectThumbnail(ext, {binary.data(), binary.size()}), nullptr) << ext;
    EXPECT_EQ(DetectThumbnail(".ppm", {}), nullptr);
    EXPECT_TRUE(Left().isEmpty()) << Left().join(", ").toStdString();
}

} // namespace
} // namespace kv::preview
