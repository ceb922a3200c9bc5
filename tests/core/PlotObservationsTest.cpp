// Plot observations and their header values on a fixture project database: the store rule and
// its "no value" markers, changes with history, soft deletion, cascading deletes, look-ups and
// the statements of the dataset view.
#include <QLocale>
#include <cmath>
#include <limits>

#include "ProjectDatabaseCase.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

using projectdb::ProjectDatabaseCase;
constexpr int NoInt = 2147483647;
constexpr double NoFloat = std::numeric_limits<double>::infinity();
// Header fields of the international sample.
constexpr int fReleveNr = 1, fCountry = 2, fReference = 3, fDate = 9, fArea = 11, fAltitude = 13,
              fTotalCover = 16, fRemarks = 36;
const double June12th2019 = 2458646.5;

class PlotObservations : public ProjectDatabaseCase {
protected:
    // The value-state counter of the dataset view, from the rows of its statement: 999 for
    // each current row of the field and 1 for each replaced one.
    int ValueState(qint64 plotObservationID, int fieldID)
    {
        int counter = 0;
        const int dataset = Db().GetDatasetID(plotObservationID);
        for (const QVariantList& row : Rows(Db().SQLHeaderdata(dataset, QString::number(fieldID))))
            if (row[2].toLongLong() == plotObservationID) counter += row[11].isNull() ? 999 : 1;
        return counter;
    }
    static QList<QVariantList> HeaderRows(qint64 plotObservationID)
    {
        return Rows(
            "SELECT ID, FieldID, LookupDataID, ValueString, ValueInteger, ValueFloat, "
            "Deleted FROM PlotObservationHeaderData WHERE PlotObservationID = ? ORDER BY ID",
            {plotObservationID});
    }
    static qint64 LookupID(int table, const QString& code)
    {
        return Count("SELECT ID FROM LookupData WHERE LookupTableID = ? AND Code = ?",
                     {table, code});
    }
};

// ------------------------------------------------------------------ storing header values

TEST_F(PlotObservations, StoreRuleWritesTheGivenColumnsAndNoRowForMarkersOnly)
{
    const int netherlands = int(LookupID(3, "NL"));
    const struct {
        const char* Case;
        int Field, Lookup;
        const char* Text;
        int Integer;
        double Float;
        QVariantList
            Expected;  // LookupDataID, ValueString, ValueInteger, ValueFloat; empty: no row
    } cases[] = {
        {"text", fRemarks, -1, "Ærø – naïve", NoInt, NoFloat, {{}, "Ærø – naïve", {}, {}}},
        {"integer", fAltitude, -1, "", 42, NoFloat, {{}, {}, 42, {}}},
        {"integer zero is a value", fAltitude, -1, "", 0, NoFloat, {{}, {}, 0, {}}},
        {"negative integer", fAltitude, -1, "", -3, NoFloat, {{}, {}, -3, {}}},
        {"float", fArea, -1, "", NoInt, 2.5, {{}, {}, {}, 2.5}},
        {"date", fDate, -1, "", NoInt, June12th2019, {{}, {}, {}, June12th2019}},
        {"lookup", fCountry, netherlands, "", NoInt, NoFloat, {netherlands, {}, {}, {}}},
        {"lookup 0 is no lookup", fRemarks, 0, "x", NoInt, NoFloat, {{}, "x", {}, {}}},
        {"all four marked", fAltitude, -1, "", NoInt, NoFloat, {}},
        {"lookup 0 and markers", fAltitude, 0, "", NoInt, NoFloat, {}},
        {"lookup 2147483647 and markers", fAltitude, NoInt, "", NoInt, NoFloat, {}},
    };
    for (const auto& c : cases) {
        const qint64 before = Count("SELECT COUNT(*) FROM PlotObservationHeaderData");
        const qint64 id = Db().StorePlotObservationHeaderDataRecord(
            3, c.Field, c.Lookup, QString::fromUtf8(c.Text), c.Integer, c.Float);
        if (c.Expected.isEmpty()) {
            EXPECT_EQ(id, -1) << c.Case;
            EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData"), before) << c.Case;
            continue;
        }
        EXPECT_EQ(Row("SELECT LookupDataID, ValueString, ValueInteger, ValueFloat FROM "
                      "PlotObservationHeaderData WHERE ID = ? AND PlotObservationID = 3 "
                      "AND FieldID = ? AND Deleted ISNULL",
                      {id, c.Field}),
                  c.Expected)
            << c.Case;
    }
}

