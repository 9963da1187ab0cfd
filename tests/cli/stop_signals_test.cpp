#include "cli/stderr_host.h"

#include "core/tables.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kv::cli {
namespace {

// What systemd, timeout and a closed terminal send stops a run as Ctrl-C does: the stop flag is
// set, and the scan or batch ends as the Stop button would end it.
TEST(StopSignals, IntTermAndHupSetTheStopFlag) {
    InstallStopHandler();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        core::StopRequested = false;
        std::raise(sig);
        EXPECT_TRUE(core::StopRequested) << sig;
    }
    core::StopRequested = false;
}

TEST(StopSignals, ASecondSignalEndsTheProcess) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        EXPECT_EXIT(
            {
                InstallStopHandler();
                core::StopRequested = false;
                std::raise(sig);
                std::raise(sig);
            },
            ::testing::ExitedWithCode(128 + sig), "");
}

} // namespace
} // namespace kv::cli
