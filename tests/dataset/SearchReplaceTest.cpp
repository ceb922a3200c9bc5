// Search and replace in header and species data of the selection: what is found, what is
// stored, the history kept, the messages, and that a failure half-way leaves the data exactly
// as it was.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTableWidget>

#include "TablesCase.h"
#include "dataset/Forms/EditSearchAndReplaceHeaderdataForm.h"
#include "dataset/Forms/EditSearchAndReplaceSpeciesForm.h"

namespace {

using tablestest::TablesCase;

// Drives the two search-and-replace forms directly, without showing them, against a database that
// the fixture refills in SetUp. A test sets up a form through its fields or its SetReplacement and
// SetLink rows, runs it with ReplaceValues or Replace, and then reads the tables back with SQL. A
// replaced record is not overwritten: the old row gets Deleted = 1 and a new row is inserted, so
// the Current helpers read rows with Deleted NULL and history is counted separately. Failure tests
// compare a Dump taken before the run with one taken after it. Dialog texts accumulate over a
// test, so their order is checked too.
constexpr int Remarks = 36;

// Remarks at the start: observation 1 "Old beech stand" and 2 none, both in dataset 1; 3 "Dry
// heath" and 4 "Heath, wet", both in dataset 2. All four are selected, so it is the form's dataset
// that limits a replacement to one pair.
class HeaderReplaceTest : public TablesCase {
protected:
    void SetUp() override
    {
        TablesCase::SetUp();
        Select({1, 2, 3, 4});
        FDescription = Row("SELECT Description FROM Fields WHERE ID = ?", {Remarks})[0].toString();
        // Plot observation 4 ("Wet heath") holds the word with a capital only.
        Exec(
            "UPDATE PlotObservationHeaderData SET ValueString = 'Heath, wet' WHERE "
            "PlotObservationID = 4 AND FieldID = ?",
            {Remarks});
    }
    // Gives "observation:value" for the current remarks of one dataset. An observation without a
    // current remark yields no entry, so a cleared value shows as a missing string and not as
    // "3:".
    QStringList Current(int dataset)
    {
        QStringList values;
        for (const QVariantList& row : Rows(
                 "SELECT h.PlotObservationID, h.ValueString FROM PlotObservationHeaderData h "
                 "JOIN PlotObservations o ON o.ID = h.PlotObservationID JOIN Plots p ON p.ID = "
                 "o.PlotID WHERE p.DatasetID = ? AND h.FieldID = ? AND h.Deleted ISNULL ORDER BY 1",
                 {dataset, Remarks}))
            values << row[0].toString() + ":" + row[1].toString();
        return values;
    }
    // The field is chosen by its description, read from Fields in SetUp, and not by its ID. EXPECT
    // is used because a gtest ASSERT cannot stand in a function that returns a value.
    std::unique_ptr<TformEditSearchAndReplaceHeaderdata> Form(int dataset)
    {
        auto form = std::make_unique<TformEditSearchAndReplaceHeaderdata>(Main());
        form->SetDatasetID(dataset);
        EXPECT_TRUE(form->ChooseField(FDescription));
        return form;
    }
    QString FDescription;
};

// Observation 4 is found through "Heath", but the replacement looks for "heath" exactly and leaves
// its text alone. It still counts as one of the 2 affected, gets a history row and has ChangedWhen
// set.
TEST_F(HeaderReplaceTest, ContainsSearchIgnoresCaseAndReplacesOnlyTheSearchedCase)
{
    auto form = Form(2);
    form->chkMatchEntireContent->setChecked(false);
    form->edtStringSearch->setText("heath");
    form->edtStringReplace->setText("moor");
    ASSERT_TRUE(form->ReplaceValues());
    EXPECT_TRUE(form->Success());
    EXPECT_EQ(Current(2), (QStringList{"3:Dry moor", "4:Heath, wet"}));
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"2 plots observations have been effected by the replacement"});
    // Both old values stay as history; the other dataset is untouched.
    EXPECT_EQ(Count("SELECT Count(*) FROM PlotObservationHeaderData WHERE FieldID = ? AND "
                    "Deleted = 1 AND PlotObservationID IN (3, 4)",
                    {Remarks}),
              2);
    EXPECT_EQ(Current(1), QStringList{"1:Old beech stand"});
    EXPECT_EQ(
        Count("SELECT Count(*) FROM PlotObservations WHERE ChangedWhen NOTNULL AND ID IN (3, 4)"),
        2);
}

