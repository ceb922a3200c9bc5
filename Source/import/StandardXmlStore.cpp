// The mapping grids of the standard XML plot package and its store into one dataset.

#include <QDate>
#include <QSet>
#include <cmath>

#include "StandardXmlImport.h"
#include "core/ConstantsAndTypes.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/NoValue.h"
#include "core/PlannerStatistics.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "reference/OriginalTaxonConcepts.h"

namespace StandardXml {

namespace {

// Gives list names their display form, "SOIL_TYPE" becoming "Soil_type". The change of case is
// harmless because Definitions upper-cases the grid's XML name again before using it as a key.
QString Capitalised(const QString& name)
{
    return name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1).toLower();
}

// Reads an id cell of a mapping grid. Empty or non-numeric text gives -1, the same value the grids
// hold for "no match", so callers need to test for one value only.
int CellID(const TStringGrid& grid, int col, int row)
{
    bool ok = false;
    const int id = grid.Cell(col, row).trimmed().toInt(&ok);
    return ok ? id : -1;
}

// Writes a coordinate with a fixed number of decimals and a point as separator whatever the system
// locale, as WKT requires. Dot(5.5, 2) gives "5.50".
QString Dot(double value, int decimals) { return QString::number(value, 'f', decimals); }

// A field that header values of the file are stored in.
struct THeaderField {
    int ID = 0;
    TKSDataType DataType = dtText;
    // Above 0 the field is a lookup field: its values are then stored as lookup data ids although
    // DataType is dtInteger.
    int LookupTableID = 0;
};

// The field that the values following a species record are stored in. It has no lookup table,
// because SpeciesField makes every such field without one.
struct TSpeciesField {
    int ID = 0;
    TKSDataType DataType = dtText;
};

// Fallback for packages that give no data type. An empty letter or "C" is text; otherwise the
// decimals decide, so "N" with 2 decimals is real and "N" with 0 decimals is integer.
TKSDataType TypeFromLetter(const QString& letter, int dec)
{
    if (letter.isEmpty() || letter.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0)
        return dtText;
    return dec != 0 ? dtReal : dtInteger;
}

// The data type the package defines for the field, else the one of its type letter.
TKSDataType FieldDataType(int dataType, const QString& letter, int dec)
{
    // The number comes from the package, so it is range-checked before the cast. The default of -1
    // falls outside the range and leads to the type letter.
    if (dataType >= dtText && dataType <= dtNumeric) return TKSDataType(dataType);
    return TypeFromLetter(letter, dec);
}

// Supplies the type word for the log line about a refused header value.
const char* DataTypeName(TKSDataType dataType)
{
    switch (dataType) {
        case dtText: return "text";
        case dtInteger: return "integer";
        case dtReal: return "real";
        case dtDate: return "date";
        case dtBoolean: return "boolean";
        case dtNumeric: return "numeric";
    }
    return "";
}

// Writes one package into the dataset. Definitions must run first: it turns the three grids into
// maps from file names and codes to database ids, and Plots then resolves every header value,
// cover code and taxon through those maps. Ordinary data problems go to FLog and the run
// continues, while a record that cannot be made raises an exception. The class opens no
// transaction itself; the caller holds one around both calls.
class TStore {
public:
    // The package, grids and options are kept by reference, so they must outlive this object and
    // stay unchanged while it runs.
    TStore(TmodDb& db, const TPackage& package, const TStringGrid& species,
           const TStringGrid& coverScales, const TStringGrid& lookupTables,
           const TStoreOptions& options)
        : FDb(db), FPackage(package), FSpecies(species), FCoverScales(coverScales),
          FLookupTables(lookupTables), FOptions(options), FDutch(db.IsDutchDb())
    {
    }

    // Fills the id maps in order of dependence. The table ids come first because StoreFields needs
    // them to decide whether a new field is a lookup field, and StoreLookupValues needs them to
    // know where its values go.
    void Definitions()
    {
        FProfileID = FDb.GetProfileID(FOptions.DatasetID);
        // Taxa from the species grid.
        for (int row = 1; row < FSpecies.RowCount(); ++row) {
            bool ok = false;
            const int nr = FSpecies.Cell(scSpeciesNr, row).toInt(&ok);
            // A row without a readable species number cannot be referred to by any species record,
            // so it is left out.
            if (!ok) continue;
            FTaxa.insert(nr, {CellID(FSpecies, scTaxonID, row), FSpecies.Cell(scXmlName, row),
                              FSpecies.Cell(scAssigned, row)});
        }
        // Lookup tables.
        for (int row = 1; row < FLookupTables.RowCount(); ++row) {
            int id = CellID(FLookupTables, ltTableID, row);
            const QString name = FLookupTables.Cell(ltDbName, row).trimmed();
            // An id of -1 together with a name means that the user wants a new table, which is
            // made here. With neither, the list keeps -1 and StoreLookupValues passes it over.
            if (id == -1 && !name.isEmpty()) id = int(FDb.StoreLookupTableRecord(name.toLower(), name));
            FTableIDs.insert(FLookupTables.Cell(ltXmlName, row).toUpper(), id);
        }
        StoreFields();
        StoreCoverScales();
        StoreLookupValues();
    }

