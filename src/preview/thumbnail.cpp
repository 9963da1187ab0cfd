#include "preview/thumbnail.h"

#include "preview/images.h"

namespace kv::preview {

std::unique_ptr<TWorkAreaData> DetectThumbnail(std::string_view, std::span<const std::uint8_t>) {
    // No thumbnailer is run yet: every file is declined and passes on to the hex view.
    return nullptr;
}

bool RenderThumbnail(Canvas& target, TWorkAreaData& work) {
    QImage thumb;
    if (!work.Attachment.empty())
        thumb.loadFromData(reinterpret_cast<const uchar*>(work.Attachment.data()),
                           static_cast<int>(work.Attachment.size()));
    work.Attachment.clear();
    if (!thumb.isNull()) FitToPreview(thumb, target);
    return AddInfoColumn(target, {"Detected format: Thumbnail"});
}

} // namespace kv::preview
