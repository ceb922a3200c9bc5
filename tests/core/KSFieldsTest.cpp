/*
 * Checks a list of field definitions: finding entries by name, description, ID, type or position,
 * adding and deleting them, the size limit, and the value range given to a single field. The
 * lookups run as tables of small lambdas that reduce their results to an int, so IDs, positions
 * and entries can be compared in one loop. Tests on the shared fixture start from the same three
 * freshly built entries, because gtest makes a new fixture object for each test; the others build
 * their own lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/KSFields.h"

namespace {

std::unique_ptr<TKSField> MakeField(int id, const QString& name, const QString& type,
                                    TKSDataType dataType, const QString& description)
{
    auto f = std::make_unique<TKSField>();
    f->ID = id;
    f->FieldName = name;
    f->FieldType = type;
    f->DataType = dataType;
    f->Description = description;
    return f;
}

// Position of an entry in the list, -1 for null.
int PositionOf(const TKSFields& list, const TKSField* field)
{
    if (!field) return -1;
    // Compares addresses, not contents, so two entries with equal names still count as different.
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetItem(i) == field) return i;
    // Kept apart from -1, so that a lookup returning a foreign pointer fails a case that expects
    // "nothing found" as well as one that expects a position.
    return -2;  // not an entry of this list
}

// Expected is an ID or a position, depending on what Lookup returns; in both uses -1 means nothing
// was found.
struct LookupCase {
    const char* Name;
    std::function<int(const TKSFields&)> Lookup;
    int Expected;
};

void CheckLookups(const TKSFields& list, const std::vector<LookupCase>& cases)
{
    for (const LookupCase& c : cases) {
        // The cases share one EXPECT_EQ, so a failure alone would not tell them apart; the trace
        // adds the case's name to the message.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Lookup(list), c.Expected);
    }
}

class KSFieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The IDs 1, 5 and 9 differ from the positions 0, 1 and 2, so a lookup that confuses the
        // two gives a wrong number. The accented third entry shows how far case folding reaches.
        Fields.Add(MakeField(1, "RELEVE_NR", "N", dtInteger, "Relevé number"));
        Fields.Add(MakeField(5, "DATE", "C", dtDate, "Date of recording"));
        Fields.Add(MakeField(9, "ÉTÉ_N", "N", dtReal, "Été humide"));
    }
    TKSFields Fields{true};
};

}  // namespace

// The lookups differ in how they treat case. GetIDByFieldName folds accented letters too, so
// "été_n" finds ID 9. GetItemByFieldName with a name alone folds just a-z: "été_n" finds nothing,
// "ÉTÉ_n" finds position 2. IndexByFieldname and the overloads with a type or data type compare
// exactly, so replacing one lookup by another can change the answer. Reading a position outside
// the list gives null instead of an error.
TEST_F(KSFieldsTest, LookUps)
{
    using L = const TKSFields&;
    CheckLookups(
        Fields,
        {
            {"id by name ignores case", [](L l) { return l.GetIDByFieldName("releve_nr"); }, 1},
            {"index by name is exact", [](L l) { return l.IndexByFieldname("releve_nr"); }, -1},
            {"index by exact name", [](L l) { return l.IndexByFieldname("RELEVE_NR"); }, 0},
            {"item by name ignores a-z case",
             [](L l) { return PositionOf(l, l.GetItemByFieldName("date")); }, 1},
            {"item by name folds only a-z",
             [](L l) { return PositionOf(l, l.GetItemByFieldName("été_n")); }, -1},
            {"item by name with exact accented capitals",
             [](L l) { return PositionOf(l, l.GetItemByFieldName("ÉTÉ_n")); }, 2},
            {"id by name folds accented letters", [](L l) { return l.GetIDByFieldName("été_n"); },
             9},
            {"id by description in capitals",
             [](L l) { return l.GetIDByFieldDescription("DATE OF RECORDING"); }, 5},
            {"id by accented description",
             [](L l) { return l.GetIDByFieldDescription("ÉTÉ HUMIDE"); }, 9},
            {"id by unknown name", [](L l) { return l.GetIDByFieldName("DATUM"); }, -1},
            {"item by name and type",
             [](L l) { return PositionOf(l, l.GetItemByFieldName("DATE", "C")); }, 1},
            {"type letter compared exactly",
             [](L l) { return PositionOf(l, l.GetItemByFieldName("DATE", "c")); }, -1},
            {"name with type compared exactly",
             [](L l) { return PositionOf(l, l.GetItemByFieldName("date", "C")); }, -1},
            {"item by name and data type",
             [](L l) { return PositionOf(l, l.GetItemByFieldName("DATE", dtDate)); }, 1},
            {"other data type",
             [](L l) { return PositionOf(l, l.GetItemByFieldName("DATE", dtText)); }, -1},
            {"name with data type compared exactly",
             [](L l) { return PositionOf(l, l.GetItemByFieldName("date", dtDate)); }, -1},
            {"item by id", [](L l) { return PositionOf(l, l.GetItemByID(5)); }, 1},
            {"item by unknown id", [](L l) { return PositionOf(l, l.GetItemByID(2)); }, -1},
            {"index by id", [](L l) { return l.IndexByID(9); }, 2},
            {"index by unknown id", [](L l) { return l.IndexByID(0); }, -1},
            {"item below the list", [](L l) { return PositionOf(l, l.GetItem(-1)); }, -1},
            {"item past the list", [](L l) { return PositionOf(l, l[l.Count()]); }, -1},
        });
    // This lookup ignores case as well. An unknown name gives an empty string, the same answer a
    // field with an empty description would give.
    EXPECT_EQ(Fields.GetDescriptionByName("date"), "Date of recording");
    EXPECT_EQ(Fields.GetDescriptionByName("nothing"), "");
    EXPECT_EQ(Fields.CommaStringIds(), "1,5,9");
}

TEST_F(KSFieldsTest, DuplicateNamesAnswerTheFirstEntry)
{
    // The duplicate gets ID 6 and position 3, so a lookup that ran on to the last match would
    // answer 6 or 3 instead of 5 or 1.
    Fields.Add(MakeField(6, "DATE", "C", dtDate, "Date of recording"));
    using L = const TKSFields&;
    CheckLookups(Fields,
                 {
                     {"IndexByFieldname", [](L l) { return l.IndexByFieldname("DATE"); }, 1},
                     {"GetItemByFieldName",
                      [](L l) { return PositionOf(l, l.GetItemByFieldName("date")); }, 1},
                     {"GetItemByFieldName type",
                      [](L l) { return PositionOf(l, l.GetItemByFieldName("DATE", "C")); }, 1},
                     {"GetItemByFieldName data type",
                      [](L l) { return PositionOf(l, l.GetItemByFieldName("DATE", dtDate)); }, 1},
                     {"GetIDByFieldName", [](L l) { return l.GetIDByFieldName("Date"); }, 5},
                     {"GetIDByFieldDescription",
                      [](L l) { return l.GetIDByFieldDescription("date of recording"); }, 5},
                 });
    // 6 comes after 9: the IDs follow the order of adding and are not sorted.
    EXPECT_EQ(Fields.CommaStringIds(), "1,5,9,6");
}

TEST(KSFields, EmptyListFindsNothing)
{
    // "Not found" has three forms: -1 for IDs and positions, null for entries, an empty string for
    // texts.
    const TKSFields empty(true);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.GetIDByFieldName("DATE"), -1);
    EXPECT_EQ(empty.GetIDByFieldDescription("Date of recording"), -1);
    EXPECT_EQ(empty.IndexByID(1), -1);
    EXPECT_EQ(empty.IndexByFieldname("DATE"), -1);
    EXPECT_EQ(empty.GetItemByFieldName("DATE"), nullptr);
    EXPECT_EQ(empty.GetItemByID(1), nullptr);
    EXPECT_EQ(empty.GetItem(0), nullptr);
    EXPECT_EQ(empty.GetDescriptionByName("DATE"), "");
    EXPECT_EQ(empty.CommaStringIds(), "");
}

TEST_F(KSFieldsTest, DeleteRemovesAndRejectsPositionsOutsideTheList)
{
    // The valid positions are 0 to 2, so these are the nearest ones outside at either end.
    for (int index : {-1, 3}) {
        // Caught by hand because the message is checked too. It names the count, so the second
        // round also shows that the first refused call removed nothing.
        try {
            Fields.Delete(index);
            ADD_FAILURE() << "no error for index " << index;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "Field list index out of bounds (" +
                                                 std::to_string(index) + "); the list holds 3");
        }
    }
    EXPECT_EQ(Fields.Count(), 3);
    Fields.Delete(1);
    EXPECT_EQ(Fields.CommaStringIds(), "1,9");
    EXPECT_EQ(Fields.GetItemByID(5), nullptr);
    // ID 9 moved from position 2 to 1 when its neighbour went, so positions remembered from before
    // a Delete no longer hold.
    EXPECT_EQ(Fields.IndexByID(9), 1);
    Fields.Clear();
    EXPECT_EQ(Fields.Count(), 0);
}

TEST_F(KSFieldsTest, ListThatDoesNotOwnLeavesEntriesToTheirOwner)
{
    {
        // With false the list holds pointers without freeing them. Delete drops one of the two,
        // Clear the other, and the closing brace runs the destructor, so the three ways of letting
        // go of an entry are covered.
        TKSFields view(false);
        view.Add(Fields.GetItem(2));
        view.Add(Fields.GetItem(0));
        EXPECT_EQ(view.CommaStringIds(), "9,1");
        view.Delete(0);
        view.Clear();
    }
    // The owning list's entries are intact after the other list deleted, cleared and freed them.
    ASSERT_EQ(Fields.Count(), 3);
    EXPECT_EQ(Fields.GetItem(2)->FieldName, "ÉTÉ_N");
    EXPECT_EQ(Fields.GetItem(0)->Description, "Relevé number");
}

TEST(KSFields, HoldsAtMost65536Entries)
{
    // One object on the stack is added 65536 times, which works because the list does not own it;
    // an owning list would try to free the same address again and again.
    TKSField field;
    TKSFields list(false);
    for (int i = 0; i < TKSFields::MaxCount; ++i) list.Add(&field);
    EXPECT_EQ(list.Count(), 65536);
    try {
        // Both forms of Add, by unique_ptr and by plain pointer, have to respect the limit, and a
        // refused entry must leave the count unchanged.
        list.Add(std::make_unique<TKSField>());
        ADD_FAILURE() << "no error on a full list";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "The field list is full (65536 entries)");
    }
    EXPECT_THROW(list.Add(&field), std::length_error);
    EXPECT_EQ(list.Count(), 65536);
}

TEST(KSFields, CatalogueRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double Min, Max, ExpectedMin, ExpectedMax;
    };
    // Zero for both bounds means no limit and becomes minus to plus infinity. A single zero is a
    // real bound, so 0..10 and -5..0 stay as they are, and so do equal bounds other than zero,
    // such as -3..-3.
    for (const Case& c : std::vector<Case>{{0, 0, -inf, inf},
                                           {0, 10, 0, 10},
                                           {-5, 0, -5, 0},
                                           {1.5, 2.5, 1.5, 2.5},
                                           {-3, -3, -3, -3}}) {
        TKSField f;
        KSFields::SetCatalogueRange(f, c.Min, c.Max);
        EXPECT_EQ(f.ValMin, c.ExpectedMin) << c.Min << ".." << c.Max;
        EXPECT_EQ(f.ValMax, c.ExpectedMax) << c.Min << ".." << c.Max;
    }
}
