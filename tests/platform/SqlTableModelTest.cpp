// The write-through table model, its grid and navigator over a real SQLite file, checked from a
// second connection: posted, cancelled and deleted rows, refused changes, rows changed
// meanwhile, sorting, and the grid posting a row when the user leaves it.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <ostream>

#include "platform/sqlite/DISQLite3.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/DataNavigator.h"
#include "platform/ui/SqlTableModel.h"
#include "support/SqlRows.h"
#include "support/TempFolder.h"

namespace {

using testsupport::Count;
using testsupport::Exec;
using testsupport::Row;
using testsupport::Rows;
using ui::SqlTableModel;

// Runs the model on one connection and checks it on another: the model reads and writes through
// Db, while Other sees only what has been committed to the same file. Each test starts with a new
// folder and the same three items, IDs 1, 2 and 3, in rows 0, 1 and 2.
class SqlTableModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString file = Folder.File("grid.sqlite");
        Db.SetDatabaseName(file);
        Db.CreateDatabase();
        Exec(Db,
             "CREATE TABLE Items (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, "
             "Qty INTEGER, Weight REAL, Note TEXT DEFAULT 'none')");
        // This index refuses a second item named gamma in the test of refused changes; NOT NULL on
        // Name refuses the item without a name there.
        Exec(Db, "CREATE UNIQUE INDEX Items_index01 ON Items (Name)");
        Exec(Db,
             "CREATE TABLE Uses (ID INTEGER PRIMARY KEY, ItemID INTEGER REFERENCES Items (ID))");
        // Item 2 is NULL in all but its key and name, which exercises lookups and sorting with
        // missing values. The quantities 5 and 12 sort differently as numbers and as texts.
        Exec(Db,
             "INSERT INTO Items (ID, Name, Qty, Weight, Note) VALUES (1, 'beta', 5, 1.25, 'x'), "
             "(2, 'alpha', NULL, NULL, NULL), (3, 'gamma', 12, 0.5, 'y')");
        // Item 3 is in use, so it cannot be deleted once foreign keys are enforced; item 2 still
        // can.
        Exec(Db, "INSERT INTO Uses (ItemID) VALUES (3)");
        Other.SetDatabaseName(file);
        Other.Open();
        // The table was created as Items, so the model has to match its name without regard to
        // case. ORDER BY ID ties row n to ID n + 1, which the row numbers in the tests rely on.
        Model.Open(Db, "items", "SELECT * FROM Items ORDER BY ID");
    }

    // Leaves out the ID, so Name is at position 0 here but is field 1 in the model.
    QVariantList Stored(qint64 id)
    {
        return Row(Other, "SELECT Name, Qty, Weight, Note FROM Items WHERE ID = ?", {id});
    }

    // Members are destroyed in reverse order: the model first, then the two connections, and the
    // folder with the database file last.
    testsupport::TempFolder Folder;
    TDISQLite3Database Db;
    TDISQLite3Database Other;
    SqlTableModel Model;
};

TEST_F(SqlTableModelTest, ReadsFieldsWithTheirKindsAndTheKey)
{
    ASSERT_EQ(Model.FieldCount(), 5);
    EXPECT_EQ(Model.RecordCount(), 3);
    EXPECT_EQ(Model.CurrentRow(), 0);
    EXPECT_TRUE(Model.Field(0).AutoKey);
    EXPECT_TRUE(Model.Field(0).ReadOnly);
    EXPECT_EQ(Model.Field(2).Kind, ui::FieldKind::Integer);
    EXPECT_EQ(Model.Field(3).Kind, ui::FieldKind::Real);
    EXPECT_EQ(Model.Field(4).Kind, ui::FieldKind::Text);
    EXPECT_EQ(Model.FieldIndex("WEIGHT"), 3);
    EXPECT_EQ(Model.data(Model.index(0, 3)).toString(), "1.25");
    EXPECT_EQ(Model.headerData(0, Qt::Vertical).toString(), SqlTableModel::MarkBrowse);
    EXPECT_THROW(Model.SetFieldValue(0, 9), std::logic_error);
    // The query itself is valid; the unknown table name alone makes Open refuse.
    EXPECT_THROW(Model.Open(Db, "NoSuchTable", "SELECT 1"), std::invalid_argument);
}

