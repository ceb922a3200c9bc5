/*
 * Reads the species of plot observations for classification, formats the resulting codes, stores
 * them and fetches rule packages. The reader keeps one statement open with the next unread row
 * already fetched, so repeated calls of Next hand out one plot at a time until it returns false.
 * On the way into a plot's map a row's name is chosen, mapped where a mapper applies, and replaced
 * by its accepted name and aggregate. Both save functions take a finished result list and use the
 * code formatters. The download is independent of all this.
 */
#include "ExpertSystemRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <stdexcept>
#include <zip.h>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/HeaderValueStore.h"
#include "core/HttpResponseModule.h"
#include "platform/workbook/Workbook.h"
#include "reference/EuroPlusMedMapper.h"

namespace ExpertSystemRun {

namespace {

constexpr int MatchedNameLength = 55;
constexpr zip_int64_t MaxEntries = 200;
constexpr zip_uint64_t MaxEntrySize = 64u * 1024 * 1024;

// The order must match the SELECT lists of both queries in the TPlotSpeciesReader constructor, as
// columns are read by these numbers.
enum TColumn { cPlotObsID, cName, cScientific, cOriginal, cCover, cTaxonList, cLayer };

// Splits off a letter suffix, brings a five-character body to its padded form, then puts "r" in
// front and the upper-cased suffix behind. A body of another length only gets the "r", and only
// when it starts with a digit: "16Ab01a" becomes "r16AB01A".
QString FormatOneNational(const QString& code)
{
    if (code == QStringLiteral("*****") || code.size() <= 3) return code;
    QString rest = code;
    QString suffix;
    // A final lower-case letter after a digit is a suffix ("16Ab1a"); "16xxx" has none.
    const QChar last = rest.back();
    if (last >= QLatin1Char('a') && last <= QLatin1Char('z') && rest.size() >= 2 &&
        rest.at(rest.size() - 2).isDigit()) {
        suffix = last;
        rest.chop(1);
    }
    // The length is tested after the suffix is gone, so "16Ab1a" counts as five characters. The
    // "xxx" and "-" forms must be caught before the last case, which would insert a zero into
    // them.
    if (rest.size() == 5) {
        if (rest.startsWith(QLatin1Char('r'), Qt::CaseInsensitive))
            rest.remove(0, 1);
        else if (rest.mid(2, 3) == QStringLiteral("xxx"))
            rest = rest.left(2);
        else if (rest.contains(QLatin1Char('-')))
            rest.remove(QLatin1Char('-'));
        else if (rest.at(2) == QLatin1Char('R')) {
            if (rest.at(3) == QLatin1Char('G'))
                rest.insert(4, QLatin1Char('0'));
            else
                rest.insert(3, QLatin1Char('G'));
        } else
            rest.insert(4, QLatin1Char('0'));
        rest = QStringLiteral("r") + rest.toUpper();
    } else if (!rest.isEmpty() && rest.at(0).isDigit()) {
        rest = QStringLiteral("r") + rest.toUpper();
    }
    return rest + suffix.toUpper();
}

}  // namespace

QString FormatCodeGeneral(const QString& codes)
{
    QString s = codes;
    const qsizetype underscore = s.indexOf(QLatin1Char('_'));
    if (underscore >= 0) s[underscore] = QLatin1Char('-');
    s = s.trimmed();
    if (s.contains(QLatin1Char('!'))) {
        s = s.left(s.lastIndexOf(QLatin1Char('!')) + 1);
        s.remove(QLatin1Char('!'));
    }
    // At most one character goes, because the loop stops at its first hit: "A1-." loses the point
    // and keeps the hyphen.
    for (const QChar c : {QLatin1Char('-'), QLatin1Char('.'), QLatin1Char('&')})
        if (s.endsWith(c)) {
            s.chop(1);
            break;
        }
    return s;
}

QString FormatCodeNational(const QString& codes)
{
    // Parts are not trimmed, so a blank after a comma counts towards the length that
    // FormatOneNational tests. Empty parts stay empty and keep their place.
    QStringList parts = codes.split(QLatin1Char(','));
    for (QString& part : parts) part = FormatOneNational(part);
    return parts.join(QLatin1Char(','));
}

// ------------------------------------------------------------------------ species of the plots

TPlotSpeciesReader::TPlotSpeciesReader(TmodDb& db, qint64 plotObsID,
                                       const QHash<QString, QString>& synonyms,
                                       const QHash<QString, QString>& aggregation,
                                       const TEuroPlusMedMapper* mapper)
    : FDb(db), FDutch(db.IsDutchDb()), FSynonyms(synonyms), FAggregation(aggregation),
      FMapper(mapper)
{
    // With -1 the inner join limits the rows to the ids in mem._plotobservations, which must be
    // filled before the reader is built. For a single plot the join is empty and the condition
    // appended below selects it.
    const QString join =
        plotObsID == -1 ? QStringLiteral("INNER JOIN mem._plotobservations ON "
                                         "mem._plotobservations.id = "
                                         "SpeciesObservations.PlotObservationID")
                        : QString();
    QString sql;
    if (FDutch)
        sql = QStringLiteral(
                  "SELECT SpeciesObservations.PlotObservationID, Taxa.ScientificName, "
                  "Taxa.ScientificName, SpeciesObservations.OriginalTaxonConcept, "
                  "CoverCodes.Percentage_mean, TaxonLists.Name, "
                  "SpeciesObservations.VegetationLayerID FROM SpeciesObservations %1 "
                  "LEFT JOIN PlotObservations ON SpeciesObservations.PlotObservationID = "
                  "PlotObservations.ID LEFT JOIN Taxa ON SpeciesObservations.TaxonID = Taxa.ID "
                  "LEFT JOIN Plots ON PlotObservations.PlotID = Plots.ID LEFT JOIN CoverCodes ON "
                  "SpeciesObservations.CovercodeID = CoverCodes.ID LEFT JOIN TaxonLists ON "
                  "TaxonLists.ID = Taxa.TaxonListID WHERE PlotObservations.Synoptic=0 AND "
                  "PlotObservations.Deleted ISNULL AND SpeciesObservations.Deleted ISNULL AND "
                  "SpeciesObservations.TaxonID <> -1 ")
                  .arg(join);
    else {
        // Without the companion taxonomy the scientific names are taken.
        const bool companion = FDb.TableExists(QStringLiteral("_Qmr_Taxa"));
        // Without the companion table the name column is NULL but still present, so the column
        // numbers hold and Add falls back to the scientific name.
        sql = QStringLiteral(
                  "SELECT SpeciesObservations.PlotObservationID, %2, "
                  "Taxa.ScientificName, SpeciesObservations.OriginalTaxonConcept, "
                  "CoverCodes.Percentage_mean, TaxonLists.Name, "
                  "SpeciesObservations.VegetationLayerID FROM SpeciesObservations %1 "
                  "LEFT JOIN PlotObservations ON SpeciesObservations.PlotObservationID = "
                  "PlotObservations.ID LEFT JOIN Taxa ON SpeciesObservations.TaxonID = Taxa.ID "
                  "LEFT JOIN Plots ON PlotObservations.PlotID = Plots.ID LEFT JOIN Locations ON "
                  "Locations.ID = Plots.LocationID %3 LEFT JOIN CoverCodes ON "
                  "SpeciesObservations.CovercodeID = CoverCodes.ID LEFT JOIN TaxonLists ON "
                  "TaxonLists.ID = Taxa.TaxonListID WHERE PlotObservations.Synoptic=0 AND "
                  "PlotObservations.Deleted ISNULL AND SpeciesObservations.Deleted ISNULL")
                  .arg(join,
                       companion ? QStringLiteral("_Qmr_Taxa.qmrSpeciesName") : QStringLiteral("NULL"),
                       companion ? QStringLiteral("LEFT JOIN _Qmr_Taxa ON Taxa.QmrSpeciesID = "
                                                  "_Qmr_Taxa.qmrSpeciesID")
                                 : QString());
    }
    if (plotObsID != -1) sql += QStringLiteral(" AND PlotObservations.ID=%1").arg(plotObsID);
    // Every plot arrives whole, so that none is classified twice on part of its species.
    sql += QStringLiteral(" ORDER BY SpeciesObservations.PlotObservationID, SpeciesObservations.ID");
    FStatement = FDb.DBMain.Prepare(sql);
    FHasRow = FStatement->Step() == TDISQLite3Statement::StepRow;
}

// Defined here because the unique_ptr needs the complete TDISQLite3Statement type to delete it.
TPlotSpeciesReader::~TPlotSpeciesReader() = default;

// Collects rows until the plot id changes. The row that ends the loop belongs to the next plot and
// stays current for the following call, so nothing else may step the statement. A plot whose rows
// all lack a name still returns true, with an empty map.
bool TPlotSpeciesReader::Next(qint64& plotObsID, QMap<QString, double>& plot)
{
    plot.clear();
    if (!FHasRow) return false;
    plotObsID = FStatement->Column_Int64(cPlotObsID);
    QSet<QString> seen;
    while (FHasRow && FStatement->Column_Int64(cPlotObsID) == plotObsID) {
        Add(plot, seen);
        FHasRow = FStatement->Step() == TDISQLite3Statement::StepRow;
    }
    return true;
}

void TPlotSpeciesReader::Add(QMap<QString, double>& plot, QSet<QString>& seen)
{
    TDISQLite3Statement& st = *FStatement;
    const QString scientific = st.Column_Str(cScientific);
    const QString companion = st.Column_Str(cName);
    QString name = companion;
    if (name.isEmpty()) name = scientific;
    if (name.isEmpty()) name = st.Column_Str(cOriginal);
    if (name.isEmpty()) return;
    name = GeneralFunctions::NormaliseTaxonName(name);
    if (!FDutch && FMapper) {
        const QString list = st.Column_Str(cTaxonList);
        const QString normScientific = GeneralFunctions::NormaliseTaxonName(scientific);
        const QString normCompanion =
            GeneralFunctions::NormaliseTaxonName(companion.isEmpty() ? scientific : companion);
        // The keys go from specific to general: names prefixed with their taxon list first, then
        // the bare names. The first hit wins; without one the normalised name stands.
        const QString keys[] = {list + QLatin1Char('$') + normScientific,
                                list + QLatin1Char('$') + normCompanion, normScientific,
                                normCompanion};
        for (const QString& key : keys) {
            QString mapped;
            bool extra = false;
            if (FMapper->TryGetMappedTaxon(key, mapped, extra, false)) {
                name = mapped;
                break;
            }
        }
    }
    // Cutting comes before the lookups, so hash keys longer than 55 characters can never match. A
    // name that the hashes return is not cut again.
    name = name.left(MatchedNameLength);
    name = FSynonyms.value(name, name);
    // Aggregation works on the accepted name: with synonym A to B and member B to aggregate C, a
    // record of A counts for C. With the two lookups swapped it would stop at B.
    name = FAggregation.value(name, name);

    // The key uses the recorded names, not the resolved one, so a repeated record is dropped while
    // different taxa that resolve to one name have their covers combined. In the Dutch database
    // the layer is left out, so of one taxon recorded in two layers only the first row counts;
    // elsewhere both do.
    const QString key = scientific +
                        (FDutch ? QString() : QString::number(st.Column_Int(cLayer))) +
                        st.Column_Str(cOriginal);
    if (seen.contains(key)) return;
    seen.insert(key);
    // A missing cover becomes 0, which still enters the taxon in the map as present.
    const double cover = st.Column_IsNull(cCover) ? 0.0 : st.Column_Double(cCover);
    const auto found = plot.find(name);
    if (found == plot.end())
        plot.insert(name, cover);
    else
        *found = GeneralFunctions::CombineCover(cover, *found);
}

// ------------------------------------------------------------------------ results

TResultField ResultField(bool dutch, const QString& ruleFileName)
{
    if (dutch && ruleFileName.toUpper().contains(QStringLiteral("DARA")))
        return {QStringLiteral("_SALT_"), QStringLiteral("DARA-classificatie"), 8};
    if (dutch) return {QStringLiteral("_EXPERT_"), QStringLiteral("EXPERT-classificatie"), 20};
    return {QStringLiteral("_EXPERT_"), QStringLiteral("Expert classification"), 20};
}

QString FieldLabel(bool dutch, const QString& ruleFileName)
{
    const QString upper = ruleFileName.toUpper();
    if (dutch && !upper.contains(QStringLiteral("EUNIS")))
        return upper.contains(QStringLiteral("DARA"))
                   ? QStringLiteral("Result will be stored in field 'DARA-classificatie'")
                   : QStringLiteral("Result will be stored in field 'EXPERT-classificatie'");
    return QStringLiteral("Result will be stored in field 'Expert classification'");
}

// The national flag acts only on the tab-separated form; the workbook receives the codes as they
// are in the results.
void SaveResultsToFile(const QList<TResultES>& results, const QString& fileName, bool national)
{
    if (QFileInfo(fileName).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0) {
        QByteArray text("PlotObsID\tCode\r\n");
        for (const TResultES& r : results)
            text += QString::number(r.PlotObsID).toUtf8() + '\t' +
                    (national ? FormatCodeNational(r.Code) : FormatCodeGeneral(r.Code)).toUtf8() +
                    "\r\n";
        // QSaveFile writes to a temporary file and replaces the target only in commit, so a
        // failure in one of the three steps leaves an existing file as it was.
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            throw std::runtime_error(
                QStringLiteral("Unable to write the file '%1'").arg(fileName).toStdString());
        return;
    }
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Sheet1"));
    sheet.SetText(0, 0, QStringLiteral("PlotObsID"));
    sheet.SetText(0, 1, QStringLiteral("Code 1"));
    sheet.SetText(0, 2, QStringLiteral("Code 2"));
    int row = 1;
    for (const TResultES& r : results) {
        sheet.SetNumber(row, 0, double(r.PlotObsID));
        // Only the first comma splits: "A,B,C" gives "A" and "B,C". A code without a comma leaves
        // the third column unset.
        const qsizetype comma = r.Code.indexOf(QLatin1Char(','));
        sheet.SetText(row, 1, comma < 0 ? r.Code : r.Code.left(comma));
        if (comma >= 0) sheet.SetText(row, 2, r.Code.mid(comma + 1));
        ++row;
    }
    book.Save(fileName);
}

void SaveResultsToDatabase(TmodDb& db, const QList<TResultES>& results, const QString& datasets,
                           const QString& ruleFileName)
{
    const bool dutch = db.IsDutchDb();
    const TResultField field = ResultField(dutch, ruleFileName);
    THeaderValueStore store(db);
    const int id = store.Field({field.Name, field.Description, QStringLiteral("C"), dtText,
                                field.Width, 0},
                               datasets);
    for (const TResultES& r : results) {
        // Old values go first, so that a plot classified again does not keep its former code. An
        // exception in this loop skips the Commit below.
        store.Clear(r.PlotObsID, id);
        store.StoreText(r.PlotObsID, id,
                        dutch ? FormatCodeNational(r.Code) : FormatCodeGeneral(r.Code));
    }
    store.Commit();
}

// ------------------------------------------------------------------------ rule package

bool DownloadDefinitions(const QString& url, const QString& folder)
{
    const QString archive = GeneralFunctions::GetTempFolder() + QStringLiteral("REZ-UVi.zip");
    {
        TModHttpResponse http;
        if (!http.DownloadFile(url, archive)) return false;
    }
    int unpacked = 0;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (zip) {
        const zip_int64_t entries = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < entries && i < MaxEntries; ++i) {
            zip_stat_t stat;
            if (zip_stat_index(zip, zip_uint64_t(i), 0, &stat) != 0) continue;
            const QString name = QString::fromUtf8(stat.name);
            // Only plain files go into the folder itself, whatever the archive's paths say.
            const QString base = QFileInfo(name).fileName();
            // The size must be known and within the limit before the buffer is allocated. As
            // folders are stripped, "a/x.txt" and "b/x.txt" both write "x.txt" and the later one
            // stays.
            if (name.endsWith(QLatin1Char('/')) || base.isEmpty() || base.startsWith(QLatin1Char('.')) ||
                !(stat.valid & ZIP_STAT_SIZE) || stat.size > MaxEntrySize)
                continue;
            zip_file_t* entry = zip_fopen_index(zip, zip_uint64_t(i), 0);
            if (!entry) continue;
            QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
            const zip_int64_t read = zip_fread(entry, bytes.data(), stat.size);
            zip_fclose(entry);
            // A read error or a short read differs from the announced size, and the entry is
            // skipped. It is closed before this test, so no path leaves it open.
            if (read != zip_int64_t(stat.size)) continue;
            QSaveFile out(QDir(folder).filePath(base));
            if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
                ++unpacked;
        }
        zip_close(zip);
    }
    // The archive has to be closed by now, as Windows does not delete an open file. It is also
    // removed when it could not be opened as a zip.
    QFile::remove(archive);
    // One written file is enough for success; skipped or failed entries are not reported.
    return unpacked > 0;
}

}  // namespace ExpertSystemRun
