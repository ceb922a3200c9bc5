/*
 * Exports the selected plot observations as a zipped Darwin Core archive of tab-delimited tables
 * and XML metadata. WriteArchive works in a fixed order: occurrences come first and note which
 * observations hold red-listed species, events follow and coarsen those places while gathering the
 * date range and extent, and the metadata comes last because its template is filled from what the
 * events gathered. The functions before it read the red list, keep the parameters in a workbook
 * and prepare single fields. Failures detected here are thrown as std::runtime_error with a
 * readable message.
 */
#include "DarwinCore.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "core/DbModule.h"
#include "core/GeneralFunctions.h"
#include "export/TokenFill.h"
#include "platform/archive/Archive.h"
#include "platform/fs/TemporaryFiles.h"
#include "platform/gis/CoordinateSystem.h"
#include "platform/gis/Geometry.h"
#include "platform/gis/Transformation.h"
#include "platform/net/HttpClient.h"
#include "platform/sqlite/DISQLite3.h"
#include "platform/workbook/Reader.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookError.h"

namespace darwincore {

namespace {

[[noreturn]] void DarwinCoreFail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Codes of the EPSG registry: the Dutch national grid, in metres, and WGS 84, in degrees. Sizes in
// metres make sense only in the first.
constexpr int DutchEpsg = 28992;
constexpr int Wgs84Epsg = 4326;

// The habitat classes, tried in order; the empty slots of the seven hold "00".
struct THabitatClass {
    const char* Name;
    const char* Prefixes[7];
};
// A prefix has two characters, or three where one class is split: "12A" and "12B" go to different
// habitats, and a bare "12" to none.
const THabitatClass HabitatClasses[] = {
    {"Open water", {"01", "02", "03", "04", "05", "06", "00"}},
    {"Marsh", {"07", "08", "09", "10", "00", "00", "00"}},
    {"Heathland", {"11", "20", "00", "00", "00", "00", "00"}},
    {"Dry disturbed environment", {"12A", "21", "22", "30", "31", "00", "00"}},
    {"Wet pionier environment", {"27", "28", "29", "00", "00", "00", "00"}},
    {"Grassland (not salty)", {"12B", "13", "14", "15", "16", "19", "23"}},
    {"Saltmarch", {"24", "25", "26", "00", "00", "00", "00"}},
    {"Fringes & tall forb vegetation", {"17", "18", "32", "33", "34", "00", "00"}},
    {"Brushwood", {"35", "36", "37", "00", "00", "00", "00"}},
    {"Forest", {"38", "39", "40", "41", "42", "43", "00"}},
};

// A Julian day starts at noon, so half a day is added before rounding down to get the calendar
// day. 2451544.5, a midnight, and 2451545.25, the evening after it, both give day 2451545. A value
// below 0 means no date and gives an empty text.
QString IsoDate(double julianDay)
{
    if (julianDay < 0) return {};
    return QDate::fromJulianDay(qint64(std::floor(julianDay + 0.5))).toString(Qt::ISODate);
}

QString Fixed(double value, int decimals)
{
    return QString::asprintf("%.*f", decimals, value);
}

// A text file written in large blocks: UTF-8, lines ending CR LF.
class TTextFile {
public:
    explicit TTextFile(const QString& path) : FFile(path)
    {
        if (!FFile.open(QIODevice::WriteOnly))
            DarwinCoreFail(QStringLiteral("Unable to write %1: %2").arg(path, FFile.errorString()));
        FBuffer.reserve(1 << 20);
    }
    void Line(const QString& text)
    {
        FBuffer += text.toUtf8();
        FBuffer += "\r\n";
        // Text gathers in memory and is written once about 1 MiB has built up, so a row does not
        // cost a write of its own.
        if (FBuffer.size() >= (1 << 20)) Flush();
    }
    // Must be called when the last line is in. There is no destructor that flushes, so text still
    // in the buffer would otherwise never reach the file.
    void Close()
    {
        Flush();
        FFile.close();
    }
    QString Path() const { return FFile.fileName(); }

private:
    void Flush()
    {
        if (FFile.write(FBuffer) != FBuffer.size())
            DarwinCoreFail(QStringLiteral("Unable to write %1: %2").arg(FFile.fileName(), FFile.errorString()));
        FBuffer.clear();
    }
    QFile FFile;
    QByteArray FBuffer;
};

// Transformations by source and target code, made once per export.
class TTransformations {
public:
    const gis::Transformation& Get(int from, int to)
    {
        // The lookup makes an empty slot for a new pair of codes, which is filled on first use.
        // Later entries do not move the transformation, so a returned reference stays valid as
        // long as this object lives.
        auto& slot = FItems[{from, to}];
        if (!slot)
            slot = std::make_unique<gis::Transformation>(gis::CoordinateSystem::FromEpsg(from),
                                                         gis::CoordinateSystem::FromEpsg(to));
        return *slot;
    }
    gis::Geometry To(const gis::Geometry& geometry, int from, int to)
    {
        // Equal codes give the geometry back untouched, which saves the work and keeps its
        // coordinates free of rounding.
        if (from == to) return geometry;
        return geometry.Transformed(Get(from, to));
    }

private:
    std::map<std::pair<int, int>, std::unique_ptr<gis::Transformation>> FItems;
};

// Text that is not a number gives false, so names and codes pass the test unharmed.
bool IsNegativeNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && value < 0;
}

// An empty text, a text that is not a whole number, 0 and negative numbers all give the fallback.
int EpsgOf(const QString& text, int fallback)
{
    bool ok = false;
    const int epsg = text.toInt(&ok);
    return ok && epsg > 0 ? epsg : fallback;
}

void Widen(TEmlValues& eml, const gis::Extent& extent)
{
    // The first extent is taken over whole. Comparing it with the initial values instead would
    // stretch the result to coordinates that no event has.
    if (!eml.HasExtent) {
        eml.Extent = extent;
        eml.HasExtent = true;
        return;
    }
    eml.Extent.XMin = std::min(eml.Extent.XMin, extent.XMin);
    eml.Extent.YMin = std::min(eml.Extent.YMin, extent.YMin);
    eml.Extent.XMax = std::max(eml.Extent.XMax, extent.XMax);
    eml.Extent.YMax = std::max(eml.Extent.YMax, extent.YMax);
}

void WidenDateRange(TEmlValues& eml, double date)
{
    // A bound below 0 counts as not set yet, so the first date becomes both the begin and the end.
    if (eml.Dates[0] < 0 || date < eml.Dates[0]) eml.Dates[0] = date;
    if (eml.Dates[1] < 0 || date > eml.Dates[1]) eml.Dates[1] = date;
}

}  // namespace

