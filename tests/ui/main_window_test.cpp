#include "ui/main_window.h"

#include <gtest/gtest.h>

namespace {

TEST(MainWindow, CreatesWithItsObjectName) {
    kv::ui::Ttool tool;
    EXPECT_EQ(tool.objectName(), QStringLiteral("Ttool"));
}

} // namespace
