// Species records of plot observations with their species-level values, trait values and
// syntaxa, on copies of the international fixture database.
#include <climits>
#include <functional>
#include <limits>
#include <stdexcept>

#include "ReferenceDataCase.h"
#include "platform/sqlite/SqlHelpers.h"

using referencedata::ReferenceDataCase;

// Rows are read back with plain SQL instead of the store's own getters, so the tests see what the
// tables really hold. An invalid QVariant in an expected list stands for NULL.
class SpeciesObservations : public ReferenceDataCase {
protected:
    // A species-level field (domain 2) of the catalogue.
    int SpeciesField(const QString& name)
    {
        Exec(
            "INSERT INTO Fields (FieldDomainID, DataTypeID, FieldName, FieldType, Description) "
            "VALUES (2, 0, ?, 'C', ?)",
            {name, name});
        // Reads the id of the connection's latest insert, so no other insert may come between the
        // statement above and this call.
        return static_cast<int>(Db().DBMain.LastInsertRowID());
    }
    QVariantList Record(qint64 id)
    {
        // Tests address these columns by position: Deleted is index 5, so a new column belongs at
        // the end.
        return Row(
            "SELECT PlotObservationID, TaxonID, VegetationLayerID, CovercodeID, "
            "OriginalTaxonConcept, Deleted FROM SpeciesObservations WHERE ID = ?",
            {id});
    }
    QList<QVariantList> Values(qint64 id)
    {
        // The order by FieldID makes list comparisons stable; fields created earlier in a test
        // come first.
        return Rows(
            "SELECT FieldID, LookupDataID, ValueString, ValueInteger, ValueFloat FROM "
            "SpeciesObservationData WHERE SpeciesObservationID = ? ORDER BY FieldID",
            {id});
    }
};

TEST_F(SpeciesObservations, RecordsAreStoredChangedSoftDeletedAndRestoredWithTheirValues)
{
    const int cover = Db().GetCoverCodeID(1, "3");
    const qint64 id = Db().StoreSpeciesObservation(2, 4, 6, cover, "Calluna vulg.");
    ASSERT_GT(id, 12);
    EXPECT_EQ(Record(id), QVariantList({2, 4, 6, cover, "Calluna vulg.", QVariant()}));

    const int height = SpeciesField("HEIGHT");
    const int remark = SpeciesField("REMARK");
    // -1, the empty text, INT_MAX and infinity each mean "no value", so this call stores 40 and
    // leaves the other columns NULL.
    Db().StoreSpeciesObservationDataRecord(id, height, -1, "", 40,
                                           std::numeric_limits<double>::infinity());
    Db().StoreSpeciesObservationDataRecord(id, remark, -1, "flowering", INT_MAX,
                                           std::numeric_limits<double>::infinity());
    // A second store for the same record and field replaces the first: one HEIGHT row remains,
    // with 45 instead of 40.
    Db().StoreSpeciesObservationDataRecord(id, height, -1, "", 45,
                                           std::numeric_limits<double>::infinity());

    Db().UpdateSpeciesObservation(id, Db().GetCoverCodeID(1, "4"));
    Db().UpdateOriginalTaxonConcept(id, "Calluna vulgaris (L.) Hull");
    EXPECT_EQ(Record(id), QVariantList({2, 4, 6, Db().GetCoverCodeID(1, "4"),
                                        "Calluna vulgaris (L.) Hull", QVariant()}));

    // Remembers the connection's foreign key setting, because deleting and restoring must leave it
    // as they found it.
    const bool foreignKeys = sqlite::ForeignKeysOn(Db().DBMain);
    Db().DeleteSpeciesObservation(id);
    // Deleting only marks the row with 1; restoring sets the mark back to NULL, not to 0.
    EXPECT_EQ(Record(id)[5], 1);
    Db().UndeleteSpeciesObservation(id);
    EXPECT_EQ(Record(id)[5], QVariant());
    EXPECT_EQ(sqlite::ForeignKeysOn(Db().DBMain), foreignKeys);
    EXPECT_EQ(Values(id),
              (QList<QVariantList>{{height, QVariant(), QVariant(), 45, QVariant()},
                                   {remark, QVariant(), "flowering", QVariant(), QVariant()}}));

    // Inside a transaction the record is restored as well.
    Db().DeleteSpeciesObservation(id);
    {
        sqlite::Transaction transaction(Db().DBMain);
        Db().UndeleteSpeciesObservation(id);
        transaction.Commit();
    }
    EXPECT_EQ(Record(id)[5], QVariant());

    // The values move with a record that replaces another.
    const qint64 successor = Db().StoreSpeciesObservation(2, 4, 9, cover, "");
    // The first id is the old owner of the values, the second the new one. Both rows, HEIGHT and
    // REMARK, change owner, so none is left under the old id.
    Db().UpdateSpeciesObservationDataRecord(id, successor);
    EXPECT_TRUE(Values(id).isEmpty());
    EXPECT_EQ(Values(successor).size(), 2);
}

