#pragma once
// "Validation EUNIS maps": the confusion matrix of a raster map of dominant habitat types
// against the stratified observations of the vegetation archive.

#include <QString>
#include <QStringList>

namespace gis {
class RasterLayer;
}

namespace reporting {

// The habitat types of the legend workbook: column 2 of rows 2 to the last row of its first
// sheet where it is not empty, in row order.
QStringList LoadTypeLegend(const QString& legendWorkbook);

// The raster's first value at the point (layer coordinates), or its no-data value (0 without
// one) where it has none.
double PixelValueAt(const gis::RasterLayer& raster, double x, double y);

// What WriteConfusionMatrix counted.
struct ConfusionCounts {
    int Counted = 0;
    // Points where the raster's value is below 0 (or not a number): they have no row.
    int NegativeValues = 0;
};

// A new workbook: type i of the legend (from 0) heads column i + 2 and row i + 2; row v + 2
// counts the observations (YEAR 2001 or later, EUNISTYPE a legend type, letter case ignored)
// under raster value v (truncated, at most 251) in the column of their type. Row 254 holds
// "TOTAL" and each column's total; the counts become per cent of it. Saved as outputWorkbook
// (replaced only when written completely). Throws the workbook's, raster's or layer's error.
ConfusionCounts WriteConfusionMatrix(const QString& legendWorkbook, const QString& rasterFile,
                                     const QString& observationsLayer,
                                     const QString& outputWorkbook);

}  // namespace reporting