    // Stores the plots in package order and hands over the log at the end, including the lines
    // that Definitions wrote. If a plot raises, the log is not handed over.
    void Plots(const TImportProgress& progress, TStoreResult& result)
    {
        const int count = int(FPackage.Plots.size());
        for (int i = 0; i < count; ++i) {
            // Integer percentage of the plots begun: with 3 plots the steps are 33, 66 and 100. An
            // empty package never enters the loop, so there is no division by zero.
            progress.Step((i + 1) * 100 / count);
            StorePlot(FPackage.Plots[size_t(i)], result);
        }
        result.Log = FLog + result.Log;
    }

    QStringList FLog;

private:
    // Maps two names of the file onto the coordinate fields. StoreFields and StoreHeader must both
    // go through it, since the result is the key of FFields.
    QString FieldName(const QString& name) const
    {
        if (name == QLatin1String("KM_HOK_X")) return QStringLiteral("X_COORD");
        if (name == QLatin1String("KM_HOK_Y")) return QStringLiteral("Y_COORD");
        return name;
    }

    // Finds or makes one field for each distinct header name in the package. The first value met
    // with a name settles the type and length of a new field; later values with that name reuse
    // the entry.
    void StoreFields()
    {
        TKSFields fields(true);
        FDb.GetFields(fields, 0, false);
        for (const TPlot& plot : FPackage.Plots)
            for (const TField& value : plot.Header) {
                const QString name = FieldName(value.Name.toUpper());
                // WKT is geometry and not a header field. StorePlot takes it from TPlot::WKT for
                // the location.
                if (name == QLatin1String("WKT") || FFields.contains(name)) continue;
                THeaderField entry;
                if (const TKSField* field = fields.GetItemByFieldName(name)) {
                    // An existing field keeps the database's type and lookup table, whatever the
                    // package says. StoreHeader then converts or refuses the values according to
                    // that type.
                    entry = {field->ID, field->DataType, field->LookupTableID};
                    if (FProfileID > 0)
                        FDb.StoreProfileDataRecord(FProfileID, field->ID, 2147483647, true, false, false);
                } else {
                    const int table = FTableIDs.value(name, -1);
                    // A new field becomes a lookup field only if the package has a list of the
                    // same name and that list was mapped to a real table. Otherwise it holds plain
                    // values.
                    const bool lookup = FPackage.LookupTables.count(name) && table >= 1;
                    entry.LookupTableID = lookup ? table : 0;
                    entry.DataType = lookup ? dtInteger
                                            : FieldDataType(value.DataType, value.FldType, value.Dec);
                    QString letter = value.FldType;
                    // Without a type letter in the package, a lookup field is made as "N" to agree
                    // with its integer type, and any other field as "C".
                    if (letter.isEmpty()) letter = lookup ? QStringLiteral("N") : QStringLiteral("C");
                    double valMin = -NoFloat, valMax = NoFloat;
                    QString valIn;
                    entry.ID = int(FDb.StoreFieldRecord(
                        doHeaderData, entry.LookupTableID, -1, value.Len, value.Dec, name, letter,
                        value.Description.isEmpty() ? name : value.Description, entry.DataType,
                        valMin, valMax, valIn, {}, -1, {}));
                    if (entry.ID <= 0)
                        throw std::runtime_error(
                            QStringLiteral("The field %1 could not be made").arg(name).toStdString());
                    if (FProfileID > 0)
                        FDb.StoreProfileDataRecord(FProfileID, entry.ID, 2147483647, true,
                                                   name == QLatin1String("COVERSCALE"),
                                                   name == QLatin1String("RELEVE_NR"));
                }
                FFields.insert(name, entry);
            }
    }

    // Resolves the scales first and then their codes, because a cover code record needs the id of
    // its scale.
    void StoreCoverScales()
    {
        QHash<QString, int> scaleIDs;
        for (int row = 1; row < FCoverScales.RowCount(); ++row) {
            const QString code = FCoverScales.Cell(csScaleCode, row);
            int id = CellID(FCoverScales, csScaleID, row);
            const QString name = FCoverScales.Cell(csDbName, row).trimmed();
            // The first row with a scale code wins. A later one is logged and skipped before any
            // record is made for it.
            if (scaleIDs.contains(code)) {
                FLog << QStringLiteral("Scale %1 exists more than once").arg(code);
                continue;
            }
            if (id == -1 && !name.isEmpty()) {
                TDescriptions names{name, {}, {}, {}};
                id = int(std::abs(FDb.StoreLookupDataRecord((FDutch ? 1 : 2), code,
                                                            names, {})));
            }
            scaleIDs.insert(code, id);
            // Lets StoreHeader resolve a plot's COVERSCALE value like any other lookup value.
            // StoreLookupValues leaves out the list of this name, so these ids stay as set here.
            FLookupIDs[QStringLiteral("COVERSCALE")].insert(code, id);
        }
        for (const TCoverValue& value : FPackage.CoverValues) {
            const int scale = scaleIDs.value(value.ScaleCode, -1);
            if (scale == -1) continue;
            // The NUL keeps the two parts apart. Without it, scale "1" with code "23" and scale
            // "12" with code "3" would both give the key "123".
            const QString key = value.ScaleCode + QChar(0) + value.CoverCode;
            if (FCoverCodes.contains(key)) continue;
            // Codes that already belong to the database keep their id; only the file's own codes
            // are stored as records.
            const int id = value.DatabaseCodeID > 0
                               ? value.DatabaseCodeID
                               : int(FDb.StoreCoverCodeRecord(scale, value.CoverCode,
                                                              value.Percentage, 0, 0, {}));
            FCoverCodes.insert(key, id);
        }
    }

