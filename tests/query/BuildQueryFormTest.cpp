// The query builder window offscreen: its pages and caption, header rows picked and edited,
// species names matched, a run through "Execute" (with no user input while it runs), the
// drawn-polygon seam, and the criteria saved, restored and cleared through the window's own
// commands.
#include <gtest/gtest.h>

#include <QHeaderView>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include "QueryCase.h"
#include "core/KSFields.h"
#include "dialogs/Forms/PicklistForm.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/RadioGroup.h"
#include "platform/workbook/Workbook.h"
#include "query/CriteriaWorkbook.h"
#include "maps/Forms/MapOSMFrame.h"
#include "query/Forms/BuildQueryForm.h"
#include "support/ModalWindows.h"
#include "support/TempFolder.h"
#include "support/UserInput.h"

namespace {

using namespace querytest;
using Form = TformBuildQuery;

// Each test gets a freshly built and shown window over the query fixture database; tests steer it
// through its public members and grids and read the outcome from the grids, from the recorded
// Dialogs or from Selection().
class BuildQueryFormTest : public QueryCase {
protected:
    void SetUp() override
    {
        QueryCase::SetUp();
        // Both values are set before the window is built on Main(), so the caption can name the
        // flora without any further call.
        Main().TaxonListID = 1;
        Main().SelectedDatasetsText = "1,2";
        Window = new TformBuildQuery(Main());
        Window->show();
    }
    void TearDown() override
    {
        // The window was built on Main(), so it has to go before the base class takes its fixture
        // down.
        delete Window;
        QueryCase::TearDown();
    }
    static QString Text(QTableWidget* grid, int row, int col)
    {
        // A cell without an item reads as a null string, which compares equal to "", so an
        // expected "" covers both a missing item and an empty one.
        return grid->item(row, col) ? grid->item(row, col)->text() : QString();
    }
    static void Set(QTableWidget* grid, int row, int col, const QString& text)
    {
        // The cell must already have an item. Changing its text raises the table's change signals,
        // so the window's own reactions run just as after an edit by the user.
        grid->item(row, col)->setText(text);
    }
    static TKSField Field(int id, TKSDataType type, const QString& description)
    {
        TKSField f;
        f.ID = id;
        f.DataType = type;
        f.Description = description;
        return f;
    }
    TformBuildQuery* Window = nullptr;
    testsupport::TempFolder Tmp;
};

TEST_F(BuildQueryFormTest, PagesCaptionAndGrids)
{
    EXPECT_EQ(Window->objectName(), "formBuildQuery");
    EXPECT_EQ(Window->windowTitle(), "Build and run query   [Taxonomy: Sample flora]");
    const QStringList pages = {"Spatial constrain", "Header data", "Species data (include)",
                               "Species data (exclude)", "Options"};
    // Only the five named tabs are compared, in order; tabText gives an empty text for an index
    // without a page, so a missing page fails here.
    for (int i = 0; i < pages.size(); ++i) EXPECT_EQ(Window->PageControl->tabText(i), pages[i]);
    EXPECT_EQ(Window->SpatialPages->tabText(2), "GIS file");
    EXPECT_EQ(Window->HeaderGrid->rowCount(), 100);
    EXPECT_EQ(Window->SpeciesGrid1->rowCount(), 1000);
    EXPECT_EQ(Text(Window->HeaderGrid, 0, Form::hcSelect), "Y");
    EXPECT_EQ(Text(Window->HeaderGrid, 0, Form::hcIncludeNull), "N");
    // Row 999 is the last of the 1000 rows, so this shows that the defaults are filled in down to
    // the end of the grid.
    EXPECT_EQ(Text(Window->SpeciesGrid2, 999, Form::scMax), "100");
    // The archive's options only for an archive database; the buffer only on "GIS file".
    EXPECT_TRUE(Window->chkExcludeReSurveyPlots->isHidden());
    // The choice about the current selection stays disabled until a run has finished;
    // HeaderRowsPickedEditedAndRun finds it enabled after "Execute".
    EXPECT_FALSE(Window->RadGrpCurrentSelection->isEnabled());
    // isVisible() is true only when all parents are shown too, so this check relies on SetUp
    // having shown the window.
    EXPECT_FALSE(Window->edtBuffer->isVisible());
    Window->SpatialPages->setCurrentIndex(2);
    EXPECT_TRUE(Window->edtBuffer->isVisible());
}

TEST_F(BuildQueryFormTest, EveryGridColumnIsAsWideAsItsCaption)
{
    for (QTableWidget* grid : {Window->HeaderGrid, Window->SpeciesGrid1, Window->SpeciesGrid2}) {
        // The width is measured in the header's own font, which can differ from the font of the
        // cells.
        const QFontMetrics metrics(grid->horizontalHeader()->font());
        for (int c = 0; c < grid->columnCount(); ++c) {
            // A hidden column reports a width of 0 and would fail the comparison.
            if (grid->isColumnHidden(c)) continue;
            const QString caption = grid->horizontalHeaderItem(c)->text();
            EXPECT_GT(grid->columnWidth(c), metrics.horizontalAdvance(caption))
                << grid->objectName().toStdString() << ": " << caption.toStdString();
        }
    }
    EXPECT_EQ(Window->HeaderGrid->horizontalHeaderItem(Form::hcOperator)->text(),
              "Comparison operant");
    EXPECT_EQ(Window->HeaderGrid->columnWidth(Form::hcFieldName), 220);
}

TEST_F(BuildQueryFormTest, SettingsReadOnCreationAndWrittenOnClose)
{
    settings::IniStore& store = Main().Registry();
    // The store is filled before the second window exists, because the settings are read while a
    // window is being built; the one from SetUp is already past that point.
    store.WriteBool("QueryBuilder", "AddChildren2", true);
    store.WriteInteger("QueryBuilder", "MaxLocationUncertainty", 500);
    store.WriteInteger("QueryBuilder", "MaxSpeciesPerPlotObs", 60);
    TformBuildQuery second(Main());
    EXPECT_TRUE(second.chkAddChildren2->isChecked());
    EXPECT_FALSE(second.chkAddChildren1->isChecked());
    EXPECT_EQ(second.edtMaxUncertainty->value(), 500);
    EXPECT_EQ(second.PageControl->currentIndex(), 4);  // the active limit is shown
    // The stored 60 is not taken over: a new window starts at 0. The 20 read back below can
    // therefore come only from closing the window.
    EXPECT_EQ(second.edtMaxSpeciesPerPlotObs->value(), 0);
    second.edtMaxSpeciesPerPlotObs->setValue(20);
    second.chkAddSynonymsOrAcceptedNames1->setChecked(true);
    // This window lives on the stack. With delete-on-close it would be deleted by close() and
    // destroyed a second time at the end of the test.
    second.setAttribute(Qt::WA_DeleteOnClose, false);
    second.show();
    second.close();
    EXPECT_EQ(store.ReadInteger("QueryBuilder", "MaxSpeciesPerPlotObs"), 20);
    EXPECT_TRUE(store.ReadBool("QueryBuilder", "AddSynonymsOrAcceptedNames1"));
}

TEST_F(BuildQueryFormTest, HeaderRowsPickedEditedAndRun)
{
    QTableWidget* grid = Window->HeaderGrid;
    // Picking the field of row 1 through the pick list; row 0 gets no joiner from it.
    testsupport::WhenModal<TformPickList>([](TformPickList& pick) {
        for (int i = 0; i < pick.ListView->count(); ++i)
            if (pick.ListView->item(i)->text() == "Cover total (%)") {
                pick.ListView->setCurrentRow(i);
                pick.btnSelect->click();
                // Leaves the handler once the field is taken; the failure below is reached only
                // when no entry had the wanted text.
                return;
            }
        ADD_FAILURE() << "no such field";
    });
    // The handler above has to be registered first, since this call does not return until the pick
    // list is closed.
    Window->PickField(0);
    EXPECT_EQ(Text(grid, 0, Form::hcFieldID), "16");
    // Type 1 is dtInteger; the criteria workbook stores the same number for an integer field.
    EXPECT_EQ(Text(grid, 0, Form::hcFieldType), "1");
    EXPECT_EQ(Text(grid, 0, Form::hcOperator), "=");
    EXPECT_EQ(Text(grid, 0, Form::hcLogical), "");
    Set(grid, 0, Form::hcOperator, ">");
    Set(grid, 0, Form::hcValue, "88");
    // A field's joiner stands in the row above it. Filling row 2 therefore puts "AND" into row 1,
    // although row 1 itself has no field.
    Window->SetHeaderField(2, Field(11, dtReal, "Surface area"));
    EXPECT_EQ(Text(grid, 1, Form::hcLogical), "AND");
    Set(grid, 1, Form::hcLogical, "OR");
    Set(grid, 2, Form::hcValue, "16");
    // Choosing ISNULL empties the value.
    Window->SetHeaderField(3, Field(36, dtText, "Remarks"));
    Set(grid, 3, Form::hcValue, "x");
    Set(grid, 3, Form::hcOperator, "ISNULL");
    EXPECT_EQ(Text(grid, 3, Form::hcValue), "");
    // Ticking or unticking changes the cell's text between "Y" and "N". Unticked, row 3 stays out
    // of the run below; its ISNULL would match only plot observation 2 and spoil the result.
    grid->item(3, Form::hcSelect)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(Text(grid, 3, Form::hcSelect), "N");

    // The spy has to be attached before the click, or the signal of this run would go uncounted.
    QSignalSpy executed(Window, &TformBuildQuery::QueryExecuted);
    Window->btnExecute->click();
    // Cover above 88 gives {1, 3} and area 16 gives {3, 4}; the "OR" in the empty row 1 joins them
    // to {1, 3, 4}. The default "AND" would have left {3}.
    EXPECT_EQ(Selection(), (QList<qint64>{1, 3, 4}));
    EXPECT_EQ(Window->lblSelectedObservations->text(), "Selected plot observations: 3");
    EXPECT_EQ(executed.count(), 1);
    EXPECT_TRUE(Window->RadGrpCurrentSelection->isEnabled());
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join("\n").toStdString();

    // The value list needs a field.
    EXPECT_EQ(Window->PickFieldValues(5), "");
    // Comparing the whole list works because the check above found no message up to this point.
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Select a field name first"});
}

TEST_F(BuildQueryFormTest, SpeciesNamesAreMatchedAndMandatoryTicksCount)
{
    QTableWidget* grid = Window->SpeciesGrid1;
    // The first argument chooses the grid, 1 for the included and 2 for the excluded species; the
    // second is the row, counted from 0.
    Window->SetSpeciesName(1, 0, "Deschampsia flexuosa");
    EXPECT_EQ(Text(grid, 0, Form::scID), "3");
    EXPECT_EQ(Text(grid, 0, Form::scSelect), "Y");
    Window->SetSpeciesName(1, 1, "Nomen nudum");
    // A name that is not found keeps its row but gets the id -1 and an orange background, and a
    // run does not take such a row.
    EXPECT_EQ(Text(grid, 1, Form::scID), "-1");
    EXPECT_EQ(grid->item(1, Form::scName)->background().color(), QColor(255, 128, 0));
    grid->item(0, Form::scMandatory)->setCheckState(Qt::Checked);
    grid->item(1, Form::scMandatory)->setCheckState(Qt::Checked);
    // The minimum follows the number of mandatory ticks, and the unmatched row counts as well: two
    // ticks give 2. Without a tick it falls back to 1, not to 0.
    EXPECT_EQ(Window->edtMinNrOfSpecies1->value(), 2);
    grid->item(0, Form::scMandatory)->setCheckState(Qt::Unchecked);
    grid->item(1, Form::scMandatory)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(Window->edtMinNrOfSpecies1->value(), 1);
    // An emptied name resets the row.
    Window->SetSpeciesName(1, 1, "");
    EXPECT_EQ(Text(grid, 1, Form::scID), "");
    EXPECT_EQ(Text(grid, 1, Form::scSelect), "N");
    ASSERT_TRUE(Window->ExecuteQuery());
    // Only taxon 3 is left in the grid, and it occurs in plot observations 2 and 3.
    EXPECT_EQ(Selection(), (QList<qint64>{2, 3}));
    EXPECT_EQ(Window->SelectedSpecies(), "3");
}

TEST_F(BuildQueryFormTest, ChildrenAreInsertedBelowTheirParent)
{
    // The new taxa get no parent id, only names that begin with the parent's name, so the names
    // are what makes them children of "Calluna vulgaris".
    Exec(
        "INSERT INTO Taxa (ID, TaxonListID, ScientificName) VALUES (20, 1, 'Calluna vulgaris "
        "var. alba'), (21, 1, 'Calluna vulgaris f. nana')");
    QTableWidget* grid = Window->SpeciesGrid1;
    // Rows 5 and 6 are filled while the children option is still off, so these two names bring in
    // no rows of their own.
    Window->SetSpeciesName(1, 5, "Fagus sylvatica");
    Window->SetSpeciesName(1, 6, "Anemone nemorosa");
    Window->chkAddChildren1->setChecked(true);
    // The parent goes to row 4 and its two children to rows 5 and 6. Taxa 1 and 2, which stood
    // there, move two rows down to 7 and 8.
    Window->SetSpeciesName(1, 4, "Calluna vulgaris");
    EXPECT_EQ(Text(grid, 4, Form::scID), "4");
    EXPECT_EQ(Text(grid, 5, Form::scID), "20");
    EXPECT_EQ(Text(grid, 6, Form::scID), "21");
    EXPECT_EQ(Text(grid, 6, Form::scName), "Calluna vulgaris f. nana");
    // The rows that held species moved down unchanged.
    EXPECT_EQ(Text(grid, 7, Form::scID), "1");
    EXPECT_EQ(Text(grid, 8, Form::scID), "2");
    // The row number shown counts from 1 and is renewed after the insertion: index 8 shows "9".
    EXPECT_EQ(Text(grid, 8, Form::scRow), "9");
    // Rows are inserted rather than overwritten, so the grid grows from 1000 to 1002.
    EXPECT_EQ(grid->rowCount(), 1002);
}

TEST_F(BuildQueryFormTest, TaxonNamesImportedFromAWorkbook)
{
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet("names");
    sheet.SetText(0, 0, "Calluna vulgaris");
    sheet.SetNumber(1, 0, 5);  // a legacy species number
    // Sheet row 2 is left empty on purpose: the import passes over it, so this name lands in grid
    // row 2 and grid row 3 stays empty.
    sheet.SetText(3, 0, "Nomen nudum");
    const QString file = Tmp.File("names.xlsx");
    book.Save(file);
    // The file name is queued as the answer to the file dialog and must be there before the import
    // asks for it.
    Dialogs->FileNames << file;
    Window->ImportTaxonNames(2);
    QTableWidget* grid = Window->SpeciesGrid2;
    EXPECT_EQ(Text(grid, 0, Form::scID), "4");
    EXPECT_EQ(Text(grid, 1, Form::scID), "5");
    EXPECT_EQ(Text(grid, 1, Form::scName), "Molinia caerulea");
    EXPECT_EQ(Text(grid, 2, Form::scID), "-1");
    // An unmatched name is kept in the grid for the user to see, but it is not ticked.
    EXPECT_EQ(Text(grid, 2, Form::scSelect), "N");
    EXPECT_EQ(Text(grid, 3, Form::scName), "");
    EXPECT_EQ(Dialogs->Texts(), QStringList{"1 species names are not matching"});
}

TEST_F(BuildQueryFormTest, FieldValuesPickedFromTheirList)
{
    Window->SetHeaderField(0, Field(36, dtText, "Remarks"));
    // The value already in the cell decides which entry of the list is ticked when the list opens.
    Window->HeaderGrid->item(0, Form::hcValue)->setText("Wet_heath");
    testsupport::WhenModal<TformPickList>([](TformPickList& pick) {
        QStringList ticked;
        for (int i = 0; i < pick.ListView->count(); ++i) {
            QListWidgetItem* item = pick.ListView->item(i);
            // The state is noted before the next statement ticks another entry, so the list holds
            // only what was ticked on opening.
            if (item->checkState() == Qt::Checked) ticked << item->text();
            if (item->text() == "Old beech stand") item->setCheckState(Qt::Checked);
        }
        EXPECT_EQ(ticked, QStringList{"Wet_heath"});
        pick.btnSelect->click();
    });
    // The ticked values come back joined with ";". The entry ticked last stands first, so the
    // order is not that of ticking.
    EXPECT_EQ(Window->PickFieldValues(0), "Old beech stand;Wet_heath");
}

TEST_F(BuildQueryFormTest, DrawnPolygonSeamSelectsThePlotsInside)
{
    // A polygon around plots 1 and 2 given in the Dutch national grid.
    const QString rd =
        "POLYGON ((187446 449179, 189505 449193, 189489 451418, 187432 451404, "
        "187446 449179))";
    // The second argument is the code of the coordinate system the polygon is given in, here
    // 28992; the window converts the polygon before keeping it.
    Window->SetDrawnPolygon(rd, 28992);
    ASSERT_EQ(Window->Geometries().size(), 1);
    // After the conversion the first coordinate is a longitude in degrees, about 5.8, instead of a
    // distance in metres.
    EXPECT_TRUE(Window->Geometries()[0].startsWith("POLYGON ((5.8"))
        << Window->Geometries()[0].toStdString();
    ASSERT_TRUE(Window->ExecuteQuery());
    EXPECT_EQ(Selection(), (QList<qint64>{1, 2}));
    Window->SetDrawnPolygon({}, 0);
    EXPECT_TRUE(Window->Geometries().isEmpty());
    // Anything that is not a polygon is refused with an exception, even when its coordinate system
    // needs no conversion.
    EXPECT_THROW(Window->SetDrawnPolygon("POINT (1 2)", 4326), std::exception);
}

// The spatial part of a run reports its progress with the windows painted in between:
// meanwhile the user's clicks reach no window (a command of the main window could close the
// database the run reads, a click on a map's legend free a layer it reads), and once the run
// is over they do again.
TEST_F(BuildQueryFormTest, WhileTheRunLooksUpLocationsTheUserReachesNoWindow)
{
    Window->SetDrawnPolygon(
        "POLYGON ((187446 449179, 189505 449193, 189489 451418, 187432 451404, 187446 449179))",
        28992);
    bool done = false;
    const auto clicks =
        testsupport::ClickAtEachReport(*Window->Progress, [&] { done = Window->ExecuteQuery(); });
    EXPECT_TRUE(done);
    // Clicks are made at progress reports, so without a single report the zero below would prove
    // nothing.
    EXPECT_FALSE(clicks.Reports.isEmpty());
    EXPECT_EQ(clicks.During, 0);
    // The one click made after the run arrives, which shows that input is let through again.
    EXPECT_EQ(clicks.After, 1);
    EXPECT_EQ(Selection(), (QList<qint64>{1, 2}));
}

TEST_F(BuildQueryFormTest, APolygonClosedOnTheLocationMapBecomesTheQueryPolygon)
{
    // An assertion, because the rest of the test dereferences the frame.
    ASSERT_NE(Window->frameLocation, nullptr);
    EXPECT_EQ(Window->frameLocation->MapMode(), mmQuery);
    EXPECT_EQ(Window->SpatialPages->tabText(Window->SpatialPages->indexOf(
                  Window->frameLocation->parentWidget())),
              "OpenStreetMap");
    // The frame hands the polygon over in its own system; the window keeps it in the drawing one.
    emit Window->frameLocation->geometryChanged(
        "POLYGON ((187446 449179, 189505 449193, 189489 451418, 187432 451404, 187446 449179))",
        28992);
    // Raising the frame's signal by hand takes the place of drawing; a polygon here shows that the
    // window listens to the frame.
    ASSERT_EQ(Window->Geometries().size(), 1);
    ASSERT_TRUE(Window->ExecuteQuery());
    EXPECT_EQ(Selection(), (QList<qint64>{1, 2}));
    // Removed on the map: no polygon.
    emit Window->frameLocation->geometryChanged("-", 28992);
    EXPECT_TRUE(Window->Geometries().isEmpty());
}

TEST_F(BuildQueryFormTest, CriteriaSavedRestoredAndCleared)
{
    QTableWidget* grid = Window->HeaderGrid;
    Window->SetHeaderField(0, Field(16, dtInteger, "Cover total (%)"));
    Set(grid, 0, Form::hcValue, "85;80;95");
    grid->item(0, Form::hcIncludeNull)->setCheckState(Qt::Checked);
    Window->SetSpeciesName(2, 0, "Calluna vulgaris");
    Window->edtMaxSpeciesPerPlotObs->setValue(40);
    const QString file = Tmp.File("crit.xlsx");
    {
        // An empty file with the same base name is enough to raise the question about older files.
        // The block closes it before the criteria are saved.
        QFile old(Tmp.File("crit.zip"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    }
    Dialogs->FileNames << file;
    // The answer must be queued before saving, which asks before it deletes anything.
    Dialogs->Answers << ui::Answer::Yes;
    Window->SaveCriteria();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(Dialogs->Questions,
              QStringList{"Delete the older criteria files beside it (crit.zip)?"});
    EXPECT_FALSE(QFile::exists(Tmp.File("crit.zip")));

    Window->ClearCriteria();
    EXPECT_EQ(Text(grid, 0, Form::hcFieldID), "");
    EXPECT_EQ(Text(grid, 0, Form::hcIncludeNull), "Y");  // kept by clearing
    EXPECT_EQ(Text(Window->SpeciesGrid2, 0, Form::scName), "");

    Dialogs->FileNames << file;
    Window->RestoreCriteria();
    // The caption names the criteria after the file, without folder and extension.
    EXPECT_EQ(Window->windowTitle(), "Build and run query 'crit'  [Taxonomy: Sample flora]");
    // Restoring changes the grid's size: it had 100 rows on creation and has 200 now.
    EXPECT_EQ(grid->rowCount(), 200);
    EXPECT_EQ(Text(grid, 0, Form::hcFieldID), "16");
    EXPECT_EQ(Text(grid, 0, Form::hcValue), "85;80;95");
    EXPECT_EQ(Text(grid, 0, Form::hcIncludeNull), "Y");
    EXPECT_EQ(Text(Window->SpeciesGrid2, 0, Form::scID), "4");
    EXPECT_EQ(Window->edtMaxSpeciesPerPlotObs->value(), 40);
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join("\n").toStdString();

    // A workbook with an operator outside the list is refused with its message.
    auto criteria = Window->Criteria();
    criteria.Header[0].Operator = "==";
    // Save writes the operator as it stands; the list of known operators is checked only on
    // loading, so the bad file can be made this way.
    query::TCriteriaWorkbook::Save(criteria, Tmp.File("bad.xlsx"));
    Window->RestoreCriteria(Tmp.File("bad.xlsx"));
    // Criteria row 0 is stored in sheet row 2, because row 1 of each sheet is kept free for
    // captions.
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"This is not a file with criteria created by Reridure\nUnknown "
                          "comparison operant '==' in row 2 of sheet \"header\""});
}

}  // namespace
