// The modeless windows of the menus follow the open database: those that read or write it (the
// validation administration, the distribution map, the full and synoptic tables, the query
// builder) close when another database is opened or the database is closed; the coordinate
// converter, which touches files only, and the central taxon editor, which edits the companion
// system's list, stay and go on working. The same database opened again keeps them all.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "dataset/Forms/ExportFullTableForm.h"
#include "dataset/Forms/ExportSynopticTableForm.h"
#include "dataset/Forms/MetadataFrame.h"
#include "export/Forms/ExportDistributionForm.h"
#include "maps/Forms/CoordinateConverterForm.h"
#include "platform/settings/IniStore.h"
#include "query/Forms/BuildQueryForm.h"
#include "reference/Forms/ManageQuillmereSpecieslistForm.h"
#include "shell/Forms/IndexTreeModel.h"
#include "shell/Forms/NDFFValidationAdministrationForm.h"
#include "support/LocalHttpServer.h"
#include "support/UserInput.h"

namespace {

struct BoundWindow {
    const char* Command;
    QString Name;
    bool Stays;  // touches no project database
};

const QList<BoundWindow>& BoundWindows()
{
    static const QList<BoundWindow> windows = {
        {"actAnalyseNDFFAdministration", TformNDFFValidationAdministration::ComponentName, false},
        {"actExportDistibution", TformExportDistribution::ComponentName, false},
        {"actExportFullTable", TformExportFullTable::ComponentName, false},
        {"actExportSynopticTable", TformExportSynopticTable::ComponentName, false},
        {"actSelectQuery", TformBuildQuery::FormName, false},
        {"actHelpCoordinateConverter", TformCoordinateConverter::ComponentName, true},
        {"actManageQuillmereSpecies", TformManageQuillmereSpecieslist::ComponentName, true},
    };
    return windows;
}

class DatabaseBoundWindowsTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(shelltest::Samples().Alps, "Alps.db");
        Put(shelltest::Samples().Alps, "Other.db");
        // The validation administration is offered for a database with the atlas table.
        ExecIn("Alps", "CREATE TABLE _verspreidingsatlas (id INTEGER)");
        // The central taxon editor is the maintainer's, online; its companion database cannot
        // be reached, its help page comes from the local server.
        Set("MaintainerAccounts", shelltest::Editor.Name);
        Set("ServerBaseUrl", Server.Url("/"));
        Set("CDSFolder", Tmp.MakeDir("cds"));
        {
            settings::IniStore store(Tmp.File("settings.ini"));
            store.WriteString("QuillmereEU", "Host", "127.0.0.1");
            store.WriteInteger("QuillmereEU", "Port", 1);
            store.Sync();
        }
        GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
        Server.Serve("/quillmereeu%5Cspeciesmanagehelp.htm", "<p>Help</p>", "text/html");
        Online = true;
    }
    testsupport::LocalHttpServer Server;
    void TearDown() override
    {
        GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt);
        DatabaseWindowCase::TearDown();
    }

    // Alps open through its command, a dataset shown and everything selected, and every
    // window above opened through its command.
    std::unique_ptr<TformMain> OpenWindows()
    {
        auto window = Show();
        OpenThroughCommand(*window, "ALPS");
        window->Db().SelectAll(true);
        for (const QModelIndex& index : Tree->Model().NodesInOrder())
            if (Tree->NodeData(index)->Level == itDataset) {
                window->FocusIndexNode(index);
                window->OpenDataset(Tree->NodeData(index));
                break;
            }
        EXPECT_NE(window->ActiveDatasetFrame(), nullptr);
        for (const BoundWindow& bound : BoundWindows()) {
            Run(*window, bound.Command);
            EXPECT_TRUE(IsOpen(*window, bound.Name)) << bound.Command;
        }
        // The map's base maps, which the tests do not install.
        Dlg->Messages.clear();
        return window;
    }
    void OpenThroughCommand(TformMain& window, const QString& database)
    {
        window.FocusIndexNode(Top(database));
        Run(window, "actDatabaseOpen");
        ASSERT_TRUE(window.Db().IsOpen());
        EXPECT_EQ(QFileInfo(window.Db().DBMain.DatabaseName()).fileName().toUpper(),
                  database + ".DB");
    }
    // Closed windows are gone once their deletion has run.
    static bool IsOpen(TformMain& window, const QString& name)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* form = window.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        return form && form->isVisible();
    }
};