    // Stores the values of each mapped list and remembers their ids by code for StoreHeader. Lists
    // without a table are skipped; header values of such a name can still be looked up in the
    // database if their field has a lookup table.
    void StoreLookupValues()
    {
        for (const auto& [name, list] : FPackage.LookupTables) {
            if (name == QLatin1String("COVERSCALE")) continue;
            const int table = FTableIDs.value(name, -1);
            if (table < 1) continue;
            const bool prefixed = FDutch && (name == QLatin1String("SYNTAXON") ||
                                             name.startsWith(QLatin1String("CORVANE_")));
            QHash<QString, int>& ids = FLookupIDs[name];
            for (const TLookupData& v : list.Values) {
                // In a Dutch database the descriptions of these lists begin with the code in upper
                // case: code "16aa1" with description "Wet meadow" is stored as "16AA1 - Wet
                // meadow".
                TDescriptions d{prefixed ? v.Code.toUpper() + " - " + v.Description1 : v.Description1,
                                v.Description2, v.Description3, v.Description4};
                const qint64 id = FDb.StoreLookupDataRecord(table, v.Code, d, {});
                // Only -1 counts as failure. Other negative ids are accepted, and their absolute
                // value is kept as the id.
                if (id == -1)
                    throw std::runtime_error(QStringLiteral("The lookup value %1 of %2 could not be stored")
                                                 .arg(v.Code, name)
                                                 .toStdString());
                ids.insert(v.Code, int(std::abs(id)));
            }
        }
    }

    // Builds the location from the plot's coordinates when the package gives no WKT. An empty
    // result means that the plot gets no location. The id only labels the log line; StorePlot
    // passes the GUID because no observation number exists yet.
    QString PointWkt(const TPlot& plot, const QString& id)
    {
        // Infinity is the default of TPlot::X and TPlot::Y, so this catches plots for which either
        // coordinate was not given.
        if (std::isinf(plot.X) || std::isinf(plot.Y)) return {};
        if (std::lround(plot.X) == 0 && std::lround(plot.Y) == 0) return {};
        // Dutch coordinates are written with 2 decimals and without the degree limits below, which
        // apply to longitude and latitude only.
        if (FDutch) return QStringLiteral("POINT(%1 %2)").arg(Dot(plot.X, 2), Dot(plot.Y, 2));
        if (std::fabs(plot.X) > 180 || std::fabs(plot.Y) > 90) {
            FLog << id + ": Longitude and/or latitude are out of boundaries";
            return {};
        }
        return QStringLiteral("POINT(%1 %2)").arg(Dot(plot.X, 8), Dot(plot.Y, 8));
    }

    // Finds the id of a cover code, or -1. Scales of the file are answered from FCoverCodes, but
    // codes of scale "00" are always looked up in the database, after their spelling has been
    // adapted to the one used there.
    int CoverCodeID(const QString& scale, const QString& code) const
    {
        if (scale != QLatin1String("00"))
            return FCoverCodes.value(scale + QChar(0) + code, -1);
        QString c = code;
        // "9X" stands for 100. In the next case the first character is replaced by ".0", so "%5"
        // is looked up as ".05".
        if (c == QLatin1String("9X")) c = QStringLiteral("100");
        else if (c.startsWith('%') || c.startsWith('#')) c = QStringLiteral(".0") + c.mid(1);
        int id = FDb.GetCoverCodeID(QStringLiteral("00"), c);
        // A fraction may be known without its leading zero: if "0.5" is not found, ".5" is tried.
        if (id == -1 && c.size() > 2 && c.startsWith(QLatin1String("0.")))
            id = FDb.GetCoverCodeID(QStringLiteral("00"), c.mid(1));
        return id;
    }

    // Accepts an aspect as a number, which is rounded to whole degrees, or as a code from the
    // database's aspect list. An unknown code is logged and yields no value, so StoreHeader stores
    // nothing for it.
    std::optional<int> AspectToDegrees(const QString& value, const QString& id)
    {
        double number = 0;
        if (GeneralFunctions::TryStrToFloatDot(value.trimmed(), number))
            return GeneralFunctions::RoundHalfUp(number);
        // The list is read at the first aspect that is not a number and then kept for the whole
        // run. The flag is separate from the map so that an empty list is not read again for each
        // plot.
        if (!FAspectsLoaded) {
            FAspectsLoaded = true;
            TCaptionList<TIdName> aspects;
            FDb.GetAspects(aspects);
            for (const auto& a : aspects) {
                // The captions have the form "code=degrees": "NE=45" would give the code NE the
                // value 45. Captions without a code before the sign are ignored.
                const qsizetype eq = a.Caption.indexOf('=');
                if (eq > 0) FAspects.insert(a.Caption.left(eq).trimmed(), a.Caption.mid(eq + 1).trimmed().toInt());
            }
        }
        if (FAspects.contains(value.trimmed())) return FAspects.value(value.trimmed());
        FLog << id + ": Unknown aspect code " + value;
        return std::nullopt;
    }

