// The reference-data windows on a copy of the fixture database: edits written through and seen
// from a second connection, refusals with their messages and the rows unchanged, merges that
// leave nothing pointing at a deleted row, workbooks written by openpyxl and read back by it.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include "GridCase.h"
#include "core/KSFields.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/DataNavigator.h"
#include "reference/Forms/AddFieldForm.h"
#include "reference/Forms/ExportCustodiansForm.h"
#include "reference/Forms/ManageCovervaluesForm.h"
#include "reference/Forms/ManageCustodiansForm.h"
#include "reference/Forms/ManageDataFieldsForm.h"
#include "reference/Forms/ManageDatasetForm.h"
#include "reference/Forms/ManageDatasetsForm.h"
#include "reference/Forms/ManageLookupTablesForm.h"
#include "reference/Forms/ManageProfilesForm.h"
#include "reference/Forms/ManageProjectsForm.h"
#include "reference/Forms/ManageUsersForm.h"
#include "reference/Forms/PicklistDataFieldsForm.h"
#include <QListWidget>
#include "core/GeneralFunctions.h"

namespace {

using reftest::GridCase;
using ui::NavButton;

// Runs python3 with openpyxl; the script gets the file as sys.argv[1] and JSON on stdin.
QByteArray Python(const QString& script, const QString& file, const QByteArray& input = {})
{
    // A script that fails or runs longer than 30000 ms marks the test as failed but does not stop
    // it: whatever was printed is still returned. A caller then gets empty or partial output, so
    // the tests that index into the result assert its size first.
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script, file});
    python.write(input);
    // Closing the channel gives the script its end of input. json.load(sys.stdin) in WriteXlsx
    // reads up to that end and would otherwise wait until the time limit.
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        ADD_FAILURE() << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

// A workbook of text and number cells written by openpyxl (null leaves a cell empty).
void WriteXlsx(const QString& file, const QJsonArray& rows)
{
    // Every inner array becomes one sheet row, in order and without a title row of its own; a test
    // that needs titles passes them as the first row. An empty outer array gives a workbook
    // without filled cells, which the custodian import uses as its "empty.xlsx" case.
    Python("import json, sys, openpyxl\n"
           "wb = openpyxl.Workbook(); ws = wb.active\n"
           "for r in json.load(sys.stdin): ws.append(r)\n"
           "wb.save(sys.argv[1])\n",
           file, QJsonDocument(rows).toJson());
}

// Gives the active sheet as an array of rows, with empty cells as null and numbers as JSON
// numbers. Index 0 is the first sheet row, so for a sheet with titles the data start at index 1.
// If the script prints no valid JSON the result is an empty array, not an error.
QJsonArray ReadXlsx(const QString& file)
{
    return QJsonDocument::fromJson(
               Python("import json, sys, openpyxl\n"
                      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                      "print(json.dumps([list(r) for r in ws.iter_rows(values_only=True)]))\n",
                      file))
        .array();
}

// The tests share one pattern. Rows are prepared through Other, the answers, file names and inputs
// a dialog will ask for are queued in Dlg, and then a button or action is triggered. A queue has
// to be filled before the click, because the form asks for its value during the click. Afterwards
// Messages() and the rows in the database are compared.
class ReferenceWindowsTest : public GridCase {
protected:
    void SetUp() override
    {
        // The base class comes first: the statements below already use its connection Other and
        // its Count().
        GridCase::SetUp();
        // The profile that the sample datasets name, with the standard fields.
        testsupport::Exec(Other, "INSERT OR IGNORE INTO Profiles (ID, Name) VALUES (1, 'Standard')");
        // Profile 1 is filled only when it has no rows, so existing rows are not doubled. Order is
        // the field id and every field is shown. The comparisons ID = 6 and ID = 1 yield 1 or 0,
        // so field 6 is the one mandatory field and field 1 the one read-only field.
        if (Count("SELECT count(*) FROM ProfileData WHERE ProfileID = 1") == 0)
            testsupport::Exec(Other,
                              "INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\", "
                              "Mandatory, ReadOnly) SELECT 1, ID, ID, 1, ID = 6, ID = 1 FROM Fields "
                              "WHERE FieldDomainID = 1 AND ID <= 36");
    }
    // Builds a path in the root directory of the main fixture. It creates nothing; a test writes
    // the file itself or queues the name for an export.
    QString File(const QString& name) { return QDir(Fixture.Main.Root.path()).filePath(name); }
};

// ------------------------------------------------------------------ field dialog

TEST_F(ReferenceWindowsTest, FieldDialogChecksWidthAndMapsTypes)
{
    // One dialog is saved again and again with other values. SaveField() returns whether the
    // values were accepted, and FieldValues() then shows how the chosen type letter was translated
    // into FieldType, Width, Decimals and DataTypeID.
    TformAddField form(Fixture.Main);
    form.SetFieldDomain(doHeaderData);
    form.SetManageMode(true);
    Show(form);
    form.edtName->setText("SOILDEPTH");
    form.edtDescription->setText("Soil depth");
    form.cmxFieldType->setCurrentIndex(form.cmxFieldType->findData("N"));
    // The width must exceed decimals + 1. With 4 decimals the limit is 5, so width 5 is refused
    // and width 6 is the smallest that passes.
    form.edtLength->setValue(5);
    form.edtDecimals->setValue(4);
    EXPECT_FALSE(form.SaveField());
    EXPECT_EQ(Messages(), QStringList{"Width must be greater then decimals + 1"});
    form.edtLength->setValue(6);
    ASSERT_TRUE(form.SaveField());
    EXPECT_EQ(form.FieldValues().DataTypeID, dtReal);
    // Type N covers two data types: with 4 decimals it became dtReal, and with 0 decimals the same
    // field becomes dtInteger.
    form.edtDecimals->setValue(0);
    ASSERT_TRUE(form.SaveField());
    EXPECT_EQ(form.FieldValues().DataTypeID, dtInteger);

    // A date is kept as text: the letter D turns into a C field of width 8 without decimals,
    // whatever the width and decimals held before. Only DataTypeID still tells it from an ordinary
    // text field. L likewise turns into N with dtBoolean.
    form.cmxFieldType->setCurrentIndex(form.cmxFieldType->findData("D"));
    ASSERT_TRUE(form.SaveField());
    EXPECT_EQ(form.FieldValues().FieldType, "C");
    EXPECT_EQ(form.FieldValues().Width, 8);
    EXPECT_EQ(form.FieldValues().Decimals, 0);
    EXPECT_EQ(form.FieldValues().DataTypeID, dtDate);
    form.cmxFieldType->setCurrentIndex(form.cmxFieldType->findData("L"));
    ASSERT_TRUE(form.SaveField());
    EXPECT_EQ(form.FieldValues().FieldType, "N");
    EXPECT_EQ(form.FieldValues().DataTypeID, dtBoolean);
    // Manage mode stores nothing itself.
    EXPECT_EQ(Count("SELECT count(*) FROM Fields WHERE FieldName = 'SOILDEPTH'"), 0);

    // The name is still SOILDEPTH, which was accepted four times above, so this refusal is caused
    // by the description alone. The width message is still in the list, hence last().
    form.edtDescription->setText("remarks");
    EXPECT_FALSE(form.SaveField());
    EXPECT_EQ(Messages().last(), "Field description already in use.");
}

// The check acts on every change of the text, not just on keys: the 11 letters given with setText
// are cut to 10 as well. A digit is refused in first place but accepted after a letter, and
// letters are turned into capitals. Two messages in total show that typing "a1_" raised none.
TEST_F(ReferenceWindowsTest, FieldNameIsCheckedAsItIsTyped)
{
    TformAddField form(Fixture.Main);
    Show(form);
    QTest::keyClicks(form.edtName, "1");
    EXPECT_EQ(form.edtName->text(), "");
    QTest::keyClicks(form.edtName, "a1_");
    EXPECT_EQ(form.edtName->text(), "A1_");
    form.edtName->setText("ABCDEFGHIJK");
    EXPECT_EQ(form.edtName->text(), "ABCDEFGHIJ");
    EXPECT_EQ(Messages(), (QStringList{"Illegal character",
                                       "Field name may not be longer than 10 characters"}));
}

