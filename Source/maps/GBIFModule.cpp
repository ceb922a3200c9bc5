/*
 * Keeps species occurrences from GBIF in a local SQLite database and turns them into species
 * lists, points and 10 km grid cells, also per habitat type. Rows come in by two ways, from
 * tab-separated text in zip archives and page by page from the web service; both filter the
 * records, find or create the species row and write inside a transaction. The constructor opens
 * the database that the queries and imports then share. Grid codes are cut from EPSG 3035 metres
 * in one function and turned back into cell centres in another, so the two must change together.
 */
#include "GBIFModule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "core/CoordinateConversion.h"
#include "core/GeneralFunctions.h"
#include "core/MainWindowServices.h"
#include "core/PickLists.h"
#include "platform/archive/Archive.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/LineReader.h"
#include "platform/gis/GisTypes.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
#include "platform/settings/IniStore.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/workbook/Reader.h"

namespace {

// 16 MiB, or 16777216 bytes; the progress callback in Get returns false once an answer grows
// beyond it.
constexpr qint64 MaxAnswerBytes = qint64(16) << 20;
// 1048576 bytes. A longer data line in a download is counted as skipped, while a longer header
// line fails its archive.
constexpr int MaxLineBytes = 1 << 20;
// Sent as the limit of a search request, so consecutive pages begin at offsets 0, 10, 20 and so
// on.
constexpr int OccurrenceSearchPageSize = 10;

// The message travels as UTF-8 inside the exception, and MessageOf decodes it the same way, so
// file names with accents survive the trip.
[[noreturn]] void Fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

QString MessageOf(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A number with a decimal point, whatever the system's locale.
bool ReadNumber(const QString& text, double& value)
{
    // On failure value keeps what the caller put there. The finite test is needed because the
    // conversion also accepts texts such as "nan" and "inf".
    bool ok = false;
    const double d = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(d)) return false;
    value = d;
    return true;
}

// The elements of an answer: the array itself, the "results" of an object, or the object.
QJsonArray Elements(const QByteArray& body)
{
    // A parse error throws, so callers need their own try block.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        Fail(QStringLiteral("The GBIF web service gave no readable answer: %1")
                 .arg(error.errorString()));
    if (doc.isArray()) return doc.array();
    const QJsonObject object = doc.object();
    // Search answers are objects that carry their page in "results", whereas a name match or a
    // single species comes as one bare object. Wrapping the latter lets callers loop over either
    // kind.
    if (object.value(QStringLiteral("results")).isArray())
        return object.value(QStringLiteral("results")).toArray();
    return QJsonArray{object};
}

// The order of the keys is their priority, and a key whose value is JSON null counts as absent, so
// the next one is tried.
QJsonValue FirstOf(const QJsonObject& o, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull()) return v;
    }
    return {};
}

// Accepts a number that was sent as a string too; anything else, including a missing key, gives
// the caller's absent value.
double JsonNumber(const QJsonValue& v, double absent)
{
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        double d = 0;
        if (ReadNumber(v.toString(), d)) return d;
    }
    return absent;
}

// The codes of basis of record that the distribution data keep; 0 for the others.
int BasisCode(const QString& basis)
{
    // The comparison is case-sensitive, which is why GetJSON converts the text to upper case
    // first.
    if (basis == QLatin1String("UNKNOWN")) return 1;
    if (basis == QLatin1String("OBSERVATION") || basis == QLatin1String("HUMAN_OBSERVATION"))
        return 2;
    if (basis == QLatin1String("PRESERVED_SPECIMEN")) return 3;
    return 0;
}

bool ExcludedCountry(const QString& code)
{
    return code == QLatin1String("CA") || code == QLatin1String("US") ||
           code == QLatin1String("JP");
}

// At least three digits after the decimal point.
bool PreciseEnough(const QString& number)
{
    // Works on the text and not on the number, because trailing zeros count as precision: "5.100"
    // passes, while "5.12" and "5" do not. Counting stops at the first character that is not a
    // digit.
    const int dot = number.indexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    int digits = 0;
    for (int i = dot + 1; i < number.size() && number.at(i).isDigit(); ++i) ++digits;
    return digits >= 3;
}

// The columns of the items of a download's header line.
enum TItem { iKey, iTaxonKey, iLongitude, iLatitude, iBasis, iCountry, iYear, iPrecision, iCount };

// Finds for every item the index of its column, or -1 when the header has none. Matching ignores
// case and surrounding blanks, so the order of columns in a download does not matter.
std::array<int, iCount> HeaderColumns(const QStringList& names)
{
    std::array<int, iCount> cols;
    cols.fill(-1);
    struct TRule {
        const char* Text;
        TItem Item;
        bool OnlyWhileNone;
    };
    // Each text lists accepted column names, each closed by a space. A rule with false overwrites
    // an earlier find; one with true fills in just while the item has no column. Thus "taxonkey"
    // wins over "taxon_id" whichever comes first in the header, and the uncertainty in metres wins
    // over the other precision columns.
    static const TRule rules[] = {
        {"gbifid id ", iKey, false},
        {"taxonkey ", iTaxonKey, false},
        {"taxon_id ", iTaxonKey, true},
        {"species_id ", iTaxonKey, true},
        {"longitude decimallongitude ", iLongitude, false},
        {"latitude decimallatitude ", iLatitude, false},
        {"basisofrecord basis_of_record ", iBasis, false},
        {"countrycode country ", iCountry, false},
        {"year ", iYear, false},
        {"coordinateuncertaintyinmeters ", iPrecision, false},
        {"coordinateaccuracy coordinate_precision coordinateprecision ", iPrecision, true},
    };
    for (int c = 0; c < names.size(); ++c) {
        // The added space keeps the beginning of a listed word from matching: "taxon " is not
        // found in "taxonkey ".
        const QString name = names.at(c).trimmed().toLower() + QLatin1Char(' ');
        // Without this test a blank heading would become a single space, which the first rule's
        // text contains, and would be taken for the key column.
        if (name.trimmed().isEmpty()) continue;
        for (const TRule& rule : rules) {
            if (!QString::fromLatin1(rule.Text).contains(name)) continue;
            if (!rule.OnlyWhileNone || cols[rule.Item] == -1) cols[rule.Item] = c;
            break;
        }
    }
    // Last resort when no rule gave a taxon column: the first heading that contains "specieskey".
    if (cols[iTaxonKey] == -1)
        for (int c = 0; c < names.size(); ++c)
            if (names.at(c).toLower().contains(QLatin1String("specieskey"))) {
                cols[iTaxonKey] = c;
                break;
            }
    return cols;
}

}  // namespace

