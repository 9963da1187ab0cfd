// Ttool, the program's one working window: the trees, the file list, the target folder, the
// preview and the status log. It starts scans and undelete batches, switches its controls
// between the idle, scanning and undeleting states, and is the status sink and the host the
// engines report to while it is active.
//
// Everything runs on the one user-interface thread. Long loops (scan, batch, preview) pump
// events through PumpEvents, by elapsed time, so Stop, closing and the device events are
// handled while they run; the state functions disable whatever could change the tables.
#pragma once

#include "browse/device_arrival.h"
#include "browse/file_list.h"
#include "browse/trees.h"
#include "core/host.h"
#include "preview/canvas.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QCheckBox;
class QFileDialog;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;
class QTreeView;

namespace kv::ui {

class DirectoryEdit;
class FileListModel;
class FileListView;
class LinkLabel;
class NavBar;
class StatusListModel;
class TComponentUSB;
class TQuenbyButton;
class TQuenbyPanel;
class TQuenbyProgressBar;
class TreeModel;
class T_filterForm;

// Codes of the user message the window posts to itself.
enum PostedCode : int {
    kPostRelabel = 1,       // ApplyLanguage(-1) and RefreshView (the filter dialog's Set)
    kPostStartLine = 3,     // the "Application was started at" line
    kPostRescanPrompt = 20, // the new-device question
};

// The user message: its code is the first parameter.
class PostedMessage : public QEvent {
  public:
    static QEvent::Type Type();
    explicit PostedMessage(int code) : QEvent(Type()), Code(code) {}
    int Code;
};

// The window handle the active main window publishes (the filter dialog posts to it).
QWidget* PublishedWindow();
// Posts the user message with `code` to the published window; false when there is none.
bool PostToMainWindow(int code);

// The languages that are written right to left.
bool RightToLeftLanguage(std::int32_t base);

// Whether drive discovery offers the machine's block devices (true); the tests and the
// screenshots list only the images they attach.
bool& OfferBlockDevices();

class Ttool : public QMainWindow, public core::Host, public core::StatusSink, private browse::DeviceWindow {
    Q_OBJECT

  public:
    explicit Ttool(QWidget* parent = nullptr);
    ~Ttool() override;

    // ---- Status log and language ----
    void AddStatusLine(std::string_view text, int level, bool popup) override;
    // Relabels every control of this window and of the filter dialog; a base other than -1 is
    // stored as the language first.
    void ApplyLanguage(std::int32_t base);

    // ---- Host ----
    void PumpEvents() override;
    // The drive's "Scan X:\ ..." line stays in view for 50 ms before its scan begins.
    void SettleDisplay() override;
    void SetProgress(int percent) override;
    bool OpenUrl(const std::string& url) override;

    // ---- States ----
    void EnterScanState();
    void LeaveScanState();
    void EnterUndeleteState();
    void LeaveUndeleteState();
    bool ScanBusy() const { return scanTag_ != 0; }
    bool UndeleteBusy() const { return undeleteTag_ != 0; }

    // ---- Commands and events ----
    void tbScanClick();
    void tbUndeleteClick();
    void StopButtonClick();
    void lnFilterClick();
    void lnUpdateClick();
    void lnHelpClick();
    void lnAboutClick();
    void Read1stSectorClick();
    void ReadMFTClick();
    void OnDeviceArrival(const browse::TDeviceEvent& event);
    void OnDeviceRemoval(const browse::TDeviceEvent& event);
    void Timer1Timer();
    // The list selected a row: preview its record.
    void PreviewRow(int row);
    // Volumes named on the command line: attached, listed and ticked.
    void AttachStartupVolumes(const std::vector<std::string>& paths);

    // ---- For the tests and the screenshots ----
    browse::FileList& List() { return list_; }
    browse::TreeNode& DriveTree() { return driveTree_; }
    browse::TreeNode& FolderTree() { return folderTree_; }
    browse::TreeNode& TypeTree() { return typeTree_; }
    browse::TDeviceArrival& Arrival() { return arrival_; }
    FileListModel& ListModel() { return *listModel_; }
    StatusListModel& StatusModel() { return *statusModel_; }
    T_filterForm* FilterForm() const { return filterForm_; }
    // Selects a node of the folder or type tree (null: the root), which builds its view.
    void SelectFolderNode(const browse::TreeNode* node);
    void SelectTypeNode(const browse::TreeNode* node);

  signals:
    // Closing the window ends the application: the hidden host window quits on this.
    void TerminateRequested();

  protected:
    bool event(QEvent* event) override;
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // browse::DeviceWindow
    void DriveTableChanged() override;
    void RefreshView() override;
    void PostRescanPrompt() override;

