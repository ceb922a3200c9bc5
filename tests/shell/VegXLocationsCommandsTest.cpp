// The VegX and GIS-location entries of the IMPORT menu: the confirmation, the file, the dialogs
// driven through their controls and the stored result.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>

#include "ImportCommandsCase.h"
#include "import/Forms/ImportLocationsForm.h"
#include "import/Forms/ImportVegXForm.h"
#include "platform/sqlite/DISQLite3.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/SqlRows.h"

namespace {

using shelltest::WhenModal;

const char* const Document = R"(<?xml version="1.0" encoding="UTF-8"?>
<vegX xmlns:plot="http://iavs.org/vegX/plot-2.0.1" xmlns:obs="http://iavs.org/vegX/plotobservation-2.0.1">
  <methods><method id="m1"><name>BB</name></method></methods>
  <attributes><attribute id="a1"><ordinal><methodID>m1</methodID></ordinal></attribute></attributes>
  <strata><stratum id="s1"><stratumName>Herb_layer</stratumName></stratum></strata>
  <organismNames><organismName id="o1">Calluna vulgaris</organismName></organismNames>
  <plots><plot id="7"><location><horizontalCoordinates><coordinates><valueX>-70.25</valueX><valueY>-12.5</valueY></coordinates></horizontalCoordinates></location></plot></plots>
  <plotObservations><plotObservation id="901"><plotID>7</plotID></plotObservation></plotObservations>
  <aggregateOrganismObservations><aggregateOrganismObservation id="g1"><plotObservationID>901</plotObservationID><organismIdentityID>o1</organismIdentityID><stratumObservationID>so1</stratumObservationID><aggregateOrganismMeasurement><value>+</value><attributeID>a1</attributeID></aggregateOrganismMeasurement></aggregateOrganismObservation></aggregateOrganismObservations>
  <stratumObservations><stratumObservation id="so1"><stratumID>s1</stratumID><plotObservationID>901</plotObservationID></stratumObservation></stratumObservations>
  <surfaceCoverObservations/>
</vegX>
)";

using VegXLocationsCommandsTest = shelltest::ImportCommandsCase;

TEST_F(VegXLocationsCommandsTest, VegXFileIsImportedIntoTheShownDataset)
{
    auto window = ShowHeathlands();
    const QString file = WriteFile("plots.xml", Document);
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Dlg->FileNames.enqueue(file);
    bool closed = false;
    WhenModal<TformImportVegX>([&](TformImportVegX& form) {
        EXPECT_EQ(form.windowTitle(), "Import VegX file [" + file + "]");
        EXPECT_EQ(form.lblNumberOfTaxa->text(), "Number of taxa: 1");
        EXPECT_EQ(form.lblNumberOfPlotObservations->text(), "Number of plot observations: 1");
        EXPECT_EQ(form.FSpeciesGrid.Cell(VegX::scAssigned, 1), "Calluna vulgaris");
        // The cover method has no scale yet.
        form.btnSave->click();
        EXPECT_TRUE(form.isVisible());
        // The drop-down lists the database's scales; "Test scale" is chosen.
        int index = -1;
        for (int i = 0; i < 1000 && index < 0; ++i) {
            form.ChooseCoverScale(1, i);
            if (form.FCoverScaleGrid.Cell(VegX::mcDbName, 1) == "Test scale") index = i;
        }
        ASSERT_GE(index, 0);
        EXPECT_EQ(form.btnSave->text(), "Import");
        form.btnSave->click();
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
    EXPECT_EQ(Rows("SELECT l.EPSG, l.WKT, d.Name, t.ScientificName, so.VegetationLayerID, cc.Code "
                   "FROM PlotObservationHeaderData h JOIN Fields f ON f.ID = h.FieldID JOIN "
                   "PlotObservations po ON po.ID = h.PlotObservationID JOIN Plots p ON p.ID = "
                   "po.PlotID JOIN Datasets d ON d.ID = p.DatasetID JOIN Locations l ON l.ID = "
                   "p.LocationID JOIN SpeciesObservations so ON so.PlotObservationID = po.ID JOIN "
                   "Taxa t ON t.ID = so.TaxonID JOIN CoverCodes cc ON cc.ID = so.CovercodeID "
                   "WHERE f.FieldName = 'RELEVE_NR' AND h.ValueInteger = 901"),
              (QList<QVariantList>{
                  {4326, "POINT(-70.25000 -12.50000)", "Heathlands", "Calluna vulgaris", 6, "+"}}));
}

TEST_F(VegXLocationsCommandsTest, PlotLocationsFromAGisFile)
{
    auto window = ShowHeathlands();
    const auto plots = Rows("SELECT p.ID FROM Plots p JOIN Datasets d ON d.ID = p.DatasetID "
                            "WHERE d.Name = 'Heathlands' ORDER BY p.ID LIMIT 1");
    ASSERT_EQ(plots.size(), 1);
    const qint64 plot = plots[0][0].toLongLong();
    const QString csv =
        WriteFile("points.csv", QString("WKT;PLOT\nPOINT (155000 463000);%1\n").arg(plot).toUtf8());
    const QString shp = DbFolder + "points.shp";
    QProcess ogr;
    ogr.start("ogr2ogr", {"-f", "ESRI Shapefile", shp, csv, "-oo", "SEPARATOR=SEMICOLON", "-oo",
                          "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo",
                          "AUTODETECT_TYPE=YES", "-a_srs", "EPSG:28992"});
    ASSERT_TRUE(ogr.waitForFinished(60000));
    ASSERT_EQ(ogr.exitCode(), 0) << ogr.readAllStandardError().toStdString();
    const QString raster = WriteFile("dem.asc", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\n"
                                                "cellsize 1\n5\n");

    Dlg->Answers.enqueue(ui::Answer::Yes);
    bool closed = false;
    WhenModal<TformImportLocations>([&](TformImportLocations& form) {
        EXPECT_EQ(form.windowTitle(), "Import locations");
        EXPECT_EQ(form.btnSave->text(), "Import");
        EXPECT_FALSE(form.actImport->isEnabled());
        form.edtShapefile->setText(raster);
        form.LoadAttributes();
        EXPECT_EQ(form.cmxSourceField->count(), 0);
        form.cmxTargetField->setCurrentIndex(0);
        EXPECT_FALSE(form.actImport->isEnabled());
        form.edtShapefile->setText(shp);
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
    EXPECT_EQ(stored, (QList<QVariantList>{{4326, "POINT", 25}}));
}

}  // namespace
