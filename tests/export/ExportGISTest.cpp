// The GIS file export of the fixture selection: every format written and read back with
// GDAL/OGR (count, geometry type, coordinate system, values), grid cells, header values by
// type, 64-bit ids, one occurrence per geometry, and the dialog's choices and failures.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QQueue>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <ostream>

#include "ExportCase.h"
#include "GisFile.h"
#include "core/KSFields.h"
#include "dialogs/Forms/SelectCoordinateSystemForm.h"
#include "export/Forms/ExportGISForm.h"
#include "export/GisFileExport.h"
#include "platform/ui/SaveFilterDialog.h"
#include "platform/ui/UserDialogs.h"
#include "support/ModalWindows.h"

namespace {

using exporttest::GisFile;
using exporttest::ReadGisFile;
using gisexport::TFormat;

// The files left in a folder, hidden ones included, in name order.
QStringList FilesIn(const QString& folder)
{
    // Folders are listed along with files, so a temporary folder left behind by an export breaks
    // the exact lists the tests compare, just as a stray file does.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A point, the cell size and the lower left corner expected for the cell, in the same unit as the
// point. The other corners follow from Size.
struct CellCase {
    double X, Y;
    int Size;
    double XMin, YMin;
};

class GridCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(GridCellTest, TheCellHoldsThePointFromItsLowerLeftCorner)
{
    const CellCase c = GetParam();
    const auto ring = gisexport::GridCell(c.X, c.Y, c.Size);
    const double s = c.Size;
    // The ring goes up from the lower left corner, then right, down and back, so it has five
    // positions and the last equals the first. The order matters, because later tests compare
    // whole polygon texts.
    const double expected[5][2] = {{c.XMin, c.YMin}, {c.XMin, c.YMin + s},
                                   {c.XMin + s, c.YMin + s}, {c.XMin + s, c.YMin},
                                   {c.XMin, c.YMin}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(ring[i].X, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(ring[i].Y, expected[i][1]) << i;
    }
}

// Coordinates round down, not towards zero: -3500 with cells of 1000 gives -4000, where truncation
// would give -3000, and -0.001 gives -1000. A point on a corner belongs to the cell that starts
// there, as 10000, 50000 shows. For large cells, 3210999 / 50000 is 64.2, so YMin is 64 * 50000 =
// 3200000.
INSTANTIATE_TEST_SUITE_P(Cells, GridCellTest,
                         ::testing::Values(CellCase{155400, 463600, 5000, 155000, 460000},
                                           CellCase{-3500, 200, 1000, -4000, 0},
                                           CellCase{-3500, -200, 1000, -4000, -1000},
                                           CellCase{10000, 50000, 10000, 10000, 50000},
                                           CellCase{4321000, 3210999, 50000, 4300000, 3200000},
                                           CellCase{-0.001, 0.0, 1000, -1000, 0}));

TEST(GisOutputFileName, TheFormatGivesTheExtension)
{
    using gisexport::OutputFileName;
    // The format overrules the extension in the name. Its case does not matter, a dot in a folder
    // name is not taken for an extension, and of several suffixes just the last is replaced, so
    // "plots.old.gpx" becomes "plots.old.gml".
    EXPECT_EQ(OutputFileName("/d/plots.gml", TFormat::Shapefile), "/d/plots.shp");
    EXPECT_EQ(OutputFileName("/d/plots.SHP", TFormat::KML), "/d/plots.kml");
    EXPECT_EQ(OutputFileName("/d.v/plots", TFormat::GPX), "/d.v/plots.gpx");
    EXPECT_EQ(OutputFileName("/d/plots.old.gpx", TFormat::GML), "/d/plots.old.gml");
}

// Shared base of the export tests and the dialog tests. A test sets Fields, OnlyOne or Species
// before it calls Export, which copies them into the options; left alone, they give points with
// the fixed attributes.
class ExportGISTest : public testsupport::ExportCaseOf<false> {
protected:
    // The fixture selection in the format with the options given.
    GisFile Export(TFormat format, int epsg, int grid = 0, const QString& name = "plots.shp")
    {
        gisexport::TOptions options;
        options.FileName = Temp.File(name);
        options.Format = format;
        options.EPSG = epsg;
        options.GridSize = grid;
        options.OnlyOneOccurrence = OnlyOne;
        // Species names are asked for exactly when a test has set Species, so the two options
        // cannot disagree here.
        options.SpeciesNames = !Species.isEmpty();
        options.SelectedSpecies = Species;
        // The file is read back under the name the export returns, not the one asked for, since
        // the format may change the extension. Exceptions pass through to the test, which the
        // failure tests rely on.
        const QString written = gisexport::ExportGISFile(Db(), Fields, options);
        return ReadGisFile(written);
    }

    // Per plot observation with any of the taxa (ids joined by commas): its id and the names of
    // those taxa in the order of their ids, joined by ",".
    QList<QVariantList> SpeciesLists(const QString& taxa)
    {
        // The inner query drops repeated observations of a taxon in a plot and sorts by plot and
        // taxon id before the names are joined. Plot observations with none of the taxa give no
        // row, so callers must use the id in the first column, not the row position.
        return Rows(QStringLiteral(
                        "SELECT so.PlotObservationID, GROUP_CONCAT(t.ScientificName, ',') FROM "
                        "(SELECT DISTINCT PlotObservationID, TaxonID FROM SpeciesObservations "
                        "WHERE TaxonID IN (%1) ORDER BY 1, 2) so JOIN Taxa t ON t.ID = "
                        "so.TaxonID GROUP BY 1 ORDER BY 1")
                        .arg(taxa));
    }

    // Header fields to export. It stays empty unless a test loads a profile into it.
    TKSFields Fields;
    bool OnlyOne = false;
    QString Species;
};

// The two codes differ where the format settles the coordinate system itself: KML and GPX declare
// 4326 although 3035 is asked for.
struct FormatCase {
    TFormat Format;
    const char* Name;
    int Epsg;      // asked for
    int FileEpsg;  // declared by the file
};

class ExportGISFormatTest : public ExportGISTest,
                            public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ExportGISFormatTest, EveryPlotObservationIsAPointWithItsIdDatasetAndPrecision)
{
    const FormatCase c = GetParam();
    const GisFile file = Export(c.Format, c.Epsg, 0, c.Name);
    ASSERT_TRUE(file.Opened);
    // A KML layer may hold any geometry; its features are points.
    if (c.Format != TFormat::KML) EXPECT_EQ(file.GeometryType, "Point");
    for (const std::string& wkt : file.Wkt) EXPECT_EQ(wkt.substr(0, 6), "POINT ");
    EXPECT_EQ(file.Epsg, c.FileEpsg);
    // This stops the test on a wrong count, because the loop below reads rows 0 to 3 by index.
    ASSERT_EQ(file.Rows.size(), 4u);
    // GPX keeps the fields as extensions named with the prefix "ogr_".
    const std::string prefix = c.Format == TFormat::GPX ? "ogr_" : "";
    // Sorted by plot observation id, so that row i of this list and feature i of the file describe
    // the same plot observation.
    const auto names = Rows("SELECT po.ID, d.Name, p.LocationUncertainty FROM PlotObservations po "
                            "JOIN Plots p ON p.ID = po.PlotID JOIN Datasets d ON d.ID = "
                            "p.DatasetID ORDER BY po.ID");
    for (std::size_t i = 0; i < 4; ++i) {
        // The fixture ids run from 1 to 4, so feature i must carry id i + 1. This also checks that
        // features are written in the order of their ids.
        EXPECT_EQ(file.Value(i, prefix + "PLOTOBSID"), std::to_string(i + 1));
        EXPECT_EQ(file.Value(i, prefix + "DATASET"), names[int(i)][1].toString().toStdString());
        EXPECT_EQ(file.Value(i, prefix + "PRECISION"), "10");
    }
    // The first plot lies at 5.8712 E, 52.0431 N; KML and GPX get it back from ETRS LAEA.
    if (c.FileEpsg == 4326) {
        // "POINT (x y)", numbers with "." whatever the locale.
        const QStringList xy = QString::fromStdString(file.Wkt[0]).mid(7).chopped(1).split(' ');
        // Dropping the 7 characters of "POINT (" and the closing bracket leaves two numbers with a
        // blank between them. A third part would mean that the point has more than x and y.
        ASSERT_EQ(xy.size(), 2) << file.Wkt[0];
        // The coordinates were projected to 3035 and back, so they are compared with a tolerance;
        // 1e-7 degree is about one centimetre on the ground.
        EXPECT_NEAR(xy[0].toDouble(), 5.8712, 1e-7);
        EXPECT_NEAR(xy[1].toDouble(), 52.0431, 1e-7);
    }
}

// The shapefile is tried with a system in degrees and one in metres. The other formats are all
// asked for 3035, which GML must keep and KML and GPX must convert.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExportGISFormatTest,
    ::testing::Values(FormatCase{TFormat::Shapefile, "plots.shp", 4326, 4326},
                      FormatCase{TFormat::Shapefile, "plots.shp", 3035, 3035},
                      FormatCase{TFormat::GML, "plots.gml", 3035, 3035},
                      FormatCase{TFormat::KML, "plots.kml", 3035, 4326},
                      FormatCase{TFormat::GPX, "plots.gpx", 3035, 4326}));

TEST_F(ExportGISTest, AShapefileComesWithItsSideFilesAndNothingElse)
{
    const GisFile file = Export(TFormat::Shapefile, 4326);
    ASSERT_TRUE(file.Opened);
    // Besides the geometry there are the attributes (.dbf), the index (.shx), the coordinate
    // system (.prj) and the text encoding (.cpg). The comparison is exact, so both a missing side
    // file and an extra one fail.
    EXPECT_EQ(FilesIn(Temp.Path()),
              QStringList({"plots.cpg", "plots.dbf", "plots.prj", "plots.shp", "plots.shx"}));
    // The texts give the OGR type followed by the field width. A width of 18 digits is the widest
    // whole number in a dBase file that OGR still reads as a 64-bit integer.
    EXPECT_EQ(file.FieldTypes.at("PLOTOBSID"), "Integer64 18");
    EXPECT_EQ(file.FieldTypes.at("DATASET"), "String 30");
    EXPECT_EQ(file.FieldTypes.at("PRECISION"), "Integer 6");
}

TEST_F(ExportGISTest, IdsBeyond32BitsAreWrittenExactly)
{
    // 2^40 + 7 is 1099511627783. Cut to 32 bits it would become 7, a believable id, so the full
    // number is compared below.
    const qint64 big = (qint64(1) << 40) + 7;
    Exec("UPDATE PlotObservations SET ID = ? WHERE ID = 4", {big});
    // The selection is held by id, so it is filled again after the update; id 4 no longer belongs
    // to a plot observation.
    Db().TempClear(true);
    for (qint64 id : {qint64(1), qint64(2), qint64(3), big}) Db().TempAddPlotObservationID(id, false);
    for (TFormat format : {TFormat::Shapefile, TFormat::GML}) {
        const GisFile file =
            Export(format, 4326, 0, format == TFormat::GML ? "big.gml" : "big.shp");
        ASSERT_EQ(file.Rows.size(), 4u);
        // The big id is the highest of the four and therefore comes last, at index 3.
        EXPECT_EQ(file.Value(3, "PLOTOBSID"), "1099511627783");
    }
}

TEST_F(ExportGISTest, HeaderValuesTakeTheTypeOfTheirField)
{
    // FLAG is stored as a text field ('C') but has data type 4, and it is expected as a boolean.
    // MIXED has data type 5 and is expected to be absent from the file, although plot 1 has a
    // value for it and the profile shows it.
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, FieldType, Width, "
         "Decimals, Description) VALUES (901, 1, 4, 'FLAG', 'C', 1, 0, 'Flag'), "
         "(902, 1, 5, 'MIXED', 'N', 5, 0, 'Mixed')");
    // Both 'J' and 'Y' must be read back as 1 and 'N' as 0. Plot observation 4 gets no FLAG at
    // all, so the export also meets a missing value.
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
         "VALUES (1, 901, 'J'), (2, 901, 'N'), (3, 901, 'Y'), (1, 902, '12')");
    Exec("INSERT INTO Profiles (ID, Name) VALUES (7, 'GIS')");
    // Using the field id as the order number gives 2, 9, 11, 16, 901, 902, which is the column
    // order expected below. "Order" is quoted because it is an SQL keyword.
    Exec("INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\") SELECT 7, ID, ID, 1 "
         "FROM Fields WHERE ID IN (2, 9, 11, 16, 901, 902)");
    // This must come before Export, which passes Fields on as it stands at that moment.
    Db().GetHeaderFields(7, Fields, true);
    // Field names are looked up by id, so the expectations do not depend on how the fixture spells
    // them.
    const auto name = [this](int id) {
        return Row("SELECT FieldName FROM Fields WHERE ID = ?", {id})[0].toString().toStdString();
    };
    const GisFile file = Export(TFormat::GML, 4326, 0, "header.gml");
    ASSERT_TRUE(file.Opened);
    EXPECT_EQ(file.FieldNames,
              (std::vector<std::string>{"gml_id", "PLOTOBSID", "DATASET", "PRECISION", name(2), name(9),
                                        name(11), name(16), "FLAG"}));
    EXPECT_EQ(file.FieldTypes.at("FLAG"), "Integer(Boolean) 0");
    EXPECT_EQ(file.FieldTypes.at(name(9)), "Date 0");
    EXPECT_EQ(file.Value(0, "FLAG"), "1");
    EXPECT_EQ(file.Value(1, "FLAG"), "0");
    EXPECT_EQ(file.Value(2, "FLAG"), "1");
    // OGR returns a date field as text with slashes, whatever notation the database uses.
    EXPECT_EQ(file.Value(0, name(9)), "2019/06/12");
    EXPECT_EQ(file.Value(0, name(16)), "95");
    const QString country =
        Row("SELECT Description1 FROM LookupData WHERE LookupTableID = 3 AND Code = 'NL'")[0]
            .toString();
    // The file must hold the description from the lookup table, not the code 'NL'.
    EXPECT_EQ(file.Value(0, name(2)), country.toStdString());
    // The decimals of the field are kept: this value has two, while field 16 above gives a plain
    // "95".
    EXPECT_EQ(file.Value(0, name(11)), "100.00");
}

