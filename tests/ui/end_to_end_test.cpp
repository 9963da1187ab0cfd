// The whole cycle through the widgets: tick, scan, browse, check, preview, undelete, stop; and
// the window staying usable when volumes, pictures, targets or settings are bad.
#include "ui_fixture.h"

#include "ui/skin.h"

#include "support/fat_builder.h"

#include "core/catalog.h"
#include "ui/controls.h"
#include "ui/file_list_model.h"
#include "ui/filter_form.h"
#include "ui/tree_model.h"
#include "volume/source.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <fstream>
#include <map>

namespace {

using namespace kv;
using kv::test::UiTest;

class EndToEndTest : public UiTest {
  protected:
    // Clicks a cell of the file list as a user would.
    static void ClickCell(ui::Ttool& tool, int row, int column, Qt::KeyboardModifiers mods = {}) {
        auto* view = Find<ui::FileListView>(&tool, "AdvListView");
        const QModelIndex index = view->model()->index(row, column);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, view->visualRect(index).center());
    }
    // Clicks a tree node.
    static void ClickNode(QTreeView* tree, const QModelIndex& index) {
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    }
    // The folder node with this text under the drive node of `letter`.
    static const browse::TreeNode* FolderNode(ui::Ttool& tool, char letter, const std::string& text) {
        for (const auto& drive : tool.FolderTree().Children)
            if (drive.DriveLetter == letter)
                for (const auto& f : drive.Children)
                    if (f.Text == text) return &f;
        return nullptr;
    }
    static std::map<std::string, std::string> KnownSums() {
        std::map<std::string, std::string> sums;
        std::ifstream in(KV_SOURCE_DIR "/demo/demo-files.sha256");
        std::string sum, name;
        while (in >> sum && std::getline(in >> std::ws, name))
            sums[name] = sum;
        return sums;
    }
    static std::string Sha256(const std::string& path) {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly)) return "unreadable";
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
    }
};

