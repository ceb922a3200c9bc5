// Values derived from the plot data: indicator statistics and labels, the change stamp of a
// plot observation and the photographs stored inside the database.
#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "DbModule.h"
#include "StatusScope.h"
#include "GeneralFunctions.h"
#include "HttpResponseModule.h"
#include "MainWindowServices.h"
#include "PhotoFolders.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"
#include "platform/ui/UserDialogs.h"

namespace {

// Upper bound on the values CalcIndicatorValues holds in memory at once.
constexpr int MaxIndicatorValues = 1000000;

// Returns the exception instead of throwing it, so that the throw stands at the call site and the
// compiler sees that the path ends there.
std::runtime_error IndicatorError(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// A trait field id written into a query: only an integer passes.
QString CheckedFieldId(const QString& indicator)
{
    bool ok = false;
    const int id = indicator.trimmed().toInt(&ok);
    if (!ok) throw IndicatorError(QStringLiteral("'%1' is not a valid integer value").arg(indicator));
    // The number is written out afresh rather than passing the text on, so only digits and a
    // possible minus sign reach the SQL: " 12 " gives "12", and "12 OR 1" raises.
    return QString::number(id);
}


// Shared by PhotosStored and SetPhotosStored, which must read and write the same metadata entry.
const QString StorePhotosKey = QStringLiteral("_STORE_PHOTOS");

}  // namespace

namespace {

// The quoted column of an indicator code of _Qmr_IndicatorValues; raises for any other name.
QString CheckedIndicatorColumn(TDISQLite3Database& db, const QString& code)
{
    // A column name cannot be bound as a parameter, so the code is looked up among the table's
    // real columns and the schema's own spelling is returned, quoted. The two columns that
    // identify the species are excluded because they hold no indicator.
    for (const QString& column : sqlite::TableColumns(db, QStringLiteral("_Qmr_IndicatorValues")))
        if (column.compare(code, Qt::CaseInsensitive) == 0 &&
            column.compare(QLatin1String("qmrSpeciesID"), Qt::CaseInsensitive) != 0 &&
            column.compare(QLatin1String("Taxon"), Qt::CaseInsensitive) != 0)
            return sqlite::QuoteIdentifier(column);
    throw IndicatorError(QStringLiteral("Unknown indicator \"%1\"").arg(code));
}

}  // namespace

// Fills the statistics for one indicator. What _indicator must contain depends on the database: a
// column name of _Qmr_IndicatorValues for an EVA database, otherwise a trait field id as text.
// Either form is checked before it is put into the query, and an unsuitable one raises before
// _indicatorValues is touched.
void TmodDb::CalcIndicatorValues(const QString& _indicator, int _minSpecies,
                                 TEcoIndicator& _indicatorValues)
{
    // A negative minimum counts as 0.
    const QString minSpecies = QString::number(std::max(0, _minSpecies));
    const QString sql = IsEVADb() ? GeneralFunctions::FillPlaceholders(
                                        GeneralFunctions::ResourceText("V_AVGINDICATORVALUESEVA"),
                                        {CheckedIndicatorColumn(DBMain, _indicator), minSpecies})
                                  : GeneralFunctions::FillPlaceholders(
                                        GeneralFunctions::ResourceText("V_AVGINDICATORVALUESNL"),
                                        {CheckedFieldId(_indicator), minSpecies});
    std::vector<double> values;
    auto st = DBMain.Prepare(sql);
    // Reading stops once the limit is reached, so beyond a million values the statistics cover
    // only the first million the query returns.
    while (st->Step() == TDISQLite3Statement::StepRow &&
           values.size() < static_cast<size_t>(MaxIndicatorValues))
        if (st->Column_Type(0) != SQLITE_NULL) values.push_back(st->Column_Double(0));

    // Only Code identifies the result; Name is emptied so that no name from an earlier use of the
    // structure remains.
    _indicatorValues.Code = _indicator;
    _indicatorValues.Name.clear();
    int n = 0;
    double mean = 0, stdDev = 0;
    GeneralFunctions::MeanAndStdDev(values, n, mean, stdDev);
    _indicatorValues.n = static_cast<quint32>(n);
    _indicatorValues.AVG = mean;
    _indicatorValues.Stddev = stdDev;
    GeneralFunctions::Percentiles(values, _indicatorValues._5, _indicatorValues._25,
                                  _indicatorValues._50, _indicatorValues._75, _indicatorValues._95);
}

// Fills _counts as a histogram: the index is the indicator value and the element its count, so a
// row (7, 12) sets _counts[7] to 12. The array is neither resized nor cleared here, so the caller
// must size it for the highest value expected and zero it, as values the query does not return
// keep their old content.
void TmodDb::CalcSingleIndicator(const QString& _indicator, int _minSpecies,
                                 TArrayOfInteger& _counts)
{
    // Unlike CalcIndicatorValues, this has no branch for trait field ids; the indicator must be a
    // column of _Qmr_IndicatorValues.
    const QString column = CheckedIndicatorColumn(DBMain, _indicator);
    auto st = DBMain.Prepare(GeneralFunctions::FillPlaceholders(
        GeneralFunctions::ResourceText("V_SINGLEINDICATOR"),
        {column, column, QString::number(std::max(0, _minSpecies))}));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const int value = st->Column_Int(0);
        // The caller sizes the array; a value outside it is a fault of the data, not a write
        // past the end.
        if (value < 0 || value >= _counts.size())
            throw IndicatorError(QStringLiteral("Indicator value %1 lies outside 0..%2")
                            .arg(value)
                            .arg(_counts.size() - 1));
        // When a later row raises, the counts written up to then remain in the caller's array.
        _counts[value] = st->Column_Int(1);
    }
}

