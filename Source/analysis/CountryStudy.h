#pragma once
// "EEA.NCE reporting": the country study of habitat models at 10 m: observation maps and
// thresholded model maps drawn over the countries, then the report workbook with each
// habitat's model statistics, TSS value, predictor contributions and both pictures.

#include <QMap>
#include <QString>
#include <functional>

#include "MaxentReports.h"

namespace gis {
class MapCanvas;
}

namespace reporting {

struct CountryStudyFiles {
    QString PredictorsWorkbook;
    QString HabitatStatisticsWorkbook;
    QString ObservationsFolder;
    QString ModelOutputFolder;
    QString PictureFolder;
    QString ReportWorkbook;
};

struct HabitatStatistics {
    QMap<QString, QString> Names;
    QMap<QString, double> Tss;
};

// Rows 2 to 26: trimmed column 2 (the predictor) to trimmed column 4 (its description).
QMap<QString, QString> LoadPredictors10m(const QString& predictorsWorkbook);
// Rows 2 to the last whose column 1 is not blank: code to name (column 2) and to TSS (column 4;
// 0 when it is no number).
HabitatStatistics LoadHabitatStatistics(const QString& statisticsWorkbook);

// The 10 m results file: AUC training and test from row 2, columns 6 and 9, the threshold from
// the column headed "10 percentile training presence Cloglog threshold" (0 without one), and a
// contribution for every column whose heading ends with " contribution". Nothing for a missing
// or empty file. A value that is no number throws std::runtime_error as GetMaxentResults does.
MaxentStats GetMaxentStats(const QString& resultsFile, const QMap<QString, QString>& predictors);

// Whether the point lies inside a shape of the canvas's first layer (the countries).
bool InStudyArea(gis::MapCanvas& map, double x, double y);

// The whole study in its order: maps into the picture folder ("<code>_distribution.png" from
// "<code>.csv" of the observations folder, points x, y in fields 2 and 3 inside the study area;
// "<code>_threshold.png" from "<code>_thresholded_10m.tif" in each subfolder of the model output
// folder), then the report workbook. Throws on an unreadable input; the report is replaced only
// when written completely.
void RunCountryStudy(const CountryStudyFiles& files, gis::MapCanvas& map,
                     const std::function<void(int percent)>& progress = {});

}  // namespace reporting
