// Lookup tables and items, cover scales and codes, layers, distinct header values and pick
// lists, on copies of the international and Dutch fixture databases.
#include <climits>
#include <stdexcept>

#include "ReferenceDataCase.h"
#include "core/KSFields.h"
#include "core/PickLists.h"

using referencedata::ReferenceDataCase;

namespace {

// Reduces a list to its captions in list order, so that one comparison checks content, number and
// order together.
QStringList Captions(const TCaptionList<TIdName>& list)
{
    QStringList captions;
    for (const auto& item : list) captions << item.Caption;
    return captions;
}

QStringList Captions(const TPickList& list)
{
    QStringList captions;
    for (int i = 0; i < list.Count(); ++i) captions << list[i].Caption;
    return captions;
}

}  // namespace

class Lookups : public ReferenceDataCase {};

// ------------------------------------------------------------------ pick lists

TEST_F(Lookups, PickListOfALookupTableStartsWithNullAndJoinsDescriptions)
{
    TPickList scales;
    Db().GetPickList(2, scales);
    EXPECT_EQ(Captions(scales),
              QStringList({"<NULL>", "Braun-Blanquet (new)", "Braun-Blanquet (old)",
                           "Londo (decimal)", "Percentage", "Presence/absence"}));
    // The "<NULL>" entry carries the largest 32-bit signed integer as its ID, while its ID_ is 0.
    // The real items follow in order of caption, not of ID: the first of them has ID 2.
    EXPECT_EQ(scales[0].ID, 2147483647);
    EXPECT_EQ(scales[1].ID, 2);
    EXPECT_EQ(scales[0].ID_, 0);

    // The empty descriptions are skipped when a pick list builds its caption, so these four give
    // "A B" with a single space. GetLookupData takes just the first description as the name, "A".
    TDescriptions descriptions{"A", "", "B", ""};
    const qint64 id = Db().StoreLookupDataRecord(5, "x1", descriptions, "");
    TPickList projects;
    Db().GetPickList(5, projects);
    EXPECT_EQ(projects.GetCaption(static_cast<int>(id)), "A B");
    TOwnedList<TIdName> items;
    Db().GetLookupData(5, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->Name, "A");

    TPickList empty;
    // No lookup table has ID 999, yet the list still gets its "<NULL>" entry. An ID that is not in
    // the list has the caption "?", so a missing item can be told from the null one.
    Db().GetPickList(999, empty);
    ASSERT_EQ(empty.Count(), 1);
    EXPECT_EQ(empty.GetCaption(2147483647), "<NULL>");
    EXPECT_EQ(empty.GetCaption(5), "?");
}

TEST(PickListClasses, IndexErrorsOwnershipAndLookUpByName)
{
    // Two items share ID 1. GetCaption answers with the first in the list, and once that is
    // deleted the later one, "again", takes its place.
    TPickList list;
    list.Add(std::make_unique<TPickItem>(1, "one"));
    list.Add(std::make_unique<TPickItem>(2, "two"));
    list.Add(std::make_unique<TPickItem>(1, "again"));
    EXPECT_EQ(list.GetCaption(1), "one");
    EXPECT_THROW(list.GetItem(3), std::out_of_range);
    EXPECT_THROW(list.GetItem(-1), std::out_of_range);
    list.Delete(0);
    EXPECT_EQ(list.GetCaption(1), "again");
    // Two items are left after the Delete, so 2 is now the first position past the end.
    EXPECT_THROW(list.Delete(2), std::out_of_range);

    TPickItem kept(7, "kept");
    {
        TPickList borrowing(false);
        borrowing.Add(&kept);
        // A list that does not own its items cannot take over a unique_ptr, since nothing would
        // free the item later; it accepts plain pointers such as &kept.
        EXPECT_THROW(borrowing.Add(std::make_unique<TPickItem>(8, "x")), std::logic_error);
        // kept lives on the stack, so Clear and the destructor must leave it alone.
        borrowing.Clear();
    }
    EXPECT_EQ(kept.Caption, "kept");

    TPickLists lists;
    auto custodians = std::make_unique<TPickList>();
    custodians->Name = "Custodians";
    lists.Add(std::move(custodians));
    // Names are found whatever their case, but must match as a whole: "Custodian" does not find
    // "Custodians".
    ASSERT_NE(lists.GetList("CUSTODIANS"), nullptr);
    EXPECT_EQ(lists.GetList("CUSTODIANS")->Name, "Custodians");
    EXPECT_EQ(lists.GetList("Custodian"), nullptr);
    EXPECT_THROW(lists.GetItem(1), std::out_of_range);
}

