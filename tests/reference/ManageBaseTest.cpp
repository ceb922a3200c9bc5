// The management grid base through small members of its own: master and detail over lookup
// tables and their items, a pick-list column, detail titles, sorting by title, the question
// before the master row moves, saving, refused master changes, the workbook export read back
// by an independent reader and the import of lookup items.
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

#include "GridCase.h"
#include "core/PickLists.h"
#include "dialogs/Forms/PicklistForm.h"
#include "platform/ui/DataNavigator.h"
#include "platform/workbook/Workbook.h"
#include "reference/Forms/ManageDataUnitsForm.h"
#include "support/ModalWindows.h"
#include "support/TempFolder.h"

namespace {

using reftest::GridCase;
using ui::NavButton;

// Lookup tables beside the items of the current one.
class LookupGrid : public TformManageBase {
public:
    // The import button is shown by this grid itself, which the import test then clicks;
    // SingleGrid leaves the button as the base class sets it.
    explicit LookupGrid(MainWindowServices& main) : TformManageBase(main, "formLookupGrid")
    {
        setWindowTitle("Manage lookup tables");
        btnImport->show();
    }
    // The master has to be open before its items, because OpenDetails binds the ID of the current
    // master row. The column number passed in is not used here.
    void OpenTables(quint8) override
    {
        ClientDataSet1->Close();
        OpenSet(*ClientDataSet1, "lookuptables", "SELECT * FROM lookuptables ORDER BY ID");
        OpenDetails();
    }
    void OpenDetails() override
    {
        // The ID is bound as a parameter, so the set holds just the items of the current lookup
        // table and has to be opened anew when that row changes. Ordering by ID keeps the row
        // order the same from one load to the next.
        OpenSet(*ClientDataSet2, "lookupdata",
                "SELECT * FROM lookupdata WHERE LookupTableID = ? ORDER BY ID",
                {ClientDataSet1->CurrentValue("ID")});
    }

protected:
    // Each scroll of the master reloads the items. The test on IsOpen covers a scroll reported
    // while OpenTables has the master closed, when there is no current ID to bind.
    void ClientDataSet1AfterScroll() override
    {
        if (ClientDataSet1->IsOpen()) OpenDetails();
    }
};

// One grid over a table, with the unit of a field picked from the list of units.
class SingleGrid : public TformManageBase {
public:
    // The units are read into FPickLists once, before a table is opened, so that a UnitID column
    // has its captions at hand. The master half is hidden because this grid fills ClientDataSet2
    // alone. The table name becomes part of the SQL text, so it has to be a plain identifier and
    // not user input.
    SingleGrid(MainWindowServices& main, const QString& caption, const QString& table)
        : TformManageBase(main, "formSingleGrid"), FTable(table)
    {
        setWindowTitle(caption);
        HideMaster();
        MainWindow().Db().GetPickLists(FPickLists, {"Units"}, MainWindow().Db().DBMain);
    }
    // The button editor for UnitID is set on every opening and takes effect through ApplyColumns,
    // which therefore comes last. Without it the pick test would find no btnEllipsis in the cell.
    void OpenTables(quint8 column) override
    {
        ++Opened;
        ClientDataSet2->Close();
        OpenSet(*ClientDataSet2, FTable, "SELECT * FROM " + FTable + " ORDER BY ID");
        DBGrid2->Column("UnitID").Editor = ui::EditorKind::Button;
        DBGrid2->ApplyColumns();
    }
    // Counts the calls of OpenTables, which lets a test tell a reload from a mere change in the
    // grid.
    int Opened = 0;

private:
    QString FTable;
};

// Adds to GridCase a lookup table with two known items and a folder for the files that exports and
// imports work on.
class ManageBaseTest : public GridCase {
protected:
    // Stores a lookup table with the items a ("item a") and b ("item b") and returns its ID. The
    // slash and backslash in the second argument are there on purpose: the import question shows
    // them, the proposed export name drops them. Call it before the form is shown, so that the row
    // is among those loaded.
    int TestTable()
    {
        const int id = static_cast<int>(Db().StoreLookupTableRecord("TEST", "Test/items\\"));
        for (const char* code : {"a", "b"}) {
            TDescriptions d{QString("item %1").arg(code), "", "", ""};
            Db().StoreLookupDataRecord(id, code, d, QString());
        }
        return id;
    }
    testsupport::TempFolder Files;
};

// The ending ID is dropped from a title, as in GIVDID, which becomes GIVD. Two titles are
// exceptions: the bare ID, of which nothing would remain, and GUID, which merely happens to end in
// the same letters.
TEST_F(ManageBaseTest, DetailTitlesDropTheIdEndingAndFillTheSearchFields)
{
    SingleGrid form(Fixture.Main, "Manage datasets", "datasets");
    Show(form);
    ui::DataGrid& grid = *form.DBGrid2;
    // Looks the column up by field name, so the checks do not depend on the order of the columns.
    auto title = [&](const QString& field) {
        return grid.ColumnTitle(form.ClientDataSet2->FieldIndex(field));
    };
    EXPECT_EQ(title("ID"), "ID");
    EXPECT_EQ(title("DatasetGroupID"), "DatasetGroup");
    EXPECT_EQ(title("TaxonListID"), "TaxonList");
    EXPECT_EQ(title("ProfileID"), "Profile");
    EXPECT_EQ(title("GIVDID"), "GIVD");
    EXPECT_EQ(title("GUID"), "GUID");
    QStringList fields;
    for (int i = 0; i < form.cmxFields->count(); ++i) fields << form.cmxFields->itemText(i);
    // The search box takes the shortened titles in column order and leaves ID out.
    EXPECT_EQ(fields, (QStringList{"Name", "DatasetGroup", "TaxonList", "Profile", "Custodian",
                                   "DeputyCustodian", "AssociatedCustodian", "GIVD", "GUID",
                                   "Metadata", "Document"}));
    EXPECT_EQ(form.cmxFields->maxVisibleItems(), 25);
    EXPECT_FALSE(form.panelSearch->isVisible());
    // The name comes from the window title: "Manage " is cut off and the next letter becomes a
    // capital.
    EXPECT_EQ(form.ProposedExportName(), "Datasets");
    // A reload on a double-clicked title keeps the titles.
    emit grid.titleDoubleClicked(3);
    // One opening came with Show, the second with the double click.
    EXPECT_EQ(form.Opened, 2);
    EXPECT_EQ(title("ProfileID"), "Profile");
}

TEST_F(ManageBaseTest, PickListColumnsShowCaptionsAndStoreThePickedId)
{
    // These three rows give the three ways a picked column can read: 99 is in no unit list and
    // shows "?", 1 is found and shows its caption "m", NULL shows an empty cell. They are written
    // before the form loads the table.
    testsupport::Exec(Other, "UPDATE Fields SET UnitID = 99 WHERE ID = 2");
    testsupport::Exec(Other, "UPDATE Fields SET UnitID = 1 WHERE ID = 3");
    testsupport::Exec(Other, "UPDATE Fields SET UnitID = NULL WHERE ID = 4");
    SingleGrid form(Fixture.Main, "Manage data fields", "fields");
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet2;
    ui::DataGrid& grid = *form.DBGrid2;
    const int unit = set.FieldIndex("UnitID");
    EXPECT_EQ(grid.ColumnTitle(unit), "Unit");
    EXPECT_EQ(grid.CellText(RowOf(set, "ID", 2), unit), "?");
    EXPECT_EQ(grid.CellText(RowOf(set, "ID", 3), unit), "m");
    EXPECT_EQ(grid.CellText(RowOf(set, "ID", 4), unit), "");
    // A column without a pick list shows its stored text unchanged.
    EXPECT_EQ(grid.CellText(RowOf(set, "ID", 4), set.FieldIndex("FieldName")), "TABLE_NR");

    // One answer is used up per opening of the dialog: first the unit with ID 2, then -1, which
    // matches no row and so leaves the dialog without a choice.
    QList<qint64> answers{2, -1};
    QStringList lists;
    auto pick = [&] {
        // The value pick list opens modally; the answer is picked in it.
        bool shown = false;
        // The handler has to be registered before the button is clicked, because the click does
        // not return until the modal dialog has closed.
        testsupport::WhenModal<TformPickList>([&](TformPickList& dialog) {
            shown = true;
            lists << QString("Units:%1").arg(dialog.ListView->count());
            const qint64 id = answers.takeFirst();
            // PickItem is tested for null before its ID is read. With -1 the loop ends before its
            // first pass and Select is not clicked.
            for (int row = 0; id != -1 && row < dialog.ListView->count(); ++row)
                if (dialog.PickItem(row) && dialog.PickItem(row)->ID == id) {
                    dialog.ListView->setCurrentRow(row);
                    dialog.btnSelect->click();
                }
        });
        // edit() works on the current index, so row and column are set first. The ellipsis button
        // belongs to the cell editor and can be found only while that editor is open.
        set.SetCurrentRow(RowOf(set, "ID", 4));
        grid.SetCurrentColumn(unit);
        grid.setFocus();
        grid.edit(grid.currentIndex());
        auto* button = grid.findChild<QToolButton*>("btnEllipsis");
        // A fatal assertion returns from the lambda alone, so after a failure here the test body
        // still goes on to its own checks.
        ASSERT_NE(button, nullptr);
        button->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown);
        // The closed editor goes, so that the next pick finds the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(grid.findChild<QToolButton*>("btnEllipsis"), nullptr);
    };
    pick();
    EXPECT_EQ(lists, QStringList{"Units:6"});
    // A pick is posted at once: the database holds the new ID, the row is back in Browse state and
    // the form counts as saved, with no separate save.
    EXPECT_EQ(Row("SELECT UnitID FROM Fields WHERE ID = 4"), QVariantList{2});
    EXPECT_EQ(set.State(), ui::RowState::Browse);
    EXPECT_EQ(grid.CellText(RowOf(set, "ID", 4), unit), "cm");
    EXPECT_TRUE(form.IsSaved());

