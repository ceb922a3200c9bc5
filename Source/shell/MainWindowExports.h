#pragma once
// What the main window's own exports write, apart from their dialogs: the lines and sheets
// read from the open project database (mostly from the current selection mem._plotobservations),
// and the text-file writer they share.

#include <QString>
#include <QStringList>

#include "platform/workbook/Workbook.h"

class TDISQLite3Database;
class TmodDb;

namespace MainWindowExports {

// The longest text a workbook cell holds; longer id lists continue in the next cells.
inline constexpr int MaxCellText = 32767;

// The lines as text, each followed by CR LF, written through a temporary file that replaces
// the target only when complete. Throws std::runtime_error "Cannot write "<file>": <reason>".
void WriteTextLines(const QString& fileName, const QStringList& lines);

// The ids of the current selection, ascending, one per line.
QStringList PlotObservationIDLines(TmodDb& db);

// Row 0 "Species name", "Plot observations"; then per scientific name of the non-deleted
// species records of the selection (placeholder taxon -1 left out), by name, the comma list of
// the plot observation ids of its records (one per record, ascending). A list longer than a
// cell holds is cut at a comma and continues in the following columns.
void FillSpeciesOccurrences(TDISQLite3Database& db, workbook::Sheet& sheet);

// The bibliographic references of the selection: "id<TAB>d1 (d2). d3 d4" per current row of
// the reference field (field 2 in a Dutch database, else 3), and "id<TAB>text" per current
// BIBLIOREF value when that field exists; sorted and without duplicates, letter case ignored.
QStringList ReferenceLines(TmodDb& db);

// All references of the database: sheet "References" (dataset, plot observation id, GUID,
// relevé number, descriptions 1 to 4) and, when BIBLIOREF exists, sheet
// "Additions (BIBLIOREF)" (dataset, id, GUID, relevé number, text); both with the header row
// "Dataset", "Plot observation ID", "GUID", "Relevé number".
void FillAllReferences(TmodDb& db, workbook::Workbook& book);

// The classification results of the selection: the header line of the column names, then per
// result row the values joined by tabs; the syntaxon name is the part of the description after
// its first " - " (the whole description when it has none).
QStringList CorvaneStatisticsLines(TDISQLite3Database& db);

// "Export van Reridure3", then "id;species number;cover" per species of each plot observation
// of the selection; a species recorded more than once in a plot observation is written once,
// with the covers combined.
QStringList EStarLines(TDISQLite3Database& db);

// The taxonomic backbone of an archive database from its companion tables: the header line
// of the stored query's columns but the last, "emTaxonName" and "Count", then per row its
// values, the row's Euro+Med name (empty when the crosswalk has none) and the count, all
// joined by tabs. Without the companion tables the query raises.
QStringList TaxonomicBackboneLines(TmodDb& db);

// The two fixed-width files of the classification and species data of the whole database.
QStringList AsterSyntaxonLines(TDISQLite3Database& db);
QStringList AsterSpeciesLines(TDISQLite3Database& db);

}  // namespace MainWindowExports
