/*
 * Runs the study as a chain of steps over one canvas and one picture folder. The workbooks are
 * read first; then both map steps put a temporary layer on the canvas beside the countries, write
 * a picture and take the layer off again. The report step finds those pictures by file name, so a
 * picture that is absent leaves a gap in the report and does not stop it. The countries must be
 * the canvas's first layer on entry and again after each map, since the point test and the EPSG
 * codes are read from there.
 */
#include "CountryStudy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <stdexcept>

#include "FloraMaps.h"
#include "MaxentReports.h"
#include "ReportWorkbook.h"
#include "platform/fs/LineReader.h"
#include "platform/gis/MapCanvas.h"
#include "platform/gis/RasterLayer.h"
#include "platform/gis/Relate.h"
#include "platform/gis/VectorLayer.h"
#include "platform/workbook/Workbook.h"

namespace reporting {

namespace {

[[noreturn]] void Fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// Both map steps use this one layer name, so deleting by name removes a leftover as well as the
// layer just drawn.
const QString Temp = QStringLiteral("Temp");
// The limit is 1,048,576 bytes; an observation line flagged as too long is skipped and the rest of
// the file is still read.
constexpr qint64 MaxLineBytes = 1 << 20;
const QString ThresholdHeading = QStringLiteral("10 percentile training presence Cloglog threshold");

// The percentage is cut to a whole number, so 1 of 3 gives 33. Each of the three steps counts up
// to 100 on its own, so a caller sees the range up to three times; a step with nothing to do
// reports nothing.
void Report(const std::function<void(int)>& progress, qsizetype done, qsizetype total)
{
    if (progress && total > 0) progress(int(done * 100 / total));
}

void ExportObservationMaps(const CountryStudyFiles& files, const HabitatStatistics& habitats,
                           gis::MapCanvas& map, const std::function<void(int)>& progress)
{
    const QDir folder(files.ObservationsFolder);
    const QStringList csvs = folder.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    gis::Layer* countries = map.LayerAt(0);
    const QLocale c = QLocale::c();
    for (qsizetype i = 0; i < csvs.size(); ++i) {
        const QString code = QFileInfo(csvs[i]).completeBaseName();
        // A file whose base name is not a code of the statistics workbook gets no map but still
        // moves the progress on.
        if (habitats.Names.contains(code)) {
            auto layer = std::make_unique<gis::VectorLayer>(Temp);
            layer->SetEpsg(countries->Epsg());
            layer->Style().Marker = gis::MarkerShape::Circle;
            layer->Style().MarkerColor = QColor(0x80, 0x00, 0x00);
            layer->Style().MarkerSize = 75;
            QFile file(folder.filePath(csvs[i]));
            if (!file.open(QIODevice::ReadOnly))
                Fail(QStringLiteral("Unable to read %1: %2").arg(file.fileName(), file.errorString()));
            fs::LineReader lines(file, MaxLineBytes);
            bool first = true;
            while (!lines.AtEnd()) {
                bool tooLong = false;
                const QByteArray line = lines.Next(tooLong);
                // The heading line is dropped before the length test, so an overlong heading does
                // not cost the first data line.
                if (first) {
                    first = false;
                    continue;
                }
                if (tooLong) continue;
                const QList<QByteArray> fields = line.split(',');
                if (fields.size() < 3) continue;
                bool xOk = false, yOk = false;
                // The C locale makes the decimal sign a point whatever the system settings are.
                // The finite test below is needed because the parser also accepts text such as
                // "inf" and "nan".
                const double x = c.toDouble(QString::fromUtf8(fields[1]).trimmed(), &xOk);
                const double y = c.toDouble(QString::fromUtf8(fields[2]).trimmed(), &yOk);
                if (!xOk || !yOk || !std::isfinite(x) || !std::isfinite(y)) continue;
                // The new layer is not on the canvas yet, so InStudyArea still finds the countries
                // at position 0.
                if (InStudyArea(map, x, y)) layer->AddShape(gis::Geometry::MakePoint({x, y}));
            }
            // The end of the loop alone does not prove that the whole file was read. Failing here,
            // before the picture is written, prevents a map with only part of the points.
            if (lines.Failed())
                Fail(QStringLiteral("Unable to read %1 to its end: %2")
                         .arg(file.fileName(), lines.ErrorString()));
            map.Delete(Temp);
            map.Add(std::move(layer));
            WriteMapPicture(QDir(files.PictureFolder).filePath(code + QStringLiteral("_distribution.png")),
                            map, map.LayerAt(0), 1024);
            map.Delete(Temp);
        }
        Report(progress, i + 1, csvs.size());
    }
}

void ExportThresholdMaps(const CountryStudyFiles& files, gis::MapCanvas& map,
                         const std::function<void(int)>& progress)
{
    const QDir folder(files.ModelOutputFolder);
    const QStringList codes = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // This pointer is taken before the loop because the raster is later moved to position 0, where
    // LayerAt(0) would no longer give the countries.
    gis::Layer* countries = map.LayerAt(0);
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QString raster = QDir(folder.filePath(codes[i]))
                                   .filePath(codes[i] + QStringLiteral("_thresholded_10m.tif"));
        if (QFileInfo(raster).isFile()) {
            auto layer = gis::RasterLayer::Open(raster);
            layer->SetName(Temp);
            // A raster without a known projection (code 0) is taken to be in that of the
            // countries.
            if (layer->Epsg() == 0) layer->SetEpsg(countries->Epsg());
            const auto [low, high] = layer->ValueRange();
            // The colours run from white at the lowest value to full red at the highest: with a
            // range of 0 to 1, 0.5 gives a fade of 128 and the colour (255, 128, 128). A raster
            // with a single value would divide by zero, so it is drawn in full red. The limits are
            // copied into the function because it is stored in the layer and used after this
            // block's locals are out of reach.
            layer->ColorMap = [low = low, high = high](double value) {
                const double t = high > low ? std::clamp((value - low) / (high - low), 0.0, 1.0) : 1.0;
                const int fade = int(std::lround(255 * (1 - t)));
                return QColor(255, fade, fade);
            };
            map.Delete(Temp);
            gis::Layer* added = map.Add(std::move(layer));
            map.MoveLayer(added, 0);
            WriteMapPicture(QDir(files.PictureFolder).filePath(codes[i] + QStringLiteral("_threshold.png")),
                            map, countries, 1024);
            // Removing the raster also brings the countries back to position 0, which InStudyArea
            // relies on.
            map.Delete(Temp);
        }
        Report(progress, i + 1, codes.size());
    }
}

void WriteModelReport10m(const CountryStudyFiles& files, const HabitatStatistics& habitats,
                         const QMap<QString, QString>& predictors,
                         const std::function<void(int)>& progress)
{
    ReportWorkbook book(files.ReportWorkbook);
    const int sheet = book.AddSheet(QStringLiteral("Report"));
    book.AddSheet(QStringLiteral("Sheet2"));
    // Widths of 1100 and 6000 in 1/256 of a character.
    book.SetColumnWidth(sheet, 1, 1100 / 256.0);
    book.SetColumnWidth(sheet, 2, 1100 / 256.0);
    book.SetColumnWidth(sheet, 3, 6000 / 256.0);
    CellLook title;
    title.Title = true;
    QStringList codes = habitats.Names.keys();
    std::sort(codes.begin(), codes.end());
    const QDir pictures(files.PictureFolder);
    // The row where the current block starts. Each habitat takes a fixed 2 + 58 + 58 = 118 rows,
    // so the first starts at row 1 and the second at row 119.
    int p = 1;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QString& code = codes[i];
        // With no results file the statistics stay at their defaults, and the habitat still gets
        // its block.
        const MaxentStats stats = GetMaxentStats(
            FindFileNoCase(QDir(files.ModelOutputFolder).filePath(code),
                           QStringLiteral("MaxentResults.csv")),
            predictors);
        book.MergeHtml(sheet, p, 1, p + 1, 7,
                       QStringLiteral("<b>%1 - %2</b>").arg(code, habitats.Names.value(code)), title);
        p += 2;
        book.WriteHtml(sheet, p, 1, QStringLiteral("<b>Statistics from Maxent modelling</b>"));
        const std::pair<const char*, double> rows[] = {
            {"AUC training (0-1)", stats.AucTraining},
            {"AUC test (0-1)", stats.AucTest},
            {"TSS (0-1)", habitats.Tss.value(code)},
            {"10 percentile training presence threshold (0-1)", stats.Threshold}};
        for (int k = 0; k < 4; ++k) {
            book.WriteHtml(sheet, p + 1 + k, 2, QString::fromLatin1(rows[k].first));
            book.WriteNumber(sheet, p + 1 + k, 7, rows[k].second);
        }
        book.WriteHtml(sheet, p + 5, 1,
                       QStringLiteral("<b>Contribution variables to the Maxent model (%)</b>"));
        int row = p + 6;
        for (const TMaxent& c : stats.Contributions) {
            // The test is on the caption, which is the predictor's description where the workbook
            // has one. A skipped entry does not advance row, so it leaves no blank line.
            if (c.Caption.compare(QLatin1String("mask"), Qt::CaseInsensitive) == 0) continue;
            book.WriteHtml(sheet, row, 3, c.Caption);
            book.WriteNumber(sheet, row, 7, c.Value);
            ++row;
        }
        // The jump does not depend on how many contributions were written. In the first block p
        // goes from 3 to 61: contributions start at row 9, the distribution caption is in row 60
        // and its picture starts at row 61, so 51 contributions fit in between.
        p += 58;
        const QString distribution = pictures.filePath(code + QStringLiteral("_distribution.png"));
        if (QFileInfo(distribution).isFile()) {
            book.MergeHtml(sheet, p - 1, 1, p - 1, 7,
                           QStringLiteral("<b>%1 - EVA distribution</b>").arg(code), title);
            book.InsertPicture(sheet, distribution, p, 1, 27, 5);
        }
        const QString threshold = pictures.filePath(code + QStringLiteral("_threshold.png"));
        if (QFileInfo(threshold).isFile()) {
            // In the first block this caption is in row 89 and its picture starts at row 90.
            book.MergeHtml(sheet, p + 28, 1, p + 28, 7,
                           QStringLiteral("<b>%1 - suitability thresholded map</b>").arg(code), title);
            book.InsertPicture(sheet, threshold, p + 29, 1, 29, 5);
        }
        p += 58;
        Report(progress, i + 1, codes.size());
    }
    book.Save();
}

}  // namespace

