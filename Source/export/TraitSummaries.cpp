/*
 * Turns the species records of a selection into tables of trait values, one sheet per trait, and
 * writes these tables in three file formats. Calculate reads the records of one trait, gathers
 * covers per value and taxon for one plot observation at a time, and hands each finished group on
 * to be reduced to cells. Row numbers and locations are shared by the sheets, so a plot
 * observation keeps its row across traits and the save methods can read the sheets side by side.
 * Calculate has to succeed at least once before a save method is called, as these refuse an empty
 * book.
 */
#include "TraitSummaries.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "export/CsvText.h"
#include "export/ModellingInput.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/GisTypes.h"
#include "platform/gis/Transformation.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/gis/VectorLayer.h"
#include "platform/sqlite/DISQLite3.h"

namespace traits {

namespace {

[[noreturn]] void TraitsFail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// The suffix is kept whole and the text gives way: with length 31 and the suffix " (2)" at most 27
// characters of the text remain. The suffix must not be longer than length.
QString CutTo(const QString& text, int length, const QString& suffix)
{
    return text.left(length - int(suffix.size())) + suffix;
}

// dBase field names are counted in bytes of the file's encoding (UTF-8 here).
QString CutToBytes(QString text, int bytes)
{
    while (text.toUtf8().size() > bytes) text.chop(1);
    return text;
}

// The files a shapefile consists of.
QStringList ShapefileParts(const QString& shpFile)
{
    const QFileInfo info(shpFile);
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    QStringList parts;
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
        parts << base + QLatin1String(ext);
    return parts;
}

}  // namespace

// Works in tenths: 33.35 becomes 333.5, plus 0.5 is 334, and the floor divided by 10 gives 33.4.
double RoundOneDecimal(double x)
{
    // The small allowance keeps values such as 33.35, held as 33.3499999..., rounding up.
    return std::floor(x * 10.0 + 0.5 + 1e-9) / 10.0;
}

// Cleans the text first and makes it unique last, because replacing and cutting can make two
// different captions equal.
QString ValidSheetName(const QString& text, const workbook::Workbook& book)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]:*?/\\\\]"));
    QString name = text;
    name.replace(forbidden, QStringLiteral("_"));
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control) c = QLatin1Char('_');
    name = name.trimmed();
    // Spreadsheets refuse a name that begins or ends with an apostrophe.
    while (name.startsWith(QLatin1Char('\''))) name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\''))) name.chop(1);
    if (name.isEmpty()) name = QStringLiteral("Trait");
    // Trimmed again because the cut can fall just behind a blank inside the text.
    name = name.left(MaxSheetNameLength).trimmed();
    QString candidate = name;
    // Each number is tried on the uncut base name, so a second clash gives "Name (3)" and not
    // "Name (2) (3)".
    for (int n = 2; book.IndexOfSheet(candidate) >= 0; ++n)
        candidate = CutTo(name, MaxSheetNameLength, QStringLiteral(" (%1)").arg(n));
    return candidate;
}

// The result depends on taken, so the caller has to add each returned name to that list before
// asking for the next one.
QString ShapeFieldName(const QString& heading, const QStringList& taken)
{
    QString name = heading;
    name.remove(QRegularExpression(QStringLiteral("\\s")));
    name = name.toUpper();
    if (name.isEmpty()) name = QStringLiteral("FIELD");
    // The limit is applied after upper-casing, which can change the length of a text.
    name = CutToBytes(name, MaxShapeFieldLength);
    QString candidate = name;
    for (int n = 2; taken.contains(candidate, Qt::CaseInsensitive); ++n) {
        const QString suffix = QStringLiteral("_%1").arg(n);
        // Room for the suffix is made in bytes: "VEGETATION" fills all 10, so its first clash
        // becomes "VEGETATI_2".
        candidate = CutToBytes(name, MaxShapeFieldLength - int(suffix.size())) + suffix;
    }
    return candidate;
}

TTraitSummaries::TTraitSummaries(TmodDb& db, TOptions options) : FDb(db), FOptions(options) {}

