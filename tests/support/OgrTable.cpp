/*
 * Opens a file through GDAL and copies its first layer into plain strings, so that no GDAL handle
 * is left open afterwards. ReadWithOgr fills the definitions and the rows in the same field order,
 * and Column relies on that: the index of a definition is also the index of its value in each row.
 */
#include "OgrTable.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <QFile>

namespace testsupport {

namespace {

// Cuts a definition at its first space, so "AREA Real 10.2" gives "AREA"; a text without a space
// is returned whole.
std::string FieldName(const std::string& definition)
{
    return definition.substr(0, definition.find(' '));
}

}  // namespace

std::vector<std::string> OgrTable::Column(const std::string& name) const
{
    std::vector<std::string> values;
    for (size_t i = 0; i < Fields.size(); ++i)
        if (FieldName(Fields[i]) == name)
            for (const auto& row : Rows) values.push_back(row[i]);
    return values;
}

bool OgrTable::HasField(const std::string& name) const
{
    for (const std::string& f : Fields)
        if (FieldName(f) == name) return true;
    return false;
}

OgrTable ReadWithOgr(const QString& path, const char* encoding)
{
    GDALAllRegister();
    OgrTable out;
    const std::string option = encoding ? std::string("ENCODING=") + encoding : std::string();
    // GDAL reads the options up to a null pointer, so without an encoding the list ends at its
    // first entry. The array only points into option, which must outlive the open call.
    const char* options[] = {encoding ? option.c_str() : nullptr, nullptr};
    GDALDatasetH ds =
        GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_VECTOR, nullptr, options, nullptr);
    if (!ds) {
        ADD_FAILURE() << "OGR cannot open " << path.toStdString();
        return out;
    }
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
        OGRFieldDefnH f = OGR_FD_GetFieldDefn(defn, i);
        out.Fields.push_back(std::string(OGR_Fld_GetNameRef(f)) + " " +
                             OGR_GetFieldTypeName(OGR_Fld_GetType(f)) + " " +
                             std::to_string(OGR_Fld_GetWidth(f)) + "." +
                             std::to_string(OGR_Fld_GetPrecision(f)));
    }
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        std::vector<std::string> row;
        // An unset field and a null one both give "(null)", so a row keeps one entry for each
        // definition.
        for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i)
            row.push_back(OGR_F_IsFieldSetAndNotNull(feature, i)
                              ? OGR_F_GetFieldAsString(feature, i)
                              : "(null)");
        out.Rows.push_back(row);
        // The caller owns each feature it gets and must free it before the dataset is closed.
        OGR_F_Destroy(feature);
    }
    GDALClose(ds);
    return out;
}

}  // namespace testsupport