// Looks through the folders of the setting, a comma-separated list, and opens the database in the
// first one that has it. Without a setting the "Db" folder under the application's folder is used.
// When no folder holds the file, nothing is opened and FConnected is not set.
TModGBIF::TModGBIF(MainWindowServices& mainWindow) : FMainWindow(mainWindow)
{
    QString list = mainWindow.Registry().ReadString(QStringLiteral("General"),
                                                    QStringLiteral("PrivateDatabaseFolder"));
    if (list.trimmed().isEmpty())
        list = fs::WithTrailingDelimiter(mainWindow.ApplicationFolder()) + QStringLiteral("Db/");
    for (QString folder : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Folders may be written between double quotes; these are not part of the path.
        folder = folder.remove(QLatin1Char('"')).trimmed();
        if (folder.isEmpty()) continue;
        const QString path = fs::WithTrailingDelimiter(folder) + GbifDatabaseFileName;
        if (!QFileInfo(path).isFile()) continue;
        DB.SetDatabaseName(path);
        DB.Open();
        FConnected = true;
        break;
    }
}

TModGBIF::~TModGBIF()
{
    if (DB.Connected()) DB.Close();
}

// Works through a connection of its own, so the database that this object has open is not
// replaced.
void TModGBIF::CreateDatabase(const QString& fileName)
{
    TDISQLite3Database db(fileName);
    db.CreateDatabase();
    // Other methods lean on this schema. The UNIQUE name and code let SpeciesID and GridID find an
    // existing row through a failed insert. The index on gbifID is not unique, so the import
    // deletes before it inserts. The columns of trimmaps are read by position in GetCoordinates,
    // so a new column belongs at the end.
    db.Execute(QStringLiteral(
        "CREATE TABLE species (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
        "species_nr INTEGER);"
        "CREATE TABLE grids (id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE);"
        "CREATE TABLE distributiondata (ID INTEGER PRIMARY KEY, gbifID INTEGER, "
        "speciesID INTEGER NOT NULL, gridID INTEGER, country_code TEXT, year INTEGER, "
        "longitude REAL, latitude REAL, coordinate_precision INTEGER, basis_of_record INTEGER);"
        "CREATE INDEX distributiondata_gbifid ON distributiondata (gbifID);"
        "CREATE INDEX distributiondata_species ON distributiondata (speciesID);"
        "CREATE INDEX distributiondata_grid ON distributiondata (gridID);"
        "CREATE TABLE specieshabitattypes (habtype TEXT NOT NULL CHECK (length(habtype) <= 4), "
        "speciesID INTEGER NOT NULL, required INTEGER, minnrofspecies INTEGER "
        "CHECK (minnrofspecies BETWEEN -128 AND 127), exclude INTEGER);"
        "CREATE TABLE trimmaps (habtype TEXT, source INTEGER, taxonid INTEGER, gid INTEGER, "
        "x INTEGER, y INTEGER, exclude INTEGER);"));
    db.Close();
}

// ------------------------------------------------------------ distribution queries

void TModGBIF::GetHabitattypes(QStringList& list)
{
    // Codes are appended to the list; what it already holds stays.
    auto st = DB.Prepare(QStringLiteral("SELECT DISTINCT habtype FROM specieshabitattypes ORDER BY 1"));
    while (st->Step() == TDISQLite3Statement::StepRow) list << st->Column_Str(0);
}

// The item's ID is the database's own species id, and ID_ carries species_nr, with 0 for a species
// that has no number.
void TModGBIF::GetSpecies(TPickList& pickList)
{
    auto st = DB.Prepare(QStringLiteral("SELECT id, name, species_nr FROM species ORDER BY 2"));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto item = std::make_unique<TPickItem>(st->Column_Int(0), st->Column_Str(1));
        item->ID_ = st->Column_IsNull(2) ? 0 : st->Column_Int(2);
        pickList.Add(std::move(item));
    }
}

// Appends the species of a habitat type and returns the least number of them that must occur
// together. That threshold is the highest minnrofspecies among the rows, which the descending
// order puts first; -1 means that the type has no species.
qint8 TModGBIF::GetSpecies(const QString& habitatType, TOwnedList<TGBIFSpecies>& species)
{
    auto st = DB.Prepare(QStringLiteral(
        "SELECT speciesID, required, minnrofspecies FROM specieshabitattypes WHERE exclude ISNULL "
        "AND habtype = ? ORDER BY 3 DESC"));
    // The table holds codes of at most four characters, so a longer code is looked up by its first
    // four: "91E0C" finds the rows of "91E0".
    st->Bind_Str(1, habitatType.left(4));
    qint8 threshold = -1;
    bool first = true;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto s = std::make_unique<TGBIFSpecies>();
        s->ID = quint32(st->Column_Int64(0));
        s->Required = st->Column_Int(1) == 1;
        // The clamp keeps the value within qint8, also in a database made without the CHECK on
        // this column.
        if (first) threshold = qint8(std::clamp(st->Column_Int(2), -128, 127));
        first = false;
        species.push_back(std::move(s));
    }
    return threshold;
}

