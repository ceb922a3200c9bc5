#include "GbifOccurrenceImport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "HeaderValues.h"
#include "NumberText.h"
#include "core/DbModule.h"
#include "core/KSFields.h"
#include "core/GeneralFunctions.h"
#include "platform/fs/LineReader.h"
#include "platform/sqlite/JulianDay.h"

namespace GbifOccurrenceImport {

namespace {

constexpr int NoInteger = std::numeric_limits<int>::max();
constexpr double NoFloat = std::numeric_limits<double>::infinity();
constexpr int MaxLineBytes = 1 << 20;
constexpr int MaxColumns = 2000;
constexpr int CountStep = 500;
constexpr int CountryLookupTable = 3;
constexpr int CoverScaleID = 4;

[[noreturn]] void Fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// A failed line, rolled back alone.
struct TLineFailed {};

void AddTaxon(QHash<QString, int>& dict, QString name, int id)
{
    const int q = name.indexOf(QLatin1Char('?'));
    if (q >= 0) name.remove(q, 1);
    name = name.trimmed();
    if (!name.isEmpty() && !dict.contains(name)) dict.insert(name, id);
}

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

}  // namespace

const QStringList& RequiredColumns()
{
    static const QStringList names{
        "datasetID",     "occurrenceID",   "basisOfRecord",
        "verbatimElevation", "minimumElevationInMeters", "eventDate",
        "coordinateUncertaintyInMeters", "decimalLatitude", "decimalLongitude",
        "locality",      "countryCode",    "scientificName", "lifeForm"};
    return names;
}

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
                    if (j + 1 < n && line.at(j + 1) == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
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
        if (i == n) {
            values << QString();
            break;
        }
    }
    return values;
}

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
            if (bracket >= 0) AddTaxon(dict, name.left(bracket).trimmed(), id);
            const QString author = st->Column_Str(2);
            if (!author.isEmpty() && !dict.contains(author)) dict.insert(author, id);
        }
    }
    return taxa;
}

