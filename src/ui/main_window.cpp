// Ttool: creation, layout, texts, links, settings controls, posted messages and closing.
#include "ui/main_window.h"

#include "browse/filter.h"
#include "browse/type_catalog.h"
#include "core/catalog.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "drivers/engines.h"
#include "ui/controls.h"
#include "ui/device_notifier.h"
#include "ui/file_list_model.h"
#include "ui/filter_form.h"
#include "ui/help_file.h"
#include "ui/prompts.h"
#include "ui/skin.h"
#include "ui/skin_art.h"
#include "ui/splash.h"
#include "ui/status_list_model.h"
#include "ui/tree_model.h"
#include "volume/discovery.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kv::ui {

namespace {

// A single process-wide slot for the window that PublishedWindow returns. Because it is a
// QPointer, it reads null once that window is destroyed.
QPointer<QWidget>& PublishedSlot() {
    static QPointer<QWidget> slot;
    return slot;
}

QString Message(std::int32_t n) {
    return QString::fromStdString(core::LoadMessage(n));
}

// Sets the Qt object name and hands back the same pointer, so creation, naming and assignment fit
// in one expression.
template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Title bar geometry: buttons at the left, links after them, the banner at the right.
constexpr int kTitleHeight = 66;
// The banner width used when the banner picture is missing. It is also the right-hand zone that
// ApplyLinkHiding keeps the links out of.
constexpr int kBannerWidth = 260;
// x of the first separator, 12 pixels right of the undelete button's right edge at 268.
constexpr int kLinksLeft = 280;
constexpr int kLinkGap = 10;

// The question names the job that is running: the scan when one runs, else the undelete.
QString ClosingQuestion(bool scanning) {
    return scanning
               ? QStringLiteral("This will cancel the file scan. Are you sure wish to exit Kelvaro?")
               : QStringLiteral("This will cancel the the undelete process. Are you sure you wish to exit "
                                "Kelvaro?");
}

} // namespace

QEvent::Type PostedMessage::Type() {
    // Registered once, on first use, through the function-local static. Every PostedMessage shares
    // this type, and customEvent tells them apart by Code.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType(QEvent::User));
    return type;
}

QWidget* PublishedWindow() {
    return PublishedSlot().data();
}

// Returns false, and posts nothing, when no window is published or the published one has been
// destroyed. Otherwise the event is queued, and Qt's event loop takes ownership of it.
bool PostToMainWindow(int code) {
    QWidget* w = PublishedWindow();
    if (!w) return false;
    QCoreApplication::postEvent(w, new PostedMessage(code));
    return true;
}

bool RightToLeftLanguage(std::int32_t base) {
    // Language bases whose texts run right to left; ApplyLanguage mirrors the layout for these.
    return base == 5000 || base == 53000;
}

// A mutable process-wide flag. The discovery callback reads it each time discovery runs, so a
// change takes effect at the next rebuild.
bool& OfferBlockDevices() {
    static bool offer = true;
    return offer;
}

