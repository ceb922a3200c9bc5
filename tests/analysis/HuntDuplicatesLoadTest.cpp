// Loading the comparison data of the duplicate hunt from fixture databases: metadata vectors
// (relevé number, date by date mode, 100 m cells, dataset) and taxon covers per plot
// observation, in the international, Dutch and European variants.

#include <cmath>
#include <numbers>

#include "HuntDuplicatesCase.h"
#include "core/GeneralFunctions.h"

namespace hunt {
namespace {

// Spherical Mercator metres of a WGS 84 point, by the projection's own formula.
std::pair<double, double> Mercator(double lon, double lat)
{
    constexpr double R = 6378137.0;
    const double rad = std::numbers::pi / 180;
    // Longitude scales linearly: 5.8712 degrees gives about 653,579 m, which is cell 6535 once
    // divided by 100 and truncated. Latitude needs the logarithm of a tangent, so both inputs are
    // turned into radians first.
    return {R * lon * rad, R * std::log(std::tan(std::numbers::pi / 4 + lat * rad / 2))};
}

// Works on the fixture's own four plot observations, with nothing planted. The expected cell is
// computed here by the formula above instead of being copied from a run, so an error in the
// loader's projection cannot confirm itself.
TEST_F(HuntCase, DupLoadMetadataOfTheFixture)
{
    THuntDuplicates hunt(Db());
    THuntMetadata metadata;
    EXPECT_EQ(hunt.LoadHuntMetadata(metadata, QStringLiteral("1,2")), 4);
    ASSERT_EQ(metadata.size(), 4u);

    // The fixture's position is in degrees, while cells are squares of 100 projected metres, so
    // the expected values go through Mercator before the division.
    const auto [x, y] = Mercator(5.8712, 52.0431);
    const TArrayOf5Floats first = metadata.at(1);
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[1], JulianDay(QDate(2019, 6, 12)));
    EXPECT_EQ(first[2], std::trunc(x / 100));
    EXPECT_EQ(first[3], std::trunc(y / 100));
    EXPECT_EQ(first[4], 1);
    EXPECT_EQ(metadata.at(4)[4], 2);

