/*
 * Implements four small widgets. LinkLabel underlines its own font while the mouse is over it and
 * emits clicked only for a left release inside its rectangle. NavBar keeps one Panel per page in
 * panels_, and a panel's number is also its page's place in the stacked widget and its button's
 * place in the button column. SetActivePanel is where every button's checked state is reset and
 * the page is switched. DirectoryEdit's browse button goes through SetText, so a chosen folder is
 * announced by Changed. FileListView turns left presses and Space into signals and strips Shift
 * before Qt handles a press.
 */
#include "ui/controls.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::ui {

// ---- LinkLabel -------------------------------------------------------------------------------

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    // Plain text, so a caption is never read as rich-text markup.
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    QLabel::leaveEvent(event);
}

// The base handler runs first; a release outside the label, after pressing and dragging off it,
// emits nothing.
void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

// ---- NavBar ----------------------------------------------------------------------------------

NavBar::NavBar(QWidget* parent) : QWidget(parent) {
    // The pages take all spare height (stretch 1); the buttons sit below them with no margins or
    // gaps.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_, 1);
    buttons_ = new QVBoxLayout;
    buttons_->setSpacing(0);
    layout->addLayout(buttons_);
}

int NavBar::AddPanel(QWidget* page) {
    const int n = static_cast<int>(panels_.size());
    auto* button = new QPushButton(this);
    button->setCheckable(true);
    button->setObjectName(page->objectName() + QStringLiteral("Button"));
    button->setMinimumHeight(26);
    // n is captured by value, so each button always activates its own panel number; SetActivePanel
    // ignores the click while that panel is hidden.
    connect(button, &QPushButton::clicked, this, [this, n] { SetActivePanel(n); });
    pages_->addWidget(page);
    buttons_->addWidget(button);
    panels_.push_back({page, button, true});
    // active_ starts at -1, so the first panel added becomes the active one and emits
    // PanelActivated.
    if (active_ < 0) SetActivePanel(n);
    return n;
}

void NavBar::SetPanelCaption(int panel, const QString& caption) {
    // There is no range check: panel must be a number AddPanel returned, as in every accessor
    // below.
    panels_[static_cast<std::size_t>(panel)].Button->setText(caption);
}

QString NavBar::PanelCaption(int panel) const {
    return panels_[static_cast<std::size_t>(panel)].Button->text();
}

void NavBar::SetPanelVisible(int panel, bool visible) {
    Panel& p = panels_[static_cast<std::size_t>(panel)];
    p.Visible = visible;
    p.Button->setVisible(visible);
    // Only hiding the active panel moves the activation; the loop takes the lowest-numbered
    // visible panel, and the panel just hidden is skipped because its Visible is already false.
    if (!visible && active_ == panel) {
        for (std::size_t i = 0; i < panels_.size(); ++i)
            if (panels_[i].Visible) {
                SetActivePanel(static_cast<int>(i));
                return;
            }
        // With no panel visible, active_ still names the hidden panel and only its page is hidden.
        p.Page->hide();
    }
}

bool NavBar::PanelVisible(int panel) const {
    return panels_[static_cast<std::size_t>(panel)].Visible;
}

void NavBar::SetPanelEnabled(int panel, bool enabled) {
    const Panel& p = panels_[static_cast<std::size_t>(panel)];
    p.Button->setEnabled(enabled);
    p.Page->setEnabled(enabled);
}

bool NavBar::PanelEnabled(int panel) const {
    // Read from the page, which SetPanelEnabled changes together with the button.
    return panels_[static_cast<std::size_t>(panel)].Page->isEnabled();
}

void NavBar::SetActivePanel(int panel) {
    // An out-of-range or hidden panel is ignored and emits nothing.
    if (panel < 0 || panel >= static_cast<int>(panels_.size()) ||
        !panels_[static_cast<std::size_t>(panel)].Visible)
        return;
    active_ = panel;
    // Clicking the active checkable button unchecks it, and this loop checks it again, so exactly
    // one button stays checked.
    for (std::size_t i = 0; i < panels_.size(); ++i)
        panels_[i].Button->setChecked(static_cast<int>(i) == panel);
    pages_->setCurrentWidget(panels_[static_cast<std::size_t>(panel)].Page);
    // Shows the page again after SetPanelVisible hid it. PanelActivated is emitted even when the
    // panel was already active.
    panels_[static_cast<std::size_t>(panel)].Page->show();
    emit PanelActivated(panel);
}

// ---- DirectoryEdit ---------------------------------------------------------------------------

DirectoryEdit::DirectoryEdit(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    edit_ = new QLineEdit(this);
    // Read-only: the user picks a folder through the browse button.
    edit_->setReadOnly(true);
    browse_ = new QToolButton(this);
    browse_->setText(QStringLiteral("..."));
    layout->addWidget(edit_, 1);
    layout->addWidget(browse_);
    connect(browse_, &QToolButton::clicked, this, &DirectoryEdit::Browse);
}

QString DirectoryEdit::Text() const {
    return edit_->text();
}

void DirectoryEdit::SetText(const QString& text) {
    // The same text emits nothing, so Changed fires only when the shown folder differs.
    if (text == edit_->text()) return;
    edit_->setText(text);
    emit Changed(text);
}

void DirectoryEdit::Browse() {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"), Text());
    // An empty result means the dialog was cancelled, and the shown folder stays.
    if (!dir.isEmpty()) SetText(dir);
}

// ---- FileListView ----------------------------------------------------------------------------

FileListView::FileListView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Every row has one height, so a million rows cost the view nothing per row.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is the font height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

int FileListView::SelectedRow() const {
    // -1 both without a selection model and with nothing selected.
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // CellClicked is emitted before the base class moves the selection, with the Shift state the
    // copy below drops.
    if (event->button() == Qt::LeftButton && index.isValid())
        emit CellClicked(index.row(), index.column(), event->modifiers().testFlag(Qt::ShiftModifier));
    // The selection moves to the clicked row; Shift never extends it (one row is selected).
    QMouseEvent plain(event->type(), event->position(), event->scenePosition(), event->globalPosition(),
                      event->button(), event->buttons(), event->modifiers() & ~Qt::ShiftModifier);
    QTableView::mousePressEvent(&plain);
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    // Only Space without modifiers is taken and kept from the table's own key handling; Space with
    // modifiers goes to the base class.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        emit SpacePressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

void FileListView::focusOutEvent(QFocusEvent* event) {
    // A context menu or a message box taking the focus for a moment is not leaving the list.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason &&
        selectionModel())
        selectionModel()->clearSelection();
    QTableView::focusOutEvent(event);
}

} // namespace kv::ui