TEST_F(SpeciesObservations, NoValueMarkersAreStoredAsNull)
{
    struct Case {
        int Lookup;
        QString Text;
        int Integer;
        double Float;
        QVariantList Stored;  // LookupDataID, ValueString, ValueInteger, ValueFloat
    };
    const double none = std::numeric_limits<double>::infinity();
    // A lookup id of -1, 0 or INT_MAX counts as absent, whereas the integer 0 is a real value and
    // only INT_MAX means none. Negative infinity is stored too, so a check for infinity that
    // ignores the sign would lose it.
    const Case cases[] = {
        {-1, "", INT_MAX, none, {QVariant(), QVariant(), QVariant(), QVariant()}},
        {0, "", INT_MAX, none, {QVariant(), QVariant(), QVariant(), QVariant()}},
        {INT_MAX, "", INT_MAX, none, {QVariant(), QVariant(), QVariant(), QVariant()}},
        {3, "", INT_MAX, none, {3, QVariant(), QVariant(), QVariant()}},
        {-1,
         "it's 50% _done_",
         INT_MAX,
         none,
         {QVariant(), "it's 50% _done_", QVariant(), QVariant()}},
        {-1, "", 0, none, {QVariant(), QVariant(), 0, QVariant()}},
        {-1, "", INT_MAX, -2.5, {QVariant(), QVariant(), QVariant(), -2.5}},
        {-1, "", INT_MAX, -none, {QVariant(), QVariant(), QVariant(), -none}},
    };
    const int field = SpeciesField("VALUE");
    const qint64 record = Db().StoreSpeciesObservation(1, 2, 6, 1, "Anemone nemorosa");
    for (const Case& c : cases) {
        // Each round writes to the same record and field and so overwrites the round before. One
        // row must remain even when all four values are absent; mid(1) drops FieldID before the
        // comparison.
        Db().StoreSpeciesObservationDataRecord(record, field, c.Lookup, c.Text, c.Integer, c.Float);
        const auto rows = Values(record);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].mid(1), c.Stored)
            << c.Lookup << " " << c.Text.toStdString() << " " << c.Integer << " " << c.Float;
    }
}

TEST_F(SpeciesObservations, DeletingAllRecordsOfAPlotObservation)
{
    const int field = SpeciesField("VALUE");
    const qint64 deleted = Db().StoreSpeciesObservation(1, 5, 6, 1, "Molinia");
    Db().DeleteSpeciesObservation(deleted);
    Db().StoreSpeciesObservationDataRecord(deleted, field, -1, "x", INT_MAX,
                                           std::numeric_limits<double>::infinity());
    // The count includes the soft-deleted record: three from the fixture plus the one just stored
    // make 4.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations WHERE PlotObservationID = 1"), 4);

    // The cast comes first so that the sum is made in 64 bits: 2147483649. Cut to 32 bits it would
    // become -2147483647, so the id must be refused, and the count below shows that nothing was
    // removed.
    EXPECT_THROW(Db().DeleteSpeciesObservations(qint64(INT_MAX) + 1 + 1), std::out_of_range);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations"), 13);

    // This removes the rows for good, including the one already marked as deleted: 13 - 4 = 9
    // remain.
    Db().DeleteSpeciesObservations(1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations WHERE PlotObservationID = 1"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations"), 9);
    EXPECT_EQ(Values(deleted).size(), 1);  // species-level values stay
    EXPECT_FALSE(Db().PlotHasSpecies(1));

    // A plot observation whose only record is deleted still has species.
    Db().DeleteSpeciesObservations(2);
    // The plot observation is emptied first, so the one soft-deleted row alone decides the answer:
    // PlotHasSpecies does not look at the mark.
    Db().DeleteSpeciesObservation(Db().StoreSpeciesObservation(2, 1, 1, 1, ""));
    EXPECT_TRUE(Db().PlotHasSpecies(2));
}

