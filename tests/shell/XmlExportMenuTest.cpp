// The export menu's two XML entries: "Reridure Standard XML file" opens the package dialog on
// the current selection and writes the file; "ReridureSD XML file" opens the field-app dialog
// for the dataset shown and writes the work file.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "export/Forms/ExportXMLReridureSDForm.h"
#include "export/Forms/ExportXMLStandardForm.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/ModalWindows.h"
#include "platform/ui/Mnemonics.h"

namespace {

using shelltest::WhenModal;

class XmlExportMenuTest : public shelltest::DatabaseWindowCase {};

TEST_F(XmlExportMenuTest, StandardXmlEntryOpensTheDialogAndWritesThePackage)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = ShowOpen("Alps", {1, 2, 3});
    window->UpdateActions();
    QAction* action = window->Action("actExportXMLStandard");
    ASSERT_TRUE(action->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "Reridure Standard XML file");
    const QString file = Tmp.File("alps.xml");
    QString title;
    // The script must be in place before trigger(), because the checks after it read title and the
    // file, and both come into being while the dialog is up.
    WhenModal<TformExportXMLStandard>([&](TformExportXMLStandard& form) {
        title = form.windowTitle();
        form.edtFilename->setText(file);
        // A failed ASSERT inside the lambda leaves only the lambda: the save is skipped, but the
        // checks after trigger() still run.
        ASSERT_TRUE(form.actSave->isEnabled());
        form.actSave->trigger();
    });
    action->trigger();
    EXPECT_EQ(title, "Export to Reridure  Standard XML file");
    EXPECT_EQ(Dlg->Texts(), QStringList());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The file is opened without QIODevice::Text, so line ends arrive as written and the CR LF
    // after the XML declaration can be checked.
    const QByteArray bytes = out.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Plot_package "));
    // One opening Plot tag is expected for each of the three numbers given to ShowOpen; searching
    // up to "database=" keeps the Plot_package tag out of the count.
    EXPECT_EQ(bytes.count("\t\t<Plot database="), 3);
    EXPECT_TRUE(bytes.contains("ReridureVersion=\"2.5.1.0 (International version)\""));
}

TEST_F(XmlExportMenuTest, FieldAppEntryOpensTheDialogForTheDatasetShown)
{
    Put(shelltest::Samples().Alps, "Alps.db");
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    ASSERT_TRUE(window->Db().IsOpen());
    window->UpdateActions();
    // An open database is not enough for this entry: it stays disabled until a dataset is open
    // too, which the second UpdateActions() below shows.
    EXPECT_FALSE(window->Action("actExportXMLReridureSD")->isEnabled());
    QModelIndex dataset;
    for (const QModelIndex& index : Tree->Model().NodesInOrder())
        if (Tree->NodeData(index)->Level == itDataset) {
            dataset = index;
            break;
        }
    // A default QModelIndex is invalid, so this stops the test when the tree holds no dataset
    // node.
    ASSERT_TRUE(dataset.isValid());
    window->FocusIndexNode(dataset);
    window->OpenDataset(Tree->NodeData(dataset));
    window->UpdateActions();
    QAction* action = window->Action("actExportXMLReridureSD");
    ASSERT_TRUE(action->isEnabled());
    EXPECT_EQ(ui::WithoutMnemonic(action->text()), "ReridureSD XML file");
    QString title;
    int datasetID = 0;
    bool stayedOpen = false;
    WhenModal<TformExportReridureSD>([&](TformExportReridureSD& form) {
        title = form.windowTitle();
        datasetID = form.DatasetID();
        form.edtFilename->setText(Tmp.File("sd.xml"));
        form.actSave->trigger();
        // Visibility is read right after the save, while the form reference is still good; after
        // trigger() returns, the form may be gone.
        stayedOpen = form.isVisible();
    });
    action->trigger();
    EXPECT_EQ(title, "Export to ReridureSD XML files");
    EXPECT_EQ(datasetID, Tree->NodeData(dataset)->DatasetID);
    // The sample's profile shows the fields the app needs: the file is written, the dialog
    // closes.
    EXPECT_EQ(Dlg->Texts(), QStringList());
    // False is also the starting value, so this result counts together with the title check above,
    // which shows that the script ran.
    EXPECT_FALSE(stayedOpen);
    QFile out(Tmp.File("sd.xml"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll().contains("<envelop>\r\n\t<releves username="));
}

}  // namespace
