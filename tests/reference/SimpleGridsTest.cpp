// The single-grid windows of dataset groups, data-field groups, data units and mapped taxa, and
// the dialog that adds a dataset group: layouts, changes written through and seen from a second
// connection, refused changes with their messages, and the rules of each window.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "GridCase.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/DataNavigator.h"
#include "reference/Forms/ManageDataUnitsForm.h"
#include "reference/Forms/ManageDatafieldGroupsForm.h"
#include "reference/Forms/ManageDatasetGroupForm.h"
#include "reference/Forms/ManageDatasetGroupsForm.h"
#include "reference/Forms/ManageMappedTaxaForm.h"

namespace {

using reftest::GridCase;
using ui::NavButton;

// The expected text is the form's own refusal sentence, a blank line and SQLite's answer. Error 19
// is SQLite's general constraint code, so it is the words after the dash that tell a foreign key
// refusal from the UNIQUE refusals further down.
const QString DeleteRefusedByKeys =
    TformManageBase::DeleteRefused + "\n\nSQLite3 Error 19 - FOREIGN KEY constraint failed";

// Adds nothing to the fixture; it only gives these tests a suite name of their own. The database,
// the second connection and the collected messages come from GridCase.
class SimpleGridsTest : public GridCase {};

// SQLite switches foreign key checks per connection, so the state is read from DBMain itself. The
// two windows are nested in scopes to check each step of opening and closing.
TEST_F(SimpleGridsTest, ForeignKeysAreOnWhileAGridIsOpen)
{
    EXPECT_FALSE(sqlite::ForeignKeysOn(Db().DBMain));
    {
        TformManageDataUnits units(Fixture.Main);
        EXPECT_TRUE(sqlite::ForeignKeysOn(Db().DBMain));
        {
            TformManageDatasetGroups groups(Fixture.Main);
            EXPECT_TRUE(sqlite::ForeignKeysOn(Db().DBMain));
        }
        // Closing the inner window must not switch the checks off while the outer one is still
        // open. If it did, the outer grid could delete rows that other tables refer to.
        EXPECT_TRUE(sqlite::ForeignKeysOn(Db().DBMain));
    }
    // Once the last window is gone the connection is back in the state it had at the start.
    EXPECT_FALSE(sqlite::ForeignKeysOn(Db().DBMain));
}

TEST_F(SimpleGridsTest, DataUnitsLayoutAndEditsWrittenThrough)
{
    TformManageDataUnits form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet2;
    ui::DataGrid& grid = *form.DBGrid2;
    EXPECT_EQ(form.windowTitle(), "Manage data units");
    EXPECT_EQ(form.panelCaptionRight->text(), "Data units");
    EXPECT_FALSE(form.panelLeft->isVisible());
    EXPECT_FALSE(form.btnImport->isVisible());
    EXPECT_FALSE(form.btnSave->isVisible());
    EXPECT_EQ(form.btnSaveToExcel->text(), "E&xport");
    EXPECT_EQ(Column(set, "Name"), (QStringList{"m", "cm", "mm", "m²", "%", "°"}));
    EXPECT_EQ(grid.columnWidth(0), 40);
    EXPECT_EQ(grid.columnWidth(1), 200);
    // The last column takes what is left after 200 and a margin of 30. The 40 of column 0 is not
    // part of this sum, so a grid 800 wide gives 570.
    EXPECT_EQ(grid.columnWidth(2), grid.width() - 200 - 30);
    EXPECT_TRUE(grid.IsColumnReadOnly(0));
    EXPECT_FALSE(grid.IsColumnReadOnly(1));
    // The cursor starts in the first column that can be edited, and returns there for a new row
    // below.
    EXPECT_EQ(grid.CurrentColumn(), 1);
    EXPECT_EQ(set.Field(2).Size, 100);
    EXPECT_FALSE(form.IsSaved());

    // An edit is stored when the row is left.
    grid.setFocus();
    set.SetFieldValue(2, "metres");
    // IsSaved turns true with the edit itself, before anything has reached the table; the query
    // two lines on still finds the old text.
    EXPECT_TRUE(form.IsSaved());
    EXPECT_TRUE(form.actSaveChanges->isEnabled());
    EXPECT_EQ(Row("SELECT Description FROM Units WHERE ID = 1"), QVariantList{"metre"});
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(Row("SELECT Description FROM Units WHERE ID = 1"), QVariantList{"metres"});
    EXPECT_FALSE(form.actSaveChanges->isEnabled());

    // Insert key, a name, the post button: the new unit is stored and is the current row.
    QTest::keyClick(&grid, Qt::Key_Insert);
    ASSERT_EQ(set.State(), ui::RowState::Insert);
    EXPECT_EQ(grid.CurrentColumn(), 1);
    set.SetFieldValue(1, "km");
    form.DBNavigator2->Button(NavButton::Post)->click();
    EXPECT_EQ(set.State(), ui::RowState::Browse);
    EXPECT_EQ(Count("SELECT count(*) FROM Units WHERE Name = 'km'"), 1);
    // The fixture has six units, so the stored row lands at index 6, the last of seven.
    EXPECT_EQ(set.CurrentRow(), set.RecordCount() - 1);
    EXPECT_EQ(set.CurrentValue("Name").toString(), "km");
    // The key is assigned by the database, so the model must take it over after the insert.
    // Without it the delete that follows could not address the new row.
    EXPECT_EQ(set.CurrentValue("ID"), Row("SELECT ID FROM Units WHERE Name = 'km'").at(0));

    // An unused unit goes at once.
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Count("SELECT count(*) FROM Units WHERE Name = 'km'"), 0);
    EXPECT_EQ(set.RecordCount(), 6);

