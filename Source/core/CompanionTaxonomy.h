#pragma once
// The local copy of the companion system's taxonomy in the open project database: the
// companion tables (_Qmr_*), their rebuild from the companion data endpoint and the links of
// the taxa of the lists tied to a companion list.

#include <QString>

class TmodDb;

// Rebuilds the seven companion tables, links the taxa, then rebuilds _EM_TaxaCrosswalk from the
// program's workbook. Offline: the warning "Not connected to the internet; operation aborted"
// and nothing else. Any failure before the commit rolls everything back (the database stays
// as it was) and shows "Update has failed.\n<message>"; duplicate companion ids are named
// together in one warning at the end. True when the companion tables were rebuilt.
bool UpdateQMRSpecieslist(TmodDb& db);

// Rebuilds the Dutch _Qmr_Taxa (family, group and kingdom per species number of the national
// flora) in one transaction. Offline: the same warning. A failure rolls back; only the
// maintainer is told ("Update from server failed.\n<message>").
void UpdateNLSpecieslist(TmodDb& db);

// Writes the taxa used in the non-synoptic plot observations of the whole database, with
// their companion matches, per taxon list, as the comma-separated sPlot taxonomy file in the
// ANSI code page (single quotes removed, no quoting). No rows: an empty file without a header
// line. Errors of the file or the database are raised.
void ExportToSPlot(TmodDb& db, const QString& fileName);

// Drops and creates the seven companion tables and runs the view definitions of the last row of
// the administration database's QmrViews; without a row it raises.
void CreateQMRTables(TmodDb& db);
