// The central taxon editor's window over a species source held in memory: the rank, family and
// group columns shown by their look-up texts and chosen through the pick list.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "core/GeneralFunctions.h"
#include "platform/settings/IniStore.h"
#include "platform/ui/WebView.h"

#include "reference/Forms/ManageQuillmereSpecieslistForm.h"
#include "reference/Forms/PickListQMRForm.h"
#include "support/FakeMainWindow.h"
#include "support/LocalHttpServer.h"
#include "support/ModalWindows.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

using namespace centralspecies;

namespace {

// Stands in for the species server with canned rows, and keeps what the window asks for and sends
// so that a test can compare it. The window owns the object, while the fixture keeps a plain
// pointer to it.
class MemorySource : public TCentralSpeciesSource {
public:
    // The columns in the order the grid knows them by position.
    pg::Result Retrieve(const TSearchParams& params) override
    {
        // Recorded before the answer is chosen, so a search that finds nothing is kept as well.
        Searches << params;
        pg::Result r;
        // Each row below gives its 13 values in this order. The tests rely on the positions too: 3
        // is species_name, 4 family_nr and 8 type_record.
        r.Columns = {"qmr_species_nr", "rank",          "genus_name",  "species_name",
                     "family_nr",      "group_nr",      "flora_list",  "ks_species_nr",
                     "type_record",    "ks_synonym",    "exclude",     "name",
                     "distribution"};
        // A positive number wins over the names and comes back as the row's own number, so
        // searching 700 gives a type record numbered 700. The name branches compare exactly:
        // "Carex" typed in the window has to arrive as "carex", and a name with "s." as a pattern
        // ending in "%".
        if (params.Number > 0)
            r.Rows = {{QString::number(params.Number), "19", "Carex", "acuta", "0", "1", "9", "12",
                       "1", "0", "0", "", "GM;NL"}};
        else if (params.Genus == "carex")
            r.Rows = {{"0", "19", "Carex", "nigra", "0", "1", "3", "10", "0", "0", "0", "", ""},
                      {"0", "13", "Carex", "species", "42", "77", "3", "11", "0", "0", "0", "", ""},
                      {"0", "19", "Carex", "fusca", "0", "1", "3", "12", "0", "1", "0", "", ""}};
        else if (params.Genus == "carex%" && params.Species == "nigra s. juncea%")
            r.Rows = {{"0", "20", "Carex", "nigra s. juncea", "0", "1", "3", "13", "0", "0", "0",
                       "", ""}};
        // Parameters that match no branch give the columns without rows, as for genus "xx" with
        // number -1.
        return r;
    }
    // In order of arrival, starting with the search SetUp makes, so the newest is read with
    // last().
    QList<TSearchParams> Searches;
    // Chooses the table by the name found in the SQL text; a statement naming none of them gets
    // the two default columns and no rows. Ids are texts, as in the rows of Retrieve.
    pg::Result Lookup(const QString& sql) override
    {
        pg::Result r;
        r.Columns = {"id", "text"};
        if (sql.contains("species_taxon_ranks"))
            r.Rows = {{"13", "Genus"}, {"19", "Species"}, {"20", "Subspecies"}};
        else if (sql.contains("species_families"))
            r.Rows = {{"0", ""}, {"42", "Cyperaceae"}, {"7", "Asteraceae"}};
        else if (sql.contains("species_groups"))
            r.Rows = {{"1", "Vascular plant"}, {"2", "Moss"}};
        else if (sql.contains("species_floras")) {
            // Floras need more than an id and a text: the grid and the taxon list box show the
            // third column, and the flora list also the country, as in "3 - Heukels
            // (Netherlands)".
            r.Columns = {"id", "short_name", "reridure_name", "country"};
            r.Rows = {{"3", "NL", "Heukels", "Netherlands"}, {"9", "EU", "Euro+Med", "Europe"}};
        } else if (sql.contains("species_edist_sites")) {
            // The first column is the code that a row's distribution holds: "GM;NL" stands for
            // Germany and Netherlands. The two-letter code2 differs for some countries, such as DE
            // for GM.
            r.Columns = {"site", "code2", "name"};
            r.Rows = {{"AU", "AT", "Austria"}, {"GM", "DE", "Germany"}, {"NL", "NL", "Netherlands"}};
        }
        return r;
    }
    int NewNumber() override { return 9000; }
    // Appends, so the changes of several submits add up in one list. Returning normally counts as
    // success, after which the window regards its rows as sent.
    void Submit(const QList<TChange>& changes) override { Submitted += changes; }
    // One entry for each changed row, naming the changed columns and their new values.
    QList<TChange> Submitted;
};

// Gives each test an open window with three Carex rows: 0 is nigra, without number or family; 1 is
// the genus row, with family 42 and the unknown group 77; 2 is fusca, a synonym.
class CentralEditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server's base address (help page, caption) is the local server's.
        {
            // The inner block ends the life of this object, which writes the value to disk before
            // the file is read through the override.
            QSettings ini(Settings.File("settings.ini"), QSettings::IniFormat);
            ini.setValue("General/ServerBaseUrl", Server.Url("/"));
        }
        // Set before the window is made, so that what the window reads from the settings comes
        // from this file.
        GeneralFunctions::testing::SetSettingsFileOverride(Settings.File("settings.ini"));
        Main.Developer = true;
        Main.Internet = true;
        Form = MakeForm(Source);
        // Loaded before the rows are retrieved, because the cells show look-up texts: rank 19
        // becomes "Species".
        Form->LoadLookupTables();
        Form->show();
        Form->edtSpeciesMain->setText("Carex");
        Form->btnRetrieveMain->click();
        // The tests address rows 0 to 2 by index. A fatal failure here keeps the test body from
        // running on a shorter grid.
        ASSERT_EQ(Form->DBGridMain->rowCount(), 3);
    }
    // The override does not belong to the fixture and would outlive it, leaving later tests with
    // the settings file of this one.
    void TearDown() override { GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt); }
    // A window over a new memory source (none when source is not wanted).
    std::unique_ptr<TformManageQuillmereSpecieslist> MakeForm(MemorySource*& source)
    {
        auto form = std::make_unique<TformManageQuillmereSpecieslist>(Main);
        // The unique_ptr owns the window. If closing deleted it too, the tests that call close()
        // would end in a double delete.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        auto made = std::make_unique<MemorySource>();
        // Taken before the move, which leaves made empty. The pointer is valid for as long as the
        // window keeps this source.
        source = made.get();
        form->SetSource(std::move(made));
        return form;
    }
    // Grid and list share their column order, so the index serves both. A name that is not in the
    // list gives -1.
    int Column(const QString& name) const { return int(Form->List()->Columns().indexOf(name)); }
    QString Cell(int row, const QString& column) const
    {
        // The cell must exist: item() returns null for a position without an item.
        return Form->DBGridMain->item(row, Column(column))->text();
    }
    QString CacheFile(const QString& name) { return QDir(Main.GetFolder(ftCDS)).filePath(name); }
    // Puts tick and text in one string, such as "[x] Germany [GM]", so that a whole list is
    // compared at once.
    static QStringList Texts(const QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << (list->item(i)->checkState() == Qt::Checked ? "[x] " : "[ ] ") +
                         list->item(i)->text();
        return texts;
    }

    // Members are destroyed in reverse order, so the window, declared last, goes first, while the
    // main window it refers to and the dialogs still exist.
    testsupport::ScopedDialogs Dlg;
    testsupport::TempFolder Settings;
    testsupport::LocalHttpServer Server;
    testsupport::FakeMainWindow Main;
    // Not owned here: it points into the window held by Form.
    MemorySource* Source = nullptr;
    std::unique_ptr<TformManageQuillmereSpecieslist> Form;
};

