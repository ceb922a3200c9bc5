// Indicator statistics, counts and labels, the change stamp and the stored photographs, on
// copies of the Dutch and international fixture databases.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <set>
#include <vector>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "support/Fixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace {

// The two source databases are made once for the whole suite. A test calls OpenCopy before it uses
// the database, and may then change the copy freely without affecting the others.
class IndicatorsTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        FFixture = new testsupport::DatabaseFixture;
        FDutch = FFixture->NewDatabase(QStringLiteral("Dutch.db"), true);
        FInternational = FFixture->NewDatabase(QStringLiteral("International.db"), false);
        // Mapped to the European taxonomy, the international database reads its indicators
        // from _Qmr_IndicatorValues.
        TmodDb& db = FFixture->Db();
        // Exec works on whichever database Db() has open, so the international one must be opened
        // before the tables are created.
        EXPECT_TRUE(db.Open(FInternational));
        Exec("UPDATE TaxonLists SET QmrTaxonlistID = 1");
        Exec(
            "CREATE TABLE IF NOT EXISTS _Qmr_Taxa (qmrSpeciesID INTEGER NOT NULL PRIMARY KEY, "
            "qmrSpeciesName TEXT)");
        Exec(
            "CREATE TABLE IF NOT EXISTS _Qmr_TaxaCrosswalk (qmrSpeciesID INTEGER, "
            "qmrTaxonlistID INTEGER, KS2SpeciesID INTEGER)");
        Exec(
            "CREATE TABLE IF NOT EXISTS _Qmr_IndicatorValues (qmrSpeciesID INTEGER, Taxon TEXT, "
            "L REAL, M REAL, R REAL, N REAL, S REAL, T REAL)");
        Exec(
            "CREATE TABLE IF NOT EXISTS _Qmr_IndicatorClasses (Indicator TEXT, Value INTEGER, "
            "Description TEXT)");
        // Closed before OpenCopy copies the file, so that the changes made here are in it and no
        // connection still holds it.
        db.Close();
    }
    static void TearDownTestSuite()
    {
        delete FFixture;
        FFixture = nullptr;
    }