// Lists the distinct values of a trait field with the number of species observations carrying
// each, the most frequent first. Only plots in mem._plotobservations and observations not marked
// as deleted count, so that table must be filled beforehand. The items are added to what
// _indicators already holds.
void TmodDb::GetIndicatorValues(const QString& _indicatorCode, TOwnedList<TIndicator>& _indicators)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT CAST(td.Value AS TEXT), COUNT(*) AS n FROM SpeciesObservations so "
                       "JOIN TraitData td ON td.TaxonID = so.TaxonID AND td.FieldID = ? "
                       "WHERE so.PlotObservationID IN (SELECT id FROM mem._plotobservations) "
                       "AND COALESCE(so.Deleted, 0) = 0 GROUP BY td.Value ORDER BY n DESC"));
    // The id could be bound directly, but going through CheckedFieldId makes a non-numeric code
    // raise instead of silently becoming field 0.
    st->Bind_Int(1, CheckedFieldId(_indicatorCode).toInt());
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto item = std::make_unique<TIndicator>();
        item->Name = st->Column_Str(0);
        item->Count = st->Column_Int(1);
        _indicators.push_back(std::move(item));
    }
}

// Offers only fields that have a description and at least one row in TraitData, so that no listed
// indicator is without values.
void TmodDb::GetEcoIndicators(TOwnedList<TIdName>& _items)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT DISTINCT f.ID, f.Description, f.DataTypeID, f.ValMin, f.ValMax FROM Fields f "
        "WHERE f.DataTypeID IN (0, 1, 2, 4) AND COALESCE(f.Description, '') <> '' AND "
        "f.ID IN (SELECT FieldID FROM TraitData) ORDER BY f.Description"));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto item = std::make_unique<TIdName>();
        item->ID = st->Column_Int(0);
        item->Name = st->Column_Str(1);
        item->DataTypeID = st->Column_Int(2);
        item->ValMin = st->Column_Double(3);
        item->ValMax = st->Column_Double(4);
        _items.push_back(std::move(item));
    }
}

// Counterpart of GetEcoIndicators that takes the names from Traits. It filters on the same
// FieldDomainID as GetEcoIndicatorLabelsNL, so the ids listed here are the ones the labels are
// keyed by.
void TmodDb::GetEcoIndicatorsNL(TOwnedList<TIdName>& _items)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT f.ID, t.Description FROM Fields f JOIN Traits t ON t.FieldName = f.FieldName "
        "WHERE f.FieldDomainID = 3 ORDER BY t.Description"));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        auto item = std::make_unique<TIdName>();
        item->ID = st->Column_Int(0);
        item->Name = st->Column_Str(1);
        // The query does not read a data type; -1 marks it as absent. ValMin and ValMax keep the
        // defaults of TIdName.
        item->DataTypeID = -1;
        _items.push_back(std::move(item));
    }
}

