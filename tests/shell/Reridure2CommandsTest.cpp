// The predecessor imports of the IMPORT menu open their dialog, single or batch.
#include <QAction>
#include <QLineEdit>

#include "DatabaseWindowCase.h"
#include "import/Forms/ImportReridure2DbForm.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

// Triggers the single and the batch import from the main window and inspects the dialog each one
// opens, without running an import. The batch command takes its file name from the queued answer,
// which must be there before the trigger.
class Reridure2CommandsTest : public shelltest::DatabaseWindowCase {};

TEST_F(Reridure2CommandsTest, BothCommandsOpenTheImportDialog)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    window->UpdateActions();

    QAction* single = window->Action("actImportReridure2Db");
    ASSERT_TRUE(single->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(single->text()), "Reridure2 database");
    bool shown = false;
    WhenModal<TformImportReridure2Db>([&](TformImportReridure2Db& form) {
        shown = form.windowTitle() == TformImportReridure2Db::Caption && !form.BatchImport;
    });
    single->trigger();
    EXPECT_TRUE(shown);

    QAction* batch = window->Action("actImportReridure2DbBatch");
    ASSERT_TRUE(batch->isEnabled());
    Dlg->FileNames.enqueue(DbFolder + "protocol.xlsx");
    QString autoFile;
    WhenModal<TformImportReridure2Db>([&](TformImportReridure2Db& form) {
        // Stopped first, so that the timer cannot fire while the dialog is being inspected.
        form.Timer->stop();
        // A dialog that is not in batch mode yields an empty string and fails the comparison
        // below.
        autoFile = form.BatchImport ? form.AutoFile : QString();
    });
    batch->trigger();
    EXPECT_EQ(autoFile, DbFolder + "protocol.xlsx");
}

}  // namespace
