/*
 * Prepares text tables for species distribution models from plot locations and raster layers.
 * Occurrences are read and transformed once, can be thinned to a random sample, and are then
 * turned into lines either with their own header data or with the value of each predictor at their
 * position. Background lines have the same columns as the random forest lines but come from random
 * positions and carry 0 where occurrences carry 1. The order of the predictor list sets the order
 * of the columns, so the same list has to be used for lines that belong together.
 */
#include "ModellingInput.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/ConstantsAndTypes.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "export/CsvText.h"
#include "export/ExportFiles.h"
#include "platform/gis/RasterLayer.h"
#include "platform/sqlite/JulianDay.h"

namespace modelling {

namespace {

// Fixed notation keeps large coordinates free of an exponent: 155000 becomes "155000.00000".
QString Coordinate(double value) { return QString::number(value, 'f', 5); }

QString TextOrEmpty(const TDISQLite3Statement& st, int column)
{
    return st.Column_IsNull(column) ? QString() : st.Column_Str(column);
}

}  // namespace

TPredictors OpenPredictors(const QString& folder)
{
    TPredictors layers;
    // Needed because a QDir with an empty path stands for the working directory, whose rasters
    // would otherwise be picked up.
    if (folder.isEmpty()) return layers;
    const QDir dir(folder);
    // Sorting by name makes the column order the same on each run over the same files.
    const QStringList files =
        dir.entryList({QStringLiteral("*.tif")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& file : files) {
        auto layer = gis::RasterLayer::Open(dir.filePath(file));
        // The name becomes the column heading. Only the last extension is removed, so "bio.1.tif"
        // is headed "bio.1".
        layer->SetName(QFileInfo(file).completeBaseName());
        layers.push_back(std::move(layer));
    }
    return layers;
}

std::vector<TCoordinate> ReadOccurrences(TmodDb& db, int epsg,
                                         const std::function<void(int)>& progress)
{
    const bool dutch = db.IsDutchDb();
    // The coordinate system the stored locations are taken to be in, decided once for the whole
    // database and not per row.
    const int source = dutch ? 28992 : 4326;
    const int selectionSize = std::max(1, db.TempPlotObsCount());
    auto st = db.DBMain.Prepare(GeneralFunctions::ResourceText(
        dutch ? QStringLiteral("V_MODELLINGINPUTNL") : QStringLiteral("V_MODELLINGINPUT")));
    std::vector<TCoordinate> result;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        if (progress) progress(static_cast<int>(result.size() * 100 / selectionSize));
        TExtentRecord extent;
        double x = 0;
        double y = 0;
        CoordinateConversion::WktCentroidExtent(st->Column_Str(1), extent, x, y);
        TCoordinate c;
        if (epsg == source) {
            c.X = x;
            c.Y = y;
        } else {
            CoordinateConversion::TransformEPSG(source, epsg, x, y, c.X, c.Y);
        }
        // An uncertainty that is null or below 1 stays an empty cell, so it can't be read as an
        // exact location.
        if (!st->Column_IsNull(2) && st->Column_Int64(2) >= 1)
            c.LocationUncertainty = QString::number(st->Column_Int64(2));
        if (!st->Column_IsNull(3))
            c.Year = QString::number(
                QDateFromDateTime(JulianDayToDate(st->Column_Double(3))).year());
        c.SurfaceArea = TextOrEmpty(*st, 4);
        c.CoverTotal = TextOrEmpty(*st, 5);
        c.CoverTrees = TextOrEmpty(*st, 6);
        result.push_back(std::move(c));
    }
    if (progress) progress(100);
    return result;
}

std::vector<TCoordinate> ChooseOccurrences(std::vector<TCoordinate> occurrences, int count,
                                           int selectionSize, TRandom& random)
{
    // The count is compared with the size of the selection, not with the occurrences found. If 80
    // of 100 selected plot observations are usable, asking for 100 returns all 80, while asking
    // for 90 fails below.
    if (count <= 0 || count >= selectionSize) return occurrences;
    if (count > static_cast<int>(occurrences.size()))
        throw std::runtime_error(
            QStringLiteral("Unable to select %1 plot observations at random: only %2 plot "
                           "observations of the selection have a location and header data.")
                .arg(count)
                .arg(occurrences.size())
                .toStdString());
    std::vector<TCoordinate> chosen;
    chosen.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Each pick is moved out of the list, so no occurrence is chosen twice, and the range has
        // to be set anew as the list shrinks. The check above ensures that at least one is left
        // each time, without which size() - 1 would wrap around.
        std::uniform_int_distribution<size_t> pick(0, occurrences.size() - 1);
        const size_t k = pick(random);
        chosen.push_back(std::move(occurrences[k]));
        occurrences.erase(occurrences.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return chosen;
}

QString PredictorValue(const gis::RasterLayer& layer, double x, double y)
{
    double value = 0;
    if (!layer.ValueAt(gis::Point{x, y}, value)) return QStringLiteral("NA");
    // The no-data value is matched exactly. A layer that marks gaps with NaN is caught by the next
    // test instead, since NaN never equals itself.
    if (layer.HasNoData() && value == layer.NoDataValue()) return QStringLiteral("NA");
    if (std::isnan(value)) return QStringLiteral("NA");
    return QString::number(value, 'g', 15);
}

QString RandomForestHeader(const QString& entity, const TPredictors& predictors)
{
    // The third column is headed with the entity and holds 1 for an occurrence or 0 for a
    // background point.
    QStringList cells{QStringLiteral("x"), QStringLiteral("y"), entity};
    for (const auto& layer : predictors) cells << layer->Name();
    return exporttext::CsvLine(cells);
}

QStringList MaxentLines(const QString& entity, const std::vector<TCoordinate>& occurrences)
{
    QStringList lines{QStringLiteral(
        "entity,x,y,locationUncertainty,year,surfaceArea,coverTotal,coverTrees")};
    // The cells have to keep the order of the header line above. Without occurrences only that
    // header is returned.
    for (const TCoordinate& c : occurrences)
        lines << exporttext::CsvLine({entity, Coordinate(c.X), Coordinate(c.Y),
                                      c.LocationUncertainty, c.Year, c.SurfaceArea, c.CoverTotal,
                                      c.CoverTrees});
    return lines;
}

QStringList RandomForestLines(const QString& entity, const std::vector<TCoordinate>& occurrences,
                              const TPredictors& predictors)
{
    QStringList lines{RandomForestHeader(entity, predictors)};
    for (const TCoordinate& c : occurrences) {
        QString line = Coordinate(c.X) + QLatin1Char(',') + Coordinate(c.Y) + QStringLiteral(",1");
        for (const auto& layer : predictors)
            line += QLatin1Char(',') + PredictorValue(*layer, c.X, c.Y);
        // The rest of the line consists of numbers and commas, so "NA" can only come from a
        // predictor. One missing value drops the whole occurrence: "1.00000,2.00000,1,7.5,NA"
        // isn't written.
        if (line.contains(QLatin1String("NA"))) continue;
        lines << line;
    }
    return lines;
}

QStringList BackgroundLines(const QString& entity, const TPredictors& predictors,
                            TRandom& random)
{
    if (predictors.empty()) return {};
    // Positions are drawn within the first predictor only; where another layer doesn't reach, its
    // value is NA and the position is rejected.
    const gis::Extent extent = predictors.front()->Extent();
    const qint64 xmin = static_cast<qint64>(std::trunc(extent.XMin));
    const qint64 ymin = static_cast<qint64>(std::trunc(extent.YMin));
    const qint64 xmax = static_cast<qint64>(std::trunc(extent.XMax));
    const qint64 ymax = static_cast<qint64>(std::trunc(extent.YMax));
    if (xmax <= xmin || ymax <= ymin)
        throw std::runtime_error(
            QStringLiteral("The extent of predictor '%1' (%2, %3 - %4, %5) holds no whole-number "
                           "position for background points.")
                .arg(predictors.front()->Name(), QString::number(xmin), QString::number(ymin),
                     QString::number(xmax), QString::number(ymax))
                .toStdString());
    // Both ends of the distribution are included, hence the - 1. An extent from 10.2 to 15.9 is
    // cut to 10 and 15 and gives positions 10 to 14; the check above keeps the lower end from
    // exceeding the upper.
    std::uniform_int_distribution<qint64> pickX(xmin, xmax - 1);
    std::uniform_int_distribution<qint64> pickY(ymin, ymax - 1);
    QStringList lines{RandomForestHeader(entity, predictors)};
    // Limits the search, which would never end if the predictors had no position in common with a
    // value.
    const qint64 attempts = qint64(BackgroundPointCount) * BackgroundAttemptsPerPoint;
    qint64 attempt = 0;
    int found = 0;
    while (found < BackgroundPointCount) {
        if (attempt++ >= attempts)
            throw std::runtime_error(
                QStringLiteral("Only %1 of %2 background points have a value in every predictor "
                               "after %3 random positions.")
                    .arg(found)
                    .arg(BackgroundPointCount)
                    .arg(attempts)
                    .toStdString());
        // Lets the application handle waiting events during a long search, so other code can run
        // in the middle of this loop.
        if (attempt % 10000 == 0) QCoreApplication::processEvents();
        const qint64 x = pickX(random);
        const qint64 y = pickY(random);
        QString line = QString::number(x) + QLatin1Char(',') + QString::number(y) +
                       QStringLiteral(",0");
        bool complete = true;
        for (const auto& layer : predictors) {
            const QString value = PredictorValue(*layer, double(x), double(y));
            if (value == QLatin1String("NA")) {
                complete = false;
                break;
            }
            line += QLatin1Char(',') + value;
        }
        if (!complete) continue;
        // Nothing compares positions, so the same one can be drawn and written more than once.
        lines << line;
        ++found;
    }
    return lines;
}

void WriteFiles(const std::vector<std::pair<QString, QStringList>>& files)
{
    TExportFiles out;
    for (const auto& [name, lines] : files) {
        const int index = out.Open(name);
        // Every line ends in CR LF, the last one too; an empty list gives a file with just one
        // line break.
        out.Write(index, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }
    // Comes after the loop so that the files are completed together, once the text of each has
    // been written.
    out.Commit();
}

}  // namespace modelling
