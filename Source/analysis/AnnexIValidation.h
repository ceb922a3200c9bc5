#pragma once
// "Validated AnnexI maps": per Annex I habitat, how many cells of the reported (Article 17)
// habitat grid the thresholded 100 m model covers.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace reporting {

// Codes and names of the habitat selection workbook: sheet 1, rows 2 to the last row whose
// column 1 is not empty, the first row of a code giving its name; in row order.
std::vector<std::pair<QString, QString>> LoadHabitatSelection(const QString& selectionWorkbook);

// Two lines per selected code except "1310": "Art17 grid cells <distinct grid cells met>/<grid
// area in ha, truncated>" and "Thresholded cells 100m <model shapes that meet a grid cell>/<model
// shapes whose DN is 1>". The grid layer is "Art17_2020_EU_<code>.shp" in gridFolder, the model
// layer "H<code>_thresholded_100m.shp" in the subfolder "H<code>" of modelFolder. Throws
// gis::Error naming a layer that cannot be opened.
QStringList ValidateAnnexIMaps(const QString& selectionWorkbook, const QString& gridFolder,
                               const QString& modelFolder);

}  // namespace reporting