// In contrast to manage mode, SaveField() here writes the new field to Fields and also appends it
// to the profile set with SetProfileID(). FieldID() gives the id of the stored row, and the
// queries below depend on it.
TEST_F(ReferenceWindowsTest, StoreModeKeepsTheMarksAndAddsTheFieldAtTheEndOfTheProfile)
{
    TformAddField form(Fixture.Main);
    form.SetProfileID(1);
    form.SetStoreInProfile(true);
    Show(form);
    form.edtName->setText("SOILDEPTH");
    form.edtDescription->setText("Soil depth");
    form.cmxFieldType->setCurrentIndex(form.cmxFieldType->findData("N"));
    form.edtLength->setValue(4);
    // Only the maximum is entered. The untouched minimum is stored as 0.0, not as null. The domain
    // was not set either, and the row is expected in domain 1.
    form.edtValMax->setValue(5);
    form.chkMandatory->setChecked(true);
    form.chkReadOnly->setChecked(true);
    ASSERT_TRUE(form.SaveField());
    ASSERT_GT(form.FieldID(), 0);
    EXPECT_EQ(Row("SELECT FieldDomainID, FieldType, DataTypeID, ValMin, ValMax, Mandatory, "
                  "ReadOnly FROM Fields WHERE ID = ?",
                  {form.FieldID()}),
              (QVariantList{1, "N", 1, 0.0, 5.0, 1, 1}));
    // The first column is a comparison that SQLite returns as 1 or 0. It is 1 when the new row
    // holds the highest Order in the profile, so the test needs no fixed number of rows.
    EXPECT_EQ(Row("SELECT \"Order\" = (SELECT max(\"Order\") FROM ProfileData WHERE ProfileID = "
                  "1), \"Show\" FROM ProfileData WHERE ProfileID = 1 AND FieldID = ?",
                  {form.FieldID()}),
              (QVariantList{1, 1}));
}

// ------------------------------------------------------------------ lookup tables

TEST_F(ReferenceWindowsTest, NewLookupTablesGetTheirFileNamesAndDoNotCollide)
{
    TformManageLookupTables form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet1;
    const qint64 tables = Count("SELECT count(*) FROM LookupTables");
    // Two tables are posted without any input. A single one could not show a collision; the second
    // must get a different file name that still starts with the same nine letters x. The third
    // insert, with a description, takes its file name from that text instead.
    for (int i = 0; i < 2; ++i) {
        form.DBNavigator1->Button(NavButton::Insert)->click();
        form.DBNavigator1->Button(NavButton::Post)->click();
    }
    form.DBNavigator1->Button(NavButton::Insert)->click();
    set.SetFieldValue(set.FieldIndex("Description"), "Soil types");
    form.DBNavigator1->Button(NavButton::Post)->click();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
    EXPECT_EQ(Count("SELECT count(*) FROM LookupTables"), tables + 3);
    EXPECT_EQ(Count("SELECT count(*) FROM LookupTables WHERE FileName LIKE 'xxxxxxxxx%'"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM LookupTables WHERE FileName = 'Soil types.dbf' AND "
                    "Description = 'Soil types'"),
              1);
}

// The refusal must come from a look at Fields.LookupTableID. The message names the fields by name
// and not in the order of insertion: SOIL_SP is inserted first but listed last. Fields of both
// domains count, as SOIL_SP is in domain 2 and SOIL in domain 1.
TEST_F(ReferenceWindowsTest, ALookupTableThatFieldsNameIsKeptEvenWithoutItems)
{
    // Two empty tables: no foreign key stops either delete, only the fields that name one.
    testsupport::Exec(Other, "INSERT INTO LookupTables (FileName, Description) VALUES "
                             "('Soil types.dbf', 'Soil types'), ('Spare.dbf', 'Spare')");
    const qint64 soil =
        Row("SELECT ID FROM LookupTables WHERE FileName = 'Soil types.dbf'").at(0).toLongLong();
    const qint64 spare =
        Row("SELECT ID FROM LookupTables WHERE FileName = 'Spare.dbf'").at(0).toLongLong();
    // The numbered parameter ?1 occurs twice, so one bound value serves both rows.
    testsupport::Exec(Other,
                      "INSERT INTO Fields (FieldDomainID, LookupTableID, DataTypeID, FieldName, "
                      "FieldType, Width, Description) VALUES (2, ?1, 0, 'SOIL_SP', 'C', 4, "
                      "'Soil under species'), (1, ?1, 0, 'SOIL', 'C', 4, 'Soil type')",
                      {soil});
    TformManageLookupTables form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet1;
    set.SetCurrentRow(RowOf(set, "ID", soil));
    form.DBNavigator1->Button(NavButton::Delete)->click();
    EXPECT_EQ(Messages(), QStringList{TformManageBase::DeleteRefused +
                                      "\n\nLookup table 'Soil types' is used by field(s) SOIL, "
                                      "SOIL_SP"});
    EXPECT_EQ(Count("SELECT count(*) FROM LookupTables WHERE ID = ?", {soil}), 1);
    // After a refusal the grid still stands on the same row, so the user sees which table was
    // meant.
    EXPECT_EQ(set.CurrentValue("ID").toLongLong(), soil);

    // The earlier refusal is cleared so that the empty list below speaks for the second delete
    // alone.
    Dlg->Messages.clear();
    set.SetCurrentRow(RowOf(set, "ID", spare));
    form.DBNavigator1->Button(NavButton::Delete)->click();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
    EXPECT_EQ(Count("SELECT count(*) FROM LookupTables WHERE ID = ?", {spare}), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM LookupTables WHERE ID = ?", {soil}), 1);
}

// A merge has to redirect LookupDataID in several tables before the source row goes. One table is
// prepared here for corvane and one for species values, while the header values come from the
// fixture.
TEST_F(ReferenceWindowsTest, MergingALookupItemMovesEveryUseInOneStep)
{
    // Two countries; the first is used by header values, species values and corvane rows.
    const qint64 nl = Row("SELECT ID FROM LookupData WHERE LookupTableID = 3 AND Code = 'NL'")
                          .at(0).toLongLong();
    const qint64 be = Row("SELECT ID FROM LookupData WHERE LookupTableID = 3 AND Code = 'BE'")
                          .at(0).toLongLong();
    testsupport::Exec(Other, "INSERT INTO corvane (PlotObservationID, LookupDataID) VALUES (1, ?)",
                      {nl});
    testsupport::Exec(Other,
                      "INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, "
                      "LookupDataID) VALUES (1, 2, ?)",
                      {nl});
    // The number is taken before the merge and must be above zero, or the comparison afterwards
    // would prove nothing. That comparison also relies on BE having no header values at the start:
    // all of BE's uses must be those that came from NL.
    const qint64 header =
        Count("SELECT count(*) FROM PlotObservationHeaderData WHERE LookupDataID = ?", {nl});
    ASSERT_GT(header, 0);
    {
        // The guard lives for this block, so it is gone again before the results are counted.
        sqlite::ForeignKeysGuard keys(Db().DBMain);
        // Merging an item with itself is an error, since the source row is deleted at the end. The
        // exception has to come before any change, because the next line still needs the row.
        EXPECT_THROW(Db().MergeLookupItems(nl, nl), std::invalid_argument);
        Db().MergeLookupItems(nl, be);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM LookupData WHERE ID = ?", {nl}), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM PlotObservationHeaderData WHERE LookupDataID = ?", {be}),
              header);
    EXPECT_EQ(Count("SELECT count(*) FROM corvane WHERE LookupDataID = ?", {be}), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM SpeciesObservationData WHERE LookupDataID = ?", {be}), 1);
}

// A cover scale is a lookup item with its own CoverCodes rows, and species observations point at
// those codes, not at the scale. The merge therefore has to carry over two levels: the codes to
// the new scale, and the observations to codes that exist there.
TEST_F(ReferenceWindowsTest, MergingACoverScaleMovesItsCodesAndTheSpeciesRecords)
{
    const qint64 scale = Row("SELECT ID FROM LookupData WHERE LookupTableID = 2 AND Code = '01'")
                             .at(0).toLongLong();
    testsupport::Exec(Other,
                      "INSERT INTO LookupData (LookupTableID, Code, Description1) VALUES (2, "
                      "'zz', 'Copy')");
    const qint64 copy = Row("SELECT ID FROM LookupData WHERE Code = 'zz'").at(0).toLongLong();
    testsupport::Exec(Other, "INSERT INTO CoverCodes (LookupDataID, Code) VALUES (?, '4')", {copy});
    // The source scale has this many codes, say n, and the copy starts with one, '4'. After the
    // merge n are expected and not n + 1, so a code may not end up twice under the scale that
    // stays.
    const qint64 codes = Count("SELECT count(*) FROM CoverCodes WHERE LookupDataID = ?", {scale});
    Db().MergeLookupItems(scale, copy);
    EXPECT_EQ(Count("SELECT count(*) FROM LookupData WHERE ID = ?", {scale}), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM CoverCodes WHERE LookupDataID = ?", {copy}), codes);
    // The LEFT JOIN keeps observations whose code no longer exists. For those c.LookupDataID is
    // null and the <> test would not be true, so c.ID IS NULL is needed to count them. Zero means
    // that every species observation names a code of the scale that stayed.
    EXPECT_EQ(Count("SELECT count(*) FROM SpeciesObservations s LEFT JOIN CoverCodes c ON c.ID = "
                    "s.CovercodeID WHERE c.ID IS NULL OR c.LookupDataID <> ?",
                    {copy}),
              0);
}

// ------------------------------------------------------------------ data fields

TEST_F(ReferenceWindowsTest, FieldNamesFollowTheNameRule)
{
    // The pairs cover both sides of the rule: a name may start with an underscore and contain
    // digits, but a digit may not come first, a hyphen may not occur, and 11 characters are one
    // too many. An accepted name must not produce a message.
    const struct {
        QString Name;
        bool Valid;
        QString Message;
    } cases[] = {{"_A1", true, {}},
                 {"COVER2", true, {}},
                 {"1ABC", false, "Illegal character '1' in field name"},
                 {"AB-C", false, "Illegal character '-' in field name"},
                 {"ABCDEFGHIJK", false, "A field name may not contain more than 10 characters"},
                 {"", false, "A field name may not be empty"}};
    for (const auto& c : cases) {
        Dlg->Messages.clear();
        EXPECT_EQ(TformManageDataFields::IsValidFieldName(c.Name), c.Valid) << c.Name.toStdString();
        EXPECT_EQ(Messages(), c.Message.isEmpty() ? QStringList{} : QStringList{c.Message});
    }
}

// Three attempts on one open form: a standard field, a field with data without the manager role,
// and the same field with that role. Only the last may delete, and then the field, its header
// values and its profile rows go together.
TEST_F(ReferenceWindowsTest, DeletingAFieldRemovesItsDataInOneStepAndNeedsTheManagerRole)
{
    // The id is chosen here, so that the values, the profile row and the checks can name the field
    // directly. The single header value stored for it is the 1 in the "holds 1 values" message.
    testsupport::Exec(Other,
                      "INSERT INTO Fields (ID, FieldDomainID, FieldName, FieldType, Width, "
                      "Decimals, Description, DataTypeID) VALUES (60, 1, 'SOIL', 'C', 5, 0, "
                      "'Soil', 0)");
    testsupport::Exec(Other,
                      "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                      "ValueString) VALUES (1, 60, 'sand')");
    testsupport::Exec(Other,
                      "INSERT INTO ProfileData (ProfileID, FieldID) VALUES (1, 60)");
    TformManageDataFields form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet2;
    // A standard field stays.
    set.SetCurrentRow(RowOf(set, "FieldName", "REMARKS"));
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Messages(), QStringList{TformManageDataFields::ProtectedField});

    set.SetCurrentRow(RowOf(set, "ID", 60));
    // The roles are changed while the form is open, so they have to be looked up at the moment of
    // the delete. Yes is queued, which means that the refusal cannot be put down to a question
    // answered with No.
    Fixture.Main.Roles = {arViewer, arEditor};
    Dlg->Answers.enqueue(ui::Answer::Yes);
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Messages().last(),
              "Field 'Soil' holds 1 values; only a user with the manager role may delete it");
    EXPECT_EQ(Count("SELECT count(*) FROM Fields WHERE ID = 60"), 1);

    Fixture.Main.Roles = {arViewer, arEditor, arManager};
    Dlg->Answers.enqueue(ui::Answer::Yes);
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Dlg->Questions.last(),
              "Are you sure you want to delete field 'Soil'? All related data will also be "
              "deleted");
    EXPECT_EQ(Count("SELECT count(*) FROM Fields WHERE ID = 60"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM PlotObservationHeaderData WHERE FieldID = 60"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM ProfileData WHERE FieldID = 60"), 0);
    // RowOf gives -1 for a row it does not find: the row has left the open grid too, not just the
    // database.
    EXPECT_EQ(RowOf(set, "ID", 60), -1);
    EXPECT_TRUE(form.IsSaved());
}