protected:
    void SetUp() override
    {
        GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("tester"));
    }
    void TearDown() override
    {
        // The copy is closed after each test because the database object outlives it; the user
        // name override is global and is cleared for the same reason.
        Db().Close();
        GeneralFunctions::testing::SetUserNameOverride(std::nullopt);
    }

    static TmodDb& Db() { return FFixture->Db(); }

    // Opens a fresh copy of a fixture database.
    void OpenCopy(bool eva)
    {
        // The previous copy may still be open when a test calls this several times, so it is
        // closed before its file is removed. The removal is needed because QFile::copy does not
        // overwrite an existing file.
        Db().Close();
        const QString path = FFixture->Folder + QStringLiteral("Copy.db");
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(eva ? FInternational : FDutch, path));
        // The copy takes over the permissions of its source, so write access is set explicitly.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(Db().Open(path));
        // An ASSERT ends just this helper, and the calling test goes on after it.
        ASSERT_EQ(Db().IsEVADb(), eva);
    }

    static void Exec(const QString& sql)
    {
        auto st = Db().DBMain.Prepare(sql);
        st->Step();
    }
    static QString Scalar(const QString& sql)
    {
        auto st = Db().DBMain.Prepare(sql);
        return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : "<none>";
    }

    // Plot observations 501, 502, ... in the current selection, each with one species record
    // per value (a taxon 1000 + value carrying that indicator value, 0 a taxon without one),
    // and plot observation 499 with value 100 outside the selection. The indicator is trait
    // field 900 (Dutch) or column N (international).
    static void PutPlots(const std::vector<std::vector<int>>& plots, bool inSelection = true)
    {
        // To be called once per copy, because the plot observations, 499 among them, are inserted
        // with fixed IDs.
        sqlite::Transaction transaction(Db().DBMain);
        Exec(
            "INSERT OR IGNORE INTO Fields (ID, FieldDomainID, FieldName, Description, DataTypeID) "
            "VALUES (900, 3, 'TRAIT_N', 'Nitrogen', 1)");
        // The set drops repeated values, so each taxon gets one indicator row however often it
        // occurs: {{3, 3}, {3, 0}} gives 0, 3 and 100. The 100 is there from the start because
        // plot observation 499 needs its taxon.
        std::set<int> values = {100};
        for (const auto& plot : plots) values.insert(plot.begin(), plot.end());
        for (int v : values) {
            // The same number serves as ID and QmrSpeciesID, which lets the international lookup
            // find the values inserted below under qmrSpeciesID.
            const int taxon = 1000 + v;
            Exec(QString("INSERT OR IGNORE INTO Taxa (ID, TaxonListID, ScientificName, "
                         "QmrSpeciesID) VALUES (%1, 1, 'Taxon %2', %1)")
                     .arg(taxon)
                     .arg(v));
            // The taxon for 0 exists and can be recorded in a plot, but gets no indicator value.
            if (v == 0) continue;
            if (Db().IsEVADb())
                Exec(QString("INSERT INTO _Qmr_IndicatorValues (qmrSpeciesID, N) VALUES (%1, %2)")
                         .arg(taxon)
                         .arg(v));
            else
                Exec(QString("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (%1, 900, "
                             "'%2')")
                         .arg(taxon)
                         .arg(v));
        }
        auto addPlot = [](int id, const std::vector<int>& plot, bool selected) {
            Exec(QString("INSERT INTO PlotObservations (ID, PlotID) VALUES (%1, 1)").arg(id));
            for (int v : plot)
                Exec(QString("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID) "
                             "VALUES (%1, %2)")
                         .arg(id)
                         .arg(1000 + v));
            // This table in the attached memory database holds the current selection; plots not
            // entered there exist in the database but are not selected.
            if (selected)
                Exec(QString("INSERT INTO mem._plotobservations (id) VALUES (%1)").arg(id));
        };
        // Three records with the extreme value 100 satisfy the minimum of species in the cases
        // below, so a calculation that ignored the selection would show at once in n and in the
        // average.
        addPlot(499, {100, 100, 100}, false);
        for (size_t i = 0; i < plots.size(); ++i)
            addPlot(501 + static_cast<int>(i), plots[i], inSelection);
        transaction.Commit();
    }

    // The international database names an indicator by its column, the Dutch one by the ID of a
    // trait field, passed as text.
    static QString Indicator()
    {
        return Db().IsEVADb() ? QStringLiteral("N") : QStringLiteral("900");
    }

    // Shared by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. The two
    // paths name the source files, which tests copy and do not open.
    static inline testsupport::DatabaseFixture* FFixture = nullptr;
    static inline QString FDutch;
    static inline QString FInternational;
};

// One plot with a single species per value, both ends included: OneEach(1, 20) gives 20 plots
// whose averages are 1 to 20.
std::vector<std::vector<int>> OneEach(int from, int to)
{
    std::vector<std::vector<int>> plots;
    for (int v = from; v <= to; ++v) plots.push_back({v});
    return plots;
}

// MinSpecies is input; the members from N on are the expected results. The percentiles stay 0 when
// fewer than 20 plots take part.
struct StatisticsCase {
    const char* Name;
    std::vector<std::vector<int>> Plots;
    int MinSpecies;
    quint32 N;
    double Avg, Stddev, P5, P25, P50, P75, P95;
};