// Gives a plot observation the next free row on first sight and the same row ever after. The size
// after the push is the row number, so the first id gets row 1 and row 0 stays free for the
// headings.
int TTraitSummaries::RowOf(qint64 plotObservationID)
{
    auto it = FPlotObsIDs.find(plotObservationID);
    if (it != FPlotObsIDs.end()) return it.value();
    FRows.push_back(plotObservationID);
    const int row = int(FRows.size());
    FPlotObsIDs.insert(plotObservationID, row);
    return row;
}

// Adds one sheet to the book. The rows of one plot observation must come from the query one after
// another, since a change of id is taken as the end of the group before.
void TTraitSummaries::Calculate(int fieldID, const QString& description, int taxonListID,
                                const std::function<void(int)>& progress)
{
    QString caption = FDb.GetFieldDescription(fieldID);
    if (caption.isEmpty()) caption = description;

    auto st = FDb.DBMain.Prepare(GeneralFunctions::FillPlaceholders(
        GeneralFunctions::ResourceText(QStringLiteral("V_EXPORTTRAITS")),
        {QString::number(taxonListID), QString::number(fieldID), QString::number(taxonListID)}));

    workbook::Sheet* sheet = nullptr;
    QStringList categories;
    TPlotTraits data;
    qint64 current = 0;
    bool any = false;
    int valued = 0;
    // At least 1, so that the percentage below never divides by zero.
    const int total = std::max(1, FDb.TempPlotObsCount());
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const qint64 id = st->Column_Int64(0);
        // The flag is needed besides the id comparison because current starts at 0, which is no
        // proof that a row has been read.
        if (any && id != current) {
            FinishPlotObservation(*sheet, categories, current, data);
            data = {};
        }
        if (!sheet) {
            // The sheet is made with the first row, so a trait without rows adds none.
            sheet = &FBook.AddSheet(ValidSheetName(caption, FBook));
            sheet->SetText(0, 0, PlotObsIDHeading);
            if (FOptions.Continuous) sheet->SetText(0, 1, caption);
        }
        if (id != current || !any) {
            current = id;
            any = true;
            if (progress) progress(int(qint64(FPlotObsIDs.size()) * 100 / total));
        }
        const int taxon = st->Column_Int(2);
        QString value = st->Column_IsNull(3) ? QString() : st->Column_Str(3);
        // A missing value still takes part as a category of its own, but it does not count as
        // valued, so a trait with nothing but unknowns fails at the end.
        if (value.isEmpty())
            value = UnknownCategory;
        else
            ++valued;
        const double cover = st->Column_IsNull(4) ? 0.0 : st->Column_Double(4);
        // The hash has no order, so the list beside it remembers which value came first; this
        // later decides the order of new category columns.
        if (!data.Covers.contains(value)) data.Values << value;
        QHash<int, double>& taxa = data.Covers[value];
        auto found = taxa.find(taxon);
        if (found == taxa.end())
            taxa.insert(taxon, cover);
        else
            found.value() = GeneralFunctions::CombineCover(found.value(), cover);
        // The first location found for a plot observation is kept, also across later traits.
        if (!st->Column_IsNull(6) && !FLocations.contains(id))
            FLocations.insert(id, {st->Column_Int(5), st->Column_Str(6)});
    }
    // No change of id follows the last plot observation, so it is finished here.
    if (any) FinishPlotObservation(*sheet, categories, current, data);
    if (valued == 0) {
        // Keep nothing of a trait the export will not write.
        TraitsFail(QStringLiteral("No species of the selection has a value for the trait \"%1\".")
                 .arg(caption));
    }
    if (progress) progress(100);
}

