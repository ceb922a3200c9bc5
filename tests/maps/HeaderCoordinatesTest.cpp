// Coordinates of two header fields turned into plot locations: the values read, the locations
// stored in WGS 84 (figures of PROJ's cs2cs), a failure that leaves everything as it was, and
// the dialog's preview, its question before replacing locations and its save.
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QAction>
#include <QTest>
#include <limits>

#include "core/DbModule.h"
#include "maps/HeaderCoordinates.h"
#include "maps/Forms/CoordinateConverterToWGS84Form.h"
#include "maps/Forms/MapFrame.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorLayer.h"
#include "support/PlotDataCase.h"

namespace {

// Prepares two decimal header fields for x and y, a profile that lists them and an empty
// selection. Tests add plots and observations through the helpers and look at the location that
// ends up at the plot.
class HeaderCoordinatesTest : public plotdata::PlotDataCase {
protected:
    void SetUp() override
    {
        plotdata::PlotDataCase::SetUp();
        // After a fatal failure in the base set-up there may be no database to store the fields
        // in.
        if (HasFatalFailure()) return;
        double lo = 0, hi = 0;
        QString valIn;
        FieldX = int(Db().StoreFieldRecord(doHeaderData, -1, -1, 12, 2, "GRID_X", "N",
                                           "Grid easting", dtReal, lo, hi, valIn, {}, -1, {}));
        FieldY = int(Db().StoreFieldRecord(doHeaderData, -1, -1, 12, 2, "GRID_Y", "N",
                                           "Grid northing", dtReal, lo, hi, valIn, {}, -1, {}));
        Exec("INSERT INTO Profiles (ID, Name) VALUES (77, 'Grid')");
        // The order, x before y, is the one in which the window test expects the fields in its
        // list.
        Exec("INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\") VALUES "
             "(77, ?, 1, 1), (77, ?, 2, 1)",
             {FieldX, FieldY});
        Main().ProfileValue = "77";
        Db().TempClear(true);
    }
    void TearDown() override
    {
        // Profile 77 exists for these tests alone, so it is not left selected.
        Main().ProfileValue = "0";
        plotdata::PlotDataCase::TearDown();
    }

    // The plot starts without a location, so a null WKT later means that nothing was stored.
    qint64 NewPlot()
    {
        Exec("INSERT INTO Plots (DatasetID) VALUES (1)");
        return Db().DBMain.LastInsertRowID();
    }
    // A plot observation of the plot, put into the current selection.
    qint64 Observation(qint64 plot, const QVariant& x, const QVariant& y)
    {
        Exec("INSERT INTO PlotObservations (PlotID, Synoptic) VALUES (?, 0)", {plot});
        const qint64 id = Db().DBMain.LastInsertRowID();
        // The type of the QVariant decides the column, so 155000.0 is stored as a float, 155000 as
        // an integer and a QString as text. An invalid QVariant writes no row, which stands for a
        // missing value.
        const auto put = [&](int field, const QVariant& v) {
            if (!v.isValid()) return;
            const char* column = v.typeId() == QMetaType::Double    ? "ValueFloat"
                                 : v.typeId() == QMetaType::QString ? "ValueString"
                                                                    : "ValueInteger";
            // A column name cannot be a bound parameter, so it is put into the text of the
            // statement.
            Exec(QString("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, %1) "
                         "VALUES (?, ?, ?)")
                     .arg(column),
                 {id, field, v});
        };
        put(FieldX, x);
        put(FieldY, y);
        Db().TempAddPlotObservationID(id, false);
        return id;
    }
    // The plot's location as WKT, EPSG code and uncertainty (null when none).
    QVariantList Location(qint64 plot)
    {
        // The left join keeps the row of a plot without a location, with null for WKT and EPSG, so
        // callers can index the result without a check.
        return Row("SELECT l.WKT, l.EPSG, p.LocationUncertainty FROM Plots p LEFT JOIN "
                   "Locations l ON l.ID = p.LocationID WHERE p.ID = ?",
                   {plot});
    }
    static void ExpectPoint(const QString& wkt, double lng, double lat)
    {
        ASSERT_TRUE(wkt.startsWith("POINT(")) << wkt.toStdString();
        // Cuts off "POINT(" and the closing bracket: "POINT(5.38720351 52.15517230)" becomes two
        // numbers.
        const QStringList parts = wkt.mid(6).chopped(1).split(' ');
        ASSERT_EQ(parts.size(), 2) << wkt.toStdString();
        // Two units of the eighth decimal, about 2 mm on the ground, leave room for rounding.
        EXPECT_NEAR(parts[0].toDouble(), lng, 2e-8) << wkt.toStdString();
        EXPECT_NEAR(parts[1].toDouble(), lat, 2e-8) << wkt.toStdString();
        // Compared as text because trailing zeros count: 15 degrees must be written as
        // 15.00000000.
        EXPECT_EQ(parts[0].section('.', 1).size(), 8) << wkt.toStdString();
    }