    // Stores each header value in the form its field's type demands. The store call has separate
    // places for lookup id, text, integer and real; one is filled and the others get their "no
    // value" constants.
    void StoreHeader(qint64 obs, const TPlot& plot)
    {
        const QString id = QString::number(obs);
        const auto store = [&](int field, int lookup, const QString& text, int integer, double real) {
            FDb.StorePlotObservationHeaderDataRecord(obs, field, lookup, text, integer, real);
        };
        for (const TField& value : plot.Header) {
            const QString name = FieldName(value.Name.toUpper());
            if (name == QLatin1String("WKT")) continue;
            const auto it = FFields.constFind(name);
            if (it == FFields.constEnd()) continue;
            const THeaderField& f = *it;
            const QString v = value.Value;
            // A value that the field cannot hold is named in the log, never dropped unseen.
            const auto refused = [&] {
                FLog << QStringLiteral("%1: The value (%2) cannot be stored in the %3 field %4")
                            .arg(id, v,
                                 f.LookupTableID > 0 ? QStringLiteral("lookup")
                                                     : QString::fromLatin1(DataTypeName(f.DataType)),
                                 name);
            };
            // Blank is no value for numbers, dates, booleans and lookups, so it is skipped without
            // a log line. An empty text is stored.
            if (f.DataType != dtText && v.trimmed().isEmpty()) continue;
            switch (f.DataType) {
                case dtText: store(f.ID, -1, v, NoInteger, NoFloat); break;
                case dtInteger:
                    if (f.LookupTableID > 0) {
                        const auto list = FLookupIDs.constFind(name);
                        int lookup = 0;
                        if (list != FLookupIDs.constEnd()) lookup = list->value(v, 0);
                        // A code that the package does not define may still exist in the
                        // database's table, for instance when the file refers to a list that it
                        // does not contain. Only if both lookups fail is the value refused.
                        if (lookup <= 0) lookup = int(FDb.GetLookupDataID(f.LookupTableID, v));
                        if (lookup > 0) store(f.ID, lookup, {}, NoInteger, NoFloat);
                        else refused();
                    } else if (name == QLatin1String("PRECISION") && !FDutch) {
                    } else if (name == QLatin1String("EXPOSITION") && FDutch) {
                        if (const auto degrees = AspectToDegrees(v, id))
                            store(f.ID, -1, {}, *degrees, NoFloat);
                    } else {
                        bool ok = false;
                        const int n = v.trimmed().toInt(&ok);
                        // NoInteger marks an absent value, so a file value equal to it would read
                        // back as empty; it is refused instead.
                        if (ok && n != NoInteger) store(f.ID, -1, {}, n, NoFloat);
                        else refused();
                    }
                    break;
                case dtReal: {
                    double n = 0;
                    if (!GeneralFunctions::TryStrToFloatDot(v.trimmed(), n) || !std::isfinite(n)) {
                        refused();
                        break;
                    }
                    // The Dutch coordinate fields are given in kilometres and stored in metres:
                    // 155.25 becomes 155250.
                    if (FDutch && (name == QLatin1String("X_COORD") || name == QLatin1String("Y_COORD")))
                        n *= 1000;
                    store(f.ID, -1, {}, NoInteger, n);
                    break;
                }
                case dtDate:
                    // Dates are kept as Julian day numbers in the place for real values.
                    if (const auto day = ParseDate(v)) store(f.ID, -1, {}, NoInteger, *day);
                    else FLog << id + ": Wrong date format (" + v + ")";
                    break;
                case dtBoolean:
                    // Any non-blank value except "N" or "n" is stored as yes, written as "J" in a
                    // Dutch database and as "Y" elsewhere.
                    store(f.ID, -1,
                          v.toUpper() == QLatin1String("N") ? QStringLiteral("N")
                          : FDutch                          ? QStringLiteral("J")
                                                            : QStringLiteral("Y"),
                          NoInteger, NoFloat);
                    break;
                case dtNumeric: refused(); break;
            }
        }
    }