TEST_F(Lookups, NamedPickListsReadTheirTablesAndViews)
{
    // Zeeman has the lower ID and goes in first, so finding Aalders before him shows that the list
    // is sorted by name, not by ID or order of insertion.
    Exec("INSERT INTO Custodians (ID, Name) VALUES (11, 'Zeeman'), (12, 'Aalders')");
    TPickLists lists;
    // The lists arrive in the order in which their names are asked for. A view's list drops the
    // "v_Pickup_" prefix from its name, so "v_Pickup_LookupTables" is found as "LookupTables".
    Db().GetPickLists(
        lists, {"Custodians", "DeputyCustodians", "AssociatedCustodians", "v_Pickup_LookupTables"},
        Db().DBMain);
    ASSERT_EQ(lists.Count(), 4);
    EXPECT_EQ(lists[1].Name, "DeputyCustodians");
    EXPECT_EQ(lists[3].Name, "LookupTables");
    const QStringList custodians = Captions(lists[0]);
    // The expected names are read from the table itself, so the test does not depend on which
    // custodians the fixture already holds.
    QStringList stored;
    for (const QVariantList& row : Rows("SELECT Name FROM Custodians ORDER BY Name"))
        stored << row[0].toString();
    EXPECT_EQ(custodians, stored);
    EXPECT_LT(custodians.indexOf("Aalders"), custodians.indexOf("Zeeman"));
    EXPECT_EQ(lists[0].GetCaption(12), "Aalders");
    EXPECT_EQ(Captions(lists[1]), custodians);
    EXPECT_EQ(Captions(lists[2]), custodians);
    EXPECT_EQ(lists.GetList("lookuptables")->GetCaption(2), "Cover scales");
    // Unlike the list from GetPickList, a named list has no "<NULL>" entry at the top.
    EXPECT_EQ(
        Captions(*lists.GetList("LookupTables")),
        QStringList({"Authors", "Countries", "Cover scales", "Projects", "References", "Syntaxa"}));
}

TEST_F(Lookups, NamedPickListOfAnUnknownSourceIsRefusedBeforeAnyListIsAdded)
{
    // The valid "Custodians" stands first in each request, so an empty result shows that the names
    // are all checked before the first list is added. A source has to match a known name as a
    // whole: extra SQL, a stray quote, SQLite's own sqlite_master and the empty name get the same
    // error.
    for (const QString bad : {"NoSuchTable", "Custodians ORDER BY 1; DROP TABLE Taxa; --",
                              "Custodians\"", "sqlite_master", ""}) {
        TPickLists lists;
        try {
            Db().GetPickLists(lists, {"Custodians", bad}, Db().DBMain);
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString("Unknown table name '%1'").arg(bad));
        }
        EXPECT_EQ(lists.Count(), 0);
    }
    EXPECT_TRUE(Db().TableExists("Taxa"));
}

// ------------------------------------------------------------------ lookup tables and items