// Covers three outcomes of a look-up: an id with a text, an id whose text is empty, and an id that
// is not in the table. The last two fall back to the number.
TEST_F(CentralEditorWindowTest, LookupColumnsShowTheirTextsAndAreNotTypedIn)
{
    EXPECT_EQ(Cell(0, "rank"), "Species");
    EXPECT_EQ(Cell(1, "rank"), "Genus");
    EXPECT_EQ(Cell(0, "family_nr"), "0");  // no family
    EXPECT_EQ(Cell(1, "family_nr"), "Cyperaceae");
    EXPECT_EQ(Cell(0, "group_nr"), "Vascular plant");
    EXPECT_EQ(Cell(1, "group_nr"), "77");  // not in the look-up: the number
    for (const char* column : {"rank", "family_nr", "group_nr"})
        EXPECT_FALSE(Form->DBGridMain->item(0, Column(column))->flags() & Qt::ItemIsEditable)
            << column;
}

TEST_F(CentralEditorWindowTest, PickListSetsTheChosenIdAndCancelChangesNothing)
{
    QStringList shown;
    // The handler is set up before PickValue, which returns after the modal window has closed; the
    // steps in it run while that window is open.
    testsupport::WhenModal<TformPickListQMR>([&](TformPickListQMR& pick) {
        for (int i = 0; i < pick.ListView1->count(); ++i) shown << pick.ListView1->item(i)->text();
        EXPECT_EQ(pick.ListView1->currentRow(), 0);  // the first item selected
        // Row 1 of the sorted list is Cyperaceae, so the id to expect is 42, although 42 comes
        // before 7 in the look-up rows.
        pick.ListView1->setCurrentRow(1);
        pick.btnSelect->click();
    });
    Form->PickValue(0, Column("family_nr"));
    // Sorted by text; the empty entry 0 is not offered.
    EXPECT_EQ(shown, (QStringList{"Asteraceae", "Cyperaceae"}));
    // The list holds the id and the grid cell its text, so both are checked.
    EXPECT_EQ(Form->List()->IntValue(0, "family_nr"), 42);
    EXPECT_EQ(Cell(0, "family_nr"), "Cyperaceae");
    EXPECT_TRUE(Form->btnSubmit->isEnabled());

    testsupport::WhenModal<TformPickListQMR>(
        [](TformPickListQMR& pick) { pick.btnCancel->click(); });
    Form->PickValue(0, Column("rank"));
    // Still the rank that the source delivered.
    EXPECT_EQ(Form->List()->IntValue(0, "rank"), 19);

    // A double-click on a rank cell opens the pick list too.
    testsupport::WhenModal<TformPickListQMR>([](TformPickListQMR& pick) {
        const auto found = pick.ListView1->findItems("Subspecies", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // Double-clicking an entry chooses it without the Select button. Row 1 goes from 13
        // (Genus) to 20 (Subspecies).
        emit pick.ListView1->itemDoubleClicked(found[0]);
    });
    emit Form->DBGridMain->cellDoubleClicked(1, Column("rank"));
    EXPECT_EQ(Form->List()->IntValue(1, "rank"), 20);
    EXPECT_EQ(Cell(1, "rank"), "Subspecies");

    Form->btnSubmit->click();
    // Rows 0 and 1 were changed, so two changes are sent, in row order.
    ASSERT_EQ(Source->Submitted.size(), 2);
    EXPECT_TRUE(Source->Submitted[0].Columns.contains("family_nr"));
    EXPECT_TRUE(Source->Submitted[1].Columns.contains("rank"));
}

// The button offers the number of the helper row to the current main row. It needs a helper row
// with a number, and a main row that has none and is no synonym.
TEST_F(CentralEditorWindowTest, EqualizeCopiesTheHelperNumberToAnUnnumberedAcceptedRow)
{
    Form->DBGridMain->setCurrentCell(0, 0);
    EXPECT_FALSE(Form->btnEqualize->isEnabled());  // no helper rows yet
    // Digits are searched as a number, so the source answers with one row numbered 700.
    Form->edtSpeciesHelper->setText("700");
    Form->btnRetrieveHelper->click();
    ASSERT_EQ(Form->DBGridHelper->rowCount(), 1);
    EXPECT_EQ(Form->btnEqualize->text(), "Assign qmr_species_nr 700 to Carex nigra");
    ASSERT_TRUE(Form->btnEqualize->isEnabled());

    // A Reridure synonym is never numbered.
    Form->chkSynonyms->setChecked(true);
    // Row 2 also has number 0, so it is the synonym mark that keeps the button disabled here.
    Form->DBGridMain->setCurrentCell(2, 0);
    EXPECT_EQ(Form->btnEqualize->text(), "");
    EXPECT_FALSE(Form->btnEqualize->isEnabled());

    Form->DBGridMain->setCurrentCell(0, 0);
    Form->btnEqualize->click();
    EXPECT_EQ(Form->List()->IntValue(0, "qmr_species_nr"), 700);
    // The synonym keeps 0: the number went to the current row.
    EXPECT_EQ(Form->List()->IntValue(2, "qmr_species_nr"), 0);
    // The row is numbered now: nothing more to assign.
    EXPECT_EQ(Form->btnEqualize->text(), "");
    EXPECT_FALSE(Form->btnEqualize->isEnabled());
    EXPECT_TRUE(Dlg->Texts().isEmpty());
}

// Refused text does not cancel the search. It is sent with start values that match nothing, which
// leaves the helper grid empty.
TEST_F(CentralEditorWindowTest, RefusedHelperTextSearchesTheStartValues)
{
    Form->edtSpeciesHelper->setText("0");
    Form->btnRetrieveHelper->click();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Sorry, this is not a valid entry for searching"});
    // Guards last(), which must not be called on an empty list.
    ASSERT_FALSE(Source->Searches.isEmpty());
    const TSearchParams& last = Source->Searches.last();
    EXPECT_EQ(last.Genus, "xx");
    EXPECT_EQ(last.Species, "xx");
    EXPECT_EQ(last.Number, -1);
    EXPECT_EQ(Form->DBGridHelper->rowCount(), 0);

    Main.Internet = false;
    // Cleared so that the next comparison sees just the message about the connection.
    Dlg->Messages.clear();
    // The same text finds a row when online, so the empty grid below is due to the missing
    // connection.
    Form->edtSpeciesHelper->setText("700");
    Form->btnRetrieveHelper->click();
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"Unable to retrieve data; you are not connected to the internet"});
    EXPECT_EQ(Form->DBGridHelper->rowCount(), 0);
}