QMap<QString, QString> LoadPredictors10m(const QString& predictorsWorkbook)
{
    const workbook::Workbook book = workbook::Workbook::Load(predictorsWorkbook);
    QMap<QString, QString> predictors;
    if (book.SheetCount() == 0) return predictors;
    const workbook::Sheet& sheet = book.SheetAt(0);
    for (int row = 1; row <= 25; ++row)
        predictors.insert(sheet.Text(row, 1).trimmed(), sheet.Text(row, 3).trimmed());
    // Blank rows within the fixed range all end up under the empty key, so one removal clears
    // them.
    predictors.remove(QString());
    return predictors;
}

HabitatStatistics LoadHabitatStatistics(const QString& statisticsWorkbook)
{
    const workbook::Workbook book = workbook::Workbook::Load(statisticsWorkbook);
    HabitatStatistics statistics;
    if (book.SheetCount() == 0) return statistics;
    const workbook::Sheet& sheet = book.SheetAt(0);
    for (int row = 1; row < sheet.RowCount(); ++row) {
        const QString code = sheet.Text(row, 0).trimmed();
        if (code.isEmpty()) continue;
        // A code that occurs again replaces both the name and the TSS of the earlier row, unlike a
        // selection where the first row wins.
        statistics.Names.insert(code, sheet.Text(row, 1));
        double tss = 0;
        if (!ParseResultNumber(sheet.Text(row, 3), tss)) tss = 0;
        statistics.Tss.insert(code, tss);
    }
    return statistics;
}

