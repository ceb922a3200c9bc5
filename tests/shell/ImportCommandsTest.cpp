// The spreadsheet imports of the IMPORT menu: the confirmation, the file, the dialogs driven
// through their buttons, Stop and the stored result.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "ImportCommandsCase.h"
#include "import/Forms/ImportHeaderdataForm.h"
#include "import/Forms/ImportVegetationTableForm.h"
#include "import/VegetationTableImport.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/IndexTreeModel.h"
#include <QAction>
#include "support/SqlRows.h"

namespace {

using shelltest::WhenModal;

using ImportCommandsTest = shelltest::ImportCommandsCase;

// Runs the import twice in one window, first stopped and then completed with the same settings.
// Answers, file name and callback must be in place before Run, because the question, the file
// choice and the window all come up inside it.
TEST_F(ImportCommandsTest, VegetationTableIsImportedIntoTheShownDataset)
{
    auto window = ShowHeathlands();
    const qint64 before = Rows("SELECT count(*) FROM PlotObservations")[0][0].toLongLong();
    const QString file = WriteFile("table.csv", "RELEVE_NR;11;12\nDATE;15.4.2023;16.4.2023\n"
                                                "Fagus sylvatica;r;+\nCalluna vulgaris;1;\n");

    // No: nothing opens.
    {
        // The counter lasts for this block only, so it is gone before the second run, which needs
        // the window to stay open.
        testsupport::RejectModal<TformImportVegetationTable> reject;
        Dlg->Answers.enqueue(ui::Answer::No);
        Run(*window, "actImportVegetationTable");
        EXPECT_EQ(reject.Count, 0);
    }
    EXPECT_EQ(Dlg->Questions.last(), "Import the data in the dataset 'Heathlands'?");

    Dlg->Answers.enqueue(ui::Answer::Yes);
    Dlg->FileNames.enqueue(file);
    // Set inside the callback and checked after Run: if the window never opens, both stay false
    // and the test fails.
    bool stopped = false, closed = false;
    WhenModal<TformImportVegetationTable>([&](TformImportVegetationTable& form) {
        // The sheet is loaded by a direct call, and the stopped timer cannot fire between the
        // steps that follow.
        form.Timer->stop();
        form.LoadSpreadsheet();
        // File column 1 lies in grid column 5, while the row is the line of the file, here 3.
        EXPECT_EQ(form.FSpeciesGrid.Cell(5, 3), "Fagus sylvatica");
        form.edtColSpecies->setValue(1);
        form.edtRowSpecies->setValue(3);
        form.edtColPlotsFirst->setValue(2);
        form.edtColPlotsLast->setValue(3);
        form.edtHeaderCaptions->setValue(1);
        form.btnMapSpecies->click();
        EXPECT_EQ(form.FSpeciesGrid.Cell(VegetationTable::scTaxon, 4), "Calluna vulgaris");
        form.btnFindCoverValues->click();
        form.cmxCoverscales->setCurrentIndex(form.cmxCoverscales->findText("Test scale"));
        form.LoadCoverValues();
        form.btnGrabHeaderdata->click();
        form.edtHeaderRow->setValue(4);
        form.edtMatchFields->click();
        // Day, month, year is the order that 15.4.2023 needs, although the file has dots where the
        // format has slashes.
        form.FHeaderGrid.SetCell(3, VegetationTable::hrDateFormat, "dd/mm/yyyy");
        form.edtHeaderDataRow->setValue(5);
        // Stop pressed while the import runs: all of it is rolled back, the window stays.
        QTimer::singleShot(0, form.btnStop, &QPushButton::click);
        // The zero timer fires once the running import lets events through. click() returns when
        // the import has ended, so the next line sees the window as the stop left it.
        form.btnImport->click();
        stopped = form.isVisible() && form.btnImport->isEnabled();
        form.btnImport->click();
        closed = !form.isVisible();
    });
    Run(*window, "actImportVegetationTable");
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Dlg->Texts().contains("Import stopped: nothing was stored")) << Dlg->Texts().join("|").toStdString();
    // Two plots give two observations; rows left over from the stopped run would raise the number
    // further.
    EXPECT_EQ(Rows("SELECT count(*) FROM PlotObservations")[0][0].toLongLong(), before + 2);
    // With consecutive IDs, those above max(ID) - 2 are the two new plot observations. The order
    // by so.ID shows that the table is stored plot by plot: r and 1 for plot 11, then + for plot
    // 12.
    EXPECT_EQ(Rows("SELECT t.ScientificName, cc.Code FROM SpeciesObservations so JOIN Taxa t ON "
                   "t.ID = so.TaxonID JOIN CoverCodes cc ON cc.ID = so.CovercodeID WHERE "
                   "so.PlotObservationID > (SELECT max(ID) - 2 FROM PlotObservations) ORDER BY so.ID"),
              (QList<QVariantList>{{"Fagus sylvatica", "r"}, {"Calluna vulgaris", "1"},
                                   {"Fagus sylvatica", "+"}}));
    // The limit of 10 keeps lower numbers of the dataset out of the comparison.
    EXPECT_EQ(Rows("SELECT h.ValueInteger FROM PlotObservationHeaderData h JOIN Fields f ON "
                   "f.ID = h.FieldID JOIN PlotObservations po ON po.ID = h.PlotObservationID "
                   "JOIN Plots p ON p.ID = po.PlotID JOIN Datasets d ON d.ID = p.DatasetID WHERE "
                   "f.FieldName = 'RELEVE_NR' AND d.Name = 'Heathlands' AND h.ValueInteger > 10 "
                   "ORDER BY 1"),
              (QList<QVariantList>{{11}, {12}}));
}