// Follows one row through its shades: the colour depends on number, type record, synonym and
// exclude, and differs between the cells of a row.
TEST_F(CentralEditorWindowTest, FlagsAreCheckBoxesAndRowsAreShadedAsTheLegendSays)
{
    const int flag = Column("type_record");
    QTableWidgetItem* item = Form->DBGridMain->item(0, flag);
    EXPECT_EQ(item->text(), "");
    EXPECT_EQ(item->checkState(), Qt::Unchecked);
    // Without the user-checkable flag Qt does not flip the box itself; the window does it on a
    // click or on Space and can so refuse it for the synonym mark.
    EXPECT_FALSE(item->flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
    EXPECT_EQ(Form->DBGridMain->item(2, Column("ks_synonym"))->checkState(), Qt::Checked);
    // Grey marks the synonym in row 2. Row 0 has neither number nor synonym mark and so no brush.
    EXPECT_EQ(Form->DBGridMain->item(2, 3)->background().color(), QColor(192, 192, 192));
    EXPECT_EQ(Form->DBGridMain->item(0, 3)->background().style(), Qt::NoBrush);
    EXPECT_EQ(Cell(0, "flora_list"), "Heukels");

    // Titles without their first "_nr", bold where the maintainer types in; widths by default.
    const auto title = [&](int c) { return Form->DBGridMain->horizontalHeaderItem(c); };
    // Only the ending goes: qmr_species_nr becomes qmr_species, and family_nr becomes family.
    EXPECT_EQ(title(0)->text(), "qmr_species");
    EXPECT_EQ(title(4)->text(), "family");
    EXPECT_FALSE(title(0)->font().bold());
    EXPECT_TRUE(title(2)->font().bold());
    EXPECT_FALSE(title(6)->font().bold());
    // A selected row would otherwise draw every title bold.
    EXPECT_FALSE(Form->DBGridMain->horizontalHeader()->highlightSections());
    EXPECT_EQ(Form->DBGridMain->columnWidth(0), 60);
    EXPECT_EQ(Form->DBGridMain->columnWidth(2), 90);
    EXPECT_EQ(Form->DBGridMain->columnWidth(flag), 35);

    // A click on the flag sets it; Space on it clears it again.
    emit Form->DBGridMain->cellClicked(0, flag);
    EXPECT_EQ(Form->List()->IntValue(0, "type_record"), 1);
    // Marking a type record also fills its empty name from genus and species, which makes two
    // changed columns.
    EXPECT_EQ(Form->List()->Value(0, "name").toString(), "Carex nigra");
    EXPECT_EQ(Form->DBGridMain->item(0, flag)->checkState(), Qt::Checked);
    // The type record colour is on cell 0 and not on cell 3, which stays plain while the row has
    // no number.
    EXPECT_EQ(Form->DBGridMain->item(0, 0)->background().color(), QColor(255, 100, 100));
    EXPECT_EQ(Form->DBGridMain->item(0, 3)->background().style(), Qt::NoBrush);
    // Space acts on the current cell, so the flag cell is made current first.
    Form->DBGridMain->setCurrentCell(0, flag);
    QTest::keyClick(Form->DBGridMain, Qt::Key_Space);
    EXPECT_EQ(Form->List()->IntValue(0, "type_record"), 0);
    // The synonym mark is shown, never flipped.
    emit Form->DBGridMain->cellClicked(2, Column("ks_synonym"));
    EXPECT_EQ(Form->List()->IntValue(2, "ks_synonym"), 1);

    // A numbered type record that is excluded.
    Form->edtSpeciesMain->setText("700");
    // Queued before the click, because the question comes up during the retrieval. It is asked
    // although type_record is back at 0; No drops the changes.
    Dlg->Answers.enqueue(ui::Answer::No);  // the unsent changes
    Form->btnRetrieveMain->click();
    ASSERT_EQ(Form->DBGridMain->rowCount(), 1);
    // Row 700 has a number, which gives cell 3 the palette's tool tip colour, while its type
    // record mark keeps cell 0 red.
    EXPECT_EQ(Form->DBGridMain->item(0, 3)->background().color(),
              Form->palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(Form->DBGridMain->item(0, 0)->background().color(), QColor(255, 100, 100));
    emit Form->DBGridMain->cellClicked(0, Column("exclude"));
    // Excluding a type record turns the red into a lighter one, on the flag's own cell as well.
    EXPECT_EQ(Form->DBGridMain->item(0, 0)->background().color(), QColor(255, 155, 155));
    EXPECT_EQ(Form->DBGridMain->item(0, 8)->background().color(), QColor(255, 155, 155));
    EXPECT_EQ(Cell(0, "flora_list"), "Euro+Med");

    EXPECT_EQ(Form->lblTypeRecord->text(), "Type record");
    EXPECT_EQ(Form->lblAssigned->text(), "Assigned");
    EXPECT_EQ(Form->lblSynonym->text(), "Reridure synonym");
    EXPECT_EQ(Form->lblExcludeTypeRecord->text(), "Exclude & Type record");
    // The question came once: the clicks on flags ask nothing.
    EXPECT_EQ(Dlg->Questions,
              QStringList{"Data has been changed. Do you want to save the changes?"});
}

TEST_F(CentralEditorWindowTest, FlorasAndCountriesFillTheirListsAndBoxes)
{
    QStringList boxes;
    for (int i = 0; i < Form->cmxTaxonLists->count(); ++i) boxes << Form->cmxTaxonLists->itemText(i);
    // Two fixed entries come before the floras, so a flora's place in the box is its place in the
    // look-up plus 2; the group box has one fixed entry.
    EXPECT_EQ(boxes, (QStringList{"All taxonomies in use", "All taxonomies", "Heukels", "Euro+Med"}));
    boxes.clear();
    for (int i = 0; i < Form->cmxGroup->count(); ++i) boxes << Form->cmxGroup->itemText(i);
    EXPECT_EQ(boxes, (QStringList{"All groups", "Vascular plant", "Moss"}));
    EXPECT_EQ(Form->PageControl->tabText(Form->PageControl->indexOf(Form->tabTaxonLists)),
              "Taxon lists");
    EXPECT_EQ(Texts(Form->LbxChkFloras),
              (QStringList{"[ ] 3 - Heukels  (Netherlands)", "[ ] 9 - Euro+Med  (Europe)"}));
    // The codes are in the same order as the country list, so an index fits both.
    EXPECT_EQ(Form->FCountries, (QStringList{"AU", "GM", "NL"}));

    // A row that is no type record: nothing ticked, and the list cannot be ticked.
    Form->PageControl->setCurrentWidget(Form->tabDistribution);
    EXPECT_EQ(Texts(Form->LbxChkCountries),
              (QStringList{"[ ] Austria [AU]", "[ ] Germany [GM]", "[ ] Netherlands [NL]"}));
    EXPECT_FALSE(Form->LbxChkCountries->isEnabled());

    Form->PageControl->setCurrentWidget(Form->tabMain);
    // Number 700 brings a type record with distribution "GM;NL", the kind of row for which the
    // list is enabled.
    Form->edtSpeciesMain->setText("700");
    Form->btnRetrieveMain->click();
    Form->PageControl->setCurrentWidget(Form->tabDistribution);
    EXPECT_TRUE(Form->LbxChkCountries->isEnabled());
    EXPECT_EQ(Texts(Form->LbxChkCountries),
              (QStringList{"[ ] Austria [AU]", "[x] Germany [GM]", "[x] Netherlands [NL]"}));
    // Ticking a country changes nothing of the row.
    Form->LbxChkCountries->item(0)->setCheckState(Qt::Checked);
    // The ticks are a view of the distribution and are not written back to it.
    EXPECT_FALSE(Form->List()->HasChanges());
    EXPECT_EQ(Form->List()->Value(0, "distribution").toString(), "GM;NL");
}

// Opening a web tab searches the name of the current row. The addresses point to the local server,
// which serves the pages and records the requests.
TEST_F(CentralEditorWindowTest, WebTabsSearchTheCurrentNameOnTheConfiguredSites)
{
    settings::IniStore& store = Main.Registry();
    store.WriteString("ManageSpecies", "PESIUrl", Server.Url("/pesi/"));
    store.WriteString("ManageSpecies", "ThePlantListUrl", Server.Url("/tpl/"));
    store.WriteString("ManageSpecies", "WebSearchUrl", Server.Url("/web"));
    // The paths must match to the character. " s. " in the stored name becomes " subsp. ", and
    // spaces are written as "+" for the first two sites but as "%20" for the third.
    const QByteArray pesi =
        "/pesi/portal/search.php?search=simp&txt_Search=Carex+nigra+subsp.+juncea&btn_Search=";
    const QByteArray tpl = "/tpl/tpl1.1/search?q=Carex+nigra+subsp.+juncea";
    const QByteArray web = "/web/search?hl=en&q=Carex%20nigra%20subsp.%20juncea&meta=";
    Server.Serve(pesi, "<p>PESI page</p>", "text/html");
    Server.Serve(tpl, "<p>The Plant List page</p>", "text/html");
    Server.Serve(web, "<p>Search page</p>", "text/html");

    // Without rows nothing is searched.
    Form->edtSpeciesMain->setText("Nothing");
    // "Nothing" matches no branch of the memory source, so the grid is emptied.
    Form->btnRetrieveMain->click();
    ASSERT_EQ(Form->List()->RowCount(), 0);
    // Visiting the tabs without a current name must send nothing; the request list at the end
    // would show it too.
    for (QWidget* tab : {static_cast<QWidget*>(Form->FWBPESI), static_cast<QWidget*>(Form->FWBGoogle)})
        Form->PageControl->setCurrentWidget(tab);
    EXPECT_TRUE(Server.Requests().isEmpty());

    Form->PageControl->setCurrentWidget(Form->tabMain);
    // Reaches the source as genus "carex%" and species "nigra s. juncea%", which gives the one
    // subspecies row.
    Form->edtSpeciesMain->setText("Carex nigra s. juncea");
    Form->btnRetrieveMain->click();
    ASSERT_EQ(Form->List()->RowCount(), 1);
    const struct {
        ui::WebView* View;
        const char* Caption;
        const char* Text;
    } tabs[] = {{Form->FWBPESI, "PESI search", "PESI page"},
                {Form->FWBThePlantList, "The Plant List search", "The Plant List page"},
                {Form->FWBGoogle, "Google search", "Search page"}};
    for (const auto& t : tabs) {
        EXPECT_EQ(Form->PageControl->tabText(Form->PageControl->indexOf(t.View)), t.Caption);
        Form->PageControl->setCurrentWidget(t.View);
        // Read directly after the tab change, so the page has to be loaded by the time
        // setCurrentWidget returns.
        EXPECT_EQ(t.View->toPlainText(), t.Text);
    }
    // One request for each tab, in the order they were opened.
    EXPECT_EQ(Server.Requests(), (QList<QByteArray>{pesi, tpl, web}));
}

TEST_F(CentralEditorWindowTest, StartUpShowsTheHelpPageAndTheCaptionNamesTheServer)
{
    // The caption shows the host of the base address without its port.
    EXPECT_EQ(Form->windowTitle(), "Manage Quillmere taxon database [127.0.0.1]");
    // "%5C" is an encoded backslash: it is part of the file name in the request and no path
    // separator.
    const QByteArray help = "/quillmereeu%5Cspeciesmanagehelp.htm";
    Server.Serve(help, "<p>How to manage species</p>", "text/html");
    // Another tab is opened first, so that finding tabMain current afterwards shows that StartUp
    // switched to it.
    Form->PageControl->setCurrentWidget(Form->FWBGoogle);
    Form->StartUp();
    EXPECT_EQ(Server.Requests().last(), help);
    EXPECT_EQ(Form->FWBHelp->toPlainText(), "How to manage species");
    EXPECT_EQ(Form->PageControl->tabText(Form->PageControl->indexOf(Form->FWBHelp)), "Help");
    EXPECT_EQ(Form->PageControl->currentWidget(), Form->tabMain);
    EXPECT_TRUE(Form->DBGridMain->isVisible());
    EXPECT_EQ(Form->edtSpeciesHelper->text(), "Carex");
    EXPECT_EQ(Form->lblMessage->text(), "");
}

// Closing writes rows, unsent changes and column widths; a second window reads them back without a
// source and sends the changes once it has one.
TEST_F(CentralEditorWindowTest, ClosingAndReopeningOfflineKeepsTheRowsAndTheirUnsentChanges)
{
    const int flag = Column("type_record");
    emit Form->DBGridMain->cellClicked(0, flag);
    Form->DBGridMain->setColumnWidth(2, 150);
    Form->edtSpeciesHelper->setText("700");
    Form->btnRetrieveHelper->click();
    Form->close();
    const QStringList widths =
        Main.Registry().ReadString("ManageSpecies", "ColumnWidth", "").split(',');
    // One width for each of the 13 columns, in column order.
    ASSERT_EQ(widths.size(), 13);
    EXPECT_EQ(widths[0], "60");
    EXPECT_EQ(widths[2], "150");
    EXPECT_EQ(widths[flag], "35");

    // A window closed before its start-up loaded them leaves the files alone.
    Main.Internet = false;
    {
        // This window has no rows yet. If closing it wrote them, the three saved records expected
        // below would be gone.
        TformManageQuillmereSpecieslist early(Main);
        early.setAttribute(Qt::WA_DeleteOnClose, false);
        early.show();
        early.close();
    }

    // Offline, with no source: the rows come from the files, the look-ups from their caches.
    auto again = std::make_unique<TformManageQuillmereSpecieslist>(Main);
    again->setAttribute(Qt::WA_DeleteOnClose, false);
    again->SetSource(nullptr);
    again->LoadLookupTables();
    EXPECT_EQ(again->lblNrOfRecords->text(), "3 records");
    ASSERT_EQ(again->List()->RowCount(), 3);
    // The files keep what is unsent along with the rows, so the submit button is enabled straight
    // away.
    EXPECT_TRUE(again->List()->HasChanges());
    EXPECT_TRUE(again->btnSubmit->isEnabled());
    EXPECT_EQ(again->DBGridMain->item(0, 1)->text(), "Species");
    EXPECT_EQ(again->DBGridMain->item(0, flag)->checkState(), Qt::Checked);
    EXPECT_EQ(again->DBGridMain->columnWidth(2), 150);
    EXPECT_EQ(again->HelperList()->RowCount(), 1);
    // The width was set on the main grid, and the helper grid takes it over.
    EXPECT_EQ(again->DBGridHelper->columnWidth(2), 150);
    again->btnSubmit->click();
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"Unable to submit data; you are not connected to the internet"});
    // Unreadable files are reported here, so an empty list means that the saved ones were read.
    EXPECT_TRUE(Main.StatusMessages.isEmpty());

    // Back online, a later submit sends them.
    Main.Internet = true;
    auto source = std::make_unique<MemorySource>();
    // Kept before the move, to look at what the window submits to the new source.
    MemorySource* later = source.get();
    again->SetSource(std::move(source));
    again->btnSubmit->click();
    ASSERT_EQ(later->Submitted.size(), 1);
    // Species 10 is row 0, changed in the first window. The refused submit kept the change, and
    // the name filled in by the click goes with it.
    EXPECT_EQ(later->Submitted[0].KsSpeciesNr, 10);
    EXPECT_EQ(later->Submitted[0].Columns, (QStringList{"type_record", "name"}));
    EXPECT_EQ(later->Submitted[0].Values, (QVariantList{1, "Carex nigra"}));
    EXPECT_FALSE(again->List()->HasChanges());
    // Still just the offline message: a successful submit shows no dialog.
    EXPECT_EQ(Dlg->Texts().size(), 1);
}

