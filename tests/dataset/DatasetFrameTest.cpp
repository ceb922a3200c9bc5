// The dataset view on the fixture database, offscreen: columns of dataset and selection views,
// in-place editing with history and its refusals, the commands on plot observations, the
// species list, the metadata tab and the document tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <ostream>
#include <sqlite3.h>

#include "DatasetFrameCase.h"
#include "analysis/Forms/CompareSaltWithExpertForm.h"
#include "core/DbModule.h"
#include "core/KSFields.h"
#include "dataset/Forms/CellEdit.h"
#include "dataset/Forms/DatasetFrame.h"
#include "dataset/Forms/DatasetGridModel.h"
#include "dataset/Forms/DatasetMetadataFrame.h"
#include "dataset/Forms/PdfView.h"
#include "dataset/Forms/SpeciesGridModel.h"
#include "platform/ui/GridRoles.h"
#include "platform/ui/VirtualGrid.h"
#include "support/ModalWindows.h"

namespace {

constexpr int TotalCoverField = 16;  // integer, 0 to 100
constexpr int AltitudeField = 13;    // integer without range

using DatasetFrameTest = datasetview::DatasetFrameCase;

// Opens dataset 1 and then a selection of three observations in the same test, so the two column
// layouts can be compared. Three columns without caption, PlotID and PlotObsID come first in both;
// the selection view puts a Dataset column at 5, which moves its first header field from column 5
// to column 6.
TEST_F(DatasetFrameTest, DatasetAndSelectionViewsHaveTheirColumnSets)
{
    OpenDataset(1);
    const QStringList dataset = Captions();
    ASSERT_GE(dataset.size(), 6);
    EXPECT_EQ(dataset.mid(0, 5), (QStringList{"", "", "", "PlotID", "PlotObsID"}));
    EXPECT_EQ(dataset.size(), 5 + Frame->HeaderFields().Count());
    EXPECT_EQ(dataset.at(5), Frame->HeaderFields()[0]->Description);
    EXPECT_EQ(Frame->RowCount(), 2);
    EXPECT_EQ(Cell(0, 4), "1");
    EXPECT_EQ(Frame->objectName(), "frameDataset");
    EXPECT_EQ(Frame->cmxFields->itemText(0), "<All columns>");
    // One entry for all columns, then one for each header field; the fixed columns are not
    // offered.
    EXPECT_EQ(Frame->cmxFields->count(), 1 + Frame->HeaderFields().Count());
    ASSERT_FALSE(Main().ObservationCounters.isEmpty());
    EXPECT_EQ(Main().ObservationCounters.last(), "Plot observation 1/2");

    OpenSelection({1, 2, 3});
    const QStringList selection = Captions();
    EXPECT_EQ(selection.mid(0, 6), (QStringList{"", "", "", "PlotID", "PlotObsID", "Dataset"}));
    EXPECT_EQ(Frame->RowCount(), 3);
    EXPECT_EQ(Cell(0, 5), "Beech forests");
    EXPECT_EQ(Cell(2, 5), "Heathlands");
    EXPECT_TRUE(Frame->IsSelectionView());
    // Lookup captions, and a field with only a former value (the empty remark of observation 2).
    const int country = ColumnOfField(2);
    ASSERT_GE(country, 0);
    EXPECT_EQ(Cell(0, country),
              Row("SELECT Description1 FROM LookupData WHERE LookupTableID = 3 AND Code = 'NL'")
                  .value(0).toString());
    const int remarks = ColumnOfField(36);
    ASSERT_GE(remarks, 0);
    EXPECT_EQ(Cell(0, remarks), "Old beech stand");
    // State takes a stored row and a field position, not a grid row and a grid column. StoredRow
    // maps the row, and subtracting the six leading columns of the selection view maps the column.
    // The result 1 means one former value and no current one.
    EXPECT_EQ(Frame->Rows().State(Frame->HeaderModel().StoredRow(1), remarks - 6), 1);
    EXPECT_EQ(Cell(1, remarks), "former remark");
    // Every row is in the current selection: the selection background.
    EXPECT_EQ(Frame->HeaderModel().data(Frame->HeaderModel().index(1, 7), Qt::BackgroundRole).value<QColor>(),
              QColor(255, 255, 150));
}

TEST_F(DatasetFrameTest, EveryColumnIsAsWideAsItsCaption)
{
    // Both layouts are measured, since the selection view has a column more. The species list is
    // filled from the focused row, so a row is focused before ShowSpeciesData runs.
    for (const bool selection : {false, true}) {
        if (selection)
            OpenSelection({1, 2, 3});
        else
            OpenDataset(1);
        Frame->VTHeader->FocusRow(0, 4);
        Frame->ShowSpeciesData();
        ASSERT_GT(Frame->SpeciesModel().rowCount(), 0);
        for (ui::VirtualGrid* grid : {Frame->VTHeader, Frame->VTSpecies}) {
            const QFontMetrics metrics(grid->horizontalHeader()->font());
            QAbstractItemModel* model = grid->model();
            // Columns 0 to 2 of the plot grid have empty captions, so measuring starts at 3.
            for (int c = 3; c < model->columnCount(); ++c) {
                // A hidden or zero-width column shows no caption that could be cut off.
                if (grid->isColumnHidden(c) || grid->columnWidth(c) == 0) continue;
                const QString caption = model->headerData(c, Qt::Horizontal).toString();
                // Strictly wider than the bare text, so the caption never touches the edge; the
                // check below compares with the header's own hint, which also counts its margins.
                EXPECT_GT(grid->columnWidth(c), metrics.horizontalAdvance(caption))
                    << caption.toStdString() << (selection ? " (selection)" : "");
                EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c))
                    << caption.toStdString();
            }
        }
    }
}

