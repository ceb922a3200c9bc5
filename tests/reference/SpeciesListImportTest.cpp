// The species-list import of the predecessor's species.dbf (written by our dBase writer and
// by GDAL) and of a workbook: new and updated taxa, conflicts settled with the user, one
// transaction, and a source folder that stays as it was.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "TaxonomyCase.h"
#include "core/Reridure2Format.h"
#include "platform/dbf/Table.h"
#include "reference/Forms/ImportReridure2SpecieslistForm.h"
#include "reference/Forms/ManageTaxonListsForm.h"
#include "reference/Forms/SpeciesMismatchForm.h"
#include "reference/SpeciesListImport.h"
#include "support/ModalWindows.h"

using testsupport::WhenModal;

namespace reftest {
namespace {

// One row of a test table. The strings are UTF-8 literals that WriteDbf converts. An accepted name
// carries its own number in Valid, a synonym the number of the name it stands for.
struct Record {
    int Nr;
    const char* Code;
    const char* Name;
    const char* Native;
    bool Synonym;
    int Valid;
};

// The tests follow one path: a helper writes a source file, Run drives the dialog on it, and Taxa,
// Log and Messages show what was stored, listed in the window and told to the user. Taxa queries
// the database itself, so a result does not rest on what the dialog displays.
class SpeciesListImportTest : public TaxonomyCase {
protected:
    // species.dbf in the folder, written by our dBase writer.
    static void WriteDbf(const QString& folder, const std::vector<Record>& records,
                         int codePage = 0)
    {
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath("species.dbf");
        // Create only lays down the empty table with its fields; the records go in through a
        // second object that opens the file.
        dbf::Table::Create(path, Reridure2Format::Species());
        dbf::Table table(path);
        table.Open();
        // Set before the first Append, so that no record's text precedes the choice of code page.
        // A codePage of 0 leaves the table as Create made it.
        if (codePage > 0) table.SetCodePage(codePage);
        for (const Record& r : records) {
            table.Append();
            table.SetValue("SPECIES_NR", r.Nr);
            table.SetValue("LETTERCODE", QString::fromUtf8(r.Code));
            table.SetValue("ABBREVIAT", QString::fromUtf8(r.Name));
            table.SetValue("NATIVENAME", QString::fromUtf8(r.Native));
            table.SetValue("SYNONYM", r.Synonym);
            table.SetValue("VALID_NR", r.Valid);
            table.Post();
        }
        table.Close();
    }
    // Every file of the folder with a digest of its bytes.
    static QStringList Folder(const QString& folder)
    {
        // Two of these lists are equal only if no file was added, removed, renamed or changed in
        // content, which is how a test shows that an import left its source alone.
        QStringList files;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            files << QDir(folder).relativeFilePath(path) + ' ' +
                         QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        }
        // QDirIterator promises no order, so without sorting two lists of the same folder could
        // differ.
        files.sort();
        return files;
    }
    // Runs the dialog's import of the file into the list name.
    void Run(TformImportReridure2Specieslist& form, const QString& file, const QString& name,
             bool pick = false)
    {
        form.edtPath->setText(file);
        // With pick the name must already be an entry of the combo box and is selected there;
        // otherwise it is typed, as a user does for a new list.
        if (pick)
            form.cmxName->setCurrentIndex(form.cmxName->findText(name));
        else
            form.cmxName->setEditText(name);
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its
        // own checks.
        ASSERT_TRUE(form.actImport->isEnabled());
        // The import runs inside this call. Answers and modal handlers therefore have to be set up
        // before Run, and the log and messages can be read as soon as it returns.
        form.actImport->trigger();
    }
    QStringList Taxa(int list)
    {
        QStringList rows;
        // Sorting by species number makes the expected rows independent of the order in which they
        // were inserted. A missing vernacular name shows as an empty cell, as in '103|Fagus
        // silvatica||FAGUSYL|1|101|0'.
        auto st = Other.Prepare(
            "SELECT KS2SpeciesID, ScientificName, IFNULL(VernacularName, ''), Lettercode, "
            "IsSynonym, KS2ValidID, TaxonGroupID FROM Taxa WHERE TaxonListID = ? ORDER BY "
            "KS2SpeciesID");
        st->Bind_Int(1, list);
        while (st->Step() == TDISQLite3Statement::StepRow) {
            QStringList cells;
            for (int c = 0; c < 7; ++c) cells << st->Column_Str(c);
            rows << cells.join('|');
        }
        return rows;
    }
    int ListID(const QString& name)
    {
        // MAX over no rows is NULL, so an unknown name gives 0. Comparing Taxa(ListID(name)) with
        // an empty list thus passes both when no list was made and when one was made without taxa.
        return static_cast<int>(Count("SELECT IFNULL(MAX(ID), 0) FROM TaxonLists WHERE Name = ?",
                                      {name}));
    }
    QStringList Log(const TformImportReridure2Specieslist& form)
    {
        QStringList lines;
        for (int i = 0; i < form.lstLog->count(); ++i) lines << form.lstLog->item(i)->text();
        return lines;
    }

