// The vegetation-table dialog itself: the grid after loading and matching (colours, the
// strata check), deleting a sheet column, and the error log after an import with problems.
#include "ImportCase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include <QLabel>
#include <QProgressBar>

#include "import/Forms/ImportHeaderdataForm.h"
#include "import/Forms/ImportVegetationTableForm.h"
#include "import/VegetationTableImport.h"

using namespace importtest;
namespace vt = VegetationTable;

namespace {

class VegetationTableFormTest : public ImportCase {
protected:
    void SetUp() override
    {
        ImportCase::SetUp();
        TDescriptions names{"Test scale", "", "", ""};
        const int scale = int(Db().StoreLookupDataRecord(2, "TS", names, {}));
        for (const char* code : {"r", "+", "1", "2"}) Db().StoreCoverCodeRecord(scale, code, 1, 0, 2, {});
        // Each species line serves a different matching case: exact, tolerant with the unknown
        // stratum x9, cf., and unknown. The 7 in 2.7 is the one bad value that the error log test
        // expects.
        WriteText(Folder.File("t.csv"), "RELEVE_NR;;1;2\n"
                                        "Fagus sylvatica;1;r;2.7\n"
                                        "Festuca rubra;x9;+;\n"
                                        "Carex cf. nigra;6;1;\n"
                                        "Nomen nudum;6;2;2\n");
        Form = std::make_unique<TformImportVegetationTable>(Main());
        Form->SetSpreadsheetFile(Folder.File("t.csv"));
        Form->SetTaxonListID(1);
        Form->SetDatasetID(1);
        Form->show();
        // Stopping the timer and loading by hand makes the load happen here, at a known point,
        // instead of whenever the event loop runs.
        Form->Timer->stop();
        Form->LoadSpreadsheet();
        Form->edtColSpecies->setValue(1);
        Form->edtRowSpecies->setValue(2);
        Form->edtColLayer->setValue(2);
        Form->edtColPlotsFirst->setValue(3);
        Form->edtColPlotsLast->setValue(4);
        Form->edtHeaderCaptions->setValue(1);
    }
    // Takes the column first, while the model's index() takes the row first. A cell without a
    // background yields an invalid colour, which equals QColor().
    QColor Colour(int col, int row)
    {
        return Form->GridSpecies->model()->index(row, col).data(Qt::BackgroundRole).value<QColor>();
    }
    testsupport::TempFolder Folder;
    // Declared after Folder, so the dialog is destroyed before the folder that holds its sheet.
    std::unique_ptr<TformImportVegetationTable> Form;
};

TEST_F(VegetationTableFormTest, MatchingColoursTheSpeciesAndStrata)
{
    EXPECT_EQ(Form->windowTitle(), "Import spreadsheet table [" + Folder.File("t.csv") + "]");
    Form->btnMapSpecies->click();
    const int species = 5, strata = 6;
    EXPECT_EQ(Colour(species, 2), QColor());                     // exact
    EXPECT_EQ(Colour(species, 3), QColor(255, 201, 174));        // tolerant
    EXPECT_EQ(Colour(strata, 3), QColor(255, 128, 128));         // unknown stratum
    EXPECT_EQ(Colour(species, 4), QColor(192, 192, 192));        // cf.
    EXPECT_EQ(Colour(species, 5), QColor(255, 128, 128));        // unknown
    EXPECT_EQ(Form->FSpeciesGrid.Cell(vt::scTaxon, 3), "~Festuca rubra s.l.");

    // A stratum id out of range is refused with a message.
    auto* model = Form->GridSpecies->model();
    // The refused 12 must leave the cell empty, and the 4 that follows shows that the same cell
    // still accepts a value in range.
    model->setData(model->index(2, vt::scLayerID), "12");
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Value must be >= 0 and <= 9"});
    EXPECT_EQ(Form->FSpeciesGrid.Cell(vt::scLayerID, 2), "");
    model->setData(model->index(2, vt::scLayerID), "4");
    EXPECT_EQ(Form->FSpeciesGrid.Cell(vt::scLayerID, 2), "4");
}

TEST_F(VegetationTableFormTest, DeletingAColumnShiftsTheLaterOnes)
{
    // Grid column 5 is sheet column 1, the species names, so this ends in a message and needs no
    // queued answer.
    Form->DeleteSheetColumn(5);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Better not delete the column with species names"});
    // The answer has to be queued before the call, which asks its question while it runs.
    Dialogs->Answers.enqueue(ui::Answer::Yes);
    Form->DeleteSheetColumn(7);
    EXPECT_EQ(Dialogs->Questions, QStringList{"Delete column 3"});
    // Grid column 7 was sheet column 3. The value 2.7 moves there from column 8, and the caption
    // is 3 again because captions are renumbered rather than moved.
    EXPECT_EQ(Form->FSpeciesGrid.Cell(7, 2), "2.7");
    EXPECT_EQ(Form->FSpeciesGrid.Cell(7, 0), "3");
    EXPECT_EQ(Form->edtColPlotsLast->value(), 4);  // the layout keeps its numbers
}

TEST_F(VegetationTableFormTest, ProblemsOfSingleValuesGoToTheErrorLog)
{
    Form->btnMapSpecies->click();
    Form->chkSociabilityValues->setChecked(true);  // scans
    Form->cmxCoverscales->setCurrentIndex(Form->cmxCoverscales->findText("Test scale"));
    Form->LoadCoverValues();
    Form->btnGrabHeaderdata->click();
    EXPECT_EQ(Form->PageControl->currentIndex(), 1);
    Form->edtHeaderDataRow->setValue(6);
    // Remembers the highest ID, or 0 for an empty table, so that the count after the import covers
    // only the plots it added.
    const qint64 lastBefore = Count("SELECT COALESCE(MAX(ID), 0) FROM PlotObservations");
    // Drops earlier messages, since the whole list is compared after the import.
    Dialogs->Messages.clear();
    Form->btnImport->click();
    // The end of the run says what was stored where, before the error log is shown: two plot
    // columns, and the names stored without a taxon.
    const qint64 unmatched = Count(
        "SELECT COUNT(DISTINCT OriginalTaxonConcept) FROM SpeciesObservations WHERE TaxonID = -1 "
        "AND PlotObservationID > ?",
        {lastBefore});
    // With no unmatched name the message check would prove little, so the test stops here.
    // DISTINCT counts a name once even when it occurs in both plots, as Nomen nudum does.
    ASSERT_GE(unmatched, 1);
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"2 plot observations imported into '" + Db().GetDatasetName(1) + "'; " +
                          QString::number(unmatched) + (unmatched == 1 ? " taxon" : " taxa") +
                          " not matched"});
    EXPECT_EQ(Form->PageControl->currentIndex(), 2);
    ASSERT_EQ(Form->lstErrors->count(), 1);
    EXPECT_EQ(Form->lstErrors->item(0)->text(), "Incorrect sociability value: '7'");
    EXPECT_TRUE(Form->btnSaveErrorLog->isEnabled());
    EXPECT_FALSE(Form->btnImport->isEnabled());
    Dialogs->FileNames.enqueue(Folder.File("errors.txt"));
    Form->btnSaveErrorLog->click();
    EXPECT_EQ(FileBytes(Folder.File("errors.txt")), "Incorrect sociability value: '7'\n");
    // One row is expected because Carex cf. nigra has a value in the first plot only.
    EXPECT_EQ(Count("SELECT count(*) FROM SpeciesObservations WHERE OriginalTaxonConcept = "
                    "'Carex cf. nigra' AND TaxonID = -1"),
              1);
}

