// The two previewers that draw text: the first lines of plain 8-bit text, and (administrator
// mode only) a hex and character dump of the first kilobyte of anything.
#pragma once

#include "preview/preview.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::preview {

// Text previewer: looks at the first 512 bytes; declines fewer than 4 bytes, "%PDF", a UTF-16
// byte-order mark and control bytes other than tab, LF and CR (and 127, 255); a UTF-8
// byte-order mark is accepted at once.
std::unique_ptr<TWorkAreaData> DetectText(std::string_view extension, std::span<const std::uint8_t> data);
bool RenderText(Canvas& target, TWorkAreaData& work);

// The text the text previewer draws: line breaks made CR LF, cut at the first zero byte, the
// first 60 lines joined by CR LF (and at most kMaxPreviewText bytes of them).
constexpr int kTextPreviewLines = 60;
constexpr std::size_t kMaxPreviewText = 16384;
std::string PrepareText(std::span<const std::uint8_t> data);

// Hex view: accepts any non-empty data.
std::unique_ptr<TWorkAreaData> DetectHex(std::string_view extension, std::span<const std::uint8_t> data);
bool RenderHex(Canvas& target, TWorkAreaData& work);

// The lines of the hex view: one per 16 bytes of the first 1024.
constexpr std::size_t kHexViewBytes = 1024;
std::vector<std::string> HexViewLines(std::span<const std::uint8_t> data);

} // namespace kv::preview