Ttool::Ttool(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Ttool"));
    setFont(TahomaPointFont(8));
    setWindowIcon(AppIcon());
    pumpClock_.start();

    // Controls come before menus; the steps below, and ApplyLanguage in particular, use members
    // that both of these create.
    CreateControls();
    CreateMenus();

    // Creation 1: nothing pending (the arrival machine starts so), no undelete yet, and only the
    // drives panel.
    tbUndelete_->setEnabled(false);
    AdvNavBarLeft_->SetPanelVisible(panelFolders_, false);
    AdvNavBarLeft_->SetPanelVisible(panelTypes_, false);
    AdvNavBarLeft_->SetActivePanel(panelDrives_);
    // Creation 2: one face for the three buttons, taken from the scan button, and one disabled
    // face, taken from the undelete button.
    tbUndelete_->SetPicture(TQuenbyButton::kDisabled, ArtPicture(QStringLiteral("button_disabled")));
    // The scan button's current face becomes the resting face of all three buttons. The disabled
    // face is read back from the undelete button, where it was set just above.
    const QImage face = tbScan_->EffectivePicture(TQuenbyButton::kNormal);
    const QImage disabled = tbUndelete_->Picture(TQuenbyButton::kDisabled);
    for (TQuenbyButton* b : {tbScan_, tbUndelete_, StopButton_}) {
        b->SetPicture(TQuenbyButton::kNormal, face);
        b->SetPicture(TQuenbyButton::kDisabled, disabled);
    }

    // Must run before ApplyLanguage, which reads the language from settings that CheckSettingsFile
    // may have filled with defaults.
    CheckSettingsFile();
    // Creation 3: the texts, which also stores the language.
    ApplyLanguage(core::Settings().Language);
    // Creation 4: the check-box pictures.
    listModel_->SetCheckPictures(QIcon(QPixmap::fromImage(ArtPicture(100))),
                                 QIcon(QPixmap::fromImage(ArtPicture(101))));
    // Creation 5: the administrator commands.
    const bool admin = core::Settings().AdminMode;
    // Outside administrator mode these actions are hidden, not removed; the setting is read only
    // here, at creation.
    for (QAction* a : {AdminSeparator2_, Read1stSector_, AdminSeparator_, ReadMFT_})
        a->setVisible(admin);
    // Creation 6: the drives; volumes named on the command line first, so they get the first
    // letters, and ticked.
    drivers::InstallEngines();
    // Discovery is handed to the browse layer as a callback, and the callback reads
    // OfferBlockDevices every time it runs.
    browse::SetDriveDiscovery([] { volume::DiscoverDrives(OfferBlockDevices()); });
    if (core::StartupVolumes.empty())
        RebuildDriveTree(true);
    else
        AttachStartupVolumes(core::StartupVolumes);
    // Creation 7: the splash may go (2 seconds from now).
    PostSplashMessage(1);
    // Creation 8: the device notifier, owned by the window.
    notifier_ = new TComponentUSB(this);
    // Each notifier event carries its letters in two forms, such as "EF" and "E:, F:". Both are
    // read from the sender while the signal is being delivered.
    connect(notifier_, &TComponentUSB::OnUSBArrival, this, [this](TComponentUSB* n) {
        OnDeviceArrival({n->DriveLetters(), n->DriveNames()});
    });
    connect(notifier_, &TComponentUSB::OnUSBRemove, this, [this](TComponentUSB* n) {
        OnDeviceRemoval({n->DriveLetters(), n->DriveNames()});
    });
    // Creation 9: the start line, once the loop runs.
    QCoreApplication::postEvent(this, new PostedMessage(kPostStartLine));

    resize(800, 580);
    setMinimumSize(640, 481);
    // Centred on the primary screen's available area; with no screen, the window keeps its default
    // position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

Ttool::~Ttool() {
    // Each global registration is cleared only if it still points at this window, so a
    // registration made later by another window is not undone.
    if (core::CurrentStatusSink() == this) core::SetStatusSink(nullptr);
    if (&core::CurrentHost() == this) core::SetHost(nullptr);
    if (PublishedSlot() == this) PublishedSlot() = nullptr;
}

void Ttool::CreateControls() {
    auto* central = Named(new QWidget(this), "Client");
    central->setAutoFillBackground(true);
    QPalette white = central->palette();
    white.setColor(QPalette::Window, Qt::white);
    central->setPalette(white);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // ---- Title bar: buttons, links and the banner, placed by hand (see LayoutTitleBar) ----
    pTop_ = Named(new QWidget(central), "pTop");
    pTop_->setFixedHeight(kTitleHeight);
    pTop_->setAutoFillBackground(true);
    QPalette grey = pTop_->palette();
    grey.setColor(QPalette::Window, QColor(0x4f, 0x5d, 0x6a));
    grey.setColor(QPalette::WindowText, Qt::white);
    pTop_->setPalette(grey);
    // Resizes of the title bar reach eventFilter, which lays the bar out again.
    pTop_->installEventFilter(this);
    outer->addWidget(pTop_);
    Image2_ = Named(new QLabel(pTop_), "Image2");
    Image2_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Image2_->setPixmap(QPixmap::fromImage(ArtPicture(QStringLiteral("banner"))));
    tbScan_ = Named(new TQuenbyButton(pTop_), "tbScan");
    // Fixed positions: 8 + 126 + 8 puts the second button at 142. Its right edge at 268 leaves
    // room before kLinksLeft at 280.
    tbScan_->setGeometry(8, 15, 126, 36);
    tbUndelete_ = Named(new TQuenbyButton(pTop_), "tbUndelete");
    tbUndelete_->setGeometry(142, 15, 126, 36);
    for (TQuenbyButton* b : {tbScan_, tbUndelete_})
        b->SetTextOffset(-2);
    connect(tbScan_, &TQuenbyButton::clicked, this, &Ttool::tbScanClick);
    connect(tbUndelete_, &TQuenbyButton::clicked, this, &Ttool::tbUndeleteClick);
    const QFont linkFont = TahomaPointFont(10, true);
    auto link = [&](const char* name) {
        auto* l = Named(new LinkLabel(pTop_), name);
        l->setFont(linkFont);
        return l;
    };
    const QPixmap separatorPicture = QPixmap::fromImage(ArtPicture(QStringLiteral("separator")));
    auto separator = [&](const char* name) {
        auto* s = Named(new QLabel(pTop_), name);
        s->setPixmap(separatorPicture);
        // A missing separator picture still gives a 1 x 18 label. LayoutTitleBar skips adjustSize
        // for labels 1 pixel wide, so this size is kept.
        s->setFixedSize(separatorPicture.isNull() ? QSize(1, 18) : separatorPicture.size());
        return s;
    };
    Image6_ = separator("Image6");
    lnFilter_ = link("lnFilter");
    Image3_ = separator("Image3");
    lnUpdate_ = link("lnUpdate");
    Image4_ = separator("Image4");
    lnHelp_ = link("lnHelp");
    Image5_ = separator("Image5");
    lnAbout_ = link("lnAbout");
    // Not part of the link row: LayoutTitleBar places it at the top-right corner, sized to its own
    // text.
    lnLanguage_ = Named(new LinkLabel(pTop_), "lnLanguage");
    connect(lnFilter_, &LinkLabel::clicked, this, &Ttool::lnFilterClick);
    connect(lnUpdate_, &LinkLabel::clicked, this, &Ttool::lnUpdateClick);
    connect(lnHelp_, &LinkLabel::clicked, this, &Ttool::lnHelpClick);
    connect(lnAbout_, &LinkLabel::clicked, this, &Ttool::lnAboutClick);
    connect(lnLanguage_, &LinkLabel::clicked, this,
            [this] { LanguageMenu_->popup(lnLanguage_->mapToGlobal(QPoint(0, lnLanguage_->height()))); });

    // ---- Left: the navigation bar and its three trees ----
    Splitter1_ = Named(new QSplitter(Qt::Horizontal, central), "Splitter1");
    Splitter1_->setHandleWidth(12);
    Splitter1_->setChildrenCollapsible(false);
    outer->addWidget(Splitter1_, 1);
    AdvNavBarLeft_ = Named(new NavBar(Splitter1_), "AdvNavBarLeft");
    AdvNavBarLeft_->setMinimumWidth(120);
    auto tree = [](QWidget* parent, const char* name) {
        auto* t = Named(new QTreeView(parent), name);
        t->setHeaderHidden(true);
        t->setUniformRowHeights(true);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return t;
    };
    auto page = [](const char* name) {
        auto* p = Named(new QWidget, name);
        auto* l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        return p;
    };
    QWidget* filesTree = page("AdvNavBarPanelFilesTree");
    FolderHTMLTreeView_ = tree(filesTree, "FolderHTMLTreeView");
    filesTree->layout()->addWidget(FolderHTMLTreeView_);
    QWidget* filesExt = page("AdvNavBarPanelFilesExt");
    TypesTreeView_ = tree(filesExt, "TypesTreeView");
    filesExt->layout()->addWidget(TypesTreeView_);
    QWidget* drives = page("AdvNavBarPanelDrives");
    DriveHTMLTreeview_ = tree(drives, "DriveHTMLTreeview");
    DriveHTMLTreeview_->setContextMenuPolicy(Qt::CustomContextMenu);
    drives->layout()->addWidget(DriveHTMLTreeview_);
    RefreshAdvRepeatButton_ = Named(new QToolButton(drives), "RefreshAdvRepeatButton");
    RefreshAdvRepeatButton_->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    drives->layout()->addWidget(RefreshAdvRepeatButton_);
    SiteLabel_ = Named(new LinkLabel(drives), "SiteLabel");
    SiteLabel_->setText(QString::fromStdString(core::LinkTarget(1)));
    Label3_ = Named(new LinkLabel(drives), "Label3");
    // Link 0 is shown without its mailto: prefix, while a click opens the full link.
    Label3_->setText(QString::fromStdString(core::LinkTarget(0)).remove(QStringLiteral("mailto:")));
    drives->layout()->addWidget(SiteLabel_);
    drives->layout()->addWidget(Label3_);
    connect(SiteLabel_, &LinkLabel::clicked, this, [] { core::OpenLink(1); });
    connect(Label3_, &LinkLabel::clicked, this, [] { core::OpenLink(0); });
    panelFolders_ = AdvNavBarLeft_->AddPanel(filesTree);
    panelTypes_ = AdvNavBarLeft_->AddPanel(filesExt);
    panelDrives_ = AdvNavBarLeft_->AddPanel(drives);
    // Switching panels calls SelectFolderNode with no node.
    connect(AdvNavBarLeft_, &NavBar::PanelActivated, this, [this] { SelectFolderNode(nullptr); });

    driveModel_ = new TreeModel(this);
    // Only the drive tree shows tick states; the folder and type models keep the default.
    driveModel_->SetShowStates(true);
    std::vector<QIcon> folderPictures, typePictures;
    for (int i = 0; i < 4; ++i)
        folderPictures.push_back(FolderPicture(i));
    for (int i = 0; i <= static_cast<int>(browse::kTypeGroupCount); ++i)
        typePictures.push_back(TypePicture(i));
    driveModel_->SetPictures(folderPictures);
    DriveHTMLTreeview_->setModel(driveModel_);
    folderModel_ = new TreeModel(this);
    folderModel_->SetPictures(folderPictures);
    FolderHTMLTreeView_->setModel(folderModel_);
    typeModel_ = new TreeModel(this);
    typeModel_->SetPictures(typePictures);
    TypesTreeView_->setModel(typeModel_);
    folderTree_ = browse::MakeRoot();
    typeTree_ = browse::MakeRoot();
    // The models keep the addresses of the window's own root nodes, not copies, so changes to
    // those nodes show after NodesChanged.
    folderModel_->SetRoot(&folderTree_);
    typeModel_->SetRoot(&typeTree_);
    connect(FolderHTMLTreeView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &Ttool::ViewFromFolderTree);
    connect(TypesTreeView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &Ttool::ViewFromTypeTree);
    FolderHTMLTreeView_->installEventFilter(this);
    TypesTreeView_->installEventFilter(this);
    connect(DriveHTMLTreeview_, &QTreeView::clicked, this, &Ttool::DriveTreeClicked);
    connect(DriveHTMLTreeview_, &QTreeView::customContextMenuRequested, this, &Ttool::ShowDriveMenu);

    // ---- Middle and lower areas, split horizontally ----
    Splitter2_ = Named(new QSplitter(Qt::Vertical, Splitter1_), "Splitter2");
    Splitter2_->setHandleWidth(12);
    Splitter2_->setChildrenCollapsible(false);
    Splitter1_->setStretchFactor(1, 1);
    // The initial sizes 220 and 568 add to 788, which leaves 12 pixels for the handle in the
    // 800-pixel window.
    Splitter1_->setSizes({220, 568});

    auto* middle = Named(new QWidget(Splitter2_), "pMiddle");
    auto* ml = new QVBoxLayout(middle);
    ml->setContentsMargins(0, 4, 4, 0);
    ml->setSpacing(4);
    AdvListView_ = Named(new FileListView(middle), "AdvListView");
    listModel_ = new FileListModel(list_, this);
    AdvListView_->setModel(listModel_);
    // The seventh, empty column gets width 0.
    static constexpr int kWidths[FileListModel::kColumns] = {135, 165, 70, 60, 100, 100, 0};
    for (int c = 0; c < FileListModel::kColumns; ++c)
        AdvListView_->setColumnWidth(c, kWidths[c]);
    // Index -1 shows no sort indicator until a header is clicked.
    AdvListView_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    ml->addWidget(AdvListView_, 1);
    connect(AdvListView_, &FileListView::CellClicked, this, &Ttool::ListCellClicked);
    connect(AdvListView_, &FileListView::SpacePressed, this, &Ttool::ListSpace);
    connect(AdvListView_, &FileListView::customContextMenuRequested, this, &Ttool::ShowListMenu);
    connect(AdvListView_->horizontalHeader(), &QHeaderView::sectionClicked, this, &Ttool::HeaderClicked);
    // The preview follows the selection; a change that leaves no row selected (-1) previews
    // nothing.
    connect(AdvListView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int row = AdvListView_->SelectedRow();
        if (row >= 0) PreviewRow(row);
    });

    auto* checkRow = new QHBoxLayout;
    KeepFolderHTMLCheckBox_ = Named(new QCheckBox(middle), "KeepFolderHTMLCheckBox");
    connect(KeepFolderHTMLCheckBox_, &QCheckBox::clicked, this, &Ttool::KeepFolderClick);
    TotalFilesizeHTMLStaticText_ = Named(new QLabel(middle), "TotalFilesizeHTMLStaticText");
    TotalFilesizeHTMLStaticText_->setTextFormat(Qt::RichText);
    TotalFilesizeHTMLStaticText_->hide();
    checkRow->addWidget(KeepFolderHTMLCheckBox_);
    checkRow->addStretch(1);
    checkRow->addWidget(TotalFilesizeHTMLStaticText_);
    ml->addLayout(checkRow);

    auto* targetRow = new QHBoxLayout;
    UndelHTMLStaticText_ = Named(new QLabel(middle), "UndelHTMLStaticText");
    SaveAdvDirectoryEdit_ = Named(new DirectoryEdit(middle), "SaveAdvDirectoryEdit");
    btOpen_ = Named(new QPushButton(middle), "btOpen");
    targetRow->addWidget(UndelHTMLStaticText_);
    targetRow->addWidget(SaveAdvDirectoryEdit_, 1);
    targetRow->addWidget(btOpen_);
    ml->addLayout(targetRow);
    connect(SaveAdvDirectoryEdit_, &DirectoryEdit::Changed, this, &Ttool::SetTargetFolder);
    // Opens the folder stored in the settings, not the edit's current text.
    connect(btOpen_, &QPushButton::clicked, this, [] {
        CurrentPrompts().OpenUrl(QUrl::fromLocalFile(QString::fromStdString(core::Settings().TargetFolder)));
    });

    auto* lower = Named(new QWidget(Splitter2_), "pLower");
    lower->setMinimumHeight(120);
    auto* ll = new QVBoxLayout(lower);
    ll->setContentsMargins(0, 0, 4, 4);
    ll->setSpacing(0);

    pPreview_ = Named(new QWidget(lower), "pPreview");
    auto* pl = new QVBoxLayout(pPreview_);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(0);
    // The preview header and the progress panel share the same panel picture.
    pPreviewHeader_ = Named(new TQuenbyPanel(pPreview_), "pPreviewHeader");
    pPreviewHeader_->SetBackgroundimage(ArtPicture(QStringLiteral("panel")));
    pPreviewHeader_->setFixedHeight(24);
    auto* hl = new QHBoxLayout(pPreviewHeader_);
    hl->setContentsMargins(10, 0, 10, 0);
    PreviewCaption_ = Named(new QLabel(pPreviewHeader_), "PreviewCaption");
    hl->addWidget(PreviewCaption_);
    pl->addWidget(pPreviewHeader_);
    ScrollBox1_ = Named(new QScrollArea(pPreview_), "ScrollBox1");
    ScrollBox1_->setWidgetResizable(true);
    ScrollBox1_->setBackgroundRole(QPalette::Base);
    auto* inner = new QWidget;
    auto* il = new QVBoxLayout(inner);
    il->setContentsMargins(0, 0, 0, 0);
    PreviewStatus_ = Named(new QLabel(inner), "PreviewStatus");
    PreviewStatus_->setAlignment(Qt::AlignCenter);
    PreviewStatus_->hide();
    Image1_ = Named(new QLabel(inner), "Image1");
    Image1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    il->addWidget(PreviewStatus_);
    il->addWidget(Image1_);
    il->addStretch(1);
    ScrollBox1_->setWidget(inner);
    pl->addWidget(ScrollBox1_, 1);
    ll->addWidget(pPreview_, 1);
    pPreview_->hide();

    pStatus_ = Named(new QWidget(lower), "pStatus");
    auto* sl = new QVBoxLayout(pStatus_);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(2);
    alvstatus_ = Named(new QTableView(pStatus_), "alvstatus");
    statusModel_ = new StatusListModel(this);
    alvstatus_->setModel(statusModel_);
    alvstatus_->verticalHeader()->hide();
    alvstatus_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are a fixed two pixels taller than the font, so the status list stays compact.
    alvstatus_->verticalHeader()->setDefaultSectionSize(alvstatus_->fontMetrics().height() + 2);
    alvstatus_->horizontalHeader()->setStretchLastSection(true);
    alvstatus_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    alvstatus_->setShowGrid(false);
    alvstatus_->setWordWrap(false);
    alvstatus_->setSelectionBehavior(QAbstractItemView::SelectRows);
    alvstatus_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sl->addWidget(alvstatus_, 1);
    pProgress_ = Named(new TQuenbyPanel(pStatus_), "pProgress");
    pProgress_->SetBackgroundimage(ArtPicture(QStringLiteral("panel")));
    auto* gl = new QHBoxLayout(pProgress_);
    gl->setContentsMargins(10, 3, 6, 3);
    ProgressLabel_ = Named(new QLabel(QStringLiteral("Progress"), pProgress_), "ProgressLabel");
    ProgressBar_ = Named(new TQuenbyProgressBar(pProgress_), "ProgressBar");
    ProgressBar_->SetBackgroundimage(ArtPicture(QStringLiteral("progress_back")));
    ProgressBar_->SetForegroundimage(ArtPicture(QStringLiteral("progress_fore")));
    ProgressBar_->setFixedHeight(20);
    StopButton_ = Named(new TQuenbyButton(pProgress_), "StopButton");
    StopButton_->setFixedSize(90, 30);
    StopButton_->SetTextOffset(-2);
    StopButton_->setEnabled(false);
    connect(StopButton_, &TQuenbyButton::clicked, this, &Ttool::StopButtonClick);
    gl->addWidget(ProgressLabel_);
    gl->addWidget(ProgressBar_, 1);
    gl->addWidget(StopButton_);
    sl->addWidget(pProgress_);
    pProgress_->hide();
    ll->addWidget(pStatus_, 1);

    Splitter2_->setStretchFactor(0, 1);
    Splitter2_->setSizes({330, 180});

    // ---- Other ----
    SaveDialog1_ = Named(new QFileDialog(this), "SaveDialog1");
    SaveDialog1_->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1_->setNameFilters({QStringLiteral("Binary file (*.bin)"), QStringLiteral("Hex Dump (*.txt)")});
    // The suffix bin is added to a name typed without one.
    SaveDialog1_->setDefaultSuffix(QStringLiteral("bin"));
    Timer1_ = Named(new QTimer(this), "Timer1");
    // Timer1Timer runs every 100 ms for the whole life of the window.
    Timer1_->setInterval(100);
    connect(Timer1_, &QTimer::timeout, this, &Ttool::Timer1Timer);
    Timer1_->start();
}