    int FieldX = 0;
    int FieldY = 0;
};

// Figures from cs2cs (PROJ) for the same points.
TEST_F(HeaderCoordinatesTest, KnownPointsAreStoredInWgs84WithoutUncertainty)
{
    struct Case {
        int Epsg;
        double X, Y, Lng, Lat;
    };
    // In the second case the easting of 500000 is that of the central meridian of UTM zone 33, so
    // the longitude must be 15 degrees.
    const Case cases[] = {
        {28992, 155000, 463000, 5.38720351, 52.15517230},
        {32633, 500000, 5500000, 15.00000000, 49.65254292},
    };
    for (const Case& c : cases) {
        // Leaves the plot of the previous case out of what Read returns.
        Db().TempClear(true);
        const qint64 plot = NewPlot();
        // Set beforehand, so that the null checked below shows that Store clears an old
        // uncertainty.
        Exec("UPDATE Plots SET LocationUncertainty = 25 WHERE ID = ?", {plot});
        Observation(plot, c.X, c.Y);
        const auto points = HeaderCoordinates::Read(Db(), FieldX, FieldY);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(HeaderCoordinates::Store(Db(), points, c.Epsg), 1);
        const QVariantList location = Location(plot);
        ExpectPoint(location[0].toString(), c.Lng, c.Lat);
        EXPECT_EQ(location[1].toInt(), 4326);
        EXPECT_TRUE(location[2].isNull());
    }
}

// Six observations are made and two must come back. The others lack a float value for x or y or
// are no longer in the selection.
TEST_F(HeaderCoordinatesTest, OnlyFloatValuesOfCurrentRowsOfTheSelectionAreRead)
{
    const qint64 good = Observation(NewPlot(), 155000.0, 463000.0);
    Observation(NewPlot(), QString("155000"), 463000.0);  // text
    Observation(NewPlot(), 155000, 463000.0);             // integer
    Observation(NewPlot(), 155000.0, QVariant());         // no Y
    const qint64 replaced = Observation(NewPlot(), 1.0, 2.0);
    // The x of 1.0 becomes history and 7.5 takes its place, while y stays 2.0. The point read must
    // be (7.5, 2.0).
    Exec("UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE PlotObservationID = ? AND "
         "FieldID = ?",
         {replaced, FieldX});
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueFloat) "
         "VALUES (?, ?, 7.5)",
         {replaced, FieldX});
    const qint64 outside = Observation(NewPlot(), 3.0, 4.0);
    // Its two values are valid floats, so leaving the selection is the sole reason to skip it.
    Db().TempDeletePlotObservationID(outside);

    const auto points = HeaderCoordinates::Read(Db(), FieldX, FieldY);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].PlotObservationID, good);
    EXPECT_EQ(points[0].X, 155000.0);
    EXPECT_EQ(points[0].Y, 463000.0);
    EXPECT_EQ(points[1].PlotObservationID, replaced);
    EXPECT_EQ(points[1].X, 7.5);
    EXPECT_EQ(points[1].Y, 2.0);
}

