/*
 * Reads an XML export of vegetation plots and stores it in one dataset of the database. Load turns
 * the file into a flat list of rows, each a name with its column texts, and TImport walks that
 * list in passes: settings, dictionary, plots, then species records. The order matters: header
 * values need the fields found in the dictionary, and species records need the map from relevé
 * number to plot observation that the plots pass builds. The writes happen inside one transaction,
 * committed at the very end, and a refused value leaves by exception before that point. Run passes
 * the exception on, while Import shows it and returns false.
 */
#include "ReridureSdXmlImport.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <cmath>
#include <map>
#include <optional>

#include "core/CoordinateConversion.h"
#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "core/KSFields.h"
#include "core/NoValue.h"
#include "core/PlannerStatistics.h"
#include "import/HeaderValues.h"
#include "platform/sqlite/JulianDay.h"
#include "platform/sqlite/SqlHelpers.h"

namespace ReridureSdXml {

// Column names are compared with their exact case, here and in Value.
bool TRow::Has(const QString& column) const
{
    for (const auto& c : Columns)
        if (c.first == column) return true;
    return false;
}

// Returns the first match when a column occurs twice. A missing column and an empty one both give
// an empty text; only Has tells them apart.
QString TRow::Value(const QString& column) const
{
    for (const auto& c : Columns)
        if (c.first == column) return c.second;
    return {};
}

namespace {

// The line of the first byte sequence of the file that is no UTF-8, or 0 when there is none.
// Qt's reader decodes blocks ahead of its parse and so names the line where such a block
// starts; the file is read once more, on that error only, to name the line of the bytes.
qint64 LineOfBadUtf8(const QString& fileName)
{
    QFile file(fileName);
    // With 0 as the answer, the error message falls back on the line number of the XML reader.
    if (!file.open(QIODevice::ReadOnly)) return 0;
    // A line feed never stands inside a UTF-8 sequence, so each line can be decoded alone.
    for (qint64 line = 1; !file.atEnd(); ++line) {
        // A new decoder for each line makes hasError speak for that line alone.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder call returns a lazy object; the conversion to QString runs the decoding, so
        // it must come before hasError is asked.
        const QString decoded = utf8(file.readLine());
        if (utf8.hasError()) return line;
    }
    return 0;
}

}  // namespace

// Only three levels count: the root gives RootName, its children become rows, and their children
// become the columns of the row. Every failure is thrown as a TReadError that names the file
// without its folder. The limits bound file size, nesting depth and reading time.
TDocument Load(const QString& fileName, const TLimits& limits)
{
    const QString shown = QFileInfo(fileName).fileName();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TReadError(QStringLiteral("The file %1 cannot be opened: %2").arg(shown, file.errorString()).toStdString());
    if (file.size() > limits.MaxFileSize)
        throw TReadError(QStringLiteral("The file %1 is larger than %2 bytes").arg(shown).arg(limits.MaxFileSize).toStdString());
    QXmlStreamReader xml(&file);
    // Always throws, so the code after a call is not reached. Without a line argument the current
    // line of the reader is reported.
    const auto fail = [&](const QString& reason, qint64 line = 0) {
        throw TReadError(QStringLiteral("The file %1 is not a readable XML file (line %2): %3")
                             .arg(shown)
                             .arg(line > 0 ? line : xml.lineNumber())
                             .arg(reason)
                             .toStdString());
    };
    QElapsedTimer timer;
    timer.start();
    TDocument doc;
    int depth = 0;
    QString text;
    while (!xml.atEnd()) {
        // A negative limit turns the time check off, while 0 fails before the first token. The
        // clock is looked at once per token.
        if (limits.MaxMilliseconds >= 0 && timer.elapsed() >= limits.MaxMilliseconds)
            fail(QStringLiteral("reading took longer than %1 seconds").arg(double(limits.MaxMilliseconds) / 1000.0));
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (xml.hasError()) {
            // The encoding error is recognised by its message text, because the reader files it
            // under the general not-well-formed code. Should the text differ, for example through
            // a translation, the message still appears, but with the line of the reader.
            const bool encoding = xml.error() == QXmlStreamReader::NotWellFormedError &&
                                  xml.errorString() == QLatin1String("Encountered incorrectly encoded content.");
            fail(xml.errorString(), encoding ? LineOfBadUtf8(fileName) : 0);
        }
        switch (token) {
            // No break is needed here or in the next case, since fail throws. Refusing the DTD
            // also keeps a document from defining entities of its own.
            case QXmlStreamReader::DTD:
                fail(QStringLiteral("document type declarations and entities are not accepted"));
            case QXmlStreamReader::EntityReference: fail(QStringLiteral("entity references are not accepted"));
            case QXmlStreamReader::StartElement:
                if (++depth > limits.MaxDepth)
                    fail(QStringLiteral("elements are nested deeper than %1 levels").arg(limits.MaxDepth));
                if (depth == 1) doc.RootName = xml.name().toString();
                else if (depth == 2) doc.Rows.push_back({xml.name().toString(), {}});
                // Cleared at every start tag, so a column begins with no text left over from the
                // one before. It also means that a nested element drops the text ahead of it:
                // <a>x<b>y</b>z</a> at column level gives "z".
                text.clear();
                break;
            case QXmlStreamReader::Characters:
                // Text can arrive in several pieces, for example around a CDATA section, and is
                // therefore appended.
                if (depth == 3) text += xml.text();
                break;
            case QXmlStreamReader::EndElement:
                // Runs before the depth is lowered, so 3 still means the column being closed. Its
                // row exists, because the start tag at depth 2 has pushed it.
                if (depth == 3) doc.Rows.back().Columns.emplace_back(xml.name().toString(), text);
                --depth;
                break;
            default: break;
        }
    }
    return doc;
}

namespace {

[[noreturn]] void RefuseSdXml(const QString& message) { throw std::runtime_error(message.toStdString()); }

// For required numbers: a missing, empty or non-integer text ends the import. Surrounding blanks
// are allowed.
int ReadInt(const TRow& row, const QString& column)
{
    const QString v = row.Value(column).trimmed();
    if (v.isEmpty()) RefuseSdXml(QStringLiteral("The element '%1' is missing or empty").arg(column));
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok) RefuseSdXml(QStringLiteral("'%1' is not a valid integer value").arg(v));
    return n;
}

// "yyyy/mm/dd" (also with "-" or "."), years 1 to 9999; none when it is no date.
std::optional<double> ReadDate(QString text)
{
    text = text.trimmed().replace('.', '/').replace('-', '/');
    const QStringList parts = text.split('/');
    // "2003-05-17" has become 2003/05/17 here and gives three parts. A text in the order day,
    // month, year, such as 17/5/2003, also has three, but fails below because 2003 is no day of a
    // month.
    if (parts.size() != 3) return std::nullopt;
    bool a = false, b = false, c = false;
    const QDate date(parts[0].toInt(&a), parts[1].toInt(&b), parts[2].toInt(&c));
    if (!a || !b || !c || !date.isValid() || date.year() < 1 || date.year() > 9999)
        return std::nullopt;
    return DateToJulianDay(DateTimeFromQDate(date));
}

// The part of a dataset field that StoreHeader needs, with the name in upper case as
// ReadDictionary found it.
struct TField {
    int ID = 0;
    QString Name;
    TKSDataType DataType = dtText;
    int LookupTableID = 0;
};

// What a species record needs to know of its plot: where to store it and which scale its cover
// code belongs to.
struct TReleve {
    qint64 PlotObsID = 0;
    int CoverscaleID = 0;
};

// Serves a single run. The fields, relevés and result start empty and are filled pass by pass, so
// an object should not be used for a second file. It keeps references to the database and the
// settings, which must outlive it.
class TImport {
public:
    TImport(TmodDb& db, const TSettings& s) : FDb(db), FSettings(s) {}