TEST_F(ExportGISTest, SpeciesNamesOfTheChosenTaxaAreListed)
{
    Species = "1,6";
    const GisFile file = Export(TFormat::GML, 4326, 0, "species.gml");
    ASSERT_EQ(file.Rows.size(), 4u);
    const auto expected = SpeciesLists("1, 6");
    // Without this check an empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(expected.isEmpty());
    // The id minus 1 is the feature's index, because the fixture ids run from 1 without gaps.
    for (const auto& row : expected)
        EXPECT_EQ(file.Value(std::size_t(row[0].toLongLong() - 1), "SPECNAMES"),
                  row[1].toString().toStdString());
}

TEST_F(ExportGISTest, RdPointsFallIntoTheirFiveKilometreCell)
{
    // With cells of 5000, 155400 / 5000 is 31.08 and 463600 / 5000 is 92.72, so the cell starts at
    // 31 * 5000 = 155000 and 92 * 5000 = 460000. The location is given in the export's own system,
    // so no conversion blurs the numbers.
    Exec("UPDATE Locations SET EPSG = 28992, WKT = 'POINT(155400 463600)' WHERE ID = 1");
    const GisFile file = Export(TFormat::Shapefile, 28992, 5000, "cells.shp");
    ASSERT_TRUE(file.Opened);
    EXPECT_EQ(file.GeometryType, "Polygon");
    EXPECT_EQ(file.Epsg, 28992);
    ASSERT_EQ(file.Rows.size(), 4u);
    EXPECT_EQ(file.Wkt[0],
              "POLYGON ((155000 460000,155000 465000,160000 465000,160000 460000,155000 460000))");
}

