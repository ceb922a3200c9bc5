// Cover values of plot cells: normalising, listing, splitting the sociability and mapping onto
// the codes of a scale.
#include <gtest/gtest.h>

#include "import/CoverValues.h"

namespace {

TEST(CoverValues, NormalisedValues)
{
    // Numbers are written anew with a point and a leading zero, so ',25' becomes '0.25'. Codes
    // such as 'r' and '2a' pass unchanged. '0.50' loses its last zero, but '1.0' keeps it.
    const std::pair<const char*, const char*> cases[] = {
        {"0.50", "0.5"}, {",25", "0.25"}, {"0,1", "0.1"}, {"0.10", "0.1"}, {"0", "0"},
        {"1.0", "1.0"},  {"12.5", "12.5"}, {"r", "r"},    {"2a", "2a"},    {"0.125", "0.125"},
        // Rounded to three decimals: no point is left dangling and no zero gets a sign.
        {"0.1234", "0.123"}, {"0.0001", "0"}, {"-0.0001", "0"}, {"0.9999", "1"}, {"-5", "-5"},
        {"-0.50", "-0.5"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CoverValues::NormaliseCoverValue(in), QString(out)) << in;
}

TEST(CoverValues, ScanListsEachValueOnceUnderFirstSpelling)
{
    CoverValues::TDistinctValues values;
    // Seven values go in and five come out: 'R' counts as the 'r' seen before it, and '0.1' is
    // given twice. The list comes back sorted, not in order of arrival.
    for (const char* v : {"r", "2", "R", "+", "0.1", "0.1", "2a"}) values.Add(v);
    EXPECT_EQ(values.Values(), (QStringList{"+", "0.1", "2", "2a", "r"}));
    // With the flag set, the part after the point is taken as sociability and left out; without
    // it, '2.3' is a cover value of its own.
    EXPECT_EQ(CoverValues::ScanValue("2.3", true), "2");
    EXPECT_EQ(CoverValues::ScanValue("2.3", false), "2.3");
    EXPECT_EQ(CoverValues::ScanValue("0,10", false), "0.1");
    for (const char* skipped : {"", ".", "NA"}) EXPECT_TRUE(CoverValues::IsSkipped(skipped));
    EXPECT_FALSE(CoverValues::IsSkipped("na"));
}

TEST(CoverValues, MappedCodes)
{
    // The codes are compared by letter without regard to case and by number without regard to
    // notation: '0.5' finds '.5' and '2,0' finds '2'. '12.5' finds '13', yet '0.7' does not find
    // '1'. An ID of -1 means no match.
    const std::vector<CoverValues::TCoverCode> codes{{1, "r"}, {2, "+"}, {3, "1"}, {4, "2"},
                                                     {5, "13"}, {6, ".5"}, {7, "2a"}};
    const std::pair<const char*, int> cases[] = {
        {"r", 1},   {"R", 1},   {"+", 2},    {"2A", 7}, {"12.5", 5},
        {"0.5", 6}, {"2,0", 4}, {"x", -1},   {"0.7", -1}, {"3", -1},
    };
    for (const auto& [value, id] : cases)
        EXPECT_EQ(CoverValues::MapCoverValue(value, codes).ID, id) << value;
    EXPECT_EQ(CoverValues::MapCoverValue("12.5", codes).Code, "13");
}

TEST(CoverValues, SociabilitySplit)
{
    // A sociability outside the accepted values, as the 7 in '2.7', is returned apart in Bad while
    // the cover 2 is kept. A point with nothing behind it counts as no sociability, not as a bad
    // one.
    struct Case {
        const char* Cell;
        const char* Cover;
        const char* Sociability;
        const char* Bad;
    } cases[] = {{"2.3", "2", "3", ""}, {"2.7", "2", "", "7"}, {"2", "2", "", ""},
                 {"2a.5", "2a", "5", ""}, {"2.", "2", "", ""}};
    for (const auto& c : cases) {
        const auto split = CoverValues::SplitSociability(c.Cell);
        EXPECT_EQ(split.Cover, QString(c.Cover)) << c.Cell;
        EXPECT_EQ(split.Sociability, QString(c.Sociability)) << c.Cell;
        EXPECT_EQ(split.BadSociability, QString(c.Bad)) << c.Cell;
    }
}

}  // namespace
