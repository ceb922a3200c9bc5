// The criteria workbook: written, read back cell by cell by an independent reader (openpyxl),
// loaded again to the same criteria; refused when it holds an unknown operator, is damaged or
// is too large.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include "QueryCase.h"
#include "query/CriteriaWorkbook.h"
#include "support/TempFolder.h"

namespace {

using namespace querytest;
using query::TCriteriaWorkbook;

// Every non-empty cell of every sheet as "sheet!A1=value" (numbers as openpyxl gives them).
QStringList ReadWithOpenpyxl(const QString& path)
{
    // The script prints one JSON pair, the sheet names and the cells. Whole numbers are turned
    // from 1.0 into 1, so that the expected texts need not care how the workbook stores them.
    const QString script = QStringLiteral(
        "import json, sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "out = []\n"
        "for ws in wb.worksheets:\n"
        "    for row in ws.iter_rows():\n"
        "        for c in row:\n"
        "            if c.value is not None and c.value != '':\n"
        "                v = c.value\n"
        "                if isinstance(v, float) and v.is_integer(): v = int(v)\n"
        "                out.append('%s!%s=%s' % (ws.title, c.coordinate, v))\n"
        "print(json.dumps([wb.sheetnames, out]))\n");
    // The system's Python, which has the Debian openpyxl.
    const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin"});
    QProcess p;
    // Without a Python in /usr/bin the one on the search path is used. The arguments go over as a
    // list and not through a shell, so a path with spaces arrives whole.
    p.start(python.isEmpty() ? QStringLiteral("python3") : python,
            {QStringLiteral("-c"), script, path});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Output that is not JSON gives an empty array and so an empty cell list: the comparison in
    // the test fails, but nothing crashes here.
    const QJsonArray result = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    QStringList cells;
    for (const auto& name : result.at(0).toArray()) cells << "sheet:" + name.toString();
    for (const auto& cell : result.at(1).toArray()) cells << cell.toString();
    return cells;
}

query::TQueryCriteria SampleCriteria(const QString& layerPath)
{
    query::TQueryCriteria c;
    // The value "a;b's;c%" has three parts, which the workbook spreads over the cells H3, L3 and
    // M3.
    c.Header = {Crit(fCover, dtInteger, ">", "88", "AND"), Crit(fRemarks, dtText, "=", "a;b's;c%")};
    c.Header[1].IncludeNull = true;
    c.Header[1].LookupDataID = 0;
    // The second species has empty percentages, which are written and read back as 0 and 100.
    c.Include.Rows = {Species(3, true), Species(6, false, "", "")};
    c.Include.MinNrOfSpecies = 2;
    c.Include.AddChildren = true;
    c.Exclude.Rows = {Species(4, false, "5", "50")};
    // An unticked row is saved as well, with "N" in its last column.
    c.Exclude.Rows[0].Select = false;
    c.Geometries = {"POLYGON ((5 52,6 52,6 53,5 53,5 52))"};
    // Only the first and the fifth box are filled. Box i goes to settings row 6 + i, so these land
    // in rows 6 and 10 and rows 7 to 9 stay empty.
    c.BoundingBoxes = {{"5.1", "52.1", "5.2", "52.2"}, {}, {}, {}, {"5.5", "52.5", "5.6", "52.6"}};
    c.GisLayers = {layerPath};
    c.TaxonListID = 1;
    c.Options.MaxSpeciesPerPlotObs = 30;
    c.Options.MaxLocationUncertainty = 250;
    c.Options.ExcludeRestrictedAccess = true;
    c.Options.GeoReferencing = query::grOnlyGeoReferenced;
    return c;
}

// Needs no database: criteria are built in memory and the files go to a temporary folder of the
// test's own.
class CriteriaWorkbookTest : public ::testing::Test {
protected:
    testsupport::TempFolder Tmp;
};

TEST_F(CriteriaWorkbookTest, SavedCellByCellAndLoadedToTheSameCriteria)
{
    const QString layer = Tmp.File("layer.gpkg");
    {
        // The layer file may stay empty, since only its path is compared.
        QFile f(layer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const query::TQueryCriteria saved = SampleCriteria(layer);
    const QString file = Tmp.File("criteria.xlsx");
    TCriteriaWorkbook::Save(saved, file);

    const QStringList cells = ReadWithOpenpyxl(file);
    // An entry reads "sheet!cell=value", so "header!G3==" says that G3 holds "=". Empty cells are
    // not listed, which is why the last header row has no J3. The option in A3 is the text "true";
    // a real boolean would have been printed by Python as "True".
    const QStringList expected = {
        "sheet:header", "sheet:species1", "sheet:species2", "sheet:settings", "sheet:options",
        // header: row r + 1 holds grid row r; the value's further parts from column 12.
        "header!A2=1", "header!B2=16", "header!C2=1", "header!D2=0", "header!E2=0",
        "header!F2=field 16", "header!G2=>", "header!H2=88", "header!I2=Y", "header!J2=AND",
        "header!K2=N", "header!A3=2", "header!B3=36", "header!C3=0", "header!D3=0", "header!E3=0",
        "header!F3=field 36", "header!G3==", "header!H3=a", "header!I3=Y", "header!K3=Y",
        "header!L3=b's", "header!M3=c%",
        // species: the captions in row 1; empty percentages written as 0 and 100.
        "species1!B1=ID", "species1!C1=Species name", "species1!D1=Mandatory", "species1!E1=Min %",
        "species1!F1=Max %", "species1!G1=Select", "species1!A2=1", "species1!B2=3",
        "species1!C2=taxon 3", "species1!D2=Y", "species1!E2=0", "species1!F2=100", "species1!G2=Y",
        "species1!A3=2", "species1!B3=6", "species1!C3=taxon 6", "species1!D3=N", "species1!E3=0",
        "species1!F3=100", "species1!G3=Y", "species2!B1=ID", "species2!C1=Species name",
        "species2!D1=Mandatory", "species2!E1=Min %", "species2!F1=Max %", "species2!G1=Select",
        "species2!A2=1", "species2!B2=4", "species2!C2=taxon 4", "species2!D2=N", "species2!E2=5",
        "species2!F2=50", "species2!G2=N",
        // settings: the layer path in row 2, so that A10 keeps the fifth box.
        "settings!A1=1", "settings!B1=0", "settings!C1=1", "settings!A2=" + layer,
        "settings!A3=POLYGON ((5 52,6 52,6 53,5 53,5 52))", "settings!A4=2", "settings!B4=1",
        "settings!A5=1", "settings!A6=5.1", "settings!B6=52.1", "settings!C6=5.2",
        "settings!D6=52.2", "settings!A10=5.5", "settings!B10=52.5", "settings!C10=5.6",
        "settings!D10=52.6", "options!A1=30", "options!A2=250", "options!A3=true", "options!A4=1"};
    // Both lists are sorted because the reader goes through the sheets cell by cell while the
    // expected list is grouped by meaning. Joined into one text with line breaks, a mismatch is
    // shown by gtest as a difference line by line.
    QStringList sortedCells = cells, sortedExpected = expected;
    sortedCells.sort();
    sortedExpected.sort();
    EXPECT_EQ(sortedCells.join("\n").toStdString(), sortedExpected.join("\n").toStdString());

    query::TQueryCriteria loaded;
    TCriteriaWorkbook::Load(file, loaded);
    // Loading gives the full number of header rows, padded with empty ones, whatever was saved.
    // This must hold before the loop below uses the saved indexes.
    ASSERT_EQ(loaded.Header.size(), size_t(TCriteriaWorkbook::HeaderRows));
    for (size_t i = 0; i < saved.Header.size(); ++i) {
        const auto& a = saved.Header[i];
        const auto& b = loaded.Header[i];
        // Comparing tuples checks these nine members at once; LookupDataID is not among them.
        EXPECT_EQ(std::tie(a.FieldID, a.DataType, a.FieldListID, a.FieldName, a.Operator, a.Value,
                           a.Select, a.LogicalOperant, a.IncludeNull),
                  std::tie(b.FieldID, b.DataType, b.FieldListID, b.FieldName, b.Operator, b.Value,
                           b.Select, b.LogicalOperant, b.IncludeNull));
    }
    EXPECT_TRUE(loaded.Header[2].IsEmpty());
    // Saved as an empty text: the default put in by saving comes back, not the empty text.
    EXPECT_EQ(loaded.Include.Rows[1].MinPercentage, "0");
    EXPECT_EQ(loaded.Include.Rows[1].MaxPercentage, "100");
    EXPECT_EQ(loaded.Include.Rows[0].Mandatory, true);
    EXPECT_EQ(loaded.Exclude.Rows[0].Select, false);
    EXPECT_EQ(loaded.Exclude.Rows[0].MinPercentage, "5");
    EXPECT_EQ(loaded.Include.MinNrOfSpecies, 2);
    EXPECT_TRUE(loaded.Include.AddChildren);
    EXPECT_EQ(loaded.Geometries, saved.Geometries);
    EXPECT_EQ(loaded.GisLayers, saved.GisLayers);
    EXPECT_EQ(loaded.BoundingBoxes[0], saved.BoundingBoxes[0]);
    EXPECT_EQ(loaded.BoundingBoxes[4], saved.BoundingBoxes[4]);
    EXPECT_EQ(loaded.TaxonListID, 1);
    EXPECT_EQ(loaded.Options.MaxSpeciesPerPlotObs, 30);
    EXPECT_EQ(loaded.Options.MaxLocationUncertainty, 250);
    EXPECT_TRUE(loaded.Options.ExcludeRestrictedAccess);
    EXPECT_EQ(loaded.Options.GeoReferencing, query::grOnlyGeoReferenced);
}

TEST_F(CriteriaWorkbookTest, OlderFilesWithTheLayerPathInA10)
{
    // A file of an older version: the layer path in A10, no options sheet, no taxon list.
    const QString layer = Tmp.File("old.shp");
    {
        QFile f(layer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    query::TQueryCriteria old;
    // The fifth box starts in cell A10, so a path put into its first coordinate is written exactly
    // where the old layout had the layer.
    old.BoundingBoxes = {{}, {}, {}, {}, {layer, "", "", ""}};
    const QString file = Tmp.File("old.xlsx");
    TCriteriaWorkbook::Save(old, file);
    query::TQueryCriteria loaded;
    loaded.Options.MaxSpeciesPerPlotObs = 7;
    TCriteriaWorkbook::Load(file, loaded);
    // Loading takes a path found in A10 as a layer, and the box it came from no longer counts as
    // one.
    EXPECT_EQ(loaded.GisLayers, QStringList{layer});
    EXPECT_TRUE(query::ReadBoundingBoxes(loaded.BoundingBoxes).empty());
    EXPECT_EQ(loaded.TaxonListID, 0);
    EXPECT_EQ(loaded.Include.MinNrOfSpecies, 1);
}

TEST_F(CriteriaWorkbookTest, UnknownOperatorsDamagedAndHugeFilesAreRefused)
{
    const QString file = Tmp.File("bad.xlsx");
    // An empty path would still be a list with one entry, so the layers are cleared to have none.
    auto criteria = SampleCriteria({});
    criteria.GisLayers.clear();
    criteria.Header[1].Operator = "= 1 OR 1=1 --";
    TCriteriaWorkbook::Save(criteria, file);
    query::TQueryCriteria loaded;
    try {
        TCriteriaWorkbook::Load(file, loaded);
        // Reached only when Load returns normally. The exception is caught by hand because its
        // text is compared as well.
        ADD_FAILURE() << "accepted";
    } catch (const query::CriteriaError& e) {
        // Header[1] is the second criterion, which stands in sheet row 3 below the caption row.
        EXPECT_EQ(e.Text(),
                  "Unknown comparison operant '= 1 OR 1=1 --' in row 3 of sheet \"header\"");
    }
    // What was read before the row stays.
    EXPECT_EQ(loaded.Header[0].FieldID, fCover);

    // The operator is made valid again, so that only the joiner can cause the refusal: joiners are
    // checked against a list too.
    criteria.Header[1].Operator = "=";
    criteria.Header[0].LogicalOperant = "UNION SELECT";
    TCriteriaWorkbook::Save(criteria, file);
    EXPECT_THROW(TCriteriaWorkbook::Load(file, loaded), query::CriteriaError);

    const QString damaged = Tmp.File("damaged.xlsx");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // These first four bytes are the signature of a ZIP file, the container of an xlsx, so the
        // file looks right until its content is read.
        f.write("PK\x03\x04 this is no workbook");
    }
    EXPECT_THROW(TCriteriaWorkbook::Load(damaged, loaded), std::exception);

    const QString huge = Tmp.File("huge.xlsx");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit, made by resizing, so no data has to be written.
        ASSERT_TRUE(f.resize(TCriteriaWorkbook::MaxFileSize + 1));
    }
    try {
        TCriteriaWorkbook::Load(huge, loaded);
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
        // The message is checked and not just the exception, because a file of zeros would be
        // refused as no workbook in any case.
        EXPECT_TRUE(QString(e.what()).contains("is too large for a criteria file")) << e.what();
    }
}

}  // namespace