    TResult Run()
    {
        TKSFields all(true);
        FDb.GetFields(all, 0, false);
        sqlite::Transaction transaction(FDb.DBMain);
        const TDocument doc = Load(FSettings.FileName);
        // Comes before the passes that write, so a file meant for another database or dataset is
        // refused before a plot is touched.
        CheckSettings(doc);
        ReadDictionary(doc, all);
        ImportPlots(doc);
        ImportSpeciesRecords(doc);
        // Needs the finished data and has to run while the transaction is still open.
        PlannerStatistics::UpdateBeforeCommit(FDb.DBMain);
        transaction.Commit();
        return FResult;
    }

private:
    // The root name and the presence of rows are required. The version and database settings are
    // checked only where the file holds them, so a file without them passes.
    void CheckSettings(const TDocument& doc)
    {
        if (doc.RootName != QLatin1String("NewDataSet")) RefuseSdXml(QStringLiteral("Not a proper ReridureSD export file"));
        if (doc.Rows.empty()) RefuseSdXml(QStringLiteral("The XML file holds no data"));
        for (const TRow& row : doc.Rows) {
            if (row.Name != QLatin1String("settings") || row.Columns.empty()) continue;
            const QString name = row.Value("name"), value = row.Value("value");
            if (name == QLatin1String("version")) {
                // Only the first character of the version counts: "2.5" gets the message about the
                // other database, "3.1" is accepted, and anything else is refused.
                if (value.startsWith('2')) RefuseSdXml(QStringLiteral("This XML file should be imported in a Reridure2 database"));
                if (!value.startsWith('3')) RefuseSdXml(QStringLiteral("This XML file cannot be imported in a Reridure3 database"));
            } else if (name == QLatin1String("database") && value.contains('$')) {
                // The value holds both names with a "$" between them: "Flora$Dunes" must match
                // database Flora and dataset Dunes, whatever the case. The split is at the first
                // "$", so a later one belongs to the dataset name.
                const qsizetype at = value.indexOf('$');
                const QString db = value.left(at).trimmed(), ds = value.mid(at + 1).trimmed();
                if (db.toLower() != FSettings.Database.toLower())
                    RefuseSdXml(QStringLiteral("The XML file should be imported in the database '") + db + "'");
                if (ds.toLower() != FDb.GetDatasetName(FSettings.DatasetID).toLower())
                    RefuseSdXml(QStringLiteral("The XML file should be imported in the dataset '") + ds + "'");
            }
        }
    }

