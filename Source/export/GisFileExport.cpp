/*
 * Turns the selected plot observations into a vector file from one query in which a plot
 * observation can span several rows, each row carrying at most one header value. ExportGISFile
 * first fixes the list of attributes, and from then on a position in that list is also the
 * position in a feature's values. While rows arrive, a new id writes the feature before it and
 * starts the next, and further rows of the same id only fill in attributes. The helpers decide how
 * a header field is declared and how its value is read, and these two choices have to agree for
 * each data type.
 */
#include "GisFileExport.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QVariant>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/ConstantsAndTypes.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/VectorFileWriter.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"

namespace gisexport {

namespace {

// PLOTOBSID holds ids of up to 18 digits, the widest whole number a shapefile reads back as a
// 64-bit integer.
constexpr int IdWidth = 18;

QString Extension(TFormat format)
{
    switch (format) {
        case TFormat::Shapefile:
            return QStringLiteral(".shp");
        case TFormat::KML:
            return QStringLiteral(".kml");
        case TFormat::GML:
            return QStringLiteral(".gml");
        case TFormat::GPX:
            return QStringLiteral(".gpx");
    }
    return {};
}

QString Driver(TFormat format)
{
    switch (format) {
        case TFormat::Shapefile:
            return QStringLiteral("ESRI Shapefile");
        case TFormat::KML:
            return QStringLiteral("KML");
        case TFormat::GML:
            return QStringLiteral("GML");
        case TFormat::GPX:
            return QStringLiteral("GPX");
    }
    return {};
}

// The file field of a header field; nullopt for fields that get no attribute.
std::optional<gis::FileField> FileFieldOf(const TKSField& field)
{
    using gis::FileFieldType;
    gis::FileField result{field.FieldName, FileFieldType::Text, 0, 0};
    // A lookup field is declared as text whatever its own data type, because HeaderValue returns a
    // description or a stored string for it.
    if (field.LookupTableID >= 1) {
        result.Width = 56;
        return result;
    }
    switch (field.DataType) {
        case dtText:
            result.Width = field.Width;
            result.Decimals = field.Decimals;
            return result;
        case dtInteger:
        case dtReal:
            result.Type = field.DataType == dtInteger ? FileFieldType::Integer : FileFieldType::Real;
            // A declared width wins. Without one, a field with decimals gets 15 characters and one
            // without gets 10, so width 0 with 2 decimals becomes 15 and 2, while width 0 with 0
            // decimals becomes 10 and 0.
            if (field.Width > 0) {
                result.Width = field.Width;
                result.Decimals = field.Decimals;
            } else if (field.Decimals > 0) {
                result.Width = 15;
                result.Decimals = field.Decimals;
            } else {
                result.Width = 10;
            }
            return result;
        case dtDate:
            result.Type = FileFieldType::Date;
            result.Width = 8;
            return result;
        case dtBoolean:
            result.Type = FileFieldType::Boolean;
            result.Width = 1;
            return result;
        case dtNumeric:
            return std::nullopt;
    }
    return std::nullopt;
}

// Columns of V_HEADERDATASELECTIONGIS.
enum Column {
    // The enumerators serve directly as column indexes counted from 0, so their order has to
    // follow the column order of the query.
    cId, cWkt, cEpsg, cUncertainty, cDataset, cField, cLookupData, cString, cInteger, cFloat,
    cDescription
};

// Reads the column that belongs to the field's type, in step with the type FileFieldOf declared. A
// null column gives an invalid QVariant, the same value an attribute keeps when no row mentions
// it.
QVariant HeaderValue(const TKSField& field, const TDISQLite3Statement& st)
{
    if (field.LookupTableID >= 1) {
        // The description is used only when the row really refers to a lookup entry that has one;
        // otherwise the stored string stands in for it.
        if (!st.Column_IsNull(cLookupData) && !st.Column_IsNull(cDescription))
            return st.Column_Str(cDescription);
        return st.Column_IsNull(cString) ? QVariant() : QVariant(st.Column_Str(cString));
    }
    switch (field.DataType) {
        case dtText:
            return st.Column_IsNull(cString) ? QVariant() : QVariant(st.Column_Str(cString));
        case dtInteger:
            return st.Column_IsNull(cInteger) ? QVariant() : QVariant(st.Column_Int64(cInteger));
        case dtReal:
            return st.Column_IsNull(cFloat) ? QVariant() : QVariant(st.Column_Double(cFloat));
        case dtDate:
            return st.Column_IsNull(cFloat)
                       ? QVariant()
                       : QVariant(QDateFromDateTime(JulianDayToDate(st.Column_Double(cFloat))));
        case dtBoolean: {
            const QString text = st.Column_IsNull(cString) ? QString() : st.Column_Str(cString);
            // Only a capital "Y" or "J" counts as true. A null string becomes false, so unlike the
            // other types a boolean row never leaves its attribute empty.
            return text == QLatin1String("Y") || text == QLatin1String("J");
        }
        case dtNumeric:
            break;
    }
    return {};
}

QHash<qint64, QString> SpeciesNames(TmodDb& db, const QString& selectedSpecies)
{
    QHash<qint64, QString> names;
    // The parsed ids, not the text from the options, go into the query; text that doesn't parse
    // ends the export with an error that quotes it.
    const auto ids = sqlite::ParseIdList(selectedSpecies, Qt::SkipEmptyParts);
    if (!ids)
        throw std::runtime_error(
            QStringLiteral("Invalid species selection: %1").arg(selectedSpecies).toStdString());
    // With no species chosen there is nothing to look up, and the SPECNAMES attribute stays empty
    // in every feature.
    if (ids->empty()) return names;
    auto st = db.DBMain.Prepare(
        GeneralFunctions::ResourceText(QStringLiteral("V_HEADERDATASELECTIONGISSPECIES"))
            .arg(sqlite::IdList(*ids)));
    while (st->Step() == TDISQLite3Statement::StepRow)
        names.insert(st->Column_Int64(0), st->Column_Str(1));
    return names;
}

QString Key(double x, double y)
{
    // 17 significant digits are enough to tell any two different doubles apart, so near but
    // unequal points get different keys. The separator keeps 1 and 23 ("1$23") distinct from 12
    // and 3 ("12$3").
    return QString::number(x, 'g', 17) + QLatin1Char('$') + QString::number(y, 'g', 17);
}

}  // namespace

QString OutputFileName(const QString& fileName, TFormat format)
{
    const int slash = std::max(fileName.lastIndexOf(QLatin1Char('/')),
                               fileName.lastIndexOf(QLatin1Char('\\')));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString wanted = Extension(format);
    // A dot before the last separator belongs to a folder, and no dot at all gives -1, so in both
    // cases the extension is appended. For a shapefile "data.v1/plots" becomes "data.v1/plots.shp"
    // and "plots.old.txt" becomes "plots.old.shp".
    if (dot <= slash) return fileName + wanted;
    return fileName.left(dot) + wanted;
}

std::array<gis::Point, 5> GridCell(double x, double y, int size)
{
    const double s = size;
    // Rounding goes down, not towards zero, so cells left of or below the origin are as large as
    // the others: with size 10, x = 47 gives 40 and x = -3 gives -10. The size must be above 0,
    // which ExportGISFile checks before it calls this.
    const double X = std::floor(x / s) * s;
    const double Y = std::floor(y / s) * s;
    // The first corner is repeated at the end to close the ring.
    return {gis::Point{X, Y}, gis::Point{X, Y + s}, gis::Point{X + s, Y + s},
            gis::Point{X + s, Y}, gis::Point{X, Y}};
}

QString ExportGISFile(TmodDb& db, const TKSFields& headerFields, const TOptions& options,
                      const TFeedback& feedback)
{
    const bool cells = options.GridSize > 0;
    // Checked before the query and the writer exist, so this refusal leaves nothing behind.
    if (cells && options.Format == TFormat::GPX) throw std::runtime_error(GpxCellsMessage.toStdString());
    const auto status = [&](const QString& text) {
        if (feedback.Status) feedback.Status(text);
    };
    status(QStringLiteral("Retrieving data..."));

    std::vector<gis::FileField> fields;
    // The pointers lead into headerFields, which has to stay unchanged until the last row is read.
    QHash<int, std::pair<int, const TKSField*>> byFieldId;  // field id: file field, header field
    int specNames = -1;
    if (!options.OnlyOneOccurrence) {
        // These three come first because their values are set by the fixed indexes 0, 1 and 2
        // below; an attribute put before them would shift those.
        fields.push_back({QStringLiteral("PLOTOBSID"), gis::FileFieldType::Integer, IdWidth, 0});
        fields.push_back({QStringLiteral("DATASET"), gis::FileFieldType::Text, 30, 0});
        fields.push_back({QStringLiteral("PRECISION"), gis::FileFieldType::Integer, 6, 0});
        for (int i = 0; i < headerFields.Count(); ++i) {
            const TKSField* field = headerFields[i];
            const auto fileField = FileFieldOf(*field);
            // A field listed twice gets one attribute, at its first place, since a second entry
            // would leave a column that is never filled.
            if (!fileField || byFieldId.contains(field->ID)) continue;
            byFieldId.insert(field->ID, {int(fields.size()), field});
            fields.push_back(*fileField);
        }
        if (options.SpeciesNames) {
            specNames = int(fields.size());
            fields.push_back({QStringLiteral("SPECNAMES"), gis::FileFieldType::Text, 255, 0});
        }
    }
    const QHash<qint64, QString> species =
        options.SpeciesNames && !options.OnlyOneOccurrence
            ? SpeciesNames(db, options.SelectedSpecies)
            : QHash<qint64, QString>();

    const QString fileName = OutputFileName(options.FileName, options.Format);
    gis::VectorFileWriter writer(fileName, Driver(options.Format), options.EPSG,
                                 cells ? gis::GeometryType::Polygon : gis::GeometryType::Point,
                                 fields);

    // At least 1, as the progress calculation divides by it.
    const int selectionSize = std::max(1, db.TempPlotObsCount());
    auto st = db.DBMain.Prepare(
        GeneralFunctions::ResourceText(QStringLiteral("V_HEADERDATASELECTIONGIS")));
    QSet<QString> keys;
    std::optional<gis::Geometry> geometry;
    QVariantList values;
    bool pending = false;  // a feature is being filled
    qint64 current = 0;
    int done = 0;
    // Writes the feature collected so far, if there is one. It has to run before geometry and
    // values are overwritten for the next plot observation, and once more after the loop for the
    // last one.
    const auto flush = [&] {
        if (pending) writer.Add(geometry ? &*geometry : nullptr, values);
        pending = false;
    };
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const qint64 id = st->Column_Int64(cId);
        // A change of id alone marks a new feature, so the rows of one plot observation have to
        // arrive together. The test for done == 0 starts the first feature whatever its id, even
        // if that equals the initial value of current.
        if (done == 0 || id != current) {
            flush();
            if (done == 0) status(QStringLiteral("Writing data to GIS file..."));
            current = id;
            ++done;
            // Multiplied in 64 bits before dividing, as 30,000,000 times 100 no longer fits an
            // int. 50 of 200 gives 25.
            if (feedback.Progress) feedback.Progress(int(qint64(done) * 100 / selectionSize));

            TExtentRecord extent;
            double x = 0;
            double y = 0;
            double X = 0;
            double Y = 0;
            try {
                CoordinateConversion::WktCentroidExtent(st->Column_Str(cWkt), extent, x, y);
                const int epsg = st->Column_IsNull(cEpsg) ? 0 : st->Column_Int(cEpsg);
                if (epsg == options.EPSG) {
                    X = x;
                    Y = y;
                } else {
                    CoordinateConversion::TransformEPSG(epsg, options.EPSG, x, y, X, Y);
                }
            } catch (const std::exception& e) {
                // Repeats the error with the id in front, so that the user can find the plot
                // observation whose location can't be read or transformed.
                throw std::runtime_error(QStringLiteral("Plot observation %1: %2")
                                             .arg(id)
                                             .arg(QString::fromUtf8(e.what()))
                                             .toStdString());
            }
            if (cells) {
                const auto corners = GridCell(X, Y, options.GridSize);
                // The cell's lower left corner replaces the point, so the key below is shared by
                // all points of one cell: with size 1000, (123400, 456700) and (123900, 456100)
                // both give (123000, 456000).
                X = corners[0].X;
                Y = corners[0].Y;
                geometry = gis::Geometry(gis::GeometryType::Polygon,
                                         {std::vector<gis::Point>(corners.begin(), corners.end())});
            } else {
                geometry = gis::Geometry::MakePoint({X, Y});
            }
            values.clear();
            if (options.OnlyOneOccurrence) {
                // Only the first plot observation of each point or cell is written.
                const QString key = Key(X, Y);
                // A repeated key leaves pending false, and the next flush then skips this
                // geometry. Values stay empty in this mode, matching the empty list of fields.
                pending = !keys.contains(key);
                keys.insert(key);
                continue;
            }
            pending = true;
            // Every attribute starts out null, so one without data is written as missing and can't
            // carry over from the previous plot observation.
            for (std::size_t f = 0; f < fields.size(); ++f) values.append(QVariant());
            values[0] = id;
            if (!st->Column_IsNull(cDataset)) values[1] = st->Column_Str(cDataset);
            if (!st->Column_IsNull(cUncertainty)) values[2] = st->Column_Int64(cUncertainty);
            if (specNames >= 0) {
                const auto found = species.constFind(id);
                if (found != species.constEnd()) values[specNames] = *found;
            }
        }
        // A row without a field still had its use above, as it creates the feature of a plot
        // observation that has no header values.
        if (options.OnlyOneOccurrence || st->Column_IsNull(cField)) continue;
        const auto field = byFieldId.constFind(st->Column_Int(cField));
        if (field == byFieldId.constEnd()) continue;
        // If a field occurs in more than one row of a plot observation, the last row read wins.
        values[field->first] = HeaderValue(*field->second, *st);
    }
    flush();
    writer.Commit();
    if (feedback.Progress) feedback.Progress(100);
    if (feedback.Finished) feedback.Finished(done, fileName, writer.CutValues());
    return fileName;
}

}  // namespace gisexport