    THuntMetadata second;
    // A fresh map is used, so the ids of dataset 1 loaded above cannot hide a wrong filter. With
    // dataset 2 alone the smallest key is 3.
    EXPECT_EQ(hunt.LoadHuntMetadata(second, QStringLiteral("2")), 2);
    EXPECT_EQ(second.begin()->first, 3);
}

TEST_F(HuntCase, DupLoadMetadataByDateModeAndLocationOption)
{
    // The relevé number is what makes this plot observation loadable at all: it has neither date
    // nor location, so indexes 1 to 3 of its vector have nothing to be filled from.
    const qint64 undated = Plant({.Releve = 77, .Species = {{101, 10}}});
    struct {
        THuntDateMode Mode;
        bool IgnoreLocations;
        // The value expected at index 1 for plot observation 1: the Julian day, the bare year, or
        // the constant 1 when dates are not used.
        double Date;
    } cases[] = {{hdmFullDate, false, JulianDay(QDate(2019, 6, 12))},
                 {hdmYearOnly, false, 2019},
                 {hdmNoDate, true, 1}};
    for (const auto& c : cases) {
        THuntDuplicates hunt(Db());
        // The parameters must be set before loading, because the date mode and the location option
        // already shape the vectors and are not applied afterwards.
        hunt.SetParameters({.DateMode = c.Mode, .IgnoreLocations = c.IgnoreLocations});
        THuntMetadata metadata;
        hunt.LoadHuntMetadata(metadata, QStringLiteral("1"));
        EXPECT_EQ(metadata.at(1)[1], c.Date) << int(c.Mode);
        // Unknown stays 0 in the three modes. Even with hdmNoDate, where a dated plot reads 1, the
        // undated one keeps 0.
        EXPECT_EQ(metadata.at(undated)[1], 0) << int(c.Mode);
        EXPECT_EQ(metadata.at(undated)[0], 77);
        // The undated plot has no location either.
        EXPECT_EQ(metadata.at(undated)[2], 0);
        EXPECT_EQ(metadata.at(undated)[3], 0);
        // Compares two truth values: the cell of plot observation 1 is (0, 0) exactly in the case
        // that ignores locations, and a real cell in the other two.
        EXPECT_EQ(metadata.at(1)[2] == 0 && metadata.at(1)[3] == 0, c.IgnoreLocations);
    }
}

// To be loaded, a plot observation needs a live date or relevé number, must not be deleted and
// must lie in a listed dataset. Each planted one below differs in a single respect, so a failing
// line points to the rule that broke.
TEST_F(HuntCase, DupLoadMetadataTakesOnlyComparablePlotObservations)
{
    const qint64 dateOnly = Plant({.Date = QDate(2021, 5, 1)});
    // Species alone do not make a plot observation comparable; it has no header row yet.
    const qint64 neither = Plant({.Species = {{101, 10}}});
    // Has both a relevé number and a date, so only its deletion can keep it out.
    const qint64 deleted = Plant({.Releve = 5, .Date = QDate(2021, 5, 1)});
    Db().DeletePlotObservation(deleted);
    const qint64 otherDataset = Plant({.Dataset = 2, .Releve = 9});
    // Replaced rows take no part: not a larger relevé number, nor an older date, and a plot
    // observation with only replaced rows is not compared.
    Exec(QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                        "ValueInteger, Deleted) VALUES (?, 1, 40, 1)"),
         {dateOnly});
    // 2030 is later than the live date of 2021, and 40 above is larger than the missing number's
    // 0. A query that took the maximum without regard to Deleted would therefore show up in both
    // values.
    Exec(QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                        "ValueFloat, Deleted) VALUES (?, ?, ?, 1)"),
         {dateOnly, FDateFieldID, JulianDay(QDate(2030, 1, 1))});
    Exec(QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                        "ValueInteger, Deleted) VALUES (?, 1, 12, 1)"),
         {neither});

    THuntDuplicates hunt(Db());
    THuntMetadata metadata;
    // Three are the fixture's two of dataset 1 plus dateOnly.
    EXPECT_EQ(hunt.LoadHuntMetadata(metadata, QStringLiteral("1")), 3);
    EXPECT_TRUE(metadata.contains(dateOnly));
    EXPECT_EQ(metadata.at(dateOnly)[0], 0);
    EXPECT_EQ(metadata.at(dateOnly)[1], JulianDay(QDate(2021, 5, 1)));
    EXPECT_FALSE(metadata.contains(neither));
    EXPECT_FALSE(metadata.contains(deleted));
    EXPECT_FALSE(metadata.contains(otherDataset));
}

// The list is filled into the SQL as text, not bound as a parameter, so both loaders accept ids
// only and throw on anything else. An empty list is no error: it loads nothing and returns 0.
TEST_F(HuntCase, DupLoadRefusesDatasetListsThatAreNoIds)
{
    THuntDuplicates hunt(Db());
    THuntMetadata metadata;
    THuntSpecies species;
    EXPECT_THROW(hunt.LoadHuntMetadata(metadata, QStringLiteral("1) OR (1=1")),
                 std::invalid_argument);
    EXPECT_THROW(hunt.LoadHuntSpecies(species, QStringLiteral("1;DROP TABLE Taxa")),
                 std::invalid_argument);
    EXPECT_EQ(hunt.LoadHuntMetadata(metadata, QString()), 0);
}