    // A new row typed into the grid is stored when the user leaves it upwards; the grid then
    // stands on the new row, the last one.
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Insert);
    // The first key goes to the grid, which opens the editor and passes the letter on; the second
    // is typed into the editor itself. Together they make the name 'ha' looked up below.
    QTest::keyClick(&grid, Qt::Key_H);
    auto* editor = grid.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), 100);
    QTest::keyClicks(editor, "a");
    QTest::keyClick(editor, Qt::Key_Tab);
    // Events queued by closing the editor must run before the grid's column is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.CurrentColumn(), 2);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(Count("SELECT count(*) FROM Units WHERE Name = 'ha'"), 1);
    EXPECT_EQ(set.RecordCount(), 7);
    // Up from the new row would by itself end on index 5; storing the row puts the cursor back on
    // index 6. Model and view are checked separately because each has its own current row.
    EXPECT_EQ(set.CurrentRow(), 6);
    EXPECT_EQ(grid.currentIndex().row(), 6);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
}

TEST_F(SimpleGridsTest, DeletingAUnitThatAFieldUsesIsRefused)
{
    const qint64 used =
        Row("SELECT min(UnitID) FROM Fields WHERE UnitID IS NOT NULL").at(0).toLongLong();
    // With no unit in use, min() gives NULL and toLongLong() turns that into 0. The test stops
    // here then, as it would have no row whose deletion must fail.
    ASSERT_GT(used, 0);
    TformManageDataUnits form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet2;
    const int row = RowOf(set, "ID", used);
    set.SetCurrentRow(row);
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Messages(), QStringList{DeleteRefusedByKeys});
    EXPECT_EQ(set.RecordCount(), 6);
    // A refused delete must leave the cursor on the same record, not on a neighbour, or a second
    // click would hit another unit.
    EXPECT_EQ(set.CurrentRow(), row);
    EXPECT_EQ(set.CurrentValue("ID"), QVariant::fromValue<qint64>(used));
    EXPECT_EQ(Count("SELECT count(*) FROM Units WHERE ID = ?", {used}), 1);
}