// Builds one of two queries from the same conditions: grid cells in which enough different species
// occur, or the single occurrences with their coordinates. The parameters are numbered because a
// condition can appear twice in the text, yet needs one bound value.
void TModGBIF::GetGeometries(TOwnedList<TCoordinate>& coordinates, const TQuery& q)
{
    // An empty species list gives no result, and coordinates stays as it was.
    if (q.SpeciesIDs.empty()) return;
    // ?1 the minimum year, ?2 the precision, ?3 the threshold, ?4 the number of required species.
    QString where = q.MinYear != 0
                        ? QStringLiteral("(distributiondata.year >= ?1)")
                        : QStringLiteral("(distributiondata.year >= 1950 OR distributiondata.year "
                                         "ISNULL)");
    // The ids are written into the text as a list, since the number of values varies; the single
    // values are bound.
    if (!q.BasisOfRecord.empty())
        where += QStringLiteral(" AND distributiondata.basis_of_record IN (%1)")
                     .arg(sqlite::IdList(q.BasisOfRecord));
    where += q.CoordinatePrecision > 0
                 ? QStringLiteral(" AND (distributiondata.coordinate_precision <= ?2 OR "
                                  "distributiondata.coordinate_precision ISNULL)")
                 : QString();
    QString extra;
    // Limits the result to cells that also pass the test on required species, under the same year,
    // basis and precision conditions. Just the grid query below puts this part in.
    if (!q.RequiredSpecies.empty())
        extra = QStringLiteral(
                    " AND distributiondata.GridID IN (SELECT DISTINCT GridID FROM distributiondata "
                    "WHERE %1 AND SpeciesID IN (%2) GROUP BY 1 HAVING "
                    "COUNT(distributiondata.SpeciesID) >= ?4) ")
                    .arg(where, sqlite::IdList(q.RequiredSpecies));
    const QString species = sqlite::IdList(q.SpeciesIDs);
    QString sql;
    // The inner DISTINCT reduces a cell to one row per species before the outer query counts. With
    // a threshold of 3, a cell with ten records of two species counts 2 and is dropped. In both
    // queries the inner join leaves out rows without a grid, such as those GetJSON stores.
    if (q.Grids)
        sql = QStringLiteral(
                  "SELECT gridid, gridcode FROM (SELECT DISTINCT grids.id AS gridid, grids.code AS "
                  "gridcode, distributiondata.SpeciesID FROM distributiondata INNER JOIN grids ON "
                  "distributiondata.GridID = grids.ID WHERE distributiondata.SpeciesID IN (%1) AND "
                  "%2 %3) GROUP BY 1 HAVING COUNT(SpeciesID) >= ?3")
                  .arg(species, where, extra);
    else
        sql = QStringLiteral(
                  "SELECT distributiondata.gridid, grids.code AS gridcode, "
                  "distributiondata.longitude, distributiondata.latitude FROM distributiondata "
                  "INNER JOIN grids ON distributiondata.GridID = grids.ID WHERE speciesID IN (%1) "
                  "AND %2")
                  .arg(species, where);
    auto st = DB.Prepare(sql);
    const int values[] = {q.MinYear, q.CoordinatePrecision, q.Threshold,
                          int(q.RequiredSpecies.size())};
    // SQLite reports the highest parameter number here, not how many appear. With no minimum year
    // and no precision, a grid query without required species has just ?3, the count is 3, and ?1
    // and ?2 are bound without effect. The array must therefore stay in the order of the numbers.
    for (int i = 1; i <= st->Bind_ParameterCount(); ++i) st->Bind_Int(i, values[i - 1]);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto c = std::make_unique<TCoordinate>();
        c->GID = st->Column_Int64(0);
        // WKT carries the six-digit grid code here, not a geometry; StoreTrimmapsRecords reads it
        // back as such.
        c->WKT = st->Column_Str(1);
        // Longitude and latitude exist just in the query for single occurrences; the grid query
        // has two columns.
        if (!q.Grids) {
            c->X = st->Column_Double(2);
            c->Y = st->Column_Double(3);
        }
        coordinates.push_back(std::move(c));
    }
}

// ------------------------------------------------------------ maintenance

QString TModGBIF::GridCode(double longitude, double latitude)
{
    // Projects to EPSG 3035 and joins the whole tens of kilometres of x and y. For x = 4021234 and
    // y = 3099999 these are 402 and 309, giving "402309". An empty text means that the place has
    // no cell, which the import takes as a reason to skip the record.
    double x = 0, y = 0;
    try {
        CoordinateConversion::TransformEPSG(4326, 3035, longitude, latitude, x, y);
    } catch (const gis::Error&) {
        return {};
    }
    if (!std::isfinite(x) || !std::isfinite(y)) return {};
    const QString code = GeneralFunctions::ZeroPad(qint64(std::trunc(x / 10000)), 3) +
                         GeneralFunctions::ZeroPad(qint64(std::trunc(y / 10000)), 3);
    // Three digits each is all the code can hold: a minus sign, or a coordinate from 10000000
    // metres up with its fourth digit, would break the split that CellCentre makes after the
    // third.
    if (code.contains(QLatin1Char('-')) || code.size() != 6) return {};
    return code;
}

// Finds the id of a grid code, adding the code when it is new. The insert is tried first; a known
// code violates the UNIQUE constraint, and the select then finds its row. SQLite undoes just the
// failed statement, so a surrounding transaction goes on. The result is -1 when neither works.
qint64 TModGBIF::GridID(const QString& code)
{
    auto insert = DB.Prepare(QStringLiteral("INSERT INTO grids (code) VALUES (?)"));
    insert->Bind_Str(1, code);
    try {
        insert->Step();
        return DB.LastInsertRowID();
    } catch (const ESQLite3Error&) {
    }
    auto st = DB.Prepare(QStringLiteral("SELECT id FROM grids WHERE code = ?"));
    st->Bind_Str(1, code);
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Int64(0) : -1;
}

// Works like GridID, by insert first and select after a failure. A new species gets no species_nr,
// so the lists that ask for that number leave it out until it is filled in.
qint64 TModGBIF::SpeciesID(const QString& name)
{
    // A failed name lookup arrives here as an empty text; without this test it would create a
    // species with no name.
    if (name.isEmpty()) return -1;
    auto insert = DB.Prepare(QStringLiteral("INSERT INTO species (name) VALUES (?)"));
    insert->Bind_Str(1, name);
    try {
        insert->Step();
        return DB.LastInsertRowID();
    } catch (const ESQLite3Error&) {
    }
    auto st = DB.Prepare(QStringLiteral("SELECT id FROM species WHERE name = ?"));
    st->Bind_Str(1, name);
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Int64(0) : -1;
}

