#pragma once
// A GIS vector file as GDAL/OGR reads it: the independent reader the GIS export tests compare
// with. Values are OGR's text forms, "(null)" for none.

#include <QString>
#include <map>
#include <string>
#include <vector>

namespace exporttest {

struct GisFile {
    bool Opened = false;
    std::string GeometryType;                        // of the layer, e.g. "Point", "Polygon"
    int Epsg = 0;                                    // 0 when the file declares none
    std::vector<std::string> FieldNames;             // in file order
    std::map<std::string, std::string> FieldTypes;   // "Integer64 19", "Integer(Boolean) 1"
    std::vector<std::map<std::string, std::string>> Rows;
    std::vector<std::string> Wkt;                    // geometry of each feature, "" for none

    std::string Value(std::size_t row, const std::string& field) const;
};

// The first layer of the file; Opened is false when OGR cannot open it.
GisFile ReadGisFile(const QString& path);

}  // namespace exporttest
