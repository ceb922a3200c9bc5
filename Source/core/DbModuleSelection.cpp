// The current selection in the attached in-memory database, and the stored selections.
#include "DbModule.h"

void TmodDb::TempClear(bool forceClear)
{
    if (!forceClear) return;
    DBMain.Execute(QStringLiteral(
        "DROP TABLE IF EXISTS mem._plotobservations;"
        "CREATE TABLE mem._plotobservations (id INTEGER);"
        "CREATE UNIQUE INDEX mem._plotobservations_idx ON _plotobservations (id);"
        "DROP TABLE IF EXISTS mem._coordinates;"
        "CREATE TABLE mem._coordinates (x INTEGER NOT NULL, y INTEGER);"));
    FTempPlotObsCount = 0;
}

QString TmodDb::SelectionsDatabaseScript()
{
    return QStringLiteral(
        "CREATE TABLE SelectionSets (ID INTEGER PRIMARY KEY AUTOINCREMENT, DatabaseName TEXT, "
        "SelectionName TEXT, TaxonList INTEGER DEFAULT 0);"
        "CREATE UNIQUE INDEX SelectionSets_index01 ON SelectionSets (DatabaseName, SelectionName);"
        "CREATE TABLE PlotObservations (SelectionSetID INTEGER, PlotObservationID INTEGER, "
        "CONSTRAINT plotobservations_fkey01 FOREIGN KEY (SelectionSetID) REFERENCES "
        "SelectionSets (ID) ON DELETE CASCADE ON UPDATE CASCADE);"
        "CREATE UNIQUE INDEX PlotObservations_index02 ON PlotObservations (SelectionSetID, "
        "PlotObservationID);");
}