// Handles the archives of a folder one by one, each in its own transaction. A failure adds a
// message and the loop goes on to the next archive. An imported archive is moved to a subfolder,
// which the listing does not enter, so a later run does not read it again; a failed one stays for
// another try.
TModGBIF::TZipImportResult TModGBIF::ImportZipFiles(
    const QString& folder, const std::function<void(int)>& progress,
    const std::function<QString(const QString&)>& taxonName)
{
    TZipImportResult result;
    const QDir dir(folder);
    // Sorted by name, so the outcome is predictable when two archives hold the same record: the
    // later one replaces the row of the earlier one.
    const QStringList archives = dir.entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
    // A caller can supply its own lookup for taxon names; otherwise the web service is asked.
    const auto nameOf = [&](const QString& key) {
        return taxonName ? taxonName(key) : GetTaxonName(key);
    };
    for (int i = 0; i < archives.size(); ++i) {
        // Reported before the archive is handled: with three archives the values are 33, 66 and
        // 100.
        if (progress) progress(int((i + 1) * 100 / archives.size()));
        const QString archive = dir.filePath(archives.at(i));
        // The archive's occurrence file, unpacked into a private folder beside it.
        const QString work = dir.filePath(QStringLiteral(".gbif-") +
                                          QUuid::createUuid().toString(QUuid::WithoutBraces));
        QString textFile;
        try {
            // The whole listing is checked before anything is written to disk, so a refused
            // archive leaves no unpacked files.
            const QList<archives::Entry> entries = archives::List(archive);
            QList<archives::Entry> files;
            for (const archives::Entry& e : entries) {
                // An archive with an entry that would land outside is refused as a whole.
                if (e.IsLink)
                    Fail(QStringLiteral("%1: the entry %2 is a link").arg(archives.at(i), e.Name));
                // Called for its check alone; the name it returns is not used.
                archives::TargetName(archive, e, true);
                if (!e.IsFolder) files << e;
            }
            QString wanted;
            // A single file is accepted under any name. With more files, one must be named exactly
            // "occurrence.txt", and the same name inside a folder of the archive does not count.
            if (files.size() == 1) wanted = files.first().Name;
            else
                for (const archives::Entry& e : files)
                    if (e.Name == QLatin1String("occurrence.txt")) wanted = e.Name;
            if (wanted.isEmpty())
                Fail(QStringLiteral("%1 holds no occurrence.txt").arg(archives.at(i)));
            archives::ExtractOptions options;
            // Limits the unpacking to the one file that is read.
            options.Only = {wanted};
            const QStringList written = archives::Extract(archive, work, options);
            if (written.isEmpty()) Fail(QStringLiteral("%1: nothing extracted").arg(archives.at(i)));
            textFile = written.first();
        } catch (const std::exception& e) {
            // Removes whatever was unpacked before the failure; nothing has been written to the
            // database at this point.
            QDir(work).removeRecursively();
            result.Messages << MessageOf(e);
            continue;
        }

        QFile file(textFile);
        if (!file.open(QIODevice::ReadOnly)) {
            result.Messages << QStringLiteral("%1 could not be read").arg(archives.at(i));
            QDir(work).removeRecursively();
            continue;
        }
        fs::LineReader lines(file, MaxLineBytes);
        // A read error can end the lines just as the end of the file does, so it has to be asked
        // for. The exception leads to the rollback below.
        const auto checkRead = [&] {
            if (lines.Failed())
                Fail(QStringLiteral("%1 could not be read to its end: %2")
                         .arg(archives.at(i), lines.ErrorString()));
        };
        // One transaction for the whole archive, so that a failure halfway leaves none of its rows
        // behind.
        DB.StartTransaction();
        try {
            bool tooLong = false;
            const QByteArray headerLine = lines.Next(tooLong);
            checkRead();
            if (tooLong)
                Fail(QStringLiteral("%1 has a header line longer than %2 bytes")
                         .arg(archives.at(i))
                         .arg(MaxLineBytes));
            const std::array<int, iCount> cols =
                HeaderColumns(QString::fromUtf8(headerLine).split(QLatin1Char('\t')));
            bool complete = true;
            // The loop stops before iPrecision because that column is optional. A missing item is
            // reported by its number in TItem, so "Missing: 2" stands for the longitude. An
            // incomplete header does not fail the archive: its lines are counted as skipped.
            for (int item = iKey; item < iPrecision; ++item)
                if (cols[item] == -1) {
                    result.Messages << QStringLiteral("Missing: ") + QString::number(item);
                    complete = false;
                }
            // Removing the old row first makes a repeated import replace records instead of
            // doubling them, as gbifID itself may occur more than once.
            auto del = DB.Prepare(QStringLiteral("DELETE FROM distributiondata WHERE gbifID = ?"));
            auto insert = DB.Prepare(QStringLiteral(
                "INSERT INTO distributiondata (gbifID, speciesID, gridID, country_code, year, "
                "longitude, latitude, coordinate_precision, basis_of_record) VALUES "
                "(?,?,?,?,?,?,?,?,?)"));
            // Set from the first line whose taxon key leads to a name and then kept, so that the
            // lookup is not repeated and the archive's rows all go to one species.
            qint64 species = -1;
            qint64 stored = 0, skipped = 0;  // counted in the result once committed
            while (!lines.AtEnd()) {
                const QByteArray raw = lines.Next(tooLong);
                if (tooLong) {  // an over-long line is passed over
                    ++skipped;
                    continue;
                }
                // Blank lines, such as one at the end of the file, are not counted as skipped.
                if (raw.isEmpty()) continue;
                if (!complete) {
                    ++skipped;
                    continue;
                }
                const QStringList v = QString::fromUtf8(raw).split(QLatin1Char('\t'));
                // Gives an empty text for a missing column and for a line with fewer fields than
                // the header, so the checks below need no bounds tests.
                const auto at = [&](TItem item) {
                    const int c = cols[item];
                    return c >= 0 && c < v.size() ? v.at(c).trimmed() : QString();
                };
                try {
                    if (species == -1) species = SpeciesID(nameOf(at(iTaxonKey)));
                    const QString lonText = at(iLongitude), latText = at(iLatitude);
                    const int basis = BasisCode(at(iBasis));
                    const QString country = at(iCountry);
                    if (lonText.isEmpty() || latText.isEmpty() || basis == 0 ||
                        ExcludedCountry(country) || species == -1) {
                        ++skipped;
                        continue;
                    }
                    double lon = 0, lat = 0;
                    if (!ReadNumber(lonText, lon)) lon = 0;
                    if (!ReadNumber(latText, lat)) lat = 0;
                    // Setting both to 0 marks the place as unusable for the next test. The digits
                    // are asked for just where both values are positive: 5.12 with 52.1234 is
                    // dropped, while -5.12 with 52.1234 is kept.
                    if (lon > 0 && lat > 0 && !(PreciseEnough(lonText) && PreciseEnough(latText)))
                        lon = lat = 0;
                    if ((lon == 0 && lat == 0) || std::abs(lat) > 90 || std::abs(lon) > 180) {
                        ++skipped;
                        continue;
                    }
                    const QString code = GridCode(lon, lat);
                    // A record needs a cell here, so a place that GridCode cannot express is
                    // skipped although its coordinates are valid.
                    const qint64 grid = code.isEmpty() ? -1 : GridID(code);
                    if (grid == -1) {
                        ++skipped;
                        continue;
                    }
                    bool ok = false;
                    const qint64 key = at(iKey).toLongLong(&ok);
                    if (!ok) {
                        ++skipped;
                        continue;
                    }
                    const QString yearText = at(iYear);
                    int year = 0;
                    // An empty year is accepted and stored as NULL; a text that is no whole number
                    // drops the record.
                    if (!yearText.isEmpty()) {
                        year = yearText.toInt(&ok);
                        if (!ok) {
                            ++skipped;
                            continue;
                        }
                    }
                    double precision = 0;
                    // The bound keeps the conversion to int below within range. An absent,
                    // unreadable or larger value is stored as NULL and does not drop the record;
                    // 12.7 becomes 12.
                    const bool hasPrecision =
                        cols[iPrecision] >= 0 && ReadNumber(at(iPrecision), precision) &&
                        std::abs(precision) < 2147483647.0;
                    // Comes after the checks, so a line that they reject leaves an earlier row
                    // with the same gbifID in place.
                    del->Bind_Int64(1, key);
                    del->StepAndReset();
                    insert->Bind_Int64(1, key);
                    insert->Bind_Int64(2, species);
                    insert->Bind_Int64(3, grid);
                    if (country.isEmpty()) insert->Bind_Null(4);
                    else insert->Bind_Str(4, country);
                    if (yearText.isEmpty()) insert->Bind_Null(5);
                    else insert->Bind_Int(5, year);
                    insert->Bind_Double(6, lon);
                    insert->Bind_Double(7, lat);
                    if (hasPrecision) insert->Bind_Int(8, int(std::trunc(precision)));
                    else insert->Bind_Null(8);
                    insert->Bind_Int(9, basis);
                    insert->StepAndReset();
                    ++stored;
                } catch (const std::exception&) {
                    // SQLite refuses to bind values to a statement that has been stepped and not
                    // reset, so without these calls the failure of one line would carry over to
                    // the next.
                    insert->Reset();
                    del->Reset();
                    ++skipped;
                }
            }
            // Needed before the commit, or a file that broke off halfway would be stored as if it
            // were complete.
            checkRead();
            file.close();
            DB.Commit();
            // The totals grow after the commit, so a rolled-back archive adds nothing to them.
            ++result.Archives;
            result.Stored += stored;
            result.Skipped += skipped;
        } catch (const std::exception& e) {
            // The error may have ended the transaction already, hence the test before the
            // rollback.
            if (DB.InTransaction()) DB.Rollback();
            result.Messages << MessageOf(e);
            QDir(work).removeRecursively();
            continue;
        }
        QDir(work).removeRecursively();
        // The move follows the commit. If it fails, the rows stay stored, and importing the
        // archive again replaces them by their gbifID.
        dir.mkpath(ImportedFolderName);
        const QString target = dir.filePath(ImportedFolderName + QLatin1Char('/') + archives.at(i));
        // One rename replaces an earlier archive of the same name: when it fails, both stay.
        std::error_code renamed;
        std::filesystem::rename(QFile::encodeName(archive).toStdString(),
                                QFile::encodeName(target).toStdString(), renamed);
        if (renamed)
            result.Messages << QStringLiteral("%1 could not be moved into %2")
                                   .arg(archives.at(i), ImportedFolderName);
    }
    // Sets the caller's progress back to 0 once the work is done.
    if (progress) progress(0);
    return result;
}

