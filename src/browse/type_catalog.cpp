#include "browse/type_catalog.h"

#include "core/tables.h"
#include "core/text.h"

#include <array>

namespace kv::browse {

namespace {

// Group 0 came to us as the code-page-1251 bytes C2 F1 E5 20 F4 E0 E9 EB FB;
// names are UTF-8 here, so it is kept as their UTF-8 form, "Все файлы".
constexpr std::string_view kAllFiles = "\xD0\x92\xD1\x81\xD0\xB5 \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD1\x8B";

constexpr std::array<std::string_view, kTypeGroupCount> kDescriptions = {
    kAllFiles,
    "AutoCAD Drawing",
    "AutoCAD DX",
    "Bitmap",
    "COREL Draw",
    "Encapsulated Postscript",
    "Enhanced Metafile",
    "Font",
    "GIF graphics",
    "JPEG Standard Graphics",
    "PaintShop Pro",
    "PNG Graphics",
    "ShockWave Flash",
    "TIFF Graphics",
    "TrueType Font",
    "Windows Metafile",
    "XARA Graphics",
    "3d Studio Max",
    "Adobe PageMaker",
    "Help",
    "HTML Documents",
    "Lotus 123",
    "Lotus WordPro",
    "MS Excel WorkSheet",
    "MS OneNote",
    "MS Photodraw",
    "MS PowerPoint Presentation",
    "MS Project",
    "MS Publisher",
    "MS Visio Drawing",
    "MS Word Documents",
    "MS Write/WordPad",
    "MS Works 4 Database",
    "MS Outlook MSG",
    "MS Money",
    "MS Outlook Address",
    "MS Outlook Express",
    "MS Access Database",
    "PDF Document",
    "QuattroPro 7",
    "Rich Text Document",
    "SureThing CD Labeler",
    "Text Documents",
    "Unknown OLE",
    "WordPerfect 6 and 7",
    "WordPerfect Documents and Graphics v8",
    "XML Documents",
    "Cabinet compression",
    "GZIP compression",
    "LZH compression",
    "RAR compression",
    "TAR archive",
    "ZIP compression",
    "ASF,WMA,WMV Multimedia",
    "Audio Interchange",
    "AVI Multimedia",
    "Quicktime MOV Multimedia",
    "MP3 Music",
    "MPEG Multimedia",
    "Musical Instrument Digital Interface",
    "RealAudio",
    "WAVE Multimedia",
    "Generic Email",
    "Internet Favorites",
    "DBase-FoxPro Database",
    "Other Files",
    "Adobe Photoshop",
    "Application",
};

// Row order matters: the first equal row wins (.WKS stands in rows 34 and 57).
constexpr std::array<ExtensionRow, kExtensionRowCount> kRows = {{
    {"", 0},        {".DWG", 1},   {".DXF", 2},   {".BMP", 3},  {".CDR", 4},   {".EPS", 5},   {".EMF", 6},
    {".FON", 7},    {".GIF", 8},   {".JPG", 9},   {".JPEG", 9}, {".PSP", 10},  {".PNG", 11},  {".SWF", 12},
    {".TIF", 13},   {".TIFF", 13}, {".EPX", 13},  {".NEF", 13}, {".TTF", 14},  {".WMF", 15},  {".XAR", 16},
    {".MAX", 17},   {".PMD", 18},  {".P65", 18},  {".HLP", 19}, {".HTM", 20},  {".HTML", 20}, {".SHTML", 20},
    {".PHTML", 20}, {".PHP", 20},  {".WK1", 21},  {".WK2", 21}, {".WK3", 21},  {".WK4", 21},  {".WKS", 21},
    {".FM3", 21},   {".WB1", 21},  {".123", 21},  {".LWP", 22}, {".XLS", 23},  {".XLA", 23},  {".XLT", 23},
    {".ONE", 24},   {".MIX", 25},  {".PPT", 26},  {".MPP", 27}, {".PUB", 28},  {".PUZ", 28},  {".VSD", 29},
    {".VSS", 29},   {".VST", 29},  {".DOC", 30},  {".DOT", 30}, {".ASD", 30},  {".WRI", 31},  {".WDB", 32},
    {".WPS", 32},   {".WKS", 32},  {".MSG", 33},  {".MNY", 34}, {".WAB", 35},  {".PST", 35},  {".PAB", 35},
    {".DBX", 36},   {".MDB", 37},  {".PDF", 38},  {".QPW", 39}, {".RTF", 40},  {".DSN", 41},  {".STD", 41},
    {".TXT", 42},   {".$$$", 43},  {".WPD", 44},  {".WCM", 44}, {".WPT", 44},  {".WPG", 45},  {".XML", 46},
    {".XSL", 46},   {".SVG", 46},  {".CAB", 47},  {".GZ", 48},  {".GZIP", 48}, {".LZH", 49},  {".RAR", 50},
    {".TAR", 51},   {".ZIP", 52},  {".JAR", 52},  {".ASF", 53}, {".WMA", 53},  {".WMV", 53},  {".ASX", 53},
    {".AIF", 54},   {".AIFF", 54}, {".AVI", 55},  {".MOV", 56}, {".MP", 57},   {".MP1", 57},  {".MP2", 57},
    {".MP3", 57},   {".MPG", 58},  {".MPEG", 58}, {".M1V", 58}, {".VRO", 58},  {".MID", 59},  {".MIDI", 59},
    {".SIB", 60},   {".LIB", 60},  {".WAV", 61},  {".MBX", 63}, {".URL", 63},  {".DBF", 64},  {".SCX", 64},
    {".DBC", 64},   {"", 65},      {".PSD", 66},  {".EXE", 67}, {".COM", 67},
}};

static_assert(kRows[34].Extension == ".WKS" && kRows[57].Extension == ".WKS");
static_assert(kRows[113].Extension.empty() && kRows[113].Group == core::kUnknownType);
static_assert(kRows[116].Extension == ".COM");

std::array<T_app, kTypeGroupCount>& Catalog() {
    static std::array<T_app, kTypeGroupCount> groups = [] {
        std::array<T_app, kTypeGroupCount> g{};
        for (std::size_t i = 0; i < g.size(); ++i)
            g[i] = T_app{static_cast<std::uint16_t>(i), std::string(kDescriptions[i]), 0, {}};
        return g;
    }();
    return groups;
}

bool EqualsUpper(std::string_view ext, std::string_view upperRow) {
    if (ext.size() != upperRow.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i)
        if (core::UpperAscii(ext[i]) != upperRow[i]) return false;
    return true;
}

} // namespace

void FillTypeCatalog() {
    auto& groups = Catalog();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i].Number = static_cast<std::uint16_t>(i);
        groups[i].GroupFileCount = 0;
        // Normally the text is still there and nothing is allocated; should a caller have
        // changed it and memory run out, the group keeps the caller's text.
        if (groups[i].Description != kDescriptions[i]) {
            try {
                groups[i].Description.assign(kDescriptions[i]);
            } catch (...) {
            }
        }
    }
}

std::span<T_app> TypeCatalog() {
    return Catalog();
}

std::span<const ExtensionRow> ExtensionRows() {
    return kRows;
}

std::uint16_t FindFileType(std::string_view name) noexcept {
    // The extension runs from the last dot, unless a folder or drive separator follows it.
    std::string_view ext;
    const std::size_t cut = name.find_last_of(".\\:");
    if (cut != std::string_view::npos && name[cut] == '.') ext = name.substr(cut);
    // Row 0 is never compared; row 113 is the empty extension and gives 65, as no match does.
    for (std::size_t row = 1; row < kRows.size(); ++row)
        if (EqualsUpper(ext, kRows[row].Extension)) return kRows[row].Group;
    return core::kUnknownType;
}

} // namespace kv::browse
