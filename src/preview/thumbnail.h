// The thumbnail previewer: a temporary copy of the data, named with the file's extension, drawn
// by a freedesktop thumbnailer for its type.
#pragma once

#include "preview/preview.h"

#include <memory>
#include <span>
#include <string_view>

namespace kv::preview {

std::unique_ptr<TWorkAreaData> DetectThumbnail(std::string_view extension,
                                               std::span<const std::uint8_t> data);
bool RenderThumbnail(Canvas& target, TWorkAreaData& work);

} // namespace kv::preview