    // Four records of which three are imported: the one numbered 0 is skipped. Record 103 is a
    // synonym of 101 and shares its letter code, and 102 has a name that is stored with a changed
    // spelling, 'vóór voor' for 'voor voor'.
    const std::vector<Record> Sample{
        {101, "FAGUSYL", "Fagus sylvatica", "", false, 101},
        {0, "", "Skipped taxon", "", false, 0},
        {102, "RUBUVOO", "Rubus voor voor", "Braam", false, 102},
        {103, "FAGUSYL", "Fagus silvatica", "", true, 101},
    };
};

TEST_F(SpeciesListImportTest, ADbfTableBecomesATaxonListAndTheFolderStaysAsItWas)
{
    const QString folder = Tmp.MakeDir("legacy");
    WriteDbf(folder, Sample);
    // The number before the tab ties a name to a taxon. 101 has no NATIVENAME and gets 'Beuk',
    // while 102 keeps the 'Braam' of its own record. The line whose number is 'x' is passed over
    // without a message.
    Tmp.WriteFile("legacy/UTF8Taxa.txt", QByteArray("101\tBeuk\n102\tNot used\nx\ty\n"));
    Tmp.WriteFile("legacy/species.cdx", QByteArray("index bytes"));
    // Taken after the side files are written and before the form exists, so the later comparison
    // also covers the index file and the name file.
    const QStringList before = Folder(folder);
    TformImportReridure2Specieslist form(Fixture.Main);
    Show(form);
    Run(form, folder + "species.dbf", "Legacy flora");
    const int list = ListID("Legacy flora");
    // ListID gives 0 for a list that was not made, so this also stops the test before it reads the
    // taxa of no list.
    ASSERT_GT(list, 2);
    EXPECT_EQ(Taxa(list), (QStringList{"101|Fagus sylvatica|Beuk|FAGUSYL|0|101|0",
                                       "102|Rubus vóór voor|Braam|RUBUVOO|0|102|0",
                                       "103|Fagus silvatica||FAGUSYL|1|101|0"}));
    EXPECT_EQ(Log(form), QStringList{"Number of imported taxa from Species.dbf: 3"});
    EXPECT_EQ(Folder(folder), before);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
    EXPECT_EQ(Fixture.Main.LastUpdatedCalls, 1);

    // The same table again into the chosen list: nothing added, no question.
    TformImportReridure2Specieslist again(Fixture.Main);
    Show(again);
    // The stored name of 102 reads 'vóór voor' where the file still has 'voor voor'. The rerun
    // must see these as equal, or it would ask about a mismatch the import itself had caused.
    Run(again, folder + "species.dbf", "Legacy flora", true);
    EXPECT_EQ(Log(again), QStringList{"Number of imported taxa from Species.dbf: 0"});
    EXPECT_TRUE(Dlg->Questions.isEmpty());
    EXPECT_EQ(Taxa(list).size(), 3);
}

TEST_F(SpeciesListImportTest, OemTextIsReadInTheDosCodePageWhenAsked)
{
    // A predecessor table written by a DOS program: the hybrid sign is byte 0x9E there.
    const QString folder = Tmp.MakeDir("dos");
    // The last argument marks the table as code page 850. Byte 0x9E is the hybrid sign there but
    // 'ž' in Windows-1252, so a wrong choice of code page shows up in the stored name.
    WriteDbf(folder, {{201, "MENTPIP", "Mentha \u00d7 piperita", "", false, 201}}, 850);
    TformImportReridure2Specieslist form(Fixture.Main);
    Show(form);
    ASSERT_TRUE(form.chkOEM->isEnabled());
    form.chkOEM->setChecked(true);
    Run(form, folder + "species.dbf", "DOS flora");
    EXPECT_EQ(Taxa(ListID("DOS flora")),
              QStringList{QString::fromUtf8("201|Mentha \u00d7 piperita||MENTPIP|0|201|0")});
}

TEST_F(SpeciesListImportTest, ATableWrittenByGdalReadsTheSame)
{
    const QString folder = Tmp.MakeDir("gdal");
    Tmp.WriteFile("gdal/species.csv",
                  QByteArray("SPECIES_NR,LETTERCODE,ABBREVIAT,NATIVENAME,SYNONYM,VALID_NR,GROUP\n"
                             "7,CALLVUL,Calluna vulgaris,Struikhei,0,7,1\n"
                             "8,ERICVUL,Erica vulgaris,,1,7,1\n"));
    // The .csvt file gives ogr2ogr the column types and widths; without it the CSV columns would
    // by default arrive as text.
    Tmp.WriteFile("gdal/species.csvt", QByteArray("Integer(5),String(7),String(56),String(56),"
                                                  "Integer(1),Integer(5),Integer(3)\n"));
    QProcess ogr;
    // Needs ogr2ogr on the search path. The output name is a folder, in which the layer 'species'
    // becomes species.dbf.
    ogr.start("ogr2ogr", {"-f", "ESRI Shapefile", Tmp.File("gdal/out"), Tmp.File("gdal/species.csv")});
    // False both when the program cannot be started and when it has not ended within 30 seconds.
    ASSERT_TRUE(ogr.waitForFinished(30000));
    ASSERT_EQ(ogr.exitCode(), 0) << ogr.readAllStandardError().toStdString();
    TformImportReridure2Specieslist form(Fixture.Main);
    Show(form);
    Run(form, Tmp.File("gdal/out/species.dbf"), "Heath list");
    // SYNONYM is a number here, not a dBase logical, so 0 and 1 must read as false and true. The
    // last cell is 1 because this table has a GROUP value, where the tables of WriteDbf set none
    // and end in 0.
    EXPECT_EQ(Taxa(ListID("Heath list")), (QStringList{"7|Calluna vulgaris|Struikhei|CALLVUL|0|7|1",
                                                       "8|Erica vulgaris||ERICVUL|1|7|1"}));
}

TEST_F(SpeciesListImportTest, MismatchesAreSettledWithTheUserAndARefusalStoresNothing)
{
    const QString folder = Tmp.MakeDir("legacy");
    WriteDbf(folder, Sample);
    {
        TformImportReridure2Specieslist form(Fixture.Main);
        Show(form);
        Run(form, folder + "species.dbf", "Legacy flora");
    }
    const int list = ListID("Legacy flora");
    // Changes the stored side only, so that the next import of the unchanged file finds exactly
    // one differing name.
    Other.Execute("UPDATE Taxa SET ScientificName = 'Rubus stored' WHERE KS2SpeciesID = 102");
    // Accepting the file's name, as the user edited it.
    {
        TformImportReridure2Specieslist form(Fixture.Main);
        Show(form);
        QString number;
        // Registered before Run, because the mismatch window opens during the import and has to be
        // answered there. The label is copied out for the check after Run: if the window never
        // opened, number stays empty and that check fails.
        WhenModal<TformSpeciesMismatch>([&](TformSpeciesMismatch& d) {
            number = d.lblSpeciesNr->text();
            EXPECT_EQ(d.edtKS3Name->text(), "Rubus stored");
            d.edtKS2Name->setText("Rubus edited");
            d.btnAcceptKS2->click();
        });
        Run(form, folder + "species.dbf", "Legacy flora", true);
        EXPECT_EQ(number, "Reridure species number: 102 ");
    }
    // Rows are sorted by species number, so index 1 is taxon 102. It holds the edited text,
    // neither the stored name nor the one in the file.
    EXPECT_EQ(Taxa(list)[1], "102|Rubus edited|Braam|RUBUVOO|0|102|0");

    // A refused name and a refused synonym status: the whole run is rolled back.
    Other.Execute("UPDATE Taxa SET IsSynonym = 0 WHERE KS2SpeciesID = 103");
    // Read after the change to 103, so the comparison at the end covers both taxa in conflict: 102
    // with its edited name and 103 with its altered status.
    const QStringList before = Taxa(list);
    TformImportReridure2Specieslist form(Fixture.Main);
    Show(form);
    // Answers the question about the synonym status of 103; the name of 102 is refused in its own
    // window by the handler that follows.
    Dlg->Answers.enqueue(ui::Answer::No);
    WhenModal<TformSpeciesMismatch>([&](TformSpeciesMismatch& d) { d.btnRefuse->click(); });
    Run(form, folder + "species.dbf", "Legacy flora", true);
    EXPECT_EQ(Dlg->Questions, QStringList{"Species id 103 with mismatching synonym status\n"
                                          "Accept taxon concept from Reridure2 list?"});
    // Both conflicts are listed, so the first refusal does not end the run: the remaining records
    // are still checked and the user sees all conflicts at once. The name from the file appears in
    // its converted spelling, 'vóór voor'.
    EXPECT_EQ(Log(form), (QStringList{
                             "Species id 102 with mismatching names: 'Rubus edited' [KS3]) and "
                             "'Rubus vóór voor' [KS2]",
                             "Species id 103 with mismatching synonym status"}));
    EXPECT_EQ(Messages(), QStringList{"Conflicts (2) with the target species list have been "
                                      "detected. The species list will therefore not be updated"});
    EXPECT_EQ(Taxa(list), before);
}

TEST_F(SpeciesListImportTest, DamagedTablesAndDanglingSynonymsStoreNoTaxon)
{
    const QString good = Tmp.MakeDir("good");
    WriteDbf(good, Sample);
    QFile in(good + "species.dbf");
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The bytes of a valid table serve as the base, so that each damaged copy differs from a
    // readable one in a single respect.
    const QByteArray bytes = in.readAll();
    QByteArray header = bytes;
    // Bytes 8 and 9 of a dBase header hold its length, low byte first; 01 00 makes it 1.
    header[8] = '\x01';  // header length below the field descriptors
    header[9] = '\x00';
    QByteArray huge = bytes;
    // Bytes 4 to 7 hold the record count, low byte first. FF FF FF 7F is 2147483647, the largest
    // value of a signed 32-bit number, which puts any size computed from it to the test as well.
    huge[4] = '\xff';  // a record count far beyond the file
    huge[5] = '\xff';
    huge[6] = '\xff';
    huge[7] = '\x7f';
    // Folder serves three times: as the directory, as the name of the target list and as the trace
    // text of a failure.
    const struct {
        const char* Folder;
        QByteArray Bytes;
    } cases[] = {{"truncated", bytes.left(bytes.size() / 2)},
                 {"header", header},
                 {"count", huge},
                 {"empty", QByteArray()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder);
        Tmp.MakeDir(c.Folder);
        Tmp.WriteFile(QString(c.Folder) + "/species.dbf", c.Bytes);
        // Dlg outlives the single case, so the messages of the case before must go for the count
        // of one to hold.
        Dlg->Messages.clear();
        TformImportReridure2Specieslist form(Fixture.Main);
        Show(form);
        Run(form, Tmp.File(QString(c.Folder) + "/species.dbf"), c.Folder);
        // An ASSERT, because the lines below read element 0.
        ASSERT_EQ(Dlg->Messages.size(), 1);
        EXPECT_EQ(Dlg->Messages[0].Kind, ui::MessageKind::Error);
        EXPECT_TRUE(Dlg->Messages[0].Text.contains("species.dbf"))
            << Dlg->Messages[0].Text.toStdString();
        EXPECT_EQ(Taxa(ListID(c.Folder)), QStringList{});
    }
    // A vernacular-name file that repeats a number, or one far too large.
    Tmp.WriteFile("good/UTF8Taxa.txt", QByteArray("101\tBeuk\n101\tBeuken\n"));
    {
        Dlg->Messages.clear();
        TformImportReridure2Specieslist form(Fixture.Main);
        Show(form);
        Run(form, good + "species.dbf", "Repeated");
        // The message names the line of the second entry, the one that repeats the number. The
        // whole import stops there, although species.dbf itself is sound.
        EXPECT_EQ(Messages(), QStringList{"Duplicate species number 101 in '" + good +
                                          "UTF8Taxa.txt' (line 2)"});
        EXPECT_EQ(Taxa(ListID("Repeated")), QStringList{});
    }
    {
        QFile big(good + "UTF8Taxa.txt");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Opening for writing empties the file and resize then extends it to 65 MiB without data
        // being written by the test. The block closes the file before the import opens it.
        ASSERT_TRUE(big.resize(65LL * 1024 * 1024));
    }
    {
        Dlg->Messages.clear();
        TformImportReridure2Specieslist form(Fixture.Main);
        Show(form);
        Run(form, good + "species.dbf", "Huge");
        ASSERT_EQ(Dlg->Messages.size(), 1);
        // Only part of the text is compared, so the test does not depend on how the limit is
        // worded.
        EXPECT_TRUE(Dlg->Messages[0].Text.contains("UTF8Taxa.txt' is larger than"));
        EXPECT_EQ(Taxa(ListID("Huge")), QStringList{});
    }
    // A synonym whose accepted name is nowhere in the list.
    const QString dangling = Tmp.MakeDir("dangling");
    // 999 is the number of no record in the table and the target list is new, so the synonym has
    // nothing to refer to.
    WriteDbf(dangling, {{101, "FAGUSYL", "Fagus sylvatica", "", false, 101},
                        {103, "QUERROB", "Quercus pedunculata", "", true, 999}});
    Dlg->Messages.clear();
    TformImportReridure2Specieslist form(Fixture.Main);
    Show(form);
    Run(form, dangling + "species.dbf", "Dangling");
    // For a dBase table the row is the record's position, here the second. In a workbook the
    // heading counts as row 1, so its first data row is row 2.
    EXPECT_EQ(Log(form), QStringList{"Row 2: VALID_NR (999) is not present as an accepted name"});
    EXPECT_EQ(Messages(), QStringList{"Conflicts (1) with the target species list have been "
                                      "detected. The species list will therefore not be updated"});
    // 101 is a valid record, yet it is not stored either: one conflict undoes the whole import.
    EXPECT_EQ(Taxa(ListID("Dangling")), QStringList{});
}

// A number that no int holds is refused, where it was cut to another taxon's number (2^32 + 101
// became 101).
TEST_F(SpeciesListImportTest, NumbersBeyondAnIntAreRefusedAndNothingIsStored)
{
    // The cast comes before the shift because shifting a 32-bit int by 32 is undefined. The value
    // is 4294967397, whose low 32 bits are 101.
    constexpr qint64 Wide = (qint64(1) << 32) + 101;
    const struct {
        const char* Field;
        qint64 Species, Valid, Group;
    } cases[] = {
        {"SPECIES_NR", Wide, 101, 1},
        {"VALID_NR", 101, Wide, 1},
        {"GROUP", 101, 101, Wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Field);
        const QString folder = Tmp.MakeDir(c.Field);
        // The table gets its own field list instead of Reridure2Format::Species(): the wide value
        // has ten digits and needs number fields broad enough to hold it, here 12.
        dbf::Table::Create(folder + "species.dbf", {{"SPECIES_NR", 'N', 12, 0},
                                                     {"LETTERCODE", 'C', 7, 0},
                                                     {"ABBREVIAT", 'C', 60, 0},
                                                     {"SYNONYM", 'L', 1, 0},
                                                     {"VALID_NR", 'N', 12, 0},
                                                     {"GROUP", 'N', 12, 0}});
        dbf::Table table(folder + "species.dbf");
        table.Open();
        table.Append();
        // A double holds whole numbers exactly up to 2^53, so the wide value reaches the table
        // unchanged.
        table.SetValue("SPECIES_NR", double(c.Species));
        table.SetValue("LETTERCODE", QStringLiteral("FAGUSYL"));
        table.SetValue("ABBREVIAT", QStringLiteral("Fagus sylvatica"));
        table.SetValue("SYNONYM", false);
        table.SetValue("VALID_NR", double(c.Valid));
        table.SetValue("GROUP", double(c.Group));
        table.Post();
        table.Close();
        Dlg->Messages.clear();
        TformImportReridure2Specieslist form(Fixture.Main);
        Show(form);
        Run(form, folder + "species.dbf", c.Field);
        // Both arguments go into a single arg call, which fills the places in one pass, so a
        // percent sign in the path could not be taken for a place marker.
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("Number '4294967397' in field %1 of "
                                                         "record 1 of dBase table '%2' is out "
                                                         "of the range of numbers")
                                              .arg(c.Field, folder + "species.dbf")});
        EXPECT_EQ(Taxa(ListID(c.Field)), QStringList{});
    }
}

