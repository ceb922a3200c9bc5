// Writing 1,000,000 points with an id and a precision to a GeoPackage: the GIS layer's file
// writer, fed as the GIS file export feeds it (a geometry and a value list per point), against a
// bare OGR loop writing the same points in one transaction. The counter "ratio" is ours / OGR's
// time; the goal is at most 1.5.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/gis/GdalSetup.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/VectorFileWriter.h"

namespace {

// Both writers loop up to this count and index the two vectors of Points with it.
constexpr std::size_t PointCount = 1'000'000;

struct Points {
    std::vector<double> X;
    std::vector<double> Y;
};

// Dutch national grid points, the same for every run.
const Points& DutchPoints()
{
    static const Points points = [] {
        Points p;
        std::mt19937_64 random(28992);
        std::uniform_real_distribution<double> easting(10000, 280000);
        std::uniform_real_distribution<double> northing(300000, 620000);
        for (std::size_t i = 0; i < PointCount; ++i) {
            p.X.push_back(easting(random));
            p.Y.push_back(northing(random));
        }
        return p;
    }();
    return points;
}

// One folder for the whole program; it is deleted with both GeoPackages when the static object is
// destroyed at exit.
QTemporaryDir& Folder()
{
    static QTemporaryDir folder;
    return folder;
}

// Returns the seconds from creating the writer up to and including its commit. Fetching the points
// and removing a file left by an earlier pass happen before the clock starts.
double WriteOurs(const QString& path)
{
    const Points& points = DutchPoints();
    QFile::remove(path);
    QElapsedTimer clock;
    clock.start();
    gis::VectorFileWriter writer(path, QStringLiteral("GPKG"), 28992, gis::GeometryType::Point,
                                 {{QStringLiteral("PLOTOBSID"), gis::FileFieldType::Integer, 18, 0},
                                  {QStringLiteral("PRECISION"), gis::FileFieldType::Integer, 6, 0}});
    for (std::size_t i = 0; i < PointCount; ++i) {
        const gis::Geometry point = gis::Geometry::MakePoint({points.X[i], points.Y[i]});
        // The values follow the order of the field list given to the writer: first the id, counted
        // from 1, then the precision. WriteBare stores the same two numbers, so both files hold
        // equal rows.
        writer.Add(&point, {QVariant(qint64(i + 1)), QVariant(qint64(10))});
    }
    writer.Commit();
    return clock.elapsed() / 1000.0;
}

double WriteBare(const QString& path)
{
    const Points& points = DutchPoints();
    QFile::remove(path);
    // Drivers are registered before the clock starts, so that this is not charged to the bare
    // loop.
    gis::EnsureGdalDrivers();
    QElapsedTimer clock;
    clock.start();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDataset* dataset =
        driver->Create(QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown, nullptr);
    // Create returns null on failure, and the next steps would call through that pointer.
    if (!dataset) throw std::runtime_error("GPKG not created");
    OGRSpatialReference reference;
    reference.importFromEPSG(28992);
    OGRLayer* layer = dataset->CreateLayer("bare", &reference, wkbPoint, nullptr);
    OGRFieldDefn id("PLOTOBSID", OFTInteger64);
    OGRFieldDefn precision("PRECISION", OFTInteger64);
    layer->CreateField(&id);
    layer->CreateField(&precision);
    // A single transaction spans all the points, so that no feature has to pay for a commit of its
    // own.
    dataset->StartTransaction();
    for (std::size_t i = 0; i < PointCount; ++i) {
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField(0, GIntBig(i + 1));
        feature.SetField(1, GIntBig(10));
        // The feature takes over the new point and deletes it when it goes out of scope at the end
        // of each pass.
        feature.SetGeometryDirectly(new OGRPoint(points.X[i], points.Y[i]));
        layer->CreateFeature(&feature);
    }
    dataset->CommitTransaction();
    // Closing writes out what GDAL still holds, so it has to come before the clock is read for the
    // time to cover a complete file.
    GDALClose(dataset);
    return clock.elapsed() / 1000.0;
}

void BM_GeoPackagePoints(benchmark::State& state)
{
    DutchPoints();
    const QString ours = QDir(Folder().path()).filePath(QStringLiteral("ours.gpkg"));
    const QString bare = QDir(Folder().path()).filePath(QStringLiteral("bare.gpkg"));
    double seconds = 0;
    double reference = 0;
    for (auto _ : state) {
        seconds = WriteOurs(ours);
        // With UseManualTime the library reports only the time handed over here. The bare run that
        // follows thus appears in the counters alone.
        state.SetIterationTime(seconds);
        reference = WriteBare(bare);
    }
    state.counters["seconds"] = seconds;
    state.counters["ogr_seconds"] = reference;
    // The clock counts whole milliseconds, so a very short reference run could read 0; the ratio
    // is then given as 0.
    state.counters["ratio"] = reference > 0 ? seconds / reference : 0;
}
BENCHMARK(BM_GeoPackagePoints)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