// Two observations of one plot give two points but one location, and the later point wins.
TEST_F(HeaderCoordinatesTest, SamePlotTwiceKeepsTheLastPointAndSavingAgainReusesTheLocation)
{
    const qint64 plot = NewPlot();
    Observation(plot, 10.0, 50.0);
    Observation(plot, 11.0, 51.0);
    const auto points = HeaderCoordinates::Read(Db(), FieldX, FieldY);
    EXPECT_EQ(HeaderCoordinates::PlotsWithLocation(Db(), points), 0);
    // Source and target are both WGS 84, so the numbers can be compared as text.
    HeaderCoordinates::Store(Db(), points, 4326);
    EXPECT_EQ(Location(plot)[0].toString(), "POINT(11.00000000 51.00000000)");
    // Two points, one plot: the count is of plots.
    EXPECT_EQ(HeaderCoordinates::PlotsWithLocation(Db(), points), 1);
    const qint64 locations = Count("SELECT COUNT(*) FROM Locations");
    // The second run finds the location it needs already there, so the number of rows must not
    // grow.
    HeaderCoordinates::Store(Db(), points, 4326);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations"), locations);
}

// Store must be all or nothing: when a later plot fails, the locations and links written for
// earlier ones have to be gone too.
TEST_F(HeaderCoordinatesTest, AFailureInTheMiddleStoresNothing)
{
    const qint64 first = NewPlot();
    const qint64 second = NewPlot();
    Observation(first, 10.0, 50.0);
    Observation(second, 11.0, 51.0);
    const qint64 locations = Count("SELECT COUNT(*) FROM Locations");
    // The trigger rejects the update of the second plot, by which time the first can already have
    // been changed. A trigger cannot contain bound parameters, so the ID is written into its text.
    Exec(QString("CREATE TEMP TRIGGER planted_failure BEFORE UPDATE ON Plots WHEN NEW.ID = %1 "
                 "BEGIN SELECT RAISE(ABORT, 'planted failure'); END")
             .arg(second));
    const auto points = HeaderCoordinates::Read(Db(), FieldX, FieldY);
    EXPECT_ANY_THROW(HeaderCoordinates::Store(Db(), points, 4326));
    EXPECT_TRUE(Location(first)[0].isNull());
    // A location row without a plot would betray a partial undo.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations"), locations);

    // A point the transformation cannot handle ends the run the same way.
    Exec("DROP TRIGGER planted_failure");
    // The point that is not a number comes last, after two ordinary ones, so the failure again
    // falls at the end of the run.
    std::vector<HeaderCoordinates::TPoint> bad = points;
    bad.push_back({0, first, std::numeric_limits<double>::quiet_NaN(), 0});
    EXPECT_ANY_THROW(HeaderCoordinates::Store(Db(), bad, 28992));
    EXPECT_TRUE(Location(first)[0].isNull());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Locations"), locations);
}

// Adds the dialog to the prepared fields. Plots must be in the selection before the window works
// on them.
class ConverterWindowTest : public HeaderCoordinatesTest {
protected:
    std::unique_ptr<TformCoordinateConverterToWGS84> Open()
    {
        auto form = std::make_unique<TformCoordinateConverterToWGS84>(Main());
        form->show();
        // Lets pending events run, so that messages raised while opening have arrived before they
        // are cleared. The tests compare the list of messages exactly.
        QTest::qWait(1);
        Dialogs->Messages.clear();  // the base maps, which the tests do not install
        return form;
    }
};