TEST_F(Lookups, LookupTablesFieldsAndItems)
{
    TCaptionList<TIdName> tables;
    Db().GetLookupTables(tables);
    // These come in another order than the alphabetical pick list of the same tables: Countries is
    // third here and has ID 3, Syntaxa is last and has ID 6.
    EXPECT_EQ(Captions(tables), QStringList({"References", "Cover scales", "Countries", "Authors",
                                             "Projects", "Syntaxa"}));
    EXPECT_EQ(tables[2].Object->ID, 3);
    EXPECT_EQ(Db().GetLookupTableName(6), "Syntaxa");
    EXPECT_EQ(Db().GetLookupTableName(999), "???");

    // A field without a lookup table gives 0, an unknown field -1, so callers must not treat the
    // two alike. By name the field is matched with its case, and "syntaxon" is unknown.
    EXPECT_EQ(Db().GetLookupTableID(6), 2);       // COVERSCALE
    EXPECT_EQ(Db().GetLookupTableID(1), 0);       // RELEVE_NR has none
    EXPECT_EQ(Db().GetLookupTableID(99999), -1);  // no such field
    EXPECT_EQ(Db().GetLookupTableID("SYNTAXON"), 6);
    EXPECT_EQ(Db().GetLookupTableID("syntaxon"), -1);

    const qint64 nl = Db().GetLookupDataID(3, "NL");
    EXPECT_EQ(nl, Row("SELECT ID FROM LookupData WHERE LookupTableID = 3 AND Code = 'NL'")[0]);
    // The preset text shows whether the call wrote to code. A match on the description puts the
    // item's code there; a miss, here caused by the lower-case n, leaves it untouched.
    QString code = "unchanged";
    EXPECT_EQ(Db().GetLookupDataID(3, "Netherlands", code), nl);
    EXPECT_EQ(code, "NL");
    code = "unchanged";
    EXPECT_EQ(Db().GetLookupDataID(3, "netherlands", code), -1);
    EXPECT_EQ(code, "unchanged");

    // Plot observation 1: cover scale 1 (a lookup value), a date (no lookup item), no syntaxon.
    EXPECT_EQ(Db().GetLookupDataID(qint64(1), 6), 1);
    EXPECT_EQ(Db().GetLookupDataID(qint64(1), 9), 0);
    EXPECT_EQ(Db().GetLookupDataID(qint64(1), 10), -1);
    // The row stays in the table and is just marked as deleted, yet the answer becomes -1, as if
    // the value had never been entered.
    Exec(
        "UPDATE PlotObservationHeaderData SET Deleted = 1 WHERE PlotObservationID = 1 AND "
        "FieldID = 6");
    EXPECT_EQ(Db().GetLookupDataID(qint64(1), 6), -1);
}

// StoreLookupDataRecord has three kinds of answer: a positive ID for a new item, the negated ID of
// an item that is the same in full, and -1 when code and first description match a stored item but
// another description differs. Callers have to check the sign before using the result as an ID.
// The quote, % and _ in the first description must be stored and compared as plain characters.
TEST_F(Lookups, StoringLookupItemsNegatesTheIdOfAnIdenticalItem)
{
    struct Case {
        const char* Code;
        TDescriptions Descriptions;
        const char* Expect;  // "new", "negated" (the first item's id), "refused"
        const char* StoredFirst;
    };
    const Case cases[] = {
        {"Ab1", {"O'Brien & 50% of_all", "", "", ""}, "new", "O'Brien & 50% of_all"},
        {"Ab1", {"O'Brien & 50% of_all", "", "", ""}, "negated", nullptr},
        {"Ab1", {"O'Brien & 50% of_all", "", "x", ""}, "refused", nullptr},
        {"Ab2", {"  ", "two", "", ""}, "new", "???"},
        {"Ab2", {"???", "two", "", ""}, "negated", nullptr},
    };
    qint64 first[2] = {0, 0};
    for (const Case& c : cases) {
        TDescriptions descriptions = c.Descriptions;
        const qint64 id = Db().StoreLookupDataRecord(4, c.Code, descriptions, "https://x.org/1");
        // Each code keeps the ID of its first item in its own slot, Ab1 in 0 and Ab2 in 1, for the
        // negated cases that follow.
        const int k = QString(c.Code) == "Ab1" ? 0 : 1;
        SCOPED_TRACE(c.Code + std::string(" ") + c.Expect);
        if (QString(c.Expect) == "new") {
            // Stops the test on failure, since the later cases compare with this ID.
            ASSERT_GT(id, 0);
            first[k] = id;
            EXPECT_EQ(descriptions[0], c.StoredFirst);
            EXPECT_EQ(Row("SELECT Description1, Uri FROM LookupData WHERE ID = ?", {id}),
                      QVariantList({c.StoredFirst, "https://x.org/1"}));
        } else if (QString(c.Expect) == "negated") {
            EXPECT_EQ(id, -first[k]);
        } else {
            EXPECT_EQ(id, -1);
        }
    }
    // Five calls leave two rows: the negated and refused ones add nothing.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LookupData WHERE LookupTableID = 4"), 2);

    // Four descriptions are needed, even if empty; with three the call throws and stores no row.
    TDescriptions three{"a", "b", "c"};
    EXPECT_THROW(Db().StoreLookupDataRecord(4, "Ab3", three, ""), std::out_of_range);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LookupData WHERE LookupTableID = 4"), 2);
}