// ------------------------------------------------------------------------------ red list

QStringList ParseRedList(const QByteArray& json)
{
    // The size is tested before parsing, so an oversized answer never becomes a document in
    // memory.
    if (json.size() > MaxRedListBytes)
        DarwinCoreFail(QStringLiteral("The red list is larger than %1 bytes").arg(MaxRedListBytes));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        DarwinCoreFail(QStringLiteral("The red list is not valid JSON: %1").arg(error.errorString()));
    if (!document.isArray()) DarwinCoreFail(QStringLiteral("The red list is not a JSON array"));
    QStringList result;
    const QJsonArray items = document.array();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // An item that is not an object turns into an empty one here and so ends in the failure
        // below. A number is written as a whole number, so 1234 and "1234" both give the text
        // 1234. One bad item rejects the whole list, and the message counts items from 1.
        const QJsonValue id = items[i].toObject().value(QStringLiteral("taxonid"));
        if (id.isString())
            result << id.toString();
        else if (id.isDouble())
            result << QString::number(id.toInteger());
        else
            DarwinCoreFail(QStringLiteral("Item %1 of the red list has no \"taxonid\"").arg(i + 1));
    }
    return result;
}

QStringList FetchRedList(const QString& baseUrl)
{
    net::HttpOptions options;
    options.ConnectTimeoutMs = 15000;
    options.IdleTimeoutMs = 30000;
    net::HttpClient client(options);
    QElapsedTimer clock;
    clock.start();
    // The callback answers false once more than MaxRedListBytes have arrived or 120 seconds have
    // passed since the clock started. The idle limit covers only pauses, not the total time.
    client.SetProgress([&clock](qint64 received, qint64) {
        return received <= MaxRedListBytes && clock.elapsed() < 120000;
    });
    QByteArray body;
    try {
        body = client.Get(baseUrl + RedListPath);
    } catch (const net::HttpError& e) {
        // A failed request thus reaches the caller as the same exception type as a list that does
        // not parse.
        DarwinCoreFail(e.Message());
    }
    return ParseRedList(body);
}

