#include "ui/main_window.h"

#include "core/startup.h"

namespace kv::ui {

Ttool::Ttool(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Ttool"));
    setWindowTitle(QString::fromStdString(core::ProductName));
}

} // namespace kv::ui
