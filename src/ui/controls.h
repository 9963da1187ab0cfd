// Small controls of the main window that Qt has no exact equal for: the text links of the title
// bar, the navigation bar with its panels, the target folder edit with its browse button, and the
// file list's view with the original's click rules.
#pragma once

#include <QLabel>
#include <QTableView>
#include <QWidget>

#include <vector>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kv::ui {

// A text link: hand cursor, underlined while the mouse is over it, clicked() on a left click.
class LinkLabel : public QLabel {
    Q_OBJECT

  public:
    explicit LinkLabel(QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A navigation bar: one panel's contents at a time above a stack of panel buttons.
class NavBar : public QWidget {
    Q_OBJECT

  public:
    explicit NavBar(QWidget* parent = nullptr);

    // Adds a panel (its page becomes a child of the bar); returns its number.
    int AddPanel(QWidget* page);
    void SetPanelCaption(int panel, const QString& caption);
    QString PanelCaption(int panel) const;
    // A hidden panel's button and page are not shown; hiding the active panel activates the first
    // visible one.
    void SetPanelVisible(int panel, bool visible);
    bool PanelVisible(int panel) const;
    // A disabled panel's button and page take no input.
    void SetPanelEnabled(int panel, bool enabled);
    bool PanelEnabled(int panel) const;
    void SetActivePanel(int panel);
    int ActivePanel() const { return active_; }
    QPushButton* PanelButton(int panel) const { return panels_[static_cast<std::size_t>(panel)].Button; }

  signals:
    // A panel became the active one, by a click or by the program.
    void PanelActivated(int panel);

  private:
    struct Panel {
        QWidget* Page;
        QPushButton* Button;
        bool Visible = true;
    };
    std::vector<Panel> panels_;
    QStackedWidget* pages_;
    QVBoxLayout* buttons_;
    int active_ = -1;
};

// A read-only folder text with a "..." button that asks for a folder ("Select Directory").
class DirectoryEdit : public QWidget {
    Q_OBJECT

  public:
    explicit DirectoryEdit(QWidget* parent = nullptr);

    QString Text() const;
    // Shows a folder; emits Changed when it differs from what was shown.
    void SetText(const QString& text);
    QLineEdit* Edit() const { return edit_; }
    QToolButton* BrowseButton() const { return browse_; }

  signals:
    void Changed(const QString& text);

  private:
    void Browse();
    QLineEdit* edit_;
    QToolButton* browse_;
};

// The file list's view: left clicks report their cell and the Shift key (the check rules act on
// the press), Space reports itself, and leaving the list clears its selection.
class FileListView : public QTableView {
    Q_OBJECT

  public:
    explicit FileListView(QWidget* parent = nullptr);
    // The row of the selection, -1 when none.
    int SelectedRow() const;

  signals:
    void CellClicked(int row, int column, bool shift);
    void SpacePressed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace kv::ui
