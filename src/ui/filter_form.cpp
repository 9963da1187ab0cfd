/*
 * Builds the filter dialog's controls at fixed positions and keeps each criterion's inputs enabled
 * only while its box is ticked. The two date edits are checked as they are typed: SetTextColour
 * stores each edit's validity in its dateValid property. DateEditExit reads that property back and
 * rewrites a valid date in the short form when the edit is left. Set and Enter hand State() to
 * SetFilter; Clear hands it to ClearFilter and unticks the boxes. Either then posts kPostRelabel
 * to the main window and accepts; Cancel and Escape reject.
 */
#include "ui/filter_form.h"

#include "core/catalog.h"
#include "core/startup.h"
#include "ui/main_window.h"
#include "ui/skin.h"
#include "ui/skin_art.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>

namespace kv::ui {

namespace {

QString Message(std::int32_t n) {
    return QString::fromStdString(core::LoadMessage(n));
}

// The edits' colour: the palette's text colour, or red for a text that is no date from 1980 on.
void SetTextColour(QLineEdit* edit, bool normal) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Text,
               normal ? edit->style()->standardPalette().color(QPalette::Text) : QColor(Qt::red));
    edit->setPalette(p);
    // This is the flag DateEditExit reads: only an edit last judged valid is reformatted when it
    // is left.
    edit->setProperty("dateValid", normal);
}

} // namespace

T_filterForm::T_filterForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("_filterForm"));
    // The dialog stays above the main window and has only a title and a close button; with
    // setFixedSize below, it cannot be resized.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(404, 284);
    setFont(TahomaPointFont(8));
    background_ = ArtPicture(130);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Read once. Every check, parse and format below uses this same format together with
    // browse::LocalToday().
    dateFormat_ = browse::LocaleShortDateFormat();

    // Names and places a new child and returns it with the type it was created with, so each
    // pointer member keeps its own widget type.
    auto make = [](auto* w, const char* name, int x, int y, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(x, y, width, height);
        return w;
    };
    NameHTMLCheckBox_ = make(new QCheckBox(this), "NameHTMLCheckBox", 20, 16, 360, 20);
    NameAdvEdit_ = make(new QLineEdit(this), "NameAdvEdit", 40, 38, 340, 22);
    NameAdvEdit_->setMaxLength(255);
    DateHTMLCheckBox_ = make(new QCheckBox(this), "DateHTMLCheckBox", 20, 70, 360, 20);
    DateALComboBox_ = make(new QComboBox(this), "DateALComboBox", 40, 92, 120, 22);
    FromHTMLStaticText_ = make(new QLabel(this), "FromHTMLStaticText", 170, 92, 40, 22);
    FromDateDBAdvSpinEdit_ = make(new QLineEdit(this), "FromDateDBAdvSpinEdit", 210, 92, 80, 22);
    ToHTMLStaticText_ = make(new QLabel(this), "ToHTMLStaticText", 296, 92, 24, 22);
    ToDateDBAdvSpinEdit_ = make(new QLineEdit(this), "ToDateDBAdvSpinEdit", 320, 92, 80, 22);
    for (QLineEdit* e : {FromDateDBAdvSpinEdit_, ToDateDBAdvSpinEdit_})
        e->setMaxLength(10);
    SizeHTMLCheckBox_ = make(new QCheckBox(this), "SizeHTMLCheckBox", 20, 124, 360, 20);
    SizeALComboBox_ = make(new QComboBox(this), "SizeALComboBox", 40, 146, 120, 22);
    SizeDBAdvSpinEdit_ = make(new QSpinBox(this), "SizeDBAdvSpinEdit", 170, 146, 90, 22);
    // Whole kilobytes from 0 to 999999; the arrows step by 100.
    SizeDBAdvSpinEdit_->setRange(0, 999999);
    SizeDBAdvSpinEdit_->setSingleStep(100);
    KbLabel_ = make(new QLabel(QStringLiteral("Kb"), this), "KbLabel", 266, 146, 30, 22);
    OverwrittenHTMLCheckBox_ = make(new QCheckBox(this), "OverwrittenHTMLCheckBox", 20, 180, 360, 20);
    TemporaryHTMLCheckBox_ = make(new QCheckBox(this), "TemporaryHTMLCheckBox", 20, 202, 360, 20);
    tbClear_ = make(new TQuenbyButton(this), "tbClear", 20, 238, 110, 30);
    tbClear_->SetCaption(QStringLiteral("Clear"));
    tbSet_ = make(new TQuenbyButton(this), "tbSet", 146, 238, 110, 30);
    tbCancel_ = make(new TQuenbyButton(this), "tbCancel", 272, 238, 110, 30);
    // The buttons look the same pressed and under the mouse as at rest; the face is fitted to
    // these smaller buttons rather than cut.
    for (TQuenbyButton* b : {tbClear_, tbSet_, tbCancel_}) {
        // Takes the button's current resting face and scales it to the button's 110 x 30 size with
        // the aspect ratio ignored, so the face fills it exactly.
        const QImage normal = b->EffectivePicture(TQuenbyButton::kNormal)
                                  .scaled(b->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        b->SetPicture(TQuenbyButton::kNormal, normal);
        b->SetPicture(TQuenbyButton::kDown, normal);
        b->SetPicture(TQuenbyButton::kOver, normal);
        b->SetTextOffset(-2);
    }

    // FormCreate: both dates today, size 0, all criteria off.
    const std::int64_t today = browse::LocalToday();
    FromDateDBAdvSpinEdit_->setText(QString::fromStdString(browse::FormatShortDate(today, dateFormat_)));
    // Copies the From text, so both edits start with the same string for today.
    ToDateDBAdvSpinEdit_->setText(FromDateDBAdvSpinEdit_->text());
    SizeDBAdvSpinEdit_->setValue(0);
    // Called by hand before any connection exists, so the dependent controls start disabled to
    // match the unticked boxes.
    CheckBoxClick();

    // The Overwritten and Temporary boxes are not connected: they have no controls to enable.
    for (QCheckBox* box : {NameHTMLCheckBox_, DateHTMLCheckBox_, SizeHTMLCheckBox_})
        connect(box, &QCheckBox::toggled, this, &T_filterForm::CheckBoxClick);
    for (QLineEdit* e : {FromDateDBAdvSpinEdit_, ToDateDBAdvSpinEdit_}) {
        connect(e, &QLineEdit::textChanged, this, [this, e] { DateEditChange(e); });
        connect(e, &QLineEdit::editingFinished, this, [this, e] { DateEditExit(e); });
        // Colours the initial text at once, because setText ran before textChanged was connected.
        DateEditChange(e);
    }
    connect(tbSet_, &TQuenbyButton::clicked, this, &T_filterForm::SetAdvToolButtonClick);
    connect(tbCancel_, &TQuenbyButton::clicked, this, &T_filterForm::CancelAdvToolButtonClick);
    connect(tbClear_, &TQuenbyButton::clicked, this, &T_filterForm::tbClearClick);
    // FormActivate runs this again on every showing. This first call fills the two lists, so
    // State() has valid list indices from the start.
    LoadTexts();
}