// ------------------------------------------------------------------------------ fields

QString GeneraliseToGridSquare(const QString& wkt)
{
    const gis::Geometry shape = gis::Geometry::FromWkt(wkt);
    const gis::Extent extent = shape.Extent();
    // A shape at least one square wide comes back as the very text that was given. WriteArchive
    // compares the texts to learn whether anything was coarsened.
    if (std::fabs(extent.XMax - extent.XMin) >= GridSquareSize) return wkt;
    const gis::Point centre = shape.Centroid();
    // Cutting off the fraction moves the centre to a corner of its square. With a side of 1000,
    // for instance, 123456 becomes 123000, and the square runs from there to 124000. The centre
    // alone decides, so a small shape across a border gets one square.
    const double cx = std::trunc(centre.X / GridSquareSize) * GridSquareSize;
    const double cy = std::trunc(centre.Y / GridSquareSize) * GridSquareSize;
    const auto p = [](double x, double y) { return Fixed(x, 0) + QLatin1Char(' ') + Fixed(y, 0); };
    const double s = GridSquareSize;
    // The ring goes up, across and down and repeats its first corner, since a WKT polygon ring has
    // to be closed.
    return QStringLiteral("POLYGON ((%1, %2, %3, %4, %5))")
        .arg(p(cx, cy), p(cx, cy + s), p(cx + s, cy + s), p(cx + s, cy), p(cx, cy));
}

QString HabitatOfSyntaxon(const QString& code)
{
    if (code.isEmpty()) return {};
    const QString three = code.left(3), two = code.left(2);
    QString result;
    // Both lengths are compared with each prefix: "12B" matches by its three characters, while
    // "16A" matches "16" by its first two. The search does not stop at a match, so a later class
    // would win over an earlier one. A code that fits nowhere gives an empty text.
    for (const THabitatClass& habitat : HabitatClasses)
        for (const char* prefix : habitat.Prefixes)
            if (three == QLatin1String(prefix) || two == QLatin1String(prefix))
                result = QString::fromUtf8(habitat.Name);
    return result;
}

QString ReferenceLine(const QString& eventID, const QString& reference)
{
    QString text = reference;
    // The marks are brackets left without content. The first place of each is removed, so "a
    // ().$b" becomes "a$b".
    for (const QString& mark : {QStringLiteral(" ()."), QStringLiteral(" (?).")}) {
        const qsizetype at = text.indexOf(mark);
        if (at >= 0) text.remove(at, mark.size());
    }
    // "$" separates the columns of the reference. The split comes before the cleaning, and the
    // tabs are joined in after it, so a tab inside a part cannot open a column. "a$b$c$d" fills
    // the four columns after the event id.
    QStringList parts = text.split(QLatin1Char('$'));
    for (QString& part : parts) part = CleanField(part);
    return CleanField(eventID) + QLatin1Char('\t') + parts.join(QLatin1Char('\t'));
}

// " 007 " gives "7", while "0", "-3", "12.5" and an empty text give nothing.
QString PositiveIntText(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value > 0 ? QString::number(value) : QString();
}

// Tabs and line breaks would split a row of the tab-delimited files. Each one becomes a single
// space, so the length stays the same and CR LF leaves two spaces.
QString CleanField(const QString& text)
{
    QString s = text;
    for (QChar& c : s)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return s;
}