TEST_F(SqlTableModelTest, PostedEditsAndInsertsAreStoredAtOnceAndCancelRestores)
{
    Model.SetFieldValue(1, "delta");
    // A number given as text, as an editor would give it. The typeof check below shows that it
    // ends up in the file as an integer.
    Model.SetFieldValue(2, "7");
    EXPECT_EQ(Model.State(), ui::RowState::Edit);
    EXPECT_EQ(Model.headerData(0, Qt::Vertical).toString(), SqlTableModel::MarkEdit);
    // Until Post the change lives in the model only, so the second connection still reads the old
    // row.
    EXPECT_EQ(Stored(1), (QVariantList{"beta", 5, 1.25, "x"}));
    Model.Post();
    EXPECT_EQ(Model.State(), ui::RowState::Browse);
    EXPECT_EQ(Stored(1), (QVariantList{"delta", 7, 1.25, "x"}));
    EXPECT_EQ(Row(Other, "SELECT typeof(Qty) FROM Items WHERE ID = 1"), QVariantList{"integer"});

    // An edit of a row whose values are NULL finds it all the same.
    Model.SetCurrentRow(1);
    // Rows are found again by the values that were read, and in SQL a plain = never matches NULL.
    // With Qty and Note NULL here, the post succeeds only if the lookup allows for that.
    Model.SetFieldValue(3, "2.5");
    Model.Post();
    EXPECT_EQ(Stored(2), (QVariantList{"alpha", QVariant(), 2.5, QVariant()}));

    // Cancel puts back what was read; clearing a text makes it NULL.
    Model.SetFieldValue(1, "");
    EXPECT_FALSE(Model.Value(1, 1).isValid());
    Model.Cancel();
    EXPECT_EQ(Model.Value(1, 1).toString(), "alpha");

    Model.Insert();
    EXPECT_EQ(Model.RecordCount(), 4);
    EXPECT_EQ(Model.CurrentRow(), 3);
    EXPECT_EQ(Model.headerData(3, Qt::Vertical).toString(), SqlTableModel::MarkInsert);
    Model.SetFieldValue(1, "epsilon");
    Model.Post();
    // The new row shows its id and the defaults the table gave it.
    const qint64 id = Model.Value(3, 0).toLongLong();
    // The highest ID so far is 3, so AUTOINCREMENT gives 4. Note was never set: 'none' shows that
    // the insert left the column to its default, since an explicit NULL would have been stored as
    // NULL.
    EXPECT_EQ(id, 4);
    EXPECT_EQ(Model.Value(3, 4).toString(), "none");
    EXPECT_EQ(Stored(id), (QVariantList{"epsilon", QVariant(), QVariant(), "none"}));

    Model.Insert();
    Model.SetFieldValue(1, "zeta");
    Model.Cancel();
    EXPECT_EQ(Model.RecordCount(), 4);
    EXPECT_EQ(Model.CurrentRow(), 3);
    EXPECT_EQ(Count(Other, "SELECT count(*) FROM Items"), 4);

    // The text is refused when it is set, not later at Post.
    EXPECT_THROW(Model.SetFieldValue(2, "many"), std::invalid_argument);
}

