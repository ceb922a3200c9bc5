// The export menu's "VUDA vegetation package" of a mapping project opens the package dialog
// for the focused dataset with the vegetation map of its dataset view.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QTest>

#include "DatabaseWindowCase.h"
#include "core/GeneralFunctions.h"
#include "dataset/Forms/DatasetFrame.h"
#include "export/Forms/ExportVUDAVegetationPackageForm.h"
#include "maps/Forms/MapFrame.h"
#include "platform/gis/MapCanvas.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/LocalHttpServer.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

// Prepares a local server, a small map file and a database that links the map to dataset 2, then
// opens that dataset and triggers the package export. The map must have loaded in the dataset view
// before the action is triggered, because the dialog is handed that view's own map frame. The
// callback just reads values from the dialog; they are compared once it has closed.
class VudaPackageCommandTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        // Follows the base set-up and points settings at a file in the test's folder, so the
        // user's own settings are not touched.
        GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
        GeneralFunctions::testing::SetArgumentsOverride(QStringList{"reridure3"});
    }
    // The overrides are not members of the fixture and would last into later tests, so they are
    // withdrawn here, before the base class cleans up.
    void TearDown() override
    {
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        GeneralFunctions::testing::SetArgumentsOverride(std::nullopt);
        DatabaseWindowCase::TearDown();
    }
};

TEST_F(VudaPackageCommandTest, TheMenuEntryOpensThePackageDialogOnTheDatasetAndItsMap)
{
    testsupport::LocalHttpServer server;
    // The single entry in this answer is what the count of 1 in the dialog's list is checked
    // against.
    server.Serve("/reridure/.net/GetCVDUris.aspx?table=bronhouders&format=json",
                 R"([{"omschrijving": "Provincie Zeeland", "code": "PZ"}])");
    Set("ServerBaseUrl", server.Url("/"));
    const QString map = Tmp.File("vlakken.geojson");
    {
        // The block closes the file, which also writes out its buffer, before the map is loaded
        // from it.
        QFile file(map);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"type": "FeatureCollection", "features": [{"type": "Feature",
            "properties": {"ELMID": 1}, "geometry": {"type": "Polygon",
            "coordinates": [[[0, 0], [0, 1], [1, 1], [0, 0]]]}}]})");
    }
    Put(shelltest::Samples().Alps, "Alps.db");
    ExecIn("Alps", GeneralFunctions::ResourceText("V_VEGETATIONMAPS"));
    // The table comes from the script run just before. DatasetID 2 has to be the Heathlands
    // dataset opened below, or its view would have no map.
    ExecIn("Alps", "INSERT INTO VegetationMaps (DatasetID, GeoDatabase, Layer, MappingType) "
                   "VALUES (2, '" + map + "', 'vlakken', 0)");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    QModelIndex heath;
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itDataset && Tree->NodeData(index)->Name == "Heathlands")
            heath = index;
    ASSERT_TRUE(heath.isValid());
    window->FocusIndexNode(heath);
    window->OpenDataset(Tree->NodeData(heath));
    TframeDataset* view = window->ActiveDatasetFrame();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->frameVegetationMap, nullptr);
    // The dataset view loads its vegetation maps shortly after it opens.
    for (int i = 0; i < 100 && view->frameVegetationMap->GIS->IsEmpty(); ++i) QTest::qWait(20);
    // The wait above ends after 100 rounds of 20 ms, about two seconds; a map that never loads
    // fails here.
    ASSERT_FALSE(view->frameVegetationMap->GIS->IsEmpty());
    // The export works on the focused dataset, so the focus is set again after the dataset has
    // been opened.
    window->FocusIndexNode(heath);
    window->UpdateActions();

    QAction* action = window->Action("actExportCVDVegetationPackage");
    ASSERT_TRUE(action->isVisible());
    ASSERT_TRUE(action->isEnabled());
    EXPECT_NE(action->toolTip(), "Not built yet");
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "VUDA vegetation package");
    QString title;
    // The value -1 cannot be a count, so a callback that never ran is told apart from an empty
    // list.
    int holders = -1, dataset = -1;
    TframeMap* frame = nullptr;
    WhenModal<TformExportVUDAVegetationPackage>([&](TformExportVUDAVegetationPackage& form) {
        title = form.windowTitle();
        holders = form.cmxBronhouder->count();
        dataset = form.DatasetID();
        frame = form.FrameMap();
    });
    action->trigger();
    EXPECT_EQ(title, "Export naar VUDA vegetationpackage  [5a3e0000-0000-4000-8000-000000000002]");
    EXPECT_EQ(holders, 1);
    EXPECT_EQ(dataset, 2);
    // Compares pointers: the dialog must use the frame of the open view, not one of its own.
    EXPECT_EQ(frame, view->frameVegetationMap);
    EXPECT_EQ(Dlg->Texts(), QStringList());
}

}  // namespace
