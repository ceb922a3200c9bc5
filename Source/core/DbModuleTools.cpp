// Changes that the main window's dataset and plot tools make to the plot observations of the
// current selection or of a dataset.
#include "DbModule.h"

#include "platform/sqlite/SqlHelpers.h"

// The current selection is whatever IDs stand in mem._plotobservations, so that table has to be
// filled first; when it is empty nothing changes and 0 is returned. SQLite counts an updated row
// even if it already held the value.
int TmodDb::SetSelectionAccessRegime(int aAccessRegime)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "UPDATE PlotObservations SET AccessRegime = ? "
        "WHERE ID IN (SELECT id FROM mem._plotobservations)"));
    st->Bind_Int(1, aAccessRegime);
    st->Step();
    return DBMain.Changes();
}

// The selection holds plot observations but the value belongs to the plot, so the inner query goes
// from one to the other. A plot with two selected observations is updated and counted once, and
// selected plots of other datasets are left alone.
int TmodDb::SetSelectionLocationUncertainty(int aDatasetID, int aUncertainty)
{
    auto st = DBMain.Prepare(QStringLiteral(
        "UPDATE Plots SET LocationUncertainty = ? WHERE DatasetID = ? AND ID IN "
        "(SELECT po.PlotID FROM PlotObservations po JOIN mem._plotobservations t ON t.id = po.ID)"));
    st->Bind_Int(1, aUncertainty);
    st->Bind_Int(2, aDatasetID);
    st->Step();
    return DBMain.Changes();
}

int TmodDb::ConvertSynonymsToAccepted(int aTaxonListID, int aDatasetID)
{
    struct Record {
        qint64 ID;
        qint64 ValidID;
        QString Name;
    };
    // The synonym records are read in full before the first update, so that the query does not
    // walk over rows that are being changed.
    std::vector<Record> records;
    {
        QString sql = QStringLiteral(
            "SELECT so.ID, t.KS2ValidID, t.ScientificName FROM SpeciesObservations so "
            "JOIN Taxa t ON t.ID = so.TaxonID ");
        if (aDatasetID != -1)
            sql += QStringLiteral(
                "JOIN PlotObservations po ON po.ID = so.PlotObservationID "
                "JOIN Plots p ON p.ID = po.PlotID AND p.DatasetID = ? ");
        sql += QStringLiteral("WHERE t.TaxonListID = ? AND IFNULL(t.IsSynonym, 0) <> 0 "
                              "ORDER BY so.ID");
        auto st = DBMain.Prepare(sql);
        // The dataset's question mark comes first in the text when it is there at all, so the list
        // is parameter 2 with a dataset and 1 without.
        int n = 0;
        if (aDatasetID != -1) st->Bind_Int(++n, aDatasetID);
        st->Bind_Int(++n, aTaxonListID);
        while (st->Step() == TDISQLite3Statement::StepRow)
            records.push_back({st->Column_Int64(0), st->Column_Int64(1), st->Column_Str(2)});
    }
    auto accepted = DBMain.Prepare(QStringLiteral(
        "SELECT ID FROM Taxa WHERE TaxonListID = ? AND KS2SpeciesID = ? ORDER BY ID LIMIT 1"));
    auto update = DBMain.Prepare(QStringLiteral(
        "UPDATE SpeciesObservations SET TaxonID = ?, OriginalTaxonConcept = ? WHERE ID = ?"));
    int converted = 0;
    for (const Record& r : records) {
        accepted->Reset();
        accepted->Bind_Int(1, aTaxonListID);
        accepted->Bind_Int64(2, r.ValidID);
        // A synonym whose valid number has no taxon in this list keeps its record as it is and is
        // not counted.
        if (accepted->Step() != TDISQLite3Statement::StepRow) continue;
        const qint64 taxon = accepted->Column_Int64(0);
        // A refused record fails the whole conversion: the caller rolls it back, so that no
        // dataset is left half converted.
        update->Reset();
        update->Bind_Int64(1, taxon);
        update->Bind_Str(2, r.Name);
        update->Bind_Int64(3, r.ID);
        update->Step();
        if (DBMain.Changes() > 0) ++converted;
    }
    return converted;
}