TEST_F(PlotObservations, ClosingLeavesStoredValuesInTheDatabaseFile)
{
    const QString path = Db().DBMain.DatabaseName();
    Db().StorePlotObservationHeaderDataRecord(3, fAltitude, -1, "", 321, NoFloat);
    Db().UpdatePlotObservationHeaderData(3, fAltitude, 0, dtInteger, 322);
    Db().Close();
    // The database file alone, without any journal beside it.
    const QString copy = path + ".copy";
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(path, copy));
    TDISQLite3Database reader(copy);
    reader.Open();
    auto st = reader.Prepare(
        "SELECT group_concat(ValueInteger) FROM PlotObservationHeaderData "
        "WHERE PlotObservationID = 3 AND FieldID = 13");
    ASSERT_EQ(st->Step(), TDISQLite3Statement::StepRow);
    EXPECT_EQ(st->Column_Str(0), "321,322");
    st.reset();
    reader.Close();
    QFile::remove(copy);
}

TEST_F(PlotObservations, EditsKeepTheOldValueAsHistory)
{
    TmodDb& db = Db();
    // One value stored, then changed twice: one current row and two replaced ones.
    db.StorePlotObservationHeaderDataRecord(1, fAltitude, -1, "", 120, NoFloat);
    db.UpdatePlotObservationHeaderData(1, fAltitude, 0, dtInteger, 130);
    db.UpdatePlotObservationHeaderData(1, fAltitude, 0, dtInteger, QStringLiteral(" 140 "));
    EXPECT_EQ(Rows("SELECT ValueInteger, Deleted FROM PlotObservationHeaderData "
                   "WHERE PlotObservationID = 1 AND FieldID = ? ORDER BY ID",
                   {fAltitude}),
              QList<QVariantList>({{120, 1}, {130, 1}, {140, {}}}));
    EXPECT_EQ(ValueState(1, fAltitude), 1001);
    EXPECT_EQ(db.GetHistory(1, fAltitude, dtInteger), "140\n130\n120");
    EXPECT_EQ(db.GetFieldData("ALTITUDE", 1), QVariant(140));
    EXPECT_EQ(Dialogs->WaitCursorDepth, 0);

    // Stored once and never changed: no history.
    EXPECT_EQ(ValueState(1, fTotalCover), 999);
    EXPECT_EQ(db.GetHistory(1, fTotalCover, dtInteger), "");

    // Changed, then cleared: no current row, the former values newest first.
    db.UpdatePlotObservationHeaderData(1, fRemarks, 0, dtText, "Beech and oak");
    db.UpdatePlotObservationHeaderData(1, fRemarks, 0, dtText, "");
    EXPECT_EQ(ValueState(1, fRemarks), 2);
    EXPECT_EQ(db.GetHistory(1, fRemarks, dtText), "Beech and oak\nOld beech stand");
    EXPECT_FALSE(db.GetFieldData("REMARKS", 1).isValid());

    // Each type in its column, and its history line.
    const int belgium = int(LookupID(3, "BE"));
    db.UpdatePlotObservationHeaderData(1, fCountry, 3, dtInteger, belgium);
    db.UpdatePlotObservationHeaderData(1, fArea, 0, dtReal, "12,5");
    db.UpdatePlotObservationHeaderData(1, fDate, 0, dtDate, QDate(2021, 5, 4));
    EXPECT_EQ(db.GetHistory(1, fCountry, dtInteger), "Belgium\nNetherlands");
    // Shown to the user in the user's own number format.
    EXPECT_EQ(db.GetHistory(1, fArea, dtReal), QLocale().toString(12.5) + "\n100");
    EXPECT_EQ(db.GetHistory(1, fDate, dtDate),
              QLocale().toString(QDate(2021, 5, 4), QLocale::ShortFormat) + "\n" +
                  QLocale().toString(QDate(2019, 6, 12), QLocale::ShortFormat));
    EXPECT_EQ(Row("SELECT LookupDataID, ValueFloat FROM PlotObservationHeaderData WHERE "
                  "PlotObservationID = 1 AND FieldID IN (?, ?) AND Deleted ISNULL ORDER BY FieldID",
                  {fCountry, fDate}),
              QVariantList({belgium, {}}));
    EXPECT_EQ(db.GetDate(1), 2459338.5);
    // The type's empty values clear.
    db.UpdatePlotObservationHeaderData(1, fArea, 0, dtReal, NoFloat);
    db.UpdatePlotObservationHeaderData(1, fTotalCover, 0, dtInteger, NoInt);
    EXPECT_EQ(ValueState(1, fArea), 2);
    EXPECT_EQ(ValueState(1, fTotalCover), 1);
}

