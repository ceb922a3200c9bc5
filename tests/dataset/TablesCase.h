#pragma once
// The international fixture database with its species records removed, and helpers that add
// cover codes of chosen percentages, plot observations and species records, and fill the
// current selection, so that each test states the table it reads.

#include "support/PlotDataCase.h"

namespace tablestest {

class TablesCase : public plotdata::PlotDataCase {
protected:
    void SetUp() override
    {
        plotdata::PlotDataCase::SetUp();
        Exec("DELETE FROM SpeciesObservations");
        FScale = Count("SELECT MIN(ID) FROM LookupData WHERE LookupTableID = 2");
    }

    // A cover code of the fixture's scale with that mean percentage.
    int Code(double mean)
    {
        Exec("INSERT INTO CoverCodes (LookupDataID, Code, Percentage_mean) VALUES (?, ?, ?)",
             {FScale, QString("c%1").arg(++FCodes), mean});
        return static_cast<int>(Count("SELECT last_insert_rowid()"));
    }
    void Record(qint64 observation, int taxon, int layer, int code,
                const QString& originalConcept = {})
    {
        Exec(
            "INSERT INTO SpeciesObservations (PlotObservationID, TaxonID, VegetationLayerID, "
            "CovercodeID, OriginalTaxonConcept) VALUES (?, ?, ?, ?, ?)",
            {observation, taxon, layer, code, originalConcept});
    }
    // A new plot with one plot observation in the dataset.
    qint64 NewObservation(int dataset = 1, bool synoptic = false)
    {
        Exec("INSERT INTO Plots (DatasetID) VALUES (?)", {dataset});
        const qint64 plot = Count("SELECT last_insert_rowid()");
        Exec("INSERT INTO PlotObservations (PlotID, Synoptic) VALUES (?, ?)",
             {plot, synoptic ? 1 : 0});
        return Count("SELECT last_insert_rowid()");
    }
    static void Select(const QList<qint64>& ids)
    {
        Db().TempClear(true);
        for (qint64 id : ids) Db().TempAddPlotObservationID(id, false);
    }
    // Every row of the tables a change may touch, as text, to compare before and after.
    static QString Dump()
    {
        QString text;
        for (const char* table : {"PlotObservations", "PlotObservationHeaderData",
                                  "SpeciesObservations", "Plots", "Fields", "ProfileData"})
            for (const QVariantList& row :
                 Rows(QString("SELECT * FROM %1 ORDER BY 1").arg(table))) {
                QStringList cells;
                for (const QVariant& v : row) cells << (v.isNull() ? "NULL" : v.toString());
                text += cells.join('|') + '\n';
            }
        return text;
    }

    qint64 FScale = 0;
    int FCodes = 0;
};

}  // namespace tablestest