TEST_F(ReferenceWindowsTest, MergingAFieldTakesItsHistoryAlongAndTurnsNumbersIntoText)
{
    // Source and target differ in type on purpose. Field 60 keeps its values in ValueInteger and
    // field 61 in ValueString, so moving the FieldID alone would leave values in the wrong column.
    testsupport::Exec(Other,
                      "INSERT INTO Fields (ID, FieldDomainID, FieldName, FieldType, Width, "
                      "Decimals, Description, DataTypeID) VALUES (60, 1, 'DEPTH', 'N', 3, 0, "
                      "'Depth', 1), (61, 1, 'DEPTHTXT', 'C', 10, 0, 'Depth text', 0)");
    // Two records of one plot observation: a current value 12 and an earlier value 11 marked
    // Deleted. Both must arrive as text, "12" and "11", with ValueInteger emptied and the mark
    // kept, so that the history does not turn into a second current value.
    testsupport::Exec(Other,
                      "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                      "ValueInteger, Deleted) VALUES (1, 60, 12, NULL), (1, 60, 11, 1)");
    // Profile 1 holds both fields. Redirecting row 60 to 61 would list field 61 twice, so one row
    // must remain after the merge.
    testsupport::Exec(Other,
                      "INSERT INTO ProfileData (ProfileID, FieldID) VALUES (1, 60), (1, 61)");
    {
        sqlite::ForeignKeysGuard keys(Db().DBMain);
        Db().MergeFields(60, 61, dtInteger, dtText, 36);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM Fields WHERE ID = 60"), 0);
    EXPECT_EQ(testsupport::Rows(Other,
                                "SELECT ValueString, ValueInteger, Deleted FROM "
                                "PlotObservationHeaderData WHERE FieldID = 61 ORDER BY ID"),
              (QList<QVariantList>{{"12", QVariant(), QVariant()}, {"11", QVariant(), 1}}));
    EXPECT_EQ(Count("SELECT count(*) FROM ProfileData WHERE ProfileID = 1 AND FieldID IN (60, 61)"),
              1);

    // Species fields take their species-record values along; fields of two domains never merge.
    testsupport::Exec(Other,
                      "INSERT INTO Fields (ID, FieldDomainID, FieldName, FieldType, Width, "
                      "Decimals, Description, DataTypeID) VALUES (62, 2, 'VITAL', 'C', 10, 0, "
                      "'Vitality', 0), (63, 2, 'VITALITY', 'C', 10, 0, 'Vitality 2', 0)");
    testsupport::Exec(Other,
                      "INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, "
                      "ValueString) SELECT MIN(ID), 62, 'good' FROM SpeciesObservations");
    {
        sqlite::ForeignKeysGuard keys(Db().DBMain);
        // Field 62 is a species field and field 61 a header field, whose values are in different
        // tables. The exception must leave field 62 in place, as the valid merge two lines below
        // starts from it.
        EXPECT_THROW(Db().MergeFields(62, 61, dtText, dtText, 36), std::invalid_argument);
        EXPECT_EQ(Count("SELECT count(*) FROM Fields WHERE ID = 62"), 1);
        Db().MergeFields(62, 63, dtText, dtText, 36);
    }
    EXPECT_EQ(testsupport::Rows(Other, "SELECT FieldID, ValueString FROM SpeciesObservationData"),
              (QList<QVariantList>{{63, "good"}}));
    EXPECT_EQ(Count("SELECT count(*) FROM Fields WHERE ID = 62"), 0);
}

// Three files test three outcomes: a wrong title refuses the file, one bad field name refuses it
// even when another row is good, and a valid file stores what it can and counts the rest as
// declined.
TEST_F(ReferenceWindowsTest, FieldDefinitionImportChecksTheFileAndStoresAllOrNothing)
{
    QJsonArray titles;
    for (const QString& t : TformManageDataFields::ImportTitles) titles.append(t);
    // Builds one row of 18 cells in the order of ImportTitles. Only the cells that the cases vary
    // are parameters: name, width, field group and minimum. The maximum is 10.5 in every row.
    auto row = [](const QString& name, const QJsonValue& width, const QJsonValue& group,
                  const QJsonValue& valMin) {
        return QJsonArray{1, 1, group, QJsonValue(), name, "N", width, 0, "Imported " + name, 1,
                          QJsonValue(), 0, 0, valMin, 10.5, QJsonValue(), QJsonValue(),
                          QJsonValue()};
    };
    QJsonArray lowerTitles = titles;
    // Index 17 is the last title. This file differs from a correct one just there, so the titles
    // are compared with their letter case.
    lowerTitles[17] = "metadata";
    const QString wrongTitles = File("wrong.xlsx");
    WriteXlsx(wrongTitles, {lowerTitles, row("GOOD", 4, 2, -2.5)});
    const QString badName = File("badname.xlsx");
    WriteXlsx(badName, {titles, row("GOOD", 4, 2, -2.5), row("1BAD", 4, 2, 0)});
    const QString good = File("good.xlsx");
    // The second row holds a text as width and 0 as group, and is accepted all the same. The third
    // row, COV_TOTAL, is the one that is declined; it does not hold back the other two.
    WriteXlsx(good, {titles, row("GOOD", 4, 2, -2.5), row("WIDTHTXT", "abc", 0, QJsonValue()),
                     row("COV_TOTAL", 4, QJsonValue(), 0)});

    TformManageDataFields form(Fixture.Main);
    Show(form);
    const qint64 fields = Count("SELECT count(*) FROM Fields");
    for (const QString& file : {wrongTitles, badName}) {
        Dlg->FileNames.enqueue(file);
        form.actImport->trigger();
    }
    EXPECT_EQ(Messages(), (QStringList{"Incorrect file with data field definitions",
                                       "Illegal character '1' in field name"}));
    // "badname.xlsx" has the valid row GOOD before the bad one. The unchanged count shows that
    // GOOD was not stored, so the names are settled before anything is kept.
    EXPECT_EQ(Count("SELECT count(*) FROM Fields"), fields);

    Dlg->FileNames.enqueue(good);
    form.actImport->trigger();
    EXPECT_EQ(Messages().last(), "2 field definitions have been accepted, 1 have been declined");
    EXPECT_EQ(Row("SELECT FieldGroupID, Width, ValMin, ValMax FROM Fields WHERE FieldName = "
                  "'GOOD'"),
              (QVariantList{2, 4, -2.5, 10.5}));
    // The lenient readings of the second row: group 0 is stored as 1, the width "abc" as 0, and an
    // empty minimum stays null where a number would otherwise act as a limit.
    EXPECT_EQ(Row("SELECT FieldGroupID, Width, ValMin FROM Fields WHERE FieldName = 'WIDTHTXT'"),
              (QVariantList{1, 0, QVariant()}));
}

// ------------------------------------------------------------------ cover scales

TEST_F(ReferenceWindowsTest, CoverValuesExportLeavesOutScale00AndIsOrderedByScaleCode)
{
    // The fixture's scale "00" (percentages) holds codes that the export leaves out.
    ASSERT_GT(Count("SELECT count(*) FROM CoverCodes c JOIN LookupData l ON l.ID = "
                    "c.LookupDataID WHERE l.LookupTableID = 2 AND l.Code = '00'"),
              0);
    // The count of scale "00" codes above must be positive, because otherwise an export that
    // filtered nothing would pass as well.
    TformManageCovervalues form(Fixture.Main);
    Show(form);
    // In this database the form offers the export alone; the next test shows the import button for
    // a database where IsEVADb() holds.
    EXPECT_FALSE(form.btnImport->isVisible());
    const QString file = File("covers.xlsx");
    Dlg->FileNames.enqueue(file);
    form.ExportCoverValues();
    const QJsonArray rows = ReadXlsx(file);
    ASSERT_GT(rows.size(), 1);
    EXPECT_EQ(rows[0].toArray(), (QJsonArray{"ID", "Cover scale", "Description", "Cover code",
                                             "Percentage_mean", "Percentage_min",
                                             "Percentage_max"}));
    EXPECT_EQ(rows.size() - 1,
              Count("SELECT count(*) FROM CoverCodes c JOIN LookupData l ON l.ID = "
                    "c.LookupDataID WHERE l.Code <> '00'"));
    QString previous;
    // Starts at 1 to pass over the titles. The empty text in previous is not greater than any
    // scale code, so the first comparison holds. Equal neighbours are allowed, as one scale has
    // several codes. The ids must come back as numbers, since the import finds its rows by them.
    for (int r = 1; r < rows.size(); ++r) {
        const QString scale = rows[r].toArray()[1].toString();
        EXPECT_NE(scale, "00");
        EXPECT_LE(previous, scale);
        EXPECT_TRUE(rows[r].toArray()[0].isDouble());
        previous = scale;
    }
}

TEST_F(ReferenceWindowsTest, EvaCoverPercentagesComeBackFromTheEditedWorkbookWholeOrNotAtAll)
{
    // A database of the European Vegetation Archive: its taxon lists are mapped to the
    // archive's taxonomy.
    testsupport::Exec(Other, "CREATE TABLE _Qmr_TaxaCrosswalk (ID INTEGER)");
    testsupport::Exec(Other, "CREATE TABLE _Qmr_Taxa (ID INTEGER)");
    // SQLite has no "add column if missing", and adding a column that exists is an error, so the
    // table is asked for the column first.
    if (Count("SELECT count(*) FROM pragma_table_info('TaxonLists') WHERE name = "
              "'QmrTaxonlistID'") == 0)
        testsupport::Exec(Other, "ALTER TABLE TaxonLists ADD COLUMN QmrTaxonlistID INTEGER");
    testsupport::Exec(Other, "UPDATE TaxonLists SET QmrTaxonlistID = 1");
    // The tables and the column were added from the second connection while the database was
    // already open. It is closed and opened again so that IsEVADb() is judged on the changed
    // schema, and the form is made after that.
    Db().Close();
    ASSERT_TRUE(Db().Open(Path));
    ASSERT_TRUE(Db().IsEVADb());

    TformManageCovervalues form(Fixture.Main);
    Show(form);
    EXPECT_TRUE(form.btnImport->isVisible());
    const QString file = File("covers.xlsx");
    Dlg->FileNames.enqueue(file);
    form.ExportCoverValues();
    QJsonArray rows = ReadXlsx(file);
    ASSERT_GT(rows.size(), 2);
    // Sheet rows 2 and 3. JSON has a single number type, so the id is read as a double and turned
    // back into an integer.
    const qint64 first = qint64(rows[1].toArray()[0].toDouble());
    const qint64 second = qint64(rows[2].toArray()[0].toDouble());
    auto percentages = [&](qint64 id) {
        return Row("SELECT Percentage_mean, Percentage_min, Percentage_max FROM CoverCodes "
                   "WHERE ID = ?",
                   {id});
    };
    const QVariantList firstBefore = percentages(first), secondBefore = percentages(second);

    // A text in a percentage cell of the second code: the first code keeps its values too.
    QJsonArray r1 = rows[1].toArray(), r2 = rows[2].toArray();
    // Columns 4, 5 and 6 of the array are the mean, minimum and maximum. The first code gets three
    // valid new values on purpose: if rows were stored one by one, it would already be changed
    // when the text in the next row is met.
    r1[4] = 12.5;
    r1[5] = 10;
    r1[6] = 15;
    r2[5] = "abc";
    // toArray() returned copies, so the changed rows have to be put back into the sheet.
    rows[1] = r1;
    rows[2] = r2;
    const QString bad = File("bad.xlsx");
    WriteXlsx(bad, rows);
    Dlg->FileNames.enqueue(bad);
    form.actImport->trigger();
    // The message counts from 1 and includes the title row: rows[2] is row 3 and r2[5] is column
    // 6.
    EXPECT_EQ(Messages(), QStringList{"Row 3, column 6: 'abc' is not a number"});
    EXPECT_EQ(percentages(first), firstBefore);
    EXPECT_EQ(percentages(second), secondBefore);

    // Mended (the percentage as a text with a decimal point): every row is read.
    r2[5] = "2.5";
    rows[2] = r2;
    const QString good = File("good.xlsx");
    WriteXlsx(good, rows);
    Dlg->FileNames.enqueue(good);
    form.actImport->trigger();
    // The one message is still the refusal of the bad file, so the second import raised none.
    EXPECT_EQ(Messages().size(), 1);
    EXPECT_EQ(percentages(first), (QVariantList{12.5, 10.0, 15.0}));
    EXPECT_EQ(percentages(second)[1], QVariant(2.5));
}

// ------------------------------------------------------------------ custodians

TEST_F(ReferenceWindowsTest, CustodianImportIsAllOrNothingAndKeepsCustodiansInUse)
{
    testsupport::Exec(Other, "INSERT INTO Custodians (ID, Name) VALUES (7, 'Old keeper')");
    // Dataset 1 now names custodian 7. This makes the "missing.xlsx" case fail and, at the end,
    // keeps the custodian from being deleted.
    testsupport::Exec(Other, "UPDATE Datasets SET CustodianID = 7 WHERE ID = 1");
    struct Case {
        QString Name;
        QJsonArray Rows;
        QString Message;
    };
    // Every file breaks a single rule. " Email" with a leading space is not taken as the title,
    // whereas "id", "NAME" and "email" are: that last file gets past the title check and fails on
    // custodian 7. The duplicate rows share the ID and differ in name, so one repeated column is
    // enough.
    const Case cases[] = {
        {"empty.xlsx", {}, "At least columns 'ID', 'Name' and 'Email' should be present"},
        {"noemail.xlsx", {QJsonArray{"ID", "Name"}, QJsonArray{7, "A"}},
         "At least columns 'ID', 'Name' and 'Email' should be present"},
        {"blank.xlsx", {QJsonArray{"ID", "Name", " Email"}, QJsonArray{7, "A", "a@x"}},
         "At least columns 'ID', 'Name' and 'Email' should be present"},
        {"dupes.xlsx", {QJsonArray{"ID", "Name", "Email"}, QJsonArray{7, "A", ""},
                        QJsonArray{7, "B", ""}},
         "ID and/or Name are not unique"},
        {"text.xlsx", {QJsonArray{"ID", "Name", "Email"}, QJsonArray{12.5, "A", ""}},
         "ID should be an integer number"},
        {"missing.xlsx", {QJsonArray{"id", "NAME", "email"}, QJsonArray{8, "New", "n@x"}},
         "Custodian 7 is named by one or more datasets and is missing in the file"},
    };
    TformManageCustodians form(Fixture.Main);
    Show(form);
    // Showing this form leaves foreign keys off on the main connection, so the database itself
    // would not stop the loss of a custodian in use. The form's own checks have to do it.
    EXPECT_FALSE(sqlite::ForeignKeysOn(Db().DBMain));
    for (const Case& c : cases) {
        Dlg->Messages.clear();
        const QString file = File(c.Name);
        WriteXlsx(file, c.Rows);
        // The import asks for confirmation and for a file, so both are queued in every round.
        // After each refusal the table must still hold just the old custodian.
        Dlg->Answers.enqueue(ui::Answer::Yes);
        Dlg->FileNames.enqueue(file);
        form.btnImport->click();
        EXPECT_EQ(Messages(), QStringList{c.Message}) << c.Name.toStdString();
        EXPECT_EQ(testsupport::Rows(Other, "SELECT ID, Name FROM Custodians"),
                  (QList<QVariantList>{{7, "Old keeper"}}))
            << c.Name.toStdString();
    }
    const QString file = File("good.xlsx");
    // The columns are in another order and Institution is absent: they are found by title, not by
    // position. A missing column and an empty cell are both stored as null. Custodian 7 is in the
    // file again under a new name, which the link from dataset 1 permits.
    WriteXlsx(file, {QJsonArray{"Email", "ID", "Name"}, QJsonArray{"k@x.org", 7, "Keeper"},
                     QJsonArray{QJsonValue(), 9, "Other"}});
    Dlg->Messages.clear();
    Dlg->Answers.enqueue(ui::Answer::Yes);
    Dlg->FileNames.enqueue(file);
    form.btnImport->click();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
    EXPECT_EQ(testsupport::Rows(Other,
                                "SELECT ID, Name, Institution, Email FROM Custodians ORDER BY ID"),
              (QList<QVariantList>{{7, "Keeper", QVariant(), "k@x.org"},
                                   {9, "Other", QVariant(), QVariant()}}));

    // A custodian that a dataset names stays; another goes.
    ui::SqlTableModel& set = *form.ClientDataSet2;
    set.SetCurrentRow(RowOf(set, "ID", 7));
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Messages().last(), TformManageBase::DeleteRefused +
                                     "\n\nCustodian 'Keeper' is named by 1 dataset(s)");
    set.SetCurrentRow(RowOf(set, "ID", 9));
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Count("SELECT count(*) FROM Custodians"), 1);
}

