// T_filterForm, the filter dialog: the user edits the criteria of the active filter. The
// conversion of its inputs into the filter is the browse layer's (SetFilter, ClearFilter).
#pragma once

#include "browse/filter.h"

#include <QDialog>
#include <QImage>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace kv::ui {

class TQuenbyButton;

class T_filterForm : public QDialog {
    Q_OBJECT

  public:
    // FormCreate: both dates today, size 0, every criterion unticked with its controls disabled.
    explicit T_filterForm(QWidget* parent = nullptr);

    // FormActivate, run on every showing: texts from the catalog, both lists back on their first
    // entry, placed 300 px right of and 130 px below the main window's top-left corner.
    void FormActivate();
    // The texts of the current language (also when the language changes while it is open).
    void LoadTexts();
    // What the controls hold.
    browse::TFilterDialogState State() const;

    void SetAdvToolButtonClick();
    void CancelAdvToolButtonClick();
    void tbClearClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void CheckBoxClick();
    void DateEditChange(QLineEdit* edit);
    void DateEditExit(QLineEdit* edit);
    void Apply(const browse::TFilterDialogState& state);

    QCheckBox* NameHTMLCheckBox_;
    QLineEdit* NameAdvEdit_;
    QCheckBox* DateHTMLCheckBox_;
    QComboBox* DateALComboBox_;
    QLabel* FromHTMLStaticText_;
    QLineEdit* FromDateDBAdvSpinEdit_;
    QLabel* ToHTMLStaticText_;
    QLineEdit* ToDateDBAdvSpinEdit_;
    QCheckBox* SizeHTMLCheckBox_;
    QComboBox* SizeALComboBox_;
    QSpinBox* SizeDBAdvSpinEdit_;
    QLabel* KbLabel_;
    QCheckBox* OverwrittenHTMLCheckBox_;
    QCheckBox* TemporaryHTMLCheckBox_;
    TQuenbyButton* tbClear_;
    TQuenbyButton* tbSet_;
    TQuenbyButton* tbCancel_;
    QImage background_;
    browse::ShortDateFormat dateFormat_;
};

} // namespace kv::ui
