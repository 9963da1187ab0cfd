// The filter dialog's events: creation, activation, red dates, Set, Clear, Cancel, Enter and
// Escape, and the main window's link and list following the posted message.
#include "ui_fixture.h"

#include "core/catalog.h"
#include "ui/filter_form.h"
#include "ui/skin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

using namespace kv;
using kv::test::UiTest;

// Each test gets a shown main window at a fixed place and a fresh filter dialog with that window
// as parent. processEvents lets the show and move settle before the dialog is built, so its
// placement can be compared with the window's geometry.
class FilterFormTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        tool = std::make_unique<ui::Ttool>();
        tool->show();
        tool->move(40, 30);
        QCoreApplication::processEvents();
        // The fixture holds form only as a raw pointer and never deletes it; the window is its
        // parent.
        form = new ui::T_filterForm(tool.get());
    }
    void TearDown() override {
        // The window is destroyed before UiTest's own cleanup runs.
        tool.reset();
        UiTest::TearDown();
    }
    template <class W>
    W* In(const char* name) {
        return Find<W>(form, name);
    }
    // An edit counts as red whenever its dateValid property is false. This also covers a property
    // that was never set, since an empty QVariant converts to false.
    bool Red(const char* edit) { return !In<QLineEdit>(edit)->property("dateValid").toBool(); }
    // The main window handles the dialog's posted message.
    void Deliver() { QCoreApplication::processEvents(); }

    std::unique_ptr<ui::Ttool> tool;
    ui::T_filterForm* form = nullptr;
};

TEST_F(FilterFormTest, StartsWithTodayAndEveryCriterionOff) {
    EXPECT_EQ(form->size(), QSize(404, 284));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form->windowTitle(), QString::fromStdString(core::ProductName) + " -  Filter");
    // Both date edits start with today written in the locale's short date format.
    const std::string today = browse::FormatShortDate(browse::LocalToday(), browse::LocaleShortDateFormat());
    EXPECT_EQ(In<QLineEdit>("FromDateDBAdvSpinEdit")->text().toStdString(), today);
    EXPECT_EQ(In<QLineEdit>("ToDateDBAdvSpinEdit")->text().toStdString(), today);
    EXPECT_EQ(In<QSpinBox>("SizeDBAdvSpinEdit")->value(), 0);
    EXPECT_EQ(In<QSpinBox>("SizeDBAdvSpinEdit")->singleStep(), 100);
    // Every criterion box starts unticked, and each control it governs starts disabled.
    for (const char* box : {"NameHTMLCheckBox", "DateHTMLCheckBox", "SizeHTMLCheckBox",
                            "OverwrittenHTMLCheckBox", "TemporaryHTMLCheckBox"})
        EXPECT_FALSE(In<QCheckBox>(box)->isChecked()) << box;
    for (const char* w : {"NameAdvEdit", "DateALComboBox", "FromDateDBAdvSpinEdit", "ToDateDBAdvSpinEdit",
                          "SizeALComboBox", "SizeDBAdvSpinEdit"})
        EXPECT_FALSE(In<QWidget>(w)->isEnabled()) << w;
    const std::pair<const char*, const char*> texts[] = {
        {"NameHTMLCheckBox", "All or part of the file name:"},
        {"DateHTMLCheckBox", "When was it modified?"},
        {"SizeHTMLCheckBox", "What size is it?"},
        {"OverwrittenHTMLCheckBox", "Hide overwritten files"},
        {"TemporaryHTMLCheckBox", "Hide temporary files"},
        {"tbSet", "Set Filter"},
        {"tbCancel", "Cancel"},
        {"tbClear", "Clear"},
    };
    // Skinned buttons report their label through Caption. qobject_cast gives null for any other
    // widget, which then falls back to the ordinary button text.
    for (const auto& [name, text] : texts) {
        auto* skinned = qobject_cast<ui::TQuenbyButton*>(In<QWidget>(name));
        EXPECT_EQ(skinned ? skinned->Caption() : In<QAbstractButton>(name)->text(), text) << name;
    }
    EXPECT_EQ(In<QLabel>("FromHTMLStaticText")->text(), "From");
    EXPECT_EQ(In<QLabel>("ToHTMLStaticText")->text(), "To");
}