TEST_F(DatasetFrameTest, EmptyDatasetShowsColumnsAndNoRows)
{
    // The new dataset borrows an existing group through MIN(ID) and uses list and profile 1, so it
    // differs from the fixture's datasets in having no plots. The columns must come from the
    // profile even when there is no row to show.
    Exec("INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
         "SELECT 9, 'Empty', MIN(ID), 1, 1 FROM DatasetGroups");
    OpenDataset(9);
    EXPECT_EQ(Frame->RowCount(), 0);
    EXPECT_EQ(Frame->HeaderModel().columnCount(), 5 + Frame->HeaderFields().Count());
    EXPECT_TRUE(Main().ObservationCounters.isEmpty());
    EXPECT_FALSE(Frame->HasRows());
}

TEST_F(DatasetFrameTest, TableEditStoresTheValueWithItsHistory)
{
    // The seeded 120 has no Deleted mark, so it is the current value. The two edits that follow
    // then give a chain of three values: 120, 130, 140.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
         "VALUES (1, ?, 120)", {AltitudeField});
    OpenDataset(1, emTable);
    const int column = ColumnOfField(AltitudeField);
    ASSERT_GE(column, 0);
    EXPECT_EQ(Cell(0, column), "120");
    TypeIntoCell(0, column, "130");
    TypeIntoCell(0, column, "140");
    EXPECT_EQ(Cell(0, column), "140");
    const int position = Frame->HeaderFields().IndexByID(AltitudeField);
    // A cell with a current value has state 999 plus the number of its former values. Here 130 and
    // 120 are former and 140 is current, so the state is 999 + 2 = 1001.
    EXPECT_EQ(Frame->Rows().State(Frame->HeaderModel().StoredRow(0), position), 1001);
    // The history runs from newest to oldest and includes the current value.
    EXPECT_EQ(Db().GetHistory(1, AltitudeField, dtInteger), "140\n130\n120");
    EXPECT_EQ(Frame->HeaderModel().data(Frame->HeaderModel().index(0, column), Qt::ForegroundRole)
                  .value<QColor>(),
              QColor(74, 74, 255));
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join('|').toStdString();
    EXPECT_GE(Main().LastUpdatedCalls, 2);
}

// Emptying a cell keeps its row in the table: the value is marked Deleted and becomes history. The
// state therefore drops from the 999 range to the plain count of former values.
TEST_F(DatasetFrameTest, EmptyingACellLeavesFormerValuesOnly)
{
    OpenDataset(1, emTable);
    const int column = ColumnOfField(TotalCoverField);
    ASSERT_GE(column, 0);
    // A null string stands for the emptied editor. EndEdit returns true because something was
    // written.
    EXPECT_TRUE(Frame->CellEditor().EndEdit(0, column, QString()));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE PlotObservationID = 1 "
                    "AND FieldID = ? AND Deleted ISNULL", {TotalCoverField}), 0);
    // The one former row, as the database counts it.
    EXPECT_EQ(Frame->Rows().State(Frame->HeaderModel().StoredRow(0),
                                  Frame->HeaderFields().IndexByID(TotalCoverField)), 1);
    // Focus goes to row 1 first, so the strike-out is read from a cell outside the focused row.
    Frame->HeaderModel().SetFocusedCell(1, 4);
    EXPECT_TRUE(Frame->HeaderModel().data(Frame->HeaderModel().index(0, column), ui::StrikeOutRole).toBool());
}

