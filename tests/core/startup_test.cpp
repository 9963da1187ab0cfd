#include "core/settings.h"
#include "core/startup.h"
#include "core/version_info.h"
#include "support/recording_host.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kv::core {
namespace {

TEST(Startup, SwitchesCountOnlyTheirSecondCharacter) {
    struct Case {
        std::vector<std::string> args;
        bool admin, splash;
    } cases[] = {
        {{}, false, true},    {{"/n", "-A"}, true, false}, {{"/"}, false, true},
        {{"a"}, false, true}, {{"-admin"}, true, true},    {{"-x", "/Nope"}, false, false},
    };
    for (const auto& c : cases) {
        ShowSplash = true;
        ApplyCommandLine(c.args);
        EXPECT_EQ(Settings().AdminMode, c.admin) << ::testing::PrintToString(c.args);
        EXPECT_EQ(ShowSplash, c.splash) << ::testing::PrintToString(c.args);
    }
}

TEST(Startup, AnArgumentNamingAnExistingFileIsAVolumeNotASwitch) {
    char tmpl[] = "/tmp/kv-startup-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream("-Aimage.dd") << "x";
    ShowSplash = true;
    StartupVolumes.clear();
    ApplyCommandLine({"-Aimage.dd", "/n"});
    EXPECT_FALSE(Settings().AdminMode);
    EXPECT_FALSE(ShowSplash);
    EXPECT_EQ(StartupVolumes, std::vector<std::string>{"-Aimage.dd"});
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

TEST(Startup, DocumentsFolderComesFromUserDirs) {
    char tmpl[] = "/tmp/kv-docs-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/cfg").c_str(), 1);
    EXPECT_EQ(FindDocumentsFolder(), dir + "/Documents");
    std::filesystem::create_directories(dir + "/cfg");
    std::ofstream(dir + "/cfg/user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(FindDocumentsFolder(), dir + "/Dokumente");
    std::filesystem::remove_all(dir);
}

TEST(Startup, OneBiasConvertsEveryTime) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    EXPECT_EQ(BiasAt(1719835200), -120); // 2024-07-01: summer time
    EXPECT_EQ(BiasAt(1704110400), -60);  // 2024-01-01
    TimeZoneBias = -120;
    // A winter time is converted with the summer bias in effect at start-up.
    EXPECT_DOUBLE_EQ(LocalFromUtc(45292.5), 45292.5 + 120.0 / 1440.0);
    unsetenv("TZ");
    tzset();
}

TEST(Startup, LinksGoThroughTheHost) {
    test::RecordingHost host;
    VersionNumber = "3.0.0.602";
    EXPECT_TRUE(LinkTarget(0).starts_with("mailto:"));
    EXPECT_EQ(LinkTarget(2), LinkTarget(1) + "/download.html?ver=3.0.0.602");
    EXPECT_EQ(LinkTarget(3), LinkTarget(1) + "/help/?ver=3.0.0.602");
    EXPECT_FALSE(OpenLink(9));
    EXPECT_TRUE(OpenLink(1));
    EXPECT_EQ(host.Urls, std::vector<std::string>{LinkTarget(1)});
}

std::vector<std::uint8_t> Record(std::uint32_t ms, std::uint32_t ls, std::uint32_t translation,
                                 std::string strings) {
    std::vector<std::uint8_t> r = {'K', 'V', 'V', 'E', 'R', 'S', 'N', '1'};
    auto put = [&r](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(static_cast<std::uint32_t>(24 + strings.size()));
    put(ms);
    put(ls);
    put(translation);
    r.insert(r.end(), strings.begin(), strings.end());
    return r;
}

TEST(VersionInfo, ReadsVersionTranslationAndStrings) {
    using namespace std::string_literals;
    auto v = TVersionInfo::FromRecord(
        Record((3u << 16) | 0, (0u << 16) | 602, 0x04E40409, "040904E4\0ProductName\0Kelvaro\0\0"s));
    EXPECT_TRUE(v.Valid);
    EXPECT_EQ(v.FileVersion(), "3.0.0.602");
    EXPECT_EQ(v.Translation, "040904E4");
    EXPECT_EQ(v.ProductName(), "Kelvaro");
    EXPECT_EQ(v.GetString("Missing"), "");

    // A string table under another translation does not answer; a record cut short is not read past.
    auto other = TVersionInfo::FromRecord(Record(1, 2, 0x04B00407, "040904E4\0ProductName\0X\0"s));
    EXPECT_EQ(other.Translation, "040704B0");
    EXPECT_EQ(other.ProductName(), "");
    auto cut = TVersionInfo::FromRecord(Record(1, 2, 0x04E40409, "040904E4\0ProductName\0Kel"s));
    EXPECT_EQ(cut.ProductName(), "");
}

TEST(VersionInfo, ProgramFilesCarryTheRecordAndOtherFilesGiveEmptyTexts) {
    TVersionInfo self("/proc/self/exe"); // the test program links the record as the programs do
    EXPECT_TRUE(self.Valid);
    EXPECT_EQ(self.ProductName(), "Kelvaro");
    EXPECT_FALSE(self.FileVersion().empty());
    TVersionInfo none("/etc/hostname");
    EXPECT_FALSE(none.Valid);
    EXPECT_EQ(none.FileVersion(), "");
    EXPECT_EQ(none.ProductName(), "");
    EXPECT_FALSE(TVersionInfo("/nonexistent").Valid);
}

} // namespace
} // namespace kv::core
