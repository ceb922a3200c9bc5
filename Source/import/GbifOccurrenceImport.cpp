/*
 * Imports the CSV files of a folder as species occurrences into one dataset, in a single
 * transaction. ImportFiles loads the taxon names, prepares the header fields, then checks each
 * file's header and splits, checks and resolves its lines one by one. An accepted line becomes a
 * TOccurrence, which TBulkStore writes as a plot with one observation, its header values and one
 * species record. A line that fails a check is counted and skipped, while an exception undoes the
 * whole import, including files already read.
 */
#include "GbifOccurrenceImport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "HeaderValues.h"
#include "NumberText.h"
#include "core/DbModule.h"
#include "core/KSFields.h"
#include "core/GeneralFunctions.h"
#include "core/PlannerStatistics.h"
#include "platform/fs/LineReader.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/sqlite/JulianDay.h"

namespace GbifOccurrenceImport {

namespace {

// Marks a whole number that is absent or unreadable; the store writes NULL or no row for it.
constexpr int GbifNoInteger = std::numeric_limits<int>::max();
constexpr double GbifNoFloat = std::numeric_limits<double>::infinity();
// 1 << 20 is 1048576 bytes. A longer data line is counted as not imported, but a longer header
// line ends the import.
constexpr int MaxLineBytes = 1 << 20;
constexpr int MaxColumns = 2000;
constexpr int CountStep = 500;
constexpr int GbifCountryLookupTable = 3;
constexpr int GbifCoverScaleID = 4;

[[noreturn]] void GbifFail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// Takes out the first question mark and the outer blanks, so "Carex ?nigra" is filed as "Carex
// nigra". The first id filed under a name stays; later duplicates and empty names are dropped.
void AddTaxon(QHash<QString, int>& dict, QString name, int id)
{
    const int q = name.indexOf(QLatin1Char('?'));
    if (q >= 0) name.remove(q, 1);
    name = name.trimmed();
    if (!name.isEmpty() && !dict.contains(name)) dict.insert(name, id);
}

// Writes value only on success, so the caller's default survives a bad text: " 250 " gives 250,
// while "12.5" or an empty text leaves value as it was.
bool WholeNumber(const QString& text, int& value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok) value = v;
    return ok;
}

int HeaderField(TmodDb& db, const QString& name, const QString& description, int width)
{
    double lo = -INFINITY, hi = INFINITY;
    QString valIn;
    return int(db.StoreFieldRecord(doHeaderData, 0, 0, width, 0, name, QStringLiteral("C"),
                                   description, dtText, lo, hi, valIn, {}, 0, {}));
}

// One occurrence line read and checked: nothing of it can fail any more but the database.
struct TOccurrence {
    double Lon = 0, Lat = 0;
    int Uncertainty = GbifNoInteger;
    QString DatasetID, OccurrenceID, Lifeform, Locality;
    int Altitude = GbifNoInteger;
    qint64 Country = 0;  // lookup data id; 0: none
    // Stays -1 when no name matches; such a line is kept only with IncludeNonMatchingTaxa and then
    // carries its name in OriginalConcept.
    int Taxon = -1;
    QString OriginalConcept;
};

// The rows of the occurrences through statements prepared once for the whole import, inside
// the import's one transaction; an error of the database raises and the caller rolls back.
class TBulkStore {
public:
    // Ids of the header fields to fill; Store leaves out the value of a field whose id is 0 or
    // less.
    struct TFields {
        int DatasetID = 0, OccurrenceID = 0, Lifeform = 0, Altitude = 0, Locality = 0,
            Country = 0, CoverScale = 0;
    };