// ------------------------------------------------------------------ users

TEST_F(ReferenceWindowsTest, UserPasswordsAreHashedOnlyWhenTypedAndAccountsAreKept)
{
    // The form treats the account of the current user differently from the others, so the test
    // sets who that is. "boss" is then stored as the administrator.
    GeneralFunctions::testing::SetUserNameOverride(QStringLiteral("boss"));
    Db().StoreAdminPassword("boss", "secret");
    {
        TformManageUsers form(Fixture.Main);
        Show(form);
        ui::SqlTableModel& set = *form.ClientDataSet2;
        ASSERT_EQ(set.RecordCount(), 1);
        EXPECT_EQ(form.DBGrid2->CellText(0, 3), "********");
        EXPECT_EQ(form.DBGrid2->CellText(0, 1), "Administrator");

        // A new editor account: the typed password is stored as its hash.
        form.DBNavigator2->Button(NavButton::Insert)->click();
        set.SetFieldValue(set.FieldIndex("UserProfileID"), 1);
        set.SetFieldValue(set.FieldIndex("Username"), "anna");
        // An empty password refuses the post but leaves the new row in edit: the next lines set a
        // password in the same row and post again without another insert.
        set.SetFieldValue(set.FieldIndex("Password"), "");
        form.DBNavigator2->Button(NavButton::Post)->click();
        EXPECT_EQ(Messages(), QStringList{"The password may not be empty"});
        set.SetFieldValue(set.FieldIndex("Password"), "pw1");
        form.DBNavigator2->Button(NavButton::Post)->click();
        ASSERT_EQ(set.State(), ui::RowState::Browse);

        // Renaming keeps the hash as it is.
        set.SetCurrentRow(RowOf(set, "Username", "anna"));
        // Only the name is changed here. If the post hashed the Password column again, the stored
        // value would become a hash of a hash and "pw1" would no longer fit.
        set.SetFieldValue(set.FieldIndex("Username"), "Anna");
        form.DBNavigator2->Button(NavButton::Post)->click();

        // An editor account and another administrator's account are not deleted.
        set.SetCurrentRow(RowOf(set, "Username", "Anna"));
        // No answer is queued and no message appears: the count stays at 2, and the one message is
        // still the refusal of the empty password.
        form.DBNavigator2->Button(NavButton::Delete)->click();
        EXPECT_EQ(set.RecordCount(), 2);
        EXPECT_EQ(Messages().size(), 1);
    }
    // The profile is found with the typed password, so the rename left the hash alone. The lookup
    // uses "anna" while the account is now "Anna", so letter case in the name does not matter.
    EXPECT_EQ(Db().GetUserProfile("anna", "pw1"), 1);
    EXPECT_EQ(Db().GetUserProfile("boss", "secret"), 3);
    {
        TformManageUsers form(Fixture.Main);
        Show(form);
        ui::SqlTableModel& set = *form.ClientDataSet2;
        set.SetCurrentRow(RowOf(set, "Username", "boss"));
        // The user's own administrator account can be deleted, but only after a question. The
        // remaining row is the editor account.
        Dlg->Answers.enqueue(ui::Answer::Yes);
        form.DBNavigator2->Button(NavButton::Delete)->click();
        EXPECT_EQ(Dlg->Questions.last(), "Do you really want to delete your Adminstation account?");
        EXPECT_EQ(set.RecordCount(), 1);
    }
    // The override is not tied to a form or to this fixture, so it is taken off here; otherwise
    // later tests in the same process would still run as "boss".
    GeneralFunctions::testing::SetUserNameOverride(std::nullopt);
}