    // Matches the fields declared by the file with those of the dataset and keeps them in FFields.
    // A declared field that the dataset lacks ends the import, whereas a plot column without an
    // entry in FFields is later passed over by StoreHeader.
    void ReadDictionary(const TDocument& doc, const TKSFields& all)
    {
        for (const TRow& row : doc.Rows) {
            if (row.Name != QLatin1String("dictionary")) continue;
            // Names are compared by their first ten characters in upper case, so "inclination"
            // becomes INCLINATIO, the form tested below.
            const QString name = row.Value("name").toUpper().left(10);
            const QString type = row.Value("dbtype");
            if (name.isEmpty()) RefuseSdXml(QStringLiteral("The element 'name' is missing or empty"));
            if (type.isEmpty()) RefuseSdXml(QStringLiteral("The element 'dbtype' is missing or empty"));
            // The match needs the type letter as well as the name: N for int and float, C for the
            // rest. These three names are looked up as C even when the file declares them as
            // numbers.
            QString letter = type == QLatin1String("int") || type == QLatin1String("float") ? "N" : "C";
            if (name == "EXPOSITION" || name == "INCLINATIO" || name == "ALTITUDE") letter = "C";
            // These are no header fields. The GUID and the coordinates are read from the plot row
            // itself when the plot is looked up or created.
            if (name == "PLOTOBSID" || name == "LONGITUDE" || name == "LATITUDE" || name == "__GUID__") continue;
            const TKSField* field = nullptr;
            for (int i = 0; i < all.Count() && !field; ++i) {
                const TKSField* f = all.GetItem(i);
                if (f->FieldName.toUpper() == name && f->FieldType.toUpper() == letter) field = f;
            }
            if (!field) RefuseSdXml(QStringLiteral("Field '%1' unknown (not present in the dataset)").arg(name));
            FFields.push_back({field->ID, name, field->DataType, field->LookupTableID});
            // Entries after REMARKS are not read, so plot columns described only there are not
            // stored.
            if (name == QLatin1String("REMARKS")) break;
        }
    }

    // The plot observation of the target dataset that the plot stands for; 0 when none.
    qint64 Existing(const QString& guid, int number)
    {
        // A GUID decides alone: when it is not found in the dataset, the plot counts as new, even
        // if its relevé number is in use there. The number is tried only for plots without a GUID.
        if (!guid.isEmpty()) {
            auto st = FDb.DBMain.Prepare(QStringLiteral(
                "SELECT po.ID FROM PlotObservations po JOIN Plots p ON p.ID = po.PlotID "
                "WHERE po.GUID = ? AND p.DatasetID = ? ORDER BY po.ID LIMIT 1"));
            st->Bind_Str(1, guid);
            st->Bind_Int(2, FSettings.DatasetID);
            return st->Step() == TDISQLite3Statement::StepRow ? st->Column_Int64(0) : 0;
        }
        qint64 id = 0;
        return FDb.ReleveExists(QString(), FSettings.DatasetID, number, id) ? id : 0;
    }

