// The trait summaries of the fixture selection: nominal and continuous summaries as a table of
// cases, combined covers of one accepted taxon, the workbook read back by openpyxl, the
// comma-separated table by Python's csv module and the shapefiles by GDAL, and the failures
// that leave no file behind.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QRadioButton>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "ExportCase.h"
#include "export/Forms/ExportTraitsForm.h"
#include "export/TraitSummaries.h"
#include "support/LocaleScope.h"
#include "support/OgrTable.h"
#include "support/XlsxReadBack.h"

namespace {

using traits::TContinuousCalc;
using traits::TNominalCalc;

// Reads with utf-8-sig, which drops a byte order mark if the file has one, so the first heading
// compares as plain PlotObsID. On failure it records the error and returns an empty list.
QList<QStringList> ReadCsv(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))\n"),
                  path});
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        ADD_FAILURE() << "csv reader failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// The points of a shapefile as GDAL reads them: EPSG code of the layer, x, y per feature.
struct ShapePoints {
    QString Authority;
    std::vector<std::pair<double, double>> Points;
};

ShapePoints ReadPoints(const QString& path)
{
    ShapePoints result;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr,
                                 nullptr);
    if (!ds) {
        ADD_FAILURE() << "GDAL cannot open " << path.toStdString();
        return result;
    }
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer);
    if (srs) {
        // The .prj file of a shapefile commonly carries no EPSG code, so GDAL is asked to match
        // the definition to one first; without this OSRGetAuthorityCode could return null.
        OSRAutoIdentifyEPSG(srs);
        const char* code = OSRGetAuthorityCode(srs, nullptr);
        result.Authority = code ? QString::fromUtf8(code) : QString();
    }
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        result.Points.emplace_back(OGR_G_GetX(geometry, 0), OGR_G_GetY(geometry, 0));
        OGR_F_Destroy(feature);
    }
    GDALClose(ds);
    return result;
}

// Plot observations 1 and 2 of the fixture with covers set to known percentages: 1 holds
// Fagus (tree, light 3) twice, at 40 and 50 %, Anemone (herb, 5) at 9 %, Polytrichum (no growth
// form, light 6) at 16 %; 2 holds Fagus at 25 %, Deschampsia (grass, 7) at 36 %, Polytrichum
// at 4 %.
class ExportTraitsTest : public testsupport::ExportCaseOf<false> {
protected:
    void SetUp() override
    {
        ExportCaseOf<false>::SetUp();
        // An ASSERT that fails in the base SetUp leaves just that function; without this check the
        // inserts would run on a database that may not be ready.
        if (HasFatalFailure()) return;
        Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, Description) VALUES "
             "(900, 3, 0, 'GROWTH', 'Growth form'), (901, 3, 1, 'LIGHT', 'Light'), "
             "(902, 3, 0, 'EMPTY', 'Empty trait')");
        // Taxon 6 has no growth form and comes out as Unknown. The 'x' of taxon 5 is a light value
        // that is not a number.
        Exec("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (1, 900, 'tree'), "
             "(2, 900, 'herb'), (3, 900, 'grass'), (4, 900, 'shrub'), (5, 900, 'grass'), "
             "(1, 901, '3'), (2, 901, '5'), (3, 901, '7'), (4, 901, '8'), (5, 901, 'x'), "
             "(6, 901, '6')");
        // The ID of each code is 9000 plus its percentage, so 9040 means 40 %. The code for 0 %
        // serves the test with zero weights.
        for (int percent : {40, 50, 9, 16, 25, 36, 4, 0})
            Exec("INSERT INTO CoverCodes (ID, LookupDataID, Code, Percentage_mean) "
                 "VALUES (?, 1, ?, ?)",
                 {9000 + percent, QString("t%1").arg(percent), double(percent)});
        // A second record of taxon 1 in observation 1, in layer 4. The update below skips code
        // 9050, so this record keeps 50 % while the existing one gets 40 %.
        Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
             "CovercodeID) VALUES (1, 1, 4, 9050)");
        const int covers[][3] = {{1, 1, 40}, {1, 2, 9}, {1, 6, 16},
                                 {2, 1, 25}, {2, 3, 36}, {2, 6, 4}};
        for (const auto& c : covers)
            Exec("UPDATE SpeciesObservations SET CovercodeID = ? WHERE PlotObservationID = ? "
                 "AND TaxonID = ? AND CovercodeID <> 9050",
                 {9000 + c[2], c[0], c[1]});
    }
    // Narrows the selection that the summaries work on, and leaves observations 3 and 4 themselves
    // in the database.
    void SelectFirstTwo() { Exec("DELETE FROM mem._plotobservations WHERE id > 2"); }

    // The name is queued before the button is triggered, because the file dialog takes its answer
    // from that queue. Going through the button also runs the form's own handling of the
    // extension.
    std::unique_ptr<TformExportTraits> NewForm(const QString& file)
    {
        auto form = std::make_unique<TformExportTraits>(Main());
        form->show();
        Dialogs->FileNames.enqueue(file);
        form->findChild<QAction*>("edtFilenameButton")->trigger();
        return form;
    }
    static void Check(TformExportTraits& form, const QStringList& traits)
    {
        for (const QString& t : traits) {
            const auto items = form.chklstIndicators->findItems(t, Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1) << t.toStdString();
            items.first()->setCheckState(Qt::Checked);
        }
    }
    QStringList Files() const { return QDir(Temp.Path()).entryList(QDir::Files, QDir::Name); }
};

