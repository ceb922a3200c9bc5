// Plot locations joined with a polygon layer or a raster and the values stored as header data:
// codes of overlapping areas compared whole, plots in other systems transformed into the
// layer's, buffers in metres on the ground, the old values kept in the history, and Stop that
// changes nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest/QTest>

#include "GisFiles.h"
#include "analysis/Forms/EditAddGeoAttrValuesForm.h"
#include "core/DbModule.h"
#include "core/HeaderValueStore.h"
#include "maps/Forms/MapFrame.h"
#include "maps/GeoAttributeJoin.h"
#include "platform/gis/FeatureIndex.h"
#include "platform/gis/MapCanvas.h"
#include "platform/workbook/Workbook.h"
#include "support/PlotDataCase.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

namespace {

// RD (155000, 463000) in WGS 84, figures of PROJ's cs2cs.
constexpr double RdLng = 5.38720351;
constexpr double RdLat = 52.15517230;

// Tests start from three selected plots with known places relative to the two areas, and a text
// field to store into. Field and the three observation IDs are shared state that the helpers below
// read.
class GeoAttributeValuesTest : public plotdata::PlotDataCase {
protected:
    void SetUp() override
    {
        plotdata::PlotDataCase::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so without this
        // check the lines below would go on with a half-prepared database.
        if (HasFatalFailure()) return;
        // Empties the current selection, so that the plots added below are the ones the dialog
        // works on.
        Db().TempClear(true);
        double lo = 0, hi = 0;
        QString valIn;
        Field = int(Db().StoreFieldRecord(doHeaderData, -1, -1, 50, 0, "GIS_CODE", "C",
                                          "GIS codes", dtText, lo, hi, valIn, {}, -1, {}));
        // Two overlapping areas, "AB" first; x from 154000 to 160000 is in both.
        Areas = Tmp.File("areas.shp");
        mapstest::WriteShapefile(
            Areas, 28992, "polygon", {"CODE"},
            {{"POLYGON((150000 460000,160000 460000,160000 470000,150000 470000,150000 460000))",
              {"AB"}},
             {"POLYGON((154000 460000,165000 460000,165000 470000,154000 470000,154000 460000))",
              {"A"}}});
        // Stored as longitude and latitude although the layer is in EPSG 28992. It falls in the
        // areas only once it is transformed, to x = 155000, which lies between 154000 and 160000.
        InBoth = Plot(4326, QString("POINT(%1 %2)").arg(RdLng, 0, 'f', 8).arg(RdLat, 0, 'f', 8));
        // x = 162000 is past the right edge of "AB" at 160000 but before that of "A" at 165000.
        InA = Plot(28992, "POINT(162000 465000)");
        // 10,000 m west of the nearest edge, x = 150000, and level with it, as y = 465000 lies
        // between 460000 and 470000. The buffer tests depend on this distance.
        Outside = Plot(28992, "POINT(140000 465000)");
    }

    // A plot observation at the location, put into the current selection.
    qint64 Plot(int epsg, const QString& wkt)
    {
        const qint64 location = Db().StoreLocationRecord(epsg, wkt);
        Exec("INSERT INTO Plots (DatasetID, LocationID) VALUES (1, ?)", {location});
        // The row ID has to be fetched before the next insert, which replaces it.
        const qint64 plot = Db().DBMain.LastInsertRowID();
        Exec("INSERT INTO PlotObservations (PlotID, Synoptic) VALUES (?, 0)", {plot});
        const qint64 id = Db().DBMain.LastInsertRowID();
        Db().TempAddPlotObservationID(id, false);
        return id;
    }

    // The current text value of the field per plot observation.
    QString Current(qint64 observation)
    {
        // A replaced value stays in the table with Deleted = 1, so the query takes rows where the
        // flag is null or 0.
        const QVariantList row = Row(
            "SELECT ValueString FROM PlotObservationHeaderData WHERE PlotObservationID = ? AND "
            "FieldID = ? AND (Deleted ISNULL OR Deleted = 0)",
            {observation, Field});
        // The marker tells a missing row apart from a stored empty text.
        return row.isEmpty() ? QStringLiteral("<none>") : row[0].toString();
    }