TEST_F(Lookups, StoringLookupTablesAndCaptions)
{
    // The file name is stored in lower case, and the description with a capital first letter and
    // the rest in lower case.
    const qint64 id = Db().StoreLookupTableRecord("MyTable.DBF", "my OWN table");
    ASSERT_GT(id, 6);
    EXPECT_EQ(Row("SELECT FileName, Description FROM LookupTables WHERE ID = ?", {id}),
              QVariantList({"mytable.dbf", "My own table"}));
    // The file name identifies a table whatever its case, so storing it again gives the existing
    // ID.
    EXPECT_EQ(Db().StoreLookupTableRecord("MYTABLE.dbf", "other"), id);
    EXPECT_EQ(Db().StoreLookupTableRecord("KSSCALE.DBF", "x"), 2);

    // The first caption stays: a second one for the same table and number is ignored, leaving one
    // row.
    Db().StoreLookupCaptionRecord(static_cast<int>(id), 1, "First");
    Db().StoreLookupCaptionRecord(static_cast<int>(id), 1, "Again");
    EXPECT_EQ(Rows("SELECT Caption FROM LookupCaptions WHERE LookupTableID = ?", {id}),
              QList<QVariantList>({{"First"}}));

    // A Dutch database names two of the predecessor's tables itself.
    OpenCopy(true);
    // The rows have to go first, because a file name that is already there would give back its ID
    // without adding a row.
    Exec("DELETE FROM LookupTables WHERE FileName IN ('syntaxa.dbf', 'ksschaal.dbf')");
    const qint64 syntaxa = Db().StoreLookupTableRecord("Syntaxa.DBF", "vegetation types");
    const qint64 scales = Db().StoreLookupTableRecord("ksschaal.dbf", "scales");
    // For these two file names the description passed in is replaced by a fixed Dutch one.
    EXPECT_EQ(Row("SELECT Description FROM LookupTables WHERE ID = ?", {syntaxa})[0],
              "Valdoryn-syntaxa");
    EXPECT_EQ(Row("SELECT Description FROM LookupTables WHERE ID = ?", {scales})[0],
              "Opnamenschalen");
}

// ------------------------------------------------------------------ cover scales and codes

TEST_F(Lookups, CoverScalesAreLookupTable2OrInADutchDatabase1)
{
    TCaptionList<TIdName> scales;
    Db().GetCoverScales(scales);
    EXPECT_EQ(Captions(scales), QStringList({"Braun-Blanquet (new)", "Braun-Blanquet (old)",
                                             "Londo (decimal)", "Percentage", "Presence/absence"}));
    // Sorted by caption, the old scale comes second although its ID is 1; the new one has ID 2.
    EXPECT_EQ(scales[1].Object->ID, 1);

    OpenCopy(true);
    scales.clear();
    Db().GetCoverScales(scales);
    EXPECT_EQ(Captions(scales), QStringList({"Braun-Blanquet"}));
}