// Row 1 holds the headings; each further row a plot observation, cells as displayed.
QList<QStringList> SheetRows(const workbook::Sheet& sheet)
{
    QList<QStringList> rows;
    for (int r = 0; r < sheet.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < sheet.ColCount(); ++c) cells << sheet.Text(r, c);
        rows << cells;
    }
    return rows;
}

TEST_F(ExportTraitsTest, NominalAndContinuousSummariesPerPlotObservation)
{
    SelectFirstTwo();
    const auto n = [](double v) { return QString::number(v, 'g', 15); };
    // Two covers of one taxon combine as 1 - 0.6 x 0.5 = 0.7, so 40 and 50 % give 70 %. The
    // weights are the square roots of the covers: w1 adds those of 70, 9 and 16 %, w2 those of 25,
    // 36 and 4 %, 5 + 6 + 2 = 13. For observation 2, tree is then 5 / 13 = 38.5 % and grass 6 / 13
    // = 46.2 %.
    const double r70 = std::sqrt(70.0), w1 = r70 + 3 + 4, w2 = 5 + 6 + 2;
    // In the continuous cases Presence averages the taxa equally: (3 + 5 + 6) / 3 = 14 / 3.
    // Weighted uses the covers themselves: (3 x 70 + 5 x 9 + 6 x 16) / (70 + 9 + 16) = 351 / 95
    // for observation 1 and (3 x 25 + 7 x 36 + 6 x 4) / 65 = 351 / 65 for observation 2; the equal
    // numerators are a coincidence. WeightedSqrt replaces the covers by their roots.
    const struct {
        traits::TOptions Options;
        QList<QStringList> Rows;
    } cases[] = {
        // The categories take their columns as they are first met, the unknown one first.
        {{false, TNominalCalc::Number, {}},
         {{"PlotObsID", "Unknown", "tree", "herb", "grass"},
          {"1", "1", "1", "1", ""},
          {"2", "1", "1", "", "1"}}},
        {{false, TNominalCalc::Presence, {}},
         {{"PlotObsID", "Unknown", "tree", "herb", "grass"},
          {"1", "33.3", "33.3", "33.3", ""},
          {"2", "33.3", "33.3", "", "33.3"}}},
        // Fagus at 40 and 50 % counts once, at 70 %: sqrt(70) of sqrt(70) + 3 + 4.
        {{false, TNominalCalc::Weighted, {}},
         {{"PlotObsID", "Unknown", "tree", "herb", "grass"},
          {"1", "26", "54.4", "19.5", ""},
          {"2", "15.4", "38.5", "", "46.2"}}},
        {{true, {}, TContinuousCalc::Presence},
         {{"PlotObsID", "Light"}, {"1", n(14.0 / 3)}, {"2", n(16.0 / 3)}}},
        {{true, {}, TContinuousCalc::Weighted},
         {{"PlotObsID", "Light"}, {"1", n(351.0 / 95)}, {"2", n(351.0 / 65)}}},
        {{true, {}, TContinuousCalc::WeightedSqrt},
         {{"PlotObsID", "Light"},
          {"1", n((3 * r70 + 5 * 3 + 6 * 4) / w1)},
          {"2", n((3 * 5 + 7 * 6 + 6 * 2) / w2)}}},
    };
    for (const auto& c : cases) {
        traits::TTraitSummaries summaries(Db(), c.Options);
        const int field = c.Options.Continuous ? 901 : 900;
        summaries.Calculate(field, {}, 1);
        ASSERT_EQ(summaries.Book().SheetCount(), 1);
        const workbook::Sheet& sheet = summaries.Book().SheetAt(0);
        EXPECT_EQ(sheet.Name(), c.Options.Continuous ? "Light" : "Growth form");
        EXPECT_EQ(SheetRows(sheet), c.Rows)
            << "continuous " << c.Options.Continuous << " nominal " << int(c.Options.Nominal)
            << " ordinal " << int(c.Options.Ordinal);
    }
}