void Ttool::CreateMenus() {
    DrivesAdvPopupMenu_ = Named(new QMenu(this), "DrivesAdvPopupMenu");
    SelectAllDrives_ = Named(DrivesAdvPopupMenu_->addAction(QString()), "SelectAllDrives");
    UnSelectAllDrives_ = Named(DrivesAdvPopupMenu_->addAction(QString()), "UnSelectAllDrives");
    ReverseDrives_ = Named(DrivesAdvPopupMenu_->addAction(QString()), "ReverseDrives");
    AdminSeparator2_ = Named(DrivesAdvPopupMenu_->addSeparator(), "AdminSeparator2");
    Read1stSector_ =
        Named(DrivesAdvPopupMenu_->addAction(QStringLiteral("Read 1st Sector")), "Read1stSector");
    // Each drive command changes the tick states in driveTree_ and then has the model repaint its
    // nodes.
    connect(SelectAllDrives_, &QAction::triggered, this, [this] {
        browse::TickAllDrives(driveTree_, true);
        driveModel_->NodesChanged();
    });
    connect(UnSelectAllDrives_, &QAction::triggered, this, [this] {
        browse::TickAllDrives(driveTree_, false);
        driveModel_->NodesChanged();
    });
    connect(ReverseDrives_, &QAction::triggered, this, [this] {
        browse::ReverseDrives(driveTree_);
        driveModel_->NodesChanged();
    });
    connect(Read1stSector_, &QAction::triggered, this, &Ttool::Read1stSectorClick);

    AdvPopupMenu_ = Named(new QMenu(this), "AdvPopupMenu");
    UndeleteSelected_ = Named(AdvPopupMenu_->addAction(QString()), "UndeleteSelected");
    UndeleteSelected_->setEnabled(false);
    AdvPopupMenu_->addSeparator();
    SelectAllFiles_ = Named(AdvPopupMenu_->addAction(QString()), "SelectAllFiles");
    UnSelectAllFiles_ = Named(AdvPopupMenu_->addAction(QString()), "UnSelectAllFiles");
    ReverseFiles_ = Named(AdvPopupMenu_->addAction(QString()), "ReverseFiles");
    AdminSeparator_ = Named(AdvPopupMenu_->addSeparator(), "AdminSeparator");
    ReadMFT_ = Named(AdvPopupMenu_->addAction(QStringLiteral("Read selected MFT")), "ReadMFT");
    connect(UndeleteSelected_, &QAction::triggered, this, &Ttool::tbUndeleteClick);
    // Runs one check change on the list, updates the total-size label, and repaints rows in place,
    // so the selection and scroll position stay.
    auto checks = [this](auto action) {
        action();
        UpdateTotalLabel();
        listModel_->RowsChanged();
    };
    connect(SelectAllFiles_, &QAction::triggered, this,
            [this, checks] { checks([this] { list_.CheckAllVisible(true); }); });
    connect(UnSelectAllFiles_, &QAction::triggered, this,
            [this, checks] { checks([this] { list_.CheckAllVisible(false); }); });
    connect(ReverseFiles_, &QAction::triggered, this,
            [this, checks] { checks([this] { list_.ReverseVisible(); }); });
    connect(ReadMFT_, &QAction::triggered, this, &Ttool::ReadMFTClick);

    // The languages by their own names; choosing one stores it and relabels both windows.
    LanguageMenu_ = Named(new QMenu(this), "LanguageMenu");
    for (const core::LanguageInfo& l : core::Languages()) {
        // The action's data holds the language base, which ApplyLanguage compares later to tick
        // the current entry.
        QAction* a = LanguageMenu_->addAction(QString::fromStdString(core::LoadMessage(0, l.Base)));
        a->setData(l.Base);
        a->setCheckable(true);
        // The base is captured by value, so each action applies its own language.
        connect(a, &QAction::triggered, this, [this, base = l.Base] { ApplyLanguage(base); });
    }
}