void T_filterForm::LoadTexts() {
    setWindowTitle(QString::fromStdString(core::ProductName) + Message(62));
    NameHTMLCheckBox_->setText(Message(63));
    DateHTMLCheckBox_->setText(Message(64));
    FromHTMLStaticText_->setText(Message(65));
    ToHTMLStaticText_->setText(Message(66));
    SizeHTMLCheckBox_->setText(Message(69));
    OverwrittenHTMLCheckBox_->setText(Message(114));
    TemporaryHTMLCheckBox_->setText(Message(115));
    tbSet_->SetCaption(Message(86));
    tbCancel_->SetCaption(Message(87));
    // The lists get their entries anew, which puts them back on the first.
    DateALComboBox_->clear();
    DateALComboBox_->addItems({Message(67), Message(68)});
    SizeALComboBox_->clear();
    SizeALComboBox_->addItems({Message(70), Message(71)});
}

void T_filterForm::FormActivate() {
    LoadTexts();
    SizeDBAdvSpinEdit_->setMinimum(0);
    // The dialog is moved only when a main window has been published; otherwise it stays where the
    // window system places it.
    if (QWidget* main = PublishedWindow()) move(main->geometry().topLeft() + QPoint(300, 130));
}

void T_filterForm::showEvent(QShowEvent* event) {
    FormActivate();
    // Texts and position are set before QDialog's own show handling.
    QDialog::showEvent(event);
}

