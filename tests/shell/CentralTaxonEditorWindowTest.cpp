// The MANAGE command "Quillmere taxon database" shows the one central taxon editor window.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DatabaseWindowCase.h"
#include "core/GeneralFunctions.h"
#include "reference/Forms/ManageQuillmereSpecieslistForm.h"

namespace {

class CentralTaxonEditorWindowTest : public shelltest::DatabaseWindowCase {
protected:
    void TearDown() override
    {
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        DatabaseWindowCase::TearDown();
    }
};

TEST_F(CentralTaxonEditorWindowTest, TheManageCommandShowsOneEditorWindow)
{
    Set("MaintainerAccounts", shelltest::Editor.Name);
    GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
    Online = true;
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowOpen("Alps", {1});
    window->UpdateActions();
    QAction* action = window->Action("actManageQuillmereSpecies");
    ASSERT_TRUE(action->isVisible());
    ASSERT_TRUE(action->isEnabled());
    EXPECT_EQ(action->text(), "Quillmere taxon database");

    action->trigger();
    auto* form = window->findChild<TformManageQuillmereSpecieslist*>(
        TformManageQuillmereSpecieslist::ComponentName, Qt::FindDirectChildrenOnly);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Manage Quillmere taxon database");
    EXPECT_EQ(form->lblNrOfRecords->text(), "0 records");
    EXPECT_EQ(form->btnNew->text(), "New [+]");
    EXPECT_FALSE(form->btnSubmit->isEnabled());

    // A refused main search says why and retrieves nothing.
    form->edtSpeciesMain->setText("0");
    form->btnRetrieveMain->click();
    EXPECT_EQ(Dlg->Texts(),
              QStringList({"Sorry, it is not allowed to search for 'qmr_species_nr=0'"}));

    action->trigger();
    EXPECT_EQ(window->findChildren<TformManageQuillmereSpecieslist*>().size(), 1);
    form->close();
}

}  // namespace
