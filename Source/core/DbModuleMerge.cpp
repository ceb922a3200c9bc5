// Reorganising stored plot data: merging and moving datasets, moving plots between datasets,
// attaching a plot observation to another plot and renumbering relevés.
#include <stdexcept>
#include <vector>

#include "DbModule.h"
#include "GeneralFunctions.h"
#include "platform/sqlite/SqlHelpers.h"

namespace {

using Statement = std::unique_ptr<TDISQLite3Statement>;
constexpr int Row = TDISQLite3Statement::StepRow;
constexpr int ReleveNrField = 1;

// The dataset ids of a comma-separated text, rebuilt from the integers; anything else raises.
QString DatasetIdList(const QString& text)
{
    const auto ids = sqlite::ParseIdList(text);
    if (!ids)
        throw std::invalid_argument(
            QStringLiteral("Not a list of dataset ids: %1").arg(text).toStdString());
    return sqlite::IdList(*ids);
}

}  // namespace

void TmodDb::MergeDatasets(int aSourceDatasetID, int aTargetDatasetID)
{
    int profileID = 0;
    {
        Statement st = DBMain.Prepare(QStringLiteral("SELECT ProfileID FROM Datasets WHERE ID = ?"));
        st->Bind_Int(1, aSourceDatasetID);
        if (st->Step() == Row) profileID = st->Column_Int(0);
    }
    sqlite::ForeignKeysGuard foreignKeys(DBMain);
    try {
        // Moving the plots onto their own dataset and then deleting it would lose them all.
        if (aSourceDatasetID == aTargetDatasetID)
            throw std::invalid_argument("A dataset cannot be merged into itself");
        Statement target = DBMain.Prepare(QStringLiteral("SELECT 1 FROM Datasets WHERE ID = ?"));
        target->Bind_Int(1, aTargetDatasetID);
        if (target->Step() != Row)
            throw std::invalid_argument(
                QStringLiteral("Dataset %1 does not exist").arg(aTargetDatasetID).toStdString());
        sqlite::Transaction transaction(DBMain);
        Statement move =
            DBMain.Prepare(QStringLiteral("UPDATE Plots SET DatasetID = ? WHERE DatasetID = ?"));
        move->Bind_Int(1, aTargetDatasetID);
        move->Bind_Int(2, aSourceDatasetID);
        move->Step();
        Statement del = DBMain.Prepare(QStringLiteral("DELETE FROM Datasets WHERE ID = ?"));
        del->Bind_Int(1, aSourceDatasetID);
        del->Step();
        transaction.Commit();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowWarning(QStringLiteral("An error occured while merging datasets\n") +
                                      QString::fromUtf8(e.what()));
        return;
    }
    if (profileID <= 0) return;
    try {
        Statement st = DBMain.Prepare(QStringLiteral("DELETE FROM Profiles WHERE ID = ?"));
        st->Bind_Int(1, profileID);
        st->Step();
    } catch (const std::exception&) {
        // Still used by another dataset: it stays.
    }
}

void TmodDb::MoveDataset(int aDatasetGroupID, int aDatasetID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("UPDATE Datasets SET DatasetGroupID = ? WHERE ID = ?"));
    st->Bind_Int(1, aDatasetGroupID);
    st->Bind_Int(2, aDatasetID);
    st->Step();
}

void TmodDb::MovePlot(qint64 aPlotID, int aNewDatasetID)
{
    Statement st = DBMain.Prepare(QStringLiteral("UPDATE Plots SET DatasetID = ? WHERE ID = ?"));
    st->Bind_Int(1, aNewDatasetID);
    st->Bind_Int64(2, aPlotID);
    st->Step();
}

void TmodDb::MoveSelectedPlots(int aCurrentDatasetID, int aNewDatasetID, int& aCount)
{
    sqlite::Transaction transaction(DBMain);
    try {
        Statement st = DBMain.Prepare(QStringLiteral(
            "SELECT DISTINCT p.ID FROM Plots p JOIN PlotObservations o ON o.PlotID = p.ID "
            "JOIN mem._plotobservations s ON s.id = o.ID WHERE p.DatasetID = ?"));
        st->Bind_Int(1, aCurrentDatasetID);
        std::vector<qint64> plots;
        while (st->Step() == Row) plots.push_back(st->Column_Int64(0));
        for (qint64 plot : plots) {
            MovePlot(plot, aNewDatasetID);
            ++aCount;
        }
    } catch (...) {
        // The plots moved so far stay moved.
        transaction.Commit();
        throw;
    }
    transaction.Commit();
}

void TmodDb::AssignPlotObservationToPlot(qint64 aPlotObservationID, qint64 aPlotID)
{
    Statement st =
        DBMain.Prepare(QStringLiteral("UPDATE PlotObservations SET PlotID = ? WHERE ID = ?"));
    st->Bind_Int64(1, aPlotID);
    st->Bind_Int64(2, aPlotObservationID);
    st->Step();
}

void TmodDb::RenumberRelInDataset(const QString& aDatasetIDs)
{
    try {
        const QString ids = DatasetIdList(aDatasetIDs);
        sqlite::Transaction transaction(DBMain);
        Statement sel = DBMain.Prepare(QStringLiteral(
            "SELECT o.ID FROM PlotObservations o JOIN Plots p ON p.ID = o.PlotID "
            "WHERE p.DatasetID IN (%1)").arg(ids));
        std::vector<qint64> observations;
        while (sel->Step() == Row) observations.push_back(sel->Column_Int64(0));
        Statement del = DBMain.Prepare(QStringLiteral(
            "DELETE FROM PlotObservationHeaderData WHERE PlotObservationID = ? AND FieldID = %1")
                                           .arg(ReleveNrField));
        // The number as a current integer value: the other value columns stay NULL.
        Statement store = DBMain.Prepare(
            QStringLiteral("INSERT INTO PlotObservationHeaderData (PlotObservationID, FieldID, "
                           "ValueInteger) VALUES (?, %1, ?)")
                .arg(ReleveNrField));
        int number = 0;
        for (qint64 id : observations) {
            del->Bind_Int64(1, id);
            del->StepAndReset();
            store->Bind_Int64(1, id);
            store->Bind_Int(2, ++number);
            store->StepAndReset();
        }
        transaction.Commit();
    } catch (const std::exception& e) {
        GeneralFunctions::ShowError(QString::fromUtf8(e.what()));
    }
}
