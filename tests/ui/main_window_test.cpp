// The main window without a scan: its controls, the four states, closing, resizing, the
// administrator menus, the languages, the settings controls and the posted messages.
#include "ui_fixture.h"

#include "ui/help_file.h"
#include "ui/skin.h"

#include "core/catalog.h"
#include "ui/controls.h"
#include "ui/file_list_model.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {

using namespace kv;
using kv::test::UiTest;

// No setup of its own: each test builds its windows, and prompts records the questions, message
// boxes and opened links.
class MainWindowTest : public UiTest {};

// Reads a control's visible label, trying skinned buttons first through Caption, then plain
// buttons, then labels. Any other object gives an empty string, which fails the text comparison
// rather than crashing.
QString Text(QObject* w) {
    if (auto* b = qobject_cast<ui::TQuenbyButton*>(w)) return b->Caption();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
}

// findChild searches recursively by default. Nested widgets are found by object name, and so are
// non-widget children such as the save dialog, the popup menus and the timer.
TEST_F(MainWindowTest, HasEveryControlOfTheWindowByName) {
    ui::Ttool tool;
    for (const char* name : {"pTop",
                             "Image2",
                             "tbScan",
                             "tbUndelete",
                             "lnFilter",
                             "lnUpdate",
                             "lnHelp",
                             "lnAbout",
                             "Image6",
                             "Image3",
                             "Image4",
                             "Image5",
                             "AdvNavBarLeft",
                             "AdvNavBarPanelFilesTree",
                             "AdvNavBarPanelFilesExt",
                             "AdvNavBarPanelDrives",
                             "FolderHTMLTreeView",
                             "TypesTreeView",
                             "DriveHTMLTreeview",
                             "RefreshAdvRepeatButton",
                             "SiteLabel",
                             "Label3",
                             "AdvListView",
                             "KeepFolderHTMLCheckBox",
                             "TotalFilesizeHTMLStaticText",
                             "UndelHTMLStaticText",
                             "SaveAdvDirectoryEdit",
                             "btOpen",
                             "pPreview",
                             "ScrollBox1",
                             "Image1",
                             "PreviewStatus",
                             "pStatus",
                             "alvstatus",
                             "pProgress",
                             "StopButton",
                             "SaveDialog1",
                             "DrivesAdvPopupMenu",
                             "AdvPopupMenu",
                             "Timer1"})
        EXPECT_NE(tool.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
    // The window starts at 800 by 580 even before it is shown.
    EXPECT_EQ(tool.size(), QSize(800, 580));
    // isVisibleTo judges visibility relative to the window, so these hold although the window was
    // never shown: the total, the progress panel and the preview status start hidden.
    EXPECT_FALSE(Find(&tool, "TotalFilesizeHTMLStaticText")->isVisibleTo(&tool));
    EXPECT_FALSE(Find(&tool, "pProgress")->isVisibleTo(&tool));
    EXPECT_FALSE(Find(&tool, "PreviewStatus")->isVisibleTo(&tool));
    auto* dialog = Find<QFileDialog>(&tool, "SaveDialog1");
    // The save dialog offers a binary and a hex-text filter, and appends bin to a name typed
    // without an extension.
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Binary file (*.bin)", "Hex Dump (*.txt)"}));
    EXPECT_EQ(dialog->defaultSuffix(), "bin");
}

// The state table: scan button, undelete button and menu item, Stop, and the list, drives panel
// and directory edit, in each of the four states.
TEST_F(MainWindowTest, StateTable) {
    ui::Ttool tool;
    auto* scan = Find<ui::TQuenbyButton>(&tool, "tbScan");
    auto* undelete = Find<ui::TQuenbyButton>(&tool, "tbUndelete");
    auto* stop = Find<ui::TQuenbyButton>(&tool, "StopButton");
    auto* menuItem = Action(&tool, "UndeleteSelected");
    auto* list = Find(&tool, "AdvListView");
    auto* drives = Find(&tool, "AdvNavBarPanelDrives");
    auto* edit = Find(&tool, "SaveAdvDirectoryEdit");
    auto* nav = Find<ui::NavBar>(&tool, "AdvNavBarLeft");
    // One row of the state table. Others stands for the list, the drives panel and the directory
    // edit, which check compares against the same value.
    struct Expect {
        const char* State;
        QString ScanText;
        bool ScanEnabled;
        QString UndeleteText;
        bool UndeleteEnabled, StopEnabled, Others, Progress;
    };
    auto check = [&](const Expect& e) {
        // SCOPED_TRACE adds the state's name to every failure inside this check.
        SCOPED_TRACE(e.State);
        EXPECT_EQ(scan->Caption(), e.ScanText);
        EXPECT_EQ(scan->isEnabled(), e.ScanEnabled);
        EXPECT_EQ(undelete->Caption(), e.UndeleteText);
        EXPECT_EQ(undelete->isEnabled(), e.UndeleteEnabled);
        EXPECT_EQ(menuItem->isEnabled(), e.UndeleteEnabled);
        EXPECT_EQ(stop->isEnabled(), e.StopEnabled);
        EXPECT_EQ(list->isEnabled(), e.Others);
        EXPECT_EQ(drives->isEnabled(), e.Others);
        EXPECT_EQ(edit->isEnabled(), e.Others);
        EXPECT_EQ(Find(&tool, "pProgress")->isVisibleTo(&tool), e.Progress);
    };
    check({"idle, no results", "Start Scan", true, "Start Undelete", false, false, true, false});
    // Before any results, only the drives panel, index 2, is shown in the navigation bar.
    EXPECT_FALSE(nav->PanelVisible(0));
    EXPECT_FALSE(nav->PanelVisible(1));
    EXPECT_TRUE(nav->PanelVisible(2));

    tool.EnterScanState();
    check({"scanning", "Stop Scan", true, "Start Undelete", false, true, false, true});
    EXPECT_TRUE(tool.ScanBusy());
    // A scan that found files: one record is enough.
    core::TDeletedFile& r = core::AppendFileRecord();
    r = {};
    r.Name = core::StoreText("a.txt");
    r.Size = 10;
    r.Quality = 100;
    core::FileCount = 1;
    // Leaving the scan with a nonzero count enables undelete and shows the folder and type panels.
    tool.LeaveScanState();
    check({"idle with results", "Start Scan", true, "Start Undelete", true, false, true, false});
    EXPECT_TRUE(nav->PanelVisible(0));
    EXPECT_TRUE(nav->PanelVisible(1));

    tool.EnterUndeleteState();
    // While undeleting, scan is disabled and the undelete button turns into its stop form. Unlike
    // the scan state, the progress panel stays hidden.
    check({"undeleting", "Start Scan", false, "Stop Undelete", true, true, false, false});
    tool.LeaveUndeleteState();
    check({"idle with results again", "Start Scan", true, "Start Undelete", true, false, true, false});
    EXPECT_EQ(menuItem->text(), "Undelete Selected");

    // A scan without files returns to the first state.
    core::ClearFileTable();
    tool.EnterScanState();
    tool.LeaveScanState();
    check({"idle after an empty scan", "Start Scan", true, "Start Undelete", false, false, true, false});
}

// prompts.Answers scripts the replies to the close question in order, and QSignalSpy counts each
// TerminateRequested emission.
TEST_F(MainWindowTest, ClosingAsksWhileWorkRunsAndEndsTheProcessOnYes) {
    ui::Ttool tool;
    QSignalSpy terminate(&tool, &ui::Ttool::TerminateRequested);
    tool.show();

    tool.EnterScanState();
    prompts.Answers = {false};
    // Answering no refuses the close: the window stays, no stop is requested and the process is
    // not asked to end.
    EXPECT_FALSE(tool.close());
    EXPECT_TRUE(tool.isVisible());
    EXPECT_FALSE(core::StopRequested);
    EXPECT_EQ(terminate.count(), 0);
    ASSERT_EQ(prompts.Questions.size(), 1u);
    EXPECT_EQ(prompts.Questions[0].Caption, "Cancel Operation");
    EXPECT_EQ(prompts.Questions[0].Text,
              "This will cancel the file scan. Are you sure wish to exit Kelvaro?");
    EXPECT_EQ(prompts.Questions[0].Icon, QMessageBox::Information);
    tool.LeaveScanState();

    tool.EnterUndeleteState();
    prompts.Answers = {true};
    // Answering yes while undeleting accepts the close, raises StopRequested and emits
    // TerminateRequested once. The question text names the undelete rather than the scan.
    EXPECT_TRUE(tool.close());
    EXPECT_TRUE(core::StopRequested);
    EXPECT_EQ(terminate.count(), 1);
    ASSERT_EQ(prompts.Questions.size(), 2u);
    EXPECT_EQ(prompts.Questions[1].Text,
              "This will cancel the the undelete process. Are you sure you wish to exit Kelvaro?");
    tool.LeaveUndeleteState();

    // Idle: no question.
    tool.show();
    // close hid the window, so it was shown again; StopRequested is reset so the idle close starts
    // from a clear flag.
    core::StopRequested = false;
    EXPECT_TRUE(tool.close());
    // An idle close asks nothing yet still emits TerminateRequested, making the count two.
    EXPECT_EQ(prompts.Questions.size(), 2u);
    EXPECT_EQ(terminate.count(), 2);
}

TEST_F(MainWindowTest, RefusesSizesBelowTheMinimumAndHidesLinksWhenNarrowed) {
    ui::Ttool tool;
    tool.show();
    // 640 by 481 is accepted, a width of 639 is raised to at least 640, and a height of 480 is
    // refused. So the minimum width is 640 and the minimum height lies above 480.
    tool.resize(640, 481);
    EXPECT_EQ(tool.size(), QSize(640, 481));
    tool.resize(800, 580);
    tool.resize(639, 600);
    EXPECT_GE(tool.width(), 640);
    tool.resize(640, 480);
    EXPECT_GT(tool.height(), 480);

    auto* about = Find(&tool, "lnAbout");
    auto* help = Find(&tool, "lnHelp");
    auto* aboutSep = Find(&tool, "Image5");
    auto* helpSep = Find(&tool, "Image4");
    auto* top = Find(&tool, "pTop");
    auto shown = [&](QWidget* w) { return w->isVisibleTo(&tool); };
    // The rule itself: a link shows while its right edge lies left of the panel width - 260.
    auto fits = [&](QWidget* w) { return w->x() + w->width() < top->width() - 260; };
    bool sawAboutHiddenHelpShown = false;
    // Sweeps the width from 1000 down to 640 in steps of 5. Each separator image shows exactly
    // when its link does, and About must hide no later than Help.
    for (int width = 1000; width >= 640; width -= 5) {
        tool.resize(width, 580);
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(about), fits(about)) << width;
        EXPECT_EQ(shown(aboutSep), shown(about)) << width;
        EXPECT_EQ(shown(help), fits(help)) << width;
        EXPECT_EQ(shown(helpSep), shown(help)) << width;
        // About goes first.
        if (shown(about)) {
            EXPECT_TRUE(shown(help)) << width;
        }
        // The sweep must pass at least one width where About is gone but Help remains, so the two
        // links drop at different widths.
        sawAboutHiddenHelpShown = sawAboutHiddenHelpShown || (!shown(about) && shown(help));
    }
    EXPECT_TRUE(sawAboutHiddenHelpShown);
    // At 1000 both links fit and at 640 neither does: the two ends of the sweep.
    tool.resize(1000, 580);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(about));
    EXPECT_FALSE(shown(help) && !shown(about));
    tool.resize(640, 580);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(about));
    EXPECT_FALSE(shown(help));
}

