// The export menu's "Delimited species & header table", "Plot data sheets" and "ITERATIO 2"
// open their dialogs on the current selection of the sample database, and each export writes
// its file.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "platform/sqlite/DISQLite3.h"
#include "export/Forms/ExportDelimitedTableForm.h"
#include "export/Forms/ExportIteratioForm.h"
#include "export/Forms/ExportPlotSheetsForm.h"
#include "support/ModalWindows.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

// Drives three export commands through the main window, from the menu action to the file on disk.
// Each test puts a copy of the sample database in place, shows the window and lets Ready open the
// database and select plots. A handler for the modal dialog is registered before the action is
// triggered; it fills in the file name and starts the export. Afterwards the test compares the
// dialog's title, the messages shown and the start of the written file.
class AnalysisExportsMenuTest : public shelltest::DatabaseWindowCase {
protected:
    // The order matters: the three plot observations are selected in the open database first, and
    // UpdateActions runs last, so the visible and enabled states checked here belong to that
    // selection.
    QAction* Ready(TformMain& window, const char* name)
    {
        window.FocusIndexNode(Top("ALPS"));
        window.OpenDatabase();
        EXPECT_TRUE(window.Db().IsOpen());
        window.Db().TempAddPlotObservationIDs({1, 2, 3}, true);
        window.UpdateStatusSelectedObservations();
        window.UpdateActions();
        QAction* action = window.Action(name);
        EXPECT_TRUE(action->isVisible());
        EXPECT_TRUE(action->isEnabled());
        return action;
    }
};

TEST_F(AnalysisExportsMenuTest, DelimitedTables)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    QAction* action = Ready(*window, "actExportSimpleDelimitedTable");
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Delimited species & header table");
    QString title;
    // Registered before the trigger because the dialog is modal. The lambda holds title by
    // reference, so title has to outlive the trigger call.
    WhenModal<TformExportDelimitedTables>([&](TformExportDelimitedTables& form) {
        title = form.windowTitle();
        // A base name without extension: "alps" becomes alps_header.csv and alps_species.csv.
        form.edtFileName->setText(Tmp.File("alps"));
        form.actExport->trigger();
    });
    action->trigger();
    EXPECT_EQ(title, "Export to delimited species and header data table");
    EXPECT_EQ(Dlg->Texts(), QStringList());
    QFile header(Tmp.File("alps_header.csv"));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    EXPECT_TRUE(header.readLine().startsWith("PlotObservationID\tPlotID\t"));
    EXPECT_TRUE(QFile::exists(Tmp.File("alps_species.csv")));
}

TEST_F(AnalysisExportsMenuTest, PlotSheets)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    // Set while the database is open and before Ready refreshes the actions.
    window->SetCurrentTaxonListID(1);
    QAction* action = Ready(*window, "actExportPlotSheets");
    QString title;
    WhenModal<TformExportPlotSheets>([&](TformExportPlotSheets& form) {
        title = form.windowTitle();
        form.edtFileName->setText(Tmp.File("alps.txt"));
        form.actExport->trigger();
    });
    action->trigger();
    EXPECT_EQ(title, "Export to plot sheets");
    EXPECT_EQ(Dlg->Texts(), QStringList());
    QFile text(Tmp.File("alps.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(text.readLine().startsWith("=> Plot observation "));
}

TEST_F(AnalysisExportsMenuTest, IteratioInADutchDatabase)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    {
        // The inner block ends this connection before the window opens the same file.
        TDISQLite3Database db;
        db.SetDatabaseName(DbFolder + "Alps.db");
        db.Open();
        // Has to precede Ready, since the version takes effect when the window opens the database.
        db.Execute("INSERT OR REPLACE INTO Metadata (Key, Value) VALUES ('_VERSION', 'Dutch')");
    }
    auto window = Show();
    QAction* action = Ready(*window, "actExportIteratio");
    QString title;
    WhenModal<TformExportIteratio>([&](TformExportIteratio& form) {
        title = form.windowTitle();
        form.edtFileName->setText(Tmp.File("alps.txt"));
        form.actSave->trigger();
    });
    action->trigger();
    EXPECT_EQ(title, "Export to ITERATIO");
    // A Dutch database without trait tables gets them when opened; offline they stay empty.
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"Error while loading traits\nNot connected to the internet"});
    // The name entered was alps.txt, yet the export is read from alps.csv: the extension is
    // replaced.
    QFile file(Tmp.File("alps.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Two tabs in a row mean that the second column has an empty heading.
    EXPECT_TRUE(file.readLine().startsWith("PlotObsID\t\t"));
}

}  // namespace