// The JSON writer escapes quotes and backslashes in the code, and the compact form stays on one
// line, so the object fits in one field.
QString CoverScaleJson(const QString& code)
{
    QJsonObject object;
    object.insert(QStringLiteral("coverScaleCode"), code);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// ------------------------------------------------------------------------------ parameters

TParameters DefaultParameters()
{
    // Each entry is key, name and starting value. FillEmlTemplate puts most keys in square
    // brackets to get the template token, so a changed key no longer fills its place.
    return {{"TITLE", "Title", ""},
            {"ABSTRACT", "Abstract", ""},
            {"LANGUAGE", "Language", "en"},
            {"CREATOR_GIVENNAME", "Creator given name", ""},
            {"CREATOR_SURNAME", "Creator surname", ""},
            {"CREATOR_ORGANISATION", "Creator organisation", ""},
            {"CREATOR_EMAIL", "Creator e-mail", ""},
            {"CONTACT_GIVENNAME", "Contact given name", ""},
            {"CONTACT_SURNAME", "Contact surname", ""},
            {"CONTACT_ORGANISATION", "Contact organisation", ""},
            {"CONTACT_EMAIL", "Contact e-mail", ""},
            {"KEYWORDSET", "Keywords (comma-separated)", ""},
            {"KEYWORDTHESAURUS", "Keyword thesaurus", "N/A"},
            {"LICENSE", "License", ""},
            {"GEOGRAPHICDESCRIPTION", "Geographic description", ""},
            {"METHODS", "Methods", ""},
            {"STUDYEXTENT", "Study extent", ""},
            {"SAMPLINGDESCRIPTION", "Sampling description", ""},
            {"MAINTENANCE", "Maintenance", ""},
            {"CITATION", "Citation", ""},
            {"DOI", "DOI", ""},
            {"REPLACESVERSION", "Replaces version (identifier)", ""}};
}

TParameters ReadParameterWorkbook(const QString& fileName)
{
    TParameters result;
    try {
        std::unique_ptr<workbook::Reader> reader = workbook::OpenReader(fileName);
        if (reader->SheetNames().isEmpty()) return result;
        reader->OpenSheet(0);
        int row = 0;
        std::vector<workbook::Cell> cells;
        while (reader->NextRow(row, cells)) {
            // Rows count from 0, so row number MaxParameterRows is already one too many.
            if (row >= MaxParameterRows)
                DarwinCoreFail(QStringLiteral("The parameter workbook %1 holds more than %2 rows")
                                   .arg(fileName, QString::number(MaxParameterRows)));
            TParameter parameter;
            QString* targets[] = {&parameter.Key, &parameter.Name, &parameter.Value};
            // Cells beyond the third are ignored, and missing ones leave their text empty.
            for (size_t c = 0; c < 3 && c < cells.size(); ++c) {
                const QString text = cells[c].Display().trimmed();
                if (text.size() > MaxParameterTextLength)
                    DarwinCoreFail(QStringLiteral("Row %1 of the parameter workbook %2 holds a text longer "
                                        "than %3 characters")
                             .arg(QString::number(row + 1), fileName,
                                  QString::number(MaxParameterTextLength)));
                *targets[c] = text;
            }
            // Rows without a key are dropped, which also passes over blank rows. No row is taken
            // as a heading: the first one counts as a parameter, in line with what
            // WriteParameterWorkbook writes.
            if (!parameter.Key.isEmpty()) result.push_back(parameter);
        }
    } catch (const workbook::WorkbookError& e) {
        DarwinCoreFail(e.Message());
    }
    return result;
}

void WriteParameterWorkbook(const QString& fileName, const TParameters& parameters)
{
    workbook::Workbook book;
    workbook::Sheet& sheet = book.AddSheet(QStringLiteral("Parameters"));
    for (size_t i = 0; i < parameters.size(); ++i) {
        // The columns must keep the order key, name, value, which ReadParameterWorkbook relies on.
        sheet.SetText(int(i), 0, parameters[i].Key);
        sheet.SetText(int(i), 1, parameters[i].Name);
        sheet.SetText(int(i), 2, parameters[i].Value);
    }
    try {
        book.Save(fileName);
    } catch (const workbook::WorkbookError& e) {
        DarwinCoreFail(e.Message());
    }
}

// ------------------------------------------------------------------------------ EML

QString FillEmlTemplate(const QString& text, const TParameters& parameters,
                        const TEmlValues& values)
{
    struct TFill {
        QString Value;
        bool FirstOnly = false;  // only the first place the token stands is filled
    };
    // A parameter fills every place of its token and goes before a value of the same token
    // below; of two parameters with one key the first counts.
    std::map<QString, TFill> fills;
    QString replaces;
    for (const TParameter& parameter : parameters) {
        // Escaping comes before the keyword tags are put around the parts. Done afterwards, it
        // would turn the tags themselves into plain text.
        const QString value = GeneralFunctions::XmlEscape(parameter.Value);
        if (parameter.Key == QLatin1String("KEYWORDSET")) {
            QString keywords;
            // Each part between commas becomes an element of its own. Empty parts are dropped, so
            // "a, ,b" gives two keywords.
            for (const QString& part : value.split(QLatin1Char(','))) {
                const QString keyword = part.trimmed();
                if (!keyword.isEmpty())
                    keywords += QStringLiteral("<keyword>") + keyword + QStringLiteral("</keyword>");
            }
            fills.try_emplace(QStringLiteral("[KEYWORDSET]"), TFill{keywords, true});
        } else if (parameter.Key == QLatin1String("REPLACESVERSION")) {
            replaces = value;
        } else {
            fills.try_emplace(QLatin1Char('[') + parameter.Key + QLatin1Char(']'), TFill{value});
        }
    }
    const QDateTime now = values.Now.isValid() ? values.Now : QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    // The sign is written apart from the hours, since an offset of -1800 seconds has 0 whole hours
    // and would lose it. -12600 seconds gives "-03:30": 3 hours, and 1800 seconds left make 30
    // minutes.
    const QString zone = QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+',
                                           std::abs(offset) / 3600, (std::abs(offset) % 3600) / 60);
    // Without an event that has a place the coordinates stay empty instead of reading as a real
    // position at 0.
    const auto coordinate = [&values](double v) {
        return values.HasExtent ? Fixed(v, 5) : QString();
    };
    // The identifier is made once and filled in wherever its token stands, so those places agree.
    // The replaced version is written as identifier, "/v" and number, for example "/v1.0" at the
    // end, and stays empty when the old version is 0.
    const std::pair<const char*, TFill> own[] = {
        {"[PUBDATE]", {now.date().toString(QStringLiteral("yyyy-MM-dd")), true}},
        {"[DATESTAMP]", {now.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + zone, true}},
        {"[BEGINDATE]", {IsoDate(values.Dates[0]), true}},
        {"[ENDDATE]", {IsoDate(values.Dates[1]), true}},
        {"[WESTBOUNDINGCOORDINATE]", {coordinate(values.Extent.XMin), true}},
        {"[EASTBOUNDINGCOORDINATE]", {coordinate(values.Extent.XMax), true}},
        {"[NORTHBOUNDINGCOORDINATE]", {coordinate(values.Extent.YMax), true}},
        {"[SOUTHBOUNDINGCOORDINATE]", {coordinate(values.Extent.YMin), true}},
        {"[GUID]", {GeneralFunctions::NewGuidText(), false}},
        {"[VERSION]", {Fixed(values.NewVersion, 1), false}},
        {"[REPLACESVERSION]",
         {values.OldVersion != 0 ? replaces + QStringLiteral("/v") + Fixed(values.OldVersion, 1)
                                 : QString(),
          true}},
    };
    // try_emplace leaves an existing entry alone, which is what lets a parameter go before a value
    // of this list.
    for (const auto& [token, fill] : own) fills.try_emplace(QString::fromLatin1(token), fill);

    QStringList tokens;
    for (const auto& [token, fill] : fills) tokens << token;
    QSet<QString> filledOnce;
    return exporttext::FillTokens(text, tokens,
                                  [&](const QString& token) -> std::optional<QString> {
                                      // The lookup cannot miss, because the tokens handed over are
                                      // the keys of fills. For a token to be filled once,
                                      // filledOnce remembers it between calls, and later places
                                      // get no value.
                                      const TFill& fill = fills.at(token);
                                      if (fill.FirstOnly) {
                                          if (filledOnce.contains(token)) return std::nullopt;
                                          filledOnce.insert(token);
                                      }
                                      return fill.Value;
                                  });
}

