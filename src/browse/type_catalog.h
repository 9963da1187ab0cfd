// The fixed catalog of file-type groups behind the type tree: 68 groups, each
// with a description and the number of files the last classification put into
// it, and the extension rows that map a file name to its group.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv::browse {

constexpr std::size_t kTypeGroupCount = 68;
constexpr std::size_t kExtensionRowCount = 117;

struct T_app {
    std::uint16_t Number; // equal to the group's index in the catalog
    std::string Description;
    std::int32_t GroupFileCount;
    std::string DisplayText; // shown instead of Description when not empty; nothing sets it
};

struct ExtensionRow {
    std::string_view Extension; // leading dot, upper case; empty in rows 0 and 113
    std::uint16_t Group;
};

// Writes every group's number and description and sets every count to 0.
// DisplayText is left as it is.
void FillTypeCatalog();

// The 68 groups, indexed by group number. Filled from the start; counts are
// those of the last classification.
std::span<T_app> TypeCatalog();

// The 117 extension rows, in lookup order.
std::span<const ExtensionRow> ExtensionRows();

// The group of a file name by the extension after its last dot (whole extension,
// ASCII case ignored); kUnknownType (65) when no row matches or there is none.
std::uint16_t FindFileType(std::string_view name) noexcept;

} // namespace kv::browse