// ------------------------------------------------------------------------------ workbook

TEST_F(SpeciesListImportTest, AWorkbookGivesSynonymsTheirAcceptedCodeAndStoresTraits)
{
    const QString folder = Tmp.MakeDir("book");
    const QString file = folder + "species.xlsx";
    // The heading 'species_nr' is in lower case, the synonym stands before its accepted name, and
    // SYNONYM holds both booleans and the text 'false'; all of this must be accepted. Of the
    // traits, taxon 1 gives two values and taxon 2 one, as its leaf type is empty. Synonym 3 gives
    // none, which makes the three values counted below.
    WriteRows(file, {QJsonArray{"species_nr", "VALID_NR", "SYNONYM", "ABBREVIAT", "NATIVENAME",
                                "TRAIT_Leaf type", "TRAIT_Height"},
                     QJsonArray{3, 1, true, "Carex fusca", "", "narrow", 40},
                     QJsonArray{1, 1, false, "Carex nigra", "Zwarte zegge", "narrow", 50},
                     QJsonArray{2, 2, "false", "Carex nigrescens", "", "", 20}});
    TformImportReridure2Specieslist form(Fixture.Main);
    Show(form);
    Run(form, file, "Sedges");
    const int list = ListID("Sedges");
    EXPECT_EQ(Log(form), (QStringList{"Import succeeded", "Number of added taxon records: 3",
                                      "Number of updated taxon records: 0"}));
    // The workbook has no LETTERCODE column, so the codes are made from the names. Carex nigra
    // gives CARE + NIG. Carex nigrescens would give the same and gets CARENIA instead, while
    // synonym 3 takes over CARENIG from its accepted name 1.
    EXPECT_EQ(Taxa(list), (QStringList{"1|Carex nigra|Zwarte zegge|CARENIG|0|1|0",
                                       "2|Carex nigrescens||CARENIA|0|2|0",
                                       "3|Carex fusca||CARENIG|1|1|0"}));
    // The heading 'TRAIT_Leaf type' loses its prefix to become the description; the field name is
    // the same text in capitals without the space.
    EXPECT_EQ(Row("SELECT FieldName, Description, FieldType FROM Fields WHERE FieldDomainID = 3 "
                  "AND FieldName = 'LEAFTYPE'"),
              (QVariantList{"LEAFTYPE", "Leaf type", "C"}));
    // Values of accepted names only; an empty cell stores none.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TraitData d JOIN Taxa t ON t.ID = d.TaxonID WHERE "
                    "t.TaxonListID = ?",
                    {list}),
              3);
    // A successful import leaves the workbook alone in its folder, with no sorted copy and no
    // error log.
    EXPECT_EQ(Folder(folder).size(), 1);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
}

