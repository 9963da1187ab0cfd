// kelvaro: the desktop window over the same engines as kelvaro-cli.
#include "core/startup.h"
#include "ui/main_window.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    kv::core::StartupInit(args);
    kv::ui::Ttool tool;
    tool.show();
    return app.exec();
}