// Neither remark contains " heath " with both blanks, so a hit needs the trimmed text. The blank
// in "Dry moor" survives because only "heath" is replaced. With case sensitivity off, "Heath" is
// replaced as well, unlike in the test before.
TEST_F(HeaderReplaceTest, ASearchTextWithOuterBlanksReplacesWhatItFinds)
{
    auto form = Form(2);
    form->chkMatchEntireContent->setChecked(false);
    form->chkCaseSensitive->setChecked(false);
    form->edtStringSearch->setText(" heath ");
    form->edtStringReplace->setText("moor");
    ASSERT_TRUE(form->ReplaceValues());
    EXPECT_EQ(Current(2), (QStringList{"3:Dry moor", "4:moor, wet"}));
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"2 plots observations have been effected by the replacement"});
}

// The empty-value mode fills observation 2 only and trims "  none " to "none"; observation 1 keeps
// its remark.
TEST_F(HeaderReplaceTest, EmptyValuesGetOneAndClearAllLeavesOnlyHistory)
{
    auto form = Form(1);
    form->chkEmptyValue->setChecked(true);
    form->edtStringReplace->setText("  none ");
    ASSERT_TRUE(form->ReplaceValues());
    EXPECT_EQ(Current(1), (QStringList{"1:Old beech stand", "2:none"}));

    auto clear = Form(2);
    clear->chkClearAllValues->setChecked(true);
    EXPECT_FALSE(clear->chkEmptyValue->isEnabled());
    ASSERT_TRUE(clear->ReplaceValues());
    EXPECT_TRUE(Current(2).isEmpty());
    // Still two rows in all for observations 3 and 4: clearing marks the old rows deleted and
    // inserts no empty ones.
    EXPECT_EQ(Count("SELECT Count(*) FROM PlotObservationHeaderData WHERE FieldID = ? AND "
                    "PlotObservationID IN (3, 4)",
                    {Remarks}),
              2);
}

TEST_F(HeaderReplaceTest, NothingFoundAndNothingSelectedAreReported)
{
    auto form = Form(2);
    form->edtStringSearch->setText("no such value");
    EXPECT_FALSE(form->ReplaceValues());
    // Observation 1 belongs to dataset 1, so the selection holds nothing of the form's dataset 2.
    // That gives a different message from a search without hits, although "Dry heath" does exist
    // there.
    Select({1});
    auto other = Form(2);
    other->edtStringSearch->setText("Dry heath");
    EXPECT_FALSE(other->ReplaceValues());
    EXPECT_EQ(Dialogs->Texts(), (QStringList{"No plots found that meet the condition",
                                             "No plot observations have been selected"}));
}

// RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the form
// itself has to roll back whatever it already did for observation 3 and the deletion mark of 4.
TEST_F(HeaderReplaceTest, AFailureHalfWayLeavesTheDataAsItWas)
{
    Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON PlotObservationHeaderData "
        "WHEN NEW.PlotObservationID = 4 BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    const QString before = Dump();
    auto form = Form(2);
    form->chkMatchEntireContent->setChecked(false);
    // Ignoring case, "h" occurs in both remarks, so observation 3 is part of the replacement that
    // fails at observation 4.
    form->edtStringSearch->setText("h");
    form->edtStringReplace->setText("H");
    EXPECT_FALSE(form->ReplaceValues());
    EXPECT_FALSE(form->Success());
    EXPECT_EQ(Dump(), before);
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_TRUE(Dialogs->Messages[0].Text.contains("refused by the test"));
}