// ---- Language --------------------------------------------------------------------------------

void Ttool::ApplyLanguage(std::int32_t base) {
    // -1 relabels from the stored language without writing anything. Any other base is written
    // after the settings are reloaded, so the other stored fields are kept.
    if (base != -1) {
        core::LoadSettings();
        core::Settings().Language = base;
        core::SaveSettings();
    }
    const std::int32_t language = core::Settings().Language;
    const Qt::LayoutDirection direction = RightToLeftLanguage(language) ? Qt::RightToLeft : Qt::LeftToRight;
    // The direction is set on the application and on this window, so widgets created later and the
    // existing ones both follow it.
    QApplication::setLayoutDirection(direction);
    setLayoutDirection(direction);

    AdvNavBarLeft_->SetPanelCaption(panelDrives_, Message(1));
    AdvNavBarLeft_->SetPanelCaption(panelTypes_, Message(2));
    AdvNavBarLeft_->SetPanelCaption(panelFolders_, Message(3));
    setWindowTitle(QString::fromStdString(core::ProductName) + QStringLiteral(" by Brackwater Carewell"));
    const std::string root = core::LoadMessage(10);
    // Every root node's text becomes message 10, and each model then repaints its nodes.
    for (browse::TreeNode* t : {&driveTree_, &typeTree_, &folderTree_})
        t->Text = root;
    for (TreeModel* m : {driveModel_, typeModel_, folderModel_})
        m->NodesChanged();
    RefreshAdvRepeatButton_->setToolTip(Message(11));
    // The captions depend on state: the busy text shows while a scan or undelete runs, so
    // relabelling during a job keeps them right.
    tbScan_->SetCaption(Message(ScanBusy() ? 13 : 12));
    tbUndelete_->SetCaption(Message(UndeleteBusy() ? 15 : 14));
    // The Filter link reads differently while a filter is active.
    lnFilter_->setText(Message(browse::FilterActive() ? 7 : 18));
    lnUpdate_->setText(Message(19));
    lnHelp_->setText(Message(88));
    lnAbout_->setText(QStringLiteral("About"));
    UndelHTMLStaticText_->setText(Message(23));
    btOpen_->setText(Message(24));
    listModel_->SetHeaderTexts(
        {Message(27), Message(28), Message(29), Message(30), Message(31), Message(32)});
    StopButton_->setToolTip(Message(33));
    StopButton_->SetCaption(Message(33));
    SelectAllDrives_->setText(Message(78));
    UnSelectAllDrives_->setText(Message(79));
    ReverseDrives_->setText(Message(80));
    KeepFolderHTMLCheckBox_->setText(Message(90));
    UndeleteSelected_->setText(Message(81));
    SelectAllFiles_->setText(Message(83));
    UnSelectAllFiles_->setText(Message(84));
    ReverseFiles_->setText(Message(85));
    UpdateTotalLabel();
    statusModel_->SetHeader(Message(21));
    PreviewCaption_->setText(Message(22));
    lnLanguage_->setText(Message(0) + QStringLiteral(" \u25BE"));
    // Ticks only the action whose stored base equals the current language.
    for (QAction* a : LanguageMenu_->actions())
        a->setChecked(a->data().toInt() == language);
    // A filter dialog that has already been created follows the language change at once, even
    // while it is open.
    if (filterForm_) {
        filterForm_->setLayoutDirection(direction);
        filterForm_->LoadTexts();
    }
    // This comes last, because the new link texts change the links' widths and the row is placed
    // after them.
    LayoutTitleBar();
}

