// Everything the window asks of the user or the desktop outside itself: Yes/No questions,
// status boxes, the save dialog, opening a web address or file. The tests put a stand-in here
// that answers as told and records what was asked.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>

class QFileDialog;
class QWidget;

namespace kv::ui {

class Prompts {
  public:
    virtual ~Prompts() = default;
    // A Yes/No box; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& text,
                          QMessageBox::Icon icon);
    // A status line popping up: a box with the level's icon and an OK button.
    virtual void ShowMessage(QWidget* parent, const QString& text, int level);
    // Runs the save dialog; false when cancelled, else the chosen file and the 1-based filter index.
    virtual bool RunSaveDialog(QFileDialog& dialog, QString& file, int& filterIndex);
    // Opens an address or a local file with the desktop's handler.
    virtual bool OpenUrl(const QUrl& url);
};

// The prompts in use (the real ones unless a test put its own).
Prompts& CurrentPrompts();
// Null puts the real ones back.
void SetPrompts(Prompts* prompts);

} // namespace kv::ui