TEST_F(EndToEndTest, TickScanBrowseCheckUndeleteOnTheDemoVolumes) {
    const std::string target = kv::test::TempDir() + "/e2e-out";
    std::filesystem::remove_all(target);
    ui::Ttool tool;
    tool.show();
    tool.AttachStartupVolumes({kv::test::DemoImage("fat32"), kv::test::DemoImage("ntfs")});
    ASSERT_EQ(core::DriveTable.size(), 2u);

    // Tick: the command line ticked both; untick and tick D again by clicking its node.
    auto* drives = Find<QTreeView>(&tool, "DriveHTMLTreeview");
    auto* driveModel = static_cast<ui::TreeModel*>(drives->model());
    const QModelIndex d = driveModel->index(1, 0, driveModel->index(0, 0));
    ClickNode(drives, d);
    EXPECT_FALSE(core::DriveTable[1].Ticked);
    EXPECT_EQ(driveModel->data(d, Qt::CheckStateRole), Qt::Unchecked);
    ClickNode(drives, d);
    EXPECT_TRUE(core::DriveTable[1].Ticked);

    QTest::mouseClick(Find(&tool, "tbScan"), Qt::LeftButton);
    EXPECT_FALSE(tool.ScanBusy());
    EXPECT_EQ(core::FileCount, 16);
    EXPECT_TRUE(Logged(tool, "Scan C:\\ ..."));
    EXPECT_TRUE(Logged(tool, "End scan D:\\"));
    EXPECT_TRUE(Logged(tool, "Files with potentially recoverable content: 16"));
    EXPECT_TRUE(Find(&tool, "tbUndelete")->isEnabled());
    // The first view: every record, from the folder tree's root.
    EXPECT_EQ(tool.ListModel().rowCount(), 16);
    EXPECT_FALSE(tool.TypeTree().Children.empty());

    // Pick D:\Holiday 2024\ in the folder tree.
    auto* folders = Find<QTreeView>(&tool, "FolderHTMLTreeView");
    auto* folderModel = static_cast<ui::TreeModel*>(folders->model());
    const browse::TreeNode* holiday = FolderNode(tool, 'd', "Holiday 2024");
    ASSERT_NE(holiday, nullptr);
    folders->expandAll();
    ClickNode(folders, folderModel->IndexOf(holiday));
    ASSERT_EQ(tool.ListModel().rowCount(), 3);

    // Check all three: a click on the first row's box, then Shift on the last.
    ClickCell(tool, 0, 0);
    ClickCell(tool, 2, 0, Qt::ShiftModifier);
    std::int64_t expected = 0;
    for (int r = 0; r < 3; ++r)
        expected += core::FileTable[tool.ListModel().RecordAt(r)].Size;
    EXPECT_EQ(core::CheckedTotal, expected);
    EXPECT_TRUE(Find(&tool, "TotalFilesizeHTMLStaticText")->isVisible());
    EXPECT_EQ(
        tool.ListModel().data(tool.ListModel().index(1, 0), Qt::DecorationRole).value<QIcon>().cacheKey(),
        tool.ListModel().data(tool.ListModel().index(2, 0), Qt::DecorationRole).value<QIcon>().cacheKey());

    // The selected row previews (a click in another column selects without checking).
    ClickCell(tool, 0, 1);
    EXPECT_TRUE(Find(&tool, "pPreview")->isVisible());
    EXPECT_EQ(core::CheckedTotal, expected);

    Find<ui::DirectoryEdit>(&tool, "SaveAdvDirectoryEdit")->SetText(QString::fromStdString(target));
    QTest::mouseClick(Find(&tool, "tbUndelete"), Qt::LeftButton);
    EXPECT_FALSE(tool.UndeleteBusy());
    EXPECT_EQ(core::CheckedTotal, 0);
    EXPECT_FALSE(Find(&tool, "TotalFilesizeHTMLStaticText")->isVisible());
    EXPECT_TRUE(Logged(tool, "End undelete"));
    const auto sums = KnownSums();
    for (const char* name : {"Beach.jpg", "Sunset.jpg", "Packing list.txt"})
        EXPECT_EQ(Sha256(target + "/Holiday 2024/" + name), sums.at(name)) << name;
    // Nothing outside the view was written.
    EXPECT_FALSE(std::filesystem::exists(target + "/Documents"));

    // Then everything of both drives: the root view, Select All Files, undelete without folders.
    tool.SelectFolderNode(nullptr);
    ASSERT_EQ(tool.ListModel().rowCount(), 16);
    Action(&tool, "SelectAllFiles")->trigger();
    QTest::mouseClick(Find(&tool, "KeepFolderHTMLCheckBox"), Qt::LeftButton);
    const std::string flat = target + "-flat";
    Find<ui::DirectoryEdit>(&tool, "SaveAdvDirectoryEdit")->SetText(QString::fromStdString(flat));
    Action(&tool, "UndeleteSelected")->trigger();
    EXPECT_EQ(Sha256(flat + "/Thesis draft.txt"), sums.at("Thesis draft.txt"));
    EXPECT_EQ(Sha256(flat + "/IMG_0002.JPG"), sums.at("IMG_0002.JPG"));
    EXPECT_EQ(Action(&tool, "UndeleteSelected")->text(), "Undelete Selected");
}