    // Returns the field for a species value and makes it at its first use in the plot. The cache
    // belongs to one StoreSpecies call, so the field record is stored again for every plot that
    // uses the name, with the type and length of that plot's first value.
    TSpeciesField SpeciesField(const TSpecies& value, QHash<QString, TSpeciesField>& perPlot)
    {
        const QString name = value.Name.toUpper();
        const auto it = perPlot.constFind(name);
        if (it != perPlot.constEnd()) return *it;
        TSpeciesField field;
        field.DataType = FieldDataType(value.DataType, value.FldType, value.Dec);
        double valMin = -NoFloat, valMax = NoFloat;
        QString valIn;
        field.ID = int(FDb.StoreFieldRecord(doSpeciesData, 0, -1, value.Len, value.Dec, name,
                                            value.FldType.isEmpty() ? QStringLiteral("C") : value.FldType,
                                            value.Description.isEmpty() ? value.Name : value.Description,
                                            field.DataType, valMin, valMax, valIn, {},
                                            -1, {}));
        if (field.ID <= 0)
            throw std::runtime_error(
                QStringLiteral("The species field %1 could not be made").arg(name).toStdString());
        if (FProfileID > 0) FDb.StoreProfileDataRecord(FProfileID, field.ID, 2147483647, true, false, false);
        perPlot.insert(name, field);
        return field;
    }

    // Walks the species list, in which order matters: a standard entry makes an observation
    // record, and the entries after it are values of that record until the next standard entry.
    void StoreSpecies(qint64 obs, const TPlot& plot, const QString& scale)
    {
        const QString id = QString::number(obs);
        QHash<QString, TSpeciesField> fields;
        qint64 record = -1;
        for (const TSpecies& s : plot.Species) {
            if (!s.Standard) {
                // Values that follow a skipped species have no record to belong to and are dropped
                // with it.
                if (record == -1) continue;
                const TSpeciesField field = SpeciesField(s, fields);
                // An empty value of a number or date field is no value.
                if (field.DataType != dtText && s.Value.trimmed().isEmpty()) continue;
                switch (field.DataType) {
                    case dtInteger: {
                        bool ok = false;
                        const int n = s.Value.trimmed().toInt(&ok);
                        // Unlike a bad header integer, which is only logged, a bad species integer
                        // raises and so ends the whole store.
                        if (!ok)
                            throw std::invalid_argument(
                                QStringLiteral("'%1' is not a valid integer value").arg(s.Value).toStdString());
                        FDb.StoreSpeciesObservationDataRecord(record, field.ID, 0, {}, n, NoFloat);
                        break;
                    }
                    case dtReal:
                        FDb.StoreSpeciesObservationDataRecord(
                            record, field.ID, 0, {}, NoInteger,
                            GeneralFunctions::StrToFloatDot(s.Value.trimmed()));
                        break;
                    case dtDate:
                        if (const auto day = ParseDate(s.Value))
                            FDb.StoreSpeciesObservationDataRecord(record, field.ID, 0, {},
                                                                  NoInteger, *day);
                        else
                            FLog << id + ": Wrong date format (" + s.Value + ")";
                        break;
                    default:
                        FDb.StoreSpeciesObservationDataRecord(record, field.ID, 0, s.Value, NoInteger, NoFloat);
                }
                continue;
            }
            // Reset before the checks below. Otherwise the values of a species that is skipped
            // would be attached to the species before it.
            record = -1;
            // A synonym is replaced by its valid taxon before all lookups; a number without an
            // entry in Synonyms stays as it is.
            const int nr = FOptions.Synonyms.value(s.Nr, s.Nr);
            if (!FPackage.Taxa.count(nr)) continue;
            // A taxon that is in the package but has no row in the grid is treated as unassigned,
            // with the name from the package.
            const TMappedTaxon taxon = FTaxa.value(nr, {-1, FPackage.Taxa.at(nr).Name, {}});
            // Where the assignment is missing, approximate or made by hand, the name in the file
            // is kept as the original concept, so the record still shows what was observed.
            // Otherwise the original name of the species record itself is used.
            const bool uncertain = taxon.TaxonID == -1 || nr < 0 ||
                                   taxon.Assigned.startsWith('~') || FOptions.ManualMapped.contains(nr);
            const QString originalConcept = uncertain ? taxon.XmlName : s.OrigName;
            int cover = CoverCodeID(scale, s.Cover);
            // An unknown cover code is logged and the species is still stored, with -1 as its
            // cover.
            if (cover == -1) FLog << id + ": Unknown cover code: " + s.Cover;
            record = FDb.StoreSpeciesObservation(obs, taxon.TaxonID, s.Layer, cover, originalConcept);
            if (record == -1)
                throw std::runtime_error(
                    QStringLiteral("A species record of plot observation %1 could not be stored")
                        .arg(obs)
                        .toStdString());
        }
    }