// Unticking disables the controls without clearing them, so 2001-02-03 survives a tick and untick.
TEST_F(FilterFormTest, TickingABoxEnablesItsControlsAndKeepsTheirContents) {
    In<QCheckBox>("DateHTMLCheckBox")->setChecked(true);
    for (const char* w : {"DateALComboBox", "FromDateDBAdvSpinEdit", "ToDateDBAdvSpinEdit"})
        EXPECT_TRUE(In<QWidget>(w)->isEnabled()) << w;
    In<QLineEdit>("FromDateDBAdvSpinEdit")->setText("2001-02-03");
    In<QCheckBox>("DateHTMLCheckBox")->setChecked(false);
    EXPECT_FALSE(In<QWidget>("FromDateDBAdvSpinEdit")->isEnabled());
    EXPECT_EQ(In<QLineEdit>("FromDateDBAdvSpinEdit")->text(), "2001-02-03");
    In<QCheckBox>("SizeHTMLCheckBox")->setChecked(true);
    EXPECT_TRUE(In<QWidget>("SizeDBAdvSpinEdit")->isEnabled());
    EXPECT_TRUE(In<QWidget>("SizeALComboBox")->isEnabled());
}

TEST_F(FilterFormTest, DatesBefore1980OrUnreadableAreRedAndLeavingRewritesTheRest) {
    // The tests run in the C locale: month/day/year.
    auto* from = In<QLineEdit>("FromDateDBAdvSpinEdit");
    // The bounds: 12/31/1979 is red and 1/1/1980 is not, so 1980 is the first accepted year.
    // 02/30/2001 is a day that does not exist, and empty or free text cannot be read.
    const struct {
        const char* Text;
        bool Red;
    } cases[] = {{"12/31/1979", true}, {"1/1/1980", false}, {"02/30/2001", true},
                 {"", true},           {"tomorrow", true},  {"7/4/2021", false}};
    for (const auto& c : cases) {
        from->setText(c.Text);
        EXPECT_EQ(Red("FromDateDBAdvSpinEdit"), c.Red) << c.Text;
    }
    In<QCheckBox>("DateHTMLCheckBox")->setChecked(true);
    from->setText("7/4/2021");
    // Leaving a readable date rewrites it with a two-digit month and day, so 7/4/2021 becomes
    // 07/04/2021. A date before 1980 is left exactly as typed and drawn in a text colour other
    // than the dialog's.
    emit from->editingFinished();
    EXPECT_EQ(from->text(), "07/04/2021");
    from->setText("7/4/1921");
    emit from->editingFinished();
    EXPECT_EQ(from->text(), "7/4/1921");
    EXPECT_NE(from->palette().color(QPalette::Text), form->palette().color(QPalette::Text));
}

