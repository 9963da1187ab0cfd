/*
 * Builds the one window that is both start-up splash and about window, held in two function-local
 * QPointers that turn null when it is deleted. ShowSplash sets both; ShowAbout sets only Window,
 * so an about window made with no splash gets no PostSplashMessage codes. On the splash path, code
 * 1 starts the 2-second Timer1 whose timeout hides the window; ShowAsAbout stops it, re-frames the
 * window and shows Close.
 */
#include "ui/splash.h"

#include "core/startup.h"
#include "ui/skin.h"
#include "ui/skin_art.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace kv::ui {

namespace {

constexpr int kWidth = 502;
constexpr int kHeight = 292;

// The one window, and the splash handle the start-up remembers (none when the splash was off).
QPointer<TfSplash>& Window() {
    static QPointer<TfSplash> window;
    return window;
}
QPointer<TfSplash>& Remembered() {
    static QPointer<TfSplash> splash;
    return splash;
}

void WhiteText(QLabel* label) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
}

} // namespace

TfSplash::TfSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fSplash"));
    setWindowTitle(QString::fromStdString(core::ProductName) + QStringLiteral(" - About"));
    setWindowIcon(AppIcon());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap::fromImage(ArtPicture(QStringLiteral("splash"))));
    Image1->adjustSize(); // sizes itself to its picture
    Image1->move(0, 0);

    Label1 = new QLabel(QStringLiteral("A new life for your files"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(TahomaFont(16, true));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 190, kWidth, 26);
    WhiteText(Label1);

    Label2 = new QLabel(QStringLiteral("Version ") + QString::fromStdString(core::VersionNumber), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(TahomaFont(11));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setGeometry(8, 268, kWidth - 16, 18);
    WhiteText(Label2);

    tbClose = new TQuenbyButton(this);
    tbClose->setObjectName(QStringLiteral("tbClose"));
    tbClose->SetTransparent(true);
    tbClose->setFont(TahomaFont(13, true));
    tbClose->SetCaption(QStringLiteral("Close"));
    tbClose->SetTextOffset(-2);
    // Pressed and hover look like the normal face in this window.
    tbClose->SetPicture(TQuenbyButton::kDown, tbClose->EffectivePicture(TQuenbyButton::kNormal));
    tbClose->SetPicture(TQuenbyButton::kOver, tbClose->EffectivePicture(TQuenbyButton::kNormal));
    // Centred horizontally using the button's width at this moment; it stays hidden until
    // ShowAsAbout shows it.
    tbClose->move((kWidth - tbClose->width()) / 2, 228);
    tbClose->hide();
    connect(tbClose, &TQuenbyButton::clicked, this, &TfSplash::tbCloseClick);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The timer repeats every 2000 ms unless stopped, which is why Timer1Timer stops it after the
    // first timeout.
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &TfSplash::Timer1Timer);

    resize(kWidth, kHeight);
    // Centres the 502 x 292 window on the primary screen's available area; with no screen it is
    // not moved.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfSplash::UserMessage(int code) {
    if (code == 1) Timer1->start();
}

void TfSplash::Timer1Timer() {
    hide();
    Timer1->stop();
}

void TfSplash::tbCloseClick() {
    hide();
}

void TfSplash::ShowAsAbout() {
    // The splash's countdown must not hide the about window the user just asked for.
    Timer1->stop();
    // setWindowFlags hides the window, so it is shown again afterwards; the position is saved and
    // restored around the change.
    const QPoint at = pos();
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    move(at);
    tbClose->show();
    show();
    activateWindow();
}

void TfSplash::showEvent(QShowEvent* event) {
    // The client area is as high as the picture; the window goes on top of all others.
    resize(kWidth, Image1->height() > 0 ? Image1->height() : kHeight);
    raise();
    QWidget::showEvent(event);
}

void TfSplash::keyPressEvent(QKeyEvent* event) {
    // Escape closes only the about form, where Close is visible; otherwise the key goes on to
    // QWidget.
    if (event->key() == Qt::Key_Escape && tbClose->isVisible()) {
        tbCloseClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShowSplash() {
    if (!core::ShowSplash || Window()) return;
    auto* splash = new TfSplash;
    Window() = splash;
    Remembered() = splash;
    splash->show();
    // Lets the new window paint now, before the caller goes on with its start-up work.
    QCoreApplication::processEvents();
}

TfSplash* SplashWindow() {
    return Remembered().data();
}

bool PostSplashMessage(int code) {
    TfSplash* splash = Remembered().data();
    if (!splash) return false;
    // Queued, so UserMessage runs later from the event loop, not inside the caller.
    QMetaObject::invokeMethod(
        splash, [splash, code] { splash->UserMessage(code); }, Qt::QueuedConnection);
    return true;
}

TfSplash* ShowAbout() {
    // Reuses a splash still alive; otherwise the new window is not remembered as the splash.
    if (!Window()) Window() = new TfSplash;
    Window()->ShowAsAbout();
    return Window().data();
}

void DestroySplash() {
    // Remembered is null or the same window as Window, so one delete covers both.
    delete Window().data();
    Window() = nullptr;
    Remembered() = nullptr;
}

} // namespace kv::ui
