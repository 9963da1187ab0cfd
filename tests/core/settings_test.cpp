#include "core/catalog.h"
#include "core/settings.h"
#include "core/startup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace kv::core {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kv-settings-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        saved_docs_ = DocumentsFolder;
        DocumentsFolder = dir_ + "/Documents";
        Settings() = TProgramSettings{};
        // The first start takes the desktop's language: make it the C locale, English.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            saved_env_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override {
        DocumentsFolder = saved_docs_;
        for (auto& [name, value] : saved_env_)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        fs::remove_all(dir_);
    }
    void WriteFile(const std::string& text) {
        fs::create_directories(dir_ + "/config/kelvaro");
        std::ofstream(SettingsFilePath(), std::ios::binary) << text;
    }
    static std::string ReadFile() {
        std::ifstream in(SettingsFilePath(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_, saved_docs_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_env_;
};

TEST_F(SettingsTest, FirstStartCreatesTheKeyAndUsesDefaults) {
    LoadSettings();
    EXPECT_EQ(Settings().TargetFolder, DocumentsFolder);
    EXPECT_EQ(Settings().Language, 10000);
    EXPECT_TRUE(Settings().KeepFolders);
    EXPECT_TRUE(fs::is_directory(DocumentsFolder)); // the target folder is made
    EXPECT_NE(ReadFile().find("[HKEY_CURRENT_USER\\SOFTWARE\\Brackwater\\Kelvaro]"), std::string::npos);
}

TEST_F(SettingsTest, TheFirstStartTakesTheDesktopLanguageAndKeepsIt) {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    LoadSettings();
    EXPECT_EQ(Settings().Language, 30000);
    EXPECT_NE(ReadFile().find("\"language\"=dword:00007530"), std::string::npos);

    setenv("LC_ALL", "fr_FR.UTF-8", 1); // the stored choice holds from now on
    LoadSettings();
    EXPECT_EQ(Settings().Language, 30000);
}

TEST_F(SettingsTest, ApplyLanguageStoresTheChoiceAndMinusOneStoresNothing) {
    ApplyLanguage(-1);
    EXPECT_FALSE(fs::exists(SettingsFilePath()));
    ApplyLanguage(5000);
    EXPECT_EQ(Settings().Language, 5000);
    EXPECT_NE(ReadFile().find("\"language\"=dword:00001388"), std::string::npos);
    Settings().Language = 30000; // -1 keeps the current language and writes nothing
    ApplyLanguage(-1);
    EXPECT_EQ(Settings().Language, 30000);
    EXPECT_NE(ReadFile().find("\"language\"=dword:00001388"), std::string::npos);
    Settings() = TProgramSettings{};
    LoadSettings();
    EXPECT_EQ(Settings().Language, 5000);
}

TEST_F(SettingsTest, StoredLanguageReadsWithoutWriting) {
    setenv("LC_ALL", "sv_SE.UTF-8", 1);
    EXPECT_EQ(StoredLanguage(), 33000); // nothing stored: the desktop's
    EXPECT_FALSE(fs::exists(SettingsFilePath()));
    WriteFile(
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Brackwater\\Kelvaro]\n\"language\"=dword:0000c350\n");
    EXPECT_EQ(StoredLanguage(), 50000);
    EXPECT_EQ(
        ReadFile(),
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Brackwater\\Kelvaro]\n\"language\"=dword:0000c350\n");
}

TEST_F(SettingsTest, ValuesOfUnexpectedTypesReadAsTheRulesSay) {
    WriteFile("REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Brackwater\\Kelvaro]\n"
              // REG_EXPAND_SZ "$HOME/out": used literally, never expanded
              "\"path\"=hex(2):24,48,4f,4d,45,2f,6f,75,74,00\n"
              "\"kfs\"=\"0\"\n"            // a string: ignored, default on
              "\"language\"=hex:30,75\n"); // 2-byte binary: zero-extended to 30000
    LoadSettings();
    EXPECT_EQ(Settings().TargetFolder, "$HOME/out");
    EXPECT_TRUE(Settings().KeepFolders);
    EXPECT_EQ(Settings().Language, 30000);
    auto key = OpenSettingsKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(ReadRegText(*key, "language", "x"), ""); // binary of other than 4 bytes gives empty text
    EXPECT_EQ(ReadRegText(*key, "missing", "dflt"), "dflt");
    EXPECT_EQ(ReadRegNumber(*key, "path", -7), -7);
}

TEST_F(SettingsTest, SavingKeepsTheDocumentsFolderOutAndRoundTrips) {
    LoadSettings();
    Settings().Language = 5000;
    Settings().KeepFolders = false;
    SaveSettings();
    std::string text = ReadFile();
    EXPECT_EQ(text.find("\"path\""), std::string::npos);
    EXPECT_NE(text.find("\"language\"=dword:00001388"), std::string::npos);
    EXPECT_NE(text.find("\"kfs\"=dword:00000000"), std::string::npos);

    Settings().TargetFolder = dir_ + "/a \"quoted\" \\ folder";
    SaveSettings();
    Settings() = TProgramSettings{};
    LoadSettings();
    EXPECT_EQ(Settings().TargetFolder, dir_ + "/a \"quoted\" \\ folder");
    EXPECT_EQ(Settings().Language, 5000);
    EXPECT_FALSE(Settings().KeepFolders);
}