TEST_F(PlotObservations, OnlyTheEmptyTextClearsATextValue)
{
    TmodDb& db = Db();
    const struct {
        const char* Case;
        QVariant Value;
        QVariantList Current;  // ValueString of the current row; empty: cleared
    } cases[] = {
        {"blanks", QStringLiteral("   "), {"   "}},
        {"a tab", QStringLiteral("\t"), {"\t"}},
        {"blanks around a text", QStringLiteral(" x "), {" x "}},
        {"the empty text", QStringLiteral(""), {}},
        {"no value", QVariant(), {}},
    };
    for (const auto& c : cases) {
        db.UpdatePlotObservationHeaderData(1, fRemarks, 0, dtText, "before");
        db.UpdatePlotObservationHeaderData(1, fRemarks, 0, dtText, c.Value);
        const auto current = Rows(
            "SELECT ValueString FROM PlotObservationHeaderData WHERE PlotObservationID = 1 AND "
            "FieldID = ? AND Deleted ISNULL",
            {fRemarks});
        EXPECT_EQ(current, c.Current.isEmpty() ? QList<QVariantList>{}
                                               : QList<QVariantList>{c.Current})
            << c.Case;
        EXPECT_TRUE(db.GetHistory(1, fRemarks, dtText).contains("before")) << c.Case;
    }
}

TEST_F(PlotObservations, BadValuesAndIdsChangeNothing)
{
    TmodDb& db = Db();
    const QString nan = QVariant(std::nan("")).toString();
    const struct {
        qint64 PlotObservation;
        int Field, LookupTable;
        TKSDataType Type;
        QVariant Value;
        QString Message;
    } cases[] = {
        {1, fTotalCover, 0, dtInteger, "abc",
         "Invalid integer value (abc) for field 16 of plot observation 1"},
        {1, fTotalCover, 0, dtInteger, qint64(4294967296),
         "Invalid integer value (4294967296) for field 16 of plot observation 1"},
        {1, fTotalCover, 0, dtInteger, 2.5,
         "Invalid integer value (2.5) for field 16 of plot observation 1"},
        {1, fArea, 0, dtReal, "x", "Invalid real value (x) for field 11 of plot observation 1"},
        {1, fArea, 0, dtReal, std::nan(""),
         "Invalid real value (" + nan + ") for field 11 of plot observation 1"},
        {1, fDate, 0, dtDate, true, "Invalid date value (true) for field 9 of plot observation 1"},
        {99, fTotalCover, 0, dtInteger, 50, "Plot observation 99 does not exist"},
        {1, 999, 0, dtInteger, 50, "Field 999 does not exist"},
        {1, fCountry, 3, dtInteger, 999999, "Lookup item 999999 does not exist"},
    };
    const auto before = HeaderRows(1);
    for (const auto& c : cases) {
        try {
            db.UpdatePlotObservationHeaderData(c.PlotObservation, c.Field, c.LookupTable, c.Type,
                                               c.Value);
            ADD_FAILURE() << "accepted: " << c.Message.toStdString();
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.Message);
        }
        EXPECT_EQ(HeaderRows(1), before) << c.Message.toStdString();
    }

    const struct {
        qint64 PlotObservation;
        int Field, Lookup;
        double Float;
        QString Message;
    } stores[] = {
        {99, fAltitude, -1, 5, "Plot observation 99 does not exist"},
        {1, 999, -1, 5, "Field 999 does not exist"},
        {1, fCountry, 999999, NoFloat, "Lookup item 999999 does not exist"},
        {1, fArea, -1, std::nan(""),
         "Invalid real value (" + nan + ") for field 11 of plot observation 1"},
        {1, fArea, -1, -NoFloat, "Invalid real value (-inf) for field 11 of plot observation 1"},
    };
    for (const auto& c : stores) {
        try {
            db.StorePlotObservationHeaderDataRecord(c.PlotObservation, c.Field, c.Lookup, "", NoInt,
                                                    c.Float);
            ADD_FAILURE() << "accepted: " << c.Message.toStdString();
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.Message);
        }
    }
    EXPECT_EQ(HeaderRows(1), before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE PlotObservationID = 99"),
              0);
}