// The host from the settings, or the default when that is empty. It is read at each request, so a
// changed setting works without a restart.
QString TModGBIF::ApiHost() const
{
    const QString host = FMainWindow.Registry().ReadString(SettingsSection, ApiHostKey).trimmed();
    return host.isEmpty() ? DefaultApiHost : host;
}

// Fetches one answer as raw bytes; errors reach the caller as exceptions.
QByteArray TModGBIF::Get(const QString& pathAndQuery)
{
    net::HttpOptions options;
    options.ConnectTimeoutMs = 15000;
    options.IdleTimeoutMs = 30000;
    net::HttpClient client(options);
    QElapsedTimer clock;
    clock.start();
    // Limits the size of the answer and its total time, 120 seconds. The idle time-out alone would
    // not notice an answer that keeps trickling in slowly.
    client.SetProgress([&clock](qint64 received, qint64) {
        return received <= MaxAnswerBytes && clock.elapsed() < 120000;
    });
    // The paths begin with a slash, so slashes at the end of the host are cut to avoid a double
    // one in the address.
    QString host = ApiHost();
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    return client.Get(host + pathAndQuery);
}

// Fetches and stores one page of occurrences. With theSpeciesID at -1 the species is found or
// created from the first usable record, and the caller can pass the id on to the next page. On
// failure the error is shown, both reference parameters get their old values back and the result
// is false.
bool TModGBIF::GetJSON(qint64 taxonKey, int offset, int& theImported, qint64& theSpeciesID)
{
    // Kept for the failure path: the rollback may remove a species row made in this call, and its
    // id must then not stay with the caller.
    const int imported = theImported;
    const qint64 speciesID = theSpeciesID;
    try {
        // The request comes before the transaction starts, so the database is not locked while
        // waiting for the network.
        const QJsonArray elements =
            Elements(Get(QStringLiteral("/v0.9/occurrence/search?taxonKey=%1&offset=%2&limit=%3")
                             .arg(taxonKey)
                             .arg(offset)
                             .arg(OccurrenceSearchPageSize)));
        DB.StartTransaction();
        // The key from the service becomes the primary key ID, whereas the zip import writes it to
        // gbifID. No grid is set here.
        auto insert = DB.Prepare(QStringLiteral(
            "INSERT INTO distributiondata (ID, speciesID, country_code, year, longitude, latitude, "
            "coordinate_precision, basis_of_record) VALUES (?,?,?,?,?,?,?,?)"));
        for (const QJsonValue& value : elements) {
            const QJsonObject o = value.toObject();
            const qint64 key = o.value(QStringLiteral("key")).toInteger(-1);
            const QString name = o.value(QStringLiteral("scientificName")).toString();
            const int code = BasisCode(o.value(QStringLiteral("basisOfRecord")).toString().toUpper());
            // A year that no int holds, or a place off the globe, is no occurrence to keep.
            const double yearNumber = JsonNumber(FirstOf(o, {"occurrenceYear", "year"}), -1);
            int year = 0;
            // An absent year arrives as -1, passes this test and is stored as NULL below.
            if (!GeneralFunctions::TryToInt(yearNumber, year)) continue;
            const QString country = FirstOf(o, {"country", "countryCode"}).toString();
            const double lon = JsonNumber(FirstOf(o, {"longitude", "decimalLongitude"}), 0);
            const double lat = JsonNumber(FirstOf(o, {"latitude", "decimalLatitude"}), 0);
            // Done before the filter, so the species can come from a record that is itself
            // dropped.
            if (theSpeciesID == -1) theSpeciesID = SpeciesID(name);
            // Stricter than the zip import: preserved specimens, code 3, are left out, and so are
            // places at or south of 32 degrees north. A missing latitude was read as 0 and falls
            // out by the same test, and a missing key by its -1.
            if (theSpeciesID == -1 || code == 0 || code == 3 || ExcludedCountry(country) ||
                lat <= 32 || lat > 90 || std::abs(lon) > 180 || key < 0)
                continue;
            insert->Bind_Int64(1, key);
            insert->Bind_Int64(2, theSpeciesID);
            if (country.isEmpty()) insert->Bind_Null(3);
            else insert->Bind_Str(3, country);
            if (year == -1) insert->Bind_Null(4);
            else insert->Bind_Int(4, year);
            insert->Bind_Double(5, lon);
            insert->Bind_Double(6, lat);
            // The precision is not taken from the answer. GetGeometries accepts such rows, but
            // both methods that compare coordinate_precision without allowing for NULL leave them
            // out when they filter on it.
            insert->Bind_Null(7);
            insert->Bind_Int(8, code);
            insert->StepAndReset();
            ++theImported;
        }
        DB.Commit();
        return true;
    } catch (const std::exception& e) {
        if (DB.InTransaction()) DB.Rollback();
        theImported = imported;
        theSpeciesID = speciesID;
        GeneralFunctions::ShowError(MessageOf(e));
        return false;
    }
}