    // Closing the pick dialog without a choice changes and posts nothing.
    pick();
    // A second entry in the list proves that the dialog did open again, so the unchanged value
    // below is the result of closing it and not of a click that did nothing.
    EXPECT_EQ(lists.size(), 2);
    EXPECT_EQ(set.State(), ui::RowState::Browse);
    EXPECT_EQ(Row("SELECT UnitID FROM Fields WHERE ID = 4"), QVariantList{2});
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
}

// The direction belongs to the column sorted last. Clicking the same title flips it; clicking
// another title starts ascending, whatever the direction was before.
TEST_F(ManageBaseTest, TitleClicksSortAscendingThenFlipAndAnotherColumnStartsAscending)
{
    TformManageDataUnits form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet2;
    QHeaderView* header = form.DBGrid2->horizontalHeader();
    const QStringList ascending{"centimetre", "degree",  "metre",
                                "millimetre", "percent", "square metre"};
    // Reversing gives the exact descending order because no two descriptions are equal.
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());

    ClickTitle(form.DBGrid2, 2);
    EXPECT_EQ(Column(set, "Description"), ascending);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Sorting puts the cursor on the first row instead of following the record that was current.
    EXPECT_EQ(set.CurrentRow(), 0);
    ClickTitle(form.DBGrid2, 2);
    EXPECT_EQ(Column(set, "Description"), descending);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickTitle(form.DBGrid2, 2);
    EXPECT_EQ(Column(set, "Description"), ascending);

    ClickTitle(form.DBGrid2, 2);  // descending again
    ClickTitle(form.DBGrid2, 0);
    EXPECT_EQ(Column(set, "ID"), (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    // Column 2 was descending when it was left. It comes back ascending, so a direction is not
    // remembered per column.
    ClickTitle(form.DBGrid2, 2);
    EXPECT_EQ(Column(set, "Description"), ascending);

    // The modes that force a direction.
    form.SortDataSet(set, "description", 2);
    // The field name was passed in lower case, so it is matched without regard to case. Mode 2
    // sorts descending and mode 1 ascending.
    EXPECT_EQ(Column(set, "Description"), descending);
    form.SortDataSet(set, "Description", 1);
    EXPECT_EQ(Column(set, "Description"), ascending);
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);
}

