// "Build query" of the main window: one modeless query builder, raised again by a second
// command, for the database, a dataset group or a dataset only; the index tree is disabled
// while it is open; a run updates the main window and leaves the species it looked for to the
// GIS file export.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>

#include "DatabaseWindowCase.h"
#include "core/DbModule.h"
#include "export/Forms/ExportGISForm.h"
#include "query/Forms/BuildQueryForm.h"
#include "shell/Forms/BrowserFrame.h"
#include "shell/Forms/IndexTreeModel.h"
#include "support/OgrTable.h"

namespace {

using shelltest::WhenModal;

class QueryBuilderCommandTest : public shelltest::DatabaseWindowCase {
protected:
    void SetUp() override
    {
        DatabaseWindowCase::SetUp();
        Put(shelltest::Samples().Alps, "Alps.db");
    }
    static QList<TformBuildQuery*> Open(TformMain& window)
    {
        return window.findChildren<TformBuildQuery*>(QString(), Qt::FindDirectChildrenOnly);
    }
};

TEST_F(QueryBuilderCommandTest, OneModelessWindowWhileTheIndexTreeWaits)
{
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    ASSERT_TRUE(window->Db().IsOpen());
    window->UpdateActions();
    QAction* action = window->Action("actSelectQuery");
    ASSERT_TRUE(action->isEnabled());
    EXPECT_NE(action->toolTip(), "Not built yet");

    action->trigger();
    ASSERT_EQ(Open(*window).size(), 1);
    QPointer<TformBuildQuery> form = Open(*window).first();
    EXPECT_EQ(form->objectName(), "formBuildQuery");
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    EXPECT_FALSE(Tree->isEnabled());
    // The start page's last-used link opens through the tree: it waits as well.
    auto* start = window->findChild<TframeBrowser*>();
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(start->panelMRU->isEnabled());

    action->trigger();
    ASSERT_EQ(Open(*window).size(), 1);
    EXPECT_EQ(Open(*window).first(), form.data());

    // A run of a relevé-number criterion fills the current selection.
    TKSField releve;
    releve.ID = 1;
    releve.DataType = dtInteger;
    releve.Description = "Relevé number";
    form->SetHeaderField(0, releve);
    form->HeaderGrid->item(0, TformBuildQuery::hcOperator)->setText(">=");
    form->HeaderGrid->item(0, TformBuildQuery::hcValue)->setText("1");
    form->btnExecute->click();
    EXPECT_GT(window->Db().TempCount(), 0);
    EXPECT_TRUE(form->lblSelectedObservations->text().startsWith("Selected plot observations: "));
    EXPECT_TRUE(Dlg->Messages.isEmpty()) << Dlg->Texts().join("\n").toStdString();

    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(Tree->isEnabled());
    EXPECT_TRUE(start->panelMRU->isEnabled());
}

TEST_F(QueryBuilderCommandTest, OnlyTheDatabaseDatasetGroupsAndDatasetsAreQueried)
{
    PutSelection("ALPS", "Two plots", 2);
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    ASSERT_TRUE(window->Db().IsOpen());
    QSet<int> levels;
    for (const QModelIndex& index : Tree->Model().NodesInOrder()) {
        const int level = Tree->NodeData(index)->Level;
        SCOPED_TRACE(Tree->NodeData(index)->Name.toStdString());
        window->FocusIndexNode(index);
        if (!window->Db().IsOpen()) continue;
        levels << level;
        Dlg->Messages.clear();
        Run(*window, "actSelectQuery");
        const QList<TformBuildQuery*> open = Open(*window);
        if (level > itDataset) {
            EXPECT_EQ(Dlg->Texts(),
                      QStringList{"Select the database, datasetgroup(s) or dataset(s)"});
            EXPECT_TRUE(open.isEmpty());
            EXPECT_TRUE(Tree->isEnabled());
        } else {
            EXPECT_TRUE(Dlg->Texts().isEmpty()) << Dlg->Texts().join("\n").toStdString();
            ASSERT_EQ(open.size(), 1);
            open.first()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(Open(*window).isEmpty());
        }
    }
    // The database, a dataset, the selections, the current and a stored selection were tried.
    for (const int level : {int(itDatabase), int(itDataset), int(itSelections),
                            int(itSelectedPlotObservations), int(itSavedSelection)})
        EXPECT_TRUE(levels.contains(level)) << level;
}

TEST_F(QueryBuilderCommandTest, TheSpeciesLookedForAreNamedInTheGisFile)
{
    auto window = Show();
    window->FocusIndexNode(Top("ALPS"));
    window->OpenDatabase();
    ASSERT_TRUE(window->Db().IsOpen());
    window->SetSelectedSpecies("99");
    Run(*window, "actSelectQuery");
    ASSERT_EQ(Open(*window).size(), 1);
    QPointer<TformBuildQuery> form = Open(*window).first();
    // A new query builder has no species yet.
    EXPECT_EQ(window->SelectedSpecies(), "");
    ASSERT_NE(form->TaxonListID(), 0);

    // Two taxa of the include page, and an unticked third: plot observations 1, 2 and 3.
    const auto name = [&](int taxon) {
        auto st = window->Db().DBMain.Prepare("SELECT ScientificName FROM Taxa WHERE ID = ?");
        st->Bind_Int(1, taxon);
        st->Step();
        return st->Column_Str(0);
    };
    form->SetSpeciesName(1, 0, name(1));
    form->SetSpeciesName(1, 1, name(3));
    form->SetSpeciesName(1, 2, name(5));
    form->SpeciesGrid1->item(2, TformBuildQuery::scSelect)->setCheckState(Qt::Unchecked);
    form->btnExecute->click();
    EXPECT_EQ(window->Db().TempCount(), 3);
    EXPECT_EQ(window->SelectedSpecies(), "1,3");
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(form.isNull());
    EXPECT_EQ(window->SelectedSpecies(), "1,3");

    // The export offers the names and writes them per plot observation.
    const QString file = Tmp.File("species.shp");
    bool offered = false;
    WhenModal<TformExportGIS>([&](TformExportGIS& gis) {
        offered = gis.chkIncludedSpeciesNames->isEnabled();
        gis.chkIncludedSpeciesNames->setChecked(true);
        gis.edtFileName->setText(file);
        gis.actExport->trigger();
    });
    Run(*window, "actExportGIS");
    EXPECT_TRUE(offered);
    EXPECT_EQ(Dlg->Texts(), QStringList{"3 plot observations exported to '" + file + "'"});
    const testsupport::OgrTable table = testsupport::ReadWithOgr(file);
    const std::vector<std::string> ids = table.Column("PLOTOBSID");
    const std::vector<std::string> names = table.Column("SPECNAMES");
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_EQ(names.size(), 3u);
    // Taxa per plot observation: 1 {1, 2, 6}, 2 {1, 3, 6}, 3 {4, 3, 6}.
    const QHash<QString, QSet<QString>> expected = {
        {"1", {name(1)}}, {"2", {name(1), name(3)}}, {"3", {name(3)}}};
    for (size_t i = 0; i < ids.size(); ++i) {
        const QStringList found = QString::fromStdString(names[i]).split(',', Qt::SkipEmptyParts);
        EXPECT_EQ(QSet<QString>(found.begin(), found.end()),
                  expected.value(QString::fromStdString(ids[i])))
            << ids[i] << ": " << names[i];
    }

    // A new query builder empties the species again, and the export no longer offers them.
    Run(*window, "actSelectQuery");
    ASSERT_EQ(Open(*window).size(), 1);
    EXPECT_EQ(window->SelectedSpecies(), "");
    Open(*window).first()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WhenModal<TformExportGIS>(
        [&](TformExportGIS& gis) { offered = gis.chkIncludedSpeciesNames->isEnabled(); });
    Run(*window, "actExportGIS");
    EXPECT_FALSE(offered);
}

}  // namespace
