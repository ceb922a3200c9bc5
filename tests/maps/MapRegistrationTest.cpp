// Vegetation-map layers of a mapping project: registration through the dialog, one layer per
// map type, reopening of the registered layers, and "Remove layer" ending a registration.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <memory>

#include "GisFiles.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "maps/Forms/AddMappingFileForm.h"
#include "maps/Forms/MapFrame.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/MapLegend.h"
#include "support/Fixtures.h"
#include "support/ModalWindows.h"
#include "support/ScriptedDialogs.h"
#include "support/SqlRows.h"
#include "support/TempFolder.h"

using testsupport::ScopedDialogs;
using testsupport::WhenModal;

namespace {

// Each test starts with an empty registration table and a shown frame in mapping project mode for
// dataset 1. Frame is the last member, so it goes first, while the dialogs, the folder and the
// database it may use are still there.
class MapRegistrationTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Fx.Db().Open(Fx.NewDatabase("mapping.db", false)));
        // The script is split at each semicolon and its blank pieces are skipped, so a statement
        // in it must not contain a semicolon of its own.
        for (const QString& piece :
             GeneralFunctions::ResourceText("V_VEGETATIONMAPS").split(QLatin1Char(';')))
            if (!piece.trimmed().isEmpty()) testsupport::Exec(Fx.Db().DBMain, piece);
        Frame = std::make_unique<TframeMap>(Fx.Main);
        Frame->SetMappingProject(true);
        Frame->SetDatasetID(1);
        Frame->resize(800, 600);
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
        for (const char* name : {"vlakken.shp", "vlakken2.shp", "lijnen.shp"})
            mapstest::WriteShapefile(Tmp.File(name), 28992, "polygon", {"CODE"},
                                     {{"POLYGON((0 0,0 10,10 10,10 0,0 0))", {"a"}}});
    }

    QList<QVariantList> Registrations()
    {
        // Sorting by ID gives the rows a fixed order, so that the tests can compare whole lists.
        return testsupport::Rows(Fx.Db().DBMain,
                                 "SELECT DatasetID, GeoDatabase, Layer, MappingType, Description "
                                 "FROM VegetationMaps ORDER BY ID");
    }

    // Registers the next dialog's layer with the map type and description.
    static void Register(int type, const QString& description)
    {
        // The dialog blocks AddLayer until it closes, so its handling has to be set up before the
        // call that opens it. The lambda takes its values by copy, because it runs after Register
        // has returned.
        WhenModal<TformAddMappingFile>([type, description](TformAddMappingFile& form) {
            EXPECT_EQ(form.windowTitle(), "Register layer to mapping project");
            EXPECT_TRUE(form.edtLayer->isReadOnly());
            // Save stays disabled until a map type is chosen. The type doubles as the index in the
            // combo box: mtPolygons is stored as 0.
            EXPECT_FALSE(form.actSave->isEnabled());
            form.cmxMappingtype->setCurrentIndex(type);
            form.edtDescription->setText(description);
            ASSERT_TRUE(form.actSave->isEnabled());
            QTest::mouseClick(form.btnSave, Qt::LeftButton);
        });
    }

    testsupport::DatabaseFixture Fx;
    ScopedDialogs Dialogs;
    testsupport::TempFolder Tmp;
    std::unique_ptr<TframeMap> Frame;
};

}  // namespace

TEST_F(MapRegistrationTest, ANewLayerIsOfferedOnceAndASecondOfATypeReplacesTheFirst)
{
    Register(mtPolygons, "2019");
    Frame->AddLayer(Tmp.File("vlakken.shp"), true);
    EXPECT_EQ(Registrations(),
              (QList<QVariantList>{{1, Tmp.Path() + "/", "vlakken.shp", 0, "2019"}}));
    // Added again: registered already, so nothing is asked.
    Frame->AddLayer(Tmp.File("vlakken.shp"), true);
    // A dialog at the second AddLayer would find no handler here; the single row shows that the
    // same file was not registered twice.
    EXPECT_EQ(Registrations().size(), 1);

    // A second polygon layer: offered for the new one only, and it replaces the first.
    Register(mtPolygons, "2020");
    // The first layer is still in the map and its type is taken. The one row left names the new
    // file with the new description.
    Frame->AddLayer(Tmp.File("vlakken2.shp"), true);
    EXPECT_EQ(Registrations(),
              (QList<QVariantList>{{1, Tmp.Path() + "/", "vlakken2.shp", 0, "2020"}}));
}