TEST_F(PlotObservations, AFailureRollsTheCallersTransactionBackAndAFailedChangeKeepsTheValue)
{
    TmodDb& db = Db();
    const qint64 before = Count("SELECT COUNT(*) FROM PlotObservationHeaderData");
    try {
        sqlite::Transaction transaction(db.DBMain);
        db.StorePlotObservationHeaderDataRecord(1, fAltitude, -1, "", 250, NoFloat);
        db.UpdatePlotObservationHeaderData(2, fTotalCover, 0, dtInteger, 70);
        db.UpdatePlotObservationHeaderData(3, fTotalCover, 0, dtInteger, "seventy");
        transaction.Commit();
        FAIL() << "accepted";
    } catch (const std::invalid_argument&) {
    }
    EXPECT_FALSE(db.DBMain.InTransaction());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData"), before);
    EXPECT_EQ(db.GetFieldData("COV_TOTAL", 2), QVariant(85));

    // The store refuses after the old value was marked: the mark is undone as well.
    Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON PlotObservationHeaderData "
        "WHEN NEW.ValueInteger = 666 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto rows = HeaderRows(2);
    EXPECT_THROW(db.UpdatePlotObservationHeaderData(2, fTotalCover, 0, dtInteger, 666),
                 ESQLite3Error);
    EXPECT_FALSE(db.DBMain.InTransaction());
    EXPECT_EQ(HeaderRows(2), rows);
    EXPECT_EQ(db.GetFieldData("COV_TOTAL", 2), QVariant(85));
}

// ------------------------------------------------------------------ plot observations

