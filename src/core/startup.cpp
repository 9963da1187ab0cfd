/*
 * Sets the process-wide start-up values once: environment overrides, the documents folder from the
 * XDG user-dirs file, version texts from the running executable, command-line switches and
 * volumes, and the UTC bias of the current moment. LocalFromUtc, UtcFromLocal and FileTimeToLocal
 * all apply the TimeZoneBias that StartupInit fixes, so before it runs the bias is 0 and they give
 * UTC. LinkTarget joins build-time link texts with VersionNumber, which stays empty until
 * StartupInit has read it.
 */
#include "core/startup.h"

#include "core/host.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/text.h"
#include "core/version_info.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KELVARO_HOME_URL
#define KELVARO_HOME_URL "https://kelvaro.example.org"
#endif
#ifndef KELVARO_SUPPORT_MAIL
#define KELVARO_SUPPORT_MAIL "support@kelvaro.example.org"
#endif

namespace kv::core {

std::int32_t PlatformFamily = 2;
std::int32_t WindowsVersion = 501;
std::string DocumentsFolder;
std::string VersionNumber;
std::string ProductName;
bool ShowSplash = true;
std::int32_t TimeZoneBias = 0;
std::vector<std::string> StartupVolumes;

namespace {

// Reads the variable as a base-10 number. An unset or empty variable gives the fallback, and so
// does trailing text such as "501x".
std::int32_t EnvNumber(const char* name, std::int32_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return *end == 0 ? static_cast<std::int32_t>(n) : fallback;
}

// Tries HOME first, then the password entry of the real user id, then "/".
std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// Only regular files, such as disk images, and block devices count as volumes. A folder or a
// missing path falls through to the switch rules.
bool IsVolumeArgument(const std::string& a) {
    struct stat st {};
    return ::stat(a.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

} // namespace

std::string FindDocumentsFolder() {
    const std::string home = HomeFolder();
    std::string config;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        config = x;
    else
        config = home + "/.config";
    // A missing or unreadable file ends the loop at once, so the default below applies.
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        std::string_view s = TrimText(line);
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
        if (!s.starts_with(key)) continue;
        s.remove_prefix(key.size());
        // Strips one pair of surrounding quotes, since the file writes the value as
        // "$HOME/Documents".
        if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
        std::string dir(s);
        // $HOME is the only variable expanded: "$HOME/Papers" becomes the home folder plus
        // "/Papers".
        if (dir.starts_with("$HOME")) dir = home + dir.substr(5);
        // A relative or empty result is skipped, and the next matching line is tried.
        if (!dir.empty() && dir[0] == '/') return dir;
    }
    return home + "/Documents";
}

void ApplyCommandLine(const std::vector<std::string>& args) {
    // Administrator mode is reset on each call, so only the switches given now decide it.
    // ShowSplash is not reset.
    Settings().AdminMode = false;
    for (const auto& arg : args) {
        if (IsVolumeArgument(arg)) {
            StartupVolumes.push_back(arg);
            continue;
        }
        // The appended blank gives a one-character argument a second character.
        const std::string a = arg + " ";
        if (a[0] != '/' && a[0] != '-') continue;
        // "/a", "-A" and "-Admin" all turn on administrator mode, because only a[1] is read.
        switch (UpperAscii(a[1])) {
        case 'A':
            Settings().AdminMode = true;
            break;
        case 'N':
            ShowSplash = false;
            break;
        default:
            break;
        }
    }
}

std::int32_t BiasAt(long long when) {
    auto t = static_cast<std::time_t>(when);
    std::tm tm{};
    // tm_gmtoff is seconds east of UTC. At UTC+2 it is 7200, which gives a bias of -120 minutes. A
    // failed conversion counts as UTC.
    if (!localtime_r(&t, &tm)) return 0;
    return static_cast<std::int32_t>(-tm.tm_gmtoff / 60);
}

void StartupInit(const std::vector<std::string>& args) {
    // The static flag makes later calls return at once, so their args are never applied.
    static bool done = false;
    if (done) return;
    done = true;
    PlatformFamily = EnvNumber("KELVARO_PLATFORM_FAMILY", 2);
    WindowsVersion = EnvNumber("KELVARO_WINDOWS_VERSION", 501);
    DocumentsFolder = FindDocumentsFolder();
    {
        TVersionInfo info("/proc/self/exe");
        VersionNumber = info.FileVersion();
        ProductName = info.ProductName();
    }
    FileCount = 0;
    ApplyCommandLine(args);
    // The bias is taken once, at start-up. A daylight-saving change while the program runs does
    // not alter the conversions.
    TimeZoneBias = BiasAt(static_cast<long long>(std::time(nullptr)));
}

double LocalFromUtc(double utc) {
    // Date-times are in days, so the bias in minutes is divided by 1440. A bias of -120 adds
    // 120/1440 ≈ 0.083 days.
    return utc - static_cast<double>(TimeZoneBias) / 1440.0;
}

double UtcFromLocal(double local) {
    return local + static_cast<double>(TimeZoneBias) / 1440.0;
}

double FileTimeToLocal(std::int64_t t) {
    // (t - 1970 in 100 ns units) / 10^7, truncating toward zero, without the subtraction that
    // overflows for a time stamp off a damaged record.
    std::int64_t seconds = t / 10000000 - std::int64_t{3234576} * 3600;
    // Corrects floor-like division to truncation for times before 1970. For t = 15, t / 10^7 is 0,
    // so seconds is -11644473600; the remainder 15 is positive, so seconds becomes -11644473599,
    // the exact value cut toward zero.
    if (t % 10000000 > 0 && seconds < 0) ++seconds;
    return LocalFromUtc(25569.0 + static_cast<double>(seconds) / 86400.0);
}

std::string LinkTarget(int kind) {
    const std::string home = KELVARO_HOME_URL;
    switch (kind) {
    case 0:
        return std::string("mailto:") + KELVARO_SUPPORT_MAIL;
    case 1:
        return home;
    case 2:
        // With an empty VersionNumber the link ends in a bare "ver=".
        return home + "/download.html?ver=" + VersionNumber;
    case 3:
        return home + "/help/?ver=" + VersionNumber;
    default:
        return {};
    }
}

bool OpenLink(int kind) {
    const std::string url = LinkTarget(kind);
    // An unknown kind gives an empty text and returns false without asking the host.
    return !url.empty() && CurrentHost().OpenUrl(url);
}

} // namespace kv::core
