/*
 * Default forms of the prompts the window uses, each a modal Qt dialog or a desktop-services call.
 * CurrentPrompts returns the object installed through SetPrompts, else a function-local instance
 * of the base class.
 */
#include "ui/prompts.h"

#include "core/host.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>

namespace kv::ui {

namespace {
// Not owned; whoever calls SetPrompts must keep the object alive until it is replaced or cleared
// with null.
Prompts* current = nullptr;
}

bool Prompts::AskYesNo(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

void Prompts::ShowMessage(QWidget* parent, const QString& text, int level) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // A level not listed gives a box with no icon.
    switch (level) {
    case core::kWarning:
        icon = QMessageBox::Warning;
        break;
    case core::kError:
        icon = QMessageBox::Critical;
        break;
    case core::kInformation:
        icon = QMessageBox::Information;
        break;
    case core::kConfirmation:
        icon = QMessageBox::Question;
        break;
    default:
        break;
    }
    QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.exec();
}

bool Prompts::RunSaveDialog(QFileDialog& dialog, QString& file, int& filterIndex) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    file = dialog.selectedFiles().first();
    // indexOf gives -1 for a filter not in the list, so that case yields 0; a match at position 0
    // yields 1.
    filterIndex = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

bool Prompts::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

Prompts& CurrentPrompts() {
    static Prompts real;
    return current ? *current : real;
}

void SetPrompts(Prompts* prompts) {
    current = prompts;
}

} // namespace kv::ui
