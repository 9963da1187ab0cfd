#include "browse/type_catalog.h"

#include <gtest/gtest.h>

namespace kv::browse {
namespace {

TEST(TypeCatalogTest, FindsTheGroupOfTheWholeExtension) {
    const std::pair<const char*, int> cases[] = {
        {"page.shtml", 20},
        {"page.html", 20},
        {"photo.JPG", 9},
        {"photo.jpg", 9},
        {"photo.JPEG", 9},
        {"Song.Mp3", 57},
        {"x.mp", 57},
        {"data.wks", 21},
        {"setup.exe", 67},
        {"~wrd0001.$$$", 43},
        {"report.final.doc", 30},
        {".doc", 30}, // the whole name is the extension
        {"README", 65},
        {"archive.", 65},
        {".bashrc", 65},
        {"", 65},
        {"x.jpgx", 65},
        {"x.jp", 65},
        {"x.jpg.bak", 65},
        {"notes.txt ", 65},
        {"old.dir\\file", 65},
        {"c:\\dir.txt\\readme", 65},
        {"a:b.TxT", 42},
        {"x.\xC3\xA9", 65},
    };
    for (auto [name, group] : cases)
        EXPECT_EQ(FindFileType(name), group) << name;
    // Names are bytes, not C strings.
    EXPECT_EQ(FindFileType(std::string_view("x\0y.gz", 6)), 48);
    EXPECT_EQ(FindFileType(std::string_view("x.gz\0", 5)), 65);
    EXPECT_EQ(FindFileType(std::string(251, 'a') + ".TXT"), 42);
    EXPECT_EQ(FindFileType(std::string(255, '.')), 65);
}

TEST(TypeCatalogTest, EveryExtensionFindsTheFirstRowThatCarriesIt) {
    ASSERT_EQ(ExtensionRows().size(), 117u);
    for (std::size_t row = 1; row < ExtensionRows().size(); ++row) {
        const ExtensionRow& r = ExtensionRows()[row];
        if (r.Extension.empty()) continue;
        std::string lower = "file";
        for (char c : r.Extension)
            lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        std::size_t first = 1;
        while (ExtensionRows()[first].Extension != r.Extension)
            ++first;
        EXPECT_EQ(FindFileType(lower), ExtensionRows()[first].Group) << lower;
    }
}

TEST(TypeCatalogTest, GroupsAreNumberedAndFillingResetsTheCounts) {
    FillTypeCatalog();
    auto groups = TypeCatalog();
    ASSERT_EQ(groups.size(), 68u);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].Number, g);
        EXPECT_FALSE(groups[g].Description.empty()) << g;
    }
    // Group 0's description is the code-page-1251 text C2 F1 E5 20 F4 E0 E9 EB FB, held as UTF-8.
    EXPECT_EQ(groups[0].Description, "Все файлы");
    EXPECT_EQ(groups[0].Description, "\xD0\x92\xD1\x81\xD0\xB5\x20\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD1\x8B");
    EXPECT_EQ(groups[65].Description, "Other Files");

    groups[9].GroupFileCount = 4;
    groups[9].Description = "changed";
    FillTypeCatalog();
    EXPECT_EQ(groups[9].GroupFileCount, 0);
    EXPECT_EQ(groups[9].Description, "JPEG Standard Graphics");
}

} // namespace
} // namespace kv::browse