// ------------------------------------------------------------------ datasets

TEST_F(ReferenceWindowsTest, ANewDatasetWithoutProfileGetsTheDefaultProfile)
{
    TformManageDataset dialog(Fixture.Main);
    Show(dialog);
    // The name is compared without outer spaces and without regard to case, so " beech forests "
    // clashes with the fixture's "Beech forests".
    dialog.edtDatasetName->setText(" beech forests ");
    dialog.cmxDatasetGroup->setCurrentIndex(0);
    dialog.cmxTaxonlist->setCurrentIndex(0);
    EXPECT_FALSE(dialog.SaveDataset());
    EXPECT_EQ(Messages(), QStringList{"Sorry, this name is already in use"});

    dialog.edtDatasetName->setText(" Dunes ");
    ASSERT_TRUE(dialog.SaveDataset());
    const QVariantList dataset = Row("SELECT Name, ProfileID, CustodianID, GUID NOTNULL FROM "
                                     "Datasets WHERE ID = ?",
                                     {dialog.DatasetID()});
    ASSERT_EQ(dataset.size(), 4);
    // The dataset name is stored with its spaces as typed, while the profile made for it is called
    // "Dunes" without them.
    EXPECT_EQ(dataset.at(0), " Dunes ");
    EXPECT_EQ(dataset.at(2), QVariant());
    EXPECT_EQ(Row("SELECT Name FROM Profiles WHERE ID = ?", {dataset.at(1)}),
              QVariantList{"Dunes"});
    EXPECT_EQ(Count("SELECT count(*) FROM ProfileData WHERE ProfileID = ?", {dataset.at(1)}), 36);
    // Samples of the 36 default rows: field 1 is read-only, field 6 is mandatory, field 36 is
    // neither, and Order follows the field id. These are the same marks that SetUp gives to
    // profile 1.
    EXPECT_EQ(testsupport::Rows(Other,
                                "SELECT FieldID, \"Order\", \"Show\", Mandatory, ReadOnly FROM "
                                "ProfileData WHERE ProfileID = ? AND FieldID IN (1, 6, 36) ORDER "
                                "BY FieldID",
                                {dataset.at(1)}),
              (QList<QVariantList>{{1, 1, 1, 0, 1}, {6, 6, 1, 1, 0}, {36, 36, 1, 0, 0}}));
}