TEST_F(PlotObservations, StoreAndUpdateWriteNullForTheirNoneValues)
{
    TmodDb& db = Db();
    const QString columns =
        "SELECT PlotID, GUID, ChangedBy, CreatedWhen, ChangedWhen, Quality, "
        "Synoptic, NrOfPlotObservations, AccessRegime, Deleted "
        "FROM PlotObservations WHERE ID = ?";
    const qint64 plain = db.StorePlotObservationRecord(1, "G-1", "", -1, -1, false, 0, arUnDefined);
    EXPECT_EQ(plain, 5);
    EXPECT_EQ(Row(columns, {plain}),
              QVariantList({1, "G-1", {}, TodayJulianDay(), {}, {}, 0, {}, {}, {}}));
    const qint64 full =
        db.StorePlotObservationRecord(2, "G-2", "ann", 2459000.5, 3, true, 12, arRestricted);
    EXPECT_EQ(Row(columns, {full}),
              QVariantList({2, "G-2", "ann", TodayJulianDay(), 2459000.5, 3, 1, 12, 3, {}}));
    // A plot that does not exist gets no plot observation.
    EXPECT_EQ(db.StorePlotObservationRecord(99, "G-3", "", -1, -1, false, 0, arFree), -1);
    EXPECT_EQ(db.MaxPlotObservationID(), full);

    const QString updated =
        "SELECT ChangedBy, ChangedWhen, Quality, Synoptic, "
        "NrOfPlotObservations FROM PlotObservations WHERE ID = ?";
    const struct {
        bool Synoptic;
        int Number;
        QVariant Stored;
    } cases[] = {{false, 12, {}}, {true, 0, {}}, {true, 5, 5}};
    for (const auto& c : cases) {
        db.UpdatePlotObservationRecord(full, "bob", 2459001.5, 2, c.Synoptic, c.Number);
        EXPECT_EQ(Row(updated, {full}),
                  QVariantList({"bob", 2459001.5, 2, c.Synoptic ? 1 : 0, c.Stored}));
    }
    db.SetAccessRegime(full, arFree);
    EXPECT_EQ(Count("SELECT AccessRegime FROM PlotObservations WHERE ID = ?", {full}), 1);
    try {
        db.UpdatePlotObservationRecord(999, "bob", 2459001.5, 2, false, 0);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Plot observation 999 does not exist");
    }
    EXPECT_THROW(db.SetAccessRegime(999, arFree), std::invalid_argument);
}

TEST_F(PlotObservations, SoftDeleteAndUndeleteRoundTrip)
{
    TmodDb& db = Db();
    const QString state =
        "SELECT Deleted, ChangedBy, ChangedWhen FROM PlotObservations WHERE ID = 1";
    const auto header = HeaderRows(1);
    db.DeletePlotObservation(1);
    EXPECT_EQ(Row(state), QVariantList({1, "tester", TodayJulianDay()}));
    EXPECT_EQ(HeaderRows(1), header);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations WHERE PlotObservationID = 1"), 3);

    // Deleted plot observations are not found by relevé number, but by GUID.
    qint64 found = -5;
    EXPECT_FALSE(db.ReleveExists("", 1, 1, found));
    EXPECT_EQ(found, -5);
    EXPECT_TRUE(db.ReleveExists("0b5e0000-0000-4000-8000-000000000001", 0, 0, found));
    EXPECT_EQ(found, 1);

    Exec("UPDATE PlotObservations SET ChangedBy = 'someone', ChangedWhen = 1 WHERE ID = 1");
    db.UndeletePlotObservation(1);
    EXPECT_EQ(Row(state), QVariantList({{}, "tester", TodayJulianDay()}));
    found = -5;
    EXPECT_TRUE(db.ReleveExists("", 1, 1, found));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(HeaderRows(1), header);

    db.DeletePlotObservation(99);  // nothing to delete, nothing reported
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations WHERE Deleted = 1"), 0);
}