    // User name and time stamps are read once here, so all records of one import carry the same
    // ones. FCreated holds the date alone, FChanged the date with the time.
    TBulkStore(TDISQLite3Database& db, int datasetID, const TFields& fields, int presence)
        : FDb(db), FDatasetID(datasetID), FFields(fields), FPresence(presence),
          FUser(GeneralFunctions::GetWindowsUserName()),
          FCreated(DateToJulianDay(DateTimeFromQDate(QDate::currentDate()))),
          FChanged(DateTimeToJulianDay(
              DateTimeFromQDateTime(QDateTime(HeaderValues::Today(), QTime::currentTime())))),
          FLocation(db.Prepare(QStringLiteral(
              "INSERT OR IGNORE INTO Locations (EPSG, WKT, Xmin, Xmax, Ymin, Ymax) "
              "VALUES (4326, ?, ?, ?, ?, ?)"))),
          FSameLocation(db.Prepare(
              QStringLiteral("SELECT ID FROM Locations WHERE EPSG = 4326 AND WKT = ?"))),
          FPlot(db.Prepare(QStringLiteral(
              "INSERT INTO Plots (DatasetID, LocationID, LocationUncertainty) VALUES (?, ?, ?)"))),
          FObservation(db.Prepare(QStringLiteral(
              "INSERT INTO PlotObservations (PlotID, GUID, ChangedBy, CreatedWhen, ChangedWhen, "
              "Quality, Synoptic, NrOfPlotObservations, AccessRegime) "
              "VALUES (?, ?, ?, ?, ?, NULL, 0, NULL, NULL)"))),
          FHeader(db.Prepare(QStringLiteral(
              "INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, LookupDataID, "
              "ValueString, ValueInteger, ValueFloat) VALUES (?, ?, ?, ?, ?, NULL)"))),
          FSpecies(db.Prepare(QStringLiteral(
              "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
              "CovercodeID, OriginalTaxonConcept, Deleted) VALUES (?, ?, 0, ?, ?, NULL)")))
    {
    }

    // Writes parents before children, since each row needs the id of the one before: location,
    // plot, observation, then header values and species. LastInsertRowID must be read directly
    // after its own insert, before another insert replaces it.
    void Store(const TOccurrence& o)
    {
        const qint64 location = Location(o);
        FPlot->Bind_Int(1, FDatasetID);
        FPlot->Bind_Int64(2, location);
        if (o.Uncertainty == GbifNoInteger) FPlot->Bind_Null(3);
        else FPlot->Bind_Int(3, o.Uncertainty);
        FPlot->StepAndReset();
        const qint64 plot = FDb.LastInsertRowID();

        FObservation->Bind_Int64(1, plot);
        FObservation->Bind_Str(2, GeneralFunctions::NewGuidText());
        if (FUser.isEmpty()) FObservation->Bind_Null(3);
        else FObservation->Bind_Str(3, FUser);
        FObservation->Bind_Double(4, FCreated);
        FObservation->Bind_Double(5, FChanged);
        FObservation->StepAndReset();
        const qint64 observation = FDb.LastInsertRowID();

        Text(observation, FFields.DatasetID, o.DatasetID);
        Text(observation, FFields.OccurrenceID, o.OccurrenceID);
        Text(observation, FFields.Lifeform, o.Lifeform);
        // Tested here because Header would otherwise write a row with nothing but NULL values for
        // a missing altitude.
        if (FFields.Altitude > 0 && o.Altitude != GbifNoInteger)
            Header(observation, FFields.Altitude, 0, {}, o.Altitude);
        Text(observation, FFields.Locality, o.Locality);
        if (FFields.Country > 0 && o.Country > 0)
            Header(observation, FFields.Country, o.Country, {}, GbifNoInteger);
        // The scale's id goes into the lookup column, and it is the same scale from which
        // ImportFiles took the presence code written below.
        if (FFields.CoverScale > 0) Header(observation, FFields.CoverScale, GbifCoverScaleID, {}, GbifNoInteger);

        FSpecies->Bind_Int64(1, observation);
        FSpecies->Bind_Int(2, o.Taxon);
        FSpecies->Bind_Int(3, FPresence);
        FSpecies->Bind_Str(4, o.OriginalConcept);
        FSpecies->StepAndReset();
    }

private:
    // A point already stored (same system and text) is shared, as the location store does.
    qint64 Location(const TOccurrence& o)
    {
        // This text is the key by which a stored point is found again, so the insert and the
        // select must use the same one. Longitude comes first; as a point has no extent, minimum
        // and maximum are equal.
        const QString wkt = QStringLiteral("POINT(%1 %2)")
                                .arg(NumberText::Fixed(o.Lon, 8), NumberText::Fixed(o.Lat, 8));
        FLocation->Bind_Str(1, wkt);
        FLocation->Bind_Double(2, o.Lon);
        FLocation->Bind_Double(3, o.Lon);
        FLocation->Bind_Double(4, o.Lat);
        FLocation->Bind_Double(5, o.Lat);
        FLocation->StepAndReset();
        // When OR IGNORE skips the insert, Changes is 0 and LastInsertRowID still names some
        // earlier row, so the existing location has to be looked up instead.
        if (FDb.Changes() > 0) return FDb.LastInsertRowID();
        FSameLocation->Bind_Str(1, wkt);
        const bool found = FSameLocation->Step() == TDISQLite3Statement::StepRow;
        // The id is read before Reset, which ends the current row, and the failure is raised after
        // it, so the statement is not left open.
        const qint64 id = found ? FSameLocation->Column_Int64(0) : 0;
        FSameLocation->Reset();
        if (!found) throw std::runtime_error("A location could not be stored");
        return id;
    }

