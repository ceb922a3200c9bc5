// The trait values window: the table of a list's trait values, edits that become pending
// changes, saving them in one go, the workbook round trip and its refusals.
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "TaxonomyCase.h"
#include "reference/Forms/ManageTaxonListsForm.h"
#include "reference/Forms/ManageTraitsForm.h"
#include "support/ModalWindows.h"
#include "support/XlsxReadBack.h"

using testsupport::WhenModal;

namespace reftest {
namespace {

// Checks that edits and imported workbooks in the trait window become pending changes, and that
// only a save writes them, all together or not at all. Setting the text of a grid item is the
// edit; Changes() tells what is pending, Table() shows what the user sees and Stored() what the
// database holds, so a test can tell the two states apart. The list is set with SetTaxonListID
// before the window is shown, except where the taxon-list window opens it. Queued answers and file
// names steer the dialogs.
class TraitsTest : public TaxonomyCase {
protected:
    // The base fixture has to run first, since the trait values refer to taxa of the database it
    // prepares.
    void SetUp() override
    {
        TaxonomyCase::SetUp();
        // Two trait fields; Fagus (in use in plots) and Calluna have values, Anemone none.
        TDISQLite3Database& db = Db().DBMain;
        db.Execute("INSERT INTO Fields (ID, FieldDomainID, FieldName, FieldType, Description) "
                   "VALUES (901, 3, 'HEIGHT', 'C', 'Height'), (902, 3, 'LEAF', 'C', '')");
        db.Execute("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (1, 901, '30'), "
                   "(4, 901, '0.5'), (4, 902, 'evergreen')");
    }
    // The table as text: the header, then per row the name and the trait cells.
    static QStringList Table(const TformManageTraits& form)
    {
        QStringList lines;
        QStringList header;
        // Starts at the name column, so columns before it, if there are any, don't appear in the
        // text.
        for (int c = TformManageTraits::ColName; c < form.Table->columnCount(); ++c)
            header << form.Table->horizontalHeaderItem(c)->text();
        lines << header.join('|');
        for (int r = 0; r < form.Table->rowCount(); ++r) {
            QStringList cells;
            for (int c = TformManageTraits::ColName; c < form.Table->columnCount(); ++c) {
                const QTableWidgetItem* item = form.Table->item(r, c);
                // A cell without an item counts as empty, and a bold one gets a star: "3.5*" is a
                // bold 3.5, and a lone "*" is a bold cell without text.
                cells << (item ? item->text() : QString()) +
                             (item && item->font().bold() ? "*" : "");
            }
            lines << cells.join('|');
        }
        return lines;
    }
    // Finds a cell by taxon and field number because rows are ordered by name: Calluna, taxon 4,
    // stands above Fagus, taxon 1. The taxon must have a row, since the callers use the result
    // without a null check.
    QTableWidgetItem* Cell(TformManageTraits& form, int taxon, int field)
    {
        return form.Table->item(form.RowOfTaxon(taxon), form.ColumnOfField(field));
    }
    // One text per stored value, such as "4:901=0.5" for taxon 4 and field 901, ordered by taxon
    // and field.
    QStringList Stored()
    {
        QStringList rows;
        auto st = Other.Prepare("SELECT TaxonID, FieldID, Value FROM TraitData ORDER BY 1, 2");
        while (st->Step() == TDISQLite3Statement::StepRow)
            rows << st->Column_Str(0) + ':' + st->Column_Str(1) + '=' + st->Column_Str(2);
        return rows;
    }
};

TEST_F(TraitsTest, OpensFromTheTaxonListWindowForTheLoadedList)
{
    TformManageTaxonLists lists(Fixture.Main);
    Show(lists);
    lists.ClientDataSet1->SetCurrentRow(RowOf(*lists.ClientDataSet1, "ID", 1));
    lists.btnLoadTaxa->click();
    QStringList shown;
    // The table is copied while the dialog is open, because the click below returns only after it
    // has closed and the form is then out of reach.
    WhenModal<TformManageTraits>([&](TformManageTraits& form) { shown = Table(form); });
    lists.btnManageTraits->click();
    // Taxa in use in plots are bold; the field without description is headed by its name.
    EXPECT_EQ(shown, (QStringList{"Taxon|Height|LEAF", "Calluna vulgaris*|0.5|evergreen",
                                  "Fagus sylvatica*|30|"}));
}

TEST_F(TraitsTest, EditsBecomeChangesThatSaveStoresTogether)
{
    TformManageTraits form(Fixture.Main);
    form.SetTaxonListID(1);
    Show(form);
    // In HEIGHT the comma is taken as a decimal sign and becomes a point, while the text "a,b" in
    // LEAF keeps its comma.
    Cell(form, 1, 901)->setText("3,5");
    Cell(form, 4, 902)->setText("a,b");
    Cell(form, 4, 901)->setText("");
    // Setting a cell to the text it holds is no change.
    Cell(form, 1, 902)->setText("");
    EXPECT_EQ(form.Changes().size(), 3u);
    // Changed cells turn bold, also the emptied one, which appears as a lone star. The cell of
    // Fagus under LEAF stays plain because its text did not change.
    EXPECT_EQ(Table(form), (QStringList{"Taxon|Height|LEAF", "Calluna vulgaris*|*|a,b*",
                                        "Fagus sylvatica*|3.5*|"}));
    form.btnSave->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.IsSaved());
    // Emptying a cell removes its stored value altogether: there is no row for 4:901 rather than
    // one with an empty text.
    EXPECT_EQ(Stored(), (QStringList{"1:901=3.5", "4:902=a,b"}));
}

TEST_F(TraitsTest, AddTaxonListsMatchesForSevenCharactersAndRefusesARowTwice)
{
    TformManageTraits form(Fixture.Main);
    form.SetTaxonListID(1);
    Show(form);
    // Six characters give no matches, and neither do eight when the text jumps there directly; the
    // list is filled at the seven letters of "Anemone".
    form.cmxAddTaxon->setEditText("Anemon");
    EXPECT_EQ(form.cmxAddTaxon->count(), 0);
    form.cmxAddTaxon->setEditText("Anemone ");
    EXPECT_EQ(form.cmxAddTaxon->count(), 0);
    form.cmxAddTaxon->setEditText("Anemone");
    ASSERT_EQ(form.cmxAddTaxon->count(), 1);
    form.cmxAddTaxon->hidePopup();
    // Emitting the signal stands for the user picking the entry; setting the text alone adds no
    // row.
    emit form.cmxAddTaxon->activated(0);
    EXPECT_EQ(form.Table->rowCount(), 3);
    // The new row is put at the end instead of in name order, so the rows already in the table
    // keep their positions.
    EXPECT_EQ(form.Table->item(2, TformManageTraits::ColName)->text(), "Anemone nemorosa");
    EXPECT_EQ(form.cmxAddTaxon->count(), 0);
    form.cmxAddTaxon->setEditText("Callun");
    form.cmxAddTaxon->setEditText("Calluna");
    ASSERT_EQ(form.cmxAddTaxon->count(), 1);
    form.cmxAddTaxon->hidePopup();
    emit form.cmxAddTaxon->activated(0);
    // Calluna has been in the table since it opened, so picking it only gives a message and the
    // row count stays at 3.
    EXPECT_EQ(Messages(), QStringList{"Taxon already present in the table"});
    EXPECT_EQ(form.Table->rowCount(), 3);
    // A value for the new row is stored on save.
    Cell(form, 2, 902)->setText("deciduous");
    form.btnSave->click();
    EXPECT_EQ(Stored(), (QStringList{"1:901=30", "2:902=deciduous", "4:901=0.5",
                                     "4:902=evergreen"}));
}

TEST_F(TraitsTest, TheExportedWorkbookReadsBackAndItsChangesArePending)
{
    TformManageTraits form(Fixture.Main);
    form.SetTaxonListID(1);
    Show(form);
    const QString file = Tmp.File("Traits.xlsx");
    Dlg->FileNames.enqueue(file);
    form.actExport->trigger();
    const testsupport::XlsxContent read = testsupport::ReadXlsx(file);
    ASSERT_TRUE(read.Error.isEmpty()) << read.Error.toStdString();
    // The workbook starts with two header rows, the headings and the field numbers, and each taxon
    // row starts with its number and name. "n:" marks a numeric cell: the stored text '0.5' is
    // exported as a number, and a missing value leaves the cell empty.
    EXPECT_EQ(read.RowCells(1), (QStringList{"", "", "s:Height", "s:LEAF"}));
    EXPECT_EQ(read.RowCells(2), (QStringList{"", "", "n:901", "n:902"}));
    EXPECT_EQ(read.RowCells(3), (QStringList{"n:4", "s:Calluna vulgaris", "n:0.5", "s:evergreen"}));
    EXPECT_EQ(read.RowCells(4), (QStringList{"n:1", "s:Fagus sylvatica", "n:30", ""}));

    Cell(form, 4, 902)->setText("deciduous");  // an edit before the import
    // A default QJsonValue is null, which leaves the cell empty as in the first two columns of the
    // exported headers.
    const QJsonValue n;
    WriteRows(file, {QJsonArray{n, n, "Height", "LEAF"}, QJsonArray{n, n, 901, 902},
                     QJsonArray{4, "Calluna vulgaris", 0.75, "deciduous"},
                     QJsonArray{1, "Fagus sylvatica", 30, "deciduous"}});
    Dlg->FileNames.enqueue(file);
    form.actImport->trigger();
    // Two cells differ from the table: 0.5 becomes 0.75 and Fagus gets a LEAF value. The third
    // change is the edit made before the import, which the workbook agrees with and which stays
    // pending.
    EXPECT_EQ(Messages(), QStringList{"3 changes have been detected!"});
    // The import itself writes nothing; the stored values change only with the save below.
    EXPECT_EQ(Stored(), (QStringList{"1:901=30", "4:901=0.5", "4:902=evergreen"}));
    form.btnSave->click();
    EXPECT_EQ(Stored(), (QStringList{"1:901=30", "1:902=deciduous", "4:901=0.75",
                                     "4:902=deciduous"}));
}

TEST_F(TraitsTest, AFailedImportKeepsTheEditsAndTheData)
{
    TformManageTraits form(Fixture.Main);
    form.SetTaxonListID(1);
    Show(form);
    Cell(form, 1, 901)->setText("31");
    const QJsonValue n;
    // Rows and headings must match the table in order and in letter case: "Leaf" is refused where
    // the table says "LEAF", and so is a taxon beyond the last row of the table.
    const struct {
        const char* Name;
        QJsonArray Rows;
        QString Message;
    } cases[] = {
        {"order",
         {QJsonArray{n, n, "Height", "LEAF"}, QJsonArray{n, n, 901, 902},
          QJsonArray{1, "Fagus sylvatica", 1}, QJsonArray{4, "Calluna vulgaris", 2}},
         "A taxon name (Fagus sylvatica) does not match"},
        {"field",
         {QJsonArray{n, n, "Height", "Leaf"}, QJsonArray{n, n, 901, 902},
          QJsonArray{4, "Calluna vulgaris", 2}},
         "A field name (Leaf) does not match"},
        {"extra row",
         {QJsonArray{n, n, "Height"}, QJsonArray{n, n, 901}, QJsonArray{4, "Calluna vulgaris", 2},
          QJsonArray{1, "Fagus sylvatica", 1}, QJsonArray{2, "Anemone nemorosa", 1}},
         "A taxon name (Anemone nemorosa) does not match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Tmp.File(QString::fromLatin1(c.Name) + ".xlsx");
        WriteRows(file, c.Rows);
        Dlg->Messages.clear();
        Dlg->FileNames.enqueue(file);
        form.actImport->trigger();
        EXPECT_EQ(Messages(), QStringList{c.Message});
        EXPECT_EQ(form.Changes().size(), 1u);
        // In the "extra row" case the line for Calluna is correct and offers the value 2, but it
        // must not reach the table when a later row fails.
        EXPECT_EQ(Cell(form, 4, 901)->text(), "0.5");
    }
    Tmp.WriteFile("damaged.xlsx", QByteArray("PK\x03\x04\x14\x00 broken"));
    Dlg->Messages.clear();
    Dlg->FileNames.enqueue(Tmp.File("damaged.xlsx"));
    form.actImport->trigger();
    ASSERT_EQ(Dlg->Messages.size(), 1);
    EXPECT_EQ(Dlg->Messages[0].Kind, ui::MessageKind::Error);
    EXPECT_EQ(form.Changes().size(), 1u);
    // The edit made before the failed imports is still pending and is the only thing this save
    // changes.
    form.btnSave->click();
    EXPECT_EQ(Stored(), (QStringList{"1:901=31", "4:901=0.5", "4:902=evergreen"}));
}

TEST_F(TraitsTest, ClosingWithChangesAsksAndAFailingSaveKeepsThem)
{
    TformManageTraits form(Fixture.Main);
    form.SetTaxonListID(1);
    Show(form);
    Cell(form, 1, 901)->setText("31");
    // No keeps the window open with its change; only the Yes at the end of the test discards the
    // changes and closes it.
    Dlg->Answers.enqueue(ui::Answer::No);
    form.btnClose->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Dlg->Questions, QStringList{"Do you want to discard changes?"});
    // A value that the database refuses: nothing of the save is kept, the window stays.
    Other.Execute("CREATE TRIGGER refuse BEFORE UPDATE ON TraitData WHEN NEW.Value = 'x' "
                  "BEGIN SELECT RAISE(ABORT, 'refused value'); END");
    Cell(form, 4, 902)->setText("x");
    form.btnSave->click();
    EXPECT_TRUE(form.isVisible());
    // After the failed save both changes are still pending, and the acceptable 31 is not stored
    // either: 1:901 remains 30.
    EXPECT_EQ(form.Changes().size(), 2u);
    EXPECT_EQ(Stored(), (QStringList{"1:901=30", "4:901=0.5", "4:902=evergreen"}));
    EXPECT_TRUE(Messages().join('|').contains("refused value")) << Messages().join('|').toStdString();
    Dlg->Answers.enqueue(ui::Answer::Yes);
    form.btnClose->click();
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace reftest