// Reduces one plot observation to a row of the sheet. In continuous mode it writes a single mean
// into column 1 and returns; otherwise it writes one cell per category present, and categories
// carries the column order from one plot observation to the next.
void TTraitSummaries::FinishPlotObservation(workbook::Sheet& sheet, QStringList& categories,
                                            qint64 id, const TPlotTraits& data)
{
    const int row = RowOf(id);
    sheet.SetNumber(row, 0, double(id));
    if (FOptions.Continuous) {
        double sum = 0, weight = 0;
        for (const QString& text : data.Values) {
            bool ok = false;
            const int v = text.trimmed().toInt(&ok);
            // Texts that are no whole number, the unknown category among them, add neither to the
            // sum nor to the weight.
            if (!ok) continue;
            const QHash<int, double>& taxa = data.Covers[text];
            // Take value 3 with one taxon at cover 4 and value 5 with one taxon at cover 16.
            // Unweighted the mean is 8 / 2 = 4, by cover it is 92 / 20 = 4.6, and by square root
            // it is 26 / 6, about 4.33.
            switch (FOptions.Ordinal) {
                case TContinuousCalc::Presence:
                    sum += double(v) * double(taxa.size());
                    weight += double(taxa.size());
                    break;
                case TContinuousCalc::Weighted:
                    for (double cover : taxa) {
                        sum += v * cover;
                        weight += cover;
                    }
                    break;
                case TContinuousCalc::WeightedSqrt:
                    for (double cover : taxa) {
                        sum += v * std::sqrt(cover);
                        weight += std::sqrt(cover);
                    }
                    break;
            }
        }
        // Without any weight there is no mean: the cell stays empty.
        if (weight > 0) sheet.SetNumber(row, 1, sum / weight);
        return;
    }
    // Counts pairs of value and taxon, not distinct taxa: a taxon with two values of the trait
    // counts under both, which lets the shares of a row add up to about 100.
    int pairs = 0;
    double roots = 0;
    for (const QString& text : data.Values)
        for (double cover : data.Covers[text]) {
            ++pairs;
            roots += std::sqrt(cover);
        }
    for (const QString& text : data.Values) {
        // A category gets its column when it first appears in any plot observation. Column 0 holds
        // the id, so index 0 goes to column 1; rows written earlier have no cell set there.
        int index = int(categories.indexOf(text));
        if (index < 0) {
            categories << text;
            index = int(categories.size()) - 1;
            sheet.SetText(0, index + 1, text);
        }
        const QHash<int, double>& taxa = data.Covers[text];
        const int col = index + 1;
        switch (FOptions.Nominal) {
            case TNominalCalc::Number:
                sheet.SetNumber(row, col, double(taxa.size()));
                break;
            case TNominalCalc::Presence:
                // A value is listed only together with a taxon, so pairs is at least 1 here. Two
                // taxa out of three pairs give 66.7.
                sheet.SetNumber(row, col, RoundOneDecimal(double(taxa.size()) * 100.0 / pairs));
                break;
            case TNominalCalc::Weighted: {
                double share = 0;
                for (double cover : taxa) share += std::sqrt(cover);
                // With covers of zero throughout there is nothing to share out, and no cell is
                // set.
                if (roots > 0) sheet.SetNumber(row, col, RoundOneDecimal(share * 100.0 / roots));
                break;
            }
        }
    }
}

void TTraitSummaries::SaveWorkbook(const QString& fileName) const
{
    if (FBook.SheetCount() == 0) TraitsFail(QStringLiteral("There are no trait values to save."));
    FBook.Save(fileName);
}

// Joins the sheets side by side. This works without matching ids because row r means the same plot
// observation in each of them.
void TTraitSummaries::SaveCsv(const QString& fileName) const
{
    if (FBook.SheetCount() == 0) TraitsFail(QStringLiteral("There are no trait values to save."));
    QStringList headings{PlotObsIDHeading};
    for (int s = 0; s < FBook.SheetCount(); ++s) {
        const workbook::Sheet& sheet = FBook.SheetAt(s);
        for (int c = 1; c < sheet.ColCount(); ++c) {
            const QString heading = sheet.Text(0, c);
            // A heading equal to its sheet name stands alone; otherwise the sheet name goes in
            // front, so that a category such as "Unknown" stays distinct between traits.
            headings << (heading == sheet.Name() ? heading
                                                 : sheet.Name() + QStringLiteral(" - ") + heading);
        }
    }
    QStringList lines{exporttext::CsvLine(headings)};
    // Runs over the shared rows and the same column counts as the headings, so that a plot
    // observation absent from one sheet still yields a line of full length.
    for (int r = 1; r <= int(FRows.size()); ++r) {
        QStringList cells{QString::number(FRows[size_t(r - 1)])};
        for (int s = 0; s < FBook.SheetCount(); ++s) {
            const workbook::Sheet& sheet = FBook.SheetAt(s);
            for (int c = 1; c < sheet.ColCount(); ++c)
                cells << sheet.Text(r, c);
        }
        lines << exporttext::CsvLine(cells);
    }
    modelling::WriteFiles({{fileName, lines}});
}