// Asks the service for the best match of a name and returns its key, or -1 when there is none or
// the request fails. Both texts are outputs; aScientificName becomes a description of several
// lines for display and no longer a bare name.
qint64 TModGBIF::GetTaxonKey(const QString& name, QString& aScientificName,
                             QString& aAcceptedName)
{
    qint64 key = -1;
    try {
        const QJsonArray elements = Elements(Get(QStringLiteral("/v1/species/match?verbose=true&name=") +
                                                 net::EncodeUrlComponent(name)));
        for (const QJsonValue& value : elements) {
            const QJsonObject o = value.toObject();
            // The key of the species comes first; usageKey serves when the answer has none.
            const QJsonValue k = FirstOf(o, {"speciesKey", "usageKey"});
            if (k.isDouble()) key = k.toInteger();
            aScientificName = o.value(QStringLiteral("scientificName")).toString();
            const bool synonym = o.value(QStringLiteral("synonym")).toBool();
            const QString flag = synonym ? QStringLiteral("true") : QStringLiteral("false");
            const int confidence = o.value(QStringLiteral("confidence")).toInt();
            // For a synonym the accepted name is taken from the answer's "species". Otherwise it
            // is the name as the caller gave it, not the spelling in the answer.
            if (synonym) {
                aAcceptedName = o.value(QStringLiteral("species")).toString();
                aScientificName += QStringLiteral("\n= ") + aAcceptedName;
            } else {
                aAcceptedName = name;
            }
            aScientificName += QStringLiteral("\nSynonym: %1\nConfidence: %2").arg(flag).arg(confidence);
        }
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(MessageOf(e));
    }
    return key;
}

// Returns the name without its author. A failed request is shown to the user and gives an empty
// text, which SpeciesID turns into -1.
QString TModGBIF::GetTaxonName(const QString& taxonKey)
{
    QString result;
    try {
        // The key comes as text from a download, so it is trimmed and encoded before it becomes
        // part of the path.
        const QJsonArray elements =
            Elements(Get(QStringLiteral("/v1/species/") + net::EncodeUrlComponent(taxonKey.trimmed())));
        for (const QJsonValue& value : elements)
            result = value.toObject().value(QStringLiteral("canonicalName")).toString();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(MessageOf(e));
        return {};
    }
    return result;
}

// Gives -1 both for an unknown species and for one without a number.
int TModGBIF::GetSpeciesNr(qint64 speciesID)
{
    auto st = DB.Prepare(QStringLiteral("SELECT species_nr FROM species WHERE id = ?"));
    st->Bind_Int64(1, speciesID);
    if (st->Step() == TDISQLite3Statement::StepRow && !st->Column_IsNull(0)) return st->Column_Int(0);
    return -1;
}

// Entries have the form number=name, for example "12=Carex nigra". The number is the species id in
// mode 1 and species_nr otherwise; species without species_nr are left out in both.
void TModGBIF::GetSpecies(QStringList& list, quint8 mode)
{
    auto st = DB.Prepare(mode == 1 ? QStringLiteral("SELECT id, name FROM species WHERE "
                                                    "species_nr IS NOT NULL ORDER BY 2")
                                   : QStringLiteral("SELECT species_nr, name FROM species WHERE "
                                                    "species_nr IS NOT NULL ORDER BY 2"));
    while (st->Step() == TDISQLite3Statement::StepRow)
        list << QString::number(st->Column_Int64(0)) + QLatin1Char('=') + st->Column_Str(1);
}

// The join keeps just the taxa whose number occurs as species_nr, so trim map records stored
// without a taxon drop out unless a species has number 0.
void TModGBIF::GetSpecies(const QString& habitatType, TArrayOfCardinal& taxa)
{
    auto st = DB.Prepare(QStringLiteral(
        "SELECT DISTINCT taxonid FROM trimmaps INNER JOIN species ON "
        "species.species_nr=trimmaps.taxonid WHERE habtype = ?"));
    st->Bind_Str(1, habitatType);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const qint64 taxon = st->Column_Int64(0);
        // Tested before the cast, which would otherwise turn a negative number into a large
        // valid-looking one.
        if (taxon >= 0 && taxon <= 0xFFFFFFFFLL) taxa << quint32(taxon);
    }
}

// Returns the observations, basis code 2, of a species in EPSG 3035 metres. A row without a
// precision fails the comparison with NULL and is left out. The gbifID travels in
// PlotObservationID.
void TModGBIF::GetCoordinates(int speciesNr, quint16 precision,
                              TOwnedList<TCoordinate>& coordinates)
{
    auto st = DB.Prepare(QStringLiteral(
        "SELECT distributiondata.gbifID, distributiondata.Longitude, distributiondata.Latitude, "
        "distributiondata.year FROM distributiondata INNER JOIN species ON "
        "distributiondata.SpeciesID = species.ID WHERE species.Species_nr = ? AND "
        "distributiondata.Basis_of_record = 2 AND distributiondata.Coordinate_precision <= ?"));
    st->Bind_Int(1, speciesNr);
    st->Bind_Int(2, precision);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto c = std::make_unique<TCoordinate>();
        c->PlotObservationID = st->Column_Int64(0);
        CoordinateConversion::TransformEPSG(4326, 3035, st->Column_Double(1),
                                            st->Column_Double(2), c->X, c->Y);
        c->EPSG = 3035;
        c->Year = st->Column_IsNull(3) ? 0 : st->Column_Int(3);
        coordinates.push_back(std::move(c));
    }
}