    void CreateControls();
    void CreateMenus();
    void Activated();
    void LayoutTitleBar();
    void ApplyLinkHiding();
    void CheckSettingsFile();
    void UpdateTotalLabel();
    void RebuildDriveTree(bool rediscover);
    void ShowView(const browse::ViewRequest& request);
    void ViewFromFolderTree();
    void ViewFromTypeTree();
    void ListCellClicked(int row, int column, bool shift);
    void ListSpace();
    void HeaderClicked(int section);
    void ShowListMenu(const QPoint& pos);
    void ShowDriveMenu(const QPoint& pos);
    void DriveTreeClicked();
    void ClearPreview();
    void ShowStatusPanel();
    void ShowPreviewPanel();
    void SetTargetFolder(const QString& folder);
    void KeepFolderClick();
    bool SaveDump(const std::uint8_t* bytes, std::size_t count);
    void ProcessMessages();

    // Title bar
    QWidget* pTop_ = nullptr;
    QLabel* Image2_ = nullptr;
    TQuenbyButton* tbScan_ = nullptr;
    TQuenbyButton* tbUndelete_ = nullptr;
    LinkLabel* lnFilter_ = nullptr;
    LinkLabel* lnUpdate_ = nullptr;
    LinkLabel* lnHelp_ = nullptr;
    LinkLabel* lnAbout_ = nullptr;
    LinkLabel* lnLanguage_ = nullptr;
    QLabel* Image6_ = nullptr;
    QLabel* Image3_ = nullptr;
    QLabel* Image4_ = nullptr;
    QLabel* Image5_ = nullptr;
    // Left
    NavBar* AdvNavBarLeft_ = nullptr;
    int panelFolders_ = 0, panelTypes_ = 0, panelDrives_ = 0;
    QTreeView* FolderHTMLTreeView_ = nullptr;
    QTreeView* TypesTreeView_ = nullptr;
    QTreeView* DriveHTMLTreeview_ = nullptr;
    QToolButton* RefreshAdvRepeatButton_ = nullptr;
    LinkLabel* SiteLabel_ = nullptr;
    LinkLabel* Label3_ = nullptr;
    // Middle
    FileListView* AdvListView_ = nullptr;
    QCheckBox* KeepFolderHTMLCheckBox_ = nullptr;
    QLabel* TotalFilesizeHTMLStaticText_ = nullptr;
    QLabel* UndelHTMLStaticText_ = nullptr;
    DirectoryEdit* SaveAdvDirectoryEdit_ = nullptr;
    QPushButton* btOpen_ = nullptr;
    // Lower
    QWidget* pPreview_ = nullptr;
    TQuenbyPanel* pPreviewHeader_ = nullptr;
    QLabel* PreviewCaption_ = nullptr;
    QScrollArea* ScrollBox1_ = nullptr;
    QLabel* Image1_ = nullptr;
    QLabel* PreviewStatus_ = nullptr;
    QWidget* pStatus_ = nullptr;
    QTableView* alvstatus_ = nullptr;
    TQuenbyPanel* pProgress_ = nullptr;
    QLabel* ProgressLabel_ = nullptr;
    TQuenbyProgressBar* ProgressBar_ = nullptr;
    TQuenbyButton* StopButton_ = nullptr;
    QSplitter* Splitter1_ = nullptr;
    QSplitter* Splitter2_ = nullptr;
    // Other
    QFileDialog* SaveDialog1_ = nullptr;
    QMenu* DrivesAdvPopupMenu_ = nullptr;
    QAction* SelectAllDrives_ = nullptr;
    QAction* UnSelectAllDrives_ = nullptr;
    QAction* ReverseDrives_ = nullptr;
    QAction* AdminSeparator2_ = nullptr;
    QAction* Read1stSector_ = nullptr;
    QMenu* AdvPopupMenu_ = nullptr;
    QAction* UndeleteSelected_ = nullptr;
    QAction* SelectAllFiles_ = nullptr;
    QAction* UnSelectAllFiles_ = nullptr;
    QAction* ReverseFiles_ = nullptr;
    QAction* AdminSeparator_ = nullptr;
    QAction* ReadMFT_ = nullptr;
    QMenu* LanguageMenu_ = nullptr;
    QTimer* Timer1_ = nullptr;
    T_filterForm* filterForm_ = nullptr;
    TComponentUSB* notifier_ = nullptr;

    // Data behind the controls
    browse::FileList list_;
    browse::TreeNode driveTree_;
    browse::TreeNode folderTree_;
    browse::TreeNode typeTree_;
    browse::TDeviceArrival arrival_{*this};
    TreeModel* driveModel_ = nullptr;
    TreeModel* folderModel_ = nullptr;
    TreeModel* typeModel_ = nullptr;
    FileListModel* listModel_ = nullptr;
    StatusListModel* statusModel_ = nullptr;
    preview::Canvas previewCanvas_;

    int scanTag_ = 0;     // 1 while a scan runs
    int undeleteTag_ = 0; // 1 while a batch runs
    bool statusPending_ = false;
    QElapsedTimer pumpClock_;
};

} // namespace kv::ui