TEST_F(PlotObservations, DeletingWithForeignKeysRemovesEveryChildRow)
{
    TmodDb& db = Db();
    Exec(
        "INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueInteger) "
        "SELECT ID, 1, 5 FROM SpeciesObservations");
    Exec(
        "INSERT INTO Pictures (PlotObservationID, URL) SELECT ID, 'photo.jpg' FROM "
        "PlotObservations");
    for (qint64 po = 1; po <= 4; ++po)
        db.StoreCorvaneRecord(po, int(LookupID(2, "01")), 0.5, 0.1, 0.2, 0.9);

    const auto children = [&](qint64 po) {
        return QList<qint64>{
            Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE PlotObservationID = ?",
                  {po}),
            Count("SELECT COUNT(*) FROM SpeciesObservations WHERE PlotObservationID = ?", {po}),
            Count("SELECT COUNT(*) FROM SpeciesObservationData WHERE SpeciesObservationID IN "
                  "(SELECT ID FROM SpeciesObservations WHERE PlotObservationID = ?)",
                  {po}),
            Count("SELECT COUNT(*) FROM Pictures WHERE PlotObservationID = ?", {po}),
            Count("SELECT COUNT(*) FROM corvane WHERE PlotObservationID = ?", {po})};
    };
    const QList<qint64> full{7, 3, 3, 1, 1}, none{0, 0, 0, 0, 0};
    for (qint64 po = 1; po <= 4; ++po) ASSERT_EQ(children(po), full) << po;
    const auto remove = [&](qint64 po) { Exec("DELETE FROM PlotObservations WHERE ID = ?", {po}); };

    {
        // Outside a transaction.
        sqlite::ForeignKeysGuard foreignKeys(db.DBMain);
        remove(1);
    }
    EXPECT_EQ(children(1), none);
    {
        // Inside a transaction that commits, and one that rolls back.
        sqlite::ForeignKeysGuard foreignKeys(db.DBMain);
        {
            sqlite::Transaction transaction(db.DBMain);
            remove(2);
            transaction.Commit();
        }
        {
            sqlite::Transaction transaction(db.DBMain);
            remove(3);
            EXPECT_EQ(children(3), none);
        }
    }
    EXPECT_EQ(children(2), none);
    EXPECT_EQ(children(3), full);
    EXPECT_EQ(children(4), full);
    EXPECT_FALSE(sqlite::ForeignKeysOn(db.DBMain));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservations"), 2);

    // The guard cannot be taken inside a transaction, where SQLite ignores the switch.
    sqlite::Transaction transaction(db.DBMain);
    EXPECT_THROW(sqlite::ForeignKeysGuard inside(db.DBMain), ESQLite3Error);
}

TEST_F(PlotObservations, LookUpsByIdReleveNumberAndValue)
{
    TmodDb& db = Db();
    qint64 plot = 0;
    EXPECT_TRUE(db.PlotObservationExists(3, plot));
    EXPECT_EQ(plot, 3);
    EXPECT_FALSE(db.PlotObservationExists(99, plot));
    EXPECT_EQ(plot, -1);
    EXPECT_EQ(db.GetPlotID(qint64(4)), 4);
    EXPECT_EQ(db.GetDatasetID(3), 2);
    EXPECT_EQ(db.GetDatasetID(99), -1);
    EXPECT_TRUE(db.IsPlotObsInDataset(2, 3));
    EXPECT_FALSE(db.IsPlotObsInDataset(1, 3));
    EXPECT_EQ(db.GetReleveNr(2), 2);
    EXPECT_EQ(db.GetReleveNr(99), -1);
    EXPECT_EQ(db.GetMaxReleveNr(2), 4);
    EXPECT_EQ(db.GetMaxReleveNr(99), 0);
    EXPECT_EQ(db.GetDate(1), June12th2019);
    EXPECT_EQ(db.GetDate(99), -1);

    // Plot observation 1 takes number 2: its former number still finds its plot, the
    // shared number is ambiguous, and the search by number sees only current numbers.
    db.UpdatePlotObservationHeaderData(1, fReleveNr, 0, dtInteger, 2);
    EXPECT_EQ(db.GetPlotID(1, 1), 1);
    EXPECT_EQ(db.GetPlotID(1, 2), -2);
    EXPECT_EQ(db.GetPlotID(1, 77), -1);
    EXPECT_EQ(db.GetReleveNr(1), 2);
    qint64 found = -5;
    EXPECT_FALSE(db.ReleveExists("", 1, 1, found));
    EXPECT_TRUE(db.ReleveExists("", 1, 2, found));
    EXPECT_EQ(found, 2);
    EXPECT_FALSE(db.ReleveExists("no such guid", 1, 2, found));

    const struct {
        int Dataset, Field;
        const char* Value;
        TArrayOfInt64 Expected;
    } cases[] = {{1, fRemarks, "Old beech stand", {1}}, {2, fRemarks, "Dry heath", {3}},
                 {1, fRemarks, "former remark", {2}},  // replaced values count too
                 {1, fReleveNr, "2", {1, 2}},           {1, fReleveNr, "two", {}},
                 {2, fRemarks, "Old beech stand", {}}};
    for (const auto& c : cases) {
        TArrayOfInt64 ids{77};
        db.GetPlotObservations(c.Dataset, c.Field, c.Value, ids);
        EXPECT_EQ(ids, c.Expected) << c.Value;
    }
}