TEST_F(DatasetFrameTest, AFormerValueTypedBackIntoItsEmptyEditorIsStoredAsCurrent)
{
    constexpr int DateField = 9;
    // Each case plants one row with Deleted = 1, so the field has a former value and no current
    // one. Typed is what goes into the editor and Shown what the grid must display afterwards; for
    // the date these differ, dashes going in and slashes coming out.
    const struct {
        int Field;
        const char* Former;  // the SQL of the single former value
        QString Typed;
        QString Shown;
    } cases[] = {
        {AltitudeField,
         "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
         "ValueInteger, Deleted) VALUES (1, ?, 120, 1)",
         "120", "120"},
        {DateField,
         "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
         "ValueFloat, Deleted) VALUES (1, ?, julianday('2001-05-17'), 1)",
         "2001-05-17", "2001/05/17"},
    };
    // The editor starts empty; left empty, it changes nothing.
    for (const auto& c : cases)
        for (const QString& typed : {QString(), c.Typed}) {
            SCOPED_TRACE(c.Typed.toStdString() + " typed: " + typed.toStdString());
            // The passes share one database, and the pass before has left its rows there. Without
            // this delete the expected lists and states below would be off by those rows.
            Exec(
                "DELETE FROM PlotObservationHeaderData WHERE PlotObservationID = 1 AND FieldID = ?",
                {c.Field});
            Exec(c.Former, {c.Field});
            OpenDataset(1, emTable);
            const int column = ColumnOfField(c.Field);
            ASSERT_GE(column, 0);
            const int stored = Frame->HeaderModel().StoredRow(0);
            const int position = Frame->HeaderFields().IndexByID(c.Field);
            // One former value and nothing current is the starting point the rest of the pass
            // relies on.
            ASSERT_EQ(Frame->Rows().State(stored, position), 1);
            QLineEdit* line = OpenCellEditor(0, column);
            ASSERT_NE(line, nullptr);
            // The editor does not offer the former value. That is why typing the very same text
            // has to count as a new entry and not as an unchanged one.
            EXPECT_EQ(line->text(), QString());
            line->setText(typed);
            QTest::keyClick(line, Qt::Key_Return);
            QApplication::processEvents();
            QList<int> deleted;
            for (const QVariantList& r :
                 Rows("SELECT IFNULL(Deleted, 0) FROM PlotObservationHeaderData WHERE "
                      "PlotObservationID = 1 AND FieldID = ? ORDER BY ID",
                      {c.Field}))
                deleted << r[0].toInt();
            // In ID order, 1 is the planted former row and 0 a current one. Return on an empty
            // editor leaves {1}; typing the value adds a current row behind it, {1, 0}, and does
            // not revive the old row.
            EXPECT_EQ(deleted, typed.isEmpty() ? QList<int>({1}) : QList<int>({1, 0}));
            // With the typed value the state is 999 + 1 = 1000; without it the single former value
            // still counts as 1.
            EXPECT_EQ(Frame->Rows().State(stored, position), typed.isEmpty() ? 1 : 1000);
            if (!typed.isEmpty()) EXPECT_EQ(Cell(0, column), c.Shown);
        }
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join('|').toStdString();
}

// Two kinds of refusal run one after the other: text that does not parse, and a user without
// editing rights. Messages pile up across both, so the indexes below depend on the order of the
// steps.
TEST_F(DatasetFrameTest, RefusedEditsStoreNothing)
{
    OpenDataset(1, emTable);
    const int column = ColumnOfField(TotalCoverField);
    ASSERT_GE(column, 0);
    const QString before = Cell(0, column);
    // Counts the whole table, former values included, so a row written for any field or
    // observation would show up at the end.
    const qint64 rows = Count("SELECT COUNT(*) FROM PlotObservationHeaderData");

    // Text that is no integer.
    EXPECT_FALSE(Frame->CellEditor().EndEdit(0, column, "abc"));
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Text,
              QStringLiteral("Invalid integer value (abc) for field %1 of plot observation 1").arg(TotalCoverField));

    // A guest.
    Main().Roles = TSetOfAccessRoles{arViewer};
    Frame->VTHeader->FocusRow(0, column);
    // Rights are checked at two places, when editing starts and when a value is handed in. Each
    // attempt gives its own message, which together with the earlier one makes three.
    Frame->StartCellEdit();
    EXPECT_FALSE(Frame->VTHeader->IsEditing());
    EXPECT_FALSE(Frame->CellEditor().EndEdit(0, column, "77"));
    ASSERT_EQ(Dialogs->Messages.size(), 3);
    EXPECT_EQ(Dialogs->Messages[1].Text,
              "You are not allowed to modify data: log in with the 'Editor' or 'Manager' profile");
    EXPECT_EQ(Cell(0, column), before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData"), rows);
    // The query selects the value itself, so Count returns the stored cover and not a number of
    // rows. It must equal the text the cell had at the start.
    EXPECT_EQ(Count("SELECT ValueInteger FROM PlotObservationHeaderData WHERE PlotObservationID = 1 "
                    "AND FieldID = ? AND Deleted ISNULL", {TotalCoverField}),
              before.toLongLong());
}

