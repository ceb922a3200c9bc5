/*
 * Checks an ordered list of 64-bit ids against literal expectations. The table-driven test replays
 * short operation sequences through Apply on a new list for each case, then compares the comma
 * text, the count, each item by index and the membership test, so the four ways of reading the
 * list must agree. Two further tests cover membership for ids wider than 32 bits and the error
 * raised by an index outside the list.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/SelectedObservations.h"

namespace {

enum class Op { Add, Toggle, Delete, Clear };

struct Step {
    Op What;
    qint64 ID;
};

struct Case {
    const char* Name;
    std::vector<Step> Steps;
    QString Ids;
};

// Add and Toggle both go through list.Add and differ in its second argument: with true, an id
// already present is removed instead of kept. Clear ignores the step's ID, so the tables put 0
// there.
void Apply(TSelectedPlotObservations& list, const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        switch (s.What) {
            case Op::Add:
                list.Add(s.ID, false);
                break;
            case Op::Toggle:
                list.Add(s.ID, true);
                break;
            case Op::Delete:
                list.Delete(s.ID);
                break;
            case Op::Clear:
                list.Clear();
                break;
        }
    }
}

}  // namespace

TEST(SelectedPlotObservations, OperationSequences)
{
    const qint64 big = 5000000000123LL;  // beyond 32 bits
    const std::vector<Case> cases = {
        {"empty list", {}, ""},
        {"toggle twice leaves nothing", {{Op::Toggle, 5}, {Op::Toggle, 5}}, ""},
        {"add twice keeps one", {{Op::Add, 5}, {Op::Add, 5}}, "5"},
        {"insertion order, no sorting", {{Op::Add, 7}, {Op::Add, 3}, {Op::Add, 9}}, "7,3,9"},
        {"toggle appends an absent id", {{Op::Add, 7}, {Op::Toggle, 3}}, "7,3"},
        {"toggle removes from the middle",
         {{Op::Add, 7}, {Op::Add, 3}, {Op::Add, 9}, {Op::Toggle, 3}},
         "7,9"},
        {"delete of an absent id changes nothing",
         {{Op::Add, 7}, {Op::Add, 3}, {Op::Add, 9}, {Op::Delete, 4}},
         "7,3,9"},
        {"delete removes the id", {{Op::Add, 7}, {Op::Add, 3}, {Op::Delete, 7}}, "3"},
        {"re-added id goes to the end",
         {{Op::Add, 7}, {Op::Add, 3}, {Op::Delete, 7}, {Op::Add, 7}},
         "3,7"},
        {"clear empties the list", {{Op::Add, 7}, {Op::Add, 3}, {Op::Clear, 0}, {Op::Add, 1}}, "1"},
        {"64-bit ids", {{Op::Add, big}, {Op::Add, -2}, {Op::Add, big}}, "5000000000123,-2"},
    };
    for (const Case& c : cases) {
        // Names the running case in a failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.Name);
        TSelectedPlotObservations list(true);
        Apply(list, c.Steps);
        EXPECT_EQ(list.CommaStringIds(), c.Ids);
        // Splitting an empty QString yields one empty part, not none, so the empty case needs its
        // own branch or the expected count would be 1.
        const QStringList expected = c.Ids.isEmpty() ? QStringList() : c.Ids.split(u',');
        // A fatal check, because the loop below indexes expected by the list's count.
        ASSERT_EQ(list.Count(), expected.size());
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.GetItem(i).ID, expected[i].toLongLong());
            EXPECT_TRUE(list.Includes(expected[i].toLongLong()));
        }
    }
}

TEST(SelectedPlotObservations, IncludesOnlyWhatWasAdded)
{
    TSelectedPlotObservations list(false);
    list.Add(5000000000123LL, false);
    EXPECT_TRUE(list.Includes(5000000000123LL));
    // The low 32 bits of this id are 658067579, which a narrowed comparison would wrongly report
    // as present.
    EXPECT_FALSE(list.Includes(5000000000123LL & 0xFFFFFFFF));  // no truncation to 32 bits
    EXPECT_FALSE(list.Includes(0));
}

TEST(SelectedPlotObservations, GetItemOutsideTheListRaises)
{
    TSelectedPlotObservations list;
    list.Add(7, false);
    list.Add(3, false);
    // With two items the valid indexes are 0 and 1, so these are the nearest invalid ones on each
    // side.
    for (int index : {-1, 2}) {
        try {
            list.GetItem(index);
            ADD_FAILURE() << "no error for index " << index;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "Ticked plot observation index out of bounds (" +
                                                 std::to_string(index) + "); the list holds 2");
        }
    }
    list.Clear();
    EXPECT_THROW(list.GetItem(0), std::out_of_range);
}
