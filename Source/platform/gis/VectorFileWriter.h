#pragma once
// Writes a vector layer into a file of an OGR format.

#include <QString>

namespace gis {

class VectorLayer;

// The layer's shapes with its fields, in the layer's coordinate system, into a new file of the
// OGR driver (for instance "ESRI Shapefile"). The files are written beside the target first
// and replace files of the same names only when complete. Throws gis::Error naming the file.
void WriteVectorFile(VectorLayer& layer, const QString& fileName, const QString& driver);

}  // namespace gis