TResult ImportFiles(TmodDb& db, const QString& folder, const TSettings& s,
                    const TImportProgress& progress,
                    const std::function<void(qint64)>& onCount)
{
    TResult result;
    const TTaxa taxa = LoadTaxa(db, s.TaxonListID);
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) Fail(QStringLiteral("Folder not found: %1").arg(folder));
    const QStringList files = dir.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);

    TDISQLite3Database& main = db.DBMain;
    db.BeginTransaction();
    try {
        // The fields the import fills.
        const int locality = HeaderField(db, QStringLiteral("LOCALITY"), QStringLiteral("Locality"), 56);
        const int datasetField =
            HeaderField(db, QStringLiteral("DATASETID"), QStringLiteral("DatasetID"), 25);
        const int occurrenceField =
            HeaderField(db, QStringLiteral("OCCURRE_ID"), QStringLiteral("OccurrenceID"), 25);
        const int lifeformField =
            HeaderField(db, QStringLiteral("LIFEFORM"), QStringLiteral("Lifeform"), 25);
        if (s.ProfileID > 0) db.StoreProfileDataRecord(s.ProfileID, locality, 2147483647, true, false, false);
        db.GetFieldID(QStringLiteral("DATE"), 0);
        const int altitudeField = db.GetFieldID(QStringLiteral("ALTITUDE"), 0);
        const int countryField = db.GetFieldID(QStringLiteral("COUNTRY"), 0);
        const int coverScaleField = db.GetFieldID(QStringLiteral("COVERSCALE"), 0);
        const int presence = db.GetCoverCodeID(CoverScaleID, QStringLiteral("x"));
        if (presence <= 0) Fail(QStringLiteral("The cover scale %1 has no code 'x'").arg(CoverScaleID));
        QHash<QString, qint64> countries;
        const QString user = GeneralFunctions::GetWindowsUserName();
        const double changed = DateTimeToJulianDay(
            DateTimeFromQDateTime(QDateTime(HeaderValues::Today(), QTime::currentTime())));

        for (int f = 0; f < files.size(); ++f) {
            progress.Step(int((f + 1) * 100 / files.size()));
            const QString path = dir.filePath(files.at(f));
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                Fail(QStringLiteral("The file %1 could not be read").arg(path));
            QString headerLine = QString::fromUtf8(file.readLine(MaxLineBytes));
            if (headerLine.startsWith(QChar(0xFEFF))) headerLine.remove(0, 1);
            headerLine.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
            const QStringList names = headerLine.split(s.Separator);
            QString missing;
            for (const QString& required : RequiredColumns())
                if (!names.contains(required)) missing += required + QLatin1Char('\n');
            if (!missing.isEmpty())
                Fail(QStringLiteral("Missing column names in input file\n\n") + missing);
            if (names.size() > MaxColumns)
                Fail(QStringLiteral("The file %1 has more than %2 columns").arg(path).arg(MaxColumns));

            QHash<QString, int> columns;  // lower-cased name -> first position
            for (int c = 0; c < names.size(); ++c) {
                const QString key = names.at(c).trimmed().toLower();
                if (!columns.contains(key)) columns.insert(key, c);
            }
            QStringList reportedMissing;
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
            const int cAuthor = columns.value(QStringLiteral("scientificnameauthorship"), -1);
            const int cBasis = col("basisOfRecord");
            const int cDate = col("eventDate");

            fs::LineReader lines(file, MaxLineBytes);
            while (!lines.AtEnd()) {
                bool tooLong = false;
                const QByteArray raw = lines.Next(tooLong);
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
                main.Execute(QStringLiteral("SAVEPOINT gbif_line"));
                try {
                    const auto at = [&](int c) -> QString {
                        if (c < 0 || c >= v.size()) throw TLineFailed{};
                        return v.at(c);
                    };
                    at(cTaxonRank);
                    at(cBasis);
                    at(cDate);
                    const QString datasetID = at(cDataset);
                    const QString occurrenceID = at(cOccurrence);
                    const QString name = at(cName).trimmed();
                    const QString author = cAuthor >= 0 ? at(cAuthor) : QStringLiteral("xxx");
                    const QString country = at(cCountry).trimmed();
                    const QString place = at(cLocality).trimmed();
                    const QString lonText = at(cLon), latText = at(cLat);
                    const QString uncertaintyText = at(cUncertainty);
                    QString elevation = at(cVerbatim).trimmed();
                    if (elevation.isEmpty()) elevation = at(cMinimum).trimmed();
                    const QString lifeform = at(cLifeform);

                    int taxon = taxa.Accepted.value(name, -1);
                    if (taxon < 0) taxon = taxa.Synonyms.value(name, -1);
                    if (taxon < 0) taxon = taxa.Accepted.value(author, -1);
                    if (taxon < 0) taxon = taxa.Synonyms.value(author, -1);
                    const QString originalConcept = taxon < 0 ? name : QString();
                    double lon = 0, lat = 0;
                    if ((taxon < 0 && !s.IncludeNonMatchingTaxa) ||
                        !NumberText::Read(lonText, lon) || !NumberText::Read(latText, lat) ||
                        (taxon < 0 && name.isEmpty()))
                        throw TLineFailed{};

                    const qint64 location = db.StoreLocationRecord(
                        4326, QStringLiteral("POINT(%1 %2)")
                                  .arg(NumberText::Fixed(lon, 8), NumberText::Fixed(lat, 8)));
                    int uncertainty = 2147483647;
                    WholeNumber(uncertaintyText, uncertainty);
                    const qint64 plot = db.StorePlotRecord(s.DatasetID, location, uncertainty);
                    if (plot == -1) throw TLineFailed{};
                    const qint64 observation = db.StorePlotObservationRecord(
                        plot, GeneralFunctions::NewGuidText(), user, changed, -1, false, -1,
                        arUnDefined);
                    if (observation == -1) throw TLineFailed{};
                    db.StorePlotObservationHeaderDataRecord(observation, datasetField, 0,
                                                            datasetID, NoInteger, NoFloat);
                    db.StorePlotObservationHeaderDataRecord(observation, occurrenceField, 0,
                                                            occurrenceID, NoInteger, NoFloat);
                    db.StorePlotObservationHeaderDataRecord(observation, lifeformField, 0,
                                                            lifeform, NoInteger, NoFloat);
                    int altitude = 0;
                    if (altitudeField > 0 && WholeNumber(elevation, altitude))
                        db.StorePlotObservationHeaderDataRecord(observation, altitudeField, 0, {},
                                                                altitude, NoFloat);
                    if (!place.isEmpty())
                        db.StorePlotObservationHeaderDataRecord(observation, locality, 0, place,
                                                                NoInteger, NoFloat);
                    if (countryField > 0 && !country.isEmpty()) {
                        auto it = countries.find(country);
                        if (it == countries.end())
                            it = countries.insert(country, db.GetLookupDataID(CountryLookupTable, country));
                        if (it.value() > 0)
                            db.StorePlotObservationHeaderDataRecord(observation, countryField,
                                                                    int(it.value()), {}, NoInteger,
                                                                    NoFloat);
                    }
                    if (coverScaleField > 0)
                        db.StorePlotObservationHeaderDataRecord(observation, coverScaleField,
                                                                CoverScaleID, {}, NoInteger, NoFloat);
                    if (db.StoreSpeciesObservation(observation, taxon, 0, presence, originalConcept) == -1)
                        throw TLineFailed{};
                    main.Execute(QStringLiteral("RELEASE gbif_line"));
                    ++result.Imported;
                } catch (const TImportStopped&) {
                    throw;
                } catch (...) {
                    // The line's rows go; the import goes on with the next line.
                    main.Execute(QStringLiteral("ROLLBACK TO gbif_line"));
                    main.Execute(QStringLiteral("RELEASE gbif_line"));
                    ++result.NotImported;
                }
            }
        }
        if (onCount) onCount(result.Lines);
        db.CommitTransaction();
    } catch (...) {
        if (main.InTransaction()) db.RollbackTransaction();
        throw;
    }
    result.Log << QStringLiteral("%1 records are not imported").arg(result.NotImported);
    return result;
}

}  // namespace GbifOccurrenceImport
