// The central taxon editor's search texts and its rows over a local PostgreSQL server.
#include <gtest/gtest.h>

#include "reference/CentralSpeciesEditor.h"

using namespace centralspecies;

namespace {

TEST(CentralSearchText, ParsedIntoThreeParameters)
{
    struct Case {
        const char* Text;
        const char* Genus;
        const char* Species;
        int Number;
        QString Refusal;
    };
    const Case cases[] = {
        {"0", "xx", "xx", -1, NotValidForSearching},
        {"  0 ", "xx", "xx", -1, NotValidForSearching},
        {"* alba", "%", "alba%", -1, {}},
        {"Carex", "carex", "%", -1, {}},
        {"123", "xx", "xx", 123, {}},
        {" 123 ", "xx", "xx", 123, {}},
        {"Carex  Nigra", "carex%", "nigra%", -1, {}},
        {"Carex nigra subsp. juncea", "carex%", "nigra subsp. juncea%", -1, {}},
        {"Quercus o'brien", "quercus%", "obrien%", -1, {}},
        {"'Carex'", "carex", "%", -1, {}},
    };
    for (const Case& c : cases) {
        TSearchParams expected{c.Genus, c.Species, c.Number, c.Refusal};
        EXPECT_EQ(ParseSearchText(c.Text), expected) << c.Text;
    }
}

TEST(CentralSearchText, MainSearchChecks)
{
    struct Case {
        const char* Text;
        bool Exact;
        QString Refusal;
    };
    const Case cases[] = {
        {"0", false, NoSearchForZero},       {"  0", true, NoSearchForZero},
        {"Carex", true, EpithetRequired},    {"Carex", false, {}},
        {"Carex nigra", true, {}},           {"123", true, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(MainSearchRefusal(c.Text, c.Exact), c.Refusal) << c.Text;
}

}  // namespace
