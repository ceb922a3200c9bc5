// The export menu's "Reridure3 database" and "Reridure2 database" and the analysis menu's
// "Classify plot observations with CORVANE" open their dialogs on the current selection of the
// sample database; the two exports write their files.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "export/Forms/ExportCorvaneForm.h"
#include "export/Forms/ExportReridurev2Form.h"
#include "export/Forms/ExportReridurev3Form.h"
#include "platform/dbf/FileNames.h"
#include "platform/sqlite/DISQLite3.h"
#include "support/ModalWindows.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

// Each test copies the sample database into place and shows the window before it calls Ready,
// because Ready needs the ALPS node in the index.
class DatabaseCopyMenuTest : public shelltest::DatabaseWindowCase {
protected:
    // Opens ALPS, selects three plot observations and returns the named action after checking that
    // the menu offers it. The checks are EXPECTs, so a failed one is reported and the test goes
    // on.
    QAction* Ready(TformMain& window, const char* name)
    {
        window.FocusIndexNode(Top("ALPS"));
        window.OpenDatabase();
        EXPECT_TRUE(window.Db().IsOpen());
        // These three ids are the whole selection; the Reridure3 test finds the same number of
        // rows in its copy.
        window.Db().TempAddPlotObservationIDs({1, 2, 3}, true);
        window.UpdateStatusSelectedObservations();
        // The action's state depends on the open database and the selection, so it is refreshed
        // here, before the checks below read it.
        window.UpdateActions();
        QAction* action = window.Action(name);
        EXPECT_TRUE(action->isVisible());
        EXPECT_TRUE(action->isEnabled());
        EXPECT_NE(action->toolTip(), "Not built yet");
        return action;
    }
};

TEST_F(DatabaseCopyMenuTest, Reridure3DatabaseCopiesTheSelection)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    QAction* action = Ready(*window, "actExportReridure3");
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Reridure3 database");
    QString title;
    // Registered before the trigger, since a modal dialog keeps trigger() from returning until it
    // is closed. The handler may capture locals by reference because it runs within that call.
    WhenModal<TformExportReridurev3>([&](TformExportReridurev3& form) {
        title = form.windowTitle();
        form.ReadyPause = 0;
        form.edtDatabaseName->setText("AlpsPart");
        form.btnExportClick();
    });
    action->trigger();
    EXPECT_EQ(title, "Export to Reridure3 database");
    EXPECT_EQ(Dlg->Texts(), QStringList());
    TDISQLite3Database copy;
    copy.SetDatabaseName(DbFolder + "AlpsPart.db");
    copy.OpenReadOnly();
    auto st = copy.Prepare("SELECT COUNT(*) FROM PlotObservations");
    st->Step();
    // Three rows, one for each id that Ready selected, show that the selection was copied and not
    // the whole database.
    EXPECT_EQ(st->Column_Int(0), 3);
    // The index shows the new database.
    EXPECT_TRUE(Top("ALPSPART").isValid());
}

TEST_F(DatabaseCopyMenuTest, Reridure2DatabaseWritesTheTables)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    QAction* action = Ready(*window, "actExportReridure2");
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Reridure2 database");
    QString title;
    WhenModal<TformExportReridurev2>([&](TformExportReridurev2& form) {
        title = form.windowTitle();
        form.ReadyPause = 0;
        form.edtFileName->setText(Tmp.File("ks2"));
        form.actExport->trigger();
    });
    action->trigger();
    EXPECT_EQ(title, "Export to Reridure2 database");
    EXPECT_EQ(Dlg->Texts(), QStringList());
    // The tables are expected inside a folder named after the file name entered, "ks2"; an empty
    // result means that no such file was found.
    EXPECT_FALSE(dbf::ExistingFile(Tmp.File("ks2/kshabita.dbf")).isEmpty());
    EXPECT_FALSE(dbf::ExistingFile(Tmp.File("ks2/ksabund.dbf")).isEmpty());
}

TEST_F(DatabaseCopyMenuTest, CorvaneOpensInADutchDatabase)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    {
        // The block ends this connection before the window opens the same file.
        TDISQLite3Database db;
        db.SetDatabaseName(DbFolder + "Alps.db");
        db.Open();
        // Replaces the kind stored in the sample, so that the window reads "Dutch" when Ready
        // opens the database.
        db.Execute("INSERT OR REPLACE INTO Metadata (Key, Value) VALUES ('_VERSION', 'Dutch')");
    }
    auto window = Show();
    QAction* action = Ready(*window, "actEditCorvane");
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Classify plot observations with CORVANE");
    QString title;
    // The title is taken while the dialog is open and compared once the trigger has returned.
    WhenModal<TformExportCorvane>(
        [&](TformExportCorvane& form) { title = form.windowTitle(); });
    action->trigger();
    EXPECT_EQ(title, "Classify plot observations with Corvane");
}

}  // namespace
