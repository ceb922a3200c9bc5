// Indicator-value means computed end to end through the dialog and read back: presence only
// with standard deviation and count, square-root weighting, the minimum number of species,
// names cut to seven characters, deleted species records, the calculation choice and its
// columns, nothing ticked, and a failure in the middle.

#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>

#include "HeaderValuesCase.h"
#include "analysis/Forms/EditAddIndicatorsForm.h"
#include "analysis/IndicatorValues.h"
#include "platform/ui/RadioGroup.h"

namespace headervalues {
namespace {

// The fixture adds one numeric trait to the base case's database, so every test works from known
// values. Tests plant plot observations, select them, run the dialog through Calculate and read
// the stored results with Values. The result names in the tests are the trait name cut to MOISTUR
// plus _AV, _SD or _N.
class Indicators : public HeaderValuesCase {
protected:
    void SetUp() override
    {
        HeaderValuesCase::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the inserts below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        Exec(QStringLiteral("INSERT INTO Fields (FieldDomainID, FieldName, FieldType, Width, "
                            "Decimals, Description, DataTypeID) VALUES (3, 'MOISTURE', 'N', 4, 1, "
                            "'Moisture', 2)"));
        // Read directly after the field's insert, because the trait rows inserted next would
        // replace the last row ID.
        FTrait = Db().DBMain.LastInsertRowID();
        for (const auto& [taxon, value] : {std::pair{101, "4"}, {102, "6"}, {103, "8"}, {104, "?"}})
            Exec(QStringLiteral("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (?, ?, ?)"),
                 {taxon, FTrait, QString::fromLatin1(value)});
    }

    // Opens a fresh dialog with the only trait ticked and presses Calculate. The callback runs
    // after the defaults, so it can override the minimum of 1 species; an empty one keeps them.
    // Pass closes as false when the dialog should stay open.
    void Calculate(const std::function<void(TformEditAddIndicators&)>& set, bool closes = true)
    {
        TformEditAddIndicators form(Main());
        form.SetTaxonListID(1);
        form.show();
        // Fatal, because item(0) is dereferenced below. It ends only this helper, and the calling
        // test goes on.
        ASSERT_EQ(form.chklstIndicators->count(), 1);
        EXPECT_EQ(form.chklstIndicators->item(0)->text(), QStringLiteral("Moisture"));
        form.chklstIndicators->item(0)->setCheckState(Qt::Checked);
        form.edtMinNrOfIndicativeSpecies->setValue(1);
        if (set) set(form);
        QTest::mouseClick(form.btnCalculate, Qt::LeftButton);
        EXPECT_EQ(form.isVisible(), !closes);
    }