TEST_F(MainWindowTest, AdministratorMenusOnlyWithTheSwitch) {
    // Builds one window without and one with the /a switch. The four administrator actions are
    // visible only in the second, while their texts are the same in both.
    for (const bool admin : {false, true}) {
        core::ApplyCommandLine(admin ? std::vector<std::string>{"/a"} : std::vector<std::string>{});
        ui::Ttool tool;
        for (const char* name : {"AdminSeparator2", "Read1stSector", "AdminSeparator", "ReadMFT"})
            EXPECT_EQ(Action(&tool, name)->isVisible(), admin) << name;
        EXPECT_EQ(Action(&tool, "Read1stSector")->text(), "Read 1st Sector");
        EXPECT_EQ(Action(&tool, "ReadMFT")->text(), "Read selected MFT");
    }
    // ApplyCommandLine left AdminMode on in the settings returned by Settings(), so it is turned
    // off for the tests that follow.
    core::Settings().AdminMode = false;
}

TEST_F(MainWindowTest, AStatusLineBringsTheStatusListBackInPlaceOfThePreview) {
    ui::Ttool tool;
    tool.show();
    QCoreApplication::processEvents();
    auto* preview = Find(&tool, "pPreview");
    auto* status = Find(&tool, "pStatus");
    EXPECT_TRUE(status->isVisible());
    // A record of size 0 previews as "Empty file" without touching a disk.
    core::TDeletedFile& r = core::AppendFileRecord();
    r = {};
    r.Name = core::StoreText("empty.txt");
    r.DriveLetter = 'c';
    core::FileCount = 1;
    core::DriveTable.push_back({});
    core::DriveTable.back().Letter = 'c';
    // The list view is built from the table, then the model is told, so it reports the new row
    // before PreviewRow(0) runs.
    tool.List().BuildView(0, 0, 0);
    tool.ListModel().ViewRebuilt();
    tool.PreviewRow(0);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(Find<QLabel>(&tool, "PreviewStatus")->text(), "Empty file");
    EXPECT_TRUE(Find(&tool, "PreviewStatus")->isVisible());

    // With its third argument false, ShowStatus adds a line without any box. The stored line is
    // trimmed to "a line", and the new status line swaps the status list back in place of the
    // preview.
    core::ShowStatus(" a line ", core::kPlain, false);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(StatusLines(tool).back(), "a line");
}