    // An empty value gets no header row at all.
    void Text(qint64 observation, int field, const QString& value)
    {
        if (field > 0 && !value.isEmpty()) Header(observation, field, 0, value, GbifNoInteger);
    }

    // Callers give one of lookup, text and integer, and the other two become NULL. SQLite keeps
    // bindings across a reset, so every parameter is bound on each call; otherwise a value of the
    // previous row could slip into this one.
    void Header(qint64 observation, int field, qint64 lookup, const QString& text, int integer)
    {
        FHeader->Bind_Int64(1, observation);
        FHeader->Bind_Int(2, field);
        if (lookup > 0) FHeader->Bind_Int64(3, lookup);
        else FHeader->Bind_Null(3);
        if (text.isEmpty()) FHeader->Bind_Null(4);
        else FHeader->Bind_Str(4, text);
        if (integer == GbifNoInteger) FHeader->Bind_Null(5);
        else FHeader->Bind_Int(5, integer);
        FHeader->StepAndReset();
    }

    TDISQLite3Database& FDb;
    const int FDatasetID;
    const TFields FFields;
    const int FPresence;
    const QString FUser;
    const double FCreated, FChanged;
    std::unique_ptr<TDISQLite3Statement> FLocation, FSameLocation, FPlot, FObservation, FHeader,
        FSpecies;
};

}  // namespace

// ImportFiles compares these names with the header exactly, case included, while it later finds
// the column positions without regard to case. That is why "lifeForm" here and "lifeform" there
// reach the same column.
const QStringList& RequiredColumns()
{
    static const QStringList names{
        "datasetID",     "occurrenceID",   "basisOfRecord",
        "verbatimElevation", "minimumElevationInMeters", "eventDate",
        "coordinateUncertaintyInMeters", "decimalLatitude", "decimalLongitude",
        "locality",      "countryCode",    "scientificName", "lifeForm"};
    return names;
}

// Cuts a line into values, without trimming them, and empties each value that is exactly NA,
// quoted or not. With the separator ; the line a;"b;c";NA; gives four values: a, then b;c, then
// two empty ones. An empty line gives one empty value.
QStringList SplitCsvLine(const QString& line, QChar separator)
{
    QStringList values;
    const int n = line.size();
    int i = 0;
    while (true) {
        QString value;
        if (i < n && line.at(i) == QLatin1Char('"')) {
            // A quoted value: up to the quote before a separator or the end of the line.
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                const QChar c = line.at(j);
                if (c == QLatin1Char('"')) {
                    // A doubled quote stands for one quote character, so "a ""b"" c" is read as a
                    // "b" c. This test must come before the one for the closing quote.
                    if (j + 1 < n && line.at(j + 1) == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
                    // A quote closes the value only before a separator or the end of the line; in
                    // "5" tall" the quote after 5 is followed by a blank and stays in the value.
                    if (j + 1 == n || line.at(j + 1) == separator) {
                        closed = true;
                        ++j;
                        break;
                    }
                    value += c;  // a stray quote inside the value
                    ++j;
                    continue;
                }
                value += c;
                ++j;
            }
            // The value then keeps its opening quote and takes in all later separators, so the
            // line comes out short, and ImportFiles rejects it if a column it needs is gone.
            if (!closed) value = line.mid(i);  // no closing quote: the rest as it stands
            i = j;
        } else {
            const int next = line.indexOf(separator, i);
            const int end = next < 0 ? n : next;
            value = line.mid(i, end - i);
            i = end;
        }
        if (value == QLatin1String("NA")) value.clear();
        values << value;
        if (i >= n) break;
        ++i;  // the separator
        // A separator at the very end means one more, empty value. Without this, "a;" would give
        // one value instead of two, and an empty last column would look missing.
        if (i == n) {
            values << QString();
            break;
        }
    }
    return values;
}