TEST_F(SimpleGridsTest, DatasetGroupsRefuseDuplicateNamesAndGroupsInUse)
{
    TformManageDatasetGroups form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet2;
    ui::DataGrid& grid = *form.DBGrid2;
    EXPECT_EQ(form.windowTitle(), "Manage dataset groups");
    EXPECT_EQ(form.panelCaptionRight->text(), "Dataset groups");
    EXPECT_EQ(grid.columnWidth(0), 35);
    EXPECT_EQ(grid.columnWidth(1), 200);
    // Here the width of column 0 is subtracted as well, unlike in the data units grid: a width of
    // 800 leaves 535.
    EXPECT_EQ(grid.columnWidth(2), grid.width() - 35 - 200 - 30);
    EXPECT_EQ(set.Field(1).Size, 100);
    EXPECT_EQ(set.Field(2).Size, 1000);
    EXPECT_TRUE(grid.alternatingRowColors());
    const QStringList names = Column(set, "Name");
    ASSERT_GE(names.size(), 1);
    const qint64 groups = Count("SELECT count(*) FROM DatasetGroups");

    // A second group of an existing name.
    form.DBNavigator2->Button(NavButton::Insert)->click();
    set.SetFieldValue(1, names.at(0));
    form.DBNavigator2->Button(NavButton::Post)->click();
    EXPECT_EQ(Messages(), QStringList{TformManageBase::InsertRefused +
                                      "\n\nSQLite3 Error 19 - UNIQUE constraint failed: "
                                      "DatasetGroups.Name"});
    // The refused new row is dropped rather than left open for correction, so the grid again has
    // as many rows as the table.
    EXPECT_EQ(set.State(), ui::RowState::Browse);
    EXPECT_EQ(set.RecordCount(), groups);
    EXPECT_EQ(Count("SELECT count(*) FROM DatasetGroups"), groups);

    // Renaming a group to an existing name.
    set.Insert();
    set.SetFieldValue(1, "Other group");
    form.DBNavigator2->Button(NavButton::Post)->click();
    ASSERT_EQ(set.RecordCount(), groups + 1);
    const int other = RowOf(set, "Name", "Other group");
    set.SetCurrentRow(other);
    set.SetFieldValue(1, names.at(0));
    // The second changed column has no conflict of its own. It shows that a refused update takes
    // back the whole row and not just the name.
    set.SetFieldValue(2, "notes");
    form.DBNavigator2->Button(NavButton::Post)->click();
    // Messages pile up over the whole test, so each step reads its own by index: 0 for the insert,
    // 1 for the rename, 2 for the delete, 3 for the missing name. value() gives an empty string if
    // a message is missing, so the check fails without reading past the end.
    EXPECT_EQ(Messages().value(1), TformManageBase::ModifyRefused +
                                       "\n\nSQLite3 Error 19 - UNIQUE constraint failed: "
                                       "DatasetGroups.Name");
    const int again = RowOf(set, "Name", "Other group");
    ASSERT_GE(again, 0);
    // An invalid variant stands for NULL: the notes typed above are gone from the model too, which
    // matches the stored row.
    EXPECT_FALSE(set.Value(again, 2).isValid());
    EXPECT_EQ(Row("SELECT Name, Metadata FROM DatasetGroups WHERE Name = 'Other group'"),
              (QVariantList{"Other group", QVariant()}));

    // A group that datasets use stays.
    const QVariant usedGroup = Row("SELECT DatasetGroupID FROM Datasets LIMIT 1").at(0);
    set.SetCurrentRow(RowOf(set, "ID", usedGroup));
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Messages().value(2), DeleteRefusedByKeys);
    EXPECT_GE(RowOf(set, "ID", usedGroup), 0);
    // The extra one is 'Other group', added earlier in this test.
    EXPECT_EQ(Count("SELECT count(*) FROM DatasetGroups"), groups + 1);

    // A group without a name: the missing value is named, not called a conflict.
    set.Insert();
    set.SetFieldValue(2, "notes only");
    form.DBNavigator2->Button(NavButton::Post)->click();
    EXPECT_EQ(Messages().value(3),
              "Unable to save the record; a value is required in column 'Name'");
    EXPECT_EQ(Count("SELECT count(*) FROM DatasetGroups"), groups + 1);
}

