// The two XML export dialogs on the fixture selection: the file box they share with the
// ITERATIO dialog, what Save needs, the kept settings, the taxonomy check, and what a failure
// leaves (no file; the field-app dialog stays open).
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>

#include "ExportCase.h"
#include "export/Forms/ExportIteratioForm.h"
#include "export/Forms/ExportXMLReridureSDForm.h"
#include "export/Forms/ExportXMLStandardForm.h"
#include "platform/settings/IniStore.h"

namespace {

// Adds no set-up of its own: the tests build their dialogs directly on Main() and change the
// fixture database with Exec where they need a special case.
class ExportXMLFormsTest : public testsupport::ExportCaseOf<false> {
protected:
    // Clicks the radio button instead of setting it, so handlers of the click run as they would
    // for a user. The default of -1 leaves no character set selected, and for UTF-8 the argument
    // is ignored.
    void Choose(TformExportXMLStandard& form, bool ansi, int charset = -1)
    {
        (ansi ? form.radAnsi : form.radUtf8)->click();
        if (ansi) form.cmxCharacterset->setCurrentIndex(charset);
    }
    // sendEvent delivers the press before it returns, so the dialog need not be shown and the
    // caller can check the text at once.
    static void Press(QLineEdit& edit)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&edit, &press);
    }
};

// The file box of the dialogs on the shared file row: its folder button and a press into it
// ask for the file, a name without "." gets the format's extension and a cancelled dialog keeps
// the text; the field-app dialog asks on a press only while the box is empty.
TEST_F(ExportXMLFormsTest, TheFileBoxAsksOnItsButtonAndOnAPress)
{
    TformExportXMLStandard standard(Main());
    TformExportReridureSD fieldApp(Main());
    TformExportIteratio iteratio(Main());
    const struct {
        QLineEdit* Edit;
        QString Ext;
        bool AsksWhenFilled;
    } cases[] = {
        {standard.edtFilename, ".xml", true},
        {fieldApp.edtFilename, ".xml", false},
        {iteratio.edtFileName, ".csv", true},
    };
    // Each box goes through the same three steps: a press while empty, its button, and a press
    // while filled.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Edit->window()->objectName().toStdString());
        c.Edit->clear();
        // The queued name is the answer to the next file dialog. "plots" has no dot and becomes
        // "plots.xml" or "plots.csv"; "plots.txt" further on keeps its own extension.
        Dialogs->FileNames.enqueue(Temp.File("plots"));
        Press(*c.Edit);
        EXPECT_EQ(c.Edit->text(), Temp.File("plots") + c.Ext);
        Dialogs->FileNames.enqueue(Temp.File("plots.txt"));
        c.Edit->actions().first()->trigger();
        EXPECT_EQ(c.Edit->text(), Temp.File("plots.txt"));
        // An answer is queued only where a dialog is expected. The empty queue at the end then
        // proves that the two dialogs asking on a filled box did ask, since the text alone would
        // be the same either way.
        if (c.AsksWhenFilled) Dialogs->FileNames.enqueue(QString());  // cancelled
        Press(*c.Edit);
        EXPECT_EQ(c.Edit->text(), Temp.File("plots.txt"));
        EXPECT_TRUE(Dialogs->FileNames.isEmpty());
    }
}

TEST_F(ExportXMLFormsTest, SaveNeedsAFileNameAndForAnsiACharacterSet)
{
    TformExportXMLStandard form(Main());
    EXPECT_TRUE(form.radUtf8->isChecked());  // the default
    EXPECT_FALSE(form.cmxCharacterset->isEnabled());
    // The list stays empty until ANSI is chosen, which fills it with 21 entries, indexes 0 to 20.
    EXPECT_EQ(form.cmxCharacterset->count(), 0);
    EXPECT_FALSE(form.actSave->isEnabled());
    // A name of spaces only counts as no name.
    form.edtFilename->setText("  ");
    EXPECT_FALSE(form.actSave->isEnabled());
    form.edtFilename->setText(Temp.File("a.xml"));
    EXPECT_TRUE(form.actSave->isEnabled());
    form.chkExcludeRemarks->setChecked(true);
    Choose(form, true);
    EXPECT_EQ(form.cmxCharacterset->count(), 21);
    EXPECT_EQ(form.cmxCharacterset->itemText(1), "ISO-8859-2 (Central European)");
    EXPECT_EQ(form.cmxCharacterset->itemText(20), "Windows-1258 (Vietnam)");
    // The file name is still there; Save is off because Choose left the character set at -1.
    EXPECT_FALSE(form.actSave->isEnabled());
    form.cmxCharacterset->setCurrentIndex(1);
    EXPECT_TRUE(form.actSave->isEnabled());
    // Both boxes are ticked just before the return to UTF-8, so finding them unticked shows that
    // the switch itself clears them.
    form.chkExcludeRemarks->setChecked(true);
    form.chkOnlyStandardFields->setChecked(true);
    Choose(form, false);
    EXPECT_FALSE(form.chkExcludeRemarks->isChecked());
    EXPECT_FALSE(form.chkExcludeRemarks->isEnabled());
    EXPECT_FALSE(form.chkOnlyStandardFields->isChecked());
    // Not a Dutch database: no complete lookup tables whatever is ticked.
    EXPECT_FALSE(form.chkCompleteLookupTables->isEnabled());
    form.chkOnlyStandardFields->setChecked(false);
    EXPECT_FALSE(form.chkCompleteLookupTables->isEnabled());
}