TEST_F(ManageBaseTest, ExportWritesTheDetailRowsAsTypedCellsWithFittedColumns)
{
    TformManageDataUnits form(Fixture.Main);
    Show(form);
    EXPECT_EQ(form.ProposedExportName(), "Data units");

    // An empty file name stands for a cancelled file dialog: the export ends without a message.
    Dlg->FileNames.enqueue(QString());
    form.btnSaveToExcel->click();
    EXPECT_TRUE(Messages().isEmpty());

    const QString file = Files.File("units.xlsx");
    Dlg->FileNames.enqueue(file);
    // The cursor is moved off the first row so that the check after the export means something:
    // the export leaves the set on row 0, not on the row that was current.
    form.ClientDataSet2->SetCurrentRow(3);
    form.btnSaveToExcel->click();
    EXPECT_EQ(Messages(), QStringList{"Table exported as '" + file + "'"});
    EXPECT_EQ(form.ClientDataSet2->CurrentRow(), 0);

    QProcess python;
    // The system's own interpreter, which has openpyxl.
    python.start("/usr/bin/python3", {"-c",
                                      "import json, sys, openpyxl\n"
                                      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                      "rows = [list(r) for r in ws.iter_rows(values_only=True)]\n"
                                      "widths = [ws.column_dimensions[c].width for c in 'ABC']\n"
                                      "print(json.dumps({'rows': rows, 'widths': widths}))\n",
                                      file});
    // Both checks are fatal because the JSON below is worth reading only if the script ended in
    // time and without an error.
    ASSERT_TRUE(python.waitForFinished(20000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QJsonArray rows = out["rows"].toArray();
    // One row of field names and the six units.
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0].toArray(), (QJsonArray{"ID", "Name", "Description"}));
    EXPECT_EQ(rows[1].toArray(), (QJsonArray{1, "m", "metre"}));
    EXPECT_EQ(rows[4].toArray(), (QJsonArray{4, "m²", "square metre"}));
    // The ID has to arrive as a number. A cell written as text would come out of the JSON as a
    // string.
    EXPECT_TRUE(rows[1].toArray()[0].isDouble());
    // Columns as wide as their longest text times 1.2 (the file format rounds up a little).
    const QJsonArray widths = out["widths"].toArray();
    // The longest text may be the heading or a value: "ID" has 2 characters, "Name" has 4 and is
    // longer than the unit codes, and "square metre" has 12, one more than "Description". That
    // makes 2.4, 4.8 and 14.4.
    const double expected[] = {2 * 1.2, 4 * 1.2, 12 * 1.2};
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(widths[c].toDouble(), expected[c]) << c;
        EXPECT_LE(widths[c].toDouble(), expected[c] + 1) << c;
    }
}