TEST_F(HuntCase, DupLoadSpeciesWithIntegerCoversCombinedOverLayers)
{
    // Taxon 101 stands in layer 1 with 50 % and, by the next insert, in layer 6 with 40 %. Layers
    // are taken to overlap by chance: 100 * (1 - 0.5 * 0.6) = 70, not 90. The 12.9 % of taxon 102
    // is cut to 12, not rounded to 13.
    const qint64 layered = Plant({.Releve = 1, .Species = {{101, 50}, {102, 12.9}}, .Layer = 1});
    Exec(QStringLiteral("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, "
                        "VegetationLayerID, CovercodeID) VALUES (?, 101, 6, ?)"),
         {layered, CoverCode(40)});
    // Left out: a deleted record and one without a cover code.
    Exec(QStringLiteral("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, "
                        "VegetationLayerID, CovercodeID, Deleted) VALUES (?, 103, 6, ?, 1)"),
         {layered, CoverCode(30)});
    // A record without a cover code adds no entry at all. That differs from a cover below 1 %,
    // which keeps its taxon with the value 0, as taxon 6 of plot 1 does.
    Exec(QStringLiteral("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, "
                        "VegetationLayerID) VALUES (?, 104, 6)"),
         {layered});

    THuntDuplicates hunt(Db());
    THuntSpecies species;
    hunt.LoadHuntSpecies(species, QStringLiteral("1"));
    ASSERT_EQ(species.size(), 3u);
    // Fixture plot 1: "4" (62.5 %), "1" (2.5 %) and "+" (0.5 %) read as whole percentages.
    EXPECT_EQ(species.at(1), (TTaxonCovers{{1, 62}, {2, 2}, {6, 0}}));
    EXPECT_EQ(species.at(layered), (TTaxonCovers{{101, 70}, {102, 12}}));
    // Plot observation 3 belongs to dataset 2, which was not asked for.
    EXPECT_FALSE(species.contains(3));
}

TEST_F(HuntCase, DupLoadSpeciesOfTheEuropeanDatabaseByCompanionIds)
{
    Exec(QStringLiteral("CREATE TABLE _Qmr_TaxaCrosswalk (Name TEXT, Mapped TEXT)"));
    Exec(QStringLiteral("CREATE TABLE _Qmr_Taxa (ID INTEGER, Name TEXT)"));
    Exec(QStringLiteral("UPDATE TaxonLists SET QmrTaxonlistID = 1"));
    // Only 101 and 102 get companion ids, 5101 and 5102. Taxa 103 and 104 are left without one on
    // purpose.
    Exec(QStringLiteral("UPDATE Taxa SET QmrSpeciesID = 5000 + ID WHERE ID IN (101, 102)"));
    // The path is taken before closing, to open the same file again with the new tables and ids in
    // place. The variant is asserted before planting, since otherwise the load would be tested
    // with the ordinary taxon keys.
    const QString path = Db().DBMain.DatabaseName();
    Db().Close();
    ASSERT_TRUE(Db().Open(path));
    ASSERT_TRUE(Db().IsEVADb());

    // The four records share one layer, so the combining seen below is by key and not just over
    // layers: 100 * (1 - 0.5 * 0.6) = 70.
    const qint64 id = Plant({.Releve = 1, .Species = {{101, 10}, {102, 20}, {103, 50}, {104, 40}}});
    THuntDuplicates hunt(Db());
    THuntSpecies species;
    hunt.LoadHuntSpecies(species, QStringLiteral("1"));
    // Taxa without a companion id all read key 0: 50 and 40 combine to 70.
    EXPECT_EQ(species.at(id), (TTaxonCovers{{0, 70}, {5101, 10}, {5102, 20}}));
}