TEST_F(ImportCommandsTest, HeaderDataTableChangesTheShownDataset)
{
    auto window = ShowHeathlands();
    const qint64 po = Rows("SELECT po.ID FROM PlotObservations po JOIN Plots p ON p.ID = "
                           "po.PlotID JOIN Datasets d ON d.ID = p.DatasetID WHERE d.Name = "
                           "'Heathlands' ORDER BY po.ID LIMIT 1")[0][0].toLongLong();
    const QString file =
        WriteFile("header.csv", QString("ID;RELEVE_NR\n%1;501\n").arg(po).toUtf8());
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Dlg->FileNames.enqueue(file);
    WhenModal<TformImportHeaderdata>([&](TformImportHeaderdata& form) {
        form.Timer->stop();
        form.LoadSpreadsheet();
        form.MarkKeyColumn(2);
        form.edtHeaderRow->setValue(5);
        form.edtMatchFields->click();
        form.edtHeaderDataRow->setValue(6);
        form.btnImport->click();
        EXPECT_FALSE(form.isVisible());
    });
    Run(*window, "actImportHeaderDataTable");
    EXPECT_EQ(Dlg->Questions.last(), "Import the data in the dataset 'Heathlands'?");
    EXPECT_TRUE(Dlg->Texts().contains("Ready")) << Dlg->Texts().join("|").toStdString();
    // Deleted ISNULL passes over values marked deleted, so 501 must be the one current value.
    EXPECT_EQ(Rows(QString("SELECT h.ValueInteger FROM PlotObservationHeaderData h JOIN Fields f "
                           "ON f.ID = h.FieldID WHERE f.FieldName = 'RELEVE_NR' AND "
                           "h.PlotObservationID = %1 AND h.Deleted ISNULL")
                       .arg(po)),
              (QList<QVariantList>{{501}}));
}

// The file names one plot observation that exists and one, 999999, that does not, so each run
// gives one error.
TEST_F(ImportCommandsTest, HeaderDataErrorLogHoldsTheLastRunOnly)
{
    auto window = ShowHeathlands();
    const qint64 po = Rows("SELECT po.ID FROM PlotObservations po JOIN Plots p ON p.ID = "
                           "po.PlotID JOIN Datasets d ON d.ID = p.DatasetID WHERE d.Name = "
                           "'Heathlands' ORDER BY po.ID LIMIT 1")[0][0].toLongLong();
    const QString file =
        WriteFile("header.csv", QString("ID;RELEVE_NR\n%1;501\n999999;502\n").arg(po).toUtf8());
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Dlg->FileNames.enqueue(file);
    QStringList firstRun, secondRun;
    WhenModal<TformImportHeaderdata>([&](TformImportHeaderdata& form) {
        form.Timer->stop();
        form.LoadSpreadsheet();
        form.MarkKeyColumn(2);
        form.edtHeaderRow->setValue(5);
        form.edtMatchFields->click();
        form.edtHeaderDataRow->setValue(6);
        // The list is copied after each click. A log that grew would give one line in firstRun and
        // two in secondRun.
        for (QStringList* run : {&firstRun, &secondRun}) {
            form.btnImport->click();
            for (int i = 0; i < form.lstErrors->count(); ++i) *run << form.lstErrors->item(i)->text();
        }
        EXPECT_TRUE(form.btnSaveErrorLog->isEnabled());
        // After a run with errors the window has to be closed by hand, so that Run can return.
        form.reject();
    });
    Run(*window, "actImportHeaderDataTable");
    EXPECT_EQ(firstRun, QStringList{"Plot observation 999999 does not exist in the current dataset"});
    EXPECT_EQ(secondRun, firstRun);
}

}  // namespace
