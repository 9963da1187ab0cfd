// kelvaro-preview: kelvaro-cli's preview command. It is a program of its own because drawing
// needs Qt Gui, which the other commands must not load; kelvaro-cli runs it with its own
// command line.
#include "cli/args.h"
#include "cli/session.h"
#include "cli/stderr_host.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "preview/preview.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace kv;

// Draws the preview of one record as the window would and writes it as PNG; a preview that
// cannot be drawn prints its status text and ends with 1.
int Preview(const cli::Options& o, cli::StderrHost& host) {
    std::string bad;
    if (!cli::AttachVolumes(o.Volumes, bad)) return cli::UsageError(bad);

    // Drawing needs a QGuiApplication; the tool never shows a window, so it runs offscreen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    char qtName[] = "kelvaro-cli";
    char* qtArgv[] = {qtName, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    core::Settings().AdminMode = o.Admin;
    preview::PreviewerList previewers;
    preview::RegisterStandardPreviewers(previewers, o.Admin);

    cli::ScanVolumes(host, o);
    const cli::RecordId& id = o.Ids.front();
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const auto& r = core::FileTable[i];
        if (r.DriveLetter != id.Letter || r.EntryId != id.EntryId) continue;
        preview::Canvas canvas;
        const std::int32_t code = preview::PreviewFile(r, canvas, o.PreviewWidth, previewers);
        if (code != preview::kPreviewDrawn) {
            std::printf("%s\n", preview::PreviewStatusText(code));
            return 1;
        }
        // A preview with a side of 0 pixels is stored one pixel wide or high: PNG has no empty image.
        QImage image = canvas.Image();
        if (image.isNull()) {
            image = QImage(std::max(1, canvas.Width()), std::max(1, canvas.Height()), QImage::Format_RGB32);
            image.fill(Qt::white);
        }
        if (!image.save(QString::fromStdString(o.PreviewOut), "PNG")) {
            std::fprintf(stderr, "kelvaro-cli: cannot write %s\n", o.PreviewOut.c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "kelvaro-cli: no record %s among the deleted files found\n", id.Text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    core::StartupInit({});
    cli::Options o;
    if (const int code = cli::ParseArguments(argc, argv, o); code >= 0) return code;
    core::Settings().Language = o.Language >= 0 ? o.Language : core::StoredLanguage();
    if (o.Cmd != cli::Command::Preview) return cli::UsageError("kelvaro-preview only draws previews");
    cli::StderrHost host(o.Quiet);
    cli::StartSession(o, host);
    return Preview(o, host);
}