TEST_F(HuntCaseDutch, DupLoadCellsInNationalGridMetres)
{
    // These coordinates are metres already, so no projection takes part: 190010 / 100 = 1900.1 is
    // cut to 1900, and 446020 / 100 = 4460.2 to 4460.
    const qint64 a = Plant({.Releve = 1, .Location = std::make_pair(190010.0, 446020.0)});
    const qint64 b = Plant({.Releve = 2, .Location = std::make_pair(190040.0, 446050.0)});
    const qint64 c = Plant({.Releve = 3, .Location = std::make_pair(190110.0, 446050.0)});
    const qint64 origin = Plant({.Releve = 4, .Location = std::make_pair(50.0, 60.0)});
    THuntDuplicates hunt(Db());
    THuntMetadata metadata;
    hunt.LoadHuntMetadata(metadata, QStringLiteral("1"));
    EXPECT_EQ(metadata.at(a)[2], 1900);
    EXPECT_EQ(metadata.at(a)[3], 4460);
    // 30 m apart in one square; 70 m further in the neighbouring one.
    EXPECT_EQ(metadata.at(b)[2], 1900);
    EXPECT_EQ(metadata.at(b)[3], 4460);
    // 190110 / 100 = 1901.1, so a square boundary lies between b and c.
    EXPECT_EQ(metadata.at(c)[2], 1901);
    // A centre in cell (0, 0) reads as no location.
    EXPECT_EQ(metadata.at(origin)[2], 0);
    EXPECT_EQ(metadata.at(origin)[3], 0);
    EXPECT_EQ(metadata.at(1)[1], JulianDay(QDate(2019, 6, 12)));
}

TEST_F(HuntCase, DupLoadProgressEvery1000RowsAndLabelEmptiedAtTheEnd)
{
    // Plots get the ids 1001 to 3100, and their observations the same ids, so the condition ID >
    // 1000 in the next inserts leaves the fixture's own rows alone.
    Exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
        "INSERT INTO Plots (ID, DatasetID) SELECT 1000 + i, 1 FROM n"));
    Exec(
        QStringLiteral("INSERT INTO PlotObservations (ID, PlotID) SELECT ID, ID FROM Plots "
                       "WHERE ID > 1000"));
    Exec(
        QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                       "ValueInteger) SELECT ID, 1, ID FROM PlotObservations WHERE ID > 1000"));
    Exec(QStringLiteral("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, "
                        "VegetationLayerID, CovercodeID) SELECT ID, 101, 6, ? FROM "
                        "PlotObservations WHERE ID > 1000"),
         {CoverCode(10)});

    THuntDuplicates hunt(Db());
    QStringList texts;
    // Connected before the first load, because the texts are sent while the loaders run.
    QObject::connect(&hunt, &THuntDuplicates::ProgressText,
                     [&](const QString& text) { texts << text; });
    THuntMetadata metadata;
    THuntSpecies species;
    // 2100 planted plus the fixture's two of dataset 1. Each load reads more than 2000 but fewer
    // than 3000 rows, hence two counts and then the empty text.
    EXPECT_EQ(hunt.LoadHuntMetadata(metadata, QStringLiteral("1")), 2102);
    hunt.LoadHuntSpecies(species, QStringLiteral("1"));
    EXPECT_EQ(texts, (QStringList{"Loading metadata... (1000)", "Loading metadata... (2000)", "",
                                  "Loading species data... (1000)",
                                  "Loading species data... (2000)", ""}));
    EXPECT_EQ(species.size(), 2102u);
}