// The accepted range runs from -2147483648 to 2147483646, since the top 32-bit value is reserved.
// A refusal must come before anything is written, hence the unchanged Dump.
TEST_F(HeaderReplaceTest, AWholeNumberBeyondAnIntegerFieldIsRefused)
{
    const QString before = Dump();
    const struct {
        double Value;
        const char* Message;
    } cases[] = {
        {5e9, "The value 5000000000 is outside the range of 'Altitude (m)'"},
        {-3e9, "The value -3000000000 is outside the range of 'Altitude (m)'"},
        // The number that marks no value would clear the values.
        {2147483647, "The value 2147483647 is outside the range of 'Altitude (m)'"},
    };
    for (const auto& c : cases) {
        // Texts() is compared as a whole list, so messages of the previous case must go first.
        Dialogs->Messages.clear();
        TformEditSearchAndReplaceHeaderdata form(Main());
        form.SetDatasetID(2);
        ASSERT_TRUE(form.ChooseField("Altitude (m)"));
        form.chkEmptyValue->setChecked(true);
        // QDoubleSpinBox clamps setValue to its own range. The full number in the message shows
        // that the box lets it through and that ReplaceValues does the refusing.
        form.edtNumericalReplace->setValue(c.Value);
        EXPECT_FALSE(form.ReplaceValues());
        EXPECT_EQ(Dialogs->Texts(), QStringList{c.Message});
        EXPECT_EQ(Dump(), before);
    }
    TformEditSearchAndReplaceHeaderdata form(Main());
    form.SetDatasetID(2);
    ASSERT_TRUE(form.ChooseField("Altitude (m)"));
    form.chkEmptyValue->setChecked(true);
    // The lowest 32-bit integer is a valid value and must be stored unchanged.
    form.edtNumericalReplace->setValue(-2147483648.0);
    ASSERT_TRUE(form.ReplaceValues());
    // DISTINCT folds equal altitudes into one row, so a differing current value in observation 3
    // or 4 would appear as a second row.
    EXPECT_EQ(Rows("SELECT DISTINCT h.ValueInteger FROM PlotObservationHeaderData h JOIN Fields f "
                   "ON f.ID = h.FieldID WHERE f.FieldName = 'ALTITUDE' AND h.Deleted ISNULL AND "
                   "h.PlotObservationID IN (3, 4)"),
              (QList<QVariantList>{{qint64(-2147483648)}}));
}

// Current records at the start, as observation:taxon:layer: 1:2:6, 2:2:4, 3:2:6 and twice 4:-1:6,
// where taxon -1 stands for an unmatched name. The record 3:5:9 is already deleted, so it must not
// block a replacement that ends in the same taxon and layer.
class SpeciesReplaceTest : public TablesCase {
protected:
    void SetUp() override
    {
        TablesCase::SetUp();
        FCover = Code(20);
        Record(1, 2, 6, FCover);
        Record(2, 2, 4, FCover);
        Record(3, 2, 6, FCover);
        Record(3, 5, 9, FCover);
        Exec(
            "UPDATE SpeciesObservations SET Deleted = 1 WHERE PlotObservationID = 3 AND TaxonID = "
            "5");
        // The same name with and without outer blanks: two records that the form has to offer as
        // one name.
        Record(4, -1, 6, FCover, " Carex spec. ");
        Record(4, -1, 6, FCover, "Carex spec.");
        Select({1, 2, 3, 4});
    }
    // "observation:taxon:layer" of the current records, ordered.
    QStringList Current()
    {
        QStringList records;
        for (const QVariantList& row :
             Rows("SELECT PlotObservationID, TaxonID, VegetationLayerID FROM SpeciesObservations "
                  "WHERE Deleted ISNULL ORDER BY 1, 2, 3"))
            records
                << QString("%1:%2:%3").arg(row[0].toString(), row[1].toString(), row[2].toString());
        return records;
    }
    std::unique_ptr<TformEditSearchAndReplaceSpecies> Form()
    {
        auto form = std::make_unique<TformEditSearchAndReplaceSpecies>(Main());
        form->SetTaxonListID(1);
        return form;
    }
    int FCover = 0;
};