// ---- Title bar -------------------------------------------------------------------------------

void Ttool::LayoutTitleBar() {
    const int width = pTop_->width();
    // The banner's width comes from its picture, or kBannerWidth when there is none; it sits flush
    // at the right at full height.
    const int bannerWidth = Image2_->pixmap().isNull() ? kBannerWidth : Image2_->pixmap().width();
    Image2_->setGeometry(width - bannerWidth, 0, bannerWidth, kTitleHeight);
    // Each item starts 10 pixels right of the one before it.
    int left = kLinksLeft;
    for (QWidget* w :
         {static_cast<QWidget*>(Image6_), static_cast<QWidget*>(lnFilter_), static_cast<QWidget*>(Image3_),
          static_cast<QWidget*>(lnUpdate_), static_cast<QWidget*>(Image4_), static_cast<QWidget*>(lnHelp_),
          static_cast<QWidget*>(Image5_), static_cast<QWidget*>(lnAbout_)}) {
        // Labels other than 1-pixel separators are sized to their contents before placing, so link
        // widths follow their current texts.
        if (auto* l = qobject_cast<QLabel*>(w); l && l->width() != 1) l->adjustSize();
        const int h = w->height();
        // Centred on y = 33, half of kTitleHeight; for example, an 18-pixel separator goes to y
        // 24.
        w->move(left, 33 - h / 2);
        // For example, a 1-pixel separator at 280 puts the Filter link at 291.
        left += w->width() + kLinkGap;
    }
    lnLanguage_->adjustSize();
    // Placed 8 pixels from the right edge and 4 from the top, after being sized to its text and
    // arrow.
    lnLanguage_->move(width - lnLanguage_->width() - 8, 4);
    // Runs before mirroring, because it compares left-to-right positions with the banner zone.
    ApplyLinkHiding();
    // Mirrored for languages written right to left.
    if (layoutDirection() == Qt::RightToLeft)
        for (QObject* o : pTop_->children())
            if (auto* w = qobject_cast<QWidget*>(o)) {
                QRect g = w->geometry();
                // Mirrors each child horizontally. In an 800-wide bar, a widget spanning x 8..133
                // moves to x 666 (800 - 133 - 1).
                w->move(width - g.right() - 1, g.top());
            }
}