    // The dialog with the layer on its map, the attribute and the field chosen.
    std::unique_ptr<TformEditAddGeoAttrValues> Dialog(const QString& layer, int attribute)
    {
        // Returns the form ready to save: layer first, then attribute, then field. An attribute
        // below 0 leaves that list alone, as a raster needs.
        auto form = std::make_unique<TformEditAddGeoAttrValues>(Main());
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->FframeMap->AddLayer(layer, false);
        if (attribute >= 0) {
            form->cmxAttributes->setCurrentIndex(attribute);
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user, so the signal is sent by hand to let the form react.
            emit form->cmxAttributes->activated(attribute);
        }
        // The entries carry the field ID as their data, so the field is found without relying on
        // its position in the list.
        const int entry = form->cmxFields->findData(Field);
        form->cmxFields->setCurrentIndex(entry);
        emit form->cmxFields->activated(entry);
        return form;
    }

    // An automatic-import workbook of one row that adds presence ("X") of the areas as a new
    // text field, the buffer as given; the open dialog is answered with it.
    void AutoImportWorkbook(const QString& fieldName, double buffer)
    {
        // Has to run before AutoImport, which takes the queued file name. Headings go in sheet row
        // 0 and the import row in row 1, which messages count as row 2. The Attribute and Outside
        // cells stay empty; without an attribute the import stores presence.
        workbook::Workbook book;
        workbook::Sheet& sheet = book.AddSheet("Sheet1");
        const QStringList headings{"Name",  "Map",   "Attribute", "Field", "Type",
                                   "Title", "Width", "Outside",   "Buffer"};
        for (int col = 0; col < int(headings.size()); ++col) sheet.SetText(0, col, headings[col]);
        sheet.SetText(1, 0, "Areas");
        sheet.SetText(1, 1, Areas);
        sheet.SetText(1, 3, fieldName);
        sheet.SetText(1, 4, "C");
        sheet.SetText(1, 5, "Areas near");
        sheet.SetNumber(1, 6, 1);
        sheet.SetNumber(1, 8, buffer);
        // The name is the same at each call, so a test that loops writes its next workbook to the
        // same path.
        const QString file = Tmp.File("auto_import.xlsx");
        book.Save(file);
        Dialogs->FileNames.enqueue(file);
    }

    testsupport::ScopedDialogs Dialogs;
    testsupport::TempFolder Tmp;
    QString Areas;
    // Tests that store into a field of their own overwrite this, because Dialog and Current look
    // it up here.
    int Field = 0;
    // IDs of plot observations, not of plots.
    qint64 InBoth = 0, InA = 0, Outside = 0;
};

// InBoth meets both areas and must get "AB,A". As "A" is also part of the text "AB", a check for
// duplicates by substring would lose the second code.
TEST_F(GeoAttributeValuesTest, CodesOfEveryAreaMetAreStoredWholeAndOldValuesKeptInTheHistory)
{
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
         "VALUES (?, ?, 'old')",
         {InBoth, Field});
    auto form = Dialog(Areas, 1);
    // Entry 0 stands for no attribute, so the layer's single column comes second.
    EXPECT_EQ(form->cmxAttributes->count(), 2);
    EXPECT_EQ(form->cmxAttributes->itemText(1), "CODE");
    EXPECT_EQ(form->FieldID(), Field);
    // Triggering a disabled action does nothing, and the checks below would then fail for a
    // misleading reason.
    ASSERT_TRUE(form->actSave->isEnabled());
    form->actSave->trigger();

    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(Current(InBoth), "AB,A");
    EXPECT_EQ(Current(InA), "A");
    EXPECT_EQ(Current(Outside), "<none>");
    // The earlier value is not overwritten: its row remains, marked as deleted, next to the new
    // one.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM PlotObservationHeaderData WHERE FieldID = ? AND "
                    "ValueString = 'old' AND Deleted = 1",
                    {Field}),
              1);
    EXPECT_TRUE(Dialogs->Texts().isEmpty()) << Dialogs->Texts().join("|").toStdString();
}

TEST_F(GeoAttributeValuesTest, ABufferInMetresReachesAnAreaAndPresenceIsAnX)
{
    auto form = Dialog(Areas, 0);  // no attribute: presence
    // 500 m more than the 10,000 m between Outside and the nearest area. InBoth meets two areas
    // and still gets a single "X".
    form->edtBuffer->setValue(10500);
    form->actSave->trigger();
    EXPECT_EQ(Current(InBoth), "X");
    EXPECT_EQ(Current(Outside), "X");
}