TEST_F(IndicatorsTest, StatisticsOverTheCurrentSelection)
{
    // The deviation divides by n: for 1 to 20 the variance is (400 - 1) / 12 = 33.25, and the
    // eight plots around 5 give 32 / 8 = 4, so 2. Percentiles pick a value by rank without
    // interpolation: 5, 25 and 50 percent of 20 plots are ranks 1, 5 and 10, so the median is 10
    // and not 10.5. Plots weigh equally: {2, 4} averages 3 and with {10} gives 6.5, whereas the
    // mean over species would be 5.33.
    const StatisticsCase cases[] = {
        {"empty selection", {}, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"19 plots: no percentiles", OneEach(1, 19), 1, 19, 10, std::sqrt(30.0), 0, 0, 0, 0, 0},
        {"20 plots", OneEach(1, 20), 1, 20, 10.5, std::sqrt(33.25), 1, 5, 10, 15, 19},
        {"population deviation",
         {{2}, {4}, {4}, {4}, {5}, {5}, {7}, {9}},
         1,
         8,
         5,
         2,
         0,
         0,
         0,
         0,
         0},
        {"plot averages", {{2, 4}, {10}}, 1, 2, 6.5, 3.5, 0, 0, 0, 0, 0},
        {"too few species", {{2, 4}, {10}}, 2, 1, 3, 0, 0, 0, 0, 0, 0},
        // A species without a value counts towards the minimum but not in the average.
        {"species without value", {{0, 0, 6}, {8}}, 3, 1, 6, 0, 0, 0, 0, 0, 0},
    };
    for (bool eva : {false, true}) {
        for (const StatisticsCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (eva ? " (international)" : " (Dutch)"));
            OpenCopy(eva);
            // The trait table has its own form of a species without a number, a text such as "x",
            // which TraitTextsCountAsTheNumbersTheyShow covers.
            if (!eva && std::string(c.Name) == "species without value") continue;
            PutPlots(c.Plots);
            TEcoIndicator result;
            // A left-over name must be cleared by the calculation, not carried into the new
            // result.
            result.Name = "stale";
            Db().CalcIndicatorValues(Indicator(), c.MinSpecies, result);
            EXPECT_EQ(result.Code, Indicator());
            EXPECT_EQ(result.Name, "");
            EXPECT_EQ(result.n, c.N);
            EXPECT_NEAR(result.AVG, c.Avg, 1e-9);
            EXPECT_NEAR(result.Stddev, c.Stddev, 1e-9);
            // Compared exactly, because a percentile is one of the whole plot averages and not the
            // outcome of a division.
            EXPECT_EQ(result._5, c.P5);
            EXPECT_EQ(result._25, c.P25);
            EXPECT_EQ(result._50, c.P50);
            EXPECT_EQ(result._75, c.P75);
            EXPECT_EQ(result._95, c.P95);
        }
    }
}

// Trait values are texts: one written with a decimal comma counts as its number, and one that
// is no number ("x", indifferent) counts towards the minimum of species but not in the average.
TEST_F(IndicatorsTest, TraitTextsCountAsTheNumbersTheyShow)
{
    OpenCopy(false);
    PutPlots({{2}});
    // The IDs from 2001 on lie beyond those PutPlots gives out (1000 plus the value). The blanks
    // around 7 must not keep it from being read as a number.
    for (const auto& [taxon, value] :
         std::vector<std::pair<int, QString>>{{2001, "5,5"}, {2002, "x"}, {2003, " 7 "}}) {
        Exec(QString("INSERT INTO Taxa (ID, TaxonListID, ScientificName) VALUES (%1, 1, 'T%1')")
                 .arg(taxon));
        Exec(QString("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (%1, 900, '%2')")
                 .arg(taxon)
                 .arg(value));
    }
    // Plot 601 averages 5.5 and 7 to 6.25. Plot 603 has 5.5 and a text without a number, so its
    // average stays 5.5 although it has two species.
    for (const auto& [plot, taxa] : std::vector<std::pair<int, std::vector<int>>>{
             {601, {2001, 2003}}, {602, {2002}}, {603, {2001, 2002}}}) {
        Exec(QString("INSERT INTO PlotObservations (ID, PlotID) VALUES (%1, 1)").arg(plot));
        Exec(QString("INSERT INTO mem._plotobservations (id) VALUES (%1)").arg(plot));
        for (int taxon : taxa)
            Exec(QString("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID) VALUES "
                         "(%1, %2)")
                     .arg(plot)
                     .arg(taxon));
    }
    TEcoIndicator result;
    Db().CalcIndicatorValues("900", 1, result);
    // 2 (plot 501), 6.25 (601) and 5.5 (603); plot 602 has no number.
    EXPECT_EQ(result.n, 3u);
    EXPECT_NEAR(result.AVG, (2 + 6.25 + 5.5) / 3, 1e-9);
    // Two species with a trait row each, one of them without a number.
    Db().CalcIndicatorValues("900", 2, result);
    // Plots 501 and 602 drop out with one species each; 603 stays, since its "x" counts as a
    // species.
    EXPECT_EQ(result.n, 2u);
    EXPECT_NEAR(result.AVG, (6.25 + 5.5) / 2, 1e-9);
}

