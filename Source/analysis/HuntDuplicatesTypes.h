#pragma once
// The comparison data of the duplicate hunt (metadata and taxon covers per plot observation),
// the parameters of a run, the partners found and what a finished run hands back.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

// The comparison metadata of one plot observation: [0] relevé number, [1] date as changed by
// the date mode, [2] and [3] the 100 m cell of the location centre ((0, 0): no location),
// [4] the plot's dataset. Unknown values are 0.
using TArrayOf5Floats = std::array<double, 5>;

// Taxon key -> cover in percent, one entry per key, ascending by key.
using TTaxonCovers = std::vector<std::pair<int, double>>;

// Metadata per plot observation id, enumerated in id order.
using THuntMetadata = std::map<qint64, TArrayOf5Floats>;
// Taxon covers per plot observation id.
using THuntSpecies = std::unordered_map<qint64, TTaxonCovers>;

// How dates are compared: as days, as years, or only whether both are known.
enum THuntDateMode : quint8 { hdmFullDate = 0, hdmYearOnly = 1, hdmNoDate = 2 };

// Every plot observation of the selected datasets against every other one, or every plot
// observation of one dataset against those of all other datasets.
enum THuntMode : quint8 { hmInternal = 0, hmDataset = 1 };

// The settings of one run.
struct THuntParameters {
    double MinSimilarity = 0.9;  // smallest similarity reported
    int MaxDelta = 2;            // largest difference of the numbers of taxa, 0 to 255
    THuntDateMode DateMode = hdmFullDate;
    bool IgnoreLocations = false;
};

// One partner found for a plot observation.
struct TResult {
    qint64 PlotObsID = 0;
    double Similarity = 0;
};

// What a finished run hands to the window.
struct THuntOutcome {
    // The result lines in the order they arrived. After a stop only the lines of the
    // iterations that ended before it, each complete: a consistent partial result.
    QStringList Lines;
    bool Stopped = false;
    // The message of a failure inside the background work (then Stopped is set as well).
    QString Error;
};