// Fills a map of indicator code to value to description. A database without the class table simply
// has no labels, so _labels is then left as it was.
void TmodDb::GetEcoIndicatorLabelsEVA(TIndicatorLabels& _labels)
{
    if (!TableExists(QStringLiteral("_Qmr_IndicatorClasses"))) return;
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT Indicator, Value, Description FROM _Qmr_IndicatorClasses "
                       "ORDER BY Indicator, Value"));
    QString previous;
    // Points at the map of the current indicator. The ordering keeps an indicator's rows together,
    // so the outer map is searched once per indicator and not once per row.
    std::map<quint8, QString>* inner = nullptr;
    while (st->Step() == TDISQLite3Statement::StepRow) {
        const QString indicator = st->Column_Str(0);
        if (inner == nullptr || indicator != previous) {
            inner = &_labels[indicator];
            previous = indicator;
        }
        const auto value = static_cast<quint8>(st->Column_Int(1));
        // emplace does not overwrite an existing key, and its second result is false then. Two
        // rows for value 5 of one indicator therefore raise instead of one label quietly hiding
        // the other; so does calling this again on a map already filled.
        if (!inner->emplace(value, st->Column_Str(2)).second)
            throw IndicatorError(
                QStringLiteral("Duplicate value %1 of indicator %2").arg(value).arg(indicator));
    }
}

void TmodDb::GetEcoIndicatorLabelsNL(TIndicatorLabels& _labels)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT f.ID, d.TraitValue, d.Description FROM Fields f "
        "JOIN Traits t ON t.FieldName = f.FieldName JOIN TraitDescriptions d ON d.TraitID = t.ID "
        "WHERE f.FieldDomainID = 3 ORDER BY f.ID, d.TraitValue"));
    while (st->Step() == TDISQLite3Statement::StepRow) {
        // The key is the field id in plain decimal text, the same form CheckedFieldId produces, so
        // field 12 is found under "12".
        const QString field = QString::number(st->Column_Int(0));
        const auto value = static_cast<quint8>(st->Column_Int(1));
        if (!_labels[field].emplace(value, st->Column_Str(2)).second)
            throw IndicatorError(QStringLiteral("Duplicate value %1 of indicator %2").arg(value).arg(field));
    }
}

// Stamps the plot observation with the current Windows user and the local time. An id that does
// not exist matches no row and passes without an error.
void TmodDb::DataChanged(qint64 aPlotObservationID)
{
    auto st = DBMain.Prepare(
        QStringLiteral("UPDATE plotobservations SET changedby=?, changedwhen=? WHERE id=?"));
    st->Bind_Str(1, GeneralFunctions::GetWindowsUserName());
    // The moment is stored as a Julian Day number, a count of days whose fraction is the time of
    // day, and not as text.
    st->Bind_Double(2, DateToJulianDay(DateTimeFromQDateTime(QDateTime::currentDateTime())));
    st->Bind_Int64(3, aPlotObservationID);
    st->Step();
}

bool TmodDb::PhotosStored()
{
    // The comparison is exact and case-sensitive: any text other than "TRUE" means the photos are
    // not stored.
    return GetMetadataValue(StorePhotosKey) == QLatin1String("TRUE");
}

