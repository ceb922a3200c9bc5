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
#include "export/Forms/ExportEcologicalIndicatorsForm.h"
#include "export/Forms/ExportModellingForm.h"
#include "support/ModalWindows.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

class ModellingExportTest : public shelltest::DatabaseWindowCase {};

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
    QString title;
    WhenModal<TformExportModelling>([&](TformExportModelling& form) {
        title = form.windowTitle();
        form.edtFileName->setText(file);
        form.radMaxent->setChecked(true);
        form.actExport->trigger();
    });
    action->trigger();
    EXPECT_EQ(title, "Export to modelling input file");
    EXPECT_EQ(Dlg->Texts(), QStringList());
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
        const int light = form.cmxIndicator->findText("Light");
        form.cmxIndicator->setCurrentIndex(light);
        emit form.cmxIndicator->activated(light);
        seen << form.lblResults->text().section(';', 0, 0);
    });
    action->trigger();
    EXPECT_EQ(Dlg->Texts(), QStringList());
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], "Ecological indicators");
    EXPECT_TRUE(seen[1].startsWith("n=")) << seen[1].toStdString();
}

}  // namespace
