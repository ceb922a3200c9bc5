/*
 * Turns the results of Maxent habitat models into numbers and lays them out in one report
 * workbook. WriteModelReport100m drives the rest: it picks the habitats of the selection list that
 * have results, loads the predictor descriptions, then gives each habitat a block of rows for two
 * pictures, the statistics and the sorted contributions. GetMaxentResults reads one results file
 * by fixed column positions, through the shared number parser. Columns count from 1 in arguments
 * and messages but from 0 in workbook::Sheet, hence the col - 1. Failures are thrown, and a report
 * not yet saved is then dropped.
 */
#include "MaxentReports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ReportWorkbook.h"
#include "platform/workbook/Workbook.h"

namespace reporting {

namespace {

[[noreturn]] void MaxentFail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// Results files are small; anything larger is not one.
constexpr qint64 MaxResultsBytes = 16 << 20;

}  // namespace

// The text is trimmed and read in the C locale, so "0.85" parses alike on a system with decimal
// commas. On false, value is not left as it was: it may hold 0 or an infinity, so a caller that
// goes on must set its own fallback.
bool ParseResultNumber(const QString& text, double& value)
{
    bool ok = false;
    value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value);
}

double RequiredResultNumber(const workbook::Sheet& sheet, const QString& file, int col)
{
    double value = 0;
    const QString text = sheet.Text(1, col - 1);
    if (!ParseResultNumber(text, value))
        MaxentFail(QStringLiteral("%1: row 2, column %2 holds no number (%3)").arg(file).arg(col).arg(text));
    return value;
}

workbook::Sheet LoadResultsSheet(const QString& file)
{
    // The size is tested before loading, so that an oversized file is not read into memory;
    // exactly 16 MiB still passes. A missing file has size 0 here and is left to Load.
    if (QFileInfo(file).size() > MaxResultsBytes)
        MaxentFail(QStringLiteral("%1 is too large for a results file").arg(file));
    workbook::Workbook book = workbook::Workbook::Load(file);
    return book.SheetCount() > 0 ? book.SheetAt(0) : workbook::Sheet();
}

void SortContributions(std::vector<TMaxent>& list)
{
    // Rounding to whole thousandths gives integer keys, so the order stays consistent, which a
    // comparison with a tolerance would not ensure. 12.3456 and 12.3462 both become 12346 and keep
    // their order.
    std::stable_sort(list.begin(), list.end(), [](const TMaxent& a, const TMaxent& b) {
        return std::llround(a.Value * 1000) > std::llround(b.Value * 1000);
    });
}

QString FindFileNoCase(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    // The exact name is tried first, which spares the listing; the scan then takes the first entry
    // that differs in case alone. A folder that does not exist lists nothing and gives an empty
    // string.
    if (QFileInfo(dir.filePath(name)).isFile()) return dir.filePath(name);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    return {};
}

QMap<QString, QString> LoadPredictors100m(const QString& predictorsWorkbook)
{
    const workbook::Workbook book = workbook::Workbook::Load(predictorsWorkbook);
    if (book.SheetCount() < 2)
        MaxentFail(QStringLiteral("The workbook %1 has no sheet 2").arg(predictorsWorkbook));
    const workbook::Sheet& sheet = book.SheetAt(1);
    QMap<QString, QString> predictors;
    // Starts at row 0, so a heading row would become an entry too. When a key occurs twice, the
    // later row wins.
    for (int row = 0; row < sheet.RowCount(); ++row) {
        QString key = sheet.Text(row, 0);
        const qsizetype asc = key.indexOf(QLatin1String(".asc"));
        if (asc >= 0) key.remove(asc, 4);
        predictors.insert(key, sheet.Text(row, 1));
    }
    return predictors;
}

MaxentStats GetMaxentResults(const QString& resultsFile, const QMap<QString, QString>& predictors)
{
    MaxentStats stats;
    if (resultsFile.isEmpty() || !QFileInfo(resultsFile).isFile()) return stats;
    const workbook::Sheet sheet = LoadResultsSheet(resultsFile);
    // Returning here leaves Contributions empty, which WriteModelReport100m takes as the sign of
    // no model. Past the three statistics 22 entries are added in any case, zeros included.
    if (sheet.RowCount() < 2) return stats;
    stats.AucTraining = RequiredResultNumber(sheet, resultsFile, 6);
    stats.AucTest = RequiredResultNumber(sheet, resultsFile, 9);
    stats.Threshold = RequiredResultNumber(sheet, resultsFile, 95);
    for (int col = 12; col <= 33; ++col) {
        QString caption = sheet.Text(0, col - 1);
        const qsizetype at = caption.indexOf(QLatin1String(" contribution"));
        if (at >= 0) caption.remove(at, 13);
        // The bare name is the key: "bio1 contribution" is looked up as "bio1", and stays "bio1"
        // when it has no description.
        caption = predictors.value(caption, caption);
        double value = 0;
        // The reset matters for infinities, which the parser rejects but leaves in value;
        // SortContributions could not round them to an integer.
        if (!ParseResultNumber(sheet.Text(1, col - 1), value)) value = 0;
        stats.Contributions.push_back({caption, value});
    }
    SortContributions(stats.Contributions);
    return stats;
}

