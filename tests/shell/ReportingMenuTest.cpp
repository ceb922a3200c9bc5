// The TOOLS menu's "Annex I/EUNIS reporting" in the maintainer mode opens the reporting window
// with its buttons over the countries layer of the settings; a tool whose setting is missing
// says which one and leaves the window open.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTest>

#include "DatabaseWindowCase.h"
#include "analysis/Forms/ToolsReportingForm.h"
#include "core/GeneralFunctions.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

// Opens the reporting window from the main window's action, with a settings file and a countries
// layer that the test writes itself. The settings override and the files must exist before the
// action is triggered, since the window loads its layer from them. One tool is then clicked whose
// setting was left out, to see that the window survives the message.
class ReportingMenuTest : public shelltest::DatabaseWindowCase {};

TEST_F(ReportingMenuTest, TheMaintainersActionOpensTheWindowOverTheCountries)
{
    Set("MaintainerAccounts", shelltest::Editor.Name);
    GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
    // The destructor also runs when a failed ASSERT leaves the test early, so the override cannot
    // leak into later tests. The guard is declared before the window and is therefore destroyed
    // after it.
    struct ResetSettings {
        ~ResetSettings() { GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt); }
    } resetSettings;
    {
        gis::VectorLayer countries("countries");
        countries.SetEpsg(3035);
        // The ring is closed by repeating its first point as the fifth, which gives a rectangle of
        // 2000 by 1000.
        countries.AddShape(gis::Geometry(gis::GeometryType::Polygon,
                                         {{{0, 0}, {0, 1000}, {2000, 1000}, {2000, 0}, {0, 0}}}));
        gis::WriteVectorFile(countries, Tmp.File("countries.shp"), "ESRI Shapefile");
        settings::IniStore store(Tmp.File("settings.ini"));
        store.WriteString("Reporting", "CountriesLayer", Tmp.File("countries.shp"));
        // Flushes the setting to disk, where another store on the same path can read it.
        store.Sync();
    }
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->UpdateActions();
    QAction* action = window->Action("actToolsReporting");
    ASSERT_TRUE(action->isVisible());
    ASSERT_TRUE(action->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Annex I/EUNIS reporting");

    QString title;
    QStringList captions;
    int layers = 0;
    bool openAfterTool = false;
    WhenModal<TformToolsReporting>([&](TformToolsReporting& form) {
        title = form.windowTitle();
        // The captions are collected in the order of the child objects, so the comparison below
        // fixes their order as well as their texts.
        for (QPushButton* b : form.findChildren<QPushButton*>())
            if (b->objectName().startsWith("btn") && b->objectName() != "btnClose")
                captions << b->text();
        layers = form.GIS->LayerCount();
        QTest::mouseClick(form.btnEMMatching, Qt::LeftButton);
        openAfterTool = form.isVisible();
    });
    action->trigger();
    EXPECT_EQ(title, "Reporting");
    EXPECT_EQ(captions, (QStringList{"EEA.NCE reporting", "Validated AnnexI maps",
                                     "EUNIS distribution maps", "EUNIS factsheets ETC/BD",
                                     "Kaartjes Flora van Nederland", "EUNIS publications",
                                     "EUNIS factsheet EEA", "E+M matching",
                                     "Validation EUNIS maps"}));
    EXPECT_EQ(layers, 1);
    EXPECT_TRUE(openAfterTool);
    // The settings file written above holds only CountriesLayer, so this tool finds its own
    // setting missing.
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"The setting IndicatorSpeciesWorkbook of the section Reporting is not set"});
}

}  // namespace