TEST_F(SpeciesReplaceTest, ReplacementsAndLinksInOneGo)
{
    auto form = Form();
    // Anemone from layer 6 to Molinia in layer 9; the unmatched name linked to Calluna.
    form->SetReplacement(1, 2, "Anemone nemorosa", 6, 5, "Molinia caerulea", 9);
    ASSERT_EQ(form->Grid2->rowCount(), 2);  // one unmatched name (trimmed, no duplicates)
    EXPECT_EQ(form->Grid2->item(1, 2)->text(), "Carex spec.");
    form->SetLink(1, 4, "Calluna vulgaris");
    ASSERT_TRUE(form->Replace());
    // Observation 2 has Anemone in layer 4 and stays. The one link moves both Carex records, so 2
    // replacements and 2 links make 4 updates.
    EXPECT_EQ(Current(), (QStringList{"1:5:9", "2:2:4", "3:5:9", "4:4:6", "4:4:6"}));
    EXPECT_EQ(Dialogs->Texts(), QStringList{"# of updates: 4"});
    // The former record of the target taxon stays as history.
    EXPECT_EQ(Count("SELECT Count(*) FROM SpeciesObservations WHERE PlotObservationID = 3 AND "
                    "TaxonID = 5 AND Deleted = 1"),
              1);
    // The cover goes along.
    EXPECT_EQ(Count("SELECT Count(*) FROM SpeciesObservations WHERE TaxonID = 5 AND Deleted "
                    "ISNULL AND CovercodeID = ?",
                    {FCover}),
              2);
}

// Replacements run in row order and see each other's results. Row 1 turns 3:2:6 into 3:5:6, and
// this new record then blocks row 2 from turning 3:4:6 into the same. A refused record is reported
// and skipped while the rest goes on, so Replace still succeeds.
TEST_F(SpeciesReplaceTest, ATaxonAlreadyInTheLayerIsNotRecordedTwice)
{
    // Observation 1 has Molinia beside Anemone in layer 6; in observation 3 Calluna would
    // follow Anemone into Molinia in layer 6.
    Record(1, 5, 6, FCover);
    Record(3, 4, 6, FCover);
    auto form = Form();
    form->SetReplacement(1, 2, "Anemone nemorosa", -1, 5, "Molinia caerulea", -1);
    form->SetReplacement(2, 4, "Calluna vulgaris", -1, 5, "Molinia caerulea", -1);
    ASSERT_TRUE(form->Replace());
    EXPECT_EQ(Current(),
              (QStringList{"1:2:6", "1:5:6", "2:5:4", "3:4:6", "3:5:6", "4:-1:6", "4:-1:6"}));
    EXPECT_EQ(Dialogs->Texts(),
              (QStringList{"Anemone nemorosa not replaced in plot observation 1. The combination "
                           "of taxon name and stratum already exists",
                           "Calluna vulgaris not replaced in plot observation 3. The combination "
                           "of taxon name and stratum already exists",
                           "# of updates: 2"}));
    // The records left in place are not marked replaced.
    EXPECT_EQ(Count("SELECT Count(*) FROM SpeciesObservations WHERE Deleted = 1"), 3);
}