    // Stores one plot observation with everything below it. The order follows the references:
    // location, plot, observation, then the header and species records that need the observation's
    // id.
    void StorePlot(const TPlot& plot, TStoreResult& result)
    {
        // The scale is a header value, but the cover codes of all species depend on it, so it is
        // looked up before anything is stored. Without a COVERSCALE value it stays empty.
        QString scale;
        for (const TField& f : plot.Header)
            if (f.Name == QLatin1String("COVERSCALE")) {
                scale = f.Value;
                break;
            }
        QString guid = plot.GUID;
        QString dataset;
        int releve = 0;
        qint64 plotID = 0, existing = 0;
        bool unique = FDb.IsGUIDUnique(guid, dataset, releve, plotID, existing);
        // With this option a clashing observation gets a fresh GUID and is stored as a new one.
        // Without it the whole plot is skipped below, and the log names the observation that
        // already has the GUID.
        if (!unique && FOptions.CreateNewGuids) {
            guid = GeneralFunctions::NewGuidText();
            unique = true;
        }
        if (!unique) {
            FLog << QString::number(existing) + ": GUID not unique";
            return;
        }
        // A later observation of a plot stored in this run goes onto that plot.
        qint64 newPlot = plot.PlotGUID.isEmpty() ? -1 : FPlots.value(plot.PlotGUID, -1);
        if (newPlot == -1) {
            // A WKT from the package takes precedence over the separate coordinates and is passed
            // on as it is.
            const QString wkt = plot.WKT.isEmpty() ? PointWkt(plot, guid) : plot.WKT;
            qint64 location = 2147483647;
            if (!wkt.isEmpty()) {
                // A geometry that cannot be stored costs the plot only its location. The exception
                // is turned into a log line here so that it does not end the run.
                try {
                    // The coordinate system must agree with what PointWkt writes: Dutch grid
                    // metres for 28992, longitude and latitude in degrees for 4326.
                    location = FDb.StoreLocationRecord(FDutch ? 28992 : 4326, wkt);
                } catch (const std::exception& e) {
                    FLog << guid + ": Location not stored (" + QString::fromUtf8(e.what()) + ")";
                }
            }
            // Tested before rounding, so that an absent precision and one too large for an int
            // both end as the "no value" number.
            const int uncertainty = plot.Precision < 0 || plot.Precision >= 2147483647.0
                                        ? 2147483647
                                        : GeneralFunctions::RoundHalfUp(plot.Precision);
            newPlot = FDb.StorePlotRecord(FOptions.DatasetID, location, uncertainty);
            if (newPlot == -1) throw std::runtime_error("A plot could not be stored");
            // Only plots with an identity are remembered. Two plots without one must not be merged
            // through a shared empty key.
            if (!plot.PlotGUID.isEmpty()) FPlots.insert(plot.PlotGUID, newPlot);
        }
        const std::optional<double> changed = ParseDate(plot.ModifyDate);
        const qint64 obs = FDb.StorePlotObservationRecord(
            newPlot, guid, plot.ModifyUser, changed.value_or(-1), plot.Quality, plot.Synoptic,
            plot.NrOfPlotObservations, TAccessRegime(plot.AccessRegime));
        if (obs == -1) throw std::runtime_error("A plot observation could not be stored");
        result.PlotObservationIDs.push_back(obs);
        const QString id = QString::number(obs);
        // Logged only now because the line starts with the observation's id, which did not exist
        // when the date was parsed. An absent date is not reported.
        if (!changed && !plot.ModifyDate.trimmed().isEmpty())
            FLog << id + ": Wrong date format (" + plot.ModifyDate + ")";
        for (const QString& problem : plot.Problems) FLog << id + ": " + problem;
        // The creation date of the package; without one the observation is created today.
        if (!plot.CreateDate.trimmed().isEmpty()) {
            if (const std::optional<double> created = ParseDate(plot.CreateDate)) {
                auto st = FDb.DBMain.Prepare(
                    QStringLiteral("UPDATE PlotObservations SET CreatedWhen = ? WHERE ID = ?"));
                st->Bind_Double(1, *created);
                st->Bind_Int64(2, obs);
                st->Step();
            } else {
                FLog << id + ": Wrong date format (" + plot.CreateDate + ")";
            }
        }
        StoreHeader(obs, plot);
        bool hasSpecies = false;
        // Entries with Standard false are only values of a species, so they do not make an
        // observation count as filled.
        for (const TSpecies& s : plot.Species) hasSpecies = hasSpecies || s.Standard;
        if (!hasSpecies) {
            // The observation is stored first and then deleted, so its id is in PlotObservationIDs
            // all the same. StoreSpecies then writes nothing, since there is no standard entry.
            if (FOptions.MarkEmptyDeleted) FDb.DeletePlotObservation(obs);
            FLog << id + ": Empty plot observation";
        }
        StoreSpecies(obs, plot, scale);
    }

    // One row of the species grid. TaxonID is -1 when nothing was assigned.
    struct TMappedTaxon {
        int TaxonID = -1;
        QString XmlName, Assigned;
    };

    TmodDb& FDb;
    const TPackage& FPackage;
    const TStringGrid& FSpecies;
    const TStringGrid& FCoverScales;
    const TStringGrid& FLookupTables;
    const TStoreOptions& FOptions;
    const bool FDutch;
    // Id of the dataset's profile. At 0 or below, no fields are added to a profile.
    int FProfileID = 0;
    QHash<int, TMappedTaxon> FTaxa;
    QHash<QString, qint64> FPlots;  // plot identity of the package -> plot stored in this run
    QHash<QString, int> FTableIDs;  // upper-case list name -> lookup table id
    QHash<QString, THeaderField> FFields;
    QHash<QString, QHash<QString, int>> FLookupIDs;  // list name -> code -> lookup data id
    QHash<QString, int> FCoverCodes;                 // scale code, NUL, cover code -> id
    QHash<QString, int> FAspects;
    bool FAspectsLoaded = false;
};

}  // namespace

