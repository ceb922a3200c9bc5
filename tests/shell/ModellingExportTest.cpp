// The export menu's "Distribution modelling" opens the modelling-input dialog on the current
// selection of the sample database, and its export writes the occurrence file.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "export/Forms/ExportEcologicalIndicatorsForm.h"
#include "export/Forms/ExportModellingForm.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/ModalWindows.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

// Adds to the base fixture only the clearing of the settings file override, which the last test
// sets.
class ModellingExportTest : public shelltest::DatabaseWindowCase {
protected:
    void TearDown() override
    {
        // The override is set through a free function and not on the fixture, so it would outlast
        // the test that set it. googletest runs TearDown after a failed ASSERT as well, so later
        // tests do not inherit a settings path in a temporary folder.
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        DatabaseWindowCase::TearDown();
    }
};

TEST_F(ModellingExportTest, TheMenuEntryOpensTheDialogOnTheSelection)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowOpen("Alps", {1, 2, 3});
    ASSERT_TRUE(window->Db().IsOpen());
    window->UpdateActions();
    QAction* action = window->Action("actExportModellingInput");
    ASSERT_TRUE(action->isVisible());
    ASSERT_TRUE(action->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Distribution modelling");

    const QString file = Tmp.File("alps.csv");
    // Stays empty when the dialog never opens, so the title check below fails in that case too.
    QString title;
    // Registered before the trigger, because the dialog is modal: the handler has to fill in the
    // form and start the export while the trigger call is still running.
    WhenModal<TformExportModelling>([&](TformExportModelling& form) {
        title = form.windowTitle();
        form.edtFileName->setText(file);
        form.radMaxent->setChecked(true);
        form.actExport->trigger();
    });
    action->trigger();
    EXPECT_EQ(title, "Export to modelling input file");
    EXPECT_EQ(Dlg->Texts(), QStringList());
    // Opened without the Text flag, so Qt leaves line ends alone and the comparison can require CR
    // LF after the header.
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readLine(),
              "entity,x,y,locationUncertainty,year,surfaceArea,coverTotal,coverTrees\r\n");
    EXPECT_TRUE(csv.readLine().startsWith("alps,"));
}

TEST_F(ModellingExportTest, TheIndicatorSummaryOpensFromTheExportMenu)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    ASSERT_TRUE(window->Db().IsOpen());
    // The field gets the fixed ID 900 so that the next statement can refer to it. That one gives
    // each taxon the value 5, which lies inside the 1 to 9 range set here.
    window->Db().DBMain.Execute(
        "INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, Description, ValMin, "
        "ValMax) VALUES (900, 3, 1, 'LIGHT', 'Light', 1, 9)");
    window->Db().DBMain.Execute(
        "INSERT INTO TraitData (TaxonID, FieldID, Value) SELECT ID, 900, '5' FROM Taxa");
    window->Db().TempAddPlotObservationIDs({1, 2, 3}, true);
    window->UpdateStatusSelectedObservations();
    window->UpdateActions();
    QAction* action = window->Action("actExportIndicatorValues");
    ASSERT_TRUE(action->isVisible());
    ASSERT_TRUE(action->isEnabled());

    QStringList seen;
    WhenModal<TformEcologicalIndicators>([&](TformEcologicalIndicators& form) {
        seen << form.windowTitle();
        // findText gives -1 when the new field is missing from the box.
        const int light = form.cmxIndicator->findText("Light");
        form.cmxIndicator->setCurrentIndex(light);
        // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
        // signal is sent by hand.
        emit form.cmxIndicator->activated(light);
        // Keeps what stands before the first semicolon: a text like "n=3; x" would give "n=3".
        seen << form.lblResults->text().section(';', 0, 0);
    });
    action->trigger();
    EXPECT_EQ(Dlg->Texts(), QStringList());
    // Must stop the test on failure, since both entries are read by index afterwards.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], "Ecological indicators");
    EXPECT_TRUE(seen[1].startsWith("n=")) << seen[1].toStdString();
}

// In the maintainer mode the dialog opens with the modelling export folder followed by the name
// of the focused stored selection; for anybody else it opens without a file name.
TEST_F(ModellingExportTest, TheMaintainerModePresetsTheFileOfTheFocusedStoredSelection)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    PutSelection("ALPS", "Rare orchids", 2);
    Set("ModellingExportFolder", "/data/models");
    GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
    struct Case {
        const char* Name;
        bool Maintainer;
        bool FocusStored;
        QString File;
    };
    // The first case joins "/data/models", a slash and "Rare orchids"; the second has nothing to
    // add after the slash. The third focuses the stored selection as well, so its empty name comes
    // from the account alone.
    const Case cases[] = {
        {"stored selection", true, true, "/data/models/Rare orchids"},
        {"database", true, false, "/data/models/"},
        {"user", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Set("MaintainerAccounts", c.Maintainer ? shelltest::Editor.Name : "");
        auto window = ShowOpen("Alps", {1, 2});
        ASSERT_EQ(window->IsDeveloper(), c.Maintainer);
        if (c.FocusStored) {
            QModelIndex stored;
            // The loop does not stop at a match, so the last stored selection in tree order would
            // be taken if there were several.
            for (const QModelIndex& index : Tree->Model().NodesInOrder())
                if (Tree->NodeData(index)->Level == itSavedSelection) stored = index;
            ASSERT_TRUE(stored.isValid());
            window->FocusIndexNode(stored);
        }
        window->UpdateActions();
        // A start value that no case expects tells a dialog that never opened from one that opened
        // with an empty name, as the "user" case wants.
        QString shown = "(not shown)";
        WhenModal<TformExportModelling>(
            [&](TformExportModelling& form) { shown = form.edtFileName->text(); });
        Run(*window, "actExportModellingInput");
        EXPECT_EQ(shown, c.File);
        EXPECT_EQ(Dlg->Texts(), QStringList());
    }
}

}  // namespace
