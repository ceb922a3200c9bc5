// The export menu's "Traits" opens the trait summaries dialog on the current selection of the
// sample database, and its save writes the table.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "export/Forms/ExportTraitsForm.h"
#include "support/ModalWindows.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

// Gives every taxon of a sample database one value for a new trait, selects plot observations 1 to
// 3 and runs the export through the menu action. The dialog is worked from a callback that is
// registered before the action is triggered, and the file it wrote is then read back from disk.
class TraitsExportTest : public shelltest::DatabaseWindowCase {};

TEST_F(TraitsExportTest, TheMenuEntryOpensTheDialogOnTheSelection)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    ASSERT_TRUE(window->Db().IsOpen());
    window->Db().DBMain.Execute(
        "INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, Description) "
        "VALUES (900, 3, 0, 'GROWTH', 'Growth form')");
    // All taxa share one value, so the ticked trait yields a single column, headed by the field's
    // description and the value: "Growth form - herb".
    window->Db().DBMain.Execute(
        "INSERT INTO TraitData (TaxonID, FieldID, Value) SELECT ID, 900, 'herb' FROM Taxa");
    window->Db().TempAddPlotObservationIDs({1, 2, 3}, true);
    // The selection was changed in the database, not through the window, so status and actions are
    // refreshed by hand before the action's state is read.
    window->UpdateStatusSelectedObservations();
    window->UpdateActions();
    QAction* action = window->Action("actExportTraits");
    ASSERT_TRUE(action->isVisible());
    ASSERT_TRUE(action->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Traits");
    EXPECT_NE(action->toolTip(), "Not built yet");

    const QString file = Tmp.File("traits.csv");
    QString title;
    WhenModal<TformExportTraits>([&](TformExportTraits& form) {
        title = form.windowTitle();
        Dlg->FileNames.enqueue(file);
        form.findChild<QAction*>("edtFilenameButton")->trigger();
        const auto items = form.chklstIndicators->findItems("Growth form", Qt::MatchExactly);
        if (items.size() != 1) {
            // Closing the form lets the blocked trigger return; the test then fails on the absent
            // file instead of hanging.
            form.close();
            return;
        }
        items.first()->setCheckState(Qt::Checked);
        form.actSave->trigger();
    });
    action->trigger();
    EXPECT_EQ(title, "Export traits");
    EXPECT_EQ(Dlg->Texts(), QStringList());
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readLine(), "PlotObsID,Growth form - herb\r\n");
    EXPECT_EQ(csv.readLine().left(2), "1,");
}

}  // namespace
