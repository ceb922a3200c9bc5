// The ecological indicator summary window on the fixture selection: the box plot of a numeric
// indicator with its status line and axis, the frequency bars of a nominal one, read back from
// the chart's series and axes, and the copy to the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QValueAxis>
#include <map>
#include <memory>
#include <ostream>

#include "ExportCase.h"
#include "export/Forms/ExportEcologicalIndicatorsForm.h"

namespace {

class EcologicalIndicatorsTest : public testsupport::ExportCaseOf<false> {
protected:
    void SetUp() override
    {
        ExportCaseOf<false>::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it is asked for here;
        // otherwise the inserts would run against a database that may not be open.
        if (HasFatalFailure()) return;
        // Light is numeric with limits 1 and 9, which the axis test expects back; the growth form
        // is a text field without limits and leads to the bar chart instead.
        Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, Description, ValMin, "
             "ValMax) VALUES (900, 3, 1, 'LIGHT', 'Light', 1, 9), "
             "(901, 3, 0, 'GROWTHFORM', 'Growth form', NULL, NULL)");
        // Light per taxon: the observations' means are 4, 5.33, 6.33 and 6.67.
        const int light[][2] = {{1, 2}, {2, 4}, {3, 8}, {4, 5}, {5, 9}, {6, 6}};
        // Values are stored as text even for the numeric field. Observation 1 holds taxa 1, 2 and
        // 6, so its mean is (2 + 4 + 6) / 3 = 4.
        for (const auto& l : light)
            Exec("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (?, 900, ?)",
                 {l[0], QString::number(l[1])});
        Exec("INSERT INTO TraitData (TaxonID, FieldID, Value) VALUES (1, 901, 'tree'), "
             "(2, 901, 'herb'), (6, 901, 'moss')");
    }
    std::unique_ptr<TformEcologicalIndicators> NewForm()
    {
        auto form = std::make_unique<TformEcologicalIndicators>(Main());
        form->show();
        return form;
    }
    // Setting the index in code does not emit activated in Qt, which is reserved for a user's
    // choice, so the signal is emitted by hand. The assertion leaves only this helper; the calling
    // test goes on.
    static void Choose(TformEcologicalIndicators& form, const QString& caption)
    {
        const int index = form.cmxIndicator->findText(caption);
        ASSERT_GE(index, 0) << caption.toStdString();
        form.cmxIndicator->setCurrentIndex(index);
        emit form.cmxIndicator->activated(index);
    }
};

TEST_F(EcologicalIndicatorsTest, NumericIndicatorShowsABoxPlotAndItsSummary)
{
    auto form = NewForm();
    EXPECT_EQ(form->lblResults->text(), "n=? avg=? stddev=?");
    EXPECT_FALSE(form->Chart->isVisible());
    EXPECT_EQ(form->cmxIndicator->currentIndex(), -1);
    EXPECT_EQ(form->edtMinSpecies->value(), 5);
    // The observations have three species each, so the default minimum of 5 would leave all of
    // them out.
    form->edtMinSpecies->setValue(3);
    Choose(*form, "Light");
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    // The mean of the four observation means is 22.33 / 4 = 5.58, shown as 5.6. The deviation
    // divides by n and gives 1.04; dividing by n - 1 would show 1.2.
    EXPECT_EQ(form->lblResults->text(), "n=4; avg=5.6; stddev=1.0");
    ASSERT_TRUE(form->Chart->isVisible());
    QChart* chart = form->Chart->chart();
    ASSERT_EQ(chart->series().size(), 1);
    auto* box = qobject_cast<QBoxPlotSeries*>(chart->series().first());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 1);
    TEcoIndicator expected;
    // The expected values come from the same calculation with the same minimum, so this part tests
    // how the results reach the chart, not the arithmetic. The whiskers end at _5 and _95 instead
    // of the extremes.
    Db().CalcIndicatorValues("900", 3, expected);
    QBoxSet* set = box->boxSets().first();
    EXPECT_EQ(set->label(), "Light");
    EXPECT_DOUBLE_EQ(set->at(QBoxSet::LowerExtreme), expected._5);
    EXPECT_DOUBLE_EQ(set->at(QBoxSet::Median), expected._50);
    EXPECT_DOUBLE_EQ(set->at(QBoxSet::UpperExtreme), expected._95);
    const auto axes = chart->axes(Qt::Vertical);
    ASSERT_EQ(axes.size(), 1);
    auto* axis = qobject_cast<QValueAxis*>(axes.first());
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->min(), 1);
    EXPECT_EQ(axis->max(), 9);

    // A new minimum counts only after "Refresh".
    form->edtMinSpecies->setValue(4);
    EXPECT_EQ(form->lblResults->text(), "n=4; avg=5.6; stddev=1.0");
    form->btnRefresh->click();
    // With three species per observation a minimum of 4 leaves none, and the empty result is
    // written as zeros and not as the question marks of the start.
    EXPECT_EQ(form->lblResults->text(), "n=0; avg=0.0; stddev=0.0");

    form->btnCopy->click();
    const QImage picture = QApplication::clipboard()->image();
    // The picture is measured in device pixels, so on a scaled display it is larger than the
    // widget's own size by that ratio.
    EXPECT_EQ(picture.size(), form->Chart->size() * form->Chart->devicePixelRatio());
}