// Returns longitude and latitude unprojected, unlike the overload by species number. Rows without
// a year never satisfy the comparison and are left out. The precision limit is exclusive here, and
// rows without a precision pass just when no limit is set.
void TModGBIF::GetCoordinates(qint64 speciesID, int minYear, int precision,
                              const std::vector<int>& basisOfRecord,
                              TOwnedList<TCoordinate>& coordinates)
{
    QString sql = QStringLiteral("SELECT longitude, latitude, coordinate_precision FROM "
                                 "distributiondata WHERE speciesID = ?1 AND year >= ?2");
    if (!basisOfRecord.empty())
        sql += QStringLiteral(" AND basis_of_record IN (%1)").arg(sqlite::IdList(basisOfRecord));
    if (precision > 0) sql += QStringLiteral(" AND coordinate_precision < ?3");
    auto st = DB.Prepare(sql);
    st->Bind_Int64(1, speciesID);
    st->Bind_Int(2, minYear);
    // Bound under the same condition that put ?3 into the text; SQLite reports an error for a
    // parameter that the statement does not have.
    if (precision > 0) st->Bind_Int(3, precision);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto c = std::make_unique<TCoordinate>();
        c->PlotObservationID = -1;
        c->X = st->Column_Double(0);
        c->Y = st->Column_Double(1);
        // -1 stands for an unknown uncertainty, so that it is not mistaken for 0 metres.
        c->Uncertainty = st->Column_IsNull(2) ? -1 : st->Column_Int(2);
        coordinates.push_back(std::move(c));
    }
}

// ------------------------------------------------------------ trim maps

void TModGBIF::GetCoordinates(const QString& habitatType, TOwnedList<TTrimmapsPlot>& plots)
{
    // The columns are read by their position in the table as CreateDatabase defines it. Records
    // marked as excluded are returned too, and without their mark.
    auto st = DB.Prepare(QStringLiteral("SELECT * FROM trimmaps WHERE habtype = ?"));
    st->Bind_Str(1, habitatType);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto p = std::make_unique<TTrimmapsPlot>();
        p->Habtype = st->Column_Str(0);
        p->Source = quint8(st->Column_Int(1));
        p->TaxonID = quint32(st->Column_Int64(2));
        p->ID = st->Column_Int64(3);
        p->X = st->Column_Int(4);
        p->Y = st->Column_Int(5);
        plots.push_back(std::move(p));
    }
}

void TModGBIF::GetTrimMapsData(const QString& habitatType, quint32 taxonNr,
                               TOwnedList<TTrimmapsPlot>& plots)
{
    // Leaves out what UpdateTrimmapsData has marked. DISTINCT merges repeated records of the same
    // place, and both bounds are in EPSG 3035 metres.
    auto st = DB.Prepare(QStringLiteral(
        "SELECT DISTINCT source, taxonid, gid, x, y FROM trimmaps WHERE exclude ISNULL AND "
        "habtype = ? AND taxonid = ? AND x > 2500000 AND y > 1200000"));
    st->Bind_Str(1, habitatType);
    st->Bind_Int64(2, taxonNr);
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto p = std::make_unique<TTrimmapsPlot>();
        p->Habtype = habitatType;
        p->Source = quint8(st->Column_Int(0));
        p->TaxonID = quint32(st->Column_Int64(1));
        p->ID = st->Column_Int64(2);
        p->X = st->Column_Int(3);
        p->Y = st->Column_Int(4);
        // The prefix keeps codes from different sources apart, as the same number can occur in
        // both.
        p->PlotCode = (p->Source == 1 ? QStringLiteral("P_") : QStringLiteral("G_")) +
                      QString::number(p->ID);
        plots.push_back(std::move(p));
    }
}

namespace {

// The centre of the 10 km cell of a six-digit code in EPSG 3035; false for any other text.
bool CellCentre(const QString& code, int& x, int& y)
{
    // The inverse of GridCode, up to the position within the cell: "402309" gives 4025000 and
    // 3095000. The digits are compared one by one so that a sign or a blank does not slip through
    // the number conversion. On false, x and y are left unchanged.
    if (code.size() != 6) return false;
    for (const QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    x = code.left(3).toInt() * 10000 + 5000;
    y = code.mid(3).toInt() * 10000 + 5000;
    return true;
}

}  // namespace

// Adds the known cells that theGrids10km does not list yet. The list is input and output: the
// codes added here are appended, so a second call with the same list adds nothing.
void TModGBIF::GetAllGrids(TOwnedList<TTrimmapsPlot>& plots, QStringList& theGrids10km)
{
    // A set beside the list, for quick lookups; both must get each new code.
    QSet<QString> known(theGrids10km.begin(), theGrids10km.end());
    auto st = DB.Prepare(QStringLiteral("SELECT id, code FROM grids"));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const QString code = st->Column_Str(1);
        int x = 0, y = 0;
        if (known.contains(code) || !CellCentre(code, x, y)) continue;
        auto p = std::make_unique<TTrimmapsPlot>();
        p->ID = st->Column_Int64(0);
        p->PlotCode = QStringLiteral("G_") + QString::number(p->ID);
        p->X = x;
        p->Y = y;
        p->Grid10km = code;
        p->Source = 2;
        plots.push_back(std::move(p));
        known.insert(code);
        theGrids10km << code;
    }
}