TEST_F(SimpleGridsTest, FieldGroupsAreListedInTheirOrderAndAnOrderChangeIsStoredAtOnce)
{
    // The change is made before the window loads its rows. Order 0 puts this group ahead of the
    // others, so the list can only match if it is sorted by that column. The name needs quotes
    // because ORDER is an SQL keyword.
    testsupport::Exec(Other, "UPDATE FieldGroups SET \"Order\" = 0 WHERE ID = 3");
    TformManageDatafieldGroups form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet2;
    ui::DataGrid& grid = *form.DBGrid2;
    EXPECT_EQ(form.windowTitle(), "Manage data field groups");
    EXPECT_EQ(form.panelCaptionRight->text(), "Data field groups");
    EXPECT_EQ(Column(set, "Name"),
              (QStringList{"Vegetation structure", "General", "Site", "Location"}));
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.columnWidth(1), 200);
    EXPECT_EQ(grid.columnWidth(2), 50);
    // Column 0 is hidden and takes no room, so only the two visible widths and the margin come
    // off: 800 leaves 520.
    EXPECT_EQ(grid.columnWidth(3), grid.width() - 200 - 50 - 30);

    // The order number through its spinner; leaving the row stores it.
    set.SetCurrentRow(RowOf(set, "Name", "Location"));
    grid.SetCurrentColumn(2);
    grid.setFocus();
    grid.edit(grid.currentIndex());
    // The editor exists only while the cell is being edited, and Qt makes it a descendant of the
    // grid, so it can be found from there.
    auto* spin = grid.findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), 4);
    spin->setValue(9);
    QTest::keyClick(spin, Qt::Key_Return);
    // Qt's stock delegates put off the commit after Return, so the new number reaches the model
    // only once events have run.
    QCoreApplication::processEvents();
    // Return closes the cell but not the row: the 9 is still unsaved. Location is the last row in
    // the list, so Up has a row to move to and thereby stores it.
    EXPECT_EQ(set.State(), ui::RowState::Edit);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(Row("SELECT \"Order\" FROM FieldGroups WHERE Name = 'Location'"), QVariantList{9});
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();

    // A field group that fields use stays.
    set.SetCurrentRow(RowOf(set, "ID", 1));
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Messages(), QStringList{DeleteRefusedByKeys});
    EXPECT_EQ(Count("SELECT count(*) FROM FieldGroups WHERE ID = 1"), 1);
}

TEST_F(SimpleGridsTest, MappedTaxaCanOnlyBeLookedAtAndDeleted)
{
    // The window cannot add rows, so both are stored before it opens.
    Db().StoreOriginalTaxonConcept(1, "Bellis perennis L.", "Bellis perennis");
    Db().StoreOriginalTaxonConcept(1, "Poa anua", "Poa annua");
    TformManageMappedTaxa form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet2;
    ui::DataGrid& grid = *form.DBGrid2;
    EXPECT_EQ(form.windowTitle(), "Manage mapped taxa");
    ASSERT_EQ(set.RecordCount(), 2);
    EXPECT_FALSE(grid.alternatingRowColors());
    EXPECT_EQ(grid.columnWidth(0), 35);
    EXPECT_EQ(grid.columnWidth(1), 200);
    EXPECT_EQ(grid.columnWidth(2), grid.width() - 35 - 200 - 30);
    EXPECT_FALSE(form.btnImport->isVisible());
    for (NavButton b :
         {NavButton::First, NavButton::Last, NavButton::Delete, NavButton::Post, NavButton::Cancel})
        EXPECT_TRUE(form.DBNavigator2->Button(b)->isVisible());
    EXPECT_FALSE(form.DBNavigator2->Button(NavButton::Insert)->isVisible());

    // No insert by key, no editor in any cell.
    grid.setFocus();
    // The key is tried as well as the button, since hiding the button alone would not stop it.
    QTest::keyClick(&grid, Qt::Key_Insert);
    EXPECT_EQ(set.State(), ui::RowState::Browse);
    EXPECT_EQ(set.RecordCount(), 2);
    // Each column is checked in the grid's setting, in the model's flags and by real typing and
    // double-clicking, as any of these could open an editor on its own.
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(grid.IsColumnReadOnly(c));
        EXPECT_FALSE(set.flags(set.index(0, c)) & Qt::ItemIsEditable);
        grid.SetCurrentColumn(c);
        QTest::keyClicks(&grid, "xyz");
        // Item views take mouse events on their viewport, and visualRect() is in viewport
        // coordinates, so the click lands in the middle of the current cell.
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                           grid.visualRect(grid.currentIndex()).center());
        EXPECT_EQ(grid.findChild<QLineEdit*>(), nullptr);
    }
    EXPECT_EQ(set.State(), ui::RowState::Browse);

    set.SetCurrentRow(RowOf(set, "OriginalConcept", "Poa anua"));
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(set.RecordCount(), 1);
    EXPECT_EQ(Row("SELECT OriginalConcept FROM _OriginalTaxonConcepts"),
              QVariantList{"Bellis perennis L."});
    // A delete alone, without any edit, also counts as a change.
    EXPECT_TRUE(form.IsSaved());
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
}