// Writes a file per sheet, with points brought into one common reference system and attributes
// taken from the value columns. Parts that were there before the call are not removed when it
// fails.
QStringList TTraitSummaries::SaveShapefiles(const QString& fileName) const
{
    if (FBook.SheetCount() == 0) TraitsFail(QStringLiteral("There are no trait values to save."));
    int epsg = 0;
    // Takes the code of the first plot observation in row order that has a location; this decides
    // the system of all files written here.
    for (qint64 id : FRows)
        if (FLocations.contains(id)) {
            epsg = FLocations.value(id).Epsg;
            break;
        }
    if (epsg == 0) TraitsFail(QStringLiteral("None of the plot observations has a location."));
    const gis::CoordinateSystem target = gis::CoordinateSystem::FromEpsg(epsg);
    // Kept per source system for the whole call, so that each transformation is built once however
    // many points and sheets use it.
    std::map<int, std::unique_ptr<gis::Transformation>> transformations;

    const QFileInfo info(fileName);
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    QStringList written;
    QStringList made;  // parts that did not exist before, removed again after a failure
    try {
        for (int s = 0; s < FBook.SheetCount(); ++s) {
            const workbook::Sheet& sheet = FBook.SheetAt(s);
            gis::VectorLayer layer(sheet.Name());
            layer.SetEpsg(epsg);
            layer.AddField(ShapeIDField, gis::FieldType::Integer, 10);
            // The id field is entered first, so a category called "PlotObsID" gets a numbered name
            // instead of a second field of the same name.
            QStringList taken{ShapeIDField};
            int lastCol = 0;
            for (int c = 1; c < std::min(sheet.ColCount(), 1000); ++c) {
                const QString heading = sheet.Text(0, c);
                // Columns are taken up to the first one without a heading; lastCol remembers the
                // end so that the values below match the fields added here.
                if (heading.isEmpty()) break;
                const QString name = ShapeFieldName(heading, taken);
                taken << name;
                layer.AddField(name, gis::FieldType::Real, 15, 7);
                lastCol = c;
            }
            for (int r = 1; r <= int(FRows.size()); ++r) {
                const qint64 id = FRows[size_t(r - 1)];
                // An empty first cell means that this trait had no records for the plot
                // observation, although another trait gave it a row.
                if (!FLocations.contains(id) || sheet.At(r, 0).Type() == workbook::CellType::Empty)
                    continue;
                const TLocation& location = FLocations[id];
                double x = 0, y = 0;
                CoordinateConversion::WktCentroid(location.Wkt, x, y);
                gis::Point point{x, y};
                if (location.Epsg != epsg) {
                    auto& t = transformations[location.Epsg];
                    if (!t)
                        t = std::make_unique<gis::Transformation>(
                            gis::CoordinateSystem::FromEpsg(location.Epsg), target);
                    point = t->Apply(point);
                }
                QVariantList values{QVariant(id)};
                for (int c = 1; c <= lastCol; ++c) {
                    const workbook::Cell& cell = sheet.At(r, c);
                    // An empty cell goes out as a null value, which keeps "no mean" or "category
                    // absent" apart from a real zero.
                    values << (cell.Type() == workbook::CellType::Empty
                                   ? QVariant()
                                   : QVariant(cell.Number()));
                }
                layer.AddShape(gis::Geometry::MakePoint(point), values);
            }
            QString name = sheet.Name();
            name.remove(QRegularExpression(QStringLiteral("\\s")));
            const QString shp = base + QLatin1Char('_') + name + QStringLiteral(".shp");
            // Noted before writing starts, so that a half-written file is known to the cleanup as
            // well.
            for (const QString& part : ShapefileParts(shp))
                if (!QFileInfo::exists(part)) made << part;
            gis::WriteVectorFile(layer, shp, QStringLiteral("ESRI Shapefile"));
            written << shp;
            // Lets waiting window events be handled between two files.
            QCoreApplication::processEvents();
        }
    } catch (...) {
        for (const QString& part : made) QFile::remove(part);
        throw;
    }
    return written;
}

}  // namespace traits
