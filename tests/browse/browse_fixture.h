// Drives and file records made up in memory for the browsing tests.
#pragma once

#include "browse/filter.h"
#include "core/catalog.h"
#include "core/datetime.h"
#include "core/settings.h"
#include "core/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::browse::test {

struct File {
    std::string Name;
    std::string Path = "C:\\";
    std::int64_t Size = 100;
    std::int8_t Quality = 100;
    double Modified = 0;
    double Created = 0;
    char Drive = 'c';
    std::int32_t ParentId = core::kRootFolderId;
    std::uint16_t Type = core::kUnknownType;
};

class BrowseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        core::Settings().Language = core::kEnglishBase;
        ActiveFilter = {};
        core::CheckedTotal = 0;
    }
    void TearDown() override {
        ActiveFilter = {};
        core::CheckedTotal = 0;
        core::ClearFileTable();
        core::ClearFolders();
        core::DriveTable.clear();
        core::ResetPools();
    }

    static std::int32_t AddDrive(char letter, double sizeMb = 100, bool ticked = false) {
        core::TDriveInfo& d = core::DriveTable.emplace_back();
        d.Letter = letter;
        d.SizeMB = sizeMb;
        d.Ticked = ticked;
        d.FsKind = core::kFsFat32;
        return static_cast<std::int32_t>(core::DriveTable.size() - 1);
    }

    static std::int32_t DriveIndexOf(char letter) {
        for (std::size_t i = 0; i < core::DriveTable.size(); ++i)
            if (core::DriveTable[i].Letter == letter) return static_cast<std::int32_t>(i);
        return -1;
    }

    static std::int32_t AddFile(const File& f) {
        core::TDeletedFile& r = core::AppendFileRecord();
        r = core::TDeletedFile{};
        r.Name = core::StoreText(f.Name);
        r.Path = core::StorePath(f.Path);
        r.Size = f.Size;
        r.Quality = f.Quality;
        r.Modified = f.Modified;
        r.Created = f.Created;
        r.DriveLetter = f.Drive;
        r.DriveIndex = DriveIndexOf(f.Drive);
        r.ParentId = f.ParentId;
        r.TypeIndex = f.Type;
        r.EntryId = core::FileCount;
        return core::FileCount++;
    }

    static const core::TDeletedFile& Rec(std::int32_t i) { return core::FileTable[i]; }
    static std::string Name(std::int32_t i) { return std::string(core::Text(Rec(i).Name)); }

    // Sum of the sizes of the checked records, as CheckedTotal must always be.
    static std::int64_t SumChecked() {
        std::uint64_t sum = 0;
        for (std::int32_t i = 0; i < core::FileCount; ++i)
            if (Rec(i).Checked == 1) sum += static_cast<std::uint64_t>(Rec(i).Size);
        return static_cast<std::int64_t>(sum);
    }

    static double Day(int y, unsigned m, unsigned d, unsigned hh = 0, unsigned mm = 0, unsigned ss = 0) {
        return core::DateTimeValue(y, m, d, hh, mm, ss);
    }
};

} // namespace kv::browse::test