QStringList WriteModelReport100m(const QString& modelFolder, const QString& predictorsWorkbook)
{
    const QDir folder(modelFolder);
    const QString output = folder.filePath(QStringLiteral("Output"));
    const QString png = folder.filePath(QStringLiteral("PNG"));
    const QString csv = folder.filePath(QStringLiteral("CSV"));

    // The selection: codes with a results file that is not empty, in row order.
    std::vector<std::pair<QString, QString>> habitats;
    {
        const workbook::Workbook selection = workbook::Workbook::Load(
            folder.filePath(QStringLiteral("AnnexI_habitat_selection.xlsx")));
        if (selection.SheetCount() > 0) {
            const workbook::Sheet& sheet = selection.SheetAt(0);
            for (int row = 1; row < sheet.RowCount(); ++row) {
                const QString code = sheet.Text(row, 0).trimmed();
                if (code.isEmpty()) continue;
                const QString results =
                    FindFileNoCase(QDir(output).filePath(code), QStringLiteral("MaxentResults.csv"));
                if (results.isEmpty() || QFileInfo(results).size() <= 0) continue;
                habitats.emplace_back(code, sheet.Text(row, 1).trimmed());
            }
        }
    }
    const QMap<QString, QString> predictors = LoadPredictors100m(predictorsWorkbook);

    // Created after both input workbooks have loaded, so a failure there starts no output. From
    // here on an exception destroys book unsaved and an earlier report stays in place; files
    // already copied into CSV remain.
    ReportWorkbook book(folder.filePath(QStringLiteral("Models_AnnexI_100m.xlsx")));
    const int sheet = book.AddSheet(QStringLiteral("Models"));
    CellLook title;
    title.Title = true;
    QStringList reported;
    // Next row to fill, from 1. With both pictures the first habitat has its titles at rows 1 and
    // 30, pictures at 3 and 32, statistics at 60 and contributions from 65, and the next habitat
    // starts at 119. A missing picture still leaves its gap but not the two title rows, so what
    // follows moves up by 2.
    int r = 1;
    for (const auto& [code, name] : habitats) {
        const QString distribution = QDir(png).filePath(code + QStringLiteral(".png"));
        if (QFileInfo(distribution).isFile()) {
            book.MergeHtml(sheet, r, 1, r + 1, 7,
                           QStringLiteral("<b>%1 %2 - distribution</b>").arg(code, name), title);
            r += 2;
            book.InsertPicture(sheet, distribution, r, 1, 28, 7);
        }
        r += 27;
        const QString binary = QDir(png).filePath(code + QStringLiteral("_thresholded.png"));
        if (QFileInfo(binary).isFile()) {
            book.MergeHtml(sheet, r, 1, r + 1, 7,
                           QStringLiteral("<b>%1 %2 - binary map</b>").arg(code, name), title);
            r += 2;
            book.InsertPicture(sheet, binary, r, 1, 28, 7);
        }
        r += 28;
        const QString results =
            FindFileNoCase(QDir(output).filePath(code), QStringLiteral("maxentresults.csv"));
        if (!results.isEmpty()) {
            QDir().mkpath(csv);
            const QString copy = QDir(csv).filePath(code + QStringLiteral("_maxentresults.csv"));
            // QFile::copy does not overwrite, so the copy of an earlier run has to go first.
            QFile::remove(copy);
            if (!QFile::copy(results, copy))
                MaxentFail(QStringLiteral("Unable to copy %1 to %2").arg(results, copy));
            const MaxentStats stats = GetMaxentResults(results, predictors);
            if (!stats.Contributions.empty()) {
                book.WriteHtml(sheet, r, 1, QStringLiteral("<b>Statistics from Maxent modelling</b>"));
                book.WriteHtml(sheet, r + 1, 2, QStringLiteral("<b>AUC training (0-1)</b>"));
                book.WriteNumber(sheet, r + 1, 7, stats.AucTraining);
                book.WriteHtml(sheet, r + 2, 2, QStringLiteral("<b>AUC test (0-1)</b>"));
                book.WriteNumber(sheet, r + 2, 7, stats.AucTest);
                book.WriteHtml(sheet, r + 3, 2,
                               QStringLiteral("<b>10 percentile training presence threshold (0-1)</b>"));
                book.WriteNumber(sheet, r + 3, 7, stats.Threshold);
                book.WriteHtml(sheet, r + 4, 1,
                               QStringLiteral("<b>Contribution variables to the Maxent model (%)</b>"));
                int row = r + 5;
                for (const TMaxent& c : stats.Contributions) {
                    book.WriteHtml(sheet, row, 3, c.Caption);
                    book.WriteNumber(sheet, row, 7, c.Value);
                    ++row;
                }
            } else {
                book.WriteHtml(sheet, r, 1,
                               QStringLiteral("Not enough data to run a Maxent model or the habitat "
                                              "type only occurs outside the study area."));
            }
        }
        r += 59;
        reported << code;
    }
    book.Save();
    return reported;
}

}  // namespace reporting