TEST_F(SimpleGridsTest, DatasetGroupDialogAddsAGroupOnceAndReportsAFailedStore)
{
    const qint64 groups = Count("SELECT count(*) FROM DatasetGroups");
    {
        TformManageDatasetGroup dialog(Fixture.Main);
        Show(dialog);
        EXPECT_EQ(dialog.windowTitle(), "Add dataset group");
        // -1 means that no group is set yet, which goes with the "Add" title; the last part of
        // this test sets an id and gets the other title.
        EXPECT_EQ(dialog.ID(), -1);
        EXPECT_FALSE(dialog.btnSave->isEnabled());
        QTest::keyClicks(dialog.edtName, "Grasslands");
        EXPECT_TRUE(dialog.btnSave->isEnabled());
        dialog.edtMetadata->setPlainText("Meadows and pastures");
        dialog.btnSave->click();
        EXPECT_TRUE(dialog.Saved());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Row("SELECT Metadata FROM DatasetGroups WHERE Name = 'Grasslands'"),
              QVariantList{"Meadows and pastures"});
    EXPECT_EQ(Fixture.Main.LastUpdatedCalls, 1);
    {
        // A name that already exists is accepted without a message, unlike in the grid. No second
        // row is added and the stored notes stay as they were; 'other text' is discarded.
        TformManageDatasetGroup dialog(Fixture.Main);
        Show(dialog);
        dialog.edtName->setText("Grasslands");
        dialog.edtMetadata->setPlainText("other text");
        dialog.btnSave->click();
        EXPECT_TRUE(dialog.Saved());
    }
    EXPECT_EQ(Count("SELECT count(*) FROM DatasetGroups"), groups + 1);
    EXPECT_EQ(Row("SELECT Metadata FROM DatasetGroups WHERE Name = 'Grasslands'"),
              QVariantList{"Meadows and pastures"});

    // A store that the database refuses leaves the dialog open and reports it.
    testsupport::Exec(Other,
                      "CREATE TRIGGER NoGroups BEFORE INSERT ON DatasetGroups BEGIN "
                      "SELECT RAISE(ABORT, 'closed'); END");
    {
        // The trigger rejects every insert, whatever the name. A duplicate name could not provoke
        // the failure, because the dialog above treats that as saved.
        TformManageDatasetGroup dialog(Fixture.Main);
        Show(dialog);
        dialog.edtName->setText("Forests");
        dialog.btnSave->click();
        EXPECT_FALSE(dialog.Saved());
        EXPECT_TRUE(dialog.isVisible());
        // This is the only message so far, so the two earlier dialogs reported nothing.
        EXPECT_EQ(Messages(), QStringList{"The dataset group 'Forests' could not be stored"});
    }
    // The count was 1 after the first dialog, so the second and third together added just one
    // call.
    EXPECT_EQ(Fixture.Main.LastUpdatedCalls, 2);

    // With an id the dialog shows that group.
    const int id = Row("SELECT ID FROM DatasetGroups WHERE Name = 'Grasslands'").at(0).toInt();
    TformManageDatasetGroup dialog(Fixture.Main);
    // The id is set before the dialog is shown; title and both fields then come from the stored
    // group.
    dialog.SetID(id);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Manage dataset group");
    EXPECT_EQ(dialog.edtName->text(), "Grasslands");
    EXPECT_EQ(dialog.edtMetadata->toPlainText(), "Meadows and pastures");
}

}  // namespace
