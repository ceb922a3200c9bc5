/*
 * Averages a trait over the species of each selected plot observation and stores the results as
 * header values. One query delivers the rows ordered by plot observation; Calculate feeds each run
 * of rows with the same id to a TAccumulator and writes the result when the id changes. The
 * selection is read from mem._plotobservations, which must be filled beforehand. Old values are
 * cleared before the first new one is stored, and the store commits once at the end.
 */
#include "IndicatorValues.h"

#include <cmath>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/HeaderValueStore.h"

namespace IndicatorValues {

// The cut keeps a name with a three-character suffix within 10 characters; traits that agree in
// their first 7 share a field name.
QString ResultFieldName(const QString& traitName, const QString& suffix)
{
    return traitName.left(7) + suffix;
}

void TAccumulator::Add(double value, double weight)
{
    ++FCount;
    // The deviation needs the single values, a weighted mean just the two sums.
    if (FCalculation == icPresence) {
        FValues.push_back(value);
    } else {
        FSum += value * weight;
        FWeights += weight;
    }
}

std::optional<std::pair<double, double>> TAccumulator::Result() const
{
    if (FCount == 0) return std::nullopt;
    if (FCalculation != icPresence) {
        // Species may all have a cover of 0, and the mean would then divide by 0. Values 4 and 6
        // with covers 25 and 9 give (100 + 54) / 34 = 4.53, or with square roots (20 + 18) / 8 =
        // 4.75.
        if (!(FWeights > 0)) return std::nullopt;
        return std::make_pair(FSum / FWeights, 0.0);
    }
    std::vector<double> values = FValues;
    int n = 0;
    double mean = 0, stdDev = 0;
    GeneralFunctions::MeanAndStdDev(values, n, mean, stdDev);
    return std::make_pair(mean, stdDev);
}

int Calculate(TmodDb& db, const TTrait& trait, const TOptions& options, const QString& datasets,
              bool eva, const std::function<void(const QString&)>& status)
{
    const auto report = [&](const QString& text) {
        if (status) status(text);
    };
    QString sql;
    if (eva) {
        // The column of the companion table is the trait's first letter; only those six exist.
        const QString column = trait.FieldName.left(1).toUpper();
        // The letter goes into the SQL text as a column name, which cannot be bound as a
        // parameter, so it is checked first. The test for empty is needed because contains() is
        // true for an empty string.
        if (column.isEmpty() || !QStringLiteral("LMRNST").contains(column))
            throw std::invalid_argument(
                QStringLiteral("No indicator values for the trait '%1'").arg(trait.FieldName)
                    .toStdString());
        // Both queries return the same four columns, so one loop reads either. The taxon id is
        // selected to keep two taxa with equal value and cover apart under DISTINCT; the same
        // taxon recorded twice with the same cover counts once.
        sql = QStringLiteral(
                  "SELECT DISTINCT SpeciesObservations.PlotObservationID, "
                  "_Qmr_IndicatorValues.%1, Taxa.ID, CoverCodes.Percentage_mean "
                  "FROM SpeciesObservations "
                  "INNER JOIN PlotObservations ON PlotObservations.ID = "
                  "SpeciesObservations.PlotObservationID "
                  "INNER JOIN Plots ON Plots.ID = PlotObservations.PlotID "
                  "INNER JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID "
                  "INNER JOIN _Qmr_IndicatorValues ON Taxa.QmrSpeciesID = "
                  "_Qmr_IndicatorValues.qmrSpeciesID "
                  "INNER JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CoverCodeID "
                  "WHERE SpeciesObservations.PlotObservationID IN (SELECT id FROM "
                  "mem._plotobservations) AND SpeciesObservations.Deleted IS NULL "
                  "AND _Qmr_IndicatorValues.%1 IS NOT NULL ORDER BY 1")
                  .arg(column);
    } else {
        sql = QStringLiteral(
                  "SELECT DISTINCT SpeciesObservations.PlotObservationID, TraitData.Value, "
                  "TraitData.TaxonID, CoverCodes.Percentage_mean FROM SpeciesObservations "
                  "INNER JOIN TraitData ON SpeciesObservations.TaxonID = TraitData.TaxonID "
                  "INNER JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CoverCodeID "
                  "WHERE SpeciesObservations.PlotObservationID IN (SELECT id FROM "
                  "mem._plotobservations) AND SpeciesObservations.Deleted IS NULL "
                  "AND TraitData.FieldID = %1 ORDER BY 1")
                  .arg(trait.FieldID);
    }

    report(QStringLiteral("Deleting previous calculations for '") + trait.Description +
           QStringLiteral("'..."));
    THeaderValueStore store(db);
    const bool presence = options.Calculation == icPresence;
    const int average = store.Field({ResultFieldName(trait.FieldName, QStringLiteral("_AV")),
                                     QStringLiteral("AVG - ") + trait.Description,
                                     QStringLiteral("N"), dtReal, 13, 6},
                                    datasets);
    std::vector<int> fields{average};
    // -1 marks a field that was not asked for; finish tests for it.
    int stdDev = -1, count = -1;
    if (presence && options.StdDev) {
        stdDev = store.Field({ResultFieldName(trait.FieldName, QStringLiteral("_SD")),
                              QStringLiteral("STD - ") + trait.Description, QStringLiteral("N"),
                              dtReal, 13, 6},
                             datasets);
        fields.push_back(stdDev);
    }
    if (presence && options.Count) {
        count = store.Field({ResultFieldName(trait.FieldName, QStringLiteral("_N")),
                             QStringLiteral("N - ") + trait.Description, QStringLiteral("N"),
                             dtInteger, 4, 0},
                            datasets);
        fields.push_back(count);
    }
    store.ClearSelection(fields);
    report(QStringLiteral("Calculating '") + trait.Description + QStringLiteral("'..."));

    auto st = db.DBMain.Prepare(sql);
    int stored = 0;
    qint64 current = -1;
    TAccumulator values(options.Calculation);
    // Uses current, so it has to run before current moves to the next id. The accumulator is
    // renewed before the early return; otherwise the values of a plot with too few species would
    // run into the next one.
    const auto finish = [&] {
        const auto result = values.Result();
        const int n = values.Count();
        values = TAccumulator(options.Calculation);
        if (!result || n < options.MinSpecies) return;
        store.StoreFloat(current, average,
                         THeaderValueStore::RoundHalfEven(result->first, options.Decimals));
        if (stdDev > 0) store.StoreFloat(current, stdDev, result->second);
        if (count > 0) store.StoreInteger(current, count, n);
        ++stored;
    };
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const qint64 id = st->Column_Int64(0);
        if (id != current) {
            if (current != -1) finish();
            current = id;
        }
        // A trait value that is no number (a text such as "?") is not counted.
        double value = 0;
        if (!GeneralFunctions::TryStrToFloatDot(st->Column_Str(1).trimmed(), value)) continue;
        const double cover = st->Column_Double(3);
        const double weight = options.Calculation == icSquareRoot ? std::sqrt(cover) : cover;
        values.Add(value, weight);
    }
    // The last plot has no following row to trigger its result.
    if (current != -1) finish();
    st.reset();
    store.Commit();
    return stored;
}

}  // namespace IndicatorValues