TEST_F(ExportXMLFormsTest, TheLastEncodingAndCharacterSetComeBack)
{
    {
        TformExportXMLStandard form(Main());
        form.show();
        QCoreApplication::processEvents();
        Choose(form, true, 1);
        form.edtFilename->setText(Temp.File("ansi.xml"));
        // A successful save writes the file, keeps the settings and closes the dialog.
        form.actSave->trigger();
        EXPECT_FALSE(form.isVisible());
    }
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_TRUE(QFileInfo::exists(Temp.File("ansi.xml")));
    // Encoding 0 stands for ANSI, and CharacterSet is the index in the list, here 1.
    EXPECT_EQ(Main().Registry().ReadInteger("ExportStandardXML", "Encoding"), 0);
    EXPECT_EQ(Main().Registry().ReadInteger("ExportStandardXML", "CharacterSet"), 1);
    // This dialog is never shown, so the kept settings must already be applied on construction.
    TformExportXMLStandard again(Main());
    EXPECT_TRUE(again.radAnsi->isChecked());
    EXPECT_EQ(again.cmxCharacterset->currentText(), "ISO-8859-2 (Central European)");
    EXPECT_TRUE(again.cmxCharacterset->isEnabled());
}

TEST_F(ExportXMLFormsTest, TwoTaxonomiesAreRefusedWhenShown)
{
    // Taxon 100 belongs to the second list, and moving one observation to it makes the selection
    // span lists 1 and 2. That is the 2 in the expected message.
    Exec("INSERT INTO TaxonLists (ID, Name) VALUES (2, 'Other flora')");
    Exec("INSERT INTO Taxa (ID, TaxonListID, ScientificName, KS2SpeciesID) VALUES (100, 2, 'X', 1)");
    Exec("UPDATE SpeciesObservations SET TaxonID = 100 WHERE ID = 1");
    TformExportXMLStandard form(Main());
    form.show();
    // The check comes with showing the dialog, not with Save. The second pass handles events that
    // the first one posts.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Dialogs->Texts(),
              QStringList({"The selection covers more than one taxonomy (2).\nOnly ONE taxonomy "
                           "may be applied to the selection."}));
}

TEST_F(ExportXMLFormsTest, AFailedPackageLeavesNoFileAndSaysWhy)
{
    // Gives every plot the same value 5 in field 1, so the numbers are no longer unique.
    Exec("UPDATE PlotObservationHeaderData SET ValueInteger = 5 WHERE FieldID = 1");
    TformExportXMLStandard form(Main());
    form.show();
    QCoreApplication::processEvents();
    // The taxonomy is known once the dialog has been shown, before anything is saved.
    EXPECT_EQ(form.TaxonListID(), 1);
    EXPECT_EQ(form.Taxonomy(), "sample flora");
    Choose(form, true, 0);
    form.edtFilename->setText(Temp.File("dup.xml"));
    form.actSave->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList({"Relevé numbers are not unique."}));
    EXPECT_EQ(form.ProgressBar->value(), 0);
    EXPECT_FALSE(QFileInfo::exists(Temp.File("dup.xml")));
    // This dialog closes after a failure too, unlike the field-app dialog in the next test.
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ExportXMLFormsTest, FieldAppDialogStaysOpenAfterAFailureAndClosesAfterSaving)
{
    TformExportReridureSD form(Main());
    // The caller has to hand over database, dataset, taxon list and profile before showing the
    // dialog.
    form.SetDatabase("COPY");
    form.SetDatasetID(1);
    form.SetTaxonListID(1);
    form.SetProfileID(7);  // no such profile: it shows nothing
    form.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.actSave->isEnabled());
    Dialogs->FileNames.enqueue(Temp.File("sd"));
    form.edtFilename->setFocus();
    Press(*form.edtFilename);
    EXPECT_EQ(form.edtFilename->text(), Temp.File("sd.xml"));
    // A file name alone enables Save; whether the profile has the required fields is tested only
    // when saving.
    EXPECT_TRUE(form.actSave->isEnabled());
    form.actSave->trigger();
    ASSERT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_EQ(Dialogs->Texts().first(),
              "For ReridureSD the fields\nRelevé number\nCover scale\nneed to be present in the "
              "profile");
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(QFileInfo::exists(Temp.File("sd.xml")));
    // The same open dialog takes another profile and can save again without being shown anew.
    form.SetProfileID(1);
    form.radScientificVernacular->click();
    form.actSave->trigger();
    // The messages were not cleared, so a count still at 1 means that the second save reported
    // nothing.
    EXPECT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(QFileInfo::exists(Temp.File("sd.xml")));
}

}  // namespace
