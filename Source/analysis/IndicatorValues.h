#pragma once
// Means of a species trait (typically an indicator value) over the species of each plot
// observation of the current selection, with the standard deviation and the number of values,
// stored as the header fields NAME_AV, NAME_SD and NAME_N.

#include <functional>
#include <QString>
#include <optional>
#include <vector>

class TmodDb;

namespace IndicatorValues {

// "Presence only ", "Square root percentage cover", "Percentage cover".
enum TCalculation { icPresence, icSquareRoot, icCover };

// A trait offered: its catalogue field (id 0 for the fixed traits of the European database,
// whose values come from its companion indicator table, column = first letter of the name).
struct TTrait {
    int FieldID = 0;
    QString FieldName;
    QString Description;
};

struct TOptions {
    bool StdDev = false;  // also "_SD" (presence only)
    bool Count = false;   // also "_N" (presence only)
    TCalculation Calculation = icPresence;
    int Decimals = 2;     // of the mean, a half to the even neighbour
    int MinSpecies = 5;   // fewer values: nothing stored
};

// The names of the three result fields: the trait's name cut to 7 characters and "_AV",
// "_SD" or "_N" ("MOISTURE" -> "MOISTUR_AV").
QString ResultFieldName(const QString& traitName, const QString& suffix);

// Collects the values of one plot observation.
class TAccumulator {
public:
    explicit TAccumulator(TCalculation calculation) : FCalculation(calculation) {}
    // weight: the square root of the cover or the cover, by the calculation (unused for
    // presence only).
    void Add(double value, double weight);
    int Count() const { return FCount; }
    // The mean and, for presence only, the population standard deviation; nothing without
    // values or when the weights sum to 0.
    std::optional<std::pair<double, double>> Result() const;

private:
    TCalculation FCalculation;
    std::vector<double> FValues;
    double FSum = 0;
    double FWeights = 0;
    int FCount = 0;
};

// The calculation of one trait. One transaction: a failure leaves every old value in place
// and raises. Returns the number of plot observations that got values. eva: the European
// database's companion table gives the values. status, when given, hears "Deleting previous
// calculations for '<description>'..." before the old values go and "Calculating
// '<description>'..." before the values are read.
int Calculate(TmodDb& db, const TTrait& trait, const TOptions& options, const QString& datasets,
              bool eva, const std::function<void(const QString&)>& status = {});

}  // namespace IndicatorValues