TEST_F(EcologicalIndicatorsTest, NominalIndicatorShowsClassFrequenciesCutToOneDecimal)
{
    // Only observation 1 remains selected, whose three taxa each have a different growth form. It
    // has fewer species than the default minimum of 5, and the bars are expected all the same.
    Exec("DELETE FROM mem._plotobservations WHERE id <> 1");
    auto form = NewForm();
    Choose(*form, "Growth form");
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_EQ(form->lblResults->text(), "");
    QChart* chart = form->Chart->chart();
    EXPECT_EQ(chart->title(), "Growth form");
    ASSERT_EQ(chart->series().size(), 1);
    auto* bars = qobject_cast<QHorizontalBarSeries*>(chart->series().first());
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->barSets().size(), 1);
    const QBarSet* set = bars->barSets().first();
    // Horizontal bars put the classes on the vertical axis and the percentages on the horizontal
    // one. A missing axis gives a null pointer here, which the assertion catches.
    auto* classes = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Vertical).value(0));
    ASSERT_NE(classes, nullptr);
    std::map<QString, double> shown;
    // Bars and class names are paired by position and then collected by name, so the comparison
    // does not depend on the order of the classes.
    for (int i = 0; i < set->count(); ++i) shown[classes->at(i)] = set->at(i);
    EXPECT_EQ(shown, (std::map<QString, double>{{"herb", 33.3}, {"moss", 33.3}, {"tree", 33.3}}));
    auto* values = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->titleText(), "Frequency (%)");
    // The scale runs a little past 100, which leaves room beyond a full bar.
    EXPECT_EQ(values->max(), 105);
}

class DutchIndicatorsTest : public testsupport::ExportCaseOf<true> {};

TEST_F(DutchIndicatorsTest, LabelledClassesSetTheAxisAndNameItsTicks)
{
    // The field has no limits of its own, so the range 1 to 9 expected below has to come from the
    // nine class descriptions.
    Exec("INSERT INTO Fields (ID, FieldDomainID, DataTypeID, FieldName, Description) "
         "VALUES (900, 3, 1, 'TRAIT_N', 'N')");
    Exec("INSERT INTO Traits VALUES (77, 'TRAIT_N', 'Stikstofgetal')");
    // Class 3 gets a text with blanks around it, which the tick label must lose: " matig " becomes
    // "matig - 3".
    for (int k = 1; k <= 9; ++k)
        Exec("INSERT INTO TraitDescriptions VALUES (?, 77, ?, ?, '')",
             {k, k, k == 3 ? QString(" matig ") : QString("klasse %1").arg(k)});
    // Every taxon has the value 4, so each observation's mean is 4 and the deviation is 0 whatever
    // species it holds.
    Exec("INSERT INTO TraitData (TaxonID, FieldID, Value) SELECT ID, 900, '4' FROM Taxa");
    auto form = std::make_unique<TformEcologicalIndicators>(Main());
    form->show();
    form->edtMinSpecies->setValue(1);
    // The list shows the caption from Traits, "Stikstofgetal", and not the field's description
    // "N".
    const int index = form->cmxIndicator->findText("Stikstofgetal");
    ASSERT_GE(index, 0);
    form->cmxIndicator->setCurrentIndex(index);
    emit form->cmxIndicator->activated(index);
    EXPECT_EQ(Dialogs->Texts(), QStringList());
    EXPECT_EQ(form->lblResults->text(), "n=4; avg=4.0; stddev=0.0");
    auto* axis = qobject_cast<QCategoryAxis*>(form->Chart->chart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->min(), 1);
    EXPECT_EQ(axis->max(), 9);
    const QStringList ticks = axis->categoriesLabels();
    ASSERT_EQ(ticks.size(), 9);
    EXPECT_EQ(ticks[0], "klasse 1 - 1");
    EXPECT_EQ(ticks[2], "matig - 3");
}

