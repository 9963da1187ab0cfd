#include "cli/stderr_host.h"

#include "core/tables.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace kv::cli {

StderrHost::StderrHost(bool quiet) : tty_(::isatty(STDERR_FILENO) == 1 && !quiet), quiet_(quiet) {}

void StderrHost::SetProgress(int percent) {
    if (!tty_ || percent == shown_) return;
    shown_ = percent;
    const int width = 40, filled = percent * width / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled,
                 "========================================", width - filled, "", percent);
    std::fflush(stderr);
}

void StderrHost::FinishProgress() {
    if (tty_ && shown_ >= 0) std::fputs("\r\033[K", stderr);
    shown_ = -1;
}

void StderrHost::AddStatusLine(std::string_view text, int level, bool /*popup*/) {
    if (quiet_ && level != core::kError && level != core::kWarning) return;
    // A line must not land in the middle of the bar.
    FinishProgress();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

namespace {
extern "C" void OnInterrupt(int sig) {
    // A second signal ends the process at once (a file being written unnamed is gone with it; one
    // written under a temporary name keeps that name).
    if (core::StopRequested.exchange(true)) _exit(128 + sig);
}
} // namespace

void InstallStopHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    // systemd, timeout and a closed terminal send SIGTERM or SIGHUP: a stop like Ctrl-C.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

} // namespace kv::cli