TEST_F(FilterFormTest, SetCopiesTheControlsAndTheWindowRelabelsItsLink) {
    In<QCheckBox>("NameHTMLCheckBox")->setChecked(true);
    In<QLineEdit>("NameAdvEdit")->setText("jpg");
    In<QCheckBox>("SizeHTMLCheckBox")->setChecked(true);
    // Index 1 of the size list is at most, and the spin value 2 becomes 2048 bytes, so the spin
    // counts units of 1024 bytes.
    In<QComboBox>("SizeALComboBox")->setCurrentIndex(1);
    In<QSpinBox>("SizeDBAdvSpinEdit")->setValue(2);
    In<QCheckBox>("OverwrittenHTMLCheckBox")->setChecked(true);
    QTest::mouseClick(In<QWidget>("tbSet"), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    const browse::TCustomFilter& f = browse::ActiveFilter;
    EXPECT_TRUE(f.NameEnabled);
    EXPECT_EQ(f.NameText, "jpg");
    EXPECT_FALSE(f.DateEnabled);
    EXPECT_TRUE(f.SizeEnabled);
    EXPECT_EQ(f.SizeKind, browse::kSizeAtMost);
    EXPECT_EQ(f.SizeBytes, 2048);
    EXPECT_TRUE(f.HideOverwritten);
    EXPECT_FALSE(f.HideTemporary);
    // The link text only changes once the dialog's posted message reaches the window, so it is
    // checked after Deliver.
    Deliver();
    EXPECT_EQ(Find<QLabel>(tool.get(), "lnFilter")->text(), "Filter ON");

    // Clear unticks everything but keeps the texts, and the link reads "Filter" again.
    QTest::mouseClick(In<QWidget>("tbClear"), Qt::LeftButton);
    // Clear switches the filter off at once, before any delivery. It unticks every box and returns
    // the size list to index 0, while the name text and the spin value stay.
    EXPECT_FALSE(browse::FilterActive());
    EXPECT_FALSE(In<QCheckBox>("NameHTMLCheckBox")->isChecked());
    EXPECT_FALSE(In<QCheckBox>("OverwrittenHTMLCheckBox")->isChecked());
    EXPECT_EQ(In<QLineEdit>("NameAdvEdit")->text(), "jpg");
    EXPECT_EQ(In<QSpinBox>("SizeDBAdvSpinEdit")->value(), 2);
    EXPECT_EQ(In<QComboBox>("SizeALComboBox")->currentIndex(), 0);
    Deliver();
    EXPECT_EQ(Find<QLabel>(tool.get(), "lnFilter")->text(), "Filter");
}

// Cancel and Escape both leave ActiveFilter as it was. Return on a focused checkbox acts as Set
// and closes the dialog with the ticked box applied.
TEST_F(FilterFormTest, CancelAndEscapeChangeNothingEnterSets) {
    In<QCheckBox>("TemporaryHTMLCheckBox")->setChecked(true);
    QTest::mouseClick(In<QWidget>("tbCancel"), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_FALSE(browse::ActiveFilter.HideTemporary);

    form->show();
    QTest::keyClick(In<QWidget>("NameAdvEdit"), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(browse::ActiveFilter.HideTemporary);

    form->show();
    In<QWidget>("TemporaryHTMLCheckBox")->setFocus();
    QTest::keyClick(In<QWidget>("TemporaryHTMLCheckBox"), Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(browse::ActiveFilter.HideTemporary);
}

TEST_F(FilterFormTest, EachShowingResetsTheListsAndPlacesTheDialog) {
    In<QCheckBox>("DateHTMLCheckBox")->setChecked(true);
    In<QComboBox>("DateALComboBox")->setCurrentIndex(1);
    In<QComboBox>("SizeALComboBox")->setCurrentIndex(1);
    // Showing resets both lists to index 0 whatever was picked before, and places the dialog 300
    // by 130 from the window's top left.
    form->show();
    EXPECT_EQ(In<QComboBox>("DateALComboBox")->currentText(), "Modified Date");
    EXPECT_EQ(In<QComboBox>("SizeALComboBox")->currentText(), "at least");
    EXPECT_EQ(In<QComboBox>("DateALComboBox")->itemText(1), "Created Date");
    EXPECT_EQ(In<QComboBox>("SizeALComboBox")->itemText(1), "at most");
    EXPECT_EQ(form->pos(), tool->geometry().topLeft() + QPoint(300, 130));
    // Set without touching the list: the modified date.
    QTest::mouseClick(In<QWidget>("tbSet"), Qt::LeftButton);
    // Set right after showing therefore stores the modified date, the kind at index 0.
    EXPECT_EQ(browse::ActiveFilter.DateKind, browse::kDateModified);
}

TEST_F(FilterFormTest, FollowsTheLanguageOfTheWindow) {
    // The zero timer rejects the dialog once lnFilterClick has it open, so the call returns. The
    // window keeps that dialog, and FilterForm hands it out afterwards.
    QTimer::singleShot(0, [this] { tool->FilterForm()->reject(); });
    tool->lnFilterClick(); // creates the window's own dialog
    auto* own = tool->FilterForm();
    ASSERT_NE(own, nullptr);
    // A language change reaches the dialog already built: its Set caption becomes message 86 of
    // that language, and English brings back Set Filter.
    tool->ApplyLanguage(30000);
    EXPECT_EQ(Find<ui::TQuenbyButton>(own, "tbSet")->Caption().toStdString(), core::LoadMessage(86, 30000));
    tool->ApplyLanguage(core::kEnglishBase);
    EXPECT_EQ(Find<ui::TQuenbyButton>(own, "tbSet")->Caption(), "Set Filter");
}

} // namespace