TEST_F(DatasetFrameTest, DateEntriesAreReadInBothOrdersAndFutureDatesRefused)
{
    OpenDataset(1, emTable);
    int dateField = -1;
    // Looks the date field up by type; with several date fields the last one wins, and -1 remains
    // if there is none.
    for (int k = 0; k < Frame->HeaderFields().Count(); ++k)
        if (Frame->HeaderFields()[k]->DataType == dtDate) dateField = Frame->HeaderFields()[k]->ID;
    ASSERT_GT(dateField, 0);
    const int column = ColumnOfField(dateField);
    EXPECT_TRUE(Frame->CellEditor().EndEdit(0, column, "2001-05-17"));
    EXPECT_EQ(Cell(0, column), "2001/05/17");
    EXPECT_FALSE(Frame->CellEditor().EndEdit(0, column, "17-05-2001"));  // the same date: nothing
    // Day first, on the other row: the entry must give the same date as the year-first one in row
    // 0.
    EXPECT_TRUE(Frame->CellEditor().EndEdit(1, column, "17-05-2001"));
    EXPECT_EQ(Cell(1, column), "2001/05/17");
    EXPECT_FALSE(Frame->CellEditor().EndEdit(0, column, "2999-01-01"));
    // 31 can be a day but not a month, so neither order gives a date.
    EXPECT_FALSE(Frame->CellEditor().EndEdit(0, column, "31-31-2001"));
    // EndEdit returns false both for a refused value and for an unchanged one. Only two messages
    // for three false results shows that the repeated date was passed over silently.
    EXPECT_EQ(Dialogs->Texts(), (QStringList{"Future date is not allowed", "Date not correct"}));
    EXPECT_EQ(Cell(0, column), "2001/05/17");
}

TEST_F(DatasetFrameTest, LockedDatabaseIsReportedOnceAndTheViewStaysUsable)
{
    OpenDataset(1, emTable);
    const int column = ColumnOfField(TotalCoverField);
    ASSERT_GE(column, 0);
    // A second connection takes the exclusive lock, so the view's own connection finds the
    // database busy when it tries to store the edit.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Db().DBMain.DatabaseName().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Shortens the wait for the lock to 100 ms, so the edit fails quickly. This setting belongs to
    // the connection and can be made while the other one holds the lock.
    Exec("PRAGMA busy_timeout = 100");
    EXPECT_FALSE(Frame->CellEditor().EndEdit(0, column, "50"));
    // The lock has to go before the second attempt below, or that would fail as well.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"SQLite3 Error 5 - database is locked"});
    EXPECT_NE(Cell(0, column), "50");
    // The same value is accepted once the lock is gone. Had the failed attempt left 50 in the
    // view's data, this entry would count as unchanged and return false.
    EXPECT_TRUE(Frame->CellEditor().EndEdit(0, column, "50"));
    EXPECT_EQ(Cell(0, column), "50");
}

TEST_F(DatasetFrameTest, CoordinateAndReadOnlyFieldsAreNotEditedInTheGrid)
{
    OpenDataset(1, emTable);
    const int column = ColumnOfField(TotalCoverField);
    ASSERT_GE(column, 0);
    // HeaderFields hands out const fields, hence the cast. An ordinary integer field is made
    // read-only to show that the flag alone keeps the editor closed, with the message about
    // coordinates.
    const_cast<TKSField*>(Frame->HeaderFields()[Frame->HeaderFields().IndexByID(TotalCoverField)])->ReadOnly = true;
    Frame->VTHeader->FocusRow(0, column);
    Frame->StartCellEdit();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"For modifying geographic coordinates swich to form edit mode"});
    EXPECT_FALSE(Frame->VTHeader->IsEditing());
    // The name is matched without regard to case, and a merely similar name such as ALTITUDE does
    // not match.
    EXPECT_TRUE(TCellEditLink::IsCoordinateField("latitude"));
    EXPECT_FALSE(TCellEditLink::IsCoordinateField("ALTITUDE"));
}

