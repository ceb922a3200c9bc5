#pragma once
// A dBase table as GDAL/OGR reads it: the independent reader the dBase tests compare with.

#include <QString>
#include <string>
#include <vector>

namespace testsupport {

// The field definitions ("NAME type width.precision") and the rows ("(null)" for no value), in
// the order OGR gives them.
struct OgrTable {
    std::vector<std::string> Fields;
    std::vector<std::vector<std::string>> Rows;

    // The values of one field, in row order; empty when there is no such field.
    std::vector<std::string> Column(const std::string& name) const;
    bool HasField(const std::string& name) const;
};

// Reads the first layer of the file; encoding: OGR's ENCODING open option (such as "CP1252"),
// or nullptr for what the file declares. A file OGR cannot open fails the test.
OgrTable ReadWithOgr(const QString& path, const char* encoding = nullptr);

}  // namespace testsupport
