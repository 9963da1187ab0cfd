// The previewer list and the entry the window calls for a selected record: size limits, the
// owning engine's extraction into memory, then the first previewer whose detector accepts the
// bytes draws them.
#pragma once

#include "core/tables.h"
#include "preview/canvas.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::preview {

struct TWorkAreaData;

// Draws the preview into the canvas, which arrives empty. False when it could not (a bitmap too
// large, for instance): the preview then ends with code 4.
using Renderer = bool (*)(Canvas& target, TWorkAreaData& work);

struct TWorkAreaData {
    std::string TypeLabel;              // filled by RunPreviewers
    std::span<const std::uint8_t> Data; // filled by RunPreviewers: the whole block
    Renderer Render = nullptr;          // set by the detector
    std::string Attachment;             // what the detector already produced for its renderer
    std::int32_t PreviewWidth = 0;      // filled by RunPreviewers
};

// Accepts the data (returns a result with its renderer set) or declines (null). Never fails.
using Detector = std::function<std::unique_ptr<TWorkAreaData>(std::string_view extension,
                                                              std::span<const std::uint8_t> data)>;

struct TPreviewMethod {
    Detector Detect;
    std::string TypeLabel;
};

// Result codes of PreviewFile and RunPreviewers.
enum PreviewResult : std::int32_t {
    kPreviewDrawn = 0,
    kPreviewEmpty = 1,
    kPreviewTooLarge = 2,
    kPreviewReadError = 3,
    kPreviewRenderFailed = 4,
    kPreviewNoPreviewer = 5,
};

// Files on drive A: are previewed up to 100 KiB, all others up to 4 MiB.
constexpr std::int64_t kPreviewLimit = 4194304;
constexpr std::int64_t kFloppyPreviewLimit = 102400;

class PreviewerList {
  public:
    // The newest registration is consulted first.
    void Register(Detector detector, std::string typeLabel);
    // Offers the bytes to the detectors; the winner draws into `target` when there is one.
    // Returns 0, 4 or 5.
    std::int32_t Run(Canvas* target, std::span<const std::uint8_t> data, std::string_view extension,
                     std::int32_t previewWidth) const;
    // Labels in the order of consultation.
    std::vector<std::string> Labels() const;

  private:
    std::vector<TPreviewMethod> methods_; // oldest first
};

// The process-wide list the window and the command-line tool use.
PreviewerList& Previewers();
void RegisterPreviewer(Detector detector, std::string typeLabel);
std::int32_t RunPreviewers(Canvas* target, std::span<const std::uint8_t> data, std::string_view extension,
                           std::int32_t previewWidth);

// Registers Kelvaro's previewers into `list` in the fixed order: hex view (only in administrator
// mode), shell thumbnail, text, BMP, GIF, JPEG, PNG. Consulted PNG first, hex view last.
void RegisterStandardPreviewers(PreviewerList& list, bool adminMode);
// The start-up registration into Previewers(): runs start-up first so that the administrator
// switch is known. Later calls do nothing.
void RegisterPreviewers();

// True while PreviewFile works; a nested call returns 0 at once.
extern bool PreviewBusy;

// Previews a record: the picture goes into `image` (replaced by an empty canvas first).
std::int32_t PreviewFile(const core::TDeletedFile& record, Canvas& image, std::int32_t previewWidth,
                         const PreviewerList& list = Previewers());

// The status text the window shows for a code; empty for 0.
const char* PreviewStatusText(std::int32_t code);

// The extension of a name: from its last dot, dot included; empty without one.
std::string_view NameExtension(std::string_view name);

} // namespace kv::preview