TEST_F(DatasetFrameTest, DeleteAndUndeleteAskAndMarkTheRows)
{
    OpenDataset(1);
    Frame->VTHeader->FocusRow(0, 4);
    // Answers are queued before the command, because the question is asked and answered inside the
    // call.
    Dialogs->Answers << ui::Answer::Yes;
    Frame->DeletePlotObservation();
    EXPECT_EQ(Dialogs->Questions, QStringList{"Do you want to delete observation 1?"});
    EXPECT_EQ(Count("SELECT Deleted FROM PlotObservations WHERE ID = 1"), 1);
    // The row stays in the grid and is only marked, since deleted rows are still shown at this
    // point.
    EXPECT_TRUE(Frame->Rows().Info(Frame->HeaderModel().StoredRow(0)).Deleted);
    EXPECT_GE(Main().DatasetCountCalls, 1);

    // The Delete key on the deleted row undeletes it; a guest's Delete key does nothing.
    Frame->VTHeader->FocusRow(0, 4);
    Main().Roles = TSetOfAccessRoles{arViewer};
    QTest::keyClick(Frame->VTHeader, Qt::Key_Delete);
    // Still the one question from before: the guest's key press is dropped before anything is
    // asked.
    EXPECT_EQ(Dialogs->Questions.size(), 1);
    Main().Roles = TSetOfAccessRoles{arViewer, arEditor};
    Dialogs->Answers << ui::Answer::Yes;
    QTest::keyClick(Frame->VTHeader, Qt::Key_Delete);
    EXPECT_EQ(Dialogs->Questions.value(1), "Do you want to undelete plot observation 1?");
    // Undeleting sets Deleted back to NULL, the value that queries for live rows test with ISNULL.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations WHERE ID = 1 AND Deleted ISNULL"), 1);

    // Hiding deleted rows.
    Dialogs->Answers << ui::Answer::Yes;
    Frame->VTHeader->FocusRow(1, 4);
    Frame->DeletePlotObservation();
    // The click switches the showing of deleted rows off. Observation 2 was just deleted and 1
    // undeleted, so one of two rows is left and the counter follows.
    Frame->chkShowDeletedPlots->click();
    EXPECT_EQ(Frame->RowCount(), 1);
    EXPECT_EQ(Main().ObservationCounters.last(), "Plot observation 1/1");
}

