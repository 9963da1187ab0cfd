// One QApplication for the whole test program, on the offscreen platform: widgets need it,
// a display does not exist. HOME and XDG_CONFIG_HOME point into a temporary folder, so the
// settings file and the documents folder of the tests never touch the user's own.
#include "preview/preview.h"
#include "ui_fixture.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const std::string home = kv::test::TempDir() + "/home";
        std::filesystem::create_directories(home + "/.config");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
        kv::preview::RegisterPreviewers();
    }
    void TearDown() override {
        app_.reset();
        std::error_code ec;
        std::filesystem::remove_all(kv::test::TempDir(), ec);
    }

  private:
    int argc_ = 1;
    char name_[16] = "kv_ui";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