// Stores places as trim map records and returns how many were written. The place is found in one
// of three ways: for source 1 from the centroid of the WKT in the record's own system, otherwise
// with a taxon from longitude and latitude, and without one, taxonID -1, from the grid code in
// WKT. Records without a usable place are passed over.
int TModGBIF::StoreTrimmapsRecords(const QString& habitatType, quint8 source, qint64 taxonID,
                                   const TOwnedList<TCoordinate>& coordinates)
{
    int stored = 0;
    sqlite::Transaction transaction(DB);
    auto insert = DB.Prepare(QStringLiteral(
        "INSERT INTO trimmaps (habtype, source, taxonid, gid, x, y) VALUES (?, ?, ?, ?, ?, ?)"));
    for (const auto& c : coordinates) {
        try {
            // Starting from NaN lets a branch that finds no place simply do nothing; the finite
            // test below then drops the record.
            double x = qQNaN(), y = qQNaN();
            if (source == 1) {
                TExtentRecord extent;
                double cx = qQNaN(), cy = qQNaN();
                CoordinateConversion::WktCentroidExtent(c->WKT, extent, cx, cy);
                if (std::isfinite(cx) && std::isfinite(cy))
                    CoordinateConversion::TransformEPSG(c->EPSG, 3035, cx, cy, x, y);
            } else if (taxonID != -1) {
                CoordinateConversion::TransformEPSG(4326, 3035, c->X, c->Y, x, y);
            } else {
                int cx = 0, cy = 0;
                if (CellCentre(c->WKT.trimmed(), cx, cy)) {
                    x = cx;
                    y = cy;
                }
            }
            // The bound of 2e9 keeps the coordinates within an int, which is how the trim map
            // queries read them back.
            if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 2e9 || std::abs(y) > 2e9)
                continue;
            insert->Bind_Str(1, habitatType);
            insert->Bind_Int(2, source);
            // No taxon is stored as 0, because the reading methods cast to an unsigned type, where
            // -1 would become 4294967295.
            insert->Bind_Int64(3, taxonID == -1 ? 0 : taxonID);
            insert->Bind_Int64(4, c->GID);
            insert->Bind_Int64(5, qint64(std::floor(x)));
            insert->Bind_Int64(6, qint64(std::floor(y)));
            insert->StepAndReset();
            ++stored;
        } catch (const std::exception&) {
            // Makes the statement ready for the next record after a failure; the failed one is not
            // counted.
            insert->Reset();
        }
    }
    transaction.Commit();
    return stored;
}

// Marks the plots whose Exclude is set. A plot without it is passed over, so this method cannot
// take a mark away again.
void TModGBIF::UpdateTrimmapsData(const TOwnedList<TTrimmapsPlot>& plots)
{
    sqlite::Transaction transaction(DB);
    // Habitat type, source, taxon and gid together identify the records, so several rows that
    // share them are marked at once.
    auto update = DB.Prepare(QStringLiteral(
        "UPDATE trimmaps SET exclude=1 WHERE habtype = ? AND source = ? AND taxonid = ? AND "
        "gid = ?"));
    for (const auto& p : plots) {
        if (!p->Exclude) continue;
        update->Bind_Str(1, p->Habtype);
        update->Bind_Int(2, p->Source);
        update->Bind_Int64(3, p->TaxonID);
        update->Bind_Int64(4, p->ID);
        update->StepAndReset();
    }
    transaction.Commit();
}

// ------------------------------------------------------------ typical species summary

void TModGBIF::CheckSpecies(const QString& workbookFile, const QString& outputFile)
{
    // Rows and columns from 0: codes in row 1, names in row 2, species from row 7 to 949;
    // habitat types in columns 9 to 48.
    constexpr int CodeRow = 1, NameRow = 2, FirstSpeciesRow = 7, LastSpeciesRow = 949;
    constexpr int FirstTypeColumn = 9, LastTypeColumn = 48;
    // After the species name in column 0, these columns make up the rest of an output line, in
    // this order.
    static const int valueColumns[] = {2, 4, 5, 6, 7};
    // Holds the rows that are needed by their number. Rows absent from the sheet are absent here
    // too, and the lookup below allows for that.
    std::map<int, std::vector<workbook::Cell>> rows;
    {
        std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(workbookFile);
        reader->OpenSheet(0);
        int row = 0;
        std::vector<workbook::Cell> cells;
        while (reader->NextRow(row, cells)) {
            // Relies on the rows coming in rising order: the first one past the last species row
            // ends the reading.
            if (row > LastSpeciesRow) break;
            if (row == CodeRow || row == NameRow || row >= FirstSpeciesRow) {
                // Cells to the right of the last habitat type are cut off to save memory, leaving
                // at most 49.
                if (cells.size() > std::size_t(LastTypeColumn + 1))
                    cells.resize(LastTypeColumn + 1);
                rows[row] = std::move(cells);
            }
            // The vector may have been moved from, so it is given a defined, empty state before
            // the next row.
            cells = {};
        }
    }
    // A missing row and a row that is too short both read as empty text, so the loops can run over
    // the full ranges.
    const auto text = [&](int row, int col) {
        const auto it = rows.find(row);
        if (it == rows.end() || col >= int(it->second.size())) return QString();
        return it->second[std::size_t(col)].Display().trimmed();
    };
    QString out;
    const QString eol = QStringLiteral("\r\n");
    // Writes one block for each habitat type that has a code: "H" with the code, the name, an
    // empty line, the species lines and two empty lines.
    for (int col = FirstTypeColumn; col <= LastTypeColumn; ++col) {
        const QString code = text(CodeRow, col);
        if (code.isEmpty()) continue;
        out += QLatin1Char('H') + code + eol + text(NameRow, col) + eol + eol;
        for (int row = FirstSpeciesRow; row <= LastSpeciesRow; ++row) {
            const QString name = text(row, 0);
            // A single dot in the type's column leaves the species out; an empty cell does not.
            if (name.isEmpty() || text(row, col) == QLatin1String(".")) continue;
            QStringList line{name};
            for (const int v : valueColumns) {
                const QString value = text(row, v);
                // A zero is written as an empty field. The tab stays, so the columns keep their
                // places.
                line << (value == QLatin1String("0") ? QString() : value);
            }
            out += line.join(QLatin1Char('\t')) + eol;
        }
        out += eol + eol;
    }
    // The text goes to a temporary file that replaces the target at the commit, so a failed write
    // leaves an earlier summary as it was.
    QSaveFile file(outputFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(out.toUtf8()) < 0 || !file.commit())
        Fail(QStringLiteral("Unable to write %1: %2").arg(outputFile, file.errorString()));
}

// Takes both paths from the settings. The check comes before any reading, so a missing path throws
// at once and no file is touched.
void TModGBIF::CheckSpecies()
{
    const QString workbookFile =
        FMainWindow.Registry().ReadString(SettingsSection, TypicalSpeciesWorkbookKey).trimmed();
    const QString outputFile =
        FMainWindow.Registry().ReadString(SettingsSection, TypicalSpeciesSummaryKey).trimmed();
    if (workbookFile.isEmpty() || outputFile.isEmpty())
        Fail(QStringLiteral("The workbook of typical species and the summary file are not set"));
    CheckSpecies(workbookFile, outputFile);
}