TEST_F(DatasetFrameTest, ARefusedDeleteOrUndeleteLeavesTheRowAsTheDatabaseHoldsIt)
{
    OpenDataset(1);
    // Reads the mark from the view's own row data, so it can be compared with what the database
    // holds.
    const auto deletedInView = [&](int row) {
        return Frame->Rows().Info(Frame->HeaderModel().StoredRow(row)).Deleted;
    };
    // Observations 1 and 2 deleted together; the database refuses the second.
    Exec(
        "CREATE TRIGGER refuse BEFORE UPDATE OF Deleted ON PlotObservations WHEN NEW.ID = 2 "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // Focusing row 1 selects it, and the additive select then joins row 0 to it. SelectedRows
    // gives them in grid order, whatever the order of selecting.
    Frame->VTHeader->FocusRow(1, 4);
    Frame->VTHeader->selectionModel()->select(
        Frame->HeaderModel().index(0, 4), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(Frame->VTHeader->SelectedRows(), (QList<int>{0, 1}));
    Dialogs->Answers << ui::Answer::Yes;
    QTest::keyClick(Frame->VTHeader, Qt::Key_Delete);
    EXPECT_EQ(Dialogs->Questions, QStringList{"Do you want to delete 2 observations?"});
    EXPECT_EQ(Dialogs->Texts(), QStringList{"SQLite3 Error 19 - refused by the test"});
    // Deleting several observations is not all or nothing: 1 stays deleted although 2 was refused.
    // The view has to show exactly this mixed result.
    EXPECT_EQ(Rows("SELECT ID, IFNULL(Deleted, 0) FROM PlotObservations WHERE ID IN (1, 2) "
                   "ORDER BY ID"),
              (QList<QVariantList>{{1, 1}, {2, 0}}));
    EXPECT_TRUE(deletedInView(0));
    EXPECT_FALSE(deletedInView(1));

    // Undeleting observation 1 refused: it stays deleted, in the view too.
    Exec("DROP TRIGGER refuse");
    // The trigger now guards observation 1. It reuses the name, so the former one had to be
    // dropped first.
    Exec(
        "CREATE TRIGGER refuse BEFORE UPDATE OF Deleted ON PlotObservations WHEN NEW.ID = 1 "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    Dialogs->Messages.clear();
    Frame->VTHeader->FocusRow(0, 4);
    Dialogs->Answers << ui::Answer::Yes;
    QTest::keyClick(Frame->VTHeader, Qt::Key_Delete);
    // Only Messages was cleared, so the first question is still in the list and this one has index
    // 1.
    EXPECT_EQ(Dialogs->Questions.value(1), "Do you want to undelete plot observation 1?");
    EXPECT_EQ(Dialogs->Texts(), QStringList{"SQLite3 Error 19 - refused by the test"});
    EXPECT_EQ(Count("SELECT Deleted FROM PlotObservations WHERE ID = 1"), 1);
    EXPECT_TRUE(deletedInView(0));
}

TEST_F(DatasetFrameTest, ALogicalCellStoresOnlyAChangeAndCountsItsHistory)
{
    // Adds a logical field of type L, which needs a row in ProfileData as well to become a column
    // of profile 1. Both are in place before the view is opened, since it takes its fields from
    // there.
    Exec(
        "INSERT INTO Fields (FieldDomainID, DataTypeID, FieldName, FieldType, Description) "
        "VALUES (1, 4, 'FENCED', 'L', 'Fenced')");
    const qint64 field = Count("SELECT last_insert_rowid()");
    Exec("INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\") VALUES (1, ?, 99, 1)",
         {field});
    Exec(
        "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
        "VALUES (1, ?, 'Y')",
        {field});
    OpenDataset(1, emTable);
    const int column = ColumnOfField(int(field));
    ASSERT_GE(column, 0);
    const int stored = Frame->HeaderModel().StoredRow(0);
    const int position = Frame->HeaderFields().IndexByID(int(field));
    // Lists the stored values in ID order with a "-" behind each former one, so {"Y-", "N"} reads
    // as Y replaced by N.
    const auto rows = [&] {
        QStringList values;
        for (const QVariantList& r :
             Rows("SELECT ValueString, Deleted FROM PlotObservationHeaderData WHERE "
                  "PlotObservationID = 1 AND FieldID = ? ORDER BY ID",
                  {field}))
            values << r[0].toString() + (r[1].isNull() ? "" : "-");
        return values;
    };
    // The cases build on each other and must keep their order. Each gives the box value handed in,
    // whether a write is expected, the rows afterwards and the state. In the last one Y joins two
    // former values, giving 999 + 2 = 1001, even though one of them is also a Y.
    const struct {
        const char* Box;
        bool Stored;
        QStringList Rows;
        int State;
    } cases[] = {
        // clang-format off
        {"Y", false, {"Y"}, 999},               // left as it was: nothing written
        {"N", true, {"Y-", "N"}, 1000},         // the former value counts as history
        {"N", false, {"Y-", "N"}, 1000},
        {"", true, {"Y-", "N-"}, 2},            // grayed: former values only
        {"", false, {"Y-", "N-"}, 2},
        {"Y", true, {"Y-", "N-", "Y"}, 1001},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Frame->CellEditor().EndEdit(0, column, c.Box), c.Stored) << c.Box;
        EXPECT_EQ(rows(), c.Rows) << c.Box;
        EXPECT_EQ(Frame->Rows().State(stored, position), c.State) << c.Box;
    }
    Frame->HeaderModel().SetFocusedCell(1, 4);
    EXPECT_EQ(Frame->HeaderModel()
                  .data(Frame->HeaderModel().index(0, column), Qt::ForegroundRole)
                  .value<QColor>(),
              QColor(74, 74, 255));
    EXPECT_TRUE(Dialogs->Messages.isEmpty()) << Dialogs->Texts().join('|').toStdString();
}

TEST_F(DatasetFrameTest, SelectionCommands)
{
    OpenSelection({1, 2, 3});
    // Removing from a grid of several rows; with one row nothing happens.
    Frame->VTHeader->FocusRow(1, 4);
    Frame->DeletePlotObservationFromSelection();
    EXPECT_EQ(Frame->RowCount(), 2);
    // The removal reaches the stored selection as well as the grid.
    EXPECT_EQ(Db().TempCount(), 2);
    EXPECT_FALSE(Db().TempIncludesPlotObservationID(2));
    EXPECT_GE(Main().UpdateStatusCalls, 1);

    Frame->SelectAll(false);
    EXPECT_EQ(Db().TempCount(), 0);
    Frame->SelectAll(true);
    // SelectAll works on the rows in the grid. Observation 2 has left it, so selecting all brings
    // back two and not three.
    EXPECT_EQ(Db().TempCount(), 2);
    Frame->GoToPlotObservation(3);
    EXPECT_EQ(Frame->CurrentPlotObsID(), 3);
    EXPECT_EQ(Cell(Frame->VTHeader->FocusedRow(), 4), "3");
    // Space toggles the focused row. Observation 3 was selected by SelectAll, so it drops out.
    QTest::keyClick(Frame->VTHeader, Qt::Key_Space);
    EXPECT_FALSE(Db().TempIncludesPlotObservationID(3));

    Db().TempAddPlotObservationIDs({1}, true);
    OpenDataset(SelectionDatasetID);
    ASSERT_EQ(Frame->RowCount(), 1);
    Frame->VTHeader->FocusRow(0, 4);
    Frame->DeletePlotObservationFromSelection();
    EXPECT_EQ(Frame->RowCount(), 1);
    EXPECT_EQ(Db().TempCount(), 1);
}

TEST_F(DatasetFrameTest, MovingToTheOwnDatasetNameIsRefused)
{
    OpenDataset(1);
    // Differs from the dataset's own name only in case, so names are compared without regard to
    // it.
    Dialogs->Inputs << "beech FORESTS";
    bool created = false;
    EXPECT_FALSE(Frame->MoveSelectedPlots(created));
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"The name you have entered is already in use in a different section of the database"});

    // The two selected observations are what gets moved. The name is new this time, so a dataset
    // is created and the flag passed by reference reports it.
    Db().TempAddPlotObservationIDs({1, 2}, true);
    Dialogs->Inputs << "Beech forests 2";
    EXPECT_TRUE(Frame->MoveSelectedPlots(created));
    EXPECT_TRUE(created);
    EXPECT_EQ(Dialogs->Texts().last(), "2 plot observations have been moved");
    // Dataset membership sits on the plot and not on the observation, so the move is checked in
    // Plots.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Plots p JOIN Datasets d ON d.ID = p.DatasetID "
                    "WHERE d.Name = 'Beech forests 2'"), 2);
}