TEST_F(ExportGISTest, OnlyOneOccurrencePerCellWritesTheCellOnceWithoutAttributes)
{
    // Plots 1 and 2 share a 10 km cell; 3 and 4 lie in cells of their own.
    Exec("UPDATE Locations SET EPSG = 28992, WKT = 'POINT(155400 463600)' WHERE ID = 1");
    // 159900 and 469900 lie just inside the upper edges of the cell that starts at 150000, 460000,
    // as far from plot 1 as the shared cell nearly allows.
    Exec("UPDATE Locations SET EPSG = 28992, WKT = 'POINT(159900 469900)' WHERE ID = 2");
    // 170000 is exactly on an edge and so belongs to the cell starting there, not to the one from
    // 160000.
    Exec("UPDATE Locations SET EPSG = 28992, WKT = 'POINT(170000 463600)' WHERE ID = 3");
    // A negative x rounds down to -10000. Rounding towards zero would give a cell starting at 0.
    Exec("UPDATE Locations SET EPSG = 28992, WKT = 'POINT(-3500 463600)' WHERE ID = 4");
    OnlyOne = true;
    const GisFile file = Export(TFormat::GML, 28992, 10000, "cells.gml");
    ASSERT_TRUE(file.Opened);
    // Four plots give three cells, written in the order in which the plots first reach them, so
    // index 2 is the cell of plot 4.
    ASSERT_EQ(file.Rows.size(), 3u);
    EXPECT_EQ(file.Wkt[0],
              "POLYGON ((150000 460000,150000 470000,160000 470000,160000 460000,150000 460000))");
    EXPECT_EQ(file.Wkt[2], "POLYGON ((-10000 460000,-10000 470000,0 470000,0 460000,-10000 "
                           "460000))");
    // GML readers add the feature's own id.
    EXPECT_EQ(file.FieldNames, std::vector<std::string>{"gml_id"});
}