TEST_F(IndicatorsTest, IndicatorNamesNeverReachTheQueryUnchecked)
{
    OpenCopy(true);
    TEcoIndicator result;
    TArrayOfInteger counts(10);
    // A column name cannot be bound as a parameter, so the code has to be checked before it goes
    // into the SQL text. "Taxon" is a real column of the values table but no indicator, so
    // existing as a column is not enough.
    for (const QString& code :
         {QString("N); DROP TABLE Taxa; --"), QString("Taxon"), QString("X")}) {
        try {
            Db().CalcIndicatorValues(code, 1, result);
            ADD_FAILURE() << "no error for " << code.toStdString();
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), QString("Unknown indicator \"%1\"").arg(code).toStdString());
        }
        // The per-value count has to refuse the same codes.
        EXPECT_THROW(Db().CalcSingleIndicator(code, 1, counts), std::runtime_error);
    }
    OpenCopy(false);
    try {
        // A Dutch code must be an integer as a whole; the leading 900 is not taken out of the
        // longer text.
        Db().CalcIndicatorValues("900 OR 1=1", 1, result);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "'900 OR 1=1' is not a valid integer value");
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) > 0 FROM Taxa"), "1");
}

TEST_F(IndicatorsTest, SingleIndicatorCountsPlotsPerValueOverTheWholeDatabase)
{
    OpenCopy(true);
    // The plots are kept out of the selection, because this count runs over the whole database;
    // plot observation 499 therefore counts here too.
    PutPlots({{3, 3}, {3, 0}, {5, 5, 5}}, false);
    // 101 entries, so that the value 100 is still a valid index.
    TArrayOfInteger counts(101, 0);
    // With a minimum of 2, {3, 3} counts once for value 3 and {5, 5, 5} once for value 5, as plots
    // and not records are counted. {3, 0} has just one record with a value and is left out.
    Db().CalcSingleIndicator("N", 2, counts);
    EXPECT_EQ(counts[3], 1);
    EXPECT_EQ(counts[5], 1);
    EXPECT_EQ(counts[100], 1);
    EXPECT_EQ(counts[0], 0);
    std::fill(counts.begin(), counts.end(), 0);
    // The code is accepted in lower case as well. With a minimum of 1, {3, 0} joins {3, 3}, so
    // value 3 now has two plots.
    Db().CalcSingleIndicator("n", 1, counts);
    EXPECT_EQ(counts[3], 2);
    EXPECT_EQ(counts[5], 1);
    // A value beyond the array is an error, not a write past its end.
    TArrayOfInteger small(4, 0);
    // The array has indexes 0 to 3, while the plots hold the values 5 and 100.
    EXPECT_THROW(Db().CalcSingleIndicator("N", 1, small), std::runtime_error);
}

TEST_F(IndicatorsTest, TraitValuesAndIndicatorLists)
{
    OpenCopy(false);
    PutPlots({{4, 4, 2}, {4}});
    TOwnedList<TIndicator> values;
    // Counts species records in the selected plots: value 4 occurs twice in the first plot and
    // once in the second, so 3. The value 100 is missing because plot observation 499 is not
    // selected.
    Db().GetIndicatorValues("900", values);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0]->Name, "4");
    EXPECT_EQ(values[0]->Count, 3);
    EXPECT_EQ(values[1]->Name, "2");
    EXPECT_EQ(values[1]->Count, 1);

    TOwnedList<TIdName> fields;
    Db().GetEcoIndicators(fields);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0]->ID, 900);
    // The name shown is the field's description, not its FieldName "TRAIT_N".
    EXPECT_EQ(fields[0]->Name, "Nitrogen");
    EXPECT_EQ(fields[0]->DataTypeID, 1);
}