// An index outside the grid also gives an empty string, so an expected "" proves something only if
// the cell exists.
QString Hint(QTableView* grid, int col, int row)
{
    return grid->model()->index(row, col).data(Qt::ToolTipRole).toString();
}

TEST_F(VegetationTableFormTest, HeaderCellsHintWhatAClickDoes)
{
    EXPECT_EQ(Hint(Form->GridSpecies, 5, 0), "Click here to delete the column");
    EXPECT_EQ(Hint(Form->GridSpecies, 5, 1), "");
    EXPECT_EQ(Hint(Form->GridSpecies, 0, 0), "");  // the empty corner cell
    Form->btnMapSpecies->click();
    Form->chkSociabilityValues->setChecked(true);  // scans
    Form->cmxCoverscales->setCurrentIndex(Form->cmxCoverscales->findText("Test scale"));
    Form->LoadCoverValues();
    Form->btnGrabHeaderdata->click();
    ASSERT_GT(Form->FHeaderGrid.ColCount(), 2);
    EXPECT_EQ(Hint(Form->GridHeader, 2, 0), "Click here to add a new field");
    EXPECT_EQ(Hint(Form->GridHeader, 1, 0), "");
    EXPECT_EQ(Hint(Form->GridHeader, 2, 1), "");
}

TEST_F(VegetationTableFormTest, TheHeaderStageHasItsOwnLabelAndBar)
{
    Form->btnMapSpecies->click();
    Form->chkSociabilityValues->setChecked(true);  // scans
    Form->cmxCoverscales->setCurrentIndex(Form->cmxCoverscales->findText("Test scale"));
    Form->LoadCoverValues();
    Form->btnGrabHeaderdata->click();
    Form->edtHeaderDataRow->setValue(6);
    QStringList shown;
    // Records the label together with each new bar value. QProgressBar emits valueChanged only
    // when the value really changes, so repeated values leave no entry.
    QObject::connect(Form->ProgressBar, &QProgressBar::valueChanged, [&](int value) {
        shown << QString("%1 %2").arg(Form->lblStatus->text()).arg(value);
    });
    Form->btnImport->click();
    // Two plots give steps of 50. "Import header... 0" shows that the label changes before the bar
    // goes back, and the final " 0" that the label is cleared before the last reset.
    EXPECT_EQ(shown, (QStringList{"Import species... 50", "Import species... 100",
                                  "Import header... 0", "Import header... 50",
                                  "Import header... 100", " 0"}));
}

TEST_F(VegetationTableFormTest, HeaderDataGridHintsWhatAClickDoes)
{
    WriteText(Folder.File("h.csv"), "ID;RELEVE_NR\n1;501\n");
    TformImportHeaderdata form(Main());
    form.SetSpreadsheetFile(Folder.File("h.csv"));
    form.SetDatasetID(1);
    form.show();
    form.Timer->stop();
    form.LoadSpreadsheet();
    // Column 3 is read below, so the grid needs at least four columns.
    ASSERT_GT(form.FGrid.ColCount(), 3);
    EXPECT_EQ(Hint(form.GridHeader, 2, 0), "Click here to add a new field");
    EXPECT_EQ(Hint(form.GridHeader, 3, 2), "Click here to mark the column with key values");
    EXPECT_EQ(Hint(form.GridHeader, 1, 0), "");
    EXPECT_EQ(Hint(form.GridHeader, 1, 2), "");
    EXPECT_EQ(Hint(form.GridHeader, 2, 3), "");
}

}  // namespace