// Brings every accepted form to day/month/year and checks it as a calendar date. "1998" becomes
// "19980101" and then "01/01/1998"; "199805" becomes 1 May 1998. Empty, malformed or impossible
// dates such as "31/02/1998" give no value.
std::optional<double> ParseDate(const QString& input)
{
    QString text = input.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (text.size() == 4) text += QStringLiteral("0101");
    else if (text.size() == 6) text += QStringLiteral("01");
    if (!text.contains('/')) {
        QString month = text.mid(4, 2), day = text.mid(6, 2);
        // Zeros stand for an unknown month or day and become the first: "19980500" is read as 1
        // May 1998. This holds for the form without slashes only; "00/05/1998" is rejected.
        if (month == QLatin1String("00")) month = QStringLiteral("01");
        if (day == QLatin1String("00")) day = QStringLiteral("01");
        if (text.size() != 8) return std::nullopt;
        text = day + '/' + month + '/' + text.left(4);
    }
    const QStringList parts = text.split('/');
    if (parts.size() != 3) return std::nullopt;
    bool okD = false, okM = false, okY = false;
    const int d = parts[0].toInt(&okD), m = parts[1].toInt(&okM), y = parts[2].toInt(&okY);
    if (!okD || !okM || !okY || parts[2].size() != 4) return std::nullopt;
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    return DateToJulianDay(DateTimeFromQDate(date));
}

void FillSpeciesGrid(const TPackage& package, TStringGrid& grid)
{
    grid.Clear();
    // One row more than there are taxa, because row 0 holds the captions. The loops over the grids
    // therefore start at row 1.
    grid.SetSize(5, int(package.Taxa.size()) + 1);
    const QStringList captions{"", "TaxonID", "Species_nr", "Taxon concept in XML",
                               "Assigned taxon concept"};
    for (int c = 0; c < 5; ++c) grid.SetCell(c, 0, captions[c]);
    int row = 1;
    for (const auto& [nr, taxon] : package.Taxa) {
        grid.SetCell(0, row, QString::number(row));
        grid.SetCell(scSpeciesNr, row, QString::number(nr));
        grid.SetCell(scXmlName, row, taxon.Name);
        ++row;
    }
}

// Writes the match into the row itself, where TStore later reads it. An unmatched row gets -1 and
// an empty name, which also clears the result of an earlier run.
ImportMatcher::TMatchCounts MatchSpecies(TmodDb& db, const TOriginalTaxonConcepts* concepts,
                                         int taxonListID, TStringGrid& grid,
                                         QSet<int>& manualMapped, const TImportProgress& progress)
{
    ImportMatcher::TMatchCounts counts;
    const int rows = grid.RowCount() - 1;
    for (int row = 1; row <= rows; ++row) {
        const int nr = grid.Cell(scSpeciesNr, row).toInt();
        const ImportMatcher::TNameMatch match = ImportMatcher::MatchFileTaxon(
            db, concepts, taxonListID, grid.Cell(scXmlName, row), nr, {});
        grid.SetCell(scTaxonID, row, QString::number(match.TaxonID));
        grid.SetCell(scAssigned, row, match.TaxonID != -1 ? match.Name : QString());
        if (match.Kind == ImportMatcher::mkManual) manualMapped.insert(nr);
        counts.Add(match.Kind);
        progress.Step(int(std::lround(row * 100.0 / rows)));
    }
    return counts;
}

void FillCoverScaleGrid(TmodDb& db, const TPackage& package, TStringGrid& grid)
{
    TCaptionList<TIdName> scales;
    db.GetCoverScales(scales);
    QStringList names;
    std::vector<const TCoverValue*> firsts;
    for (const TCoverValue& v : package.CoverValues) {
        // Percentage codes taken from the database need no mapping, so they give no row.
        if (v.DatabaseCodeID > 0 || names.contains(v.ScaleName)) continue;
        names << v.ScaleName;
        // Points into the package's own vector, which does not change during this call.
        firsts.push_back(&v);
    }
    grid.Clear();
    grid.SetSize(5, int(firsts.size()) + 1);
    const QStringList captions{"", "ScaleID", "ScaleCode", "Name in XML", "Name in database"};
    for (int c = 0; c < 5; ++c) grid.SetCell(c, 0, captions[c]);
    for (int i = 0; i < int(firsts.size()); ++i) {
        const int row = i + 1;
        const TCoverValue& v = *firsts[size_t(i)];
        // A scale without a namesake keeps -1 and an empty database name. CheckMapping reports it
        // until a name is filled in, and TStore then makes a scale of that name.
        int id = -1;
        for (const auto& s : scales)
            if (s.Caption.compare(v.ScaleName, Qt::CaseInsensitive) == 0) {
                id = s.Object->ID;
                grid.SetCell(csDbName, row, s.Caption);
                break;
            }
        grid.SetCell(0, row, QString::number(row));
        grid.SetCell(csScaleID, row, QString::number(id));
        grid.SetCell(csScaleCode, row, v.ScaleCode);
        grid.SetCell(csXmlName, row, v.ScaleName);
    }
}