TEST_F(ExportGISTest, GridCellsAreNotWrittenToGpx)
{
    try {
        Export(TFormat::GPX, 3035, 1000, "cells.gpx");
        // FAIL records the failure and returns from the test, so an export that wrongly succeeds
        // is not mistaken for one that threw.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), gisexport::GpxCellsMessage);
    }
    EXPECT_EQ(FilesIn(Temp.Path()), QStringList());
}

TEST_F(ExportGISTest, AMalformedLocationStopsTheExportAndLeavesNoFile)
{
    // The bracket is never closed, so the text cannot be read as a geometry. Plots 1 and 2 remain
    // valid and come earlier, so the error arises after work has begun.
    Exec("UPDATE Locations SET WKT = 'POINT(5.1 (' WHERE ID = 3");
    try {
        Export(TFormat::Shapefile, 4326);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // The message must name the plot observation. What follows the prefix is not fixed here,
        // but it is printed when the check fails.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Plot observation 3: ")) << e.what();
    }
    EXPECT_EQ(FilesIn(Temp.Path()), QStringList());
}

TEST_F(ExportGISTest, MarkupInValuesSurvivesKmlAndGml)
{
    // "]]>" would end a CDATA section early, and "&amp;" must come back as those five characters,
    // not as "&". The added id keeps the names distinct.
    Exec("UPDATE Datasets SET Name = '<b>&amp; \"x\"</b>]]>' || ID");
    const auto names = Rows("SELECT d.Name FROM PlotObservations po JOIN Plots p ON p.ID = "
                            "po.PlotID JOIN Datasets d ON d.ID = p.DatasetID ORDER BY po.ID");
    // Makes sure that the database really holds the raw markup, so the comparisons below are about
    // the export and not about the SQL.
    ASSERT_EQ(names[0][0].toString().left(5), "<b>&a");
    for (TFormat format : {TFormat::KML, TFormat::GML}) {
        const GisFile file =
            Export(format, 4326, 0, format == TFormat::KML ? "m.kml" : "m.gml");
        ASSERT_EQ(file.Rows.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(file.Value(i, "DATASET"), names[int(i)][0].toString().toStdString());
    }
}

// Names in Czech, Polish and Greek letters that ISO-8859-1 cannot hold; the dataset names are
// 30 letters, the field's width, but longer in bytes.
TEST_F(ExportGISTest, AShapefileKeepsEveryLetterOfItsTexts)
{
    // The fixed part has 23 letters; with a one-digit id and six dots that makes 30, but 40 bytes
    // in UTF-8 because ten letters take two bytes. A field limited to 30 bytes would lose the end
    // of the name.
    Exec("UPDATE Datasets SET Name = substr('Łąki žluté Čechy Ωμέγα ' || ID || "
         "'............', 1, 30)");
    Exec("UPDATE Taxa SET ScientificName = 'Čistec ' || ScientificName WHERE ID IN (1, 6)");
    Species = "1,6";
    const auto names = Rows("SELECT d.Name FROM PlotObservations po JOIN Plots p ON p.ID = "
                            "po.PlotID JOIN Datasets d ON d.ID = p.DatasetID ORDER BY po.ID");
    ASSERT_EQ(names[0][0].toString().size(), 30);
    const GisFile file = Export(TFormat::Shapefile, 4326, 0, "letters.shp");
    ASSERT_EQ(file.Rows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(file.Value(i, "DATASET"), names[int(i)][0].toString().toStdString());
    const auto species = SpeciesLists("1, 6");
    ASSERT_FALSE(species.isEmpty());
    for (const auto& row : species)
        EXPECT_EQ(file.Value(std::size_t(row[0].toLongLong() - 1), "SPECNAMES"),
                  row[1].toString().toStdString());
}

// The dialog.

class ExportGISFormTest : public ExportGISTest {};

// A save dialog that answers with queued names and filters and records messages; every other
// question fails the test.
class FilterDialogs final : public ui::UserDialogs, public ui::SaveFilterDialog {
public:
    // File name and filter index for the save dialogs to come, used up in order, one pair per
    // dialog.
    QQueue<std::pair<QString, int>> Choices;
    QStringList Texts;
    QStringList Proposals;  // the names the save dialogs proposed

    void Message(ui::MessageKind, const QString& text) override { Texts << text; }
    ui::Answer Ask(const QString& text, bool) override
    {
        // The failure is recorded and the question answered with Cancel, so the code under test
        // runs on instead of waiting for a user. The other unexpected dialogs likewise return
        // false or an empty name.
        ADD_FAILURE() << "Unexpected question: " << text.toStdString();
        return ui::Answer::Cancel;
    }
    bool InputQuery(const QString& caption, const QString&, QString&, bool) override
    {
        ADD_FAILURE() << "Unexpected input query: " << caption.toStdString();
        return false;
    }
    bool InputCombo(const QString& caption, const QString&, const QStringList&, QString&,
                    const QString&) override
    {
        ADD_FAILURE() << "Unexpected input list: " << caption.toStdString();
        return false;
    }
    QString SelectFolder(const QString& title, const QString&) override
    {
        ADD_FAILURE() << "Unexpected folder dialog: " << title.toStdString();
        return {};
    }
    QString OpenFileName(const QString& title, const QString&, const QString&) override
    {
        ADD_FAILURE() << "Unexpected open dialog: " << title.toStdString();
        return {};
    }
    QString SaveFileName(const QString& title, const QString&, const QString&) override
    {
        // A plain save dialog cannot hand back the chosen filter, which decides the format, so
        // using it counts as a failure.
        ADD_FAILURE() << "Save dialog without its filter: " << title.toStdString();
        return {};
    }
    QString SaveFileNameWithFilter(const QString& title, const QString& filter,
                                   const QString& proposed, int& filterIndex) override
    {
        EXPECT_EQ(filter, gisexport::SaveFilter);
        Proposals << proposed;
        // An unplanned dialog fails the test and returns an empty name, leaving filterIndex as the
        // caller set it.
        if (Choices.isEmpty()) {
            ADD_FAILURE() << "Unexpected save dialog: " << title.toStdString();
            return {};
        }
        const auto [name, index] = Choices.dequeue();
        filterIndex = index;
        return name;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
};

TEST_F(ExportGISFormTest, AnInternationalDatabaseOpensWithWgs84AndNoGrid)
{
    TformExportGIS form(Main());
    form.show();
    EXPECT_EQ(form.windowTitle(), " Export to GIS file");
    EXPECT_EQ(form.cmxSpatialReference->currentText(), "WGS84 (epsg: 4326)");
    EXPECT_EQ(form.EPSG(), 4326);
    EXPECT_FALSE(form.radGrpGrids->isEnabled());
    EXPECT_EQ(form.cmxProfile->currentText(), "Standard Reridure v2 fields");
    EXPECT_FALSE(form.chkIncludedSpeciesNames->isEnabled());
    EXPECT_EQ(form.size(), QSize(510, 500));

    form.cmxSpatialReference->setCurrentIndex(1);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so the tests emit it
    // themselves to make the form react.
    emit form.cmxSpatialReference->activated(1);
    EXPECT_EQ(form.EPSG(), 3035);
    EXPECT_TRUE(form.radGrpGrids->isEnabled());
    form.FGrids->button(3)->setChecked(true);
    EXPECT_EQ(form.GridSize(), 10000);
    form.cmxSpatialReference->setCurrentIndex(0);
    emit form.cmxSpatialReference->activated(0);
    // Button 3 was chosen for 10000, yet a system in degrees must give no grid, so the earlier
    // choice may not leak into the export.
    EXPECT_EQ(form.GridSize(), 0);
    EXPECT_FALSE(form.radGrpGrids->isEnabled());
}

TEST_F(ExportGISFormTest, ACustomSystemIsChosenByNameAndSetsTheGrid)
{
    TformExportGIS form(Main());
    form.show();
    const int custom = form.cmxSpatialReference->count() - 1;
    ASSERT_EQ(form.cmxSpatialReference->itemText(custom), "<custom select>");
    struct Case {
        const char* Search;
        int Epsg;
        const char* Label;
        bool Grid;
    };
    // The first case searches by name and the second by code. Amersfoort / RD New is in metres and
    // allows a grid; ETRS89 is in degrees and does not.
    for (const Case& c : {Case{"Amersfoort / RD New", 28992, "Amersfoort / RD New", true},
                          Case{"4258", 4258, "ETRS89", false}}) {
        SCOPED_TRACE(c.Search);
        // The handler is set up before the signal is emitted, because the modal window holds up
        // this code until it is closed. Capturing c by reference works since the window opens and
        // closes within the same pass of the loop.
        testsupport::WhenModal<dialogs::TformSelectCoordinateSystem>(
            [&c](dialogs::TformSelectCoordinateSystem& f) {
                EXPECT_EQ(f.windowTitle(), "Coordinate system");
                f.edtSearch->setText(QString::fromUtf8(c.Search));
                QTest::mouseClick(f.btnOK, Qt::LeftButton);
            });
        form.cmxSpatialReference->setCurrentIndex(custom);
        emit form.cmxSpatialReference->activated(custom);
        EXPECT_EQ(form.EPSG(), c.Epsg);
        EXPECT_EQ(form.lblReferenceSystem->text(), QString::fromUtf8(c.Label));
        EXPECT_EQ(form.radGrpGrids->isEnabled(), c.Grid);
    }
}

TEST_F(ExportGISFormTest, TheChosenFilterDecidesTheFormat)
{
    TformExportGIS form(Main());
    form.SetSelectedSpecies("1");
    form.show();
    EXPECT_TRUE(form.chkIncludedSpeciesNames->isEnabled());
    // One occurrence per geometry is written without attributes, so the header fields and species
    // names cannot be chosen. The second click must bring the species box back, as species are
    // still selected.
    form.chkOnlyOneOccurence->click();
    EXPECT_FALSE(form.grpBoxHeaderData->isEnabled());
    EXPECT_FALSE(form.chkIncludedSpeciesNames->isEnabled());
    form.chkOnlyOneOccurence->click();
    EXPECT_TRUE(form.chkIncludedSpeciesNames->isEnabled());
    form.SetSelectedSpecies(QString());

    auto owned = std::make_unique<FilterDialogs>();
    // The reference outlives the move because the installed object stays the same. It ends when
    // the previous dialogs are put back, so everything read through it must be checked before
    // that.
    FilterDialogs& dialogs = *owned;
    std::unique_ptr<ui::UserDialogs> previous = ui::InstallDialogs(std::move(owned));
    // A KML name fixes the reference list to WGS84. The empty box proposes a name after the
    // database and the selection in view.
    Main().CurrentDatabaseName = "ALPS";
    Main().CurrentDatasetNameText = "Heath/lands: 2025";
    // Filter index 2 goes with KML here and 3 with GML. The characters "/" and ":" of the dataset
    // name become "_" in the proposal, giving "Heath_lands_ 2025".
    dialogs.Choices.enqueue({Temp.File("first.kml"), 2});
    form.SelectFileName();
    EXPECT_EQ(dialogs.Proposals, QStringList{"ALPS Heath_lands_ 2025.shp"});
    EXPECT_FALSE(form.cmxSpatialReference->isEnabled());
    EXPECT_EQ(form.cmxSpatialReference->currentIndex(), 0);

    // The GML filter with a name typed as ".shp".
    dialogs.Choices.enqueue({Temp.File("chosen.shp"), 3});
    form.SelectFileName();
    // GML can carry other systems, so leaving KML must release the list again.
    EXPECT_TRUE(form.cmxSpatialReference->isEnabled());
    form.actExport->trigger();
    EXPECT_EQ(dialogs.Texts,
              QStringList{"4 plot observations exported to '" + Temp.File("chosen.gml") + "'"});
    // A box with a name proposes that name.
    EXPECT_EQ(dialogs.Proposals.value(1), Temp.File("first.kml"));
    // The returned pointer is dropped here, which destroys the FilterDialogs object.
    ui::InstallDialogs(std::move(previous));
    EXPECT_FALSE(form.isVisible());
    // The GML file comes with its schema (.xsd), and nothing may remain under the typed name
    // "chosen.shp".
    EXPECT_EQ(FilesIn(Temp.Path()), QStringList({"chosen.gml", "chosen.xsd"}));
    EXPECT_EQ(ReadGisFile(Temp.File("chosen.gml")).Rows.size(), 4u);
}

// Species names beyond the 254 bytes a shapefile field holds: the file keeps what fits, cut
// between two letters, and the report says how many lists were cut.
TEST_F(ExportGISFormTest, TheReportTellsWhichTextsWereCutToFitTheFile)
{
    // The added text alone takes 124 bytes per name: 8 for 'Čistec ', 1 for the blank and 115 for
    // four groups of 28 bytes with three blanks. Three names therefore always exceed 254 bytes,
    // and two do as soon as the original names add 6 bytes together.
    Exec("UPDATE Taxa SET ScientificName = 'Čistec ' || ScientificName || ' ' || "
         "'ěščřžýáíéúůďťň ěščřžýáíéúůďťň ěščřžýáíéúůďťň ěščřžýáíéúůďťň'");
    const auto lists = SpeciesLists("1, 2, 3, 4, 5, 6");
    int longer = 0;
    // Lengths are counted in UTF-8 bytes, as the field width is, and each comparison adds 0 or 1.
    for (const auto& row : lists) longer += row[1].toString().toUtf8().size() > 254;
    // The fixture must give at least one list that is too long, or the report would have no cuts
    // to mention.
    ASSERT_GT(longer, 0);
    TformExportGIS form(Main());
    form.SetSelectedSpecies("1,2,3,4,5,6");
    form.show();
    form.chkIncludedSpeciesNames->setChecked(true);
    form.edtFileName->setText(Temp.File("names.shp"));
    form.actExport->trigger();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{QStringLiteral("4 plot observations exported to '%1'; %2 values of "
                                         "SPECNAMES cut to fit the file")
                              .arg(Temp.File("names.shp"))
                              .arg(longer)});
    const GisFile file = ReadGisFile(Temp.File("names.shp"));
    EXPECT_EQ(file.FieldTypes.at("SPECNAMES"), "String 254");
    for (const auto& row : lists) {
        // The longest run of whole letters within 254 bytes; dBase pads a text with blanks,
        // so a blank it ends with is not read back.
        QString fits = row[1].toString();
        while (fits.toUtf8().size() > 254) fits.chop(1);
        while (fits.endsWith(' ')) fits.chop(1);
        // Chopping removes whole letters, so the result can be shorter than the field: 255 bytes
        // ending in a two-byte letter become 253, not 254.
        EXPECT_EQ(file.Value(std::size_t(row[0].toLongLong() - 1), "SPECNAMES"),
                  fits.toStdString());
    }
}

TEST_F(ExportGISFormTest, ANameWithoutExtensionIsRefused)
{
    TformExportGIS form(Main());
    form.show();
    form.edtFileName->setText(Temp.File("plots"));
    form.actExport->trigger();
    // The name is refused before anything is written: the one message is the refusal, the dialog
    // stays open for a correction and the folder stays empty.
    EXPECT_EQ(Dialogs->Texts(), QStringList({TformExportGIS::NoExtensionMessage}));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(FilesIn(Temp.Path()), QStringList());
}

TEST_F(ExportGISFormTest, AFailureIsShownAndTheDialogStaysOpen)
{
    TformExportGIS form(Main());
    form.show();
    // The folder "missing" does not exist and the export is not expected to create it.
    form.edtFileName->setText(Temp.File("missing/plots.shp"));
    form.actExport->trigger();
    // Exactly one message may appear; stopping here also keeps the index 0 below within the list.
    ASSERT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_TRUE(Dialogs->Texts()[0].startsWith("Unable to write " + Temp.File("missing/plots.shp")))
        << Dialogs->Texts()[0].toStdString();
    EXPECT_TRUE(form.isVisible());
    // The progress bar is back at its start, ready for another attempt from the same dialog.
    EXPECT_EQ(form.ProgressBar->value(), 0);
}

// Uses the other variant of the fixture. It derives straight from it, since this test opens the
// dialog but exports nothing.
class ExportGISDutchFormTest : public testsupport::ExportCaseOf<true> {};

TEST_F(ExportGISDutchFormTest, ADutchDatabaseOpensWithRdNewAndTheGrid)
{
    TformExportGIS form(Main());
    form.show();
    // The counterpart of the WGS84 test: the same form must start with another system, and because
    // that one is in metres the grid is available at once.
    EXPECT_EQ(form.cmxSpatialReference->currentText(), "Amersfoort / RD New (epsg: 28992)");
    EXPECT_EQ(form.EPSG(), 28992);
    EXPECT_TRUE(form.radGrpGrids->isEnabled());
}

}  // namespace