TEST_F(ReferenceWindowsTest, RenamingADatasetToAUsedNameIsRefusedAndTheAssociateStays)
{
    testsupport::Exec(Other, "INSERT INTO Custodians (ID, Name) VALUES (4, 'Associate')");
    testsupport::Exec(Other, "UPDATE Datasets SET AssociatedCustodianID = 4 WHERE ID = 2");
    TformManageDataset dialog(Fixture.Main);
    // The id is set before the form is shown, so the dialog edits dataset 2 instead of making a
    // new one.
    dialog.SetDatasetID(2);
    Show(dialog);
    dialog.edtDatasetName->setText("BEECH FORESTS");
    TformManageDataset::SelectID(dialog.cmxDatasetGroup, 1);
    TformManageDataset::SelectID(dialog.cmxTaxonlist, 1);
    TformManageDataset::SelectID(dialog.cmxProfile, 1);
    EXPECT_FALSE(dialog.SaveDataset());
    EXPECT_EQ(Messages(), QStringList{"Sorry, this name is already in use"});
    dialog.edtDatasetName->setText("Heaths");
    ASSERT_TRUE(dialog.SaveDataset());
    // The test does not touch the associate in the dialog. Its value 4 must survive the save, so
    // the update may not write null over a column that the user left alone.
    EXPECT_EQ(Row("SELECT Name, AssociatedCustodianID FROM Datasets WHERE ID = 2"),
              (QVariantList{"Heaths", 4}));
}

TEST_F(ReferenceWindowsTest, AStoredDocumentShowsTheDocumentPictureInItsRow)
{
    // The content is not opened in this test; what counts is that the column is not null. Dataset
    // 1 is made the only row with a document, so that the other rows serve as the comparison.
    testsupport::Exec(Other, "UPDATE Datasets SET Document = x'255044462d' WHERE ID = 1");
    testsupport::Exec(Other, "UPDATE Datasets SET Document = NULL WHERE ID <> 1");
    TformManageDatasets form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet2;
    ui::DataGrid& grid = *form.DBGrid2;
    const int pdf = set.FieldIndex("Pdf");
    ASSERT_GE(pdf, 0);
    EXPECT_EQ(grid.model()->headerData(pdf, Qt::Horizontal).toString(), "Document");
    // The column has to be scrolled into view before the grab, because the picture contains just
    // the visible part of the grid. The cell positions below are in the same viewport coordinates.
    grid.scrollTo(grid.model()->index(0, pdf));
    const QImage shot = grid.viewport()->grab().toImage();
    for (int row = 0; row < set.RecordCount(); ++row) {
        const bool stored = set.Value(row, set.FieldIndex("ID")).toInt() == 1;
        SCOPED_TRACE(row);
        EXPECT_EQ(grid.CellText(row, pdf), "");
        EXPECT_EQ(grid.CellPicture(row, pdf).isNull(), !stored);
        // Drawn 16 pixels wide from 25 pixels into the cell; white around it.
        const QRect cell = grid.visualRect(grid.model()->index(row, pdf));
        ASSERT_TRUE(shot.rect().contains(cell.adjusted(0, 0, -60, 0))) << cell.x();
        int coloured = 0;
        // From left + 25 up to and including left + 40 are 16 columns of pixels. The top and
        // bottom pixel rows of the cell are left out, so that lines at its edges are not counted
        // as part of the picture.
        for (int x = cell.left() + 25; x < cell.left() + 41; ++x)
            for (int y = cell.top() + 1; y < cell.bottom(); ++y)
                if (shot.pixelColor(x, y) != Qt::white) ++coloured;
        EXPECT_EQ(coloured > 0, stored) << coloured;
        // The picture ends before left + 41, so a white pixel at left + 60 shows that it was
        // neither stretched nor repeated over the cell.
        EXPECT_EQ(shot.pixelColor(cell.left() + 60, cell.center().y()), QColor(Qt::white));
    }
}

TEST_F(ReferenceWindowsTest, DeletingADatasetWithPlotObservationsAsksAndNeedsAManager)
{
    TformManageDatasets form(Fixture.Main);
    Show(form);
    ui::SqlTableModel& set = *form.ClientDataSet2;
    set.SetCurrentRow(RowOf(set, "ID", 1));
    // Without the manager role the delete ends in a message. No answer is queued, and the list of
    // questions compared further down holds a single entry, so nothing was asked here.
    Fixture.Main.Roles = {arViewer, arEditor};
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Messages(), QStringList{"Dataset 'Beech forests' holds 2 plot observation(s); only "
                                      "a user with the manager role may delete it"});
    Fixture.Main.Roles = {arViewer, arEditor, arManager};
    Dlg->Answers.enqueue(ui::Answer::No);
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Dlg->Questions, QStringList{"Dataset 'Beech forests' holds 2 plot observation(s), "
                                          "which will be deleted with it. Delete the dataset?"});
    EXPECT_EQ(Count("SELECT count(*) FROM Datasets WHERE ID = 1"), 1);
    Dlg->Answers.enqueue(ui::Answer::Yes);
    form.DBNavigator2->Button(NavButton::Delete)->click();
    EXPECT_EQ(Count("SELECT count(*) FROM Datasets WHERE ID = 1"), 0);
    // The plots of the dataset must go with it, or they would point at a dataset that no longer
    // exists.
    EXPECT_EQ(Count("SELECT count(*) FROM Plots WHERE DatasetID = 1"), 0);
    EXPECT_TRUE(form.IsSaved());
}

// ------------------------------------------------------------------ profiles and projects