// With each cover of observation 2 at 0 % the weights add up to 0, and no average or share exists.
// The row must still be there with its ID, and its cells are empty, not 0.
TEST_F(ExportTraitsTest, ZeroWeightsLeaveTheCellEmpty)
{
    Exec("UPDATE SpeciesObservations SET CovercodeID = 9000 WHERE PlotObservationID = 2");
    SelectFirstTwo();
    traits::TTraitSummaries weighted(Db(), {true, {}, TContinuousCalc::Weighted});
    weighted.Calculate(901, {}, 1);
    EXPECT_EQ(weighted.Book().SheetAt(0).Text(2, 0), "2");
    EXPECT_EQ(weighted.Book().SheetAt(0).Text(2, 1), "");
    traits::TTraitSummaries shares(Db(), {false, TNominalCalc::Weighted, {}});
    shares.Calculate(900, {}, 1);
    // The grass column is there although grass occurs in observation 2 alone, at 0 %: zero cover
    // adds the category but no share.
    EXPECT_EQ(SheetRows(shares.Book().SheetAt(0)).value(2), (QStringList{"2", "", "", "", ""}));
}

TEST_F(ExportTraitsTest, WorkbookHasASheetPerTraitWithTheSameRows)
{
    const QString file = Temp.File("traits.xlsx");
    auto form = NewForm(file);
    EXPECT_EQ(form->edtFilename->text(), file);
    EXPECT_FALSE(form->actSave->isEnabled());
    Check(*form, {"Growth form", "Light"});
    EXPECT_TRUE(form->actSave->isEnabled());
    form->actSave->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_FALSE(form->isVisible());
    const testsupport::XlsxContent xlsx = testsupport::ReadXlsx(file);
    ASSERT_EQ(xlsx.Error, "");
    EXPECT_EQ(xlsx.SheetNames, (QStringList{"Growth form", "Light"}));
    // The prefixes tell stored types apart: s for text, n for a number. IDs and counts must be
    // numbers in the workbook, not digits stored as text.
    EXPECT_EQ(xlsx.ColCells(1), (QStringList{"s:PlotObsID", "n:1", "n:2", "n:3", "n:4"}));
    EXPECT_EQ(xlsx.RowCells(1),
              (QStringList{"s:PlotObsID", "s:Unknown", "s:tree", "s:herb", "s:grass", "s:shrub"}));
    // Sheet row 4 is observation 3, below the heading and observations 1 and 2; categories it
    // lacks are empty cells, not zeros.
    EXPECT_EQ(xlsx.RowCells(4), (QStringList{"n:3", "n:1", "", "", "n:1", "n:1"}));
    EXPECT_EQ(Files(), QStringList{"traits.xlsx"});
}

TEST_F(ExportTraitsTest, CsvHoldsEveryColumnOfEveryTraitWithPointDecimals)
{
    SelectFirstTwo();
    std::optional<testsupport::LocaleScope> dutch(std::in_place,
                                                  QLocale(QLocale::Dutch, QLocale::Netherlands));
    auto form = NewForm(Temp.Path() + "/traits");
    EXPECT_EQ(form->edtFilename->text(), Temp.File("traits.csv"));
    Check(*form, {"Growth form", "Light"});
    form->radNominalPresence->setChecked(true);
    form->actSave->trigger();
    // "Light" is summarised as a nominal trait here: a column per light value.
    dutch.reset();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    // Headings join trait and category, so equal categories of two traits would stay apart. Three
    // taxa per observation give 100 / 3 = 33.3 % for each category, with a point despite the Dutch
    // locale.
    EXPECT_EQ(ReadCsv(Temp.File("traits.csv")),
              (QList<QStringList>{
                  {"PlotObsID", "Growth form - Unknown", "Growth form - tree", "Growth form - herb",
                   "Growth form - grass", "Light - 3", "Light - 5", "Light - 6", "Light - 7"},
                  {"1", "33.3", "33.3", "33.3", "", "33.3", "33.3", "33.3", ""},
                  {"2", "33.3", "33.3", "", "33.3", "33.3", "", "33.3", "33.3"}}));

    auto continuous = NewForm(Temp.File("light.csv"));
    Check(*continuous, {"Light"});
    // click sends the clicked signal, which setChecked would not, so the form reacts as it does to
    // a user and swaps the two groups of options.
    continuous->chkContinuesData->click();
    EXPECT_TRUE(continuous->radGrpCalcOrdinal->isVisible());
    EXPECT_FALSE(continuous->radGrpCalcNominal->isVisible());
    continuous->radOrdinalWeighted->setChecked(true);
    continuous->actSave->trigger();
    EXPECT_EQ(ReadCsv(Temp.File("light.csv")),
              (QList<QStringList>{{"PlotObsID", "Light"},
                                  {"1", QString::number(351.0 / 95, 'g', 15)},
                                  {"2", "5.4"}}));
}