// Builds two dictionaries from name to id, so that ImportFiles can prefer accepted taxa to
// synonyms. A taxon may be filed under its full name, the part of it before a bracket, and its
// Author text.
TTaxa LoadTaxa(TmodDb& db, int taxonListID)
{
    TTaxa taxa;
    for (int synonym = 0; synonym <= 1; ++synonym) {
        QHash<QString, int>& dict = synonym ? taxa.Synonyms : taxa.Accepted;
        auto st = db.DBMain.Prepare(QStringLiteral(
            "SELECT ID, ScientificName, Author FROM Taxa WHERE TaxonListID = ? AND IsSynonym = ?"));
        st->Bind_Int(1, taxonListID);
        st->Bind_Int(2, synonym);
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const int id = st->Column_Int(0);
            const QString name = st->Column_Str(1);
            AddTaxon(dict, name, id);
            const int bracket = name.indexOf(QLatin1Char('['));
            // "Carex nigra [s.l.]" is thus also found as "Carex nigra", unless an earlier taxon
            // already holds that name.
            if (bracket >= 0) AddTaxon(dict, name.left(bracket).trimmed(), id);
            const QString author = st->Column_Str(2);
            // Filed exactly as stored, without the trimming of AddTaxon; ImportFiles searches
            // these keys with the line's author text when its name finds nothing.
            if (!author.isEmpty() && !dict.contains(author)) dict.insert(author, id);
        }
    }
    return taxa;
}

