#pragma once
// The query planner's statistics (sqlite_stat1) of a project database, kept close to the
// tables' sizes so that plans hold when a database has grown: taken anew after every bulk
// change (imports, merges, renumbering) and at open when they are missing or stale.

class TDISQLite3Database;

namespace PlannerStatistics {

// Takes the statistics anew as an approximate ANALYZE that reads a bounded number of rows of
// every index: cheap at any size. Outside a transaction only (inside one it does nothing). A
// failure (a read-only file, a lock held elsewhere) is ignored: statistics only guide plans.
// Leaves no analysis limit behind, so that "Optimise database" still analyses in full.
void Update(TDISQLite3Database& db);
// The same inside the open transaction of a bulk change, whose commit then keeps the
// statistics too: one commit, and one sync to disk, rather than two. Outside a transaction it
// does nothing.
void UpdateBeforeCommit(TDISQLite3Database& db);

// True when a table with an index has rows but no statistics, or has grown beyond twice or
// shrunk below half the rows its statistics counted (give or take a thousand). Sizes are
// estimated from the range of the row ids, so the check reads no table through.
bool Stale(TDISQLite3Database& db);

}  // namespace PlannerStatistics
