/*
 * Creates small vector and raster files with chosen contents and reads the facts of such files
 * back as plain values. The functions share no state of their own, only GDAL's driver registry,
 * and take paths, so a file has to be closed by its writer before a reader sees all of it. Writers
 * throw std::runtime_error when a file cannot be created or its features or pixels cannot be
 * written. Readers answer with default values when a file does not open.
 */
#include "GisFiles.h"

#include <gdal.h>
#include <ogr_srs_api.h>
#include <ogrsf_frmts.h>

#include <stdexcept>

namespace mapstest {

namespace {

// EPSG 4326 defines latitude as its first axis, and GDAL 3 follows that. The traditional order
// keeps x as longitude, matching WKT such as POINT(10 52).
OGRSpatialReference Reference(int epsg)
{
    OGRSpatialReference reference;
    reference.importFromEPSG(epsg);
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

}  // namespace

void WriteShapefile(const QString& path, int epsg, const char* type, const QStringList& fields,
                    const std::vector<TestFeature>& features)
{
    WriteVectorFile(path, "ESRI Shapefile", "layer", epsg, type, fields, features);
}

// Goes from driver to dataset, layer, fields and features. Values belong to the fields by
// position, so a feature may not have more values than there are fields.
void WriteVectorFile(const QString& path, const char* driverName, const char* layerName, int epsg,
                     const char* type, const QStringList& fields,
                     const std::vector<TestFeature>& features)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (!driver) throw std::runtime_error(std::string("no OGR driver ") + driverName);
    // A vector dataset has no raster size, bands or pixel type, hence the zeros and GDT_Unknown.
    GDALDataset* dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset) throw std::runtime_error(std::string("cannot create ") + driverName + " file");
    const std::string kind = type;
    // Any text other than "point" or "line" gives a polygon layer.
    const OGRwkbGeometryType geometry = kind == "point"  ? wkbPoint
                                        : kind == "line" ? wkbLineString
                                                         : wkbPolygon;
    OGRSpatialReference reference = Reference(epsg);
    // With an EPSG code of 0 the layer gets no reference system at all.
    OGRLayer* layer =
        dataset->CreateLayer(layerName, epsg > 0 ? &reference : nullptr, geometry, nullptr);
    for (const QString& field : fields) {
        OGRFieldDefn definition(field.toUtf8().constData(), OFTString);
        layer->CreateField(&definition);
    }
    for (const TestFeature& f : features) {
        OGRFeature feature(layer->GetLayerDefn());
        for (int i = 0; i < f.Values.size(); ++i)
            feature.SetField(i, f.Values[i].toUtf8().constData());
        OGRGeometry* g = nullptr;
        OGRGeometryFactory::createFromWkt(f.Wkt, nullptr, &g);
        // The feature takes over the geometry made from the WKT, so it must not be freed here.
        feature.SetGeometryDirectly(g);
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            throw std::runtime_error("cannot write feature");
    }
    // Closing writes out what GDAL still holds in memory and frees the dataset.
    GDALClose(dataset);
}

// When values are given there must be width * height of them, since GDAL reads that many bytes
// from the buffer: 400 for a grid of 20 by 20.
void WriteGeoTiff(const QString& path, int epsg, int width, int height, double xMin, double yMax,
                  double pixelSize, const std::vector<unsigned char>& values,
                  std::optional<double> noData)
{
    GDALAllRegister();
    char** options = nullptr;
    options = CSLSetNameValue(options, "TILED", "YES");
    // Blocks that are not written take no space, so a very large raster can be made as a small
    // file.
    options = CSLSetNameValue(options, "SPARSE_OK", "TRUE");
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(),
                                      width, height, 1, GDT_Byte, options);
    CSLDestroy(options);
    if (!dataset) throw std::runtime_error("cannot create GeoTIFF");
    // Origin x, pixel width, rotation, origin y, rotation, pixel height. The height is negative
    // because rows run downwards: from yMax 3211000 with pixels of 100, row 10 starts at 3210000.
    double geo[6] = {xMin, pixelSize, 0, yMax, 0, -pixelSize};
    GDALSetGeoTransform(dataset, geo);
    OGRSpatialReference reference = Reference(epsg);
    char* wkt = nullptr;
    // The text is allocated by GDAL and has to be released with CPLFree.
    reference.exportToWkt(&wkt);
    GDALSetProjection(dataset, wkt);
    CPLFree(wkt);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    if (noData) GDALSetRasterNoDataValue(band, *noData);
    // GDALRasterIO takes a non-const buffer for both directions; with GF_Write it only reads from
    // it, which makes the const_cast acceptable.
    if (!values.empty())
        if (GDALRasterIO(band, GF_Write, 0, 0, width, height,
                         const_cast<unsigned char*>(values.data()), width, height, GDT_Byte, 0,
                         0) != CE_None)
            throw std::runtime_error("cannot write GeoTIFF");
    GDALClose(dataset);
}

