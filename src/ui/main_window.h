// The main window of the desktop program.
#pragma once

#include <QMainWindow>

namespace kv::ui {

class Ttool : public QMainWindow {
    Q_OBJECT

  public:
    explicit Ttool(QWidget* parent = nullptr);
};

} // namespace kv::ui