    // Looks in all datasets, unlike Existing, which is confined to the target dataset.
    bool GuidTaken(const QString& guid)
    {
        auto st = FDb.DBMain.Prepare(QStringLiteral("SELECT 1 FROM PlotObservations WHERE GUID = ?"));
        st->Bind_Str(1, guid);
        return st->Step() == TDISQLite3Statement::StepRow;
    }

    // Stores location, plot and plot observation in that order, as each record needs the ID of the
    // one before, and returns the ID of the last. The header values are left to StoreHeader.
    qint64 NewPlotObservation(const TRow& row, QString guid)
    {
        const bool dutch = FDb.IsDutchDb();
        // Gives 0 for a text that is no number, for a value beyond the bound and for a whole
        // number, so "5.25" is kept and "5" is dropped. Two zeros mean that the row has no usable
        // position in degrees.
        const auto coordinate = [&](const QString& column, double bound) {
            double v = 0;
            if (!GeneralFunctions::TryStrToFloatDot(row.Value(column).trimmed(), v) ||
                std::fabs(v) > bound || v == std::trunc(v))
                return 0.0;
            return v;
        };
        const double lon = coordinate("longitude", 180), lat = coordinate("latitude", 90);
        QString wkt;
        int epsg = 4326;
        if (lon != 0 || lat != 0) {
            if (dutch) {
                double x = 0, y = 0;
                // A Dutch database holds its positions in the national grid, EPSG 28992, in
                // metres. Two decimals then mean centimetres, while degrees are written with
                // eight.
                CoordinateConversion::TransformEPSG(4326, 28992, lon, lat, x, y);
                wkt = QStringLiteral("POINT(%1 %2)").arg(x, 0, 'f', 2).arg(y, 0, 'f', 2);
                epsg = 28992;
            } else {
                wkt = QStringLiteral("POINT(%1 %2)").arg(lon, 0, 'f', 8).arg(lat, 0, 'f', 8);
            }
        } else if (dutch) {
            double x = 0, y = 0;
            if (GeneralFunctions::TryStrToFloatDot(row.Value("x_coord").trimmed(), x) &&
                GeneralFunctions::TryStrToFloatDot(row.Value("y_coord").trimmed(), y)) {
                wkt = QStringLiteral("POINT(%1 %2)").arg(x, 0, 'f', 2).arg(y, 0, 'f', 2);
                epsg = 28992;
            }
        }
        // Without a position no location record is written, and the plot gets this fixed number as
        // its location.
        const qint64 location = wkt.isEmpty() ? 2147483647 : FDb.StoreLocationRecord(epsg, wkt);
        const qint64 plot = FDb.StorePlotRecord(FSettings.DatasetID, location, 5);
        if (plot == -1) RefuseSdXml(QStringLiteral("A plot could not be stored"));
        // A GUID held by a plot observation of another dataset stays with that one.
        if (guid.isEmpty() || GuidTaken(guid)) guid = GeneralFunctions::NewGuidText();
        const double today = DateToJulianDay(DateTimeFromQDate(HeaderValues::Today()));
        const qint64 obs = FDb.StorePlotObservationRecord(plot, guid, GeneralFunctions::GetWindowsUserName(),
                                                          today, -1, false, -1, arUnDefined);
        if (obs == -1) RefuseSdXml(QStringLiteral("A plot observation could not be stored"));
        return obs;
    }

    // A value passed over: shown at once, counted in the result; the import goes on.
    void Warn(const QString& message)
    {
        FResult.Warnings << message;
        GeneralFunctions::ShowWarning(message);
    }

    // Both the item and the table must match, so an ID that exists only in another lookup table
    // does not count.
    bool InLookupTable(int item, int table)
    {
        auto st = FDb.DBMain.Prepare(QStringLiteral("SELECT 1 FROM LookupData WHERE ID = ? AND LookupTableID = ?"));
        st->Bind_Int(1, item);
        st->Bind_Int(2, table);
        return st->Step() == TDISQLite3Statement::StepRow;
    }