TEST_F(SpeciesListImportTest, WorkbookRowProblemsAreLoggedBesideTheSourceAndNothingIsStored)
{
    const QString folder = Tmp.MakeDir("book");
    const QString file = folder + "species.xlsx";
    // Sorted by SPECIES_NR below the heading, the two rows numbered 1 become rows 2 and 3, and 5
    // moves from row 2 to row 4. The log uses these sorted positions, which is why it names the
    // sorted copy.
    WriteRows(file, {QJsonArray{"SPECIES_NR", "VALID_NR", "SYNONYM", "ABBREVIAT", "GROUP"},
                     QJsonArray{5, 999, true, "Carex fusca", 1},
                     QJsonArray{1, 1, false, "Carex nigra", 1},
                     QJsonArray{1, 2, false, "", "x"}});
    // Takes the usual name of the log, so the import has to step aside to 'errors (2).log' and
    // leave this file untouched.
    Tmp.WriteFile("book/errors.log", QByteArray("the user's own log"));
    TformImportReridure2Specieslist form(Fixture.Main);
    Show(form);
    Run(form, file, "Sedges");
    const QString sorted = folder + "species_sorted.xlsx";
    const QString log = folder + "errors (2).log";
    // Row 3 is listed with four separate problems: the checks of a row go on after the first one
    // fails.
    EXPECT_EQ(Log(form),
              (QStringList{"Row 3: Duplicated SPECIES_NR 1",
                           "Row 3: in case of an accepted name SPECIES_NR (1) and VALID_NR (2) "
                           "should be the same",
                           "Row 3: ABBREVIAT is empty", "Row 3: GROUP id not correct",
                           "Row 4: VALID_NR (999) is not present as an accepted name",
                           "Reported rows match with the rows in the sorted Excel file '" +
                               sorted + "'"}));
    EXPECT_EQ(Messages(), QStringList{"Conflicts with the target species list have been "
                                      "detected. The species list will therefore not be "
                                      "updated\nErrors are log to '" +
                                      log + "'"});
    EXPECT_EQ(Taxa(ListID("Sedges")), QStringList{});
    EXPECT_EQ(Tmp.ReadFile("book/errors.log"), QByteArray("the user's own log"));
    EXPECT_TRUE(QFile::exists(sorted));
    EXPECT_TRUE(Tmp.ReadFile("book/errors (2).log").startsWith("Row 3: Duplicated SPECIES_NR 1\n"));

    // A missing column ends the import with its name.
    WriteRows(file, {QJsonArray{"SPECIES_NR", "VALID_NR", "ABBREVIAT"}, QJsonArray{1, 1, "Poa"}});
    // The same form is used again, so the messages of the first run are removed before the second.
    Dlg->Messages.clear();
    Run(form, file, "Sedges");
    EXPECT_EQ(Messages(), QStringList{"Column SYNONYM is missing"});
}

