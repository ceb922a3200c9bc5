// Diversity indices computed end to end through the dialog and read back from the database:
// the cases of equal and unequal covers, a single species, merged and separate layers, the
// vascular-plant option, a second run, an unticked index and a failure in the middle.

#include "HeaderValuesCase.h"
#include "analysis/DiversityIndices.h"
#include "analysis/Forms/EditAddDiversityIndicesForm.h"

namespace headervalues {
namespace {

class Diversity : public HeaderValuesCase {
protected:
    void Calculate(const std::function<void(TformEditAddDiversityIndices&)>& set = {})
    {
        TformEditAddDiversityIndices form(Main());
        form.SetTaxonListID(1);
        form.show();
        if (set) set(form);
        QTest::mouseClick(form.btnCalculate, Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    }
};

TEST(DiversityCompute, IndicesOfCoverTables)
{
    const struct {
        std::vector<double> Covers;
        double S, H;
        std::optional<double> E;
        double D;
    } cases[] = {{{10, 10, 10, 10}, 4, 1.39, 1, 0.75},
                 {{50, 25, 25}, 3, 1.04, 0.95, 0.62},  // 0.625 to the even neighbour
                 {{30}, 1, 0, std::nullopt, 0}};
    for (const auto& c : cases) {
        const auto v = DiversityIndices::Compute(c.Covers);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->Richness, c.S);
        EXPECT_EQ(v->Shannon, c.H);
        EXPECT_EQ(v->Evenness, c.E);
        EXPECT_EQ(v->Simpson, c.D);
    }
    EXPECT_FALSE(DiversityIndices::Compute({}).has_value());
    EXPECT_FALSE(DiversityIndices::Compute({0, 0}).has_value());
}

TEST_F(Diversity, StoresTheIndicesOfTheSelection)
{
    const qint64 equal = Plant({.Species = {{101, 10}, {102, 10}, {103, 10}, {104, 10}}});
    const qint64 unequal = Plant({.Species = {{101, 50}, {102, 25}, {103, 25}}});
    const qint64 single = Plant({.Species = {{101, 30}}});
    const qint64 outside = Plant({.Species = {{101, 30}, {102, 30}}});
    Select({equal, unequal, single});
    Calculate();
    Calculate();  // a second run leaves one value per index and plot observation

    EXPECT_EQ(Values("RICHNESS"), (QMap<qint64, QVariant>{{equal, 4.0}, {unequal, 3.0}, {single, 1.0}}));
    EXPECT_EQ(Values("SHANNON"), (QMap<qint64, QVariant>{{equal, 1.39}, {unequal, 1.04}, {single, 0.0}}));
    EXPECT_EQ(Values("EVENNESS"), (QMap<qint64, QVariant>{{equal, 1.0}, {unequal, 0.95}}));
    EXPECT_EQ(Values("SIMPSON"), (QMap<qint64, QVariant>{{equal, 0.75}, {unequal, 0.62}, {single, 0.0}}));
    EXPECT_FALSE(Values("RICHNESS").contains(outside));
    // The fields joined the profile of the selected datasets once each.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ProfileData pd JOIN Fields f ON f.ID = "
                                   "pd.FieldID WHERE pd.ProfileID = 1 AND f.FieldName IN "
                                   "('RICHNESS', 'SHANNON', 'EVENNESS', 'SIMPSON')")),
              4);
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(Diversity, LayersMergedOrApartAndOnlyVascularPlants)
{
    // Taxon 101 at 50 % in the tree layer and 40 % in the herb layer, taxon 102 at 30 %.
    const qint64 id = Plant({.Species = {{101, 50}}, .Layer = 1});
    Exec(QStringLiteral("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, "
                        "VegetationLayerID, CovercodeID) VALUES (?, 101, 6, ?), (?, 102, 6, ?)"),
         {id, CoverCode(40), id, CoverCode(30)});
    Select({id});
    Calculate();  // merged: 70 and 30
    EXPECT_EQ(Values("SIMPSON").value(id), 0.42);
    Calculate([](TformEditAddDiversityIndices& f) { f.chkMergeLayers->setChecked(false); });
    EXPECT_EQ(Values("RICHNESS").value(id), 3.0);  // 50, 40 and 30 apart
    // Taxon 102 becomes a moss: only 101 counts.
    Exec(QStringLiteral("UPDATE Taxa SET TaxonGroupID = 2 WHERE ID = 102"));
    Calculate([](TformEditAddDiversityIndices& f) { f.chkVascularOnly->setChecked(true); });
    EXPECT_EQ(Values("RICHNESS").value(id), 1.0);
}

TEST_F(Diversity, UntickedIndexKeepsItsValues)
{
    const qint64 id = Plant({.Species = {{101, 10}, {102, 10}}});
    Select({id});
    Calculate();
    Exec(QStringLiteral("UPDATE Taxa SET TaxonGroupID = 2 WHERE ID = 102"));
    Calculate([](TformEditAddDiversityIndices& f) {
        f.chkGrpColumns[0]->setChecked(false);
        f.chkVascularOnly->setChecked(true);
    });
    EXPECT_EQ(Values("RICHNESS").value(id), 2.0);
    EXPECT_EQ(Values("SIMPSON").value(id), 0.0);
}

TEST_F(Diversity, FailureInTheMiddleLeavesTheOldValues)
{
    const qint64 first = Plant({.Species = {{101, 10}, {102, 10}}});
    const qint64 second = Plant({.Species = {{101, 10}, {102, 10}, {103, 10}}});
    Select({first, second});
    Calculate();
    Exec(QStringLiteral("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, "
                        "VegetationLayerID, CovercodeID) VALUES (?, 104, 6, ?)"),
         {first, CoverCode(10)});
    PlantFailure(second);
    Calculate();
    RemoveFailure();
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_TRUE(Dialogs->Messages[0].Text.contains(QStringLiteral("planted failure")));
    EXPECT_EQ(Values("RICHNESS"), (QMap<qint64, QVariant>{{first, 2.0}, {second, 3.0}}));
    EXPECT_EQ(Dialogs->WaitCursorDepth, 0);
}

}  // namespace
}  // namespace headervalues
