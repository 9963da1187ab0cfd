// What the window tests share: a stand-in for the message boxes and dialogs, a fresh recovery
// state and settings for every test, the demo images, and helpers to find the window's controls.
#pragma once

#include "support/recovery_state.h"

#include "browse/filter.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "preview/preview.h"
#include "ui/main_window.h"
#include "ui/prompts.h"
#include "ui/status_list_model.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace kv::test {

// One temporary folder for the whole test program.
inline const std::string& TempDir() {
    // The static local runs this once per process. mkdtemp fills in the XXXXXX of t's buffer in
    // place and creates the directory.
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "kv_ui_XXXXXX").string();
        return std::string(mkdtemp(t.data()));
    }();
    return dir;
}

// A demo volume ("fat32" or "ntfs"), unpacked once.
inline std::string DemoImage(const std::string& fs) {
    const std::string out = TempDir() + "/demo-" + fs + ".img";
    // The file's existence serves as the cache: the first caller unpacks the image with xz, and
    // later callers get the path straight away.
    if (!std::filesystem::exists(out)) {
        // KV_SOURCE_DIR is a string literal joined at compile time. The paths are single-quoted
        // for the shell.
        const std::string cmd = "xz -dc '" KV_SOURCE_DIR "/demo/demo-" + fs + ".img.xz' > '" + out + "'";
        // A failure is recorded, but the path is still returned.
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot unpack " << fs;
    }
    return out;
}

// Answers the window's questions as told and records everything it asked.
class StandInPrompts : public ui::Prompts {
  public:
    struct Question {
        QString Caption, Text;
        QMessageBox::Icon Icon;
    };
    // Records the question, then runs OnQuestion so a test can act while the window waits. The
    // answer comes from the queue, or DefaultAnswer once the queue is empty: with Answers {false}
    // and DefaultAnswer true, the first question gets false and all later ones get true.
    bool AskYesNo(QWidget*, const QString& caption, const QString& text, QMessageBox::Icon icon) override {
        Questions.push_back({caption, text, icon});
        if (OnQuestion) OnQuestion();
        if (Answers.empty()) return DefaultAnswer;
        const bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    // Messages are only recorded, never shown.
    void ShowMessage(QWidget*, const QString& text, int level) override { Messages.push_back({text, level}); }
    // Records the file the dialog preselected (empty if none). With no queued answer it acts as a
    // cancelled dialog; otherwise it writes the queued file and filter index through the
    // out-parameters.
    bool RunSaveDialog(QFileDialog& dialog, QString& file, int& filterIndex) override {
        Suggested.push_back(dialog.selectedFiles().value(0));
        if (SaveAnswers.empty()) return false;
        std::tie(file, filterIndex) = SaveAnswers.front();
        SaveAnswers.pop_front();
        return true;
    }
    // Records the URL and reports success without opening anything.
    bool OpenUrl(const QUrl& url) override {
        Opened.push_back(url);
        return true;
    }

    std::deque<bool> Answers;
    bool DefaultAnswer = true;
    std::function<void()> OnQuestion;
    std::vector<Question> Questions;
    std::vector<std::pair<QString, int>> Messages;
    std::deque<std::pair<QString, int>> SaveAnswers;
    std::vector<QString> Suggested;
    std::vector<QUrl> Opened;
};

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetRecoveryState();
        browse::ActiveFilter = {};
        core::CheckedTotal = 0;
        core::StopRequested = false;
        preview::PreviewBusy = false;
        ui::OfferBlockDevices() = false;
        std::error_code ec;
        std::filesystem::remove(core::SettingsFilePath(), ec);
        core::DocumentsFolder = TempDir() + "/home/Documents";
        auto& s = core::Settings();
        s.AdminMode = false;
        core::LoadSettings();
        ui::SetPrompts(&prompts);
    }
    // Unhooks the prompts, status sink and host, so nothing keeps a pointer to this fixture's
    // prompts member after the fixture is destroyed.
    void TearDown() override {
        ui::SetPrompts(nullptr);
        core::SetStatusSink(nullptr);
        core::SetHost(nullptr);
        ResetRecoveryState();
    }

    // Finds a child by object name. A missing control records a failure and returns null, which
    // the caller has to check before use.
    template <class W = QWidget>
    static W* Find(QObject* window, const char* name) {
        W* w = window->findChild<W*>(QString::fromLatin1(name));
        if (!w) ADD_FAILURE() << "no control " << name;
        return w;
    }
    static QAction* Action(QObject* window, const char* name) { return Find<QAction>(window, name); }

    // The status list's lines, as text.
    static std::vector<std::string> StatusLines(ui::Ttool& tool) {
        std::vector<std::string> lines;
        for (const QString& l : tool.StatusModel().Lines())
            lines.push_back(l.toStdString());
        return lines;
    }
    // True if any status line contains part as a substring.
    static bool Logged(ui::Ttool& tool, const std::string& part) {
        for (const auto& l : StatusLines(tool))
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    StandInPrompts prompts;
};

} // namespace kv::test