TEST_F(DatabaseBoundWindowsTest, AnotherDatabaseClosesTheWindowsOfTheOneBefore)
{
    auto window = OpenWindows();
    OpenThroughCommand(*window, "ALPS");
    for (const BoundWindow& bound : BoundWindows())
        EXPECT_TRUE(IsOpen(*window, bound.Name)) << "same database: " << bound.Command;

    OpenThroughCommand(*window, "OTHER");
    for (const BoundWindow& bound : BoundWindows())
        EXPECT_EQ(IsOpen(*window, bound.Name), bound.Stays) << bound.Command;
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();

    // The central taxon editor that stayed still answers a search (this one refused).
    auto* editor = window->findChild<TformManageQuillmereSpecieslist*>(
        TformManageQuillmereSpecieslist::ComponentName, Qt::FindDirectChildrenOnly);
    ASSERT_NE(editor, nullptr);
    editor->edtSpeciesMain->setText("0");
    editor->btnRetrieveMain->click();
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"Sorry, it is not allowed to search for 'qmr_species_nr=0'"});
    Dlg->Messages.clear();

    // The converter that stayed converts a file.
    auto* converter = window->findChild<TformCoordinateConverter*>(
        TformCoordinateConverter::ComponentName, Qt::FindDirectChildrenOnly);
    ASSERT_NE(converter, nullptr);
    const QString input = Tmp.File("points.csv");
    Tmp.WriteFile("points.csv", "east,north\r\n155000,463000\r\n");
    Dlg->FileNames.enqueue(input);
    converter->btnFile->click();
    converter->cmxInputX->setCurrentIndex(converter->cmxInputX->findText("east"));
    converter->cmxInputY->setCurrentIndex(converter->cmxInputY->findText("north"));
    converter->edtCSFrom->setText("28992");
    ASSERT_TRUE(converter->btnConvert->isEnabled());
    converter->btnConvert->click();
    const QString output = Tmp.File("points_converted.csv");
    EXPECT_EQ(converter->lblProgress->text(), "Ready. Output in '" + output + "'");
    EXPECT_TRUE(QFile::exists(output));
    EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("; ").toStdString();
}

TEST_F(DatabaseBoundWindowsTest, TheWindowsOfADeletedDatabaseClose)
{
    auto window = OpenWindows();
    window->FocusIndexNode(Top("ALPS"));
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Run(*window, "actDatabaseDelete");
    EXPECT_EQ(Dlg->Questions, QStringList{"Are you sure you want to delete database 'ALPS'?"});
    ASSERT_FALSE(window->Db().IsOpen());
    ASSERT_FALSE(QFile::exists(DbFolder + "Alps.db"));
    for (const BoundWindow& bound : BoundWindows())
        EXPECT_EQ(IsOpen(*window, bound.Name), bound.Stays) << bound.Command;
    // The index tree, which waited for the closed query builder, takes clicks again.
    EXPECT_TRUE(Tree->isEnabled());
}

// A double-click on another database that arrives while a window is filled (the database's
// overview counted, the synoptic table built, the distribution map's base maps loaded) would
// open that database and close the window under the work. It is refused: the window shows
// what it was filled with, and the database stays.
TEST_F(DatabaseBoundWindowsTest, AClickOnAnotherDatabaseWhileAWindowIsFilledIsRefused)
{
    // The tests install no base maps: the distribution map says so.
    const QStringList noBaseMap{
        "Unable to load a base map\nPlease check if the map folder is properly defined"};
    const struct {
        const char* Command;
        QString Window;
        QStringList Texts;
    } cases[] = {
        {"actDataShowAllMetadata", TframeMetadata::ComponentName, {}},
        {"actExportSynopticTable", TformExportSynopticTable::ComponentName, {}},
        {"actExportDistibution", TformExportDistribution::ComponentName, noBaseMap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        auto window = Show();
        OpenThroughCommand(*window, "ALPS");
        window->Db().SelectAll(true);
        // Once the window is there, the user double-clicks the other database.
        EXPECT_TRUE(testsupport::ClickOnceDuring(
            [&] { Run(*window, c.Command); },
            [&] { return window->findChild<QWidget*>(c.Window) != nullptr; },
            [&] {
                testsupport::UserDoubleClick(Tree->viewport(),
                                             Tree->visualRect(Top("OTHER")).center());
            }));
        EXPECT_EQ(QFileInfo(window->Db().DBMain.DatabaseName()).fileName(), "Alps.db");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* shown = window->findChild<QWidget*>(c.Window);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(Dlg->Texts(), c.Texts);
        Dlg->Messages.clear();
    }
}

}  // namespace