void T_filterForm::CheckBoxClick() {
    NameAdvEdit_->setEnabled(NameHTMLCheckBox_->isChecked());
    const bool date = DateHTMLCheckBox_->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(DateALComboBox_), static_cast<QWidget*>(FromDateDBAdvSpinEdit_),
                       static_cast<QWidget*>(ToDateDBAdvSpinEdit_)})
        w->setEnabled(date);
    SizeALComboBox_->setEnabled(SizeHTMLCheckBox_->isChecked());
    SizeDBAdvSpinEdit_->setEnabled(SizeHTMLCheckBox_->isChecked());
}

void T_filterForm::DateEditChange(QLineEdit* edit) {
    // Judged again on every keystroke, so the colour and the dateValid flag follow the text as it
    // is typed.
    SetTextColour(edit, browse::DateTextValid(edit->text().toStdString(), dateFormat_, browse::LocalToday()));
}

void T_filterForm::DateEditExit(QLineEdit* edit) {
    // An invalid text is left as typed, in red, for the user to correct.
    if (!edit->property("dateValid").toBool()) return;
    const auto day = browse::ParseShortDate(edit->text().toStdString(), dateFormat_, browse::LocalToday());
    // A text that passes DateTextValid but still yields no day from ParseShortDate is left
    // unchanged.
    if (day) edit->setText(QString::fromStdString(browse::FormatShortDate(*day, dateFormat_)));
}

browse::TFilterDialogState T_filterForm::State() const {
    browse::TFilterDialogState s;
    s.NameChecked = NameHTMLCheckBox_->isChecked();
    s.NameText = NameAdvEdit_->text().toStdString();
    s.DateChecked = DateHTMLCheckBox_->isChecked();
    // After LoadTexts each list holds two entries, so the index is 0 or 1; QComboBox reports -1
    // only for an empty list.
    s.DateListIndex = DateALComboBox_->currentIndex();
    s.FromText = FromDateDBAdvSpinEdit_->text().toStdString();
    s.ToText = ToDateDBAdvSpinEdit_->text().toStdString();
    s.SizeChecked = SizeHTMLCheckBox_->isChecked();
    s.SizeListIndex = SizeALComboBox_->currentIndex();
    s.SizeKb = SizeDBAdvSpinEdit_->value();
    s.HideOverwritten = OverwrittenHTMLCheckBox_->isChecked();
    s.HideTemporary = TemporaryHTMLCheckBox_->isChecked();
    return s;
}

void T_filterForm::Apply(const browse::TFilterDialogState& state) {
    // Uses the same format and the same today as DateEditChange, so the filter reads the texts the
    // way they were checked.
    browse::SetFilter(state, dateFormat_, browse::LocalToday());
    // Posted, not called. The main window relabels its links and rebuilds its list view when its
    // customEvent receives the message.
    PostToMainWindow(kPostRelabel);
    accept();
}

void T_filterForm::SetAdvToolButtonClick() {
    Apply(State());
}

void T_filterForm::CancelAdvToolButtonClick() {
    reject();
}

void T_filterForm::tbClearClick() {
    browse::TFilterDialogState s = State();
    // The browse layer resets the filter from the current state. The edits keep their texts; only
    // the lists and the boxes below are put back.
    browse::ClearFilter(s, dateFormat_, browse::LocalToday());
    NameHTMLCheckBox_->setChecked(false);
    // Each list goes back to its first entry before its box is unticked; unticking then disables
    // it through CheckBoxClick.
    DateALComboBox_->setCurrentIndex(0);
    DateHTMLCheckBox_->setChecked(false);
    SizeALComboBox_->setCurrentIndex(0);
    SizeHTMLCheckBox_->setChecked(false);
    OverwrittenHTMLCheckBox_->setChecked(false);
    TemporaryHTMLCheckBox_->setChecked(false);
    PostToMainWindow(kPostRelabel);
    accept();
}

void T_filterForm::paintEvent(QPaintEvent* event) {
    // Without a background picture, the default dialog painting over the white palette is used.
    if (background_.isNull()) return QDialog::paintEvent(event);
    QPainter painter(this);
    // The picture is stretched over the whole fixed-size dialog.
    painter.drawImage(rect(), background_);
}

void T_filterForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A date edit being left by Enter is rewritten first, as leaving it would.
        if (auto* e = qobject_cast<QLineEdit*>(focusWidget()))
            if (e == FromDateDBAdvSpinEdit_ || e == ToDateDBAdvSpinEdit_) DateEditExit(e);
        // Enter applies the filter from any control, as the Set button does.
        SetAdvToolButtonClick();
        return;
    case Qt::Key_Escape:
        CancelAdvToolButtonClick();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace kv::ui
