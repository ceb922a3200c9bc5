/*
 * Reads the first layer of a vector file through GDAL into plain strings and numbers, so that
 * tests can compare without touching OGR objects. ReadGisFile fills the coordinate system, the
 * field definitions and then one entry in Rows and in Wkt per feature, so both share an index.
 * Value looks a cell up afterwards.
 */
#include "GisFile.h"

#include <gdal.h>
#include <ogrsf_frmts.h>

#include <QFile>

namespace exporttest {

std::string GisFile::Value(std::size_t row, const std::string& field) const
{
    // Missing rows and fields give a readable marker instead of an exception, so a failing
    // comparison shows what was absent.
    if (row >= Rows.size()) return "(no row)";
    const auto found = Rows[row].find(field);
    return found == Rows[row].end() ? "(no field)" : found->second;
}

GisFile ReadGisFile(const QString& path)
{
    GDALAllRegister();
    GisFile out;
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(
        QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr,
        nullptr));
    if (!ds) return out;
    out.Opened = true;
    OGRLayer* layer = ds->GetLayer(0);
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    // Flattening drops the Z and M flags, so a 3D point layer also reads "Point".
    out.GeometryType = OGRGeometryTypeToName(wkbFlatten(layer->GetGeomType()));
    if (const OGRSpatialReference* srs = layer->GetSpatialRef()) {
        // AutoIdentifyEPSG changes the object it works on, and the layer's own is const.
        OGRSpatialReference copy(*srs);
        if (copy.AutoIdentifyEPSG() == OGRERR_NONE || copy.GetAuthorityCode(nullptr)) {
            const char* code = copy.GetAuthorityCode(nullptr);
            if (code) out.Epsg = std::atoi(code);
        }
        if (out.Epsg == 0) {
            const char* matched = nullptr;
            int* confidence = nullptr;
            int count = 0;
            OGRSpatialReferenceH* matches = copy.FindMatches(nullptr, &count, &confidence);
            if (count > 0) {
                matched = OGRSpatialReference::FromHandle(matches[0])->GetAuthorityCode(nullptr);
                // Without a code of its own, the system takes that of the first match, if its
                // confidence is at least 70 out of 100.
                if (matched && confidence[0] >= 70) out.Epsg = std::atoi(matched);
            }
            OSRFreeSRSArray(matches);
            CPLFree(confidence);
        }
    }
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
        const OGRFieldDefn* field = defn->GetFieldDefn(i);
        std::string type = OGRFieldDefn::GetFieldTypeName(field->GetType());
        if (field->GetSubType() != OFSTNone)
            type += std::string("(") + OGRFieldDefn::GetFieldSubTypeName(field->GetSubType()) + ")";
        out.FieldNames.push_back(field->GetNameRef());
        out.FieldTypes[field->GetNameRef()] = type + " " + std::to_string(field->GetWidth());
    }
    layer->ResetReading();
    while (OGRFeature* feature = layer->GetNextFeature()) {
        std::map<std::string, std::string> row;
        for (int i = 0; i < defn->GetFieldCount(); ++i)
            row[defn->GetFieldDefn(i)->GetNameRef()] =
                feature->IsFieldSetAndNotNull(i) ? feature->GetFieldAsString(i) : "(null)";
        out.Rows.push_back(row);
        const OGRGeometry* geometry = feature->GetGeometryRef();
        out.Wkt.push_back(geometry ? geometry->exportToWkt() : std::string());
        // GetNextFeature hands ownership to the caller.
        OGRFeature::DestroyFeature(feature);
    }
    GDALClose(ds);
    return out;
}

}  // namespace exporttest
