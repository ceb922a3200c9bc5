// The GBIF window of the distribution map: a habitat type ticks its species and threshold,
// "Show distribution" draws the 10 km cells as blue areas with the cell's four corners moved
// into the map's system (checked by pixels on a grab), points, "No data" and the popup for no
// species.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "ExportCase.h"
#include "export/Forms/ExportDistributionForm.h"
#include "maps/Forms/AddGBIFDataForm.h"
#include "maps/Forms/MapFrame.h"
#include "maps/GBIFModule.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "platform/settings/IniStore.h"

namespace {

// Gives each test its own GBIF database in the temporary folder and points the registry setting at
// it, so that the form finds it when Open() clicks the button. Form is made by Open() and owned by
// the fixture.
class GbifDistributionTest : public testsupport::ExportCaseOf<false> {
protected:
    void SetUp() override
    {
        ExportCaseOf<false>::SetUp();
        // The setting is shared through Main()'s registry, so the old value is kept here for
        // TearDown to write back.
        Previous = Main().Registry().ReadString("General", "PrivateDatabaseFolder");
        Main().Registry().WriteString("General", "PrivateDatabaseFolder", Temp.Path());
        const QString file = Temp.File(GbifDatabaseFileName);
        TModGBIF::CreateDatabase(file);
        TDISQLite3Database db(file);
        db.Open();
        // The rows are chosen for a threshold of 2: grid 1 holds both species of habitat type
        // 9120, grid 2 only species 1. Species 3 has no number and no occurrences.
        db.Execute(
            "INSERT INTO species (id, name, species_nr) VALUES (1, 'Fagus sylvatica', 100), "
            "(2, 'Quercus robur', 200), (3, 'Ilex aquifolium', NULL);"
            "INSERT INTO grids (id, code) VALUES (1, '401327'), (2, '401328');"
            "INSERT INTO specieshabitattypes VALUES ('9120', 1, 1, 2, NULL), "
            "('9120', 2, 0, 2, NULL), ('2130', 3, 0, 1, 1);"
            "INSERT INTO distributiondata (gbifID, speciesID, gridID, year, longitude, latitude, "
            "coordinate_precision, basis_of_record) VALUES (1, 1, 1, 2001, 5.49, 52.5, 10, 2), "
            "(2, 2, 1, 2001, 5.45, 52.48, 10, 2), (3, 1, 2, 2001, 5.5, 52.6, 10, 2);");
    }
    void TearDown() override
    {
        // The form was built on Main() and therefore goes before the base class tears down. A test
        // that never called Open() deletes a null pointer, which does nothing.
        delete Form;
        Main().Registry().WriteString("General", "PrivateDatabaseFolder", Previous);
        ExportCaseOf<false>::TearDown();
    }
    // The checks are EXPECT_ ones because ASSERT_ needs a function that returns void.
    TformAddGBIFData& Open()
    {
        Form = new TformExportDistribution(Main());
        Form->resize(900, 650);
        Form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
        EXPECT_TRUE(Form->pnlGBIF->isVisible());
        Form->btnAddGBIFData->click();
        TformAddGBIFData* gbif = Form->findChild<TformAddGBIFData*>(TformAddGBIFData::ComponentName);
        EXPECT_NE(gbif, nullptr);
        return *gbif;
    }
    gis::MapCanvas& Map() const { return *Form->FframeMap->GIS; }
    // Looks the layer up by its caption at each call, so a redrawn or removed layer is noticed.
    // Null means that there is no such layer, and the cast keeps it null.
    gis::VectorLayer* Layer() const
    {
        return static_cast<gis::VectorLayer*>(Map().Get(GbifDataCaption));
    }
    // The grab has device pixels while MapToScreen answers in widget pixels: at a ratio of 2,
    // screen point (100, 50) is read at pixel (200, 100).
    QColor PixelAt(const QImage& image, double lon, double lat) const
    {
        const QPointF at = Map().MapToScreen({lon, lat});
        return image.pixelColor((at * image.devicePixelRatio()).toPoint());
    }

