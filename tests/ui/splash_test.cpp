// The splash and about window: texts, the start-up message and timer, About and Close.
#include "core/startup.h"
#include "ui/skin.h"
#include "ui/splash.h"

#include <QTest>

#include <gtest/gtest.h>

namespace kv::ui {
namespace {

// ProductName, VersionNumber and ShowSplash are globals. The fixture saves them, pins the product
// and version to fixed values for the expected texts, and restores everything in TearDown so tests
// do not affect each other.
class SplashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        product_ = core::ProductName;
        version_ = core::VersionNumber;
        show_ = core::ShowSplash;
        core::ProductName = "Kelvaro";
        core::VersionNumber = "3.0.0.602";
    }
    void TearDown() override {
        // The splash window is shared through SplashWindow(), so it is destroyed before the
        // globals are restored. Otherwise a window from one test would be reused by the next.
        DestroySplash();
        core::ProductName = product_;
        core::VersionNumber = version_;
        core::ShowSplash = show_;
    }
    std::string product_, version_;
    bool show_ = true;
};

// The title is built as "<product> - About" and the version label as "Version " plus the version.
// The Close button's pressed and hover faces must equal the effective normal face.
TEST_F(SplashTest, ShowsProductAndVersion) {
    TfSplash w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kelvaro - About"));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("A new life for your files"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("Version 3.0.0.602"));
    EXPECT_EQ(w.tbClose->Caption(), QStringLiteral("Close"));
    EXPECT_EQ(w.Image1->size(), QSize(502, 292));
    EXPECT_EQ(w.Timer1->interval(), 2000);
    EXPECT_FALSE(w.Timer1->isActive());
    // Pressed and hover faces are copies of the normal one.
    EXPECT_EQ(w.tbClose->Picture(TQuenbyButton::kDown), w.tbClose->EffectivePicture(TQuenbyButton::kNormal));
    EXPECT_EQ(w.tbClose->Picture(TQuenbyButton::kOver), w.tbClose->EffectivePicture(TQuenbyButton::kNormal));
}

// Empty product and version strings are not replaced by anything, so only the fixed text around
// them remains.
TEST_F(SplashTest, WithoutVersionRecordOnlyTheFixedPartsShow) {
    core::ProductName.clear();
    core::VersionNumber.clear();
    TfSplash w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" - About"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("Version "));
}

// With the splash switched off, ShowSplash creates no window, and PostSplashMessage returns false
// because there is no window to post to.
TEST_F(SplashTest, SwitchedOffNoSplashAndNoMessage) {
    core::ShowSplash = false;
    ShowSplash();
    EXPECT_EQ(SplashWindow(), nullptr);
    EXPECT_FALSE(PostSplashMessage(1));
}

// The message is posted, so Timer1 starts only once the event loop runs. The interval is then cut
// to 10 ms so the hiding can be awaited quickly, and the timer must be inactive once the window is
// hidden.
TEST_F(SplashTest, TheMainWindowsMessageHidesTheSplashTwoSecondsLater) {
    core::ShowSplash = true;
    ShowSplash();
    TfSplash* s = SplashWindow();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(s->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(s->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(s->tbClose->isVisible());
    EXPECT_EQ(s->height(), 292);
    ASSERT_TRUE(PostSplashMessage(1));
    EXPECT_FALSE(s->Timer1->isActive()) << "posted, not sent";
    QCoreApplication::processEvents();
    EXPECT_TRUE(s->Timer1->isActive());
    s->Timer1->setInterval(10);
    s->Timer1->start();
    EXPECT_TRUE(QTest::qWaitFor([s] { return !s->isVisible(); }, 2000));
    EXPECT_FALSE(s->Timer1->isActive());
}

// ShowAbout returns the same window the splash used, stops its countdown, and gives it a frame and
// a visible Close button. Both Close and Escape only hide the window, so the next ShowAbout shows
// the same object again.
TEST_F(SplashTest, AboutReusesOneWindowAndCloseHidesIt) {
    core::ShowSplash = true;
    ShowSplash();
    TfSplash* splash = SplashWindow();
    splash->UserMessage(1);
    TfSplash* about = ShowAbout();
    EXPECT_EQ(about, splash);
    EXPECT_FALSE(about->Timer1->isActive()) << "the splash's countdown does not hide the about window";
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());
    EXPECT_FALSE(about->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(about->tbClose->isVisible());
    QTest::mouseClick(about->tbClose, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(ShowAbout(), about);
    EXPECT_TRUE(about->isVisible());
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());
}

// With no splash shown, the first ShowAbout creates the window and later calls reuse it. Its
// height matches the 292-pixel splash picture.
TEST_F(SplashTest, AboutWithoutSplashCreatesTheWindowOnce) {
    core::ShowSplash = false;
    TfSplash* about = ShowAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(ShowAbout(), about);
    EXPECT_EQ(about->height(), 292);
}

} // namespace
} // namespace kv::ui