void Ttool::ApplyLinkHiding() {
    // Links are hidden from the right: About and its separator, then Help and its separator, each
    // when it would reach into the last kBannerWidth pixels. Filter and Update are never hidden
    // here.
    const int limit = pTop_->width() - kBannerWidth;
    // The end must lie strictly left of the limit: with an 800-wide bar the limit is 540, so About
    // must end before x 540.
    const bool about = lnAbout_->x() + lnAbout_->width() < limit;
    const bool help = lnHelp_->x() + lnHelp_->width() < limit;
    lnAbout_->setVisible(about);
    Image5_->setVisible(about);
    lnHelp_->setVisible(help);
    Image4_->setVisible(help);
}

bool Ttool::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pTop_ && event->type() == QEvent::Resize) LayoutTitleBar();
    // A tree that receives the keyboard focus asks for its view again.
    if (event->type() == QEvent::FocusIn) {
        if (watched == FolderHTMLTreeView_) ViewFromFolderTree();
        if (watched == TypesTreeView_) ViewFromTypeTree();
    }
    // Every event continues to the base, so the watched widgets still handle it.
    return QMainWindow::eventFilter(watched, event);
}

// ---- Activation, settings, posted messages ---------------------------------------------------

bool Ttool::event(QEvent* event) {
    // Both activation and showing re-publish the window and reload the settings into the controls.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) Activated();
    return QMainWindow::event(event);
}