// Damages one look-up file and one row file, to show that each is skipped on its own while the
// others still load.
TEST_F(CentralEditorWindowTest, UnreadableFilesAreSkippedAndNamedInTheStatusBar)
{
    // Closing writes the files, so it has to come before they are overwritten.
    Form->close();
    const QString ranks = CacheFile("QuillmereTaxonRanks.cds");
    const QString rows = CacheFile("disconnectedRSspecies1.cds");
    for (const QString& file : {ranks, rows}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the first byte is zero, where a plain C string would end:
        // two bytes and nine characters make 11.
        f.write("\x00\x01 not rows", 11);
    }
    Main.Internet = false;
    auto again = std::make_unique<TformManageQuillmereSpecieslist>(Main);
    again->setAttribute(Qt::WA_DeleteOnClose, false);
    again->SetSource(nullptr);
    again->LoadLookupTables();
    const QString damaged = "': the file is damaged (illegal value at byte 1)";
    EXPECT_EQ(Main.StatusMessages,
              (QStringList{"Unable to read '" + ranks + damaged, "Unable to read '" + rows + damaged}));
    EXPECT_TRUE(Dlg->Texts().isEmpty());
    EXPECT_EQ(again->lblNrOfRecords->text(), "0 records");
    EXPECT_TRUE(again->FTaxonRanks.isEmpty());
    // The undamaged family file still gives its three entries, the one with the empty text
    // included.
    EXPECT_EQ(again->FFamilies.size(), 3);
    // The helper grid was never filled in this test, so it has no rows and no message about it is
    // expected.
    EXPECT_EQ(again->HelperList()->RowCount(), 0);
}

}  // namespace