void TmodDb::SetPhotosStored(bool value)
{
    SetMetadataValue(StorePhotosKey, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

// Adds the Picture column and fills it, or drops it together with its content. It does not change
// the setting read by PhotosStored; the caller records that with SetPhotosStored once this has
// returned without raising.
void TmodDb::StorePhotos(bool _store)
{
    // A column that is already as asked for is left alone; any other failure to add or drop
    // it raises, so that the caller does not record a switch that did not happen.
    const bool hasColumn =
        ColumnExists(DBMain, QStringLiteral("Pictures"), QStringLiteral("Picture"));
    if (_store) {
        const ui::WaitCursor wait;
        const StatusScope status(MainWindow(), QStringLiteral("Importing photos into database..."));
        if (!hasColumn)
            DBMain.Execute(
                QStringLiteral("ALTER TABLE Pictures ADD COLUMN Picture BLOB DEFAULT 0"));
        // Runs even when the column already existed, so storing again reads the photos afresh. The
        // column must exist by now, because DownloadPictures prepares an update on it.
        DownloadPictures();
    } else {
        const ui::WaitCursor wait;
        const StatusScope status(MainWindow(), QStringLiteral("Removing photos from database..."));
        if (hasColumn) DBMain.Execute(QStringLiteral("ALTER TABLE Pictures DROP COLUMN Picture"));
        // The photographs are gone once the column is; the vacuum only gives the space back.
        TryExecute(QStringLiteral("VACUUM"));
    }
}

// Copies the photo behind each row of Pictures into its Picture column. A refused or oversized
// local file is noted and skipped, leaving that row's Picture as it was, and the user gets one
// warning at the end. A permitted file that cannot be opened raises and ends the run.
void TmodDb::DownloadPictures()
{
    struct Row {
        qint64 ID;
        QString Url;
    };
    // The rows are collected first and the reading statement ends with its block, so no query on
    // the table stays open during slow downloads and the updates that follow.
    std::vector<Row> rows;
    {
        auto st = DBMain.Prepare(QStringLiteral("SELECT id, url FROM pictures"));
        while (st->Step() == TDISQLite3Statement::StepRow)
            rows.push_back({st->Column_Int64(0), st->Column_Str(1)});
    }
    // Web addresses are downloaded; a local path is read only when it names a file inside the
    // photo folders, so that a database from someone else cannot copy any file it names into
    // itself. Paths are used as stored: file names are case-sensitive here.
    const QStringList folders = PhotoFolders::Folders(FMainWindow.Registry());
    QStringList refused;
    // Prepared once and reused for each row.
    auto update = DBMain.Prepare(QStringLiteral("UPDATE Pictures SET Picture = ? WHERE id=?"));
    for (const Row& row : rows) {
        QByteArray bytes;
        if (PhotoFolders::IsWebAddress(row.Url)) {
            TModHttpResponse http;
            http.GetResponse(row.Url.trimmed(), &bytes);
        } else {
            const QString refusal = PhotoFolders::Refusal(row.Url, folders);
            if (!refusal.isEmpty()) {
                refused << refusal;
                continue;
            }
            QFile file(row.Url);
            if (!file.open(QIODevice::ReadOnly))
                throw IndicatorError(QStringLiteral("Unable to read %1").arg(row.Url));
            // Asking for one byte more than allowed shows that a file is too large without loading
            // all of it: a file of exactly the maximum size passes, and one byte more is refused.
            bytes = file.read(PhotoFolders::MaxPhotoSize + 1);
            if (bytes.size() > PhotoFolders::MaxPhotoSize) {
                refused << QStringLiteral("'%1' is larger than %2 MiB")
                               .arg(row.Url)
                               .arg(PhotoFolders::MaxPhotoSize >> 20);
                continue;
            }
        }
        // SQLite does not accept new bindings on a statement that has been stepped until it is
        // reset, so this must come before the two binds.
        update->Reset();
        update->Bind_Blob(1, bytes);
        update->Bind_Int64(2, row.ID);
        update->Step();
    }
    if (refused.isEmpty()) return;
    constexpr int MaxListed = 20;
    // Keeps the message box readable: with 25 refusals, 20 are listed, followed by "... and 5
    // more".
    QStringList lines = refused.mid(0, MaxListed);
    if (refused.size() > MaxListed)
        lines << QStringLiteral("... and %1 more").arg(refused.size() - MaxListed);
    GeneralFunctions::ShowWarning(
        QStringLiteral("These photos were not stored in the database:\n") +
        lines.join(QLatin1Char('\n')));
}

// Collects what the classification needs as text. theSpecies is a list of "species,cover" pairs
// such as "101,5;204,37.5", and theSyntaxa holds "code,likelihood,incompleteness,weirdness"
// groups, likewise separated by semicolons. Each output is overwritten, and is empty when the plot
// observation has no matching rows.
void TmodDb::GetDataForHabitatClassification(qint64 aPlotObsID, QString& theSpecies,
                                             QString& theSyntaxa, QString& theWKT,
                                             QString& theRemark)
{
    QStringList parts;
    {
        // These are inner joins, so an observation without a known taxon or cover code is left out
        // and does not appear with an empty part.
        auto st = DBMain.Prepare(QStringLiteral(
            "SELECT t.KS2SpeciesID, c.Percentage_mean FROM SpeciesObservations so "
            "JOIN Taxa t ON t.ID = so.TaxonID JOIN CoverCodes c ON c.ID = so.CovercodeID "
            "WHERE so.PlotObservationID = ? ORDER BY so.ID"));
        st->Bind_Int64(1, aPlotObsID);
        while (st->Step() == TDISQLite3Statement::StepRow)
            parts << st->Column_Str(0) + QLatin1Char(',') + st->Column_Str(1);
    }
    theSpecies = parts.join(QLatin1Char(';'));
    // The list is reused for the syntaxa; without clearing it they would follow the species.
    parts.clear();
    {
        auto st = DBMain.Prepare(QStringLiteral(
            "SELECT l.Code, c.Normalised_likelyhood, c.Incompleteness, c.Weirdness FROM corvane c "
            "JOIN LookupData l ON l.ID = c.LookupDataID WHERE c.PlotObservationID = ? "
            "ORDER BY c.ID"));
        st->Bind_Int64(1, aPlotObsID);
        while (st->Step() == TDISQLite3Statement::StepRow)
            parts << QStringList{st->Column_Str(0), st->Column_Str(1), st->Column_Str(2),
                                 st->Column_Str(3)}
                         .join(QLatin1Char(','));
    }
    theSyntaxa = parts.join(QLatin1Char(';'));
    {
        auto st = DBMain.Prepare(
            QStringLiteral("SELECT l.WKT FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                           "JOIN Locations l ON l.ID = p.LocationID WHERE po.ID = ?"));
        st->Bind_Int64(1, aPlotObsID);
        theWKT = st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : QString();
    }
    {
        // If several remarks are present, the one with the highest ID wins; those marked as
        // deleted are ignored.
        auto st = DBMain.Prepare(QStringLiteral(
            "SELECT ValueString FROM PlotObservationHeaderData WHERE PlotObservationID = ? AND "
            "FieldID = 33 AND COALESCE(Deleted, 0) = 0 ORDER BY ID DESC LIMIT 1"));
        st->Bind_Int64(1, aPlotObsID);
        theRemark = st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0) : QString();
    }
}

// Returns true when no plot observation has this GUID, and then leaves the output arguments
// untouched, so the caller may read them only after false. With several matches they describe the
// one with the highest id, since each row overwrites the one before.
bool TmodDb::IsGUIDUnique(const QString& _GUID, QString& _dataset, int& _releve, qint64& _plotID,
                          qint64& _plotObsID)
{
    // Imports ask once per relevé: the statement is kept by the connection.
    TDISQLite3Statement& st = DBMain.PrepareKept(QStringLiteral(
        "SELECT h.ValueInteger, d.Name, p.ID, po.ID FROM PlotObservations po "
        "JOIN Plots p ON p.ID = po.PlotID JOIN Datasets d ON d.ID = p.DatasetID "
        "LEFT JOIN PlotObservationHeaderData h ON h.PlotObservationID = po.ID AND h.FieldID = 1 "
        "WHERE po.GUID = ? ORDER BY po.ID"));
    st.Bind_Str(1, _GUID);
    bool unique = true;
    while (st.Step() == TDISQLite3Statement::StepRow) {
        unique = false;
        // The header value is joined with LEFT JOIN, so a plot observation without one is still
        // found; its number then reads as 0.
        _releve = st.Column_Int(0);
        _dataset = st.Column_Str(1);
        _plotID = st.Column_Int64(2);
        _plotObsID = st.Column_Int64(3);
    }
    return unique;
}

// The query has no filter on Deleted, so observations marked as deleted also count as use of the
// taxon.
int TmodDb::TaxonUseCount(int taxonID)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT COUNT(*) FROM SpeciesObservations WHERE TaxonID = ?"));
    st->Bind_Int(1, taxonID);
    // COUNT without GROUP BY returns exactly one row, even for an unused taxon, so there is no
    // case without a row to handle.
    st->Step();
    return st->Column_Int(0);
}

QString TmodDb::GetTaxonName(int taxonID)
{
    auto st = DBMain.Prepare(QStringLiteral("SELECT ScientificName FROM Taxa WHERE ID = ?"));
    st->Bind_Int(1, taxonID);
    // An unknown id and a blank name both give an empty string; the caller cannot tell them apart.
    return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Str(0).trimmed() : QString();
}

// Returns 0 for a profile without data, where MAX alone would give NULL, so adding 1 gives a free
// position in either case. Order is quoted in the query because it is an SQL keyword.
int TmodDb::GetMaxProfileDataOrder(int profileID)
{
    auto st = DBMain.Prepare(
        QStringLiteral("SELECT COALESCE(MAX(\"Order\"), 0) FROM ProfileData WHERE ProfileID = ?"));
    st->Bind_Int(1, profileID);
    st->Step();
    return st->Column_Int(0);
}

// Tests whether a row exists and not what it contains: a row with an empty value counts, one
// marked as deleted does not.
bool TmodDb::HasHeaderValue(qint64 plotObsID, int fieldID)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "SELECT 1 FROM PlotObservationHeaderData WHERE PlotObservationID = ? AND FieldID = ? AND "
        "COALESCE(Deleted, 0) = 0 LIMIT 1"));
    st->Bind_Int64(1, plotObsID);
    st->Bind_Int(2, fieldID);
    return st->Step() == TDISQLite3Statement::StepRow;
}