TEST_F(ReferenceWindowsTest, ProfileRowsAreStoredInScreenOrderAndFlipActsOnTheFields)
{
    TformManageProfiles form(Fixture.Main);
    form.SetProfileID(1);
    Show(form);
    EXPECT_FALSE(form.gridProfiles->isEnabled());
    const int rows = static_cast<int>(Count("SELECT count(*) FROM ProfileData WHERE ProfileID = 1"));
    // The grid shows one row per profile field and has no title row, but it keeps at least 2 rows
    // even for a shorter profile.
    ASSERT_EQ(form.gridProfileData->rowCount(), std::max(rows, 2));
    // The location fields (ids above 36) are added; dragging the first one to the top.
    form.AddFields({37, 38, 1});
    EXPECT_EQ(Messages().last(), "Field name 'Relevé number' is already selected");
    const int last = form.gridProfileData->rowCount() - 1;
    QTableWidget& grid = *form.gridProfileData;
    QList<QTableWidgetItem*> moved;
    // takeItem() hands the cells to the test, so that removeRow() does not delete them; setItem()
    // gives them back to the grid. With 36 rows at the start, last is 37 and the row moved is 36,
    // the one of field 37.
    for (int c = 0; c < grid.columnCount(); ++c) moved << grid.takeItem(last - 1, c);
    grid.removeRow(last - 1);
    grid.insertRow(0);
    for (int c = 0; c < grid.columnCount(); ++c) grid.setItem(0, c, moved[c]);
    form.FlipNonStandardFields();
    ASSERT_TRUE(form.SaveProfile());
    EXPECT_EQ(Fixture.Main.MessageWindowTexts, QStringList{"The profile is saved to the database"});
    // Order is the screen position counted from 1: field 37 moved to 1, field 1 shifted to 2, and
    // field 38 stayed at the end, 38 if there were 36 rows. The flip cleared Show for 37 and 38
    // but left the standard field 1 as it was.
    EXPECT_EQ(testsupport::Rows(Other,
                                "SELECT FieldID, \"Order\", \"Show\" FROM ProfileData WHERE "
                                "ProfileID = 1 AND FieldID IN (1, 37, 38) ORDER BY FieldID"),
              (QList<QVariantList>{{1, 2, 1}, {37, 1, 0}, {38, rows + 2, 0}}));
    // The new rows have their ids now: saving again changes nothing.
    ASSERT_TRUE(form.SaveProfile());
    EXPECT_EQ(Count("SELECT count(*) FROM ProfileData WHERE ProfileID = 1"), rows + 2);
    EXPECT_TRUE(form.IsSaved());
}

TEST_F(ReferenceWindowsTest, ProfilesAreExportedAsWorkbooksAndMadeOrReplacedFromThem)
{
    // Reads a profile as field names with their marks, in Order. Since neither row ids nor the
    // profile id are included, the rows of two profiles can be compared directly.
    auto fieldRows = [&](int profile) {
        return testsupport::Rows(Other,
                                 "SELECT f.FieldName, p.\"Order\", p.\"Show\", p.Mandatory, "
                                 "p.ReadOnly FROM ProfileData p JOIN Fields f ON f.ID = p.FieldID "
                                 "WHERE p.ProfileID = ? ORDER BY p.\"Order\"",
                                 {profile});
    };
    const QVariantList first = testsupport::Rows(Other,
                                                 "SELECT FieldName, FieldType, Width, Decimals "
                                                 "FROM Fields WHERE ID = 1")
                                   .at(0);
    testsupport::Exec(Other, "DELETE FROM ProfileData WHERE ProfileID = 1");
    // Two rows with opposite marks: field 1 is shown, mandatory and writable, field 2 is hidden,
    // optional and read-only. A swap of Show and ReadOnly in the export or import would therefore
    // be noticed.
    testsupport::Exec(Other, "INSERT INTO ProfileData (ProfileID, FieldID, \"Order\", \"Show\", "
                             "Mandatory, ReadOnly) VALUES (1, 1, 1, 1, 1, 0), (1, 2, 2, 0, 0, 1)");
    TformManageProfiles form(Fixture.Main);
    form.SetProfileID(1);
    Show(form);
    const QString name = Row("SELECT Name FROM Profiles WHERE ID = 1").at(0).toString();

    // Export: one row per field, no header; the marks as logical values.
    const QString exported = File("Standard.xlsx");
    Dlg->FileNames.enqueue(exported);
    form.actExportProfile->trigger();
    const QJsonArray sheet = ReadXlsx(exported);
    ASSERT_EQ(sheet.size(), 2) << QJsonDocument(sheet).toJson().toStdString();
    // The sheet columns are name, type, width, decimals, Show, Mandatory and ReadOnly. The
    // position of the row stands for Order, which has no column of its own.
    EXPECT_EQ(sheet.at(0).toArray(),
              (QJsonArray{first.at(0).toString(), first.at(1).toString(), first.at(2).toInt(),
                          first.at(3).toInt(), true, true, false}));
    EXPECT_EQ(sheet.at(1).toArray().at(4), false);
    EXPECT_EQ(sheet.at(1).toArray().at(6), true);

    // Imported as a new profile: the same fields, in the sheet's order.
    const QList<QVariantList> standard = fieldRows(1);
    // The import takes two entries: the file, and the profile name typed by the user. The name
    // decides whether a profile is made or replaced.
    Dlg->FileNames.enqueue(exported);
    Dlg->Inputs.enqueue("Copy of standard");
    form.actImportProfile->trigger();
    EXPECT_EQ(Dlg->InputCaptions.last(), "Define profile from file");
    EXPECT_EQ(Dlg->Questions.last(), "Update, create profile 'Standard' or select an existing "
                                     "profile from the list to be updated");
    const QVariant copy = Row("SELECT ID FROM Profiles WHERE Name = 'Copy of standard'").at(0);
    ASSERT_TRUE(copy.isValid());
    EXPECT_EQ(fieldRows(copy.toInt()), standard);
    // The imported profile is the one shown.
    EXPECT_EQ(TformManageProfiles::CellID(form.gridProfiles, form.gridProfiles->currentRow(), 0),
              copy.toInt());

    // Into an existing profile (named in another letter case): its rows are replaced; a field
    // the database lacks is named and the others are stored.
    const QString csv = File("replace.csv");
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The unknown field comes first on purpose. The known field must then be stored with Order
        // 1 and not 2, so the order counts the rows that are kept, and the two earlier rows of the
        // profile must be gone.
        f.write(QString("NOSUCH,C,10,0,TRUE,FALSE,FALSE\n%1,%2,%3,%4,FALSE,FALSE,TRUE\n")
                    .arg(first.at(0).toString(), first.at(1).toString())
                    .arg(first.at(2).toInt())
                    .arg(first.at(3).toInt())
                    .toUtf8());
    }
    Dlg->Messages.clear();
    Dlg->FileNames.enqueue(csv);
    Dlg->Inputs.enqueue("COPY OF STANDARD");
    form.actImportProfile->trigger();
    EXPECT_EQ(Messages(), QStringList{"Field(s) 'NOSUCH' not present in the database"});
    EXPECT_EQ(fieldRows(copy.toInt()),
              (QList<QVariantList>{{first.at(0), 1, 0, 0, 1}}));

    // A row that is not what it should be ends the import; the profile keeps its rows.
    const QString bad = File("bad.csv");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The fourth value, the decimals, is not a number; this is column D in the message.
        f.write(QString("%1,%2,10,x,TRUE,FALSE,FALSE\n").arg(first.at(0).toString(),
                                                          first.at(1).toString()).toUtf8());
    }
    const QString damaged = File("damaged.xlsx");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file begins like the zip archive that an xlsx workbook is, but what follows is no
        // archive, so the failure comes from reading the content.
        f.write(QByteArray("PK\x03\x04 not really a workbook"));
    }
    for (const QString& file : {bad, damaged}) {
        SCOPED_TRACE(file.toStdString());
        Dlg->Messages.clear();
        Dlg->FileNames.enqueue(file);
        Dlg->Inputs.enqueue(name);
        form.actImportProfile->trigger();
        ASSERT_EQ(Messages().size(), 1);
        if (file == bad) EXPECT_EQ(Messages().at(0), "Row 1, column D: 'x' is not a number");
        // For the damaged workbook just the presence of the file name is required, because the
        // rest of the text is not fixed here.
        EXPECT_TRUE(Messages().at(0).contains(file == bad ? "column D" : "damaged.xlsx"))
            << Messages().at(0).toStdString();
        EXPECT_EQ(fieldRows(1), standard);
    }
}

