// The rows of the dataset view as read from header-data statements: cell texts of every data
// type, the value-state counter, colours and strike-out of each row state, filter and sorting.
#include <gtest/gtest.h>

#include <QFont>
#include <QLocale>
#include <QTemporaryDir>
#include <ostream>

#include "core/KSFields.h"
#include "dataset/DatasetRows.h"
#include "dataset/Forms/DatasetGridModel.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/ui/GridRoles.h"
#include "support/LocaleScope.h"

namespace {

// Positions of the fields below.
enum { pText, pInteger, pReal, pDate, pBoolean, pLookup, pReal0 };

// Builds a field whose FieldName and Description are the same text. The lookup flag is derived
// from the table number: COUNTRY passes 3 and becomes a lookup, while the others leave it at 0 and
// stay plain. Ownership goes to the caller, which hands the field on to Fields.Add.
std::unique_ptr<TKSField> MakeField(int id, TKSDataType type, const QString& name, int decimals = 0,
                                    int lookupTable = 0)
{
    auto f = std::make_unique<TKSField>();
    f->ID = id;
    f->DataType = type;
    f->FieldName = name;
    f->Description = name;
    f->Decimals = static_cast<quint8>(decimals);
    f->LookupTableID = lookupTable;
    f->IsLookup = lookupTable > 0;
    return f;
}

// One header row in the column layout of V_HEADERDATASELECTION.
struct HeaderRow {
    // Member order matters, because the tests fill this struct by position: plot observation,
    // field ID, caption, text, integer, float, then the two deletion flags. A trailing 1 therefore
    // marks the header row deleted, and a trailing 0, 1 marks the plot observation deleted.
    qint64 PlotObs;
    int Field;
    // An empty variant stands for a database NULL. The type of a filled one decides how Load binds
    // it, so 140 arrives as an integer and 12.6 as a double.
    QVariant Caption, Text, Integer, Float;
    int Deleted = 0;  // header row marked deleted
    int ObsDeleted = 0;
};

// Gives each test its own database file in a fresh temporary directory, seven fields, and a row
// store that already knows those fields. Tests describe their input as HeaderRow lists and pass
// them through Load.
class DatasetRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.SetDatabaseName(Dir.path() + QStringLiteral("/rows.db"));
        Db.CreateDatabase();
        // The order of these calls must match the enum of positions above. The tests address cells
        // by that position, while the header rows name the field by its ID, 10 to 16.
        Fields.Add(MakeField(10, dtText, "REMARKS"));
        Fields.Add(MakeField(11, dtInteger, "COVER"));
        Fields.Add(MakeField(12, dtReal, "AREA", 2));
        Fields.Add(MakeField(13, dtDate, "DATE"));
        Fields.Add(MakeField(14, dtBoolean, "GRAZED"));
        // An integer field with lookup table 3: its cell shows the caption of the chosen item
        // instead of the stored number.
        Fields.Add(MakeField(15, dtInteger, "COUNTRY", 0, 3));
        Fields.Add(MakeField(16, dtReal, "HEIGHT", 0));
        // Reset is called here and not in Load, so a second Load within a test adds to the rows
        // that are already there.
        Rows.Reset(&Fields);
    }

    // Sends the rows through a temporary table and reads them back with a SELECT, so the row store
    // receives a real statement with the column types SQLite reports.
    void Load(const std::vector<HeaderRow>& rows)
    {
        // The table survives between calls in one test, hence IF NOT EXISTS. The DELETE empties
        // it, or a second Load would deliver the rows of the first one again.
        Db.Execute(QStringLiteral(
            "CREATE TEMP TABLE IF NOT EXISTS h (po, field, caption, text, i, f, deleted, "
            "obsdeleted); DELETE FROM h"));
        auto ins = Db.Prepare(QStringLiteral("INSERT INTO h VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        int n = 0;
        for (const HeaderRow& r : rows) {
            ins->Bind_Int64(1, r.PlotObs);
            ins->Bind_Int(2, r.Field);
            // Binds by the type of the variant: invalid becomes NULL, double and int keep their
            // type, and anything else goes in as text. A 64-bit integer would also take the text
            // branch, so new test rows should use plain int literals.
            const auto bind = [&](int i, const QVariant& v) {
                if (!v.isValid()) ins->Bind_Null(i);
                else if (v.typeId() == QMetaType::Double) ins->Bind_Double(i, v.toDouble());
                else if (v.typeId() == QMetaType::Int) ins->Bind_Int(i, v.toInt());
                else ins->Bind_Str(i, v.toString());
            };
            bind(3, r.Caption);
            bind(4, r.Text);
            bind(5, r.Integer);
            bind(6, r.Float);
            ins->Bind_Int(7, r.Deleted);
            // A plot observation that is not deleted gets NULL here and not 0, unlike the deleted
            // flag of the header row just before it.
            if (r.ObsDeleted) ins->Bind_Int(8, 1); else ins->Bind_Null(8);
            // The reset makes the one prepared statement ready for the bindings of the next row.
            ins->StepAndReset();
            ++n;
        }
        // Columns are read by position, so the constants fill the places the tests do not vary.
        // The plot ID is po * 10, the dataset name is 'Set ' and po, and the closing -5 is a
        // negative location uncertainty. Sorting by po and then rowid keeps the rows of one plot
        // observation together in the order the test listed them.
        auto st = Db.Prepare(QStringLiteral(
            "SELECT 1, po * 10, po, field, NULL, caption, text, i, f, 0, obsdeleted, deleted, 0, "
            "po, 0, 0, '', '', 1, 'Set ' || po, 7, -5 FROM h ORDER BY po, rowid"));
        Rows.Load(*st);
    }

    // Members are destroyed in reverse order, so the row store goes before the fields it was
    // given, and the database object goes before the directory that holds its file.
    QTemporaryDir Dir;
    TDISQLite3Database Db;
    TKSFields Fields{true};
    TDatasetRows Rows;
};

TEST_F(DatasetRowsTest, CellTextsFollowTheDataTypeAndTheFirstValueThatIsThere)
{
    // The program's number format holds under a decimal-comma locale too.
    const testsupport::LocaleScope dutch{QLocale(QLocale::Dutch, QLocale::Netherlands)};
    // A Julian day number begins at noon, so midnight at the start of a calendar day ends in .5.
    const double may17 = 2452046.5;  // 17 May 2001
    // Observation 1 has a value for each field. Observation 2 holds the odd cases: a zero date,
    // and a text field filled only through the integer column. Observation 3 has just a field that
    // is not in the list, which still produces a row but no cell text.
    Load({{1, 10, {}, "Old beech stand", {}, {}},
          {1, 11, {}, {}, 140, {}},
          {1, 12, {}, {}, {}, 2.345678},
          {1, 13, {}, {}, {}, may17},
          {1, 14, {}, "J", {}, {}},
          {1, 15, "Netherlands", {}, 31, {}},
          {1, 16, {}, {}, {}, 12.6},
          {2, 12, {}, {}, {}, 3.1},
          {2, 13, {}, {}, {}, 0.0},
          {2, 14, {}, "N", {}, {}},
          {2, 10, {}, {}, 7, {}},
          {3, 99, {}, "unknown field", {}, {}}});
    // A fatal check, because the cases below index rows 0 to 2.
    ASSERT_EQ(Rows.StoredCount(), 3);
    struct Case {
        int Row, Position;
        // With two decimals 2.345678 becomes 2.35, while 3.1 stays 3.1 without a padded zero. With
        // none, 12.6 rounds to 13. Stored J shows as Y, a date of 0 shows as empty, and the
        // caption Netherlands wins over the stored 31.
        QString Text;
    } cases[] = {{0, pText, "Old beech stand"}, {0, pInteger, "140"}, {0, pReal, "2.35"},
                 {0, pDate, "2001/05/17"},      {0, pBoolean, "Y"},   {0, pLookup, "Netherlands"},
                 {0, pReal0, "13"},             {1, pReal, "3.1"},    {1, pDate, ""},
                 {1, pBoolean, "N"},            {1, pText, "7"},      {2, pText, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(Rows.Text(c.Row, c.Position), c.Text) << "row " << c.Row << " position " << c.Position;
    // Value returns the stored number, while Text returns the formatted date.
    EXPECT_EQ(Rows.Value(0, pDate).toDouble(), may17);
    const TDatasetRows::TRowInfo& info = Rows.Info(0);
    EXPECT_EQ(info.PlotID, 10);
    EXPECT_EQ(Rows.DatasetName(0), "Set 1");
    EXPECT_EQ(info.LocationUncertainty, 0);  // negative uncertainty becomes 0
    EXPECT_TRUE(info.HasLocation);
    EXPECT_EQ(info.AccessRegime, arFree);
}

TEST_F(DatasetRowsTest, ValueStateCountsCurrentAndFormerRows)
{
    // In a value state a current row counts 999 and a former row counts 1. One current and one
    // former text give 1000, one former integer gives 1, and one current with two former reals
    // gives 999 + 2 = 1001.
    Load({{1, 10, {}, "new text", {}, {}},
          {1, 10, {}, "old text", {}, {}, 1},
          {1, 11, {}, {}, 5, {}, 1},
          {1, 12, {}, {}, {}, 1.0, 1},
          {1, 12, {}, {}, {}, 2.0, 1},
          {1, 12, {}, {}, {}, 3.0}});
    EXPECT_EQ(Rows.State(0, pText), 1000);
    EXPECT_EQ(Rows.Text(0, pText), "new text");  // a former value never hides the current one
    EXPECT_EQ(Rows.State(0, pInteger), 1);
    EXPECT_EQ(Rows.State(0, pReal), 1001);
    // The current 3.0 comes last here, after two former values, whereas the current text came
    // first; the outcome does not depend on the order of the rows.
    EXPECT_EQ(Rows.Text(0, pReal), "3");
    EXPECT_EQ(Rows.State(0, pDate), 0);
    // A store or clear counts as the database would count the value's rows afterwards.
    const struct {
        // Storing turns an existing current value into a former one and adds a new current one:
        // 999 becomes 1 + 999 = 1000. Clearing does the first half only: 1000 - 999 + 1 = 2.
        // Clearing a cell that has no current value leaves 0, 1 and 2 as they are.
        int State, Stored, Cleared;
    } cases[] = {{0, 999, 0}, {1, 1000, 1}, {2, 1001, 2}, {999, 1000, 1}, {1000, 1001, 2},
                 {1001, 1002, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(ValueState::AfterStore(c.State), c.Stored) << c.State;
        EXPECT_EQ(ValueState::AfterClear(c.State), c.Cleared) << c.State;
    }
}

TEST_F(DatasetRowsTest, ModelColoursAndStrikeOutTellTheRowAndValueStates)
{
    // Sets up one cell per state: a plain text, an integer with a former value behind it, a real
    // with nothing but a former value, and a second observation that is deleted as a whole.
    Load({{1, 10, {}, "plain", {}, {}},
          {1, 11, {}, {}, 5, {}},
          {1, 11, {}, {}, 4, {}, 1},
          {1, 12, {}, {}, {}, 1.5, 1},
          {2, 10, {}, "deleted row", {}, {}, 0, 1}});
    TDatasetGridModel model(Rows);
    model.SetSelectionView(false);
    Rows.Info(0).InSelection = true;
    // The field columns follow the fixed ones, so the cell of a field lies at fixed plus its
    // position.
    const int fixed = model.FixedColumns();
    // When the model returns no colour, the conversion yields an invalid QColor. That is why the
    // checks below ask isValid to find out that nothing special is drawn.
    const auto colour = [&](int row, int column) {
        return model.data(model.index(row, column), Qt::ForegroundRole).value<QColor>();
    };
    const auto struck = [&](int row, int column) {
        return model.data(model.index(row, column), ui::StrikeOutRole).toBool();
    };
    const auto background = [&](int row, int column) {
        return model.data(model.index(row, column), Qt::BackgroundRole).value<QColor>();
    };
    // No cell has the focus at first, because focus suppresses part of the colouring tested here.
    model.SetFocusedCell(-1, -1);
    EXPECT_EQ(colour(0, fixed + pInteger), QColor(74, 74, 255));  // history
    EXPECT_FALSE(struck(0, fixed + pInteger));
    EXPECT_EQ(colour(0, fixed + pReal), QColor(128, 128, 128));  // former value only
    EXPECT_TRUE(struck(0, fixed + pReal));
    // The former value stays readable in the cell; only its colour and the strike-out tell that it
    // is no longer current.
    EXPECT_EQ(Rows.Text(0, pReal), "1.5");
    EXPECT_FALSE(colour(0, fixed + pText).isValid());
    EXPECT_EQ(colour(1, fixed + pText), QColor(255, 85, 85));  // deleted plot observation
    EXPECT_TRUE(struck(1, fixed + pText));
    // Column 4 is one of the fixed columns: a deleted observation is struck through there as well
    // as in its field cells.
    EXPECT_TRUE(struck(1, 4));
    EXPECT_EQ(background(0, fixed + pText), QColor(255, 255, 150));  // in the current selection
    EXPECT_FALSE(background(1, fixed + pText).isValid());
    EXPECT_TRUE(model.data(model.index(0, fixed + pText), Qt::FontRole).isNull());
    // The strike-out is also delivered through the font, in addition to the grid's own role
    // checked above.
    EXPECT_TRUE(model.data(model.index(1, fixed + pText), Qt::FontRole).value<QFont>().strikeOut());

    // On the focused row the deleted and former colours give way; the focused cell shows no
    // history colour and no selection background.
    model.SetFocusedCell(0, fixed + pInteger);
    // The integer cell is the focused cell itself. The real cell checked two lines below merely
    // shares its row, and that is enough to lift its strike-out.
    EXPECT_FALSE(colour(0, fixed + pInteger).isValid());
    EXPECT_FALSE(background(0, fixed + pInteger).isValid());
    EXPECT_FALSE(struck(0, fixed + pReal));
    EXPECT_EQ(model.data(model.index(0, 0), ui::MarkRole).toInt(), ui::gmRowPointer);
    EXPECT_EQ(model.data(model.index(0, 1), ui::MarkRole).toInt(), ui::gmFree);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::ToolTipRole).toString(), "Free access regime");
    // The uncertainty of -5 from Load was stored as 0, and 0 is worded as unknown here.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::ToolTipRole).toString(),
              "Has geographic location\nUnknown location uncertainty");
}

TEST_F(DatasetRowsTest, BooleanCellsShowMarksInPlaceOfText)
{
    // J and N are the two recognised answers in this data. The x is neither, and the last row has
    // a Y that exists only as a former value; both of these end up with the neutral mark.
    Load({{1, 14, {}, "J", {}, {}}, {2, 14, {}, "N", {}, {}}, {3, 14, {}, "x", {}, {}},
          {4, 14, {}, "Y", {}, {}, 1}});
    TDatasetGridModel model(Rows);
    model.SetSelectionView(false);
    const int column = model.FixedColumns() + pBoolean;
    const int expected[] = {ui::gmYes, ui::gmNo, ui::gmNeutral, ui::gmNeutral};
    for (int row = 0; row < 4; ++row) {
        // The display text must be empty although the cell has a value, otherwise the letter would
        // be drawn together with the mark.
        EXPECT_EQ(model.data(model.index(row, column), Qt::DisplayRole).toString(), "");
        EXPECT_EQ(model.data(model.index(row, column), ui::MarkRole).toInt(), expected[row]) << row;
    }
}

TEST_F(DatasetRowsTest, FilterSearchesCurrentValuesOnly)
{
    // Observation 2 matches "sal" solely through a former value, observation 5 matches but is
    // deleted, and observation 4 has a zero date whose text is empty.
    Load({{1, 10, {}, "Salix repens", {}, {}},
          {2, 10, {}, "Betula", {}, {}},
          {2, 10, {}, "Salix alba", {}, {}, 1},
          {3, 13, {}, {}, {}, 2458647.5},  // 2019/06/12
          {4, 13, {}, {}, {}, 0.0},
          {5, 10, {}, "salt marsh", {}, {}, 0, 1}});
    // Position -1 searches across the fields, while another value limits the search to that field.
    // The search ignores case and looks at the formatted text: "0" in the date column finds
    // observation 3 by its date text but not observation 4, whose stored 0.0 shows as nothing.
    struct Case {
        QString Text;
        int Position;
        bool ShowDeleted;
        std::vector<qint64> Visible;
    } cases[] = {{"sal", -1, true, {1, 5}},
                 {"SAL", pText, true, {1, 5}},
                 {"sal", pDate, true, {}},
                 {"2019/06", -1, true, {3}},
                 {"0", pDate, true, {3}},
                 {"", -1, false, {1, 2, 3, 4}},
                 {"", -1, true, {1, 2, 3, 4, 5}},
                 {"sal", -1, false, {1}}};
    for (const Case& c : cases) {
        // Each call replaces the filter before it. The case with no hits is followed by one that
        // finds observation 3, so a filter does not narrow the previous result.
        Rows.ApplyFilter(c.Text, c.Position, c.ShowDeleted);
        std::vector<qint64> visible;
        // Visible holds indexes of stored rows, which Info turns into the plot observation IDs the
        // cases are written in.
        for (int stored : Rows.Visible()) visible.push_back(Rows.Info(stored).PlotObsID);
        EXPECT_EQ(visible, c.Visible) << c.Text.toStdString() << " " << c.Position;
    }
}

TEST_F(DatasetRowsTest, RowsLoadedLaterPassTheFilterAppliedBefore)
{
    Load({{1, 10, {}, "salt marsh", {}, {}}, {2, 10, {}, "oak wood", {}, {}}});
    Rows.ApplyFilter("sal", pText, false);
    // Only observation 3 of the new rows passes. Number 4 has other text, number 5 matches but is
    // deleted while deleted rows are hidden, and number 6 has no text at all.
    Load({{3, 10, {}, "Salix repens", {}, {}},
          {4, 10, {}, "beech", {}, {}},
          {5, 10, {}, "salt meadow", {}, {}, 0, 1},
          {6, 11, {}, {}, 12, {}}});
    std::vector<qint64> visible, order;
    for (int stored : Rows.Visible()) visible.push_back(Rows.Info(stored).PlotObsID);
    // Order lists the stored rows whether or not the filter shows them, so the new ones are
    // appended there in full.
    for (int stored : Rows.Order()) order.push_back(Rows.Info(stored).PlotObsID);
    EXPECT_EQ(visible, (std::vector<qint64>{1, 3}));
    EXPECT_EQ(order, (std::vector<qint64>{1, 2, 3, 4, 5, 6}));
    // The new row contains "beech", which the old filter would hide. A count of exactly 1 shows
    // that the earlier rows are gone as well.
    Rows.Reset(&Fields);
    Load({{7, 10, {}, "beech", {}, {}}});
    EXPECT_EQ(Rows.VisibleCount(), 1);  // a reset drops the filter
}

TEST_F(DatasetRowsTest, SortIsNumericForNumberFieldsAndCaseInsensitiveElse)
{
    // The reals 10 and 9.5 tell numeric from textual order, since as text "10" would come first.
    // Observation 3 has no real value at all.
    Load({{1, 12, {}, {}, {}, 10.0},
          {2, 12, {}, {}, {}, 9.5},
          {3, 10, {}, "beta", {}, {}},
          {1, 10, {}, "Alpha", {}, {}},
          {2, 10, {}, "gamma", {}, {}}});
    // Reads the visible rows afresh at each call, so the same lambda serves after each sort,
    // filter and move.
    const auto order = [&] {
        std::vector<qint64> ids;
        for (int stored : Rows.Visible()) ids.push_back(Rows.Info(stored).PlotObsID);
        return ids;
    };
    Rows.Sort(pReal, false);
    EXPECT_EQ(order(), (std::vector<qint64>{3, 2, 1}));  // no value, 9.5, 10
    // Descending order reverses the whole list, so the observation without a value moves from the
    // front to the end.
    Rows.Sort(pReal, true);
    EXPECT_EQ(order(), (std::vector<qint64>{1, 2, 3}));
    Rows.Sort(pText, false);
    EXPECT_EQ(order(), (std::vector<qint64>{1, 3, 2}));  // Alpha, beta, gamma
    // The sort key is either the position of a field or one of the sk constants for the row's own
    // data.
    Rows.Sort(TDatasetRows::skPlotObsID, true);
    EXPECT_EQ(order(), (std::vector<qint64>{3, 2, 1}));
    Rows.ApplyFilter("a", pText, true);
    Rows.Sort(TDatasetRows::skPlotObsID, false);
    EXPECT_EQ(order(), (std::vector<qint64>{1, 2, 3}));  // "beta", "gamma", "Alpha" all match
    // Moves the row at visible position 0 below the one at position 2, both counted before the
    // move: 1, 2, 3 becomes 2, 3, 1.
    Rows.MoveBelow({0}, 2);
    EXPECT_EQ(order(), (std::vector<qint64>{2, 3, 1}));
}

}  // namespace
