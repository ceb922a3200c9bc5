// The central taxon editor's window over a species source held in memory: the rank, family and
// group columns shown by their look-up texts and chosen through the pick list.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "reference/Forms/ManageQuillmereSpecieslistForm.h"
#include "reference/Forms/PickListQMRForm.h"
#include "support/FakeMainWindow.h"
#include "support/ModalWindows.h"
#include "support/ScriptedDialogs.h"

using namespace centralspecies;

namespace {

class MemorySource : public TCentralSpeciesSource {
public:
    pg::Result Retrieve(const TSearchParams& params) override
    {
        Searches << params;
        pg::Result r;
        r.Columns = {"qmr_species_nr", "rank",       "genus_name",    "species_name",
                     "family_nr",      "group_nr",   "flora_list",    "ks_species_nr",
                     "ks_synonym",     "type_record", "name"};
        if (params.Number > 0)
            r.Rows = {{QString::number(params.Number), "19", "Carex", "acuta", "0", "1", "9", "12",
                       "0", "1", ""}};
        else if (params.Genus == "carex")
            r.Rows = {{"0", "19", "Carex", "nigra", "0", "1", "3", "10", "0", "0", ""},
                      {"0", "13", "Carex", "species", "42", "77", "3", "11", "0", "0", ""},
                      {"0", "19", "Carex", "fusca", "0", "1", "3", "12", "1", "0", ""}};
        return r;
    }
    QList<TSearchParams> Searches;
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
        return r;
    }
    int NewNumber() override { return 9000; }
    void Submit(const QList<TChange>& changes) override { Submitted += changes; }
    QList<TChange> Submitted;
};

class CentralEditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Main.Developer = true;
        Main.Internet = true;
        Form = std::make_unique<TformManageQuillmereSpecieslist>(Main);
        Form->setAttribute(Qt::WA_DeleteOnClose, false);
        auto source = std::make_unique<MemorySource>();
        Source = source.get();
        Form->SetSource(std::move(source));
        Form->LoadLookupTables();
        Form->show();
        Form->edtSpeciesMain->setText("Carex");
        Form->btnRetrieveMain->click();
        ASSERT_EQ(Form->DBGridMain->rowCount(), 3);
    }
    int Column(const QString& name) const { return int(Form->List()->Columns().indexOf(name)); }
    QString Cell(int row, const QString& column) const
    {
        return Form->DBGridMain->item(row, Column(column))->text();
    }

    testsupport::ScopedDialogs Dlg;
    testsupport::FakeMainWindow Main;
    std::unique_ptr<TformManageQuillmereSpecieslist> Form;
    MemorySource* Source = nullptr;
};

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
    testsupport::WhenModal<TformPickListQMR>([&](TformPickListQMR& pick) {
        for (int i = 0; i < pick.ListView1->count(); ++i) shown << pick.ListView1->item(i)->text();
        EXPECT_EQ(pick.ListView1->currentRow(), 0);  // the first item selected
        pick.ListView1->setCurrentRow(1);
        pick.btnSelect->click();
    });
    Form->PickValue(0, Column("family_nr"));
    // Sorted by text; the empty entry 0 is not offered.
    EXPECT_EQ(shown, (QStringList{"Asteraceae", "Cyperaceae"}));
    EXPECT_EQ(Form->List()->IntValue(0, "family_nr"), 42);
    EXPECT_EQ(Cell(0, "family_nr"), "Cyperaceae");
    EXPECT_TRUE(Form->btnSubmit->isEnabled());

    testsupport::WhenModal<TformPickListQMR>(
        [](TformPickListQMR& pick) { pick.btnCancel->click(); });
    Form->PickValue(0, Column("rank"));
    EXPECT_EQ(Form->List()->IntValue(0, "rank"), 19);

    // A double-click on a rank cell opens the pick list too.
    testsupport::WhenModal<TformPickListQMR>([](TformPickListQMR& pick) {
        const auto found = pick.ListView1->findItems("Subspecies", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        emit pick.ListView1->itemDoubleClicked(found[0]);
    });
    emit Form->DBGridMain->cellDoubleClicked(1, Column("rank"));
    EXPECT_EQ(Form->List()->IntValue(1, "rank"), 20);
    EXPECT_EQ(Cell(1, "rank"), "Subspecies");

    Form->btnSubmit->click();
    ASSERT_EQ(Source->Submitted.size(), 2);
    EXPECT_TRUE(Source->Submitted[0].Columns.contains("family_nr"));
    EXPECT_TRUE(Source->Submitted[1].Columns.contains("rank"));
}

TEST_F(CentralEditorWindowTest, EqualizeCopiesTheHelperNumberToAnUnnumberedAcceptedRow)
{
    Form->DBGridMain->setCurrentCell(0, 0);
    EXPECT_FALSE(Form->btnEqualize->isEnabled());  // no helper rows yet
    Form->edtSpeciesHelper->setText("700");
    Form->btnRetrieveHelper->click();
    ASSERT_EQ(Form->DBGridHelper->rowCount(), 1);
    EXPECT_EQ(Form->btnEqualize->text(), "Assign qmr_species_nr 700 to Carex nigra");
    ASSERT_TRUE(Form->btnEqualize->isEnabled());

    // A Reridure synonym is never numbered.
    Form->chkSynonyms->setChecked(true);
    Form->DBGridMain->setCurrentCell(2, 0);
    EXPECT_EQ(Form->btnEqualize->text(), "");
    EXPECT_FALSE(Form->btnEqualize->isEnabled());

    Form->DBGridMain->setCurrentCell(0, 0);
    Form->btnEqualize->click();
    EXPECT_EQ(Form->List()->IntValue(0, "qmr_species_nr"), 700);
    EXPECT_EQ(Form->List()->IntValue(2, "qmr_species_nr"), 0);
    // The row is numbered now: nothing more to assign.
    EXPECT_EQ(Form->btnEqualize->text(), "");
    EXPECT_FALSE(Form->btnEqualize->isEnabled());
    EXPECT_TRUE(Dlg->Texts().isEmpty());
}

TEST_F(CentralEditorWindowTest, RefusedHelperTextSearchesTheStartValues)
{
    Form->edtSpeciesHelper->setText("0");
    Form->btnRetrieveHelper->click();
    EXPECT_EQ(Dlg->Texts(), QStringList{"Sorry, this is not a valid entry for searching"});
    ASSERT_FALSE(Source->Searches.isEmpty());
    const TSearchParams& last = Source->Searches.last();
    EXPECT_EQ(last.Genus, "xx");
    EXPECT_EQ(last.Species, "xx");
    EXPECT_EQ(last.Number, -1);
    EXPECT_EQ(Form->DBGridHelper->rowCount(), 0);

    Main.Internet = false;
    Dlg->Messages.clear();
    Form->edtSpeciesHelper->setText("700");
    Form->btnRetrieveHelper->click();
    EXPECT_EQ(Dlg->Texts(),
              QStringList{"Unable to retrieve data; you are not connected to the internet"});
    EXPECT_EQ(Form->DBGridHelper->rowCount(), 0);
}

}  // namespace
