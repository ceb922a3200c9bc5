/*
 * Computes diversity indices per plot observation and stores the chosen ones as header fields.
 * Calculate prepares the fields and clears their old values, then reads the species rows sorted by
 * plot observation and collects one observation's covers at a time. Each time the id changes, the
 * collected covers go through Compute and into the same THeaderValueStore, which is committed once
 * at the end.
 */
#include "DiversityIndices.h"

#include <cmath>
#include <map>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/HeaderValueStore.h"

namespace DiversityIndices {

namespace {

double Round2(double value)
{
    return THeaderValueStore::RoundHalfEven(value, 2);
}

}  // namespace

QString FieldName(TIndex index)
{
    // The order must follow TIndex, which is used as the position here.
    static const char* const names[IndexCount] = {"RICHNESS", "SHANNON", "EVENNESS", "SIMPSON"};
    return QString::fromLatin1(names[index]);
}

std::optional<TValues> Compute(const std::vector<double>& covers)
{
    double sum = 0;
    for (const double c : covers) sum += c;
    // Written as a negation so that a sum that is not a number is refused too.
    if (covers.empty() || !(sum > 0)) return std::nullopt;
    double shannon = 0, squares = 0;
    for (const double c : covers) {
        const double p = c / sum;
        // A zero share is left out because 0 times the logarithm of 0 is not a number; the entry
        // still counts for the richness.
        if (p > 0) shannon -= p * std::log(p);
        squares += p * p;
    }
    // Covers 60 and 40 give richness 2, Shannon 0.67, evenness 0.97 and Simpson 0.48. The evenness
    // uses the unrounded Shannon value.
    TValues v;
    const auto s = double(covers.size());
    v.Richness = s;
    v.Shannon = Round2(shannon);
    if (covers.size() > 1) v.Evenness = Round2(shannon / std::log(s));
    v.Simpson = Round2(1 - squares);
    return v;
}

int Calculate(TmodDb& db, const TOptions& options, const QString& datasets)
{
    THeaderValueStore store(db);
    int fieldIDs[IndexCount] = {0, 0, 0, 0};
    std::vector<int> checked;
    for (int i = 0; i < IndexCount; ++i) {
        if (!options.Indices[i]) continue;
        const QString name = FieldName(TIndex(i));
        fieldIDs[i] = store.Field({name, name, QStringLiteral("N"), dtReal, 6, 2}, datasets);
        checked.push_back(fieldIDs[i]);
    }
    // With no index chosen, nothing is cleared or committed.
    if (checked.empty()) return 0;
    store.ClearSelection(checked);

    auto st = db.DBMain.Prepare(
        QStringLiteral("SELECT SpeciesObservations.PlotObservationID, SpeciesObservations.TaxonID, "
                       "SpeciesObservations.VegetationLayerID, CoverCodes.Percentage_mean "
                       "FROM SpeciesObservations "
                       "INNER JOIN Taxa ON Taxa.ID = SpeciesObservations.TaxonID "
                       "INNER JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID "
                       "WHERE ") +
        (options.VascularOnly ? QStringLiteral("Taxa.TaxonGroupID = 1 AND ") : QString()) +
        QStringLiteral("SpeciesObservations.Deleted IS NULL AND "
                       "SpeciesObservations.PlotObservationID IN (SELECT id FROM "
                       "mem._plotobservations) "
                       "ORDER BY SpeciesObservations.PlotObservationID, "
                       "SpeciesObservations.TaxonID"));
    int stored = 0;
    qint64 current = -1;
    std::map<QString, double> entries;
    // Stores under current, so it must run before current moves to the next id; it also empties
    // entries for that next observation.
    const auto finish = [&] {
        std::vector<double> covers;
        for (const auto& [key, cover] : entries) covers.push_back(cover);
        const auto v = Compute(covers);
        entries.clear();
        if (!v) return;
        const std::optional<double> values[IndexCount] = {v->Richness, v->Shannon, v->Evenness,
                                                          v->Simpson};
        for (int i = 0; i < IndexCount; ++i)
            if (fieldIDs[i] > 0 && values[i]) store.StoreFloat(current, fieldIDs[i], *values[i]);
        ++stored;
    };
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const qint64 id = st->Column_Int64(0);
        if (id != current) {
            if (current != -1) finish();
            current = id;
        }
        QString key = GeneralFunctions::ZeroPad(st->Column_Int64(1), 6);
        // Taxon 42 in layer 6 has the key "000042/6", or "000042" when layers are merged.
        if (!options.MergeLayers) key += QLatin1Char('/') + QString::number(st->Column_Int(2));
        const double cover = st->Column_Double(3);
        const auto found = entries.find(key);
        // Without merging, a repeated taxon and layer pair keeps its first cover.
        if (found == entries.end())
            entries.emplace(key, cover);
        else if (options.MergeLayers)
            found->second = GeneralFunctions::CombineCover(cover, found->second);
    }
    // No change of id follows the last observation, so it is finished here.
    if (current != -1) finish();
    st.reset();
    store.Commit();
    return stored;
}

}  // namespace DiversityIndices