// Stops a running save and checks both a plot that had no value and one that had, so that neither
// an added nor a replaced value can slip through.
TEST_F(GeoAttributeValuesTest, StopChangesNothing)
{
    Exec("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, ValueString) "
         "VALUES (?, ?, 'old')",
         {InA, Field});
    auto form = Dialog(Areas, 1);
    QTimer stopper;
    // A timer of 0 ms fires whenever events are processed, also during the save. The caption is
    // compared first because the same button starts a save when it does not read Stop.
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (form->btnSave->text() == TformBaseSave::StopCaption) form->btnSave->click();
    });
    stopper.start(0);
    form->actSave->trigger();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(Current(InBoth), "<none>");
    EXPECT_EQ(Current(InA), "old");
}

TEST_F(GeoAttributeValuesTest, ARasterInAnotherSystemIsReadAtThePlotTransformedIntoIt)
{
    // Drops the three plots of SetUp from the selection, leaving the one added next.
    Db().TempClear(true);
    // (10 E, 52 N) is the origin of EPSG 3035: (4321000, 3210000).
    const qint64 plot = Plot(4326, "POINT(10 52)");
    const QString raster = Tmp.File("grid.tif");
    std::vector<unsigned char> values(400, 3);
    // Row 10, column 10 of a grid 20 wide, index 210. With the corner at (4320000, 3211000) and
    // pixels of 100 m, the plot lies (4321000 - 4320000) / 100 = 10 columns right and (3211000 -
    // 3210000) / 100 = 10 rows down. The other pixels hold 3, so a wrong position shows.
    values[10 * 20 + 10] = 12;
    mapstest::WriteGeoTiff(raster, 3035, 20, 20, 4320000, 3211000, 100, values);
    double lo = 0, hi = 0;
    QString valIn;
    // Replaces the text field of SetUp by an integer one, which Dialog then selects.
    Field = int(Db().StoreFieldRecord(doHeaderData, -1, -1, 6, 0, "GIS_GRID", "N", "GIS grid",
                                      dtInteger, lo, hi, valIn, {}, -1, {}));
    auto form = Dialog(raster, -1);
    EXPECT_FALSE(form->cmxAttributes->isEnabled());
    ASSERT_TRUE(form->actSave->isEnabled());
    form->actSave->trigger();
    EXPECT_EQ(Row("SELECT ValueInteger FROM PlotObservationHeaderData WHERE PlotObservationID = ? "
                  "AND FieldID = ?",
                  {plot, Field}),
              QVariantList{12});
}

TEST_F(GeoAttributeValuesTest, WithoutAFieldNothingIsStored)
{
    // Built without the Dialog helper, since that would choose a field.
    auto form = std::make_unique<TformEditAddGeoAttrValues>(Main());
    form->FframeMap->AddLayer(Areas, false);
    emit form->cmxAttributes->activated(1);
    form->cmxAttributes->setCurrentIndex(1);
    EXPECT_FALSE(form->RunSpatialQueries());
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"A field to store the GIS information must be defined or selected"});
}

TEST_F(GeoAttributeValuesTest, ValuesAreStoredByTheFieldsType)
{
    // One value offered to a field of the given type. Column is where it must end up, or null when
    // the value has to be refused.
    struct Case {
        bool IsText, HasDecimals;
        const char* Text;
        const char* Column;
        QVariant Stored;
    };
    // A whole number goes to ValueInteger even if the field has decimals, while "12.5" needs
    // ValueFloat and is refused by an integer field. Text is refused by both kinds of number
    // field.
    const Case cases[] = {
        {true, false, "X", "ValueString", "X"},
        {false, false, "12", "ValueInteger", 12},
        {false, true, "12", "ValueInteger", 12},
        {false, true, "12.5", "ValueFloat", 12.5},
        {false, false, "12.5", nullptr, {}},
        {false, true, "X", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // Rows of the previous case would otherwise be counted with this one.
        Exec("DELETE FROM PlotObservationHeaderData WHERE FieldID = ?", {Field});
        {
            // The block ends the store's life before the table is read back.
            THeaderValueStore store(Db());
            EXPECT_EQ(StoreGeoValue(store, InA, {Field, c.IsText, c.HasDecimals}, c.Text),
                      c.Column != nullptr);
            store.Commit();
        }
        // For a refused value there is no column to look in, so ID is selected to show that no row
        // exists at all.
        const auto rows = Rows(QString("SELECT %1 FROM PlotObservationHeaderData WHERE FieldID = ?")
                                   .arg(c.Column ? c.Column : "ID"),
                               {Field});
        if (!c.Column) {
            EXPECT_TRUE(rows.isEmpty());
        } else {
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows[0][0], c.Stored);
        }
    }
}