// The log cannot be written where its name leads (a link into a folder that is gone): the warning
// says so with the reason and names no log; the rows are still listed in the window.
TEST_F(SpeciesListImportTest, ALogThatCannotBeWrittenIsReportedAsNotWritten)
{
    const QString folder = Tmp.MakeDir("book");
    const QString file = folder + "species.xlsx";
    WriteRows(file, {QJsonArray{"SPECIES_NR", "VALID_NR", "SYNONYM", "ABBREVIAT"},
                     QJsonArray{1, 2, false, "Carex nigra"}});
    // The first argument is the target, the second the link itself. The target's folder does not
    // exist, and QFile::exists is false for such a link, so the name errors.log looks free until
    // it is opened for writing.
    ASSERT_TRUE(QFile::link(Tmp.Path() + "/gone/errors.log", folder + "errors.log"));
    TformImportReridure2Specieslist form(Fixture.Main);
    Show(form);
    Run(form, file, "Sedges");
    // The reason at the end is the system's own text for a missing path, as Unix systems give it.
    EXPECT_EQ(Messages(), QStringList{"Conflicts with the target species list have been "
                                      "detected. The species list will therefore not be "
                                      "updated\nThe errors could not be logged to '" +
                                      folder + "errors.log': No such file or directory"})
        << Messages().join('|').toStdString();
    // value(0) gives an empty string when the log has no lines, so the check fails without reading
    // past the end.
    EXPECT_EQ(Log(form).value(0),
              "Row 2: in case of an accepted name SPECIES_NR (1) and "
              "VALID_NR (2) should be the same");
    // Trying to write the log must not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(Tmp.Path() + "/gone"));
    EXPECT_EQ(Taxa(ListID("Sedges")), QStringList{});
}

