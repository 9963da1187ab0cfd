// The command-line tool's host: status lines and a progress bar on stderr,
// Ctrl-C (and SIGTERM, SIGHUP) as the Stop button.
#pragma once

#include "core/host.h"

namespace kv::cli {

class StderrHost final : public core::Host, public core::StatusSink {
  public:
    // Quiet: only warnings and errors are shown, and no progress bar.
    explicit StderrHost(bool quiet = false);
    void SetProgress(int percent) override;
    void AddStatusLine(std::string_view text, int level, bool popup) override;
    // Clears a progress bar that is on screen.
    void FinishProgress();

  private:
    bool tty_;
    bool quiet_;
    int shown_ = -1;
};

// Installs a handler of SIGINT, SIGTERM and SIGHUP that sets the stop flag; a second signal ends
// the process.
void InstallStopHandler();

} // namespace kv::cli