TEST_F(IndicatorsTest, DeletedSpeciesRecordsDoNotCount)
{
    // In plot observation 501 one record of value 4 is deleted and the one of value 2 carries
    // Deleted = 0, which is not deleted.
    const auto putPlots = [](bool inSelection) {
        PutPlots({{4, 4, 2}, {10}}, inSelection);
        // Taxon 1004 has two records in this plot; MIN(ID) marks just one, leaving a 4 and a 2.
        Exec(
            "UPDATE SpeciesObservations SET Deleted = 1 WHERE ID = (SELECT MIN(ID) FROM "
            "SpeciesObservations WHERE PlotObservationID = 501 AND TaxonID = 1004)");
        Exec(
            "UPDATE SpeciesObservations SET Deleted = 0 WHERE PlotObservationID = 501 AND "
            "TaxonID = 1002");
    };
    for (bool eva : {false, true}) {
        SCOPED_TRACE(eva ? "international" : "Dutch");
        OpenCopy(eva);
        putPlots(true);
        TEcoIndicator result;
        Db().CalcIndicatorValues(Indicator(), 1, result);
        EXPECT_EQ(result.n, 2u);
        // If the deleted record still counted, the first plot would average 10 / 3 instead of 3.
        EXPECT_NEAR(result.AVG, 6.5, 1e-9);  // (3 + 10) / 2
        Db().CalcIndicatorValues(Indicator(), 3, result);
        // Two records are left in the first plot and one in the second, so neither reaches the
        // minimum of 3.
        EXPECT_EQ(result.n, 0u);
    }

    OpenCopy(false);
    putPlots(true);
    TOwnedList<TIndicator> values;
    Db().GetIndicatorValues("900", values);
    QStringList counts;
    for (const auto& v : values) counts << QString("%1:%2").arg(v->Name).arg(v->Count);
    // The counts are equal, so the list is sorted here to make the comparison independent of the
    // order returned. Sorting is by text, which puts "10:1" before "2:1".
    counts.sort();
    EXPECT_EQ(counts, (QStringList{"10:1", "2:1", "4:1"}));

    OpenCopy(true);
    putPlots(false);
    TArrayOfInteger perValue(101, 0);
    Db().CalcSingleIndicator("N", 2, perValue);
    // With the deleted record counted, the plot would have two records of value 4; the one that is
    // left is below the minimum of 2.
    EXPECT_EQ(perValue[4], 0);
    EXPECT_EQ(perValue[100], 1);
}

TEST_F(IndicatorsTest, ClassLabelsPerIndicator)
{
    OpenCopy(true);
    // The rows are inserted unsorted and with N split around L; the result groups them by
    // indicator and then by value.
    Exec(
        "INSERT INTO _Qmr_IndicatorClasses VALUES ('N', 2, 'poor'), ('L', 1, 'shade'), "
        "('N', 1, 'very poor')");
    TmodDb::TIndicatorLabels labels;
    Db().GetEcoIndicatorLabelsEVA(labels);
    const TmodDb::TIndicatorLabels expected = {{"L", {{1, "shade"}}},
                                               {"N", {{1, "very poor"}, {2, "poor"}}}};
    EXPECT_EQ(labels, expected);
    // A second description for the same indicator and value raises an error instead of replacing
    // the first.
    Exec("INSERT INTO _Qmr_IndicatorClasses VALUES ('N', 2, 'again')");
    labels.clear();
    EXPECT_THROW(Db().GetEcoIndicatorLabelsEVA(labels), std::runtime_error);
    Exec("DROP TABLE _Qmr_IndicatorClasses");
    labels.clear();
    // A database without the class table is no error: it just has no labels.
    Db().GetEcoIndicatorLabelsEVA(labels);
    EXPECT_TRUE(labels.empty());
}

