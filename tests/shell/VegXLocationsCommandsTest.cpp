// The VegX and GIS-location entries of the IMPORT menu: the confirmation, the file, the dialogs
// driven through their controls and the stored result.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <memory>

#include "ImportCommandsCase.h"
#include "import/Forms/ImportLocationsForm.h"
#include "import/Forms/ImportVegXForm.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/SqlRows.h"

namespace {

using shelltest::WhenModal;

// Two import commands are run from the main window on the Heathlands dataset, each with its
// confirmation answered and its modal dialog worked from a callback registered beforehand. The
// first test imports the VegX text below, maps its layer, field and cover scale in the dialog, and
// follows the imported record through the database. The second makes a shapefile with ogr2ogr and
// moves one plot to the point in it. In both, Run() returns after the dialog has closed, so what
// the callback saw is kept in outer variables.
const char* const Document = R"(<?xml version="1.0" encoding="UTF-8"?>
<vegX>
  <methods><method id="m1"><name>BB</name><description>Braun-Blanquet</description><subject>cover</subject></method></methods>
  <attributes><attribute id="a1"><ordinal><methodID>m1</methodID><code>+</code></ordinal></attribute></attributes>
  <strata><stratum id="s1"><stratumName>Herb_layer</stratumName></stratum></strata>
  <organismNames><organismName id="o1" taxonName="true">Calluna vulgaris</organismName></organismNames>
  <organismIdentities><organismIdentity id="oi1"><originalOrganismNameID>o1</originalOrganismNameID></organismIdentity></organismIdentities>
  <plots><plot id="plot-7"><plotName>Heath 7</plotName><location><horizontalCoordinates><coordinates><valueX>-70.25</valueX><valueY>-12.5</valueY><attributeID>a1</attributeID><spatialReference>EPSG:4326</spatialReference></coordinates></horizontalCoordinates></location></plot></plots>
  <plotObservations><plotObservation id="901"><plotID>plot-7</plotID><obsStartDate>2020-06-01</obsStartDate></plotObservation></plotObservations>
  <aggregateOrganismObservations><aggregateOrganismObservation id="g1"><plotObservationID>901</plotObservationID><organismIdentityID>oi1</organismIdentityID><aggregateOrganismMeasurement><value>+</value><attributeID>a1</attributeID></aggregateOrganismMeasurement><stratumObservationID>so1</stratumObservationID></aggregateOrganismObservation></aggregateOrganismObservations>
  <stratumObservations><stratumObservation id="so1"><stratumID>s1</stratumID><plotObservationID>901</plotObservationID></stratumObservation></stratumObservations>
</vegX>
)";

using VegXLocationsCommandsTest = shelltest::ImportCommandsCase;

