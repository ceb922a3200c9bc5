// The header-data import into existing plot observations: keys as plot observation ids or as
// values of a field, values changed with history, the checks before anything is changed, and
// the rows limited to the chosen dataset.
#include "ImportCase.h"

#include "core/KSFields.h"
#include "import/HeaderDataImport.h"
#include "import/SpreadsheetFile.h"

using namespace importtest;
namespace hd = HeaderDataTable;

namespace {

// Drives the header-data import end to end on a fresh database. SetUp sorts the plot observations
// by dataset, adds a text field and prepares settings that would let an import through; a test
// then calls Load to put its rows in Grid and Import to run them. Load and Import share Grid,
// Fields and Settings, so Load has to come first. Results are read back with SQL or, where nothing
// may change, by comparing the bytes of the database file.
class HeaderDataTest : public ImportCase {
protected:
    void SetUp() override
    {
        ImportCase::SetUp();
        // Splits the observation IDs in ascending order: those of dataset 1, the dataset being
        // imported into, go to First and the rest to Second. The tests index First[0], First[1]
        // and Second[0] unchecked, so the fixture data must supply at least that many.
        for (const auto& row : Rows("SELECT po.ID, p.DatasetID FROM PlotObservations po JOIN Plots "
                                    "p ON p.ID = po.PlotID ORDER BY po.ID"))
            (row[1].toInt() == 1 ? First : Second) << row[0].toLongLong();
        QString valIn;
        double lo = -INFINITY, hi = INFINITY;
        // NOTEX has to be stored before GetFields fills Fields, since Load looks up its columns
        // there by name. The infinite bounds leave the field without a range.
        Note = int(Db().StoreFieldRecord(doHeaderData, 0, 0, 50, 0, "NOTEX", "C", "Note", dtText,
                                         lo, hi, valIn, {}, 0, {}));
        Db().GetFields(Fields, doHeaderData, false);
        Settings.DatasetID = 1;
        Settings.StartRowData = 6;
        // Grid column 2 holds the first CSV column, which is where the tests put their keys.
        Settings.KeyColumn = 2;
        Settings.MayEdit = true;
    }
    // The rows as a CSV file read back into the grid; the columns mapped to the fields named
    // in the first row (the key column stays unmapped unless keyField).
    void Load(const QList<QStringList>& rows, bool keyField = false)
    {
        QByteArray text;
        // Cells are joined without quoting, so a test value must not contain a semicolon or a line
        // break.
        for (const QStringList& row : rows) text += row.join(';').toUtf8() + "\n";
        WriteText(Folder.File("header.csv"), text);
        const auto sheet = SpreadsheetFile::Load(Folder.File("header.csv"), {});
        ASSERT_TRUE(sheet);
        hd::FillGrid(*sheet, Grid);
        // Starting at column 2 gives the key column a field ID too, which makes its cells values
        // of that field; starting at 3 leaves it unmapped, and the keys are then observation IDs.
        for (int col = keyField ? 2 : 3; col < Grid.ColCount(); ++col) {
            const TKSField* f = Fields.GetItemByFieldName(Grid.Cell(col, hd::SheetRowOffset + 1));
            ASSERT_TRUE(f) << Grid.Cell(col, hd::SheetRowOffset + 1).toStdString();
            Grid.SetCell(col, hd::hrFieldID, QString::number(f->ID));
        }
    }
    QStringList Import() { return hd::Import(Db(), Settings, Grid, Fields); }
    // Lists the notes of one observation in order of row ID, with replaced ones marked "(old)". A
    // NULL in Deleted counts as current.
    QVariantList Notes(qint64 observation)
    {
        QVariantList notes;
        for (const auto& r : Rows("SELECT ValueString, coalesce(Deleted, 0) FROM "
                                  "PlotObservationHeaderData WHERE PlotObservationID = ? AND "
                                  "FieldID = ? ORDER BY ID",
                                  {observation, Note}))
            notes << r[0].toString() + (r[1].toInt() ? "(old)" : "");
        return notes;
    }
    // Reads the file itself and not the connection, hence the Flush beforehand.
    QByteArray DatabaseBytes()
    {
        Db().Flush();
        return FileBytes(Db().DBMain.DatabaseName());
    }