TEST_F(IndicatorsTest, ChangeStampIsUserAndToday)
{
    OpenCopy(false);
    // The expected date is written with one decimal, as printf does for the stored one, so that
    // the two can be compared as text.
    const QString today = QString::number(
        DateToJulianDay(DateTimeFromQDateTime(QDateTime::currentDateTime())), 'f', 1);
    // The second round shows that stamping a record again leaves the same stamp.
    for (int i = 0; i < 2; ++i) {
        Db().DataChanged(1);
        EXPECT_EQ(Scalar("SELECT ChangedBy || ' ' || printf('%.1f', ChangedWhen) FROM "
                         "PlotObservations WHERE ID = 1"),
                  "tester " + today);
    }
    // Just the plot observation that was named is stamped.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PlotObservations WHERE ChangedBy = 'tester'"), "1");
}

TEST_F(IndicatorsTest, PhotosStoredInsideTheDatabaseAndRemovedAgain)
{
    OpenCopy(false);
    EXPECT_FALSE(Db().PhotosStored());
    // Records the setting in the Metadata table; moving the pictures is the separate job of
    // StorePhotos below.
    Db().SetPhotosStored(true);
    EXPECT_EQ(Scalar("SELECT Value FROM Metadata WHERE Key = '_STORE_PHOTOS'"), "TRUE");
    EXPECT_TRUE(Db().PhotosStored());
    Db().SetPhotosStored(false);
    EXPECT_FALSE(Db().PhotosStored());

    // A file name with capitals is found as stored (file names are case-sensitive here); an
    // address that is neither a web address nor a file in a photo folder is refused.
    testsupport::TempFolder folder;
    testsupport::ScopedDialogs dialogs;
    // An address counts as a photo file only inside a configured folder, so the temporary folder
    // is entered before StorePhotos runs.
    FFixture->Main.Registry().WriteString("General", "PhotoFolders", folder.Path());
    const QString photo = folder.File("Photo_1.JPG");
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Two bytes that are not valid UTF-8 followed by five letters, which shows that the
        // content is stored as bytes and not as text.
        file.write(QByteArray("\xff\xd8photo", 7));
    }
    Exec(QString("INSERT INTO Pictures (ID, PlotObservationID, URL) VALUES (1, 1, '%1'), "
                 "(2, 1, 'no address')")
             .arg(photo));
    Db().StorePhotos(true);
    // SQLite's hex() writes capitals, while toHex() gives small letters, hence toUpper.
    EXPECT_EQ(Scalar("SELECT hex(Picture) FROM Pictures WHERE ID = 1"),
              QByteArray("\xff\xd8photo", 7).toHex().toUpper());
    // A refused address does not stop the others: its row holds 0 instead of a picture, and the
    // message names it together with the folders searched.
    EXPECT_EQ(Scalar("SELECT Picture FROM Pictures WHERE ID = 2"), "0");
    EXPECT_EQ(dialogs->Texts(),
              QStringList{QString("These photos were not stored in the database:\n'no address' "
                                  "is not inside a photo folder (%1)")
                              .arg(folder.Path())});
    // The registry belongs to the fixture shared by the suite, so the setting is removed again.
    FFixture->Main.Registry().DeleteKey("General", "PhotoFolders");
    Db().StorePhotos(false);
    // Switching off removes the column itself, not just its content.
    EXPECT_FALSE(sqlite::TableColumns(Db().DBMain, "Pictures").contains("Picture"));
}