TEST_F(SqlTableModelTest, RefusedChangesCarryTheirKindAndTheDatabaseMessage)
{
    struct Case {
        const char* Name;
        std::function<void()> Change;
        ui::ChangeKind Kind;
        QString Message;
    };
    // SQLite enforces foreign keys per connection and by default does not, so without this the
    // delete of item 3 below would go through.
    Exec(Db, "PRAGMA foreign_keys = ON");
    const Case cases[] = {
        {"duplicate name",
         [&] {
             Model.SetCurrentRow(0);
             Model.SetFieldValue(1, "gamma");
         },
         ui::ChangeKind::Modify, "SQLite3 Error 19 - UNIQUE constraint failed: Items.Name"},
        {"missing name",
         [&] {
             // Name stays unset while Qty gets a value, so the new row reaches the database and is
             // refused there.
             Model.Insert();
             Model.SetFieldValue(2, 1);
         },
         ui::ChangeKind::Insert, "SQLite3 Error 19 - NOT NULL constraint failed: Items.Name"},
    };
    for (const Case& c : cases) {
        c.Change();
        try {
            Model.Post();
            ADD_FAILURE() << c.Name << ": not refused";
        } catch (const ui::RefusedChange& e) {
            EXPECT_EQ(e.Kind(), c.Kind) << c.Name;
            EXPECT_EQ(e.Message(), c.Message) << c.Name;
        }
        // A refused post leaves the change pending, so the user can correct it. The cancel then
        // clears it, or the next case would start on a row that is still being edited.
        EXPECT_TRUE(Model.HasPendingChange()) << c.Name;
        Model.Cancel();
    }
    EXPECT_EQ(Model.RecordCount(), 3);
    EXPECT_EQ(Model.Value(0, 1).toString(), "beta");
    EXPECT_EQ(Stored(1), (QVariantList{"beta", 5, 1.25, "x"}));

    Model.SetCurrentRow(2);
    try {
        Model.Delete();
        ADD_FAILURE() << "delete of a used row not refused";
    } catch (const ui::RefusedChange& e) {
        EXPECT_EQ(e.Kind(), ui::ChangeKind::Delete);
        EXPECT_EQ(e.Message(), "SQLite3 Error 19 - FOREIGN KEY constraint failed");
    }
    EXPECT_EQ(Model.RecordCount(), 3);
    EXPECT_EQ(Count(Other, "SELECT count(*) FROM Items"), 3);

    Model.SetCurrentRow(1);
    Model.Delete();
    EXPECT_EQ(Model.RecordCount(), 2);
    // The rows below the deleted one move up, so the current row number stays 1 and now means
    // gamma, which was row 2.
    EXPECT_EQ(Model.CurrentRow(), 1);
    EXPECT_EQ(Model.Value(1, 1).toString(), "gamma");
    EXPECT_EQ(Count(Other, "SELECT count(*) FROM Items WHERE ID = 2"), 0);
}

TEST_F(SqlTableModelTest, RowsChangedMeanwhileAreNotOverwritten)
{
    // Only Note changes here, while the model edits Name. That the post is still refused shows
    // that the comparison covers fields the user did not touch.
    Exec(Other, "UPDATE Items SET Note = 'changed' WHERE ID = 1");
    Exec(Other, "DELETE FROM Items WHERE ID = 2");
    Model.SetFieldValue(1, "delta");
    try {
        Model.Post();
        ADD_FAILURE() << "stale update not refused";
    } catch (const ui::RefusedChange& e) {
        EXPECT_EQ(e.Kind(), ui::ChangeKind::Modify);
        EXPECT_EQ(e.Message(),
                  "No stored row has the values that were read; it was changed or deleted "
                  "meanwhile");
    }
    Model.Cancel();
    EXPECT_EQ(Stored(1), (QVariantList{"beta", 5, 1.25, "changed"}));

    Model.SetCurrentRow(1);
    // The row is already gone from the file, yet a delete that finds nothing counts as refused,
    // and the model keeps showing the row until Refresh.
    EXPECT_THROW(Model.Delete(), ui::RefusedChange);
    EXPECT_EQ(Model.RecordCount(), 3);

    Model.Refresh();
    EXPECT_EQ(Model.RecordCount(), 2);
    EXPECT_EQ(Model.Value(0, 4).toString(), "changed");
}