TEST_F(PlotObservations, ReferencesAndRemovals)
{
    TmodDb& db = Db();
    Exec(
        "INSERT INTO LookupData (LookupTableID, Code, Description1, Description2, Description3, "
        "Description4) VALUES (1, 'S99', 'Smith', '1999', 'Beech woods', 'Journal 4')");
    const qint64 item = db.DBMain.LastInsertRowID();
    db.UpdatePlotObservationHeaderData(1, fReference, 1, dtInteger, item);
    EXPECT_EQ(db.GetReference(1, fReference), "Smith (1999) Beech woods. Journal 4");
    EXPECT_EQ(db.GetReference(2, fReference), "");

    db.DeletePlotObservationHeaderData(2, fRemarks);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE PlotObservationID = 2 "
                    "AND FieldID = ?",
                    {fRemarks}),
              0);
    EXPECT_EQ(HeaderRows(2).size(), 6);
    db.DeletePlotObservationHeaderDatas(2);
    EXPECT_EQ(HeaderRows(2).size(), 0);
    EXPECT_EQ(HeaderRows(1).size(), 8);
}

// ------------------------------------------------------------------ statements of the view

TEST_F(PlotObservations, StatementsOfTheDatasetView)
{
    TmodDb& db = Db();
    auto st = db.DBMain.Prepare(db.SQLHeaderdata(1, "1,16"));
    QStringList names;
    for (int c = 0; c < st->Column_Count(); ++c) names << st->Column_Name(c);
    EXPECT_EQ(names, QStringList({"DatasetID",
                                  "PlotID",
                                  "PlotObservationID",
                                  "FieldID",
                                  "LookupDataID",
                                  "Description1",
                                  "ValueString",
                                  "ValueInteger",
                                  "ValueFloat",
                                  "Quality",
                                  "Deleted",
                                  "Deleted",
                                  "Synoptic",
                                  "LocationID",
                                  "NrOfPlotObservations",
                                  "Synoptic",
                                  "WKT",
                                  "DatasetGUID",
                                  "AccessRegime",
                                  "Name",
                                  "TaxonListID",
                                  "LocationUncertainty"}));
    st.reset();

    const auto rows = Rows(db.SQLHeaderdata(1, "1, 16"));
    ASSERT_EQ(rows.size(), 4);
    QList<qint64> observations;
    for (const auto& row : rows) observations << row[2].toLongLong();
    EXPECT_EQ(observations, QList<qint64>({1, 1, 2, 2}));
    const QVariantList& first = rows[0][3].toInt() == fReleveNr ? rows[0] : rows[1];
    EXPECT_EQ(first, QVariantList({1,
                                   1,
                                   1,
                                   fReleveNr,
                                   {},
                                   {},
                                   {},
                                   1,
                                   {},
                                   {},
                                   {},
                                   {},
                                   0,
                                   1,
                                   {},
                                   0,
                                   "POINT(5.87120000 52.04310000)",
                                   "",
                                   1,
                                   "Beech forests",
                                   1,
                                   10}));

    // The current selection: every header row of the selected plot observations, whatever
    // their state.
    db.DeletePlotObservation(3);
    db.TempAddPlotObservationID(3, false);
    const auto selected = Rows(db.SQLHeaderdataSelection());
    ASSERT_EQ(selected.size(), 7);
    for (const auto& row : selected) {
        EXPECT_EQ(row[2].toLongLong(), 3);
        EXPECT_EQ(row[10], QVariant(1));
    }

    try {
        db.SQLHeaderdata(1, "1) OR (1=1");
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(
            e.what(),
            "Invalid id list (1) OR (1=1): only integers separated by commas are accepted");
    }
}

}  // namespace
