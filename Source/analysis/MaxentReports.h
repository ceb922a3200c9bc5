#pragma once
// Reports of species-distribution (Maxent) models of habitat types: the model statistics and
// predictor contributions of the modelling program's results file "MaxentResults.csv" (one
// heading row, the values in row 2) and the report workbook of the 100 m models.

#include <QMap>
#include <QString>
#include <vector>

namespace workbook {
class Sheet;
}

namespace reporting {

// One predictor's contribution to a model, in per cent.
struct TMaxent {
    QString Caption;
    double Value = 0;
};

struct MaxentStats {
    double AucTraining = 0;
    double AucTest = 0;
    double Threshold = 0;
    std::vector<TMaxent> Contributions;
};

// A number as results files and report workbooks write it, with a decimal point under any
// locale; false for text and for values that are not finite.
bool ParseResultNumber(const QString& text, double& value);

// The number in row 2, column col (from 1) of a results sheet; throws std::runtime_error
// "<file>: row 2, column <n> holds no number (<text>)".
double RequiredResultNumber(const workbook::Sheet& sheet, const QString& file, int col);

// The first sheet of a results file (empty when it has none); a file over 16 MiB is no results
// file and throws std::runtime_error "<file> is too large for a results file".
workbook::Sheet LoadResultsSheet(const QString& file);

// Largest first, values compared rounded to the nearest thousandth (equal ones keep their
// order).
void SortContributions(std::vector<TMaxent>& list);

// The file of that name in the folder, its name compared without regard to letter case (the
// modelling program's names vary between systems); empty when there is none.
QString FindFileNoCase(const QString& folder, const QString& name);

// Predictor raster name (its first ".asc" removed) to description: columns 1 and 2 of sheet 2
// of the predictors workbook, every row.
QMap<QString, QString> LoadPredictors100m(const QString& predictorsWorkbook);

// The 100 m results file: AUC training, AUC test and threshold from row 2, columns 6, 9 and 95;
// columns 12 to 33 give the contributions (heading without its first " contribution", replaced
// by the predictor's description when known; a value that is no number counts 0). A missing
// file gives nothing. A statistic that is no number throws std::runtime_error
// "<file>: row 2, column <n> holds no number (<text>)".
MaxentStats GetMaxentResults(const QString& resultsFile, const QMap<QString, QString>& predictors);

// "EUNIS factsheet EEA": the habitats of "AnnexI_habitat_selection.xlsx" in the model folder
// that have a non-empty results file under "Output/<code>", each with its distribution and
// binary-map pictures ("PNG/<code>.png", "PNG/<code>_thresholded.png"), statistics and
// contributions; each results file copied into "CSV" as "<code>_maxentresults.csv"; saved as
// "Models_AnnexI_100m.xlsx" in the model folder. Returns the codes reported.
QStringList WriteModelReport100m(const QString& modelFolder, const QString& predictorsWorkbook);

}  // namespace reporting