// Tries three ways to map a list, from the surest to the weakest: a table with the list's own
// name, the table of the header field with that name, and the table name given by the package. The
// first hit wins.
void FillLookupTableGrid(TmodDb& db, const TPackage& package, TStringGrid& grid)
{
    TCaptionList<TIdName> tables;
    db.GetLookupTables(tables);
    // A list is named after the header field whose values it holds (the writer of the package
    // does so): a list without a table of its own name maps onto the table of that field.
    TKSFields fields(true);
    db.GetFields(fields, doHeaderData, true);
    QStringList names;
    for (const auto& [name, list] : package.LookupTables) {
        // Without a row these lists get no table id, so TStore does not store their values.
        if (db.IsDutchDb() && (name == QLatin1String("SBBCODE") || name == QLatin1String("COUNTRY")))
            continue;
        names << name;
    }
    grid.Clear();
    grid.SetSize(4, int(names.size()) + 1);
    const QStringList captions{"", "LookupTableID", "Name in XML", "Name in database"};
    for (int c = 0; c < 4; ++c) grid.SetCell(c, 0, captions[c]);
    for (int i = 0; i < names.size(); ++i) {
        const int row = i + 1;
        const QString name = Capitalised(names[i]);
        int id = -1;
        for (const auto& t : tables)
            if (t.Caption.compare(name, Qt::CaseInsensitive) == 0) {
                id = t.Object->ID;
                grid.SetCell(ltDbName, row, name);
                break;
            }
        if (id == -1)
            if (const TKSField* field = fields.GetItemByFieldName(names[i]);
                field && field->LookupTableID > 0)
                for (const auto& t : tables)
                    if (t.Object->ID == field->LookupTableID) {
                        id = t.Object->ID;
                        grid.SetCell(ltDbName, row, t.Caption);
                        break;
                    }
        // Else the table that the package names for the list's field: that table, or a new
        // one of its name.
        const QString tableName = package.LookupTables.at(names[i]).TableName;
        if (id == -1 && !tableName.isEmpty()) {
            // The name is filled in even if no such table exists. With the id still at -1, TStore
            // then makes a new table of that name, and CheckMapping regards the row as complete.
            grid.SetCell(ltDbName, row, tableName);
            for (const auto& t : tables)
                if (t.Caption.compare(tableName, Qt::CaseInsensitive) == 0) {
                    id = t.Object->ID;
                    grid.SetCell(ltDbName, row, t.Caption);
                    break;
                }
        }
        grid.SetCell(0, row, QString::number(row));
        grid.SetCell(ltTableID, row, QString::number(id));
        grid.SetCell(ltXmlName, row, name);
    }
}

void SaveOriginalConcepts(TOriginalTaxonConcepts& concepts, const TStringGrid& grid)
{
    for (int row = 1; row < grid.RowCount(); ++row) {
        const QString assigned = grid.Cell(scAssigned, row);
        const QString name = grid.Cell(scXmlName, row);
        // Only a pairing that says something is worth keeping: rows without an assignment,
        // approximate ones marked with "~" and names assigned to themselves are left out.
        if (assigned.isEmpty() || assigned.startsWith('~') || assigned == name) continue;
        concepts.SaveConcept(name, assigned);
    }
}

// Looks at the database names and not at the ids, because a name with the id -1 is a valid request
// to make a new scale or table. Grids with only a caption row count as complete.
QString CheckMapping(const TStringGrid& coverScales, const TStringGrid& lookupTables)
{
    for (int row = 1; row < coverScales.RowCount(); ++row)
        if (coverScales.Cell(csDbName, row).trimmed().isEmpty())
            return QStringLiteral("Not all cover scale methods have been defined");
    for (int row = 1; row < lookupTables.RowCount(); ++row)
        if (lookupTables.Cell(ltDbName, row).trimmed().isEmpty())
            return QStringLiteral("Not all lookup tables have been assigned or defined");
    return {};
}

TStoreResult Store(TmodDb& db, const TPackage& package, const TStringGrid& species,
                   const TStringGrid& coverScales, const TStringGrid& lookupTables,
                   const TStoreOptions& options, const TImportProgress& progress,
                   const std::function<bool(const QStringList& log)>& keepWithErrors)
{
    TStoreResult result;
    // Opened before the first write, so that definitions and plots are kept or dropped together.
    // An exception from either step leaves this function before the commit.
    sqlite::Transaction transaction(db.DBMain);
    TStore store(db, package, species, coverScales, lookupTables, options);
    store.Definitions();
    store.Plots(progress, result);
    // The question is asked only when there is something in the log. If the answer is no, the
    // result comes back with Committed false, and its observation ids then belong to records that
    // were not kept.
    if (result.Log.isEmpty() || !keepWithErrors || keepWithErrors(result.Log)) {
        // Runs after all rows are written but inside the same transaction, so its changes are kept
        // or lost with the data.
        PlannerStatistics::UpdateBeforeCommit(db.DBMain);
        transaction.Commit();
        result.Committed = true;
    }
    return result;
}

}  // namespace StandardXml