RasterFacts ReadRaster(const QString& path)
{
    GDALAllRegister();
    RasterFacts facts;
    GDALDatasetH dataset = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!dataset) return facts;
    facts.Width = GDALGetRasterXSize(dataset);
    facts.Height = GDALGetRasterYSize(dataset);
    facts.Bands = GDALGetRasterCount(dataset);
    GDALGetGeoTransform(dataset, facts.Geo.data());
    // The text belongs to the dataset, so it is used before the close. Epsg stays 0 if no code is
    // found.
    if (const char* wkt = GDALGetProjectionRef(dataset); wkt && *wkt) {
        OGRSpatialReference reference(wkt);
        reference.AutoIdentifyEPSG();
        if (const char* code = reference.GetAuthorityCode(nullptr)) facts.Epsg = atoi(code);
    }
    GDALClose(dataset);
    return facts;
}

// Reads bands 1 to 3 as red, green and blue. The GDAL drivers must have been registered before,
// for instance by a call to one of the other functions. A file that does not open gives an invalid
// QColor.
QColor ReadPixel(const QString& path, int x, int y)
{
    GDALDatasetH dataset = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!dataset) return {};
    unsigned char rgb[3] = {0, 0, 0};
    for (int b = 0; b < 3; ++b)
        if (GDALRasterIO(GDALGetRasterBand(dataset, b + 1), GF_Read, x, y, 1, 1, &rgb[b], 1, 1,
                         GDT_Byte, 0, 0) != CE_None)
            return {};
    GDALClose(dataset);
    return QColor(rgb[0], rgb[1], rgb[2]);
}

PointLayerFacts ReadPointLayer(const QString& path, const char* field)
{
    GDALAllRegister();
    PointLayerFacts facts;
    GDALDataset* dataset = GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    if (!dataset) return facts;
    OGRLayer* layer = dataset->GetLayer(0);
    if (const OGRSpatialReference* reference = layer->GetSpatialRef()) {
        // The layer owns its reference and hands it out as const, while identifying the code
        // changes the object, so a copy is used.
        OGRSpatialReference copy(*reference);
        copy.AutoIdentifyEPSG();
        if (const char* code = copy.GetAuthorityCode(nullptr)) facts.Epsg = atoi(code);
    }
    // The caller owns the features returned here; the geometry belongs to its feature and is read
    // before that is destroyed.
    while (OGRFeature* feature = layer->GetNextFeature()) {
        // wkbFlatten drops the Z and M variants, so a point with a height counts as well. A
        // feature without a point still adds its text below, and the two lists then differ in
        // length.
        if (const OGRGeometry* g = feature->GetGeometryRef();
            g && wkbFlatten(g->getGeometryType()) == wkbPoint)
            facts.Points.emplace_back(g->toPoint()->getX(), g->toPoint()->getY());
        facts.Values << QString::fromUtf8(feature->GetFieldAsString(field));
        OGRFeature::DestroyFeature(feature);
    }
    GDALClose(dataset);
    return facts;
}

}  // namespace mapstest