// ------------------------------------------------------------------------------ archive

TArchiveResult WriteArchive(TmodDb& db, const TArchiveOptions& options, const TFeedback& feedback)
{
    const auto status = [&feedback](const QString& text) {
        if (feedback.Status) feedback.Status(text);
    };
    const auto progress = [&feedback](int percent) {
        if (feedback.Progress) feedback.Progress(percent);
    };
    const bool dutch = db.IsDutchDb();
    // At least 1, because the percentages below divide by it.
    const int total = std::max(1, db.TempPlotObsCount());
    TArchiveResult result;
    result.Eml.OldVersion = options.OldVersion;
    result.Eml.NewVersion = options.NewVersion;
    result.Eml.Now = options.Now;

    // The files of the archive are written beside it, in a folder of our own.
    fs::TemporaryFolder work(options.ArchiveFile);
    if (!work.IsValid())
        DarwinCoreFail(QStringLiteral("Unable to make a temporary folder: %1").arg(work.ErrorString()));
    const QString folder = work.Path() + QLatin1Char('/');

    // Presence-absence events and, outside Dutch databases, the two text fields.
    const int coverScaleField = dutch ? 3 : 6;
    QSet<QString> presenceAbsence;
    {
        // Gathered before the occurrences, which look up their event id here to decide how the
        // cover is written.
        auto st = db.DBMain.Prepare(GeneralFunctions::FillPlaceholders(
            GeneralFunctions::ResourceText(QStringLiteral("V_DARWINCOREPRESENCEABSENCEPLOTS")),
            {QString::number(coverScaleField)}));
        while (st->Step() == TDISQLite3Statement::StepRow) presenceAbsence.insert(st->Column_Str(0));
    }

    // Occurrences.
    status(QStringLiteral("Exporting occurrences..."));
    // Filled while the occurrences are written and read while the events are. The occurrences must
    // therefore come first, or no place would be coarsened.
    QSet<qint64> redListEvents;
    {
        TTextFile file(folder + QStringLiteral("occurrences.txt"));
        auto st = db.DBMain.Prepare(GeneralFunctions::ResourceText(
            dutch ? QStringLiteral("V_DARWINCOREOCCURRENCES_NL")
                  : QStringLiteral("V_DARWINCOREOCCURRENCES")));
        // Columns 0 to 14 are written. The ones after them only steer the export, and -1 marks
        // that the query has no such column.
        constexpr int dynamicColumn = 14, quantityColumn = 11;
        const int legacyColumn = dutch ? 15 : -1;
        const int observationColumn = dutch ? 16 : 15;
        QStringList header;
        for (int c = 0; c <= dynamicColumn; ++c) header << st->Column_Name(c);
        file.Line(header.join(QLatin1Char('\t')));
        qint64 last = -1;
        int n = 0;
        bool presence = false;
        QSet<QString> occurrenceIDs;
        QStringList fields;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            const qint64 observation = st->Column_Int64(observationColumn);
            // Progress and the set of seen ids work per observation, so the rows of one
            // observation have to follow each other. Clearing the set here keeps it small.
            if (observation != last) {
                last = observation;
                ++n;
                progress(int(qint64(n) * 100 / total));
                occurrenceIDs.clear();
                presence = presenceAbsence.contains(st->Column_Str(0));
            }
            const QString occurrenceID = st->Column_Str(1);
            // A repeated id within the observation is skipped, so the first row counts and the
            // later ones are not included in the total.
            if (occurrenceIDs.contains(occurrenceID)) continue;
            occurrenceIDs.insert(occurrenceID);
            if (legacyColumn >= 0 && !options.RedListSpecies.isEmpty() &&
                options.RedListSpecies.contains(st->Column_Str(legacyColumn)))
                redListEvents.insert(observation);
            fields.clear();
            // A presence-absence event has no measured cover, so its quantity stays empty and the
            // JSON field says "present" instead of a scale code.
            for (int c = 0; c < dynamicColumn; ++c)
                fields << (c == quantityColumn && presence ? QString() : CleanField(st->Column_Str(c)));
            fields << CoverScaleJson(presence ? QStringLiteral("present")
                                              : st->Column_Str(dynamicColumn));
            file.Line(fields.join(QLatin1Char('\t')));
            ++result.Occurrences;
        }
        file.Close();
    }

    // Events and references.
    status(QStringLiteral("Exporting events..."));
    progress(0);
    {
        QStringList fieldIds;
        if (!dutch)
            fieldIds << QString::number(db.GetFieldID(QStringLiteral("LOCALITY"), 1))
                     << QString::number(db.GetFieldID(QStringLiteral("_EXPERT_"), 1));
        auto st = db.DBMain.Prepare(GeneralFunctions::FillPlaceholders(
            GeneralFunctions::ResourceText(dutch ? QStringLiteral("V_DARWINCOREEVENTS_NL")
                                                 : QStringLiteral("V_DARWINCOREEVENTS")),
            fieldIds));
        // The two queries order their columns differently, so each position is chosen here once.
        // Columns up to lastWritten are copied into row and can be changed there, while later ones
        // are read straight from the statement.
        const int lastWritten = dutch ? 27 : 32;
        const int referenceColumn = dutch ? 8 : 7;
        const int srsColumn = dutch ? 3 : -1;
        const int longitudeColumn = dutch ? 5 : 4;
        const int uncertaintyColumn = dutch ? 7 : 6;
        const int aspectColumn = dutch ? 15 : 14;
        const int inclinationColumn = dutch ? 16 : 15;
        const int dateColumn = dutch ? 32 : 33;
        const int observationColumn = dutch ? 33 : 34;
        const int epsgColumn = dutch ? 34 : 35;
        const int defaultEpsg = dutch ? DutchEpsg : Wgs84Epsg;

        TTextFile events(folder + QStringLiteral("events.txt"));
        TTextFile references(folder + QStringLiteral("references.txt"));
        references.Line(QStringLiteral("eventID\tcreator\tdate\ttitle\tsource"));
        QStringList header;
        // The reference goes to a file of its own. Both this loop and the one that writes the rows
        // leave it out, or headings and values would shift against each other.
        for (int c = 0; c <= lastWritten; ++c)
            if (c != referenceColumn) header << st->Column_Name(c);
        events.Line(header.join(QLatin1Char('\t')));

        TTransformations transformations;
        int n = 0;
        QStringList fields;
        while (st->Step() == TDISQLite3Statement::StepRow) {
            ++n;
            progress(int(qint64(n) * 100 / total));
            const QString eventID = st->Column_Str(0);
            QString row[36];
            for (int c = 0; c <= lastWritten; ++c) row[c] = st->Column_Str(c);
            // An event without a date leaves the range as it is.
            if (!st->Column_IsNull(dateColumn)) WidenDateRange(result.Eml, st->Column_Double(dateColumn));

            // Location: coarsened for red-listed species, centre in WGS 84.
            const QString wkt = row[2].trimmed();
            if (!wkt.isEmpty()) {
                int epsg = EpsgOf(st->Column_Str(epsgColumn), defaultEpsg);
                gis::Geometry shape = gis::Geometry::FromWkt(wkt);
                if (dutch && redListEvents.contains(st->Column_Int64(observationColumn))) {
                    // The square is laid out in the national grid, so a shape in another system is
                    // brought there first.
                    const gis::Geometry national = transformations.To(shape, epsg, DutchEpsg);
                    const QString square = GeneraliseToGridSquare(national.ToWkt());
                    // Both texts come from the same geometry, so a difference means that a square
                    // was made. A shape already wide enough keeps its place, its uncertainty and
                    // its reference system.
                    if (square != national.ToWkt()) {
                        shape = gis::Geometry::FromWkt(square);
                        epsg = DutchEpsg;
                        row[2] = square;
                        row[srsColumn] = QStringLiteral("EPSG:%1").arg(DutchEpsg);
                        const QString given = row[uncertaintyColumn];
                        // The uncertainty is raised but never lowered. An empty or unreadable
                        // value counts as 0 here and is raised too.
                        if (given.toDouble() < CoarsenedUncertaintyInMeters)
                            row[uncertaintyColumn] = QString::number(CoarsenedUncertaintyInMeters);
                        ++result.CoarsenedEvents;
                    }
                }
                // Taken from the shape after coarsening, so the published centre and the overall
                // extent come from the square and do not give the exact place away.
                const gis::Geometry wgs84 = transformations.To(shape, epsg, Wgs84Epsg);
                // Outside Dutch databases the written geometry is turned into WGS 84 as well.
                // Dutch events keep theirs in the system named in their row.
                if (!dutch && epsg != Wgs84Epsg) row[2] = wgs84.ToWkt();
                Widen(result.Eml, wgs84.Extent());
                const gis::Point centre = wgs84.Centroid();
                row[longitudeColumn] = Fixed(centre.X, 5);
                row[longitudeColumn + 1] = Fixed(centre.Y, 5);
            } else {
                // Without a geometry, values that the query gave for the centre are not passed on.
                row[longitudeColumn].clear();
                row[longitudeColumn + 1].clear();
                if (dutch) row[uncertaintyColumn].clear();
            }

            if (!row[referenceColumn].isEmpty())
                references.Line(ReferenceLine(eventID, row[referenceColumn]));
            if (dutch) {
                bool known = false;
                const double incompleteness = st->Column_Str(31).toDouble(&known);
                // An empty column 13 is filled from column 30 when the incompleteness is unknown
                // or below 0.2: 0.15 fills it, 0.2 leaves it empty.
                if (row[13].isEmpty() && (!known || incompleteness < 0.2))
                    row[13] = st->Column_Str(30);
                row[14] = HabitatOfSyntaxon(st->Column_Str(28));
            }
            row[aspectColumn] = GeneralFunctions::ConvertCompass(row[aspectColumn]);
            row[inclinationColumn] = PositiveIntText(row[inclinationColumn]);

            fields.clear();
            for (int c = 0; c <= lastWritten; ++c) {
                if (c == referenceColumn) continue;
                QString value = CleanField(row[c]);
                // A negative number counts as no value in these fields. Longitude and latitude are
                // exempt, because west and south are written with a minus sign.
                if (c != longitudeColumn && c != longitudeColumn + 1 && IsNegativeNumber(value))
                    value.clear();
                fields << value;
            }
            events.Line(fields.join(QLatin1Char('\t')));
            ++result.Events;
        }
        // Both files must be closed before the archive is made, since their last lines may still
        // be in the buffer.
        events.Close();
        references.Close();
    }

    // Descriptor and metadata.
    status(QStringLiteral("Writing metadata..."));
    const auto writeText = [](const QString& path, const QString& text) {
        QFile file(path);
        const QByteArray bytes = text.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            DarwinCoreFail(QStringLiteral("Unable to write %1: %2").arg(path, file.errorString()));
    };
    writeText(folder + QStringLiteral("meta.xml"),
              GeneralFunctions::ResourceText(dutch ? QStringLiteral("Meta_NL")
                                                   : QStringLiteral("Meta_INT")));
    const QString emlPath = folder + QStringLiteral("ksexport.eml");
    // Has to follow the events, whose loop completes the date range and extent in result.Eml.
    writeText(emlPath,
              FillEmlTemplate(GeneralFunctions::ResourceText(QStringLiteral("DwCA_Eml_Template")),
                              options.Parameters, result.Eml));
    {
        pugi::xml_document document;
        // Loading tests the filled template and saving writes it back with even indentation. Text
        // that does not parse gives a warning only: the file stays as filled and still goes into
        // the archive.
        const pugi::xml_parse_result parsed = document.load_file(emlPath.toUtf8().constData());
        if (!parsed)
            result.EmlWarning = QStringLiteral("Invalid file (%1)\n%2")
                                    .arg(QStringLiteral("ksexport.eml"),
                                         QString::fromUtf8(parsed.description()));
        else if (!document.save_file(emlPath.toUtf8().constData(), "  "))
            DarwinCoreFail(QStringLiteral("Unable to write %1").arg(emlPath));
    }

    status(QStringLiteral("Writing archive..."));
    const QStringList files{folder + QStringLiteral("meta.xml"), emlPath,
                            folder + QStringLiteral("events.txt"),
                            folder + QStringLiteral("occurrences.txt"),
                            folder + QStringLiteral("references.txt")};
    archives::Create(options.ArchiveFile, files, archives::Format::Zip);
    progress(100);
    return result;
}

}  // namespace darwincore