TEST_F(SpeciesListImportTest, TheSortedCopyIsNamedAfterTheWorkbookInItsOwnFolder)
{
    // In the first case the folder name contains '.xlsx' too, so replacing that text throughout
    // the path would lead to another folder. In the second the extension is in capitals: it has to
    // be recognised, and the copy gets it in lower case.
    const struct {
        const char* Folder;
        const char* File;
        const char* Sorted;
    } cases[] = {{"a.xlsx.d", "species.xlsx", "species_sorted.xlsx"},
                 {"upper", "List.XLSX", "List_sorted.xlsx"}};
    TformImportReridure2Specieslist form(Fixture.Main);
    Show(form);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const QString folder = Tmp.MakeDir(c.Folder);
        // An accepted name whose VALID_NR differs from its own number is a conflict, and it takes
        // a conflict for the sorted copy and the log to be left behind.
        WriteRows(folder + c.File, {QJsonArray{"SPECIES_NR", "VALID_NR", "SYNONYM", "ABBREVIAT"},
                                    QJsonArray{1, 2, false, "Carex nigra"}});
        // One form serves both cases, so its log would otherwise still hold the lines of the
        // first.
        form.lstLog->clear();
        Dlg->Messages.clear();
        Run(form, folder + c.File, "Sedges");
        EXPECT_EQ(Messages(), QStringList{specieslistimport::WorkbookConflicts.arg(
                                  folder + "errors.log")});
        const QString sorted = folder + c.Sorted;
        EXPECT_EQ(Log(form).join('|'),
                  "Row 2: in case of an accepted name SPECIES_NR (1) and VALID_NR (2) should be "
                  "the same|Reported rows match with the rows in the sorted Excel file '" +
                      sorted + "'");
        // The three files are the workbook, its sorted copy and the log, so nothing else is left
        // in the folder.
        EXPECT_EQ(Folder(folder).size(), 3) << Folder(folder).join('|').toStdString();
        EXPECT_TRUE(QFile::exists(sorted));
        EXPECT_TRUE(QFile::exists(folder + "errors.log"));
    }
    EXPECT_EQ(Taxa(ListID("Sedges")), QStringList{});
}

TEST_F(SpeciesListImportTest, TheTaxonListWindowOpensTheImportAndShowsTheNewList)
{
    TformManageTaxonLists lists(Fixture.Main);
    Show(lists);
    const QString folder = Tmp.MakeDir("legacy");
    WriteDbf(folder, Sample);
    // Here the window under test creates the import form, so Run works on the form handed to the
    // handler. It is registered first because the form opens within the trigger below.
    WhenModal<TformImportReridure2Specieslist>(
        [&](TformImportReridure2Specieslist& form) { Run(form, folder + "species.dbf", "New list"); });
    lists.actImportReridure2->trigger();
    // The list must be found in the window's own data set, not just in the database, so the window
    // has to reload after the import.
    EXPECT_GE(RowOf(*lists.ClientDataSet1, "Name", "New list"), 0);
    // The reload must not leave the window with changes that seem to wait for saving.
    EXPECT_TRUE(lists.IsSaved());
}

}  // namespace
}  // namespace reftest