// The ids in the document form one chain: record g1 belongs to observation 901 of plot-7, names
// Calluna vulgaris through oi1 and o1, has cover "+" of method m1 through a1, and lies in stratum
// s1 through so1. That gives one taxon, one observation, one stratum and one cover method, so each
// grid has its data in row 1.
TEST_F(VegXLocationsCommandsTest, VegXFileIsImportedIntoTheShownDataset)
{
    auto window = ShowHeathlands();
    const QString file = WriteFile("plots.xml", Document);
    // The Yes answers the question about the dataset, which comes before the file is asked for.
    // Both must be queued before Run(), as nobody is there to answer.
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Dlg->FileNames.enqueue(file);
    bool closed = false;
    WhenModal<TformImportVegX>([&](TformImportVegX& form) {
        EXPECT_EQ(form.windowTitle(), "Import VegX file [" + file + "]");
        EXPECT_EQ(form.lblNumberOfTaxa->text(), "Number of taxa: 1");
        EXPECT_EQ(form.lblNumberOfPlotObservations->text(), "Number of plot observations: 1");
        EXPECT_EQ(form.FSpeciesGrid.Cell(VegX::scAssigned, 1), "Calluna vulgaris");
        // The strata grid shows the document's stratum with the layer proposed for it.
        EXPECT_FALSE(form.GridStrata->isHidden());
        EXPECT_EQ(form.FStrataGrid.Cell(VegX::stName, 1), "Herb_layer");
        EXPECT_EQ(form.FStrataGrid.Cell(VegX::stLayer, 1), "Herb layer");
        // The user sends its taxa to the juveniles instead.
        for (int i = 0; i < 20 && form.FStrataGrid.Cell(VegX::stLayer, 1) != "Juvenile"; ++i)
            form.ChooseLayer(1, i);
        // The loop above tries the list positions until the layer reads "Juvenile" and gives up
        // after 20, so a missing layer fails here instead of looping on. The id 7 is what the
        // species record must carry after the import.
        EXPECT_EQ(form.FStrataGrid.Cell(VegX::stLayerID, 1), "7");
        EXPECT_EQ(form.lstErrors->count(), 0);
        // The plot's name is offered for a new field.
        EXPECT_EQ(form.FFieldGrid.Cell(VegX::mcFileName, 1), "plotName");
        EXPECT_EQ(form.FFieldGrid.Cell(VegX::mcDbName, 1), "Plot name");
        // The cover method has no scale yet.
        form.btnSave->click();
        EXPECT_TRUE(form.isVisible());
        // Only the scale column is edited, through a list of the database's scales; "Test
        // scale" is chosen from it.
        QAbstractItemModel* scales = form.GridCoverScales->model();
        EXPECT_FALSE(scales->flags(scales->index(1, VegX::mcFileName)) & Qt::ItemIsEditable);
        const QModelIndex cell = scales->index(1, VegX::mcDbName);
        ASSERT_TRUE(scales->flags(cell) & Qt::ItemIsEditable);
        QAbstractItemDelegate* delegate = form.GridCoverScales->itemDelegateForIndex(cell);
        // The editor is asked from the delegate directly, as the view would do on an edit. The
        // caller owns the widget that createEditor returns, so the unique_ptr deletes it at the
        // end of the callback, while the viewport that is its parent still exists.
        std::unique_ptr<QWidget> editor(
            delegate->createEditor(form.GridCoverScales->viewport(), {}, cell));
        auto* combo = qobject_cast<QComboBox*>(editor.get());
        ASSERT_NE(combo, nullptr);
        EXPECT_FALSE(combo->isEditable());
        ASSERT_GE(combo->findText("Test scale"), 0);
        combo->setCurrentIndex(combo->findText("Test scale"));
        // Writes the choice from the combo box into the model, the step that a view takes when an
        // edit is committed. Setting the index alone would leave the grid unchanged.
        delegate->setModelData(combo, scales, cell);
        EXPECT_EQ(form.FCoverScaleGrid.Cell(VegX::mcDbName, 1), "Test scale");
        // The row must take the id of the scale along with its name.
        EXPECT_GT(form.FCoverScaleGrid.Cell(VegX::mcID, 1).toInt(), 0);
        EXPECT_EQ(form.btnSave->text(), "Import");
        form.btnSave->click();
        // Noted inside the callback because the form may be used just there; a successful import
        // closes it.
        closed = !form.isVisible();
    });
    Run(*window, "actImportVegX");
    EXPECT_EQ(Dlg->Questions.value(0), "Import the data in the dataset 'Heathlands'?");
    EXPECT_TRUE(closed);
    const QStringList texts = Dlg->Texts();
    EXPECT_TRUE(texts.contains("# of mapped taxa with certainty: 1\n# of mapped taxa with "
                               "uncertainty: 0\n# of non-mapped taxa: 0"))
        << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("Input not completed")) << texts.join("|").toStdString();
    // Starts from the header value 901 and joins on to the plot, dataset, location, taxon and
    // cover code. The joins are inner ones, so a link that was not stored gives no row at all. The
    // coordinates come back with five decimals, X first: -70.25 and -12.5 become "POINT(-70.25000
    // -12.50000)".
    EXPECT_EQ(Rows("SELECT l.EPSG, l.WKT, d.Name, t.ScientificName, so.VegetationLayerID, cc.Code "
                   "FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = h.FieldID JOIN "
                   "PlotObservations po ON po.ID = h.PlotObservationID JOIN Plots p ON p.ID = "
                   "po.PlotID JOIN Datasets d ON d.ID = p.DatasetID JOIN Locations l ON l.ID = "
                   "p.LocationID JOIN SpeciesObservations so ON so.PlotObservationID = po.ID JOIN "
                   "Taxa t ON t.ID = so.TaxonID JOIN CoverCodes cc ON cc.ID = so.CovercodeID "
                   "WHERE f.FieldName = 'RELEVE_NR' AND h.ValueInteger = 901"),
              (QList<QVariantList>{
                  {4326, "POINT(-70.25000 -12.50000)", "Heathlands", "Calluna vulgaris", 7, "+"}}));
    // The new field took its description from the name offered in the dialog and holds the plot's
    // name from the file.
    EXPECT_EQ(Rows("SELECT f.Description, h.ValueString FROM PlotObservationHeaderData h JOIN "
                   "Fields f ON f.ID = h.FieldID WHERE f.FieldName = 'PLOTNAME'"),
              (QList<QVariantList>{{"Plot name", "Heath 7"}}));
}

