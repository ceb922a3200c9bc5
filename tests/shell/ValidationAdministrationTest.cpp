// The species-validation administration window over a Dutch project database: a report sheet
// shown, the main window following its rows, a proposed location stored (degrees transformed,
// metres kept), ticked rows turned into the current selection, and report files that are
// missing a sheet, damaged or too large refused with one message.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/IndexTreeModel.h"
#include "platform/workbook/Workbook.h"
#include "shell/Forms/NDFFValidationAdministrationForm.h"
#include "support/PlotDataCase.h"
#include "support/TempFolder.h"

namespace {

using Form = TformNDFFValidationAdministration;

// Drives the administration form against a recording main window and a Dutch project database.
// Each test writes a workbook with Report(), hands it to the form through the queued file name in
// Open(), and then works the grid and buttons as a user would. Results are read from three places:
// the texts shown by the dialogs, the counters and searches noted by Main(), and the database
// itself through Location(), Rows() and Count(). Grid row 0 holds the sheet's titles, so data rows
// count from 1.
class ValidationAdministrationTest : public plotdata::PlotDataCaseOf<true> {
protected:
    // Runs after the base set-up and empties what Main() has noted so far, so that a test counts
    // just its own calls. All three roles are given; a test about rights narrows them before it
    // makes its form.
    void SetUp() override
    {
        PlotDataCaseOf<true>::SetUp();
        Main().Searches.clear();
        Main().LastUpdatedCalls = 0;
        Main().UpdateStatusCalls = 0;
        Main().Roles = {arViewer, arEditor, arManager};
    }
    // A report: the sheet to check with titles and the rows given, and a plausible sheet.
    QString Report(const QList<QStringList>& rows)
    {
        // Row r of the argument lands in sheet row r + 1, below the titles. Rows may be shorter
        // than the seven titles: {"1"} fills the Id alone and leaves the other cells out of the
        // sheet.
        workbook::Workbook book;
        workbook::Sheet& check = book.AddSheet(Form::SheetToCheck);
        const QStringList titles{"Id", "Soort", "Datum", "Opmerking", "Tekst", "X", "Y"};
        for (int c = 0; c < titles.size(); ++c) check.SetText(0, c, titles[c]);
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c) {
                bool number = false;
                const double value = rows[r][c].toDouble(&number);
                if (rows[r][c].isEmpty()) continue;
                if (number)
                    check.SetNumber(r + 1, c, value);
                else
                    check.SetText(r + 1, c, rows[r][c]);
            }
        // The second sheet holds one row with Id 3, an id the first sheet of the grid test lacks,
        // so the grid shows which sheet was read.
        workbook::Sheet& plausible = book.AddSheet(Form::SheetPlausible);
        plausible.SetText(0, 0, "Id");
        plausible.SetNumber(1, 0, 3);
        // The name is the same on each call, so a later report replaces the earlier one in this
        // folder.
        const QString file = Tmp.File("report.xlsx");
        book.Save(file);
        return file;
    }
    void Open(Form& form, const QString& file)
    {
        // The name must be queued before OpenReport() runs, because the form asks for its file
        // during that call.
        Dialogs->FileNames.enqueue(file);
        form.OpenReport();
    }
    // Gives the stored place of a plot observation as "EPSG|WKT|uncertainty", for example
    // "28992|POINT(155000.00 463000.00)|3". The joins are inner ones, so an observation without a
    // plot or a location gives an empty string.
    QString Location(qint64 plotObservationID)
    {
        const QVariantList row = Row(
            "SELECT l.EPSG, l.WKT, p.LocationUncertainty FROM PlotObservations po JOIN Plots p "
            "ON p.ID = po.PlotID JOIN Locations l ON l.ID = p.LocationID WHERE po.ID = ?",
            {plotObservationID});
        return row.isEmpty() ? QString()
                             : QStringLiteral("%1|%2|%3").arg(row[0].toString(), row[1].toString(),
                                                              row[2].toString());
    }
    // The row is a grid row and must be 1 or higher: the title row has no item in the check box
    // column, and the pointer is used without a test.
    static void Tick(Form& form, int row) { form.Table->item(row, 1)->setCheckState(Qt::Checked); }

    // Kept as a member so that the report is still there after Open(): changing the sheet makes
    // the form read the file once more.
    testsupport::TempFolder Tmp;
};