TEST_F(SqlTableModelTest, SortsNullsFirstThenNumbersAndKeepsTheCurrentRecord)
{
    Model.SetCurrentRow(2);  // gamma
    Model.SetSort(2, false);
    auto names = [&] {
        QStringList n;
        for (int r = 0; r < Model.RecordCount(); ++r) n << Model.Value(r, 1).toString();
        return n;
    };
    // Ascending by Qty gives NULL, 5, 12. Compared as texts, "12" would come before "5" and gamma
    // before beta.
    EXPECT_EQ(names(), (QStringList{"alpha", "beta", "gamma"}));
    EXPECT_EQ(Model.CurrentRow(), 2);
    Model.SetSort(2, true);
    EXPECT_EQ(names(), (QStringList{"gamma", "beta", "alpha"}));
    // The current row follows the record, not the position: gamma moves from row 2 to row 0.
    EXPECT_EQ(Model.CurrentRow(), 0);
    Model.SetSort(1, false);
    EXPECT_EQ(names(), (QStringList{"alpha", "beta", "gamma"}));
    // A posted change takes its place in the order; a refresh keeps the order.
    Model.SetCurrentRow(0);
    Model.SetFieldValue(1, "omega");
    Model.Post();
    EXPECT_EQ(names(), (QStringList{"beta", "gamma", "omega"}));
    EXPECT_EQ(Model.CurrentRow(), 2);
    Model.Refresh();
    EXPECT_EQ(names(), (QStringList{"beta", "gamma", "omega"}));
    EXPECT_EQ(Model.SortField(), 1);
}

TEST_F(SqlTableModelTest, GridPostsTheRowThatIsLeftAndTabStaysInTheRow)
{
    ui::DataGrid grid;
    grid.SetDataModel(&Model);
    ui::DataNavigator navigator;
    navigator.SetDataModel(&Model);
    grid.resize(500, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.verticalHeader()->width(), ui::DataGrid::IndicatorWidth);
    EXPECT_EQ(grid.rowHeight(0), ui::DataGrid::RowHeight);

    // Typing opens the cell's editor; Return puts the text into the row without posting it.
    grid.SetCurrentColumn(1);
    grid.setFocus();
    // The key that opens the editor must also become its first character: k here, then "appa"
    // typed into the editor gives "kappa".
    QTest::keyClick(&grid, Qt::Key_K);
    QLineEdit* editor = grid.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "appa");
    EXPECT_EQ(editor->text(), "kappa");
    EXPECT_EQ(editor->maxLength(), 32767);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor hands its text over queued
    EXPECT_EQ(Model.State(), ui::RowState::Edit);
    EXPECT_TRUE(navigator.Button(ui::NavButton::Post)->isEnabled());
    EXPECT_EQ(Stored(1).at(0).toString(), "beta");

    int leaves = 0;
    grid.SetRowLeaveHandler([&] {
        ++leaves;
        Model.Post();
    });
    QTest::keyClick(&grid, Qt::Key_Down);
    // Leaving the row calls the handler once, before the move; since it posts, the current row
    // then becomes 1.
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(Model.CurrentRow(), 1);
    EXPECT_EQ(Stored(1).at(0).toString(), "kappa");
    EXPECT_FALSE(navigator.Button(ui::NavButton::Post)->isEnabled());

    // A handler that cannot post keeps the user on the row.
    grid.SetRowLeaveHandler([&] { ++leaves; });
    Model.SetFieldValue(1, "lambda");
    QTest::keyClick(&grid, Qt::Key_Down);
    // The handler ran but left the change pending, so the grid stays on row 1.
    EXPECT_EQ(leaves, 2);
    EXPECT_EQ(Model.CurrentRow(), 1);
    Model.Cancel();

    grid.SetCurrentColumn(3);
    QTest::keyClick(&grid, Qt::Key_Tab);
    EXPECT_EQ(grid.CurrentColumn(), 4);
    EXPECT_EQ(Model.CurrentRow(), 1);
    // Column 4 is the last of the five, so a second Tab has nowhere to go and must not wrap into
    // the next row.
    QTest::keyClick(&grid, Qt::Key_Tab);
    EXPECT_EQ(grid.CurrentColumn(), 4);
    EXPECT_EQ(Model.CurrentRow(), 1);

    QSignalSpy inserts(&grid, &ui::DataGrid::insertKeyPressed);
    QTest::keyClick(&grid, Qt::Key_Insert);
    EXPECT_EQ(inserts.count(), 1);
    // The Insert key only emits the signal; starting a new row is left to whoever listens.
    EXPECT_EQ(Model.State(), ui::RowState::Browse);
}

}  // namespace