TEST_F(DatasetFrameTest, SpeciesListAndCounterOfTheFocusedRow)
{
    OpenDataset(1);
    // Run before the species list is shown, so the list is read with one of its three taxa already
    // deleted.
    Exec("UPDATE SpeciesObservations SET Deleted = 1 WHERE PlotObservationID = 1 AND TaxonID = 6");
    Frame->VTHeader->FocusRow(0, 4);
    Frame->ShowSpeciesData();
    EXPECT_EQ(Frame->lblSpeciesCount->text(), "2 taxa (+ 1 del.)");
    // The deleted taxon is listed too, 2 + 1 = 3, until the click below hides it.
    EXPECT_EQ(Frame->SpeciesModel().rowCount(), 3);
    Frame->chkDeletedTaxa->click();
    EXPECT_EQ(Frame->SpeciesModel().rowCount(), 2);
    const QStringList captions{
        Frame->SpeciesModel().headerData(0, Qt::Horizontal).toString(),
        Frame->SpeciesModel().headerData(1, Qt::Horizontal).toString(),
        Frame->SpeciesModel().headerData(2, Qt::Horizontal).toString()};
    EXPECT_EQ(captions, (QStringList{"Species name", "Stratum", "Cover"}));
    // The Cover title sorts the species list, not the plot grid.
    const QString firstPlot = Cell(0, 4);
    // The signal is sent directly from the species grid. Both grids have a column 2, so a mixed-up
    // handler would reorder the plots.
    Frame->VTSpecies->titleClicked(2);
    EXPECT_EQ(Cell(0, 4), firstPlot);
    EXPECT_EQ(Frame->SpeciesModel().data(Frame->SpeciesModel().index(0, 2)).toString(), "1");
}

TEST_F(DatasetFrameTest, SyntaxonNamesAndComparisonOfTheLastColumns)
{
    // The conversion is not a plain lower-casing: RQuercetum keeps its Q, and in ABCDEFGH only A,
    // D and G change. The empty string must pass through unchanged.
    struct Case {
        QString In, Out;
    } cases[] = {{"Quercion roboris", "quercion roboris"}, {"RQuercetum", "rQuercetum"},
                 {"ABCDEFGH", "aBCdEFgH"},                  {"AbcGefgh", "abcGefgh"},
                 {"", ""},                                  {"Ab", "ab"}};
    for (const Case& c : cases) EXPECT_EQ(TframeDataset::SyntaxonName(c.In), c.Out) << c.In.toStdString();

    Exec("INSERT INTO Datasets (ID, Name, DatasetGroupID, TaxonListID, ProfileID) "
         "SELECT 9, 'Empty', MIN(ID), 1, 1 FROM DatasetGroups");
    OpenDataset(9);
    // No row to count: no match rather than a division by zero.
    testsupport::WhenModal<TformCompareSaltWithExpert>([](TformCompareSaltWithExpert& form) {
        ASSERT_EQ(form.Table->rowCount(), 3);
        EXPECT_EQ(form.Cell(1, 4), "Total: 0");
        EXPECT_EQ(form.Cell(2, 4), "Match: 0.0%");
    });
    // The form is modal and holds this call until it is closed, so the handler has to be
    // registered beforehand.
    Frame->CompareLastTwoColumns();
}

