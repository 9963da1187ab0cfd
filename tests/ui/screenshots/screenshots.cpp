// Renders the window's screenshots for the README and the docs: the main window after a scan of
// the demo volumes (in English, German and Hebrew), a picture preview, the filter dialog and the
// about window. Offscreen, with a settings file of its own, so it runs anywhere the tests run.
//
// usage: kv_screenshots OUT_DIR DEMO_FAT32_IMAGE DEMO_NTFS_IMAGE
#include "core/catalog.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "preview/preview.h"
#include "ui/file_list_model.h"
#include "ui/filter_form.h"
#include "ui/main_window.h"
#include "ui/prompts.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Answers Yes and opens nothing: the screenshots never wait for a person.
class Quiet : public kv::ui::Prompts {
  public:
    bool AskYesNo(QWidget*, const QString&, const QString&, QMessageBox::Icon) override { return true; }
    void ShowMessage(QWidget*, const QString&, int) override {}
    bool RunSaveDialog(QFileDialog&, QString&, int&) override { return false; }
    bool OpenUrl(const QUrl&) override { return true; }
};

bool Save(QWidget* w, const QString& dir, const char* name) {
    QCoreApplication::processEvents();
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    if (w->grab().save(path, "PNG")) return true;
    std::fprintf(stderr, "kv_screenshots: cannot write %s\n", path.toLocal8Bit().constData());
    return false;
}

// Selects the list row whose file name is `name`; false when there is none.
bool SelectRow(kv::ui::Ttool& tool, const QString& name) {
    auto* view = tool.findChild<QTableView*>(QStringLiteral("AdvListView"));
    auto& model = tool.ListModel();
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.data(model.index(r, 0), Qt::DisplayRole).toString() == name) {
            view->selectRow(r);
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kv_screenshots OUT_DIR DEMO_FAT32_IMAGE DEMO_NTFS_IMAGE\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const std::string fat32 = argv[2], ntfs = argv[3];
    // A settings file and documents folder of its own, and the same texts and formats everywhere.
    const QString home = QDir(out).absoluteFilePath(QStringLiteral(".screenshots-home"));
    QDir().mkpath(home + QStringLiteral("/.config"));
    setenv("HOME", home.toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit().constData(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvaro"));

    kv::core::StartupInit({});
    kv::core::LoadSettings();
    kv::core::Settings().Language = kv::core::kEnglishBase;
    kv::core::Settings().TargetFolder = (home + QStringLiteral("/Recovered")).toStdString();
    kv::core::SaveSettings();
    kv::preview::RegisterPreviewers();
    kv::ui::OfferBlockDevices() = false;
    Quiet quiet;
    kv::ui::SetPrompts(&quiet);

    bool ok = true;
    {
        kv::ui::Ttool tool;
        tool.show();
        tool.AttachStartupVolumes({fat32, ntfs});
        tool.tbScanClick();
        ok = Save(&tool, out, "main-window.png") && ok;

        // A picture preview: a photo of the NTFS volume.
        tool.resize(800, 680);
        if (!SelectRow(tool, QStringLiteral("Beach.jpg"))) {
            std::fprintf(stderr, "kv_screenshots: Beach.jpg not found on the demo volumes\n");
            ok = false;
        }
        ok = Save(&tool, out, "preview.png") && ok;
        tool.resize(800, 580);
        tool.SelectFolderNode(nullptr);

        // The filter dialog over the window.
        QTimer::singleShot(0, [&] {
            ok = Save(tool.FilterForm(), out, "filter-dialog.png") && ok;
            tool.FilterForm()->reject();
        });
        tool.lnFilterClick();

        for (const auto& [base, name] :
             {std::pair{30000, "main-window-de.png"}, std::pair{5000, "main-window-he.png"}}) {
            tool.ApplyLanguage(base);
            tool.tbScanClick();
            ok = Save(&tool, out, name) && ok;
        }
        tool.ApplyLanguage(kv::core::kEnglishBase);

        tool.lnAboutClick();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &tool && w->objectName() == QStringLiteral("fSplash"))
                ok = Save(w, out, "about.png") && ok;
    }
    kv::ui::SetPrompts(nullptr);
    QDir(home).removeRecursively();
    return ok ? 0 : 1;
}
