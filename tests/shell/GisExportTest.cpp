// The export menu's "GIS file" opens the GIS file dialog on the current selection and writes
// the file; "Distribution map" opens the one distribution window and raises it again.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "export/Forms/ExportDistributionForm.h"
#include "export/Forms/ExportGISForm.h"
#include "platform/ui/Mnemonics.h"
#include "support/ModalWindows.h"

namespace {

using shelltest::WhenModal;

class GisExportTest : public shelltest::DatabaseWindowCase {};

TEST_F(GisExportTest, TheMenuEntriesOpenTheGisDialogAndTheDistributionWindow)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    // The three selected plots are the source of both counts below: 3 exported observations and 3
    // locations.
    auto window = ShowOpen("Alps", {1, 2, 3});
    ASSERT_TRUE(window->Db().IsOpen());
    window->UpdateActions();

    QAction* gis = window->Action("actExportGIS");
    ASSERT_TRUE(gis->isVisible());
    ASSERT_TRUE(gis->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(gis->text()), "GIS file");
    const QString file = Tmp.File("alps.shp");
    QString title;
    // The handler must be registered before the action is triggered, because trigger() returns
    // only after the modal dialog has closed.
    WhenModal<TformExportGIS>([&](TformExportGIS& form) {
        title = form.windowTitle();
        // The name is put straight into the edit field, so no file chooser has to be answered.
        form.edtFileName->setText(file);
        form.actExport->trigger();
    });
    gis->trigger();
    EXPECT_EQ(title, " Export to GIS file");
    EXPECT_EQ(Dlg->Texts(), QStringList{"3 plot observations exported to '" + file + "'"});
    EXPECT_TRUE(QFile::exists(file));
    // A shapefile keeps its attributes in a .dbf file of the same name, so this shows that the
    // table was written along with the shapes.
    EXPECT_TRUE(QFile::exists(Tmp.File("alps.dbf")));

    QAction* map = window->Action("actExportDistibution");
    ASSERT_TRUE(map->isEnabled());
    map->trigger();
    // Unlike the GIS dialog this window is not modal: trigger() returns while it is open, and it
    // is found as a direct child of the main window.
    auto* form = window->findChild<TformExportDistribution*>(
        TformExportDistribution::ComponentName, Qt::FindDirectChildrenOnly);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->lblCount->text(), "3 locations");
    map->trigger();
    // The search covers all descendants, so a second distribution window would be counted wherever
    // it was attached.
    EXPECT_EQ(window->findChildren<TformExportDistribution*>().size(), 1);
    form->close();
}

}  // namespace
