// TfSplash: one window, two uses. At start-up it is the splash picture (no border, on top,
// hidden 2 seconds after the main window says it is ready); from the main window's "About"
// link it is the about window, with a border and a Close button. Both show the product name
// and the file version read at start-up.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace kv::ui {

class TQuenbyButton;

class TfSplash : public QWidget {
    Q_OBJECT
  public:
    // Texts from the start-up values ProductName and VersionNumber.
    explicit TfSplash(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    TQuenbyButton* tbClose = nullptr;
    QTimer* Timer1 = nullptr;

    // The main window's message with its code: 1 starts Timer1; other codes are ignored.
    void UserMessage(int code);
    void tbCloseClick();
    void Timer1Timer();

    // Shows the window as the about window: dialog border, Close button, not modal.
    void ShowAsAbout();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Creates the splash, shows it, lets it paint and remembers it. Does nothing when the start-up
// switch turned the splash off (ShowSplash false) or when it already exists.
void ShowSplash();

// The remembered splash window; null when none was shown.
TfSplash* SplashWindow();

// Posts `code` to the remembered splash (the main window sends 1 at the end of its creation);
// false, posting nothing, when no splash was shown.
bool PostSplashMessage(int code);

// Shows the about window: the splash window when there is one, else a new one that then lives
// until the program ends. Returns it.
TfSplash* ShowAbout();

// Closes and forgets the window (program end, tests).
void DestroySplash();

} // namespace kv::ui