    TArrayOfInt64 First, Second;
    int Note = 0;
    TKSFields Fields{true};
    TStringGrid Grid;
    hd::TSettings Settings;
    testsupport::TempFolder Folder;
};

TEST_F(HeaderDataTest, IdKeysChangeValuesWithHistoryAndTheLocation)
{
    const QString a = QString::number(First[0]), b = QString::number(First[1]);
    // The third key belongs to another dataset. It is reported by ID and left alone, while the
    // rows for a and b still take effect.
    Load({{"ID", "NOTEX", "LONGITUDE", "LATITUDE", "PRECISION"},
          {a, "first", "6.25", "51.5", "12"},
          {b, "second", "NA", "", ""},
          {QString::number(Second[0]), "elsewhere", "", "", ""}});
    EXPECT_EQ(Import(), QStringList{QString("Plot observation %1 does not exist in the current "
                                            "dataset").arg(Second[0])});
    // The second file names only a, so a gains a history entry and b keeps its single note.
    Load({{"ID", "NOTEX"}, {a, "again"}});
    EXPECT_EQ(Import(), QStringList());
    EXPECT_EQ(Notes(First[0]), (QVariantList{"first(old)", "again"}));
    EXPECT_EQ(Notes(First[1]), (QVariantList{"second"}));
    EXPECT_TRUE(Notes(Second[0]).isEmpty());
    // WKT puts longitude before latitude, here with eight decimals, and PRECISION ends up as the
    // plot's LocationUncertainty.
    EXPECT_EQ(Row("SELECT l.EPSG, l.WKT, p.LocationUncertainty FROM PlotObservations po JOIN "
                  "Plots p ON p.ID = po.PlotID JOIN Locations l ON l.ID = p.LocationID WHERE "
                  "po.ID = ?",
                  {First[0]}),
              (QVariantList{4326, "POINT(6.25000000 51.50000000)", 12}));
}

TEST_F(HeaderDataTest, ImportLeavesStatisticsOfTheGrownTables)
{
    // Without old statistics in the way, whatever the query finds afterwards was written by this
    // import.
    Exec("DROP TABLE IF EXISTS sqlite_stat1");
    Load({{"ID", "NOTEX"}, {QString::number(First[0]), "first"}, {QString::number(First[1]), "x"}});
    EXPECT_EQ(Import(), QStringList());
    // The stat text starts with the row count, and the cast keeps just that leading number. It
    // equals the table's count only if the statistics were taken after the new rows went in.
    EXPECT_EQ(Count("SELECT max(CAST(stat AS INTEGER)) FROM sqlite_stat1 WHERE tbl = "
                    "'PlotObservationHeaderData'"),
              Count("SELECT count(*) FROM PlotObservationHeaderData"));
}

TEST_F(HeaderDataTest, KeysOfAFieldFindEveryObservationWithThatValue)
{
    const int releveNr = Db().GetFieldID("RELEVE_NR", 0);
    // All observations in First get the value 7, so the single row with key 7 has to reach more
    // than one of them.
    for (const qint64 po : First)
        Db().UpdatePlotObservationHeaderData(po, releveNr, -1, dtInteger, 7);
    Load({{"RELEVE_NR", "NOTEX"}, {"7", "seven"}, {"99", "none"}}, true);
    EXPECT_EQ(Import(), QStringList{"Key value 99 does not exist in the current dataset"});
    EXPECT_EQ(Notes(First[0]), QVariantList{"seven"});
    EXPECT_EQ(Notes(First[1]), QVariantList{"seven"});
}

TEST_F(HeaderDataTest, RefusalsChangeNothing)
{
    const QString a = QString::number(First[0]), b = QString::number(First[1]);
    const QByteArray before = DatabaseBytes();
    // FileBytes returns an empty array when the file can't be opened, and two empty arrays would
    // compare equal at the end.
    ASSERT_GT(before.size(), 4096);
    struct Case {
        QList<QStringList> Rows;
        std::function<void(hd::TSettings&)> Change;
        const char* Message;
    } cases[] = {
        {{{"ID", "NOTEX"}, {a, "x"}, {"12a", "y"}, {b, "z"}}, {},
         "Row: 8; '12a' is not an integer value"},
        {{{"ID", "NOTEX"}, {a, "x"}, {a, "y"}}, {},
         "The key values are not unique. '%1' exists more than once"},
        {{{"ID", "NOTEX"}, {a, "x"}}, [](hd::TSettings& s) { s.KeyColumn = 0; },
         "Mark the column that holds the key values"},
        {{{"ID", "NOTEX"}, {a, "x"}}, [](hd::TSettings& s) { s.StartRowData = 0; },
         "Set start row # from data"},
        {{{"ID", "NOTEX"}, {a, "x"}}, [](hd::TSettings& s) { s.DatasetID = 0; },
         "Open the dataset whose plot observations the table changes"},
        {{{"ID", "NOTEX"}, {a, "x"}}, [](hd::TSettings& s) { s.MayEdit = false; },
         "Changing header data needs the editor role"},
    };
    for (const auto& c : cases) {
        Load(c.Rows);
        // Each case alters its own copy, so one broken setting can't cause the refusal expected of
        // the next case.
        hd::TSettings s = Settings;
        // An empty Change means the settings stay as they are. Calling an empty std::function
        // would throw and land in the catch below.
        if (c.Change) c.Change(s);
        try {
            hd::Import(Db(), s, Grid, Fields);
            ADD_FAILURE() << c.Message;
        } catch (const std::exception& e) {
            EXPECT_EQ(QString(e.what()), QString(c.Message).replace("%1", a));
        }
    }
    EXPECT_EQ(DatabaseBytes(), before);

    // Without the check a duplicated key changes the value twice.
    Load({{"ID", "NOTEX"}, {a, "x"}, {a, "y"}});
    Settings.CheckData = false;
    EXPECT_EQ(Import(), QStringList());
    // Rows are applied in file order: "x" is stored first and becomes history when "y" replaces
    // it.
    EXPECT_EQ(Notes(First[0]), (QVariantList{"x(old)", "y"}));
}

}  // namespace