TEST_F(IndicatorsTest, AFailedPhotoSwitchRaisesAndIsNotRecorded)
{
    // Two ways for the switch to fail: a connection that refuses writes, and a column that SQLite
    // will not drop because an index uses it.
    const struct {
        const char* Case;
        bool Store;
        QStringList Before;  // run first; the switch is then made on a table in this state
        QString Message;
    } cases[] = {
        {"adding to a read-only database", true, {"PRAGMA query_only = 1"},
         "SQLite3 Error 8 - attempt to write a readonly database"},
        {"dropping an indexed column", false,
         {"ALTER TABLE Pictures ADD COLUMN Picture BLOB DEFAULT 0",
          "INSERT INTO Metadata VALUES ('_STORE_PHOTOS', 'TRUE')",
          "CREATE INDEX Pictures_Picture ON Pictures (Picture)"},
         "SQLite3 Error 1 - error in index Pictures_Picture after drop column: no such column: "
         "Picture"},
    };
    for (const auto& c : cases) {
        OpenCopy(false);
        for (const QString& sql : c.Before) Exec(sql);
        // The state before the switch differs per case: not stored in the first, stored in the
        // second. Both must be unchanged afterwards.
        const bool wasStored = Db().PhotosStored();
        const QStringList columns = sqlite::TableColumns(Db().DBMain, "Pictures");
        // The caller's pattern: the switch is recorded only when it was made.
        try {
            Db().StorePhotos(c.Store);
            // Must come after StorePhotos: when that throws, this line is skipped and the setting
            // keeps matching the table.
            Db().SetPhotosStored(c.Store);
            ADD_FAILURE() << c.Case << ": no failure";
        } catch (const ESQLite3Error& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.Case;
        }
        Exec("PRAGMA query_only = 0");
        EXPECT_EQ(Db().PhotosStored(), wasStored) << c.Case;
        // The same columns as before, so no half-made switch is left behind.
        EXPECT_EQ(sqlite::TableColumns(Db().DBMain, "Pictures"), columns) << c.Case;
        // The last status message must be empty after a failure too, or a progress text would stay
        // on display.
        EXPECT_EQ(FFixture->Main.StatusMessages.last(), "") << c.Case;
    }
}

TEST_F(IndicatorsTest, DutchIndicatorTraitsAndLabels)
{
    OpenCopy(false);
    // Called without plots because it also creates trait field 900 with the name TRAIT_N, which
    // the traits below refer to.
    PutPlots({});
    // The Dutch database as created: its trait tables are there, still empty.
    TOwnedList<TIdName> items;
    TmodDb::TIndicatorLabels labels;
    Db().GetEcoIndicatorsNL(items);
    Db().GetEcoIndicatorLabelsNL(labels);
    EXPECT_EQ(items.size(), 0u);
    EXPECT_TRUE(labels.empty());

    // Trait 77 is joined to field 900 through the name TRAIT_N. No field is called NO_FIELD, so
    // trait 78 and its label must not appear in the results.
    Exec("INSERT INTO Traits VALUES (77, 'TRAIT_N', 'Stikstofgetal'), (78, 'NO_FIELD', 'Geen')");
    Exec(
        "INSERT INTO TraitDescriptions VALUES (1, 77, 2, 'arm', 'poor'), "
        "(2, 77, 1, 'zeer arm', 'very poor'), (3, 78, 1, 'los', 'loose')");
    Db().GetEcoIndicatorsNL(items);
    ASSERT_EQ(items.size(), 1u);
    // The ID is that of the field, not the trait's 77, so it can be passed on as an indicator
    // code; the name is the trait's own.
    EXPECT_EQ(items[0]->ID, 900);
    EXPECT_EQ(items[0]->Name, "Stikstofgetal");
    EXPECT_EQ(items[0]->DataTypeID, -1);
    EXPECT_EQ(items[0]->ValMin, 0);
    EXPECT_EQ(items[0]->ValMax, 0);
    Db().GetEcoIndicatorLabelsNL(labels);
    // Labels are keyed by the field ID as text and ordered by value, and use the Dutch wording of
    // the two stored.
    const TmodDb::TIndicatorLabels expected = {{"900", {{1, "zeer arm"}, {2, "arm"}}}};
    EXPECT_EQ(labels, expected);
}