    // Stores each non-empty column that has a field in FFields, in the slot that fits the data
    // type of the field. Unreadable numbers and unknown lookup items end the import; an unreadable
    // date only gives a warning and is left out.
    void StoreHeader(qint64 obs, int number, const TRow& row)
    {
        const bool dutch = FDb.IsDutchDb();
        for (const auto& [column, value] : row.Columns) {
            const QString name = column.toUpper();
            if (name == "ID" || name == "PLOTOBSID" || value.isEmpty()) continue;
            const TField* field = nullptr;
            for (const TField& f : FFields)
                if (f.Name == name) field = &f;
            if (!field) continue;
            // A record has four value slots, and each call fills one. The others get their markers
            // for no value: -1, an empty text, NoInteger or NoFloat.
            const auto store = [&](int lookup, const QString& text, int integer, double real) {
                FDb.StorePlotObservationHeaderDataRecord(obs, field->ID, lookup, text, integer, real);
            };
            switch (field->DataType) {
                case dtText: store(-1, value, NoInteger, NoFloat); break;
                case dtInteger:
                    if (field->LookupTableID < 1) {
                        int integer = 0;
                        // The text "0" in a plain number field is taken as no value and leaves no
                        // record; the same holds for dtReal below.
                        if (value != "0" &&
                            !GeneralFunctions::TryRoundHalfUp(GeneralFunctions::StrToFloatDot(value), integer))
                            RefuseSdXml(QStringLiteral("'%1' is not a valid integer value").arg(value));
                        if (value != "0") store(-1, {}, integer, NoFloat);
                    } else {
                        bool ok = false;
                        // A lookup item is an ID and must be a whole number as written: "12.5" is
                        // refused here, whereas a plain integer field reads its text as a float
                        // and rounds it.
                        const int item = value.trimmed().toInt(&ok);
                        if (!ok) RefuseSdXml(QStringLiteral("'%1' is not a valid integer value").arg(value));
                        if (!InLookupTable(item, field->LookupTableID))
                            RefuseSdXml(QStringLiteral("Lookup value %1 of field %2 in relevé %3 is not in its lookup table")
                                       .arg(value, name)
                                       .arg(number));
                        store(item, {}, NoInteger, NoFloat);
                    }
                    break;
                case dtReal:
                    if (value != "0") store(-1, {}, NoInteger, GeneralFunctions::StrToFloatDot(value));
                    break;
                case dtDate:
                    if (const auto day = ReadDate(QString(value).replace('-', '/')))
                        store(-1, {}, NoInteger, *day);
                    else
                        Warn(QStringLiteral("Wrong date format (%1) in relevé %2").arg(value).arg(number));
                    break;
                case dtBoolean:
                    // Any text but "0" counts as true. The letter for true follows the language of
                    // the database, J in a Dutch one and Y elsewhere.
                    store(-1, value == "0" ? "N" : dutch ? "J" : "Y", NoInteger, NoFloat);
                    break;
                case dtNumeric: break;
            }
        }
    }

    // Creates or overwrites one plot observation per row and enters it in FReleves. A row passed
    // over, for lack of a cover scale or because the user declines, is not entered, and so its
    // species records are skipped later too.
    void ImportPlots(const TDocument& doc)
    {
        // Asked once, before the first row. After a "no", each existing plot observation gets its
        // own question.
        const bool overwriteAll =
            GeneralFunctions::AskYesNo(QStringLiteral("Overwrite existing plot observations without warning?"));
        for (const TRow& row : doc.Rows) {
            if (row.Name != QLatin1String("plots")) continue;
            const int number = ReadInt(row, "releve_nr");
            const QString guid = row.Value("__guid__").trimmed();
            const QString scale = row.Value("coverscale").trimmed();
            if (scale.isEmpty()) continue;
            qint64 obs = Existing(guid, number);
            if (obs > 0) {
                if (!overwriteAll &&
                    !GeneralFunctions::AskYesNo(QStringLiteral("Overwrite plot observation ") + QString::number(obs)))
                    continue;
                const QString dateText = row.Value("date").trimmed();
                if (dateText.isEmpty()) RefuseSdXml(QStringLiteral("The element 'date' is missing or empty"));
                const auto fileDate = ReadDate(dateText);
                const double stored = FDb.GetDate(obs);
                // A matching GUID or number is not enough to overwrite: the dates must agree as
                // well, within a millionth of a day, about 0.09 seconds. A date missing on either
                // side refuses the file. The test stands before the deletions, so nothing of a
                // differing plot is removed.
                if (!fileDate || stored < 0 || std::fabs(*fileDate - stored) > 1e-6)
                    RefuseSdXml(QStringLiteral("Releve %1 in the XML file is not the same as the one in the database").arg(number));
                // The plot observation keeps its ID; its header values and species are removed, so
                // that those from the file replace them instead of being added.
                FDb.UndeletePlotObservation(obs);
                FDb.DeletePlotObservationHeaderDatas(obs);
                FDb.DeleteSpeciesObservations(obs);
            } else {
                obs = NewPlotObservation(row, guid);
            }
            // Each number may stand for one plot only. A second entry would replace the first in
            // the map, and the species records of both would go to the later plot.
            if (FReleves.count(number))
                RefuseSdXml(QStringLiteral("Releve %1 exists more than once in the XML file").arg(number));
            bool ok = false;
            const int scaleID = scale.toInt(&ok);
            if (!ok) RefuseSdXml(QStringLiteral("'%1' is not a valid integer value").arg(scale));
            FReleves[number] = {obs, scaleID};
            FResult.PlotObservationIDs.push_back(obs);
            StoreHeader(obs, number, row);
        }
    }