void Ttool::Activated() {
    core::SetStatusSink(this);
    core::SetHost(this);
    PublishedSlot() = this;
    core::LoadSettings();
    // Signals are blocked so that loading the stored folder into the edit is not written straight
    // back by SetTargetFolder.
    SaveAdvDirectoryEdit_->blockSignals(true);
    SaveAdvDirectoryEdit_->SetText(QString::fromStdString(core::Settings().TargetFolder));
    SaveAdvDirectoryEdit_->blockSignals(false);
    // setChecked does not emit clicked, so KeepFolderClick is not triggered here.
    KeepFolderHTMLCheckBox_->setChecked(core::Settings().KeepFolders);
}

void Ttool::CheckSettingsFile() {
    // Publish the sink now so that this line is not lost.
    core::SetStatusSink(this);
    // When the key opens, the loaded settings are used as they are.
    if (core::OpenSettingsKey()) return;
    // Settings never read hold nothing usable (language 0 would be Czech): take the defaults.
    auto& s = core::Settings();
    // Defaults are set only when no target folder was loaded.
    if (s.TargetFolder.empty()) {
        s.Language = core::kEnglishBase;
        s.KeepFolders = true;
        s.TargetFolder = core::DocumentsFolder;
    }
    core::ShowStatus("The settings file " + core::SettingsFilePath() +
                         " cannot be read or written; the defaults are used and changes are not kept",
                     core::kError, false);
}