TEST_F(ReferenceWindowsTest, ProjectLinksAreStoredTogetherAndAFailureIsReported)
{
    TformManageProjects form(Fixture.Main);
    Show(form);
    // Unlike the custodian form, this one leaves foreign keys on. The last part relies on that: a
    // link to a dataset that no longer exists has to be rejected by the database.
    EXPECT_TRUE(sqlite::ForeignKeysOn(Db().DBMain));
    form.AddProjectRow();
    const int row = form.gridProjects->currentRow();
    // Setting the name in the grid is enough to store the project: the next line finds it before
    // Save is clicked. Save is then needed for the dataset links.
    form.gridProjects->setItem(row, 1, new QTableWidgetItem("Atlas"));
    const QVariant project = Row("SELECT ID FROM Projects WHERE Name = 'Atlas'").value(0);
    ASSERT_TRUE(project.isValid());
    // The first argument is the grid row and the second the dataset id. Dataset 1 is already in
    // row 0, so choosing it for row 1 is refused and row 1 keeps dataset 2, which gives the two
    // links counted after Save.
    form.PickDataset(0, 1);
    form.PickDataset(1, 2);
    form.PickDataset(1, 1);
    EXPECT_EQ(Messages(), QStringList{"Dataset 'Beech forests' is already selected"});
    form.btnSave->click();
    EXPECT_EQ(Count("SELECT count(*) FROM ProjectDatasets WHERE ProjectID = ?", {project}), 2);
    EXPECT_TRUE(form.IsSaved());
    // The count of update stamps after the successful save. A failed save must not raise it, as
    // the data did not change.
    const int stamps = Fixture.Main.LastUpdatedCalls;

    // A link to a dataset that is gone meanwhile: nothing changes, the failure is told.
    testsupport::Exec(Other, "DELETE FROM Datasets WHERE ID = 2");
    form.btnSave->click();
    EXPECT_TRUE(Messages().last().startsWith("The datasets of the project could not be saved:"));
    EXPECT_EQ(Fixture.Main.LastUpdatedCalls, stamps);
}

// ------------------------------------------------------------------ data-field pick list

TEST_F(ReferenceWindowsTest, FieldSelectionInvertsSortsAndRoundTripsThroughAWorkbook)
{
    // The form receives a pointer to this list, so the list is declared outside the block and
    // outlives the form.
    TKSFields chosen;
    {
        TKSFields all;
        Db().GetHeaderFields(QString(), false, all, false, false, false);
        ASSERT_GE(all.Count(), 5);
        for (int i : {1, 3}) {
            // The fields are copied because the list all owns its objects and is destroyed at the
            // end of the block.
            auto f = std::make_unique<TKSField>(*all[i]);
            chosen.Add(std::move(f));
        }
    }
    auto ticked = [](const QListWidget* list) {
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) names << list->item(i)->text();
        return names;
    };
    const QString file = File("selection.xlsx");
    QStringList first;
    {
        TformPicklistDataFields form(Fixture.Main);
        form.SetSaveRestore(true);
        form.SetFieldDomain(doHeaderData);
        form.SetFields(&chosen);
        Show(form);
        EXPECT_TRUE(form.btnSaveRestore->isVisible());
        first = ticked(form.ListView);
        ASSERT_EQ(first.size(), 2);
        const int count = form.ListView->count();
        // Despite its name the check box inverts the ticks: of 40 fields with 2 ticked, 38 would
        // be ticked after the click. The second click brings back the first two, and only then is
        // the selection saved.
        form.chkSelectAll->click();
        EXPECT_EQ(ticked(form.ListView).size(), count - 2);
        form.chkSelectAll->click();
        form.SaveSelectionToFile(file);
        form.btnSort->click();
        EXPECT_FALSE(form.btnSort->isEnabled());
        form.btnClose->click();
    }
    const QJsonArray rows = ReadXlsx(file);
    ASSERT_GT(rows.size(), 2);
    EXPECT_EQ(rows[0].toArray(), (QJsonArray{"Selected", "Value"}));
    int marked = 0;
    // The comparison adds 1 for each row marked "X". The sheet lists unticked fields as well,
    // without the mark.
    for (int r = 1; r < rows.size(); ++r) marked += rows[r].toArray()[0].toString() == "X";
    EXPECT_EQ(marked, 2);

    TKSFields none;
    TformPicklistDataFields again(Fixture.Main);
    again.SetFieldDomain(doHeaderData);
    again.SetFields(&none);
    Show(again);
    EXPECT_TRUE(ticked(again.ListView).isEmpty());
    // The second form starts without chosen fields, so the ticks can come from the file alone. It
    // is not sorted, and its ticked names must equal the first list in the same order.
    again.LoadSelectionFromFile(file);
    EXPECT_EQ(ticked(again.ListView), first);
}

// ------------------------------------------------------------------ custodian e-mails

TEST_F(ReferenceWindowsTest, CustodianArchivesAreNamedSafelyAndHoldThePlotLists)
{
    // The name is the part before the @, with every character that has a meaning in a path
    // replaced: the six characters of "../../" become six underscores, so the archive cannot land
    // in another directory. Without an address the number supplies the name.
    EXPECT_EQ(TformPicklistCustodians::ArchiveBaseName("a.b.c@x.org", 1), "a_b_c");
    EXPECT_EQ(TformPicklistCustodians::ArchiveBaseName("../../etc@x.org", 2), "______etc");
    EXPECT_EQ(TformPicklistCustodians::ArchiveBaseName("", 3), "custodian3");

    TOwnedList<TCustodian> custodians;
    for (int i = 0; i < 2; ++i) {
        auto c = std::make_unique<TCustodian>();
        c->ID = i + 1;
        c->NameCustodian = QString("Keeper %1").arg(i + 1);
        // The two addresses differ only after the @, so both lead to the base name a_b_c. The
        // second archive must get the suffix _2, or it would overwrite the first.
        c->Email = i == 0 ? "a.b.c@x.org" : "a.b.c@y.org";
        // All plot observations are free and none is restricted, which is why only btnFree is
        // enabled below.
        c->NrOfPlotObs = c->Free = 2;
        custodians.push_back(std::move(c));
    }
    TformPicklistCustodians form(Fixture.Main);
    form.Fill(custodians);
    Show(form);
    EXPECT_TRUE(form.btnFree->isEnabled());
    EXPECT_FALSE(form.btnRestricted->isEnabled());
    form.btnFree->click();
    EXPECT_EQ(Messages(),
              QStringList{"Both applicant name and link to application needs to be filled in"});
    form.edtApplName->setText("Ann");
    form.edtApplicationLink->setText("https://x.org/1");
    // The GUID column is requested for the first custodian only, so the two text files must have
    // different title lines.
    form.Grid->item(0, TformPicklistCustodians::colGUID)->setCheckState(Qt::Checked);
    const QString summary = File("mails/email_free.txt");
    QDir().mkpath(File("mails"));
    Dlg->FileNames.enqueue(summary);
    form.btnFree->click();
    EXPECT_EQ(Messages().size(), 1) << Messages().join("|").toStdString();
    // Lists for every archive next to the summary the file name, the compression method and the
    // first line of the text. Method 8 is deflate in the zip format. The directory was made for
    // this test, so other archives cannot get into the list.
    const QByteArray listing = Python(
        "import sys, zipfile, os, json\n"
        "d = os.path.dirname(sys.argv[1]); out = {}\n"
        "for n in sorted(os.listdir(d)):\n"
        "  if n.endswith('.zip'):\n"
        "    z = zipfile.ZipFile(os.path.join(d, n))\n"
        "    out[n] = [[i.filename, i.compress_type, z.read(i).decode().splitlines()[0]] for i in "
        "z.infolist()]\n"
        "print(json.dumps(out))\n",
        summary);
    const QJsonObject zips = QJsonDocument::fromJson(listing).object();
    EXPECT_EQ(zips.keys(), (QStringList{"a_b_c.zip", "a_b_c_2.zip"}));
    EXPECT_EQ(zips["a_b_c.zip"].toArray()[0].toArray(),
              (QJsonArray{"a_b_c.txt", 8, "Database\tReleve\tGUID"}));
    EXPECT_EQ(zips["a_b_c_2.zip"].toArray()[0].toArray(),
              (QJsonArray{"a_b_c_2.txt", 8, "Database\tReleve"}));
    QFile text(summary);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(text.readAll());
    EXPECT_TRUE(content.startsWith("Custodians: a.b.c@x.org;a.b.c@y.org;\r\n\r\nDeputy "
                                   "custodians: \r\n\r\nSubject: "))
        << content.toStdString();
    // The placeholder must have been replaced by the applicant name entered above.
    EXPECT_FALSE(content.contains("[APPLICANT]"));
}

}  // namespace