TEST_F(SpeciesObservations, ARefusedStoreAnswersMinusOneAndStoresNothing)
{
    const qint64 before = Count("SELECT COUNT(*) FROM SpeciesObservations");
    // SQLite checks foreign keys only while they are switched on for the connection. The refusals
    // of plot observation 999 rest on that check, so the guard has to live until the end of the
    // test.
    sqlite::ForeignKeysGuard foreignKeys(Db().DBMain);
    EXPECT_EQ(Db().StoreSpeciesObservation(999, 1, 1, 1, "x"), -1);  // no such plot observation
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations"), before);

    // The refused statement stores the next record, and one inside a transaction.
    const qint64 next = Db().StoreSpeciesObservation(2, 1, 1, 1, "after");
    ASSERT_GT(next, 0);
    EXPECT_EQ(Record(next), QVariantList({2, 1, 1, 1, "after", QVariant()}));
    Db().BeginTransaction();
    // The refusal must not end the surrounding transaction: the store after it still succeeds and
    // is committed with it.
    EXPECT_EQ(Db().StoreSpeciesObservation(999, 1, 1, 1, "y"), -1);
    const qint64 inside = Db().StoreSpeciesObservation(3, 1, 1, 1, "inside");
    Db().CommitTransaction();
    EXPECT_EQ(Record(inside), QVariantList({3, 1, 1, 1, "inside", QVariant()}));
    // Only "after" and "inside" were added; the two refused stores left no row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SpeciesObservations"), before + 2);
}

TEST_F(SpeciesObservations, ARefusedValueIsSwallowedByStoreButRaisedByWriteAndClear)
{
    const int field = SpeciesField("VALUE");
    const qint64 record = Db().StoreSpeciesObservation(1, 2, 6, 1, "Anemone nemorosa");
    const double none = std::numeric_limits<double>::infinity();
    // Returns the text of a database error, or an empty string if the call went through.
    // Exceptions of other types are not caught and fail the test.
    const auto message = [](const std::function<void()>& store) {
        try {
            store();
        } catch (const ESQLite3Error& e) {
            return e.Message();
        }
        return QString();
    };
    // RAISE(ABORT) makes the insert fail as a constraint violation, which is SQLite's error 19,
    // the number in the expected message.
    Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON SpeciesObservationData "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // The same failing insert is tried through both methods: Store hides the error from its
    // caller, Write passes it on. Callers that must know whether a value was saved need Write.
    EXPECT_EQ(message([&] {
                  Db().StoreSpeciesObservationDataRecord(record, field, 0, "a", INT_MAX, none);
              }),
              QString());
    EXPECT_EQ(message([&] {
                  Db().WriteSpeciesObservationDataRecord(record, field, 0, "b", INT_MAX, none);
              }),
              "SQLite3 Error 19 - refused by the test");
    EXPECT_TRUE(Values(record).isEmpty());

    Exec("DROP TRIGGER refuse");
    // With the insert trigger gone, this creates the row the next step needs: a BEFORE DELETE
    // trigger fires per deleted row, so clearing an empty record would not be refused.
    Db().WriteSpeciesObservationDataRecord(record, field, 0, "c", INT_MAX, none);
    Exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON SpeciesObservationData "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    EXPECT_EQ(message([&] { Db().ClearSpeciesObservationDataRecord(record, field); }),
              "SQLite3 Error 19 - refused by the test");
    // The refused clear leaves the value untouched; it goes only once the trigger is dropped.
    EXPECT_EQ(Values(record),
              (QList<QVariantList>{{field, QVariant(), "c", QVariant(), QVariant()}}));
    Exec("DROP TRIGGER refuse");
    Db().ClearSpeciesObservationDataRecord(record, field);
    EXPECT_TRUE(Values(record).isEmpty());
}

TEST_F(SpeciesObservations, UnmatchedNamesOfTheSelection)
{
    // Plot observation 1 and 3 are selected; 2 is not.
    Exec("INSERT INTO mem._plotobservations (id) VALUES (1), (3)");
    QString name = "Unknown herb";
    const int taxon = Db().GetTaxonID(name, 1, false);
    ASSERT_EQ(taxon, -1);
    // The same name in two selected plot observations is expected twice in the result: the list is
    // not reduced to distinct names.
    Db().StoreSpeciesObservation(1, taxon, 6, 1, "Unknown herb");
    Db().StoreSpeciesObservation(3, taxon, 6, 1, "Unknown herb");
    Db().StoreSpeciesObservation(3, taxon, 6, 1, "Other 'unknown'");
    // A name of blanks only is left out, as are the record of the unselected plot observation 2
    // and the soft-deleted one.
    Db().StoreSpeciesObservation(3, taxon, 6, 1, "   ");
    Db().StoreSpeciesObservation(2, taxon, 6, 1, "Not selected");
    Db().DeleteSpeciesObservation(Db().StoreSpeciesObservation(1, taxon, 6, 1, "Deleted one"));
    // The entry put in beforehand shows that the names are appended and the list is not cleared.
    QStringList names{"kept"};
    Db().GetNonMatchingTaxa(names);
    EXPECT_EQ(names, QStringList({"kept", "Unknown herb", "Unknown herb", "Other 'unknown'"}));
}