TEST_F(DatasetFrameTest, MetadataTabOfASelectionViewFillsThePlotObservationPart)
{
    Exec("UPDATE PlotObservations SET ChangedWhen = julianday('2021-03-04') WHERE ID = 1");
    // Without a WHERE the text goes to all datasets, so it is found whichever one observation 1
    // belongs to.
    Exec("UPDATE Datasets SET Metadata = 'Collected by the sample team'");
    OpenSelection({1, 2});
    Frame->VTHeader->FocusRow(0, 4);
    QApplication::processEvents();
    Frame->PageControl->setCurrentIndex(TframeDataset::tsMetadata);
    TframeDatasetMetadata& m = *Frame->frameMetadata;
    EXPECT_EQ(m.DatasetID(), SelectionDatasetID);
    // A selection can span several datasets, so the name stays empty while the fields of the
    // focused observation are filled.
    EXPECT_EQ(m.edtName->text(), "");
    EXPECT_EQ(m.edtChangedBy->text(), "sample");
    EXPECT_FALSE(m.edtChangedWhen->text().isEmpty());
    EXPECT_EQ(m.edtAvailability->text(), "Free");
    EXPECT_EQ(m.edtMetadata->toPlainText(), "Collected by the sample team");
    // Observation 1 was given a change date and 2 was not. The empty field shows that the earlier
    // date does not linger when the observation changes.
    m.UpdateData(SelectionDatasetID, 2);
    EXPECT_EQ(m.edtChangedWhen->text(), "");
    EXPECT_EQ(m.edtGUID->text(), "0b5e0000-0000-4000-8000-000000000002");

    m.UpdateData(1, 1);
    EXPECT_EQ(m.edtName->text(), "Beech forests");
}

TEST_F(DatasetFrameTest, DocumentTabReadsTheDocumentOnce)
{
    const QString pdf = Main().Folder("docs") + "doc.pdf";
    {
        // The block ends before the file is stored: painter and writer are destroyed there, in
        // that order, and only then is the PDF complete on disk.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(100, 100, "Dataset document");
        writer.newPage();
        painter.drawText(100, 100, "Page two");
    }
    Db().StoreDatasetDocument(1, pdf);
    OpenDataset(1);
    Frame->PageControl->setCurrentIndex(TframeDataset::tsDocument);
    // Leaving the tab and coming back must reuse the document already loaded, hence a single read.
    Frame->PageControl->setCurrentIndex(TframeDataset::tsPlotObservations);
    Frame->PageControl->setCurrentIndex(TframeDataset::tsDocument);
    EXPECT_EQ(Frame->DocumentReads(), 1);
    EXPECT_EQ(Frame->PdfViewer->PageCount(), 2);
    // The path is copied out because the frame is destroyed next, and its file must disappear with
    // it.
    const QString file = Frame->DocumentFile();
    EXPECT_TRUE(QFile::exists(file));
    Frame.reset();
    EXPECT_FALSE(QFile::exists(file));

    // A damaged document shows a note in place of pages.
    const QString damaged = Main().Folder("docs") + "damaged.pdf";
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // It starts like a PDF, but the catalog points to a page tree, object 9, that the file
        // does not contain.
        f.write("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\ntrailer << /Root 1 0 R >>");
    }
    TPdfView view;
    // Either outcome will do, a refused load or a load without pages; what must not happen is
    // success with pages.
    EXPECT_FALSE(view.LoadFile(damaged) && view.PageCount() > 0);
    EXPECT_EQ(view.PageCount(), 0);
}

TEST_F(DatasetFrameTest, ViewPaintsOffscreen)
{
    OpenSelection({1, 2, 3});
    const QImage image = Frame->grab().toImage();
    EXPECT_FALSE(image.isNull());
    // The grabbed image is measured in device pixels, so this width also relies on a pixel ratio
    // of 1.
    EXPECT_EQ(image.width(), 1000);
}

}  // namespace
