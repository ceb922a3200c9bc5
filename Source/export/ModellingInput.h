#pragma once
// The occurrence files of species distribution models: the located plot observations of the
// current selection as a Maxent occurrence list or as Random Forest presence lines with the
// values of predictor rasters, and a file of random background points inside the first
// predictor's extent. Every text is prepared in memory first and then written through
// temporary files, so that a failure leaves no file behind.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <random>
#include <vector>

class TmodDb;

namespace gis {
class RasterLayer;
}

namespace modelling {

// One located plot observation, x and y in the output reference; texts empty when unknown.
struct TCoordinate {
    double X = 0;
    double Y = 0;
    QString LocationUncertainty;
    QString Year;
    QString SurfaceArea;
    QString CoverTotal;
    QString CoverTrees;
};

enum class TModel { Maxent, RandomForest };

inline constexpr int BackgroundPointCount = 5000;
// Draws per wanted background point before the search gives up.
inline constexpr int BackgroundAttemptsPerPoint = 50;

using TRandom = std::mt19937_64;
using TPredictors = std::vector<std::unique_ptr<gis::RasterLayer>>;

// Every "*.tif" directly in the folder, in name order, each named after its file name without
// extension. Throws gis::Error when one cannot be opened.
TPredictors OpenPredictors(const QString& folder);

// The located plot observations of the current selection that have a date, surface area,
// total or tree cover, centre points transformed from the database's reference (28992 in a
// Dutch database, 4326 otherwise) to epsg. progress gets the share done in percent.
std::vector<TCoordinate> ReadOccurrences(TmodDb& db, int epsg,
                                         const std::function<void(int)>& progress = {});

// All occurrences when count is 0 or at least selectionSize; otherwise count occurrences drawn
// at random without replacement. Throws std::runtime_error when more are asked than exist.
std::vector<TCoordinate> ChooseOccurrences(std::vector<TCoordinate> occurrences, int count,
                                           int selectionSize, TRandom& random);

// "NA" outside the raster and on its no-data value, else the value in C number format.
QString PredictorValue(const gis::RasterLayer& layer, double x, double y);

// The lines are comma-delimited; a cell that holds a comma, a double quote or a line break
// (the entity is a file name) is quoted as exporttext::CsvField does.
// The first line of the Random Forest and background files: "x,y,<entity>,<predictor>...".
QString RandomForestHeader(const QString& entity, const TPredictors& predictors);
QStringList MaxentLines(const QString& entity, const std::vector<TCoordinate>& occurrences);
// Lines with an "NA" value are left out.
QStringList RandomForestLines(const QString& entity, const std::vector<TCoordinate>& occurrences,
                              const TPredictors& predictors);
// BackgroundPointCount points at whole-number positions in the first predictor's extent
// (truncated) where every predictor has a value. Throws std::runtime_error when the extent
// holds no whole-number position or the points are not found within the bounded number of
// draws.
QStringList BackgroundLines(const QString& entity, const TPredictors& predictors,
                            TRandom& random);

// The lines joined by CR LF (and one after the last) into the files as UTF-8 without a byte
// order mark, all or none: a failure removes what was written and throws std::runtime_error
// "Unable to write <file>: <reason>".
void WriteFiles(const std::vector<std::pair<QString, QStringList>>& files);

}  // namespace modelling