TEST_F(SpeciesObservations, TraitValuesAreInsertedUpdatedAndRemoved)
{
    Exec(
        "INSERT INTO Fields (FieldDomainID, DataTypeID, FieldName, FieldType, Description) "
        "VALUES (3, 0, 'LIFEFORM', 'C', 'Life form')");
    const int field = static_cast<int>(Db().DBMain.LastInsertRowID());
    // The return value tells an insert from the rest: a new row gives its id, while -1 here also
    // follows a successful update or removal and is no sign of failure.
    const int id = Db().StoreTraitDataRecord(1, field, "Phanerophyte");
    EXPECT_GT(id, 0);
    EXPECT_EQ(Db().StoreTraitDataRecord(1, field, "Tree"), -1);
    // The id is unchanged, so the second store updated the row in place.
    EXPECT_EQ(Rows("SELECT ID, Value FROM TraitData WHERE TaxonID = 1"),
              QList<QVariantList>({{id, "Tree"}}));
    // An empty value deletes the row instead of storing an empty text.
    EXPECT_EQ(Db().StoreTraitDataRecord(1, field, ""), -1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TraitData WHERE TaxonID = 1"), 0);
}

TEST_F(SpeciesObservations, SyntaxaFromTheLookupTableOfTheSyntaxonField)
{
    TDescriptions forest{"Fagetum sylvaticae", "Beech forest", "", ""};
    TDescriptions heath{"Genisto-Callunetum", "", "", ""};
    const qint64 fagetum = Db().StoreLookupDataRecord(6, "43Aa1", forest, "");
    Db().StoreLookupDataRecord(6, "20Aa1", heath, "");
    // An entry already in the hash wins: "20Aa1" keeps "kept" and does not become
    // "Genisto-Callunetum", while the missing "43Aa1" is added.
    QHash<QString, QString> names{{"20Aa1", "kept"}};
    Db().GetSyntaxa(names);
    EXPECT_EQ(names, (QHash<QString, QString>{{"20Aa1", "kept"}, {"43Aa1", "Fagetum sylvaticae"}}));
    QHash<QString, int> ids;
    Db().GetSyntaxa(ids);
    // This overload maps the same codes to the ids of their lookup records instead of their names.
    EXPECT_EQ(ids.value("43Aa1"), fagetum);
    EXPECT_EQ(ids.size(), 2);

    // The syntaxa are found by way of this field's row. Without it the hash stays empty and no
    // error is raised, although the lookup records were not deleted by this statement.
    Exec("DELETE FROM Fields WHERE FieldName = 'SYNTAXON'");
    QHash<QString, QString> none;
    Db().GetSyntaxa(none);
    EXPECT_TRUE(none.isEmpty());

    const qint64 syntaxon = Db().StoreSyntaxonRecord("43Aa1", "Fagetum sylvaticae", "Beukenbos");
    EXPECT_GT(syntaxon, 0);
    // Storing the same three values again adds nothing and returns the id of the existing row.
    EXPECT_EQ(Db().StoreSyntaxonRecord("43Aa1", "Fagetum sylvaticae", "Beukenbos"), syntaxon);
    // The empty vernacular name is saved as NULL, and SQLite treats NULLs in a unique key as
    // different from one another. Repeating such a store therefore gives a new id, unlike the case
    // with "Beukenbos".
    const qint64 bare = Db().StoreSyntaxonRecord("20Aa1", "Genisto-Callunetum", "");
    EXPECT_EQ(Row("SELECT VernacularName FROM syntaxa WHERE ID = ?", {bare})[0], QVariant());
    // Without a vernacular name the unique key never collides: each store adds a row.
    EXPECT_NE(Db().StoreSyntaxonRecord("20Aa1", "Genisto-Callunetum", ""), bare);
}