TEST_F(Lookups, CoverValuesOfAScaleInOrderOfTheirMeanPercentage)
{
    TOwnedList<TCoverValue> values;
    Db().GetCoverValues(1, values);
    ASSERT_EQ(values.size(), 7u);
    QStringList codes;
    // Compared in full with the expected means, which shows the ascending order: "r" at 0.1 comes
    // before "+" at 0.5 and "1" at 2.5.
    std::vector<double> means;
    for (const auto& v : values) {
        codes << v->CoverCode;
        means.push_back(v->CoverPercentage);
        EXPECT_EQ(v->ScaleCode, "01");
        EXPECT_EQ(v->ScaleName, "Braun-Blanquet (old)");
        EXPECT_EQ(v->LookupDataID, 0);
    }
    EXPECT_EQ(codes, QStringList({"r", "+", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(means, std::vector<double>({0.1, 0.5, 2.5, 15, 37.5, 62.5, 87.5}));
    // ScaleID holds the ID of the cover code, here "r", and not that of the scale, which is 1.
    EXPECT_EQ(values[0]->ScaleID, Db().GetCoverCodeID(1, "r"));

    // The mean percentage of the code "2a" of the new Braun-Blanquet scale.
    const int code2a = Db().GetCoverCodeID("02", "2a");
    EXPECT_EQ(code2a, Db().GetCoverCodeID(2, "2a"));
    EXPECT_EQ(Row("SELECT Percentage_mean FROM CoverCodes WHERE ID = ?", {code2a})[0], 8.75);

    TCaptionList<TIdName> byName;
    // The stale entry must be gone afterwards: the call empties the list before filling it.
    byName.push_back({"stale", nullptr});
    // The scale is picked by its name here, with 0 as the first argument. Code "10" comes last,
    // where sorting the codes as text would put it right after "1".
    Db().GetCoverValues(0, "Londo (decimal)", byName);
    EXPECT_EQ(Captions(byName),
              QStringList({".1", ".2", ".4", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(byName[0].Object->ID, Db().GetCoverCodeID(3, ".1"));
}

TEST_F(Lookups, UnknownCoverCodesAnswerMinusOne)
{
    // Counted before the lookups and again after them, to show that text containing SQL is
    // compared as a plain value. "2a" is unknown here because it belongs to scale "02", not "01",
    // and "%" does not act as a wildcard.
    const qint64 codes = Count("SELECT COUNT(*) FROM CoverCodes");
    EXPECT_EQ(Db().GetCoverCodeID("01", "2a"), -1);
    EXPECT_EQ(Db().GetCoverCodeID("99", "r"), -1);
    EXPECT_EQ(Db().GetCoverCodeID(1, "x"), -1);
    EXPECT_EQ(Db().GetCoverCodeID(1, "'; DELETE FROM CoverCodes; --"), -1);
    EXPECT_EQ(Db().GetCoverCodeID(1, "%"), -1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CoverCodes"), codes);
}

TEST_F(Lookups, StoringCoverCodesAndScales)
{
    const int existing = Db().GetCoverCodeID(1, "r");
    // Storing a code the scale already has returns its ID and ignores the new percentages: "r"
    // keeps 0.1, 0 and 1.
    EXPECT_EQ(Db().StoreCoverCodeRecord(1, "r", 50, 40, 60, ""), existing);
    EXPECT_EQ(Row("SELECT Percentage_mean, Percentage_min, Percentage_max FROM CoverCodes "
                  "WHERE ID = ?",
                  {existing}),
              QVariantList({0.1, 0.0, 1.0}));

    const qint64 added = Db().StoreCoverCodeRecord(1, "6", 99, 98, 100, "https://x.org/6");
    EXPECT_EQ(added, Count("SELECT MAX(ID) FROM CoverCodes"));
    // Replaces the three percentages and leaves the Uri as it was stored.
    Db().UpdateCoverValues(static_cast<int>(added), 97.5, 95, 100);
    EXPECT_EQ(Row("SELECT Percentage_mean, Percentage_min, Percentage_max, Uri FROM CoverCodes "
                  "WHERE ID = ?",
                  {added}),
              QVariantList({97.5, 95.0, 100.0, "https://x.org/6"}));

    const qint64 scale = Db().StoreCoverScaleRecord("Domin");
    EXPECT_GT(scale, 0);
    // A scale is recognised by its name, so storing it twice gives one ID.
    EXPECT_EQ(Db().StoreCoverScaleRecord("Domin"), scale);
}

// ------------------------------------------------------------------ layers, aspects, values

TEST_F(Lookups, LayerFromUserText)
{
    struct Case {
        const char* Text;
        int Id;
        const char* After;
    };
    // Numbers leave the text as it is, even when they are out of range and give -1, as "12" does.
    // A code or name in any of the cases tried is replaced by the layer's full name, so "HL"
    // becomes "Herb layer". Unknown words give -1 and empty the text, while empty text is layer 0.
    const Case cases[] = {
        {"3", 3, "3"},           {"12", -1, "12"},        {"", 0, ""},
        {"-1", -1, "-1"},        {"HL", 6, "Herb layer"}, {"herb LAYER", 6, "Herb layer"},
        {"Ml", 9, "Moss layer"}, {"nonsense", -1, ""},    {"'%", -1, ""}};
    for (const Case& c : cases) {
        QString text = c.Text;
        EXPECT_EQ(Db().GetLayerID(text), c.Id) << c.Text;
        EXPECT_EQ(text, c.After) << c.Text;
    }
    TCaptionList<TIdName> layers;
    Db().GetVegetationLayers(layers);
    ASSERT_EQ(layers.size(), 10u);
    EXPECT_EQ(layers[6].Caption, "Herb layer");
    // Layer 6 stands at index 6.
    EXPECT_EQ(layers[6].Object->ID, 6);
}

TEST_F(Lookups, AspectsComeFromTheAdministrationDatabase)
{
    TCaptionList<TIdName> aspects;
    Db().GetAspects(aspects);
    ASSERT_EQ(aspects.size(), 16u);
    EXPECT_EQ(aspects[0].Caption, "N");
    EXPECT_EQ(aspects[1].Caption, "NNE");
    // The administration database must be closed again after the call, while the main connection
    // stays open.
    EXPECT_FALSE(Db().IsAdminOpen());
    EXPECT_TRUE(Db().DBMain.Connected());
}

TEST_F(Lookups, DistinctValuesOfAHeaderField)
{
    struct Case {
        const char* Datasets;
        int Field;
        bool Lookup;
        TKSDataType Type;
        QStringList Values;
    };
    // Remarks: field 36 (plot observation 2 has only a replaced one); total cover: field 16.
    const Case cases[] = {
        {"", 36, false, dtText, {"Dry heath", "Old beech stand", "Wet heath"}},
        {"2", 36, false, dtText, {"Dry heath", "Wet heath"}},
        {" 1 , 2 ", 16, false, dtInteger, {"80", "85", "90", "95"}},
        {"1", 11, false, dtReal, {"100.0"}},
        {"1,2", 6, true, dtInteger, {"Braun-Blanquet (old)"}},
        {"",
         6,
         true,
         dtInteger,
         {"Braun-Blanquet (new)", "Braun-Blanquet (old)", "Londo (decimal)", "Percentage",
          "Presence/absence"}},
        {"3", 36, false, dtText, {}},
    };
    for (const Case& c : cases) {
        TCaptionList<TIdName> values;
        Db().GetFieldValues(c.Datasets, c.Field, c.Lookup, c.Type, values);
        EXPECT_EQ(Captions(values), c.Values) << c.Datasets << " field " << c.Field;
    }
    // Marking plot observation 3 as deleted takes its remark "Dry heath" out of the values,
    // although the header row itself is not touched.
    Exec("UPDATE PlotObservations SET Deleted = 1 WHERE ID = 3");
    TCaptionList<TIdName> values;
    Db().GetFieldValues("", 36, false, dtText, values);
    EXPECT_EQ(Captions(values), QStringList({"Old beech stand", "Wet heath"}));

    values.clear();
    // The dataset list has to consist of numbers; anything else throws before a value is added.
    EXPECT_THROW(Db().GetFieldValues("1) OR (1=1", 36, false, dtText, values),
                 std::invalid_argument);
    EXPECT_TRUE(values.empty());
}