void Ttool::KeepFolderClick() {
    // Each settings change reloads the settings, sets one field and saves, so fields changed
    // elsewhere since the last load are not overwritten.
    core::LoadSettings();
    core::Settings().KeepFolders = KeepFolderHTMLCheckBox_->isChecked();
    core::SaveSettings();
}

void Ttool::SetTargetFolder(const QString& folder) {
    core::LoadSettings();
    core::Settings().TargetFolder = folder.toStdString();
    core::SaveSettings();
}

void Ttool::customEvent(QEvent* event) {
    if (event->type() != PostedMessage::Type()) return QMainWindow::customEvent(event);
    switch (static_cast<PostedMessage*>(event)->Code) {
    case kPostRelabel:
        // Texts are set again from the stored language, the list view is rebuilt, and its views
        // are reset.
        ApplyLanguage(-1);
        list_.RefreshView();
        listModel_->ViewRebuilt();
        break;
    case kPostStartLine: {
        // The date in the locale's short form and the time in its long form, shown after message
        // 42.
        const QLocale locale;
        const QDateTime now = QDateTime::currentDateTime();
        const QString when = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                             locale.toString(now.time(), QLocale::LongFormat);
        core::ShowStatus(core::LoadMessage(42) + when.toStdString(), core::kPlain, false);
        break;
    }
    case kPostRescanPrompt: {
        const bool yes = CurrentPrompts().AskYesNo(
            this, QStringLiteral("New Storage Device"),
            QStringLiteral("A new mass storage device has been detected. Do you wish to rescan?"),
            QMessageBox::Information);
        // The arrival state machine decides from the answer whether a scan starts.
        if (arrival_.OnRescanPrompt(yes)) tbScanClick();
        break;
    }
    default:
        break;
    }
}

// ---- Links -----------------------------------------------------------------------------------

void Ttool::lnFilterClick() {
    if (!filterForm_) {
        // Created once, on first use, and kept as a child of the window; every exec shows it
        // modally, and its show event runs FormActivate.
        filterForm_ = new T_filterForm(this);
        filterForm_->setLayoutDirection(layoutDirection());
    }
    filterForm_->exec();
}

void Ttool::lnUpdateClick() {
    core::OpenLink(2);
}

void Ttool::lnHelpClick() {
    const QString help = HelpIndexPath();
    // Falls back to the online help link when no local help is found or it cannot be opened.
    if (!help.isEmpty() && CurrentPrompts().OpenUrl(QUrl::fromLocalFile(help))) return;
    core::OpenLink(3);
}

void Ttool::lnAboutClick() {
    ShowAbout();
}

// URLs from the core go through the same prompts object that the window uses for its own links.
bool Ttool::OpenUrl(const std::string& url) {
    return CurrentPrompts().OpenUrl(QUrl(QString::fromStdString(url)));
}

// ---- Closing ---------------------------------------------------------------------------------

void Ttool::closeEvent(QCloseEvent* event) {
    if (ScanBusy() || UndeleteBusy()) {
        // The user is asked only while a scan or undelete runs; answering no keeps the window
        // open.
        if (!CurrentPrompts().AskYesNo(this, QStringLiteral("Cancel Operation"), ClosingQuestion(ScanBusy()),
                                       QMessageBox::Information)) {
            event->ignore();
            return;
        }
    }
    // Set before the close is accepted, whether or not a job was running.
    core::StopRequested = true;
    event->accept();
    // main connects this signal to QCoreApplication::exit; closing the window alone would not end
    // the process.
    emit TerminateRequested();
}

} // namespace kv::ui