// Follows one window through the whole sequence: save refused without a preview, preview, save
// answered with No, save answered with Yes. The steps depend on each other, as messages and
// questions add up in the scripted dialogs.
TEST_F(ConverterWindowTest, PreviewThenSaveAsksBeforeReplacingLocations)
{
    const qint64 located = NewPlot();
    Exec("INSERT INTO Locations (EPSG, WKT, Xmin, Xmax, Ymin, Ymax) VALUES "
         "(4326, 'POINT(1 1)', 1, 1, 1, 1)");
    // The argument is evaluated before the update runs, so it is the ID of the location just
    // inserted.
    Exec("UPDATE Plots SET LocationID = ? WHERE ID = ?", {Db().DBMain.LastInsertRowID(), located});
    const qint64 fresh = NewPlot();
    Observation(located, 155000.0, 463000.0);
    Observation(fresh, 156000.0, 464000.0);

    auto form = Open();
    EXPECT_EQ(form->windowTitle(), "Coordinate converter");
    ASSERT_EQ(form->cmxFieldX->count(), 2);
    EXPECT_EQ(form->cmxFieldX->itemText(0), "Grid easting");
    // Nothing is chosen yet; the fields and the coordinate system have to be filled in before the
    // buttons work.
    EXPECT_FALSE(form->btnPreview->isEnabled());
    EXPECT_FALSE(form->btnSave->isEnabled());
    form->cmxFieldX->setCurrentIndex(0);
    form->cmxFieldY->setCurrentIndex(1);
    form->edtCoordinateSystem->setText("28992");
    ASSERT_TRUE(form->btnSave->isEnabled());

    // Saving needs a preview first.
    form->btnSave->click();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"Run preview first to check if the conversion has succeeded"});
    EXPECT_TRUE(Location(fresh)[0].isNull());

    form->btnPreview->click();
    form->btnPreview->click();  // the layer is replaced, not added twice
    int layers = 0;
    gis::VectorLayer* layer = nullptr;
    // Counts the layers that bear the converter's name among whatever else is on the map, such as
    // base maps.
    for (int i = 0; i < form->FframeMap->GIS->LayerCount(); ++i)
        if (form->FframeMap->GIS->LayerAt(i)->Name() == TformCoordinateConverterToWGS84::LayerName) {
            ++layers;
            layer = static_cast<gis::VectorLayer*>(form->FframeMap->GIS->LayerAt(i));
        }
    // Also guards the next line, because the pointer is null when no layer was found.
    ASSERT_EQ(layers, 1);
    EXPECT_EQ(layer->ShapeCount(), 2);
    // Still the one message from the refused save, so both previews ran without complaint.
    EXPECT_EQ(Dialogs->Texts().size(), 1);

    // The answer has to be waiting before the click, since the question is asked while the click
    // is handled.
    Dialogs->Answers.enqueue(ui::Answer::No);
    form->btnSave->click();
    // The question counts the plot at (1, 1) and not the fresh one.
    EXPECT_EQ(Dialogs->Questions,
              QStringList{"1 plot(s) have a location already. Replace these locations?"});
    // After No the fresh plot is left alone too, although it had nothing to replace, and the
    // window stays open for another try.
    EXPECT_TRUE(Location(fresh)[0].isNull());
    EXPECT_TRUE(form->isVisible());

    Dialogs->Answers.enqueue(ui::Answer::Yes);
    form->btnSave->click();
    // The old POINT(1 1) must have given way to the converted coordinates.
    ExpectPoint(Location(located)[0].toString(), 5.38720351, 52.15517230);
    EXPECT_FALSE(Location(fresh)[0].isNull());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

// A text without a code and a number that is no known code fail in different ways, yet both must
// give a message, leave EpsgFrom at 0 and keep saving blocked.
TEST_F(ConverterWindowTest, AnUnknownOrUntypedSystemIsReportedAndNothingIsStored)
{
    const qint64 plot = NewPlot();
    Observation(plot, 155000.0, 463000.0);
    auto form = Open();
    form->cmxFieldX->setCurrentIndex(0);
    form->cmxFieldY->setCurrentIndex(1);
    form->edtCoordinateSystem->setText("RD new");
    form->btnPreview->click();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"Type the EPSG code of the coordinate system, such as 28992"});
    EXPECT_EQ(form->EpsgFrom(), 0);
    form->edtCoordinateSystem->setText("999999");
    form->btnPreview->click();
    // One more message than before, for the unknown code.
    EXPECT_EQ(Dialogs->Texts().size(), 2);
    EXPECT_EQ(form->EpsgFrom(), 0);
    // A failed preview does not count as one, so the save is refused as if none had been run.
    form->btnSave->click();
    EXPECT_EQ(Dialogs->Texts().last(),
              "Run preview first to check if the conversion has succeeded");
    EXPECT_TRUE(Location(plot)[0].isNull());
}

}  // namespace