TEST_F(ValidationAdministrationTest, TheSheetFillsTheGridAndTheMainWindowFollowsItsRows)
{
    Form form(Main());
    EXPECT_FALSE(form.cmxSheet->isEnabled());
    EXPECT_EQ(form.cmxSheet->currentText(), "Voorkomen controleren");
    EXPECT_EQ(form.Table->columnWidth(5), 750);
    Open(form, Report({{"1", "Carex nigra", "", "", "te ver weg", "5.12345", "52.12345"},
                       {"2", "Erica tetralix", "", "", "", "", ""}}));
    ASSERT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("; ").toStdString();
    EXPECT_TRUE(form.cmxSheet->isEnabled());
    // The titles and two data rows make three; the seven sheet columns and the check box column
    // make eight.
    ASSERT_EQ(form.Table->rowCount(), 3);
    ASSERT_EQ(form.Table->columnCount(), 8);
    // Sheet column 1 in grid column 0, a check box in column 1, sheet column c in column c.
    EXPECT_EQ(form.Table->item(0, 0)->text(), "Id");
    EXPECT_EQ(form.Table->item(0, 2)->text(), "Soort");
    EXPECT_EQ(form.Table->item(0, 1), nullptr);
    EXPECT_EQ(form.Table->item(1, 0)->text(), "1");
    EXPECT_EQ(form.Table->item(1, 2)->text(), "Carex nigra");
    EXPECT_EQ(form.Table->item(1, 6)->text(), "5.12345");
    EXPECT_EQ(form.Table->item(1, 7)->text(), "52.12345");
    EXPECT_EQ(form.Table->item(1, 1)->checkState(), Qt::Unchecked);
    // Only the free text edits as text.
    EXPECT_TRUE(form.Table->item(1, 5)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(form.Table->item(1, 2)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(form.Table->item(1, 1)->textAlignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    // The first row is followed at once; the button goes with a proposed location.
    EXPECT_EQ(Main().Searches, QStringList{"0|1"});
    EXPECT_TRUE(form.btnNewLocation->isEnabled());
    // Row 2 has no X and Y, so following it also turns the button off.
    form.Table->setCurrentCell(2, 0);
    EXPECT_EQ(Main().Searches, (QStringList{"0|1", "0|2"}));
    EXPECT_FALSE(form.btnNewLocation->isEnabled());
    // The other sheet is read again from the file.
    form.cmxSheet->setCurrentIndex(1);
    // One title row and the single row with Id 3; its first data row is followed at once, as after
    // opening.
    ASSERT_EQ(form.Table->rowCount(), 2);
    EXPECT_EQ(form.Table->item(1, 0)->text(), "3");
    EXPECT_EQ(Main().Searches.last(), "0|3");
}

TEST_F(ValidationAdministrationTest, AProposedLocationIsStoredInDutchMetres)
{
    // The stored point is rounded to two decimals: 136937.4509 459503.3579 becomes 136937.45
    // 459503.36. The second pair is in metres already and keeps its values. The last part, 3, is
    // the location uncertainty, the same for both.
    const struct {
        const char* X;
        const char* Y;
        QString Stored;
    } cases[] = {
        // Degrees (cs2cs EPSG:4326 -> EPSG:28992 gives 136937.4509 459503.3579).
        {"5.12345", "52.12345", "28992|POINT(136937.45 459503.36)|3"},
        {"155000", "463000", "28992|POINT(155000.00 463000.00)|3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.X);
        // Messages and counter are emptied for each case, so the single message and the count of 1
        // below belong to this case alone.
        Dialogs->Messages.clear();
        Main().LastUpdatedCalls = 0;
        Form form(Main());
        Open(form, Report({{"2", "Carex nigra", "", "", "", c.X, c.Y}}));
        form.btnNewLocation->click();
        EXPECT_EQ(Location(2), c.Stored);
        EXPECT_EQ(Dialogs->Texts(), QStringList{"Location changed"});
        EXPECT_EQ(Main().LastUpdatedCalls, 1);
    }
    // The same place again reuses its location.
    const qint64 locations = Count("SELECT COUNT(*) FROM Locations");
    Form form(Main());
    Open(form, Report({{"1", "Carex nigra", "", "", "", "155000", "463000"}}));
    form.btnNewLocation->click();
    EXPECT_EQ(Location(1), "28992|POINT(155000.00 463000.00)|3");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations"), locations);
}

TEST_F(ValidationAdministrationTest, ALocationIsChangedOnlyByAnEditorAndOnlyForAKnownRow)
{
    // Taken before any attempt, so that each refusal can be compared with the untouched location.
    const QString before = Location(2);
    {
        // The role is set before the form is made and the report opened, since the button's state
        // is settled from it by then.
        Main().Roles = {arViewer};
        Form form(Main());
        Open(form, Report({{"2", "Carex nigra", "", "", "", "155000", "463000"}}));
        EXPECT_FALSE(form.btnNewLocation->isEnabled());
        // Called directly because a disabled button passes on no click. This shows that the method
        // checks the role itself and does not lean on the button.
        form.AcceptNewLocation();
        EXPECT_EQ(Dialogs->Texts(),
                  QStringList{"You need the editor role to change the location of a plot"});
        EXPECT_EQ(Location(2), before);
        EXPECT_EQ(Main().LastUpdatedCalls, 0);
    }
    // Viewer and editor together are enough; the manager role from SetUp() is not needed.
    Main().Roles = {arViewer, arEditor};
    const struct {
        QStringList Row;
        QStringList Messages;
    } cases[] = {
        {{"999", "", "", "", "", "155000", "463000"}, {"Plot observation 999 does not exist"}},
        {{"abc", "", "", "", "", "155000", "463000"}, {"'abc' is not a valid integer value"}},
        // A coordinate that is no number is named.
        {{"2", "", "", "", "", "155000", "noord"}, {"'noord' is not a valid floating point value"}},
        {{"2", "", "", "", "", "oost", "463000"}, {"'oost' is not a valid floating point value"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row.join(",").toStdString());
        Dialogs->Messages.clear();
        Form form(Main());
        Open(form, Report({c.Row}));
        // Emptied a second time because opening already follows the first row, and an id such as
        // 'abc' may be reported at that point. Just the messages of the click are compared.
        Dialogs->Messages.clear();
        form.btnNewLocation->click();
        EXPECT_EQ(Dialogs->Texts(), c.Messages);
        EXPECT_EQ(Location(2), before);
        EXPECT_EQ(Main().LastUpdatedCalls, 0);
    }
    // Text that reads as a number but names no place.
    for (const char* text : {"inf", "nan"}) {
        SCOPED_TRACE(text);
        Form form(Main());
        Open(form, Report({{"2", "", "", "", "", "155000", "463000"}}));
        form.Table->item(1, 7)->setText(text);
        Dialogs->Messages.clear();
        form.btnNewLocation->click();
        EXPECT_EQ(Dialogs->Texts(),
                  QStringList{QString("'%1' is not a valid floating point value").arg(text)});
        EXPECT_EQ(Location(2), before);
    }
}

TEST_F(ValidationAdministrationTest, TickedRowsBecomeTheSelectionEachOnce)
{
    // Observation 4 is selected beforehand and has to be gone afterwards: ticked rows replace the
    // selection, they do not add to it.
    Db().TempAddPlotObservationID(4, false);
    Form form(Main());
    int refreshed = 0;
    form.OnSelectionChanged = [&] { ++refreshed; };
    // Grid rows 1 to 3 hold ids 1, 3 and 1 and are ticked; row 4 with id 2 is not. The selection
    // becomes {1, 3}: the repeated id counts once and the unticked one stays out.
    Open(form, Report({{"1"}, {"3"}, {"1"}, {"2"}}));
    Tick(form, 1);
    Tick(form, 2);
    Tick(form, 3);
    form.btnSelectChecked->click();
    EXPECT_EQ(Rows("SELECT id FROM mem._plotobservations ORDER BY id"),
              (QList<QVariantList>{{1}, {3}}));
    EXPECT_EQ(Db().TempPlotObsCount(), 2);
    // Starts at 1 because the title row has no check box item. The boxes are cleared once their
    // rows have been taken over.
    for (int r = 1; r < form.Table->rowCount(); ++r)
        EXPECT_EQ(form.Table->item(r, 1)->checkState(), Qt::Unchecked) << r;
    // The status and the callback are run once for the whole batch, not once for each ticked row.
    EXPECT_EQ(Main().UpdateStatusCalls, 1);
    EXPECT_EQ(refreshed, 1);

    // A row that is no id ends the run; the rows before it stay selected.
    Open(form, Report({{"2"}, {"x1"}, {"3"}}));
    Tick(form, 1);
    Tick(form, 2);
    Tick(form, 3);
    Dialogs->Messages.clear();
    form.btnSelectChecked->click();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"'x1' is not a valid integer value"});
    // Id 2 was added before 'x1' stopped the run, id 3 was not reached, and the earlier selection
    // {1, 3} is gone.
    EXPECT_EQ(Rows("SELECT id FROM mem._plotobservations"), QList<QVariantList>{{2}});
    // The box of the row that was not reached is cleared too, and the status is still updated, so
    // the window agrees with the partial selection.
    EXPECT_EQ(form.Table->item(3, 1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Main().UpdateStatusCalls, 2);
}

TEST_F(ValidationAdministrationTest, AReportThatCannotBeShownLeavesTheGridAsItWas)
{
    // One form serves all the cases below. Its grid of three rows comes from this good report and
    // must survive each refused file in turn.
    Form form(Main());
    Open(form, Report({{"1"}, {"2"}}));
    ASSERT_EQ(form.Table->rowCount(), 3);

    workbook::Workbook other;
    other.AddSheet("Blad1").SetText(0, 0, "Id");
    other.Save(Tmp.File("other.xlsx"));
    // The bytes open like a ZIP archive, the container of an xlsx file, but what follows cannot be
    // read as one. It gets the same message as a workbook without the sheet, as does missing.xlsx,
    // which is never written.
    Tmp.WriteFile("damaged.xlsx", QByteArray("PK\x03\x04 this is no workbook at all"));
    workbook::Workbook huge;
    workbook::Sheet& sheet = huge.AddSheet(Form::SheetToCheck);
    sheet.SetText(0, 0, "Id");
    // One cell far down is enough to take the sheet past the limit, so the rows between need not
    // be filled.
    sheet.SetNumber(Form::MaxRows + 5, 0, 1);
    huge.Save(Tmp.File("huge.xlsx"));
    const struct {
        const char* File;
        const char* Message;
    } cases[] = {
        {"other.xlsx", "Sheet 'Voorkomen controleren' not present in Excel file"},
        {"damaged.xlsx", "Sheet 'Voorkomen controleren' not present in Excel file"},
        {"missing.xlsx", "Sheet 'Voorkomen controleren' not present in Excel file"},
        {"huge.xlsx", "Sheet 'Voorkomen controleren' has more than 100000 rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        Dialogs->Messages.clear();
        Open(form, Tmp.File(c.File));
        EXPECT_EQ(Dialogs->Texts(), QStringList{c.Message});
        EXPECT_EQ(form.Table->rowCount(), 3);
        EXPECT_EQ(form.Table->item(2, 0)->text(), "2");
    }
}

// Uses the fixture with the full database window, because the command depends on the open database
// and on a data window.
class ValidationAdministrationCommandTest : public shelltest::DatabaseWindowCase {};

TEST_F(ValidationAdministrationCommandTest, TheManageCommandOpensOneWindowWithADataWindow)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    {
        // The table is added before the window opens the database, and the block ends the life of
        // this connection first.
        TDISQLite3Database db(DbFolder + "Alps.db");
        db.Open();
        db.Execute("CREATE TABLE _verspreidingsatlas (id INTEGER)");
    }
    auto window = Show();
    QAction* command = window->Action("actAnalyseNDFFAdministration");
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    window->UpdateActions();
    EXPECT_TRUE(command->isVisible());
    EXPECT_FALSE(command->isEnabled());  // no data window yet
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itDataset) {
            // Opens the first dataset in tree order and stops there; one data window is enough to
            // enable the command.
            window->FocusIndexNode(index);
            window->OpenDataset(Tree->NodeData(index));
            break;
        }
    ASSERT_NE(window->ActiveDatasetFrame(), nullptr);
    // The action states are worked out on this call, so it is repeated after the data window has
    // appeared.
    window->UpdateActions();
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    // The form is not modal, so the trigger returns while it is open and it can be looked up
    // afterwards as a direct child of the window.
    auto* form = window->findChild<Form*>(Form::ComponentName, Qt::FindDirectChildrenOnly);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "NDFF validation administration");
    // Minimised so that the second trigger has something to undo: it must bring back the existing
    // form, not add another child.
    form->showMinimized();
    command->trigger();
    EXPECT_EQ(window->findChildren<Form*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

}  // namespace
