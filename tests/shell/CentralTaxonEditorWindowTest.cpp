// The MANAGE command "Quillmere taxon database" shows the one central taxon editor window to
// a user with the right to edit the central taxon database.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "DatabaseWindowCase.h"
#include "core/GeneralFunctions.h"
#include "platform/settings/IniStore.h"
#include "reference/Forms/ManageQuillmereSpecieslistForm.h"
#include "support/LocalHttpServer.h"
#include "platform/ui/Mnemonics.h"

namespace {

class CentralTaxonEditorWindowTest : public shelltest::DatabaseWindowCase {
protected:
    testsupport::LocalHttpServer Server;
    void TearDown() override
    {
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        DatabaseWindowCase::TearDown();
    }
};

TEST_F(CentralTaxonEditorWindowTest, TheManageCommandShowsOneEditorWindow)
{
    Set("MaintainerAccounts", shelltest::Editor.Name);
    Set("ServerBaseUrl", Server.Url("/"));
    const QString cds = Tmp.MakeDir("cds");
    Set("CDSFolder", cds);
    {
        // A companion database that cannot be reached: the look-ups stay empty.
        settings::IniStore store(Tmp.File("settings.ini"));
        store.WriteString("QuillmereEU", "Host", "127.0.0.1");
        store.WriteInteger("QuillmereEU", "Port", 1);
        store.Sync();
    }
    GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
    const QByteArray help = "/quillmereeu%5Cspeciesmanagehelp.htm";
    Server.Serve(help, "<p>Help</p>", "text/html");
    Online = true;
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowOpen("Alps", {1});
    window->UpdateActions();
    QAction* action = window->Action("actManageQuillmereSpecies");
    ASSERT_TRUE(action->isVisible());
    ASSERT_TRUE(action->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Quillmere taxon database");

    action->trigger();
    auto* form = window->findChild<TformManageQuillmereSpecieslist*>(
        TformManageQuillmereSpecieslist::ComponentName, Qt::FindDirectChildrenOnly);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Manage Quillmere taxon database [127.0.0.1]");
    EXPECT_EQ(form->lblNrOfRecords->text(), "0 records");
    EXPECT_EQ(form->btnNew->text(), "New [+]");
    EXPECT_FALSE(form->btnSubmit->isEnabled());
    EXPECT_FALSE(form->btnSaveToExcel->isHidden());

    // Once shown, the window loads its tables and the help page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Server.Requests().isEmpty(); }, 10000));
    EXPECT_EQ(Server.Requests(), QList<QByteArray>{help});

    // A refused main search says why and retrieves nothing.
    form->edtSpeciesMain->setText("0");
    form->btnRetrieveMain->click();
    EXPECT_EQ(Dlg->Texts(),
              QStringList({"Sorry, it is not allowed to search for 'qmr_species_nr=0'"}));

    action->trigger();
    EXPECT_EQ(window->findChildren<TformManageQuillmereSpecieslist*>().size(), 1);
    // Closing keeps the rows of both grids in the cache folder.
    form->close();
    EXPECT_TRUE(QFile::exists(cds + "disconnectedRSspecies1.cds"));
    EXPECT_TRUE(QFile::exists(cds + "disconnectedRSspecies2.cds"));
}

TEST_F(CentralTaxonEditorWindowTest, WithoutTheRightTheEditorIsNotShown)
{
    Online = true;
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowOpen("Alps", {1});
    window->UpdateActions();
    QAction* action = window->Action("actManageQuillmereSpecies");
    EXPECT_FALSE(action->isEnabled());
    // Reached all the same (the gate is checked when the menu is drawn).
    action->setEnabled(true);
    action->trigger();
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"You have no permission to edit the Quillmere taxon database"});
    EXPECT_EQ(window->findChild<TformManageQuillmereSpecieslist*>(), nullptr);
}

}  // namespace