// The loading queries walk from the plots of the listed datasets down to their rows, whether
// the database has statistics or not, or old ones: never from every species record, every row
// of a cover code, a header field or a taxon.
TEST_F(HuntCase, DupLoadPlansStartFromThePlotsOfTheDatasets)
{
    // The metadata query takes this id twice, before and after the dataset list.
    const QString date = QString::number(FDateFieldID);
    const QString datasets = QStringLiteral("1,2,3,4");
    const QString observations =
        QStringLiteral("SEARCH PlotObservations USING INDEX PlotObservations_index01 (PlotID=?)");
    const QString species = QStringLiteral("SEARCH SpeciesObservations USING INDEX "
                                           "SpeciesObservations_index01 (PlotObservationID=?)");
    const QString coverCodes = QStringLiteral("SEARCH CoverCodes USING INTEGER PRIMARY KEY (rowid=?)");
    const struct {
        const char* Resource;
        QStringList Values;
        // Compared in nesting order, so a changed join order fails as well as a changed index.
        // Locations is a left join, which keeps plots without a location.
        QStringList Inner;  // the steps after the plots
    } queries[] = {
        {"V_HUNTDUPLICATESMETADATA",
         {date, datasets, date},
         {observations,
          QStringLiteral("SEARCH PlotObservationHeaderData USING INDEX "
                         "PlotObservationHeaderData_index01 (PlotObservationID=?)"),
          QStringLiteral("SEARCH Locations USING INTEGER PRIMARY KEY (rowid=?) LEFT-JOIN")}},
        {"V_HUNTDUPLICATESSPECIES", {datasets}, {observations, species, coverCodes}},
        {"V_HUNTDUPLICATESSPECIESQMR",
         {datasets},
         {observations, species, QStringLiteral("SEARCH Taxa USING INTEGER PRIMARY KEY (rowid=?)"),
          coverCodes}}};
    // Two states: no statistics, and figures far too small. In '12 12' the first number is the
    // rows of the table and the second the rows per dataset, so the dataset index seems to save
    // nothing and a scan of Plots looks as good.
    const char* statistics[] = {
        "DROP TABLE IF EXISTS sqlite_stat1",
        // Statistics of the database when it was small: a dozen plots, a few species
        // records per cover code.
        "ANALYZE; DELETE FROM sqlite_stat1; INSERT INTO sqlite_stat1 VALUES "
        "('Plots', 'Plots_index01', '12 12'), ('Plots', 'Plots_index02', '12 1'), "
        "('PlotObservations', 'PlotObservations_index01', '12 1'), "
        "('CoverCodes', 'CoverCodes_index01', '40 10 1'), "
        "('SpeciesObservations', 'SpeciesObservations_index01', '60 5'), "
        "('SpeciesObservations', 'SpeciesObservations_index02', '60 2'), "
        "('SpeciesObservations', 'SpeciesObservations_index03', '60 20'), "
        "('PlotObservationHeaderData', 'PlotObservationHeaderData_index01', '30 3 1'), "
        "('PlotObservationHeaderData', 'PlotObservationHeaderData_index02', '30 12'), "
        "('Taxa', 'Taxa_index03', '300 300')"};
    for (const char* state : statistics) {
        Db().DBMain.Execute(QString::fromLatin1(state));
        // SQLite keeps loaded statistics in memory, so without this the planner would still use
        // the previous state. Analyzing sqlite_master reloads the table without gathering new
        // figures over the planted ones.
        Db().DBMain.Execute(QStringLiteral("ANALYZE sqlite_master"));  // the statistics read anew
        for (const auto& q : queries) {
            // The text comes from the program's resources, so the plan checked belongs to the
            // stored query and not to a copy in the test.
            const QString sql = GeneralFunctions::FillPlaceholders(
                GeneralFunctions::ResourceText(QString::fromLatin1(q.Resource)), q.Values);
            QStringList steps;
            for (const auto& row : Rows(QStringLiteral("EXPLAIN QUERY PLAN ") + sql)) {
                // Column 3 of the plan holds the description. Only table accesses are kept; other
                // steps, such as temporary sorting trees, say nothing about the join order.
                const QString detail = row[3].toString();
                if (detail.startsWith(QLatin1String("SCAN")) ||
                    detail.startsWith(QLatin1String("SEARCH")))
                    steps << detail;
            }
            // Must stop the test here, since front() below needs at least one step.
            ASSERT_FALSE(steps.isEmpty()) << q.Resource;
            // The outer loop over the plots (by their dataset index, or through them all when
            // the statistics make that look cheaper); every other table found by the key that
            // joins it.
            EXPECT_TRUE((steps.front().startsWith(QLatin1String("SEARCH Plots USING ")) &&
                         steps.front().endsWith(QLatin1String("Plots_index01 (DatasetID=?)"))) ||
                        steps.front() == QLatin1String("SCAN Plots"))
                << q.Resource << " " << state << ": " << steps.join(" | ").toStdString();
            EXPECT_EQ(steps.mid(1), q.Inner) << q.Resource << " " << state;
        }
    }
}

}  // namespace
}  // namespace hunt