TEST_F(ManageBaseTest, ExportLeavesOutTheLastTwoFieldsBesideADocument)
{
    SingleGrid form(Fixture.Main, "Manage datasets", "datasets");
    Show(form);
    const QString file = Files.File("datasets.csv");
    Dlg->FileNames.enqueue(file);
    form.btnSaveToExcel->click();
    ASSERT_EQ(Messages(), QStringList{"Table exported as '" + file + "'"});
    const QString text = QString::fromUtf8(Files.ReadFile("datasets.csv"));
    // The heading row has the raw field names, such as DatasetGroupID, not the shortened titles of
    // the grid. Metadata and Document, the last two fields, are missing. Either kind of line end
    // is accepted.
    EXPECT_TRUE(text.startsWith("ID,Name,DatasetGroupID,TaxonListID,ProfileID,CustodianID,"
                                "DeputyCustodianID,AssociatedCustodianID,GIVDID,GUID\r\n") ||
                text.startsWith("ID,Name,DatasetGroupID,TaxonListID,ProfileID,CustodianID,"
                                "DeputyCustodianID,AssociatedCustodianID,GIVDID,GUID\n"))
        << text.toStdString();
}

TEST_F(ManageBaseTest, ImportOfLookupItemsIsAllOrNothing)
{
    const int table = TestTable();
    // Writes the rows as text cells into a one-sheet workbook in the temporary folder and returns
    // its path. The first list becomes the heading row.
    auto book = [&](const QString& name, const QList<QStringList>& rows) {
        workbook::Workbook wb;
        workbook::Sheet& sheet = wb.AddSheet("Items");
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c) sheet.SetText(r, c, rows[r][c]);
        const QString file = Files.File(name);
        wb.Save(file);
        return file;
    };
    // The headings vary in case and have blanks around them, yet they are to be recognised as
    // Code, Description1 and Description2.
    QList<QStringList> good{{" Code ", "DESCRIPTION1", "Description2"},
                            {"c", "item c", "extra"},
                            {"d", "item d", ""},
                            {"e", "item e", ""}};
    // The heading is row 1 and the loop fills rows 2 to 6, so the empty code stands in row 7, the
    // number in the message. Five good rows come before it, and none of them may remain.
    QList<QStringList> emptyCode{{"code", "description1"}};
    for (int r = 2; r <= 6; ++r) emptyCode << QStringList{QString("r%1").arg(r), "item"};
    emptyCode << QStringList{"", "item 7"};
    struct Case {
        QString File;
        QString Message;
        qint64 Items;
    };
    // The cases build on each other. The table holds its 2 items through the first three files,
    // good.xlsx brings it to 5, and the same file once more finds its three codes present and
    // discards them all.
    const Case cases[] = {
        {book("nodesc.xlsx", {{"Code", "Description2"}, {"x", "y"}}),
         "At least column names Code and Description1 should be present\nImport is aborted", 2},
        {book("row7.xlsx", emptyCode),
         "Columns 'Code' and 'Description1' may not be empty (row 7)\nImport is aborted", 2},
        {book("titles.xlsx", {{"Code", "Description1"}}),
         "0 records have been imported and 0 records have been discarded", 2},
        {book("good.xlsx", good), "3 records have been imported and 0 records have been discarded",
         5},
        {Files.File("good.xlsx"), "0 records have been imported and 3 records have been discarded",
         5},
    };

    LookupGrid form(Fixture.Main);
    Show(form);
    form.ClientDataSet1->SetCurrentRow(RowOf(*form.ClientDataSet1, "ID", table));
    ASSERT_EQ(form.ClientDataSet2->RecordCount(), 2);
    EXPECT_TRUE(form.actImport->isEnabled());
    for (const Case& c : cases) {
        Dlg->Messages.clear();
        Dlg->Questions.clear();
        // Both dialogs are modal, so the answer and the file name are queued before the click that
        // asks for them.
        Dlg->Answers.enqueue(ui::Answer::Yes);
        Dlg->FileNames.enqueue(c.File);
        form.btnImport->click();
        EXPECT_EQ(Dlg->Questions, QStringList{"Import data in lookup table 'Test/items\\'?"});
        EXPECT_EQ(Messages(), QStringList{c.Message}) << c.File.toStdString();
        EXPECT_EQ(Count("SELECT count(*) FROM LookupData WHERE LookupTableID = ?", {table}),
                  c.Items)
            << c.File.toStdString();
    }
    // The file has no Description3 column, and that field is left empty.
    EXPECT_EQ(Row("SELECT Description1, Description2, Description3 FROM LookupData WHERE "
                  "LookupTableID = ? AND Code = 'c'",
                  {table}),
              (QVariantList{"item c", "extra", ""}));
    // Neither the aborted imports nor the completed ones may leave a transaction open.
    EXPECT_FALSE(Db().DBMain.InTransaction());

    // No: nothing is asked further.
    Dlg->Messages.clear();
    // No file name is queued this time, since a No ends the import at the question.
    Dlg->Answers.enqueue(ui::Answer::No);
    form.btnImport->click();
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(ManageBaseTest, MasterRowsRefusedAndTheQuestionBeforeTheMasterMoves)
{
    const int table = TestTable();
    LookupGrid form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& master = *form.ClientDataSet1;
    ui::SqlTableModel& details = *form.ClientDataSet2;
    // A lookup table with items is not deleted; the master message has no database text.
    const int row = RowOf(master, "ID", table);
    master.SetCurrentRow(row);
    // The slash and the backslash are taken out of the name, as they cannot stand in a file name.
    EXPECT_EQ(form.ProposedExportName(), "Testitems");
    form.DBNavigator1->Button(NavButton::Delete)->click();
    EXPECT_EQ(Messages(), QStringList{TformManageBase::DeleteRefused});
    // After the refusal the row is still there and still current, and the database has kept it as
    // well.
    EXPECT_EQ(master.CurrentRow(), row);
    EXPECT_EQ(Count("SELECT count(*) FROM LookupTables WHERE ID = ?", {table}), 1);

    // A master change the database refuses.
    Dlg->Messages.clear();
    const QString fileName = master.CurrentValue("FileName").toString();
    // Takes over the FileName of some other lookup table, a value the database refuses when the
    // row is posted.
    master.SetFieldValue(master.FieldIndex("FileName"), Row("SELECT FileName FROM LookupTables "
                                                            "WHERE ID <> ? LIMIT 1",
                                                            {table})
                                                            .at(0));
    form.DBNavigator1->Button(NavButton::Post)->click();
    EXPECT_EQ(Messages(), QStringList{TformManageBase::ModifyRefused});
    // The refused edit is undone in the grid too, so it shows what the database holds.
    EXPECT_EQ(master.CurrentValue("FileName").toString(), fileName);
    EXPECT_EQ(Row("SELECT FileName FROM LookupTables WHERE ID = ?", {table}),
              QVariantList{fileName});

    // A pending detail change when the master row moves: Yes stores it, No drops it.
    struct Case {
        ui::Answer Answer;
        QString Stored;
    };
    // Both passes expect "changed". The first stores it; the second types "dropped", answers No
    // and has to find the text of the first pass still there, so the order of the two matters.
    for (const Case& c : {Case{ui::Answer::Yes, "changed"}, Case{ui::Answer::No, "changed"}}) {
        Dlg->Questions.clear();
        master.SetCurrentRow(RowOf(master, "ID", table));
        ASSERT_EQ(details.RecordCount(), 2);
        details.SetFieldValue(details.FieldIndex("Description1"),
                              c.Answer == ui::Answer::Yes ? "changed" : "dropped");
        Dlg->Answers.enqueue(c.Answer);
        form.DBGrid1->setFocus();
        // The move is made with a key in the focused master grid, as a user would do it. The new
        // table has the highest ID and the master is ordered by ID, so there is a row above it to
        // move to.
        QTest::keyClick(form.DBGrid1, Qt::Key_Up);
        EXPECT_EQ(Dlg->Questions, QStringList{TformManageBase::SaveDetailsQuestion});
        // The master moves with either answer; the answer decides only what happens to the pending
        // detail change.
        EXPECT_NE(master.CurrentValue("ID").toInt(), table);
        EXPECT_EQ(Row("SELECT Description1 FROM LookupData WHERE LookupTableID = ? AND Code = 'a'",
                      {table}),
                  QVariantList{c.Stored});
    }
}