// The international fixture mapped to the European taxonomy, so that the indicator values come
// from _Qmr_IndicatorValues: every taxon has the same six values, salinity 2.
class EuropeanIndicatorsTest : public testsupport::ExportCaseOf<false> {
protected:
    void SetUp() override
    {
        ExportCaseOf<false>::SetUp();
        if (HasFatalFailure()) return;
        Exec("UPDATE TaxonLists SET QmrTaxonlistID = 1");
        // Each taxon is mapped to its own id, so the indicator rows inserted below under Taxa.ID
        // match without any entry in the crosswalk table.
        Exec("UPDATE Taxa SET QmrSpeciesID = ID");
        Exec("CREATE TABLE _Qmr_Taxa (qmrSpeciesID INTEGER NOT NULL PRIMARY KEY, "
             "qmrSpeciesName TEXT)");
        Exec("CREATE TABLE _Qmr_TaxaCrosswalk (qmrSpeciesID INTEGER, qmrTaxonlistID INTEGER, "
             "KS2SpeciesID INTEGER)");
        Exec("CREATE TABLE _Qmr_IndicatorValues (qmrSpeciesID INTEGER, Taxon TEXT, L REAL, "
             "M REAL, R REAL, N REAL, S REAL, T REAL)");
        Exec("CREATE TABLE _Qmr_IndicatorClasses (Indicator TEXT, Value INTEGER, "
             "Description TEXT)");
        Exec("INSERT INTO _Qmr_IndicatorValues SELECT ID, ScientificName, 6, 5, 7, 4, 2, 5 "
             "FROM Taxa WHERE ID > 0");
        const QString path = Db().DBMain.DatabaseName();
        // The database is opened again now that the tables exist, and IsEVADb is asserted on that
        // new connection. The selection is then entered anew; the n=4 at the end of the test
        // counts on it.
        Db().Close();
        ASSERT_TRUE(Db().Open(path));
        ASSERT_TRUE(Db().IsEVADb());
        for (qint64 id = 1; id <= 4; ++id) Db().TempAddPlotObservationID(id, false);
    }
};

TEST_F(EuropeanIndicatorsTest, LightMoistureAndTemperatureRunFrom1To12)
{
    TEcoIndicator salinity;
    Db().CalcIndicatorValues("S", 1, salinity);
    // The expected salinity range uses 0.2, a tenth of this mean, so the mean of 2 is made certain
    // first. With all values equal to 2 the axis runs from 1.8 to 2.2.
    ASSERT_DOUBLE_EQ(salinity.AVG, 2);
    const struct {
        QString Caption;
        double Min, Max;
    } cases[] = {
        {"Ellenberg Light", 1, 12},       {"Ellenberg Moisture", 1, 12},
        {"Ellenberg Temperature", 1, 12}, {"Ellenberg Reaction", 1, 9},
        {"Ellenberg Nutrients ", 1, 9},
        // No fixed range: the percentiles widened by a tenth of the mean.
        {"Ellenberg Salinity", salinity._5 - 0.2, salinity._95 + 0.2},
    };
    auto form = std::make_unique<TformEcologicalIndicators>(Main());
    form->show();
    form->edtMinSpecies->setValue(1);
    for (const auto& c : cases) {
        // findText matches the whole caption by default, so the blank at the end of "Ellenberg
        // Nutrients " is needed.
        const int index = form->cmxIndicator->findText(c.Caption);
        ASSERT_GE(index, 0) << c.Caption.toStdString();
        form->cmxIndicator->setCurrentIndex(index);
        emit form->cmxIndicator->activated(index);
        auto* axis = qobject_cast<QValueAxis*>(form->Chart->chart()->axes(Qt::Vertical).value(0));
        ASSERT_NE(axis, nullptr) << c.Caption.toStdString();
        EXPECT_DOUBLE_EQ(axis->min(), c.Min) << c.Caption.toStdString();
        EXPECT_DOUBLE_EQ(axis->max(), c.Max) << c.Caption.toStdString();
    }
    // The status line belongs to the last case of the loop, salinity with its mean of 2; adding a
    // case after it would change this text.
    EXPECT_EQ(form->lblResults->text(), "n=4; avg=2.0; stddev=0.0");
    EXPECT_EQ(Dialogs->Texts(), QStringList());
}

TEST(EcologicalIndicatorTexts, BarsAreCutAndAxisLabelsNameTheClass)
{
    const struct {
        int Count, Total;
        double Percent;
    } bars[] = {{1, 3, 33.3}, {2, 3, 66.6}, {1, 1, 100}, {0, 0, 0}, {1, 7, 14.2}};
    // Percentages are cut, not rounded: 2 of 3 is 66.67 and gives 66.6, 1 of 7 is 14.29 and gives
    // 14.2. A total of 0 gives 0 instead of a division by zero.
    for (const auto& b : bars)
        EXPECT_DOUBLE_EQ(TformEcologicalIndicators::FrequencyPercent(b.Count, b.Total), b.Percent)
            << b.Count << "/" << b.Total;
    const std::map<quint8, QString> labels{{3, QStringLiteral(" dry ")}, {9, QStringLiteral("wet")}};
    EXPECT_EQ(TformEcologicalIndicators::AxisLabel(labels, 3), "dry - 3");
    EXPECT_EQ(TformEcologicalIndicators::AxisLabel(labels, 9), "wet - 9");
    EXPECT_EQ(TformEcologicalIndicators::AxisLabel(labels, 4), "4");
    // The keys are bytes, and 300 narrowed to one would be 44. A value outside their range is
    // written as its plain number, like one without a label.
    EXPECT_EQ(TformEcologicalIndicators::AxisLabel(labels, 300), "300");
}

}  // namespace
