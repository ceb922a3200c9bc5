#pragma once
// The Darwin Core archive of the current selection: an event core ("events.txt", one line per
// plot observation), an occurrence extension ("occurrences.txt", one line per species record),
// the references ("references.txt"), the descriptor "meta.xml" and the EML metadata
// "ksexport.eml", packed into one ZIP file. Locations of plot observations that hold a species
// of the red list are coarsened to the 5 km square of the Dutch national grid around their
// centre, so that protected sites are not published. Everything is written into a private
// folder first; the archive replaces its target only when it is complete.

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/gis/GisTypes.h"

class TmodDb;

namespace darwincore {

inline constexpr double GridSquareSize = 5000;
// The largest red-list answer read; a larger one is refused.
inline constexpr qint64 MaxRedListBytes = qint64(8) << 20;
// Bounds of the parameter workbook.
inline constexpr int MaxParameterRows = 1000;
inline constexpr int MaxParameterTextLength = 20000;

inline const QString RedListPath =
    QStringLiteral("Reridure/.Net/GetRodelijstsoorten.aspx?format=json");
inline const QString RedListWarning = QStringLiteral("Fout met ophalen Rodelijst-soorten");

// The "taxonid" texts of a JSON array of objects, in array order. Throws std::runtime_error
// for a text that is no such array, an object without a "taxonid" and an answer larger than
// MaxRedListBytes.
QStringList ParseRedList(const QByteArray& json);
// GET of the red list at the base URL; throws std::runtime_error (also for HTTP failures),
// bounded in size and time.
QStringList FetchRedList(const QString& baseUrl);

// For a geometry less than 5000 units wide: the closed square of the 5 km grid that holds its
// centre, as a polygon; otherwise the WKT unchanged. Throws gis::Error for malformed WKT.
QString GeneraliseToGridSquare(const QString& wkt);
// The habitat class of a syntaxon code; the last class whose prefix matches wins, no match
// gives an empty text.
QString HabitatOfSyntaxon(const QString& code);
// The references line of an event: the reference with its first " ()." and " (?)." taken
// out and every "$" a tab.
QString ReferenceLine(const QString& eventID, const QString& reference);
// The text when it is an integer above 0, else empty.
QString PositiveIntText(const QString& text);
// Tabs and line breaks turned into spaces, so that a value stays one field of one line.
QString CleanField(const QString& text);
// {"coverScaleCode":"<code>"} as JSON.
QString CoverScaleJson(const QString& code);

// One row of the metadata parameters: placeholder key (without brackets), name, value.
struct TParameter {
    QString Key;
    QString Name;
    QString Value;
};
using TParameters = std::vector<TParameter>;

// The keys of the EML template with their names, the grid's rows before a workbook is loaded.
TParameters DefaultParameters();
// Columns A to C (trimmed) of the workbook's first sheet from its first row. Throws
// std::runtime_error for a damaged file and one beyond the bounds above.
TParameters ReadParameterWorkbook(const QString& fileName);
// A new workbook with the rows in columns A to C; throws on failure (no partial file).
void WriteParameterWorkbook(const QString& fileName, const TParameters& parameters);

// What the EML is filled with besides the parameters.
struct TEmlValues {
    double Dates[2] = {-1, -1};  // julian day numbers; -1: none
    bool HasExtent = false;
    gis::Extent Extent;          // WGS 84
    double OldVersion = 0;
    double NewVersion = 1.0;
    QDateTime Now;               // local time with the machine's offset
};

// The template with its placeholders filled in one pass: a value that holds a placeholder's
// text is written as it stands. Every value is XML-escaped once. A parameter "[KEY]" fills
// every place of its key; "[KEYWORDSET]", the dates, the bounding coordinates and
// "[REPLACESVERSION]" fill their first place only, "[GUID]" (one identifier) and "[VERSION]"
// every place.
QString FillEmlTemplate(const QString& text, const TParameters& parameters,
                        const TEmlValues& values);

// The archive's inputs.
struct TArchiveOptions {
    QString ArchiveFile;            // the ZIP file written
    QSet<QString> RedListSpecies;   // legacy species numbers (Dutch databases)
    TParameters Parameters;
    double OldVersion = 0;
    double NewVersion = 1.0;
    QDateTime Now;
};

// What the archive pass found.
struct TArchiveResult {
    int Events = 0;
    int Occurrences = 0;
    int CoarsenedEvents = 0;
    TEmlValues Eml;
    QString EmlWarning;  // the EML did not parse; the file stays as written
};

struct TFeedback {
    std::function<void(const QString&)> Status;
    std::function<void(int percent)> Progress;
};

inline constexpr int CoarsenedUncertaintyInMeters = 3536;  // half the 5 km square's diagonal

// Writes the archive of the current selection. Throws std::runtime_error (and the database's
// and archive layer's errors); the target is left as it was after a failure.
TArchiveResult WriteArchive(TmodDb& db, const TArchiveOptions& options,
                            const TFeedback& feedback = {});

}  // namespace darwincore