TEST_F(GeoAttributeValuesTest, AnAutoImportedBufferInMetresReachesAnArea)
{
    // Queued before the form is made, as AutoImport asks for the file itself.
    AutoImportWorkbook("GIS_NEAR", 10500);
    auto form = std::make_unique<TformEditAddGeoAttrValues>(Main());
    form->AutoImport();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->edtBuffer->value(), 10500);
    // The import creates its own field, and Current must look for values of that one.
    Field = form->FieldID();
    EXPECT_EQ(Row("SELECT FieldName FROM Fields WHERE ID = ?", {Field}),
              QVariantList{"GIS_NEAR"});
    EXPECT_EQ(Current(InBoth), "X");
    EXPECT_EQ(Current(Outside), "X");
}

// The buffers lie beyond the range of a 32-bit int, which ends at 2,147,483,647. Converting such a
// double to int is undefined in C++, so the import has to refuse it first, naming the value and
// the row.
TEST_F(GeoAttributeValuesTest, AnAutoImportedBufferNoIntegerHoldsRefusesTheRow)
{
    const struct {
        double Buffer;
        const char* Message;
    } cases[] = {
        {5e9, "'5000000000' is not a valid integer value (row 2)"},
        {-5e9, "'-5000000000' is not a valid integer value (row 2)"},
        {1e300, "'1E+300' is not a valid integer value (row 2)"},
    };
    // Taken before the imports, so that afterwards an equal count shows that no value was added.
    const QVariantList stored = Row("SELECT COUNT(*) FROM PlotObservationHeaderData");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        AutoImportWorkbook("GIS_FAR", c.Buffer);
        auto form = std::make_unique<TformEditAddGeoAttrValues>(Main());
        // Caught by hand rather than with EXPECT_THROW because the text of the message is compared
        // too.
        try {
            form->AutoImport();
            ADD_FAILURE() << "the row was imported";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        // The refusal must come without leaving the new field behind.
        EXPECT_EQ(Row("SELECT COUNT(*) FROM Fields WHERE FieldName = 'GIS_FAR'"),
                  QVariantList{0});
        EXPECT_EQ(Row("SELECT COUNT(*) FROM PlotObservationHeaderData"), stored);
    }
}

TEST(GeoBuffer, ABufferInDegreesIsMetresOnTheGroundAtAnyLatitude)
{
    // Half the size of the buffer's extent in degrees, expected at one latitude.
    struct Case {
        double Lat;
        double HalfWidth, HalfHeight;  // degrees of 1,000 m
    };
    // 1,000 m are 1/111.32 of a degree of latitude; a degree of longitude shrinks by cos(lat).
    const Case cases[] = {{0, 0.008983, 0.009043}, {60, 0.017966, 0.008983}};
    // At 60 degrees cos(lat) is 0.5, so the half width doubles from 0.008983 to 0.017966. The half
    // height at the equator is a little larger, 0.009043, because a degree of latitude is shorter
    // there on the ellipsoid.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lat);
        const gis::Extent e =
            gis::BufferInMetres(gis::Geometry::MakePoint({10, c.Lat}), 4326, 1000).Extent();
        // The margin of 1% is far below the factor of two that a missing correction for latitude
        // would cause at 60 degrees.
        EXPECT_NEAR((e.XMax - e.XMin) / 2, c.HalfWidth, c.HalfWidth * 0.01);
        EXPECT_NEAR((e.YMax - e.YMin) / 2, c.HalfHeight, c.HalfHeight * 0.01);
    }
}

}  // namespace
