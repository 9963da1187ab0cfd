// What happens once per process before the first window or command runs:
// start-up values, command-line switches, version texts and the time-zone bias.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::core {

// Stand-ins for the values a Windows build would read from the system.
extern std::int32_t PlatformFamily; // 2 (NT); KELVARO_PLATFORM_FAMILY overrides it
extern std::int32_t WindowsVersion; // 501;   KELVARO_WINDOWS_VERSION overrides it
extern std::string DocumentsFolder;
extern std::string VersionNumber;
extern std::string ProductName;
extern bool ShowSplash;
extern std::int32_t TimeZoneBias; // minutes, UTC minus local time at start-up
// Arguments that name an existing file or block device: volumes to open.
extern std::vector<std::string> StartupVolumes;

// Runs once; later calls return at once. `args` are the command-line arguments without the program name.
void StartupInit(const std::vector<std::string>& args = {});

// The switch rules on their own: /A or -A turns on administrator mode, /N or -N hides the splash;
// only the second character counts. An argument naming an existing file or block device is a volume.
void ApplyCommandLine(const std::vector<std::string>& args);

// The user's documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents.
std::string FindDocumentsFolder();

// Minus the local UTC offset of `when` (a time_t), in minutes.
std::int32_t BiasAt(long long when);

// Local time from a UTC date-time (days since 1899-12-30), with the start-up bias.
double LocalFromUtc(double utc);
// Its inverse: UTC from a local date-time, with the same bias.
double UtcFromLocal(double local);

// Local date-time of a Windows time stamp (100 ns units since 1601, UTC), with the start-up bias:
// whole seconds, counted toward zero.
double FileTimeToLocal(std::int64_t t);

// Product links: 0 support mail, 1 home page, 2 download page, 3 online help.
std::string LinkTarget(int kind);
// Opens the link through the host; false when nothing opened it.
bool OpenLink(int kind);

} // namespace kv::core