TEST_F(SpeciesReplaceTest, TheNewRecordKeepsTheOriginalConceptAndTheSpeciesValues)
{
    Exec(
        "INSERT INTO Fields (FieldDomainID, DataTypeID, FieldName, FieldType, Description) "
        "VALUES (2, 0, 'PHENOLOGY', 'C', 'Phenology')");
    // Must directly follow the INSERT, as any further insert on this connection would change the
    // row ID returned.
    const qint64 field = Count("SELECT last_insert_rowid()");
    Exec(
        "UPDATE SpeciesObservations SET OriginalTaxonConcept = 'Anemone nemorosa s.l.' WHERE "
        "PlotObservationID = 1 AND TaxonID = 2");
    Exec(
        "INSERT INTO SpeciesObservationData (SpeciesObservationID, FieldID, ValueString) SELECT "
        "ID, ?, 'flowering' FROM SpeciesObservations WHERE PlotObservationID = 1 AND TaxonID = 2",
        {field});
    auto form = Form();
    form->SetReplacement(1, 2, "Anemone nemorosa", -1, 5, "Molinia caerulea", -1);
    ASSERT_TRUE(form->Replace());
    // The replacement is a new row with its own ID, so the species values have to be attached to
    // it anew. With the LEFT JOIN a lost value shows as a null beside the concept, not as an empty
    // result.
    EXPECT_EQ(Rows("SELECT s.OriginalTaxonConcept, d.ValueString FROM SpeciesObservations s "
                   "LEFT JOIN SpeciesObservationData d ON d.SpeciesObservationID = s.ID WHERE "
                   "s.PlotObservationID = 1 AND s.TaxonID = 5 AND s.Deleted ISNULL"),
              (QList<QVariantList>{{"Anemone nemorosa s.l.", "flowering"}}));
}

// Layers have to be given on both sides or on neither. The Calluna row names layer 6 only and is
// refused as a row: there is no Calluna record here, and the message names no observation. The
// other row is still carried out.
TEST_F(SpeciesReplaceTest, WithoutLayersEachRecordKeepsItsLayerAndOneLayerIsRefused)
{
    auto form = Form();
    form->SetReplacement(1, 2, "Anemone nemorosa", -1, 3, "Deschampsia flexuosa", -1);
    form->SetReplacement(2, 4, "Calluna vulgaris", 6, 1, "Fagus sylvatica", -1);
    ASSERT_TRUE(form->Replace());
    EXPECT_EQ(Current(), (QStringList{"1:3:6", "2:3:4", "3:3:6", "4:-1:6", "4:-1:6"}));
    EXPECT_EQ(Dialogs->Texts(), (QStringList{"Calluna vulgaris not replaced. A stratum is missing",
                                             "# of updates: 3"}));
}

// Observations 1 and 2 and the link could be stored on their own, yet the refusal at observation 3
// has to undo them too.
TEST_F(SpeciesReplaceTest, ARefusedStoreFailsTheWholeReplacement)
{
    Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON SpeciesObservations "
        "WHEN NEW.PlotObservationID = 3 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const QString before = Dump();
    auto form = Form();
    form->SetReplacement(1, 2, "Anemone nemorosa", -1, 3, "Deschampsia flexuosa", -1);
    form->SetLink(1, 4, "Calluna vulgaris");
    EXPECT_FALSE(form->Replace());
    EXPECT_FALSE(form->Success());
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(Dialogs->Texts(),
              (QStringList{"The new species record of plot observation 3 could not be stored",
                           "Update failed"}));
}

// In SQLite an open EXCLUSIVE transaction keeps other connections from writing, so the form cannot
// store anything.
TEST_F(SpeciesReplaceTest, ALockHeldByAnotherConnectionChangesNothing)
{
    const QString before = Dump();
    TDISQLite3Database other(Db().DBMain.DatabaseName());
    other.Open();
    other.Execute("BEGIN EXCLUSIVE");
    auto form = Form();
    form->SetReplacement(1, 2, "Anemone nemorosa", -1, 3, "Deschampsia flexuosa", -1);
    EXPECT_FALSE(form->Replace());
    // The lock must be gone before the second Dump, because outside WAL mode it blocks reading as
    // well.
    other.Execute("ROLLBACK");
    other.Close();
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(Dialogs->Texts().last(), "Update failed");
}

}  // namespace