TEST_F(MainWindowTest, PopupLinesAskFirstAndTheStartLineComesOnce) {
    ui::Ttool tool;
    tool.show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(StatusLines(tool).empty());
    // rfind with position 0 only matches at the start, so this checks that the first line begins
    // with the start text.
    EXPECT_EQ(StatusLines(tool)[0].rfind("Application was started at ", 0), 0u) << StatusLines(tool)[0];
    // A second round of events must not add the start line again.
    QCoreApplication::processEvents();
    int starts = 0;
    for (const auto& l : StatusLines(tool))
        starts += l.starts_with("Application was started at");
    EXPECT_EQ(starts, 1);

    // With the third argument true, the line also goes to a message box, recorded with its text
    // and severity, and is still appended to the status list.
    core::ShowStatus("broken", core::kError, true);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0], std::make_pair(QString("broken"), int(core::kError)));
    EXPECT_EQ(StatusLines(tool).back(), "broken");
}

TEST_F(MainWindowTest, LanguageMenuRelabelsAndStoresTheChoice) {
    ui::Ttool tool;
    auto* menu = Find<QMenu>(&tool, "LanguageMenu");
    // The menu holds 26 languages, each labelled with message 0 of its own language number.
    ASSERT_EQ(menu->actions().size(), 26);
    for (QAction* a : menu->actions())
        EXPECT_EQ(a->text().toStdString(), core::LoadMessage(0, a->data().toInt()));

    // German: stored, and the window and its menus follow.
    for (QAction* a : menu->actions())
        if (a->data().toInt() == 30000) a->trigger();
    // Triggering a language also stores it: clearing the value in memory and reloading the
    // settings brings 30000 back.
    EXPECT_EQ(core::Settings().Language, 30000);
    core::Settings().Language = 0;
    core::LoadSettings();
    EXPECT_EQ(core::Settings().Language, 30000);
    // The scan caption, the menu items and the list headers all switch to the messages of the
    // chosen language.
    EXPECT_EQ(Find<ui::TQuenbyButton>(&tool, "tbScan")->Caption().toStdString(),
              core::LoadMessage(12, 30000));
    EXPECT_EQ(Action(&tool, "SelectAllFiles")->text().toStdString(), core::LoadMessage(83, 30000));
    EXPECT_EQ(tool.ListModel().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
              core::LoadMessage(27, 30000));
    EXPECT_EQ(tool.layoutDirection(), Qt::LeftToRight);

    // Hebrew is written right to left.
    tool.ApplyLanguage(5000);
    // ApplyLanguage with 5000 mirrors the layout and stores the choice, as the later reload shows.
    EXPECT_EQ(tool.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(Find<QLabel>(&tool, "lnHelp")->text().toStdString(), core::LoadMessage(88, 5000));

    // -1 relabels without storing.
    core::Settings().Language = kv::core::kEnglishBase;
    // With -1 the labels follow the Language value already in memory, English here, and nothing is
    // stored: the reload afterwards still reads 5000.
    tool.ApplyLanguage(-1);
    EXPECT_EQ(Find<ui::TQuenbyButton>(&tool, "tbScan")->Caption(), "Start Scan");
    EXPECT_EQ(tool.layoutDirection(), Qt::LeftToRight);
    core::LoadSettings();
    EXPECT_EQ(core::Settings().Language, 5000);
    tool.ApplyLanguage(kv::core::kEnglishBase);
}

TEST_F(MainWindowTest, EnglishTextsOfEveryControl) {
    ui::Ttool tool;
    // The title is the product name followed by a fixed credit line.
    EXPECT_EQ(tool.windowTitle(), QString::fromStdString(core::ProductName) + " by Brackwater Carewell");
    const std::pair<const char*, const char*> texts[] = {
        {"tbScan", "Start Scan"}, {"tbUndelete", "Start Undelete"},
        {"lnFilter", "Filter"},   {"lnUpdate", "Update"},
        {"lnHelp", "Help"},       {"UndelHTMLStaticText", "Undelete selected file(s) to:"},
        {"btOpen", "Open ..."},   {"KeepFolderHTMLCheckBox", "Keep folder structure"},
    };
    for (const auto& [name, text] : texts)
        EXPECT_EQ(Text(Find(&tool, name)), text) << name;
    // The three navigation panels, in order: folders, file types and drives. These are the same
    // indexes used for PanelVisible in the state table.
    auto* nav = Find<ui::NavBar>(&tool, "AdvNavBarLeft");
    EXPECT_EQ(nav->PanelCaption(0), "Folders");
    EXPECT_EQ(nav->PanelCaption(1), "File Types");
    EXPECT_EQ(nav->PanelCaption(2), "Drives");
    EXPECT_EQ(Find(&tool, "RefreshAdvRepeatButton")->toolTip(), "Refresh List");
    EXPECT_EQ(Find(&tool, "StopButton")->toolTip(), "Stop");
    const std::pair<const char*, const char*> items[] = {
        {"SelectAllDrives", "Select All Drives"}, {"UnSelectAllDrives", "UnSelect All Drives"},
        {"ReverseDrives", "Reverse selection"},   {"UndeleteSelected", "Undelete selected"},
        {"SelectAllFiles", "Select All Files"},   {"UnSelectAllFiles", "UnSelect All Files"},
        {"ReverseFiles", "Reverse selection"},
    };
    for (const auto& [name, text] : items)
        EXPECT_EQ(Action(&tool, name)->text(), text) << name;
    // Six list columns in order, and the status list has a single Status column.
    const char* columns[] = {"Filename", "Path", "Status", "Size", "Date Created", "Date Modified"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(tool.ListModel().headerData(c, Qt::Horizontal, Qt::DisplayRole), columns[c]);
    EXPECT_EQ(tool.StatusModel().headerData(0, Qt::Horizontal, Qt::DisplayRole), "Status");
}

// The first window is destroyed at the end of its block, before the settings are wiped and
// reloaded. So the checks prove the values reached the stored settings, not just memory.
TEST_F(MainWindowTest, SettingsControlsStoreWhatTheyShow) {
    const std::string target = kv::test::TempDir() + "/target-a";
    {
        ui::Ttool tool;
        tool.show();
        auto* keep = Find<QCheckBox>(&tool, "KeepFolderHTMLCheckBox");
        // Keep folder structure is ticked by default, and one click unticks it.
        EXPECT_TRUE(keep->isChecked());
        QTest::mouseClick(keep, Qt::LeftButton);
        EXPECT_FALSE(keep->isChecked());
        Find<ui::DirectoryEdit>(&tool, "SaveAdvDirectoryEdit")->SetText(QString::fromStdString(target));
    }
    core::Settings() = {};
    core::LoadSettings();
    EXPECT_FALSE(core::Settings().KeepFolders);
    EXPECT_EQ(core::Settings().TargetFolder, target);
    // Setting the target folder also created it on disk.
    EXPECT_TRUE(std::filesystem::is_directory(target));
    // A new window reads the stored values back into both controls.
    ui::Ttool again;
    again.show();
    EXPECT_EQ(Find<ui::DirectoryEdit>(&again, "SaveAdvDirectoryEdit")->Text().toStdString(), target);
    EXPECT_FALSE(Find<QCheckBox>(&again, "KeepFolderHTMLCheckBox")->isChecked());
}

TEST_F(MainWindowTest, LinksOpenTheirAddresses) {
    ui::Ttool tool;
    tool.show();
    QTest::mouseClick(Find(&tool, "lnUpdate"), Qt::LeftButton);
    QTest::mouseClick(Find(&tool, "SiteLabel"), Qt::LeftButton);
    QTest::mouseClick(Find(&tool, "Label3"), Qt::LeftButton);
    QTest::mouseClick(Find(&tool, "lnHelp"), Qt::LeftButton);
    // prompts.Opened records each opened address in click order. Update, the site label and Label3
    // map to link targets 2, 1 and 0.
    ASSERT_EQ(prompts.Opened.size(), 4u);
    EXPECT_EQ(prompts.Opened[0].toString().toStdString(), core::LinkTarget(2));
    EXPECT_EQ(prompts.Opened[1].toString().toStdString(), core::LinkTarget(1));
    EXPECT_EQ(prompts.Opened[2].toString().toStdString(), core::LinkTarget(0));
    // The local help when it is installed, else the online help.
    if (ui::HelpIndexPath().isEmpty())
        EXPECT_EQ(prompts.Opened[3].toString().toStdString(), core::LinkTarget(3));
    else
        EXPECT_TRUE(prompts.Opened[3].isLocalFile());
}

// A directory at the settings path cannot be read as a file. Loading reports "cannot be read" in
// the log and falls back to the defaults: English, with keep folders ticked.
TEST_F(MainWindowTest, AnUnreadableSettingsFileIsReportedAndTheDefaultsAreUsed) {
    // A folder where the file should be: no one, root included, can read it as a file.
    std::filesystem::remove(core::SettingsFilePath());
    std::filesystem::create_directories(core::SettingsFilePath());
    core::Settings() = {};
    {
        ui::Ttool tool;
        tool.show();
        EXPECT_TRUE(Logged(tool, "cannot be read"));
        EXPECT_EQ(core::Settings().Language, core::kEnglishBase);
        EXPECT_EQ(Find<ui::TQuenbyButton>(&tool, "tbScan")->Caption(), "Start Scan");
        EXPECT_TRUE(Find<QCheckBox>(&tool, "KeepFolderHTMLCheckBox")->isChecked());
        // Still usable: a language change works for this run.
        tool.ApplyLanguage(30000);
        EXPECT_EQ(Find<ui::TQuenbyButton>(&tool, "tbScan")->Caption().toStdString(),
                  core::LoadMessage(12, 30000));
        tool.ApplyLanguage(core::kEnglishBase);
    }
    // remove_all clears the directory so the path is free again for later tests.
    std::filesystem::remove_all(core::SettingsFilePath());
}

} // namespace
