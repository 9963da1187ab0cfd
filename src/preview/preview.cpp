#include "preview/preview.h"

#include "core/settings.h"
#include "core/startup.h"
#include "core/work_sink.h"
#include "preview/images.h"
#include "preview/text.h"
#include "preview/thumbnail.h"
#include "volume/engine.h"

namespace kv::preview {

bool PreviewBusy = false;

void PreviewerList::Register(Detector detector, std::string typeLabel) {
    methods_.push_back({std::move(detector), std::move(typeLabel)});
}

std::int32_t PreviewerList::Run(Canvas* target, std::span<const std::uint8_t> data,
                                std::string_view extension, std::int32_t previewWidth) const {
    // The bytes are not copied again: the result only views them for the renderer's call.
    // The newest method first (clang 14 cannot read libstdc++ 12's views::reverse).
    // NOLINTNEXTLINE(modernize-loop-convert)
    for (auto it = methods_.rbegin(); it != methods_.rend(); ++it) {
        std::unique_ptr<TWorkAreaData> work = it->Detect ? it->Detect(extension, data) : nullptr;
        if (!work) continue;
        work->TypeLabel = it->TypeLabel;
        work->Data = data;
        work->PreviewWidth = previewWidth;
        if (work->Render && target && !work->Render(*target, *work)) return kPreviewRenderFailed;
        return kPreviewDrawn;
    }
    return kPreviewNoPreviewer;
}

std::vector<std::string> PreviewerList::Labels() const {
    std::vector<std::string> labels;
    // NOLINTNEXTLINE(modernize-loop-convert)
    for (auto it = methods_.rbegin(); it != methods_.rend(); ++it)
        labels.push_back(it->TypeLabel);
    return labels;
}

PreviewerList& Previewers() {
    static PreviewerList list;
    return list;
}

void RegisterPreviewer(Detector detector, std::string typeLabel) {
    Previewers().Register(std::move(detector), std::move(typeLabel));
}

std::int32_t RunPreviewers(Canvas* target, std::span<const std::uint8_t> data, std::string_view extension,
                           std::int32_t previewWidth) {
    return Previewers().Run(target, data, extension, previewWidth);
}

void RegisterStandardPreviewers(PreviewerList& list, bool adminMode) {
    if (adminMode) list.Register(DetectHex, "text/plain");
    list.Register(DetectThumbnail, "image/unknown");
    list.Register(DetectText, "text/plain");
    list.Register(DetectBmp, "image/x-bmp");
    list.Register(DetectGif, "image/gif");
    list.Register(DetectJpeg, "image/jpeg");
    list.Register(DetectPng, "image/png");
}

void RegisterPreviewers() {
    static bool done = false;
    if (done) return;
    done = true;
    core::StartupInit();
    RegisterStandardPreviewers(Previewers(), core::Settings().AdminMode);
}

namespace {

struct BusyGuard {
    BusyGuard() { PreviewBusy = true; }
    ~BusyGuard() { PreviewBusy = false; }
};

} // namespace

std::int32_t PreviewFile(const core::TDeletedFile& record, Canvas& image, std::int32_t previewWidth,
                         const PreviewerList& list) {
    if (PreviewBusy) return kPreviewDrawn;
    BusyGuard busy;
    image = Canvas{};
    const std::int64_t limit = record.DriveLetter == 'a' ? kFloppyPreviewLimit : kPreviewLimit;
    if (record.Size <= 0) return kPreviewEmpty;
    if (record.Size > limit) return kPreviewTooLarge;

    // The owning engine reads at most the record's size; what it cannot read shows as zeros.
    std::string bytes;
    const volume::FsEngine* engine = volume::EngineFor(record.FsKind);
    int error = 0;
    auto vol = engine && record.DriveIndex >= 0 ? volume::Volume::Open(record.DriveLetter, error) : nullptr;
    if (vol) {
        core::HostSink sink = core::HostSink::Current();
        engine->ReadPreviewBytes(*vol, record, bytes, sink);
    }
    if (bytes.empty()) return kPreviewReadError;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return list.Run(&image, std::span<const std::uint8_t>(p, bytes.size()),
                    NameExtension(core::Text(record.Name)), previewWidth);
}

const char* PreviewStatusText(std::int32_t code) {
    switch (code) {
    case kPreviewEmpty:
        return "Empty file";
    case kPreviewTooLarge:
        return "File too large to be previewed";
    case kPreviewReadError:
        return "Read error";
    case kPreviewRenderFailed:
        return "Invalid or corrupt data";
    case kPreviewNoPreviewer:
        return "No previewer available for this file";
    default:
        return "";
    }
}

std::string_view NameExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

} // namespace kv::preview
