// The taxon-list window: lists and loaded taxa, the guards of the operations, search, the
// placeholder row, the workbook import into one list, and the Add taxon dialog.
#include <QAction>
#include <QPushButton>
#include <QToolButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QSpinBox>
#include <QCheckBox>
#include <QListWidget>
#include <QSettings>
#include <functional>

#include "TaxonomyCase.h"
#include "core/GeneralFunctions.h"
#include "reference/Forms/AddTaxonForm.h"
#include "reference/Forms/ManageTaxonListsForm.h"
#include "reference/QuillmereTaxonomyImport.h"
#include "reference/TaxonListImport.h"
#include "core/CompanionServer.h"
#include "dialogs/Forms/SelectFromListForm.h"
#include "support/LocalHttpServer.h"
#include "support/ModalWindows.h"
#include "support/XlsxReadBack.h"

using testsupport::WhenModal;

namespace reftest {
namespace {

// Drives the taxon-list window through its own buttons and actions and compares the collected
// messages, the grids and the database rows with what is expected. Replies to questions and file
// dialogs are queued in Dlg before the action that uses them, and messages pile up there, so a
// test that imports several times clears them in between. ClientDataSet1 is the master grid of
// lists and ClientDataSet2 holds the taxa; the two are tied only by btnLoadTaxa, so a test chooses
// a list and then loads it. The download tests build on this fixture and add a local server with a
// settings file pointing to it.
class TaxonListsTest : public TaxonomyCase {
protected:
    // Moves the master grid to the list.
    static void ChooseList(TformManageTaxonLists& form, int id)
    {
        const int row = RowOf(*form.ClientDataSet1, "ID", id);
        // A fatal assertion leaves only this helper: the calling test runs on with the master grid
        // on its old row, so later failures may merely follow from this one.
        ASSERT_GE(row, 0);
        form.ClientDataSet1->SetCurrentRow(row);
    }
    // Runs "Import Reridure3 taxon list" on the list with the workbook.
    void ImportInto(TformManageTaxonLists& form, int list, const QString& file)
    {
        ChooseList(form, list);
        // The answer and the path have to be queued before the trigger, because the import asks
        // for both while trigger() is running.
        Dlg->Answers.enqueue(ui::Answer::Yes);
        Dlg->FileNames.enqueue(file);
        form.actImportReridure3->trigger();
    }
};

// No list is loaded at the start: TaxonListID() is -1 and the taxa grid holds just the row with ID
// -1, although the master grid already shows both lists.
TEST_F(TaxonListsTest, OpensOnThePlaceholderRowWithTheNameFieldPreselected)
{
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    EXPECT_EQ(Column(*form.ClientDataSet1, "Name"), (QStringList{"Sample flora", "Second list"}));
    EXPECT_EQ(Column(*form.ClientDataSet2, "ID"), QStringList{"-1"});
    EXPECT_EQ(form.cmxFields->currentText(), "ScientificName");
    EXPECT_EQ(form.TaxonListID(), -1);
    EXPECT_TRUE(form.btnSaveToExcel->isHidden());
    // The column is looked up by its field name because the title differs from it: the field
    // Author is headed Authority.
    EXPECT_EQ(form.DBGrid2->ColumnTitle(form.ClientDataSet2->FieldIndex("Author")), "Authority");
}

// Without a loaded list, each of these four operations answers with a message instead of opening a
// dialog or asking for a file. The expected texts stand in the order of the calls, and the exports
// have a wording of their own.
TEST_F(TaxonListsTest, OperationsRefuseBeforeTaxaAreLoaded)
{
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    form.btnManageTraits->click();
    form.DBNavigator2->BtnClick(ui::NavButton::Insert);
    form.actExportReridure2->trigger();
    form.actExportReridure3->trigger();
    EXPECT_EQ(Messages(), (QStringList{"Load taxon list first", "Load taxon list first",
                                       "Load taxon list to be exported first",
                                       "Load taxon list to be exported first"}));
}

TEST_F(TaxonListsTest, LoadedTaxaStayWhenTheMasterMovesUntilLoadedAgain)
{
    {
        // One transaction around the 1234 inserts avoids a commit for each row. The inner block
        // ends it before the window opens and reads the table.
        sqlite::Transaction t(Db().DBMain);
        // The count lies above 999 so that the record label needs a thousands separator. A single
        // arg() fills all three %1 marks, so taxon 7 is named 'Taxon 7' and has 7 as both its
        // species number and its valid number.
        for (int i = 1; i <= 1234; ++i)
            Db().DBMain.Execute(QStringLiteral("INSERT INTO Taxa (TaxonListID, ScientificName, "
                                               "KS2SpeciesID, KS2ValidID) VALUES (2, 'Taxon %1', "
                                               "%1, %1)")
                                    .arg(i));
        t.Commit();
    }
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    ChooseList(form, 1);
    form.btnLoadTaxa->click();
    EXPECT_EQ(form.TaxonListID(), 1);
    EXPECT_EQ(form.lblRecords->text(), "7 records");
    EXPECT_EQ(form.panelCaptionRight->text(), "Sample flora");
    // The rows come sorted by name, which puts the one with an empty name on top.
    EXPECT_EQ(Column(*form.ClientDataSet2, "ScientificName").mid(0, 3),
              (QStringList{"", "Anemone nemorosa", "Calluna vulgaris"}));
    // Moving the master grid alone must leave the loaded list and its record count as they were;
    // only the second press of btnLoadTaxa switches them to list 2.
    ChooseList(form, 2);
    EXPECT_EQ(form.TaxonListID(), 1);
    EXPECT_EQ(form.lblRecords->text(), "7 records");
    form.btnLoadTaxa->click();
    EXPECT_EQ(form.TaxonListID(), 2);
    // Grouped as the user's locale groups: "1,234 records" in English, "1.234" in Dutch.
    EXPECT_EQ(form.lblRecords->text(), GeneralFunctions::FormatThousands(1234) + " records");
    // The expectation above uses the same formatting function as the window might, so it would
    // also hold if that function grouped nothing. This line rules that out.
    EXPECT_NE(form.lblRecords->text(), "1234 records");
    EXPECT_EQ(form.panelCaptionRight->text(), "Second list");
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
}

// The search ignores letter case and looks at the start of the value only: "call" finds "Calluna
// vulgaris", while "vulgaris", the second word of that same name, gives the warning. The field
// searched is the preselected ScientificName.
TEST_F(TaxonListsTest, SearchFindsAPrefixInTheChosenFieldOrWarns)
{
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    ChooseList(form, 1);
    form.btnLoadTaxa->click();
    form.edtSearch->setText("call");
    form.btnFind->click();
    EXPECT_EQ(form.ClientDataSet2->CurrentValue("ScientificName").toString(), "Calluna vulgaris");
    form.edtSearch->setText("vulgaris");
    form.btnFind->click();
    EXPECT_EQ(Messages(), QStringList{"Argument not found"});
}

TEST_F(TaxonListsTest, ThePlaceholderCannotBeDeletedAndDeletingATaxonKeepsItsList)
{
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    ChooseList(form, 1);
    form.btnLoadTaxa->click();
    // The row with ID -1 appears among the taxa of list 1, so it can be made current like a taxon.
    // The refusal must come with a message and leave the row in the table.
    form.ClientDataSet2->SetCurrentRow(RowOf(*form.ClientDataSet2, "ID", -1));
    form.DBNavigator2->BtnClick(ui::NavButton::Delete);
    EXPECT_EQ(Messages(), QStringList{"This record may not be deleted"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Taxa WHERE ID = -1"), 1);

    // This row goes straight into the database, so the grid doesn't know it until the list is
    // loaded again; without the reload RowOf would not find ID 40.
    Db().DBMain.Execute("INSERT INTO Taxa (ID, TaxonListID, ScientificName, KS2SpeciesID, "
                        "KS2ValidID) VALUES (40, 1, 'Unused taxon', 40, 40)");
    form.btnLoadTaxa->click();
    form.ClientDataSet2->SetCurrentRow(RowOf(*form.ClientDataSet2, "ID", 40));
    form.DBNavigator2->BtnClick(ui::NavButton::Delete);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Taxa WHERE ID = 40"), 0);
    // Deleting in the taxa grid must remove the taxon row alone. The list record survives, and the
    // list is back at its 7 rows: 7 plus the inserted one, less the deleted one.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaxonLists WHERE ID = 1"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Taxa WHERE TaxonListID = 1"), 7);
}

// Insert puts the proposed name into the new row, and Post stores it as it stands, so a list can
// be saved without typing anything.
TEST_F(TaxonListsTest, ANewListIsProposedAsEnterName)
{
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    form.DBNavigator1->BtnClick(ui::NavButton::Insert);
    EXPECT_EQ(form.ClientDataSet1->CurrentValue("Name").toString(), "<enter name>");
    form.DBNavigator1->BtnClick(ui::NavButton::Post);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaxonLists WHERE Name = '<enter name>'"), 1);
}

// ------------------------------------------------------------------------------ workbook import

TEST_F(TaxonListsTest, AWorkbookAddsTaxaAndUpdatesOnlyTaxaOfTheImportedList)
{
    const QString file = Tmp.File("taxa.xlsx");
    // ID 2 exists in list 1 and is updated, while 500 and 501 are unknown and are added. Row 501
    // is a synonym whose valid number 500 points to the row before it. This gives the 2 added and
    // 1 updated of the message.
    WriteRows(file, {TaxaHeader(),
                     TaxaRow(2, 12, "Anemone nemorosa", "Anemone nemorosa L.", 2, 2, 0),
                     TaxaRow(500, 1, "Carex nigra", "Carex nigra (L.) Reichard", 500, 500, 0, 0),
                     TaxaRow(501, 1, "Carex fusca", "", 501, 500, 1, 7001)});
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    ImportInto(form, 1, file);
    EXPECT_EQ(Messages(), QStringList{"2 records have been added to taxon list.\n"
                                      "1 records have been updated"});
    EXPECT_EQ(Dlg->Questions, QStringList{"Are you sure you want to update the taxon list "
                                          "'Sample flora'"});
    // A group of 10 or more and a companion id 0 are stored as NULL.
    EXPECT_EQ(Row("SELECT TaxonGroupID IS NULL, Author FROM Taxa WHERE ID = 2"),
              (QVariantList{1, "Anemone nemorosa L."}));
    EXPECT_EQ(Row("SELECT TaxonListID, QmrSpeciesID IS NULL, KS2ValidID FROM Taxa WHERE ID = 500"),
              (QVariantList{1, 1, 500}));
    EXPECT_EQ(Row("SELECT IsSynonym, KS2ValidID, QmrSpeciesID FROM Taxa WHERE ID = 501"),
              (QVariantList{1, 500, 7001}));
    // The import reports to the main window once for the whole workbook, not once per row.
    EXPECT_EQ(Fixture.Main.LastUpdatedCalls, 1);

    // Into the second list the same ids are other lists' taxa: they become new taxa there and
    // the first list keeps its own.
    WriteRows(file, {TaxaHeader(), TaxaRow(2, 1, "Changed name", "", 2, 2, 0)});
    Dlg->Messages.clear();
    ImportInto(form, 2, file);
    EXPECT_EQ(Messages(), QStringList{"1 records have been added to taxon list.\n"
                                      "0 records have been updated"});
    EXPECT_EQ(Row("SELECT ScientificName, TaxonListID FROM Taxa WHERE ID = 2"),
              (QVariantList{"Anemone nemorosa", 1}));
    // The new taxon can't keep ID 2, which belongs to list 1, so it gets a fresh one above 501,
    // the highest ID that the first import stored.
    EXPECT_EQ(Row("SELECT COUNT(*), MIN(ID) > 501 FROM Taxa WHERE TaxonListID = 2 AND "
                  "ScientificName = 'Changed name'"),
              (QVariantList{1, 1}));
    // The 7 original rows plus 500 and 501 make 9; the import into list 2 neither adds to list 1
    // nor takes from it.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Taxa WHERE TaxonListID = 1"), 9);
}

// The columns are found by their titles, in any letter case and any order: a workbook re-saved
// with other titles or columns neither blanks the names of the list nor updates other taxa.
TEST_F(TaxonListsTest, ColumnsAreFoundByTitleWhateverTheirCaseOrOrder)
{
    const QJsonArray header = TaxaHeader();
    const QJsonArray update = TaxaRow(2, 3, "Anemone nemorosa", "Anemone nemorosa L.", 2, 2, 0);
    const QJsonArray added = TaxaRow(600, 1, "Poa annua", "L.", 600, 600, 0);
    QJsonArray lower;
    for (const QJsonValue& title : header) lower.append(title.toString().toLower());
    // The id column last: the list's id stands in the first column.
    const auto rotated = [](QJsonArray row) {
        // Moves the ID cell from the front to the end. The first column then holds TaxonListID,
        // which is 1 in both data rows, so an import that went by position would take both rows
        // for taxon 1.
        row.append(row.takeAt(0));
        return row;
    };
    // Takes a snapshot of the taxa that the workbooks don't mention. IDs 2 and 600 are left out
    // because the import is meant to change or add them.
    const auto others = [this] {
        return testsupport::Rows(Other, "SELECT ID, TaxonGroupID, ScientificName, Author FROM Taxa "
                                        "WHERE ID NOT IN (2, 600) ORDER BY ID");
    };
    const QList<QVariantList> before = others();
    const struct {
        const char* Name;
        QJsonArray Rows;
    } cases[] = {
        {"lower-case titles", {lower, update, added}},
        {"another order", {rotated(header), rotated(update), rotated(added)}},
    };
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Tmp.File(QString::fromLatin1(c.Name) + ".xlsx");
        // The same content is imported under both header variants, so the messages and stored
        // values expected below are identical for the two cases.
        WriteRows(file, c.Rows);
        Dlg->Messages.clear();
        ImportInto(form, 1, file);
        // In the second round taxon 2 already has these values and still counts as updated: the
        // number tells how many rows matched a taxon of the list, not how many values differed.
        EXPECT_EQ(Messages(), QStringList{"1 records have been added to taxon list.\n"
                                          "1 records have been updated"});
        // Group 3 is kept as it is, unlike the group 12 of the previous test, which became NULL.
        EXPECT_EQ(Row("SELECT TaxonGroupID, ScientificName, Author FROM Taxa WHERE ID = 2"),
                  (QVariantList{3, "Anemone nemorosa", "Anemone nemorosa L."}));
        EXPECT_EQ(Row("SELECT TaxonListID, ScientificName, KS2SpeciesID FROM Taxa WHERE ID = 600"),
                  (QVariantList{1, "Poa annua", 600}));
        EXPECT_EQ(others(), before);
        // Removes the added taxon so that the next case adds it again. If it stayed, the second
        // round would report 0 added and 2 updated.
        testsupport::Exec(Other, "DELETE FROM Taxa WHERE ID = 600");
    }
    // Without an ID column the rows have no id to go by.
    QJsonArray noId = header;
    // Metadata is itself one of the sixteen column titles, so no unknown title is introduced; what
    // the header lacks is ID.
    noId[0] = "Metadata";
    const QString file = Tmp.File("no id.xlsx");
    WriteRows(file, {noId, update});
    const QString digest = TaxaDigest();
    Dlg->Messages.clear();
    ImportInto(form, 1, file);
    // This has to be a fatal assertion, since the next lines index the first message.
    ASSERT_EQ(Dlg->Messages.size(), 1);
    EXPECT_TRUE(Dlg->Messages[0].Text.endsWith("Format of the input file is not correct"))
        << Dlg->Messages[0].Text.toStdString();
    EXPECT_EQ(TaxaDigest(), digest);
}

// A list written by the export and imported unchanged must match each of its rows by ID: nothing
// is added and the digest stays equal. The digest compares eight columns, from the IDs and names
// to the synonym flag, so the round trip is checked for those.
TEST_F(TaxonListsTest, AnExportedListReadsBackAsUpdatesOnly)
{
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    ChooseList(form, 1);
    form.btnLoadTaxa->click();
    const QString file = Tmp.File("Sample flora.xlsx");
    Dlg->FileNames.enqueue(file);
    form.actExportReridure3->trigger();
    ASSERT_EQ(Messages(), QStringList{"Table exported as '" + file + "'"});
    const testsupport::XlsxContent read = testsupport::ReadXlsx(file);
    ASSERT_TRUE(read.Error.isEmpty()) << read.Error.toStdString();
    // The reader puts the cell type before the text, here "s:" for a string.
    EXPECT_EQ(read.RowCells(1).mid(0, 3), (QStringList{"s:ID", "s:TaxonListID", "s:TaxonGroupID"}));
    // The header row and the 7 rows of the list.
    EXPECT_EQ(read.MaxRow, 8);
    const QString before = TaxaDigest();
    Dlg->Messages.clear();
    ImportInto(form, 1, file);
    EXPECT_EQ(Messages(), QStringList{"0 records have been added to taxon list.\n"
                                      "7 records have been updated"});
    EXPECT_EQ(TaxaDigest(), before);
}

// Each bad workbook ends the import with its message and stores nothing.
TEST_F(TaxonListsTest, BadWorkbooksAreRefusedWithTheirMessageAndNothingStored)
{
    // A valid row that comes before the faulty one in most cases. Because it could be stored by
    // itself, an unchanged digest shows that a late error also takes back the rows before it.
    const QJsonArray good = TaxaRow(600, 1, "Poa annua", "", 600, 600, 0);
    QJsonArray noValid = TaxaHeader();
    // Index 10 is KS2ValidID. It is removed from the header and from the data row alike, so the
    // remaining cells still stand under their own titles.
    noValid.removeAt(10);
    QJsonArray noValidRow = good;
    noValidRow.removeAt(10);
    QJsonArray unknown = TaxaHeader();
    // Index 15 is the last column, Metadata, which here gets a title the import doesn't know.
    unknown[15] = "Remarks";
    QJsonArray wide = TaxaHeader();
    // Fills the header up to 300 columns with a known title, so that the number of columns is what
    // gets refused and not an unknown name.
    for (int c = 16; c < 300; ++c) wide.append("Metadata");
    // A new taxon whose family, rank or parent column (3, 4, 5) no int holds.
    const auto beyond = [](int column) {
        QJsonArray row = TaxaRow(601, 1, "Poa supina", "", 601, 601, 0);
        // 5e9 is a whole number but lies above 2147483647, the largest 32-bit int. It must be
        // refused with the column's name instead of being cut down to some other number.
        row[column] = 5e9;
        return row;
    };
    QJsonArray parentOfLetters = TaxaRow(601, 1, "Poa supina", "", 601, 601, 0);
    parentOfLetters[5] = "x";
    // Row numbers in the messages count the header as row 1, so a faulty row after the good one is
    // row 3; "synonym yes" has no good row before it and reports row 2. A species number already
    // used in the list shows up as the database's own constraint text, followed by the row.
    const struct {
        const char* Name;
        QJsonArray Rows;
        QString Message;
    } cases[] = {
        {"duplicate id",
         {TaxaHeader(), good, TaxaRow(600, 1, "Poa supina", "", 601, 601, 0)},
         "Duplicated value in row 3 in column ID"},
        {"duplicate species number",
         {TaxaHeader(), good, TaxaRow(601, 1, "Poa supina", "", 600, 600, 0)},
         "Duplicated value in row 3 in column KS2SpeciesID"},
        {"unknown column", {unknown, good}, "Format of the input file is not correct"},
        {"synonym 2",
         {TaxaHeader(), good, TaxaRow(601, 1, "Poa supina", "", 601, 601, 2)},
         "Only 0 (false) and 1 (true) are excepted for synonyms (row 3)"},
        {"synonym yes",
         {TaxaHeader(), TaxaRow(601, 1, "Poa supina", "", 601, 601, "yes")},
         "Only 0 (false) and 1 (true) are excepted for synonyms (row 2)"},
        {"species number 0",
         {TaxaHeader(), good, TaxaRow(601, 1, "Poa supina", "", 0, 601, 0)},
         "Wrong value for Ks2SpeciesID (row 3)"},
        {"missing valid column", {noValid, noValidRow}, "Wrong value for Ks2ValidID (row 2)"},
        {"species number taken in the list",
         {TaxaHeader(), good, TaxaRow(601, 1, "Poa supina", "", 3, 3, 0)},
         "UNIQUE constraint failed: Taxa.TaxonListID, Taxa.KS2SpeciesID\n"
         "Error in input file (row 3)"},
        {"id beyond an int",
         {TaxaHeader(), good, TaxaRow(5e9, 1, "Poa supina", "", 601, 601, 0)},
         "Not a whole number in column ID (row 3)"},
        {"id of letters",
         {TaxaHeader(), good, TaxaRow("x", 1, "Poa supina", "", 601, 601, 0)},
         "Not a whole number in column ID (row 3)"},
        {"family beyond an int",
         {TaxaHeader(), good, beyond(3)},
         "Not a whole number in column TaxonFamilyID (row 3)"},
        {"rank beyond an int",
         {TaxaHeader(), good, beyond(4)},
         "Not a whole number in column TaxonRankID (row 3)"},
        {"parent beyond an int",
         {TaxaHeader(), good, beyond(5)},
         "Not a whole number in column Parent (row 3)"},
        {"parent of letters",
         {TaxaHeader(), good, parentOfLetters},
         "Not a whole number in column Parent (row 3)"},
        {"more than 255 columns", {wide, good}, ""},
    };
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    // One digest serves all cases, because each of them has to leave the table exactly as it was.
    const QString before = TaxaDigest();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Tmp.File(QString::fromLatin1(c.Name) + ".xlsx");
        WriteRows(file, c.Rows);
        Dlg->Messages.clear();
        ImportInto(form, 1, file);
        ASSERT_EQ(Dlg->Messages.size(), 1);
        EXPECT_EQ(Dlg->Messages[0].Kind, ui::MessageKind::Error);
        // An empty Message marks the case whose text contains the path of the workbook, which is
        // known only inside this loop.
        const QString expected = c.Message.isEmpty()
                                     ? taxonlistimport::TooManyColumns.arg(file)
                                     : c.Message;
        // Only the end of the text is compared, so the import may put other text before it.
        EXPECT_TRUE(Dlg->Messages[0].Text.endsWith(expected))
            << Dlg->Messages[0].Text.toStdString();
        EXPECT_EQ(TaxaDigest(), before);
    }
}

TEST_F(TaxonListsTest, ADamagedOrForeignFileIsReportedAndNothingStored)
{
    const QString good = Tmp.File("good.xlsx");
    WriteRows(good, {TaxaHeader(), TaxaRow(600, 1, "Poa annua", "", 600, 600, 0)});
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The valid workbook is read back as raw bytes to make the damaged one from it. An xlsx file
    // is a zip archive with its directory at the end, so half of the bytes still begin like a
    // workbook but have no directory.
    const QByteArray bytes = in.readAll();
    Tmp.WriteFile("truncated.xlsx", bytes.left(bytes.size() / 2));
    Tmp.WriteFile("text.xlsx", QByteArray("ID,Name\n1,<script>\n"));
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    const QString before = TaxaDigest();
    for (const char* name : {"truncated.xlsx", "text.xlsx"}) {
        SCOPED_TRACE(name);
        Dlg->Messages.clear();
        ImportInto(form, 1, Tmp.File(name));
        ASSERT_EQ(Dlg->Messages.size(), 1);
        EXPECT_EQ(Dlg->Messages[0].Kind, ui::MessageKind::Error);
        // The message has to name the file, so that the user knows which one could not be read.
        EXPECT_TRUE(Dlg->Messages[0].Text.contains(name)) << Dlg->Messages[0].Text.toStdString();
        EXPECT_EQ(TaxaDigest(), before);
    }
}

TEST_F(TaxonListsTest, ImportNeedsAStoredListAndAConfirmation)
{
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    ChooseList(form, 1);
    // Answering No ends the import at once: no file name is queued for it and no message is
    // expected.
    Dlg->Answers.enqueue(ui::Answer::No);
    form.actImportReridure3->trigger();
    // The inserted list isn't posted yet, so there is no stored list to import into. The refusal
    // comes before the confirmation, which is why only the question of the first attempt is
    // counted.
    form.DBNavigator1->BtnClick(ui::NavButton::Insert);
    form.actImportReridure3->trigger();
    EXPECT_EQ(Messages(), QStringList{"Define a taxonomy first before loading the data"});
    EXPECT_EQ(Dlg->Questions.size(), 1);
}

// The import entries of the Import/Export button: the two predecessor imports are closed to the
// sPlot database, the Quillmere taxonomy to Dutch databases; all need the manager role.
TEST_F(TaxonListsTest, ImportEntriesFollowTheKindOfDatabaseAndTheManagerRole)
{
    struct Case {
        const char* Name;
        bool Dutch, SPlot, Manager;
        bool Predecessor, Quillmere;
    };
    // Each row gives the three conditions and then the expected state of the two kinds of import.
    // Without the manager role both are closed, even in an international database that otherwise
    // allows both.
    const Case cases[] = {
        {"international", false, false, true, true, true},
        {"sPlot", false, true, true, false, true},
        {"Dutch", true, false, true, true, false},
        {"no manager", false, false, false, false, false},
    };
    const QString dutch = Fixture.NewDatabase("dutch.db", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Db().Close();
        // Only the Dutch case needs another database file. The sPlot case uses the ordinary one,
        // since that condition is a flag of the main window.
        ASSERT_TRUE(Db().Open(c.Dutch ? dutch : Path));
        ASSERT_EQ(Db().IsDutchDb(), c.Dutch);
        Fixture.Main.SPlotDb = c.SPlot;
        Fixture.Main.Roles = c.Manager ? TSetOfAccessRoles{arViewer, arEditor, arManager}
                                       : TSetOfAccessRoles{arViewer, arEditor};
        // The window is built anew for each case, after the database, flag and roles are set. It
        // isn't shown, so the entries must have their state once the constructor is done.
        TformManageTaxonLists form(Fixture.Main);
        EXPECT_EQ(form.actImportReridure2->isEnabled(), c.Predecessor);
        EXPECT_EQ(form.actImportReridure3->isEnabled(), c.Predecessor);
        EXPECT_EQ(form.actImportQuillmere->isEnabled(), c.Quillmere);
    }
}

// ------------------------------------------------------------------------------ Add taxon

TEST_F(TaxonListsTest, AddTaxonProposesTheNextNumberAndRefusesATakenLetterCode)
{
    // Prepares two taken letter codes: CALLVUL on an accepted taxon and ERICVUL on a synonym of
    // it. Only the first may block a new taxon. The synonym also raises the highest species number
    // of the list to 41.
    Db().DBMain.Execute("UPDATE Taxa SET Lettercode = 'CALLVUL' WHERE ID = 4");
    Db().DBMain.Execute("INSERT INTO Taxa (ID, TaxonListID, ScientificName, KS2SpeciesID, "
                        "KS2ValidID, IsSynonym, Lettercode) VALUES (41, 1, 'Erica vulgaris', 41, "
                        "4, 1, 'ERICVUL')");
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    ChooseList(form, 1);
    form.btnLoadTaxa->click();
    // The current row matters to the dialog: taxon 4, Calluna vulgaris, is what a new synonym will
    // be attached to.
    form.ClientDataSet2->SetCurrentRow(RowOf(*form.ClientDataSet2, "ID", 4));
    // Both flags start at the opposite of what is expected, so the checks after the dialog fail if
    // the handler never ran.
    bool saveBeforeGroup = true;
    bool stayedOpen = false;
    // The handler has to be set up before the Insert below, because that call returns only after
    // the modal dialog is closed.
    WhenModal<TformAddTaxon>([&](TformAddTaxon& d) {
        // The highest species number in the list is 41, so 42 is proposed, and the valid number
        // equals it as long as the taxon is not a synonym.
        EXPECT_EQ(d.edtKS2SpeciesNr->value(), 42);
        EXPECT_EQ(d.edtKS2ValidNr->value(), 42);
        d.edtScientificName->setText("Erica cinerea");
        // The name is filled in but no group is chosen yet, and that alone must keep Save
        // disabled.
        saveBeforeGroup = d.actSave->isEnabled();
        d.cmxTaxonGroup->setCurrentIndex(0);
        // Ticking the box turns the valid number into that of the current taxon, 4, and shows its
        // name; clearing it brings back the taxon's own number, 42.
        d.chkSynonym->click();
        EXPECT_EQ(d.edtKS2ValidNr->value(), 4);
        EXPECT_EQ(d.LblValidName->text(), "Calluna vulgaris");
        d.chkSynonym->click();
        EXPECT_EQ(d.edtKS2ValidNr->value(), 42);
        d.edtLetterCode->setText("CALLVUL");
        // This save is refused with a message and the dialog stays open with its input, so that
        // the code can be corrected. The second save below must succeed, as it is what closes the
        // dialog and lets the test go on.
        d.btnSave->click();
        stayedOpen = d.isVisible();
        d.edtLetterCode->setText("ERICVUL");  // used by a synonym only
        d.btnSave->click();
    });
    form.DBNavigator2->BtnClick(ui::NavButton::Insert);
    EXPECT_FALSE(saveBeforeGroup);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(Messages(), QStringList{"Lettercode is not unique"});
    EXPECT_EQ(Row("SELECT ScientificName, KS2SpeciesID, KS2ValidID, Lettercode, IsSynonym FROM "
                  "Taxa WHERE TaxonListID = 1 AND KS2SpeciesID = 42"),
              (QVariantList{"Erica cinerea", 42, 42, "ERICVUL", 0}));
    // The taxa grid has to show the new taxon without another press of btnLoadTaxa.
    EXPECT_GE(RowOf(*form.ClientDataSet2, "ScientificName", "Erica cinerea"), 0);
}

TEST_F(TaxonListsTest, AddTaxonOnAnEmptyListStartsAtOneAndOnASynonymOffersNoSynonym)
{
    Db().DBMain.Execute("INSERT INTO Taxa (ID, TaxonListID, ScientificName, KS2SpeciesID, "
                        "KS2ValidID, IsSynonym) VALUES (41, 1, 'Erica vulgaris', 41, 4, 1)");
    TformAddTaxon empty(Fixture.Main);
    // The dialog is used here without the list window, so the test sets the list itself, and does
    // so before Show. List 2 has no taxa, hence no highest number, and counting starts at 1.
    empty.TaxonListID = 2;
    Show(empty);
    EXPECT_EQ(empty.edtKS2SpeciesNr->value(), 1);
    EXPECT_TRUE(empty.chkSynonym->isEnabled());
    TformAddTaxon onSynonym(Fixture.Main);
    onSynonym.TaxonListID = 1;
    // A synonym must point to an accepted taxon, so when the current taxon is a synonym itself the
    // box is disabled.
    onSynonym.IsSynonym = true;
    Show(onSynonym);
    EXPECT_FALSE(onSynonym.chkSynonym->isEnabled());
}

// ------------------------------------------------------------------- companion download

// "Import Quillmere taxonomy" against a local server standing in for the companion server.
class TaxonomyDownloadTest : public TaxonListsTest {
protected:
    void SetUp() override
    {
        TaxonListsTest::SetUp();
        {
            // The inner block matters: QSettings writes its file at the latest when it is
            // destroyed, and the file has to be complete before the override makes the program
            // read it.
            QSettings ini(Tmp.File("settings.ini"), QSettings::IniFormat);
            ini.setValue("General/ServerBaseUrl", Server.Url("/"));
        }
        GeneralFunctions::testing::SetSettingsFileOverride(Tmp.File("settings.ini"));
        Fixture.Main.Internet = true;
        // Offers a single taxonomy with id 123, the same number that SpeciesTarget() puts into the
        // request for its taxa.
        Server.Serve(Target(quillmere::FlorasSql),
                     R"([{"id":123,"short_name":"Big list","description":"x"}])");
    }
    // The override outlives the fixture object, so it is removed here; otherwise later tests in
    // the same process would go on reading this test's settings file.
    void TearDown() override { GeneralFunctions::testing::SetSettingsFileOverride(std::nullopt); }
    static QByteArray Target(const QString& sql)
    {
        // Builds the request target with the program's own URL function, so that the prepared
        // answer is found under exactly what the download asks for.
        return companion::DataUrl("/", sql).toLatin1();
    }
    static QByteArray SpeciesTarget() { return Target(quillmere::SpeciesSql.arg(123)); }
    // Runs the download in the window, choosing the taxonomy offered.
    static void Download(TformManageTaxonLists& form)
    {
        // Set up before the trigger, because the selection dialog opens and closes while the
        // action is running.
        WhenModal<TformSelectFromList>([](TformSelectFromList& pick) {
            pick.lstList->setCurrentRow(0);
            pick.actSelect->trigger();
        });
        form.actImportQuillmere->trigger();
    }
    // The taxa of the downloaded list: species number and name.
    QList<QVariantList> BigListTaxa()
    {
        // Joins through the name of the list because its ID is given out during the download, and
        // leaves out IDs that aren't positive.
        return testsupport::Rows(Other, "SELECT t.KS2SpeciesID, t.ScientificName FROM Taxa t "
                                        "JOIN TaxonLists l ON l.ID = t.TaxonListID WHERE l.Name "
                                        "= 'Big list' AND t.ID > 0 ORDER BY 1");
    }
    testsupport::LocalHttpServer Server;
};

// A failure once the taxa are asked for rolls them back without a word; the list, stored
// before them, stays and the window shows it. A later download fills that same list.
TEST_F(TaxonomyDownloadTest, TaxaThatFailRollBackSilentlyAndTheListStays)
{
    const QByteArray good =
        R"([{"qmr_species_nr":77,"ks_species_nr":5,"genus_name":"Abies","species_name":"alba",
             "full_name":"Abies alba Mill.","group_nr":1,"ks_synonym":0},
            {"qmr_species_nr":78,"ks_species_nr":6,"genus_name":"Betula","species_name":"nana",
             "full_name":"","group_nr":1,"ks_synonym":0}])";
    // The second row lacks its genus: the first, stored before it, goes back too.
    QByteArray lacking = good;
    // The trailing comma is removed along with the member, so the text remains valid JSON and the
    // failure lies in the missing genus.
    lacking.replace(R"("genus_name":"Betula",)", "");
    const QString before = TaxaDigest();
    struct Case {
        const char* Name;
        std::function<void()> Answer;
    };
    // The answers are wrapped in functions because all of them are served under the same target;
    // each must be put in place just before its own download. The damaged JSON loses nine bytes,
    // which cuts it off inside the last member name.
    const Case cases[] = {
        {"cut off", [&] { Server.ServeCut(SpeciesTarget(), good, 60); }},
        {"server error", [&] { Server.ServeStatus(SpeciesTarget(), 500, "down"); }},
        {"damaged JSON", [&] { Server.Serve(SpeciesTarget(), good.left(good.size() - 9)); }},
        {"nested 100000 deep",
         [&] { Server.Serve(SpeciesTarget(), QByteArray(100000, '[') + QByteArray(100000, ']')); }},
        {"object as value",
         [&] {
             Server.Serve(SpeciesTarget(),
                          R"([{"qmr_species_nr":{"x":[1]},"ks_species_nr":5,"genus_name":"A",
                               "species_name":"b","full_name":"","group_nr":1,"ks_synonym":0}])");
         }},
        {"member missing", [&] { Server.Serve(SpeciesTarget(), lacking); }},
    };
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Answer();
        Download(form);
        // Messages are not cleared in this loop: none may appear in any round, and the final check
        // then expects "Ready" as the only one.
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
        // After a failure the wait cursor must be taken back and no transaction may remain open,
        // or the window would look busy and the next round could not start its own.
        EXPECT_EQ(Dlg->WaitCursorDepth, 0);
        EXPECT_FALSE(Other.InTransaction());
        // One row in each round shows that repeated downloads find the stored list again instead
        // of adding another. The description arrives as Metadata and the id 123 as QmrTaxonlistID.
        EXPECT_EQ(testsupport::Rows(Other, "SELECT Name, Metadata, QmrTaxonlistID FROM "
                                           "TaxonLists WHERE Name = 'Big list'"),
                  (QList<QVariantList>{{"Big list", "x", 123}}));
        EXPECT_TRUE(BigListTaxa().isEmpty());
        EXPECT_EQ(TaxaDigest(), before);
        EXPECT_GE(RowOf(*form.ClientDataSet1, "Name", "Big list"), 0);
    }
    Server.Serve(SpeciesTarget(), good);
    Download(form);
    EXPECT_EQ(Messages(), QStringList{"Ready"});
    // The names are put together from genus and species: "Abies alba" is stored, not the full name
    // with its author, and the empty full name of the second taxon does no harm.
    EXPECT_EQ(BigListTaxa(), (QList<QVariantList>{{5, "Abies alba"}, {6, "Betula nana"}}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaxonLists WHERE Name = 'Big list'"), 1);
}

// A failure while the taxonomies are listed is shown, and nothing is stored.
TEST_F(TaxonomyDownloadTest, AnUnreadableListOfTaxonomiesIsReported)
{
    // Replaces the answer prepared in SetUp with a single object instead of an array of them. The
    // selection dialog is never reached, so the action is triggered without a handler for it.
    Server.Serve(Target(quillmere::FlorasSql), R"({"id":123,"short_name":"Big list"})");
    TformManageTaxonLists form(Fixture.Main);
    Show(form);
    const QString before = TaxaDigest();
    form.actImportQuillmere->trigger();
    EXPECT_EQ(Messages(), QStringList{"The answer of the server is not a JSON array"});
    EXPECT_EQ(Dlg->Messages.at(0).Kind, ui::MessageKind::Error);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TaxonLists"), 2);
    EXPECT_EQ(TaxaDigest(), before);
    // Only the list of taxonomies was requested; after its failure the download must not go on to
    // ask for taxa.
    EXPECT_EQ(Server.Requests().size(), 1);
}

}  // namespace
}  // namespace reftest
