// The export menu's "Darwin Core Archive" opens the archive dialog on the current selection of
// the sample database, and its export writes the archive.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "export/Forms/ExportDarwinCoreForm.h"
#include "platform/archive/Archive.h"
#include "support/ModalWindows.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

// Adds nothing to the shared window fixture; it only gives the test a suite name of its own.
class DarwinCoreExportTest : public shelltest::DatabaseWindowCase {};

TEST_F(DarwinCoreExportTest, TheMenuEntryOpensTheDialogAndWritesTheArchive)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    // Three selected plot observations, the number that must come back both in the message and in
    // the dialog's event count.
    auto window = ShowOpen("Alps", {1, 2, 3});
    ASSERT_TRUE(window->Db().IsOpen());
    // Brings the actions up to date with the open database and selection before their state is
    // checked.
    window->UpdateActions();
    QAction* action = window->Action("actExportDarwinCore");
    ASSERT_TRUE(action->isVisible());
    ASSERT_TRUE(action->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Darwin Core Archive");

    const QString zip = Tmp.File("alps.zip");
    QString title;
    int events = 0;
    // The handler has to be in place before the action is triggered, because the dialog is modal
    // and blocks until closed. The title and result are copied out here, while the form is certain
    // to exist.
    WhenModal<TformExportDarwinCore>([&](TformExportDarwinCore& form) {
        title = form.windowTitle();
        form.edtFileName->setText(zip);
        form.actExport->trigger();
        events = form.LastResult().Events;
    });
    action->trigger();
    EXPECT_EQ(title, "Export to DarwinCore");
    EXPECT_EQ(Dlg->Texts(), QStringList{"3 plot observations exported to '" + zip + "'"});
    EXPECT_EQ(events, 3);
    QStringList names;
    for (const archives::Entry& entry : archives::List(zip)) names << entry.Name;
    // Sorted so that the check covers which files the archive holds, not the order they were
    // written in.
    names.sort();
    EXPECT_EQ(names, QStringList({"events.txt", "ksexport.eml", "meta.xml", "occurrences.txt",
                                  "references.txt"}));
}

}  // namespace
