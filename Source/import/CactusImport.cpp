/*
 * Reads sheets of an Excel workbook into memory and stores their rows as plot observations of a
 * dataset. LoadSheets needs no database and ImportSheets no file; the sheets pass between them as
 * plain values. ImportSheets matches a row against the names from LoadTaxa, checks it, drops
 * repeats by a key and then writes location, plot, observation, header data and species record, in
 * that order because later records need the ids of earlier ones. Problems in a row are listed in
 * the result and the run goes on, while a failure of the store throws and undoes the whole import.
 */
#include "CactusImport.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "HeaderValues.h"
#include "NumberText.h"
#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/KSFields.h"
#include "core/GeneralFunctions.h"
#include "core/PlannerStatistics.h"
#include "platform/gis/GisTypes.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/WorkbookError.h"

namespace CactusImport {

namespace {

// NoInteger and NoFloat fill the number arguments that a header record does not use, since 0 could
// be a real value.
constexpr int NoInteger = std::numeric_limits<int>::max();
constexpr double NoFloat = std::numeric_limits<double>::infinity();
constexpr int CountryLookupTable = 3;
constexpr int CoverScaleID = 4;

[[noreturn]] void Fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

std::unique_ptr<workbook::Reader> Open(const QString& fileName, const TLimits& limits)
{
    SpreadsheetFile::CheckFile(fileName, limits);
    if (workbook::FormatOfFile(fileName) == workbook::FileFormat::Delimited)
        Fail(QStringLiteral("The file %1 is no Excel workbook").arg(fileName));
    try {
        return workbook::OpenReader(fileName);
    } catch (const workbook::WorkbookError& e) {
        Fail(QString::fromUtf8(e.what()));
    }
}

int FindField(TmodDb& db, const QString& name, const QString& description, TKSDataType type,
              int width)
{
    // A field that exists is used as it stands; description, type and width count only when it has
    // to be created.
    const int id = db.GetFieldID(name, doHeaderData);
    if (id > 0) return id;
    double lo = -INFINITY, hi = INFINITY;
    QString valIn;
    return int(db.StoreFieldRecord(doHeaderData, 0, 0, width, 0, name, QStringLiteral("C"),
                                   description, type, lo, hi, valIn, {}, 0, {}));
}

void AddTaxon(QHash<QString, int>& taxa, const QString& name, int id)
{
    // The first id given for a name stays and later ones are ignored. Empty names are kept out of
    // the keys.
    const QString key = name.trimmed();
    if (!key.isEmpty() && !taxa.contains(key)) taxa.insert(key, id);
}

}  // namespace

QStringList SheetNames(const QString& fileName, const TLimits& limits)
{
    try {
        // Listing the names can raise a WorkbookError of its own, after Open has already converted
        // those from opening the file.
        return Open(fileName, limits)->SheetNames();
    } catch (const workbook::WorkbookError& e) {
        Fail(QString::fromUtf8(e.what()));
    }
}

std::vector<workbook::Sheet> LoadSheets(const QString& fileName, const std::vector<int>& indexes,
                                        const TLimits& limits)
{
    std::vector<workbook::Sheet> sheets;
    try {
        std::unique_ptr<workbook::Reader> reader = Open(fileName, limits);
        const QStringList names = reader->SheetNames();
        // One budget for the whole loop makes the limits count over all sheets together instead of
        // starting afresh for each.
        SpreadsheetFile::TReadBudget budget(limits, SpreadsheetFile::TReadBudget::rsWorkbook);
        for (int index : indexes) {
            // Indexes count from 0 but the message from 1: index 6 in a workbook of six sheets is
            // reported as sheet 7.
            if (index < 0 || index >= names.size())
                Fail(QStringLiteral("The workbook %1 has no sheet %2").arg(fileName).arg(index + 1));
            workbook::Sheet sheet = SpreadsheetFile::ReadSheet(*reader, index, budget);
            sheets.push_back(std::move(sheet));
        }
    } catch (const workbook::WorkbookError& e) {
        Fail(QString::fromUtf8(e.what()));
    }
    return sheets;
}

const QStringList& Islands()
{
    static const QStringList islands{"Aruba",        "Bonaire",        "Curacao",
                                     "Sint Maarten", "Sint Eustatius", "Saba"};
    return islands;
}

QString IslandAlias(const QString& island)
{
    // The comparison is exact, case included. Other text, even empty, comes back unchanged and is
    // left for the caller to check against Islands.
    if (island == QLatin1String("Statia")) return QStringLiteral("Sint Eustatius");
    if (island == QLatin1String("Saint Martin")) return QStringLiteral("Sint Maarten");
    return island;
}

QHash<QString, int> LoadTaxa(TmodDb& db, int taxonListID)
{
    QHash<QString, int> taxa;
    auto st = db.DBMain.Prepare(
        QStringLiteral("SELECT id, scientificname FROM taxa WHERE taxonlistid = ?"));
    st->Bind_Int(1, taxonListID);
    static const QString subsp = QStringLiteral(" subsp. ");
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const int id = st->Column_Int(0);
        const QString name = st->Column_Str(1);
        AddTaxon(taxa, name, id);
        // A taxon "A b subsp. c" is found by its full name and also by "A b", unless "A b" already
        // has an id.
        const int at = name.indexOf(subsp);
        if (at >= 0) AddTaxon(taxa, name.left(at), id);
    }
    return taxa;
}