MaxentStats GetMaxentStats(const QString& resultsFile, const QMap<QString, QString>& predictors)
{
    MaxentStats stats;
    // QFileInfo gives size 0 for a file that does not exist, so this one test covers missing and
    // empty files.
    if (resultsFile.isEmpty() || QFileInfo(resultsFile).size() <= 0) return stats;
    const workbook::Sheet sheet = LoadResultsSheet(resultsFile);
    if (sheet.RowCount() < 2) return stats;
    stats.AucTraining = RequiredResultNumber(sheet, resultsFile, 6);
    stats.AucTest = RequiredResultNumber(sheet, resultsFile, 9);
    for (int col = 0; col < sheet.ColCount(); ++col)
        if (sheet.Text(0, col) == ThresholdHeading) {
            // RequiredResultNumber counts columns from 1 while col counts from 0, hence the + 1
            // here and for the contributions.
            stats.Threshold = RequiredResultNumber(sheet, resultsFile, col + 1);
            break;
        }
    for (int col = 0; col < sheet.ColCount(); ++col) {
        const QString heading = sheet.Text(0, col);
        if (!heading.endsWith(QLatin1String(" contribution"))) continue;
        // The suffix " contribution" has 13 characters with its space, so "bio1 contribution"
        // leaves "bio1". A name that is not among the predictors serves as its own caption.
        const QString name = heading.left(heading.size() - 13);
        stats.Contributions.push_back(
            {predictors.value(name, name), RequiredResultNumber(sheet, resultsFile, col + 1)});
    }
    SortContributions(stats.Contributions);
    return stats;
}

bool InStudyArea(gis::MapCanvas& map, double x, double y)
{
    if (map.IsEmpty()) return false;
    // If the first layer is not a vector layer, no point counts as inside and the observation maps
    // stay without points.
    auto* countries = dynamic_cast<gis::VectorLayer*>(map.LayerAt(0));
    if (!countries) return false;
    const gis::Geometry point = gis::Geometry::MakePoint({x, y});
    for (int shape : countries->ShapesInExtent(point.Extent(), 0))
        if (gis::Relate(countries->ShapeGeometry(shape), point, QStringLiteral("T********")))
            return true;
    return false;
}

void RunCountryStudy(const CountryStudyFiles& files, gis::MapCanvas& map,
                     const std::function<void(int percent)>& progress)
{
    // The map steps read layer 0 without a check of their own, so an empty canvas has to be
    // stopped here.
    if (map.IsEmpty()) Fail("The map has no countries layer");
    const QMap<QString, QString> predictors = LoadPredictors10m(files.PredictorsWorkbook);
    const HabitatStatistics habitats = LoadHabitatStatistics(files.HabitatStatisticsWorkbook);
    QDir().mkpath(files.PictureFolder);
    // Both map steps must come before the report, which only inserts pictures that are already on
    // disk.
    ExportObservationMaps(files, habitats, map, progress);
    ExportThresholdMaps(files, map, progress);
    WriteModelReport10m(files, habitats, predictors, progress);
}

}  // namespace reporting