    qint64 FTrait = 0;
};

TEST_F(Indicators, PresenceOnlyMeanDeviationAndCount)
{
    // Taxon 104's value is no number and does not count; a deleted record neither.
    const qint64 id = Plant({.Species = {{101, 5}, {102, 5}, {103, 5}, {104, 5}}});
    // One usable species is below the minimum of 2 set below, so this plot gets no result at all.
    const qint64 few = Plant({.Species = {{101, 5}}});
    // If this deleted record counted, the plot would reach two species and store (4 + 8) / 2 = 6.
    Exec(QStringLiteral("INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, "
                        "VegetationLayerID, CovercodeID, Deleted) VALUES (?, 103, 1, ?, 1)"),
         {few, CoverCode(5)});
    Select({id, few});
    Calculate([](TformEditAddIndicators& f) {
        f.chkGrpColumns[1]->setChecked(true);
        f.chkGrpColumns[2]->setChecked(true);
        f.edtMinNrOfIndicativeSpecies->setValue(2);
    });
    EXPECT_EQ(Values("MOISTUR_AV"), (QMap<qint64, QVariant>{{id, 6.0}}));
    ASSERT_TRUE(Values("MOISTUR_SD").contains(id));
    // The deviation divides by n: values 4, 6 and 8 around 6 give sqrt((4 + 0 + 4) / 3) = 1.63299.
    // Dividing by n - 1 would give 2.
    EXPECT_NEAR(Values("MOISTUR_SD").value(id).toDouble(), 1.6329931618554521, 1e-12);
    EXPECT_EQ(Values("MOISTUR_N"), (QMap<qint64, QVariant>{{id, 3}}));
    const QVariantList field = testsupport::Row(
        Db().DBMain, QStringLiteral("SELECT Description, FieldType, Width, Decimals, DataTypeID "
                                    "FROM Fields WHERE FieldName = 'MOISTUR_AV'"));
    EXPECT_EQ(field, (QVariantList{"AVG - Moisture", "N", 13, 6, 2}));
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(Indicators, SquareRootWeightingAndASecondRun)
{
    // The roots of covers 4 and 64 are 2 and 8, so the mean is (2 * 4 + 8 * 8) / (2 + 8) = 7.2.
    // The unweighted mean would be 6.
    const qint64 id = Plant({.Species = {{101, 4}, {103, 64}}});
    Select({id});
    // The second run must replace the first run's value and still leave one per plot.
    for (int run = 0; run < 2; ++run)
        Calculate([](TformEditAddIndicators& f) {
            f.radGrpCalculation->Button(1)->setChecked(true);
            f.edtDecimals->setValue(1);
        });
    EXPECT_EQ(Values("MOISTUR_AV"), (QMap<qint64, QVariant>{{id, 7.2}}));
}

TEST_F(Indicators, TooFewSpeciesRemovesTheEarlierValue)
{
    const qint64 id = Plant({.Species = {{101, 4}, {102, 4}, {103, 4}}});
    Select({id});
    Calculate({});
    EXPECT_EQ(Values("MOISTUR_AV").value(id), 6.0);
    // Three species no longer reach the minimum of 4. The earlier 6.0 has to go, or a result from
    // other settings would remain.
    Calculate([](TformEditAddIndicators& f) { f.edtMinNrOfIndicativeSpecies->setValue(4); });
    EXPECT_TRUE(Values("MOISTUR_AV").isEmpty());
}

TEST_F(Indicators, StatusNamesTheDeletionBeforeItAndTheCalculationAfterIt)
{
    const qint64 id = Plant({.Species = {{101, 4}, {103, 4}}});
    Select({id});
    Calculate({});
    ASSERT_EQ(Values("MOISTUR_AV").value(id), 6.0);
    // Each status with the number of values stored when it was shown.
    QStringList seen;
    IndicatorValues::TOptions options;
    options.MinSpecies = 1;
    // Called without the dialog so that the callback can query the database at each status. A
    // count of 1 shows the deletion has not happened yet, and 0 shows it is done before the
    // calculation starts.
    IndicatorValues::Calculate(
        Db(), {int(FTrait), QStringLiteral("MOISTURE"), QStringLiteral("Moisture")}, options,
        Main().SelectedDatasetsText, false, [&](const QString& text) {
            seen << text + QStringLiteral(" | ") + QString::number(Values("MOISTUR_AV").size());
        });
    EXPECT_EQ(seen, (QStringList{"Deleting previous calculations for 'Moisture'... | 1",
                                 "Calculating 'Moisture'... | 0"}));
    EXPECT_EQ(Values("MOISTUR_AV").value(id), 6.0);
}

TEST_F(Indicators, WeightedCalculationUnticksAndDisablesTheExtraColumns)
{
    TformEditAddIndicators form(Main());
    form.SetTaxonListID(1);
    form.show();
    form.chkGrpColumns[1]->setChecked(true);
    form.chkGrpColumns[2]->setChecked(true);
    form.radGrpCalculation->Button(2)->setChecked(true);
    EXPECT_FALSE(form.chkGrpColumns[1]->isChecked());
    EXPECT_FALSE(form.chkGrpColumns[2]->isChecked());
    EXPECT_FALSE(form.grpColumns->isEnabled());
    // Going back enables the group again but does not restore the ticks. The mean's own column
    // stays ticked and locked throughout.
    form.radGrpCalculation->Button(0)->setChecked(true);
    EXPECT_TRUE(form.grpColumns->isEnabled());
    EXPECT_FALSE(form.chkGrpColumns[1]->isChecked());
    EXPECT_TRUE(form.chkGrpColumns[0]->isChecked());
    EXPECT_FALSE(form.chkGrpColumns[0]->isEnabled());

    // Nothing ticked: a warning, and the dialog stays.
    QTest::mouseClick(form.btnCalculate, Qt::LeftButton);
    EXPECT_EQ(Dialogs->Texts(), QStringList{"Select at least one parameter"});
    EXPECT_TRUE(form.isVisible());
}

TEST_F(Indicators, NoTraitsForTheTaxonList)
{
    Exec(QStringLiteral("DELETE FROM TraitData"));
    TformEditAddIndicators form(Main());
    form.SetTaxonListID(1);
    form.show();
    EXPECT_EQ(Dialogs->Texts(),
              QStringList{"There are no traits connected to the taxon list 'Sample flora'"});
}

TEST_F(Indicators, FailureInTheMiddleLeavesTheOldValues)
{
    const qint64 first = Plant({.Species = {{101, 4}}});
    const qint64 second = Plant({.Species = {{102, 4}}});
    Select({first, second});
    Calculate({});
    // A recalculated first plot would now get 5.0, so a partly stored run can be told from the old
    // values.
    Exec(QStringLiteral("UPDATE TraitData SET Value = '5' WHERE TaxonID = 101"));
    PlantFailure(second);
    // The dialog is expected to close after the failure too, since closes keeps its default.
    Calculate({});
    RemoveFailure();
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_TRUE(Dialogs->Messages[0].Text.contains(QStringLiteral("planted failure")));
    // Both old means are still there, so neither the deletion nor the new value of the first plot
    // was kept.
    EXPECT_EQ(Values("MOISTUR_AV"), (QMap<qint64, QVariant>{{first, 4.0}, {second, 6.0}}));
}

}  // namespace
}  // namespace headervalues