TEST_F(ExportTraitsTest, ShapefilesPerTraitInTheReferenceOfTheData)
{
    // Plot 4 lies in the Dutch grid; its point comes out in the WGS84 of the others.
    Exec("UPDATE Locations SET EPSG = 28992, WKT = 'POINT(194000 446000)' WHERE ID = "
         "(SELECT LocationID FROM Plots WHERE ID = (SELECT PlotID FROM PlotObservations "
         "WHERE ID = 4))");
    // Without a location observation 3 has no point, so the shapefile holds observations 1, 2 and
    // 4.
    Exec("UPDATE Locations SET EPSG = NULL, WKT = NULL WHERE ID = "
         "(SELECT LocationID FROM Plots WHERE ID = (SELECT PlotID FROM PlotObservations "
         "WHERE ID = 3))");
    // Both new names start with the same ten letters, HEMICRYPTO, and a DBF field name can be no
    // longer than that, so the second must come out as HEMICRYP_2.
    Exec("UPDATE TraitData SET Value = 'Hemicryptophyte scapose' WHERE FieldID = 900 AND "
         "TaxonID = 1");
    Exec("UPDATE TraitData SET Value = 'Hemicryptophyte rosette' WHERE FieldID = 900 AND "
         "TaxonID = 2");
    auto form = NewForm(Temp.File("points.shp"));
    Check(*form, {"Growth form", "Light"});
    form->actSave->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_FALSE(form->isVisible());

    const testsupport::OgrTable growth = testsupport::ReadWithOgr(Temp.File("points_Growthform.shp"));
    ASSERT_EQ(growth.Fields.size(), 6u);
    EXPECT_EQ(growth.Fields[0].substr(0, 9), "PLOTOBSID");
    QStringList names;
    for (const std::string& f : growth.Fields) names << QString::fromStdString(f).section(' ', 0, 0);
    EXPECT_EQ(names, (QStringList{"PLOTOBSID", "UNKNOWN", "HEMICRYPTO", "HEMICRYP_2", "GRASS",
                                  "SHRUB"}));
    EXPECT_EQ(growth.Column("PLOTOBSID"), (std::vector<std::string>{"1", "2", "4"}));
    // HEMICRYP_2 counts taxon 2, found once in observation 1; observations 2 and 4 lack it and
    // hold null, not 0.
    EXPECT_EQ(growth.Column("HEMICRYP_2"),
              (std::vector<std::string>{"1.0000000", "(null)", "(null)"}));

    const ShapePoints points = ReadPoints(Temp.File("points_Light.shp"));
    EXPECT_EQ(points.Authority, "4326");
    ASSERT_EQ(points.Points.size(), 3u);
    EXPECT_NEAR(points.Points[0].first, 5.8712, 1e-6);
    // Index 2 is observation 4. Untransformed it would read 194000, 446000, so a tolerance of 0.1
    // degree is enough to show the conversion to about 5.9 E, 52.0 N.
    EXPECT_NEAR(points.Points[2].first, 5.9, 0.1);
    EXPECT_NEAR(points.Points[2].second, 52.0, 0.1);
}

TEST_F(ExportTraitsTest, FailuresShowTheMessageAndLeaveNoFile)
{
    auto form = NewForm(Temp.File("traits.csv"));
    // Called directly because the save action is disabled while no trait is checked, and
    // triggering a disabled action does nothing.
    EXPECT_FALSE(form->SaveTraits());
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Select at least one parameter"});

    Dialogs->Messages.clear();
    Check(*form, {"Growth form", "Empty trait"});
    form->actSave->trigger();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"No species of the selection has a value for the trait \"Empty trait\"."});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Files(), QStringList());

    Dialogs->Messages.clear();
    auto unwritable = NewForm(Temp.Path() + "/missing/folder/traits.xlsx");
    Check(*unwritable, {"Growth form"});
    unwritable->actSave->trigger();
    ASSERT_EQ(Dialogs->Texts().size(), 1);
    EXPECT_TRUE(Dialogs->Texts()[0].contains("traits.xlsx")) << Dialogs->Texts()[0].toStdString();
    EXPECT_TRUE(unwritable->isVisible());

    Dialogs->Messages.clear();
    // Every plot loses its location, so no point can be written. The change stays for the rest of
    // the test, which is why this case comes last.
    Exec("UPDATE Plots SET LocationID = NULL");
    auto shapes = NewForm(Temp.File("points.shp"));
    Check(*shapes, {"Growth form"});
    shapes->actSave->trigger();
    EXPECT_EQ(Dialogs->Texts(), QStringList{"None of the plot observations has a location."});
    EXPECT_EQ(Files(), QStringList());
}