    // Runs over the whole document after the plots pass, so species rows may stand before the
    // plots in the file.
    void ImportSpeciesRecords(const TDocument& doc)
    {
        auto list = FDb.DBMain.Prepare(QStringLiteral("SELECT TaxonListID FROM Datasets WHERE ID = ?"));
        list->Bind_Int(1, FSettings.DatasetID);
        const int taxonList = list->Step() == TDISQLite3Statement::StepRow ? list->Column_Int(0) : -1;
        auto taxon = FDb.DBMain.Prepare(QStringLiteral("SELECT 1 FROM Taxa WHERE ID = ? AND TaxonListID = ?"));
        for (const TRow& row : doc.Rows) {
            if (row.Name != QLatin1String("opnamen")) continue;
            const int number = ReadInt(row, "releve_nr");
            const auto releve = FReleves.find(number);
            // Tested before the other columns are read, so a faulty species row of a plot that was
            // passed over does not stop the import.
            if (releve == FReleves.end()) continue;
            const int species = ReadInt(row, "species_nr");
            const int layer = ReadInt(row, "layer");
            if (layer < 0 || layer > 255) RefuseSdXml(QStringLiteral("Layer %1 is out of range (0 to 255)").arg(layer));
            const QString code = row.Value("cover");
            if (code.isEmpty()) RefuseSdXml(QStringLiteral("The element 'cover' is missing or empty"));
            // The statement is prepared once and used for every row. SQLite accepts new bindings
            // only after a reset of a statement that has been stepped.
            taxon->Reset();
            taxon->Bind_Int(1, species);
            taxon->Bind_Int(2, taxonList);
            if (taxon->Step() != TDISQLite3Statement::StepRow)
                RefuseSdXml(QStringLiteral("Species number %1 in relevé %2 is not in the taxon list of the dataset")
                           .arg(species)
                           .arg(number));
            const int cover = FDb.GetCoverCodeID(releve->second.CoverscaleID, code);
            // A code the relevé's scale lacks leaves its records without a cover: said once per
            // scale and code, never passed over unseen.
            const QString coverKey = QString::number(releve->second.CoverscaleID) + QChar(0) + code;
            if (cover == -1 && !FUnknownCovers.contains(coverKey)) {
                FUnknownCovers.insert(coverKey);
                Warn(QStringLiteral("Cover code '%1' of relevé %2 is not in its cover scale; species "
                                    "records with it are stored without a cover")
                         .arg(code)
                         .arg(number));
            }
            if (FDb.StoreSpeciesObservation(releve->second.PlotObsID, species, layer, cover, {}) == -1)
                RefuseSdXml(QStringLiteral("A species record of relevé %1 could not be stored").arg(number));
        }
    }

    TmodDb& FDb;
    const TSettings& FSettings;
    // Filled by ReadDictionary, read by StoreHeader.
    std::vector<TField> FFields;
    // Keyed by the relevé number of the file, which links the species rows to their plot; the
    // database works with the plot observation ID instead.
    std::map<int, TReleve> FReleves;
    QSet<QString> FUnknownCovers;  // scale id, NUL, code of the covers warned about
    TResult FResult;
};

}  // namespace

// For callers that want the stored IDs and the warnings, and that handle the exceptions
// themselves.
TResult Run(TmodDb& db, const TSettings& settings) { return TImport(db, settings).Run(); }

// The result is dropped here; its warnings have already been shown one by one during the import.
bool Import(TmodDb& db, const TSettings& settings)
{
    try {
        Run(db, settings);
        return true;
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()) + QStringLiteral("\nImport is aborted"));
        return false;
    }
}

}  // namespace ReridureSdXml
