// The one interface through which the engines reach whoever shows their work:
// the window (Qt) or the command-line tool (stderr). The engines know nothing else of either.
#pragma once

#include <string>
#include <string_view>

namespace kv::core {

// Status levels: the kind of box a line pops up as.
enum StatusLevel : int { kWarning = 0, kError = 1, kInformation = 2, kConfirmation = 3, kPlain = 4 };

// Receives every status line (already trimmed).
class StatusSink {
  public:
    virtual ~StatusSink() = default;
    virtual void AddStatusLine(std::string_view text, int level, bool popup) = 0;
};

class Host {
  public:
    virtual ~Host() = default;
    // Lets the front end handle pending events (Stop, window close) inside long loops.
    virtual void PumpEvents() {}
    // Called after a status line that precedes a long read (a volume's scan), so a window can show
    // it first; the window pauses there briefly, the command-line tool does nothing.
    virtual void SettleDisplay() {}
    // Progress of the running operation, 0..100.
    virtual void SetProgress(int /*percent*/) {}
    // Opens a web or mail address; false when nothing could open it.
    virtual bool OpenUrl(const std::string& /*url*/) { return false; }
};

// The process-wide host; a host that does nothing until a front end installs its own.
Host& CurrentHost();
void SetHost(Host* host); // null restores the do-nothing host

// The status sink slot: empty at start, so lines reported before a front end
// is ready are dropped.
void SetStatusSink(StatusSink* sink);
StatusSink* CurrentStatusSink();

// Trims `text` and hands it to the status sink, if there is one.
void ShowStatus(std::string_view text, int level, bool popup);

} // namespace kv::core
