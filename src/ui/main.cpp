// kelvaro: the desktop window over the same engines as kelvaro-cli.
#include "core/settings.h"
#include "core/startup.h"
#include "preview/preview.h"
#include "ui/main_window.h"
#include "ui/skin_art.h"
#include "ui/splash.h"

#include <QApplication>
#include <QWidget>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvaro"));
    QApplication::setWindowIcon(kv::ui::AppIcon());
    // The hidden host window, not Ttool, is the application's main form: the process ends when
    // Ttool says so (after its closing question), not when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget host;
    host.setObjectName(QStringLiteral("HostWindow"));
    host.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    host.resize(1, 1);

    kv::core::StartupInit(std::vector<std::string>(argv + 1, argv + argc));
    kv::core::LoadSettings();
    kv::preview::RegisterPreviewers();
    // The splash while the window is made (not with /N); the window sends it away when ready.
    kv::ui::ShowSplash();

    kv::ui::Ttool tool;
    // exit, not quit: quit would ask every window to close again, and Ttool has already asked.
    QObject::connect(&tool, &kv::ui::Ttool::TerminateRequested, &host, [] { QCoreApplication::exit(0); });
    tool.show();
    return app.exec();
}