TEST_F(ManageBaseTest, SaveChangesAppliesWhatIsPendingAndStampsTheDatabase)
{
    const int table = TestTable();
    LookupGrid form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& master = *form.ClientDataSet1;
    ui::SqlTableModel& details = *form.ClientDataSet2;
    master.SetCurrentRow(RowOf(master, "ID", table));
    // The action follows the pending state: disabled after loading, enabled by one changed field,
    // disabled again once that is stored.
    EXPECT_FALSE(form.actSaveChanges->isEnabled());
    details.SetFieldValue(details.FieldIndex("Code"), "z");
    EXPECT_TRUE(form.actSaveChanges->isEnabled());
    form.actSaveChanges->trigger();
    EXPECT_EQ(
        Count("SELECT count(*) FROM LookupData WHERE LookupTableID = ? AND Code = 'z'", {table}),
        1);
    EXPECT_FALSE(form.actSaveChanges->isEnabled());
    // One save stamps the database once. The focus change further down adds the second stamp.
    EXPECT_EQ(Fixture.Main.LastUpdatedCalls, 1);
    EXPECT_TRUE(form.IsSaved());
    EXPECT_EQ(Dlg->WaitCursorDepth, 0);

    // Leaving the master grid saves its pending change.
    form.DBGrid1->setFocus();
    master.SetFieldValue(master.FieldIndex("Description"), "Renamed");
    // Moving the focus to the detail grid is what triggers the save; no button or action is used.
    form.DBGrid2->setFocus();
    EXPECT_EQ(Row("SELECT Description FROM LookupTables WHERE ID = ?", {table}),
              QVariantList{"Renamed"});
    EXPECT_EQ(Fixture.Main.LastUpdatedCalls, 2);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
}

}  // namespace
