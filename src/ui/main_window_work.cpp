// Ttool: the four states, scan and undelete, the status sink and host, the trees and the file
// list, the preview, and the devices that come and go.
#include "ui/main_window.h"

#include "browse/trees.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "drivers/same_disk.h"
#include "drivers/scan_driver.h"
#include "drivers/undelete_driver.h"
#include "preview/preview.h"
#include "ui/controls.h"
#include "ui/file_list_model.h"
#include "ui/prompts.h"
#include "ui/skin.h"
#include "ui/status_list_model.h"
#include "ui/tree_model.h"
#include "ui/udisks.h"
#include "volume/discovery.h"
#include "volume/partitions.h"
#include "volume/source.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QThread>
#include <QTreeView>

#include <algorithm>
#include <set>

namespace kv::ui {

namespace {

// Looks up message number n through core::LoadMessage and turns the std::string into a QString,
// read as UTF-8 by fromStdString.
QString Message(std::int32_t n) {
    return QString::fromStdString(core::LoadMessage(n));
}

// Events are handled at most this often inside long loops: often enough for Stop and close to
// feel immediate, rarely enough to cost a scan next to nothing.
constexpr qint64 kPumpIntervalMs = 40;
// Length of the pause in SettleDisplay, which pumps events about every 5 ms, so one settle is
// roughly ten rounds of event handling.
constexpr qint64 kSettleMs = 50;

// Body of the warning tbUndeleteClick shows when the restore target lies on a drive being
// recovered from; answering No returns before any state changes.
const QString kDataLossText =
    QStringLiteral("We STRONGLY recommend restoring files to a different disk \u2013 ideally\n"
                   "a flash drive. Restoring files to the same disk significantly reduces\n"
                   "the probability that your data can be recovered.\n"
                   "\n"
                   "Do you wish to continue?");

} // namespace

// ---- Host and status sink --------------------------------------------------------------------

void Ttool::ProcessMessages() {
    // While a preview extracts, user input waits: a click could otherwise start a scan that frees
    // the very table the preview reads.
    QCoreApplication::processEvents(preview::PreviewBusy ? QEventLoop::ExcludeUserInputEvents
                                                         : QEventLoop::AllEvents);
    // Restarting the clock here means PumpEvents measures from the last pump of any kind, so an
    // explicit ProcessMessages also postpones the next throttled one.
    pumpClock_.restart();
}

// Throttled pump for long loops: it handles events only when kPumpIntervalMs has passed since the
// last ProcessMessages. Called at 10 ms and 30 ms it does nothing; at 45 ms it pumps and resets
// the clock.
void Ttool::PumpEvents() {
    if (pumpClock_.elapsed() >= kPumpIntervalMs) ProcessMessages();
}

// Blocks for about kSettleMs while still handling events every 5 ms. The do-while runs at least
// once, so one pump always happens even if the clock has already passed.
void Ttool::SettleDisplay() {
    // Events keep flowing through the pause: Stop and device events are not held up by it.
    QElapsedTimer pause;
    pause.start();
    do {
        ProcessMessages();
        QThread::msleep(5);
    } while (pause.elapsed() < kSettleMs);
}

void Ttool::SetProgress(int percent) {
    ProgressBar_->SetPosition(percent);
}

// Status sink entry: converts the eight-bit text, then switches to the status panel, appends the
// line and scrolls to it. level only matters for the popup. The throttled pump keeps a flood of
// lines from starving the event loop without paying for a pump on every line.
void Ttool::AddStatusLine(std::string_view text, int level, bool popup) {
    const QString line = preview::FromEightBit(text);
    // The box is modal, so the line reaches the status list only after the user closes it.
    if (popup) CurrentPrompts().ShowMessage(this, line, level);
    ShowStatusPanel();
    statusModel_->Append(line);
    alvstatus_->scrollToBottom();
    PumpEvents();
}

// The status and preview panels share one place; each Show method hides the other before showing
// its own.
void Ttool::ShowStatusPanel() {
    pPreview_->hide();
    pStatus_->show();
}

void Ttool::ShowPreviewPanel() {
    pStatus_->hide();
    pPreview_->show();
}

// ---- States ----------------------------------------------------------------------------------

void Ttool::EnterScanState() {
    // While busy, arrival_ holds back drives that come and go, so the drive table is not rebuilt
    // under a running scan. LeaveScanState releases the hold.
    arrival_.SetBusy(true);
    ShowStatusPanel();
    pProgress_->show();
    ProgressBar_->SetPosition(0);
    ScrollBox1_->hide();
    ClearPreview();
    tbUndelete_->setEnabled(false);
    AdvNavBarLeft_->SetPanelEnabled(panelDrives_, false);
    AdvListView_->setEnabled(false);
    AdvNavBarLeft_->SetPanelVisible(panelTypes_, false);
    AdvNavBarLeft_->SetPanelVisible(panelFolders_, false);
    // Cleared before starting, so a Stop left over from an earlier run does not end this scan at
    // once.
    core::StopRequested = false;
    // The list is emptied and the model is told its view was rebuilt, so the view never shows rows
    // for records the scan is about to replace.
    list_.ClearForScan();
    listModel_->ViewRebuilt();
    UndeleteSelected_->setEnabled(false);
    SaveAdvDirectoryEdit_->setEnabled(false);
    // The folder tree back to its root; the scan adds to it while the view looks at nothing.
    folderModel_->SetRoot(nullptr);
    folderTree_ = browse::MakeRoot();
    // The caption and scanTag_ mark the running scan; LeaveScanState puts both back (Message(12)
    // and 0).
    tbScan_->SetCaption(Message(13));
    scanTag_ = 1;
    StopButton_->setEnabled(true);
    // One pump, so the disabled controls and cleared views are painted before the scan takes over
    // the thread.
    ProcessMessages();
}

void Ttool::LeaveScanState() {
    pProgress_->hide();
    AdvListView_->setEnabled(true);
    // With drives in the table, the scan totals are logged. With no drives but records present,
    // message 34 is shown as a plain status line instead.
    if (!core::DriveTable.empty()) {
        drivers::LogScanTotals();
    } else if (core::FileCount > 0) {
        core::ShowStatus(core::LoadMessage(34), core::kPlain, false);
    }
    {
        // Sorting many records can take a while, hence the wait cursor. The override and restore
        // calls must stay paired.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        list_.SortByListColumn();
        QApplication::restoreOverrideCursor();
    }
    AdvNavBarLeft_->SetPanelEnabled(panelDrives_, true);
    tbScan_->SetCaption(Message(12));
    scanTag_ = 0;
    // Undelete and the browse panels return only when the scan found records; otherwise they stay
    // as EnterScanState left them.
    if (core::FileCount > 0) {
        tbUndelete_->setEnabled(true);
        UndeleteSelected_->setEnabled(true);
        AdvNavBarLeft_->SetPanelVisible(panelFolders_, true);
        AdvNavBarLeft_->SetPanelVisible(panelTypes_, true);
        // Showing the panels again activates the folders panel, whose root lists every record.
        AdvNavBarLeft_->SetActivePanel(panelFolders_);
    }
    SaveAdvDirectoryEdit_->setEnabled(true);
    StopButton_->setEnabled(false);
    // Held device events are released only after every control is restored.
    arrival_.SetBusy(false);
    ProcessMessages();
}

// Unlike a scan, the undelete keeps the file list and only disables its view. The undelete button
// turns into Stop, so the scan button is simply disabled.
void Ttool::EnterUndeleteState() {
    arrival_.SetBusy(true);
    tbScan_->setEnabled(false);
    StopButton_->setEnabled(true);
    ScrollBox1_->hide();
    ClearPreview();
    ShowStatusPanel();
    AdvNavBarLeft_->SetPanelEnabled(panelDrives_, false);
    AdvListView_->setEnabled(false);
    core::StopRequested = false;
    tbUndelete_->SetCaption(Message(15));
    undeleteTag_ = 1;
    SaveAdvDirectoryEdit_->setEnabled(false);
    ProcessMessages();
}

void Ttool::LeaveUndeleteState() {
    tbScan_->setEnabled(true);
    StopButton_->setEnabled(false);
    AdvListView_->setEnabled(true);
    AdvNavBarLeft_->SetPanelEnabled(panelDrives_, true);
    tbUndelete_->SetCaption(Message(14));
    undeleteTag_ = 0;
    UndeleteSelected_->setText(Message(36));
    SaveAdvDirectoryEdit_->setEnabled(true);
    arrival_.SetBusy(false);
    ProcessMessages();
}

// ---- Scan and undelete -----------------------------------------------------------------------

void Ttool::tbScanClick() {
    // A click while scanning acts as Stop: it only sets core::StopRequested and returns, and the
    // running scan finishes its own cleanup.
    if (ScanBusy()) {
        core::StopRequested = true;
        return;
    }
    // A scan and an undelete never overlap; a scan click during an undelete is ignored.
    if (UndeleteBusy()) return;
    // Registers this window as status sink and host before the scan, so anything core reports
    // during it arrives here.
    core::SetStatusSink(this);
    core::SetHost(this);
    // The ticked total restarts at zero, and the label shows the reset before the scan begins.
    core::CheckedTotal = 0;
    UpdateTotalLabel();
    EnterScanState();
    ProcessMessages();
    // Block devices this user may not read are asked of the system (UDisks2) first.
    {
        UDisksClient udisks(QDBusConnection::systemBus());
        RequestRawAccessForTickedDrives(udisks);
    }
    std::vector<std::int32_t> unreadable;
    // ScanAll fills folderTree_ in place. A false result is reported as message 51, but only after
    // LeaveScanState, so it lands below the lines that method logs.
    const bool scanned = drivers::ScanAll(folderTree_, &unreadable);
    folderTree_.Text = core::LoadMessage(10);
    // The tree is sorted only when records exist, but it is reattached to the model in every case,
    // so the view always shows at least its root.
    if (scanned && core::FileCount > 0) browse::SortTreeByText(folderTree_, browse::LocaleTextLess);
    // EnterScanState detached the view from the tree while the scan changed it; reattaching only
    // now keeps the model from reading a tree in mid-build.
    folderModel_->SetRoot(&folderTree_);
    FolderHTMLTreeView_->expand(folderModel_->IndexOf(&folderTree_));
    if (scanned && core::FileCount > 0) {
        // The model is detached before typeTree_ is replaced, so it never holds a pointer into the
        // old tree while AssignTypes builds the new one.
        typeModel_->SetRoot(nullptr);
        typeTree_ = browse::AssignTypes();
        typeTree_.Text = core::LoadMessage(10);
        typeModel_->SetRoot(&typeTree_);
        TypesTreeView_->expand(typeModel_->IndexOf(&typeTree_));
    }
    LeaveScanState();
    if (!scanned) core::ShowStatus(core::LoadMessage(51), core::kError, false);
}

void Ttool::StopButtonClick() {
    core::StopRequested = true;
}

// Mirrors tbScanClick: a click during an undelete is Stop, and nothing happens while a scan runs
// or when FileCount is zero or less.
void Ttool::tbUndeleteClick() {
    if (UndeleteBusy()) {
        core::StopRequested = true;
        return;
    }
    if (ScanBusy() || core::FileCount <= 0) return;
    core::SetStatusSink(this);
    core::SetHost(this);
    // The warning appears only when the target folder lies on a source drive. Answering No returns
    // before EnterUndeleteState, so nothing has changed yet.
    if (drivers::TargetOnSourceDrive(core::FileCount, core::Settings().TargetFolder) &&
        !CurrentPrompts().AskYesNo(this, QStringLiteral("Possible Data Loss"), kDataLossText,
                                   QMessageBox::Warning))
        return;
    EnterUndeleteState();
    // UndeleteBatch's result becomes the new ticked total, and RowsChanged repaints the rows after
    // the batch.
    core::CheckedTotal = drivers::UndeleteBatch();
    UpdateTotalLabel();
    listModel_->RowsChanged();
    LeaveUndeleteState();
}

// ---- Trees and list --------------------------------------------------------------------------

void Ttool::RebuildDriveTree(bool rediscover) {
    // Detach, replace, reattach: the same order as the other trees, so the model never points into
    // a tree being replaced.
    driveModel_->SetRoot(nullptr);
    driveTree_ = browse::BuildDriveTree(rediscover);
    driveTree_.Text = core::LoadMessage(10);
    driveModel_->SetRoot(&driveTree_);
    DriveHTMLTreeview_->expand(driveModel_->IndexOf(&driveTree_));
}

// Every path becomes one or more drive letters. A path already attached reuses its letters; a new
// one takes the next free letter and may yield several, one per partition. After discovery those
// drives are ticked, and any path with no drive left in DriveTable is reported.
void Ttool::AttachStartupVolumes(const std::vector<std::string>& paths) {
    std::set<char> letters;
    for (const std::string& p : paths) {
        // Every attached volume with this path matches, so one path can contribute several
        // letters.
        bool known = false;
        for (const auto& v : volume::AttachedVolumes())
            if (v.Path == p) {
                letters.insert(v.Letter);
                known = true;
            }
        if (known) continue;
        const char letter = volume::NextFreeLetter();
        if (!letter) {
            core::ShowStatus("No drive letter left for " + p, core::kError, false);
            // break rather than continue: once no letter is free, the paths after this one are not
            // attached either.
            break;
        }
        // A partitioned disk or image gives one drive per partition holding a file system.
        std::vector<std::string> problems;
        for (const char l : volume::AttachVolumeArgument(letter, p, &problems))
            letters.insert(l);
        for (const std::string& m : problems)
            core::ShowStatus(p + ": " + m, core::kWarning, false);
    }
    browse::DiscoverDrivesNow();
    for (auto& d : core::DriveTable)
        if (letters.contains(d.Letter)) d.Ticked = true;
    // Checked against the rediscovered table, so a path attached above but dropped by discovery is
    // still reported.
    for (const std::string& p : paths) {
        bool listed = false;
        for (const auto& d : core::DriveTable)
            if (auto v = volume::FindVolume(d.Letter); v && v->Path == p) listed = true;
        if (!listed)
            core::ShowStatus(p + ": not a volume that can be scanned (smaller than 1 MB?)", core::kError,
                             false);
    }
    // false for rediscover, since DiscoverDrivesNow has just run.
    RebuildDriveTree(false);
}

void Ttool::DriveTreeClicked() {
    browse::TreeNode* node = driveModel_->NodeAt(DriveHTMLTreeview_->currentIndex());
    // A click off any item gives a null node and does nothing; the model refreshes only when
    // ToggleDrive reports a change.
    if (node && browse::ToggleDrive(*node)) driveModel_->NodesChanged();
}

void Ttool::ShowDriveMenu(const QPoint& pos) {
    const QModelIndex index = DriveHTMLTreeview_->indexAt(pos);
    // A right-click on an item makes it current first, so the menu acts on that item. Off any
    // item, the menu still opens for the current one.
    if (index.isValid()) DriveHTMLTreeview_->setCurrentIndex(index);
    DrivesAdvPopupMenu_->popup(DriveHTMLTreeview_->viewport()->mapToGlobal(pos));
}

void Ttool::ShowListMenu(const QPoint& pos) {
    AdvPopupMenu_->popup(AdvListView_->viewport()->mapToGlobal(pos));
}

// Every list view goes through here: the list builds its rows, then the model is reset to match.
void Ttool::ShowView(const browse::ViewRequest& request) {
    list_.BuildView(request);
    listModel_->ViewRebuilt();
}

void Ttool::ViewFromFolderTree() {
    // Before the first scan the model has no root and nothing is shown. With no current item, the
    // whole tree's root is used.
    if (!folderModel_->Root()) return;
    const browse::TreeNode* node = folderModel_->NodeAt(FolderHTMLTreeView_->currentIndex());
    ShowView(browse::ForNode(node ? *node : folderTree_));
}

void Ttool::ViewFromTypeTree() {
    if (!typeModel_->Root()) return;
    const browse::TreeNode* node = typeModel_->NodeAt(TypesTreeView_->currentIndex());
    ShowView(browse::ForNode(node ? *node : typeTree_));
}

void Ttool::SelectFolderNode(const browse::TreeNode* node) {
    if (!folderModel_->Root()) return;
    // A null node stands for the root. Setting an index that is already current changes nothing,
    // so that case rebuilds the view directly.
    const QModelIndex index = folderModel_->IndexOf(node ? node : &folderTree_);
    if (FolderHTMLTreeView_->currentIndex() == index)
        ViewFromFolderTree();
    else
        FolderHTMLTreeView_->setCurrentIndex(index);
}

void Ttool::SelectTypeNode(const browse::TreeNode* node) {
    if (!typeModel_->Root()) return;
    const QModelIndex index = typeModel_->IndexOf(node ? node : &typeTree_);
    if (TypesTreeView_->currentIndex() == index)
        ViewFromTypeTree();
    else
        TypesTreeView_->setCurrentIndex(index);
}

void Ttool::UpdateTotalLabel() {
    const browse::TTotalLabel label = browse::UpdateTotalLabel();
    TotalFilesizeHTMLStaticText_->setText(QString::fromStdString(label.Html));
    TotalFilesizeHTMLStaticText_->setVisible(label.Visible);
}

void Ttool::ListCellClicked(int row, int column, bool shift) {
    list_.ClickCell(row, column, shift);
    UpdateTotalLabel();
    listModel_->RowsChanged();
}

void Ttool::ListSpace() {
    list_.ToggleSelectedRow(AdvListView_->SelectedRow());
    UpdateTotalLabel();
    listModel_->RowsChanged();
}

void Ttool::HeaderClicked(int section) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The model is told of a sort only when ColumnClick reports one. The header indicator is set
    // from the list either way, so it always shows the list's column and direction.
    if (list_.ColumnClick(section)) listModel_->Sorted();
    QApplication::restoreOverrideCursor();
    AdvListView_->horizontalHeader()->setSortIndicator(
        list_.SortColumn(),
        list_.Direction() == browse::SortDirection::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// ---- Preview ---------------------------------------------------------------------------------

void Ttool::ClearPreview() {
    Image1_->clear();
    // A 0 x 0 size shrinks the label, so the scroll area drops the old picture's extent.
    Image1_->setFixedSize(0, 0);
    previewCanvas_ = preview::Canvas();
}

void Ttool::PreviewRow(int row) {
    const std::int32_t record = listModel_->RecordAt(row);
    // A negative record means the row has no record. A running preview is never re-entered, which
    // matters because ProcessMessages below can deliver another row click.
    if (record < 0 || preview::PreviewBusy) return;
    ScrollBox1_->show();
    ClearPreview();
    ShowPreviewPanel();
    PreviewStatus_->setText(QStringLiteral("Generating preview; please wait..."));
    PreviewStatus_->show();
    ProcessMessages();
    // Drives that come and go wait for the preview's end, as they do for a scan.
    const bool wasBusy = arrival_.Busy();
    arrival_.SetBusy(true);
    const std::int32_t code =
        preview::PreviewFile(core::FileTable[record], previewCanvas_, ScrollBox1_->viewport()->width());
    if (code == preview::kPreviewDrawn) {
        const QImage& image = previewCanvas_.Image();
        // The label takes the canvas size even when the image is null.
        Image1_->setFixedSize(previewCanvas_.Width(), previewCanvas_.Height());
        if (!image.isNull()) Image1_->setPixmap(QPixmap::fromImage(image));
        PreviewStatus_->hide();
    } else {
        PreviewStatus_->setText(QString::fromLatin1(preview::PreviewStatusText(code)));
        PreviewStatus_->show();
    }
    // Busy is cleared only if this call set it, so a preview during a scan leaves the scan's hold
    // in place.
    if (!wasBusy) arrival_.SetBusy(false);
    ProcessMessages();
}

// ---- Devices ---------------------------------------------------------------------------------

void Ttool::OnDeviceArrival(const browse::TDeviceEvent& event) {
    // Device events and the timer are only forwarded; arrival_ decides what to do, including
    // holding them while busy.
    arrival_.OnDeviceArrival(event);
}

void Ttool::OnDeviceRemoval(const browse::TDeviceEvent& event) {
    arrival_.OnDeviceRemoval(event);
}

void Ttool::Timer1Timer() {
    arrival_.OnTimer();
}

void Ttool::DriveTableChanged() {
    RebuildDriveTree(false);
}

void Ttool::RefreshView() {
    list_.RefreshView();
    listModel_->ViewRebuilt();
    UpdateTotalLabel();
}

void Ttool::PostRescanPrompt() {
    // Posted rather than called, so the rescan prompt runs later from the event loop, after the
    // current handler has returned.
    QCoreApplication::postEvent(this, new PostedMessage(kPostRescanPrompt));
}

} // namespace kv::ui