TEST_F(MapRegistrationTest, RemovingALayerFromTheMapRemovesItsRegistration)
{
    Register(mtLines, "");
    Frame->AddLayer(Tmp.File("lijnen.shp"), true);
    Register(mtPolygons, "2019");
    Frame->AddLayer(Tmp.File("vlakken.shp"), true);
    ASSERT_EQ(Registrations().size(), 2);
    // The command works on the layer selected in the legend, so the selection is set explicitly;
    // the layer added last is the other one.
    Frame->GIS_ControlLegend->SetSelectedLayer(Frame->GIS->Get("lijnen.shp"));
    Frame->actRemoveLayer->trigger();
    EXPECT_EQ(Frame->GIS->Get("lijnen.shp"), nullptr);
    EXPECT_EQ(Registrations(),
              (QList<QVariantList>{{1, Tmp.Path() + "/", "vlakken.shp", 0, "2019"}}));
    // Outside a mapping project the command leaves the registrations alone.
    Frame->SetMappingProject(false);
    Frame->GIS_ControlLegend->SetSelectedLayer(Frame->GIS->Get("vlakken.shp"));
    Frame->actRemoveLayer->trigger();
    EXPECT_EQ(Frame->GIS->Get("vlakken.shp"), nullptr);
    // The layer is gone from the map but its row is still there, the reverse of the first removal.
    EXPECT_EQ(Registrations().size(), 1);
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
}

TEST_F(MapRegistrationTest, TheDatasetsMapReopensItsRegisteredFilesAndSkipsOnesThatAreGone)
{
    // The rows are inserted directly, so a file can be registered that does not exist. The
    // numbered parameter ?1 is bound once and used for both rows.
    testsupport::Exec(Fx.Db().DBMain,
                      "INSERT INTO VegetationMaps (DatasetID, GeoDatabase, Layer, MappingType) "
                      "VALUES (1, ?1, 'lijnen.shp', 1), (1, ?1, 'gone.shp', 2)",
                      {Tmp.Path() + "/"});
    Frame->GetMappingFiles();
    EXPECT_NE(Frame->GIS->Get("lijnen.shp"), nullptr);
    EXPECT_EQ(Frame->GIS->LayerCount(), 1);
    EXPECT_TRUE(Dialogs->Texts().isEmpty());
}

TEST_F(MapRegistrationTest, TheDialogNeedsAMapTypeToClose)
{
    Frame->AddLayer(Tmp.File("vlakken.shp"), false);
    Frame->GIS_ControlLegend->SetSelectedLayer(Frame->GIS->Get("vlakken.shp"));
    EXPECT_TRUE(Frame->actLayerRegistration->isVisible());
    // The handler captures the fixture to read the messages shown while the form is still open.
    WhenModal<TformAddMappingFile>([this](TformAddMappingFile& form) {
        EXPECT_EQ(form.cmxMappingtype->count(), 5);
        EXPECT_EQ(form.cmxMappingtype->itemText(3), "Karteringssoorten");
        // Closing without a map type is refused: the form stays visible and a message says why.
        // Once a type is set, the same call closes it.
        form.reject();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(Dialogs->Texts(), QStringList{"You must select a map type"});
        form.cmxMappingtype->setCurrentIndex(4);
        form.reject();
        EXPECT_FALSE(form.isVisible());
    });
    Frame->actLayerRegistration->trigger();
    // The form was closed by reject, not by Save, so the chosen type is not stored.
    EXPECT_TRUE(Registrations().isEmpty());
}
