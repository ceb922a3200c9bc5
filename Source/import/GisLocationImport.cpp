/*
 * Stores each non-empty shape of a vector layer as a location and gives that location to the plot
 * its attribute value leads to. Both public functions open the file through OpenLayer, so the same
 * checks on size, format and coordinate system apply to listing the attributes and to importing.
 * Import stores the location first and looks for the plot afterwards, which is why a shape can end
 * up stored but unlinked. All writes share one transaction, committed after the last shape.
 */
#include "GisLocationImport.h"

#include <QFileInfo>
#include <cmath>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/PlannerStatistics.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Transformation.h"
#include "platform/gis/VectorLayer.h"
#include "platform/sqlite/SqlHelpers.h"

namespace GisLocations {

namespace {

[[noreturn]] void LocationFail(const QString& message) { throw std::runtime_error(message.toStdString()); }

std::unique_ptr<gis::VectorLayer> OpenLayer(const QString& path)
{
    const QFileInfo info(path);
    // A file of exactly MaxFileSize still passes. A path that is no ordinary file skips this check
    // and is left to Open.
    if (info.isFile() && info.size() > MaxFileSize)
        LocationFail(QStringLiteral("The file %1 is larger than %2 MB")
                 .arg(path)
                 .arg(MaxFileSize / (1024 * 1024)));
    std::unique_ptr<gis::VectorLayer> layer;
    try {
        layer = gis::VectorLayer::Open(path);
    } catch (const gis::Error&) {
        LocationFail(QStringLiteral("GIS file is not a vector map"));
    }
    layer->SetName(QStringLiteral("tmp"));
    // Import builds its transformation from this code, so a layer without one could not be
    // reprojected.
    if (layer->Epsg() == 0) LocationFail(QStringLiteral("Unknown coordinate system"));
    return layer;
}

// The dataset of the plot; 0 when there is no such plot.
int DatasetOfPlot(TmodDb& db, qint64 plotID)
{
    auto st = db.DBMain.Prepare(QStringLiteral("SELECT DatasetID FROM Plots WHERE ID = ?"));
    st->Bind_Int64(1, plotID);
    // 100 is SQLITE_ROW, the result of a step that found a row.
    return st->Step() == 100 ? st->Column_Int(0) : 0;
}

// Tries the text as an integer first, which keeps every digit of a large id, then as a
// floating-point number without a fraction: "12" and "12.0" both give 12, "12.5" fails. The number
// may be used only when the result is true.
bool WholeNumber(const QVariant& value, qint64& number)
{
    bool ok = false;
    number = value.toString().trimmed().toLongLong(&ok);
    if (!ok) {
        const double d = value.toString().trimmed().toDouble(&ok);
        // 2^63 and beyond, infinities and NaN have no qint64; the cast of them is undefined.
        constexpr double beyond = 9223372036854775808.0;
        if (!ok || !std::isfinite(d) || d < -beyond || d >= beyond) return false;
        if (d != std::trunc(d)) return false;
        number = qint64(d);
    }
    return true;
}

}  // namespace

QStringList LoadAttributes(const QString& path)
{
    const auto layer = OpenLayer(path);
    QStringList names;
    for (int i = 0; i < layer->FieldCount(); ++i) names << layer->Field(i).Name;
    return names;
}

TResult Import(TmodDb& db, const TSettings& s, const TImportProgress& progress)
{
    const auto layer = OpenLayer(s.Path);
    if (layer->FieldIndex(s.Attribute) < 0)
        LocationFail(QStringLiteral("The GIS file has no attribute '%1'").arg(s.Attribute));
    const int target = db.IsDutchDb() ? 28992 : 4326;
    const gis::Transformation transformation(gis::CoordinateSystem::FromEpsg(layer->Epsg()),
                                             gis::CoordinateSystem::FromEpsg(target));
    // The largest int stands for an unknown uncertainty, as it does in
    // HeaderValues::StorePlotLocation.
    const int uncertainty = s.LocationUncertainty > 0 ? s.LocationUncertainty : 2147483647;

    TResult result;
    sqlite::Transaction transaction(db.DBMain);
    const int count = layer->ShapeCount();
    for (int shape = 0; shape < count; ++shape) {
        progress.Step(GeneralFunctions::RoundHalfUp((shape + 1) * 100.0 / count));
        const gis::Geometry& geometry = layer->ShapeGeometry(shape);
        if (geometry.IsEmpty()) continue;
        const QString wkt = layer->Epsg() == target ? geometry.ToWkt()
                                                    : geometry.Transformed(transformation).ToWkt();
        const qint64 location = db.StoreLocationRecord(target, wkt);
        ++result.Locations;

        const QVariant attribute = layer->Value(shape, s.Attribute);
        // A blank attribute only leaves the location unlinked, whereas text that is no whole
        // number ends the import.
        if (attribute.isNull() || attribute.toString().trimmed().isEmpty()) continue;
        qint64 value = 0;
        if (!WholeNumber(attribute, value))
            LocationFail(QStringLiteral("Invalid value (%1) of the attribute %2 in shape %3")
                     .arg(attribute.toString(), s.Attribute)
                     .arg(shape + 1));
        qint64 plot = -1;
        if (s.Link == TLink::PlotID) {
            // Only plots of the chosen dataset take a location.
            if (value > 0 && DatasetOfPlot(db, value) == s.DatasetID) plot = value;
        } else {
            // The range is checked before the cast to int: 4294967297 cut to 32 bits would be 1
            // and could link the wrong plot.
            if (value < 0 || value > 2147483647) continue;
            plot = db.GetPlotID(s.DatasetID, int(value));
            if (plot == -2)
                LocationFail(QStringLiteral("Releve nr %1 exists more than once in the dataset").arg(value));
        }
        if (plot <= 0) continue;
        db.UpdatePlotRecord(plot, location, uncertainty);
        ++result.Linked;
    }
    PlannerStatistics::UpdateBeforeCommit(db.DBMain);
    transaction.Commit();
    return result;
}

}  // namespace GisLocations