TEST_F(EndToEndTest, TypesTreeAndHeaderSortAndFilterRebuildTheView) {
    ui::Ttool tool;
    tool.show();
    tool.AttachStartupVolumes({kv::test::DemoImage("ntfs")});
    QTest::mouseClick(Find(&tool, "tbScan"), Qt::LeftButton);
    ASSERT_EQ(core::FileCount, 8);

    // A type group shows its files only.
    const browse::TreeNode* jpegs = nullptr;
    for (const auto& g : tool.TypeTree().Children)
        if (g.Group == 9) jpegs = &g;
    ASSERT_NE(jpegs, nullptr);
    tool.SelectTypeNode(jpegs);
    EXPECT_EQ(tool.ListModel().rowCount(), 5);

    // Header clicks: Filename A to Z, then Z to A, with the indicator following.
    auto* view = Find<ui::FileListView>(&tool, "AdvListView");
    auto* header = view->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(tool.ListModel().data(tool.ListModel().index(0, 0), Qt::DisplayRole), "Beach.jpg");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(tool.ListModel().data(tool.ListModel().index(0, 0), Qt::DisplayRole), "Sunset.jpg");
    // Rows alternate white and light blue.
    EXPECT_EQ(tool.ListModel().data(tool.ListModel().index(1, 2), Qt::BackgroundRole).value<QBrush>().color(),
              QColor(239, 243, 254));

    // The filter: name "beach" over the same view, then Clear.
    auto* link = Find<QLabel>(&tool, "lnFilter");
    QTimer::singleShot(0, [&] {
        auto* form = tool.FilterForm();
        ASSERT_NE(form, nullptr);
        Find<QCheckBox>(form, "NameHTMLCheckBox")->setChecked(true);
        Find<QLineEdit>(form, "NameAdvEdit")->setText("beach");
        QTest::mouseClick(Find(form, "tbSet"), Qt::LeftButton);
    });
    QTest::mouseClick(link, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(link->text(), "Filter ON");
    EXPECT_EQ(tool.ListModel().rowCount(), 1);
    QTimer::singleShot(0, [&] { QTest::mouseClick(Find(tool.FilterForm(), "tbClear"), Qt::LeftButton); });
    QTest::mouseClick(link, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(link->text(), "Filter");
    EXPECT_EQ(tool.ListModel().rowCount(), 5);

    // Space checks the selected row; Reverse selection flips the view.
    ClickCell(tool, 1, 2);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(core::CheckedTotal, core::FileTable[tool.ListModel().RecordAt(1)].Size);
    Action(&tool, "ReverseFiles")->trigger();
    std::int64_t others = 0;
    for (int r = 0; r < 5; ++r)
        if (r != 1) others += core::FileTable[tool.ListModel().RecordAt(r)].Size;
    EXPECT_EQ(core::CheckedTotal, others);
    Action(&tool, "UnSelectAllFiles")->trigger();
    EXPECT_EQ(core::CheckedTotal, 0);
}

// A FAT volume with many deleted files, so that a scan takes long enough to be stopped: folders
// of 1000 deleted files, each folder one 32 KiB cluster.
std::shared_ptr<std::vector<std::uint8_t>> LargeFatVolume(int folders) {
    kv::test::FatParams p;
    p.SectorsPerCluster = 64;
    p.RootEntries = 512;
    p.TotalSectors = 64 * (folders + 8) + 64;
    kv::test::FatImage img(p);
    for (int f = 0; f < folders; ++f) {
        const auto folder = static_cast<std::uint32_t>(2 + f);
        img.SetFat(folder, img.EndMark());
        img.Add(img.Root(), kv::test::Dir("DIR" + std::to_string(f), folder));
        img.AddDots(folder, img.Root());
        for (int i = 0; i < 1000; ++i)
            img.Add(folder, kv::test::File("F" + std::to_string(i) + ".TXT", 0, 100));
    }
    return std::make_shared<std::vector<std::uint8_t>>(img.Bytes);
}

TEST_F(EndToEndTest, StopDuringAScanKeepsWhatWasFound) {
    volume::AttachMemoryVolume('c', LargeFatVolume(200));
    ui::Ttool tool;
    tool.show();
    ASSERT_EQ(core::DriveTable.size(), 1u);
    ASSERT_TRUE(core::DriveTable[0].Ticked);
    // Stop once the engine has found a thousand files.
    bool sawScanning = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!tool.ScanBusy() || core::FileCount < 1000) return;
        sawScanning = Find(&tool, "StopButton")->isEnabled();
        QTest::mouseClick(Find(&tool, "StopButton"), Qt::LeftButton);
        poll.stop();
    });
    poll.start(0);
    QTest::mouseClick(Find(&tool, "tbScan"), Qt::LeftButton);
    EXPECT_TRUE(sawScanning);
    EXPECT_FALSE(tool.ScanBusy());
    EXPECT_TRUE(Logged(tool, "Process interrupted"));
    EXPECT_GE(core::FileCount, 1000);
    EXPECT_LT(core::FileCount, 200000);
    EXPECT_EQ(tool.ListModel().rowCount(), std::max<std::int32_t>(core::FileCount, 0));
    EXPECT_EQ(Find<ui::TQuenbyButton>(&tool, "tbScan")->Caption(), "Start Scan");
}

} // namespace