// On success Lines equals Imported plus NotImported, with empty lines and headers left out of all
// three. Throws when the folder, the dataset, the presence code or a required column is missing,
// or when a file cannot be read; no result is returned then.
TResult ImportFiles(TmodDb& db, const QString& folder, const TSettings& s,
                    const TImportProgress& progress,
                    const std::function<void(qint64)>& onCount)
{
    TResult result;
    const TTaxa taxa = LoadTaxa(db, s.TaxonListID);
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) GbifFail(QStringLiteral("Folder not found: %1").arg(folder));
    const QStringList files = dir.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);

    TDISQLite3Database& main = db.DBMain;
    db.BeginTransaction();
    try {
        // The fields the import fills.
        TBulkStore::TFields fields;
        fields.Locality = HeaderField(db, QStringLiteral("LOCALITY"), QStringLiteral("Locality"), 56);
        fields.DatasetID = HeaderField(db, QStringLiteral("DATASETID"), QStringLiteral("DatasetID"), 25);
        fields.OccurrenceID =
            HeaderField(db, QStringLiteral("OCCURRE_ID"), QStringLiteral("OccurrenceID"), 25);
        fields.Lifeform = HeaderField(db, QStringLiteral("LIFEFORM"), QStringLiteral("Lifeform"), 25);
        if (s.ProfileID > 0)
            db.StoreProfileDataRecord(s.ProfileID, fields.Locality, 2147483647, true, false, false);
        db.GetFieldID(QStringLiteral("DATE"), 0);
        fields.Altitude = db.GetFieldID(QStringLiteral("ALTITUDE"), 0);
        fields.Country = db.GetFieldID(QStringLiteral("COUNTRY"), 0);
        fields.CoverScale = db.GetFieldID(QStringLiteral("COVERSCALE"), 0);
        // Store writes this code into each species record, so its absence ends the import before a
        // line is read.
        const int presence = db.GetCoverCodeID(GbifCoverScaleID, QStringLiteral("x"));
        if (presence <= 0) GbifFail(QStringLiteral("The cover scale %1 has no code 'x'").arg(GbifCoverScaleID));
        {
            // The enclosing block destroys the statement before any occurrence is written, so its
            // read is not left open.
            auto dataset = main.Prepare(QStringLiteral("SELECT 1 FROM Datasets WHERE ID = ?"));
            dataset->Bind_Int(1, s.DatasetID);
            if (dataset->Step() != TDISQLite3Statement::StepRow)
                GbifFail(QStringLiteral("Dataset %1 does not exist").arg(s.DatasetID));
        }
        // Kept across all files, so a country code is looked up in the database once per import,
        // however many lines carry it.
        QHash<QString, qint64> countries;
        TBulkStore store(main, s.DatasetID, fields, presence);

        for (int f = 0; f < files.size(); ++f) {
            // Progress counts files, not lines, and is reported before the file is read: with four
            // files the steps are 25, 50, 75 and 100.
            progress.Step(int((f + 1) * 100 / files.size()));
            const QString path = dir.filePath(files.at(f));
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                GbifFail(QStringLiteral("The file %1 could not be read").arg(path));
            fs::LineReader lines(file, MaxLineBytes);
            // Called after the header and again after the last line, so that a read error raises
            // and rolls back instead of a partly read file being committed as complete.
            const auto checkRead = [&] {
                if (lines.Failed())
                    GbifFail(QStringLiteral("The file %1 could not be read to its end: %2")
                                 .arg(path, lines.ErrorString()));
            };
            bool tooLongHeader = false;
            QString headerLine = QString::fromUtf8(lines.Next(tooLongHeader));
            checkRead();
            if (tooLongHeader)
                GbifFail(QStringLiteral("The header line of %1 is longer than %2 bytes")
                             .arg(path)
                             .arg(MaxLineBytes));
            // The byte order mark must go before the names are compared, or it would stick to the
            // first one. Quotes are simply deleted, so a separator inside a quoted column name
            // still splits it.
            if (headerLine.startsWith(QChar(0xFEFF))) headerLine.remove(0, 1);
            headerLine.remove(QLatin1Char('"'));
            const QStringList names = headerLine.split(s.Separator);
            QString missing;
            for (const QString& required : RequiredColumns())
                if (!names.contains(required)) missing += required + QLatin1Char('\n');
            if (!missing.isEmpty())
                GbifFail(QStringLiteral("Missing column names in input file\n\n") + missing);
            if (names.size() > MaxColumns)
                GbifFail(QStringLiteral("The file %1 has more than %2 columns").arg(path).arg(MaxColumns));

            QHash<QString, int> columns;  // lower-cased name -> first position
            for (int c = 0; c < names.size(); ++c) {
                const QString key = names.at(c).trimmed().toLower();
                // When a name occurs twice, the leftmost column is used.
                if (!columns.contains(key)) columns.insert(key, c);
            }
            QStringList reportedMissing;
            // Gives the position of a column, or -1 when it is absent, which is logged once per
            // file and name.
            const auto col = [&](const char* name) {
                const int c = columns.value(QString::fromLatin1(name).toLower(), -1);
                if (c < 0 && !reportedMissing.contains(QLatin1String(name))) {
                    reportedMissing << QLatin1String(name);
                    result.Log << QStringLiteral("%1: Column '%2' is missing")
                                      .arg(files.at(f), QLatin1String(name));
                }
                return c;
            };
            const int cTaxonRank = col("taxonRank");
            const int cDataset = col("datasetID");
            const int cOccurrence = col("occurrenceID");
            const int cName = col("scientificName");
            const int cCountry = col("countryCode");
            const int cLocality = col("locality");
            const int cLon = col("decimalLongitude");
            const int cLat = col("decimalLatitude");
            const int cUncertainty = col("coordinateUncertaintyInMeters");
            const int cVerbatim = col("verbatimElevation");
            const int cMinimum = col("minimumElevationInMeters");
            const int cLifeform = col("lifeform");
            // Looked up without col because this column is optional, so its absence is not logged.
            const int cAuthor = columns.value(QStringLiteral("scientificnameauthorship"), -1);
            const int cBasis = col("basisOfRecord");
            const int cDate = col("eventDate");

            while (!lines.AtEnd()) {
                bool tooLong = false;
                const QByteArray raw = lines.Next(tooLong);
                // An empty line is passed over uncounted; the tooLong test keeps an overlong line
                // from being mistaken for one.
                if (raw.isEmpty() && !tooLong) continue;
                ++result.Lines;
                if (onCount && result.Lines % CountStep == 0) {
                    onCount(result.Lines);
                    progress.Step(int((f + 1) * 100 / files.size()));
                }
                if (tooLong) {
                    ++result.NotImported;
                    continue;
                }
                const QStringList v = SplitCsvLine(QString::fromUtf8(raw), s.Separator);
                // The line is read and checked whole before anything of it is stored; a line
                // that fails here stores nothing and is counted.
                const auto at = [&](int c, QString& value) {
                    // Fails for an absent column and for a line with too few values; an empty
                    // value is still a value and succeeds.
                    if (c < 0 || c >= v.size()) return false;
                    value = v.at(c);
                    return true;
                };
                TOccurrence o;
                QString rank, basis, date, name, author, country, place, lonText, latText,
                    uncertaintyText, elevation, minimum;
                // The author is demanded only if the file has that column. The minimum elevation
                // is not tested here, as it matters only when the verbatim one is empty.
                if (!at(cTaxonRank, rank) || !at(cBasis, basis) || !at(cDate, date) ||
                    !at(cDataset, o.DatasetID) || !at(cOccurrence, o.OccurrenceID) ||
                    !at(cName, name) || (cAuthor >= 0 && !at(cAuthor, author)) ||
                    !at(cCountry, country) || !at(cLocality, place) || !at(cLon, lonText) ||
                    !at(cLat, latText) || !at(cUncertainty, uncertaintyText) ||
                    !at(cVerbatim, elevation) || !at(cLifeform, o.Lifeform)) {
                    ++result.NotImported;
                    continue;
                }
                name = name.trimmed();
                if (cAuthor < 0) author = QStringLiteral("xxx");
                country = country.trimmed();
                o.Locality = place.trimmed();
                elevation = elevation.trimmed();
                // The minimum elevation is read only in place of an empty verbatim one.
                if (elevation.isEmpty()) {
                    if (!at(cMinimum, minimum)) {
                        ++result.NotImported;
                        continue;
                    }
                    elevation = minimum.trimmed();
                }

                // Four searches, the first hit wins: the name among accepted taxa, then among
                // synonyms, then the author text in the same order. OriginalConcept is filled only
                // when all four fail.
                o.Taxon = taxa.Accepted.value(name, -1);
                if (o.Taxon < 0) o.Taxon = taxa.Synonyms.value(name, -1);
                if (o.Taxon < 0) o.Taxon = taxa.Accepted.value(author, -1);
                if (o.Taxon < 0) o.Taxon = taxa.Synonyms.value(author, -1);
                if (o.Taxon < 0) o.OriginalConcept = name;
                // Both coordinates must be readable and finite. An unmatched line without a name
                // is refused even with IncludeNonMatchingTaxa, since nothing would be left to tell
                // its taxon.
                if ((o.Taxon < 0 && !s.IncludeNonMatchingTaxa) ||
                    !NumberText::Read(lonText, o.Lon) || !NumberText::Read(latText, o.Lat) ||
                    !std::isfinite(o.Lon) || !std::isfinite(o.Lat) ||
                    (o.Taxon < 0 && name.isEmpty())) {
                    ++result.NotImported;
                    continue;
                }
                // Unlike the coordinates, these two may fail without costing the line: an
                // elevation of "250 m" is no whole number, so the occurrence is stored without an
                // altitude.
                WholeNumber(uncertaintyText, o.Uncertainty);
                WholeNumber(elevation, o.Altitude);
                if (fields.Country > 0 && !country.isEmpty()) {
                    auto it = countries.find(country);
                    if (it == countries.end())
                        it = countries.insert(country, db.GetLookupDataID(GbifCountryLookupTable, country));
                    o.Country = it.value();
                }
                store.Store(o);
                ++result.Imported;
            }
            checkRead();
        }
        // Reports the final total, which the steps of 500 usually miss: 1234 lines give 500, 1000
        // and then 1234.
        if (onCount) onCount(result.Lines);
        // Runs before the commit, so whatever it writes to this database is kept or undone
        // together with the imported rows.
        PlannerStatistics::UpdateBeforeCommit(db.DBMain);
        db.CommitTransaction();
    } catch (...) {
        // SQLite ends the transaction by itself on some errors, such as a full disk, and a second
        // rollback would then fail and hide the first error.
        if (main.InTransaction()) db.RollbackTransaction();
        throw;
    }
    result.Log << QStringLiteral("%1 records are not imported").arg(result.NotImported);
    return result;
}

}  // namespace GbifOccurrenceImport