TEST_F(SettingsTest, ACorruptFileGivesDefaultsAndIsReplacedByAWholeOne) {
    using namespace std::string_literals;
    WriteFile(
        std::string("REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\Brackwater\\Kelvaro\n\"language\"=dword:zz\n") +
        "\0\xff\xfe garbage \"unterminated\n\"kfs\"=hex:0"s);
    LoadSettings();
    EXPECT_EQ(Settings().Language, 10000);
    EXPECT_TRUE(Settings().KeepFolders);
    SaveSettings();
    auto reparsed = RegFile::Parse(ReadFile());
    const RegValue* lang = reparsed.Find(kSettingsKeyPath, "language");
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(lang->Type, kRegDword);
    EXPECT_EQ(RegFile::Parse(reparsed.Serialize()).Serialize(), reparsed.Serialize());
}

TEST_F(SettingsTest, UnknownKeysValuesAndLongHexSurviveASave) {
    WriteFile("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n\"keep\"=\"me\"\r\n\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Brackwater\\Kelvaro]\r\n"
              "\"blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,\\\r\n"
              "  19,1a,1b,1c,1d,1e,1f,20\r\n"
              "@=\"default\"\r\n");
    LoadSettings();
    SaveSettings();
    auto f = RegFile::Parse(ReadFile());
    ASSERT_NE(f.Find("HKEY_CURRENT_USER\\Other", "keep"), nullptr);
    const RegValue* blob = f.Find(kSettingsKeyPath, "BLOB"); // names ignore case
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->Data.size(), 33u);
    EXPECT_EQ(blob->Data.back(), 0x20);
    ASSERT_NE(f.Find(kSettingsKeyPath, ""), nullptr);
}

TEST_F(SettingsTest, AnUnwritableStoreLeavesTheFieldsAlone) {
    fs::create_directories(dir_ + "/config");
    WriteFile("");
    fs::remove(SettingsFilePath());
    fs::create_directory(SettingsFilePath()); // a folder where the file should be
    Settings().Language = 123;
    LoadSettings();
    EXPECT_EQ(Settings().Language, 123);
    SaveSettings(); // no crash, nothing written
}

TEST_F(SettingsTest, ATornFileIsReadAsFarAsItIsWholeAndSaysSo) {
    const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Brackwater\\Kelvaro]\n"
                             "\"kfs\"=dword:00000000\n";
    struct Case {
        std::string Tail;
        int Damaged;
    };
    // The file's end cut a value short (a dword cut short would read as another number), NULs where
    // a crash left unwritten blocks, a line no value can be read from.
    for (const Case& c : {Case{"\"language\"=dword:000075", 1},
                          Case{std::string("\"language\"=dword:00007530\n\0\0\0\0\n", 18), 1},
                          Case{"\"language\"=dword:00007530\n\"path\"=\"/unfinished\n", 1},
                          Case{"\"language\"=dword:00007530\ngarbage\n\"blob\"=hex:01,02,\\\n  03", 2}}) {
        SCOPED_TRACE(c.Tail);
        fs::remove(SettingsFilePath() + ".damaged");
        WriteFile(head + c.Tail);
        Settings() = TProgramSettings{};
        const std::string line = LoadSettings();
        EXPECT_FALSE(Settings().KeepFolders); // what is whole is used
        EXPECT_EQ(Settings().TargetFolder, DocumentsFolder);
        EXPECT_NE(
            line.find("is damaged: " + std::to_string(c.Damaged) + (c.Damaged == 1 ? " line" : " lines")),
            std::string::npos)
            << line;
        EXPECT_NE(line.find(SettingsFilePath() + ".damaged"), std::string::npos);
        std::ifstream copy(SettingsFilePath() + ".damaged", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), head + c.Tail);
        // Saving writes a whole file again, and it reads back clean.
        SaveSettings();
        EXPECT_EQ(LoadSettings(), "");
        EXPECT_FALSE(Settings().KeepFolders);
    }
    // The cut dword was not taken for the number it happens to spell.
    WriteFile(head + "\"language\"=dword:000075");
    LoadSettings();
    EXPECT_NE(Settings().Language, 0x75);
}

TEST_F(SettingsTest, ASoundFileGivesNoLineAndAtomicWritesLeaveNoTemporaryFile) {
    LoadSettings();
    SaveSettings();
    EXPECT_EQ(LoadSettings(), "");
    EXPECT_FALSE(fs::exists(SettingsFilePath() + ".damaged"));
    for (const auto& e : fs::directory_iterator(fs::path(SettingsFilePath()).parent_path()))
        EXPECT_EQ(e.path().filename(), "settings.reg");
    // A write that cannot be made leaves the old file as it was.
    const std::string before = ReadFile();
    EXPECT_FALSE(WriteFileAtomic(SettingsFilePath() + "/below-a-file", "x"));
    EXPECT_EQ(ReadFile(), before);
}

} // namespace
} // namespace kv::core