TEST_F(VegXLocationsCommandsTest, PlotLocationsFromAGisFile)
{
    auto window = ShowHeathlands();
    // Takes the plot with the lowest id, so the same plot is used on each run, and puts its id
    // into the GIS file as the key.
    const auto plots = Rows("SELECT p.ID FROM Plots p JOIN Datasets d ON d.ID = p.DatasetID "
                            "WHERE d.Name = 'Heathlands' ORDER BY p.ID LIMIT 1");
    ASSERT_EQ(plots.size(), 1);
    const qint64 plot = plots[0][0].toLongLong();
    const QString csv =
        WriteFile("points.csv", QString("WKT;PLOT\nPOINT (155000 463000);%1\n").arg(plot).toUtf8());
    const QString shp = DbFolder + "points.shp";
    QProcess ogr;
    // Needs ogr2ogr on the search path. The options split on semicolons, take the geometry from
    // the WKT column without keeping that column as an attribute, and detect types so that PLOT
    // becomes a number. The -a_srs option labels the points as EPSG:28992 without moving them.
    ogr.start("ogr2ogr", {"-f", "ESRI Shapefile", shp, csv, "-oo", "SEPARATOR=SEMICOLON", "-oo",
                          "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo",
                          "AUTODETECT_TYPE=YES", "-a_srs", "EPSG:28992"});
    // False when the program could not be started as well as when it takes over a minute, so a
    // missing tool stops the test here.
    ASSERT_TRUE(ogr.waitForFinished(60000));
    ASSERT_EQ(ogr.exitCode(), 0) << ogr.readAllStandardError().toStdString();
    // A grid of one cell: a readable raster, but with no features or attributes to import from.
    const QString raster = WriteFile("dem.asc", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\n"
                                                "cellsize 1\n5\n");

    Dlg->Answers.enqueue(ui::Answer::Yes);
    bool closed = false;
    WhenModal<TformImportLocations>([&](TformImportLocations& form) {
        EXPECT_EQ(form.windowTitle(), "Import locations");
        EXPECT_EQ(form.btnSave->text(), "Import");
        EXPECT_FALSE(form.actImport->isEnabled());
        // The raster goes first. It must leave the source list empty, and choosing a target field
        // must not be enough to enable the import.
        form.edtShapefile->setText(raster);
        form.LoadAttributes();
        EXPECT_EQ(form.cmxSourceField->count(), 0);
        form.cmxTargetField->setCurrentIndex(0);
        EXPECT_FALSE(form.actImport->isEnabled());
        form.edtShapefile->setText(shp);
        // Called by hand because setText() alone does not count as finished editing. The
        // shapefile's field and the matching target are then preselected.
        form.LoadAttributes();
        EXPECT_EQ(form.cmxSourceField->currentText(), "PLOT");
        EXPECT_EQ(form.cmxTargetField->currentText(), "Plot ID");
        form.edtLocationUncertainty->setValue(25);
        ASSERT_TRUE(form.actImport->isEnabled());
        form.btnSave->click();
        closed = !form.isVisible();
    });
    Run(*window, "actImportLocations");
    EXPECT_EQ(Dlg->Questions.value(0), "Import the data in the dataset 'Heathlands'?");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Dlg->Texts().contains("GIS file is not a vector map"))
        << Dlg->Texts().join("|").toStdString();
    const auto stored = Rows(QString("SELECT l.EPSG, substr(l.WKT, 1, 5), p.LocationUncertainty "
                                     "FROM Plots p JOIN Locations l ON l.ID = p.LocationID WHERE "
                                     "p.ID = %1")
                                 .arg(plot));
    // The point is stored under EPSG 4326 although the shapefile carries 28992. Just the kind of
    // geometry is compared, not the coordinates, and 25 is the uncertainty set in the dialog.
    EXPECT_EQ(stored, (QList<QVariantList>{{4326, "POINT", 25}}));
}

}  // namespace