    TformExportDistribution* Form = nullptr;
    QString Previous;
};

TEST_F(GbifDistributionTest, AHabitatTypeDrawsTheCellsWhereEnoughOfItsSpeciesOccur)
{
    TformAddGBIFData& gbif = Open();
    // The list is sorted by name, not by id: Fagus, Ilex, Quercus. Ilex, id 3, is therefore item
    // 1.
    ASSERT_EQ(gbif.ListView->count(), 3);
    EXPECT_EQ(gbif.ListView->item(1)->foreground().color(), QColor(Qt::red));  // no species number
    ASSERT_EQ(gbif.cmxHabtypes->count(), 2);
    EXPECT_EQ(gbif.cmxHabtypes->itemText(1), "H9120");

    gbif.cmxHabtypes->setCurrentIndex(1);
    gbif.SelectHabitatType();
    EXPECT_EQ(gbif.lblSelectedSpecies->text(), "Selected # of species: 2");
    EXPECT_EQ(gbif.ListView->item(0)->text(), "»Fagus sylvatica");
    EXPECT_EQ(gbif.ListView->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(gbif.ListView->item(0)->font().bold());
    EXPECT_EQ(gbif.ListView->item(2)->text(), "Quercus robur");
    EXPECT_EQ(gbif.ListView->item(2)->foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(gbif.edtThreshold->value(), 2);
    EXPECT_FALSE(gbif.radgrpGeometry->isEnabled());
    EXPECT_TRUE(gbif.radGrids->isChecked());

    // The extent leaves a margin around the cell, so that points beside it can be read from the
    // grab too.
    Map().SetVisibleExtent({5.3, 52.35, 5.7, 52.65});
    gbif.btnShowDistribution->click();
    gbif.btnShowDistribution->click();  // drawn again: still one layer
    int layers = 0;
    // The comparison is made before the addition, so each layer with the caption adds 1.
    for (int i = 0; i < Map().LayerCount(); ++i) layers += Map().LayerAt(i)->Name() == GbifDataCaption;
    EXPECT_EQ(layers, 1);
    ASSERT_NE(Layer(), nullptr);
    // Grid 1 has two different species and reaches the threshold of 2; grid 2 has one and is left
    // out.
    ASSERT_EQ(Layer()->ShapeCount(), 1);
    EXPECT_EQ(gbif.lblGeometries->text(), "");
    EXPECT_FALSE(gbif.ProgressBar->isVisible());
    // The cell's corners lie where PROJ puts them; the area is no square in degrees.
    const auto& ring = Layer()->ShapeGeometry(0).Parts()[0];
    // Four corners and the first one repeated to close the ring. Index 0 is the south-west corner,
    // 2 the north-east and 3 the south-east.
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_NEAR(ring[0].X, 5.422062, 1e-5);
    EXPECT_NEAR(ring[0].Y, 52.451277, 1e-5);
    EXPECT_NEAR(ring[2].X, 5.559902, 1e-5);
    EXPECT_NEAR(ring[2].Y, 52.546511, 1e-5);
    EXPECT_NEAR(ring[3].X, 5.568920, 1e-5);
    EXPECT_NEAR(ring[3].Y, 52.456837, 1e-5);

    Map().InvalidateWholeMap();
    const QImage image = Map().grab().toImage();
    EXPECT_EQ(PixelAt(image, 5.490909, 52.498914), QColor(0, 0, 255));  // the centre
    // Longitude 5.56 lies just east of the north-east corner (5.559902) but west of the slanting
    // east side, so an upright box through corners 0 and 2 would miss this point.
    EXPECT_EQ(PixelAt(image, 5.56, 52.465), QColor(0, 0, 255));          // inside, south-east
    EXPECT_NE(PixelAt(image, 5.43, 52.535 + 0.03), QColor(0, 0, 255));   // north of the cell
    EXPECT_NE(PixelAt(image, 5.40, 52.46), QColor(0, 0, 255));           // west of it
}

// One form goes through all steps, so each step starts from the ticks, the selected row and the
// geometry choice that the step before left.
TEST_F(GbifDistributionTest, PointsNoDataAndNoSpecies)
{
    TformAddGBIFData& gbif = Open();
    // Nothing ticked and nothing selected: the popup, no layer.
    gbif.ListView->setCurrentItem(nullptr);
    gbif.ListView->clearSelection();
    gbif.btnShowDistribution->click();
    EXPECT_EQ(Main().MessageWindowTexts.last(), "Select at least one species...");
    EXPECT_EQ(Layer(), nullptr);

    // A selected species alone is drawn, as points.
    gbif.radPoints->setChecked(true);
    gbif.ListView->setCurrentRow(0);
    gbif.btnShowDistribution->click();
    ASSERT_NE(Layer(), nullptr);
    // One point for each occurrence of Fagus, records 1 and 3, with no grouping by grid cell. The
    // coordinates are stored in degrees already, hence the narrow tolerance below.
    ASSERT_EQ(Layer()->ShapeCount(), 2);
    EXPECT_NEAR(Layer()->ShapeGeometry(0).Parts()[0][0].X, 5.49, 1e-9);
    EXPECT_NEAR(Layer()->ShapeGeometry(0).Parts()[0][0].Y, 52.5, 1e-9);

    // A species without occurrences: "No data" and the earlier layer gone.
    gbif.ListView->item(1)->setCheckState(Qt::Checked);
    // A tick takes precedence over the selected row: Fagus is still the current row, yet only Ilex
    // counts, which is why nothing is found.
    EXPECT_EQ(gbif.lblSelectedSpecies->text(), "Selected # of species: 1");
    gbif.btnShowDistribution->click();
    EXPECT_EQ(gbif.lblGeometries->text(), "No data");
    EXPECT_EQ(Layer(), nullptr);

    // A threshold above 1 forces grid cells.
    gbif.edtThreshold->setValue(3);
    // Points were chosen earlier in this test, so the threshold has to switch the choice itself
    // and then lock it.
    EXPECT_TRUE(gbif.radGrids->isChecked());
    EXPECT_FALSE(gbif.radgrpGeometry->isEnabled());
    gbif.ClearSelection();
    EXPECT_EQ(gbif.lblSelectedSpecies->text(), "Selected # of species: 0");
    EXPECT_EQ(gbif.edtThreshold->value(), 0);
}

}  // namespace