TResult ImportSheets(TmodDb& db, int datasetID, int taxonListID,
                     const std::vector<workbook::Sheet>& sheets, const TImportProgress& progress)
{
    TResult result;
    const QHash<QString, int> taxa = LoadTaxa(db, taxonListID);
    int total = 0;
    // Header rows are not counted, and max keeps a sheet without rows from adding -1.
    for (const workbook::Sheet& sheet : sheets) total += std::max(0, sheet.RowCount() - 1);

    db.BeginTransaction();
    try {
        // These four fields are only looked up, and their data is left out when the database lacks
        // them; the five after them are created when absent.
        const int releveField = db.GetFieldID(QStringLiteral("RELEVE_NR"), 0);
        const int countryField = db.GetFieldID(QStringLiteral("COUNTRY"), 0);
        const int coverScaleField = db.GetFieldID(QStringLiteral("COVERSCALE"), 0);
        const int remarksField = db.GetFieldID(QStringLiteral("REMARKS"), 0);
        const int islandField = FindField(db, "ISLAND", "Island", dtText, 30);
        const int recordedByField = FindField(db, "RECORDEDBY", "Recorded by", dtText, 30);
        const int recordTypeField = FindField(db, "RECORDTYPE", "Record type", dtText, 30);
        const int dateField = FindField(db, "DATE", "Date of recording", dtDate, 8);
        const int sourceField = FindField(db, "SOURCE", "Source", dtText, 30);
        const int presence = db.GetCoverCodeID(CoverScaleID, QStringLiteral("x"));
        // Each species record needs this code, so the import stops before the first row is stored.
        if (presence <= 0)
            Fail(QStringLiteral("The cover scale %1 has no code 'x'").arg(CoverScaleID));
        const QString user = GeneralFunctions::GetWindowsUserName();
        const double changed = DateTimeToJulianDay(
            DateTimeFromQDateTime(QDateTime(HeaderValues::Today(), QTime::currentTime())));
        // The set spans all sheets, so a repeat in a later sheet is found too. Observations
        // already in the database are not compared.
        QSet<QString> keys;
        QHash<QString, qint64> countries;
        const auto text = [&](qint64 observation, int field, const QString& value) {
            if (field > 0 && !value.isEmpty())
                db.StorePlotObservationHeaderDataRecord(observation, field, 0, value, NoInteger,
                                                        NoFloat);
        };

        int n = 0;
        for (const workbook::Sheet& sheet : sheets) {
            const QString sheetName = sheet.Name();
            QStringList columns;
            // Trimming and lower case let a header " Species" be found as "species". Columns
            // beyond the 255th are not seen.
            for (int c = 0; c < std::min(sheet.ColCount(), 255); ++c)
                columns << sheet.Text(0, c).trimmed().toLower();
            QSet<QString> noted;
            const auto column = [&](const QString& name) {
                const int c = columns.indexOf(name);
                if (c < 0 && !noted.contains(name)) {
                    noted.insert(name);
                    result.Notes << QStringLiteral("In sheet '%1' column '%2' is missing")
                                        .arg(sheetName, name);
                }
                return c;
            };
            // A missing column gives -1, which the cell lambda reads as empty text, so the code
            // below needs no checks of its own. Without a species column every row is passed over,
            // and the note is the only sign of it.
            const int cSpecies = column("species"), cCountry = column("country"),
                      cIsland = column("island"), cDate = column("date"),
                      cRecordType = column("recordtype"), cRecordedBy = column("recordedby"),
                      cRemarks = column("remarks"), cSource = column("source"),
                      cPrecision = column("precision"), cLon = column("longitude"),
                      cLat = column("latitude");
            const auto cell = [&](int row, int c) {
                return c < 0 ? QString() : sheet.Text(row, c).trimmed();
            };

            for (int row = 1; row < sheet.RowCount(); ++row) {
                // n runs on over the sheets and counts skipped rows too. It is stored as
                // RELEVE_NR, so those numbers do not repeat within an import but can have gaps.
                ++n;
                ++result.Rows;
                progress.Step(total > 0 ? n * 100 / total : 100);
                // The header is row 1 in messages, so the first data row is reported as row 2.
                const int sheetRow = row + 1;
                const QString species = cell(row, cSpecies);
                // A row without a species is passed over with no error, though it counts in Rows.
                if (species.isEmpty()) continue;
                const auto taxon = taxa.constFind(species);
                if (taxon == taxa.constEnd()) {
                    result.Errors << QStringLiteral("Nonmatching species name '%1' in row %2, sheet '%3'")
                                         .arg(species)
                                         .arg(sheetRow)
                                         .arg(sheetName);
                    continue;
                }
                const QString country = cell(row, cCountry);
                const QString island = IslandAlias(cell(row, cIsland));
                // Unlike an unknown species, an unknown island does not stop the row: it is
                // reported and its text stored as read. An empty island is reported as well but
                // gets no header record.
                if (!Islands().contains(island))
                    result.Errors << QStringLiteral("Invalid island name '%1' in row %2, sheet %3")
                                         .arg(island)
                                         .arg(sheetRow)
                                         .arg(sheetName);
                QString dateText = cell(row, cDate);
                std::optional<double> date;
                // A year alone becomes its first day: "1987" turns into "19870101", and the
                // duplicate key then treats both spellings as the same date.
                if (dateText.size() == 4) dateText += QStringLiteral("0101");
                if (!dateText.isEmpty()) {
                    const QDate d = QDate::fromString(dateText, QStringLiteral("yyyyMMdd"));
                    // A text that fails is reported as it stands in the cell, and the row is still
                    // stored, only without a date.
                    if (d.isValid() && dateText.size() == 8)
                        date = DateToJulianDay(DateTimeFromQDate(d));
                    else
                        result.Errors << QStringLiteral("Unvalid date '%1' in row %2, sheet %3")
                                             .arg(cell(row, cDate))
                                             .arg(sheetRow)
                                             .arg(sheetName);
                }
                // Leads back to the source row: "dry slope" in row 5 of sheet "Saba" becomes "Saba
                // (5); dry slope".
                const QString remarks = QStringLiteral("%1 (%2); %3")
                                            .arg(sheetName)
                                            .arg(sheetRow)
                                            .arg(cell(row, cRemarks));
                int precision = 2147483647;
                bool ok = false;
                const int p = cell(row, cPrecision).toInt(&ok);
                // Only a whole number replaces the preset; a cell with "12.5" leaves it as it was.
                if (ok) precision = p;
                double lon = 0, lat = 0;
                // All checks that skip a row come before its first store call, so a skipped row
                // leaves no location or plot behind.
                if (!NumberText::Read(cell(row, cLon), lon) ||
                    !NumberText::Read(cell(row, cLat), lat) || std::abs(lon) > 180 ||
                    std::abs(lat) > 90) {
                    result.Errors << QStringLiteral("Incorrect or missing coordinates in row %1, sheet '%2'")
                                         .arg(sheetRow)
                                         .arg(sheetName);
                    continue;
                }
                // The duplicate key: species, date and the 10 m cell in EPSG 3857 metres.
                double x = 0, y = 0;
                // Degrees within range can still fail to transform; the row is then reported like
                // one with bad coordinates.
                try {
                    CoordinateConversion::TransformEPSG(4326, 3857, lon, lat, x, y);
                } catch (const gis::Error&) {
                    result.Errors << QStringLiteral("Incorrect or missing coordinates in row %1, sheet '%2'")
                                         .arg(sheetRow)
                                         .arg(sheetName);
                    continue;
                }
                // floor keeps the cells equally wide across zero: x = -4 falls in cell -1 and x =
                // 4 in cell 0, where truncation would put both in 0. Two points on either side of
                // a cell edge count as different even when they are less than 10 m apart.
                const QString key = species + QLatin1Char('\t') + dateText + QLatin1Char('\t') +
                                    QString::number(qint64(std::floor(x / 10))) + QLatin1Char('\t') +
                                    QString::number(qint64(std::floor(y / 10)));
                if (keys.contains(key)) {
                    ++result.Duplicates;
                    continue;
                }
                keys.insert(key);

                // WKT takes the longitude first. The row's own coordinates are stored, not the 10
                // m cell, which serves only the key.
                const qint64 location = db.StoreLocationRecord(
                    4326, QStringLiteral("POINT(%1 %2)")
                              .arg(NumberText::Fixed(lon, 8), NumberText::Fixed(lat, 8)));
                const qint64 plot = db.StorePlotRecord(datasetID, location, precision);
                if (plot == -1) Fail(QStringLiteral("The plot of row %1, sheet '%2' could not be stored").arg(sheetRow).arg(sheetName));
                const qint64 observation = db.StorePlotObservationRecord(
                    plot, GeneralFunctions::NewGuidText(), user, changed, -1, false, -1,
                    arRestricted);
                if (observation == -1)
                    Fail(QStringLiteral("The plot observation of row %1, sheet '%2' could not be stored")
                             .arg(sheetRow)
                             .arg(sheetName));
                if (releveField > 0)
                    db.StorePlotObservationHeaderDataRecord(observation, releveField, 0, {}, n,
                                                            NoFloat);
                if (countryField > 0 && !country.isEmpty()) {
                    // Each country name is looked up once per import. An id of 0 or less is
                    // remembered too and writes no header record.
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
                text(observation, remarksField, remarks);
                text(observation, islandField, island);
                text(observation, recordedByField, cell(row, cRecordedBy));
                text(observation, recordTypeField, cell(row, cRecordType));
                text(observation, sourceField, cell(row, cSource));
                if (date && dateField > 0)
                    db.StorePlotObservationHeaderDataRecord(observation, dateField, 0, {},
                                                            NoInteger, *date);
                if (db.StoreSpeciesObservation(observation, taxon.value(), 0, presence, {}) == -1)
                    Fail(QStringLiteral("The species record of row %1, sheet '%2' could not be stored")
                             .arg(sheetRow)
                             .arg(sheetName));
                ++result.Stored;
            }
        }
        // Runs inside the transaction, so a failure here also undoes the imported rows.
        PlannerStatistics::UpdateBeforeCommit(db.DBMain);
        db.CommitTransaction();
    } catch (...) {
        // The failing call may have ended the transaction already, so it is rolled back only while
        // open; the original exception then goes on to the caller.
        if (db.DBMain.InTransaction()) db.RollbackTransaction();
        throw;
    }
    return result;
}

}  // namespace CactusImport