TEST_F(IndicatorsTest, PlotLookUps)
{
    OpenCopy(false);
    // Plot observation 1 of the sample: taxa 1, 2 and 6 with covers 4, 1 and +.
    Exec("INSERT INTO LookupData (ID, LookupTableID, Code) VALUES (9001, 99, '16aa2')");
    Exec(
        "INSERT INTO corvane (PlotObservationID, LookupDataID, Normalised_likelyhood, "
        "Incompleteness, Weirdness) VALUES (1, 9001, 0.75, 0.5, 0.25)");
    // Removes the remarks of the sample data, so that those inserted below are the only ones for
    // these two plots.
    Exec(
        "DELETE FROM PlotObservationHeaderData WHERE FieldID = 33 AND PlotObservationID IN (1, 2)");
    // The remark sent is the current one; a replaced remark is history.
    Exec(
        "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString, "
        "Deleted) VALUES (1, 33, 'Langs het pad', 1), (1, 33, 'Bij de beek', NULL), "
        "(2, 33, 'Vervangen', 1)");
    QString species, syntaxa, wkt, remark;
    Db().GetDataForHabitatClassification(1, species, syntaxa, wkt, remark);
    // Taxon and cover in percent, separated by semicolons: the codes 4, 1 and + become 62.5, 2.5
    // and 0.5. The next text has the code followed by the three numbers in the order of the insert
    // above.
    EXPECT_EQ(species, "1,62.5;2,2.5;6,0.5");
    EXPECT_EQ(syntaxa, "16aa2,0.75,0.5,0.25");
    EXPECT_EQ(wkt, Scalar("SELECT WKT FROM Locations WHERE ID = 1"));
    // Makes sure that the comparison above was made with a real location and not with two empty
    // texts.
    EXPECT_TRUE(wkt.startsWith("POINT("));
    EXPECT_EQ(remark, "Bij de beek");
    // A plot whose remark has been deleted must give an empty text and not leave the caller's old
    // one standing.
    remark = "untouched";
    Db().GetDataForHabitatClassification(2, species, syntaxa, wkt, remark);
    EXPECT_EQ(remark, "");

    // Two plot observations now share one GUID, the case that IsGUIDUnique has to report.
    Exec("UPDATE PlotObservations SET GUID = 'twice' WHERE ID IN (2, 3)");
    Exec("DELETE FROM PlotObservationHeaderData WHERE FieldID = 1 AND PlotObservationID = 3");
    Exec(
        "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueInteger) "
        "VALUES (3, 1, 42)");
    QString dataset = "untouched";
    // Start values that no record has, so that it shows whether the call wrote to them. For a
    // unique GUID they stay; otherwise they describe a record that carries it.
    int releve = -5;
    qint64 plot = -5, plotObs = -5;
    EXPECT_TRUE(Db().IsGUIDUnique("nobody", dataset, releve, plot, plotObs));
    EXPECT_EQ(dataset, "untouched");
    EXPECT_EQ(plotObs, -5);
    EXPECT_FALSE(Db().IsGUIDUnique("twice", dataset, releve, plot, plotObs));
    EXPECT_EQ(dataset, "Heiden");
    EXPECT_EQ(releve, 42);
    EXPECT_EQ(plot, 3);
    EXPECT_EQ(plotObs, 3);

    Exec("UPDATE SpeciesObservations SET Deleted = 1 WHERE PlotObservationID = 1 AND TaxonID = 6");
    EXPECT_EQ(Db().TaxonUseCount(6), 4);
    EXPECT_EQ(Db().TaxonUseCount(999), 0);
    // The name is returned without the blanks around it, and an unknown taxon gives an empty text.
    Exec("UPDATE Taxa SET ScientificName = '  Fagus sylvatica ' WHERE ID = 1");
    EXPECT_EQ(Db().GetTaxonName(1), "Fagus sylvatica");
    EXPECT_EQ(Db().GetTaxonName(999), "");
    EXPECT_EQ(Db().GetMaxProfileDataOrder(1), 34);
    // An unknown profile gives 0 instead of an error.
    EXPECT_EQ(Db().GetMaxProfileDataOrder(999), 0);
    EXPECT_TRUE(Db().HasHeaderValue(1, 33));
    // Marks the values as deleted but leaves the rows, so the lookup must test the mark and not
    // just whether a row exists.
    Exec("UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE FieldID = 33");
    EXPECT_FALSE(Db().HasHeaderValue(1, 33));
    EXPECT_FALSE(Db().HasHeaderValue(2, 33));
}

}  // namespace