TEST_F(ExportTraitsTest, ASecondTaxonomyIsReportedAndTheFirstFoundIsSummarised)
{
    Exec("INSERT INTO TaxonLists (ID, Name) VALUES (2, 'Other flora')");
    Exec("INSERT INTO Taxa (ID, TaxonListID, TaxonGroupID, ScientificName, KS2SpeciesID, "
         "KS2ValidID, IsSynonym) VALUES (70, 2, 1, 'Betula pendula', 70, 70, 0)");
    Exec("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (70, 900, 'tree')");
    Exec("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
         "CovercodeID) VALUES (3, 70, 1, 9040)");
    int list = 0;
    QString name;
    // The count is returned, and list receives the ID of the taxonomy found first. The test does
    // not assume which of the two that is; its last check allows for both.
    ASSERT_EQ(Db().NrOfTaxonomies(list, name), 2);
    auto form = NewForm(Temp.File("traits.csv"));
    Check(*form, {"Growth form"});
    form->actSave->trigger();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"The selection covers more than one taxonomy (2).\nOnly ONE taxonomy may "
                          "be applied in the selection."});
    // The message is a warning here: the file is written and the form closes.
    EXPECT_FALSE(form->isVisible());
    const QList<QStringList> rows = ReadCsv(Temp.File("traits.csv"));
    ASSERT_FALSE(rows.isEmpty());
    // Only the species records of the list found are counted.
    EXPECT_EQ(rows.size(), list == 2 ? 2 : 5);
}

TEST(TraitNames, SheetAndFieldNamesAreValidAndUnique)
{
    workbook::Workbook book;
    book.AddSheet("Growth form");
    // Case is ignored when names are compared, hence growth FORM (2) beside Growth form.
    // Characters such as brackets, colon and slash become underscores, outer apostrophes go, an
    // empty name turns into Trait, and the result is cut to the 31 characters Excel allows: Life
    // form _Raunkiaer__ type_sub is exactly 31.
    const struct {
        QString Text, Sheet;
    } sheets[] = {
        {"Light", "Light"},
        {"growth FORM", "growth FORM (2)"},
        {"Life form [Raunkiaer]: type/subtype?*\\", "Life form _Raunkiaer__ type_sub"},
        {"'quoted'", "quoted"},
        {"", "Trait"},
        {"An indicator value with a very long description", "An indicator value with a very"},
    };
    for (const auto& s : sheets) EXPECT_EQ(traits::ValidSheetName(s.Text, book), s.Sheet);
    // Once this name is taken, the number must fit into the limit as well: 27 characters of the
    // text and the 4 of " (2)" make 31.
    book.AddSheet("An indicator value with a very");
    EXPECT_EQ(traits::ValidSheetName("An indicator value with a very long text", book),
              "An indicator value with a v (2)");

    // HEMICRYPTO and HEMICRYP_2 are taken, so the next one is HEMICRYP_3; plot obs id loses its
    // blanks, meets PLOTOBSID and becomes PLOTOBSI_2. The limit counts bytes: the umlaut in the
    // last case takes two in UTF-8, so its nine letters fill ten bytes.
    const QStringList taken{"PLOTOBSID", "HEMICRYPTO", "HEMICRYP_2"};
    const struct {
        QString Heading, Field;
    } fields[] = {{"grass", "GRASS"},
                  {"Hemicryptophyte other", "HEMICRYP_3"},
                  {"plot obs id", "PLOTOBSI_2"},
                  {" ", "FIELD"},
                  {"\u00dcberdauernd", "\u00dcBERDAUER"}};
    for (const auto& f : fields) EXPECT_EQ(traits::ShapeFieldName(f.Heading, taken), f.Field);
    EXPECT_EQ(traits::RoundOneDecimal(33.35), 33.4);
    EXPECT_EQ(traits::RoundOneDecimal(100.0 / 3), 33.3);
}

}  // namespace
