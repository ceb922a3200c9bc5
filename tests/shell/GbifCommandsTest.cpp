// The GBIF and CACTUS entries of the IMPORT menu open their dialogs on the current dataset, and
// the distribution window shows its GBIF command once GBIF.db3 lies in the private database
// folder.
#include <QAction>
#include <QCheckBox>
#include <QToolButton>

#include "DatabaseWindowCase.h"
#include "export/Forms/ExportDistributionForm.h"
#include "import/Forms/ImportCactusObservationsForm.h"
#include "import/Forms/ImportGBIFForm.h"
#include "maps/Forms/AddGBIFDataForm.h"
#include "maps/GBIFModule.h"
#include "shell/Forms/IndexTreeModel.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

class GbifCommandsTest : public shelltest::DatabaseWindowCase {
protected:
    // Opens the window, then the database, then the dataset "Heathlands". The name is the one
    // shown in the index, in capitals. If no such dataset exists the window comes back without
    // one, and the test fails later at its own checks.
    std::unique_ptr<TformMain> ShowDataset(const QString& database)
    {
        auto window = Show();
        window->FocusIndexNode(Top(database));
        window->OpenDatabase();
        for (const QModelIndex& index : Tree->Model().NodesInOrder())
            if (Tree->NodeData(index)->Level == itDataset &&
                Tree->NodeData(index)->Name == "Heathlands") {
                window->FocusIndexNode(index);
                window->OpenDataset(Tree->NodeData(index));
            }
        return window;
    }
};

TEST_F(GbifCommandsTest, TheImportMenuOpensTheGbifDialog)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowDataset("ALPS");
    QString caption;
    bool includeTicked = false;
    WhenModal<TformImportGBIF>([&](TformImportGBIF& form) {
        caption = form.windowTitle();
        includeTicked = form.chkIncludeNonMatchingTaxa->isChecked();
    });
    // Queued before the command runs, because the question about the dataset is asked while it
    // runs.
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Run(*window, "actImportGBIFdata");
    EXPECT_EQ(Dlg->Questions, QStringList{"Import the data in the dataset 'Heathlands'?"});
    EXPECT_EQ(caption, "Import GBIF files");
    EXPECT_TRUE(includeTicked);
    EXPECT_EQ(ui::WithoutMnemonic(window->Action("actImportGBIFdata")->text()),
              "GBIF species distribution data");
}

TEST_F(GbifCommandsTest, TheImportMenuOpensTheCactusDialogForACactusDatabase)
{
    // The same sample as in the other tests under another file name, so it is the name that makes
    // this a CACTUS database here.
    Put(shelltest::Samples().Alps, "CACTUS.db");
    auto window = ShowDataset("CACTUS");
    QString caption;
    WhenModal<TformImportCactusObservations>(
        [&](TformImportCactusObservations& form) { caption = form.windowTitle(); });
    Run(*window, "actImportCactusObservations");
    EXPECT_EQ(caption, "Import observations for CACTUS");
}

TEST_F(GbifCommandsTest, TheDistributionWindowOpensTheGbifWindowOnce)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    // Must exist before the distribution window is opened, which shows its GBIF panel on finding
    // this file.
    TModGBIF::CreateDatabase(DbFolder + "GBIF.db3");
    auto window = ShowOpen("Alps", {1, 2, 3});
    Run(*window, "actExportDistibution");
    auto* form = window->findChild<TformExportDistribution*>(TformExportDistribution::ComponentName,
                                                             Qt::FindDirectChildrenOnly);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->pnlGBIF->isVisible());
    form->btnAddGBIFData->click();
    auto* gbif = form->findChild<TformAddGBIFData*>(TformAddGBIFData::ComponentName);
    ASSERT_NE(gbif, nullptr);
    EXPECT_TRUE(gbif->isVisible());
    EXPECT_EQ(gbif->windowTitle(), "Add GBIF species distribution data");
    // A second click has to reuse the window already open; the count below would be 2 if it made
    // another.
    form->btnAddGBIFData->click();
    EXPECT_EQ(form->findChildren<TformAddGBIFData*>().size(), 1);
    form->close();
}

}  // namespace
