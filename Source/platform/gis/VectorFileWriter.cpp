#include "VectorFileWriter.h"

#include <gdal.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "GdalSetup.h"
#include "VectorLayer.h"

namespace gis {

namespace {

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};

Error WriteError(const QString& fileName, const QString& reason)
{
    return Error(QStringLiteral("Unable to write %1: %2").arg(fileName, reason));
}

OGRwkbGeometryType OgrTypeOf(VectorLayer& layer)
{
    for (int i = 0; i < layer.ShapeCount(); ++i) {
        const Geometry& g = layer.ShapeGeometry(i);
        if (g.IsEmpty()) continue;
        switch (g.Type()) {
            case GeometryType::Point:
                return wkbPoint;
            case GeometryType::Line:
                return wkbLineString;
            case GeometryType::Polygon:
                return wkbPolygon;
        }
    }
    return wkbUnknown;
}

}  // namespace

void WriteVectorFile(VectorLayer& layer, const QString& fileName, const QString& driver)
{
    EnsureGdalDrivers();
    GDALDriver* ogrDriver = GetGDALDriverManager()->GetDriverByName(driver.toUtf8().constData());
    if (!ogrDriver) throw WriteError(fileName, QStringLiteral("no driver %1").arg(driver));
    const QFileInfo target(fileName);
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.layer-XXXXXX"));
    if (!work.isValid()) throw WriteError(fileName, QStringLiteral("cannot write in the folder"));
    const QString written = work.filePath(target.fileName());
    {
        std::unique_ptr<GDALDataset, DatasetCloser> dataset(
            ogrDriver->Create(written.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!dataset) throw WriteError(fileName, LastGdalError());
        std::unique_ptr<OGRSpatialReference> reference;
        if (layer.Epsg() > 0) {
            reference = std::make_unique<OGRSpatialReference>();
            reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if (reference->importFromEPSG(layer.Epsg()) != OGRERR_NONE) reference.reset();
        }
        OGRLayer* out = dataset->CreateLayer(target.completeBaseName().toUtf8().constData(),
                                             reference.get(), OgrTypeOf(layer), nullptr);
        if (!out) throw WriteError(fileName, LastGdalError());
        for (int f = 0; f < layer.FieldCount(); ++f) {
            const LayerField& field = layer.Field(f);
            const OGRFieldType type = field.Type == FieldType::Integer ? OFTInteger64
                                      : field.Type == FieldType::Real  ? OFTReal
                                                                       : OFTString;
            OGRFieldDefn definition(field.Name.toUtf8().constData(), type);
            if (field.Width > 0) definition.SetWidth(field.Width);
            if (field.Decimals > 0) definition.SetPrecision(field.Decimals);
            if (out->CreateField(&definition) != OGRERR_NONE)
                throw WriteError(fileName, LastGdalError());
        }
        for (int i = 0; i < layer.ShapeCount(); ++i) {
            OGRFeature feature(out->GetLayerDefn());
            for (int f = 0; f < layer.FieldCount(); ++f) {
                const QVariant value = layer.Value(i, f);
                if (value.isNull()) continue;
                switch (layer.Field(f).Type) {
                    case FieldType::Integer:
                        feature.SetField(f, GIntBig(value.toLongLong()));
                        break;
                    case FieldType::Real:
                        feature.SetField(f, value.toDouble());
                        break;
                    case FieldType::Text:
                        feature.SetField(f, value.toString().toUtf8().constData());
                        break;
                }
            }
            if (!layer.ShapeGeometry(i).IsEmpty())
                feature.SetGeometryDirectly(layer.ShapeGeometry(i).ToOgr().release());
            if (out->CreateFeature(&feature) != OGRERR_NONE)
                throw WriteError(fileName, LastGdalError());
        }
    }
    const QDir folder(work.path());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QString destination = target.absoluteDir().filePath(name);
        QFile::remove(destination);
        if (!QFile::rename(folder.filePath(name), destination))
            throw WriteError(destination, QStringLiteral("cannot move the file into place"));
    }
}

}  // namespace gis
